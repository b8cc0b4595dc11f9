// The layout of a DBF table file: its header, its field descriptors and what they imply.
//
// Table file
//   OFFSET        SIZE      DESCRIPTION
//   0             32        table header (below)
//   32            32 x n    field descriptors, _NullFlags included (below)
//   32 + 32n      1         0x0D, end of the descriptors
//   33 + 32n      263       Visual FoxPro only: path of the owning database container, or zeros
//   H             R x N     records; record i starts at H + (i - 1) x R
//   H + N x R     1         0x1A end-of-file mark (usually present, never relied on)
//
// Table header
//   OFFSET  SIZE  DESCRIPTION
//   0       1     version: 0x03 FoxPro 2.x / dBASE III, 0x83 the same with a .DBT memo,
//                 0xF5 FoxPro 2.x with an .FPT memo, 0x30 Visual FoxPro, 0x31 Visual FoxPro
//                 with an autoincrement field, 0x32 Visual FoxPro 9 with varchar fields
//   1       3     last update: year (Visual FoxPro: year % 100, others: year - 1900), month, day
//   4       4     record count N (LE32), deleted records included
//   8       2     header length H (LE16): offset of record 1; taken as stored, never recomputed
//   10      2     record length R (LE16): deletion flag + every field, _NullFlags included
//   12      16    reserved, kept as found
//   28      1     table flags: 0x01 structural .CDX, 0x02 memo file (Visual FoxPro),
//                 0x04 the table is a database container
//   29      1     code page mark: 0x03 Windows-1252, 0x02 MS-DOS 850, 0x01 MS-DOS 437,
//                 0x00 none (taken as Windows-1252); others are not read
//   30      2     reserved
//
// Field descriptor
//   OFFSET  SIZE  DESCRIPTION
//   0       11    name, NUL padded
//   11      1     type letter: C N F D L M I B Y T G P W V Q, '0' for _NullFlags
//   12      4     offset in the record (not trusted: offsets are summed from the lengths)
//   16      1     length
//   17      1     decimals
//   18      1     Visual FoxPro flags: 0x01 system, 0x02 nullable, 0x04 binary, 0x08 autoinc
//   19      4     autoincrement: the value the next appended record receives (LE32)
//   23      1     autoincrement: step
//   24      8     reserved
//
// Records: byte 0 is the deletion flag (0x20 live, 0x2A deleted); fields follow in descriptor
// order. _NullFlags holds one bit per nullable field (and one per V/Q field, before its null
// bit), allocated in descriptor order, bit k being bit (k & 7) of byte (k >> 3).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/code_page.h"
#include "xbase/field.h"

namespace zelvo::xbase {

enum class MemoFormat { None, Fpt, Dbt };

inline constexpr std::size_t kTableHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr std::size_t kBacklinkSize = 263;
inline constexpr std::uint8_t kLiveFlag = 0x20;
inline constexpr std::uint8_t kDeletedFlag = 0x2A;
inline constexpr std::uint8_t kEndOfFile = 0x1A;

struct TableLayout {
    std::string fileName;  // for messages
    std::uint8_t version = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    std::uint8_t flags = 0;
    std::uint8_t codePage = 0;
    // The code page the mark names; null when this program does not read that page.
    const CodePage* page = nullptr;
    std::uint32_t recordCountAtOpen = 0;
    std::uint8_t lastUpdate[3] = {0, 0, 0};  // year byte, month, day as stored

    // The table's fields in record order, without _NullFlags.
    std::vector<FieldDescriptor> fields;
    // File offset of each field's descriptor (parallel to `fields`).
    std::vector<std::uint32_t> descriptorOffsets;
    // The hidden _NullFlags field; length 0 when the table has none.
    FieldDescriptor nullFlags;

    MemoFormat memoFormat = MemoFormat::None;
    // Visual FoxPro: the path of the owning database container as stored; empty for a free table.
    std::string backlink;

    // Empty when the table may be written; otherwise why it must not be.
    std::string writeRefusal;

    bool visualFoxPro() const { return version == 0x30 || version == 0x31 || version == 0x32; }
    bool hasStructuralIndex() const { return (flags & 0x01) != 0; }
    bool hasNullFlags() const { return nullFlags.length > 0; }

    // Position of the field named `name` (any case); -1 when absent.
    int fieldIndex(std::string_view name) const;
};

// Reads the layout from the first bytes of a table file (at least the 32-byte header; the
// whole header of H bytes when the file has it). `fileSize` is the file's current length.
// Throws DamagedFileError naming the file when the bytes cannot be a table this engine reads.
TableLayout parseTableLayout(const std::vector<std::uint8_t>& head, std::uint64_t fileSize,
                             const std::string& fileName);

// How many header bytes parseTableLayout needs, from the first 32 bytes of the file.
std::size_t headerLengthOf(const std::uint8_t* first32);

// Little-endian and big-endian helpers shared by the table, memo and lock code.
inline std::uint16_t le16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}
inline std::uint16_t be16(const std::uint8_t* p) {
    return std::uint16_t((p[0] << 8) | p[1]);
}
inline void putLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
inline void putBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

}  // namespace zelvo::xbase

// The memo file of a table: .FPT (FoxPro) or .DBT (dBASE III, version byte 0x83).
//
// FPT file
//   OFFSET  SIZE  DESCRIPTION
//   0       4     next free block (BE32): new memos go to next x blocksize
//   4       2     unused
//   6       2     block size in bytes (BE16; FoxPro's default is 64)
//   8       504   unused
//   A memo at block b starts at b x blocksize: type (BE32; 0 picture, 1 text, 2 OLE), length
//   (BE32), then the bytes; it fills ceil((8 + length) / blocksize) blocks.
//
// DBT file (dBASE III)
//   OFFSET  SIZE  DESCRIPTION
//   0       4     next free block (LE32); blocks are 512 bytes, block 0 is the header
//   A memo at block b starts at b x 512 and ends at the first 0x1A byte.
//
// The record holds the block number: 4 bytes LE32 in Visual FoxPro tables, 10 ASCII digits
// right-aligned (blank = no memo) in the older ones. 0 means no memo.
//
// Memos are never rewritten in place: a changed memo goes to new blocks at the end and the
// record points at them once they are on disk, so a crash leaves at worst unused blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xbase/dbf_layout.h"
#include "xbase/file.h"

namespace zelvo::xbase {

class MemoFile {
  public:
    MemoFile(std::unique_ptr<File> file, MemoFormat format, std::string tableName);

    const std::string& name() const { return file_->name(); }
    File& file() { return *file_; }

    // The bytes of the memo at `block`; empty for block 0.
    // Throws DamagedFileError when the block lies outside the file or its length runs past it.
    std::string read(std::uint32_t block);

    // Throws DamagedFileError when the header is not one new memos can safely be added to.
    void requireWritable();

    // Stores `data` in new blocks at the end of the file, under the memo allocation lock, and
    // returns the first block's number. `binary` chooses the FPT type (0 picture, 1 text).
    std::uint32_t append(std::string_view data, bool binary, std::chrono::milliseconds lockWait);

  private:
    struct Header {
        std::uint32_t nextFree = 0;
        std::uint32_t blockSize = 0;
    };
    Header readHeader();

    std::unique_ptr<File> file_;
    MemoFormat format_;
    std::string tableName_;
};

// The block number a memo field of this width holds (`width` 4: LE32, else ASCII digits).
// Throws DamagedFileError naming the table when the ASCII form is not a number.
std::uint32_t decodeMemoPointer(const std::uint8_t* bytes, std::size_t width,
                                const std::string& tableName, const std::string& fieldName);
void encodeMemoPointer(std::uint8_t* bytes, std::size_t width, std::uint32_t block);

}  // namespace zelvo::xbase

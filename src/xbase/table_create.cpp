/*
 * Turns a field list into the files of an empty table. createTable settles the file names,
 * checkFields decides each field's width and flag bits, and tableHeader lays these out as bytes in
 * memory, so a bad field list or an overlong record is refused before a file is created. The memo
 * and index files are created next, and the table file is written last. Every refusal goes through
 * refuse, which throws an Error naming the table.
 */
#include "xbase/table_create.h"

#include <cstring>

#include "common/dates.h"
#include "common/error.h"
#include "common/text.h"
#include "common/translation.h"
#include "xbase/dbf_layout.h"
#include "xbase/index.h"

namespace zelvo::xbase {
namespace {

// Bytes a field takes in a record when its type alone decides it. 0 means the type has no fixed
// width and the caller must use the given length. A memo field holds its block number as ten
// characters in FoxPro 2.x but as a four-byte integer in Visual FoxPro.
int naturalWidth(char type, bool vfp) {
    switch (type) {
        case 'D':
        case 'B':
        case 'Y':
        case 'T':
            return 8;
        case 'L':
            return 1;
        case 'I':
            return 4;
        case 'M':
            return vfp ? 4 : 10;
        default:
            return 0;
    }
}

[[noreturn]] void refuse(const std::string& fileName, const std::string& why) {
    throw Error(fill(translate("xbase", "Table %1 cannot be created: %2"), {fileName, why}));
}

// A field as it goes into the header.
struct FieldOut {
    FieldSpec field;
    int width;
    std::uint8_t flags;
};

// The fields checked against what the table format holds, with what they ask of the header.
struct CheckedFields {
    std::vector<FieldOut> fields;
    bool memo = false;
    bool autoIncrement = false;
    // One bit for each nullable field; above 0, the header gains a _NullFlags column to hold them.
    int nullBits = 0;
};

CheckedFields checkFields(const TableSpec& tableSpec, bool vfp, const std::string& fileName) {
    CheckedFields checked;
    for (const auto& f : tableSpec.fields) {
        if (f.name.empty() || f.name.size() > 10) {
            refuse(fileName, fill(translate("xbase", "field name '%1'"), {f.name}));
        }
        // Names are compared without regard to case because tableHeader stores them in capitals:
        // "Name" and "NAME" would become the same column.
        for (const auto& other : checked.fields) {
            if (equalsIgnoringCase(other.field.name, f.name)) {
                refuse(fileName, fill(translate("xbase", "two fields named %1"), {f.name}));
            }
        }
        const std::string valid = vfp ? "CNFDLMIBYT" : "CNFDLM";
        if (valid.find(f.type) == std::string::npos) {
            refuse(fileName, fill(translate("xbase", "field %1 has type '%2'"),
                                  {f.name, std::string(1, f.type)}));
        }
        int width = naturalWidth(f.type, vfp);
        if (width == 0) width = f.length;
        if (width < 1 || width > 254 || ((f.type == 'N' || f.type == 'F') && width > 20)) {
            refuse(fileName, fill(translate("xbase", "field %1 has width %2"),
                                  {f.name, std::to_string(width)}));
        }
        std::uint8_t flags = 0;
        // 0x04 marks binary contents that must not go through code page translation.
        if (vfp && (f.type == 'I' || f.type == 'Y' || f.type == 'T')) flags |= 0x04;
        if (f.nullable) {
            if (!vfp) refuse(fileName, translate("xbase", "FoxPro 2.x fields cannot be NULL"));
            flags |= 0x02;
            ++checked.nullBits;
        }
        if (f.autoIncrement) {
            if (!vfp || f.type != 'I') {
                refuse(fileName,
                       translate("xbase", "only Visual FoxPro I fields count by themselves"));
            }
            flags |= 0x0C;
            checked.autoIncrement = true;
        }
        checked.memo = checked.memo || f.type == 'M';
        checked.fields.push_back({f, width, flags});
    }
    return checked;
}

// The table file's header: the fixed part, a descriptor for each field (and for _NullFlags),
// the terminator and, in a Visual FoxPro table, the empty backlink.
std::vector<std::uint8_t> tableHeader(const TableSpec& tableSpec, const CheckedFields& checked,
                                      bool vfp, const std::string& fileName) {
    const std::size_t descriptors = checked.fields.size() + (checked.nullBits > 0 ? 1 : 0);
    const std::size_t headerLength =
        kTableHeaderSize + descriptors * kDescriptorSize + 1 + (vfp ? kBacklinkSize : 0);
    // The zero fill matters: bytes 4 to 7 are the record count, 0 for an empty table, and short
    // field names need zeros after them.
    std::vector<std::uint8_t> head(headerLength, 0);

    const bool memo = checked.memo;
    // FoxPro 2.x shows a memo file in the version byte itself, Visual FoxPro in bit 0x02 of byte
    // 28 below.
    std::uint8_t version = vfp ? (checked.autoIncrement ? 0x31 : 0x30) : (memo ? 0xF5 : 0x03);
    const Date d = today();
    head[0] = version;
    // The year 2024 is stored as 24 in a Visual FoxPro table and as 124 in a FoxPro 2.x one, as
    // Table::writeHeaderDate does on later writes.
    head[1] = static_cast<std::uint8_t>(vfp ? d.year % 100 : d.year - 1900);
    head[2] = static_cast<std::uint8_t>(d.month);
    head[3] = static_cast<std::uint8_t>(d.day);
    head[8] = static_cast<std::uint8_t>(headerLength);
    head[9] = static_cast<std::uint8_t>(headerLength >> 8);
    head[28] =
        static_cast<std::uint8_t>((tableSpec.structuralIndex ? 0x01 : 0) | (vfp && memo ? 0x02 : 0));
    head[29] = tableSpec.codePage;

    std::uint32_t offset = 1;
    std::size_t slot = kTableHeaderSize;
    for (const auto& f : checked.fields) {
        std::uint8_t* p = &head[slot];
        const std::string& fieldName = f.field.name;
        std::memcpy(p, fieldName.data(), fieldName.size());
        for (std::size_t i = 0; i < fieldName.size(); ++i) {
            if (p[i] >= 'a' && p[i] <= 'z') p[i] = std::uint8_t(p[i] - 'a' + 'A');
        }
        p[11] = static_cast<std::uint8_t>(f.field.type);
        if (vfp) putLe32(p + 12, offset);
        p[16] = static_cast<std::uint8_t>(f.width);
        p[17] = static_cast<std::uint8_t>(f.field.type == 'Y' ? 4 : f.field.decimals);
        p[18] = f.flags;
        if (f.flags & 0x08) {
            // The next value to hand out, then the step; Table::readCounters reads the same five
            // bytes before an append.
            putLe32(p + 19, 1);
            p[23] = 1;
        }
        offset += static_cast<std::uint32_t>(f.width);
        slot += kDescriptorSize;
    }
    if (checked.nullBits > 0) {
        std::uint8_t* p = &head[slot];
        std::memcpy(p, "_NullFlags", 10);
        p[11] = '0';
        putLe32(p + 12, offset);
        // Rounded up to whole bytes: 8 nullable fields need 1 byte, 9 need 2.
        p[16] = static_cast<std::uint8_t>((checked.nullBits + 7) / 8);
        // 0x01 makes the column a hidden system column, 0x04 makes it binary.
        p[18] = 0x05;
        offset += p[16];
        slot += kDescriptorSize;
    }
    head[slot] = 0x0D;
    // After the last field, offset equals the record length, deletion mark included.
    head[10] = static_cast<std::uint8_t>(offset);
    head[11] = static_cast<std::uint8_t>(offset >> 8);
    if (offset > 65500) {
        refuse(fileName, translate("xbase", "its records would be longer than FoxPro allows"));
    }
    return head;
}

// An empty memo file: its header names the first free block and the block size.
void createMemoFile(Folder& folder, const std::string& memoName, std::uint16_t blockSize,
                    const std::string& fileName) {
    if (folder.find(memoName)) {
        refuse(fileName, fill(translate("xbase", "a file named %1 exists"), {memoName}));
    }
    // Must come before the division below, which a zero block size would break.
    if (blockSize == 0) refuse(fileName, translate("xbase", "the memo block size is 0"));
    std::vector<std::uint8_t> memoHead(512, 0);
    // Rounded up so that the first free block starts past the 512-byte header: size 64 gives block
    // 8, size 33 gives block 16 at byte 528.
    const std::uint32_t first = (512 + blockSize - 1) / blockSize;
    // Memo header numbers are big-endian, unlike those in the table header.
    putBe32(memoHead.data(), first);
    memoHead[6] = static_cast<std::uint8_t>(blockSize >> 8);
    memoHead[7] = static_cast<std::uint8_t>(blockSize);
    auto memoFile = folder.create(memoName);
    memoFile->writeAt(0, memoHead.data(), memoHead.size());
    memoFile->flush();
}

}  // namespace

void createTable(Folder& folder, const std::string& name, const TableSpec& tableSpec) {
    const bool vfp = tableSpec.format == TableFormat::VisualFoxPro;
    const std::string fileName = name.find('.') == std::string::npos ? name + ".dbf" : name;
    // Only the last extension is dropped, so "a.b.dbf" gets the companions "a.b.fpt" and
    // "a.b.cdx".
    const std::string stem = fileName.substr(0, fileName.find_last_of('.'));
    if (folder.find(fileName)) refuse(fileName, translate("xbase", "a file of that name exists"));
    if (tableSpec.fields.empty()) refuse(fileName, translate("xbase", "it has no fields"));

    const CheckedFields checked = checkFields(tableSpec, vfp, fileName);
    const std::vector<std::uint8_t> head = tableHeader(tableSpec, checked, vfp, fileName);
    if (checked.memo) createMemoFile(folder, stem + ".fpt", tableSpec.memoBlockSize, fileName);
    if (tableSpec.structuralIndex) {
        const std::string indexName = stem + ".cdx";
        if (folder.find(indexName)) {
            refuse(fileName, fill(translate("xbase", "a file named %1 exists"), {indexName}));
        }
        std::vector<FieldDescriptor> none;
        IndexFile::create(folder.create(indexName), none);
    }

    auto file = folder.create(fileName);
    file->writeAt(0, head.data(), head.size());
    file->flush();
}

}  // namespace zelvo::xbase

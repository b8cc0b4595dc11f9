#include "xbase/dbf_layout.h"

#include <cstdio>

#include "common/text.h"
#include "common/translation.h"
#include "xbase/errors.h"
#include "xbase/folder.h"

namespace zelvo::xbase {
namespace {

std::string hexByte(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
    return buf;
}

[[noreturn]] void damaged(const std::string& file, const std::string& what) {
    throw DamagedFileError(fill(translate("xbase", "The table %1 is damaged or is not a FoxPro "
                                                   "table: %2. Restore it from a backup or repair "
                                                   "it with the accounting program."),
                                {file, what}));
}

bool knownVersion(std::uint8_t v) {
    return v == 0x03 || v == 0x83 || v == 0xF5 || v == 0x30 || v == 0x31 || v == 0x32;
}

bool isMemoType(char t) {
    return t == 'M' || t == 'G' || t == 'P' || t == 'W';
}

// Checks a field's type and size against what FoxPro writes; returns an empty text when they
// fit, else what is wrong.
std::string checkFieldShape(const FieldDescriptor& f, bool vfp) {
    const unsigned len = f.length;
    const std::string kind = std::string("'") + f.type + "'";
    switch (f.type) {
        case 'C':
            if (len < 1) return translate("xbase", "a character field of length 0");
            return {};
        case 'N':
        case 'F':
            if (len < 1 || len > 32) {
                return fill(translate("xbase", "a numeric field of length %1"),
                            {std::to_string(len)});
            }
            if (f.decimals != 0 && f.decimals >= len) {
                return fill(translate("xbase", "a numeric field of length %1 with %2 decimals"),
                            {std::to_string(len), std::to_string(f.decimals)});
            }
            return {};
        case 'D':
            return len == 8 ? ""
                            : fill(translate("xbase", "a date field of length %1"),
                                   {std::to_string(len)});
        case 'L':
            return len == 1 ? ""
                            : fill(translate("xbase", "a logical field of length %1"),
                                   {std::to_string(len)});
        case 'M':
        case 'G':
        case 'P':
            return (len == 4 || len == 10) ? ""
                                           : fill(translate("xbase", "a memo field of length %1"),
                                                  {std::to_string(len)});
        default:
            break;
    }
    switch (f.type) {
        // Types Clipper-family programs keep: read, never written (see foreignType).
        case 'I':
        case '+':
            if (!vfp || f.type == '+')
                return (len == 2 || len == 4 || len == 8)
                           ? ""
                           : fill(translate("xbase", "a field of type %1 and length %2"), {kind, std::to_string(len)});
            break;
        case '@':
        case '=':
        case '^':
            return len == 8 ? "" : fill(translate("xbase", "a field of type %1 and length %2"), {kind, std::to_string(len)});
        default:
            break;
    }
    if (!vfp && f.type != 'B' && f.type != 'Y' && f.type != 'T')
        return fill(translate("xbase", "a field of type %1, which FoxPro 2.x tables do not have"),
                    {kind});
    switch (f.type) {
        case 'I':
        case 'W':
            return len == 4 ? "" : fill(translate("xbase", "a field of type %1 and length %2"), {kind, std::to_string(len)});
        case 'B':
        case 'Y':
        case 'T':
            return len == 8 ? "" : fill(translate("xbase", "a field of type %1 and length %2"), {kind, std::to_string(len)});
        case 'V':
        case 'Q':
            return len >= 1 ? "" : translate("xbase", "a varying field of length 0");
        case '0':
            return len >= 1 ? "" : translate("xbase", "a _NullFlags field of length 0");
        default:
            return fill(translate("xbase", "a field of type %1, which this program does not know"),
                        {kind});
    }
}

// Why FoxPro could not read a table holding this field after we wrote it; empty when it could.
// FoxPro 2.x tables (0x03, 0xF5) have no binary types at all; no FoxPro has the timestamp,
// autoincrement, modification-time and row-version types of Clipper-family programs, nor
// integers of other than four bytes.
std::string foreignType(const FieldDescriptor& f, bool vfp) {
    const bool binary = f.type == 'I' || f.type == 'B' || f.type == 'Y' || f.type == 'T';
    const bool clipperOnly = f.type == '+' || f.type == '@' || f.type == '=' || f.type == '^' ||
                             (f.type == 'I' && f.length != 4);
    if (clipperOnly || (binary && !vfp)) {
        return fill(clipperOnly
                        ? translate("xbase", "field %1 is of type '%2', which FoxPro reads in no "
                                             "table; the table was made by another xBase program "
                                             "and is only read here")
                        : translate("xbase", "field %1 is of type '%2', which FoxPro does not read "
                                             "in a FoxPro 2.x table; the table was made by another "
                                             "xBase program and is only read here"),
                    {f.name, std::string(1, f.type)});
    }
    return {};
}

}  // namespace

int TableLayout::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (equalsIgnoringCase(fields[i].name, name)) return int(i);
    }
    return -1;
}

std::size_t headerLengthOf(const std::uint8_t* first32) {
    return le16(first32 + 8);
}

namespace {

// The fixed 32 bytes of the header, and the header and record lengths checked against the file.
TableLayout readFixedHeader(const std::vector<std::uint8_t>& head, std::uint64_t fileSize,
                            const std::string& fileName) {
    if (head.size() < kTableHeaderSize || fileSize < kTableHeaderSize) {
        damaged(fileName, translate("xbase", "the file is shorter than a table header"));
    }
    TableLayout t;
    t.fileName = fileName;
    t.version = head[0];
    t.recordCountAtOpen = le32(&head[4]);
    t.lastUpdate[0] = head[1];
    t.lastUpdate[1] = head[2];
    t.lastUpdate[2] = head[3];
    t.headerLength = le16(&head[8]);
    t.recordLength = le16(&head[10]);
    t.flags = head[28];
    t.codePage = head[29];
    t.page = CodePage::forMark(t.codePage);

    if (!knownVersion(t.version)) {
        damaged(fileName, fill(translate("xbase", "its version byte is %1 (expected 0x03, 0x83, "
                                                  "0xF5, 0x30, 0x31 or 0x32)"),
                               {hexByte(t.version)}));
    }
    if (t.headerLength < kTableHeaderSize + kDescriptorSize + 1) {
        damaged(fileName, fill(translate("xbase", "its header length %1 is too short"),
                               {std::to_string(t.headerLength)}));
    }
    if (t.headerLength > fileSize) {
        damaged(fileName, fill(translate("xbase", "its header length %1 is longer than the file "
                                                  "(%2 bytes)"),
                               {std::to_string(t.headerLength), std::to_string(fileSize)}));
    }
    if (head.size() < t.headerLength) damaged(fileName, translate("xbase", "the header could not be read whole"));
    if (t.recordLength < 2) {
        damaged(fileName, fill(translate("xbase", "its record length %1 is too short"),
                               {std::to_string(t.recordLength)}));
    }
    return t;
}

// The field descriptors as the header lists them, _NullFlags included.
struct Descriptors {
    std::vector<FieldDescriptor> all;
    std::vector<std::uint32_t> slots;  // where each one starts in the header
    std::size_t terminator = 0;        // where the 0x0D mark is (or would be)
    std::uint32_t recordLength = 1;    // the deletion flag and every field
};

// Descriptors run until the 0x0D terminator, or until a slot would reach the records.
Descriptors readDescriptors(const std::vector<std::uint8_t>& head, const TableLayout& t,
                            const std::string& fileName) {
    const bool vfp = t.visualFoxPro();
    Descriptors found;
    std::size_t slot = kTableHeaderSize;
    while (slot + kDescriptorSize <= t.headerLength) {
        if (head[slot] == 0x0D) {
            found.terminator = slot;
            break;
        }
        const std::uint8_t* d = &head[slot];
        FieldDescriptor f;
        std::size_t n = 0;
        while (n < 11 && d[n] != 0) ++n;
        f.name.assign(reinterpret_cast<const char*>(d), n);
        for (char c : f.name) {
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                damaged(fileName, fill(translate("xbase", "field %1 has a name with unreadable "
                                                          "characters"),
                                       {std::to_string(found.all.size() + 1)}));
            }
        }
        if (f.name.empty()) {
            damaged(fileName, fill(translate("xbase", "field %1 has no name"),
                                   {std::to_string(found.all.size() + 1)}));
        }
        f.type = static_cast<char>(d[11]);
        f.length = d[16];
        f.decimals = d[17];
        f.flags = vfp ? d[18] : 0;
        f.offset = found.recordLength;
        if (std::string why = checkFieldShape(f, vfp); !why.empty()) {
            damaged(fileName, fill(translate("xbase", "field %1 is %2"), {f.name, why}));
        }
        found.recordLength += f.length;
        found.all.push_back(f);
        found.slots.push_back(static_cast<std::uint32_t>(slot));
        slot += kDescriptorSize;
    }
    if (found.all.empty()) damaged(fileName, translate("xbase", "it declares no fields"));
    if (found.terminator == 0) found.terminator = slot;
    return found;
}

// Splits off _NullFlags and gives each field its null and varlength bits.
void placeFields(TableLayout& t, const Descriptors& found, const std::string& fileName) {
    const bool vfp = t.visualFoxPro();
    int bit = 0;
    for (std::size_t i = 0; i < found.all.size(); ++i) {
        FieldDescriptor f = found.all[i];
        if (f.type == '0') {
            if (t.hasNullFlags()) damaged(fileName, translate("xbase", "it has two _NullFlags fields"));
            t.nullFlags = f;
            continue;
        }
        if (vfp && (f.type == 'V' || f.type == 'Q')) f.varLengthBit = bit++;
        if (vfp && (f.flags & 0x02)) f.nullBit = bit++;
        for (const auto& other : t.fields) {
            if (equalsIgnoringCase(other.name, f.name)) {
                damaged(fileName, fill(translate("xbase", "two fields are named %1"), {f.name}));
            }
        }
        t.fields.push_back(f);
        t.descriptorOffsets.push_back(found.slots[i]);
    }
    if (bit > 0 && static_cast<int>(t.nullFlags.length) * 8 < bit) {
        damaged(fileName, fill(translate("xbase", "%1 fields need a null bit but _NullFlags has %2"),
                               {std::to_string(bit), std::to_string(t.nullFlags.length * 8)}));
    }
}

MemoFormat memoFormatOf(const TableLayout& t, const std::string& fileName) {
    bool hasMemoFields = false;
    for (const auto& f : t.fields) hasMemoFields = hasMemoFields || isMemoType(f.type);
    if (t.version == 0x83) return MemoFormat::Dbt;
    if (t.version == 0xF5) return MemoFormat::Fpt;
    if (t.visualFoxPro()) {
        return (t.flags & 0x02) || hasMemoFields ? MemoFormat::Fpt : MemoFormat::None;
    }
    if (hasMemoFields) {
        damaged(fileName, translate("xbase", "it has memo fields but its version byte 0x03 says it "
                                             "has no memo file"));
    }
    return MemoFormat::None;
}

// Why the table is only read, never written; empty when it may be written.
std::string writeRefusalOf(const TableLayout& t, std::size_t expectedHeader) {
    for (const auto& f : t.fields) {
        std::string foreign = foreignType(f, t.visualFoxPro());
        if (!foreign.empty()) return foreign;
    }
    if (t.version == 0x32) {
        return translate("xbase", "it is a Visual FoxPro 9 table with varying-length fields, which "
                                  "this program only reads");
    }
    if (t.flags & 0x04) {
        return translate("xbase",
                         "it is a database container, which only Visual FoxPro may change");
    }
    if (t.flags & ~0x07u) {
        return fill(translate("xbase", "its table flags %1 hold bits this program does not know"),
                    {hexByte(t.flags)});
    }
    if (t.headerLength > expectedHeader + 2) {
        return fill(translate("xbase", "its header is %1 bytes longer than its fields need"),
                    {std::to_string(t.headerLength - expectedHeader)});
    }
    return {};
}

}  // namespace

TableLayout parseTableLayout(const std::vector<std::uint8_t>& head, std::uint64_t fileSize,
                             const std::string& fileName) {
    TableLayout t = readFixedHeader(head, fileSize, fileName);
    const bool vfp = t.visualFoxPro();
    const Descriptors found = readDescriptors(head, t, fileName);

    const std::size_t expectedHeader = found.terminator + 1 + (vfp ? kBacklinkSize : 0);
    if (t.headerLength < expectedHeader) {
        damaged(fileName, fill(translate("xbase", "its header length %1 leaves no room for its %2 "
                                                  "field descriptors"),
                               {std::to_string(t.headerLength), std::to_string(found.all.size())}));
    }
    if (vfp && found.terminator + 1 + kBacklinkSize <= head.size()) {
        const char* link = reinterpret_cast<const char*>(head.data() + found.terminator + 1);
        std::size_t n = 0;
        while (n < kBacklinkSize && link[n] != 0) ++n;
        t.backlink.assign(link, n);
    }
    if (found.recordLength != t.recordLength) {
        damaged(fileName,
                fill(translate("xbase", "its record length is %1 but its fields add up to %2"),
                     {std::to_string(t.recordLength), std::to_string(found.recordLength)}));
    }
    placeFields(t, found, fileName);
    t.memoFormat = memoFormatOf(t, fileName);
    t.writeRefusal = writeRefusalOf(t, expectedHeader);
    return t;
}

}  // namespace zelvo::xbase

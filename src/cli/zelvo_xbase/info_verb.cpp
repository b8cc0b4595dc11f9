// zelvo-xbase info TABLE [--index X.cdx ...]: the header, the fields, the index files and their
// tags.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/cp1252.h"
#include "common/translation.h"
#include "verbs.h"
#include "xbase/dbf_layout.h"

namespace zelvo::cli {
namespace {

// Pads to two digits, so 3 prints as "0x03". A one-byte value needs five characters with the
// closing null; snprintf cuts whatever would not fit the buffer.
std::string hex(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// Returns the untranslated text, a literal that needs no freeing; printHeader passes it through
// say. A version byte not listed gives "unknown" and is no error, and its hex value is printed
// beside it.
const char* versionName(std::uint8_t v) {
    switch (v) {
        case 0x03:
            return ZELVO_TRANSLATE_NOOP("zelvo-xbase", "FoxPro 2.x / dBASE III, no memo");
        case 0x83:
            return ZELVO_TRANSLATE_NOOP("zelvo-xbase", "dBASE III with .DBT memo");
        case 0xF5:
            return ZELVO_TRANSLATE_NOOP("zelvo-xbase", "FoxPro 2.x with .FPT memo");
        case 0x30:
            return ZELVO_TRANSLATE_NOOP("zelvo-xbase", "Visual FoxPro");
        case 0x31:
            return ZELVO_TRANSLATE_NOOP("zelvo-xbase", "Visual FoxPro with autoincrement");
        case 0x32:
            return ZELVO_TRANSLATE_NOOP("zelvo-xbase", "Visual FoxPro 9 with varying fields");
        default:
            return ZELVO_TRANSLATE_NOOP("zelvo-xbase", "unknown");
    }
}

// Looks up a text marked earlier with ZELVO_TRANSLATE_NOOP. Tables and conditional expressions can
// thus hold plain literals, and the translation happens at the moment of printing.
std::string say(const char* text) {
    return translate("zelvo-xbase", text);
}

// The labels that label() measures to find its column width. Any text given to label() belongs
// here as well: a longer one left out would make the unsigned subtraction there wrap round to a
// huge padding.
const char* const kLabels[] = {
    ZELVO_TRANSLATE_NOOP("zelvo-xbase", "table"),     ZELVO_TRANSLATE_NOOP("zelvo-xbase", "version"),
    ZELVO_TRANSLATE_NOOP("zelvo-xbase", "updated"),   ZELVO_TRANSLATE_NOOP("zelvo-xbase", "records"),
    ZELVO_TRANSLATE_NOOP("zelvo-xbase", "header"),    ZELVO_TRANSLATE_NOOP("zelvo-xbase", "flags"),
    ZELVO_TRANSLATE_NOOP("zelvo-xbase", "code page"), ZELVO_TRANSLATE_NOOP("zelvo-xbase", "lock scheme"),
    ZELVO_TRANSLATE_NOOP("zelvo-xbase", "read only"), ZELVO_TRANSLATE_NOOP("zelvo-xbase", "fields"),
    ZELVO_TRANSLATE_NOOP("zelvo-xbase", "index"),
};

// Characters, not bytes, of a UTF-8 text.
std::size_t characters(const std::string& text) {
    // In UTF-8 each byte after a character's first has the form 10xxxxxx, and those are not
    // counted. "é" is C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so the result
    // is 1.
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// A header line's label in the reader's language, padded so that the values line up: one blank
// after the longest label, and at least 12 columns.
std::string label(const char* text) {
    // Computed once, at the first call, and kept for the run. The translations must be installed
    // before that, or the width would fit the untranslated labels.
    static const std::size_t width = [] {
        // Starting at 11 gives the minimum of 12 columns. "lock scheme" has 11 characters, so
        // untranslated it gets one blank and "table" gets seven.
        std::size_t longest = 11;
        for (const char* l : kLabels) longest = std::max(longest, characters(say(l)));
        return longest + 1;
    }();
    std::string out = say(text);
    // The padding is worked out in characters, so a label with accented letters, which take more
    // bytes, still lines up.
    out.append(width - characters(out), ' ');
    return out;
}

void printHeader(std::ostream& out, xbase::Table& table) {
    const xbase::TableLayout& l = table.layout();
    const int yearByte = l.lastUpdate[0];
    // The header keeps the year in one byte. For Visual FoxPro tables a value below 100 counts
    // from 2000 and others from 1900, so 24 and 124 both give 2024. For other tables it always
    // counts from 1900: 99 gives 1999.
    const int year =
        l.visualFoxPro() ? (yearByte < 100 ? 2000 + yearByte : 1900 + yearByte) : 1900 + yearByte;
    char updated[16];
    // lastUpdate holds year, month and day in that order, so the indexes run backwards to print
    // day first.
    std::snprintf(updated, sizeof updated, "%02d/%02d/%04d", l.lastUpdate[2], l.lastUpdate[1],
                  year);

    out << label("table") << table.path() << "\n";
    out << label("version") << hex(l.version) << " " << say(versionName(l.version)) << "\n";
    out << label("updated") << updated << "\n";
    // Shows the table's own count beside the one its header held at opening, so that a difference
    // between them can be seen.
    out << label("records")
        << fill(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "%1 (header says %2)")),
                {std::to_string(table.recordCount()), std::to_string(l.recordCountAtOpen)})
        << "\n";
    out << label("header")
        << fill(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "%1 bytes; records of %2 bytes")),
                {std::to_string(l.headerLength), std::to_string(l.recordLength)})
        << "\n";
    std::vector<std::string> flags;
    if (l.flags & 0x01) flags.push_back(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "structural index")));
    if (l.flags & 0x02) flags.push_back(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "memo file")));
    if (l.flags & 0x04) flags.push_back(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "database container")));
    out << label("flags") << hex(l.flags);
    // The first name opens the bracket and later ones follow a comma: bits 0x01 and 0x02 together
    // print "0x03 (structural index, memo file)". With no known bit set, only the hex value
    // appears and no bracket is opened or closed.
    for (std::size_t i = 0; i < flags.size(); ++i) out << (i ? ", " : " (") << flags[i];
    out << (flags.empty() ? "\n" : ")\n");
    out << label("code page") << hex(l.codePage) << (l.codePage == 0x03 ? " Windows-1252" : "")
        << "\n";
    out << label("lock scheme")
        << say(xbase::lockSchemeFor(l) == xbase::LockScheme::High
                   ? ZELVO_TRANSLATE_NOOP("zelvo-xbase", "high")
                   : ZELVO_TRANSLATE_NOOP("zelvo-xbase", "low")) << "\n";
    // The line appears only when the layout carries a reason against writing; the reason itself is
    // the value.
    if (!l.writeRefusal.empty()) out << label("read only") << l.writeRefusal << "\n";
}

void printFields(std::ostream& out, xbase::Table& table) {
    const xbase::TableLayout& l = table.layout();
    // Autoincrement counters live in the descriptors.
    auto file = xbase::openDiskFile(table.path(), xbase::OpenMode::ReadOnly);
    out << label("fields") << l.fields.size() << "\n";
    for (std::size_t i = 0; i < l.fields.size(); ++i) {
        const auto& f = l.fields[i];
        char line[96];
        // Fixed widths keep type, length and decimals in columns for names of up to ten
        // characters; snprintf bounds the line whatever the name's length.
        std::snprintf(line, sizeof line, "  %-10s %c %4u %3u", f.name.c_str(), f.type,
                      unsigned(f.length), unsigned(f.decimals));
        out << line;
        // A negative nullBit means the field has no null bit, so zero is a valid position and must
        // pass the test.
        if (f.nullBit >= 0) out << "  " << say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "null"));
        if (f.flags & 0x04) out << "  " << say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "binary"));
        if (f.flags & 0x08) {
            // Zeroed first, because the result of readAt is not looked at: bytes that were not
            // read print as 0.
            std::uint8_t d[5] = {};
            // Bytes 19 to 22 of the field's descriptor hold the next value, low byte first, and
            // byte 23 the step. The bytes 05 00 00 00 01 print as next 5 step 1.
            file->readAt(l.descriptorOffsets[i] + 19, d, 5);
            out << "  "
                << fill(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "autoincrement next %1 step %2")),
                        {std::to_string(xbase::le32(d)), std::to_string(unsigned(d[4]))});
        }
        out << "\n";
    }
}

void printIndexes(std::ostream& out, xbase::Table& table) {
    for (const auto& index : table.indexes()) {
        out << label("index") << index.name;
        if (index.structural) out << " " << say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "(structural)"));
        out << "\n";
        // An index that failed to open stays in the list with its error and no file. The loop must
        // move on before touching index.file, and the remaining indexes are still shown.
        if (!index.file) {
            out << "  " << fill(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "cannot be opened: %1")), {index.openError}) << "\n";
            continue;
        }
        for (const auto& tag : index.file->tags()) {
            out << "  " << fill(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "tag %1")), {tag.name}) << "\n";
            // Expressions are stored as Windows-1252 text and the output is UTF-8, hence the
            // conversion here and for the filter below.
            out << "    " << fill(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "key %1")), {cp1252ToUtf8(tag.keyExpression)}) << "\n";
            if (!tag.forExpression.empty()) {
                out << "    " << fill(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "for %1")), {cp1252ToUtf8(tag.forExpression)}) << "\n";
            }
            // Direction, optional properties, collation and key length share one line; each later
            // part brings its own leading comma, so any of the optional ones can be missing.
            out << "    " << say(tag.descending ? ZELVO_TRANSLATE_NOOP("zelvo-xbase", "descending")
                                  : ZELVO_TRANSLATE_NOOP("zelvo-xbase", "ascending"));
            if (tag.unique) out << ", " << say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "unique"));
            if (tag.candidate) out << ", " << say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "candidate"));
            if (tag.nullableKeys) out << ", " << say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "nullable keys"));
            out << ", " << fill(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "collation %1")), {tag.collation}) << ", "
                << fill(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "key length %1")), {std::to_string(tag.keyLength)}) << "\n";
            // The reason is printed only for a tag that the engine cannot keep current.
            if (!tag.maintainable) {
                out << "    " << fill(say(ZELVO_TRANSLATE_NOOP("zelvo-xbase", "cannot be kept current: %1")), {tag.reason}) << "\n";
            }
        }
    }
}

int infoVerb(const std::vector<std::string>& args) {
    Arguments a(args, {"index"}, {});
    if (a.positional().size() != 1) throw UsageError(translate("zelvo-xbase", "name one table"));
    const TablePath path = tablePath(a.positional()[0]);
    auto table = openTable(path, a.values("index"), xbase::OpenMode::ReadOnly);
    printHeader(std::cout, *table);
    printFields(std::cout, *table);
    printIndexes(std::cout, *table);
    return kExitOk;
}

const Verb kInfo{"info", "info TABLE [--index X.cdx ...]",
                 ZELVO_TRANSLATE_NOOP("zelvo-xbase",
                                      "shows the header, the fields, the index files and their tags"),
                 infoVerb};

}  // namespace
}  // namespace zelvo::cli

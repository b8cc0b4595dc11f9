/*
 * Holds what the verbs share: their registry, the parsing of arguments and paths, the opening of
 * tables, and CSV in both directions. Each Verb enters itself in the registry as it is
 * constructed, and main later finds it there by name. A verb typically parses its words with
 * Arguments, turns them into a TablePath and opens the table through openTable, which passes every
 * index name through indexName. CSV output goes through CsvPrinter, which holds rows back until
 * enough have gathered or it is destroyed.
 */
#include <algorithm>
#include <iostream>
#include <map>

#include "common/translation.h"
#include "verbs.h"
#include "xbase/folder.h"

namespace zelvo::cli {
namespace {

// A static inside the function is created at first use. The verbs are global constants in several
// source files, whose order of construction is not fixed, so a global map might not exist yet when
// the first one registers.
std::map<std::string, const Verb*>& registry() {
    static std::map<std::string, const Verb*> verbs;
    return verbs;
}

}  // namespace

Verb::Verb(const char* n, const char* u, const char* s, VerbFunction r)
    : name(n), usage(u), summary(s), run(r) {
    // Stores the object's address, so a Verb must live as long as the registry is used. A second
    // verb of the same name would replace the first.
    registry()[name] = this;
}

std::vector<const Verb*> verbs() {
    std::vector<const Verb*> out;
    // The map is ordered by name, so the usage text lists the verbs alphabetically whatever order
    // they registered in.
    for (const auto& [name, verb] : registry()) out.push_back(verb);
    return out;
}

// Splits the argument into folder and file name: "data/ORDERS.dbf" gives "data" and "ORDERS.dbf",
// and a bare "ORDERS.dbf" gets the folder ".". Nothing is looked up on disk, so a missing table
// shows only later.
TablePath tablePath(const std::string& argument) {
    std::filesystem::path p(argument);
    TablePath t;
    t.folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    t.fileName = p.filename().string();
    // A path ending in a separator, such as "data/", has no file name.
    if (t.fileName.empty()) {
        throw UsageError(fill(translate("zelvo-xbase", "'%1' does not name a table file"), {argument}));
    }
    return t;
}

// Reduces an index argument to its bare file name, which callers join to the table's folder. A
// path is therefore accepted only if it leads to that same folder; a bare name skips the
// comparison.
std::string indexName(const TablePath& table, const std::string& argument) {
    std::filesystem::path p(argument);
    if (p.has_parent_path()) {
        std::error_code a, b;
        // Resolves links, "." and ".." so that two spellings of one folder compare equal:
        // "data/../data/X.cdx" suits a table in "data". The error codes replace exceptions, and a
        // failure on either side is treated as a different folder.
        auto indexFolder = std::filesystem::weakly_canonical(p.parent_path(), a);
        auto tableFolder = std::filesystem::weakly_canonical(table.folder, b);
        if (a || b || indexFolder != tableFolder) {
            throw UsageError(fill(translate("zelvo-xbase", "The index file %1 is not in the table's "
                                                           "folder %2; keep a table and its indexes "
                                                           "together"),
                                  {argument, table.folder.string()}));
        }
    }
    return p.filename().string();
}

std::unique_ptr<xbase::Table> openTable(const TablePath& table,
                                        const std::vector<std::string>& indexArguments,
                                        xbase::OpenMode mode) {
    xbase::TableOptions options;
    options.mode = mode;
    // The index files go into the options before the table is constructed and opened.
    for (const auto& a : indexArguments) options.indexFiles.push_back(indexName(table, a));
    auto t = std::make_unique<xbase::Table>(table.folder, table.fileName, options);
    t->open();
    return t;
}

// Sorts the words into options with values, flags and positionals, each kept in command-line
// order. Options and positionals may be mixed, and an option in neither list is an error.
Arguments::Arguments(const std::vector<std::string>& args, std::vector<std::string> valued,
                     std::vector<std::string> flags) {
    auto has = [](const std::vector<std::string>& list, const std::string& s) {
        return std::find(list.begin(), list.end(), s) != list.end();
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Needs more than the two dashes, so "--" alone is a positional, as is a word with a
        // single dash.
        if (a.size() > 2 && a.rfind("--", 0) == 0) {
            std::string name = a.substr(2);
            if (has(valued, name)) {
                if (i + 1 >= args.size()) {
                    throw UsageError(fill(translate("zelvo-xbase", "--%1 needs a value"), {name}));
                }
                // Takes the next word whatever it looks like, even one starting with dashes, and
                // steps past it so that it is not parsed again.
                values_.emplace_back(name, args[++i]);
            } else if (has(flags, name)) {
                flags_.push_back(name);
            } else {
                throw UsageError(fill(translate("zelvo-xbase", "unknown option %1"), {a}));
            }
        } else {
            positional_.push_back(a);
        }
    }
}

// For options that may be given once: absent gives an empty optional, and a second occurrence
// throws. Repeatable options are read through values() instead.
std::optional<std::string> Arguments::value(std::string_view name) const {
    std::optional<std::string> found;
    for (const auto& [n, v] : values_) {
        if (n == name) {
            if (found) throw UsageError(fill(translate("zelvo-xbase", "--%1 is given twice"), {name}));
            found = v;
        }
    }
    return found;
}

std::vector<std::string> Arguments::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : values_) {
        if (n == name) out.push_back(v);
    }
    return out;
}

bool Arguments::flag(std::string_view name) const {
    return std::find(flags_.begin(), flags_.end(), name) != flags_.end();
}

std::string csvField(std::string_view text) {
    // Blanks at either end are quoted too, so that a reader that trims bare fields keeps them.
    bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        // A quote inside a quoted field is doubled: say "b" is written as "say ""b""".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ',';
        line += csvField(fields[i]);
    }
    return line;
}

CsvPrinter::~CsvPrinter() {
    // Runs also when an error leaves the verb, so rows gathered before the failure are still
    // printed, ahead of main's message.
    std::cout << pending_ << std::flush;
}

void CsvPrinter::row(const std::vector<std::string>& fields) {
    pending_ += csvLine(fields);
    pending_ += '\n';
    // Gathers rows into larger writes; a long result neither costs a write per row nor piles up
    // whole in memory.
    if (pending_.size() > 65536) {
        std::cout << pending_;
        pending_.clear();
    }
}

// Reads character by character, with quoted telling whether commas and line ends are data. Rows
// may differ in length; the caller compares them with the header.
std::vector<std::vector<std::string>> parseCsv(std::string_view text) {
    // Drops a UTF-8 byte order mark, which would otherwise become part of the first field name.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    // fieldStarted tells a quote that opens a field from one in the middle, and stays set after
    // the closing quote, so a last field of "" still counts.
    bool quoted = false, fieldStarted = false;
    int line = 1, quoteLine = 0;
    auto endField = [&] {
        row.push_back(std::move(field));
        // A moved-from string has no guaranteed content, so it is cleared before the next field
        // uses it.
        field.clear();
        fieldStarted = false;
    };
    auto endRow = [&] {
        endField();
        rows.push_back(std::move(row));
        row.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    // Text after the closing quote joins the field: "a"b reads as ab.
                    quoted = false;
                }
            } else {
                // Line breaks inside quotes are kept as data but still counted, so that quoteLine
                // stays right for later quotes.
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
            quoteLine = line;
        } else if (c == ',') {
            endField();
        } else if (c == '\r' || c == '\n') {
            // CR LF is taken as one line end; otherwise each such line would be followed by an
            // empty row.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++line;
            endRow();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) {
        throw Error(fill(translate("zelvo-xbase", "The CSV has a quote opened on line %1 that is "
                                                  "never closed"),
                         {std::to_string(quoteLine)}));
    }
    // Closes a last line that has no line end. After "a," the row already holds one field, so the
    // empty second one is added; after a final line end nothing is pending and no row appears.
    if (fieldStarted || !field.empty() || !row.empty()) endRow();
    // Blank lines carry no record, but where the header names one column a line holding
    // nothing is that column's empty value.
    auto blank = [](const std::vector<std::string>& r) { return r.size() == 1 && r[0].empty(); };
    while (!rows.empty() && blank(rows.front())) rows.erase(rows.begin());
    if (!rows.empty() && rows.front().size() > 1) {
        rows.erase(std::remove_if(rows.begin() + 1, rows.end(), blank), rows.end());
    }
    return rows;
}

// Splits at commas, trims blanks and drops empty items: "A, ,B," gives A and B.
std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto comma = list.find(',', start);
        // At the last item comma is npos, and the oversized length makes substr take the rest of
        // the text.
        std::string item = list.substr(start, comma - start);
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace zelvo::cli

// The verbs of zelvo-xbase and what they share. A verb is a function that takes the arguments
// after its name, prints its result on standard output in UTF-8 and returns the exit code;
// it throws zelvo::Error for failures and UsageError for wrong arguments. Each verb file
// registers its verb with a static Verb object:
//     static const Verb kInfo{"info", "info TABLE", "header, fields, index files and tags",
//     infoVerb};
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "xbase/table.h"

namespace zelvo::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitInconsistent = 1;  // check found faults
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailure = 3;

class UsageError : public Error {
  public:
    using Error::Error;
};

using VerbFunction = int (*)(const std::vector<std::string>& args);

struct Verb {
    Verb(const char* name, const char* usage, const char* summary, VerbFunction run);
    const char* name;
    const char* usage;
    const char* summary;
    VerbFunction run;
};

// Every registered verb, in name order.
std::vector<const Verb*> verbs();

// A table named on the command line: a .dbf path whose file name is matched without regard
// to case, split into its folder and the name to open there.
struct TablePath {
    std::filesystem::path folder;
    std::string fileName;
};
TablePath tablePath(const std::string& argument);

// Index files named on the command line: a bare name is looked up in the table's folder; a
// path must lead to that folder (the engine keeps a table and its indexes together).
std::string indexName(const TablePath& table, const std::string& argument);

// Opens the table with the named index files (besides its structural one).
std::unique_ptr<xbase::Table> openTable(const TablePath& table,
                                        const std::vector<std::string>& indexArguments,
                                        xbase::OpenMode mode);

// Arguments of the form "--name value" and "--flag", the rest positional.
class Arguments {
  public:
    // `valued` lists the options that take a value; `repeatable` those that may come more than
    // once (their values collect in order).
    Arguments(const std::vector<std::string>& args, std::vector<std::string> valued,
              std::vector<std::string> flags);
    const std::vector<std::string>& positional() const { return positional_; }
    std::optional<std::string> value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    bool flag(std::string_view name) const;

  private:
    std::vector<std::string> positional_;
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> flags_;
};

// CSV as the tool writes and reads it: fields separated by commas, quoted with double quotes
// when they hold a comma, a quote, a line break or leading/trailing blanks; quotes doubled.
std::string csvField(std::string_view text);
std::string csvLine(const std::vector<std::string>& fields);

// Rows of CSV written to standard output in blocks of about 64 KiB, the rest when it is
// destroyed: large tables print without a write per row or the whole text in memory.
class CsvPrinter {
  public:
    CsvPrinter() = default;
    CsvPrinter(const CsvPrinter&) = delete;
    CsvPrinter& operator=(const CsvPrinter&) = delete;
    ~CsvPrinter();
    void row(const std::vector<std::string>& fields);

  private:
    std::string pending_;
};
// Parses CSV text (a leading UTF-8 byte-order mark is skipped) into rows of fields. Blank
// lines are skipped unless the first line names a single column (then they are empty values).
// Throws zelvo::Error naming the line of an unterminated quote.
std::vector<std::vector<std::string>> parseCsv(std::string_view text);

// Splits "A,B,C".
std::vector<std::string> splitList(const std::string& list);

}  // namespace zelvo::cli

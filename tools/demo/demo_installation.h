// A demonstration installation: an origin company folder full of realistic records (pending,
// already sent and changed), a destination company folder holding only its chart of accounts
// and control records, and a configuration file whose connection 1 goes from the first to the
// second. Every table and index file is written through the table engine, so the index check
// accepts them and the accounting program could open them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/dates.h"
#include "xbase/table_create.h"

namespace zelvo::data {
struct LocalTable;
}

namespace zelvo::demo {

struct DemoOptions {
    // The drive root: the company folders are made as <root>/SIS/FIRMA1 and <root>/SIS/FIRMA2.
    std::filesystem::path root;
    // The configuration file to write (the program reads ZELVOsincronismo.ini beside itself).
    std::filesystem::path configFile;
    // The server database connection 1 names (BASE1): a file path for the embedded engine.
    std::string database;
    // Records per synchronised table in the origin folder.
    int records = 12;
    // The export's default period is yesterday: the accounting entries are dated then.
    Date yesterday = addDays(today(), -1);
};

// What was written into the origin folder, by table: how many records are pending (blank
// state), already sent ("S") and changed ("A").
struct TableCounts {
    int pending = 0;
    int sent = 0;
    int changed = 0;
};

struct DemoResult {
    std::filesystem::path origin;
    std::filesystem::path destination;
    std::map<std::string, TableCounts> originCounts;
};

// The state of record `n` (1-based) of every origin table: most are pending, every fifth has
// been sent already and the one after it was changed since.
std::string stateOf(int n);

// Writes the installation. Throws zelvo::Error, before writing anything, when either company
// folder already exists (start from an empty root), or naming the file that could not be made.
DemoResult generateDemo(const DemoOptions& options);

// For checking a run over the installation: a field of each server table that export and import
// copy unchanged and whose values tell the demo's records apart (the first field is renumbered
// on import, or left blank, for some tables).
const std::map<std::string, std::string>& travellingField();

// One field of every live record of a local table, in record order, as text.
std::vector<std::string> columnValues(const std::filesystem::path& folder, const std::string& table,
                                      const std::string& field);

// The fields of a local table as the accounting program lays it out. A synchronised table
// follows its server table (CHAR as C, DECIMAL(p,s) as N(min(p+2,20),s) so that a sign and a
// point fit beside every digit, DATE as D), with the local NATURAL beside NAT and a
// three-character FILIAL; the tables the server does not hold have layouts of their own.
std::vector<xbase::FieldSpec> localFields(const data::LocalTable& local);

// The key the accounting program gives the single tag of an index file of the catalogue.
// Throws zelvo::Error for a file the catalogue does not name.
std::string tagExpression(std::string_view indexFile);

// Creates a local table in `folder` (fields as localFields unless given) with every index file
// the catalogue names for it, one tag in each.
void createLocalTable(const std::filesystem::path& folder, const data::LocalTable& local,
                      std::vector<xbase::FieldSpec> fields = {});

}  // namespace zelvo::demo

// The index work of the zelvo-xbase tool: checking index files against their table, creating
// or replacing a tag, and rebuilding every tag of index files from the table's records.
//
// Paths are taken as given; when a file is not found under its exact name, a file of the same
// name in another letter case is used (CLIENTES.DBF for clientes.dbf). The table's structural
// index (same name, .cdx, named by the table's header flag) is included in check and, when no
// file is named, in reindex.
//
// Creating and rebuilding hold the table's header lock (no other program appends meanwhile)
// and each index file's update lock for the whole operation. Like FoxPro's own REINDEX, they
// are meant for a table nobody is editing.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "xbase/index.h"

namespace zelvo::xbase {

// Every fault of every tag of the named index files and the structural one, checked against
// the table's records; empty when all is consistent. Files that cannot be opened are faults.
// Throws zelvo::Error when the table itself cannot be read.
std::vector<std::string> checkTableIndexes(const std::filesystem::path& table,
                                           const std::vector<std::filesystem::path>& indexes);

// Creates or replaces one tag of `index` from the table's records, creating the index file
// when it does not exist.
void createTableIndexTag(const std::filesystem::path& table, const std::filesystem::path& index,
                         const TagDefinition& tag,
                         std::chrono::milliseconds lockWait = std::chrono::seconds(10));

// Rebuilds every tag of the named index files (the structural one when none is named), keeping
// their expressions. Throws zelvo::Error when there is nothing to rebuild or a tag cannot be.
void reindexTable(const std::filesystem::path& table,
                  const std::vector<std::filesystem::path>& indexes,
                  std::chrono::milliseconds lockWait = std::chrono::seconds(10));

}  // namespace zelvo::xbase

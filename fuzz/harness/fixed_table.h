// The fixed table in a folder of its own, for harnesses that open it through the table engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xbase/folder.h"
#include "xbase/record.h"
#include "xbase/table.h"

namespace zelvo::fuzz {

// A fresh in-memory folder holding FIXED.DBF; harnesses add index files beside it.
class FixedTable {
  public:
    static constexpr const char* kFileName = "FIXED.DBF";

    FixedTable();
    xbase::MemoryFolder& folder() { return *folder_; }

    // Opens the table with these index files kept current; locks are never waited for.
    std::unique_ptr<xbase::Table> open(xbase::OpenMode mode,
                                       std::vector<std::string> indexFiles = {});

  private:
    std::shared_ptr<xbase::MemoryFolder> folder_;
};

// Every record of the fixed table (deleted one included), read once.
const std::vector<xbase::Record>& fixedTableRecords();

}  // namespace zelvo::fuzz

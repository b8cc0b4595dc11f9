// Creating an empty table (with its memo file and, when asked, an empty structural index), in
// the layouts FoxPro 2.x and Visual FoxPro write. Used by tests, benchmarks and tools; the
// synchroniser itself only writes into tables the accounting program made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xbase/folder.h"

namespace zelvo::xbase {

struct FieldSpec {
    std::string name;            // 1-10 letters, digits or _
    char type = 'C';             // C N F D L M I B Y T (I B Y T only in Visual FoxPro tables)
    int length = 0;              // C, N, F: required; other types: 0 takes the type's width
    int decimals = 0;            // N, F, B
    bool nullable = false;       // Visual FoxPro only
    bool autoIncrement = false;  // Visual FoxPro I fields: numbered from 1, step 1
};

enum class TableFormat { FoxPro2, VisualFoxPro };

struct TableSpec {
    TableFormat format = TableFormat::VisualFoxPro;
    std::vector<FieldSpec> fields;
    bool structuralIndex = false;  // also create <name>.cdx, empty, and flag it in the header
    std::uint8_t codePage = 0x03;  // Windows-1252
    std::uint16_t memoBlockSize = 64;
};

// Creates `name` (".dbf" added when it has no extension) in the folder. Throws zelvo::Error
// when a file of that name exists or the fields are not a valid table.
void createTable(Folder& folder, const std::string& name, const TableSpec& tableSpec);

}  // namespace zelvo::xbase

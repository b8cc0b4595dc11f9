// Builds small data folders for the local SQL tests and benchmark: tables are made and filled
// through the table engine, index files built by the index engine from the records.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../common/temp_folder.h"
#include "xbase/file.h"
#include "xbase/index.h"
#include "xbase/table.h"
#include "xbase/table_create.h"

namespace fixture {

namespace fs = std::filesystem;

struct Column {
    std::string name;
    char type = 'C';
    int length = 10;
    int decimals = 0;
};

// An empty table with these fields, made by the table engine: FoxPro 2.x unless `visual`, in
// which case a Visual FoxPro table with an empty structural index file.
inline void createTable(const fs::path& folder, const std::string& fileName,
                        const std::vector<Column>& columns, bool visual = false) {
    zelvo::xbase::TableSpec tableSpec;
    tableSpec.format =
        visual ? zelvo::xbase::TableFormat::VisualFoxPro : zelvo::xbase::TableFormat::FoxPro2;
    tableSpec.structuralIndex = visual;
    for (const Column& c : columns) {
        zelvo::xbase::FieldSpec field;
        field.name = c.name;
        field.type = c.type;
        field.length = c.type == 'M' || c.type == 'D' ? 0 : c.length;
        field.decimals = c.decimals;
        tableSpec.fields.push_back(field);
    }
    zelvo::xbase::createTable(*zelvo::xbase::diskFolder(folder), fileName, tableSpec);
}

// Appends records through the table engine: one text per field, in field order, in the text
// forms of the engine (dates dd/MM/yyyy, numbers with a point, "" blank). The index files
// named are kept current.
inline void appendRows(const fs::path& folder, const std::string& table,
                       const std::vector<std::vector<std::string>>& rows,
                       const std::vector<std::string>& indexFiles = {}) {
    zelvo::xbase::TableOptions options;
    options.indexFiles = indexFiles;
    zelvo::xbase::Table t(folder, table, options);
    t.open();
    {
        zelvo::xbase::Table::Batch batch(t);
        for (const auto& row : rows) {
            t.insert();
            for (std::size_t i = 0; i < row.size(); ++i) {
                t.field(static_cast<int>(i)).setText(row[i]);
            }
            t.post();
        }
        batch.commit();
    }
    t.close();
}

// Writes an index file holding these tags (name, key expression) over the table's records;
// an index file that exists already (a structural one) gets the tags added.
inline void createIndex(const fs::path& folder, const std::string& table,
                        const std::string& indexFile,
                        const std::vector<std::pair<std::string, std::string>>& tags) {
    zelvo::xbase::TableOptions options;
    options.mode = zelvo::xbase::OpenMode::ReadOnly;
    zelvo::xbase::Table t(folder, table, options);
    t.open();
    auto index =
        fs::exists(folder / indexFile)
            ? zelvo::xbase::IndexFile::open(
                  zelvo::xbase::openDiskFile(folder / indexFile, zelvo::xbase::OpenMode::ReadWrite),
                  t.fields())
            : zelvo::xbase::IndexFile::create(zelvo::xbase::createDiskFile(folder / indexFile),
                                              t.fields());
    for (const auto& [name, expression] : tags) {
        zelvo::xbase::TagDefinition definition;
        definition.name = name;
        definition.keyExpression = expression;
        index->createTag(definition, t.recordScan());
    }
}

// Sets the deletion flag of record n (1-based) in place, as FoxPro's DELETE does.
inline void markDeleted(const fs::path& file, std::uint32_t n) {
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    std::uint8_t header[12];
    io.read(reinterpret_cast<char*>(header), sizeof header);
    const std::uint32_t headerLength = header[8] | (header[9] << 8);
    const std::uint32_t recordLength = header[10] | (header[11] << 8);
    io.seekp(std::streamoff(headerLength + (n - 1) * recordLength));
    io.put('*');
    if (!io) throw std::runtime_error("cannot mark record deleted in " + file.string());
}

// A fresh folder under the system's temporary folder, removed with the object.
// A fresh folder for one test; `tag` only says what it is for where it is created.
class TempFolder : public zelvo::testing::TempFolder {
  public:
    explicit TempFolder(const std::string& /*tag*/) {}
};

}  // namespace fixture

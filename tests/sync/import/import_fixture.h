// A destination installation for the import tests: a drive root in a temporary folder (the
// program finds it through ZELVO_DRIVE_ROOT), the company folders SIS/FIRMA12 and
// MIRU/FIRMA12 with local tables and index files built through the table engine, and an
// embedded server database holding the 18 server tables.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../../common/temp_folder.h"
#include "common/dates.h"
#include "data/catalogue.h"
#include "data/schema.h"
#include "demo_installation.h"
#include "server/connection.h"
#include "server/query.h"
#include "server/schema.h"
#include "server/value.h"
#include "sync/run_observer.h"
#include "xbase/index.h"
#include "xbase/table.h"
#include "xbase/table_create.h"

namespace zelvo::sync::testing {

namespace fs = std::filesystem;

// Memory-backed storage when the system has it, else the temporary folder. The database's and
// the tables' writes are forced to disk one by one, which costs seconds on a real disk and
// proves nothing in these tests: a run stopped at a failpoint is killed, the machine does not
// lose power.
inline fs::path fastFolder() {
    return fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// In the memory-backed folder when the machine has one: the tests write many small files.
class TempFolder : public zelvo::testing::TempFolder {
  public:
    explicit TempFolder(const fs::path& parent = fastFolder())
        : zelvo::testing::TempFolder(parent) {}
};

// The fields of a local table as the demonstration installation lays them out.
inline std::vector<xbase::FieldSpec> localFields(std::string_view tableName) {
    return demo::localFields(*data::findLocalTable(tableName));
}

// Creates a local table with every index file the catalogue gives it, each holding one tag.
inline void createLocalTable(const fs::path& folder, std::string_view tableName,
                             std::vector<xbase::FieldSpec> fields = {}) {
    fs::create_directories(folder);
    demo::createLocalTable(folder, *data::findLocalTable(tableName), std::move(fields));
}

// Every local table of the catalogue in `folder`, the control tables with their one record.
inline void buildCompanyFolder(const fs::path& folder) {
    for (const data::LocalTable& local : data::localTables())
        createLocalTable(folder, local.tableName);
    for (const char* control : {"SICHAVES", "NUMERONF"}) {
        xbase::Table table(folder, control);
        table.open();
        table.insert();
        table.post();
        table.close();
    }
}

// Appends a record; values by field name, as text.
inline void appendLocal(const fs::path& folder, std::string_view tableName,
                        const std::map<std::string, std::string>& values) {
    xbase::TableOptions options;
    if (const data::LocalTable* local = data::findLocalTable(tableName))
        options.indexFiles = local->indexFiles;
    xbase::Table table(folder, std::string(tableName), options);
    table.open();
    table.insert();
    for (const auto& [name, value] : values) table.fieldByName(name).setText(value);
    table.post();
    table.close();
}

// Every live record of a local table as field name -> text.
using LocalRecord = std::map<std::string, std::string>;
inline std::vector<LocalRecord> localRecords(const fs::path& folder, std::string_view tableName) {
    xbase::TableOptions options;
    options.mode = xbase::OpenMode::ReadOnly;
    xbase::Table table(folder, std::string(tableName), options);
    table.open();
    std::vector<LocalRecord> records;
    for (; !table.eof(); table.next()) {
        LocalRecord record;
        for (int i = 0; i < table.fieldCount(); ++i)
            record[table.fieldName(i)] = table.field(i).asText();
        records.push_back(std::move(record));
    }
    return records;
}

// The values of one field over a local table's records, in record order.
inline std::vector<std::string> localColumn(const fs::path& folder, std::string_view tableName,
                                            const std::string& field) {
    std::vector<std::string> values;
    for (const LocalRecord& r : localRecords(folder, tableName)) values.push_back(r.at(field));
    return values;
}

// What the index check says about every index file of a local table (empty: consistent).
inline std::vector<std::string> indexFaults(const fs::path& folder, std::string_view tableName) {
    xbase::TableOptions options;
    options.mode = xbase::OpenMode::ReadOnly;
    if (const data::LocalTable* local = data::findLocalTable(tableName))
        options.indexFiles = local->indexFiles;
    xbase::Table table(folder, std::string(tableName), options);
    table.open();
    std::vector<std::string> faults;
    for (xbase::TableIndex& index : table.indexes()) {
        if (!index.file) {
            faults.push_back(index.name + ": " + index.openError);
            continue;
        }
        for (const std::string& fault : index.file->check(table.recordScan()))
            faults.push_back(index.name + ": " + fault);
    }
    return faults;
}

inline server::ConnectionParams embeddedParams(const fs::path& file) {
    server::ConnectionParams params;
    params.set("Database", file.string());
    params.set("User_Name", "SYSDBA");
    return params;
}

// An observer that keeps every label and message, and can look at the server whenever the
// progress bar moves (to see what the server holds at each apply point).
class WatchingObserver : public RecordingObserver {
  public:
    void setLabel(const std::string& text) override {
        RecordingObserver::setLabel(text);
        labels.push_back(text);
    }
    void setStatusPanel(const std::string& text) override {
        RecordingObserver::setStatusPanel(text);
        panels.push_back(text);
    }
    void setProgressPosition(int position) override {
        RecordingObserver::setProgressPosition(position);
        if (onPosition) onPosition(position);
    }
    std::vector<std::string> labels;
    std::vector<std::string> panels;
    std::function<void(int)> onPosition;
};

// A drive root with the company folders of company 12, and an embedded server database.
class ImportFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("ZELVO_DRIVE_ROOT", root_.path().c_str(), 1);
        programFolder = root_.path() / "programa";
        fs::create_directories(programFolder);
        tovali = root_.path() / "SIS" / "FIRMA12";
        mirute = root_.path() / "MIRU" / "FIRMA12";
        databaseFile = root_.path() / "servidor.fdb";
        fs::copy_file(templates().database, databaseFile);
        server_.emplace(embeddedParams(databaseFile));
    }

    // A company folder holding every local table of the catalogue with its index files (the
    // control tables with their one record), less the files named (without extension) in
    // `leaveOut`.
    void createCompanyFolder(const fs::path& folder, const std::set<std::string>& leaveOut = {}) {
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(templates().company)) {
            const std::string name = entry.path().filename().string();
            const std::string table = name.substr(0, name.find('.'));
            if (leaveOut.contains(table)) continue;
            fs::copy_file(entry.path(), folder / name);
        }
    }

    void TearDown() override {
        server_.reset();
        ::unsetenv("ZELVO_DRIVE_ROOT");
    }

    server::Connection& server() {
        if (!server_->isOpen()) server_->open();
        return *server_;
    }
    // Lets go of the database, so that another process can open it.
    void closeServer() { server_->close(); }

    // Inserts a server row; values by column as text (dates dd/MM/yyyy, numbers with a
    // point), ST_SINC a single blank unless given.
    void insertServer(std::string_view tableName, std::map<std::string, std::string> values) {
        const data::ServerTable& table = *data::findServerTable(tableName);
        if (!values.contains("ST_SINC")) values["ST_SINC"] = " ";
        std::string names, marks;
        std::vector<server::Value> params;
        for (const auto& [name, text] : values) {
            const data::Column* column = table.findColumn(name);
            if (column == nullptr)
                throw std::runtime_error(name + " is not a column of " + table.name);
            if (!names.empty()) {
                names += ", ";
                marks += ", ";
            }
            names += name;
            marks += "?";
            if (column->type == data::ColumnType::Date) {
                auto date = parseDate(text);
                if (!date) throw std::runtime_error(text + " is not a date");
                params.push_back(server::Value{*date});
            } else if (column->type == data::ColumnType::Decimal) {
                auto number = server::parseDecimal(text, std::min(column->size, 18), column->scale);
                if (!number) throw std::runtime_error(text + " is not a number for " + name);
                params.push_back(server::Value{*number});
            } else {
                params.push_back(server::Value{text});
            }
        }
        server::Query::execute(
            server(), "INSERT INTO " + table.name + " (" + names + ") VALUES (" + marks + ")",
            params);
    }

    // The rows of a server query as "a|b" lines.
    std::vector<std::string> serverRows(std::string_view sql) {
        server::Query query(server());
        query.addSql(sql);
        query.open();
        std::vector<std::string> rows;
        for (; !query.eof(); query.next()) {
            std::string line;
            for (std::size_t i = 0; i < query.fieldCount(); ++i) {
                if (i > 0) line += '|';
                line += query.field(i).asString();
            }
            rows.push_back(line);
        }
        return rows;
    }

    long long serverCount(std::string_view sql) {
        server::Query query(server());
        query.addSql(sql);
        query.open();
        return query.field(0).asInteger();
    }

    fs::path programFolder;
    fs::path tovali;
    fs::path mirute;
    fs::path databaseFile;

  private:
    // Made once per test program and copied for each test: building them costs many forced
    // writes.
    struct Templates {
        Templates() : company(folder.path() / "FIRMA"), database(folder.path() / "servidor.fdb") {
            {
                server::Connection connection(embeddedParams(database));
                std::string script;
                for (const data::ServerTable& table : data::serverTables())
                    script += data::createTableStatement(table) + "\n";
                server::createDatabase(connection, script);
            }
            buildCompanyFolder(company);
        }
        TempFolder folder;
        fs::path company;
        fs::path database;
    };

    static Templates& templates() {
        static Templates made;
        return made;
    }

    TempFolder root_;
    std::optional<server::Connection> server_;
};

}  // namespace zelvo::sync::testing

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

#include "common/dates.h"
#include "data/catalogue.h"
#include "data/schema.h"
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

class TempFolder {
  public:
    explicit TempFolder(const fs::path& parent = fastFolder()) {
        std::string pattern = (parent / "zelvo-import-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The index-file tags of the local tables, by index file: what the accounting program keys
// them on (as far as the tests need to know). Files not listed get a tag on the table's first
// field.
inline std::string tagExpression(std::string_view indexFile) {
    static const std::map<std::string, std::string, std::less<>> expressions = {
        {"INDCODCL", "CODIGO_CLI"},
        {"INDNOMCL", "UPPER(NOME_CLI)"},
        {"INDFATCL", "FANT_CLI"},
        {"INDCPFCL", "CPF_CLI"},
        {"LFCODFOR", "CODIGO_FOR"},
        {"LFNOMFOR", "UPPER(NOME_FOR)"},
        {"SIRBCOD", "CODIGO_RB"},
        {"SIRBNUM", "NUMERO_DOC"},
        {"SIRBVENC", "DTOS(DT_VENC)"},
        {"SIRBCLVE", "COD_CLI+DTOS(DT_VENC)"},
        {"SIRBEMIS", "DTOS(DT_EMISSAO)"},
        {"SIPGCOD", "CODIGO_PG"},
        {"SIPGNUM", "NUMERO_PGD"},
        {"SIPGVENC", "DTOS(DT_VENC)"},
        {"SIPGCLVE", "COD_FOR+DTOS(DT_VENC)"},
        {"SIPGEMIS", "DTOS(DT_EMISSAO)"},
        {"CTDATLC", "DTOS(DATA_LC)"},
        {"CTINTLC", "CD_INTEGRA"},
        {"CTCODLC", "CODIGO_LC"},
        {"CTCODCT", "CODIGO_CT"},
        {"CTCODRED", "CODREDU_CT"},
        {"CTDESCCT", "UPPER(DESC_CT)"},
        {"SICDPNFS", "CODIGO_NF+CODIGO_NFP"},
        {"SICDPNFE", "CODIGO_NF+CODIGO_NFP"},
        {"SICODNF", "CODIGO_NF"},
        {"SIDATNF", "DTOS(DATA_NF)"},
        {"SICDNFE2", "CODIGO_NF"},
        {"SIINB02", "CD_INTEGRA"},
        {"SICDB02", "DTOS(DATA)"},
        {"SICDB13", "DTOS(DATA)"},
        {"SIINB13", "CD_INTEGRA"},
    };
    auto it = expressions.find(indexFile);
    return it == expressions.end() ? std::string() : it->second;
}

// The fields of a local table: those of its server table (text as text, numbers as numbers,
// dates as dates), with the differences the real tables have: NATURAL beside NAT, a FILIAL of
// three characters. The tables without a server table have layouts of their own.
inline std::vector<xbase::FieldSpec> localFields(std::string_view tableName) {
    using xbase::FieldSpec;
    if (tableName == "CTCONTAS")
        return {{"CODIGO_CT", 'C', 16}, {"DESC_CT", 'C', 50},    {"NATUR_CT", 'C', 1},
                {"TIPO_CT", 'C', 1},    {"CODREDU_CT", 'N', 10}, {"USUARIO", 'C', 10}};
    if (tableName == "SICHAVES") return {{"U_NFSAI", 'C', 6}, {"U_NFENT", 'C', 6}};
    if (tableName == "NUMERONF")
        return {{"SERIE", 'C', 3}, {"ULT_NF", 'N', 10}, {"DT_ULT_NF", 'D', 8}};
    if (tableName == "SIBAN02" || tableName == "SIBAN13") {
        std::vector<FieldSpec> fields;
        for (const data::LocalField& f : data::findLocalTable("SIBAN02")->declaredFields) {
            switch (f.type) {
                case data::LocalFieldType::Text:
                    fields.push_back({f.name, 'C', f.size});
                    break;
                case data::LocalFieldType::Date:
                    fields.push_back({f.name, 'D', 8});
                    break;
                case data::LocalFieldType::Float:
                    fields.push_back({f.name, 'N', 19, 2});
                    break;
                case data::LocalFieldType::SmallInt:
                    fields.push_back({f.name, 'N', 5});
                    break;
            }
        }
        fields.push_back({"ST_SINC", 'C', 1});
        return fields;
    }
    const data::LocalTable* local = data::findLocalTable(tableName);
    const data::ServerTable* server = nullptr;
    for (const data::ServerTable& t : data::serverTables()) {
        for (const std::string& component : t.localTables)
            if (component == local->component) server = &t;
    }
    if (server == nullptr) throw std::runtime_error("no layout for " + std::string(tableName));
    std::vector<FieldSpec> fields;
    for (const data::Column& c : server->columns) {
        if (c.name == "FILIAL") {
            fields.push_back({"FILIAL", 'C', 3});
        } else if (c.type == data::ColumnType::Char) {
            fields.push_back({c.name, 'C', c.size});
        } else if (c.type == data::ColumnType::Date) {
            fields.push_back({c.name, 'D', 8});
        } else {
            fields.push_back({c.name, 'N', std::min(c.size + 2, 20), c.scale});
        }
        if (c.name == "NAT") fields.push_back({"NATURAL", 'C', 15});
    }
    return fields;
}

// Creates a local table with every index file the catalogue gives it, each holding one tag.
inline void createLocalTable(const fs::path& folder, std::string_view tableName,
                             std::vector<xbase::FieldSpec> fields = {}) {
    fs::create_directories(folder);
    if (fields.empty()) fields = localFields(tableName);
    xbase::TableSpec tableSpec;
    tableSpec.format = xbase::TableFormat::FoxPro2;
    tableSpec.fields = std::move(fields);
    auto disk = xbase::diskFolder(folder);
    xbase::createTable(*disk, std::string(tableName), tableSpec);
    const data::LocalTable* local = data::findLocalTable(tableName);
    if (local == nullptr) return;
    xbase::Table table(folder, std::string(tableName));
    table.open();
    for (const std::string& indexFile : local->indexFiles) {
        std::string expression = tagExpression(indexFile);
        if (expression.empty()) expression = table.fields().front().name;
        auto index = xbase::IndexFile::create(disk->create(indexFile + ".cdx"), table.fields());
        index->createTag({indexFile, expression, "", false, false, false}, table.recordScan());
    }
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

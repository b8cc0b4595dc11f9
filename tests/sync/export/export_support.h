// What the export tests (and the export window's tests) build: a program folder with its
// configuration file, a company data folder under a drive root of its own, DBF tables with CDX
// index files written through the table engine, and an embedded Firebird database made from the
// server schema.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../common/temp_folder.h"
#include "data/catalogue.h"
#include "data/schema.h"
#include "server/connection.h"
#include "server/query.h"
#include "server/schema.h"
#include "sync/run_observer.h"
#include "xbase/file.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace zelvo::sync::testing {

namespace fs = std::filesystem;

using zelvo::testing::TempFolder;

struct DbfField {
    std::string name;
    char type = 'C';
    int length = 1;
    int decimals = 0;
};

// An empty FoxPro 2.x table (no memo, no structural index, Windows-1252).
inline void createDbf(const fs::path& file, const std::vector<DbfField>& fields) {
    const std::size_t headerLength = 32 + 32 * fields.size() + 1;
    std::size_t recordLength = 1;
    for (const DbfField& f : fields) recordLength += static_cast<std::size_t>(f.length);
    std::string bytes(headerLength + 1, '\0');
    bytes[0] = 0x03;
    bytes[1] = 124;  // 2024
    bytes[2] = 1;
    bytes[3] = 1;
    bytes[8] = static_cast<char>(headerLength & 0xFF);
    bytes[9] = static_cast<char>(headerLength >> 8);
    bytes[10] = static_cast<char>(recordLength & 0xFF);
    bytes[11] = static_cast<char>(recordLength >> 8);
    bytes[29] = 0x03;
    std::size_t offset = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        char* d = bytes.data() + 32 + 32 * i;
        for (std::size_t k = 0; k < fields[i].name.size() && k < 10; ++k) d[k] = fields[i].name[k];
        d[11] = fields[i].type;
        d[12] = static_cast<char>(offset & 0xFF);
        d[13] = static_cast<char>((offset >> 8) & 0xFF);
        d[16] = static_cast<char>(fields[i].length);
        d[17] = static_cast<char>(fields[i].decimals);
        offset += static_cast<std::size_t>(fields[i].length);
    }
    bytes[headerLength - 1] = 0x0D;
    bytes[headerLength] = 0x1A;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The local layouts the tests use: a few fields of each table, enough to show the copying
// rules, plus a field the server lacks (EXTRA).
inline std::vector<DbfField> layoutOf(const std::string& table) {
    static const std::map<std::string, std::vector<DbfField>> layouts = {
        {"CLIENTES",
         {{"CODIGO_CLI", 'C', 5},
          {"NOME_CLI", 'C', 60},  // wider than the server's column
          {"DT_CAD_CLI", 'D', 8},
          {"LIM_CRED", 'N', 12, 2},
          {"EXTRA", 'C', 10},
          {"ST_SINC", 'C', 1}}},
        {"FORNECED", {{"CODIGO_FOR", 'C', 5}, {"NOME_FOR", 'C', 50}, {"ST_SINC", 'C', 1}}},
        {"SIRBMOV", {{"CODIGO_RB", 'C', 6}, {"VALOR", 'N', 12, 2}, {"ST_SINC", 'C', 1}}},
        {"SIPGMOV", {{"CODIGO_PG", 'C', 6}, {"VALOR", 'N', 12, 2}, {"ST_SINC", 'C', 1}}},
        {"CTLANCAM",
         {{"CODIGO_LC", 'C', 6},
          {"TIPO_REG", 'N', 5},
          {"DATA_LC", 'D', 8},
          {"DEBITO_LC", 'C', 16},
          {"CREDITO_LC", 'C', 16},
          {"VALOR_LC", 'N', 14, 2},
          {"CD_INTEGRA", 'C', 7},
          {"ST_SINC", 'C', 1}}},
        {"CTCONTAS", {{"CODIGO_CT", 'C', 16}, {"DESC_CT", 'C', 50}}},
        {"COBRANCA",
         {{"CODCLI_DUP", 'N', 10},
          {"NUM_DUP", 'C', 7},
          {"VALOR_DUP", 'N', 12, 2},
          {"ST_SINC", 'C', 1}}},
        {"COB2",
         {{"CODCLI_DUP", 'N', 10},
          {"NUM_DUP", 'C', 7},
          {"VALOR_DUP", 'N', 12, 2},
          {"ST_SINC", 'C', 1}}},
        {"SIBOLETO", {{"NUM_BOLETO", 'C', 13}, {"NUM_DUP", 'C', 7}, {"ST_SINC", 'C', 1}}},
        {"SINFENT2", {{"CODIGO_NF", 'C', 6}, {"ST_SINC", 'C', 1}}},
        {"SIPRONFE",
         {{"CODIGO_NF", 'C', 6},
          {"CODIGO_NFP", 'C', 5},
          {"CODIGO_LB", 'C', 6},
          {"ST_SINC", 'C', 1}}},
        {"SINF", {{"CODIGO_NF", 'C', 6}, {"NF_CAN", 'C', 1}, {"ST_SINC", 'C', 1}}},
        {"SIPRONFS",
         {{"CODIGO_LB", 'C', 6},
          {"CODIGO_NF", 'C', 6},
          {"CODIGO_NFP", 'C', 11},
          {"VALOR", 'N', 14, 4},
          {"ST_SINC", 'C', 1}}},
        {"SINFEREG",
         {{"CODIGO_LB", 'C', 9},
          {"CODIGO_NF", 'C', 9},
          {"SERIE_NF", 'C', 3},
          {"TIPO_REG", 'N', 5},
          {"ST_SINC", 'C', 1}}},
        {"TIPOMOV", {{"CODIGO_TM", 'C', 4}, {"DESC_TM", 'C', 30}, {"ST_SINC", 'C', 1}}},
        {"ITEM", {{"CODITEM", 'C', 11}, {"DESCRICAO", 'C', 50}, {"ST_SINC", 'C', 1}}},
        {"SIGRUPO", {{"CODIGO_GRU", 'C', 9}, {"DESC_GRU", 'C', 30}, {"ST_SINC", 'C', 1}}},
        {"SIGRUEMP", {{"CODIGO_EMP", 'C', 5}, {"DESC_EMP", 'C', 30}, {"ST_SINC", 'C', 1}}},
        {"SIBAN01",
         {{"CODIGO_LB", 'C', 6},
          {"DATA", 'D', 8},
          {"HISTORICO", 'C', 50},
          {"VALOR", 'N', 12, 2},
          {"NATURAL", 'C', 1},
          {"CD_INTEGRA", 'C', 10},
          {"TIPO_REG", 'N', 5},
          {"ST_SINC", 'C', 1}}},
    };
    return layouts.at(table);
}

using Row = std::map<std::string, std::string>;

// The first index file the catalogue names for a table, if any (the tests build that one).
inline std::string firstIndexFile(const std::string& table) {
    const data::LocalTable* local = data::findLocalTable(table);
    if (local == nullptr || local->indexFiles.empty()) return {};
    return local->indexFiles.front();
}

inline xbase::TableOptions optionsFor(const fs::path& folder, const std::string& table) {
    xbase::TableOptions options;
    const std::string index = firstIndexFile(table);
    if (!index.empty() && fs::exists(folder / (index + ".cdx"))) options.indexFiles = {index};
    return options;
}

// Appends rows (field name -> text) through the table engine, keeping the index current.
inline void appendRows(const fs::path& folder, const std::string& table,
                       const std::vector<Row>& rows) {
    xbase::Table t(folder, table, optionsFor(folder, table));
    t.open();
    for (const Row& row : rows) {
        t.insert();
        for (const auto& [name, value] : row) t.fieldByName(name).setText(value);
        t.post();
    }
    t.close();
}

// A table of the standard layout in the folder, with the catalogue's first index file for it
// holding two tags: the table's first field, and ST_SINC followed by it (a key that every
// change of state moves).
// `more`: fields added to the table's usual layout.
inline void createTable(const fs::path& folder, const std::string& table,
                        const std::vector<Row>& rows = {}, const std::vector<DbfField>& more = {}) {
    std::vector<DbfField> fields = layoutOf(table);
    fields.insert(fields.end(), more.begin(), more.end());
    createDbf(folder / (table + ".dbf"), fields);
    const std::string index = firstIndexFile(table);
    if (!index.empty()) {
        xbase::Table t(folder, table);
        t.open();
        auto file =
            xbase::IndexFile::create(xbase::createDiskFile(folder / (index + ".cdx")), t.fields());
        const DbfField& first = fields.front();
        const std::string key =
            first.type == 'C' ? first.name
                              : "STR(" + first.name + "," + std::to_string(first.length) + ")";
        file->createTag({"PRIMEIRO", key, ""}, t.recordScan());
        if (t.layout().fieldIndex("ST_SINC") >= 0) {
            file->createTag({"SITUACAO", "ST_SINC+" + key, ""}, t.recordScan());
        }
        file.reset();
        t.close();
    }
    appendRows(folder, table, rows);
}

// Accounting entries around the period of March 2013, in the states an export meets.
inline std::vector<Row> accountingEntries() {
    return {
        // In the period, both accounts known: marked, uploaded with both descriptions.
        {{"CODIGO_LC", "000001"},
         {"DATA_LC", "01/03/2013"},
         {"DEBITO_LC", "1.1"},
         {"CREDITO_LC", "2.1"},
         {"VALOR_LC", "100.25"},
         {"TIPO_REG", "3"},
         {"CD_INTEGRA", "X1"}},
        // On the last day, debit account unknown: an empty description.
        {{"CODIGO_LC", "000002"},
         {"DATA_LC", "31/03/2013"},
         {"DEBITO_LC", "9.9"},
         {"CREDITO_LC", "2.1"},
         {"VALOR_LC", "50.00"}},
        // Before the period and blank: neither marked nor uploaded.
        {{"CODIGO_LC", "000003"},
         {"DATA_LC", "28/02/2013"},
         {"DEBITO_LC", "1.1"},
         {"CREDITO_LC", "2.1"},
         {"VALOR_LC", "7.00"}},
        // Picked by an earlier run ("T"): uploaded whatever its date.
        {{"CODIGO_LC", "000004"},
         {"DATA_LC", "10/01/2013"},
         {"DEBITO_LC", "1.1"},
         {"CREDITO_LC", "2.1"},
         {"VALOR_LC", "1.00"},
         {"ST_SINC", "T"}},
        // No date: lies in no period.
        {{"CODIGO_LC", "000005"}, {"DEBITO_LC", "1.1"}, {"CREDITO_LC", "2.1"}},
    };
}

// The chart of accounts the entries name (1.1 and 2.1).
inline void createAccounts(const fs::path& data) {
    createTable(data, "CTCONTAS",
                {{{"CODIGO_CT", "1.1"}, {"DESC_CT", "Caixa"}},
                 {{"CODIGO_CT", "2.1"}, {"DESC_CT", "Fornecedores"}}});
}

// Every fault the index check finds in the table's index files (empty: consistent).
inline std::vector<std::string> indexFaults(const fs::path& folder, const std::string& table) {
    xbase::TableOptions options = optionsFor(folder, table);
    options.mode = xbase::OpenMode::ReadOnly;
    xbase::Table t(folder, table, options);
    t.open();
    std::vector<std::string> faults;
    for (auto& index : t.indexes()) {
        if (!index.file) {
            faults.push_back(index.name + ": " + index.openError);
            continue;
        }
        for (const std::string& fault : index.file->check(t.recordScan())) faults.push_back(fault);
    }
    return faults;
}

// One field of every live record, in record order.
inline std::vector<std::string> column(const fs::path& folder, const std::string& table,
                                       const std::string& field) {
    xbase::TableOptions options;
    options.mode = xbase::OpenMode::ReadOnly;
    xbase::Table t(folder, table, options);
    t.open();
    std::vector<std::string> values;
    for (; !t.eof(); t.next()) values.push_back(t.fieldByName(field).asText());
    return values;
}

inline std::string joined(const std::vector<std::string>& values, const char* separator = ",") {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += separator;
        text += values[i];
    }
    return text;
}

inline server::ConnectionParams embeddedParams(const fs::path& file) {
    server::ConnectionParams params;
    params.set("Database", file.string());
    params.set("User_Name", "SYSDBA");
    return params;
}

// A new embedded database holding the whole server schema: a copy of one made once and kept
// in the build folder (keyed by the schema's text), since every test case runs in a process of
// its own. The copy writes without waiting for the disk (the tests kill processes, never the
// machine), which keeps the suite fast; the program's own databases keep forced writes.
// The server schema of an earlier version, which keyed every table by its records' own codes.
inline std::string earlierServerSchema() {
    std::ifstream in(std::string(ZELVO_FIXTURES_DIR) + "/server/earlier-schema.sql",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().empty()) throw std::runtime_error("the earlier server schema is missing");
    return text.str();
}

enum class ServerSchema { Current, Earlier };

inline void createServerDatabase(const fs::path& file, ServerSchema kind = ServerSchema::Current) {
    // One copy made per schema and copied for every test: creating a database takes a while.
    static std::map<ServerSchema, fs::path> made;
    auto& original = made[kind];
    if (original.empty()) original = [&] {
        const std::string schema =
            kind == ServerSchema::Current ? data::serverSchemaSql() : earlierServerSchema();
#ifdef ZELVO_TEST_CACHE_DIR
        const fs::path cache = ZELVO_TEST_CACHE_DIR;
#else
        const fs::path cache = fs::temp_directory_path();
#endif
        const fs::path path =
            cache / ("export-schema-" + std::to_string(std::hash<std::string>{}(schema)) + ".fdb");
        if (fs::exists(path)) return path;
        // Made under a name of its own and renamed, so that test programs running at the same
        // time never see half a database.
        const fs::path partial = path.string() + "." + std::to_string(::getpid()) + ".partial";
        fs::remove(partial);
        server::Connection connection(embeddedParams(partial));
        server::createDatabase(connection, schema);
        connection.close();
        const std::string command = "gfix -write async '" + partial.string() + "' -user SYSDBA";
        if (std::system(command.c_str()) != 0) throw std::runtime_error(command + " failed");
        fs::rename(partial, path);
        return path;
    }();
    fs::copy_file(original, file, fs::copy_options::overwrite_existing);
}

// The rows of a query as "a|b|c" lines.
inline std::string rows(server::Connection& connection, const std::string& sql) {
    server::Query q(connection);
    q.addSql(sql);
    q.open();
    std::string out;
    while (!q.eof()) {
        for (std::size_t i = 0; i < q.fieldCount(); ++i) {
            if (i > 0) out += '|';
            out += q.field(i).asString();
        }
        out += '\n';
        q.next();
    }
    q.close();
    return out;
}

inline void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program folder with a configuration file whose connections 1 and 2 name origin company
// "01" (connection 1 enables every group, connection 2 only the suppliers), and a drive root
// holding that company's data folder.
class ExportWorld {
  public:
    explicit ExportWorld(ServerSchema schema = ServerSchema::Current) {
        fs::create_directories(program());
        fs::create_directories(data());
        ::setenv("ZELVO_DRIVE_ROOT", root().c_str(), 1);
        writeText(program() / "ZELVOsincronismo.ini",
                  "[CONEXAO1]\r\nBASE1=" + database().string() +
                      "\r\nNAME1=SYSDBA\r\nORIGEM1=01\r\nCLIENTES=S\r\nFORNECED=S\r\n"
                      "SIRBMOV=S\r\nSIPGMOV=S\r\nCTLANCAM=S\r\nCOB2=S\r\nCOBRANCA=S\r\n"
                      "SIBOLETO=S\r\nENTRADAS=S\r\nSAIDAS=S\r\nBANCOS=S\r\n"
                      "[CONEXAO2]\r\nBASE2=" +
                      database().string() +
                      "\r\nNAME2=SYSDBA\r\nORIGEM2=01\r\nCLIENTES=N\r\nFORNECED=S\r\n"
                      "[MODULO]\r\nEXPORTACAO=S\r\n");
        createServerDatabase(database(), schema);
    }

    fs::path program() const { return folder_.path() / "bin"; }
    fs::path root() const { return folder_.path() / "drive"; }
    fs::path data() const { return root() / "SIS" / "FIRMA01"; }
    fs::path database() const { return folder_.path() / "server.fdb"; }

  private:
    TempFolder folder_;
};

}  // namespace zelvo::sync::testing

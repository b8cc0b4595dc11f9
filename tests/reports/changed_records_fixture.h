// Small company data folders for the changed-records report: the main tables and the four
// optional ones, with changed ("A"), sent ("S") and blank records, and the rows the report
// makes of them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "reports/changed_records.h"
#include "xbase/folder.h"
#include "xbase/table.h"
#include "xbase/table_create.h"

namespace zelvo::testing::changed {

using reports::ChangedRecord;

struct Column {
    const char* name;
    char type;
    int length;
};

struct TableData {
    const char* file;
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;  // text forms, dates dd/MM/yyyy
};

inline void makeTable(const std::filesystem::path& folder, const TableData& data) {
    xbase::TableSpec tableSpec;
    tableSpec.format = xbase::TableFormat::FoxPro2;
    for (const Column& c : data.columns) {
        xbase::FieldSpec field;
        field.name = c.name;
        field.type = c.type;
        field.length = c.type == 'D' ? 0 : c.length;
        tableSpec.fields.push_back(field);
    }
    xbase::createTable(*xbase::diskFolder(folder), data.file, tableSpec);
    xbase::Table table(folder, data.file);
    table.open();
    for (const auto& row : data.rows) {
        table.insert();
        for (std::size_t i = 0; i < row.size(); ++i)
            table.field(static_cast<int>(i)).setText(row[i]);
        table.post();
    }
    table.close();
}

// The tables of a company folder, with changed ("A"), sent ("S") and blank records. Customer
// 12 is there twice, alike; invoice 101 names a customer that does not exist.
inline const std::vector<TableData> kMainTables = {
    {"FORNECED.DBF",
     {{"CODIGO_FOR", 'C', 6}, {"NOME_FOR", 'C', 30}, {"ST_SINC", 'C', 1}},
     {{"F1", "Fornecedor Um", "A"}, {"F2", "Fornecedor Dois", "S"}, {"F3", "Forn Tr\xEAs", "A"}}},
    {"clientes.dbf",
     {{"CODIGO_CLI", 'C', 6}, {"NOME_CLI", 'C', 30}, {"ST_SINC", 'C', 1}},
     {{"12", "Cliente Doze", "A"},
      {"12", "Cliente Doze", "A"},
      {"13", "Cliente Treze", ""},
      {"14", "Jos\xE9", "S"},
      {"00006", "Cliente Seis", "S"}}},
    {"Sinf.dbf",
     {{"CODIGO_NF", 'N', 6}, {"CODCLI_NF", 'C', 6}, {"ST_SINC", 'C', 1}},
     {{"100", "13", "A"}, {"101", "99", "A"}, {"102", "12", "S"}}},
    {"SINFENT2.DBF",
     {{"CODIGO_NF", 'N', 6}, {"COD_FOR_NF", 'C', 6}, {"ST_SINC", 'C', 1}},
     {{"200", "F2", "A"}, {"201", "F1", "T"}}},
    {"SIPGMOV.DBF",
     {{"CODIGO_PG", 'N', 6}, {"COD_FOR", 'C', 6}, {"ST_SINC", 'C', 1}},
     {{"300", "F1", "A"}}},
    {"SIRBMOV.DBF",
     {{"CODIGO_RB", 'N', 6}, {"COD_CLI", 'C', 6}, {"ST_SINC", 'C', 1}},
     {{"400", "14", "A"}, {"401", "14", ""}}},
    {"COBRANCA.DBF",
     {{"NUM_DUP", 'C', 10}, {"CODCLI_DUP", 'N', 6}, {"ST_SINC", 'C', 1}},
     // Bill D6 names customer 6, whose code is stored zero-padded ("00006").
     {{"D1", "13", "A"}, {"D9", "99", "A"}, {"D6", "6", "A"}}},
};

inline const TableData kCob2 = {"COB2.DBF",
                                {{"NUM_DUP", 'C', 10}, {"CODCLI_DUP", 'N', 6}, {"ST_SINC", 'C', 1}},
                                {{"D2", "14", "A"}, {"D3", "14", "S"}, {"D7", "6", "A"}}};
inline const TableData kSiboleto = {
    "siboleto.dbf",
    {{"NUM_DUP", 'C', 10}, {"COD_CLIENT", 'C', 6}, {"ST_SINC", 'C', 1}},
    {{"B1", "12", "A"}}};
inline const TableData kCtlancam = {
    "CTLANCAM.DBF",
    {{"CODIGO_LC", 'N', 8}, {"COMP_LC", 'C', 30}, {"ST_SINC", 'C', 1}},
    {{"5001", "Lancamento", "A"}, {"5002", "Outro", "S"}}};
inline const TableData kSiban01 = {"SIBAN01.DBF",
                                   {{"HISTORICO", 'C', 30}, {"DATA", 'D', 8}, {"ST_SINC", 'C', 1}},
                                   {{"DEP 123", "02/04/2013", "A"}}};

inline const std::vector<ChangedRecord> kMainRows = {
    {"Fornecedor", "F1", "Fornecedor Um"},
    {"Fornecedor", "F3", "Forn Tr\xEAs"},
    {"Clientes", "12", "Cliente Doze"},
    {"NF Sa\xED"
     "das",
     "100", "Cliente Treze"},
    {"NF Entradas", "200", "Fornecedor Dois"},
    {"Contas a Pagar", "300", "Fornecedor Um"},
    {"Contas a Receber", "400", "Jos\xE9"},
    {"Cobran\xE7"
     "a",
     "D1", "Cliente Treze"},
    {"Cobran\xE7"
     "a",
     "D6", "Cliente Seis"},
};
inline const ChangedRecord kCob2Row = {
    "Cobran\xE7"
    "a 2",
    "D2", "Jos\xE9"};
inline const ChangedRecord kCob2PaddedRow = {
    "Cobran\xE7"
    "a 2",
    "D7", "Cliente Seis"};
inline const ChangedRecord kSiboletoRow = {"Boletos ", "B1", "Cliente Doze"};
inline const ChangedRecord kCtlancamRow = {
    "Lanc. Cont\xE1"
    "beis ",
    "5001", "Lancamento"};
inline const ChangedRecord kSiban01Row = {"Banco 01", "DEP 123", "02/04/2013"};

// Every main table, and the optional ones given, in `folder`.
inline void makeCompany(const std::filesystem::path& folder,
                        const std::vector<TableData>& optional = {}) {
    for (const TableData& table : kMainTables) makeTable(folder, table);
    for (const TableData& table : optional) makeTable(folder, table);
}

}  // namespace zelvo::testing::changed

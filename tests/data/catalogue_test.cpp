// The catalogue against what the data module declares: component names, field counts and
// required columns per table, spot checks of single columns, the key flags, the local tables
// and their index files.
#include "data/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace zelvo::data {
namespace {

using Names = std::vector<std::string>;

std::vector<std::string> requiredColumns(const ServerTable& table) {
    Names names;
    for (const Column& column : table.columns) {
        if (column.required) names.push_back(column.name);
    }
    return names;
}

struct ServerTableCase {
    std::string name;
    std::string tableComponent;
    std::string provider;
    std::string clientDataset;
    std::size_t fieldCount;
    Names required;
    std::string exportLocalTable;
    Names importLocalTables;
    Names localIndexFiles;  // of the export's local table
};

// In catalogue order, which is also the order serverTables() must give.
const std::vector<ServerTableCase> kServerTables = {
    {"CLIENTES",
     "tblClientes",
     "dspClientes",
     "cdsClientes",
     84,
     {"CODIGO_CLI"},
     "IBDClientes",
     {"IBDClientes"},
     {"INDCODCL", "INDNOMCL", "INDFATCL", "INDCPFCL"}},
    {"FORNECED",
     "tblForneced",
     "dspForneced",
     "cdsForneced",
     60,
     {"CODIGO_FOR"},
     "IBDFornecedor",
     {"IBDFornecedor"},
     {"LFCODFOR", "LFNOMFOR", "LFFATFOR", "LFCGCFOR"}},
    {"SIRBMOV",
     "tblSirbmov",
     "dspSIRBMOV",
     "cdsSIRBMOV",
     41,
     {"CODIGO_RB"},
     "IBDSirbmov",
     {"IBDSirbmov"},
     {"SIRBCOD", "SIRBNUM", "SIRBVENC", "SIRBCLVE", "SIRBEMIS"}},
    {"SIPGMOV",
     "tblSIPGMOV",
     "dspSIPGMOV",
     "cdsSIPGMOV",
     33,
     {"CODIGO_PG"},
     "IBDSipgmov",
     {"IBDSipgmov"},
     {"SIPGCOD", "SIPGNUM", "SIPGVENC", "SIPGCLVE", "SIPGEMIS"}},
    {"CTLANCAM",
     "tblCTLANCAM",
     "dspCTLANCAM",
     "cdsCTLANCAM",
     20,
     {"CODIGO_LC"},
     "IBDCTLancam",
     {"IBDCTLancam"},
     {"CTDATLC", "CTINTLC", "CTCODLC"}},
    {"COBRANCA",
     "tblCobranca",
     "dspCobranca",
     "cdsCobranca",
     17,
     {"CODCLI_DUP"},
     "IBDCobranca",
     {"IBDCobranca"},
     {}},
    {"COB2", "tblCob2", "dspCOB2", "cdsCob2", 14, {"CODCLI_DUP"}, "IBDCob2", {"IBDCob2"}, {}},
    {"SIBOLETO",
     "tblSIBOLETO",
     "dspSIBOLETO",
     "cdsSIBOLETO",
     13,
     {"NUM_BOLETO"},
     "IBDSiBoleto",
     {"IBDSiBoleto"},
     {}},
    {"SIGRUEMP",
     "tblSIGRUEMP",
     "dspSIGRUEMP",
     "cdsSIGRUEMP",
     4,
     {},
     "IBDSIGRUEMP",
     {"IBDSIGRUEMP"},
     {"SICDGEMP"}},
    {"SIPRONFS",
     "tblSIPRONFS",
     "dspSIPRONFS",
     "cdsSIPRONFS",
     51,
     {"CODIGO_LB", "CODIGO_NF", "CODIGO_NFP"},
     "IBDSIPRONFS",
     {"IBDSIPRONFS"},
     {"SICDPNFS"}},
    {"SIPRONFE",
     "tblSIPRONFE",
     "dspSIPRONFE",
     "cdsSIPRONFE",
     48,
     {"CODIGO_NF", "CODIGO_NFP", "CODIGO_LB"},
     "IBDSIPRONFE",
     {"IBDSIPRONFE"},
     {"SICDPNFE"}},
    {"TIPOMOV",
     "tblTIPOMOV",
     "dspTIPOMOV",
     "cdsTIPOMOV",
     29,
     {"CODIGO_TM"},
     "IBDTipoMov",
     {"IBDTipoMov"},
     {"CODTPMOV", "SIDESTM"}},
    {"ITEM",
     "tblITEM",
     "dspITEM",
     "cdsITEM",
     85,
     {"CODITEM"},
     "IBDItem",
     {"IBDItem"},
     {"SIDESCIT", "CODITEM", "SIORIGIT"}},
    {"SIGRUPO",
     "tblSIGRUPO",
     "dspSIGRUPO",
     "cdsSIGRUPO",
     4,
     {"CODIGO_GRU"},
     "IBDSIGRUPO",
     {"IBDSIGRUPO"},
     {}},
    {"SINF",
     "tblSINF",
     "dspSINF",
     "cdsSINF",
     111,
     {"CODIGO_NF"},
     "IBDSINF",
     {"IBDSINF"},
     {"SICODNF", "SIDATNF", "SICHANF"}},
    {"SINFENT2",
     "tblSINFENT2",
     "dspSINFENT2",
     "cdsSINFENT2",
     120,
     {"CODIGO_NF"},
     "IBDSINFENT2",
     {"IBDSINFENT2"},
     {"SICDNFE2", "SIDTNFE2", "SINUNFE2"}},
    {"SIBAN01",
     "tblSIBAN01",
     "dspSIBAN01",
     "cdsSIBAN01",
     13,
     {"CODIGO_LB"},
     "IBDSIBAN01",
     {"IBDSIBAN02", "IBDSIBAN13"},
     {}},
    {"SINFEREG",
     "tblSINFEREG",
     "dspSINFEREG",
     "cdsSINFEREG",
     19,
     {"CODIGO_LB", "CODIGO_NF", "SERIE_NF"},
     "IBDSINFEREG",
     {"IBDSINFEREG"},
     {"SIREGNFE"}},
};

TEST(ServerTables, MatchTheDataModuleTableByTable) {
    auto tables = serverTables();
    ASSERT_EQ(tables.size(), kServerTables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const ServerTable& table = tables[i];
        const ServerTableCase& want = kServerTables[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(table.name, want.name);
        EXPECT_EQ(table.tableComponent, want.tableComponent);
        EXPECT_EQ(table.provider, want.provider);
        EXPECT_EQ(table.clientDataset, want.clientDataset);
        EXPECT_EQ(table.columns.size(), want.fieldCount);
        EXPECT_EQ(requiredColumns(table), want.required);
        EXPECT_EQ(table.exportLocalTable, want.exportLocalTable);
        EXPECT_EQ(table.importLocalTables, want.importLocalTables);

        const LocalTable* source = findLocalTable(want.exportLocalTable);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->indexFiles, want.localIndexFiles);
        EXPECT_FALSE(source->localOnly);
        EXPECT_FALSE(table.description.empty());
    }
}

TEST(ServerTables, HoldAsManyFieldsAsTheDataModuleHasFieldObjects) {
    // The data module keeps one field object per column on the table component and one on
    // the client dataset: 1532 in all.
    std::size_t columns = 0;
    for (const ServerTable& table : serverTables()) columns += table.columns.size();
    EXPECT_EQ(columns * 2, 1532u);
}

struct ColumnCase {
    std::string table;
    int position;  // from 1
    std::string name;
    ColumnType type;
    int size;
    int scale;
    bool required;
};

TEST(ServerTables, ColumnsSitAtTheirDeclaredPositionsWithTheirTypes) {
    using T = ColumnType;
    const std::vector<ColumnCase> cases = {
        {"CLIENTES", 1, "CODIGO_CLI", T::Char, 5, 0, true},
        {"CLIENTES", 17, "UTCOMP_CLI", T::Date, 0, 0, false},
        {"CLIENTES", 21, "MARGEM_CLI", T::Decimal, 10, 2, false},
        {"CLIENTES", 31, "OBS_CLI", T::Char, 250, 0, false},
        {"CLIENTES", 84, "USUARIO", T::Char, 10, 0, false},
        {"FORNECED", 1, "CODIGO_FOR", T::Char, 5, 0, true},
        {"FORNECED", 60, "DESMATE", T::Char, 20, 0, false},
        {"SIRBMOV", 1, "CODIGO_RB", T::Char, 6, 0, true},
        {"SIRBMOV", 8, "VALOR", T::Decimal, 19, 2, false},
        // Declared CHAR(1); widened for the "001" the import writes, so received rows go on.
        {"SIRBMOV", 41, "FILIAL", T::Char, 3, 0, false},
        {"SIPGMOV", 1, "CODIGO_PG", T::Char, 6, 0, true},
        {"SIPGMOV", 33, "ST_SINC", T::Char, 1, 0, false},
        {"CTLANCAM", 1, "CODIGO_LC", T::Char, 6, 0, true},
        {"CTLANCAM", 2, "TIPO_REG", T::Decimal, 5, 0, false},
        {"CTLANCAM", 13, "COMP_LC", T::Char, 206, 0, false},
        {"CTLANCAM", 20, "DESC_DEB", T::Char, 50, 0, false},
        {"COBRANCA", 1, "CODCLI_DUP", T::Decimal, 10, 0, true},
        {"COBRANCA", 17, "NO_REG", T::Decimal, 5, 0, false},
        {"COB2", 1, "CODCLI_DUP", T::Decimal, 10, 0, true},
        {"COB2", 14, "ST_SINC", T::Char, 1, 0, false},
        {"SIBOLETO", 1, "NUM_BOLETO", T::Char, 13, 0, true},
        {"SIBOLETO", 13, "ST_SINC", T::Char, 1, 0, false},
        {"SIGRUEMP", 1, "CODIGO_EMP", T::Char, 5, 0, false},
        {"SIGRUEMP", 3, "DESCONTO", T::Decimal, 10, 2, false},
        {"SIGRUEMP", 4, "ST_SINC", T::Char, 1, 0, false},
        {"SIPRONFS", 1, "CODIGO_LB", T::Char, 6, 0, true},
        {"SIPRONFS", 5, "RED_ITM", T::Decimal, 10, 4, false},
        {"SIPRONFS", 51, "ST_SINC", T::Char, 1, 0, false},
        {"SIPRONFE", 1, "CODIGO_NF", T::Char, 6, 0, true},
        {"SIPRONFE", 9, "VALOR", T::Decimal, 19, 6, false},
        {"SIPRONFE", 16, "TXRED_BC", T::Decimal, 10, 6, false},
        {"SIPRONFE", 48, "CODIGO_LB", T::Char, 6, 0, true},
        {"TIPOMOV", 1, "CODIGO_TM", T::Char, 4, 0, true},
        {"TIPOMOV", 3, "SINAL_TM", T::Decimal, 5, 0, false},
        {"TIPOMOV", 29, "ST_SINC", T::Char, 1, 0, false},
        {"ITEM", 1, "CODITEM", T::Char, 11, 0, true},
        {"ITEM", 13, "SALINICIAL", T::Decimal, 19, 3, false},
        {"ITEM", 73, "DESC_ITM", T::Decimal, 19, 5, false},
        {"ITEM", 85, "ST_SINC", T::Char, 1, 0, false},
        {"SIGRUPO", 1, "CODIGO_GRU", T::Char, 9, 0, true},
        {"SIGRUPO", 4, "ST_SINC", T::Char, 1, 0, false},
        {"SINF", 1, "CODIGO_NF", T::Char, 6, 0, true},
        {"SINF", 111, "DATA_REG", T::Date, 0, 0, false},
        {"SINFENT2", 1, "CODIGO_NF", T::Char, 6, 0, true},
        {"SINFENT2", 10, "VRTOT_NF", T::Decimal, 19, 2, false},
        {"SINFENT2", 120, "ST_SINC", T::Char, 1, 0, false},
        {"SIBAN01", 1, "CODIGO_LB", T::Char, 6, 0, true},
        {"SIBAN01", 2, "DATA", T::Date, 0, 0, false},
        {"SIBAN01", 13, "ST_SINC", T::Char, 1, 0, false},
        {"SINFEREG", 1, "CODIGO_LB", T::Char, 9, 0, true},
        {"SINFEREG", 11, "DATA_AUTO", T::Date, 0, 0, false},
        {"SINFEREG", 19, "ST_SINC", T::Char, 1, 0, false},
    };
    for (const ColumnCase& want : cases) {
        SCOPED_TRACE(want.table + "." + want.name);
        const ServerTable* table = findServerTable(want.table);
        ASSERT_NE(table, nullptr);
        ASSERT_LE(want.position, static_cast<int>(table->columns.size()));
        const Column& column = table->columns[want.position - 1];
        EXPECT_EQ(column.name, want.name);
        EXPECT_EQ(column.type, want.type);
        EXPECT_EQ(column.size, want.size);
        EXPECT_EQ(column.scale, want.scale);
        EXPECT_EQ(column.required, want.required);
    }
}

TEST(ServerTables, ColumnsAreWellFormed) {
    for (const ServerTable& table : serverTables()) {
        std::set<std::string> seen;
        for (const Column& column : table.columns) {
            SCOPED_TRACE(table.name + "." + column.name);
            EXPECT_TRUE(seen.insert(column.name).second) << "declared twice";
            // Plain upper-case identifiers that fit Firebird 3's 31-character names.
            EXPECT_LE(column.name.size(), 31u);
            EXPECT_TRUE(std::all_of(column.name.begin(), column.name.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            }));
            switch (column.type) {
                case ColumnType::Char:
                    EXPECT_GT(column.size, 0);
                    EXPECT_EQ(column.scale, 0);
                    break;
                case ColumnType::Decimal:
                    EXPECT_TRUE(column.size == 5 || column.size == 10 || column.size == 19)
                        << "precision " << column.size;
                    EXPECT_GE(column.scale, 0);
                    EXPECT_LT(column.scale, column.size);
                    break;
                case ColumnType::Date:
                    EXPECT_EQ(column.size, 0);
                    EXPECT_EQ(column.scale, 0);
                    break;
            }
        }
    }
}

TEST(ServerTables, EveryTableCarriesTheSyncStateColumn) {
    for (const ServerTable& table : serverTables()) {
        SCOPED_TRACE(table.name);
        const Column* state = table.findColumn("ST_SINC");
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->type, ColumnType::Char);
        EXPECT_EQ(state->size, 1);
        EXPECT_FALSE(state->required);
    }
}

TEST(ServerTables, KeyFlagsSitOnSipronfeAndSinfent2Only) {
    struct KeyCase {
        std::string table;
        Names keys;          // on the table component
        Names keysOnBuffer;  // on the client dataset
    };
    const std::vector<KeyCase> withKeys = {
        {"SIPRONFE",
         {"CODIGO_NF", "CODIGO_NFP", "CODIGO_LB"},
         {"CODIGO_NF", "CODIGO_NFP", "CODIGO_LB"}},
        // The client dataset does not flag SINFENT2's key.
        {"SINFENT2", {"CODIGO_NF"}, {}},
    };
    for (const ServerTable& table : serverTables()) {
        SCOPED_TRACE(table.name);
        Names keys;
        Names keysOnBuffer;
        for (const Column& column : table.columns) {
            if (column.key) keys.push_back(column.name);
            if (column.keyOnBuffer) keysOnBuffer.push_back(column.name);
            // A column keyed on the buffer is keyed on the table component too.
            if (column.keyOnBuffer) {
                EXPECT_TRUE(column.key) << column.name;
            }
        }
        auto found = std::find_if(withKeys.begin(), withKeys.end(),
                                  [&](const KeyCase& c) { return c.table == table.name; });
        EXPECT_EQ(keys, found == withKeys.end() ? Names{} : found->keys);
        EXPECT_EQ(keysOnBuffer, found == withKeys.end() ? Names{} : found->keysOnBuffer);
    }
}

TEST(ServerTables, KeyedByTheIdentityColumnWithTheRecordCodesKeptApart) {
    // The record key is what tells one company's records apart; the server keys every table by
    // the synchroniser's identity column, since several companies number their records alike.
    const std::vector<std::pair<std::string, Names>> cases = {
        {"CLIENTES", {"CODIGO_CLI"}},
        {"FORNECED", {"CODIGO_FOR"}},
        {"SIRBMOV", {"CODIGO_RB"}},
        {"SIPGMOV", {"CODIGO_PG"}},
        {"CTLANCAM", {"CODIGO_LC"}},
        {"COBRANCA", {}},
        {"COB2", {}},
        {"SIBOLETO", {"NUM_BOLETO"}},
        {"SIGRUEMP", {}},
        {"SIPRONFS", {"CODIGO_LB", "CODIGO_NF", "CODIGO_NFP"}},
        {"SIPRONFE", {"CODIGO_NF", "CODIGO_NFP", "CODIGO_LB"}},
        {"TIPOMOV", {"CODIGO_TM"}},
        {"ITEM", {"CODITEM"}},
        {"SIGRUPO", {"CODIGO_GRU"}},
        {"SINF", {"CODIGO_NF"}},
        {"SINFENT2", {"CODIGO_NF"}},
        {"SIBAN01", {"CODIGO_LB"}},
        {"SINFEREG", {"CODIGO_LB", "CODIGO_NF", "SERIE_NF"}},
    };
    ASSERT_EQ(cases.size(), serverTables().size());
    for (const auto& [name, recordKey] : cases) {
        SCOPED_TRACE(name);
        const ServerTable* table = findServerTable(name);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->recordKey, recordKey);
        for (const std::string& column : recordKey) {
            EXPECT_NE(table->findColumn(column), nullptr) << column;
        }
        ASSERT_TRUE(table->identityColumn.has_value());
        ASSERT_TRUE(table->originColumn.has_value());
        EXPECT_EQ(table->primaryKey, Names{*table->identityColumn});
        // The synchroniser's columns are its own: they must not shadow a declared field.
        EXPECT_EQ(table->findColumn(*table->identityColumn), nullptr);
        EXPECT_EQ(table->findColumn(*table->originColumn), nullptr);
    }
}

TEST(Catalogue, LooksTablesAndColumnsUpWithoutRegardToCase) {
    struct ServerCase {
        std::string query;
        const char* expected;  // nullptr: not found
    };
    const std::vector<ServerCase> servers = {
        {"CLIENTES", "CLIENTES"}, {"clientes", "CLIENTES"}, {"SinfEnt2", "SINFENT2"},
        {"cob2", "COB2"},         {"SIBAN02", nullptr},     {"", nullptr},
        {"CLIENTE", nullptr},     {"CLIENTESX", nullptr},
    };
    for (const ServerCase& c : servers) {
        SCOPED_TRACE(c.query);
        const ServerTable* table = findServerTable(c.query);
        if (c.expected == nullptr) {
            EXPECT_EQ(table, nullptr);
        } else {
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->name, c.expected);
        }
    }

    struct LocalCase {
        std::string query;
        const char* component;  // nullptr: not found
    };
    const std::vector<LocalCase> locals = {
        {"FORNECED", "IBDFornecedor"},
        {"ibdfornecedor", "IBDFornecedor"},
        {"siban13", "IBDSIBAN13"},
        {"IBDCtContas", "IBDCtContas"},
        {"ctcontas", "IBDCtContas"},
        {"tblClientes", nullptr},
        {"IBD", nullptr},
        {"", nullptr},
    };
    for (const LocalCase& c : locals) {
        SCOPED_TRACE(c.query);
        const LocalTable* table = findLocalTable(c.query);
        if (c.component == nullptr) {
            EXPECT_EQ(table, nullptr);
        } else {
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->component, c.component);
        }
    }

    const ServerTable* sinf = findServerTable("SINF");
    ASSERT_NE(sinf, nullptr);
    const Column* dataReg = sinf->findColumn("data_reg");
    ASSERT_NE(dataReg, nullptr);
    EXPECT_EQ(dataReg->name, "DATA_REG");
    EXPECT_EQ(sinf->findColumn("DATA_RE"), nullptr);
    EXPECT_EQ(sinf->findColumn(""), nullptr);
}

TEST(LocalTables, AreTheTwentyThreeOfTheDataModule) {
    struct LocalCase {
        std::string component;
        std::string tableName;
        Names indexFiles;
        bool localOnly;
    };
    const std::vector<LocalCase> cases = {
        {"IBDClientes", "CLIENTES", {"INDCODCL", "INDNOMCL", "INDFATCL", "INDCPFCL"}, false},
        {"IBDFornecedor", "FORNECED", {"LFCODFOR", "LFNOMFOR", "LFFATFOR", "LFCGCFOR"}, false},
        {"IBDSirbmov",
         "SIRBMOV",
         {"SIRBCOD", "SIRBNUM", "SIRBVENC", "SIRBCLVE", "SIRBEMIS"},
         false},
        {"IBDSipgmov",
         "SIPGMOV",
         {"SIPGCOD", "SIPGNUM", "SIPGVENC", "SIPGCLVE", "SIPGEMIS"},
         false},
        {"IBDCTLancam", "CTLANCAM", {"CTDATLC", "CTINTLC", "CTCODLC"}, false},
        {"IBDCobranca", "COBRANCA", {}, false},
        {"IBDCob2", "COB2", {}, false},
        {"IBDSiBoleto", "SIBOLETO", {}, false},
        {"IBDSIGRUEMP", "SIGRUEMP", {"SICDGEMP"}, false},
        {"IBDSIPRONFS", "SIPRONFS", {"SICDPNFS"}, false},
        {"IBDSIPRONFE", "SIPRONFE", {"SICDPNFE"}, false},
        {"IBDTipoMov", "TIPOMOV", {"CODTPMOV", "SIDESTM"}, false},
        {"IBDItem", "ITEM", {"SIDESCIT", "CODITEM", "SIORIGIT"}, false},
        {"IBDSIGRUPO", "SIGRUPO", {}, false},
        {"IBDSINF", "SINF", {"SICODNF", "SIDATNF", "SICHANF"}, false},
        {"IBDSINFENT2", "SINFENT2", {"SICDNFE2", "SIDTNFE2", "SINUNFE2"}, false},
        {"IBDSIBAN01", "SIBAN01", {}, false},
        {"IBDSINFEREG", "SINFEREG", {"SIREGNFE"}, false},
        {"IBDCtContas", "CTCONTAS", {"CTCODCT", "CTCODRED", "CTDESCCT"}, true},
        {"IBDSICHAVES", "SICHAVES", {}, true},
        {"IBDNUMERONF", "NUMERONF", {}, true},
        {"IBDSIBAN02", "SIBAN02", {"SIINB02", "SICDB02"}, true},
        {"IBDSIBAN13", "SIBAN13", {"SICDB13", "SIINB13"}, true},
    };
    auto tables = localTables();
    ASSERT_EQ(tables.size(), cases.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(cases[i].component);
        EXPECT_EQ(tables[i].component, cases[i].component);
        EXPECT_EQ(tables[i].tableName, cases[i].tableName);
        EXPECT_EQ(tables[i].indexFiles, cases[i].indexFiles);
        EXPECT_EQ(tables[i].localOnly, cases[i].localOnly);
        // Only SIBAN02 is opened in the order of one of its indexes.
        EXPECT_EQ(tables[i].controllingIndex.has_value(), cases[i].tableName == "SIBAN02");
        EXPECT_EQ(tables[i].declaredFields.empty(), cases[i].tableName != "SIBAN02");
    }
}

TEST(LocalTables, EveryLocalTableOfAServerTableExists) {
    std::set<std::string> used;
    for (const ServerTable& table : serverTables()) {
        for (const std::string& component : table.localTables) {
            SCOPED_TRACE(table.name + " -> " + component);
            EXPECT_NE(findLocalTable(component), nullptr);
            used.insert(component);
        }
        // localTables is the export's table followed by the import targets, each once.
        EXPECT_EQ(table.localTables.front(), table.exportLocalTable);
        for (const std::string& target : table.importLocalTables) {
            EXPECT_NE(std::find(table.localTables.begin(), table.localTables.end(), target),
                      table.localTables.end());
        }
    }
    // Apart from SIBAN02 and SIBAN13, which receive bank movements, the local-only tables
    // belong to no server table.
    for (const LocalTable& local : localTables()) {
        const bool isBankTarget = local.tableName == "SIBAN02" || local.tableName == "SIBAN13";
        EXPECT_EQ(used.count(local.component) == 1, !local.localOnly || isBankTarget)
            << local.component;
    }
}

TEST(LocalTables, Siban02DeclaresItsLayoutAndDateOrder) {
    const LocalTable* siban02 = findLocalTable("SIBAN02");
    ASSERT_NE(siban02, nullptr);
    EXPECT_EQ(siban02->controllingIndex, std::optional<std::string>("SICDB02"));

    using F = LocalFieldType;
    const std::vector<LocalField> expected = {
        {"DATA", F::Date, 0},         {"HISTORICO", F::Text, 65},  {"VALOR", F::Float, 0},
        {"NATUREZA", F::Text, 1},     {"SALDO", F::Float, 0},      {"USUARIO", F::Text, 10},
        {"TIPO_REG", F::SmallInt, 0}, {"NO_REG", F::Float, 0},     {"REG_CONT", F::Float, 0},
        {"TP_LC_CT", F::Text, 5},     {"CD_INTEGRA", F::Text, 10}, {"REF", F::Text, 10},
        {"DATA_REG", F::Date, 0},
    };
    ASSERT_EQ(siban02->declaredFields.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(siban02->declaredFields[i].name, expected[i].name);
        EXPECT_EQ(siban02->declaredFields[i].type, expected[i].type);
        EXPECT_EQ(siban02->declaredFields[i].size, expected[i].size);
    }

    ASSERT_EQ(siban02->declaredOrders.size(), 2u);
    EXPECT_EQ(siban02->declaredOrders[0].indexFile, "SIINB02");
    EXPECT_EQ(siban02->declaredOrders[0].keyField, "CD_INTEGRA");
    EXPECT_EQ(siban02->declaredOrders[1].indexFile, "SICDB02");
    EXPECT_EQ(siban02->declaredOrders[1].keyField, "DATA");
}

// The plans decide how rows are filled: three tables are numbered from their server query, the
// accounting entries carry account descriptions, every other table is copied as it is.
TEST(UploadPlans, NumberThreeTablesAndDescribeTheAccountingEntries) {
    const std::vector<std::pair<std::string, std::string>> numbered = {
        {"SIPRONFS", " selecT max (codigo_lb) codigo from SIPRONFS "},
        {"SINFEREG", " selecT max (codigo_nf) codigo from SINFEREG "},
        {"SIBAN01", " selecT max (codigo_lb) codigo from siban01 "},
    };
    std::set<std::string> tables;
    for (const UploadPlan& plan : uploadPlans()) {
        EXPECT_TRUE(tables.insert(plan.table).second) << plan.table << " is uploaded twice";
        EXPECT_NE(findServerTable(plan.table), nullptr) << plan.table;
        EXPECT_FALSE(plan.groups.empty()) << plan.table << " is chosen by no group";
        auto query =
            std::ranges::find(numbered, plan.table, &std::pair<std::string, std::string>::first);
        if (query != numbered.end()) {
            EXPECT_EQ(plan.kind, UploadKind::Numbered) << plan.table;
            EXPECT_EQ(plan.numberingQuery, query->second);
        } else {
            EXPECT_EQ(plan.kind,
                      plan.table == "CTLANCAM" ? UploadKind::Accounting : UploadKind::Plain)
                << plan.table;
            EXPECT_EQ(plan.numberingQuery, "") << plan.table;
        }
    }
    EXPECT_EQ(tables.size(), serverTables().size()) << "every server table receives one upload";
}

TEST(ConnectionFlags, NameTheActiveConnection) {
    struct FlagCase {
        bool c1, c2, c3;
        int active;
    };
    const std::vector<FlagCase> cases = {
        {false, false, false, 0},
        {true, false, false, 1},
        {false, true, false, 2},
        {false, false, true, 3},
    };
    for (const FlagCase& c : cases) {
        ConnectionFlags flags;
        EXPECT_EQ(flags.active(), 0) << "a new data module has no active connection";
        flags.Conexao1 = c.c1;
        flags.Conexao2 = c.c2;
        flags.Conexao3 = c.c3;
        EXPECT_EQ(flags.active(), c.active);
        flags.clear();
        EXPECT_FALSE(flags.Conexao1 || flags.Conexao2 || flags.Conexao3);
        EXPECT_EQ(flags.active(), 0);
    }
}

}  // namespace
}  // namespace zelvo::data

// The table buffer on real embedded databases made from the catalogue's layouts: uploads
// (insert, set by text, apply), downloads (server-side filter, marking, apply) and the report
// of refused rows.
#include "server/table_buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "server/query.h"
#include "server/statement_in_transaction.h"
#include "server/transaction.h"
#include "support.h"

namespace zelvo::server {
namespace {

using testing::layout;
using testing::table;
using testing::TestDatabase;

::testing::AssertionResult throwsMentioning(const std::function<void()>& action,
                                            std::vector<std::string> parts) {
    try {
        action();
    } catch (const zelvo::Error& e) {
        const std::string message = e.what();
        for (const auto& part : parts)
            if (message.find(part) == std::string::npos)
                return ::testing::AssertionFailure()
                       << "\"" << message << "\" lacks \"" << part << "\"";
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "nothing was thrown";
}

constexpr TableBuffer::ApplyMode kInsertModes[] = {TableBuffer::ApplyMode::Rows,
                                                   TableBuffer::ApplyMode::Batched};

std::string modeName(TableBuffer::ApplyMode mode) {
    return mode == TableBuffer::ApplyMode::Rows ? "one statement per row" : "rows batched";
}

void insertRow(TableBuffer& buffer, std::vector<std::pair<std::string, std::string>> fields) {
    buffer.insert();
    for (const auto& [name, text] : fields) buffer.fieldByName(name).setAsString(text);
    buffer.post();
}

// ---------------------------------------------------------------------------------------------
// Upload

struct SetCase {
    const char* column;
    const char* text;
    const char* read;  // what the server holds afterwards, as text; nullptr: refused
};

// CLIENTES: CODIGO_CLI CHAR(5), NOME_CLI CHAR(50), MARGEM_CLI DECIMAL(10,2),
// LIM_CRED DECIMAL(19,2) (18 on the server), BLO_VENC DECIMAL(5,0), UTCOMP_CLI DATE.
const SetCase kSetCases[] = {
    {"LIM_CRED", "1234567890123456.78", "1234567890123456.78"},
    {"LIM_CRED", "-0.5", "-0.50"},
    {"MARGEM_CLI", "    12.5", "12.50"},
    {"MARGEM_CLI", "", ""},     // empty number: NULL
    {"MARGEM_CLI", "   ", ""},  // blank number: NULL
    {"MARGEM_CLI", "1.234", nullptr},
    {"MARGEM_CLI", "12,5", nullptr},
    {"MARGEM_CLI", "123456789", nullptr},  // 9 digits before the point, 8 fit
    {"BLO_VENC", "99999", "99999"},
    {"BLO_VENC", "abc", nullptr},
    {"UTCOMP_CLI", "07/03/2013", "07/03/2013"},
    {"UTCOMP_CLI", "", ""},
    {"UTCOMP_CLI", "  /  /    ", ""},
    {"UTCOMP_CLI", "31/04/2013", nullptr},
    {"UTCOMP_CLI", "2013-03-07", nullptr},
    {"NOME_CLI", "Jo\xE3o da Concei\xE7\xE3o Ltda", "Jo\xE3o da Concei\xE7\xE3o Ltda"},
    {"NOME_CLI", "trailing blanks go      ", "trailing blanks go"},
    {"NOME_CLI", "", ""},
    {"CEP_CLI", "12345-678", "12345-678"},  // exactly CHAR(9)
    {"CEP_CLI", "12345-6789", nullptr},     // one over: refused, never cut
    {"ESTADO_CLI", "SP        ", "SP"},     // blanks beyond the width are no overflow
};

TEST(TableBufferUpload, SetAsTextConvertsExactlyOrRefusesNamingTableColumnAndValue) {
    for (const auto mode : kInsertModes) {
        SCOPED_TRACE(modeName(mode));
        TestDatabase db({"CLIENTES"});
        TableBuffer cds(db.connection(), layout("CLIENTES"));
        cds.setApplyMode(mode);
        cds.createDataSet();
        int code = 0;
        std::vector<std::pair<std::string, const SetCase*>> accepted;
        for (const SetCase& c : kSetCases) {
            SCOPED_TRACE(std::string(c.column) + " <- \"" + c.text + "\"");
            cds.insert();
            const std::string key = std::to_string(10000 + ++code);
            cds.fieldByName("CODIGO_CLI").setAsString(key);
            if (c.read) {
                cds.fieldByName(c.column).setAsString(c.text);
                cds.post();
                accepted.emplace_back(key, &c);
            } else {
                EXPECT_TRUE(throwsMentioning([&] { cds.fieldByName(c.column).setAsString(c.text); },
                                             {"CLIENTES", c.column, c.text}));
                cds.cancel();
            }
        }
        const ApplyResult result = cds.applyUpdates();
        EXPECT_TRUE(result.refused.empty());
        EXPECT_EQ(result.applied, accepted.size());

        for (const auto& [key, c] : accepted) {
            SCOPED_TRACE(std::string(c->column) + " <- \"" + c->text + "\"");
            Query q(db.connection());
            q.addSql("select " + std::string(c->column) + " from clientes where codigo_cli = ?");
            const std::vector<Value> params = {key};
            q.open(params);
            ASSERT_FALSE(q.eof());
            EXPECT_EQ(q.fieldByName(c->column).asString(), c->read);
        }
    }
}

TEST(TableBufferUpload, EmptyStateTextIsOneBlankNotNull) {
    for (const auto mode : kInsertModes) {
        SCOPED_TRACE(modeName(mode));
        TestDatabase db({"SIGRUPO"});
        TableBuffer cds(db.connection(), layout("SIGRUPO"));
        cds.setApplyMode(mode);
        cds.createDataSet();
        insertRow(cds, {{"CODIGO_GRU", "001"}, {"ST_SINC", ""}});
        insertRow(cds, {{"CODIGO_GRU", "002"}});  // ST_SINC never set: NULL
        EXPECT_EQ(cds.recordCount(), 2u);
        EXPECT_EQ(cds.pendingCount(), 2u);
        const ApplyResult result = cds.applyUpdates();
        EXPECT_EQ(result.applied, 2u);
        EXPECT_FALSE(result.rowByRow);  // one round trip
        EXPECT_EQ(cds.pendingCount(), 0u);
        EXPECT_EQ(db.rows("select codigo_gru from sigrupo where st_sinc = ' '"), "001\n");
        EXPECT_EQ(db.rows("select codigo_gru from sigrupo where st_sinc is null"), "002\n");
    }
}

TEST(TableBufferUpload, NewRowWithoutRequiredValueIsRefusedAtPost) {
    TestDatabase db({"SIGRUPO"});
    TableBuffer cds(db.connection(), layout("SIGRUPO"));
    cds.createDataSet();
    cds.insert();
    cds.fieldByName("DESC_GRU").setAsString("sem codigo");
    EXPECT_TRUE(throwsMentioning([&] { cds.post(); }, {"SIGRUPO", "CODIGO_GRU"}));
    cds.cancel();
    EXPECT_EQ(cds.pendingCount(), 0u);
}

TEST(TableBufferUpload, RefusedInsertIsReportedWithItsKeyAndTheOthersAreCommitted) {
    for (const auto mode : kInsertModes) {
        SCOPED_TRACE(modeName(mode));
        // The server keys rows by their identity; a rule of its own refuses one of them.
        TestDatabase db(
            {"SIGRUPO"},
            "ALTER TABLE SIGRUPO ADD CONSTRAINT CK_SIGRUPO CHECK (CODIGO_GRU <> '002');\n");
        TableBuffer cds(db.connection(), layout("SIGRUPO"));
        cds.setApplyMode(mode);
        cds.createDataSet();
        for (const char* code : {"001", "002", "003", "004"})
            insertRow(cds, {{"CODIGO_GRU", code}, {"DESC_GRU", "new"}, {"ST_SINC", ""}});
        const ApplyResult result = cds.applyUpdates();

        EXPECT_EQ(result.applied, 3u);
        EXPECT_TRUE(result.rowByRow);
        ASSERT_EQ(result.refused.size(), 1u);
        EXPECT_EQ(result.refused[0].table, "SIGRUPO");
        EXPECT_TRUE(result.refused[0].insert);
        EXPECT_EQ(result.refused[0].key, "CODIGO_GRU=002");
        EXPECT_EQ(result.refused[0].row, 1u);  // the second change sent
        EXPECT_NE(result.refused[0].message.find("CK_SIGRUPO"), std::string::npos)
            << result.refused[0].message;
        EXPECT_EQ(db.rows("select codigo_gru, desc_gru from sigrupo order by 1"),
                  "001|new\n003|new\n004|new\n");
        EXPECT_EQ(cds.pendingCount(), 0u);
    }
}

TEST(TableBufferUpload, RefusedInsertIntoIdentityTableIsNamedByItsRequiredColumns) {
    for (const auto mode : kInsertModes) {
        SCOPED_TRACE(modeName(mode));
        TestDatabase db({"COB2"});
        TableBuffer cds(db.connection(), layout("COB2"));
        cds.setApplyMode(mode);
        cds.createDataSet();
        insertRow(cds, {{"CODCLI_DUP", "7"}, {"NUM_DUP", "A1"}});
        // CEDENTE is DECIMAL(5,0): the buffer refuses six digits at once.
        cds.insert();
        EXPECT_TRUE(throwsMentioning([&] { cds.fieldByName("CEDENTE").setAsString("123456"); },
                                     {"COB2", "CEDENTE", "123456"}));
        cds.cancel();
        // A row the server refuses for a rule of its own.
        Query::execute(db.connection(),
                       "ALTER TABLE COB2 ADD CONSTRAINT COB2_NUM CHECK (NUM_DUP <> 'BAD')");
        insertRow(cds, {{"CODCLI_DUP", "8"}, {"NUM_DUP", "BAD"}});
        insertRow(cds, {{"CODCLI_DUP", "9"}, {"NUM_DUP", "A3"}});
        const ApplyResult result = cds.applyUpdates();
        EXPECT_EQ(result.applied, 2u);
        ASSERT_EQ(result.refused.size(), 1u);
        EXPECT_EQ(result.refused[0].key, "CODCLI_DUP=8");
        EXPECT_EQ(result.refused[0].row, 1u);
        EXPECT_NE(result.refused[0].message.find("COB2_NUM"), std::string::npos)
            << result.refused[0].message;
        EXPECT_EQ(db.rows("select codcli_dup, num_dup from cob2 order by 1"), "7|A1\n9|A3\n");
    }
}

// A commit the server refuses (a rule of its own, checked as every transaction commits) leaves
// every change pending, whether the batch went whole or row by row; once the rule is gone the
// same changes go in.
TEST(TableBufferUpload, ACommitTheServerRefusesLeavesEveryChangePending) {
    for (const auto mode : kInsertModes) {
        for (const bool refusedRow : {false, true}) {
            SCOPED_TRACE(modeName(mode) + (refusedRow ? ", a row refused" : ", no row refused"));
            TestDatabase db({"SIGRUPO"});
            Query::execute(db.connection(), "CREATE EXCEPTION E_FECHADO 'fechado'");
            Query::execute(db.connection(),
                           "CREATE TRIGGER T_FECHADO ON TRANSACTION COMMIT AS BEGIN "
                           "IF (EXISTS (SELECT 1 FROM SIGRUPO WHERE CODIGO_GRU = '003')) THEN "
                           "EXCEPTION E_FECHADO; END");
            if (refusedRow)
                Query::execute(db.connection(),
                               "ALTER TABLE SIGRUPO ADD CONSTRAINT CK_SIGRUPO "
                               "CHECK (CODIGO_GRU <> '002')");
            TableBuffer cds(db.connection(), layout("SIGRUPO"));
            cds.setApplyMode(mode);
            cds.createDataSet();
            for (const char* code : {"001", "002", "003", "004"})
                insertRow(cds, {{"CODIGO_GRU", code}, {"ST_SINC", ""}});
            EXPECT_TRUE(throwsMentioning([&] { cds.applyUpdates(); }, {"E_FECHADO"}));
            EXPECT_EQ(cds.pendingCount(), 4u);
            EXPECT_EQ(db.rows("select count(*) from sigrupo"), "0\n");

            Query::execute(db.connection(), "DROP TRIGGER T_FECHADO");
            const ApplyResult result = cds.applyUpdates();
            EXPECT_EQ(result.applied, refusedRow ? 3u : 4u);
            EXPECT_EQ(result.refused.size(), refusedRow ? 1u : 0u);
            EXPECT_EQ(db.rows("select codigo_gru from sigrupo order by 1"),
                      refusedRow ? "001\n003\n004\n" : "001\n002\n003\n004\n");
            EXPECT_EQ(cds.pendingCount(), 0u);
        }
    }
}

// Rows of the widest table, enough of them to need several blocks per apply.
TEST(TableBufferUpload, WideBatchSpanningSeveralBlocksArrivesWhole) {
    for (const auto mode : kInsertModes) {
        SCOPED_TRACE(modeName(mode));
        TestDatabase db({"SINFENT2"});
        const data::ServerTable& catalogue = table("SINFENT2");
        TableBuffer cds(db.connection(), layout("SINFENT2"));
        cds.setApplyMode(mode);
        cds.createDataSet();
        constexpr int kRows = 25;
        for (int r = 0; r < kRows; ++r) {
            cds.insert();
            for (const data::Column& c : catalogue.columns) {
                std::string text;
                if (c.name == "CODIGO_NF")
                    text = std::to_string(100000 + r);
                else if (c.type == data::ColumnType::Char)
                    text = std::string(static_cast<std::size_t>(c.size),
                                       static_cast<char>('A' + r % 26));
                else if (c.type == data::ColumnType::Decimal)
                    text = c.scale > 0 ? std::to_string(r) + "." +
                                             std::string(static_cast<std::size_t>(c.scale), '5')
                                       : std::to_string(r);
                else
                    text = "28/02/2013";
                cds.fieldByName(c.name).setAsString(text);
            }
            cds.post();
        }
        const ApplyResult result = cds.applyUpdates();
        EXPECT_TRUE(result.refused.empty());
        EXPECT_FALSE(result.rowByRow);
        EXPECT_EQ(result.applied, static_cast<std::size_t>(kRows));
        EXPECT_EQ(db.rows("select count(*), min(codigo_nf), max(codigo_nf) from sinfent2"),
                  "25|100000|100024\n");
        // Every column of one row, compared with what was set.
        Query q(db.connection());
        q.addSql("select * from sinfent2 where codigo_nf = '100003'");
        q.open();
        ASSERT_FALSE(q.eof());
        for (const data::Column& c : catalogue.columns) {
            SCOPED_TRACE(c.name);
            const std::string read = q.fieldByName(c.name).asString();
            if (c.name == "CODIGO_NF")
                EXPECT_EQ(read, "100003");
            else if (c.type == data::ColumnType::Char)
                EXPECT_EQ(read, std::string(static_cast<std::size_t>(c.size), 'D'));
            else if (c.type == data::ColumnType::Decimal)
                EXPECT_EQ(read, c.scale > 0
                                    ? "3." + std::string(static_cast<std::size_t>(c.scale), '5')
                                    : "3");
            else
                EXPECT_EQ(read, "28/02/2013");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Download

struct MarkCase {
    const char* table;
    std::string setup;     // rows on the server
    const char* describe;  // columns that tell the rows apart in the result
    std::string visited;   // the rows the download loop sees, in order
    std::string after;     // describe + ST_SINC of every row after marking
};

const MarkCase kMarkCases[] = {
    // Primary key read from the server.
    {"SIGRUPO",
     "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('001', ' ');\n"
     "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('002', 'S');\n"
     "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('003', 'A');\n"
     "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('004', '');\n"
     "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('005', 'T');\n"
     "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('006', NULL);\n"
     "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('007', ' ');\n",
     "CODIGO_GRU", "001,004,007,", "001|S\n002|S\n003|A\n004|S\n005|T\n006|\n007|S\n"},
    // Identity column: rows with equal contents are still told apart.
    {"COB2",
     "INSERT INTO COB2 (CODCLI_DUP, NUM_DUP, ST_SINC) VALUES (1, 'X', ' ');\n"
     "INSERT INTO COB2 (CODCLI_DUP, NUM_DUP, ST_SINC) VALUES (1, 'X', ' ');\n"
     "INSERT INTO COB2 (CODCLI_DUP, NUM_DUP, ST_SINC) VALUES (1, 'X', 'A');\n"
     "INSERT INTO COB2 (CODCLI_DUP, NUM_DUP, ST_SINC) VALUES (2, 'Y', ' ');\n"
     "INSERT INTO COB2 (CODCLI_DUP, NUM_DUP, ST_SINC) VALUES (1, 'X', 'S');\n",
     "CODCLI_DUP, NUM_DUP", "1|X,1|X,2|Y,", "1|X|S\n1|X|S\n1|X|A\n2|Y|S\n1|X|S\n"},
    {"SIGRUEMP",
     "INSERT INTO SIGRUEMP (CODIGO_EMP, ST_SINC) VALUES ('E1', 'S');\n"
     "INSERT INTO SIGRUEMP (CODIGO_EMP, ST_SINC) VALUES ('E1', ' ');\n"
     "INSERT INTO SIGRUEMP (CODIGO_EMP, ST_SINC) VALUES (NULL, ' ');\n",
     "CODIGO_EMP", "E1,,", "E1|S\nE1|S\n|S\n"},
    // Keys flagged in the catalogue: three columns, rows sharing two of them.
    {"SIPRONFE",
     "INSERT INTO SIPRONFE (CODIGO_NF, CODIGO_NFP, CODIGO_LB, ST_SINC) VALUES ('1', '1', '1', ' "
     "');\n"
     "INSERT INTO SIPRONFE (CODIGO_NF, CODIGO_NFP, CODIGO_LB, ST_SINC) VALUES ('1', '1', '2', "
     "'S');\n"
     "INSERT INTO SIPRONFE (CODIGO_NF, CODIGO_NFP, CODIGO_LB, ST_SINC) VALUES ('1', '2', '1', ' "
     "');\n",
     "CODIGO_NF, CODIGO_NFP, CODIGO_LB", "1|1|1,1|2|1,", "1|1|1|S\n1|1|2|S\n1|2|1|S\n"},
};

TEST(TableBufferDownload, FilterAndMarkingTouchExactlyTheWaitingRows) {
    for (const MarkCase& c : kMarkCases) {
        SCOPED_TRACE(c.table);
        TestDatabase db({c.table}, c.setup);
        TableBuffer cds(db.connection(), layout(c.table));
        cds.close();
        cds.setFilter("ST_SINC = ' '");
        cds.setFiltered(true);
        cds.open();

        const std::size_t waiting = cds.recordCount();
        std::string visited;
        std::size_t marked = 0;
        std::vector<std::string> describe;
        for (std::string_view rest = c.describe; !rest.empty();) {
            auto comma = rest.find(", ");
            describe.emplace_back(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? "" : rest.substr(comma + 2);
        }
        while (!cds.eof()) {
            for (std::size_t i = 0; i < describe.size(); ++i)
                visited += (i ? "|" : "") + cds.fieldByName(describe[i]).asString();
            visited += ",";
            cds.edit();
            cds.fieldByName("ST_SINC").setAsString("S");
            cds.post();  // the row leaves the view
            ++marked;
            EXPECT_EQ(cds.recordCount(), waiting - marked);
            if (marked % 2 == 0) {
                const ApplyResult result = cds.applyUpdates();
                EXPECT_TRUE(result.refused.empty());
                EXPECT_FALSE(result.rowByRow);
                EXPECT_EQ(result.applied, 2u);
            }
        }
        const ApplyResult last = cds.applyUpdates();
        EXPECT_TRUE(last.refused.empty());
        EXPECT_FALSE(last.rowByRow);
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(db.rows("select " + std::string(c.describe) + ", st_sinc from " + c.table +
                          " order by " + (table(c.table).identityColumn ? "ID_SINC" : "1, 2")),
                  c.after);
    }
}

// SIGRUPO with `rows` rows: codes 0000 to rows - 1, every third one already marked "S".
std::string manyGroups(int rows) {
    const std::string digit =
        "(SELECT 0 AS X FROM RDB$DATABASE UNION ALL SELECT 1 FROM RDB$DATABASE UNION ALL "
        "SELECT 2 FROM RDB$DATABASE UNION ALL SELECT 3 FROM RDB$DATABASE UNION ALL "
        "SELECT 4 FROM RDB$DATABASE UNION ALL SELECT 5 FROM RDB$DATABASE UNION ALL "
        "SELECT 6 FROM RDB$DATABASE UNION ALL SELECT 7 FROM RDB$DATABASE UNION ALL "
        "SELECT 8 FROM RDB$DATABASE UNION ALL SELECT 9 FROM RDB$DATABASE)";
    const std::string n = "(A.X + 10 * B.X + 100 * C.X + 1000 * D.X)";
    return "INSERT INTO SIGRUPO (CODIGO_GRU, DESC_GRU, ST_SINC) SELECT LPAD(" + n +
           ", 4, '0'), 'grupo ' || " + n + ", CASE WHEN MOD(" + n +
           ", 3) = 0 THEN 'S' ELSE ' ' END FROM " + digit + " A, " + digit + " B, " + digit +
           " C, " + digit + " D WHERE " + n + " < " + std::to_string(rows) + ";\n";
}

// What the test's preparer makes of a row: its two texts, and the thread that made it.
struct GroupTexts final : PreparedRow {
    std::string text;
    std::thread::id madeIn;
};

TEST(TableBufferDownload, RowsReadAheadAreTheRowsReadOnTheConnectionItself) {
    // More rows than the reader keeps ahead, so it waits for the taker more than once.
    TestDatabase db({"SIGRUPO"}, manyGroups(3000));
    struct Reading {
        std::size_t readAheadFrom;
        std::size_t ahead = RowReader::kDefaultRowsAhead;
        bool mark = false;
        bool prepare = false;
    };
    auto readAll = [&](const Reading& r) {
        TableBuffer cds(db.connection(), layout("SIGRUPO"));
        cds.setFilter("ST_SINC = ' '");
        cds.setFiltered(true);
        cds.setUpdatesClaimRows(r.mark);
        cds.setReadAheadFrom(r.readAheadFrom, r.ahead);
        const std::size_t code = cds.fieldByName("CODIGO_GRU").index();
        const std::size_t description = cds.fieldByName("DESC_GRU").index();
        if (r.prepare) {
            cds.setRowPreparer([=](const std::vector<Value>& row) {
                auto made = std::make_unique<GroupTexts>();
                made->text = toText(row.at(code)) + "|" + toText(row.at(description));
                made->madeIn = std::this_thread::get_id();
                return made;
            });
        }
        cds.open();
        std::string seen;
        std::size_t rows = 0;
        std::size_t madeHere = 0;
        for (; !cds.eof(); ++rows) {
            const std::string text = cds.fieldByName("CODIGO_GRU").asString() + "|" +
                                     cds.fieldByName("DESC_GRU").asString();
            seen += text + ",";
            if (r.prepare) {
                // What was made of the current row, once.
                std::unique_ptr<PreparedRow> prepared = cds.takePrepared();
                const auto* made = dynamic_cast<GroupTexts*>(prepared.get());
                if (made == nullptr) {
                    ADD_FAILURE() << "nothing made of row " << rows;
                    break;
                }
                EXPECT_EQ(made->text, text);
                if (made->madeIn == std::this_thread::get_id()) ++madeHere;
                EXPECT_EQ(cds.takePrepared(), nullptr);
            }
            if (r.mark && rows % 2 == 0) {
                cds.edit();
                cds.fieldByName("ST_SINC").setAsString("S");
                cds.post();  // leaves the view: the buffer stands on the next row
                if (cds.pendingCount() == 100) {
                    EXPECT_EQ(cds.applyUpdates().applied, 100u);
                }
            } else {
                cds.next();
            }
        }
        if (r.mark) {
            EXPECT_TRUE(cds.applyUpdates().refused.empty());
        }
        if (r.prepare) {
            // Read ahead (2,000 rows wait), the rows are made in the reading thread; else in
            // this one.
            const bool readAhead = r.readAheadFrom > 0 && r.readAheadFrom <= 2000;
            EXPECT_EQ(madeHere, readAhead ? 0u : rows);
        }
        return std::make_pair(rows, seen);
    };
    const auto onTheConnection = readAll({0});
    EXPECT_EQ(onTheConnection.first, 2000u);
    EXPECT_EQ(readAll({1}), onTheConnection);
    EXPECT_EQ(readAll({5000}), onTheConnection);  // too few rows: read on the connection
    // The reader one chunk ahead at most: its chunks go round many times.
    EXPECT_EQ(readAll({1, 1}), onTheConnection);
    // Each row made as it is read, on either way of reading.
    EXPECT_EQ(readAll({0, 0, false, true}), onTheConnection);
    EXPECT_EQ(readAll({1, 300, false, true}), onTheConnection);

    // Marking as the rows go, read ahead: each waiting row met once, every other one marked.
    EXPECT_EQ(readAll({1, RowReader::kDefaultRowsAhead, true, true}), onTheConnection);
    EXPECT_EQ(db.rows("select count(*) from sigrupo where st_sinc = ' '"), "1000\n");

    // A preparer that fails stops the reading, and its error reaches the taker, whichever way
    // the rows are read.
    for (const std::size_t readAheadFrom : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(readAheadFrom);
        TableBuffer cds(db.connection(), layout("SIGRUPO"));
        cds.setReadAheadFrom(readAheadFrom);
        const std::size_t code = cds.fieldByName("CODIGO_GRU").index();
        cds.setRowPreparer([code](const std::vector<Value>& row) -> std::unique_ptr<PreparedRow> {
            if (toText(row.at(code)) == "0700") throw zelvo::Error("no room for group 0700");
            return nullptr;
        });
        std::size_t rows = 0;
        try {
            for (cds.open(); !cds.eof(); cds.next()) ++rows;
            ADD_FAILURE() << "the failure did not reach the taker";
        } catch (const zelvo::Error& e) {
            EXPECT_STREQ(e.what(), "no room for group 0700");
        }
        EXPECT_LT(rows, 3000u);
    }

    // Closed with the reader far ahead, and opened again: it stops, and reading starts over.
    TableBuffer cds(db.connection(), layout("SIGRUPO"));
    cds.open();
    const std::string first = cds.fieldByName("CODIGO_GRU").asString();
    cds.next();
    const std::string second = cds.fieldByName("CODIGO_GRU").asString();
    cds.close();
    cds.setReadAheadFrom(1);
    cds.open();
    cds.next();
    EXPECT_EQ(cds.fieldByName("CODIGO_GRU").asString(), second);
    cds.close();
    cds.open();
    EXPECT_EQ(cds.fieldByName("CODIGO_GRU").asString(), first);
    EXPECT_EQ(cds.recordCount(), 3000u);
}

TEST(TableBufferDownload, RowsReadAsTheyWereStored) {
    TestDatabase db({"SIGRUEMP"},
                    "INSERT INTO SIGRUEMP (CODIGO_EMP, DESC_EMP, DESCONTO, ST_SINC) "
                    "VALUES ('E1', 'Gr\xE3o & Caf\xE9', 1234567.8, ' ');\n");
    TableBuffer cds(db.connection(), layout("SIGRUEMP"));
    cds.open();  // unfiltered
    ASSERT_FALSE(cds.eof());
    ASSERT_EQ(cds.fieldCount(), 4u);  // the identity column is carried but is no field
    EXPECT_EQ(cds.fieldName(3), "ST_SINC");
    EXPECT_FALSE(cds.findField("ID_SINC").has_value());
    EXPECT_EQ(cds.field(0).asString(), "E1");
    EXPECT_EQ(cds.fieldByName("desc_emp").asString(), "Gr\xE3o & Caf\xE9");
    EXPECT_EQ(cds.fieldByName("DESCONTO").asString(), "1234567.80");
    EXPECT_EQ(cds.fieldByName("ST_SINC").asString(), "");
    cds.next();
    EXPECT_TRUE(cds.eof());
}

TEST(TableBufferDownload, DifferentChangesPerRowAndTheSameRowTwice) {
    for (const auto mode : kInsertModes) {
        SCOPED_TRACE(modeName(mode));
        TestDatabase db(
            {"SIGRUPO"},
            "INSERT INTO SIGRUPO (CODIGO_GRU, DESC_GRU, ST_SINC) VALUES ('001', 'a', ' ');\n"
            "INSERT INTO SIGRUPO (CODIGO_GRU, DESC_GRU, ST_SINC) VALUES ('002', 'b', ' ');\n"
            "INSERT INTO SIGRUPO (CODIGO_GRU, DESC_GRU, ST_SINC) VALUES ('003', 'c', ' ');\n");
        TableBuffer cds(db.connection(), layout("SIGRUPO"));
        cds.setApplyMode(mode);
        cds.open();
        // An edit cancelled, or posted without a change, leaves nothing to apply.
        cds.edit();
        cds.fieldByName("DESC_GRU").setAsString("cancelado");
        EXPECT_EQ(cds.fieldByName("DESC_GRU").asString(), "cancelado");
        cds.cancel();
        EXPECT_EQ(cds.fieldByName("DESC_GRU").asString(), "a");
        cds.edit();
        cds.post();
        EXPECT_EQ(cds.pendingCount(), 0u);
        // Each row gets a value of its own: no two updates alike.
        for (; !cds.eof(); cds.next()) {
            cds.edit();
            cds.fieldByName("DESC_GRU")
                .setAsString("novo " + cds.fieldByName("CODIGO_GRU").asString());
            cds.post();
        }
        ApplyResult result = cds.applyUpdates();
        EXPECT_EQ(result.applied, 3u);
        EXPECT_TRUE(result.refused.empty());
        EXPECT_FALSE(result.rowByRow);
        EXPECT_EQ(db.rows("select codigo_gru, desc_gru from sigrupo order by 1"),
                  "001|novo 001\n002|novo 002\n003|novo 003\n");

        // The same row marked twice in one batch: each update finds its one row.
        cds.close();
        cds.open();
        cds.edit();
        cds.fieldByName("ST_SINC").setAsString("S");
        cds.post();
        cds.edit();
        cds.fieldByName("ST_SINC").setAsString("S");
        cds.post();
        cds.next();
        cds.edit();
        cds.fieldByName("ST_SINC").setAsString("S");
        cds.post();
        result = cds.applyUpdates();
        EXPECT_EQ(result.applied, 3u);
        EXPECT_TRUE(result.refused.empty());
        EXPECT_FALSE(result.rowByRow);
        EXPECT_EQ(db.rows("select codigo_gru, st_sinc from sigrupo order by 1"),
                  "001|S\n002|S\n003|\n");

        // Neighbouring updates of different columns: each sets only its own.
        cds.close();
        cds.open();
        cds.edit();
        cds.fieldByName("DESC_GRU").setAsString("so desc");
        cds.post();
        cds.next();
        cds.edit();
        cds.fieldByName("ST_SINC").setAsString("X");
        cds.post();
        cds.next();
        cds.edit();
        cds.fieldByName("DESC_GRU").setAsString("desc 3");
        cds.fieldByName("ST_SINC").setAsString("Y");
        cds.post();
        result = cds.applyUpdates();
        EXPECT_EQ(result.applied, 3u);
        EXPECT_TRUE(result.refused.empty());
        EXPECT_EQ(db.rows("select codigo_gru, desc_gru, st_sinc from sigrupo order by 1"),
                  "001|so desc|S\n002|novo 002|X\n003|desc 3|Y\n");
    }
}

TEST(TableBufferDownload, UpdateOfARowGoneFromTheServerIsReported) {
    for (const auto mode : kInsertModes) {
        SCOPED_TRACE(modeName(mode));
        TestDatabase db({"SIGRUPO"},
                        "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('001', ' ');\n"
                        "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('002', ' ');\n"
                        "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('003', ' ');\n");
        TableBuffer cds(db.connection(), layout("SIGRUPO"));
        cds.setApplyMode(mode);
        cds.setFilter("st_sinc = ' '");
        cds.setFiltered(true);
        cds.open();
        // Someone else deletes the row the buffer stands on.
        ASSERT_EQ(cds.fieldByName("CODIGO_GRU").asString(), "001");
        Query::execute(db.connection(), "DELETE FROM SIGRUPO WHERE CODIGO_GRU = '001'");
        while (!cds.eof()) {
            cds.edit();
            cds.fieldByName("ST_SINC").setAsString("S");
            cds.post();
        }
        const ApplyResult result = cds.applyUpdates();
        EXPECT_EQ(result.applied, 2u);
        ASSERT_EQ(result.refused.size(), 1u);
        EXPECT_FALSE(result.refused[0].insert);
        EXPECT_EQ(result.refused[0].key, "ID_SINC=1");
        EXPECT_EQ(result.refused[0].row, 0u);
        EXPECT_NE(result.refused[0].message.find("no row"), std::string::npos);
        EXPECT_EQ(db.rows("select codigo_gru, st_sinc from sigrupo order by 1"), "002|S\n003|S\n");
    }
}

// The import's marks: hundreds of rows in one apply, each taken only while it still waits. A row
// another run marked after this buffer read it is refused, not marked again; one another
// transaction is changing is refused at once; every other row goes in the one round (a block
// holds fewer updates than the server's 256 contexts of a request).
TEST(TableBufferDownload, ClaimingMarksTakeOnlyRowsThatStillWait) {
    for (const auto mode : kInsertModes) {
        SCOPED_TRACE(modeName(mode));
        std::string rows;
        for (int n = 1; n <= 400; ++n) {
            char code[4];
            std::snprintf(code, sizeof code, "%03d", n);
            rows += "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('" + std::string(code) +
                    "', ' ');\n";
        }
        TestDatabase db({"SIGRUPO"}, rows);
        TableBuffer cds(db.connection(), layout("SIGRUPO"));
        cds.setApplyMode(mode);
        cds.setUpdatesClaimRows(true);
        cds.setFilter("st_sinc = ' '");
        cds.setFiltered(true);
        cds.open();
        for (; !cds.eof();) {
            cds.edit();
            cds.fieldByName("ST_SINC").setAsString("S");
            cds.post();
        }
        const ApplyResult whole = cds.applyUpdates();
        EXPECT_TRUE(whole.refused.empty());
        EXPECT_FALSE(whole.rowByRow);
        EXPECT_EQ(whole.applied, 400u);

        // Two rows waiting again; another run takes one (committed) and is taking the other.
        Query::execute(db.connection(),
                       "UPDATE SIGRUPO SET ST_SINC = ' ' WHERE CODIGO_GRU IN "
                       "('007', '008')");
        cds.close();
        cds.open();
        std::vector<std::string> read;
        for (; !cds.eof();) {
            read.push_back(cds.fieldByName("CODIGO_GRU").asString());
            cds.edit();
            cds.fieldByName("ST_SINC").setAsString("S");
            cds.post();
        }
        EXPECT_EQ(read, (std::vector<std::string>{"007", "008"}));
        Query::execute(db.connection(),
                       "UPDATE SIGRUPO SET ST_SINC = 'S' WHERE CODIGO_GRU = '007'");
        Connection other(db.connection().params());
        other.open();
        Transaction taking(other);
        ASSERT_EQ(executeInTransaction(other, taking,
                                       "UPDATE SIGRUPO SET ST_SINC = 'S' WHERE CODIGO_GRU = '008'",
                                       {}, "another run"),
                  1u);
        const ApplyResult late = cds.applyUpdates();
        EXPECT_EQ(late.applied, 0u);
        ASSERT_EQ(late.refused.size(), 2u);
        EXPECT_EQ(late.refused[0].row, 0u);
        EXPECT_EQ(late.refused[1].row, 1u);
        EXPECT_NE(late.refused[0].message.find("no longer waits"), std::string::npos)
            << late.refused[0].message;
        EXPECT_NE(late.refused[1].message.find("another run is taking this row"), std::string::npos)
            << late.refused[1].message;
        taking.rollback();
        EXPECT_EQ(db.rows("select count(*) from sigrupo where st_sinc = ' '"), "1\n");
    }
}

// Held applies wait in one transaction for their commit. A refused row in a later batch is
// reported without undoing the batches held before it; closing the buffer before the commit
// rolls every held batch back.
TEST(TableBufferDownload, HeldAppliesCommitTogetherOrNotAtAll) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "closed before the commit");
        TestDatabase db({"SIGRUPO"},
                        "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('001', ' ');\n"
                        "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('002', ' ');\n"
                        "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('003', ' ');\n"
                        "INSERT INTO SIGRUPO (CODIGO_GRU, ST_SINC) VALUES ('004', ' ');\n");
        TableBuffer cds(db.connection(), layout("SIGRUPO"));
        cds.setFilter("st_sinc = ' '");
        cds.setFiltered(true);
        cds.open();
        auto markNext = [&] {
            cds.edit();
            cds.fieldByName("ST_SINC").setAsString("S");
            cds.post();
        };
        markNext();
        markNext();
        EXPECT_EQ(cds.applyUpdatesHeld().applied, 2u);
        EXPECT_TRUE(cds.holdsWork());
        // Another connection sees nothing yet.
        EXPECT_EQ(db.rows("select count(*) from sigrupo where st_sinc = 'S'"), "0\n");
        markNext();  // 003; the buffer now stands on 004, which someone else deletes
        Query::execute(db.connection(), "DELETE FROM SIGRUPO WHERE CODIGO_GRU = '004'");
        markNext();
        const ApplyResult second = cds.applyUpdatesHeld();
        EXPECT_TRUE(second.rowByRow);
        EXPECT_EQ(second.applied, 1u);
        ASSERT_EQ(second.refused.size(), 1u);
        EXPECT_EQ(second.refused[0].row, 1u);  // 004, after 003 in this batch
        if (commit) {
            cds.commitHeld();
            EXPECT_FALSE(cds.holdsWork());
            EXPECT_EQ(db.rows("select codigo_gru, st_sinc from sigrupo order by 1"),
                      "001|S\n002|S\n003|S\n");
        } else {
            cds.close();
            EXPECT_EQ(db.rows("select codigo_gru, st_sinc from sigrupo order by 1"),
                      "001|\n002|\n003|\n");
        }
    }
}

TEST(TableBufferDownload, KeyMatchingSeveralRowsChangesNone) {
    for (const auto mode : kInsertModes) {
        SCOPED_TRACE(modeName(mode));
        // A key flagged in the layout that the server does not hold unique.
        TableLayout loose;
        loose.name = "DUPLAS";
        loose.columns = {{"CODIGO", ColumnKind::Char, 5}, {"ST_SINC", ColumnKind::Char, 1}};
        loose.keyColumns = {"CODIGO"};
        TestDatabase db({},
                        "CREATE TABLE DUPLAS (CODIGO CHAR(5), ST_SINC CHAR(1));\n"
                        "INSERT INTO DUPLAS VALUES ('A', ' ');\n"
                        "INSERT INTO DUPLAS VALUES ('A', ' ');\n"
                        "INSERT INTO DUPLAS VALUES ('B', ' ');\n");
        TableBuffer cds(db.connection(), loose);
        cds.setApplyMode(mode);
        cds.setFilter("ST_SINC = ' '");
        cds.setFiltered(true);
        cds.open();
        while (!cds.eof()) {
            cds.edit();
            cds.fieldByName("ST_SINC").setAsString("S");
            cds.post();
        }
        const ApplyResult result = cds.applyUpdates();
        EXPECT_EQ(result.applied, 1u);
        ASSERT_EQ(result.refused.size(), 2u);
        for (const Refusal& refusal : result.refused) {
            EXPECT_EQ(refusal.key, "CODIGO=A");
            EXPECT_NE(refusal.message.find("2 rows"), std::string::npos) << refusal.message;
        }
        EXPECT_EQ(db.rows("select codigo, st_sinc from duplas order by 1, 2"), "A|\nA|\nB|S\n");
    }
}

TEST(TableBufferDownload, TableWithoutKeyRefusesEdits) {
    TableLayout loose;
    loose.name = "SEMCHAVE";
    loose.columns = {{"CODIGO", ColumnKind::Char, 5}, {"ST_SINC", ColumnKind::Char, 1}};
    TestDatabase db({},
                    "CREATE TABLE SEMCHAVE (CODIGO CHAR(5), ST_SINC CHAR(1));\n"
                    "INSERT INTO SEMCHAVE VALUES ('A', ' ');\n");
    TableBuffer cds(db.connection(), loose);
    cds.open();
    ASSERT_FALSE(cds.eof());
    EXPECT_TRUE(cds.keyColumns().empty());
    EXPECT_TRUE(throwsMentioning([&] { cds.edit(); }, {"SEMCHAVE", "key"}));
    // Inserting needs no key.
    insertRow(cds, {{"CODIGO", "B"}});
    EXPECT_EQ(cds.applyUpdates().applied, 1u);
    EXPECT_EQ(db.rows("select count(*) from semchave"), "2\n");
}

struct FilterCase {
    const char* filter;
    const char* error;  // nullptr: accepted
    std::size_t rows;
};

TEST(TableBufferDownload, FilterTexts) {
    TestDatabase db(
        {"SIGRUPO"},
        "INSERT INTO SIGRUPO (CODIGO_GRU, EXP_PALM, ST_SINC) VALUES ('001', 'N', ' ');\n"
        "INSERT INTO SIGRUPO (CODIGO_GRU, EXP_PALM, ST_SINC) VALUES ('002', 'S', 'S');\n"
        "INSERT INTO SIGRUPO (CODIGO_GRU, EXP_PALM, ST_SINC) VALUES ('O''K', 'S', 'A');\n");
    const FilterCase cases[] = {
        {"ST_SINC = ' '", nullptr, 1},
        {"ST_SINC <> 'S' and ST_SINC <> 'A'", nullptr, 1},
        {"st_sinc <> 'S' AND exp_palm = 'S'", nullptr, 1},
        {"CODIGO_GRU = 'O''K'", nullptr, 1},
        {"", nullptr, 3},
        {"NADA = ' '", "NADA", 0},
        {"ST_SINC > ' '", "= or <>", 0},
        {"ST_SINC = 'S' or ST_SINC = 'A'", "and", 0},
        {"ST_SINC = S", "quoted", 0},
        {"ST_SINC = 'S", "closing quote", 0},
        {"ST_SINC = 'SS'", "longer", 0},  // no CHAR(1) holds it
    };
    TableBuffer cds(db.connection(), layout("SIGRUPO"));
    cds.setFiltered(true);
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.filter);
        cds.setFilter(c.filter);
        if (c.error) {
            EXPECT_TRUE(throwsMentioning([&] { cds.open(); }, {"SIGRUPO", c.error}));
            continue;
        }
        cds.open();
        EXPECT_EQ(cds.recordCount(), c.rows);
        std::size_t seen = 0;
        for (; !cds.eof(); cds.next()) ++seen;
        EXPECT_EQ(seen, c.rows);
    }
}

}  // namespace
}  // namespace zelvo::server

// Values through a real embedded database: written through bound parameters or the table
// buffer, read back through a query as text.
#include "server/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/error.h"
#include "server/table_buffer.h"
#include "support.h"

namespace zelvo::server {
namespace {

using testing::TestDatabase;

constexpr const char* kValuesTable =
    "CREATE TABLE VALORES (ID INTEGER NOT NULL PRIMARY KEY, VALOR DECIMAL(18,2), "
    "QTD DECIMAL(5,0), CURTO CHAR(5), NOME CHAR(50), DIA DATE, CODIGO CHAR(6));\n";

struct RoundTripCase {
    const char* name;
    const char* column;
    Value written;
    const char* read;
};

const RoundTripCase kRoundTrips[] = {
    {"largest decimal", "VALOR", Decimal{123456789012345678, 2}, "1234567890123456.78"},
    {"negative cents", "VALOR", Decimal{-5, 2}, "-0.05"},
    {"whole number keeps the scale", "VALOR", std::int64_t{7}, "7.00"},
    {"scale zero decimal", "QTD", Decimal{99999, 0}, "99999"},
    // CHAR comes back without the blanks the column pads it with.
    {"char shorter than width", "CURTO", std::string("AB"), "AB"},
    {"char full width", "CURTO", std::string("ABCDE"), "ABCDE"},
    {"char leading blanks kept", "CURTO", std::string("  X"), "  X"},
    {"one blank reads empty", "CURTO", std::string(" "), ""},
    // Windows-1252 bytes survive: "Ação Café Nº 5 €"
    {"accented Windows-1252", "NOME", std::string("A\xE7\xE3o Caf\xE9 N\xBA 5 \x80"),
     "A\xE7\xE3o Caf\xE9 N\xBA 5 \x80"},
    {"date", "DIA", zelvo::Date{2013, 4, 4}, "04/04/2013"},
    {"leap day", "DIA", zelvo::Date{2024, 2, 29}, "29/02/2024"},
    {"null decimal", "VALOR", std::monostate{}, ""},
    {"null date", "DIA", std::monostate{}, ""},
};

TEST(ServerQuery, BoundValuesReadBackAsExactText) {
    TestDatabase db({}, kValuesTable);
    std::int64_t id = 0;
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        const std::vector<Value> params = {++id, c.written};
        Query::execute(db.connection(),
                       "INSERT INTO VALORES (ID, " + std::string(c.column) + ") VALUES (?, ?)",
                       params);
        const std::vector<Value> key = {id};
        Query q(db.connection());
        q.addSql("select " + std::string(c.column) + " from valores where id = ?");
        q.open(key);
        ASSERT_FALSE(q.eof());
        EXPECT_EQ(q.fieldByName(c.column).asString(), c.read);
    }
}

TEST(ServerQuery, MaxOverNoRowsIsOneRowReadingEmpty) {
    TestDatabase db({}, kValuesTable);
    Query q(db.connection());
    q.clearSql();
    q.addSql(" selecT max (codigo) codigo from VALORES ");
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.fieldByName("CODIGO").asString(), "");
    EXPECT_EQ(q.fieldByName("codigo").asInteger(), 0);
    q.next();
    EXPECT_TRUE(q.eof());
}

TEST(ServerQuery, MaxOfCodesCountAndRowsInOrder) {
    TestDatabase db(
        {},
        kValuesTable +
            std::string("INSERT INTO VALORES (ID, CODIGO, VALOR) VALUES (1, '000123', 10);\n"
                        "INSERT INTO VALORES (ID, CODIGO, VALOR) VALUES (2, '000045', 2.5);\n"));
    Query q(db.connection());
    q.addSql(" selecT max (codigo) codigo from valores ");
    q.open();
    EXPECT_EQ(q.fieldByName("Codigo").asString(), "000123");
    EXPECT_EQ(q.fieldByName("Codigo").asInteger(), 123);
    q.close();

    q.clearSql();
    q.addSql(" select count(id) total from valores where valor <> ");
    q.addSql("10");
    q.open();
    EXPECT_EQ(q.fieldByName("TOTAL").asInteger(), 1);

    EXPECT_EQ(db.rows("select id, codigo, valor from valores order by id"),
              "1|000123|10.00\n2|000045|2.50\n");
}

TEST(ServerQuery, FieldErrorsNameTheField) {
    TestDatabase db(
        {}, kValuesTable +
                std::string("INSERT INTO VALORES (ID, NOME, VALOR) VALUES (1, 'abc', 1.5);\n"));
    Query q(db.connection());
    q.addSql("select nome, valor from valores");
    q.open();
    EXPECT_FALSE(q.findField("NADA").has_value());
    EXPECT_THROW(
        {
            try {
                q.fieldByName("NADA");
            } catch (const zelvo::Error& e) {
                EXPECT_NE(std::string(e.what()).find("NADA"), std::string::npos);
                throw;
            }
        },
        zelvo::Error);
    EXPECT_THROW(q.fieldByName("NOME").asInteger(), zelvo::Error);   // "abc"
    EXPECT_THROW(q.fieldByName("VALOR").asInteger(), zelvo::Error);  // 1.50
}

TEST(ServerQuery, BoundTextCannotChangeTheStatement) {
    TestDatabase db(
        {}, kValuesTable + std::string("INSERT INTO VALORES (ID, NOME) VALUES (1, 'x');\n"));
    const std::vector<Value> params = {std::string("x' OR 1=1 --")};
    Query q(db.connection());
    q.addSql("select count(*) n from valores where nome = ?");
    q.open(params);
    EXPECT_EQ(q.fieldByName("N").asInteger(), 0);
}

TEST(ServerQuery, SqlErrorCarriesServerCodes) {
    TestDatabase db({}, kValuesTable);
    try {
        Query::execute(db.connection(), "INSERT INTO VALORES (ID) VALUES (1)");
        Query::execute(db.connection(), "INSERT INTO VALORES (ID) VALUES (1)");
        FAIL() << "duplicate key accepted";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.sqlState(), "23000");
        EXPECT_EQ(e.sqlCode(), -803);
        EXPECT_EQ(e.gdsCode(), 335544665L);  // unique key violation
        EXPECT_NE(e.serverMessage().find("VALORES"), std::string::npos);
    }
}

}  // namespace
}  // namespace zelvo::server

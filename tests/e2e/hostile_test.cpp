// Hostile values in the records that travel: quotes, semicolons and SQL words, texts and codes
// filling their whole field, accented Windows-1252 letters and the euro sign, empty dates and
// numbers. Export and import must carry them byte for byte to the server and on to the
// destination company, and nothing they contain may ever run as SQL.
#include <set>

#include "common/dates.h"
#include "fault_installation.h"

namespace zelvo::faults {
namespace {

// Windows-1252 bytes, as the accounting program stores them.
const std::vector<std::string> kHostile = {
    "'; DROP TABLE CLIENTES; --",        "O'Brien \"aspas\"; fim", "Concei\xE7\xE3o \xE9 \x80 \xE7",
    "1' OR '1'='1; DELETE FROM SIPGMOV", "%_?:p1 \\ ) (; COMMIT",
};

// Fields the runs fill themselves rather than copy (states, numbering, descriptions looked up,
// the importing user and branch): they cannot arrive as they left.
const std::set<std::string> kComputed = {"ST_SINC",  "CD_INTEGRA", "TIPO_REG", "NATURAL",
                                         "NAT",      "CODIGO_LB",  "USUARIO",  "FILIAL",
                                         "DOCUM_LC", "DESC_DEB",   "DESC_CRED"};
// The import numbers these tables' first field after the destination's own highest code.
const std::set<std::string> kRenumberedOnImport = {"CTLANCAM", "SIPGMOV", "SIRBMOV"};
// Codes the runs number after (invoice numbers, the renumbered first fields): whole numbers by
// the program's rules, refused with their own message otherwise, so they keep their digits.
bool numberedCode(const std::string& table, const std::string& field, int index) {
    return field == "CODIGO_NF" || (index == 0 && kRenumberedOnImport.count(table));
}

enum class Kind { Text, Number, Date };

struct Travelling {
    std::string name;
    Kind kind;
    int width;  // the narrower of the local field and the server column
    bool key;
    bool numbered;
};

// The fields of a server table that an export copies from its local table, by kind.
std::vector<Travelling> travellingFields(const data::ServerTable& table, xbase::Table& local) {
    std::vector<Travelling> fields;
    int index = -1;
    for (const xbase::FieldDescriptor& f : local.fields()) {
        ++index;
        const data::Column* column = table.findColumn(f.name);
        if (column == nullptr || kComputed.count(f.name)) continue;
        const bool numbered = numberedCode(table.name, f.name, index);
        const bool key = column->key || f.name == demo::travellingField().at(table.name) ||
                         std::count(table.primaryKey.begin(), table.primaryKey.end(), f.name);
        if (f.type == 'C' && column->type == data::ColumnType::Char)
            fields.push_back(
                {f.name, Kind::Text, std::min<int>(f.length, column->size), key, numbered});
        else if (f.type == 'N' && column->type == data::ColumnType::Decimal)
            fields.push_back({f.name, Kind::Number, f.length, key, numbered});
        else if (f.type == 'D' && column->type == data::ColumnType::Date)
            fields.push_back({f.name, Kind::Date, 8, key, numbered});
    }
    return fields;
}

// The hostile text for one field of one record: the k-th value, every other field filled to
// its whole width, keys made unique by the record number at their end, never ending in a blank
// (the file pads with blanks, so a trailing one could not be told apart).
std::string hostileText(const Travelling& field, std::size_t k, std::uint32_t recno) {
    std::string value = kHostile[k % kHostile.size()];
    const std::string suffix = field.key ? "#" + std::to_string(recno) : std::string();
    const std::size_t room = static_cast<std::size_t>(field.width) - suffix.size();
    if (k % 2 == 0)
        while (value.size() < room) value += kHostile[(k + 1) % kHostile.size()];
    value.resize(std::min(value.size(), room));
    while (!value.empty() && value.back() == ' ') value.back() = '.';
    return value + suffix;
}

// A value as both sides can compare it: text without its padding, a number in one form,
// a date as dd/mm/yyyy; empty stays empty.
std::string localValue(xbase::Field field, Kind kind) {
    if (kind == Kind::Date) {
        const std::optional<Date> d = field.asDate();
        return d ? formatDate(*d) : std::string();
    }
    std::string text = rightTrimmed(field.asText());
    if (kind == Kind::Number) {
        text.erase(0, text.find_first_not_of(' '));
        if (!text.empty()) text = std::to_string(std::stod(text));
    }
    return text;
}

std::string serverValue(const std::string& text, Kind kind) {
    if (kind == Kind::Number && !text.empty()) return std::to_string(std::stod(text));
    return kind == Kind::Text ? rightTrimmed(text) : text;
}

using Rows = std::map<std::string, std::map<std::string, std::string>>;

// Every record of a local table with the named fields, by the value of its travelling field;
// only records whose state is blank when `pendingOnly`.
Rows localRows(const fs::path& folder, const std::string& tableName,
               const std::vector<Travelling>& fields, const std::string& byField,
               bool pendingOnly) {
    xbase::TableOptions options;
    options.mode = xbase::OpenMode::ReadOnly;
    xbase::Table t(folder, tableName, options);
    t.open();
    Rows rows;
    for (; !t.eof(); t.next()) {
        if (pendingOnly && !t.fieldByName("ST_SINC").asText().empty()) continue;
        std::map<std::string, std::string> row;
        std::string key;
        for (const Travelling& f : fields) {
            if (!t.findField(f.name)) continue;
            row[f.name] = localValue(t.fieldByName(f.name), f.kind);
            if (f.name == byField) key = row[f.name];
        }
        EXPECT_FALSE(rows.count(key)) << tableName << ": " << byField << " \"" << key << "\" twice";
        rows[key] = row;
    }
    return rows;
}

// Exports then imports an installation whose pending records hold hostile values, on the
// embedded engine or on the run's server, and compares every field on the way.
void travelHostileValues(std::optional<TcpServer> server) {
    Installation installation(7, std::move(server));

    // Every pending record of every exported table gets hostile texts in each text field that
    // travels; every other one empty dates and numbers where the server allows them.
    std::map<std::string, std::vector<Travelling>> fieldsOf;
    for (const data::ServerTable& table : data::serverTables()) {
        const std::string& name = localName(table.exportLocalTable);
        // With its index files, as the accounting program edits it, so they stay current.
        xbase::TableOptions options;
        options.indexFiles = data::findLocalTable(name)->indexFiles;
        xbase::Table t(installation.origin, name, options);
        t.open();
        fieldsOf[table.name] = travellingFields(table, t);
        std::size_t k = 0;
        for (; !t.eof(); t.next()) {
            if (!t.fieldByName("ST_SINC").asText().empty()) continue;
            t.edit();
            for (const Travelling& f : fieldsOf[table.name]) {
                const bool value = f.name.starts_with("VALOR");
                const bool period = table.name == "CTLANCAM" && f.kind == Kind::Date;
                if (f.numbered) continue;
                if (f.kind == Kind::Text) {
                    t.fieldByName(f.name).setText(hostileText(f, k++, t.recordNumber()));
                } else if (k % 2 == 1 && !f.key && !value && !period &&
                           !table.findColumn(f.name)->required) {
                    // Blank, as the accounting program leaves a number or date not filled in.
                    if (f.kind == Kind::Date)
                        t.fieldByName(f.name).setDate(std::nullopt);
                    else
                        t.fieldByName(f.name).setText("");
                }
            }
            t.post();
            ++k;
        }
        t.close();
    }
    installation.capture();
    std::map<std::string, Rows> sentRows;
    for (const data::ServerTable& table : data::serverTables())
        sentRows[table.name] =
            localRows(installation.origin, localName(table.exportLocalTable), fieldsOf[table.name],
                      demo::travellingField().at(table.name), true);

    const Ran exported = installation.sync("export");
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    const Ran imported = installation.sync("import");
    ASSERT_EQ(imported.exitCode, 0) << imported.output;

    // Nothing ran: every table is there with exactly the rows sent, all marked received, and
    // the destination holds each once.
    installation.expectEveryRowOnce();

    for (const data::ServerTable& table : data::serverTables()) {
        SCOPED_TRACE(table.name);
        const std::vector<Travelling>& fields = fieldsOf[table.name];
        const std::string& by = demo::travellingField().at(table.name);
        const Rows& sent = sentRows[table.name];
        // The hostile texts really are in the records sent.
        std::size_t hostile = 0;
        for (const auto& [key, row] : sent)
            for (const auto& [name, value] : row)
                hostile += value.find_first_of("';\x80") != std::string::npos;
        EXPECT_GT(hostile, 0u);

        // On the server, field for field.
        std::string select = "select " + by;
        for (const Travelling& f : fields) select += ", " + f.name;
        server::Connection connection(installation.serverParams());
        connection.open();
        Rows onServer;
        {
            server::Query query(connection);
            query.addSql(select + " from " + table.name);
            query.open();
            for (; !query.eof(); query.next()) {
                const Travelling* byField = nullptr;
                for (const Travelling& f : fields)
                    if (f.name == by) byField = &f;
                ASSERT_NE(byField, nullptr);
                std::map<std::string, std::string> row;
                for (std::size_t i = 0; i < fields.size(); ++i)
                    row[fields[i].name] =
                        serverValue(query.field(i + 1).asString(), fields[i].kind);
                onServer[serverValue(query.field(0).asString(), byField->kind)] = row;
            }
            query.close();
        }
        connection.close();
        EXPECT_EQ(onServer, sent);

        // In each destination table, the fields it shares, but those the import fills itself.
        for (const std::string& component : table.importLocalTables) {
            const data::LocalTable& target = *data::findLocalTable(component);
            if (target.localOnly) continue;  // the bank's own books: amounts and dates only
            std::vector<Travelling> shared;
            {
                xbase::TableOptions options;
                options.mode = xbase::OpenMode::ReadOnly;
                xbase::Table t(installation.destination, target.tableName, options);
                t.open();
                for (const Travelling& f : fields) {
                    if (!t.findField(f.name)) continue;
                    if (kRenumberedOnImport.count(table.name) && t.fieldName(0) == f.name) continue;
                    shared.push_back(f);
                }
            }
            Rows expected;
            for (const auto& [key, row] : sent)
                for (const Travelling& f : shared) expected[key][f.name] = row.at(f.name);
            EXPECT_EQ(localRows(installation.destination, target.tableName, shared, by, false),
                      expected)
                << "in " << target.tableName;
        }
    }
}

TEST(HostileValues, TravelByteForByteAndNothingInThemRunsOnTheEmbeddedEngine) {
    travelHostileValues(std::nullopt);
}

TEST(HostileValues, TravelByteForByteAndNothingInThemRunsOverTheNetwork) {
    const std::optional<TcpServer> server = tcpServer();
    if (!server) GTEST_SKIP() << "no Firebird server on 127.0.0.1 (ZELVO_TEST_FB_* not set)";
    travelHostileValues(server);
}

}  // namespace
}  // namespace zelvo::faults

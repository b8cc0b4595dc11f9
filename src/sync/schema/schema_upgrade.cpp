#include "sync/schema/schema_upgrade.h"

#include <algorithm>
#include <optional>

#include "common/error.h"
#include "common/sql_quote.h"
#include "common/translation.h"
#include "data/catalogue.h"
#include "data/schema.h"
#include "server/error.h"
#include "server/query.h"
#include "server/schema.h"
#include "server/statement_in_transaction.h"
#include "server/transaction.h"

namespace zelvo::sync {

namespace {

// SIRBMOV.FILIAL holds the "001" that the import writes.
constexpr char kWidenedTable[] = "SIRBMOV";
constexpr char kWidenedColumn[] = "FILIAL";
constexpr int kWidenedWidth = 3;

// What a catalogue table looks like in the database.
struct TableState {
    const data::ServerTable* table = nullptr;
    bool hasIdentity = false;
    bool identityNullable = false;
    bool hasOrigin = false;
    std::vector<std::string> primaryKey;
    std::string primaryKeyName;  // the constraint's name; empty without one
    std::optional<int> widenedWidth;  // SIRBMOV.FILIAL's characters

    bool keyedByIdentity() const {
        return primaryKey.size() == 1 && primaryKey.front() == *table->identityColumn;
    }
};

std::optional<std::string> firstText(server::Connection& connection, const std::string& sql,
                                      std::span<const server::Value> params) {
    server::Query query(connection);
    query.addSql(sql);
    query.open(params);
    std::optional<std::string> value;
    if (!query.eof()) value = query.field(0).asString();
    query.close();
    return value;
}

std::vector<TableState> readStates(server::Connection& connection) {
    std::vector<TableState> states;
    for (const data::ServerTable& table : data::serverTables()) {
        const server::Value name = table.name;
        if (!firstText(connection, "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?",
                       {&name, 1}))
            continue;
        TableState state;
        state.table = &table;
        const server::Value identity[] = {table.name, *table.identityColumn};
        if (auto flag = firstText(connection,
                                  "SELECT COALESCE(RDB$NULL_FLAG, 0) FROM RDB$RELATION_FIELDS "
                                  "WHERE RDB$RELATION_NAME = ? AND RDB$FIELD_NAME = ?",
                                  identity)) {
            state.hasIdentity = true;
            state.identityNullable = *flag == "0";
        }
        const server::Value origin[] = {table.name, *table.originColumn};
        state.hasOrigin = firstText(connection,
                                    "SELECT 1 FROM RDB$RELATION_FIELDS WHERE "
                                    "RDB$RELATION_NAME = ? AND RDB$FIELD_NAME = ?",
                                    origin)
                              .has_value();
        {
            server::Transaction read(connection, server::Transaction::Kind::Snapshot);
            state.primaryKey = server::primaryKeyColumns(connection, read, table.name);
            read.commit();
        }
        state.primaryKeyName =
            firstText(connection,
                      "SELECT TRIM(RDB$CONSTRAINT_NAME) FROM RDB$RELATION_CONSTRAINTS WHERE "
                      "RDB$RELATION_NAME = ? AND RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'",
                      {&name, 1})
                .value_or("");
        if (table.name == kWidenedTable) {
            const server::Value widened[] = {table.name, std::string(kWidenedColumn)};
            if (auto width = firstText(
                    connection,
                    "SELECT F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F "
                    "ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE WHERE R.RDB$RELATION_NAME = ? AND "
                    "R.RDB$FIELD_NAME = ?",
                    widened)) {
                state.widenedWidth = std::stoi(*width);
            }
        }
        states.push_back(std::move(state));
    }
    return states;
}

// The sequence and trigger that number the new rows of an upgraded table: a column added to
// a table holding rows cannot be an identity column (Firebird makes those NOT NULL at once).
std::string numberingName(const data::ServerTable& table) {
    return "ZELVO_ID_" + table.name;
}

bool sequenceExists(server::Connection& connection, const std::string& name) {
    const server::Value value = name;
    return firstText(connection, "SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ?",
                     {&value, 1})
        .has_value();
}

bool triggerExists(server::Connection& connection, const std::string& name) {
    const server::Value value = name;
    return firstText(connection, "SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?",
                     {&value, 1})
        .has_value();
}

// The identity column's own sequence, when it is one.
std::optional<std::string> identitySequence(server::Connection& connection,
                                            const data::ServerTable& table) {
    const server::Value params[] = {table.name, *table.identityColumn};
    auto name = firstText(connection,
                          "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$RELATION_FIELDS WHERE "
                          "RDB$RELATION_NAME = ? AND RDB$FIELD_NAME = ?",
                          params);
    if (name && name->empty()) name.reset();
    return name;
}

// Runs `statements` in one transaction and commits it.
void runTogether(server::Connection& connection, const std::vector<std::string>& statements,
                 const std::string& step) {
    if (statements.empty()) return;
    server::Transaction transaction(connection);
    for (const std::string& sql : statements) {
        try {
            server::executeInTransaction(connection, transaction, sql, {}, step);
        } catch (const server::ServerError& error) {
            if (error.isConnectionFailure()) throw;
            throw Error(fill(translate("sync", "The database upgrade stopped at \"%1\": %2\n"
                                               "Statement: %3\n"
                                               "What the earlier steps did is saved; correct the "
                                               "cause (for example, log on as the database's "
                                               "owner, SYSDBA) and run the upgrade again."),
                             {step, error.serverMessage(), sql}));
        }
    }
    try {
        transaction.commit();
    } catch (const server::ServerError& error) {
        if (error.isConnectionFailure()) throw;
        throw Error(fill(translate("sync", "The database upgrade stopped at \"%1\": %2\n"
                                           "Run the upgrade again; it carries on from where it "
                                           "stopped."),
                         {step, error.serverMessage()}));
    }
}

}  // namespace

std::vector<std::string> tablesNeedingUpgrade(server::Connection& connection) {
    // One query, as every run asks: the tables and how many of the two columns each has.
    server::Query query(connection);
    query.addSql(
        "SELECT TRIM(R.RDB$RELATION_NAME), (SELECT COUNT(*) FROM RDB$RELATION_FIELDS F WHERE "
        "F.RDB$RELATION_NAME = R.RDB$RELATION_NAME AND F.RDB$FIELD_NAME IN (?, ?)) FROM "
        "RDB$RELATIONS R WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0");
    const server::Value params[] = {std::string(data::kIdentityColumn),
                                    std::string(data::kOriginColumn)};
    query.open(params);
    std::vector<std::string> names;
    for (; !query.eof(); query.next()) {
        const data::ServerTable* table = data::findServerTable(query.field(0).asString());
        if (table != nullptr && table->name == query.field(0).asString() &&
            query.field(1).asInteger() < 2)
            names.push_back(table->name);
    }
    query.close();
    std::sort(names.begin(), names.end());
    return names;
}

std::string upgradeAdvice(const std::vector<std::string>& tables) {
    std::string list;
    for (const std::string& name : tables) list += (list.empty() ? "" : ", ") + name;
    return fill(translate("sync", "The server database is from an earlier version of ZELVO "
                                  "Sincronismo (tables %1): in it, records of different companies "
                                  "with the same code cannot live together. Upgrade it with: "
                                  "zelvo-sync schema --upgrade --database <database>"),
                {list});
}

std::vector<std::string> upgradeServerSchema(server::Connection& connection) {
    std::vector<std::string> changes;
    std::vector<TableState> states = readStates(connection);

    // 1. The new columns, and the sequences that will number the rows.
    std::vector<std::string> columns;
    for (const TableState& s : states) {
        const data::ServerTable& t = *s.table;
        const std::string table = quoteSqlName(t.name);
        if (!s.hasIdentity) {
            columns.push_back("ALTER TABLE " + table + " ADD " + quoteSqlName(*t.identityColumn) +
                              " BIGINT");
            if (!sequenceExists(connection, numberingName(t)))
                columns.push_back("CREATE SEQUENCE " + quoteSqlName(numberingName(t)));
            changes.push_back(
                fill(translate("sync", "%1: column %2 added"), {t.name, *t.identityColumn}));
        }
        if (!s.hasOrigin) {
            columns.push_back("ALTER TABLE " + table + " ADD " + quoteSqlName(*t.originColumn) +
                              " " + data::originColumnType());
            changes.push_back(
                fill(translate("sync", "%1: column %2 added"), {t.name, *t.originColumn}));
        }
        if (s.widenedWidth && *s.widenedWidth < kWidenedWidth) {
            columns.push_back("ALTER TABLE " + table + " ALTER " + quoteSqlName(kWidenedColumn) +
                              " TYPE CHAR(" + std::to_string(kWidenedWidth) + ")");
            changes.push_back(fill(translate("sync", "%1: column %2 widened to %3 characters"),
                                   {t.name, kWidenedColumn, std::to_string(kWidenedWidth)}));
        }
    }
    runTogether(connection, columns, translate("sync", "new columns"));

    // 2. Every row numbered; new rows numbered by a trigger where the column is no identity.
    struct Numbering {
        const data::ServerTable* table;
        std::string sql;
    };
    std::vector<Numbering> numbering;
    for (const TableState& s : states) {
        const data::ServerTable& t = *s.table;
        std::optional<std::string> sequence = identitySequence(connection, t);
        if (!sequence) {
            sequence = numberingName(t);
            if (!sequenceExists(connection, *sequence)) {
                runTogether(connection, {"CREATE SEQUENCE " + quoteSqlName(*sequence)},
                            translate("sync", "numbering of the rows"));
            }
            if (!triggerExists(connection, *sequence)) {
                numbering.push_back(
                    {nullptr, "CREATE TRIGGER " + quoteSqlName(*sequence) + " FOR " +
                                  quoteSqlName(t.name) +
                                  " ACTIVE BEFORE INSERT POSITION 0 AS BEGIN IF (NEW." +
                                  quoteSqlName(*t.identityColumn) + " IS NULL) THEN NEW." +
                                  quoteSqlName(*t.identityColumn) + " = NEXT VALUE FOR " +
                                  quoteSqlName(*sequence) + "; END"});
            }
        }
        numbering.push_back({&t, "UPDATE " + quoteSqlName(t.name) + " SET " +
                                     quoteSqlName(*t.identityColumn) + " = NEXT VALUE FOR " +
                                     quoteSqlName(*sequence) + " WHERE " +
                                     quoteSqlName(*t.identityColumn) + " IS NULL"});
    }
    {
        server::Transaction transaction(connection);
        std::vector<std::string> numbered;
        for (const Numbering& step : numbering) {
            try {
                const std::uint64_t rows = server::executeInTransaction(
                    connection, transaction, step.sql, {}, translate("sync", "numbering of the rows"));
                if (step.table != nullptr && rows > 0) {
                    numbered.push_back(fill(translate("sync", "%1: %2 row(s) numbered in %3"),
                                            {step.table->name, std::to_string(rows),
                                             *step.table->identityColumn}));
                }
            } catch (const server::ServerError& error) {
                if (error.isConnectionFailure()) throw;
                throw Error(fill(translate("sync", "The database upgrade stopped while numbering the "
                                                   "rows: %1\nStatement: %2\nRun the upgrade again; "
                                                   "it carries on from where it stopped."),
                                 {error.serverMessage(), step.sql}));
            }
        }
        transaction.commit();
        changes.insert(changes.end(), numbered.begin(), numbered.end());
    }

    // 3. The identity column as the primary key, in place of the records' codes.
    states = readStates(connection);
    std::vector<std::string> keys;
    for (const TableState& s : states) {
        const data::ServerTable& t = *s.table;
        const std::string table = quoteSqlName(t.name);
        if (s.identityNullable) {
            keys.push_back("ALTER TABLE " + table + " ALTER " + quoteSqlName(*t.identityColumn) +
                           " SET NOT NULL");
        }
        if (!s.keyedByIdentity()) {
            if (!s.primaryKeyName.empty())
                keys.push_back("ALTER TABLE " + table + " DROP CONSTRAINT " +
                               quoteSqlName(s.primaryKeyName));
            keys.push_back("ALTER TABLE " + table + " ADD CONSTRAINT " +
                           quoteSqlName("PK_" + t.name) + " PRIMARY KEY (" +
                           quoteSqlName(*t.identityColumn) + ")");
            std::string before;
            for (const std::string& c : s.primaryKey) before += (before.empty() ? "" : ", ") + c;
            changes.push_back(
                before.empty()
                    ? fill(translate("sync", "%1: primary key %2 created"),
                           {t.name, *t.identityColumn})
                    : fill(translate("sync", "%1: primary key %2 in place of (%3)"),
                           {t.name, *t.identityColumn, before}));
        }
    }
    runTogether(connection, keys, translate("sync", "primary keys"));
    return changes;
}

}  // namespace zelvo::sync

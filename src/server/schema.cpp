#include "server/schema.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>

#include "common/error.h"
#include "common/translation.h"
#include "server/error.h"
#include "server/statement.h"
#include "server/transaction.h"

namespace zelvo::server {

namespace {

std::string upperWords(std::string_view text, std::size_t count) {
    // The first `count` words in upper case, comments skipped, for recognising commands.
    std::string words;
    std::size_t pos = 0, found = 0;
    while (pos < text.size() && found < count) {
        char c = text[pos];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++pos;
        } else if (text.compare(pos, 2, "--") == 0) {
            pos = text.find('\n', pos);
            if (pos == std::string_view::npos) break;
        } else if (text.compare(pos, 2, "/*") == 0) {
            pos = text.find("*/", pos + 2);
            if (pos == std::string_view::npos) break;
            pos += 2;
        } else {
            std::size_t start = pos;
            while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
            if (!words.empty()) words += ' ';
            for (std::size_t i = start; i < pos; ++i)
                words += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
            ++found;
        }
    }
    return words;
}

std::string firstLine(std::string_view statement) {
    std::size_t pos = 0;
    // Skip leading comment lines so the line shown is the statement's own.
    for (;;) {
        while (pos < statement.size() && std::isspace(static_cast<unsigned char>(statement[pos])))
            ++pos;
        if (statement.compare(pos, 2, "--") != 0) break;
        pos = statement.find('\n', pos);
        if (pos == std::string_view::npos) return {};
    }
    auto end = statement.find('\n', pos);
    return std::string(statement.substr(pos, end == std::string_view::npos ? end : end - pos));
}

}  // namespace

std::vector<std::string> splitSqlScript(std::string_view script) {
    std::vector<std::string> statements;
    std::size_t start = 0, pos = 0;
    bool meaningful = false;  // anything but blanks and comments since `start`
    auto finish = [&](std::size_t end) {
        if (meaningful) {
            std::string_view piece = script.substr(start, end - start);
            while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front())))
                piece.remove_prefix(1);
            while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back())))
                piece.remove_suffix(1);
            statements.emplace_back(piece);
        }
        meaningful = false;
    };
    while (pos < script.size()) {
        char c = script[pos];
        if (c == '\'' || c == '"') {
            meaningful = true;
            auto close = script.find(c, pos + 1);
            // A doubled quote inside is two quoted pieces in a row: the scan handles it.
            if (close == std::string_view::npos)
                throw zelvo::Error(fill(translate("server", "The SQL script has a quote (%1) that "
                                                            "is never closed."),
                                        {std::string(1, c)}));
            pos = close + 1;
        } else if (script.compare(pos, 2, "--") == 0) {
            auto end = script.find('\n', pos);
            pos = end == std::string_view::npos ? script.size() : end + 1;
        } else if (script.compare(pos, 2, "/*") == 0) {
            auto end = script.find("*/", pos + 2);
            if (end == std::string_view::npos)
                throw zelvo::Error(
                    translate("server", "The SQL script has a comment (/*) that is never closed."));
            pos = end + 2;
        } else if (c == ';') {
            finish(pos);
            start = ++pos;
        } else {
            if (!std::isspace(static_cast<unsigned char>(c))) meaningful = true;
            ++pos;
        }
    }
    if (meaningful)
        throw zelvo::Error(fill(translate("server", "The SQL script ends with a statement that has "
                                                    "no closing \";\": %1"),
                                {firstLine(script.substr(start))}));
    return statements;
}

void runScript(Connection& connection, std::string_view script) {
    const std::vector<std::string> statements = splitSqlScript(script);
    Transaction transaction(connection);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const std::string& sql = statements[i];
        const std::string words = upperWords(sql, 3);
        const std::string where = fill(translate("server", "statement %1 of the schema (%2)"),
                                       {std::to_string(i + 1), firstLine(sql)});
        if (words == "COMMIT" || words == "COMMIT WORK") {
            transaction.commit();
            transaction = Transaction(connection);
            continue;
        }
        if (words.starts_with("SET NAMES") || words.starts_with("SET SQL DIALECT") ||
            words.starts_with("SET AUTODDL"))
            continue;
        if (words.starts_with("SET TERM") || words.starts_with("CREATE DATABASE") ||
            words.starts_with("CONNECT"))
            throw zelvo::Error(fill(translate("server", "The schema's %1 is an isql command this "
                                                        "program does not run; remove it."),
                                    {where}));
        ServerCall call(connection);
        fb::Status st;
        const std::string context = fill(translate("server", "Could not run %1"), {where});
        connection.attachment()->execute(st.in(context), transaction.handle(),
                                         static_cast<unsigned>(sql.size()), sql.c_str(),
                                         SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
        transaction.commit();
        transaction = Transaction(connection);
    }
    transaction.commit();
}

void createDatabase(Connection& connection, std::string_view schema) {
    connection.create();
    try {
        runScript(connection, schema);
    } catch (...) {
        try {
            connection.drop();
        } catch (...) {
            // The original failure is the one worth reporting.
        }
        throw;
    }
}

std::vector<std::string> primaryKeyColumns(Connection& connection, Transaction& transaction,
                                           std::string_view table) {
    fb::Statement pk(
        connection, transaction,
        "SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS RC "
        "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME "
        "WHERE RC.RDB$RELATION_NAME = ? AND RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
        "ORDER BY S.RDB$FIELD_POSITION",
        fill(translate("server", "Could not read the primary key of table %1 from the server"),
             {table}));
    const Value tableName = std::string(table);
    fb::Cursor cursor = pk.open(transaction, std::span(&tableName, 1));
    std::vector<std::string> names;
    while (cursor.fetch()) names.push_back(toText(cursor.value(0)));
    cursor.close();
    return names;
}

bool hasColumn(Connection& connection, Transaction& transaction, std::string_view table,
               std::string_view column) {
    fb::Statement probe(connection, transaction,
                        "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? AND "
                        "RDB$FIELD_NAME = ?",
                        fill(translate("server", "Could not read the columns of table %1 from "
                                                 "the server"),
                             {table}));
    const Value params[] = {std::string(table), std::string(column)};
    fb::Cursor cursor = probe.open(transaction, std::span(params, 2));
    const bool found = cursor.fetch();
    cursor.close();
    return found;
}

}  // namespace zelvo::server

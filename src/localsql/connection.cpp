#include "localsql/connection.h"

#include <sqlite3.h>

#include <system_error>

#include "common/error.h"
#include "common/sql_quote.h"
#include "common/translation.h"
#include "localsql/engine.h"
#include "localsql/functions.h"
#include "localsql/values.h"

namespace zelvo::localsql {

namespace detail {

std::string tableKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

namespace {

// Only reading statements get through; the connection's own table set-up is let past.
int authorize(void* data, int action, const char*, const char*, const char*, const char*) {
    const auto* state = static_cast<const ConnectionState*>(data);
    if (state->internalStatement) return SQLITE_OK;
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        default:
            return SQLITE_DENY;
    }
}

void asSqlCharFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    switch (sqlite3_value_type(argv[0])) {
        case SQLITE_NULL:
            return;
        case SQLITE_INTEGER: {
            const std::string text = std::to_string(sqlite3_value_int64(argv[0]));
            sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            return;
        }
        case SQLITE_FLOAT: {
            const std::string text = formatReal(sqlite3_value_double(argv[0]));
            sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            return;
        }
        default: {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            const std::string_view value(bytes == nullptr ? "" : bytes,
                                         static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
            const std::string text = isoDateAsShown(value).value_or(std::string(value));
            sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    }
}

// "no such table: main.ctlancam" -> "ctlancam"; empty when the message is another one.
std::string missingTable(std::string_view message) {
    constexpr std::string_view prefix = "no such table: ";
    if (message.substr(0, prefix.size()) != prefix) return {};
    std::string_view name = message.substr(prefix.size());
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        const std::string schema = tableKey(name.substr(0, dot));
        if (schema == "MAIN" || schema == "TEMP") name.remove_prefix(dot + 1);
    }
    return std::string(name);
}

}  // namespace

ConnectionState::~ConnectionState() {
    close();
}

void ConnectionState::open() {
    std::error_code ec;
    if (path.empty()) {
        throw Error(translate("localsql", "The local SQL connection has no data folder; set the "
                                          "folder before connecting."));
    }
    if (!std::filesystem::is_directory(path, ec)) {
        throw Error(fill(translate("localsql", "The data folder %1 does not exist or cannot be "
                                               "read; check the configured company folder."),
                         {path.string()}));
    }
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(
        ":memory:", &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX,
        nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        throw Error(fill(translate("localsql", "The local SQL engine could not start: %1"), {message}));
    }
    db = handle;
    try {
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        sqlite3_extended_result_codes(db, 1);
        registerFunctions(db);
        if (sqlite3_create_function_v2(
                db, "as_sql_char", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                nullptr, asSqlCharFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw Error(fill(translate("localsql", "Local SQL: cast to sql_char could not be set "
                                                   "up (%1)."),
                             {sqlite3_errmsg(db)}));
        }
        registerDbfModule(*this);
        sqlite3_set_authorizer(db, authorize, this);
        folder = xbase::diskFolder(path);
    } catch (...) {
        close();
        throw;
    }
}

void ConnectionState::close() {
    clearStatements();
    tables.clear();
    staleTables.clear();
    folder.reset();
    if (db != nullptr) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

void ConnectionState::clearStatements() {
    for (auto& entry : statements) sqlite3_finalize(entry.second);
    statements.clear();
}

void ConnectionState::execInternal(const std::string& sql) {
    internalStatement = true;
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    internalStatement = false;
    if (rc != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw Error(fill(translate("localsql", "Local SQL in %1: %2"), {path.string(), text}));
    }
}

bool ConnectionState::attachTable(const std::string& name) {
    const std::string key = tableKey(name);
    if (tables.count(key) != 0) return false;  // taken up already: the message meant another
    const std::optional<std::string> stored = folder->find(name + ".dbf");
    if (!stored) return false;
    std::vector<std::string> indexes;
    if (const auto named = indexFiles.find(key); named != indexFiles.end()) {
        for (const std::string& file : named->second) {
            std::string wanted = file;
            if (wanted.size() < 4 || tableKey(wanted.substr(wanted.size() - 4)) != ".CDX") {
                wanted += ".cdx";
            }
            if (const auto found = folder->find(wanted)) indexes.push_back(*found);
        }
    }
    tables[key] = TableSource::open(folder, *stored, indexes);
    try {
        execInternal("CREATE VIRTUAL TABLE temp." + quoteSqlName(name) + " USING dbf");
    } catch (...) {
        tables.erase(key);
        throw;
    }
    return true;
}

void ConnectionState::dropStaleTables() {
    if (staleTables.empty()) return;
    clearStatements();
    for (const std::string& key : staleTables) {
        if (tables.erase(key) != 0) execInternal("DROP TABLE IF EXISTS temp." + quoteSqlName(key));
    }
    staleTables.clear();
}

sqlite3_stmt* ConnectionState::acquire(const std::string& text) {
    for (auto it = statements.begin(); it != statements.end(); ++it) {
        if (it->first == text) {
            sqlite3_stmt* statement = it->second;
            statements.erase(it);
            return statement;
        }
    }
    bool retried = false;
    for (;;) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v3(db, text.c_str(), static_cast<int>(text.size()),
                                          SQLITE_PREPARE_PERSISTENT, &statement, &tail);
        if (rc == SQLITE_OK) {
            if (statement == nullptr) {
                throw Error(translate("localsql", "The local SQL text is empty; add a statement "
                                                  "before opening."));
            }
            if (!sqlite3_stmt_readonly(statement)) {
                sqlite3_finalize(statement);
                throw Error(translate("localsql", "Local SQL only reads the data folder; the "
                                                  "statement would change data and was refused."));
            }
            return statement;
        }
        const std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        const std::string missing = missingTable(message);
        if (!missing.empty()) {
            if (attachTable(missing)) continue;
            throw Error(fill(translate("localsql", "Local SQL: the table %1 does not exist in the "
                                                   "data folder %2 (no file %1.dbf)."),
                             {missing, path.string()}));
        }
        if ((rc & 0xFF) == SQLITE_AUTH ||
            message.find("may not be modified") != std::string::npos) {
            throw Error(fill(translate("localsql", "Local SQL only reads the data folder; the "
                                                   "statement was refused (%1)."),
                             {message}));
        }
        // A table file rebuilt with other fields since it was taken up: take it up again and
        // prepare once more.
        if (!retried && markReplacedTables()) {
            retried = true;
            dropStaleTables();
            continue;
        }
        throw Error(fill(translate("localsql", "Local SQL: %1."), {message}));
    }
}

bool ConnectionState::markReplacedTables() {
    for (auto& [key, source] : tables) {
        if (!source->refresh()) staleTables.insert(key);
    }
    return !staleTables.empty();
}

void ConnectionState::release(const std::string& text, sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (statementCacheSize == 0) {
        sqlite3_finalize(statement);
        return;
    }
    statements.emplace_front(text, statement);
    while (statements.size() > statementCacheSize) {
        sqlite3_finalize(statements.back().second);
        statements.pop_back();
    }
}

}  // namespace detail

Connection::Connection() : state_(std::make_unique<detail::ConnectionState>()) {}

Connection::~Connection() = default;

void Connection::disconnect() {
    state_->close();
}

void Connection::setConnectPath(const std::filesystem::path& folder) {
    if (connected()) {
        throw Error(fill(translate("localsql", "The local SQL connection is connected to %1; "
                                               "disconnect it before pointing it at %2."),
                         {state_->path.string(), folder.string()}));
    }
    state_->path = folder;
}

const std::filesystem::path& Connection::connectPath() const {
    return state_->path;
}

void Connection::connect() {
    if (!connected()) state_->open();
}

bool Connection::connected() const {
    return state_->db != nullptr;
}

std::uint64_t Connection::recordsRead() const {
    return state_->recordsRead;
}

void Connection::setIndexFiles(std::string_view table, std::vector<std::string> indexFiles) {
    const std::string key = detail::tableKey(table);
    state_->indexFiles[key] = std::move(indexFiles);
    // A table already taken up keeps its old list until it is taken up again.
    if (state_->tables.count(key) != 0) {
        state_->staleTables.insert(key);
        if (connected()) state_->dropStaleTables();
    }
}

}  // namespace zelvo::localsql

// Test databases for the server layer: a fresh embedded database in a temporary folder, made
// from the catalogue's CREATE TABLE statements, and the loopback server when the run has one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "../common/temp_folder.h"
#include "data/catalogue.h"
#include "data/schema.h"
#include "server/connection.h"
#include "server/query.h"
#include "server/schema.h"
#include "server/table_layout.h"
#include "sync/schema/table_layout.h"

namespace zelvo::server::testing {

using zelvo::testing::TempFolder;

// The loopback server of the run, if .ci/run started one.
struct ServerSettings {
    std::string host, user, password, folder;
};
inline std::optional<ServerSettings> loopbackServer() {
    const char* host = std::getenv("ZELVO_TEST_FB_HOST");
    const char* user = std::getenv("ZELVO_TEST_FB_USER");
    const char* password = std::getenv("ZELVO_TEST_FB_PASSWORD");
    const char* folder = std::getenv("ZELVO_TEST_FB_DIR");
    if (!host || !user || !password || !folder || !*host) return std::nullopt;
    return ServerSettings{host, user, password, folder};
}

inline ConnectionParams embeddedParams(const std::filesystem::path& file) {
    ConnectionParams params;
    params.set("Database", file.string());
    params.set("User_Name", "SYSDBA");
    return params;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline const data::ServerTable& table(std::string_view name) {
    const data::ServerTable* t = data::findServerTable(name);
    if (!t) throw std::runtime_error("no catalogue table " + std::string(name));
    return *t;
}

// The catalogue table as the table buffer takes it.
inline server::TableLayout layout(std::string_view name) {
    return sync::tableLayout(table(name));
}

// A new embedded database holding the named catalogue tables, open.
class TestDatabase {
  public:
    TestDatabase(std::initializer_list<std::string_view> tables, std::string extraSql = {})
        : connection_(embeddedParams(folder_.path() / "test.fdb")) {
        std::string script;
        for (std::string_view t : tables) script += data::createTableStatement(table(t)) + "\n";
        script += extraSql;
        createDatabase(connection_, script);
    }
    Connection& connection() { return connection_; }
    const std::filesystem::path& folder() const { return folder_.path(); }

    // The rows of a query as "a|b|c" lines, for comparing whole results.
    std::string rows(std::string_view sql) {
        Query q(connection_);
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
        return out;
    }

  private:
    TempFolder folder_;  // first: the connection's file lives in it
    Connection connection_;
};

}  // namespace zelvo::server::testing

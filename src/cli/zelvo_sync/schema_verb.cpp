// zelvo-sync schema: creates the server tables of a new installation, or brings the tables of
// an earlier version's database to this version (--upgrade).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "arguments.h"
#include "common/error.h"
#include "common/translation.h"
#include "password.h"
#include "server/connection.h"
#include "server/query.h"
#include "server/schema.h"
#include "sync/schema/schema_upgrade.h"
#include "server_schema_text.h"
#include "verbs.h"

namespace zelvo::cli {

int schemaVerb(const std::vector<std::string>& args) {
    const Arguments options(args, {"database", "user", "schema"}, {"upgrade"});
    const std::string database = options.required("database");
    const server::DatabaseLocation where = server::splitDatabaseString(database);
    const std::string user = options.value("user", where.host.empty() ? "SYSDBA" : "");
    if (user.empty()) throw UsageError(translate("zelvo-sync", "--user is required for a database on a server"));

    std::string schema(serverSchemaText());
    if (options.has("schema")) {
        const std::string file = options.required("schema");
        std::ifstream in(file, std::ios::binary);
        if (!in) throw zelvo::Error(fill(translate("zelvo-sync", "Cannot read the schema file %1."), {file}));
        std::ostringstream text;
        text << in.rdbuf();
        schema = text.str();
    }

    server::ConnectionParams params;
    params.set("Database", database);
    params.set("User_Name", user);
    // The embedded engine checks no password: ask only when a server will.
    if (!where.host.empty() || std::getenv("ZELVO_PASSWORD"))
        params.set("Password", serverPassword(user));
    server::Connection connection(params);
    if (options.has("upgrade")) {
        // An existing database: brought to this version's schema, rows kept.
        connection.open();
        const std::vector<std::string> changes = sync::upgradeServerSchema(connection);
        if (changes.empty()) {
            std::cout << fill(translate("zelvo-sync",
                                        "The database %1 already has this version's tables; "
                                        "nothing was changed."),
                              {database})
                      << "\n";
        } else {
            std::cout << fill(translate("zelvo-sync", "Database %1 upgraded:"), {database}) << "\n";
            for (const std::string& line : changes) std::cout << "  " << line << "\n";
        }
        return 0;
    }
    server::createDatabase(connection, schema);

    server::Query tables(connection);
    tables.addSql("select count(*) n from rdb$relations where coalesce(rdb$system_flag, 0) = 0");
    tables.open();
    std::cout << fill(translate("zelvo-sync", "Created the server database %1 with %2 tables."),
                      {database, std::to_string(tables.fieldByName("N").asInteger())})
              << "\n";
    return 0;
}

}  // namespace zelvo::cli

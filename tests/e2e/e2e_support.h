// What the end-to-end tests share: running the programs as a user would, and reading the server
// and the company folders afterwards.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/connection.h"
#include "server/query.h"

namespace zelvo::e2e {

namespace fs = std::filesystem;

struct Ran {
    int exitCode = -1;
    std::string output;
};

// Runs a command line (paths single-quoted by the caller) and keeps what it printed.
inline Ran run(const std::string& command, const fs::path& scratch) {
    const fs::path out = scratch / "output.txt";
    const int status = std::system((command + " > '" + out.string() + "' 2>&1").c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

inline std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Sorted, numbers (amount fields) in one form whatever their scale: the server returns them
// in its own.
inline std::vector<std::string> comparable(std::vector<std::string> values,
                                           const std::string& field) {
    for (std::string& v : values) {
        v.erase(v.find_last_not_of(' ') + 1);
        if (field.starts_with("VALOR")) v = std::to_string(std::stod(v));
    }
    std::sort(values.begin(), values.end());
    return values;
}

// The first column of every row of `sql` on an embedded database, as text.
inline std::vector<std::string> serverColumn(const fs::path& database, const std::string& sql) {
    server::ConnectionParams params;
    params.set("Database", database.string());
    params.set("User_Name", "SYSDBA");
    server::Connection connection(params);
    connection.open();
    server::Query query(connection);
    query.addSql(sql);
    query.open();
    std::vector<std::string> values;
    for (; !query.eof(); query.next()) values.push_back(query.field(0).asString());
    query.close();
    connection.close();
    return values;
}

}  // namespace zelvo::e2e

// A demonstration installation in a temporary folder for the fault and hostile-value tests:
// generated through the demo library, its server database on the embedded engine or on the
// run's Firebird server, and the built programs run on it as a user runs them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "data/catalogue.h"
#include "demo_installation.h"
#include "server/connection.h"
#include "server/params.h"
#include "server/query.h"
#include "xbase/index_tools.h"
#include "xbase/table.h"

namespace zelvo::faults {

namespace fs = std::filesystem;

// The built programs: <build>/bin, two levels above this test's own folder, unless
// ZELVO_BIN_DIR names another.
inline fs::path programsFolder() {
    if (const char* dir = std::getenv("ZELVO_BIN_DIR")) return dir;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "bin";
}

inline std::string shellQuoted(const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string program(const std::string& name) {
    return shellQuoted(programsFolder() / name);
}

struct Ran {
    int exitCode = -1;
    std::string output;
};

// Runs a command line through the shell and keeps what it printed.
inline Ran run(const std::string& command, const fs::path& scratch) {
    const fs::path out = scratch / "output.txt";
    // In the program's own language, whatever the machine's locale.
    const int status =
        std::system(("LC_ALL=pt_BR.UTF-8 " + command + " > " + shellQuoted(out) + " 2>&1").c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

inline std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The run's Firebird server on 127.0.0.1, when .ci/run started one.
struct TcpServer {
    std::string host, user, password, folder;
};
inline std::optional<TcpServer> tcpServer() {
    const char* host = std::getenv("ZELVO_TEST_FB_HOST");
    const char* user = std::getenv("ZELVO_TEST_FB_USER");
    const char* password = std::getenv("ZELVO_TEST_FB_PASSWORD");
    const char* folder = std::getenv("ZELVO_TEST_FB_DIR");
    if (!host || !user || !password || !folder || !*host) return std::nullopt;
    return TcpServer{host, user, password, folder};
}

// "127.0.0.1/3051" -> 3051; the default port without one.
inline int portOf(const std::string& host) {
    const std::size_t slash = host.find('/');
    return slash == std::string::npos ? 3050 : std::stoi(host.substr(slash + 1));
}

inline std::string rightTrimmed(std::string v) {
    v.erase(v.find_last_not_of(' ') + 1);
    return v;
}

// Sorted, trailing blanks dropped, amounts in one form (the server keeps its own scale).
inline std::vector<std::string> comparable(std::vector<std::string> values,
                                           const std::string& field) {
    for (std::string& v : values) {
        v = rightTrimmed(v);
        if (field.starts_with("VALOR") && !v.empty()) v = std::to_string(std::stod(v));
    }
    std::sort(values.begin(), values.end());
    return values;
}

// The embedded engine's lock files for this test and the programs it runs, in a folder of
// their own: a process killed elsewhere on the machine (the crash tests stop engines dead) can
// leave the shared /tmp/firebird tables locked for every later process.
inline void privateFirebirdLock() {
    if (std::getenv("FIREBIRD_LOCK")) return;
    const fs::path folder =
        fs::temp_directory_path() / ("zelvo-faults-lock-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("FIREBIRD_LOCK", folder.c_str(), 1);
}

inline const std::string& localName(const std::string& component) {
    return data::findLocalTable(component)->tableName;
}

// The installation: <root>/SIS/FIRMA1 exports to the server, <root>/SIS/FIRMA2 imports from it.
class Installation {
  public:
    // On the run's server when `server` is given, else on an embedded database file.
    explicit Installation(int records, std::optional<TcpServer> server = std::nullopt)
        : server_(std::move(server)) {
        privateFirebirdLock();
        std::string pattern = (fs::temp_directory_path() / "zelvo-faults-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        origin = root / "SIS" / "FIRMA1";
        destination = root / "SIS" / "FIRMA2";
        ini = root / "ZELVOsincronismo.ini";
        ::setenv("ZELVO_DRIVE_ROOT", root.c_str(), 1);
        if (server_) {
            ::setenv("ZELVO_PASSWORD", server_->password.c_str(), 1);
            std::random_device random;
            database = server_->folder + "/faults-" + std::to_string(::getpid()) + "-" +
                       std::to_string(random()) + ".fdb";
            host = server_->host;
            const Ran schema = run(program("zelvo-sync") + " schema --database " +
                                       shellQuoted(server::databaseString(host, database)) +
                                       " --user " + shellQuoted(server_->user),
                                   root);
            if (schema.exitCode != 0) throw std::runtime_error("schema: " + schema.output);
        } else {
            ::unsetenv("ZELVO_PASSWORD");
            database = (root / "servidor.fdb").string();
            const Ran schema =
                run(program("zelvo-sync") + " schema --database " + shellQuoted(database), root);
            if (schema.exitCode != 0) throw std::runtime_error("schema: " + schema.output);
        }
        demo::DemoOptions options;
        options.root = root;
        options.configFile = ini;
        options.database = database;
        options.records = records;
        demo::generateDemo(options);
        if (server_) {
            // The run's server knows its test user, not the demonstration's.
            config::ConfigFile file(ini);
            config::Settings settings = *file.loadSettings();
            settings.connections[0].user = server_->user;
            file.saveSettings(settings);
        }
        capture();
    }
    ~Installation() {
        ::unsetenv("ZELVO_DRIVE_ROOT");
        ::unsetenv("ZELVO_PASSWORD");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Notes the origin's states and pending values that expectEveryRowOnce compares against
    // (again after a test changes the origin's records).
    void capture() {
        pending.clear();
        statesBefore.clear();
        for (const data::ServerTable& table : data::serverTables()) {
            const std::string& local = localName(table.exportLocalTable);
            const std::vector<std::string> states = demo::columnValues(origin, local, "ST_SINC");
            const std::vector<std::string> values =
                demo::columnValues(origin, local, demo::travellingField().at(table.name));
            for (std::size_t i = 0; i < values.size(); ++i)
                if (states[i].empty()) pending[table.name].push_back(values[i]);
            statesBefore[local] = states;
        }
    }

    // zelvo-sync export or import on connection 1, through `viaHost` when given.
    Ran sync(const std::string& verb, const std::string& viaHost = {}) const {
        std::string command =
            program("zelvo-sync") + " " + verb + " --connection 1 --config " + shellQuoted(ini);
        const std::string& h = viaHost.empty() ? host : viaHost;
        if (!h.empty()) command += " --host " + shellQuoted(h);
        return run(command, root);
    }

    server::ConnectionParams serverParams() const {
        server::ConnectionParams params;
        params.set("Database", server::databaseString(host, database));
        params.set("User_Name", server_ ? server_->user : std::string("SYSDBA"));
        if (server_) params.set("Password", server_->password);
        return params;
    }

    // The first column of a query's rows on the server, as text.
    std::vector<std::string> serverColumn(const std::string& sql) const {
        server::Connection connection(serverParams());
        connection.open();
        std::vector<std::string> values;
        {
            server::Query query(connection);
            query.addSql(sql);
            query.open();
            for (; !query.eof(); query.next()) values.push_back(query.field(0).asString());
            query.close();
        }
        connection.close();
        return values;
    }

    // The check every fault test ends with, after a run that completed: each record pending at
    // the start is on the server once and reads "S" locally, the other records kept their
    // state, every server row is marked received and is in each of its destination tables
    // once, and every index file of both folders agrees with its table.
    void expectEveryRowOnce() const {
        for (const data::ServerTable& table : data::serverTables()) {
            SCOPED_TRACE(table.name);
            const std::string& local = localName(table.exportLocalTable);
            const std::string& field = demo::travellingField().at(table.name);
            const std::vector<std::string> states = demo::columnValues(origin, local, "ST_SINC");
            const std::vector<std::string>& before = statesBefore.at(local);
            ASSERT_EQ(states.size(), before.size());
            for (std::size_t i = 0; i < states.size(); ++i)
                EXPECT_EQ(states[i], before[i].empty() ? "S" : before[i]) << "record " << i + 1;
            const std::vector<std::string> expected = comparable(pending.at(table.name), field);
            EXPECT_EQ(comparable(serverColumn("select " + field + " from " + table.name), field),
                      expected);
            EXPECT_EQ(serverColumn("select count(*) from " + table.name +
                                   " where st_sinc is distinct from 'S'"),
                      std::vector<std::string>{"0"});
            for (const std::string& component : table.importLocalTables) {
                const data::LocalTable& target = *data::findLocalTable(component);
                const std::string targetField = target.localOnly ? "VALOR" : field;
                EXPECT_EQ(comparable(demo::columnValues(destination, target.tableName, targetField),
                                     targetField),
                          comparable(pending.at(table.name), targetField))
                    << "in " << target.tableName;
            }
        }
        expectIndexesSound();
    }

    void expectIndexesSound() const {
        for (const fs::path& folder : {origin, destination}) {
            for (const data::LocalTable& local : data::localTables()) {
                std::vector<fs::path> indexes;
                for (const std::string& index : local.indexFiles)
                    indexes.push_back(folder / (index + ".cdx"));
                if (indexes.empty()) continue;  // a table kept in record order only
                const std::vector<std::string> faults =
                    xbase::checkTableIndexes(folder / (local.tableName + ".dbf"), indexes);
                EXPECT_TRUE(faults.empty())
                    << folder.filename() << "/" << local.tableName << ": " << faults.front();
            }
        }
    }

    // Every file of a folder with its bytes, to show a refused run changed nothing.
    static std::map<std::string, std::string> snapshot(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                files[entry.path().filename().string()] = readBytes(entry.path());
        return files;
    }

    fs::path root, origin, destination, ini;
    std::string database, host;
    // By server table, the travelling field of the origin's pending records; by local table,
    // every origin record's state before any run.
    std::map<std::string, std::vector<std::string>> pending;
    std::map<std::string, std::vector<std::string>> statesBefore;

  private:
    std::optional<TcpServer> server_;
};

}  // namespace zelvo::faults

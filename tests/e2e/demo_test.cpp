// The quick start's run on a small demonstration installation: generate it, create the server
// database, export, import, and check what each step left behind in the files and on the
// server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/catalogue.h"
#include "demo_installation.h"
#include "e2e_support.h"
#include "server/connection.h"
#include "server/query.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using namespace zelvo;
using namespace zelvo::e2e;

constexpr int kRecords = 7;

class DemoRun : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zelvo-demo-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        origin = root / "SIS" / "FIRMA1";
        destination = root / "SIS" / "FIRMA2";
        database = root / "servidor.fdb";
        ini = root / "ZELVOsincronismo.ini";
        ::setenv("ZELVO_DRIVE_ROOT", root.c_str(), 1);
        ::unsetenv("ZELVO_PASSWORD");
    }
    void TearDown() override {
        ::unsetenv("ZELVO_DRIVE_ROOT");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    Ran sync(const std::string& verb) {
        return run(
            std::string(ZELVO_SYNC_EXE) + " " + verb + " --connection 1 --config " + quoted(ini),
            root);
    }

    std::vector<std::string> serverColumn(const std::string& sql) {
        return e2e::serverColumn(database, sql);
    }

    fs::path root, origin, destination, database, ini;
};

TEST_F(DemoRun, ExportThenImportMovesEveryPendingRecordOnceAndKeepsIndexesSound) {
    Ran step = run(std::string(ZELVO_SYNC_EXE) + " schema --database " + quoted(database), root);
    ASSERT_EQ(step.exitCode, 0) << step.output;
    step =
        run(std::string(ZELVO_DEMO_EXE) + " --root " + quoted(root) + " --config " + quoted(ini) +
                " --database " + quoted(database) + " --records " + std::to_string(kRecords),
            root);
    ASSERT_EQ(step.exitCode, 0) << step.output;

    // The origin's states before the runs, and the travelling values of the pending records.
    std::map<std::string, std::vector<std::string>> statesBefore, pendingValues;
    for (const data::ServerTable& server : data::serverTables()) {
        const std::string table = data::findLocalTable(server.exportLocalTable)->tableName;
        statesBefore[table] = demo::columnValues(origin, table, "ST_SINC");
        const std::vector<std::string> values =
            demo::columnValues(origin, table, demo::travellingField().at(server.name));
        for (std::size_t i = 0; i < values.size(); ++i)
            if (statesBefore[table][i].empty()) pendingValues[server.name].push_back(values[i]);
        ASSERT_EQ(statesBefore[table].size(), std::size_t(kRecords)) << table;
        EXPECT_FALSE(pendingValues[server.name].empty()) << table << " has nothing pending";
        for (const char* state : {"S", "A"})
            EXPECT_NE(std::count(statesBefore[table].begin(), statesBefore[table].end(), state), 0)
                << table << " has no record in state " << state;
    }

    step = sync("export");
    ASSERT_EQ(step.exitCode, 0) << step.output;
    step = sync("import");
    ASSERT_EQ(step.exitCode, 0) << step.output;

    for (const data::ServerTable& server : data::serverTables()) {
        SCOPED_TRACE(server.name);
        const std::string table = data::findLocalTable(server.exportLocalTable)->tableName;
        const std::string& field = demo::travellingField().at(server.name);

        // The origin: pending records now read "S"; sent and changed ones are untouched.
        const std::vector<std::string> states = demo::columnValues(origin, table, "ST_SINC");
        ASSERT_EQ(states.size(), statesBefore[table].size());
        for (std::size_t i = 0; i < states.size(); ++i) {
            const std::string& before = statesBefore[table][i];
            EXPECT_EQ(states[i], before.empty() ? "S" : before) << "record " << i + 1;
        }

        // The server: each pending record once, every row marked received by the import.
        EXPECT_EQ(comparable(serverColumn("select " + field + " from " + server.name), field),
                  comparable(pendingValues[server.name], field));
        EXPECT_EQ(serverColumn("select count(*) from " + server.name +
                               " where st_sinc is distinct from 'S'"),
                  std::vector<std::string>{"0"});

        // The destination: each imported row once in every table it feeds.
        for (const std::string& component : server.importLocalTables) {
            const std::string target = data::findLocalTable(component)->tableName;
            const std::string targetField =
                data::findLocalTable(component)->localOnly ? "VALOR" : field;
            EXPECT_EQ(comparable(demo::columnValues(destination, target, targetField), targetField),
                      comparable(pendingValues[server.name], targetField))
                << "in " << target;
        }
    }

    // Every table and index file of both folders passes the index check.
    for (const fs::path& folder : {origin, destination}) {
        for (const data::LocalTable& local : data::localTables()) {
            std::string command = std::string(ZELVO_XBASE_EXE) + " check " +
                                  quoted(folder / (local.tableName + ".dbf"));
            for (const std::string& index : local.indexFiles)
                command += " " + quoted(folder / (index + ".cdx"));
            step = run(command, root);
            EXPECT_EQ(step.exitCode, 0)
                << folder.filename() << "/" << local.tableName << ": " << step.output;
        }
    }
}

}  // namespace

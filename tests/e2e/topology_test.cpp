// Installations as users have them: several companies sending to one server database with the
// same record codes, a company that sends on what it received, a database made by an earlier
// version and upgraded with rows waiting and rows already received, and a destination whose
// tables cannot hold some rows. Each run is the command line a user or a nightly job runs; at
// the end every pending record is once on each server it was sent to and once in each
// destination it was meant for, and every index file passes the check.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "data/catalogue.h"
#include "demo_installation.h"
#include "e2e_support.h"
#include "xbase/table.h"

namespace {

using namespace zelvo;
using namespace zelvo::e2e;

constexpr int kRecords = 7;

// Demonstration installations under one scratch folder: each a drive root holding an origin
// company SIS/FIRMA1, full of records, and an empty destination SIS/FIRMA2.
class Topology : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zelvo-topology-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        ::unsetenv("ZELVO_PASSWORD");
    }
    void TearDown() override {
        ::unsetenv("ZELVO_DRIVE_ROOT");
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    // A new installation at <scratch>/<name>; its configuration's connection 1 goes from its
    // FIRMA1 to its FIRMA2.
    fs::path installation(const std::string& name) {
        const fs::path root = scratch / name;
        demo::DemoOptions options;
        options.root = root;
        options.configFile = root / "ZELVOsincronismo.ini";
        options.database = (scratch / "unused.fdb").string();
        options.records = kRecords;
        demo::generateDemo(options);
        return root;
    }

    void createDatabase(const fs::path& database, const std::string& schemaFile = {}) {
        std::string command = std::string(ZELVO_SYNC_EXE) + " schema --database " + quoted(database);
        if (!schemaFile.empty()) command += " --schema " + quoted(fs::path(schemaFile));
        const Ran made = run(command, scratch);
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }

    // zelvo-sync `verb` on connection 1 of the installation at `root`, into `database`.
    Ran sync(const fs::path& root, const std::string& verb, const fs::path& database,
             const std::string& extra = {}) {
        ::setenv("ZELVO_DRIVE_ROOT", root.c_str(), 1);
        return run(std::string(ZELVO_SYNC_EXE) + " " + verb + " --connection 1 --config " +
                       quoted(root / "ZELVOsincronismo.ini") + " --database " + quoted(database) +
                       " " + extra,
                   scratch);
    }

    // Makes the installation's connection 1 go from its company `origin` to `destination`.
    void route(const fs::path& root, const std::string& origin, const std::string& destination) {
        config::ConfigFile file(root / "ZELVOsincronismo.ini");
        config::Settings settings = file.loadSettings().value();
        settings.connections[0].origin = origin;
        settings.connections[0].destination = destination;
        file.saveSettings(settings);
    }

    // The travelling values of the pending records of every exported table of a company folder.
    static std::map<std::string, std::vector<std::string>> pendingValues(const fs::path& folder) {
        std::map<std::string, std::vector<std::string>> values;
        for (const data::ServerTable& server : data::serverTables()) {
            const std::string table = data::findLocalTable(server.exportLocalTable)->tableName;
            const std::string& field = demo::travellingField().at(server.name);
            const std::vector<std::string> states = demo::columnValues(folder, table, "ST_SINC");
            const std::vector<std::string> all = demo::columnValues(folder, table, field);
            for (std::size_t i = 0; i < all.size(); ++i)
                if (states[i].empty()) values[server.name].push_back(all[i]);
        }
        return values;
    }

    // Every server table holds exactly `expected` of its travelling values, each row received.
    static void expectServerHolds(const fs::path& database,
                                  const std::map<std::string, std::vector<std::string>>& expected) {
        for (const data::ServerTable& server : data::serverTables()) {
            SCOPED_TRACE(server.name);
            const std::string& field = demo::travellingField().at(server.name);
            auto it = expected.find(server.name);
            const std::vector<std::string> want =
                it == expected.end() ? std::vector<std::string>{} : it->second;
            EXPECT_EQ(comparable(serverColumn(database, "select " + field + " from " + server.name),
                                 field),
                      comparable(want, field));
            EXPECT_EQ(serverColumn(database, "select count(*) from " + server.name +
                                                 " where st_sinc is distinct from 'S'"),
                      std::vector<std::string>{"0"});
        }
    }

    // Every table a destination receives holds exactly `expected` of the travelling values
    // (`onlyListed`: only the tables `expected` lists are looked at).
    static void expectDestinationHolds(
        const fs::path& folder, const std::map<std::string, std::vector<std::string>>& expected,
        bool onlyListed = false) {
        for (const data::ServerTable& server : data::serverTables()) {
            const std::string& field = demo::travellingField().at(server.name);
            auto it = expected.find(server.name);
            if (onlyListed && it == expected.end()) continue;
            const std::vector<std::string> want =
                it == expected.end() ? std::vector<std::string>{} : it->second;
            for (const std::string& component : server.importLocalTables) {
                const data::LocalTable* local = data::findLocalTable(component);
                const std::string targetField = local->localOnly ? "VALOR" : field;
                EXPECT_EQ(comparable(demo::columnValues(folder, local->tableName, targetField),
                                     targetField),
                          comparable(want, targetField))
                    << server.name << " in " << local->tableName;
            }
        }
    }

    void expectIndexesSound(const fs::path& folder) {
        for (const data::LocalTable& local : data::localTables()) {
            std::string command = std::string(ZELVO_XBASE_EXE) + " check " +
                                  quoted(folder / (local.tableName + ".dbf"));
            for (const std::string& index : local.indexFiles)
                command += " " + quoted(folder / (index + ".cdx"));
            const Ran checked = run(command, scratch);
            EXPECT_EQ(checked.exitCode, 0) << folder << "/" << local.tableName << ": "
                                           << checked.output;
        }
    }

    static std::map<std::string, std::vector<std::string>> twice(
        const std::map<std::string, std::vector<std::string>>& values) {
        std::map<std::string, std::vector<std::string>> doubled = values;
        for (auto& [table, list] : doubled) {
            const std::vector<std::string> once = list;
            list.insert(list.end(), once.begin(), once.end());
        }
        return doubled;
    }

    fs::path scratch;
};

// Two companies numbering their records alike send to one database; one import takes both.
TEST_F(Topology, TwoOriginsWithTheSameCodesShareOneDatabase) {
    const fs::path a = installation("a"), b = installation("b");
    const fs::path database = scratch / "server.fdb";
    createDatabase(database);
    const auto pending = pendingValues(a / "SIS" / "FIRMA1");
    ASSERT_EQ(pending, pendingValues(b / "SIS" / "FIRMA1"));

    for (const fs::path& origin : {a, b}) {
        const Ran exported = sync(origin, "export", database);
        EXPECT_EQ(exported.exitCode, 0) << exported.output;
    }
    const Ran imported = sync(a, "import", database);
    EXPECT_EQ(imported.exitCode, 0) << imported.output;

    expectServerHolds(database, twice(pending));
    expectDestinationHolds(a / "SIS" / "FIRMA2", twice(pending));
    for (const fs::path& folder : {a / "SIS" / "FIRMA1", b / "SIS" / "FIRMA1", a / "SIS" / "FIRMA2"})
        expectIndexesSound(folder);
}

// A company that received rows sends them on, as they are, into another database.
TEST_F(Topology, ADestinationSendsOnWhatItReceived) {
    const fs::path a = installation("a"), c = installation("c");
    const fs::path first = scratch / "first.fdb", second = scratch / "second.fdb";
    createDatabase(first);
    createDatabase(second);
    const auto pending = pendingValues(a / "SIS" / "FIRMA1");
    ASSERT_EQ(sync(a, "export", first).exitCode, 0);
    ASSERT_EQ(sync(a, "import", first).exitCode, 0);

    // FIRMA2 of a is now an origin: what it received waits there with a blank state. Its bank
    // movements arrived in SIBAN02 and SIBAN13, not in the SIBAN01 an export reads.
    route(a, "2", "3");
    const Ran sentOn = sync(a, "export", second);
    EXPECT_EQ(sentOn.exitCode, 0) << sentOn.output;
    auto travelled = pending;
    travelled.erase("SIBAN01");
    ASSERT_EQ(sync(c, "import", second).exitCode, 0);
    expectServerHolds(second, travelled);
    expectDestinationHolds(c / "SIS" / "FIRMA2", travelled);
    for (const fs::path& folder : {a / "SIS" / "FIRMA2", c / "SIS" / "FIRMA2"})
        expectIndexesSound(folder);
}

// A database of the earlier schema, keyed by the records' codes, with rows waiting and rows
// already received, is upgraded; a second company with the same codes then sends its rows.
TEST_F(Topology, AnUpgradedDatabaseKeepsItsRowsAndTakesASecondCompany) {
    const fs::path a = installation("a"), b = installation("b");
    const fs::path database = scratch / "earlier.fdb";
    createDatabase(database, std::string(ZELVO_FIXTURES_DIR) + "/server/earlier-schema.sql");
    const auto pending = pendingValues(a / "SIS" / "FIRMA1");

    ASSERT_EQ(sync(a, "export", database).exitCode, 0);
    const Ran customers = sync(a, "import", database, "--only CLIENTES");
    ASSERT_EQ(customers.exitCode, 0) << customers.output;
    EXPECT_NE(customers.output.find("zelvo-sync schema --upgrade"), std::string::npos)
        << customers.output;
    // Before the upgrade the second company's rows collide with the first's codes.
    const Ran refused = sync(b, "export", database, "--only CLIENTES");
    EXPECT_EQ(refused.exitCode, 3) << refused.output;

    const Ran upgraded =
        run(std::string(ZELVO_SYNC_EXE) + " schema --upgrade --database " + quoted(database),
            scratch);
    ASSERT_EQ(upgraded.exitCode, 0) << upgraded.output;
    EXPECT_NE(upgraded.output.find("CLIENTES: chave primária ID_SINC no lugar de (CODIGO_CLI)"),
              std::string::npos)
        << upgraded.output;
    const Ran again =
        run(std::string(ZELVO_SYNC_EXE) + " schema --upgrade --database " + quoted(database),
            scratch);
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("nada foi alterado"), std::string::npos) << again.output;

    const Ran second = sync(b, "export", database);
    EXPECT_EQ(second.exitCode, 0) << second.output;
    const Ran rest = sync(a, "import", database);
    EXPECT_EQ(rest.exitCode, 0) << rest.output;
    EXPECT_EQ(rest.output.find("schema --upgrade"), std::string::npos) << rest.output;
    expectServerHolds(database, twice(pending));
    expectDestinationHolds(a / "SIS" / "FIRMA2", twice(pending));
    expectIndexesSound(a / "SIS" / "FIRMA2");
}

// A destination whose entry codes are near their last six-digit number and whose customer name
// field is short: those rows are refused one by one and named, stay waiting on the server, and
// every other row is imported; a second run reports the same rows and copies nothing twice.
TEST_F(Topology, RowsADestinationCannotHoldAreRefusedAloneAndNamed) {
    const fs::path a = installation("a");
    const fs::path database = scratch / "server.fdb";
    createDatabase(database);
    const fs::path destination = a / "SIS" / "FIRMA2";
    {
        xbase::TableOptions options;
        options.indexFiles = data::findLocalTable("CTLANCAM")->indexFiles;
        xbase::Table entries(destination, "CTLANCAM", options);
        entries.open();
        entries.insert();
        entries.fieldByName("CODIGO_LC").setText("999998");
        entries.post();
        entries.close();
        std::vector<xbase::FieldSpec> fields =
            demo::localFields(*data::findLocalTable("IBDClientes"));
        for (xbase::FieldSpec& f : fields)
            if (f.name == "NOME_CLI") f.length = 4;
        for (const char* file : {"CLIENTES.dbf", "INDCODCL.cdx", "INDNOMCL.cdx", "INDFATCL.cdx",
                                 "INDCPFCL.cdx"})
            fs::remove(destination / file);
        demo::createLocalTable(destination, *data::findLocalTable("IBDClientes"), fields);
    }
    const auto pending = pendingValues(a / "SIS" / "FIRMA1");
    ASSERT_EQ(sync(a, "export", database).exitCode, 0);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE("run " + std::to_string(attempt));
        const Ran imported = sync(a, "import", database);
        EXPECT_EQ(imported.exitCode, 1) << imported.output;
        EXPECT_NE(imported.output.find("CTLANCAM -> CTLANCAM ID_SINC="), std::string::npos)
            << imported.output;
        EXPECT_NE(imported.output.find("CLIENTES -> CLIENTES ID_SINC="), std::string::npos)
            << imported.output;
        // One entry took 999999; the others would need a seventh digit. No customer name fits.
        EXPECT_EQ(serverColumn(database, "select count(*) from CTLANCAM where st_sinc = ' '"),
                  std::vector<std::string>{std::to_string(pending.at("CTLANCAM").size() - 1)});
        EXPECT_EQ(serverColumn(database, "select count(*) from CLIENTES where st_sinc = ' '"),
                  std::vector<std::string>{std::to_string(pending.at("CLIENTES").size())});
        EXPECT_EQ(demo::columnValues(destination, "CTLANCAM", "CODIGO_LC"),
                  (std::vector<std::string>{"999998", "999999"}));
        EXPECT_TRUE(demo::columnValues(destination, "CLIENTES", "CODIGO_CLI").empty());
        auto others = pending;
        others.erase("CTLANCAM");
        others.erase("CLIENTES");
        expectDestinationHolds(destination, others, true);
    }
    expectIndexesSound(destination);
}

}  // namespace

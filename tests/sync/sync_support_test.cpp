#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/error.h"
#include "sync/batch.h"
#include "sync/data_folder.h"
#include "sync/run_log.h"

namespace zelvo::sync {
namespace {

namespace fs = std::filesystem;

fs::path freshFolder(const std::string& name) {
    fs::path folder =
        fs::temp_directory_path() / ("zelvo-sync-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(BatchSize, GrowsWithTheRowsToMove) {
    struct Case {
        long long rows;
        int batch;
    };
    for (const Case& c :
         {Case{0, 3}, Case{7, 3}, Case{20, 3}, Case{21, 5}, Case{50, 5}, Case{51, 8}, Case{100, 8},
          Case{101, 15}, Case{500, 15}, Case{501, 20}, Case{1000000, 20}}) {
        EXPECT_EQ(batchSize(c.rows), c.batch) << c.rows << " rows";
    }
}

// Commits of a large table: a fixed group would commit 100 times for 100,000 rows, each commit
// rewriting more index pages as the table grows; growing groups keep the count low and every
// group within its bounds. A size the user chose is kept whatever the rows done.
TEST(BatchSize, GroupsBetweenCommitsGrowWithTheTableUnlessChosen) {
    std::size_t done = 0, groups = 0;
    while (done < 100000) {
        const std::size_t rows = rowsForNextGroup(done, 0);
        EXPECT_GE(rows, kDefaultRowsPerCommit) << done;
        EXPECT_LE(rows, kMaxRowsPerCommit) << done;
        done += rows;
        ++groups;
    }
    EXPECT_LT(groups, 25u);
    EXPECT_EQ(rowsForNextGroup(0, 0), kDefaultRowsPerCommit);
    EXPECT_EQ(rowsForNextGroup(10000000, 0), kMaxRowsPerCommit);
    for (std::size_t done : {0u, 5000u, 10000000u}) EXPECT_EQ(rowsForNextGroup(done, 3), 3u);
}

TEST(DataFolder, IsTheDriveRootProductAndCompany) {
    fs::path root = freshFolder("root");
    ::setenv("ZELVO_DRIVE_ROOT", root.c_str(), 1);
    EXPECT_EQ(companyFolder("/opt/zelvo/bin", Product::Tovali, "12"), root / "SIS" / "FIRMA12");
    EXPECT_EQ(companyFolder("/opt/zelvo/bin", Product::Mirute, "12"), root / "MIRU" / "FIRMA12");
    EXPECT_EQ(companyFolder("/x", Product::Tovali, ""), root / "SIS" / "FIRMA");
    ::unsetenv("ZELVO_DRIVE_ROOT");
    EXPECT_EQ(driveRoot("/opt/zelvo/bin"), fs::path("/"));
}

TEST(DataFolder, RefusesACompanyCodeThatLeavesTheProductFolder) {
    for (const char* suffix : {"../../etc", "1/2", "1\\2", "..", "C:"}) {
        EXPECT_THROW(companyFolder("/x", Product::Tovali, suffix), Error) << suffix;
    }
}

TEST(DataFolder, FindsFilesWithoutRegardToCase) {
    fs::path folder = freshFolder("case");
    std::ofstream(folder / "ctlancam.DBF") << "x";
    fs::create_directories(folder / "COB2.dbf");  // a folder is not a table file
    EXPECT_TRUE(hasFile(folder, "CTLANCAM.dbf"));
    EXPECT_FALSE(hasFile(folder, "COB2.dbf"));
    EXPECT_FALSE(hasFile(folder, "SIBOLETO.dbf"));
    EXPECT_FALSE(hasFile(folder / "missing", "CTLANCAM.dbf"));
    std::ofstream(folder / "CTLANCAM.DBF") << "x";  // two spellings still mean the file is there
    EXPECT_TRUE(hasFile(folder, "CTLANCAM.dbf"));

    xbase::MemoryFolder memory;
    memory.add("ctlancam.DBF", {'x'});
    EXPECT_TRUE(hasFile(memory, "CTLANCAM.dbf"));
    EXPECT_FALSE(hasFile(memory, "COB2.dbf"));
}

TEST(RunLog, AppendsWindows1252LinesAndRefusesAnUnwritableFile) {
    fs::path folder = freshFolder("log");
    fs::path log = folder / kExportLogName;
    appendRunLog(log, {"Exportação", "1"});
    appendRunLog(log, {"2"});
    std::ifstream in(log, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "Exporta\xE7\xE3o\r\n1\r\n2\r\n");

    fs::create_directories(folder / "isdir");
    EXPECT_THROW(appendRunLog(folder / "isdir", {"x"}), Error);
}

// A run's record: heading, facts indented under it, the lines, the end message and a blank line;
// a character the log's code page lacks costs only itself.
TEST(RunLog, RecordKeepsItsPartsInOrder) {
    RunLogRecord record;
    record.heading = "Exportação iniciada em 02/04/2013 08:15";
    record.addFact("Conexão", "1");
    record.addFact("Pasta", "/dados/FIRMA12\u4e2d");
    record.lines = {"CLIENTES - registros copiados: 2", "CLIENTES registro 3: recusado"};
    record.endMessage = "Exportação concluída com sucesso!";
    fs::path log = freshFolder("record") / kExportLogName;
    appendRunRecord(log, record);
    std::ifstream in(log, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(),
              "Exporta\xE7\xE3o iniciada em 02/04/2013 08:15\r\n  Conex\xE3o: 1\r\n"
              "  Pasta: /dados/FIRMA12???\r\nCLIENTES - registros copiados: 2\r\n"
              "CLIENTES registro 3: recusado\r\nExporta\xE7\xE3o conclu\xED"
              "da com sucesso!\r\n\r\n");
}

}  // namespace
}  // namespace zelvo::sync

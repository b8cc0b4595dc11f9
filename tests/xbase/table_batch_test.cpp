// Batches of appends: records collected in memory reach the table before anything reads it
// and before the index files change; nobody else appends meanwhile; a batch that dies at any
// write leaves files the index check accepts or reports.
#include <gtest/gtest.h>

#include <map>

#include "xbase/table.h"
#include "xbase/table_create.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

std::shared_ptr<MemoryFolder> indexedTable(int records) {
    auto folder = std::make_shared<MemoryFolder>();
    TableSpec tableSpec;
    tableSpec.format = TableFormat::VisualFoxPro;
    tableSpec.structuralIndex = true;
    tableSpec.fields = {{"ID", 'I', 0, 0, false, true}, {"NOME", 'C', 16}, {"DIA", 'D'}, {"OBS", 'M'}};
    createTable(*folder, "LOTE", tableSpec);
    Table t(folder, "LOTE");
    t.open();
    auto& index = *t.indexes()[0].file;
    index.createTag({"NOME", "UPPER(NOME)", "", false, false, false}, t.recordScan());
    index.createTag({"DIANOME", "DTOS(DIA)+NOME", "", false, false, false}, t.recordScan());
    index.createTag({"ID", "ID", "", false, false, true}, t.recordScan());
    for (int i = 0; i < records; ++i) {
        t.insert();
        t.fieldByName("NOME").setText("old " + std::to_string(i));
        t.post();
    }
    return folder;
}

std::vector<std::string> checkAll(Table& table) {
    std::vector<std::string> faults;
    for (auto& index : table.indexes()) {
        for (auto& f : index.file->check(table.recordScan())) faults.push_back(f);
    }
    return faults;
}

void addRecord(Table& t, int i) {
    t.insert();
    t.fieldByName("NOME").setText("n" + std::to_string(i * 7919 % 10007));
    t.fieldByName("DIA").setDate(addDays(Date{2020, 1, 1}, i % 400));
    if (i % 50 == 0) t.fieldByName("OBS").setText("memo of " + std::to_string(i));
    t.post();
}

TEST(TableBatch, RecordsAreReadableAndEditableInsideTheBatch) {
    auto folder = indexedTable(3);
    Table t(folder, "LOTE");
    t.open();
    {
        Table::Batch batch(t);
        for (int i = 1; i <= 3000; ++i) addRecord(t, i);
        EXPECT_EQ(t.recordCount(), 3003u);
        EXPECT_EQ(t.fieldByName("ID").asInteger(), 3003) << "browsing on the last record";
        Record r = t.readRecord(1503);
        EXPECT_EQ(r.text(r.fieldIndex("NOME")), "n" + std::to_string(1500 * 7919 % 10007));
        EXPECT_EQ(r.text(r.fieldIndex("OBS")), "memo of 1500");
        ASSERT_TRUE(t.goTo(2000));
        t.edit();
        t.fieldByName("NOME").setText("edited in batch");
        t.post();
        for (int i = 3001; i <= 3500; ++i) addRecord(t, i);
        batch.commit();
    }
    EXPECT_EQ(t.recordCount(), 3503u);
    EXPECT_TRUE(checkAll(t).empty());
    t.close();

    Table again(folder, "LOTE");
    again.open();
    ASSERT_TRUE(again.goTo(2000));
    EXPECT_EQ(again.fieldByName("NOME").asText(), "edited in batch");
    EXPECT_EQ(again.readRecord(3503).text(0), "3503") << "autoincrement went on";
    auto entries = again.indexes()[0].file->entries("NOME");
    EXPECT_EQ(entries.size(), 3503u);
}

TEST(TableBatch, ARefusedRecordLeavesTheRestOfTheBatch) {
    auto folder = indexedTable(5);
    Table t(folder, "LOTE");
    t.open();
    {
        Table::Batch batch(t);
        addRecord(t, 1);
        t.insert();
        t.fieldByName("ID").setInteger(3);  // record 3 has it: the candidate tag refuses
        t.fieldByName("NOME").setText("repeated");
        EXPECT_THROW(t.post(), KeyViolationError);
        t.cancel();
        addRecord(t, 2);
        batch.commit();
    }
    EXPECT_EQ(t.recordCount(), 7u);
    EXPECT_TRUE(checkAll(t).empty());
    int repeated = 0;
    t.scan([&](const Record& r) { repeated += r.text(1) == "repeated"; });
    EXPECT_EQ(repeated, 0);
}

TEST(TableBatch, NobodyElseAppendsWhileABatchRuns) {
    auto folder = indexedTable(1);
    Table mine(folder, "LOTE");
    mine.open();
    TableOptions quick;
    quick.lockWait = std::chrono::milliseconds(30);
    Table other(folder, "LOTE", quick);
    other.open();
    {
        Table::Batch batch(mine);
        addRecord(mine, 1);
        other.insert();
        other.fieldByName("NOME").setText("other");
        EXPECT_THROW(other.post(), LockConflictError);
        batch.commit();
    }
    other.post();
    EXPECT_EQ(other.recordCount(), 3u);
    EXPECT_EQ(other.fieldByName("NOME").asText(), "other");
    EXPECT_TRUE(checkAll(other).empty());
}

TEST(TableBatch, ClosingTheTableEndsTheBatchInOrder) {
    auto folder = indexedTable(0);
    auto t = std::make_unique<Table>(folder, "LOTE");
    t->open();
    Table::Batch batch(*t);
    for (int i = 1; i <= 100; ++i) addRecord(*t, i);
    t->close();
    batch.commit();  // nothing left to do
    Table again(folder, "LOTE");
    again.open();
    EXPECT_EQ(again.recordCount(), 100u);
    EXPECT_TRUE(checkAll(again).empty());
}

TEST(TableBatch, DyingAtEveryWriteOfABatchLeavesFilesTheCheckAcceptsOrReports) {
    auto base = indexedTable(20);
    const Snapshot before = snapshot(*base);
    auto fresh = [&] { return restore(before); };
    auto runBatch = [](Table& t) {
        Table::Batch batch(t);
        for (int i = 1; i <= 200; ++i) addRecord(t, i);
        batch.commit();
    };
    std::vector<std::vector<std::string>> clean;
    int writes = 0;
    {
        auto folder = fresh();
        Table t(folder, "LOTE");
        t.open();
        const int before = folder->faults().writeCount();
        runBatch(t);
        writes = folder->faults().writeCount() - before;
        t.scan([&](const Record& r) {
            std::vector<std::string> texts;
            for (int i = 0; i < 4; ++i) texts.push_back(r.text(i));
            clean.push_back(texts);
        });
    }
    ASSERT_GT(writes, 3);
    int untouched = 0, complete = 0, reported = 0;
    for (int k = 1; k <= writes; ++k) {
        SCOPED_TRACE("failing from write " + std::to_string(k));
        auto folder = fresh();
        {
            Table t(folder, "LOTE");
            t.open();
            folder->faults().failFromWrite(k);
            EXPECT_THROW(runBatch(t), Error);
        }
        folder->faults().clear();
        Table t(folder, "LOTE");
        t.open();
        const std::uint32_t count = t.recordCount();
        ASSERT_TRUE(count == 20 || count == 220) << count;
        std::vector<std::vector<std::string>> now;
        t.scan([&](const Record& r) {
            std::vector<std::string> texts;
            for (int i = 0; i < 4; ++i) texts.push_back(r.text(i));
            now.push_back(texts);
        });
        EXPECT_TRUE(std::equal(now.begin(), now.end(), clean.begin()))
            << "records differ from a clean run";
        if (!checkAll(t).empty())
            ++reported;
        else if (count == 220)
            ++complete;
        else
            ++untouched;
    }
    EXPECT_GT(untouched, 0);
    EXPECT_GT(reported, 0);
    std::printf("[ batch    ] %d writes; untouched %d, complete %d, reported %d\n", writes,
                untouched, complete, reported);
}

}  // namespace
}  // namespace zelvo::xbase

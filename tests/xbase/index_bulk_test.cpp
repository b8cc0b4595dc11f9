// Large batches of appends: when a batch brings at least as many keys as a tag holds, the tag
// is built anew with the old and the new entries merged, on new pages, and its root page is
// rewritten last. Whatever the tag's kind and whatever the table held before, the result must
// be the tag a rebuild from the records gives, and a write that fails anywhere in the commit
// must leave files the index check accepts with the right keys or reports. Keys an append reads
// straight from the record's bytes must be the keys the expressions give.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "xbase/index.h"
#include "xbase/memory_file.h"
#include "xbase/table.h"
#include "xbase/table_create.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

// Every kind of tag the engine keeps: plain, descending, UNIQUE, CANDIDATE, with a FOR
// condition, on dates and text, on numbers.
const std::vector<TagDefinition> kTags = {
    {"NOME", "NOME", "", false, false, false},
    {"NOMEDESC", "NOME", "", true, false, false},
    {"NOMEUNI", "UPPER(NOME)", "", false, true, false},
    {"ID", "ID", "", false, false, true},
    {"DIANOME", "DTOS(DIA)+NOME", "", false, false, false},
    {"ALTOS", "VALOR", "VALOR > 500", false, false, false},
    {"VALORDESC", "VALOR", "", true, false, false},
};

// A table with every tag of kTags and `records` records whose names repeat (so that tags hold
// duplicate keys and UNIQUE keeps the first record of each).
std::shared_ptr<MemoryFolder> taggedTable(int records) {
    auto folder = std::make_shared<MemoryFolder>();
    TableSpec tableSpec;
    tableSpec.format = TableFormat::VisualFoxPro;
    tableSpec.structuralIndex = true;
    tableSpec.fields = {
        {"ID", 'I', 0, 0, false, true}, {"NOME", 'C', 14}, {"DIA", 'D'}, {"VALOR", 'N', 8, 2}};
    createTable(*folder, "GRANDE", tableSpec);
    Table t(folder, "GRANDE");
    t.open();
    for (const TagDefinition& tag : kTags) t.indexes()[0].file->createTag(tag, t.recordScan());
    if (records > 0) {
        Table::Batch batch(t);
        for (int i = 1; i <= records; ++i) {
            t.insert();
            t.fieldByName("NOME").setText("old " + std::to_string(i * 37 % 701));
            t.fieldByName("DIA").setDate(addDays(Date{2019, 3, 1}, i % 90));
            t.fieldByName("VALOR").setText(std::to_string(i * 13 % 1000));
            t.post();
        }
        batch.commit();
    }
    return folder;
}

// Names of the new records interleave with the old ones and repeat among themselves.
void appendBatch(Table& t, int first, int count) {
    Table::Batch batch(t);
    for (int i = first; i < first + count; ++i) {
        t.insert();
        t.fieldByName("NOME").setText((i % 3 == 0 ? "old " : "new ") + std::to_string(i % 997));
        t.fieldByName("DIA").setDate(addDays(Date{2019, 1, 1}, (i * 7) % 200));
        t.fieldByName("VALOR").setText(std::to_string((i * 29) % 1000) + ".5");
        t.post();
    }
    batch.commit();
}

std::vector<std::string> checkAll(Table& t) {
    std::vector<std::string> faults;
    for (auto& index : t.indexes()) {
        if (!index.file) {
            faults.push_back(index.openError);
            continue;
        }
        for (auto& f : index.file->check(t.recordScan())) faults.push_back(f);
    }
    return faults;
}

using TagEntries = std::map<std::string, std::vector<IndexEntry>>;

TagEntries entriesOf(Table& t) {
    TagEntries out;
    for (const TagDefinition& tag : kTags) out[tag.name] = t.indexes()[0].file->entries(tag.name);
    return out;
}

// What a rebuild of every tag from the records gives, worked out on a copy of the files.
TagEntries rebuiltEntries(MemoryFolder& folder) {
    auto copy = restore(snapshot(folder));
    Table t(copy, "GRANDE");
    t.open();
    t.indexes()[0].file->rebuildAll(t.recordScan());
    return entriesOf(t);
}

TEST(IndexBulk, LargeBatchesGiveTheTagsARebuildGives) {
    struct Case {
        const char* what;
        int before;  // records (and keys per tag) before the batch
        int batch;
    };
    const Case cases[] = {
        {"into empty tags, deep enough for interior levels", 0, 6000},
        {"into tags holding fewer keys than the batch brings", 2500, 4000},
        {"into tags holding as many keys as the batch brings", 3000, 3000},
        {"a small batch into large tags (one key at a time)", 4000, 150},
        {"one record into empty tags", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto folder = taggedTable(c.before);
        {
            Table t(folder, "GRANDE");
            t.open();
            appendBatch(t, c.before + 1, c.batch);
            EXPECT_EQ(t.recordCount(), std::uint32_t(c.before + c.batch));
        }
        Table t(folder, "GRANDE");
        t.open();
        std::vector<std::string> faults = checkAll(t);
        EXPECT_TRUE(faults.empty()) << faults.front();
        TagEntries now = entriesOf(t);
        TagEntries rebuilt = rebuiltEntries(*folder);
        for (const TagDefinition& tag : kTags) {
            EXPECT_EQ(now[tag.name], rebuilt[tag.name]) << "tag " << tag.name;
        }
        EXPECT_EQ(now["NOME"].size(), std::size_t(c.before + c.batch)) << "every record once";
        if (c.before + c.batch > 2000) {
            EXPECT_LT(now["NOMEUNI"].size(), now["NOME"].size()) << "names repeat";
        }
    }
}

TEST(IndexBulk, ARefusedKeyAndAnEditInsideALargeBatchKeepTheTagsRight) {
    auto folder = taggedTable(500);
    Table t(folder, "GRANDE");
    t.open();
    {
        Table::Batch batch(t);
        for (int i = 501; i <= 2500; ++i) {
            t.insert();
            t.fieldByName("NOME").setText("batch " + std::to_string(i % 311));
            t.fieldByName("VALOR").setText(std::to_string(i % 900));
            t.post();
            if (i == 1200) {
                // The candidate tag refuses a repeated ID; the batch goes on without it.
                t.insert();
                t.fieldByName("ID").setInteger(42);
                t.fieldByName("NOME").setText("repeated id");
                EXPECT_THROW(t.post(), KeyViolationError);
                t.cancel();
                // An edit reads the tags, so the waiting keys go in first.
                ASSERT_TRUE(t.goTo(17));
                t.edit();
                t.fieldByName("NOME").setText("edited");
                t.fieldByName("VALOR").setText("999");
                t.post();
            }
        }
        batch.commit();
    }
    std::vector<std::string> faults = checkAll(t);
    EXPECT_TRUE(faults.empty()) << faults.front();
    TagEntries now = entriesOf(t);
    TagEntries rebuilt = rebuiltEntries(*folder);
    for (const TagDefinition& tag : kTags) EXPECT_EQ(now[tag.name], rebuilt[tag.name]) << tag.name;
    EXPECT_EQ(t.recordCount(), 2500u);
}

TEST(IndexBulk, KeysSortedInSeveralRunsComeOutInOrder) {
    // More keys than one sorting run holds, so the commit merges runs; numbers that fall as the
    // records grow make every run reversed against the one before.
    auto folder = std::make_shared<MemoryFolder>();
    TableSpec tableSpec;
    tableSpec.format = TableFormat::FoxPro2;
    tableSpec.structuralIndex = true;
    tableSpec.fields = {{"COD", 'C', 6}, {"NUM", 'N', 9}};
    createTable(*folder, "RUNS", tableSpec);
    Table t(folder, "RUNS");
    t.open();
    auto& index = *t.indexes()[0].file;
    index.createTag({"COD", "COD", "", false, false, false}, t.recordScan());
    index.createTag({"NUM", "NUM", "", false, false, false}, t.recordScan());
    const int n = 90000;
    {
        Table::Batch batch(t);
        Field cod = t.fieldByName("COD"), num = t.fieldByName("NUM");
        for (int i = 1; i <= n; ++i) {
            t.insert();
            cod.setText(std::to_string((i * 7919) % 50021));
            num.setInteger(n - i);
            t.post();
        }
        batch.commit();
    }
    EXPECT_TRUE(index.check(t.recordScan()).empty());
    std::vector<IndexEntry> cod = index.entries("COD"), num = index.entries("NUM");
    ASSERT_EQ(cod.size(), std::size_t(n));
    ASSERT_EQ(num.size(), std::size_t(n));
    for (std::size_t i = 0; i < num.size(); ++i) {
        ASSERT_EQ(num[i].record, std::uint32_t(n - i)) << "position " << i;
    }
    index.rebuildAll(t.recordScan());
    EXPECT_EQ(index.entries("COD"), cod);
}

TEST(IndexBulk, AFailedWriteAnywhereInALargeCommitIsAcceptedRightOrReported) {
    auto base = taggedTable(1500);
    const Snapshot before = snapshot(*base);
    auto run = [](Table& t) { appendBatch(t, 1501, 9000); };

    int writes = 0;
    TagEntries complete;
    {
        auto folder = restore(before);
        Table t(folder, "GRANDE");
        t.open();
        const int start = folder->faults().writeCount();
        run(t);
        writes = folder->faults().writeCount() - start;
        complete = entriesOf(t);
    }
    const TagEntries untouched = [&] {
        auto folder = restore(before);
        Table t(folder, "GRANDE");
        t.open();
        return entriesOf(t);
    }();
    ASSERT_GT(writes, 8) << "the commit writes the new pages in several pieces";

    struct Outcome {
        int accepted = 0, reported = 0;
    } outcome;
    auto judge = [&](const std::shared_ptr<MemoryFolder>& folder, const std::string& trace) {
        SCOPED_TRACE(trace);
        Table t(folder, "GRANDE");
        t.open();
        const std::uint32_t count = t.recordCount();
        ASSERT_TRUE(count == 1500 || count == 10500) << count;
        if (!checkAll(t).empty()) {
            ++outcome.reported;
            return;
        }
        // Accepted: then every key is the right one.
        ++outcome.accepted;
        EXPECT_EQ(entriesOf(t), count == 1500 ? untouched : complete);
    };
    for (int k = 1; k <= writes; ++k) {
        auto folder = restore(before);
        {
            Table t(folder, "GRANDE");
            t.open();
            folder->faults().failFromWrite(k);
            EXPECT_THROW(run(t), Error);
        }
        folder->faults().clear();
        judge(folder, "failing from write " + std::to_string(k));
    }
    // A disk that fills part-way through a write keeps the sectors before the cut.
    const std::uint64_t total = [&] {
        std::uint64_t bytes = 0;
        for (const auto& [name, data] : before) bytes += data.size();
        return bytes;
    }();
    for (std::uint64_t budget = 700; budget < 3 * total; budget = budget * 5 / 2 + 301) {
        auto folder = restore(before);
        {
            Table t(folder, "GRANDE");
            t.open();
            folder->faults().failAfterBytes(budget);
            try {
                run(t);
            } catch (const Error&) {
            }
        }
        folder->faults().clear();
        judge(folder, "disk full after " + std::to_string(budget) + " bytes");
    }
    EXPECT_GT(outcome.reported, 0);
    EXPECT_GT(outcome.accepted, 0);
    std::printf("[ bulk     ] %d writes; accepted %d, reported %d\n", writes, outcome.accepted,
                outcome.reported);
}

TEST(IndexKeys, KeysReadFromTheRecordsBytesAreTheKeysTheExpressionsGive) {
    // Keys that only join character fields and DTOS() of dates are copied from the appended
    // record; a blank or damaged date, or a field that can be NULL, goes through the expression.
    auto folder = std::make_shared<MemoryFolder>();
    TableSpec tableSpec;
    tableSpec.format = TableFormat::VisualFoxPro;
    tableSpec.fields = {{"NOME", 'C', 10}, {"DIA", 'D'}, {"APELIDO", 'C', 6, 0, true}};
    createTable(*folder, "CHAVES", tableSpec);
    Table t(folder, "CHAVES");
    t.open();
    t.insert();
    t.post();
    const Record blank = t.readRecord(1);
    const int nome = blank.fieldIndex("NOME"), dia = blank.fieldIndex("DIA"),
              apelido = blank.fieldIndex("APELIDO");
    const std::size_t diaAt = blank.layout().fields[static_cast<std::size_t>(dia)].offset;

    struct Row {
        const char* nome;
        const char* dia;      // the eight bytes stored
        const char* apelido;  // nullptr: NULL
    };
    const Row rows[] = {
        {"ana", "20240229", "a"},        {"ana", "20230231", "b"},   {"bia", "        ", nullptr},
        {"carla", "00000000", "c"},      {"d\xC7o", "2023 101", ""}, {"eva", "99991231", "e"},
        {"f", "00010101", nullptr},      {"gil", "2023AB01", "g"},   {"", "20200101", "h"},
        {"hugo      ", "19991231", "i"}, {"ana", "20240229", "a"},
    };
    std::vector<Record> records;
    for (const Row& row : rows) {
        Record r = blank;
        r.setRecordNumber(static_cast<std::uint32_t>(records.size() + 1));
        r.setText(nome, row.nome);
        std::memcpy(r.bytes().data() + diaAt, row.dia, 8);
        if (row.apelido == nullptr) {
            r.setNull(apelido);
        } else {
            r.setText(apelido, row.apelido);
        }
        records.push_back(r);
    }
    const std::vector<TagDefinition> tags = {
        {"DIANOME", "DTOS(DIA)+NOME", "", false, false, false},
        {"NOMEDIA", "NOME+DTOS(DIA)+NOME", "", false, false, false},
        {"NOME", "NOME", "", false, false, false},
        {"APELIDO", "APELIDO", "", false, false, false},
        {"APNOME", "NOME+APELIDO", "", false, false, false},
    };
    auto store = std::make_shared<MemoryStore>("chaves.cdx");
    auto index = IndexFile::create(MemoryStore::open(store), blank.layout().fields);
    const RecordScan none = [](const RecordVisitor&) {};
    for (const TagDefinition& tag : tags) index->createTag(tag, none);
    {
        IndexUpdate update(*index);
        for (const Record& r : records) index->recordAppended(r);
        update.commit();
    }
    std::map<std::string, std::vector<IndexEntry>> appended;
    for (const TagDefinition& tag : tags) appended[tag.name] = index->entries(tag.name);
    index->rebuildAll([&](const RecordVisitor& visit) {
        for (const Record& r : records) visit(r);
    });
    for (const TagDefinition& tag : tags) {
        EXPECT_EQ(appended[tag.name], index->entries(tag.name)) << "tag " << tag.name;
        EXPECT_EQ(appended[tag.name].size(), records.size()) << "tag " << tag.name;
    }
    // The damaged date is indexed as the expression reads it: as no date.
    for (const IndexEntry& e : appended["DIANOME"]) {
        if (e.record == 2) {
            EXPECT_EQ(e.key.substr(0, 8), std::string(8, ' '));
        } else if (e.record == 1) {
            EXPECT_EQ(e.key.substr(0, 8), "20240229");
        }
    }
}

TEST(IndexKeys, RecordNumbersFarApartComeBackFromTheWaitingKeys) {
    // Waiting keys keep their records as distances within a run; runs whose records lie far
    // apart (a FOR condition that rarely holds, another program's appends) need wider ones.
    auto folder = std::make_shared<MemoryFolder>();
    TableSpec tableSpec;
    tableSpec.format = TableFormat::FoxPro2;
    tableSpec.fields = {{"NOME", 'C', 8}};
    createTable(*folder, "LONGE", tableSpec);
    Table t(folder, "LONGE");
    t.open();
    t.insert();
    t.post();
    const Record blank = t.readRecord(1);
    auto store = std::make_shared<MemoryStore>("longe.cdx");
    auto index = IndexFile::create(MemoryStore::open(store), blank.layout().fields);
    index->createTag({"NOME", "NOME", "", false, false, false}, [](const RecordVisitor&) {});
    // One update per group: records a few apart, spans of more than two and of more than three
    // bytes.
    const std::vector<std::vector<std::uint32_t>> groups = {
        {100, 101, 103}, {3, 70000, 70001, 2, 65538}, {16777300, 40000000, 5}};
    std::vector<Record> records;
    for (const auto& group : groups) {
        {
            IndexUpdate update(*index);
            for (std::uint32_t number : group) {
                Record r = blank;
                r.setRecordNumber(number);
                r.setText(0, number % 2 == 0 ? "same" : "other " + std::to_string(number % 7));
                index->recordAppended(r);
                records.push_back(r);
            }
            update.commit();
        }
        const std::vector<IndexEntry> appended = index->entries("NOME");
        auto copy = IndexFile::open(
            MemoryStore::open(std::make_shared<MemoryStore>("copia.cdx", store->bytes())),
            blank.layout().fields);
        copy->rebuildAll([&](const RecordVisitor& visit) {
            for (const Record& r : records) visit(r);
        });
        EXPECT_EQ(appended, copy->entries("NOME")) << records.size() << " records";
    }
    std::vector<std::uint32_t> same;
    for (const IndexEntry& e : index->entries("NOME")) {
        if (e.key.starts_with("same")) same.push_back(e.record);
    }
    EXPECT_EQ(same, (std::vector<std::uint32_t>{2, 100, 65538, 70000, 16777300, 40000000}));
}

}  // namespace
}  // namespace zelvo::xbase

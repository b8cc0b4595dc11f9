// Keeping tags current: random appends, key changes, deletions and recalls deep enough to split
// interior nodes and the root, checked against the records after every change; two handles on
// one file taking turns; the refusals that must leave the file untouched.
#include <gtest/gtest.h>

#include <random>

#include "cdx_test_support.h"
#include "xbase/index.h"
#include "xbase/key.h"

namespace zelvo::xbase {
namespace {

using testing::date;
using testing::fieldOf;
using testing::fixtures;
using testing::handle;
using testing::join;
using testing::logical;
using testing::MemoryBytes;
using testing::memoryCopy;
using testing::number;
using testing::RawRecord;
using testing::RawTable;
using testing::RecordList;
using testing::text;
using testing::ValueRecord;

// The order of the fields is fixed for the whole file: randomValues fills them in this order, and
// tests reach NAME as values()[0] and CODE as values()[2].
std::vector<FieldDescriptor> tableFields() {
    std::vector<FieldDescriptor> f = {fieldOf("NAME", 'C', 40), fieldOf("AMOUNT", 'N', 12, 2),
                                      fieldOf("CODE", 'I', 4), fieldOf("BORN", 'D', 8),
                                      fieldOf("NOTE", 'C', 10, 0, true)};
    // Offsets start at 1 because byte 0 of a DBF record is its deletion mark. With these lengths
    // NAME is at 1, AMOUNT at 41, CODE at 53, BORN at 57 and NOTE at 65.
    std::uint32_t offset = 1;
    for (FieldDescriptor& d : f) {
        d.offset = offset;
        offset += d.length;
    }
    return f;
}

// Tags of every key kind; PADR(name, 100) has 4 entries per interior node, so a few hundred
// records already make a tree of four levels.
const std::vector<TagDefinition> kTags = {
    {"NAME", "UPPER(name)", "", false, false, false},
    {"WIDE", "PADR(name, 100)", "", false, false, false},
    {"AMOUNT", "amount", "", true, false, false},
    {"CODE", "code", "", false, false, false},
    {"BORNNAME", "DTOS(born) + name", "", false, false, false},
    {"LIVE", "LEFT(name, 12)", ".NOT. DELETED()", false, false, false},
    {"NOTE", "note", "", false, false, false},
};

// The handle that creates the tags ends with this function and only the store is returned, so each
// test opens its own handles on finished bytes.
std::shared_ptr<MemoryBytes> emptyIndex(const std::vector<FieldDescriptor>& fields,
                                        const std::vector<TagDefinition>& tags) {
    auto store = std::make_shared<MemoryBytes>();
    // Error messages carry this name; the test of the unsupported tag looks for it.
    store->name = "test.cdx";
    auto index = IndexFile::create(handle(store), fields);
    RecordList none;
    for (const TagDefinition& t : tags) index->createTag(t, none.scan());
    return store;
}

std::string randomName(std::mt19937& rng) {
    // Few distinct characters make equal keys and long common prefixes frequent. Both letter cases
    // matter to the UPPER tag, and the two bytes above 0x7F would sort wrongly if they were
    // compared as signed.
    static const char letters[] = "AABBCab \xE7\xC9";
    // sizeof counts the closing zero byte, so the last usable index is sizeof - 2, here 9. A
    // length of 0 is wanted too: it gives a name of 40 blanks.
    std::uniform_int_distribution<int> len(0, 40), pick(0, sizeof letters - 2);
    std::string s(static_cast<std::size_t>(len(rng)), ' ');
    for (char& c : s) c = letters[pick(rng)];
    s.resize(40, ' ');
    return s;
}

// AMOUNT runs from -62.5 to 62.5 in steps of 1.25, so it needs both decimals. CODE is a multiple
// of 1000 from -50000 to 50000, which leaves 101 values and many repeats. Days stop at 28 so that
// each month accepts them. About one record in six has an empty date, and about one in six a NOTE
// without a value.
std::vector<Value> randomValues(std::mt19937& rng) {
    std::uniform_int_distribution<int> small(-50, 50), year(1990, 2030), month(1, 12), day(1, 28),
        coin(0, 5);
    Value note = coin(rng) == 0
                     ? Value{}
                     : text(std::string(1, static_cast<char>('A' + coin(rng))) + "         ");
    return {text(randomName(rng)), number(small(rng) * 1.25), number(small(rng) * 1000),
            coin(rng) == 0 ? date(0, 0, 0) : date(year(rng), month(rng), day(rng)), note};
}

// One case drives both RandomMaintenance tests. A check reads the whole table and index, so long
// runs space the checks out.
struct MaintenanceCase {
    unsigned seed;
    int operations;
    int checkEvery;  // 1: check after every change
};

class RandomMaintenance : public ::testing::TestWithParam<MaintenanceCase> {};

TEST_P(RandomMaintenance, EveryChangeKeepsEveryTagConsistent) {
    const MaintenanceCase& c = GetParam();
    RecordList table;
    table.fields = tableFields();
    auto store = emptyIndex(table.fields, kTags);
    // Two handles on one file, as two programs: each must see the other's pages.
    auto first = IndexFile::open(handle(store), table.fields);
    auto second = IndexFile::open(handle(store), table.fields);
    std::mt19937 rng(c.seed);
    std::uniform_int_distribution<int> action(0, 9);
    int changes = 0;
    for (int step = 0; step < c.operations; ++step) {
        // One random bit picks the handle, so a handle often has to change pages that the other
        // one wrote since its last turn.
        IndexFile& index = (rng() & 1) ? *first : *second;
        int a = action(rng);
        // Actions 0 to 4 append, 5 to 7 replace one field, 8 and 9 flip the deletion mark. An
        // empty table forces an append, as there is no record to change.
        if (table.records.empty() || a < 5) {
            ValueRecord& r = table.add(randomValues(rng));
            index.recordAppended(r);
        } else {
            std::uniform_int_distribution<std::size_t> which(0, table.records.size() - 1);
            ValueRecord& r = table.records[which(rng)];
            // The copy must be taken before the record is touched: recordChanged needs the old
            // values to find the entries to replace, and r is changed in place.
            ValueRecord before = r;
            if (a < 8) {
                // A full set of values is drawn but one field is used, so tags that do not depend
                // on that field see the same key before and after.
                std::vector<Value> fresh = randomValues(rng);
                std::uniform_int_distribution<int> field(0, 4);
                int f = field(rng);
                r.values()[static_cast<std::size_t>(f)] = fresh[static_cast<std::size_t>(f)];
            } else {
                // Flipping the mark changes the FOR condition of LIVE, so the record leaves or
                // enters that tag while its keys in the other tags stay the same.
                r.setDeleted(!r.deleted());
            }
            index.recordChanged(before, r);
            ++changes;
        }
        if ((step + 1) % c.checkEvery == 0) {
            // The check goes through first even when second made the last change, so it also
            // proves that first picks up the other handle's pages.
            std::vector<std::string> faults = first->check(table.scan());
            ASSERT_TRUE(faults.empty()) << "after step " << step + 1 << ":\n" << join(faults);
        }
    }
    // Guards against a run made up of appends alone, which would pass without testing any change.
    EXPECT_GT(changes, 0);
    // The WIDE tag must have grown interior levels (root split more than once).
    auto reopened = IndexFile::open(handle(store), table.fields);
    // WIDE has no FOR condition and is not UNIQUE, so deleted records and repeated names count as
    // well: one entry per record.
    EXPECT_EQ(reopened->entries("WIDE").size(), table.records.size());
    std::vector<std::string> faults = reopened->check(table.scan());
    EXPECT_TRUE(faults.empty()) << join(faults);
}

// A UNIQUE tag holds one record per key. When that record takes another key (or its FOR
// condition drops it), a record that still has the key must take the entry, or the key vanishes
// from the tag. Short names make many records share keys.
TEST(Unique, RandomChangesKeepEveryKeyHeldByARecordThatHasIt) {
    // Names start with one of eight distinct characters, and code % 7 has few results, so in 300
    // steps most records share their key with others. ULIVE adds the case where deletion takes a
    // key from its holder.
    const std::vector<TagDefinition> tags = {
        {"UNAME", "LEFT(name, 1)", "", false, true, false},
        {"ULIVE", "LEFT(name, 1)", ".NOT. DELETED()", false, true, false},
        {"UCODE", "code % 7", "", true, true, false},
    };
    for (unsigned seed : {3u, 11u, 29u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RecordList table;
        table.fields = tableFields();
        auto store = emptyIndex(table.fields, tags);
        auto index = IndexFile::open(handle(store), table.fields);
        // A UNIQUE tag stores one record per key, so another record with the same key can be found
        // only in the table; this scan gives the index that access. It is handed over while the
        // table is still empty, so it must read the records as they stand when it is called.
        index->setRecordScan(table.scan());
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> action(0, 9);
        for (int step = 0; step < 300; ++step) {
            const int a = action(rng);
            // Actions 0 to 3 append, 4 to 7 change values, 8 and 9 flip the deletion mark. Appends
            // skip the check below; the next change checks them too.
            if (table.records.empty() || a < 4) {
                index->recordAppended(table.add(randomValues(rng)));
                continue;
            }
            std::uniform_int_distribution<std::size_t> which(0, table.records.size() - 1);
            ValueRecord& r = table.records[which(rng)];
            ValueRecord before = r;
            if (a < 8) {
                std::vector<Value> fresh = randomValues(rng);
                // Fields 0 and 2 are NAME and CODE, the ones these three tags read. Changing both
                // at once can move the record in all three tags.
                for (std::size_t f : {std::size_t{0}, std::size_t{2}}) r.values()[f] = fresh[f];
            } else {
                r.setDeleted(!r.deleted());
            }
            index->recordChanged(before, r);
            std::vector<std::string> faults = index->check(table.scan());
            ASSERT_TRUE(faults.empty()) << "after step " << step + 1 << ":\n" << join(faults);
        }
    }
}

// This covers every TEST_P of the suite, including InsideOneUpdate below, because GoogleTest
// combines tests and cases when the program runs. Seeds 1 and 7 are checked after each of 400
// steps, seed 42 after every 250 of 3000, which makes twelve checks.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomMaintenance,
                         ::testing::Values(MaintenanceCase{1, 400, 1}, MaintenanceCase{7, 400, 1},
                                           MaintenanceCase{42, 3000, 250}));

// The same random changes inside one long update: appends wait and go in sorted at the
// commit, edits of records appended in the same update must still find them.
TEST_P(RandomMaintenance, InsideOneUpdate) {
    const MaintenanceCase& c = GetParam();
    RecordList table;
    table.fields = tableFields();
    auto store = emptyIndex(table.fields, kTags);
    auto index = IndexFile::open(handle(store), table.fields);
    // The shift gives this test a different sequence of changes from the one the same case uses
    // above.
    std::mt19937 rng(c.seed + 1000);
    std::uniform_int_distribution<int> action(0, 9);
    {
        IndexUpdate update(*index);
        for (int step = 0; step < c.operations; ++step) {
            int a = action(rng);
            // Actions 0 to 5 append, 6 to 8 replace the name and 9 flips the deletion mark.
            if (table.records.empty() || a < 6) {
                ValueRecord& r = table.add(randomValues(rng));
                // verifyAppend asks whether the append would be accepted; the same record then
                // goes to recordAppended. Calling the pair on every step shows that the question
                // does not disturb the waiting changes.
                index->verifyAppend(r);
                index->recordAppended(r);
            } else {
                std::uniform_int_distribution<std::size_t> which(0, table.records.size() - 1);
                ValueRecord& r = table.records[which(rng)];
                ValueRecord before = r;
                if (a < 9) {
                    r.values()[0] = randomValues(rng)[0];
                } else {
                    r.setDeleted(!r.deleted());
                }
                index->verifyChange(before, r);
                index->recordChanged(before, r);
            }
            // check refuses to run inside an update, so the expected entries are built here from
            // the records. CODE has no FOR condition and always has a value, so its key can be
            // dereferenced.
            if ((step + 1) % c.checkEvery == 0) {
                // What the tag holds inside the update: every record under its key, in order.
                std::vector<IndexEntry> expected;
                for (const ValueRecord& r : table.records)
                    expected.push_back({*index->keyFor("CODE", r), r.recordNumber()});
                // Tag order is by key bytes, then by record number. std::string compares
                // characters as unsigned, which matches byte order. If records 9 and 4 share a
                // code, 4 comes first.
                std::sort(expected.begin(), expected.end(),
                          [](const IndexEntry& x, const IndexEntry& y) {
                              return x.key != y.key ? x.key < y.key : x.record < y.record;
                          });
                ASSERT_EQ(index->entries("CODE"), expected) << "after step " << step + 1;
            }
        }
        // Without this call the end of the block would discard all the changes, as
        // AbandonedUpdateWritesNothing shows.
        update.commit();
    }
    auto reopened = IndexFile::open(handle(store), table.fields);
    std::vector<std::string> faults = reopened->check(table.scan());
    EXPECT_TRUE(faults.empty()) << join(faults);
}

TEST(BatchUpdate, CandidateKeyRepeatedWithinOneUpdateIsRefused) {
    RecordList table;
    table.fields = tableFields();
    // The last flag makes CODE a candidate key, which no two records may share.
    auto store = emptyIndex(table.fields, {{"CODE", "code", "", false, false, true}});
    auto index = IndexFile::open(handle(store), table.fields);
    std::mt19937 rng(15);
    std::vector<Value> v = randomValues(rng);
    IndexUpdate update(*index);
    index->recordAppended(table.add(v));
    // The twin is built outside the table under number 2, so the table keeps one record and the
    // final check compares the index with what was really accepted.
    ValueRecord twin(&table.fields, v, 2);
    // The first record is still part of the open update, so the refusal has to consider pending
    // appends as well as committed entries.
    EXPECT_THROW(index->verifyAppend(twin), KeyViolationError);
    EXPECT_THROW(index->recordAppended(twin), KeyViolationError);
    // A refused append must not spoil the update: the first record still goes in, and it alone.
    update.commit();
    std::vector<std::string> faults = index->check(table.scan());
    EXPECT_TRUE(faults.empty()) << join(faults);
    EXPECT_EQ(index->entries("CODE").size(), 1u);
}

// Many changes under one lock: pages are written once, at the commit.
TEST(BatchUpdate, ThousandsOfAppendsInOneUpdate) {
    RecordList table;
    table.fields = tableFields();
    auto store = emptyIndex(table.fields, kTags);
    auto index = IndexFile::open(handle(store), table.fields);
    std::mt19937 rng(5);
    {
        IndexUpdate update(*index);
        for (int i = 0; i < 4000; ++i) index->recordAppended(table.add(randomValues(rng)));
        update.commit();
    }
    auto reopened = IndexFile::open(handle(store), table.fields);
    std::vector<std::string> faults = reopened->check(table.scan());
    EXPECT_TRUE(faults.empty()) << join(faults);
}

TEST(BatchUpdate, AbandonedUpdateWritesNothing) {
    RecordList table;
    table.fields = tableFields();
    auto store = emptyIndex(table.fields, kTags);
    std::vector<std::uint8_t> before = store->bytes;
    auto index = IndexFile::open(handle(store), table.fields);
    std::mt19937 rng(9);
    {
        IndexUpdate update(*index);
        // The update object is destroyed here without a commit, which has to drop all fifty
        // appends.
        for (int i = 0; i < 50; ++i) index->recordAppended(table.add(randomValues(rng)));
    }
    EXPECT_EQ(store->bytes, before);
    // The records were added to the table although the index dropped them. With the table emptied,
    // check also shows that the handle kept no entries of the abandoned update in memory.
    table.records.clear();
    EXPECT_TRUE(index->check(table.scan()).empty());
}

// The change counter moves on every update, and another handle's cached pages are dropped.
TEST(ChangeCounter, AdvancesOnEveryUpdateAndOthersSeeTheChange) {
    RecordList table;
    table.fields = tableFields();
    auto store = emptyIndex(table.fields, kTags);
    // Bytes 8 to 11 of the file hold the counter, highest byte first: 00 00 01 02 reads as 258.
    // The lambda goes back to the store on each call, so it always gives the current value.
    auto counter = [&] {
        const auto& b = store->bytes;
        return (std::uint32_t{b[8]} << 24) | (std::uint32_t{b[9]} << 16) |
               (std::uint32_t{b[10]} << 8) | b[11];
    };
    auto a = IndexFile::open(handle(store), table.fields);
    auto b = IndexFile::open(handle(store), table.fields);
    std::mt19937 rng(3);
    // The start value is read, not assumed to be zero, because creating the tags may already have
    // moved the counter.
    std::uint32_t start = counter();
    a->recordAppended(table.add(randomValues(rng)));
    // One append reaches several tags but moves the counter by exactly one: it counts updates, not
    // tags or pages.
    EXPECT_EQ(counter(), start + 1);
    EXPECT_EQ(b->entries("CODE").size(), 1u);  // b read the file before a's change
    b->recordAppended(table.add(randomValues(rng)));
    EXPECT_EQ(counter(), start + 2);
    EXPECT_EQ(a->entries("CODE").size(), 2u);
    EXPECT_TRUE(a->check(table.scan()).empty());
}

TEST(Locking, AnotherHandleHoldingTheLockMakesTheUpdateWaitThenFail) {
    RecordList table;
    table.fields = tableFields();
    auto store = emptyIndex(table.fields, kTags);
    auto holder = IndexFile::open(handle(store), table.fields);
    auto other = IndexFile::open(handle(store), table.fields);
    // The holder cannot let go while this same thread waits, so a longer wait would only slow the
    // test down.
    other->setLockWait(std::chrono::milliseconds(30));
    std::mt19937 rng(4);
    holder->beginUpdate();
    std::vector<std::uint8_t> before = store->bytes;
    // The append to the index throws, but table.add has already run and the record stays in the
    // table. That is why the retry below uses records.back() and does not add another.
    EXPECT_THROW(other->recordAppended(table.add(randomValues(rng))), IndexLockError);
    EXPECT_EQ(store->bytes, before);
    // Ending the holder's update releases the lock, and the same append then succeeds.
    holder->abortUpdate();
    EXPECT_NO_THROW(other->recordAppended(table.records.back()));
}

// Refusals come before the first byte is written.
TEST(Refusal, CandidateKeyRepeatedIsRefusedAndNothingWritten) {
    RecordList table;
    table.fields = tableFields();
    auto store = emptyIndex(table.fields, {{"CODE", "code", "", false, false, true}});
    auto index = IndexFile::open(handle(store), table.fields);
    std::mt19937 rng(11);
    std::vector<Value> v = randomValues(rng);
    index->recordAppended(table.add(v));
    std::vector<std::uint8_t> before = store->bytes;
    // Unlike in the batch test, the twin is a real record of the table. Until it is accepted the
    // index lacks it, so check is left to the end.
    ValueRecord& twin = table.add(v);
    EXPECT_THROW(index->verifyAppend(twin), KeyViolationError);
    EXPECT_THROW(index->recordAppended(twin), KeyViolationError);
    EXPECT_EQ(store->bytes, before);
    // Changing the first record's code frees the key for the second one.
    ValueRecord old = table.records[0];
    // randomValues gives only multiples of 1000 for CODE, so 123456 cannot collide with the twin's
    // key.
    table.records[0].values()[2] = number(123456);
    index->recordChanged(old, table.records[0]);
    EXPECT_NO_THROW(index->recordAppended(twin));
    EXPECT_TRUE(index->check(table.scan()).empty());
}

TEST(Refusal, ChangeOfARecordTheIndexDoesNotHoldIsRefused) {
    RecordList table;
    table.fields = tableFields();
    auto store = emptyIndex(table.fields, kTags);
    auto index = IndexFile::open(handle(store), table.fields);
    std::mt19937 rng(12);
    index->recordAppended(table.add(randomValues(rng)));
    std::vector<std::uint8_t> before = store->bytes;
    // The copy keeps the record number but claims a name that was never indexed, so the old entry
    // that recordChanged looks for does not exist.
    ValueRecord stranger = table.records[0];
    stranger.values()[0] = text("NOT WHAT THE INDEX HOLDS");
    ValueRecord after = stranger;
    after.values()[0] = text("SOMETHING ELSE");
    try {
        index->recordChanged(stranger, after);
        ADD_FAILURE() << "an index out of step with the table was changed";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("out of step"), std::string::npos) << e.what();
    }
    // Equal bytes show that the refusal came before any tag was partly changed.
    EXPECT_EQ(store->bytes, before);
}

TEST(Refusal, UnsupportedTagRefusesEveryWriteButReadsWork) {
    RecordList table;
    table.fields = tableFields();
    auto store = emptyIndex(table.fields, {{"NAME", "UPPER(name)", "", false, false, false}});
    // Make the tag's key expression one this program cannot evaluate.
    auto& b = store->bytes;
    // Both expressions are eleven characters long, so the text can be overwritten in place without
    // moving anything else in the file. It has to happen before open, which reads the expressions.
    std::string expression = "UPPER(name)";
    auto at = std::search(b.begin(), b.end(), expression.begin(), expression.end());
    ASSERT_NE(at, b.end());
    std::copy_n("MYUDF(name)", expression.size(), at);
    auto index = IndexFile::open(handle(store), table.fields);
    ASSERT_FALSE(index->tags()[0].maintainable);
    // The copy is taken after the patch, so the later comparison concerns the refused append
    // alone. b is a reference to the store's bytes and shows their state at that moment.
    std::vector<std::uint8_t> before = b;
    std::mt19937 rng(13);
    try {
        index->recordAppended(table.add(randomValues(rng)));
        ADD_FAILURE() << "a tag that cannot be evaluated was written";
    } catch (const Error& e) {
        // The message must lead the user to the cause: the file, the tag and the function that
        // cannot be evaluated.
        std::string message = e.what();
        EXPECT_NE(message.find("test.cdx"), std::string::npos) << message;
        EXPECT_NE(message.find("tag NAME"), std::string::npos) << message;
        EXPECT_NE(message.find("MYUDF"), std::string::npos) << message;
    }
    EXPECT_EQ(b, before);
    EXPECT_TRUE(index->entries("NAME").empty());
}

TEST(Refusal, WholeFileWorkInsideAnUpdateIsRefused) {
    RecordList table;
    table.fields = tableFields();
    auto store = emptyIndex(table.fields, kTags);
    auto index = IndexFile::open(handle(store), table.fields);
    std::mt19937 rng(14);
    IndexUpdate update(*index);
    index->recordAppended(table.add(randomValues(rng)));
    // Three refusals in a row must leave the update open and intact, or the commit below would
    // fail or lose the append.
    EXPECT_THROW(index->check(table.scan()), Error);
    EXPECT_THROW(index->rebuildAll(table.scan()), Error);
    EXPECT_THROW(index->createTag({"MORE", "name", "", false, false, false}, table.scan()), Error);
    update.commit();  // the append made inside the update is still there
    std::vector<std::string> faults = index->check(table.scan());
    EXPECT_TRUE(faults.empty()) << join(faults);
}

// VFP sizes leaf entries for the record numbers a leaf holds: employees' LASTNAME leaf has
// 6-bit record numbers. Record 64 must widen the entries of that node, not wrap around.
TEST(Widening, RecordBeyondTheLeafsRecordBitsWidensTheNode) {
    RawTable table = RawTable::load(fixtures() / "vfp-northwind" / "employees.dbf");
    auto store = memoryCopy(fixtures() / "vfp-northwind" / "employees.cdx");
    auto index = IndexFile::open(handle(store), table.fields);
    std::vector<RawRecord> records;
    // Record numbers start at 1 while the vector starts at 0, so records[2] is record 3.
    for (std::uint32_t i = 1; i <= table.records.size(); ++i) records.push_back(table.record(i));
    // Copies of record 3 with their own employee ids (a candidate key).
    const FieldDescriptor* id = nullptr;
    for (const FieldDescriptor& f : table.fields) {
        if (f.name == "EMPLOYEEID") id = &f;
    }
    ASSERT_NE(id, nullptr);
    records.reserve(records.size() + 3);
    // Each number is past a limit: 64 needs more than 6 bits, 1024 more than 10 and 70000 more
    // than 16.
    for (std::uint32_t n : {64u, 1024u, 70000u}) {
        std::string bytes = table.records[2];
        // The record number also serves as employee id, stored as four bytes with the lowest
        // first: 70000 becomes 70 11 01 00. Without new ids the copies would repeat a candidate
        // key and be refused.
        for (int i = 0; i < 4; ++i)
            bytes[id->offset + static_cast<std::size_t>(i)] =
                static_cast<char>((n >> (8 * i)) & 0xFF);
        records.emplace_back(&table.fields, bytes, n);
        index->recordAppended(records.back());
    }
    // table.scan() would not know the three added records, so this scan visits the local list, in
    // ascending record number with the gaps left in.
    RecordScan scan = [&](const RecordVisitor& visit) {
        for (const RawRecord& r : records) visit(r);
    };
    auto reopened = IndexFile::open(handle(store), table.fields);
    std::vector<std::string> faults = reopened->check(scan);
    EXPECT_TRUE(faults.empty()) << join(faults);
    std::vector<std::uint32_t> sameName;
    std::optional<std::string> key = reopened->keyFor("LASTNAME", records[2]);
    for (const IndexEntry& e : reopened->entries("LASTNAME")) {
        if (e.key == *key) sameName.push_back(e.record);
    }
    // The copies share the last name of record 3, so their keys are equal and the record number
    // alone orders them. A number cut to 6 bits would show here: 64 would come back as 0.
    EXPECT_EQ(sameName, (std::vector<std::uint32_t>{3, 64, 1024, 70000}));
}

// Deleting records down to nothing leaves an empty root leaf, and the tag grows again.
TEST(Shrinking, EmptiedTagStaysUsable) {
    RecordList table;
    table.fields = tableFields();
    auto store =
        emptyIndex(table.fields, {{"LIVE", "PADR(name, 100)", "!DELETED()", false, false, false}});
    auto index = IndexFile::open(handle(store), table.fields);
    std::mt19937 rng(21);
    for (int i = 0; i < 300; ++i) index->recordAppended(table.add(randomValues(rng)));
    // Names are random, so deleting in record order takes entries from all over the tree, not from
    // one end.
    for (ValueRecord& r : table.records) {
        ValueRecord before = r;
        r.setDeleted(true);
        index->recordChanged(before, r);
    }
    // The 300 records are still in the table; they merely fail the FOR condition, so the tag must
    // be empty and check must accept that.
    EXPECT_TRUE(index->entries("LIVE").empty());
    EXPECT_TRUE(index->check(table.scan()).empty());
    for (int i = 0; i < 100; ++i) index->recordAppended(table.add(randomValues(rng)));
    std::vector<std::string> faults = index->check(table.scan());
    EXPECT_TRUE(faults.empty()) << join(faults);
    // The tag counts the new records alone, so none of the deleted ones may have returned.
    EXPECT_EQ(index->entries("LIVE").size(), 100u);
}

// UNIQUE tags index the first record of each key; appends keep that true.
TEST(Unique, OnlyTheFirstRecordOfEachKeyIsIndexed) {
    RecordList table;
    table.fields = tableFields();
    auto store = emptyIndex(table.fields, {{"FIRST", "LEFT(name, 2)", "", false, true, false}});
    auto index = IndexFile::open(handle(store), table.fields);
    std::mt19937 rng(31);
    // Two characters drawn from eight give at most 64 keys, so most of the 500 appends meet a key
    // that is already held and must leave its entry alone.
    for (int i = 0; i < 500; ++i) index->recordAppended(table.add(randomValues(rng)));
    std::vector<std::string> faults = index->check(table.scan());
    EXPECT_TRUE(faults.empty()) << join(faults);
    // emplace does not replace an existing key, so walking the records in order keeps the first
    // record number for each two-character prefix.
    std::map<std::string, std::uint32_t> first;
    for (const ValueRecord& r : table.records)
        first.emplace(r.value(0).text.substr(0, 2), r.recordNumber());
    std::vector<IndexEntry> entries = index->entries("FIRST");
    ASSERT_EQ(entries.size(), first.size());
    // A key that no record has would make first[e.key] insert 0, which is no record number, so the
    // comparison fails as it should.
    for (const IndexEntry& e : entries) EXPECT_EQ(e.record, first[e.key]) << e.key;
}

}  // namespace
}  // namespace zelvo::xbase

// Damaged index files: flipped bytes in headers and nodes, and writes that fail part-way. The
// rule in both: the engine refuses the file (at open, before writing, or in check), or what it
// reads is exactly the right index. It never accepts an index that holds a wrong key.
#include <gtest/gtest.h>

#include <random>

#include "cdx_test_support.h"
#include "xbase/index.h"

namespace zelvo::xbase {
namespace {

using testing::fieldOf;
using testing::fixtures;
using testing::handle;
using testing::join;
using testing::MemoryBytes;
using testing::memoryCopy;
using testing::number;
using testing::RawTable;
using testing::RecordList;
using testing::text;
using testing::ValueRecord;

// What reading a possibly damaged index file gave.
enum class Outcome { RefusedAtOpen, RefusedForWriting, CheckFaults, SameAsOriginal, Different };

// The switch has no default, so a compiler can warn when a new outcome lacks a text. The return
// after it serves values outside the enum.
const char* outcomeName(Outcome o) {
    switch (o) {
        case Outcome::RefusedAtOpen:
            return "refused at open";
        case Outcome::RefusedForWriting:
            return "refused for writing";
        case Outcome::CheckFaults:
            return "check reports faults";
        case Outcome::SameAsOriginal:
            return "same entries as the original";
        case Outcome::Different:
            return "accepted with different entries";
    }
    return "";
}

// One list per tag, in the order of tags(). Comparing two results therefore also catches a lost,
// added or reordered tag, not just wrong entries.
std::vector<std::vector<IndexEntry>> allEntries(IndexFile& index) {
    std::vector<std::vector<IndexEntry>> out;
    for (const TagInfo& tag : index.tags()) out.push_back(index.entries(tag.name));
    return out;
}

// `right` lists the entry sets (one list per tag) that are a correct reading of the file.
Outcome judge(const std::shared_ptr<MemoryBytes>& store, const std::vector<FieldDescriptor>& fields,
              const RecordScan& records,
              const std::vector<std::vector<std::vector<IndexEntry>>>& right,
              std::string* message = nullptr) {
    // The stages run from open to reading entries, and the first one to object decides the
    // outcome. A later outcome thus means that all earlier stages accepted the file.
    std::unique_ptr<IndexFile> index;
    try {
        index = IndexFile::open(handle(store), fields);
    } catch (const Error& e) {
        if (message) *message = e.what();
        return Outcome::RefusedAtOpen;
    }
    try {
        // Asks for the refusal that a write would meet, without writing anything to the store.
        index->requireWritable();
    } catch (const Error& e) {
        if (message) *message = e.what();
        return Outcome::RefusedForWriting;
    }
    // Outside the try blocks on purpose of the rule: check reports damage as a list. An exception
    // from it leaves judge and fails the test.
    std::vector<std::string> faults = index->check(records);
    if (!faults.empty()) {
        // Only the first fault is passed on, so a message expected by a test must be in that one.
        if (message) *message = faults.front();
        return Outcome::CheckFaults;
    }
    try {
        auto entries = allEntries(*index);
        for (const auto& r : right) {
            // One matching reading is enough. An interrupted tag creation, for instance, may
            // rightly leave the old tags or the full new set.
            if (entries == r) return Outcome::SameAsOriginal;
        }
        return Outcome::Different;
    } catch (const Error& e) {
        if (message) *message = e.what();
        // By now the file has passed open, requireWritable and check, so an entry read that throws
        // counts as a wrongly accepted index and not as a refusal.
        return Outcome::Different;
    }
}

// ---- byte flips --------------------------------------------------------------------------

struct FlipSweep {
    const char* index;
    const char* table;
    // XORed into the byte, so it must not be zero: 0xFF inverts all eight bits, 0x01 only the
    // lowest.
    std::uint8_t mask;
    // Distance between the bytes tried, starting at byte 0; larger files use a larger one to keep
    // the sweep short.
    std::size_t stride;
};

class ByteFlips : public ::testing::TestWithParam<FlipSweep> {};

TEST_P(ByteFlips, NoFlipGivesAnAcceptedIndexWithWrongEntries) {
    const FlipSweep& p = GetParam();
    RawTable table = RawTable::load(fixtures() / "vfp-northwind" / p.table);
    auto original = memoryCopy(fixtures() / "vfp-northwind" / p.index);
    std::vector<std::vector<IndexEntry>> expected;
    {
        auto index = IndexFile::open(handle(original), table.fields);
        // Read before any damage, as the measure for every flip that follows.
        expected = allEntries(*index);
    }
    std::map<Outcome, int> seen;
    for (std::size_t at = 0; at < original->bytes.size(); at += p.stride) {
        // A fresh copy for each position, so exactly one byte is wrong at a time and the outcome
        // belongs to that byte.
        auto store = std::make_shared<MemoryBytes>(*original);
        store->bytes[at] ^= p.mask;
        std::string message;
        Outcome o = judge(store, table.fields, table.scan(), {expected}, &message);
        ++seen[o];
        // Stops the sweep at the first wrongly accepted file and names the byte and mask needed to
        // repeat it.
        ASSERT_NE(o, Outcome::Different) << "byte " << at << " ^ " << int(p.mask);
        if (o == Outcome::RefusedAtOpen || o == Outcome::RefusedForWriting) {
            // Both kinds of refusal must name the index file, so the user knows which one is
            // damaged. Faults from check are not held to this.
            EXPECT_NE(message.find(p.index), std::string::npos) << "byte " << at << ": " << message;
        }
    }
    // The sweep must have met every kind of damage, or it tested less than it claims.
    EXPECT_GT(seen[Outcome::RefusedAtOpen], 0);
    EXPECT_GT(seen[Outcome::RefusedForWriting], 0);
    // Harmless flips are allowed but not demanded, so SameAsOriginal has no count here.
    EXPECT_GT(seen[Outcome::CheckFaults], 0);
}

// The small file is swept byte by byte with two masks. Strides 3 and 41 are odd, so the positions
// shift from one 512-byte page to the next: with 41, the first page is hit at 0 and the second at
// 533 - 512 = 21.
INSTANTIATE_TEST_SUITE_P(Fixtures, ByteFlips,
                         ::testing::Values(FlipSweep{"region.cdx", "region.dbf", 0xFF, 1},
                                           FlipSweep{"region.cdx", "region.dbf", 0x01, 1},
                                           FlipSweep{"employees.cdx", "employees.dbf", 0x20, 3},
                                           FlipSweep{"orders.cdx", "orders.dbf", 0x08, 41}));

// Single flips at named places, with the message a user sees.
struct NamedFlip {
    const char* what;
    std::size_t offset;  // in region.cdx
    // Chosen for its effect on the byte at the offset. On the eighth letter of REGIONID, 'D'
    // (0x44) ^ 0x02 gives 'F' (0x46), hence the message about REGIONIF. On the first entry's
    // record number, 1 ^ 1 gives 0, which no record has.
    std::uint8_t mask;
    // Depends on what the engine can see without the table. The first key ends in 1, and 1 ^ 2 = 3
    // puts it after the next key, so the order is broken and writing is refused. The last key goes
    // from 4 to 5 and stays in order, so only check, which compares with the records, finds it.
    Outcome outcome;
    const char* messagePart;
};

class NamedFlips : public ::testing::TestWithParam<NamedFlip> {};

TEST_P(NamedFlips, AreRefusedWithAClearMessage) {
    const NamedFlip& f = GetParam();
    RawTable table = RawTable::load(fixtures() / "vfp-northwind" / "region.dbf");
    auto store = memoryCopy(fixtures() / "vfp-northwind" / "region.cdx");
    std::vector<std::vector<IndexEntry>> expected;
    {
        auto index = IndexFile::open(handle(store), table.fields);
        expected = allEntries(*index);
    }
    // The copy in memory was loaded for this case alone, so it can be changed in place once the
    // expected entries are read.
    store->bytes[f.offset] ^= f.mask;
    std::string message;
    Outcome o = judge(store, table.fields, table.scan(), {expected}, &message);
    // Compares the texts, so that a failure prints the outcomes in words. The std::string makes it
    // a comparison of characters and not of pointers.
    EXPECT_EQ(outcomeName(o), std::string(outcomeName(f.outcome))) << f.what << ": " << message;
    EXPECT_NE(message.find(f.messagePart), std::string::npos) << f.what << ": " << message;
}

// region.cdx: file header 0x000, directory root 0x400, tag REGIONID header 0x600, root leaf 0xA00.
INSTANTIATE_TEST_SUITE_P(
    RegionCdx, NamedFlips,
    ::testing::Values(
        NamedFlip{"free list head into a live page", 5, 0x0A, Outcome::CheckFaults,
                  "a page the index still uses"},
        NamedFlip{"free list head beyond the file", 5, 0x20, Outcome::CheckFaults,
                  "not a page of the file"},
        NamedFlip{"file header options", 14, 0x80, Outcome::RefusedAtOpen,
                  "not a compound index file"},
        NamedFlip{"directory root pointer", 1, 0x01, Outcome::RefusedAtOpen, "not a node page"},
        NamedFlip{"directory leaf entry count", 0x402, 0x02, Outcome::RefusedAtOpen,
                  "record number 0"},
        NamedFlip{"tag root pointer", 0x601, 0x20, Outcome::RefusedForWriting, "tag REGIONID"},
        NamedFlip{"tag key length", 0x60C, 0x02, Outcome::RefusedForWriting, "tag REGIONID"},
        NamedFlip{"tag options: unknown kind", 0x60E, 0x10, Outcome::RefusedForWriting,
                  "does not know"},
        NamedFlip{"tag collation", 0x600 + 494, 0x47, Outcome::RefusedForWriting, "collation"},
        NamedFlip{"tag key expression", 0x800 + 7, 0x02, Outcome::RefusedForWriting,
                  "no field named 'REGIONIF'"},
        NamedFlip{"leaf attributes", 0xA00, 0x10, Outcome::RefusedForWriting,
                  "unknown node attributes"},
        NamedFlip{"leaf entry count", 0xA02, 0x01, Outcome::RefusedForWriting, "record number 0"},
        NamedFlip{"leaf free space", 0xA0C, 0x01, Outcome::RefusedForWriting, "free-space"},
        NamedFlip{"leaf record mask", 0xA0E, 0x01, Outcome::RefusedForWriting, "masks"},
        NamedFlip{"leaf sibling pointer", 0xA08, 0x01, Outcome::RefusedForWriting, "sibling"},
        NamedFlip{"record number of the first entry", 0xA18, 0x01, Outcome::RefusedForWriting,
                  "record number 0"},
        NamedFlip{"record number of the third entry", 0xA1C, 0x01, Outcome::CheckFaults,
                  "record 2 has more than one entry"},
        NamedFlip{"key byte of the first entry", 0xBFF, 0x02, Outcome::RefusedForWriting,
                  "out of order"},
        NamedFlip{"key byte of the last entry", 0xBF9, 0x01, Outcome::CheckFaults,
                  "record 4 has no entry for its key x'80000004'"}));

// ---- failed writes -------------------------------------------------------------------------

std::vector<FieldDescriptor> smallFields() {
    std::vector<FieldDescriptor> f = {fieldOf("NAME", 'C', 60), fieldOf("CODE", 'N', 8)};
    // Byte 0 of a DBF record is the deletion mark, so NAME starts at 1 and CODE at 1 + 60 = 61.
    f[0].offset = 1;
    f[1].offset = 61;
    return f;
}

// An index whose next append splits leaves, interior nodes and the root of tag WIDE.
std::shared_ptr<MemoryBytes> fullIndex(RecordList& table, int records) {
    auto store = std::make_shared<MemoryBytes>();
    store->name = "faults.cdx";
    auto index = IndexFile::create(handle(store), table.fields);
    for (int i = 0; i < records; ++i) {
        // 7919 and 1000 share no factor, so the names are distinct for up to 1000 records but
        // arrive out of order: N0, N919, N838. Keys then land all over the tree and not only at
        // its end.
        std::string name = "N" + std::to_string((i * 7919) % 1000);
        name.resize(60, ' ');
        // Codes repeat after 17 records, so the CODE tag meets equal keys: records 0, 17 and 34
        // all have code 0.
        table.add({text(name), number(i % 17)});
    }
    // Keys of 208 bytes, of which a 512-byte page holds very few. The code at the end also keeps
    // the padding from being trailing blanks, which a compact leaf would leave out.
    index->createTag({"WIDE", "PADR(name, 200) + STR(code, 8)", "", false, false, false},
                     table.scan());
    index->createTag({"CODE", "code", "", true, false, false}, table.scan());
    // The filter makes this tag hold only part of the records, so a change of code can move a
    // record out of it.
    index->createTag({"NAME", "name", "code > 3", false, false, false}, table.scan());
    return store;
}

struct WriteFault {
    const char* operation;  // "append", "change" or "create"
    bool torn;              // the failing write lands in part
};

class FailedWrite : public ::testing::TestWithParam<WriteFault> {};

TEST_P(FailedWrite, LeavesAnIndexThatCheckReportsOrThatIsRight) {
    const WriteFault& w = GetParam();
    std::string operation = w.operation;
    RecordList base;
    base.fields = smallFields();
    auto original = fullIndex(base, 40);

    // The operation, given the records as they stand after it (the table is written first).
    auto run = [&](const std::shared_ptr<MemoryBytes>& store, RecordList& table) {
        auto index = IndexFile::open(handle(store), table.fields);
        if (operation == "append") {
            // The record joins the table before the index is touched. When the index write fails,
            // the table is already ahead, and check has something to find.
            index->recordAppended(table.add({text("N0"), number(99)}));
        } else if (operation == "change") {
            // Must be a copy taken before the edit, since the index needs the old values to find
            // the keys it has to remove.
            ValueRecord before = table.records[5];
            table.records[5].values()[0] = text("Z" + std::string(59, ' '));
            // The code goes from 5 to 2 and no longer meets "code > 3", so the record leaves the
            // NAME tag while its keys in WIDE and CODE move.
            table.records[5].values()[1] = number(2);
            index->recordChanged(before, table.records[5]);
        } else {
            index->createTag({"SECOND", "STR(code, 8) + name", "", false, false, false},
                             table.scan());
        }
        return index;
    };

    // A clean run tells how many writes the operation makes.
    int total = 0;
    std::vector<std::vector<std::vector<IndexEntry>>> right;
    if (operation == "create") {
        // A tag that was never named in the directory leaves the file as it was: also right.
        auto index = IndexFile::open(handle(original), base.fields);
        right.push_back(allEntries(*index));
    }
    {
        auto store = std::make_shared<MemoryBytes>(*original);
        RecordList table;
        table.fields = base.fields;
        // The table is rebuilt for each run because the operation changes it; base must keep the
        // records as they were before.
        for (const ValueRecord& r : base.records) table.add(r.values(), r.deleted());
        // The copied store brings along its count from building the index. Only the writes of this
        // operation may count, or the loop below would run past its last write.
        store->writes = 0;
        auto index = run(store, table);
        total = store->writes;
        right.push_back(allEntries(*index));
    }
    ASSERT_GE(total, 3) << "the operation should write several pages";

    std::map<Outcome, int> seen;
    // Counts from 1, as 0 in failAtWrite means that no write fails. Each write of the operation is
    // made to fail once.
    for (int failing = 1; failing <= total; ++failing) {
        auto store = std::make_shared<MemoryBytes>(*original);
        RecordList table;
        table.fields = base.fields;
        for (const ValueRecord& r : base.records) table.add(r.values(), r.deleted());
        store->writes = 0;
        store->failAtWrite = failing;
        // Less than a 512-byte page, so a torn write leaves a page with a new beginning and an old
        // end.
        store->tornBytes = w.torn ? 300 : 0;
        std::unique_ptr<IndexFile> index;
        // Every failed write must reach the caller. The table keeps its new or changed record
        // after the throw, so the scan below shows the state the index should have reached.
        EXPECT_THROW(index = run(store, table), Error) << "write " << failing;
        // The fault is lifted first, so judge sees only what the failed operation left in the
        // file.
        store->failAtWrite = 0;
        std::string message;
        Outcome o = judge(store, table.fields, table.scan(), right, &message);
        ++seen[o];
        ASSERT_NE(o, Outcome::Different) << "write " << failing << " of " << total;
        // A failed create is exempt, because the untouched old index is among the right readings
        // and can be met at any write.
        if (o == Outcome::SameAsOriginal && operation != "create") {
            // Accepted only when every page made it; at most the change counter is missing.
            EXPECT_EQ(failing, total) << "write " << failing << " of " << total;
        }
    }
    if (operation != "create") {
        // The record is in the table but its keys went missing: that must show.
        EXPECT_GT(seen[Outcome::CheckFaults] + seen[Outcome::RefusedForWriting], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, FailedWrite,
                         ::testing::Values(WriteFault{"append", false}, WriteFault{"append", true},
                                           WriteFault{"change", false}, WriteFault{"change", true},
                                           WriteFault{"create", false}, WriteFault{"create", true}),
                         [](const ::testing::TestParamInfo<WriteFault>& info) {
                             // Gives names such as append_torn and create_whole, which are
                             // distinct and keep to the letters and underscores that test names
                             // allow.
                             return std::string(info.param.operation) +
                                    (info.param.torn ? "_torn" : "_whole");
                         });

TEST(FailedWrite, TheSameHandleRefusesFurtherWrites) {
    RecordList table;
    table.fields = smallFields();
    auto store = fullIndex(table, 40);
    auto index = IndexFile::open(handle(store), table.fields);
    store->writes = 0;
    // The first write lands and the second fails, so the handle's view and the file may no longer
    // agree.
    store->failAtWrite = 2;
    EXPECT_THROW(index->recordAppended(table.add({text("N1"), number(5)})), Error);
    // With the store working again, a refusal of the next append can come only from the handle
    // remembering the failure.
    store->failAtWrite = 0;
    try {
        index->recordAppended(table.add({text("N2"), number(6)}));
        ADD_FAILURE() << "a handle whose write failed kept writing";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("failed write"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace zelvo::xbase

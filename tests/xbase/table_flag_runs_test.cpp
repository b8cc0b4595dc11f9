// Setting a one-character flag in many records at once inside a batch: exactly the live records
// asked for and accepted change, nothing else in the file moves, runs another program holds
// (record locks or a whole-table range, in both lock schemes) are left alone and reported, the
// index files stay sound, and fields the runs cannot take are refused before any byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "common/error.h"
#include "xbase/file.h"
#include "xbase/folder.h"
#include "xbase/index.h"
#include "xbase/memory_file.h"
#include "xbase/table.h"
#include "xbase/table_create.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;
using Numbers = std::vector<std::uint32_t>;

constexpr std::uint32_t kRecords = 600;

// The states the setup leaves records in.
const std::set<std::uint32_t> kDeleted = {7, 40, 300, 599};
const std::set<std::uint32_t> kAlreadySet = {3, 301, 420};
const std::set<std::uint32_t> kRefused = {5, 302, 555};  // `wanted` says no to these

std::string nameOf(std::uint32_t n) {
    return kRefused.count(n) ? "RECUSAR" : "r" + std::to_string(n);
}

struct SchemeCase {
    const char* label;
    TableFormat format;
    bool structuralIndex;
    bool high;  // the lock scheme the table's header selects
};

const SchemeCase kSchemes[] = {
    {"Visual FoxPro, structural index (high scheme)", TableFormat::VisualFoxPro, true, true},
    {"FoxPro 2.x, structural index (high scheme)", TableFormat::FoxPro2, true, true},
    {"FoxPro 2.x, no index (low scheme)", TableFormat::FoxPro2, false, false},
};

int fieldNumber(Table& t, const std::string& name) {
    for (int i = 0; i < t.fieldCount(); ++i) {
        if (t.fieldName(i) == name) return i;
    }
    throw std::runtime_error("no field " + name);
}

// Table SINC with kRecords records in the given layout; the index (when there is one) has a
// tag keyed on NOME and one with a FOR condition on COD, neither reading ST_SINC.
void makeTable(const fs::path& dir, const SchemeCase& scheme) {
    auto folder = diskFolder(dir);
    TableSpec tableSpec;
    tableSpec.format = scheme.format;
    tableSpec.structuralIndex = scheme.structuralIndex;
    tableSpec.fields = {{"NOME", 'C', 12}, {"ST_SINC", 'C', 1}, {"COD", 'C', 2}};
    createTable(*folder, "SINC", tableSpec);
    {
        Table t(dir, "SINC");
        t.open();
        if (!t.indexes().empty()) {
            auto& index = *t.indexes()[0].file;
            index.createTag({"NOME", "UPPER(NOME)", "", false, false, false}, t.recordScan());
            index.createTag({"COD", "COD", "COD <> 'ZZ'", false, false, false}, t.recordScan());
        }
        Table::Batch batch(t);
        for (std::uint32_t n = 1; n <= kRecords; ++n) {
            t.insert();
            t.fieldByName("NOME").setText(nameOf(n));
            t.fieldByName("COD").setText(n % 3 == 0 ? "ZZ" : "AB");
            if (kAlreadySet.count(n)) t.fieldByName("ST_SINC").setText("S");
            t.post();
        }
        batch.commit();
    }
    Table t(dir, "SINC");
    t.open();
    const auto& layout = t.layout();
    const std::string path = t.path();
    std::vector<std::uint64_t> offsets;
    for (std::uint32_t n : kDeleted)
        offsets.push_back(layout.headerLength + std::uint64_t(n - 1) * layout.recordLength);
    t.close();
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open());
    for (std::uint64_t at : offsets) {
        file.seekp(static_cast<std::streamoff>(at));
        file.put('*');
    }
}

// A new SINC table of a scheme in a folder of its own, opened, with what the byte comparisons
// need: its path, layout, the ST_SINC field's number and offset, and the file's bytes before
// any change.
struct OpenSinc {
    explicit OpenSinc(const SchemeCase& scheme)
        : t((makeTable(dir.path(), scheme), dir.path()), "SINC") {
        t.open();
        path = t.path();
        layout = t.layout();
        flag = fieldNumber(t, "ST_SINC");
        flagOffset = t.fields()[std::size_t(flag)].offset;
        before = readBytes(path);
    }
    TempDir dir;
    Table t;
    std::string path;
    TableLayout layout;
    int flag = -1;
    std::uint32_t flagOffset = 0;
    std::string before;
};

// Where the accounting program locks record n, written out per scheme.
std::uint64_t recordLockByte(bool high, const TableLayout& layout, std::uint32_t n) {
    if (high) return 0x7FFFFFFEull - n;
    return 0x40000000ull + layout.headerLength + std::uint64_t(n - 1) * layout.recordLength;
}

// The bytes of the table file as they must be after `changed` were set to `value`: `before`
// with those flag bytes replaced and the header date taken from `after` (it is today's).
std::string expectedFile(const std::string& before, const std::string& after,
                         const TableLayout& layout, std::uint32_t fieldOffset,
                         const Numbers& changed, char value) {
    std::string expected = before;
    for (std::uint32_t n : changed)
        expected[layout.headerLength + std::size_t(n - 1) * layout.recordLength + fieldOffset] =
            value;
    if (after.size() > 3) expected.replace(1, 3, after.substr(1, 3));
    return expected;
}

// The first offset where two files differ, for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return "offset " + std::to_string(i);
    }
    return "none";
}

std::vector<std::string> indexFaults(Table& t) {
    std::vector<std::string> faults;
    for (auto& index : t.indexes()) {
        if (!index.file) {
            faults.push_back(index.name + ": " + index.openError);
            continue;
        }
        for (auto& f : index.file->check(t.recordScan())) faults.push_back(f);
    }
    return faults;
}

Numbers range(std::uint32_t from, std::uint32_t to) {
    Numbers out;
    for (std::uint32_t n = from; n <= to; ++n) out.push_back(n);
    return out;
}

Numbers join(std::initializer_list<Numbers> parts) {
    Numbers out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    std::sort(out.begin(), out.end());
    return out;
}

bool accept(const Record& r) {
    return r.text(r.fieldIndex("NOME")) != "RECUSAR";
}

// Gaps below and above any sensible run limit, a stretch longer than one run may span,
// deleted records, records already set, records `wanted` refuses, numbers past the end.
TEST(FlagRuns, ExactlyTheWantedLiveRecordsChangeAndNoOtherByte) {
    const Numbers asked = join({{1, 2, 3, 5, 7, 20, 36, 37, 40, 54, 100},
                                range(250, 560),
                                {598, 599, 600, 601, 650, 100000}});
    Numbers expected;
    for (std::uint32_t n : asked) {
        if (n <= kRecords && !kDeleted.count(n) && !kRefused.count(n) && !kAlreadySet.count(n))
            expected.push_back(n);
    }
    for (const auto& scheme : kSchemes) {
        SCOPED_TRACE(scheme.label);
        OpenSinc opened(scheme);
        auto& [dir, t, path, layout, flag, flagOffset, before] = opened;
        ASSERT_TRUE(t.flagRunsAllowed(flag));

        ASSERT_TRUE(t.goTo(20));  // the current record is read again when its run changes
        std::set<std::uint32_t> seen;
        Table::FlagRuns result;
        {
            Table::Batch batch(t);
            result = t.setFlagInRuns(asked, flag, 'S', [&](const Record& r) {
                const std::uint32_t n = r.recordNumber();
                seen.insert(n);
                EXPECT_EQ(r.text(r.fieldIndex("NOME")), nameOf(n)) << "image of record " << n;
                EXPECT_FALSE(r.deleted()) << n;
                return accept(r);
            });
            EXPECT_EQ(t.fieldByName("ST_SINC").asText(), "S");
            batch.commit();
        }
        EXPECT_EQ(result.changed, expected);
        EXPECT_TRUE(result.busy.empty());
        for (std::uint32_t n : seen) EXPECT_TRUE(n >= 1 && n <= kRecords) << n;
        for (std::uint32_t n : expected) EXPECT_TRUE(seen.count(n)) << "not offered: " << n;
        EXPECT_TRUE(indexFaults(t).empty()) << indexFaults(t).front();
        t.close();

        const std::string after = readBytes(path);
        const std::string wantedBytes =
            expectedFile(before, after, layout, flagOffset, expected, 'S');
        EXPECT_TRUE(after == wantedBytes)
            << "first difference: " << firstDifference(after, wantedBytes);
    }
}

// Record number 0 is no record; the records after it in the same call are still done.
TEST(FlagRuns, RecordNumberZeroIsSkippedLikeAnyMissingRecord) {
    const SchemeCase& scheme = kSchemes[2];
    OpenSinc opened(scheme);
    auto& [dir, t, path, layout, flag, flagOffset, before] = opened;
    Table::Batch batch(t);
    auto result = t.setFlagInRuns({0, 1, 2, 4}, flag, 'S', accept);
    batch.commit();
    EXPECT_EQ(result.changed, (Numbers{1, 2, 4}));
    EXPECT_TRUE(result.busy.empty());
}

// Another process that holds lock bytes of the table file until the object goes.
class LockHolder {
  public:
    LockHolder(const fs::path& file, std::uint64_t offset, std::uint64_t length) {
        int toChild[2], toParent[2];
        if (pipe(toChild) != 0 || pipe(toParent) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            close(toChild[1]);
            close(toParent[0]);
            char held = '0';
            std::unique_ptr<File> f;
            try {
                f = openDiskFile(file, OpenMode::ReadWrite);
                if (f->tryLock(offset, length, true)) held = '1';
            } catch (...) {
            }
            char c;
            int code = write(toParent[1], &held, 1) == 1 ? 0 : 2;
            if (read(toChild[0], &c, 1) < 0) code = 3;  // returns 0 when the parent lets go
            _exit(code);
        }
        close(toChild[0]);
        close(toParent[1]);
        toChild_ = toChild[1];
        char held = '0';
        if (read(toParent[0], &held, 1) != 1) held = '0';
        close(toParent[0]);
        holding_ = held == '1';
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holding() const { return holding_; }
    void release() {
        if (pid_ <= 0) return;
        close(toChild_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    bool holding_ = false;
};

struct BusyCase {
    const char* label;
    // The lock bytes the other process holds: [first, last] record lock bytes, or a whole-table
    // range when wholeTable.
    std::uint32_t firstRecord;
    std::uint32_t lastRecord;
    bool wholeTable;
    Numbers busy;  // the clusters that must come back busy
};

// Three clusters of records, far apart.
const Numbers kClusterA = {10, 11, 13, 14};
const Numbers kClusterB = range(200, 204);
const Numbers kClusterC = range(400, 404);

const BusyCase kBusyCases[] = {
    {"one record lock inside the first cluster", 11, 11, false, kClusterA},
    {"a record lock between two listed records", 12, 12, false, kClusterA},
    {"one record lock at the middle cluster's first record", 200, 200, false, kClusterB},
    {"one record lock at the last cluster's last record", 404, 404, false, kClusterC},
    {"a range over the middle and last clusters' records", 200, 404, false,
     join({kClusterB, kClusterC})},
    {"FLOCK: every record byte", 0, 0, true, join({kClusterA, kClusterB, kClusterC})},
};

// The runs holding a record another process keeps are untouched and listed; the others are
// done; once the other process lets go, the listed records can be set.
TEST(FlagRuns, RunsAnotherProcessHoldsAreLeftAloneAndListed) {
    const Numbers asked = join({kClusterA, kClusterB, kClusterC});
    for (const auto& scheme : {kSchemes[0], kSchemes[2]}) {
        for (const auto& c : kBusyCases) {
            SCOPED_TRACE(std::string(scheme.label) + ": " + c.label);
            OpenSinc opened(scheme);
            auto& [dir, t, path, layout, flag, flagOffset, before] = opened;

            std::uint64_t from, to;  // inclusive
            if (c.wholeTable) {
                // The ranges other xBase engines lock for the whole table, header byte aside.
                from = scheme.high ? 0x77FFFFFFull : 0x40000001ull;
                to = 0x7FFFFFFDull;
            } else {
                const std::uint64_t a = recordLockByte(scheme.high, layout, c.firstRecord);
                const std::uint64_t b = recordLockByte(scheme.high, layout, c.lastRecord);
                from = std::min(a, b);
                to = std::max(a, b);
            }
            Numbers done;
            std::set_difference(asked.begin(), asked.end(), c.busy.begin(), c.busy.end(),
                                std::back_inserter(done));
            {
                LockHolder other(path, from, to - from + 1);
                ASSERT_TRUE(other.holding());
                Table::Batch batch(t);
                auto result = t.setFlagInRuns(asked, flag, 'S', accept);
                EXPECT_EQ(result.busy, c.busy);
                EXPECT_EQ(result.changed, done);
                batch.commit();
            }
            t.close();
            const std::string middle = readBytes(path);
            const std::string wantedBytes =
                expectedFile(before, middle, layout, flagOffset, done, 'S');
            EXPECT_TRUE(middle == wantedBytes)
                << "first difference: " << firstDifference(middle, wantedBytes);

            // The other process is gone: what was busy goes now.
            t.open();
            {
                Table::Batch batch(t);
                auto again = t.setFlagInRuns(c.busy, flag, 'S', accept);
                EXPECT_EQ(again.changed, c.busy);
                EXPECT_TRUE(again.busy.empty());
                batch.commit();
            }
            EXPECT_TRUE(indexFaults(t).empty()) << indexFaults(t).front();
        }
    }
}

// A record the batch appended, still waiting in memory, is flagged like any other, and the
// batch goes on appending after it.
TEST(FlagRuns, RecordsAppendedEarlierInTheBatchCanBeFlagged) {
    for (const auto& scheme : kSchemes) {
        SCOPED_TRACE(scheme.label);
        OpenSinc opened(scheme);
        auto& [dir, t, path, layout, flag, flagOffset, before] = opened;
        {
            Table::Batch batch(t);
            for (std::uint32_t n = kRecords + 1; n <= kRecords + 5; ++n) {
                t.insert();
                t.fieldByName("NOME").setText(nameOf(n));
                t.post();
            }
            auto result = t.setFlagInRuns({598, 601, 603, 605, 606}, flag, 'S', accept);
            EXPECT_EQ(result.changed, (Numbers{598, 601, 603, 605}));
            EXPECT_TRUE(result.busy.empty());
            t.insert();
            t.fieldByName("NOME").setText(nameOf(606));
            t.post();
            batch.commit();
        }
        EXPECT_EQ(t.recordCount(), kRecords + 6);
        EXPECT_TRUE(indexFaults(t).empty()) << indexFaults(t).front();
        t.close();

        Table check(dir.path(), "SINC");
        check.open();
        for (std::uint32_t n = 597; n <= kRecords + 6; ++n) {
            if (kDeleted.count(n)) continue;
            SCOPED_TRACE(n);
            ASSERT_TRUE(check.goTo(n));
            EXPECT_EQ(check.fieldByName("NOME").asText(), nameOf(n));
            const bool set = n == 598 || n == 601 || n == 603 || n == 605;
            EXPECT_EQ(check.fieldByName("ST_SINC").asText(), set ? "S" : "");
        }
    }
}

// An edit still open on a record of a run is written first, not overwritten by the run.
TEST(FlagRuns, AnOpenEditIsKeptAlongsideTheFlag) {
    for (const auto& scheme : {kSchemes[0], kSchemes[2]}) {
        SCOPED_TRACE(scheme.label);
        OpenSinc opened(scheme);
        auto& [dir, t, path, layout, flag, flagOffset, before] = opened;
        {
            Table::Batch batch(t);
            ASSERT_TRUE(t.editAt(21));
            t.fieldByName("NOME").setText("editado");
            auto result = t.setFlagInRuns({20, 21, 22}, flag, 'S', accept);
            EXPECT_EQ(result.changed, (Numbers{20, 21, 22}));
            batch.commit();
        }
        EXPECT_TRUE(indexFaults(t).empty()) << indexFaults(t).front();
        t.close();
        Table check(dir.path(), "SINC");
        check.open();
        ASSERT_TRUE(check.goTo(21));
        EXPECT_EQ(check.fieldByName("NOME").asText(), "editado");
        EXPECT_EQ(check.fieldByName("ST_SINC").asText(), "S");
    }
}

// A table whose fields the runs cannot all take: tags read CHAVE (key) and FILTRO (FOR).
void makeRefusalTable(const fs::path& dir) {
    auto folder = diskFolder(dir);
    TableSpec tableSpec;
    tableSpec.format = TableFormat::VisualFoxPro;
    tableSpec.structuralIndex = true;
    tableSpec.fields = {{"NOME", 'C', 12},  {"ST_SINC", 'C', 1}, {"CHAVE", 'C', 1},
                        {"FILTRO", 'C', 1}, {"DOIS", 'C', 2},    {"NULO", 'C', 1, 0, true},
                        {"ATIVO", 'L'},     {"NUM", 'N', 1}};
    createTable(*folder, "RECUSA", tableSpec);
    Table t(dir, "RECUSA");
    t.open();
    auto& index = *t.indexes()[0].file;
    index.createTag({"CHAVE", "chave + nome", "", false, false, false}, t.recordScan());
    index.createTag({"NOMES", "UPPER(NOME)", "Filtro <> 'X'", false, false, false}, t.recordScan());
    for (int i = 1; i <= 4; ++i) {
        t.insert();
        t.fieldByName("NOME").setText("n" + std::to_string(i));
        t.post();
    }
}

struct RefusalCase {
    const char* label;
    const char* field;
    bool tagsRead;
};

const RefusalCase kRefusals[] = {
    {"a tag's key reads it", "CHAVE", true},    {"a tag's FOR condition reads it", "FILTRO", true},
    {"two characters wide", "DOIS", false},     {"can hold NULL", "NULO", false},
    {"logical, one byte wide", "ATIVO", false}, {"numeric, one digit wide", "NUM", false},
};

TEST(FlagRuns, FieldsTheRunsCannotTakeAreRefusedBeforeAnyByte) {
    TempDir dir;
    makeRefusalTable(dir.path());
    Table t(dir.path(), "RECUSA");
    t.open();
    const std::string path = t.path();
    const std::string before = readBytes(path);
    auto unchanged = [&] {
        const std::string now = readBytes(path);
        return now.size() == before.size() && now.substr(4) == before.substr(4) &&
               now[0] == before[0];
    };

    EXPECT_TRUE(t.tagsRead("chave"));
    EXPECT_TRUE(t.tagsRead("FILTRO"));
    EXPECT_FALSE(t.tagsRead("ST_SINC"));
    EXPECT_FALSE(t.tagsRead("DOIS"));

    const int flag = fieldNumber(t, "ST_SINC");
    EXPECT_TRUE(t.flagRunsAllowed(flag));
    EXPECT_THROW(t.setFlagInRuns({1, 2}, flag, 'S', accept), Error) << "outside a batch";
    EXPECT_TRUE(unchanged()) << "outside a batch";

    for (const auto& c : kRefusals) {
        SCOPED_TRACE(c.label);
        const int field = fieldNumber(t, c.field);
        EXPECT_EQ(t.tagsRead(c.field), c.tagsRead);
        EXPECT_FALSE(t.flagRunsAllowed(field));
        Table::Batch batch(t);
        EXPECT_THROW(t.setFlagInRuns({1, 2}, field, 'S', accept), Error);
        batch.commit();
        EXPECT_TRUE(unchanged());
    }
    for (int field : {-1, t.fieldCount()}) {
        SCOPED_TRACE(field);
        EXPECT_FALSE(t.flagRunsAllowed(field));
        Table::Batch batch(t);
        EXPECT_THROW(t.setFlagInRuns({1, 2}, field, 'S', accept), Error);
        batch.commit();
    }
    EXPECT_TRUE(unchanged());

    // The one field the runs take still works in this table.
    {
        Table::Batch batch(t);
        EXPECT_EQ(t.setFlagInRuns({1, 3}, flag, 'S', accept).changed, (Numbers{1, 3}));
        batch.commit();
    }
    EXPECT_TRUE(indexFaults(t).empty()) << indexFaults(t).front();
}

// A tag in an index file named in the options, not the structural one, counts as much.
TEST(FlagRuns, ATagOfANamedIndexFileKeepsItsFieldOutOfTheRuns) {
    auto folder = std::make_shared<MemoryFolder>();
    TableSpec tableSpec;
    tableSpec.format = TableFormat::FoxPro2;
    tableSpec.fields = {{"NOME", 'C', 12}, {"ST_SINC", 'C', 1}, {"MARCA", 'C', 1}};
    createTable(*folder, "NOMEADO", tableSpec);
    {
        Table t(folder, "NOMEADO");
        t.open();
        for (int i = 1; i <= 3; ++i) {
            t.insert();
            t.fieldByName("NOME").setText("n" + std::to_string(i));
            t.post();
        }
        auto index = IndexFile::create(folder->create("SINCIDX.CDX"), t.fields());
        index->createTag({"PENDENTE", "NOME", "st_sinc <> 'S'", false, false, false},
                         t.recordScan());
    }
    TableOptions options;
    options.indexFiles = {"sincidx"};
    Table t(folder, "NOMEADO", options);
    t.open();
    ASSERT_EQ(t.indexes().size(), 1u);
    EXPECT_TRUE(t.tagsRead("ST_SINC"));
    EXPECT_FALSE(t.flagRunsAllowed(fieldNumber(t, "ST_SINC")));
    const int mark = fieldNumber(t, "MARCA");
    ASSERT_TRUE(t.flagRunsAllowed(mark));
    Table::Batch batch(t);
    EXPECT_THROW(t.setFlagInRuns({1, 2}, fieldNumber(t, "ST_SINC"), 'S', accept), Error);
    EXPECT_EQ(t.setFlagInRuns({2, 3}, mark, 'X', accept).changed, (Numbers{2, 3}));
    batch.commit();
    EXPECT_TRUE(indexFaults(t).empty()) << indexFaults(t).front();
}

// A sample Visual FoxPro table with NULL flags: neither its one-byte logical field nor its
// NULL-flags field is taken.
TEST(FlagRuns, ASampleTablesOneByteFieldsAreRefused) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    Table t(dir.path(), "products");
    t.open();
    int oneByte = 0;
    for (int i = 0; i < t.fieldCount(); ++i) {
        if (t.fields()[std::size_t(i)].length != 1) continue;
        ++oneByte;
        SCOPED_TRACE(t.fieldName(i));
        EXPECT_FALSE(t.flagRunsAllowed(i));
    }
    EXPECT_GE(oneByte, 1) << "the sample has a one-byte field";
}

}  // namespace
}  // namespace zelvo::xbase

// Failures part-way through a write: the program dies (every write from the n-th on fails) or
// the disk fills up in the middle of a write (the write is torn), at every step of an append
// and of an edit. Afterwards the table reads consistently, counts the old or the new number of
// records, and the index check either accepts the files (then everything is as a clean write
// or an untouched table leaves it) or reports what is missing; it never accepts a wrong key.
#include <gtest/gtest.h>

#include <map>

#include "xbase/table.h"
#include "xbase/table_create.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

std::vector<std::string> checkAll(Table& table) {
    std::vector<std::string> faults;
    for (auto& index : table.indexes()) {
        if (!index.file) {
            faults.push_back(index.openError);
            continue;
        }
        for (auto& f : index.file->check(table.recordScan())) faults.push_back(f);
    }
    return faults;
}

std::vector<std::string> textsOf(const Record& r) {
    std::vector<std::string> out;
    for (int i = 0; i < int(r.layout().fields.size()); ++i) out.push_back(r.text(i));
    return out;
}

struct Scenario {
    const char* what;
    Snapshot base;
    std::string table;
    std::function<void(Table&)> change;  // the write under test, on an open table
    std::uint32_t changedRecord;         // 0: an append
};

Scenario employeesAppend() {
    MemoryFolder folder;
    for (const auto& entry : fs::directory_iterator(fixtures() / "vfp-northwind")) {
        folder.addCopyOf(entry.path());
    }
    return {"append to employees (memos, autoincrement, nullable fields, four tags)",
            snapshot(folder), "employees",
            [](Table& t) {
                t.insert();
                t.fieldByName("LASTNAME").setText("Zeta");
                t.fieldByName("FIRSTNAME").setText("Ana");
                t.fieldByName("POSTALCODE").setText("01310-100");
                t.fieldByName("REPORTSTO").setInteger(5);
                t.fieldByName("NOTES").setText("Started in 2024. Speaks Portuguese.");
                t.post();
            },
            0};
}

Scenario employeesEdit() {
    Scenario s = employeesAppend();
    s.what = "edit of employees moving two keys and a memo";
    s.change = [](Table& t) {
        ASSERT_TRUE(t.goTo(4));
        t.edit();
        t.fieldByName("LASTNAME").setText("Aardvark");
        t.fieldByName("POSTALCODE").setText("00000");
        t.fieldByName("NOTES").setText("rewritten");
        t.post();
    };
    s.changedRecord = 4;
    return s;
}

// 255 records, so the 256th append carries into the count's second byte.
Scenario carryAppend() {
    MemoryFolder folder;
    TableSpec tableSpec;
    tableSpec.format = TableFormat::VisualFoxPro;
    tableSpec.structuralIndex = true;
    tableSpec.fields = {{"ID", 'I', 0, 0, false, true}, {"NOME", 'C', 12}, {"VALOR", 'N', 10, 2}};
    createTable(folder, "CARRY", tableSpec);
    auto shared = std::make_shared<MemoryFolder>();
    for (const auto& [name, bytes] : snapshot(folder)) shared->add(name, bytes);
    {
        Table t(shared, "CARRY");
        t.open();
        t.indexes()[0].file->createTag({"NOME", "UPPER(NOME)", "", false, false, false},
                                       t.recordScan());
        t.indexes()[0].file->createTag({"ID", "ID", "", false, false, true}, t.recordScan());
        Table::Batch batch(t);
        for (int i = 0; i < 255; ++i) {
            t.insert();
            t.fieldByName("NOME").setText("n" + std::to_string(i));
            t.fieldByName("VALOR").setText(std::to_string(i) + ".5");
            t.post();
        }
        batch.commit();
    }
    return {"append number 256 (the count and the counter carry)", snapshot(*shared), "CARRY",
            [](Table& t) {
                t.insert();
                t.fieldByName("NOME").setText("AAA first");
                t.fieldByName("VALOR").setText("1.25");
                t.post();
            },
            0};
}

struct Outcome {
    int unchanged = 0;
    int complete = 0;
    int reported = 0;
};

// Runs the change once cleanly to learn its result and how many writes and bytes it takes.
struct CleanRun {
    std::uint32_t count = 0;
    std::vector<std::string> changed;
    int writes = 0;
};

CleanRun cleanRun(const Scenario& s) {
    auto folder = restore(s.base);
    Table t(folder, s.table);
    t.open();
    const int writes = folder->faults().writeCount();
    s.change(t);
    CleanRun run;
    run.writes = folder->faults().writeCount() - writes;
    run.count = t.recordCount();
    run.changed = textsOf(t.readRecord(s.changedRecord ? s.changedRecord : run.count));
    EXPECT_TRUE(checkAll(t).empty());
    t.close();
    return run;
}

// After a failed change: the files read consistently and check accepts or reports.
void verifyAfterFailure(const Scenario& s, const CleanRun& clean,
                        const std::shared_ptr<MemoryFolder>& folder, Outcome& outcome) {
    Table t(folder, s.table);
    ASSERT_NO_THROW(t.open());
    const std::uint32_t count = t.recordCount();
    const std::uint32_t oldCount = s.changedRecord ? clean.count : clean.count - 1;
    ASSERT_TRUE(count == oldCount || count == clean.count) << count;
    std::vector<std::vector<std::string>> all;
    ASSERT_NO_THROW(t.scan([&](const Record& r) { all.push_back(textsOf(r)); }));
    const std::uint32_t target = s.changedRecord ? s.changedRecord : clean.count;
    const bool written = count >= target && all[target - 1] == clean.changed;
    auto faults = checkAll(t);
    if (!faults.empty()) {
        ++outcome.reported;
    } else if (written) {
        ++outcome.complete;
    } else {
        ++outcome.unchanged;
        // Accepted without the change: the table is as it was, record for record.
        auto original = restore(s.base);
        Table o(original, s.table);
        o.open();
        std::vector<std::vector<std::string>> before;
        o.scan([&](const Record& r) { before.push_back(textsOf(r)); });
        EXPECT_EQ(all, before) << "the check accepted a table that is neither old nor new";
    }
}

TEST(TableCrash, DyingAtEveryWriteLeavesFilesTheCheckAcceptsOrReports) {
    for (const Scenario& s : {employeesAppend(), employeesEdit(), carryAppend()}) {
        SCOPED_TRACE(s.what);
        const CleanRun clean = cleanRun(s);
        ASSERT_GT(clean.writes, 3);
        Outcome outcome;
        for (int k = 1; k <= clean.writes; ++k) {
            SCOPED_TRACE("failing from write " + std::to_string(k) + " of " +
                         std::to_string(clean.writes));
            auto folder = restore(s.base);
            {
                Table t(folder, s.table);
                t.open();
                folder->faults().failFromWrite(k);
                EXPECT_THROW(s.change(t), Error);
            }
            folder->faults().clear();
            verifyAfterFailure(s, clean, folder, outcome);
        }
        // Dying before the table's first byte leaves it untouched; dying between the table's
        // writes and the index's leaves a change the check reports.
        EXPECT_GT(outcome.unchanged, 0);
        EXPECT_GT(outcome.reported, 0);
        std::printf("[ crash    ] %s: %d writes; untouched %d, complete %d, reported %d\n", s.what,
                    clean.writes, outcome.unchanged, outcome.complete, outcome.reported);
    }
}

TEST(TableCrash, TornWritesLeaveFilesTheCheckAcceptsOrReports) {
    for (const Scenario& s : {employeesAppend(), carryAppend()}) {
        SCOPED_TRACE(s.what);
        const CleanRun clean = cleanRun(s);
        Outcome outcome;
        // Step through budgets small enough to land inside each write of the change.
        for (std::uint64_t budget = 0; budget < 8192; budget += (budget < 600 ? 7 : 97)) {
            SCOPED_TRACE("disk full after " + std::to_string(budget) + " bytes");
            auto folder = restore(s.base);
            bool failed = false;
            {
                Table t(folder, s.table);
                t.open();
                folder->faults().failAfterBytes(budget);
                try {
                    s.change(t);
                } catch (const Error&) {
                    failed = true;
                }
            }
            folder->faults().clear();
            verifyAfterFailure(s, clean, folder, outcome);
            if (!failed) break;  // the whole change fitted: nothing further to tear
        }
        EXPECT_GT(outcome.unchanged + outcome.reported, 0);
        std::printf("[ torn     ] %s: untouched %d, complete %d, reported %d\n", s.what,
                    outcome.unchanged, outcome.complete, outcome.reported);
    }
}

}  // namespace
}  // namespace zelvo::xbase

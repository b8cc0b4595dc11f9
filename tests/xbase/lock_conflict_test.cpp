// Locks as the accounting program sees them: our record and header locks sit at its offsets
// for the table's scheme, its locks stop our edits and appends with a lock-conflict error that
// names the table, and two processes appending at once never share a record number.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "xbase/table.h"
#include "xbase/table_create.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

TableOptions quick() {
    TableOptions o;
    o.lockWait = std::chrono::milliseconds(60);
    return o;
}

// A FoxPro 2.x table without a structural index (low scheme) and a Visual FoxPro table with one
// (high scheme), three records each.
void makeTables(const fs::path& dir) {
    auto folder = diskFolder(dir);
    TableSpec low;
    low.format = TableFormat::FoxPro2;
    low.fields = {{"NOME", 'C', 20}, {"ST_SINC", 'C', 1}};
    createTable(*folder, "LOWTAB", low);
    TableSpec high = low;
    high.format = TableFormat::VisualFoxPro;
    high.structuralIndex = true;
    createTable(*folder, "HIGHTAB", high);
    for (const char* name : {"LOWTAB", "HIGHTAB"}) {
        Table t(dir, name);
        t.open();
        if (!t.indexes().empty()) {
            t.indexes()[0].file->createTag({"NOME", "UPPER(NOME)", "", false, false, false},
                                           t.recordScan());
        }
        for (int i = 1; i <= 3; ++i) {
            t.insert();
            t.fieldByName("NOME").setText("nome " + std::to_string(i));
            t.post();
        }
    }
}

struct SchemeCase {
    const char* table;
    std::uint64_t headerByte;
    std::uint64_t record1Byte;
    std::uint64_t record2Byte;
};

const SchemeCase kSchemes[] = {
    // FoxPro 2.x, no structural index: 0x40000000 + H + (n - 1) x R, H = 97, R = 22.
    {"LOWTAB", 0x40000000, 0x40000000 + 97, 0x40000000 + 97 + 22},
    // Structural index: 0x7FFFFFFE - n.
    {"HIGHTAB", 0x7FFFFFFE, 0x7FFFFFFE - 1, 0x7FFFFFFE - 2},
};

TEST(Locks, TheAccountingProgramsLocksStopOurWrites) {
    TempDir dir;
    makeTables(dir.path());
    for (const auto& s : kSchemes) {
        SCOPED_TRACE(s.table);
        auto other =
            openDiskFile(dir.path() / (std::string(s.table) + ".dbf"), OpenMode::ReadWrite);
        Table t(dir.path(), s.table, quick());
        t.open();

        ASSERT_TRUE(other->tryLock(s.record2Byte, 1, true));
        ASSERT_TRUE(t.goTo(2));
        try {
            t.edit();
            FAIL() << "edited a record another program holds";
        } catch (const LockConflictError& e) {
            EXPECT_EQ(e.tableName(), s.table);
            EXPECT_NE(std::string(e.what()).find(s.table), std::string::npos) << e.what();
        }
        ASSERT_TRUE(t.goTo(3));
        t.edit();  // other records stay free
        t.cancel();
        other->unlock(s.record2Byte, 1);

        ASSERT_TRUE(other->tryLock(s.headerByte, 1, true));
        t.insert();
        t.fieldByName("NOME").setText("novo");
        EXPECT_THROW(t.post(), LockConflictError);
        EXPECT_EQ(t.recordCount(), 3u);
        other->unlock(s.headerByte, 1);
        t.post();
        EXPECT_EQ(t.recordCount(), 4u);
    }
}

TEST(Locks, TheAccountingProgramSeesOurLocks) {
    TempDir dir;
    makeTables(dir.path());
    for (const auto& s : kSchemes) {
        SCOPED_TRACE(s.table);
        auto other =
            openDiskFile(dir.path() / (std::string(s.table) + ".dbf"), OpenMode::ReadWrite);
        Table t(dir.path(), s.table, quick());
        t.open();
        ASSERT_TRUE(t.goTo(2));
        t.edit();
        EXPECT_FALSE(other->tryLock(s.record2Byte, 1, true)) << "our edit holds record 2";
        EXPECT_TRUE(other->tryLock(s.record1Byte, 1, true)) << "record 1 is free";
        other->unlock(s.record1Byte, 1);
        t.fieldByName("ST_SINC").setText("T");
        t.post();
        EXPECT_TRUE(other->tryLock(s.record2Byte, 1, true)) << "the post released it";
    }
}

// One process edits record 1 and keeps it; the other's edit fails naming the table.
TEST(Locks, EditOfARecordAnotherProcessHoldsRaisesTheConflict) {
    TempDir dir;
    makeTables(dir.path());
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        try {
            Table t(dir.path(), "HIGHTAB");
            t.open();
            t.edit();  // record 1
            char c = 'r';
            if (write(toParent[1], &c, 1) != 1) code = 2;
            if (read(toChild[0], &c, 1) != 1) code = 3;
            t.fieldByName("ST_SINC").setText("S");
            t.post();
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    char c;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    Table t(dir.path(), "HIGHTAB", quick());
    t.open();
    try {
        t.edit();
        ADD_FAILURE() << "the record another process holds was edited";
    } catch (const LockConflictError& e) {
        EXPECT_EQ(e.tableName(), "HIGHTAB");
    }
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    t.first();
    EXPECT_EQ(t.fieldByName("ST_SINC").asText(), "S") << "the other process's post is seen";
    t.edit();  // free again
    t.cancel();
}

// editAt() moves and locks in one step: the record it returns is locked until post or cancel,
// and a record it does not find (out of range, deleted) leaves nothing locked and the position
// where it was. Inside a batch, records the batch appended count.
TEST(Locks, EditAtLocksTheRecordItReadsAndNothingWhenItFindsNone) {
    for (const SchemeCase& scheme : kSchemes) {
        SCOPED_TRACE(scheme.table);
        TempDir dir;
        makeTables(dir.path());
        {
            // Record 3 deleted by another program.
            Table t(dir.path(), scheme.table);
            t.open();
            const std::uint64_t offset = t.layout().headerLength + 2ull * t.layout().recordLength;
            const std::string path = t.path();
            t.close();
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            ASSERT_TRUE(file.is_open());
            file.seekp(static_cast<std::streamoff>(offset));
            file.put('*');
        }
        Table ours(dir.path(), scheme.table, quick());
        Table other(dir.path(), scheme.table, quick());
        ours.open();
        other.open();

        ASSERT_TRUE(ours.editAt(2));
        EXPECT_EQ(ours.recordNumber(), 2u);
        EXPECT_EQ(ours.fieldByName("NOME").asText(), "nome 2");
        ASSERT_TRUE(other.goTo(2));
        EXPECT_THROW(other.edit(), LockConflictError);
        EXPECT_THROW(other.editAt(2), LockConflictError);
        ours.fieldByName("ST_SINC").setText("S");
        ours.post();

        // Released at post; the other handle reads what was written.
        ASSERT_TRUE(other.editAt(2));
        EXPECT_EQ(other.fieldByName("ST_SINC").asText(), "S");
        other.cancel();

        for (std::uint32_t missing : {0u, 3u, 4u}) {
            SCOPED_TRACE(missing);
            EXPECT_FALSE(ours.editAt(missing));
            EXPECT_EQ(ours.recordNumber(), 2u) << "the position moved";
            // Nothing stays locked: the other handle takes every live record.
            for (std::uint32_t n : {1u, 2u}) {
                ASSERT_TRUE(other.editAt(n));
                other.cancel();
            }
        }

        // A record appended by a batch still waiting to be written is found.
        {
            Table::Batch batch(ours);
            ours.insert();
            ours.fieldByName("NOME").setText("nome 4");
            ours.post();
            ASSERT_TRUE(ours.editAt(4));
            EXPECT_EQ(ours.fieldByName("NOME").asText(), "nome 4");
            ours.fieldByName("ST_SINC").setText("S");
            ours.post();
            EXPECT_FALSE(ours.editAt(5));
            batch.commit();
        }
        ours.close();
        Table check(dir.path(), scheme.table);
        check.open();
        ASSERT_TRUE(check.goTo(4));
        EXPECT_EQ(check.fieldByName("NOME").asText(), "nome 4");
        EXPECT_EQ(check.fieldByName("ST_SINC").asText(), "S");
        EXPECT_EQ(check.recordCount(), 4u);
    }
}

// Two processes append to one table at once: every record lands once, under its own number,
// and the index holds each exactly once.
TEST(Locks, TwoProcessesAppendingAtOnceNeverShareARecordNumber) {
    TempDir dir;
    makeTables(dir.path());
    const int perProcess = 120;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (char who : {'A', 'B'}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int code = 0;
            try {
                char c;
                close(go[1]);
                if (read(go[0], &c, 1) != 0) code = 4;  // both start when the pipe closes
                TableOptions options;
                options.lockWait = std::chrono::milliseconds(20000);
                Table t(dir.path(), "HIGHTAB", options);
                t.open();
                for (int i = 0; i < perProcess; ++i) {
                    t.insert();
                    t.fieldByName("NOME").setText(std::string(1, who) + std::to_string(i));
                    t.post();
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%c: %s\n", who, e.what());
                code = 1;
            }
            _exit(code);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Table t(dir.path(), "HIGHTAB");
    t.open();
    EXPECT_EQ(t.recordCount(), 3u + 2 * perProcess);
    std::multiset<std::string> names;
    for (; !t.eof(); t.next()) names.insert(t.fieldByName("NOME").asText());
    for (char who : {'A', 'B'}) {
        for (int i = 0; i < perProcess; ++i) {
            EXPECT_EQ(names.count(std::string(1, who) + std::to_string(i)), 1u) << who << i;
        }
    }
    auto faults = t.indexes()[0].file->check(t.recordScan());
    EXPECT_TRUE(faults.empty()) << faults.front();
}

}  // namespace
}  // namespace zelvo::xbase

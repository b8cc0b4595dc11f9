// The file layer: disk files and their byte-range locks as another program sees them, the
// in-memory file's shared bytes, locks and planned write failures, and folders whose file
// names match without regard to case.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "common/error.h"
#include "xbase/file.h"
#include "xbase/folder.h"
#include "xbase/memory_file.h"

namespace zelvo::xbase {
namespace {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("zelvo-dbf-file-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(DiskFile, ReadsWritesAndExtends) {
    TempDir dir;
    auto f = createDiskFile(dir.path() / "a.bin");
    f->writeAt(10, "xyz", 3);
    EXPECT_EQ(f->size(), 13u);
    char buf[16] = {};
    EXPECT_EQ(f->readAt(0, buf, sizeof buf), 13u);  // short only at the end
    EXPECT_EQ(std::string(buf + 10, 3), "xyz");
    EXPECT_EQ(buf[0], '\0');
    f->flush();
}

TEST(DiskFile, ReadOnlyRefusesWritesAndExclusiveLocks) {
    TempDir dir;
    writeFile(dir.path() / "a.bin", "abc");
    auto f = openDiskFile(dir.path() / "a.bin", OpenMode::ReadOnly);
    EXPECT_THROW(f->writeAt(0, "x", 1), Error);
    EXPECT_THROW(f->tryLock(0x7FFFFFFE, 1, true), Error);
    EXPECT_TRUE(f->tryLock(0x7FFFFFFE, 1, false));
}

TEST(DiskFile, MissingFileNamesThePath) {
    TempDir dir;
    try {
        openDiskFile(dir.path() / "nothere.dbf", OpenMode::ReadOnly);
        FAIL() << "opened a missing file";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("nothere.dbf"), std::string::npos) << e.what();
    }
}

// Two opens of one file in one process exclude each other, as two handles do on Windows:
// the table engine relies on it when two tables (or a table and a test) share a file.
TEST(DiskFile, LocksBelongToEachOpenFile) {
    TempDir dir;
    writeFile(dir.path() / "t.dbf", "x");
    auto a = openDiskFile(dir.path() / "t.dbf", OpenMode::ReadWrite);
    auto b = openDiskFile(dir.path() / "t.dbf", OpenMode::ReadWrite);
    const std::uint64_t record1 = 0x7FFFFFFE - 1;
    ASSERT_TRUE(a->tryLock(record1, 1, true));
    EXPECT_FALSE(b->tryLock(record1, 1, true));
    EXPECT_FALSE(b->tryLock(record1, 1, false));
    EXPECT_TRUE(b->tryLock(record1 - 1, 1, true));  // record 2 is free
    {
        // Closing another descriptor of the file must not drop a's lock.
        auto c = openDiskFile(dir.path() / "t.dbf", OpenMode::ReadOnly);
    }
    EXPECT_FALSE(b->tryLock(record1, 1, true));
    a->unlock(record1, 1);
    EXPECT_TRUE(b->tryLock(record1, 1, true));
}

TEST(DiskFile, LocksAreNotCountedWithinOneOpenFile) {
    // What the memory file imitates: locking a held byte again and unlocking it once frees it.
    TempDir dir;
    writeFile(dir.path() / "t.dbf", "x");
    auto a = openDiskFile(dir.path() / "t.dbf", OpenMode::ReadWrite);
    auto b = openDiskFile(dir.path() / "t.dbf", OpenMode::ReadWrite);
    ASSERT_TRUE(a->tryLock(0x7FFFFFFE, 1, true));
    ASSERT_TRUE(a->tryLock(0x7FFFFFFE, 1, true));
    a->unlock(0x7FFFFFFE, 1);
    EXPECT_TRUE(b->tryLock(0x7FFFFFFE, 1, true));
}

TEST(DiskFile, SharedLocksAdmitEachOtherButNotWriters) {
    TempDir dir;
    writeFile(dir.path() / "t.cdx", "x");
    auto a = openDiskFile(dir.path() / "t.cdx", OpenMode::ReadWrite);
    auto b = openDiskFile(dir.path() / "t.cdx", OpenMode::ReadWrite);
    ASSERT_TRUE(a->tryLock(0x7FFFFFFE, 1, false));
    EXPECT_TRUE(b->tryLock(0x7FFFFFFE, 1, false));
    auto c = openDiskFile(dir.path() / "t.cdx", OpenMode::ReadWrite);
    EXPECT_FALSE(c->tryLock(0x7FFFFFFE, 1, true));
}

TEST(DiskFile, AnotherProcessSeesTheLock) {
    TempDir dir;
    writeFile(dir.path() / "t.dbf", "x");
    auto a = openDiskFile(dir.path() / "t.dbf", OpenMode::ReadWrite);
    ASSERT_TRUE(a->tryLock(0x7FFFFFFE, 1, true));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 3;
        try {
            auto other = openDiskFile(dir.path() / "t.dbf", OpenMode::ReadWrite);
            bool header = other->tryLock(0x7FFFFFFE, 1, true);
            bool record = other->tryLock(0x7FFFFFFE - 5, 1, true);
            code = (!header && record) ? 0 : 1;
        } catch (...) {
            code = 2;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the child got the held header lock or not the free "
                                         "record lock; 2: it failed";
}

TEST(MemoryFile, HandlesShareBytesAndExcludeEachOthersLocks) {
    auto store = std::make_shared<MemoryStore>("t.dbf");
    auto a = MemoryStore::open(store);
    auto b = MemoryStore::open(store);
    a->writeAt(4, "ab", 2);
    char buf[8] = {};
    EXPECT_EQ(b->readAt(0, buf, 8), 6u);
    EXPECT_EQ(std::string(buf + 4, 2), "ab");

    ASSERT_TRUE(a->tryLock(100, 1, true));
    EXPECT_TRUE(a->tryLock(100, 1, true)) << "a handle does not conflict with itself";
    EXPECT_FALSE(b->tryLock(100, 1, false));
    EXPECT_TRUE(b->tryLock(101, 1, true));
    a->unlock(100, 1);  // one unlock frees it, however often it was taken, as on disk
    EXPECT_TRUE(b->tryLock(100, 1, true));
    b->unlock(100, 1);
    ASSERT_TRUE(a->tryLock(100, 1, true));
    a.reset();  // closing releases
    EXPECT_TRUE(b->tryLock(100, 1, true));
}

TEST(MemoryFile, FailsFromThePlannedWriteOnwards) {
    auto store = std::make_shared<MemoryStore>("t.dbf");
    auto f = MemoryStore::open(store);
    store->faults().failFromWrite(2);
    f->writeAt(0, "1", 1);
    EXPECT_THROW(f->writeAt(1, "2", 1), Error);
    EXPECT_THROW(f->writeAt(2, "3", 1), Error);  // the program died: nothing more lands
    EXPECT_THROW(f->flush(), Error);
    EXPECT_EQ(std::string(store->bytes().begin(), store->bytes().end()), "1");
    EXPECT_EQ(store->faults().writeCount(), 3);
    store->faults().clear();
    f->writeAt(1, "2", 1);
    EXPECT_EQ(store->bytes().size(), 2u);
}

TEST(MemoryFile, ByteBudgetTearsTheWriteThatCrossesItAtASectorBoundary) {
    auto store = std::make_shared<MemoryStore>("t.dbf");
    auto f = MemoryStore::open(store);
    store->faults().failAfterBytes(700);
    f->writeAt(0, "abc", 3);
    // 1200 bytes from offset 100: the first sector ends at 512, the second at 1024; the budget
    // (697 bytes left) reaches offset 797, inside the second, which is not written at all.
    const std::string big(1200, 'x');
    EXPECT_THROW(f->writeAt(100, big.data(), big.size()), Error);
    ASSERT_EQ(store->bytes().size(), 512u);
    EXPECT_EQ(store->bytes()[511], 'x');
    EXPECT_EQ(store->bytes()[99], 0);
    EXPECT_THROW(f->writeAt(0, "z", 1), Error);

    // A small write inside one sector is stored whole or not at all.
    auto other = std::make_shared<MemoryStore>("u.dbf", std::vector<std::uint8_t>(16, '.'));
    auto g = MemoryStore::open(other);
    other->faults().failAfterBytes(3);
    EXPECT_THROW(g->writeAt(1, "1234567", 7), Error);
    EXPECT_EQ(std::string(other->bytes().begin(), other->bytes().end()), std::string(16, '.'));
}

TEST(MemoryFolder, OnePlanCountsWritesAcrossItsFiles) {
    MemoryFolder folder;
    auto t = folder.create("T.DBF");
    auto i = folder.create("T.CDX");
    folder.faults().failFromWrite(3);
    t->writeAt(0, "a", 1);
    i->writeAt(0, "b", 1);
    EXPECT_THROW(t->writeAt(1, "c", 1), Error);
    EXPECT_THROW(i->writeAt(1, "d", 1), Error);
}

TEST(Folder, FindsFilesWithoutRegardToCase) {
    TempDir dir;
    writeFile(dir.path() / "CLIENTES.DBF", "x");
    writeFile(dir.path() / "Indcodcl.Cdx", "x");
    auto folder = diskFolder(dir.path());
    const std::pair<const char*, const char*> cases[] = {
        {"clientes.dbf", "CLIENTES.DBF"},
        {"CLIENTES.DBF", "CLIENTES.DBF"},
        {"Clientes.Dbf", "CLIENTES.DBF"},
        {"INDCODCL.CDX", "Indcodcl.Cdx"},
    };
    for (const auto& [asked, stored] : cases) {
        auto found = folder->find(asked);
        ASSERT_TRUE(found.has_value()) << asked;
        EXPECT_EQ(*found, stored);
    }
    EXPECT_FALSE(folder->find("clientes.cdx").has_value());
    EXPECT_FALSE(folder->find("clientes").has_value());
}

TEST(Folder, TwoFilesDifferingOnlyInCaseAreReported) {
    TempDir dir;
    writeFile(dir.path() / "A.DBF", "x");
    writeFile(dir.path() / "a.dbf", "x");
    auto folder = diskFolder(dir.path());
    EXPECT_EQ(folder->find("a.dbf"), "a.dbf");  // the exact name is unambiguous
    EXPECT_THROW(folder->find("A.dbf"), Error);
}

TEST(Folder, MissingFolderSaysSo) {
    auto folder = diskFolder("/nonexistent/zelvo/folder");
    try {
        folder->find("x.dbf");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/zelvo/folder"), std::string::npos);
    }
}

}  // namespace
}  // namespace zelvo::xbase

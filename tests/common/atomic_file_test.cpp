#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>

#include "temp_folder.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

// Only the files a test made itself: a failed write must leave no temporary file behind.
std::size_t entriesIn(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

TEST(AtomicFile, CreatesAndReplacesWholeContent) {
    TempFolder folder;
    const fs::path file = folder / "a.ini";
    writeFileAtomically(file, "first\n");
    EXPECT_EQ(readBytes(file), "first\n");
    writeFileAtomically(file, "x");  // shorter: nothing of the old content may remain
    EXPECT_EQ(readBytes(file), "x");
    writeFileAtomically(file, "");
    EXPECT_EQ(readBytes(file), "");
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

TEST(AtomicFile, KeepsPermissionsAndSymbolicLinks) {
    TempFolder folder;
    const fs::path real = folder / "real.ini";
    const fs::path link = folder / "link.ini";
    writeBytes(real, "old");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, link);

    writeFileAtomically(link, "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(real), "new");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A write the system refuses, for any user root included: the target is a folder, its folder
// does not exist, or the new content is larger than the process may write.
TEST(AtomicFile, RefusedWritesLeaveTheOldFileAndRaiseTheMessage) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& folder);  // may create the target
        const char* target;
        bool oldFileKept;
    };
    const Case cases[] = {
        {"target is a folder", [](const fs::path& f) { fs::create_directory(f / "cfg.ini"); },
         "cfg.ini", false},
        {"folder missing", [](const fs::path&) {}, "missing/cfg.ini", false},
        {"parent is a file", [](const fs::path& f) { writeBytes(f / "plain", "x"); },
         "plain/cfg.ini", false},
        {"file size limit", [](const fs::path& f) { writeBytes(f / "cfg.ini", "old content"); },
         "cfg.ini", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.prepare(folder.path());
        const fs::path target = folder / c.target;
        const std::size_t before = entriesIn(folder.path());
        const std::string big(64 * 1024, 'n');

        rlimit saved{};
        const bool limit = std::string(c.name) == "file size limit";
        if (limit) {
            std::signal(SIGXFSZ, SIG_IGN);  // a refused write, not a killed process
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
            rlimit small = saved;
            small.rlim_cur = 4096;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        try {
            writeFileAtomically(target, big);
            ADD_FAILURE() << "the write was not refused";
        } catch (const WriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + target.string());
            EXPECT_FALSE(e.reason().empty());
        }
        if (limit) {
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        }

        EXPECT_EQ(entriesIn(folder.path()), before);  // no temporary file left
        if (c.oldFileKept) {
            EXPECT_EQ(readBytes(target), "old content");
        }
    }
}

}  // namespace
}  // namespace zelvo

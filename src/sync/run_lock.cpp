#include "sync/run_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/error.h"
#include "common/translation.h"

#ifdef _WIN32
#include <io.h>
#include <sys/locking.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace zelvo::sync {

namespace {

bool tryLock(int fd) {
#ifdef _WIN32
    return ::_locking(fd, _LK_NBLCK, 1) == 0;
#else
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
}

void closeFile(int fd) {
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);  // releases the lock
#endif
}

}  // namespace

RunLock::RunLock(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
    const std::filesystem::path path = folder / kRunLockFileName;
#ifdef _WIN32
    fd_ = ::_wopen(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
#endif
    if (fd_ < 0) {
        throw Error(fill(translate("sync",
                                   "Could not create the file %1 (%2), which keeps two "
                                   "synchronisations of one company from running at once. Check "
                                   "that the company folder exists and that this user may write "
                                   "in it."),
                         {path.string(), std::strerror(errno)}));
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!tryLock(fd_)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            closeFile(fd_);
            fd_ = -1;
            throw Error(fill(translate("sync",
                                       "Another export or import of the company in the folder %1 "
                                       "is running, on this or another computer; this run did "
                                       "nothing and changed nothing. Wait for the other to end "
                                       "and try again."),
                             {folder.string()}));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

RunLock::~RunLock() {
    if (fd_ >= 0) closeFile(fd_);
}

}  // namespace zelvo::sync

// The disk form of File. On POSIX systems reads and writes are positional (pread/pwrite), so
// one descriptor can serve the table, its locks and concurrent readers without a shared seek
// position. Locks are open-file-description locks where the kernel has them: they belong to
// this open file, like the per-handle locks of the accounting program on Windows, so two
// tables opened on the same file in one process exclude each other and closing one never
// drops the other's locks. Classic process locks are the fallback.
#include "xbase/file.h"

#include <cerrno>
#include <cstring>

#include "common/error.h"
#include "common/translation.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelvo::xbase {
namespace {

std::string systemMessage(int code) {
    return std::strerror(code);
}

#ifndef _WIN32

class DiskFile final : public File {
  public:
    DiskFile(int fd, std::string name, bool writable)
        : fd_(fd), name_(std::move(name)), writable_(writable) {}
    ~DiskFile() override { ::close(fd_); }
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    const std::string& name() const override { return name_; }

    std::uint64_t size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            throw Error(fill(translate("xbase", "Unable to read the size of %1: %2"),
                             {name_, systemMessage(errno)}));
        }
        return static_cast<std::uint64_t>(st.st_size);
    }

    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        auto* out = static_cast<char*>(buffer);
        std::size_t done = 0;
        while (done < length) {
            ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Error(fill(translate("xbase", "Unable to read %1 at offset %2: %3"),
                                 {name_, std::to_string(offset), systemMessage(errno)}));
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    void writeAt(std::uint64_t offset, const void* buffer, std::size_t length) override {
        if (!writable_) {
            throw Error(fill(translate("xbase", "Unable to write to %1: the file was opened for "
                                                "reading only"),
                             {name_}));
        }
        const auto* in = static_cast<const char*>(buffer);
        std::size_t done = 0;
        while (done < length) {
            ssize_t n = ::pwrite(fd_, in + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Error(fill(translate("xbase", "Unable to write to %1 at offset %2: %3"),
                                 {name_, std::to_string(offset), systemMessage(errno)}));
            }
            done += static_cast<std::size_t>(n);
        }
    }

    void truncate(std::uint64_t length) override {
        if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
            throw Error(fill(translate("xbase", "Unable to shorten %1: %2"),
                             {name_, systemMessage(errno)}));
        }
    }

    void flush() override {
        if (!writable_) return;
        if (::fsync(fd_) != 0) {
            throw Error(fill(translate("xbase", "Unable to write %1 to disk: %2"),
                             {name_, systemMessage(errno)}));
        }
    }

    bool tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive) override {
        if (exclusive && !writable_) {
            throw Error(fill(translate("xbase", "Unable to lock %1 for writing: the file was opened "
                                                "for reading only"),
                             {name_}));
        }
        return setLock(exclusive ? F_WRLCK : F_RDLCK, offset, length);
    }

    void unlock(std::uint64_t offset, std::uint64_t length) override {
        setLock(F_UNLCK, offset, length);
    }

  private:
    bool setLock(short type, std::uint64_t offset, std::uint64_t length) {
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(offset);
        fl.l_len = static_cast<off_t>(length);
#ifdef F_OFD_SETLK
        if (useOfd_) {
            fl.l_pid = 0;
            if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
            if (errno == EAGAIN || errno == EACCES) return false;
            if (errno != EINVAL) throwLockError(type, offset);
            // The kernel lacks open-file-description locks: use process locks from now on.
            useOfd_ = false;
            fl.l_pid = 0;
        }
#endif
        if (::fcntl(fd_, F_SETLK, &fl) == 0) return true;
        if (errno == EAGAIN || errno == EACCES) return false;
        throwLockError(type, offset);
    }

    [[noreturn]] void throwLockError(short type, std::uint64_t offset) const {
        int code = errno;
        throw Error(fill(type == F_UNLCK
                             ? translate("xbase", "Unable to release a lock on %1 at offset %2: %3")
                             : translate("xbase", "Unable to lock %1 at offset %2: %3"),
                         {name_, std::to_string(offset), systemMessage(code)}));
    }

    int fd_;
    std::string name_;
    bool writable_;
    bool useOfd_ = true;
};

std::unique_ptr<File> openWithFlags(const std::filesystem::path& path, int flags, bool writable) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int code = errno;
        std::string hint;
        if (code == ENOENT) hint = " " + translate("xbase", "(check the folder and the file name)");
        if (code == EACCES || code == EPERM) {
            hint = " " + translate("xbase", "(check the file's permissions)");
        }
        throw Error(fill((flags & O_CREAT) ? translate("xbase", "Unable to create %1: %2%3")
                                           : translate("xbase", "Unable to open %1: %2%3"),
                         {path.string(), systemMessage(code), hint}));
    }
    return std::make_unique<DiskFile>(fd, path.string(), writable);
}

#else  // _WIN32

// Windows form: shared "deny none" handles and LockFileEx byte ranges, which are per handle
// and must be released with the exact range that was locked.
class DiskFile final : public File {
  public:
    DiskFile(HANDLE h, std::string name, bool writable)
        : h_(h), name_(std::move(name)), writable_(writable) {}
    ~DiskFile() override { CloseHandle(h_); }
    const std::string& name() const override { return name_; }
    std::uint64_t size() override {
        LARGE_INTEGER s;
        if (!GetFileSizeEx(h_, &s)) throw Error(fill(translate("xbase", "Unable to read the size of %1"), {name_}));
        return static_cast<std::uint64_t>(s.QuadPart);
    }
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(h_, buffer, static_cast<DWORD>(length), &got, &ov) &&
            GetLastError() != ERROR_HANDLE_EOF) {
            throw Error(fill(translate("xbase", "Unable to read %1"), {name_}));
        }
        return got;
    }
    void writeAt(std::uint64_t offset, const void* buffer, std::size_t length) override {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD put = 0;
        if (!WriteFile(h_, buffer, static_cast<DWORD>(length), &put, &ov) || put != length) {
            throw Error(fill(translate("xbase", "Unable to write to %1"), {name_}));
        }
    }
    void truncate(std::uint64_t length) override {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
        if (!SetFileInformationByHandle(h_, FileEndOfFileInfo, &end, sizeof end))
            throw Error(fill(translate("xbase", "Unable to shorten %1"), {name_}));
    }
    void flush() override {
        if (writable_ && !FlushFileBuffers(h_))
            throw Error(fill(translate("xbase", "Unable to write %1 to disk"), {name_}));
    }
    bool tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive) override {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        if (LockFileEx(h_, flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32),
                       &ov)) {
            return true;
        }
        DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return false;
        throw Error(fill(translate("xbase", "Unable to lock %1"), {name_}));
    }
    void unlock(std::uint64_t offset, std::uint64_t length) override {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        UnlockFileEx(h_, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &ov);
    }

  private:
    HANDLE h_;
    std::string name_;
    bool writable_;
};

std::unique_ptr<File> openWindows(const std::filesystem::path& path, DWORD access, DWORD creation) {
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw Error(fill(translate("xbase", "Unable to open %1"), {path.string()}));
    return std::make_unique<DiskFile>(h, path.string(), (access & GENERIC_WRITE) != 0);
}

#endif

}  // namespace

std::unique_ptr<File> openDiskFile(const std::filesystem::path& path, OpenMode mode) {
#ifndef _WIN32
    bool writable = mode == OpenMode::ReadWrite;
    return openWithFlags(path, writable ? O_RDWR : O_RDONLY, writable);
#else
    DWORD access = GENERIC_READ | (mode == OpenMode::ReadWrite ? GENERIC_WRITE : 0);
    return openWindows(path, access, OPEN_EXISTING);
#endif
}

std::unique_ptr<File> createDiskFile(const std::filesystem::path& path) {
#ifndef _WIN32
    return openWithFlags(path, O_RDWR | O_CREAT | O_TRUNC, true);
#else
    return openWindows(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
#endif
}

}  // namespace zelvo::xbase

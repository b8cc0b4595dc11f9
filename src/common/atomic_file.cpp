#include "common/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/translation.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelvo {

namespace fs = std::filesystem;

WriteError::WriteError(const fs::path& file, std::string reason)
    : Error(fill(translate("common", "Unable to write to %1"), {file.string()})),
      reason_(std::move(reason)) {}

namespace {

std::string uniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%08x%04x", static_cast<unsigned>(device()),
                  counter.fetch_add(1) & 0xFFFFu);
    return buffer;
}

// Owns the temporary file until it has been renamed into place.
class TemporaryFile {
  public:
    ~TemporaryFile() {
        if (file_) std::fclose(file_);
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

    // Creates a file that did not exist before in `folder`; returns errno on failure.
    int create(const fs::path& folder, const std::string& baseName) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            fs::path candidate = folder / ("." + baseName + "." + uniqueSuffix() + ".tmp");
            // "x": fail rather than reuse a file someone else just made.
            file_ = std::fopen(candidate.string().c_str(), "wbx");
            if (file_) {
                path_ = std::move(candidate);
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    // Writes, flushes and syncs; returns errno on failure.
    int writeAll(std::string_view bytes) {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
            return errno ? errno : EIO;
        }
        if (std::fflush(file_) != 0) return errno ? errno : EIO;
#ifndef _WIN32
        if (::fsync(fileno(file_)) != 0) return errno;
#endif
        const int closed = std::fclose(file_);
        file_ = nullptr;
        return closed == 0 ? 0 : (errno ? errno : EIO);
    }

    const fs::path& path() const {
        return path_;
    }
    void release() {
        path_.clear();
    }

  private:
    std::FILE* file_ = nullptr;
    fs::path path_;
};

// Gives the new file the old one's permissions and owner, so a save does not change who may
// read the file.
void copyAccess(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const auto status = fs::status(from, ec);
    if (ec || !fs::is_regular_file(status)) return;
    fs::permissions(to, status.permissions(), fs::perm_options::replace, ec);
#ifndef _WIN32
    struct stat info {};
    if (::stat(from.c_str(), &info) == 0) {
        [[maybe_unused]] const int ignored = ::chown(to.c_str(), info.st_uid, info.st_gid);
    }
#endif
}

void syncFolder([[maybe_unused]] const fs::path& folder) {
#ifndef _WIN32
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

}  // namespace

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
    fs::path destination = target;
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) destination = resolved;
    }
    fs::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
#ifndef _WIN32
    // The rename below ignores the old file's permissions (Windows refuses to replace a
    // read-only file): a file made read-only, or one this user may not write, stays as it is.
    // Root passes access(), so the write bits are looked at too.
    struct stat info {};
    if (::stat(destination.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
         ::access(destination.c_str(), W_OK) != 0)) {
        throw WriteError(target, translate("common", "the file is read-only"));
    }
#endif

    TemporaryFile temporary;
    if (const int error = temporary.create(folder, destination.filename().string())) {
        throw WriteError(target, std::strerror(error));
    }
    if (const int error = temporary.writeAll(bytes)) {
        throw WriteError(target, std::strerror(error));
    }
    copyAccess(destination, temporary.path());
    fs::rename(temporary.path(), destination, ec);
    if (ec) throw WriteError(target, ec.message());
    temporary.release();
    syncFolder(folder);
}

void saveFile(const fs::path& target, std::string_view bytes) {
    try {
        writeFileAtomically(target, bytes);
        return;
    } catch (const WriteError&) {
#ifndef _WIN32
        fs::path folder = target.parent_path();
        if (folder.empty()) folder = ".";
        // Only a folder that refuses new files sends the save down the in-place path; any other
        // refusal (a read-only file, a full disk) stands.
        const bool folderLocked = ::access(folder.c_str(), W_OK) != 0 &&
                                  (errno == EACCES || errno == EPERM || errno == EROFS);
        if (!folderLocked || ::access(target.c_str(), W_OK) != 0) throw;
#else
        throw;
#endif
    }
    std::FILE* file = std::fopen(target.string().c_str(), "r+b");
    if (!file) throw WriteError(target, std::strerror(errno));
    const bool written =
        (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) &&
        std::fflush(file) == 0
#ifndef _WIN32
        && ::ftruncate(fileno(file), static_cast<off_t>(bytes.size())) == 0 &&
        ::fsync(fileno(file)) == 0
#endif
        ;
    const int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) throw WriteError(target, std::strerror(error ? error : EIO));
}

}  // namespace zelvo

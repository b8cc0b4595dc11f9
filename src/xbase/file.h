// The one door through which the table engine touches storage. A real file and an in-memory
// file implement it, so tests can fail a chosen write and flip bytes of a written file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace zelvo::xbase {

class File {
public:
    virtual ~File() = default;

    // Name used in error messages.
    virtual const std::string& name() const = 0;

    // Current length in bytes.
    virtual std::uint64_t size() = 0;

    // Reads up to `length` bytes at `offset`; returns how many were read (fewer only at the
    // end of the file). Throws zelvo::Error on an I/O failure.
    virtual std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t length) = 0;

    // Writes exactly `length` bytes at `offset`, extending the file when needed.
    // Throws zelvo::Error when the system refuses the write.
    virtual void writeAt(std::uint64_t offset, const void* buffer, std::size_t length) = 0;

    // Forces written data to stable storage.
    virtual void flush() = 0;
    // Cuts the file to `length` bytes. Only for a file nobody else uses meanwhile (a rebuild).
    virtual void truncate(std::uint64_t length) = 0;

    // Byte-range locks as the accounting program uses them (offsets may lie far beyond
    // the end of the file). tryLock returns false when another process holds an
    // overlapping lock; it never waits. Locks are advisory and per open file.
    virtual bool tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive) = 0;
    virtual void unlock(std::uint64_t offset, std::uint64_t length) = 0;
};

enum class OpenMode { ReadOnly, ReadWrite };

// Opens an existing file on disk. Throws zelvo::Error naming the file when it cannot.
std::unique_ptr<File> openDiskFile(const std::filesystem::path& path, OpenMode mode);

// Creates (or truncates) a file on disk for writing.
std::unique_ptr<File> createDiskFile(const std::filesystem::path& path);

}  // namespace zelvo::xbase

// Where the accounting program locks a table, and how this engine takes those locks.
//
// FoxPro programs do not lock the bytes they change: they lock single bytes at agreed offsets
// far beyond the data, and "holding byte X" means "I am changing record n" (or the header).
// Two schemes exist; a table with a structural index (table flag 0x01) and every Visual FoxPro
// table use the high one, a FoxPro 2.x table without a structural index the low one.
//
//   LOCK                 HIGH SCHEME                 LOW SCHEME
//   header / append      0x7FFFFFFE, 1 byte          0x40000000, 1 byte
//   record n             0x7FFFFFFE - n, 1 byte      0x40000000 + H + (n - 1) x R, 1 byte
//   memo allocation      .FPT/.DBT byte 0x40000000, 1 byte (both schemes)
//
// Locks are always attempted without blocking and retried for a bounded time, so no order in
// which two programs take them can deadlock.
#pragma once

#include <chrono>
#include <cstdint>

#include "xbase/dbf_layout.h"
#include "xbase/file.h"

namespace zelvo::xbase {

enum class LockScheme { High, Low };

inline constexpr std::uint64_t kHighLockBase = 0x7FFFFFFE;
inline constexpr std::uint64_t kLowLockBase = 0x40000000;
inline constexpr std::uint64_t kMemoLockOffset = 0x40000000;

// The scheme the accounting program uses for this table.
LockScheme lockSchemeFor(const TableLayout& layout);

struct TableLockMap {
    LockScheme scheme = LockScheme::High;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;

    std::uint64_t headerOffset() const;
    std::uint64_t recordOffset(std::uint32_t recordNumber) const;
    // The largest record number whose lock byte stays clear of the data and of the header byte.
    std::uint32_t maxRecords() const;
};

// Tries to take the lock until `wait` has passed, pausing briefly between attempts.
// Returns false when another holder still has it.
bool lockWithin(File& file, std::uint64_t offset, std::uint64_t length, bool exclusive,
                std::chrono::milliseconds wait);

// A lock held until release() or destruction.
class HeldLock {
  public:
    HeldLock() = default;
    HeldLock(File* file, std::uint64_t offset, std::uint64_t length)
        : file_(file), offset_(offset), length_(length) {}
    HeldLock(HeldLock&& other) noexcept { *this = std::move(other); }
    HeldLock& operator=(HeldLock&& other) noexcept;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }

    bool held() const { return file_ != nullptr; }
    void release() noexcept;

  private:
    File* file_ = nullptr;
    std::uint64_t offset_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace zelvo::xbase

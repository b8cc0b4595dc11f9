#include "xbase/lock.h"

#include <thread>

namespace zelvo::xbase {

LockScheme lockSchemeFor(const TableLayout& layout) {
    // Visual FoxPro tables without a structural index are an open question among the other
    // engines; the high scheme is the one FoxPro documents for every table that may exceed
    // 1 GB, and it is what the tables with indexes use, so it is taken for all of them.
    if (layout.hasStructuralIndex() || layout.visualFoxPro()) return LockScheme::High;
    return LockScheme::Low;
}

std::uint64_t TableLockMap::headerOffset() const {
    return scheme == LockScheme::High ? kHighLockBase : kLowLockBase;
}

std::uint64_t TableLockMap::recordOffset(std::uint32_t recordNumber) const {
    if (scheme == LockScheme::High) return kHighLockBase - recordNumber;
    return kLowLockBase + headerLength + std::uint64_t(recordNumber - 1) * recordLength;
}

std::uint32_t TableLockMap::maxRecords() const {
    if (scheme == LockScheme::High) {
        return static_cast<std::uint32_t>(((std::uint64_t(1) << 31) - headerLength - 2) /
                                          (std::uint64_t(recordLength) + 1));
    }
    // Low scheme: the data itself must stay below the 1 GiB lock base.
    return static_cast<std::uint32_t>((kLowLockBase - headerLength - 1) / recordLength);
}

bool lockWithin(File& file, std::uint64_t offset, std::uint64_t length, bool exclusive,
                std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (file.tryLock(offset, length, exclusive)) return true;
        auto now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
    if (this != &other) {
        release();
        file_ = other.file_;
        offset_ = other.offset_;
        length_ = other.length_;
        other.file_ = nullptr;
    }
    return *this;
}

void HeldLock::release() noexcept {
    if (!file_) return;
    try {
        file_->unlock(offset_, length_);
    } catch (...) {
        // Closing the file releases the lock anyway; nothing better can be done here.
    }
    file_ = nullptr;
}

}  // namespace zelvo::xbase

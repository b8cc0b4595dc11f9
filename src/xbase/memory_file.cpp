/*
 * Keeps a file's bytes in memory and gives each handle the reads, writes and byte-range locks of a
 * real file. Handles share one store and work under its mutex, while their locks are told apart by
 * the handle's address. Each write first asks the store's fault plan how many bytes may pass,
 * stores that many, and only then throws if the plan said to fail. The plan has a mutex of its own
 * because several stores may share it; it is taken after the store's mutex and never the other way
 * round.
 */
#include "xbase/memory_file.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"
#include "common/translation.h"

namespace zelvo::xbase {

class MemoryFile final : public File {
  public:
    explicit MemoryFile(std::shared_ptr<MemoryStore> store) : store_(std::move(store)) {}

    ~MemoryFile() override {
        // Closing a handle releases its locks, as closing a file does.
        std::lock_guard guard(store_->mutex_);
        auto& locks = store_->locks_;
        locks.erase(std::remove_if(locks.begin(), locks.end(),
                                   [this](const MemoryStore::Lock& l) { return l.owner == this; }),
                    locks.end());
    }

    const std::string& name() const override { return store_->name_; }

    std::uint64_t size() override {
        std::lock_guard guard(store_->mutex_);
        return store_->bytes_.size();
    }

    // Returns fewer bytes than asked near the end and 0 at or past it. Locks are not consulted
    // here or in writeAt: as with advisory locks, they bind only handles that ask for them.
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        std::lock_guard guard(store_->mutex_);
        const auto& bytes = store_->bytes_;
        if (offset >= bytes.size()) return 0;
        std::size_t n = std::min<std::uint64_t>(length, bytes.size() - offset);
        std::memcpy(buffer, bytes.data() + offset, n);
        return n;
    }

    void writeAt(std::uint64_t offset, const void* buffer, std::size_t length) override {
        std::lock_guard guard(store_->mutex_);
        bool fail = false;
        std::size_t allowed = store_->faults_->admit(offset, length, fail);
        // The admitted part is stored before the throw, so a torn write leaves its leading bytes
        // behind for the test to find.
        put(offset, buffer, allowed);
        if (fail) {
            throw Error(fill(translate("xbase", "Unable to write to %1: simulated write failure"),
                             {store_->name_}));
        }
    }

    void truncate(std::uint64_t length) override {
        std::lock_guard guard(store_->mutex_);
        // Only shortens: a length beyond the current size changes nothing.
        if (length < store_->bytes_.size()) store_->bytes_.resize(length);
    }

    void flush() override {
        std::lock_guard guard(store_->mutex_);
        if (store_->faults_->failing()) {
            throw Error(fill(translate("xbase", "Unable to write %1 to disk: simulated failure"),
                             {store_->name_}));
        }
    }

    // As with open-file-description locks, a handle's locks are not counted: locking a range
    // it holds again only changes its type, and one unlock frees it.
    bool tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive) override {
        std::lock_guard guard(store_->mutex_);
        for (const auto& l : store_->locks_) {
            if (l.owner == this) continue;
            // Ranges are half-open, so neighbours do not clash: offset 10 with length 1 and offset
            // 11 with length 1 can be held by different handles. Where ranges do overlap, two
            // shared locks may coexist.
            bool overlap = offset < l.offset + l.length && l.offset < offset + length;
            if (overlap && (exclusive || l.exclusive)) return false;
        }
        for (auto& l : store_->locks_) {
            if (l.owner == this && l.offset == offset && l.length == length) {
                l.exclusive = exclusive;
                return true;
            }
        }
        store_->locks_.push_back({this, offset, length, exclusive});
        return true;
    }

    void unlock(std::uint64_t offset, std::uint64_t length) override {
        std::lock_guard guard(store_->mutex_);
        auto& locks = store_->locks_;
        locks.erase(std::remove_if(locks.begin(), locks.end(),
                                   [&](const MemoryStore::Lock& l) {
                                       // Any overlap with the given range removes this handle's
                                       // whole lock; a lock is not split.
                                       return l.owner == this && offset < l.offset + l.length &&
                                              l.offset < offset + length;
                                   }),
                    locks.end());
    }

  private:
    void put(std::uint64_t offset, const void* buffer, std::size_t length) {
        auto& bytes = store_->bytes_;
        // A write refused in full must not grow the file, so this test comes before the resize.
        // Otherwise a gap past the end is filled with zeros.
        if (length == 0) return;
        if (offset + length > bytes.size()) bytes.resize(offset + length, 0);
        std::memcpy(bytes.data() + offset, buffer, length);
    }

    std::shared_ptr<MemoryStore> store_;
};

std::unique_ptr<File> MemoryStore::open(const std::shared_ptr<MemoryStore>& store) {
    return std::make_unique<MemoryFile>(store);
}

void FaultPlan::failFromWrite(int n) {
    std::lock_guard guard(mutex_);
    // The target is an absolute count: after 5 writes, n = 1 sets it to 6. Zero or a negative n
    // plans no such fault, and an earlier failure is forgotten either way.
    failAtWrite_ = n > 0 ? writeCount_ + n : 0;
    failing_ = false;
}

void FaultPlan::failAfterBytes(std::uint64_t budget) {
    std::lock_guard guard(mutex_);
    budgetActive_ = true;
    budget_ = budget;
    failing_ = false;
}

void FaultPlan::clear() {
    std::lock_guard guard(mutex_);
    failAtWrite_ = 0;
    budgetActive_ = false;
    failing_ = false;
}

int FaultPlan::writeCount() const {
    std::lock_guard guard(mutex_);
    return writeCount_;
}

bool FaultPlan::failing() const {
    std::lock_guard guard(mutex_);
    return failing_;
}

// Once a fault has struck, failing_ makes every later write fail with 0 bytes until the plan is
// set again or cleared. A write that exactly uses up the budget still succeeds; the next non-empty
// one fails.
std::size_t FaultPlan::admit(std::uint64_t offset, std::size_t length, bool& fail) {
    constexpr std::uint64_t kSector = 512;
    std::lock_guard guard(mutex_);
    ++writeCount_;
    if (failing_ || (failAtWrite_ > 0 && writeCount_ >= failAtWrite_)) {
        failing_ = true;
        fail = true;
        return 0;
    }
    if (!budgetActive_ || length <= budget_) {
        if (budgetActive_) budget_ -= length;
        return length;
    }
    // Torn: whole sectors up to the last sector boundary within the budget.
    const std::uint64_t reach = offset + budget_;
    // Rounds down to a sector boundary counted from the start of the file. With offset 500, length
    // 1000 and 600 bytes left, reach is 1100 and cut 1024, so 524 bytes pass. With offset 100 and
    // 10 left, cut is 0 and nothing passes.
    std::uint64_t cut = reach / kSector * kSector;
    std::size_t allowed = cut > offset ? static_cast<std::size_t>(cut - offset) : 0;
    budget_ = 0;
    failing_ = true;
    fail = true;
    return allowed;
}

}  // namespace zelvo::xbase

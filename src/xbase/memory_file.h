// An in-memory File for tests. Several handles may share one store, the way several programs
// open one file on disk: they see each other's bytes and their byte-range locks exclude each
// other per handle. The store can fail writes on purpose (to stand for a crash or a full disk
// part-way through an operation) and its bytes can be changed directly (to flip bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xbase/file.h"

namespace zelvo::xbase {

// Planned write failures. One plan may serve several stores (a table, its memo file and its
// indexes), so that "the n-th write" counts the writes of a whole operation across its files.
class FaultPlan {
  public:
    // failFromWrite(n): the n-th write from now (1 = the next one) and every write after it
    // fail, as if the program had died there. failAfterBytes(b): writes succeed until b more
    // bytes have been written; the write that crosses the budget is torn the way a disk tears
    // it when the power goes: its 512-byte sectors (counted from the start of the file) that
    // fit the budget are stored whole, the sector that crosses it and the rest are not; it
    // fails, and so does every later write. clear() lets writes through.
    void failFromWrite(int n);
    void failAfterBytes(std::uint64_t budget);
    void clear();

    // Writes attempted so far (failed ones included), for tests that count the steps of an
    // operation before failing each one in turn.
    int writeCount() const;

    // Called by a store before it writes `length` bytes at `offset`: how many of them may reach
    // the store (all of them when no fault applies). Throws nothing; the caller reports the
    // failure.
    std::size_t admit(std::uint64_t offset, std::size_t length, bool& fail);
    bool failing() const;

  private:
    mutable std::mutex mutex_;
    int writeCount_ = 0;
    int failAtWrite_ = 0;  // 0: no write fault planned
    bool budgetActive_ = false;
    std::uint64_t budget_ = 0;
    bool failing_ = false;
};

class MemoryStore {
  public:
    explicit MemoryStore(std::string name, std::vector<std::uint8_t> bytes = {})
        : name_(std::move(name)),
          bytes_(std::move(bytes)),
          faults_(std::make_shared<FaultPlan>()) {}

    const std::string& name() const { return name_; }

    // Direct access for tests: read or flip bytes without going through a handle.
    std::vector<std::uint8_t>& bytes() { return bytes_; }

    // A new handle on this store.
    static std::unique_ptr<File> open(const std::shared_ptr<MemoryStore>& store);

    // The fault plan this store obeys (its own unless shared with other stores).
    FaultPlan& faults() { return *faults_; }
    void shareFaults(std::shared_ptr<FaultPlan> plan) { faults_ = std::move(plan); }

  private:
    friend class MemoryFile;

    struct Lock {
        const void* owner;
        std::uint64_t offset;
        std::uint64_t length;
        bool exclusive;
    };

    std::mutex mutex_;
    std::string name_;
    std::vector<std::uint8_t> bytes_;
    std::vector<Lock> locks_;
    std::shared_ptr<FaultPlan> faults_;
};

}  // namespace zelvo::xbase

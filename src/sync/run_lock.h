// One synchronisation run per company folder at a time.
//
// An export and an import of the same company folder harm each other, and so do two exports: a
// run would take the other's live receipts for leftovers of a stopped run, send records twice,
// or mark what the other is appending. So each run holds an exclusive lock on the file
// "ZELVOSYNC.LCK" in the company folder for as long as it works there. The lock is the operating
// system's (flock, or a byte lock on Windows), so it holds across processes on this machine and,
// on a shared folder, across workstations, and it is released when the process ends however it
// ends. The file itself stays: removing it would let two runs lock two different files.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace zelvo::sync {

inline constexpr char kRunLockFileName[] = "ZELVOSYNC.LCK";

class RunLock {
  public:
    // Locks `folder`'s run lock, waiting up to `wait` for a run holding it to end. Throws
    // zelvo::Error saying so when another run keeps it, or when the file cannot be made.
    explicit RunLock(const std::filesystem::path& folder,
                     std::chrono::milliseconds wait = std::chrono::seconds(5));
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace zelvo::sync

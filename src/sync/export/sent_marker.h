// Sets the state of records of one local table to "S" after the server took their rows.
//
// It works through an open of the table of its own, with no filter, going straight to each
// record by its number, so the upload's own walk through the table is left undisturbed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/export/edit_hold.h"
#include "xbase/table.h"

namespace zelvo::sync {

class SentMarker {
  public:
    SentMarker(const std::filesystem::path& folder, std::string table, xbase::TableOptions options);
    ~SentMarker();
    SentMarker(const SentMarker&) = delete;
    SentMarker& operator=(const SentMarker&) = delete;

    enum class Outcome {
        Marked,       // set to "S"
        AlreadySent,  // it read "S" already
        Missing,      // no live record of that number (deleted, or the table was packed)
        Changed,      // its fingerprint differs from the one given: set to "A"
    };

    // Marks record `recno`. With a fingerprint, only a record that still has it is marked "S";
    // one changed since (its row went with the content it had then) is marked "A", changed
    // since sent, so that it is neither lost nor sent twice.
    // Throws the table engine's errors (a lock held by another program, a write refused).
    Outcome mark(std::uint32_t recno, std::optional<std::string_view> fingerprint = {});

    // A record whose row the server holds, with the fingerprint of what went.
    struct Sent {
        std::uint32_t recno = 0;
        std::string fingerprint;
    };

    // Marks the records `sent` (ascending) as mark() does with their fingerprints: "S" when a
    // record, read under its lock, is still what went, "A" when it changed since. Holds the
    // table's header and index locks once for all of them rather than once per record, unless
    // the state moves index entries (stateMovesIndexEntries). Under that hold, records lying
    // close together are locked, read and written as runs (Table::setFlagInRuns); a record
    // another program holds, or one that changed, is then marked on its own after the others.
    // When another program keeps the header or index locks longer than the lock wait, each
    // record is marked on its own from then on. A record gone meanwhile is skipped. The first
    // error stops the marks. Returns the records marked "A".
    std::vector<std::uint32_t> markAll(const std::vector<Sent>& sent);

    // Forces the marks written so far to disk (nothing when none were).
    void flush();

    void close();

  private:
    void openIfClosed();

    std::unique_ptr<xbase::Table> table_;
    // Made at the first marks, for as long as the table stays open: whether the state moves
    // index entries, and whether another program kept the locks too long, hold for the table.
    std::optional<EditHold> hold_;
    bool runsAllowed_ = false;  // the state can be set in runs (Table::setFlagInRuns)
    int stateField_ = -1;
};

}  // namespace zelvo::sync

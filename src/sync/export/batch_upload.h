// The server side of one table's upload: its rows go in batches, each batch with its receipts in
// the server transaction, and the local records of a batch are set to "S" after the commit that
// takes it. A commit forces the database to disk (on the server's disk, over a network), so the
// batches are held and committed together in groups of at least kDefaultRowsPerCommit rows,
// growing with the table (rowsForNextGroup), and at the table's end (a stop before that commit
// leaves those rows off the server and their records unmarked, to go again).
//
// A batch goes to the server on a thread of its own, so that the export reads the next batch
// from the local table, and marks the batch before, while the server writes. Every batch adds
// its receipts; the table's receipts are deleted only at its end, after the last marks are on
// disk. A stop at any point therefore leaves a receipt on the server for every sent record that
// does not read "S" yet.
//
// For a table whose server rows carry their origin (row_origin.h), the batches carry no
// receipts: every row names this upload's run token and its record, and the table's run mark
// goes before its first batch and is deleted at its end in the same way; a stop leaves the mark,
// which sends the next run reading the rows of that run. Likewise, in a database without the
// origin column, a table whose rows are found again by the local record's key
// (ServerRowFinder) keeps only a key mark.
//
// Failpoints, in the order one batch meets them: export.before-apply (before it goes),
// export.after-apply (its commit seen), export.after-local-marks; export.after-receipt-delete
// after the table's receipts are gone, at the end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/schema.h"
#include "server/connection.h"
#include "server/table_buffer.h"
#include "sync/background_job.h"
#include "sync/export/receipts.h"
#include "sync/export/sent_marker.h"

namespace zelvo::sync {

// A local record whose row is in a batch.
struct PendingRow {
    std::uint32_t recno = 0;
    std::string fingerprint;
    long double value = 0;  // VALOR, VALOR_LC or VALOR_DUP, for the run log's sum
};

class BatchUpload {
  public:
    // How the server's holdings are told after a stop.
    enum class Receipting {
        PerBatch,  // each batch's receipts, in its transaction
        KeyMark,   // the table's key mark; the rows themselves are found by key
        RunMark,   // the table's run mark; every row names its run and record
    };

    // `rowsPerCommit`: rows applied between two commits (0: groups that grow with the table,
    // rowsForNextGroup).
    BatchUpload(server::Connection& server, const data::ServerTable& serverTable, std::string table,
                Receipts& receipts, SentMarker& marker, Receipting receipting,
                std::size_t rowsPerCommit = 0);
    // Waits for a batch still on its way; marks nothing more.
    ~BatchUpload();
    BatchUpload(const BatchUpload&) = delete;
    BatchUpload& operator=(const BatchUpload&) = delete;

    // The buffer the batches are filled in.
    server::TableBuffer& buffer() { return fillBuffer_; }
    // With a run mark: names the run and the record on the row being inserted into buffer().
    void stampOrigin(std::uint32_t recno, const std::string& fingerprint);

    // The row just posted into buffer(), to be marked once the server holds it.
    void add(PendingRow row) { slots_[fillingSlot_].pending.push_back(std::move(row)); }

    // Sends the batch being filled: waits until the batch before it is on the server, sends this
    // one, and marks the one before while this one goes.
    void send();
    // Waits for the batch on its way, marks it, and deletes the table's last receipts.
    void finish();

    // A row the server took, after its record was set to "S".
    std::function<void(const PendingRow&)> onSent;
    // A record that changed between its reading for the row and its mark: its row holds what
    // it was, and it was marked "A" (changed since sent).
    std::function<void(std::uint32_t recno)> onChanged;
    // A row the server refused, with the row's key and the server's message (Windows-1252).
    std::function<void(const PendingRow&, const std::string& key, const std::string& message)>
        onRefused;

  private:
    struct Slot {
        std::vector<PendingRow> pending;
        std::vector<std::size_t> accepted;  // positions in pending
        server::ApplyResult applied;
    };

    void waitForFlying();
    void launch(Slot& slot, bool commit);
    // A batch back from the server: marked at once when its apply committed (with the held
    // batches before it), else held until a later commit.
    void applied(Slot& slot, bool committed);
    void settle(Slot& slot);
    void settleHeld();

    Receipts& receipts_;
    SentMarker& marker_;
    std::string table_;
    Receipting receipting_;
    server::Connection& server_;  // lent to the job's thread while a batch is on its way
    // Rows are collected in one buffer and handed to the other to go: that one applies every
    // batch in the same transaction, as a batch after batch upload without a thread would.
    server::TableBuffer fillBuffer_;
    server::TableBuffer applyBuffer_;
    std::array<Slot, 2> slots_;
    std::size_t fillingSlot_ = 0;
    std::string runToken_;               // RunMark only
    std::size_t originColumn_ = 0;       // RunMark only: the buffers' hidden origin column
    std::optional<std::size_t> flying_;  // the slot on its way to the server
    bool flyingCommits_ = false;         // its apply commits (else it is held)
    // Batches are applied without a commit until a group's rows wait, and marked after the
    // commit that takes them: every commit forces the database to disk.
    std::size_t rowsPerCommit_;          // 0: groups grow with the table
    std::size_t heldRows_ = 0;           // rows applied since the last commit, flying included
    std::size_t committedRows_ = 0;      // rows of the groups committed before
    std::vector<Slot> held_;             // batches applied, waiting for a commit to be marked
    bool sentAny_ = false;  // a batch went: the table's receipts are to be deleted at the end
    BackgroundJob job_;     // last: destroyed first, so no batch outlives the slots
};

}  // namespace zelvo::sync

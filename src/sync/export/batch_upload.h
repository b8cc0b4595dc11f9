// The server side of one table's upload: its rows go in batches, each batch with its receipts in
// one server transaction, and the local records of a batch are set to "S" after its commit.
//
// A batch goes to the server on a thread of its own, so that the export reads the next batch
// from the local table, and marks the batch before, while the server writes. Two buffers take
// turns: one is filled while the other is on its way. So that a receipt is deleted only once
// its records read "S", a batch's transaction deletes the receipts of the batches whose marks
// have ended, which is at latest the batch two before it. A stop at any point therefore leaves
// a receipt on the server for every sent record that does not read "S" yet.
//
// Failpoints, in the order one batch meets them: export.before-apply (before it goes),
// export.after-apply (its commit seen), export.after-local-marks; export.after-receipt-delete
// after the table's last receipts are gone.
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
    BatchUpload(server::Connection& server, const data::ServerTable& serverTable,
                std::string table, Receipts& receipts, SentMarker& marker);
    // Waits for a batch still on its way; marks nothing more.
    ~BatchUpload();
    BatchUpload(const BatchUpload&) = delete;
    BatchUpload& operator=(const BatchUpload&) = delete;

    // The buffer of the batch being filled. Its layout is the same whichever buffer it is.
    server::TableBuffer& buffer() { return *slots_[filling_].buffer; }
    // The row just posted into buffer(), to be marked once the server holds it.
    void add(PendingRow row) { slots_[filling_].pending.push_back(std::move(row)); }

    // Sends the batch being filled: waits until the batch before it is on the server, sends this
    // one, and marks the one before while this one goes.
    void send();
    // Waits for the batch on its way, marks it, and deletes the table's last receipts.
    void finish();

    // A row the server took, after its record was set to "S".
    std::function<void(const PendingRow&)> onSent;
    // A row the server refused, with the row's key and the server's message (Windows-1252).
    std::function<void(const PendingRow&, const std::string& key, const std::string& message)>
        onRefused;

  private:
    struct Slot {
        std::unique_ptr<server::TableBuffer> buffer;
        std::vector<PendingRow> pending;
        std::vector<std::size_t> accepted;       // positions in pending
        server::ApplyResult applied;
        std::vector<std::uint32_t> receiptRows;  // the receipt rows its transaction added
    };

    void waitForFlying();
    void launch(Slot& slot, std::vector<std::uint32_t> settled);
    void settle(Slot& slot);

    Receipts& receipts_;
    SentMarker& marker_;
    std::string table_;
    std::array<Slot, 2> slots_;
    std::size_t filling_ = 0;
    std::optional<std::size_t> flying_;  // the slot on its way to the server
    // Receipt rows whose records all read "S": the next batch's transaction deletes them.
    std::vector<std::uint32_t> settled_;
    BackgroundJob job_;  // last: destroyed first, so no batch outlives the slots
};

}  // namespace zelvo::sync

#include "sync/export/batch_upload.h"

#include <utility>

#include "sync/batch.h"
#include "sync/export/row_origin.h"
#include "sync/failpoint.h"
#include "sync/schema/table_layout.h"

namespace zelvo::sync {

BatchUpload::BatchUpload(server::Connection& server, const data::ServerTable& serverTable,
                         std::string table, Receipts& receipts, SentMarker& marker,
                         Receipting receipting, std::size_t rowsPerCommit)
    : receipts_(receipts),
      marker_(marker),
      table_(std::move(table)),
      receipting_(receipting),
      server_(server),
      fillBuffer_(server, tableLayout(serverTable)),
      applyBuffer_(server, tableLayout(serverTable)) {
    fillBuffer_.createDataSet();
    applyBuffer_.createDataSet();
    rowsPerCommit_ = rowsPerCommit;
    if (receipting_ == Receipting::RunMark) {
        runToken_ = newRunToken();
        originColumn_ = fillBuffer_.addHiddenText(*serverTable.originColumn,
                                                   data::kOriginColumnWidth);
        applyBuffer_.addHiddenText(*serverTable.originColumn, data::kOriginColumnWidth);
    }
}

void BatchUpload::stampOrigin(std::uint32_t recno, const std::string& fingerprint) {
    if (receipting_ != Receipting::RunMark) return;
    fillBuffer_.hiddenField(originColumn_).setAsString(rowOrigin(runToken_, recno, fingerprint));
}

BatchUpload::~BatchUpload() {
    try {
        job_.wait();
    } catch (...) {
        // The run is already leaving on an error of its own; this batch's fate is in the
        // receipts, which the next run reads.
    }
}

void BatchUpload::waitForFlying() {
    if (!flying_) return;
    flying_.reset();
    job_.wait();
    failpoint("export.after-apply");
}

void BatchUpload::send() {
    const std::optional<std::size_t> previous = flying_;
    const bool previousCommitted = flyingCommits_;
    waitForFlying();
    Slot& filled = slots_[fillingSlot_];
    if (!filled.pending.empty()) {
        // No batch is on its way before the first one: the connection is this thread's.
        if (!sentAny_ && receipting_ == Receipting::KeyMark) receipts_.addKeyMark(table_);
        if (!sentAny_ && receipting_ == Receipting::RunMark)
            receipts_.addRunMark(table_, runToken_);
        failpoint("export.before-apply");
        fillBuffer_.moveChangesTo(applyBuffer_);
        heldRows_ += filled.pending.size();
        const bool commit = heldRows_ >= rowsForNextGroup(committedRows_, rowsPerCommit_);
        if (commit) {
            committedRows_ += heldRows_;
            heldRows_ = 0;
        }
        launch(filled, commit);
        flying_ = fillingSlot_;
        flyingCommits_ = commit;
        fillingSlot_ = 1 - fillingSlot_;
        sentAny_ = true;
    }
    if (previous) applied(slots_[*previous], previousCommitted);
}

void BatchUpload::finish() {
    const std::optional<std::size_t> previous = flying_;
    const bool previousCommitted = flyingCommits_;
    waitForFlying();
    if (previous) applied(slots_[*previous], previousCommitted);
    if (!held_.empty() || applyBuffer_.holdsWork()) {
        // Nothing is on its way: the connection is this thread's.
        applyBuffer_.commitHeld();
        heldRows_ = 0;
        settleHeld();
    }
    if (sentAny_) {
        // The receipts go only once the marks they stand for would survive a power cut.
        marker_.flush();
        receipts_.remove(table_);
        sentAny_ = false;
        failpoint("export.after-receipt-delete");
    }
}

void BatchUpload::launch(Slot& slot, bool commit) {
    slot.accepted.clear();
    job_.start([this, &slot, commit] {
        // The connection is the job's while the batch goes; the loan's end gives it back
        // before waitForFlying() returns.
        const server::ConnectionLoan loan(server_);
        auto receipting = [&](server::Transaction& transaction,
                              const std::vector<std::size_t>& rows) {
            slot.accepted = rows;
            if (receipting_ != Receipting::PerBatch) return;
            std::vector<Receipt> receipts;
            receipts.reserve(rows.size());
            for (std::size_t row : rows)
                receipts.push_back({table_, slot.pending[row].recno, slot.pending[row].fingerprint});
            receipts_.add(transaction, table_, receipts);
        };
        slot.applied = commit ? applyBuffer_.applyUpdates(receipting)
                              : applyBuffer_.applyUpdatesHeld(receipting);
    });
}

void BatchUpload::applied(Slot& slot, bool committed) {
    if (committed) {
        settleHeld();
        settle(slot);
        return;
    }
    held_.push_back(std::move(slot));
    slot = Slot{};
}

void BatchUpload::settleHeld() {
    for (Slot& slot : held_) settle(slot);
    held_.clear();
}

void BatchUpload::settle(Slot& slot) {
    // A record deleted meanwhile has nothing left to mark; its row is on the server. One
    // changed since it was read for its row is marked "A", not "S": the server has what it was.
    std::vector<SentMarker::Sent> sent;
    sent.reserve(slot.accepted.size());
    for (std::size_t row : slot.accepted)
        sent.push_back({slot.pending.at(row).recno, slot.pending.at(row).fingerprint});
    const std::vector<std::uint32_t> changed = marker_.markAll(sent);
    for (std::size_t row : slot.accepted)
        if (onSent) onSent(slot.pending[row]);
    if (onChanged)
        for (std::uint32_t recno : changed) onChanged(recno);
    failpoint("export.after-local-marks");

    // Each refusal names its row by its position in the batch, as the accepted rows are named.
    for (const server::Refusal& refusal : slot.applied.refused)
        if (onRefused) onRefused(slot.pending.at(refusal.row), refusal.key, refusal.message);
    slot.pending.clear();
    slot.accepted.clear();
}

}  // namespace zelvo::sync

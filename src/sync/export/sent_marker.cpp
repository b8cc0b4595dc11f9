#include "sync/export/sent_marker.h"

#include "common/error.h"
#include "sync/export/receipts.h"

namespace zelvo::sync {

SentMarker::SentMarker(const std::filesystem::path& folder, std::string table,
                       xbase::TableOptions options)
    : table_(std::make_unique<xbase::Table>(folder, std::move(table), std::move(options))) {}

SentMarker::~SentMarker() {
    try {
        close();
    } catch (...) {
        // Closing only releases locks and files; nothing written is lost.
    }
}

void SentMarker::flush() {
    if (table_->active()) table_->flush();
}

void SentMarker::close() {
    if (table_->active()) table_->close();
}

void SentMarker::openIfClosed() {
    if (!table_->active()) {
        table_->setFiltered(false);
        table_->open();
    }
}

void SentMarker::markAll(const std::vector<std::uint32_t>& recnos) {
    if (recnos.empty()) return;
    openIfClosed();
    if (!hold_) {
        // Decided once per table: the tags and the field do not change while it is open.
        hold_.emplace(*table_);
        stateField_ = table_->layout().fieldIndex("ST_SINC");
        runsAllowed_ = !stateMovesIndexEntries(*table_) && table_->flagRunsAllowed(stateField_);
    }
    try {
        if (hold_->beforeRun() && runsAllowed_) {
            // Records next to each other go in runs; one that another program holds waits alone.
            const xbase::Table::FlagRuns runs = table_->setFlagInRuns(
                recnos, stateField_, 'S', [](const xbase::Record&) { return true; });
            for (std::uint32_t recno : runs.busy) mark(recno);
        } else {
            for (std::uint32_t recno : recnos) mark(recno);
        }
    } catch (...) {
        try {
            hold_->release();
        } catch (const Error&) {
            // The mark's own error is the one to report.
        }
        throw;
    }
    hold_->release();
}

SentMarker::Outcome SentMarker::mark(std::uint32_t recno,
                                     std::optional<std::string_view> fingerprint) {
    openIfClosed();
    if (!fingerprint) {
        // A record just sent: it goes to "S" in any case, so it is locked and read once.
        if (!table_->editAt(recno)) return Outcome::Missing;
        if (table_->fieldByName("ST_SINC").asText() == "S") {
            table_->cancel();
            return Outcome::AlreadySent;
        }
        table_->fieldByName("ST_SINC").setText("S");
        table_->post();
        return Outcome::Marked;
    }
    if (!table_->goTo(recno)) return Outcome::Missing;
    // Marked already: whatever changed since, there is nothing left to do for this receipt.
    if (table_->fieldByName("ST_SINC").asText() == "S") return Outcome::AlreadySent;
    if (fingerprint && recordFingerprint(table_->current()) != *fingerprint) {
        return Outcome::Changed;
    }
    table_->edit();
    // The record is read afresh under its lock: check again what another program may have
    // changed since.
    if (fingerprint && recordFingerprint(table_->current()) != *fingerprint) {
        table_->cancel();
        return Outcome::Changed;
    }
    table_->fieldByName("ST_SINC").setText("S");
    table_->post();
    return Outcome::Marked;
}

}  // namespace zelvo::sync

#include "sync/export/sent_marker.h"

#include <unordered_map>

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

std::vector<std::uint32_t> SentMarker::markAll(const std::vector<Sent>& sent) {
    std::vector<std::uint32_t> changed;
    if (sent.empty()) return changed;
    openIfClosed();
    if (!hold_) {
        // Decided once per table: the tags and the field do not change while it is open.
        hold_.emplace(*table_);
        stateField_ = table_->layout().fieldIndex("ST_SINC");
        runsAllowed_ = !stateMovesIndexEntries(*table_) && table_->flagRunsAllowed(stateField_);
    }
    std::unordered_map<std::uint32_t, const std::string*> fingerprints;
    fingerprints.reserve(sent.size());
    for (const Sent& s : sent) fingerprints.emplace(s.recno, &s.fingerprint);
    auto markOne = [&](std::uint32_t recno) {
        if (mark(recno, *fingerprints.at(recno)) == Outcome::Changed) changed.push_back(recno);
    };
    try {
        if (hold_->beforeRun() && runsAllowed_) {
            // Records next to each other go in runs, those still what went; one that another
            // program holds, or that changed since, waits alone.
            std::vector<std::uint32_t> recnos, alone;
            recnos.reserve(sent.size());
            for (const Sent& s : sent) recnos.push_back(s.recno);
            const xbase::Table::FlagRuns runs = table_->setFlagInRuns(
                recnos, stateField_, 'S', [&](const xbase::Record& record) {
                    auto it = fingerprints.find(record.recordNumber());
                    if (it != fingerprints.end() && recordFingerprint(record) == *it->second)
                        return true;
                    alone.push_back(record.recordNumber());
                    return false;
                });
            for (std::uint32_t recno : runs.busy) markOne(recno);
            for (std::uint32_t recno : alone) markOne(recno);
        } else {
            for (const Sent& s : sent) markOne(s.recno);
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
    return changed;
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
    if (!table_->editAt(recno)) return Outcome::Missing;
    // Read under its lock: nobody changes it between this check and the mark.
    const std::string state = table_->fieldByName("ST_SINC").asText();
    // Marked already: whatever changed since, there is nothing left to do for this receipt.
    if (state == "S") {
        table_->cancel();
        return Outcome::AlreadySent;
    }
    if (recordFingerprint(table_->current()) != *fingerprint) {
        // Its row went with the content it had then; what changed since is a change after
        // sending, as the accounting program marks its own ("A"): sent again, it would stand
        // twice on the server.
        if (state != "A") {
            table_->fieldByName("ST_SINC").setText("A");
            table_->post();
        } else {
            table_->cancel();
        }
        return Outcome::Changed;
    }
    table_->fieldByName("ST_SINC").setText("S");
    table_->post();
    return Outcome::Marked;
}

}  // namespace zelvo::sync

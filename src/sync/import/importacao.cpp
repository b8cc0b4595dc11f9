#include "sync/import/importacao.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>

#include "common/cp1252.h"
#include "common/error.h"
#include "common/text.h"
#include "common/translation.h"
#include "sync/batch.h"
#include "sync/failpoint.h"
#include "sync/import/field_rules.h"
#include "sync/import/record_maker.h"

namespace zelvo::sync {

namespace {

// A waiting row taken from the server, between its reading and its mark's commit.
struct Row {
    std::unique_ptr<MadeRecord> made;  // the record it becomes, made once, checked
    std::vector<server::Value> key;
    std::int64_t code = 0;      // the local code a renumbered table gives it
    bool alreadyLocal = false;  // an earlier run appended it to this local table
    std::uint64_t entry = 0;    // this run's journal entry, when appended now
    bool taken = false;  // appended now: its mark is committed with the group's (all, SemMarcar)
};

class Download {
  public:
    Download(ImportSession& session, server::TableBuffer& cds, xbase::Table& IBD, int controle)
        : s_(session), cds_(cds), IBD_(IBD), controle_(controle),
          rowsPerCommit_(session.rowsPerCommit) {}

    void run(std::int32_t chave);

  private:
    void readBatch(std::size_t d, std::vector<Row>& batch);
    // A renumbered table: every appended record takes the next code above the highest in the
    // table, read under the append lock, so that a record another program appends between two
    // of ours never gets the same code.
    void renumberUnderTheAppendLock(int codeField);
    // Whether the row becomes a record of the local table, made as it was read: when it does,
    // the record (its renumbered code set) goes with the row (row.made); when not, the row is
    // listed with its reason.
    bool fitsLocally(Row& row, std::unique_ptr<MadeRecord> made);
    // What the reading made of the current row (made now when the buffer has nothing).
    std::unique_ptr<MadeRecord> madeRecord();
    // Announces, appends and marks one group of whole batches (see run()).
    void writeGroup(std::vector<Row>& group, const std::vector<std::size_t>& batchSizes,
                    std::size_t d);
    // Appends the rows of `group` that are taken, batch by batch, and forces the table to
    // disk.
    void appendRows(std::vector<Row>& group, const std::vector<std::size_t>& batchSizes,
                    std::size_t d);
    // Marks the group's rows on the server and appends those the marks took (see run()).
    void claimAndAppend(std::vector<Row>& group, const std::vector<std::size_t>& batchSizes,
                        std::size_t d);
    void forgetRowsNoLongerWaiting();

    ImportSession& s_;
    server::TableBuffer& cds_;
    xbase::Table& IBD_;
    int controle_;
    std::size_t rowsPerCommit_;
    std::int64_t nextCode_ = 0;
    std::int64_t highestCode_ = 0;  // the highest code seen in the local table
    std::uint32_t codesRead_ = 0;   // records whose codes highestCode_ takes in
    std::vector<std::string> fieldNames_;
    std::vector<std::string> keyColumns_;
    std::size_t markField_ = 0;  // ST_SINC
    std::vector<FieldRule> rules_;
    std::shared_ptr<const RecordMaker> maker_;
    TableImport stats_;
    bool keptEntries_ = false;         // an earlier run left entries for this table
    std::set<std::uint64_t> metKept_;  // of those, the ones whose row this pass met
};

void Download::run(std::int32_t chave) {
    s_.TotalImportados = 0;

    // The waiting rows: the filter runs on the server and the rows stream in.
    cds_.close();
    cds_.setFiltered(false);
    cds_.setFilter("ST_SINC = ' '");
    cds_.setFiltered(true);
    // Another workstation may import from the same server: a row is marked only while it still
    // waits, and a row its run is marking is left to it at once.
    cds_.setUpdatesClaimRows(!s_.SemMarcar);
    // A group's rows are read while the group before is written, so the reading may run a
    // whole group ahead (as far as the largest group the run makes by itself).
    const std::size_t largestGroup = rowsPerCommit_ > 0 ? rowsPerCommit_ : kMaxRowsPerCommit;
    cds_.setReadAheadFrom(s_.readAheadFrom,
                          std::clamp(largestGroup, server::RowReader::kDefaultRowsAhead,
                                     kMaxRowsPerCommit));

    // Each row is made into its local record as it is read (beside the reading, when the rows
    // are read ahead), so the local table and the rules come first.
    if (!IBD_.active()) IBD_.open();
    for (std::size_t i = 0; i < cds_.fieldCount(); ++i) fieldNames_.push_back(cds_.fieldName(i));
    rules_ = fieldRules(fieldNames_, IBD_.layout(), IBD_.name(), controle_);
    maker_ = std::make_shared<const RecordMaker>(rules_, fingerprintFields(rules_, IBD_.layout()),
                                                 IBD_.blankRecord(), fieldNames_.size(),
                                                 s_.today);
    cds_.setRowPreparer([maker = maker_](const std::vector<server::Value>& row) {
        return std::make_unique<MadeRecord>(maker->make(row));
    });
    // The records made lean on the local table's layout: no reading may go on making them once
    // this download is over, whichever way it ends.
    struct ReadingGuard {
        server::TableBuffer& cds;
        bool done = false;
        ~ReadingGuard() {
            cds.setRowPreparer({});
            if (done) return;
            try {
                cds.close();  // stops a reading that goes on
            } catch (...) {
                // Leaving by a failure already: that failure is the one to report.
            }
        }
    } readingGuard{cds_};
    cds_.open();
    const std::size_t waiting = cds_.recordCount();
    if (waiting > 0) s_.DadosEncontrados = true;

    s_.observer.setProgressMaximum(static_cast<int>(
        std::min<std::size_t>(waiting, static_cast<std::size_t>(std::numeric_limits<int>::max()))));
    s_.observer.setProgressPosition(0);

    const std::size_t d =
        controle_ == kControleLancamentos
            ? 5
            : static_cast<std::size_t>(batchSize(static_cast<long long>(waiting)));
    nextCode_ = static_cast<std::int64_t>(chave) + 1;

    keyColumns_ = cds_.keyColumns();
    markField_ = cds_.fieldByName("ST_SINC").index();
    if (keyColumns_.empty()) {
        throw Error("Table " + cds_.tableName() +
                    " has no key on the server, so its rows cannot be marked as received: give "
                    "it a primary key.");
    }
    struct HookGuard {
        xbase::Table& table;
        ~HookGuard() { table.setAppendHook({}); }
    } hookGuard{IBD_};
    for (const FieldRule& rule : rules_) {
        if (rule.kind == FieldRule::Kind::Renumber && !s_.SemMarcar && waiting > 0)
            renumberUnderTheAppendLock(rule.localField);
    }
    stats_ = TableImport{cds_.tableName(), IBD_.name(), waiting};
    if (!s_.SemMarcar) {
        for (const auto& [id, e] : s_.journal.entries())
            if (e.confirmed && equalsIgnoringCase(e.serverTable, cds_.tableName()))
                keptEntries_ = true;
    }

    // Whole batches make a group: read ahead and announced in the journal (one forced write);
    // its marks go in one server transaction, which stays open while the rows they took are
    // appended batch by batch, the progress moving at each, and forced to disk, and commits
    // after. The last group ends with the rows.
    std::vector<Row> group, batch;
    std::vector<std::size_t> batchSizes;
    std::size_t done = 0;
    do {
        group.clear();
        batchSizes.clear();
        const std::size_t groupRows = std::max(rowsForNextGroup(done, rowsPerCommit_), d);
        while (!cds_.eof() && group.size() < groupRows) {
            readBatch(d, batch);
            batchSizes.push_back(batch.size());
            std::ranges::move(batch, std::back_inserter(group));
        }
        done += group.size();
        writeGroup(group, batchSizes, d);
    } while (!cds_.eof());
    s_.observer.setProgressPosition(s_.observer.progressPosition() +
                                    static_cast<int>(cds_.recordCount()) + static_cast<int>(d));
    if (keptEntries_) forgetRowsNoLongerWaiting();
    readingGuard.done = true;
    s_.tables.push_back(stats_);
}

namespace {

// A local code as a number; a code that is not one takes no part in the numbering.
std::int64_t codeOrZero(std::string_view text) {
    try {
        return codeNumber(text, "");
    } catch (const Error&) {
        return 0;
    }
}

}  // namespace

void Download::renumberUnderTheAppendLock(int codeField) {
    highestCode_ = nextCode_ - 1;  // the highest code the run found before the download
    codesRead_ = IBD_.recordCount();
    IBD_.scan([&](const xbase::Record& record) {
        if (record.recordNumber() > codesRead_ || record.deleted()) return;
        highestCode_ = std::max(highestCode_, codeOrZero(record.text(codeField)));
    });
    nextCode_ = highestCode_ + 1;  // what the rows read next are checked with
    IBD_.setAppendHook([this, codeField](xbase::Record& record, std::uint32_t countBefore) {
        // What others appended since: their codes are taken.
        for (std::uint32_t n = codesRead_ + 1; n <= countBefore; ++n) {
            const xbase::Record theirs = IBD_.readRecord(n);
            if (!theirs.deleted())
                highestCode_ = std::max(highestCode_, codeOrZero(theirs.text(codeField)));
        }
        const std::int64_t code = highestCode_ + 1;
        record.setText(codeField, ZeroEsquerda(6, 0, static_cast<double>(code)));
        highestCode_ = code;
        codesRead_ = countBefore + 1;
    });
}

void Download::forgetRowsNoLongerWaiting() {
    // Entries kept from an earlier run (a row in SIBAN02 awaiting its marking pass, a mark the
    // server refused) whose row this pass, having seen every waiting row, did not meet: the row
    // no longer waits, so no download will bring it again.
    std::vector<std::uint64_t> stale;
    for (const auto& [id, e] : s_.journal.entries()) {
        if (e.confirmed && equalsIgnoringCase(e.serverTable, cds_.tableName()) &&
            !metKept_.contains(id))
            stale.push_back(id);
    }
    s_.journal.remove(stale);
}

void Download::readBatch(std::size_t d, std::vector<Row>& batch) {
    batch.clear();
    while (batch.size() < d && !cds_.eof()) {
        Row row;
        std::unique_ptr<MadeRecord> made = madeRecord();
        row.key = cds_.keyValues();
        row.code = nextCode_;
        for (const JournalEntry* e : s_.journal.find(cds_.tableName(), row.key)) {
            if (!e->confirmed) continue;
            if (equalsIgnoringCase(e->localTable, IBD_.name())) row.alreadyLocal = true;
            if (keptEntries_) metKept_.insert(e->id);
        }
        if (!row.alreadyLocal && !fitsLocally(row, std::move(made))) {
            // Left waiting and unmarked, with its reason; the rows after it go on.
            cds_.next();
            s_.observer.processEvents();
            continue;
        }
        ++nextCode_;  // raised whether or not the table is renumbered
        if (s_.SemMarcar) {
            cds_.next();
        } else {
            // Marked in the buffer only: nothing reaches the server before the rows are in the
            // local table. The marked row leaves the view and the buffer stands on the next.
            cds_.edit();
            cds_.field(markField_).setAsString("S");
            cds_.post();
        }
        batch.push_back(std::move(row));
        s_.observer.processEvents();
    }
}

std::unique_ptr<MadeRecord> Download::madeRecord() {
    if (std::unique_ptr<server::PreparedRow> prepared = cds_.takePrepared())
        return std::unique_ptr<MadeRecord>(static_cast<MadeRecord*>(prepared.release()));
    std::vector<server::Value> values;
    for (std::size_t i = 0; i < fieldNames_.size(); ++i) values.push_back(cds_.field(i).value());
    return std::make_unique<MadeRecord>(maker_->make(values));
}

bool Download::fitsLocally(Row& row, std::unique_ptr<MadeRecord> made) {
    // A bank movement that its first local table could not hold is not marked by the second.
    std::optional<std::string> key;
    auto keyOf = [&]() -> const std::string& {
        if (!key) key = keyText(keyColumns_, row.key);
        return *key;
    };
    const bool refusedByOther = std::ranges::any_of(s_.unwritable, [&](const UnwritableRow& u) {
        return u.serverTable == cds_.tableName() && u.key == keyOf() &&
               !equalsIgnoringCase(u.localTable, IBD_.name());
    });
    if (refusedByOther) {
        ++stats_.unwritable;
        return false;
    }
    // The renumbered code is the first field the rules write, so a code that does not fit is
    // the reason given before any other.
    try {
        std::optional<xbase::Record> probe;
        xbase::Record& record = made->record ? *made->record : probe.emplace(IBD_.blankRecord());
        for (const FieldRule& rule : rules_) {
            if (rule.kind == FieldRule::Kind::Renumber)
                record.setText(rule.localField, ZeroEsquerda(6, 0, static_cast<double>(row.code)));
        }
    } catch (const Error& error) {
        made->refusal = error.what();
    }
    if (!made->refusal.empty()) {
        const bool known = std::ranges::any_of(s_.unwritable, [&](const UnwritableRow& u) {
            return u.serverTable == cds_.tableName() && u.localTable == IBD_.name() &&
                   u.key == keyOf();
        });
        if (!known) {
            s_.unwritable.push_back(
                {cds_.tableName(), IBD_.name(), keyOf(), made->code, made->refusal});
        }
        ++stats_.unwritable;
        return false;
    }
    row.made = std::move(made);
    return true;
}

void Download::writeGroup(std::vector<Row>& group, const std::vector<std::size_t>& batchSizes,
                          std::size_t d) {
    if (group.empty()) {
        // No rows (or only rows left waiting): nothing to announce, append or mark.
        return;
    }
    failpoint("import.batch-start");

    // Announce the rows, with the record each becomes, before any of them is written.
    std::vector<JournalEntry> entries;
    const std::uint32_t countBefore = IBD_.recordCount();
    for (Row& row : group) {
        if (row.alreadyLocal) continue;
        JournalEntry entry;
        entry.serverTable = cds_.tableName();
        entry.localTable = IBD_.name();
        entry.countBefore = countBefore;
        entry.fingerprint = row.made->fingerprint;
        entry.keyColumns = keyColumns_;
        entry.key = row.key;
        entries.push_back(std::move(entry));
    }
    s_.journal.add(entries);
    std::size_t next = 0;
    for (Row& row : group)
        if (!row.alreadyLocal) row.entry = entries[next++].id;
    failpoint("import.journal-flushed");

    if (s_.SemMarcar) {
        // No marks: every row is appended, and stays waiting for the second pass with its
        // entry, now known present.
        for (Row& row : group) row.taken = true;
        appendRows(group, batchSizes, d);
        for (const Row& row : group)
            if (row.entry != 0) s_.journal.setConfirmed(row.entry);
        return;
    }
    claimAndAppend(group, batchSizes, d);
}

void Download::appendRows(std::vector<Row>& group, const std::vector<std::size_t>& batchSizes,
                          std::size_t d) {
    std::size_t at = 0;
    bool wrote = false;
    // The group's records reach the table in large writes and the index files once, at the
    // end, instead of every index file being written and forced to disk at every record. The
    // table's append lock and the index files are held meanwhile, a few milliseconds for a
    // group. A stop inside leaves records without their index entries, which the next run's
    // settlement repairs (it finds this group's entries in the journal).
    xbase::Table::Batch appending(IBD_);
    for (const std::size_t size : batchSizes) {
        std::size_t taken = 0;
        for (const std::size_t end = at + size; at < end; ++at) {
            Row& row = group[at];
            if (!row.taken) continue;
            ++taken;
            if (row.alreadyLocal) {
                ++stats_.alreadyLocal;
                continue;
            }
            IBD_.insert(std::move(*row.made->record));
            row.made.reset();
            IBD_.post();
            wrote = true;
            ++stats_.appended;
            failpoint("import.after-append");
            s_.observer.processEvents();
        }
        if (s_.SemMarcar) continue;
        // The batch point: the rows counted and the progress move here, as each batch's rows
        // are in the table (their marks are committed with the group's).
        s_.TotalImportados += static_cast<std::int32_t>(taken);
        if (size == d) {
            s_.observer.setProgressPosition(s_.observer.progressPosition() + static_cast<int>(d));
            s_.observer.processEvents();
        }
    }
    appending.commit();
    // On disk before any mark can be committed: a mark must never outlive its record.
    if (wrote) IBD_.flush();
    nextCode_ = std::max(nextCode_, highestCode_ + 1);
    failpoint("import.local-flushed");
}

void Download::claimAndAppend(std::vector<Row>& group, const std::vector<std::size_t>& batchSizes,
                              std::size_t d) {
    // The marks go first, in a transaction that stays open while the rows they took are
    // appended and forced to disk, and is committed after. A row the server does not let this
    // run take (another workstation's import has it, or has just marked it) is neither appended
    // nor marked; the rows taken never wait for the local files, nor the local files for them.
    failpoint("import.before-apply");
    bool appended = false;
    server::ApplyResult result = cds_.applyUpdates(
        [&](server::Transaction&, const std::vector<std::size_t>& accepted) {
            if (appended) {
                // The commit after the appends failed and the marks are being tried again: the
                // rows are in the table, so the journal must settle them, not a second append.
                throw Error(fill(translate("sync", "The server did not confirm the marks of "
                                                   "table %1 after its rows were copied. Run the "
                                                   "import again: the rows copied are kept and "
                                                   "marked then, none is copied twice."),
                                 {cds_.tableName()}));
            }
            appended = true;
            for (std::size_t position : accepted) group.at(position).taken = true;
            appendRows(group, batchSizes, d);
        });
    failpoint("import.after-apply");

    for (server::Refusal& refusal : result.refused) {
        // The start of the run may have been refused this very row already.
        const bool known = std::ranges::any_of(s_.refused, [&](const server::Refusal& r) {
            return r.table == refusal.table && r.key == refusal.key;
        });
        if (!known) s_.refused.push_back(std::move(refusal));
    }
    std::vector<std::uint64_t> finished;
    for (const Row& row : group) {
        if (row.taken) {
            // Committed with its mark.
            for (const JournalEntry* e : s_.journal.find(cds_.tableName(), row.key))
                finished.push_back(e->id);
            ++stats_.marked;
        } else if (row.entry != 0) {
            // Not taken: never appended, so its announcement is void. A row an earlier run
            // appended keeps its entry: it is in the table and waits for its mark.
            finished.push_back(row.entry);
        }
    }
    s_.journal.remove(finished);
    failpoint("import.journal-cleared");
}

}  // namespace

void Importacao(ImportSession& session, server::TableBuffer& cds, xbase::Table& IBD,
                std::int32_t chave, int controle) {
    Download(session, cds, IBD, controle).run(chave);
}

std::int32_t codeNumber(std::string_view text, std::string_view table) {
    std::string_view digits = text;
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    if (digits.empty()) return 0;
    if (digits.front() == '+') digits.remove_prefix(1);
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        throw Error(fill(translate("sync", "The highest code of the local table %1 is \"%2\", "
                                           "which is not a whole number, so new records cannot be "
                                           "numbered after it: correct that record's code in the "
                                           "accounting program and import again."),
                         {table, cp1252ToUtf8(text)}));
    }
    return value;
}

std::int32_t ultimoRegistro(localsql::Query& ibqPrincipal, std::string_view sqlReg,
                            std::string_view table) {
    ibqPrincipal.close();
    ibqPrincipal.clearSql();
    ibqPrincipal.addSql(sqlReg);
    ibqPrincipal.open();
    return codeNumber(ibqPrincipal.fieldByName("codigo").asText(), table);
}

}  // namespace zelvo::sync

// The table's writes: edits and appends one by one under their locks, appends collected in a
// batch, and flags set in runs. The write order every one of them keeps (index entries checked
// before the first byte, the record before its header count, the index files last) is told in
// table.h.
#include "xbase/table.h"

#include <algorithm>
#include <cstring>

#include "common/dates.h"
#include "common/text.h"
#include "common/translation.h"
#include "xbase/memo.h"

namespace zelvo::xbase {

// ---- Writing ---------------------------------------------------------------------------------

void Table::lockConflict(const std::string& what) const {
    throw LockConflictError(what, name_);
}

void Table::requireTableWritable() {
    requireActive();
    auto refuse = [&](const std::string& why) {
        throw Error(fill(translate("xbase", "Table %1 (%2) cannot be written: %3"),
                         {name_, path(), why}));
    };
    if (options_.mode == OpenMode::ReadOnly) refuse(translate("xbase", "it was opened for reading only"));
    if (!layout_->writeRefusal.empty()) refuse(layout_->writeRefusal);
    if (layout_->memoFormat != MemoFormat::None) {
        if (!memo_) refuse(memoError_);
        memo_->requireWritable();
    }
    for (auto& index : indexes_) {
        if (!index.file) refuse(index.openError);
    }
}

void Table::requireWritable() {
    requireTableWritable();
    auto refuse = [&](const std::string& why) {
        throw Error(fill(translate("xbase", "Table %1 (%2) cannot be written: %3"),
                         {name_, path(), why}));
    };
    for (auto& index : indexes_) {
        try {
            index.file->requireWritable();
        } catch (const IndexLockError& e) {
            lockConflict(fill(translate("xbase", "Table %1: %2"), {name_, e.what()}));
        } catch (const Error& e) {
            refuse(e.what());
        }
    }
    requireIndexesInStep();
}

// Once per opening, before the first write: an index another program left behind the table
// (records appended without their keys) is refused rather than written on. Appends are held off
// meanwhile so that the record count stands. An edit never waits for the header lock: when
// another program holds it, its append under way (one record, whose keys come before it lets
// the lock go) is allowed to lack its entries.
void Table::requireIndexesInStep() {
    if (indexesInStep_ || indexes_.empty()) return;
    if (session_) {
        requireIndexesInStep(session_->counted);
        return;
    }
    if (!file_->tryLock(locks_.headerOffset(), 1, true)) {
        requireIndexesInStep(headerRecordCount(), 1);
        return;
    }
    HeldLock headerLock(file_.get(), locks_.headerOffset(), 1);
    requireIndexesInStep(headerRecordCount());
}

void Table::requireIndexesInStep(std::uint32_t recordCount, std::uint32_t unsettled) {
    if (indexesInStep_ || indexes_.empty()) return;
    recordCount = std::min(recordCount, fileRecordCount());
    unsettled = std::min(unsettled, recordCount);
    // The newest records: where keys are missing when another program appended on its own.
    RecordScan newest = [&](const RecordVisitor& visit) {
        const std::uint32_t last = recordCount - unsettled;
        const std::uint32_t from = last > 8 ? last - 7 : 1;
        Record record(layout_.get(), memo_.get(), name_);
        for (std::uint32_t n = from; n <= last; ++n) {
            if (!readInto(n, record)) break;
            visit(record);
        }
    };
    for (auto& index : indexes_) {
        try {
            index.file->requireInStep(recordCount, recordScan(), newest, unsettled);
        } catch (const IndexLockError& e) {
            lockConflict(fill(translate("xbase", "Table %1: %2"), {name_, e.what()}));
        } catch (const Error& e) {
            throw Error(fill(translate("xbase", "Table %1 (%2) cannot be written: %3"),
                             {name_, path(), e.what()}));
        }
    }
    indexesInStep_ = true;
}

void Table::edit() {
    requireActive();
    if (state_ == State::Edit || state_ == State::Insert) return;
    if (!current_) {
        throw Error(fill(translate("xbase", "Table %1 has no current record to edit"), {name_}));
    }
    requireWritable();
    startEdit(current_->recordNumber(), true);
}

bool Table::editAt(std::uint32_t n) {
    requireActive();
    if (state_ == State::Edit || state_ == State::Insert) post();
    requireWritable();
    if (n < 1 || n > recordCount()) return false;
    return startEdit(n, false);
}

bool Table::startEdit(std::uint32_t n, bool mustBeLive) {
    if (!lockWithin(*file_, locks_.recordOffset(n), 1, true, options_.lockWait)) {
        lockConflict(fill(translate("xbase", "Another user is changing record %1 of table %2; try "
                                             "again when they are done."),
                          {std::to_string(n), name_}));
    }
    HeldLock lock(file_.get(), locks_.recordOffset(n), 1);
    Record fresh(layout_.get(), memo_.get(), name_);
    const bool read = readInto(n, fresh);
    if (mustBeLive && !read) {
        throw Error(fill(translate("xbase", "Record %1 of table %2 is gone"),
                         {std::to_string(n), name_}));
    }
    if (mustBeLive && fresh.deleted()) {
        throw Error(fill(translate("xbase", "Record %1 of table %2 was deleted by another user"),
                         {std::to_string(n), name_}));
    }
    if (!read || fresh.deleted()) return false;
    current_ = fresh;
    lockedImage_ = fresh;
    editing_ = std::move(fresh);
    editLock_ = std::move(lock);
    state_ = State::Edit;
    return true;
}

bool Table::tagsRead(std::string_view fieldName) {
    requireActive();
    std::string wanted(fieldName);
    for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto mentions = [&](std::string expression) {
        for (char& c : expression)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return expression.find(wanted) != std::string::npos;
    };
    for (const TableIndex& index : indexes_) {
        // An index file that did not open refuses every write anyway.
        if (!index.file) continue;
        for (const TagInfo& tag : index.file->tags()) {
            if (mentions(tag.keyExpression) || mentions(tag.forExpression)) return true;
        }
    }
    return false;
}

bool Table::flagRunsAllowed(int field) {
    requireActive();
    if (field < 0 || field >= fieldCount()) return false;
    const FieldDescriptor& f = layout_->fields[static_cast<std::size_t>(field)];
    return f.type == 'C' && f.length == 1 && f.nullBit < 0 && !tagsRead(f.name);
}

Table::FlagRuns Table::setFlagInRuns(const std::vector<std::uint32_t>& recnos, int field,
                                     char value, const std::function<bool(const Record&)>& wanted) {
    requireActive();
    if (state_ == State::Edit || state_ == State::Insert) post();
    requireWritable();
    if (batchDepth_ == 0 || !session_) {
        throw Error(fill(translate("xbase", "Table %1: flags are set in runs only inside a batch"),
                         {name_}));
    }
    if (!flagRunsAllowed(field)) {
        throw Error(fill(translate("xbase", "Table %1: field number %2 is not a one-character field "
                                            "free of NULL and of the index tags, so its changes go "
                                            "one by one"),
                         {name_, std::to_string(field)}));
    }
    // A run spans at most this many records, and no gap in it is wider than kGap records.
    constexpr std::uint32_t kSpan = 256;
    constexpr std::uint32_t kGap = 16;
    const std::uint32_t count = recordCount();  // writes the batch's waiting appends first
    const std::uint16_t length = layout_->recordLength;
    const std::uint32_t at = layout_->fields[static_cast<std::size_t>(field)].offset;
    FlagRuns result;
    std::vector<std::uint8_t> bytes;
    Record record(layout_.get(), memo_.get(), name_);
    for (std::size_t begin = 0; begin < recnos.size();) {
        if (recnos[begin] < 1) {
            ++begin;  // no such record
            continue;
        }
        std::size_t end = begin + 1;
        while (end < recnos.size() && recnos[end] > recnos[end - 1] &&
               recnos[end] - recnos[end - 1] <= kGap && recnos[end] - recnos[begin] < kSpan) {
            ++end;
        }
        const std::uint32_t first = recnos[begin];
        const std::uint32_t last = std::min(recnos[end - 1], count);
        if (first < 1 || first > last) {
            begin = end;  // nothing of this run is in the table
            continue;
        }
        const std::uint64_t a = locks_.recordOffset(first);
        const std::uint64_t b = locks_.recordOffset(last);
        const std::uint64_t lockAt = std::min(a, b);
        const std::uint64_t lockLength = std::max(a, b) - lockAt + 1;
        if (!file_->tryLock(lockAt, lockLength, true)) {
            result.busy.insert(result.busy.end(),
                               recnos.begin() + static_cast<std::ptrdiff_t>(begin),
                               recnos.begin() + static_cast<std::ptrdiff_t>(end));
            begin = end;
            continue;
        }
        HeldLock lock(file_.get(), lockAt, lockLength);
        const std::uint64_t base = recordPosition(first);
        bytes.resize(std::size_t(last - first + 1) * length);
        const std::size_t got = file_->readAt(base, bytes.data(), bytes.size());
        std::size_t lo = bytes.size(), hi = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t n = recnos[i];
            if (n > last) break;
            const std::size_t from = std::size_t(n - first) * length;
            if (from + length > got) break;
            auto& image = record.bytes();
            image.assign(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                         bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
            record.setRecordNumber(n);
            record.clearChanges();
            if (record.deleted() || !wanted(record)) continue;
            if (bytes[from + at] == static_cast<std::uint8_t>(value)) continue;
            bytes[from + at] = static_cast<std::uint8_t>(value);
            lo = std::min(lo, from + at);
            hi = std::max(hi, from + at + 1);
            result.changed.push_back(n);
        }
        if (lo < hi) {
            dropReadAhead();
            file_->writeAt(base + lo, bytes.data() + lo, hi - lo);
            wrote_ = true;
            touchHeaderDate();
            if (current_ && current_->recordNumber() >= first && current_->recordNumber() <= last)
                readInto(current_->recordNumber(), *current_);
        }
        begin = end;
    }
    return result;
}

void Table::insert() {
    requireActive();
    if (state_ == State::Edit || state_ == State::Insert) {
        throw Error(fill(translate("xbase", "Table %1 is already being edited; post or cancel first"),
                         {name_}));
    }
    // The index files are checked when the record is posted, before its first byte.
    requireTableWritable();
    editing_ = Record::blank(layout_.get(), memo_.get(), name_);
    state_ = State::Insert;
}

Record Table::blankRecord() const {
    requireActive();
    return Record::blank(layout_.get(), memo_.get(), name_);
}

void Table::insert(Record record) {
    if (&record.layout() != layout_.get()) {
        throw Error(fill(translate("xbase", "Table %1: the new record was made for another table; "
                                            "this is a program fault"),
                         {name_}));
    }
    insert();
    editing_ = std::move(record);
}

void Table::cancel() {
    requireActive();
    editing_.reset();
    lockedImage_.reset();
    editLock_.release();
    state_ = State::Browse;
}

void Table::releaseEditLock() {
    editLock_.release();
    lockedImage_.reset();
}

void Table::post() {
    requireActive();
    if (state_ == State::Insert)
        postAppend();
    else if (state_ == State::Edit)
        postEdit();
}

void Table::beginIndexUpdates(std::vector<IndexFile*>& begun) {
    for (auto& index : indexes_) {
        try {
            index.file->beginUpdate();
        } catch (const IndexLockError& e) {
            lockConflict(fill(translate("xbase", "Table %1: %2"), {name_, e.what()}));
        }
        begun.push_back(index.file.get());
    }
}

namespace {

// Leaves the index updates a post opened: those that only nest inside a batch are closed
// without discarding the batch's earlier changes; the others are abandoned.
void leaveUpdates(const std::vector<IndexFile*>& begun, bool insideBatch) noexcept {
    for (IndexFile* index : begun) {
        if (insideBatch) {
            try {
                index->commitUpdate();  // nested: writes nothing, keeps the batch's changes
            } catch (...) {
            }
        } else {
            index->abortUpdate();
        }
    }
}

}  // namespace

std::vector<IndexFile*> Table::writeUnderIndexes(Record& record, bool insideBatch,
                                                 const std::function<void(IndexFile&)>& verify,
                                                 const std::function<void()>& write) {
    std::vector<IndexFile*> begun;
    try {
        beginIndexUpdates(begun);
        for (IndexFile* index : begun) verify(*index);
        writeMemos(record);
        write();
    } catch (...) {
        leaveUpdates(begun, insideBatch);
        throw;
    }
    return begun;
}

void Table::browseOn(Record& written) {
    written.clearChanges();
    current_ = written;
    editing_.reset();
    state_ = State::Browse;
}

HeldLock Table::holdHeaderLock() {
    if (!lockWithin(*file_, locks_.headerOffset(), 1, true, options_.lockWait)) {
        lockConflict(fill(translate("xbase", "Another user is adding records to table %1 (its "
                                             "header is locked); try again when they are done."),
                          {name_}));
    }
    return HeldLock(file_.get(), locks_.headerOffset(), 1);
}

void Table::requireRoomFor(std::uint32_t n) const {
    if (n > locks_.maxRecords()) {
        throw Error(fill(translate("xbase", "Table %1 is full: it cannot hold more than %2 records"),
                         {name_, std::to_string(locks_.maxRecords())}));
    }
}

Record Table::numberedAppend(std::uint32_t n, std::vector<AutoCounter>& counters,
                             std::uint32_t countBefore) {
    Record record = *editing_;
    record.setRecordNumber(n);
    assignCounters(record, counters);
    if (appendHook_) appendHook_(record, countBefore);
    return record;
}

void Table::writeMemos(Record& record) {
    if (record.pendingMemos().empty()) return;
    auto pending = record.pendingMemos();  // copied: setMemoBlock erases from the original
    for (const auto& [index, text] : pending) {
        const FieldDescriptor& f = layout_->fields[std::size_t(index)];
        bool binary = f.type != 'M' || (f.flags & 0x04);
        record.setMemoBlock(index, memo_->append(text, binary, options_.lockWait));
    }
}

void Table::writeHeaderDate(std::uint8_t* date3) const {
    Date d = today();
    date3[0] = static_cast<std::uint8_t>(layout_->visualFoxPro() ? d.year % 100 : d.year - 1900);
    date3[1] = static_cast<std::uint8_t>(d.month);
    date3[2] = static_cast<std::uint8_t>(d.day);
}

void Table::touchHeaderDate() {
    if (headerDateWritten_) return;
    std::uint8_t now[3], stored[3];
    writeHeaderDate(now);
    if (session_) {
        // The batch holds the header lock already (taking it again and releasing it would
        // drop the batch's hold).
        file_->writeAt(1, now, 3);
        headerDateWritten_ = true;
        return;
    }
    // The date is informational: when another program is busy with the header it is left
    // for a later post rather than making this one wait.
    auto wait = std::min(options_.lockWait, std::chrono::milliseconds(100));
    if (!lockWithin(*file_, locks_.headerOffset(), 1, true, wait)) return;
    HeldLock lock(file_.get(), locks_.headerOffset(), 1);
    if (file_->readAt(1, stored, 3) == 3 && std::memcmp(now, stored, 3) != 0) {
        file_->writeAt(1, now, 3);
    }
    headerDateWritten_ = true;
}

std::uint32_t Table::readCountForAppend() {
    std::uint8_t h[kTableHeaderSize];
    if (file_->readAt(0, h, sizeof h) < sizeof h || h[0] != layout_->version ||
        le16(h + 8) != layout_->headerLength || le16(h + 10) != layout_->recordLength) {
        throw DamagedFileError(fill(translate("xbase", "The header of table %1 (%2) changed since "
                                                       "the table was opened; close and reopen it."),
                                    {name_, path()}));
    }
    const std::uint32_t counted = le32(h + 4);
    const std::uint32_t held = fileRecordCount();
    if (counted > held) {
        throw DamagedFileError(fill(translate("xbase", "Table %1 (%2) counts %3 records in its "
                                                       "header but holds %4; nothing was added. "
                                                       "Have the accounting program repair it."),
                                    {name_, path(), std::to_string(counted), std::to_string(held)}));
    }
    return counted;
}

std::vector<Table::AutoCounter> Table::readCounters() {
    std::vector<AutoCounter> counters;
    if (!layout_->visualFoxPro()) return counters;
    for (std::size_t i = 0; i < layout_->fields.size(); ++i) {
        const FieldDescriptor& f = layout_->fields[i];
        if (!(f.flags & 0x08) || f.type != 'I') continue;
        const std::uint32_t at = layout_->descriptorOffsets[i] + 19;
        std::uint8_t d[5];
        if (file_->readAt(at, d, 5) < 5) {
            throw DamagedFileError(
                fill(translate("xbase", "The header of table %1 is cut short"), {name_}));
        }
        counters.push_back({int(i), at, le32(d), le32(d), d[4]});
    }
    return counters;
}

void Table::assignCounters(Record& record, std::vector<AutoCounter>& counters) {
    // An autoincrement field takes its counter, which moves on by its step; a value given by
    // hand moves the counter past it.
    for (auto& c : counters) {
        const std::int64_t next = static_cast<std::int32_t>(c.next);
        if (record.changed(c.field)) {
            const std::int64_t given = record.integer(c.field);
            if (given >= next) c.next = static_cast<std::uint32_t>(given + c.step);
        } else {
            record.setInteger(c.field, next);
            c.next = static_cast<std::uint32_t>(next + c.step);
        }
    }
}

void Table::writeCountersAndCount(std::vector<AutoCounter>& counters, std::uint32_t count) {
    // Autoincrement counters first, then the header: a crash between the two leaves a gap in
    // the numbering, never a number handed out twice. The header counts records only once
    // they are on disk.
    // Each is one small write inside the file's first sector, which the disk writes whole.
    for (auto& c : counters) {
        if (c.next == c.onDisk) continue;
        std::uint8_t b[4];
        putLe32(b, c.next);
        file_->writeAt(c.at, b, 4);
        c.onDisk = c.next;
    }
    std::uint8_t head[7];
    writeHeaderDate(head);
    putLe32(head + 3, count);
    file_->writeAt(1, head, sizeof head);
    wrote_ = true;
    headerDateWritten_ = true;
}

void Table::postAppend() {
    dropReadAhead();
    requireTableWritable();
    if (session_) {
        appendInSession();
        return;
    }
    HeldLock headerLock = holdHeaderLock();

    // Re-read the header: other programs append too.
    const std::uint32_t counted = readCountForAppend();
    requireIndexesInStep(counted);
    const std::uint32_t n = counted + 1;
    requireRoomFor(n);
    // Nobody edits the new record before its index entries exist.
    if (!lockWithin(*file_, locks_.recordOffset(n), 1, true, options_.lockWait)) {
        lockConflict(fill(translate("xbase", "Another user holds the new record %1 of table %2; try "
                                             "again when they are done."),
                          {std::to_string(n), name_}));
    }
    HeldLock recordLock(file_.get(), locks_.recordOffset(n), 1);

    std::vector<AutoCounter> counters = readCounters();
    Record record = numberedAppend(n, counters, counted);

    // Every index file locked, and the new keys accepted by every tag, before the first byte.
    const bool insideBatch = batchDepth_ > 0;
    const std::vector<IndexFile*> begun = writeUnderIndexes(
        record, insideBatch, [&](IndexFile& index) { index.verifyAppend(record); },
        [&] {
            std::vector<std::uint8_t> out(record.bytes());
            out.push_back(kEndOfFile);
            file_->writeAt(recordPosition(n), out.data(), out.size());
            writeCountersAndCount(counters, n);
        });

    // The record exists from here on: the table browses on it whatever happens to the indexes.
    browseOn(record);
    headerLock.release();
    finishIndexUpdates(
        begun, insideBatch, [&](IndexFile& index) { index.recordAppended(record); },
        fill(translate("xbase", "Record %1 was added to table %2"), {std::to_string(n), name_}));
}

void Table::finishIndexUpdates(const std::vector<IndexFile*>& begun, bool insideBatch,
                               const std::function<void(IndexFile&)>& change,
                               const std::string& what) {
    std::string firstError;
    for (IndexFile* index : begun) {
        try {
            change(*index);
            index->commitUpdate();
        } catch (const Error& e) {
            if (!insideBatch) index->abortUpdate();
            if (firstError.empty()) firstError = e.what();
        }
    }
    if (!firstError.empty()) {
        throw Error(fill(translate("xbase", "%1 but an index file could not be brought up to date: "
                                            "%2. Have the accounting program reindex the table."),
                         {what, firstError}));
    }
}

// ---- Appends inside a batch -----------------------------------------------------------------
//
// A batch holds the header lock from start to end, so nobody else appends meanwhile. New
// records collect in memory and reach the file in large writes ("checkpoints": the records,
// then the autoincrement counters, then the header's count) whenever enough have collected,
// whenever the table is read, and at the end, before the index files are written. Records a
// crash keeps from their checkpoint are simply not there; those of earlier checkpoints are
// counted and lack only their index entries, which the index check reports.

namespace {
constexpr std::size_t kCheckpointBytes = 1 << 20;
}

void Table::startSession() {
    auto session = std::make_unique<AppendSession>();
    session->headerLock = holdHeaderLock();
    session->counted = readCountForAppend();
    session->next = session->counted + 1;
    session->pendingFirst = session->next;
    session->counters = readCounters();
    session_ = std::move(session);
}

void Table::appendInSession() {
    dropReadAhead();
    AppendSession& s = *session_;
    if (s.broken) {
        throw Error(fill(translate("xbase", "A write of this batch to table %1 failed earlier; end "
                                            "the batch and check the table"),
                         {name_}));
    }
    const std::uint32_t n = s.next;
    requireRoomFor(n);
    std::vector<AutoCounter> counters = s.counters;
    Record record = numberedAppend(n, counters, n - 1);

    std::vector<IndexFile*> begun;
    try {
        beginIndexUpdates(begun);
        // Memo blocks first: a record refused below leaves them only as unused space.
        writeMemos(record);
        if (begun.size() == 1) {
            // The record is still only in memory, and one index file checks the new keys as
            // it adds them, before it changes anything.
            begun[0]->recordAppended(record);
        } else {
            for (IndexFile* index : begun) index->verifyAppend(record);
            for (IndexFile* index : begun) index->recordAppended(record);
        }
    } catch (...) {
        // An index file that dropped its update (rather than refusing the keys) has lost the
        // batch's earlier entries: the batch cannot go on.
        for (IndexFile* index : begun) {
            if (!index->updating()) s.broken = true;
        }
        leaveUpdates(begun, true);
        throw;
    }
    if (s.pending.empty()) s.pendingFirst = n;
    s.pending.insert(s.pending.end(), record.bytes().begin(), record.bytes().end());
    s.next = n + 1;
    s.counters = std::move(counters);

    browseOn(record);
    for (IndexFile* index : begun) index->commitUpdate();  // nested: the batch writes them
    if (!s.hold && s.pending.size() >= kCheckpointBytes) checkpoint();
}

void Table::checkpoint() {
    dropReadAhead();
    if (!session_ || session_->pending.empty()) return;
    AppendSession& s = *session_;
    try {
        s.pending.push_back(kEndOfFile);
        file_->writeAt(recordPosition(s.pendingFirst), s.pending.data(), s.pending.size());
        writeCountersAndCount(s.counters, s.next - 1);
        s.counted = s.next - 1;
        s.pending.clear();
        s.pendingFirst = s.next;
    } catch (...) {
        // The index entries of records that never reached the table must not reach the index
        // files: the batch's index changes are dropped, and the batch takes no more records.
        s.broken = true;
        s.pending.clear();
        for (auto& index : indexes_) {
            if (index.file) index.file->abortUpdate();
        }
        throw;
    }
}

void Table::postEdit() {
    dropReadAhead();
    requireTableWritable();
    const std::uint32_t n = editing_->recordNumber();
    // While the record lock taken at edit() is still held, nobody honouring the locks can have
    // changed the record since it was read there; without the lock it is read again.
    Record before(layout_.get(), memo_.get(), name_);
    if (editLock_.held() && lockedImage_ && lockedImage_->recordNumber() == n) {
        before = *lockedImage_;
    } else if (!readInto(n, before)) {
        throw Error(fill(translate("xbase", "Record %1 of table %2 is gone"),
                         {std::to_string(n), name_}));
    }
    Record after = before;
    editing_->applyChangesTo(after);

    if (after.bytes() == before.bytes() && after.pendingMemos().empty()) {
        browseOn(after);
        releaseEditLock();
        return;
    }

    const bool insideBatch = batchDepth_ > 0;
    const std::vector<IndexFile*> begun = writeUnderIndexes(
        after, insideBatch, [&](IndexFile& index) { index.verifyChange(before, after); },
        [&] {
            // Only the bytes that changed: fields nobody set keep what is on disk.
            const auto& a = after.bytes();
            const auto& b = before.bytes();
            std::size_t lo = 0, hi = a.size();
            while (lo < hi && a[lo] == b[lo]) ++lo;
            while (hi > lo && a[hi - 1] == b[hi - 1]) --hi;
            if (lo < hi) {
                file_->writeAt(recordPosition(n) + lo, a.data() + lo, hi - lo);
                wrote_ = true;
            }
        });
    browseOn(after);

    std::string firstError;
    try {
        finishIndexUpdates(
            begun, insideBatch, [&](IndexFile& index) { index.recordChanged(before, after); },
            fill(translate("xbase", "Record %1 of table %2 was written"), {std::to_string(n), name_}));
    } catch (const Error& e) {
        firstError = e.what();
    }
    try {
        touchHeaderDate();
    } catch (const Error& e) {
        if (firstError.empty()) firstError = e.what();
    }
    releaseEditLock();
    if (!firstError.empty()) throw Error(firstError);
}

HeldLock Table::lockAppends() {
    requireActive();
    if (options_.mode == OpenMode::ReadOnly) {
        throw Error(fill(translate("xbase", "Table %1 was opened for reading only; it cannot be "
                                            "locked"),
                         {name_}));
    }
    if (session_) {
        throw Error(fill(translate("xbase", "Table %1 is appending in a batch, which holds its "
                                            "header lock"),
                         {name_}));
    }
    return holdHeaderLock();
}

void Table::flush() {
    requireActive();
    file_->flush();
    if (memo_) memo_->file().flush();
}

// ---- Batches ---------------------------------------------------------------------------------

Table::Batch::Batch(Table& table, bool holdRecords) : table_(&table) {
    table.requireTableWritable();
    const bool outermost = table.batchDepth_ == 0;
    if (outermost) {
        // The header lock first: the check of the index files against the record count must
        // not race another program's appends, which that lock holds off.
        table.startSession();
        table.session_->hold = holdRecords;
        try {
            table.requireWritable();
        } catch (...) {
            table.session_.reset();
            throw;
        }
    } else {
        table.requireWritable();
    }
    std::vector<IndexFile*> begun;
    try {
        table.beginIndexUpdates(begun);
    } catch (...) {
        leaveUpdates(begun, !outermost);
        if (outermost) table.session_.reset();
        throw;
    }
    ++table.batchDepth_;
}

Table::Batch::~Batch() {
    if (done_) return;
    try {
        commit();
    } catch (const Error&) {
        // Documented: commit() reports the error; a batch left to its destructor cannot.
    }
}

void Table::Batch::abandon() noexcept {
    if (done_) return;
    Table& t = *table_;
    if (t.batchDepth_ > 1) {
        try {
            commit();
        } catch (...) {
        }
        return;
    }
    done_ = true;
    if (t.batchDepth_ == 0) return;
    t.batchDepth_ = 0;
    for (auto& index : t.indexes_) {
        if (index.file) index.file->abortUpdate();
    }
    t.session_.reset();  // its records and its header lock
    t.dropReadAhead();
    if (t.state_ == State::Insert) {
        t.editing_.reset();
        t.state_ = State::Browse;
    }
    t.current_.reset();
}

void Table::Batch::commit() {
    if (done_) return;
    done_ = true;
    Table& t = *table_;
    if (t.batchDepth_ == 0) return;  // the table was closed, which ended the batch
    const bool outermost = --t.batchDepth_ == 0;
    std::string firstError;
    if (outermost) {
        try {
            t.checkpoint();  // the records reach the table before the index files change
        } catch (const Error& e) {
            firstError = e.what();
        }
    }
    const bool broken = t.session_ && t.session_->broken;
    for (auto& index : t.indexes_) {
        if (!index.file) continue;
        if (broken) {
            // Entries of records that may not be in the table never reach the index files.
            if (outermost) index.file->abortUpdate();
            continue;
        }
        try {
            index.file->commitUpdate();
        } catch (const Error& e) {
            if (firstError.empty()) firstError = e.what();
        }
    }
    if (broken && firstError.empty()) {
        firstError = translate("xbase", "a write failed part-way, so the index files were left as "
                                        "they were");
    }
    if (outermost) t.session_.reset();
    if (!firstError.empty()) {
        throw Error(fill(translate("xbase", "The batch of changes to table %1 could not be "
                                            "finished: %2. Check the table and have the accounting "
                                            "program reindex it."),
                         {t.name_, firstError}));
    }
}

}  // namespace zelvo::xbase

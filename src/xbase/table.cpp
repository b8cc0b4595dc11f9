/*
 * Opens a table with its memo and index files, walks and reads its records, and gives out fields
 * by name or number. open() parses the header into layout_ first, because the memo, locks, indexes
 * and filter are all set up from it, and then goes to the first record that passes the filter.
 * Moves run through moveFrom() and readAhead() and end in current_, which is empty at the end of
 * the table. Fields read through current() and write through buffer(), which needs edit or insert
 * mode. During a batch, session_ holds records not yet in the file, so counting and scanning call
 * checkpoint() first.
 */
#include "xbase/table.h"

#include <algorithm>
#include <cstring>

#include "common/dates.h"
#include "common/text.h"
#include "common/translation.h"
#include "xbase/expression.h"
#include "xbase/memo.h"

namespace zelvo::xbase {
namespace {

// A dot counts only after the last slash, so "data.v1/clients" has no extension while
// "clients.dbf" has one.
bool hasExtension(const std::string& name) {
    auto slash = name.find_last_of("/\\");
    auto dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// With ".dbf", "clients" becomes "clients.dbf", but "clients.dat" is kept as given.
std::string withExtension(const std::string& name, const char* extension) {
    return hasExtension(name) ? name : name + extension;
}

// Cuts at the last dot without looking for slashes, so it needs a bare file name.
// "clients.old.dbf" gives "clients.old".
std::string stemOf(const std::string& fileName) {
    auto dot = fileName.find_last_of('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// A database container keeps its memos in .DCT and its index in .DCX; tables use .FPT/.CDX.
bool isDatabaseContainer(const std::string& fileName) {
    auto dot = fileName.find_last_of('.');
    return dot != std::string::npos && equalsIgnoringCase(fileName.substr(dot), ".dbc");
}

}  // namespace

// "clients.dbf" gives "clients.cdx" and "store.dbc" gives "store.dcx". openIndexes() then looks
// this name up in the table's folder.
std::string structuralIndexName(const std::string& tableFileName) {
    return stemOf(tableFileName) + (isDatabaseContainer(tableFileName) ? ".dcx" : ".cdx");
}

// ---- Field -------------------------------------------------------------------------------

const std::string& Field::name() const {
    return descriptor().name;
}
// The reference points into the table's layout, so it must not be kept past close(). On a closed
// table fields() throws.
const FieldDescriptor& Field::descriptor() const {
    return table_->fields()[std::size_t(index_)];
}
// Like the other readers here, it takes the value from current(): the edit buffer while editing,
// otherwise the record the cursor stands on. At the end of the table it throws.
std::string Field::asText() const {
    return table_->current().text(index_);
}
double Field::asNumber() const {
    return table_->current().number(index_);
}
std::int64_t Field::asInteger() const {
    return table_->current().integer(index_);
}
std::optional<Date> Field::asDate() const {
    return table_->current().date(index_);
}
bool Field::isNull() const {
    return table_->current().isNull(index_);
}

// The mode check must come first in every setter, since buffer() dereferences editing_ without
// testing it. The value reaches only the buffered record here, not the file.
void Field::setText(std::string_view text) {
    table_->requireEditing(ZELVO_TRANSLATE_NOOP("xbase", "set a field"));
    table_->buffer().setText(index_, text);
}
void Field::setInteger(std::int64_t value) {
    table_->requireEditing(ZELVO_TRANSLATE_NOOP("xbase", "set a field"));
    table_->buffer().setInteger(index_, value);
}
void Field::setDate(std::optional<Date> date) {
    table_->requireEditing(ZELVO_TRANSLATE_NOOP("xbase", "set a field"));
    table_->buffer().setDate(index_, date);
}
void Field::setNull() {
    table_->requireEditing(ZELVO_TRANSLATE_NOOP("xbase", "set a field"));
    table_->buffer().setNull(index_);
}

// ---- Opening and closing -------------------------------------------------------------------

Table::Table(std::shared_ptr<Folder> folder, std::string name, TableOptions options)
    : folder_(std::move(folder)), name_(std::move(name)), options_(std::move(options)) {}

Table::Table(const std::filesystem::path& folder, std::string name, TableOptions options)
    : Table(diskFolder(folder), std::move(name), std::move(options)) {}

// An edit not yet posted is cancelled by close(), so callers post before letting the table go.
Table::~Table() {
    close();
}

std::unique_ptr<Table> Table::openIn(const std::filesystem::path& folder, std::string name,
                                     TableOptions options) {
    auto table = std::make_unique<Table>(folder, std::move(name), std::move(options));
    table->open();
    return table;
}

// Refused while open because the table, memo and index files in use came from the old folder.
void Table::setFolder(std::shared_ptr<Folder> folder) {
    if (active()) {
        throw Error(fill(translate("xbase", "Close table %1 before changing its data folder"),
                         {name_}));
    }
    folder_ = std::move(folder);
}

void Table::setFolder(const std::filesystem::path& folder) {
    setFolder(diskFolder(folder));
}

// On a table already open this drops the read-ahead block and changes nothing else.
void Table::open() {
    dropReadAhead();
    if (active()) return;
    const std::string wanted = withExtension(name_, ".dbf");
    auto stored = folder_->find(wanted);
    if (!stored) {
        throw Error(fill(translate("xbase", "Table %1 was not found: there is no file %2 in %3. "
                                            "Check the data folder."),
                         {name_, wanted, folder_->description()}));
    }
    try {
        // Memo and index names are derived from the name the folder returned, not from the one
        // asked for.
        storedName_ = *stored;
        file_ = folder_->open(storedName_, options_.mode);
        const std::uint64_t size = file_->size();
        // The header is read twice: the fixed part gives the full header's length, then all of it
        // is read for the field descriptors. Each buffer shrinks to the bytes really read, so
        // parseTableLayout() sees a short file as short. The max() keeps at least the fixed part
        // when the stated length is smaller.
        std::vector<std::uint8_t> head(kTableHeaderSize);
        head.resize(file_->readAt(0, head.data(), head.size()));
        if (head.size() == kTableHeaderSize) {
            std::size_t h = headerLengthOf(head.data());
            head.resize(std::max<std::size_t>(h, kTableHeaderSize));
            head.resize(file_->readAt(0, head.data(), head.size()));
        }
        layout_ = std::make_unique<TableLayout>(
            parseTableLayout(head, size, folder_->pathOf(storedName_)));
        requireCodePage(layout_->codePage, folder_->pathOf(storedName_));
        readLongNames();

        // A missing memo file does not stop the table from opening: memo_ stays null, which Record
        // accepts, and memoError_ keeps the reason.
        memo_.reset();
        memoError_.clear();
        if (layout_->memoFormat != MemoFormat::None) {
            const char* ext = layout_->memoFormat == MemoFormat::Dbt ? ".dbt"
                              : isDatabaseContainer(storedName_)     ? ".dct"
                                                                     : ".fpt";
            std::string memoName = stemOf(storedName_) + ext;
            if (auto memoStored = folder_->find(memoName)) {
                memo_ = std::make_unique<MemoFile>(folder_->open(*memoStored, options_.mode),
                                                   layout_->memoFormat, name_);
            } else {
                memoError_ = fill(translate("xbase", "its memo file %1 is missing from %2"),
                                  {memoName, folder_->description()});
            }
        }

        // A lock scheme given in the options wins; otherwise one is chosen from the table's
        // layout.
        locks_.scheme = options_.lockScheme.value_or(lockSchemeFor(*layout_));
        locks_.headerLength = layout_->headerLength;
        locks_.recordLength = layout_->recordLength;
        // Must follow readLongNames(), since both the indexes and the filter are given the field
        // list that it completes.
        openIndexes();
        compileFilter();
    } catch (...) {
        // A failure part way leaves nothing half open: the parts are released, users of the layout
        // before the layout itself, and the error goes on to the caller.
        indexes_.clear();
        memo_.reset();
        layout_.reset();
        file_.reset();
        throw;
    }
    // Reached once the steps above have succeeded. Missing or unreadable index files do not
    // prevent it, as their errors are kept in their entries.
    state_ = State::Browse;
    headerDateWritten_ = false;
    wrote_ = false;
    indexesInStep_ = false;
    first();
}

// A table of a database container: its fields' names there, which index expressions use. The
// container lists a table's fields as Field objects under the table's Table object, in field
// order. A container that cannot be read leaves the names unknown.
void Table::readLongNames() {
    // A container has no container of its own to ask. This test also ends the recursion when the
    // open() below is working on a .dbc file.
    if (layout_->backlink.empty() || isDatabaseContainer(storedName_)) return;
    // Only the file name of the link is used and it is looked for in the table's own folder:
    // "..\data\store.dbc" becomes "store.dbc".
    std::string link = layout_->backlink;
    const auto slash = link.find_last_of("\\/");
    if (slash != std::string::npos) link = link.substr(slash + 1);
    if (!folder_->find(link)) return;
    std::vector<std::string> names;
    try {
        TableOptions options;
        options.mode = OpenMode::ReadOnly;
        Table container(folder_, link, options);
        container.open();
        const int id = container.layout().fieldIndex("OBJECTID");
        const int parent = container.layout().fieldIndex("PARENTID");
        const int type = container.layout().fieldIndex("OBJECTTYPE");
        const int name = container.layout().fieldIndex("OBJECTNAME");
        if (id < 0 || parent < 0 || type < 0 || name < 0) return;
        const std::string own = stemOf(storedName_);
        std::optional<std::int64_t> tableId;
        // A single pass, which relies on the table's object coming before its fields. Field rows
        // met before tableId is known are passed over, and the count check below then rejects the
        // list.
        container.scan([&](const Record& r) {
            if (r.deleted()) return;
            const std::string kind = r.text(type);
            if (!tableId && equalsIgnoringCase(kind, "Table") &&
                equalsIgnoringCase(r.text(name), own)) {
                tableId = r.integer(id);
            } else if (tableId && equalsIgnoringCase(kind, "Field") &&
                       r.integer(parent) == *tableId) {
                names.push_back(r.text(name));
            }
        });
    } catch (const Error&) {
        return;
    }
    // The table keeps each name's first 10 letters (a name cut short may have been made
    // unique otherwise): a short name that differs means the lists do not line up.
    if (names.size() != layout_->fields.size()) return;
    // A name of up to 10 letters must match the table's, ignoring case: "City" fits "CITY". A
    // longer one, such as "customer_name", is accepted by its position alone.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].size() <= 10 && !equalsIgnoringCase(names[i], layout_->fields[i].name)) return;
    }
    // Assigned only after the whole list has been checked, so a mismatch never leaves some fields
    // with long names and others without.
    for (std::size_t i = 0; i < names.size(); ++i) layout_->fields[i].longName = names[i];
}

// An index that is missing or cannot be read still gets an entry, with a null file and the reason
// in openError. Code that walks indexes_ must therefore test the file before using it.
void Table::openIndexes() {
    indexes_.clear();
    auto openOne = [&](const std::string& wanted, bool structural) {
        TableIndex entry;
        entry.structural = structural;
        auto stored = folder_->find(wanted);
        entry.name = stored ? *stored : wanted;
        // Compares the names found in the folder, so a structural index listed again in the
        // options is opened once. Missing files are not compared and may appear twice.
        for (const auto& existing : indexes_) {
            if (stored && existing.name == *stored) return;  // named twice
        }
        if (!stored) {
            entry.openError =
                structural ? fill(translate("xbase", "the index file %1 is missing from %2 (the "
                                                     "table's header says it has one)"),
                                  {wanted, folder_->description()})
                           : fill(translate("xbase", "the index file %1 is missing from %2"),
                                  {wanted, folder_->description()});
        } else {
            try {
                entry.file =
                    IndexFile::open(folder_->open(*stored, options_.mode), layout_->fields,
                                    *layout_->page);
                entry.file->setLockWait(options_.lockWait);
                // Gives the index a way to read this table's records. The callback holds a pointer
                // to the table, so the index must not outlive it.
                entry.file->setRecordScan(recordScan());
            } catch (const Error& e) {
                entry.openError = e.what();
                // Say how to mend it, unless the engine's message already does.
                if (entry.openError.find("REINDEX") == std::string::npos)
                    entry.openError +=
                        " " + fill(translate("xbase", "If the file is damaged, rebuild it "
                                                      "(REINDEX in the accounting program, or "
                                                      "zelvo-xbase reindex %1) and try again."),
                                   {folder_->pathOf(storedName_) +
                                    (structural ? "" : " " + *stored)});
            }
        }
        indexes_.push_back(std::move(entry));
    };
    // The header flag decides, not the presence of a file: without the flag, a matching .cdx is
    // opened only if the options name it.
    if (layout_->hasStructuralIndex()) {
        openOne(structuralIndexName(storedName_), true);
    }
    for (const auto& name : options_.indexFiles) openOne(withExtension(name, ".cdx"), false);
}

// Cancels an unposted edit, ends any batch, flushes what was written and then releases the files.
// On a table already closed it does little more than drop the read-ahead block.
void Table::close() {
    dropReadAhead();
    if (!active()) return;
    if (state_ == State::Edit || state_ == State::Insert) cancel();
    if (batchDepth_ > 0) {
        // A batch still open ends here, in the order its commit follows.
        try {
            checkpoint();
        } catch (const Error&) {
            // Its records stay out of the table; nothing refers to them.
        }
        // When the session is broken the index updates are thrown away, so that no key points at a
        // record that stayed out of the table.
        const bool broken = session_ && session_->broken;
        for (auto& index : indexes_) {
            if (broken && index.file) index.file->abortUpdate();
        }
        // Batches nest, so each level still open gets its own round of commits: a depth of 2 gives
        // an index up to two. One no longer updating is skipped, and a failed commit does not hold
        // back the others.
        for (; batchDepth_ > 0; --batchDepth_) {
            for (auto& index : indexes_) {
                if (broken || !index.file || !index.file->updating()) continue;
                try {
                    index.file->commitUpdate();
                } catch (const Error&) {
                    // The records are in the table; the index check reports what is missing.
                }
            }
        }
        session_.reset();
    }
    if (wrote_ && file_) {
        try {
            flush();
        } catch (const Error&) {
            // Closing must not throw; the data was handed to the system already.
        }
    }
    // The records go first because they hold plain pointers to the layout and the memo file. The
    // layout goes last, after the indexes and the filter built from its fields.
    current_.reset();
    editing_.reset();
    editLock_.release();
    indexes_.clear();
    memo_.reset();
    file_.reset();
    filterExpression_.reset();
    layout_.reset();
    state_ = State::Inactive;
}

void Table::requireActive() const {
    if (!active()) throw Error(fill(translate("xbase", "Table %1 is not open"), {name_}));
}

const std::string& Table::fileName() const {
    requireActive();
    return storedName_;
}

std::string Table::path() const {
    requireActive();
    return folder_->pathOf(storedName_);
}

const TableLayout& Table::layout() const {
    requireActive();
    return *layout_;
}

// ---- Filter and navigation -----------------------------------------------------------------

void Table::compileFilter() {
    // The old expression goes first, so after a failed compile none is left over from an earlier
    // text. With filtering off or a blank text there is no expression, and passes() then hides
    // only deleted records.
    filterExpression_.reset();
    if (!filtered_ || !layout_ || trimBlanks(filterText_).empty()) return;
    try {
        // The filter's texts are Windows-1252, as every text given to the table; the records'
        // are in the table's page.
        auto e = std::make_unique<Expression>(layout_->page->fromWindows(filterText_),
                                              layout_->fields, Expression::Use::Filter,
                                              *layout_->page);
        // Checked before the expression is stored, so test() is never called on one that does not
        // give a logical value.
        e->requireLogical();
        filterExpression_ = std::move(e);
    } catch (const Error& e) {
        throw Error(fill(translate("xbase", "The filter of table %1 cannot be used: %2"),
                         {name_, e.what()}));
    }
}

// On a closed table the text is just kept, and open() compiles it. On an open one the cursor moves
// to the first match, which also posts a pending edit.
void Table::setFilter(std::string text) {
    filterText_ = std::move(text);
    if (active()) {
        compileFilter();
        first();
    }
}

void Table::setFiltered(bool on) {
    filtered_ = on;
    if (active()) {
        compileFilter();
        first();
    }
}

// Deleted records are hidden whatever the filter says, and the filter is not evaluated for them.
bool Table::passes(const Record& record) const {
    if (record.deleted()) return false;
    return !filterExpression_ || filterExpression_->test(record);
}

void Table::first() {
    requireActive();
    dropReadAhead();  // a walk from the start reads the table afresh
    // Moving the cursor saves a pending edit, unlike close(), which cancels it. If post() throws,
    // the move does not happen.
    if (state_ == State::Edit || state_ == State::Insert) post();
    moveFrom(1);
}

void Table::next() {
    requireActive();
    if (state_ == State::Edit || state_ == State::Insert) post();
    // At the end there is no record number to go on from, so the table stays at its end.
    if (!current_) return;
    // From the record's number, not from where the filter would place it: a record that a
    // post took out of the filter still leads to the one after it.
    moveFrom(current_->recordNumber() + 1);
}

// Takes no notice of the filter, so it can land on a record that next() would pass over. When it
// returns false current_ is not replaced, because the record is read into a local one first.
bool Table::goTo(std::uint32_t n) {
    requireActive();
    if (state_ == State::Edit || state_ == State::Insert) post();
    if (n < 1 || n > recordCount()) return false;
    Record record(layout_.get(), memo_.get(), name_);
    if (!readInto(n, record) || record.deleted()) return false;
    current_ = std::move(record);
    return true;
}

void Table::moveFrom(std::uint32_t start) {
    Record record(layout_.get(), memo_.get(), name_);
    // The test n >= 1 ends the loop if the number wraps from the highest 32-bit value to 0, which
    // is no record.
    for (std::uint32_t n = start; n >= 1; ++n) {
        if (!readAhead(n, record)) break;
        if (passes(record)) {
            current_ = std::move(record);
            return;
        }
    }
    current_.reset();
}

// Serves record n from a block of about 64 KB, so a walk does not read the file once per record.
// False means there is no such record to read.
bool Table::readAhead(std::uint32_t n, Record& record) {
    // A batch appending keeps records in memory until they are written: read those directly.
    if (session_) {
        dropReadAhead();
        return n <= recordCount() && readInto(n, record);
    }
    // Long enough for a walk to use a block, short enough that nobody waits on a stale view.
    constexpr auto kFreshFor = std::chrono::milliseconds(100);
    const auto now = std::chrono::steady_clock::now();
    const std::size_t r = layout_->recordLength;
    // The order of the tests matters: n < first is ruled out before the unsigned subtraction,
    // which would otherwise wrap.
    if (ahead_.count == 0 || n < ahead_.first || n - ahead_.first >= ahead_.count ||
        now - ahead_.readAt > kFreshFor) {
        dropReadAhead();
        // The count is read again with each new block, so a walk can reach records others have
        // added since the last one.
        const std::uint32_t count = recordCount();
        if (n > count) return false;
        // With 200-byte records a block holds 65536 / 200 = 327. If the table has 1000 records and
        // n is 982, only the last 19 are taken. A record longer than the block size is read alone.
        const std::uint32_t perBlock =
            static_cast<std::uint32_t>(std::max<std::size_t>(1, 65536 / r));
        const std::uint32_t take = std::min(perBlock, count - n + 1);
        ahead_.bytes.resize(std::size_t(take) * r);
        // The division drops a record cut short at the end of the file, so count covers whole
        // records only.
        const std::size_t got =
            file_->readAt(recordPosition(n), ahead_.bytes.data(), ahead_.bytes.size()) / r;
        if (got == 0) return false;
        ahead_.first = n;
        ahead_.count = static_cast<std::uint32_t>(got);
        ahead_.readAt = now;
    }
    const std::size_t from = std::size_t(n - ahead_.first) * r;
    record.bytes().assign(ahead_.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                          ahead_.bytes.begin() + static_cast<std::ptrdiff_t>(from + r));
    record.setRecordNumber(n);
    record.clearChanges();
    return true;
}

bool Table::eof() const {
    requireActive();
    return !current_;
}

std::uint32_t Table::recordNumber() const {
    requireActive();
    // A record being inserted has no number yet, even if the cursor stood on another record
    // before.
    if (state_ == State::Insert) return 0;
    return current_ ? current_->recordNumber() : 0;
}

// Read from the file on each call, so additions by other programs show. The count is the
// little-endian number at offset 4 of the DBF header.
std::uint32_t Table::headerRecordCount() {
    std::uint8_t b[4];
    if (file_->readAt(4, b, 4) < 4) {
        throw DamagedFileError(
            fill(translate("xbase", "The table %1 is shorter than its header."), {path()}));
    }
    return le32(b);
}

std::uint32_t Table::fileRecordCount() {
    std::uint64_t size = file_->size();
    // Returning here keeps the unsigned subtraction from wrapping. With a 296-byte header and
    // 100-byte records, 1297 bytes give 1001 / 100 = 10 records; the odd byte at the end is
    // ignored.
    if (size <= layout_->headerLength) return 0;
    std::uint64_t n = (size - layout_->headerLength) / layout_->recordLength;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
}

std::uint32_t Table::recordCount() {
    requireActive();
    checkpoint();  // a batch's records are counted once they are in the file
    // A batch holds the header lock: nobody else can add records, so the count it read (and
    // wrote since) stands until the batch ends.
    if (session_) return session_->counted;
    // The lower count wins. If the header says 12 and the file holds 10, the result is 10 and each
    // number up to it can be read; if the file holds more than the header says, the extra ones are
    // left out.
    return std::min(headerRecordCount(), fileRecordCount());
}

bool Table::readInto(std::uint32_t n, Record& record) {
    // A record from pendingFirst on may still be in memory, so the batch is written out before the
    // file is read. Callers check that n is at least 1.
    if (session_ && n >= session_->pendingFirst) checkpoint();
    auto& bytes = record.bytes();
    bytes.resize(layout_->recordLength);
    if (file_->readAt(recordPosition(n), bytes.data(), bytes.size()) < bytes.size()) return false;
    record.setRecordNumber(n);
    record.clearChanges();
    return true;
}

// Returns deleted records too, ignores the filter and leaves the cursor where it is.
Record Table::readRecord(std::uint32_t n) {
    requireActive();
    Record record(layout_.get(), memo_.get(), name_);
    if (n < 1 || n > recordCount() || !readInto(n, record)) {
        throw Error(fill(translate("xbase", "Table %1 has no record %2"), {name_, std::to_string(n)}));
    }
    return record;
}

// Visits deleted records as well and ignores the filter, so the visitor must test for itself. One
// Record is reused throughout: a visitor that wants to keep it must copy it.
void Table::scan(const std::function<void(const Record&)>& visit) {
    requireActive();
    checkpoint();
    // Fixed at the start, so records added during the scan are not visited. With 200-byte records
    // and a count of 700, the chunks start at 1, 328 and 655 and hold 327, 327 and 46.
    const std::uint32_t count = recordCount();
    const std::size_t r = layout_->recordLength;
    const std::uint32_t perChunk = static_cast<std::uint32_t>(std::max<std::size_t>(1, 65536 / r));
    std::vector<std::uint8_t> chunk;
    Record record(layout_.get(), memo_.get(), name_);
    for (std::uint32_t n = 1; n <= count;) {
        std::uint32_t take = std::min(perChunk, count - n + 1);
        chunk.resize(std::size_t(take) * r);
        std::size_t got = file_->readAt(recordPosition(n), chunk.data(), chunk.size()) / r;
        for (std::size_t i = 0; i < got; ++i) {
            record.bytes().assign(chunk.begin() + std::ptrdiff_t(i * r),
                                  chunk.begin() + std::ptrdiff_t((i + 1) * r));
            record.setRecordNumber(n + std::uint32_t(i));
            visit(record);
        }
        // A short read means the file ended before the count did; the whole records that were read
        // have been visited by then.
        if (got < take) break;
        n += take;
    }
}

// Each call of the returned function scans the table afresh, which fails if the table is closed by
// then.
RecordScan Table::recordScan() {
    return
        [this](const RecordVisitor& visit) { scan([&](const Record& record) { visit(record); }); };
}

// ---- Fields ----------------------------------------------------------------------------------

const std::vector<FieldDescriptor>& Table::fields() const {
    requireActive();
    return layout_->fields;
}

int Table::fieldCount() const {
    return static_cast<int>(fields().size());
}

const std::string& Table::fieldName(int index) const {
    const auto& f = fields();
    if (index < 0 || static_cast<std::size_t>(index) >= f.size()) {
        // The message counts from 1: index 5 in a table of five fields reads as field number 6.
        throw Error(fill(translate("xbase", "Table %1 has no field number %2 (it has %3)"),
                         {name_, std::to_string(index + 1), std::to_string(f.size())}));
    }
    return f[std::size_t(index)].name;
}

// For fields the caller cannot do without; findField() returns nothing for an unknown name instead
// of throwing.
Field Table::fieldByName(std::string_view name) {
    if (auto f = findField(name)) return *f;
    throw Error(fill(translate("xbase", "Field %1 not found in table %2"), {name, name_}));
}

std::optional<Field> Table::findField(std::string_view name) {
    requireActive();
    int i = layout_->fieldIndex(name);
    if (i < 0) return std::nullopt;
    return Field(this, i);
}

Field Table::field(int index) {
    fieldName(index);  // range check
    return Field(this, index);
}

const Record& Table::current() const {
    requireActive();
    // The buffer comes first, so values set but not posted read back at once, and an insert works
    // even when the table is at its end.
    if ((state_ == State::Edit || state_ == State::Insert) && editing_) return *editing_;
    if (!current_) {
        throw Error(fill(translate("xbase", "Table %1 has no current record (it is at its end)"),
                         {name_}));
    }
    return *current_;
}

// Valid only in edit or insert mode; call requireEditing() before it.
Record& Table::buffer() {
    return *editing_;
}
const Record& Table::buffer() const {
    return *editing_;
}

// `what` is a marked but untranslated phrase such as "set a field". It is translated here, when
// the message is built.
void Table::requireEditing(const char* what) const {
    requireActive();
    if (state_ != State::Edit && state_ != State::Insert) {
        throw Error(fill(translate("xbase", "Cannot %1 of table %2: the table is not in edit or "
                                            "insert mode"),
                         {translate("xbase", what), name_}));
    }
}

}  // namespace zelvo::xbase

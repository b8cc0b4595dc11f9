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

bool hasExtension(const std::string& name) {
    auto slash = name.find_last_of("/\\");
    auto dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::string withExtension(const std::string& name, const char* extension) {
    return hasExtension(name) ? name : name + extension;
}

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

std::string structuralIndexName(const std::string& tableFileName) {
    return stemOf(tableFileName) + (isDatabaseContainer(tableFileName) ? ".dcx" : ".cdx");
}

// ---- Field -------------------------------------------------------------------------------

const std::string& Field::name() const {
    return descriptor().name;
}
const FieldDescriptor& Field::descriptor() const {
    return table_->fields()[std::size_t(index_)];
}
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

Table::~Table() {
    close();
}

std::unique_ptr<Table> Table::openIn(const std::filesystem::path& folder, std::string name,
                                     TableOptions options) {
    auto table = std::make_unique<Table>(folder, std::move(name), std::move(options));
    table->open();
    return table;
}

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
        storedName_ = *stored;
        file_ = folder_->open(storedName_, options_.mode);
        const std::uint64_t size = file_->size();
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

        locks_.scheme = options_.lockScheme.value_or(lockSchemeFor(*layout_));
        locks_.headerLength = layout_->headerLength;
        locks_.recordLength = layout_->recordLength;
        openIndexes();
        compileFilter();
    } catch (...) {
        indexes_.clear();
        memo_.reset();
        layout_.reset();
        file_.reset();
        throw;
    }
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
    if (layout_->backlink.empty() || isDatabaseContainer(storedName_)) return;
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
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].size() <= 10 && !equalsIgnoringCase(names[i], layout_->fields[i].name)) return;
    }
    for (std::size_t i = 0; i < names.size(); ++i) layout_->fields[i].longName = names[i];
}

void Table::openIndexes() {
    indexes_.clear();
    auto openOne = [&](const std::string& wanted, bool structural) {
        TableIndex entry;
        entry.structural = structural;
        auto stored = folder_->find(wanted);
        entry.name = stored ? *stored : wanted;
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
    if (layout_->hasStructuralIndex()) {
        openOne(structuralIndexName(storedName_), true);
    }
    for (const auto& name : options_.indexFiles) openOne(withExtension(name, ".cdx"), false);
}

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
        const bool broken = session_ && session_->broken;
        for (auto& index : indexes_) {
            if (broken && index.file) index.file->abortUpdate();
        }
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
    filterExpression_.reset();
    if (!filtered_ || !layout_ || trimBlanks(filterText_).empty()) return;
    try {
        // The filter's texts are Windows-1252, as every text given to the table; the records'
        // are in the table's page.
        auto e = std::make_unique<Expression>(layout_->page->fromWindows(filterText_),
                                              layout_->fields, Expression::Use::Filter,
                                              *layout_->page);
        e->requireLogical();
        filterExpression_ = std::move(e);
    } catch (const Error& e) {
        throw Error(fill(translate("xbase", "The filter of table %1 cannot be used: %2"),
                         {name_, e.what()}));
    }
}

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

bool Table::passes(const Record& record) const {
    if (record.deleted()) return false;
    return !filterExpression_ || filterExpression_->test(record);
}

void Table::first() {
    requireActive();
    dropReadAhead();  // a walk from the start reads the table afresh
    if (state_ == State::Edit || state_ == State::Insert) post();
    moveFrom(1);
}

void Table::next() {
    requireActive();
    if (state_ == State::Edit || state_ == State::Insert) post();
    if (!current_) return;
    // From the record's number, not from where the filter would place it: a record that a
    // post took out of the filter still leads to the one after it.
    moveFrom(current_->recordNumber() + 1);
}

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
    for (std::uint32_t n = start; n >= 1; ++n) {
        if (!readAhead(n, record)) break;
        if (passes(record)) {
            current_ = std::move(record);
            return;
        }
    }
    current_.reset();
}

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
    if (ahead_.count == 0 || n < ahead_.first || n - ahead_.first >= ahead_.count ||
        now - ahead_.readAt > kFreshFor) {
        dropReadAhead();
        const std::uint32_t count = recordCount();
        if (n > count) return false;
        const std::uint32_t perBlock =
            static_cast<std::uint32_t>(std::max<std::size_t>(1, 65536 / r));
        const std::uint32_t take = std::min(perBlock, count - n + 1);
        ahead_.bytes.resize(std::size_t(take) * r);
        const std::size_t got = file_->readAt(layout_->headerLength + std::uint64_t(n - 1) * r,
                                              ahead_.bytes.data(), ahead_.bytes.size()) /
                                r;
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
    if (state_ == State::Insert) return 0;
    return current_ ? current_->recordNumber() : 0;
}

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
    return std::min(headerRecordCount(), fileRecordCount());
}

bool Table::readInto(std::uint32_t n, Record& record) {
    if (session_ && n >= session_->pendingFirst) checkpoint();
    const std::uint64_t offset =
        layout_->headerLength + std::uint64_t(n - 1) * layout_->recordLength;
    auto& bytes = record.bytes();
    bytes.resize(layout_->recordLength);
    if (file_->readAt(offset, bytes.data(), bytes.size()) < bytes.size()) return false;
    record.setRecordNumber(n);
    record.clearChanges();
    return true;
}

Record Table::readRecord(std::uint32_t n) {
    requireActive();
    Record record(layout_.get(), memo_.get(), name_);
    if (n < 1 || n > recordCount() || !readInto(n, record)) {
        throw Error(fill(translate("xbase", "Table %1 has no record %2"), {name_, std::to_string(n)}));
    }
    return record;
}

void Table::scan(const std::function<void(const Record&)>& visit) {
    requireActive();
    checkpoint();
    const std::uint32_t count = recordCount();
    const std::size_t r = layout_->recordLength;
    const std::uint32_t perChunk = static_cast<std::uint32_t>(std::max<std::size_t>(1, 65536 / r));
    std::vector<std::uint8_t> chunk;
    Record record(layout_.get(), memo_.get(), name_);
    for (std::uint32_t n = 1; n <= count;) {
        std::uint32_t take = std::min(perChunk, count - n + 1);
        chunk.resize(std::size_t(take) * r);
        std::uint64_t offset = layout_->headerLength + std::uint64_t(n - 1) * r;
        std::size_t got = file_->readAt(offset, chunk.data(), chunk.size()) / r;
        for (std::size_t i = 0; i < got; ++i) {
            record.bytes().assign(chunk.begin() + std::ptrdiff_t(i * r),
                                  chunk.begin() + std::ptrdiff_t((i + 1) * r));
            record.setRecordNumber(n + std::uint32_t(i));
            visit(record);
        }
        if (got < take) break;
        n += take;
    }
}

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
        throw Error(fill(translate("xbase", "Table %1 has no field number %2 (it has %3)"),
                         {name_, std::to_string(index + 1), std::to_string(f.size())}));
    }
    return f[std::size_t(index)].name;
}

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
    if ((state_ == State::Edit || state_ == State::Insert) && editing_) return *editing_;
    if (!current_) {
        throw Error(fill(translate("xbase", "Table %1 has no current record (it is at its end)"),
                         {name_}));
    }
    return *current_;
}

Record& Table::buffer() {
    return *editing_;
}
const Record& Table::buffer() const {
    return *editing_;
}

void Table::requireEditing(const char* what) const {
    requireActive();
    if (state_ != State::Edit && state_ != State::Insert) {
        throw Error(fill(translate("xbase", "Cannot %1 of table %2: the table is not in edit or "
                                            "insert mode"),
                         {translate("xbase", what), name_}));
    }
}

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
    const std::uint32_t n = current_->recordNumber();
    if (!lockWithin(*file_, locks_.recordOffset(n), 1, true, options_.lockWait)) {
        lockConflict(fill(translate("xbase", "Another user is changing record %1 of table %2; try "
                                             "again when they are done."),
                          {std::to_string(n), name_}));
    }
    HeldLock lock(file_.get(), locks_.recordOffset(n), 1);
    Record fresh(layout_.get(), memo_.get(), name_);
    if (!readInto(n, fresh)) {
        throw Error(fill(translate("xbase", "Record %1 of table %2 is gone"),
                         {std::to_string(n), name_}));
    }
    if (fresh.deleted()) {
        throw Error(fill(translate("xbase", "Record %1 of table %2 was deleted by another user"),
                         {std::to_string(n), name_}));
    }
    current_ = fresh;
    lockedImage_ = fresh;
    editing_ = std::move(fresh);
    editLock_ = std::move(lock);
    state_ = State::Edit;
}

bool Table::editAt(std::uint32_t n) {
    requireActive();
    if (state_ == State::Edit || state_ == State::Insert) post();
    requireWritable();
    if (n < 1 || n > recordCount()) return false;
    if (!lockWithin(*file_, locks_.recordOffset(n), 1, true, options_.lockWait)) {
        lockConflict(fill(translate("xbase", "Another user is changing record %1 of table %2; try "
                                             "again when they are done."),
                          {std::to_string(n), name_}));
    }
    HeldLock lock(file_.get(), locks_.recordOffset(n), 1);
    Record fresh(layout_.get(), memo_.get(), name_);
    if (!readInto(n, fresh) || fresh.deleted()) return false;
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
        const std::uint64_t base = layout_->headerLength + std::uint64_t(first - 1) * length;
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
    if (!lockWithin(*file_, locks_.headerOffset(), 1, true, options_.lockWait)) {
        lockConflict(fill(translate("xbase", "Another user is adding records to table %1 (its "
                                             "header is locked); try again when they are done."),
                          {name_}));
    }
    HeldLock headerLock(file_.get(), locks_.headerOffset(), 1);

    // Re-read the header: other programs append too.
    const std::uint32_t counted = readCountForAppend();
    requireIndexesInStep(counted);
    const std::uint32_t n = counted + 1;
    if (n > locks_.maxRecords()) {
        throw Error(fill(translate("xbase", "Table %1 is full: it cannot hold more than %2 records"),
                         {name_, std::to_string(locks_.maxRecords())}));
    }
    // Nobody edits the new record before its index entries exist.
    if (!lockWithin(*file_, locks_.recordOffset(n), 1, true, options_.lockWait)) {
        lockConflict(fill(translate("xbase", "Another user holds the new record %1 of table %2; try "
                                             "again when they are done."),
                          {std::to_string(n), name_}));
    }
    HeldLock recordLock(file_.get(), locks_.recordOffset(n), 1);

    Record record = *editing_;
    record.setRecordNumber(n);
    std::vector<AutoCounter> counters = readCounters();
    assignCounters(record, counters);
    if (appendHook_) appendHook_(record, counted);

    // Every index file locked, and the new keys accepted by every tag, before the first byte.
    const bool insideBatch = batchDepth_ > 0;
    std::vector<IndexFile*> begun;
    try {
        beginIndexUpdates(begun);
        for (IndexFile* index : begun) index->verifyAppend(record);
        writeMemos(record);
        std::vector<std::uint8_t> out(record.bytes());
        out.push_back(kEndOfFile);
        file_->writeAt(layout_->headerLength + std::uint64_t(n - 1) * layout_->recordLength,
                       out.data(), out.size());
        writeCountersAndCount(counters, n);
    } catch (...) {
        leaveUpdates(begun, insideBatch);
        throw;
    }

    // The record exists from here on: the table browses on it whatever happens to the indexes.
    record.clearChanges();
    current_ = record;
    editing_.reset();
    state_ = State::Browse;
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
    if (!lockWithin(*file_, locks_.headerOffset(), 1, true, options_.lockWait)) {
        lockConflict(fill(translate("xbase", "Another user is adding records to table %1 (its "
                                             "header is locked); try again when they are done."),
                          {name_}));
    }
    auto session = std::make_unique<AppendSession>();
    session->headerLock = HeldLock(file_.get(), locks_.headerOffset(), 1);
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
    if (n > locks_.maxRecords()) {
        throw Error(fill(translate("xbase", "Table %1 is full: it cannot hold more than %2 records"),
                         {name_, std::to_string(locks_.maxRecords())}));
    }
    Record record = *editing_;
    record.setRecordNumber(n);
    std::vector<AutoCounter> counters = s.counters;
    assignCounters(record, counters);
    if (appendHook_) appendHook_(record, n - 1);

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

    record.clearChanges();
    current_ = record;
    editing_.reset();
    state_ = State::Browse;
    for (IndexFile* index : begun) index->commitUpdate();  // nested: the batch writes them
    if (!s.hold && s.pending.size() >= kCheckpointBytes) checkpoint();
}

void Table::checkpoint() {
    dropReadAhead();
    if (!session_ || session_->pending.empty()) return;
    AppendSession& s = *session_;
    try {
        s.pending.push_back(kEndOfFile);
        file_->writeAt(
            layout_->headerLength + std::uint64_t(s.pendingFirst - 1) * layout_->recordLength,
            s.pending.data(), s.pending.size());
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
        after.clearChanges();
        current_ = after;
        editing_.reset();
        releaseEditLock();
        state_ = State::Browse;
        return;
    }

    const bool insideBatch = batchDepth_ > 0;
    std::vector<IndexFile*> begun;
    try {
        beginIndexUpdates(begun);
        for (IndexFile* index : begun) index->verifyChange(before, after);
        writeMemos(after);

        // Only the bytes that changed: fields nobody set keep what is on disk.
        const auto& a = after.bytes();
        const auto& b = before.bytes();
        std::size_t lo = 0, hi = a.size();
        while (lo < hi && a[lo] == b[lo]) ++lo;
        while (hi > lo && a[hi - 1] == b[hi - 1]) --hi;
        if (lo < hi) {
            file_->writeAt(
                layout_->headerLength + std::uint64_t(n - 1) * layout_->recordLength + lo,
                a.data() + lo, hi - lo);
            wrote_ = true;
        }
    } catch (...) {
        leaveUpdates(begun, insideBatch);
        throw;
    }

    after.clearChanges();
    current_ = after;
    editing_.reset();
    state_ = State::Browse;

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
    if (!lockWithin(*file_, locks_.headerOffset(), 1, true, options_.lockWait)) {
        lockConflict(fill(translate("xbase", "Another user is adding records to table %1 (its "
                                             "header is locked); try again when they are done."),
                          {name_}));
    }
    return HeldLock(file_.get(), locks_.headerOffset(), 1);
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

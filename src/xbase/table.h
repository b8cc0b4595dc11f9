// A table of the company's data folder, as the synchroniser uses it: open, filter, walk,
// read and write fields by name, edit, insert, post; with the accounting program's record and
// header locks, and every index file of the table kept current on every write.
//
// Typical use:
//   Table t(folder, "CLIENTES", options);   // closed
//   t.setFilter("ST_SINC = ' '");
//   t.setFiltered(true);
//   t.open();                                // on the first record that passes
//   for (; !t.eof(); t.next()) {
//       t.edit();
//       t.fieldByName("ST_SINC").setText("T");
//       t.post();                            // next() still goes to the following record
//   }
//
// Field values are read and written as text in the forms record.h lists (dates dd/MM/yyyy,
// numbers with a point, text as the table's own Windows-1252 bytes).
//
// Writes follow one order so that a crash at any point leaves files that read correctly and
// that the index check either accepts or reports, never accepts with a wrong key:
//   append: header lock; re-read the record count; lock the new record; lock every index
//           file and verify the new keys there; memo blocks; the record and the end-of-file
//           mark; autoincrement counters; the header's date and count (one write); the
//           index entries; unlock.
//   edit:   the record stays locked from edit() to post(), and the image read under that lock
//           at edit() is the one the fields set are applied to at post (nobody honouring the
//           locks can change it meanwhile); every index file is locked and verified; memo
//           blocks; the record's changed bytes; the index entries; unlock.
// The data always reaches the table before the index refers to it, and the header never
// counts a record that is not there.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/dbf_layout.h"
#include "xbase/errors.h"
#include "xbase/field.h"
#include "xbase/file.h"
#include "xbase/folder.h"
#include "xbase/index.h"
#include "xbase/lock.h"
#include "xbase/record.h"

namespace zelvo::xbase {

class Expression;
class MemoFile;
class Table;

// The name of a table's structural index: its own name with .cdx, or .dcx for a database
// container (.dbc).
std::string structuralIndexName(const std::string& tableFileName);

struct TableOptions {
    // ReadOnly opens every file for reading: no locks are taken and every write is refused.
    OpenMode mode = OpenMode::ReadWrite;
    // Index files (besides the structural one) that the accounting program keeps open with
    // the table, by name with or without ".cdx", found without regard to case. They are opened
    // with the table and kept current on every write.
    std::vector<std::string> indexFiles;
    // How long a lock held by another program is retried before the operation gives up with a
    // LockConflictError.
    std::chrono::milliseconds lockWait{2000};
    // Overrides the lock scheme chosen from the table's header.
    std::optional<LockScheme> lockScheme;
};

// One field of the table's current record (or of the record being edited or inserted).
class Field {
  public:
    const std::string& name() const;
    const FieldDescriptor& descriptor() const;
    int index() const { return index_; }

    std::string asText() const;
    double asNumber() const;
    std::int64_t asInteger() const;
    std::optional<Date> asDate() const;
    bool isNull() const;

    // REQUIRES: the table is in edit or insert state (else zelvo::Error).
    void setText(std::string_view text);
    void setInteger(std::int64_t value);
    void setDate(std::optional<Date> date);
    void setNull();

  private:
    friend class Table;
    Field(Table* table, int index) : table_(table), index_(index) {}
    Table* table_;
    int index_;
};

// An index file open with the table.
struct TableIndex {
    std::string name;                 // as found in the folder
    bool structural = false;          // the table's own .cdx, named by its header flag
    std::unique_ptr<IndexFile> file;  // null when it could not be opened
    std::string openError;            // why not, when file is null
};

class Table {
  public:
    enum class State { Inactive, Browse, Edit, Insert };

    // A closed table named `name` (".dbf" is added when the name has no extension) in the
    // folder.
    Table(std::shared_ptr<Folder> folder, std::string name, TableOptions options = {});
    Table(const std::filesystem::path& folder, std::string name, TableOptions options = {});
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Opens a table at once: the plain reader's entry point.
    static std::unique_ptr<Table> openIn(const std::filesystem::path& folder, std::string name,
                                         TableOptions options = {});

    // The folder may change only while the table is closed.
    void setFolder(std::shared_ptr<Folder> folder);
    void setFolder(const std::filesystem::path& folder);

    // Opens the table file, its memo file and its index files, and lands on the first record
    // that is live and passes the filter (if filtered). Throws zelvo::Error naming the file
    // when the table is missing or damaged. An index file that is missing or unreadable does
    // not stop reading; it refuses every write.
    void open();
    // Cancels a pending edit or insert, releases every lock and closes the files.
    void close();
    bool active() const { return state_ != State::Inactive; }
    State state() const { return state_; }

    // The name given to the constructor ("CLIENTES"), used in every message about the table.
    const std::string& name() const { return name_; }
    // The table file's name as stored in the folder ("clientes.dbf"). REQUIRES: active().
    const std::string& fileName() const;
    std::string path() const;
    const TableLayout& layout() const;

    // The filter: a FoxPro condition such as "ST_SINC <> 'S' and ST_SINC <> 'A'". Setting
    // either while the table is open moves to the first record that passes.
    void setFilter(std::string text);
    const std::string& filter() const { return filterText_; }
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }

    // Navigation over live records that pass the filter, in record-number order.
    void first();
    void next();
    bool eof() const;
    // The current record's number (1-based); 0 at the end.
    std::uint32_t recordNumber() const;
    // Moves to record n when it exists and is live, whatever the filter; false (and the
    // position unchanged) otherwise.
    bool goTo(std::uint32_t n);

    // The number of records in the file, deleted ones included, whatever the filter: the
    // header's count, or fewer when the file does not hold that many (a header written ahead
    // of its data). Read afresh on every call, except inside a batch, which holds the header
    // lock.
    std::uint32_t recordCount();

    int fieldCount() const;
    const std::string& fieldName(int index) const;
    const std::vector<FieldDescriptor>& fields() const;
    // Throws zelvo::Error naming the field and the table when there is no such field.
    Field fieldByName(std::string_view name);
    std::optional<Field> findField(std::string_view name);
    Field field(int index);

    // The record the fields read: the one being edited or inserted, else the current one.
    // REQUIRES: edit or insert state, or !eof().
    const Record& current() const;

    // Locks the current record (waiting up to the lock wait; LockConflictError naming the
    // table when another program keeps it) and reads it afresh.
    void edit();
    // goTo(n) and edit() in one: locks record n and reads it once, under the lock. False, with
    // nothing locked and the position unchanged, when n is not a live record.
    bool editAt(std::uint32_t n);
    // Whether the record passes the filter (always true while the filter is off).
    bool passes(const Record& record) const;

    // Whether a tag of the open index files has the field in its key or FOR condition, so that
    // a change of the field moves index entries.
    bool tagsRead(std::string_view fieldName);

    // Whether setFlagInRuns() takes the field: a one-character field that cannot hold NULL and
    // that no tag reads.
    bool flagRunsAllowed(int field);
    // What setFlagInRuns() did.
    struct FlagRuns {
        std::vector<std::uint32_t> changed;  // set to the value
        std::vector<std::uint32_t> busy;     // locked by another program: not looked at
    };
    // Many one-record edits of a one-character field made at once, as a batch makes appends:
    // sets field `field` to `value` in those of the live records `recnos` (ascending) that
    // `wanted` accepts as read under their lock. Records lying close together go as one run:
    // one lock attempt over all their lock bytes, one read, one write from the run's first
    // changed byte to its last (every record of the run is locked, so the bytes between are
    // written back as they were read). A run in which another program holds a record is left
    // untouched and its records listed in `busy`, for the caller to edit one by one, waiting
    // for them as edit() does. Records missing or deleted are skipped.
    // REQUIRES: inside a Batch of this table; flagRunsAllowed(field).
    FlagRuns setFlagInRuns(const std::vector<std::uint32_t>& recnos, int field, char value,
                           const std::function<bool(const Record&)>& wanted);

    // Called by every append under the table's header lock, once the record count has been
    // read afresh and before anything is written, with the new record and the count it
    // follows: the caller can give the record values that depend on what others appended (the
    // next free code, say), with no other program appending meanwhile. An error it throws
    // refuses the append with nothing written. Records up to `countBefore` can be read with
    // readRecord() from inside it.
    using AppendHook = std::function<void(Record& record, std::uint32_t countBefore)>;
    void setAppendHook(AppendHook hook) { appendHook_ = std::move(hook); }

    // Starts a new record, blank as FoxPro's APPEND BLANK makes it. It is appended at post().
    void insert();
    // A blank record of this table (memo fields included) to fill away from the table, and
    // a new record starting as such a one: a caller that checks a record before appending it
    // builds it once. The fields set on it count as set (autoincrement fields keep a value
    // given). Throws zelvo::Error when `record` was not made by blankRecord() of this table.
    Record blankRecord() const;
    void insert(Record record);
    // Writes the record being edited or inserted (see the write order above) and returns to
    // browsing on it. On an error the table stays in edit or insert state with the values set
    // (cancel() to leave it) and the files as the write order leaves them.
    void post();
    // Drops the values set since edit() or insert() and releases the record.
    void cancel();

    // Readers that need every record (index checks, SQL): the record of number n, deleted
    // ones included. REQUIRES: 1 <= n <= recordCount().
    Record readRecord(std::uint32_t n);
    // Visits records 1..recordCount() in order, deleted ones included.
    void scan(const std::function<void(const Record&)>& visit);
    // scan() in the form the index files take.
    RecordScan recordScan();

    // The index files open with the table: the structural one first, then those named in the
    // options in their order.
    std::vector<TableIndex>& indexes() { return indexes_; }

    // Throws zelvo::Error saying why, when the table cannot be written: opened read-only, a
    // header this program only reads, a memo or index file missing or damaged, a tag that
    // cannot be maintained. Nothing is written before this passes.
    void requireWritable();

    // Forces everything written so far to disk.
    void flush();

    // Takes the header (append) lock and keeps it until the returned lock is released, so
    // that nobody appends meanwhile (while an index is built from the records, say). Post no
    // append while holding it: the append takes and releases the same lock.
    // LockConflictError naming the table when another program keeps it.
    HeldLock lockAppends();

    // A run of many appends (and edits) made fast: for the batch's life the table's header
    // lock and every index file's update lock are held, so nobody else appends or changes an
    // index meanwhile; new records collect in memory and reach the table in large writes
    // (records, then counters and header) whenever the table is read and at the end; the
    // index files are written once, at the end, after the records. A crash inside a batch
    // leaves the records of the last unfinished write out of the table and the earlier ones
    // without their index entries, which the index check reports.
    // REQUIRES: the batch ends (commit() or destruction) before the table is destroyed.
    class Batch {
      public:
        // With `holdRecords` the new records wait in memory until the commit, however many
        // they are, so that abandon() leaves the table and its index files as they were.
        explicit Batch(Table& table, bool holdRecords = false);
        ~Batch();  // commits; an error there is lost, so call commit() to see it
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        void commit();
        // Ends the batch without writing what waits: the records not yet in the table and every
        // index change of the batch are dropped (memo blocks already written stay as unused
        // space). Inside another batch it only ends this one, as commit() does.
        void abandon() noexcept;

      private:
        Table* table_;
        bool done_ = false;
    };

  private:
    friend class Field;

    struct AutoCounter {
        int field;
        std::uint32_t at;      // file offset of the counter in the field's descriptor
        std::uint32_t onDisk;  // the value the file holds
        std::uint32_t next;    // the value the next record takes
        std::uint8_t step;
    };
    struct AppendSession {
        HeldLock headerLock;
        std::uint32_t counted = 0;       // the count the header holds
        std::uint32_t next = 0;          // number of the next record
        std::uint32_t pendingFirst = 0;  // number of the first record not yet written
        std::vector<std::uint8_t> pending;
        std::vector<AutoCounter> counters;
        bool broken = false;  // a checkpoint failed; the batch takes no more records
        bool hold = false;    // records wait for the commit whatever their size
    };

    void requireActive() const;
    void requireEditing(const char* what) const;
    void moveFrom(std::uint32_t start);
    bool readInto(std::uint32_t n, Record& record);
    void compileFilter();
    std::uint32_t fileRecordCount();
    std::uint32_t headerRecordCount();
    Record& buffer();
    const Record& buffer() const;
    void openIndexes();
    void readLongNames();
    void beginIndexUpdates(std::vector<IndexFile*>& begun);
    void requireTableWritable();
    void requireIndexesInStep(std::uint32_t recordCount, std::uint32_t unsettled = 0);
    void requireIndexesInStep();
    std::uint32_t readCountForAppend();
    std::vector<AutoCounter> readCounters();
    static void assignCounters(Record& record, std::vector<AutoCounter>& counters);
    void writeCountersAndCount(std::vector<AutoCounter>& counters, std::uint32_t count);
    void finishIndexUpdates(const std::vector<IndexFile*>& begun, bool insideBatch,
                            const std::function<void(IndexFile&)>& change, const std::string& what);
    // Locks record n and reads it under the lock as the record to edit. When it is missing or
    // deleted: an error when `mustBeLive`, else false with nothing locked.
    bool startEdit(std::uint32_t n, bool mustBeLive);
    // The header lock, which holds off every other program's appends; LockConflictError when
    // another program keeps it past the lock wait.
    HeldLock holdHeaderLock();
    void requireRoomFor(std::uint32_t n) const;
    // The record being inserted as record n: numbered, its autoincrement fields given the
    // counters (which move on), and then handed to the append hook with the count it follows.
    Record numberedAppend(std::uint32_t n, std::vector<AutoCounter>& counters,
                          std::uint32_t countBefore);
    // One record's write under the index files: every index file's update begun and `verify`
    // run on each (the new keys accepted by every tag before the first byte), the record's memo
    // blocks written, then `write`. Returns the updates begun, to be finished once the record
    // is in place; on an error they are left (leaveUpdates) and the error goes on.
    std::vector<IndexFile*> writeUnderIndexes(Record& record, bool insideBatch,
                                              const std::function<void(IndexFile&)>& verify,
                                              const std::function<void()>& write);
    // The record just written becomes the current one and the table browses again.
    void browseOn(Record& written);
    // Where record n starts in the table file.
    std::uint64_t recordPosition(std::uint32_t n) const {
        return layout_->headerLength + std::uint64_t(n - 1) * layout_->recordLength;
    }
    void postAppend();
    void postEdit();
    void startSession();
    void appendInSession();
    void checkpoint();
    void writeMemos(Record& record);
    void writeHeaderDate(std::uint8_t* date3) const;
    void touchHeaderDate();
    void releaseEditLock();
    [[noreturn]] void lockConflict(const std::string& what) const;

    std::shared_ptr<Folder> folder_;
    std::string name_;
    TableOptions options_;
    State state_ = State::Inactive;

    std::string storedName_;
    std::unique_ptr<File> file_;
    std::unique_ptr<TableLayout> layout_;
    std::unique_ptr<MemoFile> memo_;
    std::string memoError_;
    std::vector<TableIndex> indexes_;
    TableLockMap locks_;

    std::string filterText_;
    bool filtered_ = false;
    std::unique_ptr<Expression> filterExpression_;

    std::optional<Record> current_;  // the record under the cursor; empty at the end
    // Records read ahead by navigation: a forward walk through the table reads them a block at
    // a time instead of one by one (and the record count once per block). Dropped by every
    // write of this table and kept for a moment only, so what another program writes shows up
    // as soon as it would have without it.
    struct ReadAhead {
        std::vector<std::uint8_t> bytes;
        std::uint32_t first = 0;  // number of the first record held
        std::uint32_t count = 0;  // records held
        std::chrono::steady_clock::time_point readAt;
    };
    ReadAhead ahead_;
    void dropReadAhead() { ahead_.count = 0; }
    // Record n through the read-ahead; false when there is no record n.
    bool readAhead(std::uint32_t n, Record& record);
    std::optional<Record> editing_;      // the record being edited or inserted
    std::optional<Record> lockedImage_;  // the edited record as read under editLock_
    HeldLock editLock_;
    bool headerDateWritten_ = false;
    bool wrote_ = false;
    bool indexesInStep_ = false;  // checked against the records since the table opened
    int batchDepth_ = 0;
    std::unique_ptr<AppendSession> session_;
    AppendHook appendHook_;
};

}  // namespace zelvo::xbase

// The client dataset of a server table: a buffer of rows with a change log.
//
// Upload: createDataSet() (empty, nothing read from the server), then per record insert(),
// fieldByName(...).setAsString(...), post(); applyUpdates() every few records and at the end.
// Download: setFilter("ST_SINC = ' '"), setFiltered(true), open(): the filter runs on the
// server and the rows stream in through a cursor, so memory does not grow with the table.
// Per row: read the fields, edit(), set ST_SINC, post(): a row that no longer passes the
// filter leaves the view and the buffer stands on the next passing row (or at the end).
//
// applyUpdates() sends the pending inserts and updates in one transaction. Every row the
// server refuses is reported (table, key, the server's message, its position) and the rows it
// accepted are committed. Updates find their row by key: the table's identity column, else the
// key columns its layout names, else the primary key the server declares; an update that would not
// touch exactly one row is refused and changes nothing. Values set as text are converted
// exactly to the column's type (see BufferField::setAsString).
//
// How a batch travels: over a network, a few statements per batch (many rows per INSERT, the
// updates in an EXECUTE BLOCK that counts the rows each one found), so a distant server costs a
// round trip or two per batch instead of one per row; on the embedded engine one INSERT per new
// row and one UPDATE per changed row. When anything in a batch fails, the batch is rolled back and
// sent again row by row to find the refused rows.
//
// Closing the buffer drops changes not yet applied, as the client dataset did; apply first.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/connection.h"
#include "server/row_reader.h"
#include "server/table_layout.h"
#include "server/transaction.h"
#include "server/value.h"

namespace zelvo::server {

namespace fb {
class Cursor;
class Statement;
}  // namespace fb
namespace sql {
struct Condition;
struct Param;
struct Statement;
}  // namespace sql

// A row the server refused while applying.
struct Refusal {
    std::string table;
    bool insert = false;  // a new row (else an update)
    std::string key;      // "CODIGO_CLI=00012", or what identifies a new row
    std::string message;  // the server's own words
    // The row's position among the changes the apply sent, counted from 0 in the order they
    // were posted (as BeforeCommit's accepted positions are).
    std::size_t row = 0;
};

struct ApplyResult {
    std::size_t applied = 0;  // rows the server accepted and that are committed
    std::vector<Refusal> refused;
    // The batch went row by row (to find the refused rows) instead of in one round trip.
    bool rowByRow = false;
};

// Work that must commit or roll back with an apply: called inside the apply's transaction, after
// the rows went in and before the commit, with the positions (among the changes applied, in
// order) of the rows the server accepted. An error it throws rolls the whole apply back and
// leaves the changes pending.
using BeforeCommit =
    std::function<void(Transaction& transaction, const std::vector<std::size_t>& accepted)>;

class TableBuffer;

// A field of the buffer's current row (or of the row being inserted or edited).
class BufferField {
  public:
    const std::string& name() const;
    std::size_t index() const { return index_; }  // the column's position, as field() takes it
    const Value& value() const;
    bool isNull() const;
    std::string asString() const;  // see value.h
    // Converts `text` exactly to the column's type:
    //   CHAR(n)      trailing blanks dropped; longer than n is refused (never cut); "" stays ""
    //   DECIMAL(p,s) blank gives NULL; '.' as separator; digits that would be lost refused
    //   DATE         blank (or only blanks and '/') gives NULL; otherwise dd/MM/yyyy
    // A text that does not convert raises an error naming the table, column and text.
    // REQUIRES: the buffer is inserting or editing.
    void setAsString(std::string_view text);
    void setNull();

  private:
    friend class TableBuffer;
    BufferField(TableBuffer& buffer, std::size_t index) : buffer_(&buffer), index_(index) {}
    // The buffer, refusing unless it is inserting or editing a row.
    TableBuffer& changing() const;
    TableBuffer* buffer_;
    std::size_t index_;
};

class TableBuffer : private ConnectionUser {
  public:
    TableBuffer(Connection& connection, const TableLayout& table);
    ~TableBuffer();
    TableBuffer(const TableBuffer&) = delete;
    TableBuffer& operator=(const TableBuffer&) = delete;

    const std::string& tableName() const { return table_; }

    // Opens the buffer empty, reading nothing from the server. Drops pending changes.
    void createDataSet();
    // Opens the buffer on the server table's rows that pass the filter (when filtered) and
    // stands on the first. Drops pending changes.
    void open();
    // Drops the rows, the cursor and any changes not yet applied.
    void close();
    bool active() const { return state_ != State::Inactive; }

    // Filter: conditions COLUMN = 'text' or COLUMN <> 'text' joined by "and", column names
    // without regard to case. Taken at the next open.
    void setFilter(std::string_view text) { filter_ = text; }
    const std::string& filter() const { return filter_; }
    void setFiltered(bool filtered) { filtered_ = filtered; }
    bool filtered() const { return filtered_; }

    bool eof() const { return !hasRow_; }
    void next();
    // Rows in view: those that passed the filter at open, less those that left it, plus the
    // rows inserted since.
    std::size_t recordCount() const { return viewCount_; }

    std::size_t fieldCount() const { return fieldCount_; }
    const std::string& fieldName(std::size_t index) const;
    std::optional<BufferField> findField(std::string_view name);
    BufferField fieldByName(std::string_view name);
    BufferField field(std::size_t index);

    // A text column of the server table that is not one of its fields (the synchroniser's
    // origin column): read with every row from the next open, and set on new rows through
    // hiddenField(). Returns its position. Refused while changes are pending.
    std::size_t addHiddenText(std::string name, int width);
    BufferField hiddenField(std::size_t index);

    void insert();
    // Starts changing the current row. Refused with an error when the table has no key by
    // which the change could find its row on the server.
    void edit();
    // Ends insert or edit. A new row must hold a value in every required column.
    void post();
    void cancel();

    // How applyUpdates carries the changes.
    enum class ApplyMode {
        Auto,     // Batched when the server is across a network, else Rows
        Rows,     // one INSERT or UPDATE per row: cheapest when calls cost no round trip
        Batched,  // many rows per statement: a round trip per batch instead of per row
    };
    void setApplyMode(ApplyMode mode);

    // Rows taken by several runs at once (the import's marks). Updates find their row only
    // while it still passes the filter the buffer was opened with, so a row another run has
    // marked meanwhile is refused, not marked again; and a row another transaction is changing
    // is refused at once instead of waited for. Taken at the next apply.
    void setUpdatesClaimRows(bool claim) { claimRows_ = claim; }

    // When the view holds at least `rows` rows at open(), they are read ahead on a second
    // connection in a thread of its own (a RowReader), at most `ahead` rows before the caller,
    // while the caller works on them; 0 (the default): always on this connection. Should the
    // second connection fail to attach, the rows are read on this one. Taken at the next open().
    void setReadAheadFrom(std::size_t rows, std::size_t ahead = RowReader::kDefaultRowsAhead) {
        readAheadFrom_ = rows;
        rowsAhead_ = ahead;
    }

    // Each row the view reads from the server is made into what `prepare` makes of it (see
    // RowReader) as it is read: in the reading thread when the rows are read ahead, else as the
    // buffer steps onto the row. Set it before open(); empty (the default): none.
    void setRowPreparer(RowPreparer prepare) { prepare_ = std::move(prepare); }
    // What the preparer made of the current row, handed over once: null after that, without a
    // preparer, and on a row not read from the server (a new one).
    std::unique_ptr<PreparedRow> takePrepared() { return std::move(prepared_); }

    // Changes posted and not yet applied.
    std::size_t pendingCount() const { return changes_.size(); }
    // Applies the pending changes (posting an insert or edit in progress first). Accepted rows
    // are committed; refused ones are reported in the result and leave the change log, so the
    // next apply does not send them again. A lost connection is thrown, not reported per row:
    // the transaction is rolled back and the changes stay pending.
    ApplyResult applyUpdates(const BeforeCommit& beforeCommit = {});
    // The same, but the accepted rows are not committed: they wait in the apply transaction,
    // with those of earlier held applies, for commitHeld() or the next applyUpdates(). A batch
    // that fails goes back to where it began (a savepoint) and goes again row by row, so the
    // batches held before it stay. On the embedded engine a commit forces the database to disk;
    // holding several batches pays that once. Whatever ends the transaction otherwise (a lost
    // connection, closing the buffer) rolls back every held batch: the caller must treat them
    // as not sent until commitHeld() returns.
    ApplyResult applyUpdatesHeld(const BeforeCommit& beforeCommit = {});
    // Commits what held applies left waiting; nothing when nothing waits.
    void commitHeld();
    // Held applies wait for a commit.
    bool holdsWork() const { return heldWork_; }
    // Hands the changes not yet applied to `other`, a buffer of the same table holding none, and
    // forgets them here: one buffer collects rows while the other applies the ones before, in
    // its own transaction, which stays the same from batch to batch.
    void moveChangesTo(TableBuffer& other);

    // The columns by which updates find their row (resolved from the server when the
    // layout does not give them). Empty when the table has no usable key.
    const std::vector<std::string>& keyColumns();

    // The current row's values of keyColumns(), the identity column included (read with every
    // row although it is not one of the fields). Empty when there is no current row.
    std::vector<Value> keyValues() {
        keyColumns();
        std::vector<Value> values;
        if (!hasRow_) return values;
        for (std::size_t k : keys_) values.push_back(k < row_.size() ? row_[k] : Value{});
        return values;
    }

  private:
    friend class BufferField;
    enum class State { Inactive, Browse, Insert, Edit };
    using Column = TableColumn;
    struct Condition {
        std::size_t column;
        bool equal;
        Value literal;
    };
    struct Change {
        bool insert;
        // An insert: a value for every column. An update: the values of the columns it sets
        // only, in column order (a mark of one column does not carry the whole row).
        std::vector<Value> values;
        std::vector<bool> set;         // columns inserted, or changed by the update
        std::vector<Value> keyValues;  // update: the key of the row on the server
    };
    struct Statements;  // prepared-statement cache
    struct WriteGuard;

    void connectionClosing() override;
    // Marks a column as set by the insert or edit, keeping an edited row's old value.
    void remember(std::size_t column);
    // Forgets the applied changes.
    void dropChanges();
    void requireActive(const char* what) const;
    Value convert(const Column& column, std::string_view text) const;
    void parseFilter();
    bool passes(const std::vector<Value>& row) const;
    void fetchRow();
    void resolveKeys(Transaction& transaction);
    std::string keyText(const Change& change) const;
    std::vector<sql::Condition> filterConditions() const;
    // " AND <the filter's conditions>" for the updates of a claiming buffer; else empty.
    std::string claimCondition() const;
    Transaction::Kind writeKind() const;

    struct BlockPlan;
    struct Run;
    std::vector<Run> runsOf() const;
    std::vector<std::size_t> setColumns(const Change& change) const;
    // The INSERT or UPDATE that carries one change.
    sql::Statement rowStatement(const Change& change) const;
    static const Value& paramValue(const Change& change, const sql::Param& param);
    std::vector<BlockPlan>& plansFor(Transaction& transaction);
    bool applyInBlocks(Transaction& transaction);
    // The applies' transaction, started when there is none.
    Transaction& writeTransaction();
    ApplyResult apply(const BeforeCommit& beforeCommit, bool commit);
    // Each change on its own, in `transaction`, to find the ones the server refuses.
    ApplyResult applyRowByRow(const BeforeCommit& beforeCommit, Transaction& transaction);
    // Sends one change: the reason the server refused it, or nothing when it went in.
    std::optional<std::string> applyRow(Transaction& transaction, const Change& change);
    void execute(Transaction& transaction, const std::string& sql);
    fb::Statement& prepared(Transaction& transaction, const std::string& sql);

    Connection& connection_;
    std::string table_;
    std::vector<Column> columns_;  // the table's fields, then hidden key columns
    std::size_t fieldCount_ = 0;
    std::vector<std::string> layoutKeys_;  // the key columns the layout names
    std::optional<std::string> identity_;
    bool keysResolved_ = false;
    std::vector<std::size_t> keys_;
    std::vector<std::string> keyNames_;

    State state_ = State::Inactive;
    std::string filter_;
    bool filtered_ = false;
    std::vector<Condition> conditions_;

    std::unique_ptr<Transaction> read_;
    // The applies' transaction, committed retaining after each apply that went through, so the
    // next apply does not pay for starting one (a round trip over a network, a synchronous
    // header write on the embedded engine). Rolled back and dropped when an apply fails, and
    // dropped on close.
    std::unique_ptr<Transaction> write_;
    std::unique_ptr<fb::Statement> select_;
    std::unique_ptr<fb::Cursor> cursor_;
    std::unique_ptr<RowReader> reader_;  // instead of select_ and cursor_, reading ahead
    std::size_t readAheadFrom_ = 0;
    std::size_t rowsAhead_ = RowReader::kDefaultRowsAhead;
    RowPreparer prepare_;
    std::unique_ptr<PreparedRow> prepared_;  // the current row's, until taken
    std::size_t viewCount_ = 0;

    bool hasRow_ = false;
    std::vector<Value> row_;
    std::optional<std::size_t> rowInsertIndex_;  // the current row is pending insert number n
    std::vector<Value> editRow_;
    std::vector<bool> editSet_;
    std::vector<Value> editKeys_;                               // edit: the key as on the server
    std::vector<std::pair<std::size_t, Value>> editOriginals_;  // edit: values replaced
    bool editPassed_ = false;                                   // edit: the row passed the filter

    std::vector<Change> changes_;
    ApplyMode applyMode_ = ApplyMode::Auto;
    bool claimRows_ = false;
    bool heldWork_ = false;  // applies held in write_ since its last commit
    std::unique_ptr<Statements> statements_;
    // Prepared blocks by the shape of the batch they carry, most recently used first.
    std::list<std::pair<std::string, std::vector<BlockPlan>>> blockPlans_;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    // Upper-case name -> field.
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> fieldIndex_;
};

}  // namespace zelvo::server

#include "server/table_buffer.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <list>
#include <utility>

#include "common/error.h"
#include "common/text.h"
#include "common/translation.h"
#include "server/error.h"
#include "server/schema.h"
#include "server/statement.h"
#include "server/table_sql.h"
#include "server/transaction.h"

namespace zelvo::server {

namespace {

constexpr std::size_t kStatementCacheSize = 8;

// The savepoints an apply rolls back to: the start of a batch that must not undo the batches
// held before it, and the start of an update sent on its own.
constexpr char kBatchSavepoint[] = "ZELVO_APPLY_BATCH";
constexpr char kRowSavepoint[] = "ZELVO_APPLY_ROW";

std::string_view trimRight(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return trimRight(text);
}

// A number as (units, scale) for comparing; nullopt for non-numbers.
std::optional<Decimal> asDecimal(const Value& v) {
    if (const auto* d = std::get_if<Decimal>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return Decimal{*i, 0};
    return std::nullopt;
}

bool sameNumber(const Decimal& a, const Decimal& b) {
    __int128 x = a.units, y = b.units;
    for (int s = a.scale; s < b.scale; ++s) x *= 10;
    for (int s = b.scale; s < a.scale; ++s) y *= 10;
    return x == y;
}

}  // namespace

struct TableBuffer::Statements {
    std::list<std::pair<std::string, fb::Statement>> entries;  // most recently used first
};

// ---------------------------------------------------------------------------------------------
// Fields

const std::string& BufferField::name() const {
    return buffer_->columns_[index_].name;
}

const Value& BufferField::value() const {
    static const Value kNull;
    const auto& b = *buffer_;
    if (b.state_ == TableBuffer::State::Insert || b.state_ == TableBuffer::State::Edit)
        return b.editRow_[index_];
    if (!b.hasRow_) return kNull;
    // A row just inserted lives in the change log only, until it is applied.
    if (b.row_.empty() && b.rowInsertIndex_) return b.changes_[*b.rowInsertIndex_].values[index_];
    return b.row_[index_];
}

bool BufferField::isNull() const {
    return server::isNull(value());
}

std::string BufferField::asString() const {
    return toText(value());
}

TableBuffer& BufferField::changing() const {
    auto& b = *buffer_;
    if (b.state_ != TableBuffer::State::Insert && b.state_ != TableBuffer::State::Edit)
        throw zelvo::Error(fill(translate("server",
                                          "Table %1: field %2 can only be set while a row "
                                          "is being inserted or edited."),
                                {b.table_, name()}));
    return b;
}

void BufferField::setAsString(std::string_view text) {
    auto& b = changing();
    Value value = b.convert(b.columns_[index_], text);
    b.remember(index_);
    b.editRow_[index_] = std::move(value);
}

void BufferField::setNull() {
    auto& b = changing();
    b.remember(index_);
    b.editRow_[index_] = std::monostate{};
}

// ---------------------------------------------------------------------------------------------
// Layout and state

TableBuffer::TableBuffer(Connection& connection, const TableLayout& table)
    : connection_(connection),
      table_(table.name),
      columns_(table.columns),
      layoutKeys_(table.keyColumns),
      identity_(table.identityColumn),
      statements_(std::make_unique<Statements>()) {
    for (Column& column : columns_)
        if (column.kind == ColumnKind::Decimal)
            column.width = std::min(column.width, kMaxPrecision);
    fieldCount_ = columns_.size();
    for (std::size_t i = 0; i < fieldCount_; ++i) {
        std::string upper = columns_[i].name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        fieldIndex_.emplace(std::move(upper), i);
    }
    connection_.addUser(this);
}

TableBuffer::~TableBuffer() {
    try {
        close();
    } catch (...) {
        // Only a read-only transaction can be left; the server drops it with the connection.
    }
    connection_.removeUser(this);
}

void TableBuffer::connectionClosing() {
    write_.reset();
    heldWork_ = false;
    reader_.reset();
    prepared_.reset();
    cursor_.reset();
    select_.reset();
    read_.reset();
    statements_->entries.clear();
    blockPlans_.clear();
    hasRow_ = false;
    state_ = State::Inactive;
    changes_.clear();
    rowInsertIndex_.reset();
}

void TableBuffer::requireActive(const char* what) const {
    if (state_ == State::Inactive)
        throw zelvo::Error(fill(translate("server", "Table %1 is not open: cannot %2."),
                                {table_, translate("server", what)}));
}

void TableBuffer::close() {
    // Rolls back what held applies left uncommitted, as closing drops unapplied changes; every
    // other apply ended with a commit or a rollback.
    write_.reset();
    heldWork_ = false;
    reader_.reset();
    prepared_.reset();
    cursor_.reset();
    select_.reset();
    if (read_ && read_->active()) read_->commit();
    read_.reset();
    hasRow_ = false;
    row_.clear();
    rowInsertIndex_.reset();
    changes_.clear();
    viewCount_ = 0;
    state_ = State::Inactive;
}

void TableBuffer::createDataSet() {
    close();
    conditions_.clear();
    if (filtered_) parseFilter();
    state_ = State::Browse;
}

const std::string& TableBuffer::fieldName(std::size_t index) const {
    if (index >= fieldCount_)
        throw zelvo::Error(fill(translate("server", "Table %1 has no field number %2."),
                                {table_, std::to_string(index + 1)}));
    return columns_[index].name;
}

std::optional<BufferField> TableBuffer::findField(std::string_view name) {
    // Fields are found by name for every value of every row: a map, not a walk of the layout.
    // Names mostly come in upper case already, as layouts spell them.
    auto it = fieldIndex_.find(name);
    if (it == fieldIndex_.end()) {
        std::string upper(name);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        it = fieldIndex_.find(std::string_view(upper));
        if (it == fieldIndex_.end()) return std::nullopt;
    }
    return BufferField(*this, it->second);
}

BufferField TableBuffer::fieldByName(std::string_view name) {
    if (auto field = findField(name)) return *field;
    throw zelvo::Error(fill(translate("server", "Table %1 has no field %2."), {table_, name}));
}

std::size_t TableBuffer::addHiddenText(std::string name, int width) {
    if (!changes_.empty() || state_ == State::Insert || state_ == State::Edit)
        throw zelvo::Error(fill(translate("server",
                                          "Table %1: a column can only be added with no "
                                          "change pending."),
                                {table_}));
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (equalsIgnoringCase(columns_[i].name, name)) return i;
    columns_.push_back(Column{std::move(name), ColumnKind::Char, width, 0, false});
    if (!row_.empty()) row_.resize(columns_.size());
    return columns_.size() - 1;
}

BufferField TableBuffer::hiddenField(std::size_t index) {
    if (index < fieldCount_ || index >= columns_.size())
        throw zelvo::Error(fill(translate("server", "Table %1 has no hidden column number %2."),
                                {table_, std::to_string(index + 1)}));
    return BufferField(*this, index);
}

BufferField TableBuffer::field(std::size_t index) {
    fieldName(index);
    return BufferField(*this, index);
}

Value TableBuffer::convert(const Column& column, std::string_view text) const {
    auto refuse = [&](const std::string& why) -> zelvo::Error {
        return zelvo::Error(fill(translate("server", "Table %1, column %2: \"%3\" %4"),
                                 {table_, column.name, text, why}));
    };
    switch (column.kind) {
        case ColumnKind::Char: {
            std::string_view value = trimRight(text);
            if (static_cast<int>(value.size()) > column.width)
                throw refuse(fill(translate("server",
                                            "is longer than the column's %1 characters; "
                                            "shorten it at the origin."),
                                  {std::to_string(column.width)}));
            return std::string(value);
        }
        case ColumnKind::Decimal:
        case ColumnKind::Integer: {
            if (trim(text).empty()) return std::monostate{};
            auto number = parseDecimal(text, column.width, column.scale);
            if (!number)
                throw refuse(fill(
                    translate(
                        "server",
                        "is not a number with at most %1 digits before the point and %2 after it."),
                    {std::to_string(column.width - column.scale), std::to_string(column.scale)}));
            if (column.kind == ColumnKind::Integer) return number->units;
            return *number;
        }
        case ColumnKind::Date: {
            if (text.find_first_not_of(" /") == std::string_view::npos) return std::monostate{};
            auto date = zelvo::parseDate(text);
            if (!date) throw refuse(translate("server", "is not a date (dd/mm/yyyy)."));
            return *date;
        }
    }
    return std::monostate{};
}

// ---------------------------------------------------------------------------------------------
// Filter

void TableBuffer::parseFilter() {
    conditions_.clear();
    const std::string& text = filter_;
    std::size_t pos = 0;
    auto fail = [&](const std::string& why) -> zelvo::Error {
        return zelvo::Error(
            fill(translate("server", "Table %1: the filter \"%2\" %3"), {table_, text, why}));
    };
    auto skipBlanks = [&] {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    };
    auto word = [&] {
        std::size_t start = pos;
        while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) ||
                                     text[pos] == '_' || text[pos] == '$'))
            ++pos;
        return std::string_view(text).substr(start, pos - start);
    };
    skipBlanks();
    if (pos == text.size()) return;  // no filter text: every row passes
    for (;;) {
        skipBlanks();
        std::string_view name = word();
        if (name.empty())
            throw fail(fill(translate("server", "needs a column name at position %1."),
                            {std::to_string(pos + 1)}));
        std::optional<std::size_t> column;
        for (std::size_t i = 0; i < fieldCount_; ++i)
            if (equalsIgnoringCase(columns_[i].name, name)) column = i;
        if (!column)
            throw fail(fill(translate("server", "names a column that the table does not have: %1."),
                            {name}));
        skipBlanks();
        bool equal;
        if (text.compare(pos, 2, "<>") == 0) {
            equal = false;
            pos += 2;
        } else if (pos < text.size() && text[pos] == '=') {
            equal = true;
            ++pos;
        } else {
            throw fail(translate("server", "can only compare with = or <>."));
        }
        skipBlanks();
        if (pos >= text.size() || text[pos] != '\'')
            throw fail(translate("server", "can only compare with a quoted text."));
        std::string literal;
        for (++pos;; ++pos) {
            if (pos >= text.size())
                throw fail(translate("server", "has a text without its closing quote."));
            if (text[pos] == '\'') {
                if (pos + 1 < text.size() && text[pos + 1] == '\'') {
                    literal += '\'';
                    ++pos;
                    continue;
                }
                ++pos;
                break;
            }
            literal += text[pos];
        }
        conditions_.push_back({*column, equal, convert(columns_[*column], literal)});
        skipBlanks();
        if (pos == text.size()) break;
        std::string_view conjunction = word();
        if (!equalsIgnoringCase(conjunction, "and"))
            throw fail(translate("server", "can only join conditions with \"and\"."));
    }
}

bool TableBuffer::passes(const std::vector<Value>& row) const {
    if (!filtered_) return true;
    for (const Condition& c : conditions_) {
        const Value& v = row[c.column];
        if (isNull(v) || isNull(c.literal)) return false;
        bool same;
        if (const auto* s = std::get_if<std::string>(&v)) {
            const auto* l = std::get_if<std::string>(&c.literal);
            same = l && trimRight(*s) == trimRight(*l);
        } else if (auto a = asDecimal(v)) {
            auto b = asDecimal(c.literal);
            same = b && sameNumber(*a, *b);
        } else {
            same = v == c.literal;
        }
        if (same != c.equal) return false;
    }
    return true;
}

std::vector<sql::Condition> TableBuffer::filterConditions() const {
    std::vector<sql::Condition> terms;
    for (const Condition& c : conditions_)
        terms.push_back({columns_[c.column].name, c.equal, toText(c.literal)});
    return terms;
}

std::string TableBuffer::claimCondition() const {
    if (!claimRows_ || !filtered_) return {};
    return sql::claimCondition(filterConditions());
}

Transaction::Kind TableBuffer::writeKind() const {
    return claimRows_ ? Transaction::Kind::WriteNoWait : Transaction::Kind::Write;
}

// ---------------------------------------------------------------------------------------------
// Keys

void TableBuffer::resolveKeys(Transaction& transaction) {
    if (keysResolved_) return;
    // The synchroniser's identity column tells every row apart; the flagged key columns and the
    // record codes of a server primary key do not when several companies share the database.
    // Both stay for a database whose tables lack the identity column.
    std::vector<std::string> names;
    if (identity_ && hasColumn(connection_, transaction, table_, *identity_)) {
        names.push_back(*identity_);
    } else if (!layoutKeys_.empty()) {
        names = layoutKeys_;
    } else {
        names = primaryKeyColumns(connection_, transaction, table_);
    }

    std::vector<std::size_t> keys;
    for (const std::string& name : names) {
        auto it = std::ranges::find_if(
            columns_, [&](const Column& c) { return equalsIgnoringCase(c.name, name); });
        if (it != columns_.end()) {
            keys.push_back(static_cast<std::size_t>(it - columns_.begin()));
            continue;
        }
        // A key column that is not one of the table's fields (the identity column) is read
        // along with every row, unseen.
        fb::Statement probe(
            connection_, transaction, sql::probeColumn(table_, name),
            fill(translate("server", "Could not read the key column %1 of table %2"),
                 {name, table_}));
        const fb::FieldDesc& f = probe.outputFields().at(0);
        Column column{name, ColumnKind::Char, static_cast<int>(f.length), 0, true};
        if (f.type == SQL_SHORT || f.type == SQL_LONG || f.type == SQL_INT64) {
            column.kind = f.scale == 0 ? ColumnKind::Integer : ColumnKind::Decimal;
            column.width = kMaxPrecision;
            column.scale = -f.scale;
        } else if (f.type == SQL_TYPE_DATE) {
            column.kind = ColumnKind::Date;
        } else if (f.type != SQL_TEXT && f.type != SQL_VARYING) {
            throw zelvo::Error(fill(translate("server",
                                              "Table %1: the key column %2 has a type this "
                                              "program cannot use to find rows."),
                                    {table_, name}));
        }
        keys.push_back(columns_.size());
        columns_.push_back(std::move(column));
    }
    // Rows held so far gain the new unseen columns, empty.
    auto widen = [&](std::vector<Value>& row) {
        if (!row.empty()) row.resize(columns_.size());
    };
    widen(row_);
    widen(editRow_);
    if (!editSet_.empty()) editSet_.resize(columns_.size(), false);
    for (Change& c : changes_) {
        if (c.insert) widen(c.values);
        c.set.resize(columns_.size(), false);
    }
    keys_ = std::move(keys);
    keyNames_.clear();
    for (std::size_t k : keys_) keyNames_.push_back(columns_[k].name);
    keysResolved_ = true;
}

const std::vector<std::string>& TableBuffer::keyColumns() {
    if (!keysResolved_) {
        Transaction transaction(connection_, Transaction::Kind::Snapshot);
        resolveKeys(transaction);
        transaction.commit();
    }
    return keyNames_;
}

// ---------------------------------------------------------------------------------------------
// Reading

void TableBuffer::open() {
    close();
    conditions_.clear();
    if (filtered_) parseFilter();

    // Read committed and read-only: a download may stay open for a long time while its marks
    // are applied, and such a transaction keeps no old row versions alive meanwhile.
    auto read = std::make_unique<Transaction>(connection_, Transaction::Kind::ReadCommitted);
    resolveKeys(*read);
    const std::string where = sql::whereMarkers(filterConditions());
    std::vector<Value> params;
    for (const Condition& c : conditions_) params.push_back(c.literal);

    const std::string context =
        fill(translate("server", "Could not read table %1 from the server"), {table_});
    {
        fb::Statement count(connection_, *read, sql::countRows(table_, where), context);
        fb::Cursor cursor = count.open(*read, params);
        viewCount_ =
            cursor.fetch() ? static_cast<std::size_t>(std::get<std::int64_t>(cursor.value(0))) : 0;
        cursor.close();
    }
    const std::string selectText = sql::selectRows(table_, columns_, where);
    if (readAheadFrom_ > 0 && viewCount_ >= readAheadFrom_) {
        try {
            reader_ = std::make_unique<RowReader>(connection_.params(), selectText, params, context,
                                                  rowsAhead_, prepare_);
        } catch (const ServerError&) {
            // No second connection (the server's limit, say): read on this one, which fails
            // in its turn when the server cannot be reached at all.
        }
    }
    if (reader_) {
        read->commit();
        state_ = State::Browse;
        fetchRow();
        return;
    }
    auto select = std::make_unique<fb::Statement>(connection_, *read, selectText, context);
    auto cursor = std::make_unique<fb::Cursor>(select->open(*read, params));
    read_ = std::move(read);
    select_ = std::move(select);
    cursor_ = std::move(cursor);
    state_ = State::Browse;
    fetchRow();
}

void TableBuffer::fetchRow() {
    rowInsertIndex_.reset();
    prepared_.reset();
    if (reader_) {
        hasRow_ = reader_->next(row_, prepared_);
        if (!hasRow_) reader_.reset();
        return;
    }
    if (cursor_ && cursor_->fetch()) {
        row_.resize(columns_.size());
        for (std::size_t i = 0; i < columns_.size(); ++i) cursor_->read(i, row_[i]);
        if (prepare_) prepared_ = prepare_(row_);
        hasRow_ = true;
        return;
    }
    hasRow_ = false;
    if (cursor_) {
        // At the end: let the read transaction go rather than hold it open.
        cursor_->close();
        cursor_.reset();
        select_.reset();
        read_->commit();
        read_.reset();
    }
}

void TableBuffer::next() {
    requireActive(ZELVO_TRANSLATE_NOOP("server", "move to the next row"));
    if (state_ != State::Browse) post();
    if (hasRow_) fetchRow();
}

// ---------------------------------------------------------------------------------------------
// Changing

void TableBuffer::insert() {
    requireActive(ZELVO_TRANSLATE_NOOP("server", "insert a row"));
    if (state_ != State::Browse) post();
    editRow_.assign(columns_.size(), std::monostate{});
    editSet_.assign(columns_.size(), false);
    state_ = State::Insert;
}

void TableBuffer::edit() {
    requireActive(ZELVO_TRANSLATE_NOOP("server", "edit a row"));
    if (state_ == State::Edit || state_ == State::Insert) return;
    if (!hasRow_)
        throw zelvo::Error(
            fill(translate("server", "Table %1 has no current row to edit."), {table_}));
    if (!rowInsertIndex_ && keyColumns().empty())
        throw zelvo::Error(fill(translate("server",
                                          "Table %1 has no key on the server (no primary "
                                          "key), so a changed row could not be found "
                                          "there: give the table a primary key."),
                                {table_}));
    // The row moves into the edit buffer whole; only the key (to find it on the server) and the
    // values the edit replaces (to cancel) are copied.
    editKeys_.clear();
    if (row_.empty() && rowInsertIndex_) row_ = changes_[*rowInsertIndex_].values;
    for (std::size_t k : keys_) editKeys_.push_back(row_[k]);
    editPassed_ = passes(row_);
    editOriginals_.clear();
    editRow_ = std::move(row_);
    editSet_.assign(columns_.size(), false);
    state_ = State::Edit;
}

void TableBuffer::remember(std::size_t column) {
    if (editSet_[column]) return;
    editSet_[column] = true;
    if (state_ == State::Edit) editOriginals_.emplace_back(column, editRow_[column]);
}

void TableBuffer::cancel() {
    if (state_ == State::Edit) {
        for (auto& [column, original] : editOriginals_) editRow_[column] = std::move(original);
        row_ = std::move(editRow_);
    }
    if (state_ == State::Insert || state_ == State::Edit) state_ = State::Browse;
}

void TableBuffer::post() {
    if (state_ == State::Insert) {
        for (std::size_t i = 0; i < fieldCount_; ++i)
            if (columns_[i].required && isNull(editRow_[i]))
                throw zelvo::Error(fill(translate("server",
                                                  "Table %1: column %2 must have a value; the "
                                                  "new row was not added."),
                                        {table_, columns_[i].name}));
        const bool inView = passes(editRow_);
        changes_.push_back({true, std::move(editRow_), std::move(editSet_), {}});
        row_.clear();  // the new row is read from the change log until applied
        prepared_.reset();
        hasRow_ = true;
        rowInsertIndex_ = changes_.size() - 1;
        state_ = State::Browse;
        if (inView) ++viewCount_;
        return;
    }
    if (state_ != State::Edit) return;
    state_ = State::Browse;
    row_ = std::move(editRow_);
    if (editOriginals_.empty()) return;  // nothing changed
    if (rowInsertIndex_) {
        // Still a pending new row: the change joins its insert.
        Change& pending = changes_[*rowInsertIndex_];
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (editSet_[i]) {
                pending.values[i] = row_[i];
                pending.set[i] = true;
            }
    } else {
        Change change{false, {}, editSet_, std::move(editKeys_)};
        change.values.reserve(editOriginals_.size());
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (editSet_[i]) change.values.push_back(row_[i]);
        changes_.push_back(std::move(change));
    }
    if (editPassed_ && !passes(row_)) {
        // The row leaves the view: stand on the next one.
        --viewCount_;
        fetchRow();
    }
}

// ---------------------------------------------------------------------------------------------
// Applying

fb::Statement& TableBuffer::prepared(Transaction& transaction, const std::string& sql) {
    auto& entries = statements_->entries;
    auto it = std::ranges::find_if(entries, [&](const auto& e) { return e.first == sql; });
    if (it != entries.end()) {
        entries.splice(entries.begin(), entries, it);
        return entries.front().second;
    }
    fb::Statement statement(
        connection_, transaction, sql,
        fill(translate("server", "Could not send the changes of table %1 to the server"),
             {table_}));
    if (entries.size() >= kStatementCacheSize) entries.pop_back();
    entries.emplace_front(sql, std::move(statement));
    return entries.front().second;
}

// One statement of an apply and where its parameters' values come from. A plan runs once
// for `changes` changes together, or (per row) once for each of them.
struct TableBuffer::BlockPlan {
    std::size_t changes = 0;
    bool perRow = false;
    bool reportsMissed = false;  // hands out MISSED: updates that did not find exactly one row
    bool checksRows = false;     // per-row UPDATE: each must change exactly one row
    std::vector<sql::Param> sources;
    std::unique_ptr<fb::Statement> statement;
};

// A run of consecutive changes that one kind of statement carries.
struct TableBuffer::Run {
    sql::BlockKind kind;
    std::size_t first, count;
};

std::vector<TableBuffer::Run> TableBuffer::runsOf() const {
    // Inserts of the same columns go together; so do updates that set the same columns to the
    // same values (marking rows "S"), whose values then travel once for the whole block.
    auto sameUpdate = [](const Change& a, const Change& b) {
        return !a.insert && !b.insert && a.set == b.set && a.values == b.values;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < changes_.size();) {
        const Change& c = changes_[i];
        std::size_t j = i + 1;
        if (c.insert) {
            while (j < changes_.size() && changes_[j].insert && changes_[j].set == c.set) ++j;
            runs.push_back({sql::BlockKind::Inserts, i, j - i});
        } else {
            while (j < changes_.size() && sameUpdate(changes_[j], c)) ++j;
            if (j - i >= 2) {
                runs.push_back({sql::BlockKind::SameUpdate, i, j - i});
            } else if (!runs.empty() && runs.back().kind == sql::BlockKind::Updates &&
                       changes_[runs.back().first].set == c.set) {
                // One statement shape serves the whole run, so its updates must set the same
                // columns; another set of columns starts a run of its own.
                ++runs.back().count;
            } else {
                runs.push_back({sql::BlockKind::Updates, i, 1});
            }
        }
        i = j;
    }
    return runs;
}

std::vector<std::size_t> TableBuffer::setColumns(const Change& change) const {
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (change.set[i]) columns.push_back(i);
    return columns;
}

sql::Statement TableBuffer::rowStatement(const Change& change) const {
    if (change.insert) return sql::insertRow(table_, columns_, setColumns(change));
    return sql::updateRow(table_, columns_, setColumns(change), keys_, claimCondition());
}

std::vector<TableBuffer::BlockPlan>& TableBuffer::plansFor(Transaction& transaction) {
    const std::vector<Run> runs = runsOf();
    const bool batched = applyMode_ == ApplyMode::Batched ||
                         (applyMode_ == ApplyMode::Auto && connection_.isRemote());
    // The plans fit every batch of the same runs: the kind, length and columns of each. Row by
    // row, one statement per run serves any length, so batches of other sizes reuse it too.
    std::string shape;
    for (const Run& run : runs) {
        shape += std::to_string(static_cast<int>(run.kind)) + ":" +
                 (batched ? std::to_string(run.count) : std::string()) + ":";
        for (bool set : changes_[run.first].set) shape += set ? '1' : '0';
        shape += ';';
    }
    auto& cache = blockPlans_;
    auto hit = std::ranges::find_if(cache, [&](const auto& e) { return e.first == shape; });
    if (hit != cache.end()) {
        cache.splice(cache.begin(), cache, hit);
        std::vector<BlockPlan>& plans = cache.front().second;
        if (!batched)
            for (std::size_t i = 0; i < plans.size() && i < runs.size(); ++i)
                plans[i].changes = runs[i].count;  // one per-row plan per run
        return plans;
    }

    const std::string context =
        fill(translate("server", "Could not send the changes of table %1 to the server"), {table_});
    std::vector<BlockPlan> plans;
    auto prepare = [&](BlockPlan plan, sql::Statement statement) {
        plan.sources = std::move(statement.params);
        plan.statement = std::make_unique<fb::Statement>(connection_, transaction,
                                                         std::move(statement.text), context);
        plans.push_back(std::move(plan));
    };
    const std::string claim = claimCondition();
    for (const Run& run : runs) {
        const Change& model = changes_[run.first];
        if (!batched) {
            // Embedded: a call costs no round trip, and a plain INSERT is the cheapest way in.
            // One prepared UPDATE per row by its key costs less than running a block, and its
            // row count says at once whether the key found exactly one row.
            BlockPlan plan;
            plan.changes = run.count;
            plan.perRow = true;
            plan.checksRows = !model.insert;
            prepare(std::move(plan), rowStatement(model));
            continue;
        }
        // Over the network: as many changes per statement as the server's limits allow, so a
        // batch costs a round trip or two instead of one per row.
        for (std::size_t next = run.first, end = run.first + run.count; next < end;) {
            sql::Block block(run.kind, table_, columns_, setColumns(model), keys_, claim);
            while (next < end && block.add()) ++next;
            BlockPlan plan;
            plan.changes = block.rows();
            plan.reportsMissed = block.countsMissed();
            prepare(std::move(plan), block.statement());
        }
    }
    if (cache.size() >= kStatementCacheSize) cache.pop_back();
    cache.emplace_front(std::move(shape), std::move(plans));
    return cache.front().second;
}

const Value& TableBuffer::paramValue(const Change& change, const sql::Param& param) {
    if (param.key) return change.keyValues[param.index];
    if (change.insert) return change.values[param.index];
    // An update holds the values of the columns it sets only, in column order.
    std::size_t at = 0;
    for (std::size_t i = 0; i < param.index; ++i)
        if (change.set[i]) ++at;
    return change.values.at(at);
}

bool TableBuffer::applyInBlocks(Transaction& transaction) {
    std::vector<BlockPlan>& plans = plansFor(transaction);
    const std::string what = fill(translate("server", "Table %1, value"), {table_});
    std::size_t first = 0;
    for (BlockPlan& plan : plans) {
        fb::Statement& statement = *plan.statement;
        std::vector<unsigned char> input(statement.inputLength());
        std::vector<unsigned char> output(statement.outputLength());
        const auto& fields = statement.inputFields();
        const std::size_t rounds = plan.perRow ? plan.changes : 1;
        for (std::size_t round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < plan.sources.size(); ++i) {
                const sql::Param& source = plan.sources[i];
                const Change& change = changes_[first + round + source.row];
                fb::writeField(input.data(), fields[i], paramValue(change, source), what, i + 1);
            }
            if (plan.checksRows) {
                // A key finding no row or several: roll back and go row by row to say which.
                if (statement.executeRawCounted(transaction, input.data()) != 1) return false;
                continue;
            }
            statement.executeRaw(transaction, input.data(),
                                 plan.reportsMissed ? output.data() : nullptr);
            if (plan.reportsMissed) {
                const Value missed = fb::readField(output.data(), statement.outputFields().at(0));
                if (!std::holds_alternative<std::int64_t>(missed) ||
                    std::get<std::int64_t>(missed) != 0)
                    return false;
            }
        }
        first += plan.changes;
    }
    return true;
}

std::string TableBuffer::keyText(const Change& change) const {
    auto describe = [&](const std::vector<std::size_t>& columns, const std::vector<Value>& values,
                        bool byPosition) {
        std::string text;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!text.empty()) text += ", ";
            text += columns_[columns[i]].name + "=" +
                    toText(byPosition ? values[i] : values[columns[i]]);
        }
        return text;
    };
    if (!change.insert) return describe(keys_, change.keyValues, true);
    bool keyKnown = keysResolved_ && !keys_.empty();
    for (std::size_t k : keys_)
        if (k >= change.values.size() || !change.set[k] || isNull(change.values[k]))
            keyKnown = false;
    if (keyKnown) return describe(keys_, change.values, false);
    // A new row of a table keyed by a generated value: name it by its required columns.
    std::vector<std::size_t> required;
    for (std::size_t i = 0; i < fieldCount_; ++i)
        if (columns_[i].required) required.push_back(i);
    if (!required.empty()) return describe(required, change.values, false);
    return translate("server", "new row");
}

void TableBuffer::setApplyMode(ApplyMode mode) {
    applyMode_ = mode;
    blockPlans_.clear();  // prepared for the other mode
}

ApplyResult TableBuffer::applyUpdates(const BeforeCommit& beforeCommit) {
    return apply(beforeCommit, true);
}

ApplyResult TableBuffer::applyUpdatesHeld(const BeforeCommit& beforeCommit) {
    return apply(beforeCommit, false);
}

// Rolls the applies' transaction back, with everything held in it, unless dismissed: any way out
// of an apply or a commit other than its end leaves the server as at the last commit.
struct TableBuffer::WriteGuard {
    TableBuffer& buffer;
    bool done = false;
    ~WriteGuard() {
        if (done) return;
        buffer.write_.reset();
        buffer.heldWork_ = false;
    }
};

void TableBuffer::commitHeld() {
    if (!heldWork_) return;
    // Any failure rolls back everything held since the last commit, which the caller treats
    // as never sent.
    WriteGuard guard{*this};
    heldWork_ = false;
    write_->commitRetaining();
    guard.done = true;
}

void TableBuffer::execute(Transaction& transaction, const std::string& sql) {
    ServerCall call(connection_);
    fb::Status st;
    connection_.attachment()->execute(
        st.in(ZELVO_TRANSLATE_NOOP("server", "Could not mark a point to roll back to")),
        transaction.handle(), 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
}

Transaction& TableBuffer::writeTransaction() {
    if (write_ && write_->active() && write_->kind() != writeKind()) {
        if (heldWork_) {
            throw zelvo::Error(translate("server",
                                         "Changes held for a later commit cannot go "
                                         "in a transaction of another kind; this is a "
                                         "program fault."));
        }
        write_.reset();
    }
    if (!write_ || !write_->active())
        write_ = std::make_unique<Transaction>(connection_, writeKind());
    return *write_;
}

// Committed or held, an apply goes the same way: the batch in as few statements as it can, and
// when the server refuses any of it, back to where the batch began and again row by row to find
// the refused rows. Only the end differs: a commit (retaining, so the next apply does not pay
// for starting a transaction: a round trip over a network, a synchronous header write on the
// embedded engine), or the work left waiting in the transaction for commitHeld().
ApplyResult TableBuffer::apply(const BeforeCommit& beforeCommit, bool commit) {
    requireActive(ZELVO_TRANSLATE_NOOP("server", "apply its changes"));
    if (state_ != State::Browse) post();
    if (changes_.empty()) {
        if (commit) commitHeld();
        return {};
    }
    Transaction* transaction = &writeTransaction();
    WriteGuard guard{*this};
    // Batches held before this one must outlive its failure: it can go back to here.
    const bool keepsHeld = heldWork_;
    if (keepsHeld) execute(*transaction, sql::savepoint(kBatchSavepoint));
    bool inBlocks = false;
    try {
        inBlocks = applyInBlocks(*transaction);  // false: an update missed its row
    } catch (const ServerError& e) {
        if (e.isConnectionFailure()) throw;  // else a row was refused
    }
    ApplyResult result;
    if (inBlocks) {
        if (beforeCommit) {
            std::vector<std::size_t> accepted(changes_.size());
            for (std::size_t n = 0; n < accepted.size(); ++n) accepted[n] = n;
            beforeCommit(*transaction, accepted);
        }
        if (keepsHeld) execute(*transaction, sql::releaseSavepoint(kBatchSavepoint));
        result.applied = changes_.size();
    } else {
        if (keepsHeld) {
            execute(*transaction, sql::rollBackToSavepoint(kBatchSavepoint));
            execute(*transaction, sql::releaseSavepoint(kBatchSavepoint));
        } else {
            write_.reset();  // rolls the batch back
            transaction = &writeTransaction();
        }
        result = applyRowByRow(beforeCommit, *transaction);
    }
    if (commit) transaction->commitRetaining();
    heldWork_ = !commit;
    guard.done = true;
    // Only now: a failure before this point leaves every change pending.
    dropChanges();
    return result;
}

void TableBuffer::moveChangesTo(TableBuffer& other) {
    requireActive(ZELVO_TRANSLATE_NOOP("server", "hand its changes over"));
    other.requireActive(ZELVO_TRANSLATE_NOOP("server", "take changes over"));
    if (&other == this) return;
    if (state_ != State::Browse) post();
    // Either buffer may have met hidden key columns the other has not resolved yet (a refused
    // row names its key); the fields and the columns they share must be the same.
    const std::size_t shared = std::min(columns_.size(), other.columns_.size());
    bool same = other.table_ == table_ && other.fieldCount_ == fieldCount_;
    for (std::size_t i = 0; same && i < shared; ++i)
        same = equalsIgnoringCase(columns_[i].name, other.columns_[i].name);
    if (!same)
        throw zelvo::Error(fill(translate("server",
                                          "Table %1: changes can only move to a buffer of "
                                          "the same table."),
                                {table_}));
    if (!other.changes_.empty())
        throw zelvo::Error(fill(translate("server",
                                          "Table %1: the buffer taking changes over still "
                                          "holds changes of its own."),
                                {table_}));
    for (std::size_t i = other.columns_.size(); i < columns_.size(); ++i)
        other.columns_.push_back(columns_[i]);
    if (!other.row_.empty()) other.row_.resize(other.columns_.size());
    for (Change& change : changes_) {
        if (change.insert) change.values.resize(other.columns_.size());
        change.set.resize(other.columns_.size(), false);
    }
    other.changes_ = std::move(changes_);
    other.rowInsertIndex_.reset();
    changes_.clear();
    // A new row that was the current row lived only in the change log, which is gone.
    if (rowInsertIndex_ && row_.empty()) hasRow_ = false;
    rowInsertIndex_.reset();
}

ApplyResult TableBuffer::applyRowByRow(const BeforeCommit& beforeCommit, Transaction& transaction) {
    ApplyResult result;
    result.rowByRow = true;
    if (!keysResolved_) {
        try {
            resolveKeys(transaction);
        } catch (const ServerError& e) {
            if (e.isConnectionFailure()) throw;  // keys only name refused rows; go on without
        }
    }
    std::vector<std::size_t> accepted;
    for (std::size_t n = 0; n < changes_.size(); ++n) {
        const Change& change = changes_[n];
        if (std::optional<std::string> refusal = applyRow(transaction, change)) {
            result.refused.push_back(
                {table_, change.insert, keyText(change), std::move(*refusal), n});
            continue;
        }
        ++result.applied;
        accepted.push_back(n);
    }
    if (beforeCommit) beforeCommit(transaction, accepted);
    return result;
}

std::optional<std::string> TableBuffer::applyRow(Transaction& transaction, const Change& change) {
    const sql::Statement statement = rowStatement(change);
    std::vector<Value> values;
    for (const sql::Param& param : statement.params) values.push_back(paramValue(change, param));
    try {
        if (change.insert) {
            prepared(transaction, statement.text).execute(transaction, values);
            return std::nullopt;
        }
        execute(transaction, sql::savepoint(kRowSavepoint));
        const std::uint64_t rows =
            prepared(transaction, statement.text).execute(transaction, values);
        if (rows != 1) execute(transaction, sql::rollBackToSavepoint(kRowSavepoint));
        execute(transaction, sql::releaseSavepoint(kRowSavepoint));
        if (rows == 1) return std::nullopt;
        if (rows == 0 && !claimCondition().empty()) {
            return translate("server",
                             "the row no longer waits on the server (another run has "
                             "just taken it); nothing was updated");
        }
        if (rows == 0) {
            return translate("server",
                             "no row on the server has this key (it was deleted or its "
                             "key changed); nothing was updated");
        }
        return fill(translate("server", "the key matches %1 rows on the server; none was updated"),
                    {std::to_string(rows)});
    } catch (const ServerError& e) {
        if (e.isConnectionFailure()) throw;
        if (claimRows_ && e.isRowInUse()) {
            return translate("server",
                             "another run is taking this row at this moment and it "
                             "is left to it; nothing was updated");
        }
        return e.serverMessage();
    } catch (const zelvo::Error& e) {
        // A value the statement could not carry (too long, out of range).
        return std::string(e.what());
    }
}

void TableBuffer::dropChanges() {
    // A current row that was only in the change log stays the current row.
    if (rowInsertIndex_ && hasRow_ && row_.empty())
        row_ = std::move(changes_[*rowInsertIndex_].values);
    changes_.clear();
    rowInsertIndex_.reset();
}

}  // namespace zelvo::server

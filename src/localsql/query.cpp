/*
 * Runs one SQL text to its end and serves the rows from memory. Query::run translates the text,
 * borrows a prepared statement from the connection's state, binds the literals, copies the rows
 * into a ResultSet and gives the statement back. The result is put in place only after the last
 * row arrived, so a failed run leaves the query closed. A Field holds just its query and a column
 * number and looks up the cell at each read, so it follows next() and goes on to read from a later
 * result of the same query.
 */
#include "localsql/query.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/error.h"
#include "common/text.h"
#include "common/translation.h"
#include "localsql/dialect.h"
#include "localsql/engine.h"
#include "localsql/values.h"

namespace zelvo::localsql {

namespace detail {

// Every row of a result, kept compactly: one cell per value, texts in one buffer.
class ResultSet {
  public:
    enum class Type : std::uint8_t { Null, Integer, Real, Text };
    // How a column's text values are shown.
    enum class Dates : std::uint8_t { Never, Always, WhenIso };

    // A text cell stores a position in the shared buffer instead of a pointer, because the buffer
    // may move in memory as it grows.
    struct Cell {
        Type type = Type::Null;
        union {
            std::int64_t integer;
            double real;
            struct {
                std::uint32_t offset;
                std::uint32_t length;
            } text;
        };
        Cell() : integer(0) {}
    };

    std::vector<std::string> names;
    std::vector<Dates> dates;

    std::size_t columns() const { return names.size(); }
    // The row count comes from the cells; rowCount_ stands in when there are no columns, where the
    // division would be by zero.
    std::size_t rows() const { return columns() == 0 ? rowCount_ : cells_.size() / columns(); }

    // Copies the statement's current row, so it must be called right after a step that returned
    // SQLITE_ROW. The values SQLite hands out last only until the next step.
    void addRow(sqlite3_stmt* statement) {
        ++rowCount_;
        for (int i = 0; i < static_cast<int>(columns()); ++i) {
            Cell cell;
            switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER:
                    cell.type = Type::Integer;
                    cell.integer = sqlite3_column_int64(statement, i);
                    break;
                case SQLITE_FLOAT:
                    cell.type = Type::Real;
                    cell.real = sqlite3_column_double(statement, i);
                    break;
                // A new Cell is already Null, so there is nothing to set.
                case SQLITE_NULL:
                    break;
                default: {
                    // Read as a blob, the bytes arrive without any text conversion. The length is
                    // asked for afterwards, as it belongs to the form last fetched.
                    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
                    const auto length =
                        static_cast<std::size_t>(sqlite3_column_bytes(statement, i));
                    // Offsets and lengths have 32 bits, so the limit applies to the texts of the
                    // whole result together, not to one value.
                    if (texts_.size() + length > std::numeric_limits<std::uint32_t>::max()) {
                        throw Error(translate("localsql", "The local SQL result is too large to "
                                                          "keep (over 4 GB of text); narrow the "
                                                          "query."));
                    }
                    cell.type = Type::Text;
                    cell.text.offset = static_cast<std::uint32_t>(texts_.size());
                    cell.text.length = static_cast<std::uint32_t>(length);
                    // SQLite may return a null pointer for a value without bytes.
                    if (length != 0) texts_.append(bytes, length);
                }
            }
            cells_.push_back(cell);
        }
    }

    const Cell& cell(std::size_t row, std::size_t column) const {
        // Cells lie row after row: with 3 columns, row 2 and column 1 is cell 2 * 3 + 1 = 7.
        // Neither index is checked here.
        return cells_[row * columns() + column];
    }

    std::string_view text(const Cell& cell) const {
        return std::string_view(texts_).substr(cell.text.offset, cell.text.length);
    }

  private:
    std::vector<Cell> cells_;
    std::string texts_;
    std::size_t rowCount_ = 0;
};

namespace {

// Columns straight from a date field show as dd/MM/yyyy; expressions (max(data_nf), a
// sub-select) show so when their value is an ISO date; other columns never.
ResultSet::Dates datesOf(const char* declaredType) {
    // SQLite reports a declared type only for a result column taken directly from a table column;
    // for an expression it returns null.
    if (declaredType == nullptr || *declaredType == '\0') return ResultSet::Dates::WhenIso;
    const std::string type = tableKey(declaredType);
    if (type == "DATE" || type == "DATETIME") return ResultSet::Dates::Always;
    return ResultSet::Dates::Never;
}

// The SQL text on one line for error messages: runs of blanks become one space and those at either
// end vanish, so "  select *\n  from t " reads "select * from t". Blanks inside literals shrink
// too, so the outcome is for display and not for running.
std::string shortSql(const std::string& sql) {
    std::string text;
    bool blank = false;
    for (char c : sql) {
        const bool isBlank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (isBlank) {
            // Only noted here; the space is written when another character follows. It stays unset
            // while the text is empty, which drops leading blanks.
            blank = !text.empty();
            continue;
        }
        if (blank) text += ' ';
        blank = false;
        text += c;
    }
    if (text.size() > 300) text = text.substr(0, 300) + "...";
    return text;
}

}  // namespace

}  // namespace detail

using detail::ResultSet;

Query::Query(Connection& connection) : connection_(&connection) {}

// Defined here because the header only declares ResultSet, and unique_ptr needs the complete type
// to delete it.
Query::~Query() = default;

void Query::close() {
    result_.reset();
    row_ = 0;
    eof_ = true;
}

void Query::clearSql() {
    sql_.clear();
}

void Query::addSql(std::string_view text) {
    // The line break keeps words of neighbouring lines apart and ends a "--" comment at its own
    // line.
    if (!sql_.empty()) sql_ += '\n';
    sql_ += text;
}

void Query::open() {
    run(false);
}

int Query::countRows() {
    run(true);
    // The count must be read before close(), since the field reads from the result that close()
    // drops.
    const std::int64_t count = field(0).asInteger();
    close();
    return static_cast<int>(count);
}

// Shared by open() and countRows(). It closes first, so whatever throws below leaves no old result
// behind that could be taken for the new one.
void Query::run(bool counting) {
    close();
    detail::ConnectionState& state = *connection_->state_;
    if (state.db == nullptr) {
        throw Error(fill(translate("localsql", "The local SQL connection is not connected to a "
                                               "data folder; connect it before running: %1"),
                         {detail::shortSql(sql_)}));
    }
    // Translated once, outside the retry loop: the outcome depends on the text alone, and the
    // bound values must outlive each attempt.
    TranslatedSql translated = [&] {
        try {
            return translateSql(sql_);
        } catch (const Error& error) {
            throw Error(std::string(error.what()) + " (SQL: " + detail::shortSql(sql_) + ")");
        }
    }();
    // SQLite asks the tables only for the columns the conditions read and keeps no row. The
    // line breaks keep a trailing line comment of the text from swallowing the parenthesis.
    if (counting) translated.text = "SELECT count(*) FROM (\n" + translated.text + "\n)";

    // A table whose file changed its layout is taken up again and the statement rerun once.
    for (int attempt = 0;; ++attempt) {
        sqlite3_stmt* statement = nullptr;
        try {
            statement = state.acquire(translated.text);
        } catch (const Error& error) {
            throw Error(std::string(error.what()) + " (SQL: " + detail::shortSql(sql_) + ")");
        }
        // Raised per attempt and before the first step, because tables are checked against their
        // files once per run; a rerun therefore checks them again.
        ++state.run;
        auto result = std::make_unique<ResultSet>();
        int rc = SQLITE_OK;
        // values[0] belongs to ?1, hence i + 1. SQLITE_STATIC means SQLite keeps pointers into
        // translated.values, which stays unchanged until release() unbinds them.
        for (std::size_t i = 0; i < translated.values.size() && rc == SQLITE_OK; ++i) {
            const std::string& value = translated.values[i];
            rc = sqlite3_bind_text64(statement, static_cast<int>(i + 1), value.data(), value.size(),
                                     SQLITE_STATIC, SQLITE_UTF8);
        }
        const int columns = sqlite3_column_count(statement);
        for (int i = 0; i < columns; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            result->names.push_back(restoreLiterals(name ? name : "", translated.literals));
            result->dates.push_back(detail::datesOf(sqlite3_column_decltype(statement, i)));
        }
        try {
            // A failed bind leaves an error in rc, so the loop is skipped and the error handling
            // below reports it.
            while (rc == SQLITE_OK || rc == SQLITE_ROW) {
                rc = sqlite3_step(statement);
                if (rc == SQLITE_ROW) result->addRow(statement);
            }
        } catch (...) {
            // addRow can throw, for instance on the size limit. The statement was taken out of the
            // cache by acquire() and has to go back on this path as well.
            state.release(translated.text, statement);
            throw;
        }
        // Fetched before release(), because further SQLite calls on the connection can replace the
        // message.
        const std::string message = rc == SQLITE_DONE ? "" : sqlite3_errmsg(state.db);
        state.release(translated.text, statement);
        if (rc == SQLITE_DONE) {
            result_ = std::move(result);
            row_ = 0;
            eof_ = result_->rows() == 0;
            return;
        }
        // The rows gathered so far are discarded and the next attempt starts with a new ResultSet.
        // The statement is released before this point, since SQLite refuses to drop a table that a
        // running statement still reads.
        if (!state.staleTables.empty() && attempt == 0) {
            state.dropStaleTables();
            continue;
        }
        state.staleTables.clear();
        throw Error(fill(translate("localsql", "Local SQL: %1. (SQL: %2)"),
                         {message, detail::shortSql(sql_)}));
    }
}

bool Query::active() const {
    return result_ != nullptr;
}

int Query::recordCount() const {
    return result_ ? static_cast<int>(result_->rows()) : 0;
}

bool Query::eof() const {
    return eof_;
}

void Query::next() {
    if (!result_ || eof_) return;
    // With 3 rows, row_ goes 0, 1, 2; the third call sets eof_ and leaves row_ at 2. The index
    // thus stays valid for reading.
    if (row_ + 1 < result_->rows()) {
        ++row_;
    } else {
        eof_ = true;  // the last row stays current
    }
}

int Query::fieldCount() const {
    return result_ ? static_cast<int>(result_->columns()) : 0;
}

// index counts from 0 while the message counts from 1: index 3 in a result of three columns is
// reported as column 4.
const std::string& Query::fieldName(int index) const {
    if (!result_ || index < 0 || index >= fieldCount()) {
        throw Error(fill(translate("localsql", "Local SQL: there is no column %1 in the result of: "
                                               "%2"),
                         {std::to_string(index + 1), detail::shortSql(sql_)}));
    }
    return result_->names[static_cast<std::size_t>(index)];
}

// Absence is an ordinary answer here, for a closed query too; fieldByName turns both cases into
// errors.
std::optional<Field> Query::findField(std::string_view name) const {
    if (!result_) return std::nullopt;
    for (std::size_t i = 0; i < result_->columns(); ++i) {
        if (equalsIgnoringCase(result_->names[i], name)) {
            return Field(this, static_cast<int>(i));
        }
    }
    return std::nullopt;
}

Field Query::fieldByName(std::string_view name) const {
    if (!result_) {
        throw Error(fill(translate("localsql", "Local SQL: the column %1 was asked of a query that "
                                               "is not open: %2"),
                         {name, detail::shortSql(sql_)}));
    }
    if (auto field = findField(name)) return *field;
    throw Error(fill(translate("localsql", "Local SQL: the result has no column %1; query: %2"),
                     {name, detail::shortSql(sql_)}));
}

Field Query::field(int index) const {
    fieldName(index);  // throws when there is no such column
    return Field(this, index);
}

// asInteger and asDate use this in their messages only after a cell was found, so a result is open
// there.
const std::string& Field::name() const {
    return query_->result_->names[static_cast<std::size_t>(column_)];
}

namespace {

// The current row's cell, or none when the result has no rows.
const ResultSet::Cell* currentCell(const std::unique_ptr<ResultSet>& result, std::size_t row,
                                   int column) {
    // This check gives a closed query and an empty result the same outcome, a null pointer, which
    // the readers turn into empty text, 0 or no date.
    if (!result || result->rows() == 0) return nullptr;
    return &result->cell(row, static_cast<std::size_t>(column));
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool Field::isNull() const {
    const ResultSet::Cell* cell = currentCell(query_->result_, query_->row_, column_);
    return cell == nullptr || cell->type == ResultSet::Type::Null;
}

std::string Field::asText() const {
    const ResultSet::Cell* cell = currentCell(query_->result_, query_->row_, column_);
    if (cell == nullptr) return {};
    switch (cell->type) {
        case ResultSet::Type::Null:
            return {};
        case ResultSet::Type::Integer:
            return std::to_string(cell->integer);
        case ResultSet::Type::Real:
            return formatReal(cell->real);
        case ResultSet::Type::Text:
            break;
    }
    const std::string_view text = query_->result_->text(*cell);
    // Always and WhenIso are handled alike: a text that is an ISO date shows as dd/MM/yyyy, and
    // one that is not falls through and is returned as stored.
    if (query_->result_->dates[static_cast<std::size_t>(column_)] != ResultSet::Dates::Never) {
        if (auto shown = isoDateAsShown(text)) return *shown;
    }
    return std::string(text);
}

std::int64_t Field::asInteger() const {
    const ResultSet::Cell* cell = currentCell(query_->result_, query_->row_, column_);
    if (cell == nullptr) return 0;
    switch (cell->type) {
        case ResultSet::Type::Null:
            return 0;
        case ResultSet::Type::Integer:
            return cell->integer;
        case ResultSet::Type::Real:
            // The value has to survive the trip through an integer: 100.0 gives 100, while 12.5
            // would become 12 and is refused.
            if (cell->real == static_cast<double>(static_cast<std::int64_t>(cell->real)) &&
                std::fabs(cell->real) < 9.2e18) {
                return static_cast<std::int64_t>(cell->real);
            }
            throw Error(fill(translate("localsql", "Local SQL: the column %1 holds %2, which is not "
                                                   "a whole number."),
                             {name(), formatReal(cell->real)}));
        case ResultSet::Type::Text:
            break;
    }
    const std::string_view text = trimBlanks(query_->result_->text(*cell));
    // Checked after trimming, so a field of blanks reads 0 like an empty one. It also makes the
    // look at *begin below valid.
    if (text.empty()) return 0;
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars does not accept a leading plus sign. A lone "+" leaves nothing to parse and is
    // refused below.
    if (*begin == '+') ++begin;
    const auto parsed = std::from_chars(begin, end, value);
    // The whole text must be used up: "000042" gives 42, but "12.0" stops at the point and is
    // refused. A number beyond 64 bits arrives as an error code and is refused too.
    if (parsed.ec != std::errc() || parsed.ptr != end || begin == end) {
        throw Error(fill(translate("localsql", "Local SQL: the column %1 holds '%2', which is not "
                                               "a whole number."),
                         {name(), text}));
    }
    return value;
}

std::optional<Date> Field::asDate() const {
    const ResultSet::Cell* cell = currentCell(query_->result_, query_->row_, column_);
    if (cell == nullptr || cell->type == ResultSet::Type::Null) return std::nullopt;
    // Integer and real values skip this block and end in the error, even if their digits look like
    // a date.
    if (cell->type == ResultSet::Type::Text) {
        const std::string_view text = trimBlanks(query_->result_->text(*cell));
        if (text.empty()) return std::nullopt;
        // ISO comes first because that is how date columns reach SQLite; the other form serves
        // dates kept as plain text.
        if (auto date = parseIsoDate(text)) return date;
        if (auto date = parseDate(text)) return date;
    }
    throw Error(fill(translate("localsql", "Local SQL: the column %1 holds '%2', which is not a "
                                           "date."),
                     {name(), asText()}));
}

}  // namespace zelvo::localsql

// The SQLite virtual table module "dbf": one table per DBF file of the data folder.
//
// Plans (xBestIndex, the plan number in idxNum, the column in the low 16 bits):
//   scan   every record in record order
//   seek   equality on a column a tag answers: the tag gives the records to read
//   hash   equality on any other column: the first run of the cursor reads the table once,
//          the second builds a hash of the column's values to record numbers, and every
//          later run (the inner side of a join) reads only the records the hash names
// SQLite still checks every constraint on the rows returned, so each plan may return more
// records than match, never fewer.
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/sql_quote.h"
#include "common/translation.h"
#include "localsql/engine.h"
#include "localsql/values.h"
#include "xbase/field_codec.h"

namespace zelvo::localsql::detail {

namespace {

enum Plan : int { kScan = 0, kSeek = 1, kHash = 2 };

struct DbfTable {
    sqlite3_vtab base{};
    ConnectionState* state = nullptr;
    std::string key;
    std::shared_ptr<TableSource> source;
    std::uint64_t refreshedRun = 0;  // the statement run that last refreshed the source
};

// The text, number or date of a field value as the lookup key of the hash plan: the same
// texts for values SQLite would find equal to the key of an argument (see argumentKey).
using LookupKey = std::string;

struct DbfCursor {
    sqlite3_vtab_cursor base{};
    DbfTable* table = nullptr;
    std::unique_ptr<RecordReader> reader;

    // Records to visit: a scan goes through 1..count, the other plans through `records`.
    bool scanning = true;
    std::uint32_t count = 0;
    std::uint32_t current = 0;
    std::vector<std::uint32_t> records;
    std::size_t position = 0;
    bool atEnd = true;

    // Hash plan: runs so far and, from the second run on, the column's hash.
    int hashRuns = 0;
    int hashedColumn = -1;
    std::unordered_map<LookupKey, std::vector<std::uint32_t>> hash;
};

int failWith(sqlite3_vtab* vtab, const std::string& message) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
    return SQLITE_ERROR;
}

template <typename Body>
int guarded(sqlite3_vtab* vtab, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (const std::exception& error) {
        return failWith(vtab, error.what());
    } catch (...) {
        return failWith(vtab, translate("localsql", "unexpected failure in the DBF table module"));
    }
}

const char* declaredType(const xbase::FieldDescriptor& field) {
    switch (field.type) {
        case 'C':
        case 'M':
        case 'V':
            return "TEXT";
        case 'N':
        case 'F':
            return "NUMERIC";
        case 'I':
        case '+':
        case '^':
            return "INTEGER";
        case 'B':
        case 'Y':
            return "REAL";
        case 'D':
            return "DATE";
        case 'T':
        case '@':
        case '=':
            return "DATETIME";
        case 'L':
            return "LOGICAL";
        default:
            return "BLOB";
    }
}

int connectTable(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
                 char** errorMessage) {
    auto* state = static_cast<ConnectionState*>(aux);
    const std::string name = argc > 2 ? argv[2] : "";
    const auto found = state->tables.find(tableKey(name));
    if (found == state->tables.end()) {
        *errorMessage = sqlite3_mprintf(
            "%s",
            fill(translate("localsql", "no DBF file was taken up for the table %1"), {name}).c_str());
        return SQLITE_ERROR;
    }
    std::string schema = "CREATE TABLE x(";
    const auto& fields = found->second->fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) schema += ", ";
        schema += quoteSqlName(fields[i].name) + " " + declaredType(fields[i]);
    }
    schema += ")";
    const int rc = sqlite3_declare_vtab(db, schema.c_str());
    if (rc != SQLITE_OK) {
        *errorMessage = sqlite3_mprintf(
            "%s", fill(translate("localsql", "the fields of %1 cannot be a table: %2"),
                       {found->second->name(), sqlite3_errmsg(db)})
                      .c_str());
        return rc;
    }
    sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    auto* table = new DbfTable;
    table->state = state;
    table->key = found->first;
    table->source = found->second;
    *out = &table->base;
    return SQLITE_OK;
}

int disconnectTable(sqlite3_vtab* vtab) {
    sqlite3_free(vtab->zErrMsg);
    delete reinterpret_cast<DbfTable*>(vtab);
    return SQLITE_OK;
}

int bestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    auto* table = reinterpret_cast<DbfTable*>(vtab);
    return guarded(vtab, [&] {
        const double records = std::max<double>(table->source->recordCount(), 1.0);
        int chosen = -1;
        Plan plan = kScan;
        for (int i = 0; i < info->nConstraint; ++i) {
            const auto& constraint = info->aConstraint[i];
            if (!constraint.usable || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ ||
                constraint.iColumn < 0) {
                continue;
            }
            // Look-ups find values equal byte for byte; under another collation (NOCASE)
            // they could miss rows SQLite would take, so such a comparison scans.
            const char* collation = sqlite3_vtab_collation(info, i);
            if (collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0) continue;
            const Plan candidate = table->source->canSeek(constraint.iColumn) ? kSeek : kHash;
            if (chosen < 0 || (candidate == kSeek && plan == kHash)) {
                chosen = i;
                plan = candidate;
            }
        }
        if (chosen < 0) {
            info->idxNum = kScan << 16;
            info->estimatedCost = records * 10.0;
            info->estimatedRows = static_cast<sqlite3_int64>(records);
            return SQLITE_OK;
        }
        info->aConstraintUsage[chosen].argvIndex = 1;
        info->idxNum = (plan << 16) | info->aConstraint[chosen].iColumn;
        if (plan == kSeek) {
            info->estimatedCost = 10.0 + std::log2(records);
            info->estimatedRows = 2;
        } else {
            // Cheap per run once the hash exists, which is what a join's inner side costs.
            info->estimatedCost = 50.0 + std::log2(records);
            info->estimatedRows = 10;
        }
        return SQLITE_OK;
    });
}

int openCursor(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto* table = reinterpret_cast<DbfTable*>(vtab);
    return guarded(vtab, [&] {
        auto cursor = std::make_unique<DbfCursor>();
        cursor->table = table;
        cursor->reader = table->source->reader();
        *out = &cursor.release()->base;
        return SQLITE_OK;
    });
}

int closeCursor(sqlite3_vtab_cursor* base) {
    delete reinterpret_cast<DbfCursor*>(base);
    return SQLITE_OK;
}

// Moves to the first live record at or after the cursor's position.
void settle(DbfCursor& cursor) {
    std::uint64_t& read = cursor.table->state->recordsRead;
    if (cursor.scanning) {
        while (cursor.current <= cursor.count) {
            ++read;
            if (cursor.reader->load(cursor.current, true)) return;
            ++cursor.current;
        }
    } else {
        while (cursor.position < cursor.records.size()) {
            ++read;
            if (cursor.reader->load(cursor.records[cursor.position], false)) return;
            ++cursor.position;
        }
    }
    cursor.atEnd = true;
}

bool isCharacter(char type) {
    return type == 'C' || type == 'M' || type == 'V';
}
bool isNumeric(char type) {
    return type == 'N' || type == 'F' || type == 'I' || type == 'B' || type == 'Y';
}

std::string numberKey(double value) {
    if (value == 0) value = 0;  // -0 and 0 are one key
    std::string key(sizeof value, '\0');
    std::memcpy(key.data(), &value, sizeof value);
    return key;
}

// The key of an SQL value compared with equality to a column of this type; nullopt when the
// value is of a kind the hash cannot answer (the cursor then scans, and SQLite decides).
std::optional<LookupKey> argumentKey(char type, sqlite3_value* value) {
    const int kind = sqlite3_value_type(value);
    if (isCharacter(type) || type == 'D' || type == 'L') {
        if (kind != SQLITE_TEXT) return std::nullopt;
        return LookupKey(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                         static_cast<std::size_t>(sqlite3_value_bytes(value)));
    }
    if (isNumeric(type)) {
        if (kind != SQLITE_INTEGER && kind != SQLITE_FLOAT) return std::nullopt;
        return numberKey(sqlite3_value_double(value));
    }
    return std::nullopt;
}

// The value a column gives SQL, in the same key form; nullopt for NULL (equal to nothing).
std::optional<LookupKey> recordKey(const xbase::FieldDescriptor& field, const xbase::Value& value);

// Turns an SQL argument into a field value a tag key can be computed from; nullopt when the
// argument can never equal a value of the field or cannot be converted.
std::optional<xbase::Value> argumentValue(const xbase::FieldDescriptor& field,
                                          sqlite3_value* value) {
    const int kind = sqlite3_value_type(value);
    xbase::Value result;
    if (isCharacter(field.type)) {
        if (kind != SQLITE_TEXT || field.type != 'C') return std::nullopt;
        std::string text(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                         static_cast<std::size_t>(sqlite3_value_bytes(value)));
        if (text.size() > field.length) return std::nullopt;
        text.resize(field.length, ' ');
        result.kind = xbase::Value::Kind::Character;
        result.text = std::move(text);
        return result;
    }
    if (isNumeric(field.type)) {
        if (kind != SQLITE_INTEGER && kind != SQLITE_FLOAT) return std::nullopt;
        result.kind = xbase::Value::Kind::Number;
        result.number = sqlite3_value_double(value);
        return result;
    }
    if (field.type == 'D') {
        if (kind != SQLITE_TEXT) return std::nullopt;
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const std::string_view view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
        const std::optional<Date> date = parseIsoDate(view);
        if (!date || view.size() != 10) return std::nullopt;
        result.kind = xbase::Value::Kind::Date;
        result.julianDay = toJulianDay(*date);
        return result;
    }
    return std::nullopt;
}

// Day numbers of the years 1 to 9999; others are damage and read as NULL.
bool plausibleDay(std::int32_t julianDay) {
    return julianDay >= 1721426 && julianDay <= 5373484;
}

std::string isoOfJulianDay(std::int32_t julianDay) {
    return isoDate(fromJulianDay(julianDay));
}

std::optional<LookupKey> recordKey(const xbase::FieldDescriptor& field, const xbase::Value& value) {
    switch (value.kind) {
        case xbase::Value::Kind::Null:
            return std::nullopt;
        case xbase::Value::Kind::Character:
            return LookupKey(xbase::trimRightBlanks(value.text));
        case xbase::Value::Kind::Number:
            return numberKey(value.number);
        case xbase::Value::Kind::Date:
            if (!plausibleDay(value.julianDay)) return std::nullopt;
            return isoOfJulianDay(value.julianDay);
        case xbase::Value::Kind::DateTime:
            return std::nullopt;  // rare as a join column: scanned, SQLite compares
        case xbase::Value::Kind::Logical:
            (void)field;
            return LookupKey(value.logical ? "T" : "F");
    }
    return std::nullopt;
}

void buildHash(DbfCursor& cursor, int column) {
    TableSource& source = *cursor.table->source;
    const xbase::FieldDescriptor& field = source.fields()[static_cast<std::size_t>(column)];
    cursor.hash.clear();
    const std::uint32_t count = source.recordCount();
    for (std::uint32_t number = 1; number <= count; ++number) {
        ++cursor.table->state->recordsRead;
        if (!cursor.reader->load(number, true)) continue;
        if (auto key = recordKey(field, cursor.reader->value(column))) {
            cursor.hash[*key].push_back(number);
        }
    }
    cursor.hashedColumn = column;
}

int filter(sqlite3_vtab_cursor* base, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto& cursor = *reinterpret_cast<DbfCursor*>(base);
    DbfTable& table = *cursor.table;
    return guarded(&table.base, [&] {
        TableSource& source = *table.source;
        // Once per statement: the files as they are when the statement runs.
        if (table.refreshedRun != table.state->run) {
            if (!source.refresh()) {
                table.state->staleTables.insert(table.key);
                return failWith(&table.base,
                                fill(translate("localsql", "the table %1 changed its fields while "
                                                           "it was in use"),
                                     {source.name()}));
            }
            table.refreshedRun = table.state->run;
        }
        const Plan plan = static_cast<Plan>(idxNum >> 16);
        const int column = idxNum & 0xFFFF;
        cursor.atEnd = false;
        cursor.scanning = true;
        cursor.count = source.recordCount();
        cursor.current = 1;
        cursor.records.clear();
        cursor.position = 0;

        if (plan == kSeek && argc == 1) {
            const auto& field = source.fields()[static_cast<std::size_t>(column)];
            if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
                cursor.atEnd = true;  // "= NULL" holds for no row
                return SQLITE_OK;
            }
            if (auto value = argumentValue(field, argv[0])) {
                if (auto found = source.seek(column, *value)) {
                    cursor.scanning = false;
                    cursor.records = std::move(*found);
                }
            } else if (isCharacter(field.type) && field.type == 'C' &&
                       sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
                cursor.atEnd = true;  // longer than the field: equals no record
                return SQLITE_OK;
            }
        } else if (plan == kHash && argc == 1) {
            const auto& field = source.fields()[static_cast<std::size_t>(column)];
            if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
                cursor.atEnd = true;
                return SQLITE_OK;
            }
            ++cursor.hashRuns;
            if (cursor.hashRuns >= 2) {
                if (auto key = argumentKey(field.type, argv[0])) {
                    if (cursor.hashedColumn != column) buildHash(cursor, column);
                    cursor.scanning = false;
                    if (auto hit = cursor.hash.find(*key); hit != cursor.hash.end()) {
                        cursor.records = hit->second;
                    }
                }
            }
        }
        settle(cursor);
        return SQLITE_OK;
    });
}

int next(sqlite3_vtab_cursor* base) {
    auto& cursor = *reinterpret_cast<DbfCursor*>(base);
    return guarded(&cursor.table->base, [&] {
        if (cursor.scanning) {
            ++cursor.current;
        } else {
            ++cursor.position;
        }
        settle(cursor);
        return SQLITE_OK;
    });
}

int eof(sqlite3_vtab_cursor* base) {
    return reinterpret_cast<DbfCursor*>(base)->atEnd ? 1 : 0;
}

void resultText(sqlite3_context* context, std::string_view text) {
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int index) {
    auto& cursor = *reinterpret_cast<DbfCursor*>(base);
    return guarded(&cursor.table->base, [&] {
        const auto& field = cursor.table->source->fields()[static_cast<std::size_t>(index)];
        const xbase::Value value = cursor.reader->value(index);
        switch (value.kind) {
            case xbase::Value::Kind::Null:
                sqlite3_result_null(context);
                break;
            case xbase::Value::Kind::Character:
                if (field.type == 'G' || field.type == 'P' || field.type == 'W' ||
                    field.type == 'Q' || (field.flags & 0x04 && field.type == 'M')) {
                    sqlite3_result_blob64(context, value.text.data(), value.text.size(),
                                          SQLITE_TRANSIENT);
                } else {
                    resultText(context, xbase::trimRightBlanks(value.text));
                }
                break;
            case xbase::Value::Kind::Number: {
                if ((field.type == 'N' || field.type == 'F') && cursor.reader->blank(index)) {
                    sqlite3_result_null(context);
                    break;
                }
                const double number = value.number;
                const bool whole = number == std::trunc(number) && std::fabs(number) < 9.0e15;
                if (whole && (field.type == 'I' || field.type == '+' || field.type == '^' ||
                              ((field.type == 'N' || field.type == 'F') && field.decimals == 0))) {
                    sqlite3_result_int64(context, static_cast<sqlite3_int64>(number));
                } else {
                    sqlite3_result_double(context, number);
                }
                break;
            }
            case xbase::Value::Kind::Date:
                if (!plausibleDay(value.julianDay)) {
                    sqlite3_result_null(context);
                } else {
                    resultText(context, isoOfJulianDay(value.julianDay));
                }
                break;
            case xbase::Value::Kind::DateTime: {
                if (!plausibleDay(value.julianDay)) {
                    sqlite3_result_null(context);
                    break;
                }
                const std::int32_t seconds = (value.millis + 500) / 1000;
                char time[16];
                std::snprintf(time, sizeof time, " %02d:%02d:%02d", seconds / 3600 % 24,
                              seconds / 60 % 60, seconds % 60);
                resultText(context, isoOfJulianDay(value.julianDay) + time);
                break;
            }
            case xbase::Value::Kind::Logical:
                if (cursor.reader->blank(index)) {
                    sqlite3_result_null(context);  // never set
                } else {
                    resultText(context, value.logical ? "T" : "F");
                }
                break;
        }
        return SQLITE_OK;
    });
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
    auto& cursor = *reinterpret_cast<DbfCursor*>(base);
    *out = cursor.scanning ? cursor.current : cursor.records[cursor.position];
    return SQLITE_OK;
}

sqlite3_module dbfModule() {
    sqlite3_module module{};
    module.iVersion = 1;
    module.xCreate = connectTable;
    module.xConnect = connectTable;
    module.xBestIndex = bestIndex;
    module.xDisconnect = disconnectTable;
    module.xDestroy = disconnectTable;
    module.xOpen = openCursor;
    module.xClose = closeCursor;
    module.xFilter = filter;
    module.xNext = next;
    module.xEof = eof;
    module.xColumn = column;
    module.xRowid = rowid;
    return module;
}

const sqlite3_module kModule = dbfModule();

}  // namespace

void registerDbfModule(ConnectionState& state) {
    if (sqlite3_create_module_v2(state.db, "dbf", &kModule, &state, nullptr) != SQLITE_OK) {
        throw Error(fill(translate("localsql", "Local SQL: the DBF table module could not be set "
                                               "up (%1)."),
                         {sqlite3_errmsg(state.db)}));
    }
}

}  // namespace zelvo::localsql::detail

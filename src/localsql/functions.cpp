/*
 * Gives one SQLite connection string functions that take one byte as one character, under names
 * SQLite itself uses. registerFunctions passes them to add; SQLite then calls them back with the
 * argument values and takes the answer from the context. They keep no state between calls, so
 * equal arguments give equal results. A callback that returns without setting a result yields
 * NULL, which is how NULL arguments come out as NULL.
 */
#include "localsql/functions.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "common/error.h"
#include "common/translation.h"

namespace zelvo::localsql {

namespace {

// substr(X, Y [, Z]) on bytes, with the argument rules SQLite documents for substr: Y counts
// from 1, a negative Y counts from the right, Y = 0 eats one of Z's characters, a negative Z
// takes the characters before Y.
void substrFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;  // NULL in, NULL out
    }
    // The type is read first because sqlite3_value_text may convert the value in place.
    const bool blob = sqlite3_value_type(argv[0]) == SQLITE_BLOB;
    const unsigned char* data = blob
                                    ? static_cast<const unsigned char*>(sqlite3_value_blob(argv[0]))
                                    : sqlite3_value_text(argv[0]);
    // Asked after the text or blob call, so that a number counts the bytes of its text form: 4 for
    // 12.5.
    const std::int64_t length = sqlite3_value_bytes(argv[0]);
    std::int64_t start = sqlite3_value_int64(argv[1]);
    std::int64_t count = length;
    bool negativeCount = false;
    if (argc == 3) {
        count = sqlite3_value_int64(argv[2]);
        if (count < 0) {
            count = -count;
            negativeCount = true;
        }
    }
    // A start still negative after adding the length lies before the text, and the part out there
    // uses up count: substr('abc', -5, 3) gets start -2, then count 1 and start 0, giving 'a'.
    if (start < 0) {
        start += length;
        if (start < 0) {
            count += start;
            if (count < 0) count = 0;
            start = 0;
        }
    } else if (start > 0) {
        --start;
    } else if (count > 0) {
        --count;
    }
    // count now runs leftwards from start: substr('abcdef', 4, -2) moves start from 3 to 1 and
    // gives 'bc'.
    if (negativeCount) {
        start -= count;
        if (start < 0) {
            count += start;
            start = 0;
        }
    }
    // start is capped first so that length - start cannot fall below zero: substr('abc', 9, 2)
    // ends with start 3, count 0 and an empty text.
    if (start > length) start = length;
    if (start + count > length) count = length - start;
    if (count < 0) count = 0;
    const char* begin = reinterpret_cast<const char*>(data) + start;
    if (blob) {
        sqlite3_result_blob64(context, begin, static_cast<sqlite3_uint64>(count), SQLITE_TRANSIENT);
    } else {
        sqlite3_result_text64(context, data == nullptr ? "" : begin,
                              static_cast<sqlite3_uint64>(count), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
}

void lengthFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    switch (sqlite3_value_type(argv[0])) {
        case SQLITE_NULL:
            return;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            // A number's length is that of its text form, as in SQLite.
            sqlite3_value_text(argv[0]);
            [[fallthrough]];
        default:
            sqlite3_result_int64(context, sqlite3_value_bytes(argv[0]));
    }
}

// Lower and upper case lie 0x20 apart in both ranges (é 0xE9, É 0xC9). 0xF7 is the division sign,
// which would turn into the multiplication sign 0xD7; the letters in the switch do not follow the
// 0x20 distance.
unsigned char upperCp1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    switch (c) {
        case 0x9A:
            return 0x8A;  // š
        case 0x9C:
            return 0x8C;  // œ
        case 0x9E:
            return 0x8E;  // ž
        case 0xFF:
            return 0x9F;  // ÿ
        default:
            return c;
    }
}

// Mirror of upperCp1252: 0xD7 is left out as a sign, and the range stops at 0xDE because 0xDF (ß)
// is already lower case.
unsigned char lowerCp1252(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    switch (c) {
        case 0x8A:
            return 0x9A;
        case 0x8C:
            return 0x9C;
        case 0x8E:
            return 0x9E;
        case 0x9F:
            return 0xFF;
        default:
            return c;
    }
}

// The conversion is a template argument because SQLite takes a plain function pointer; each
// instantiation is one.
template <unsigned char (*convert)(unsigned char)>
void caseFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const unsigned char* text = sqlite3_value_text(argv[0]);
    if (text == nullptr) return;
    std::string result(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    for (char& c : result) c = static_cast<char>(convert(static_cast<unsigned char>(c)));
    sqlite3_result_text64(context, result.data(), result.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// SQLite tells functions apart by name and argument count, so a function with an optional argument
// is added once per count.
void add(sqlite3* db, const char* name, int argc,
         void (*function)(sqlite3_context*, int, sqlite3_value**)) {
    const int rc = sqlite3_create_function_v2(db, name, argc,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                              nullptr, function, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        throw Error(fill(translate("localsql", "Local SQL: the function %1 could not be set up "
                                               "(%2)."),
                         {name, sqlite3_errmsg(db)}));
    }
}

}  // namespace

void registerFunctions(sqlite3* db) {
    add(db, "substr", 2, substrFunction);
    add(db, "substr", 3, substrFunction);
    add(db, "substring", 2, substrFunction);
    add(db, "substring", 3, substrFunction);
    add(db, "length", 1, lengthFunction);
    add(db, "upper", 1, caseFunction<upperCp1252>);
    add(db, "lower", 1, caseFunction<lowerCp1252>);
}

}  // namespace zelvo::localsql

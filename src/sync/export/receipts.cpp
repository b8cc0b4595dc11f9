#include "sync/export/receipts.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "common/cp1252.h"
#include "common/error.h"
#include "common/translation.h"
#include "data/schema.h"
#include "server/error.h"
#include "server/query.h"
#include "server/statement_in_transaction.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zelvo::sync {

namespace {

std::uint64_t fnv1a(std::uint64_t hash, const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string hex16(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string machineName() {
#ifdef _WIN32
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (GetComputerNameA(name, &size)) return std::string(name, size);
    return "?";
#else
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0) return name;
    return "?";
#endif
}

constexpr const char* kReceiptContext = "Could not keep the export receipts on the server";

// The RECEIPTS text of a key mark, and the start of a run mark's: no receipt entry reads so.
constexpr const char* kKeyMark = "key";
constexpr std::string_view kRunMarkPrefix = "run ";

// One receipt row, or a key mark: ORIGIN, TABLE_NAME, FIRST_RECNO, LAST_RECNO, RECEIPTS.
std::string insertRowSql() {
    return std::string("INSERT INTO ") + kReceiptTable +
           " (ORIGIN, TABLE_NAME, FIRST_RECNO, LAST_RECNO, RECEIPTS) VALUES (?, ?, ?, ?, ?)";
}

}  // namespace

std::string recordFingerprint(const xbase::Record& record) {
    const std::vector<std::uint8_t>& bytes = record.bytes();
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const int sinc = record.layout().fieldIndex("ST_SINC");
    if (sinc < 0) return hex16(fnv1a(hash, bytes.data(), bytes.size()));
    const xbase::FieldDescriptor& field = record.layout().fields[static_cast<std::size_t>(sinc)];
    const std::size_t begin = std::min<std::size_t>(field.offset, bytes.size());
    const std::size_t end = std::min<std::size_t>(begin + field.length, bytes.size());
    hash = fnv1a(hash, bytes.data(), begin);
    hash = fnv1a(hash, bytes.data() + end, bytes.size() - end);
    return hex16(hash);
}

std::string receiptOrigin(const std::string& folderPath) {
    std::string text = machineName() + ":" + folderPath;
    // The server keeps Windows-1252; a character it cannot hold becomes '?', which only makes
    // two folders harder to tell apart by eye: the hash below keeps long names apart.
    std::string origin;
    if (auto converted = tryUtf8ToCp1252(text)) {
        origin = *converted;
    } else {
        for (unsigned char c : text) origin += c < 0x80 ? static_cast<char>(c) : '?';
    }
    if (origin.size() > kReceiptOriginLength) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        const std::string tail = "#" + hex16(fnv1a(0xcbf29ce484222325ULL, bytes, text.size()));
        origin = origin.substr(0, kReceiptOriginLength - tail.size()) + tail;
    }
    return origin;
}

Receipts::Receipts(server::Connection& connection, std::string origin)
    : connection_(connection), origin_(std::move(origin)) {}

Receipts::~Receipts() = default;

namespace {

// Entries "<recno>:<fingerprint>" joined by blanks: at most 10 + 1 + 16 + 1 characters each, so
// this many fit the RECEIPTS column (VARCHAR(8000)); more take several rows.
constexpr std::size_t kReceiptsPerRow = 250;

std::string joinReceipts(const std::vector<Receipt>& receipts, std::size_t begin, std::size_t end) {
    std::string text;
    text.reserve((end - begin) * 28);
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin) text += ' ';
        text += std::to_string(receipts[i].recno);
        text += ':';
        text += receipts[i].fingerprint;
    }
    return text;
}

}  // namespace

std::vector<Receipt> parseReceipts(std::string_view table, std::string_view text) {
    std::vector<Receipt> receipts;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view entry = text.substr(at, end - at);
        const std::size_t colon = entry.find(':');
        std::uint64_t recno = 0;
        bool good = colon != std::string_view::npos && colon > 0 && colon <= 10 &&
                    entry.size() - colon - 1 == 16;
        for (std::size_t i = 0; good && i < colon; ++i) {
            good = entry[i] >= '0' && entry[i] <= '9';
            recno = recno * 10 + static_cast<std::uint64_t>(entry[i] - '0');
        }
        for (std::size_t i = colon + 1; good && i < entry.size(); ++i) {
            const char c = entry[i];
            good = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }
        if (!good || recno == 0 || recno > 0xffffffffULL) {
            throw Error(fill(translate("sync", "The server's table %1 holds a damaged receipt of "
                                               "table %2: \"%3\". Check that the local records "
                                               "of that table are on the server, delete that "
                                               "table's rows from %1 and run the export again."),
                             {kReceiptTable, table, entry}));
        }
        receipts.push_back({std::string(table), static_cast<std::uint32_t>(recno),
                            std::string(entry.substr(colon + 1))});
        at = end;
    }
    return receipts;
}

void Receipts::ensureTable() {
    auto exists = [&] {
        server::Query query(connection_);
        query.addSql("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?");
        const server::Value name = std::string(kReceiptTable);
        query.open({&name, 1});
        const bool found = !query.eof();
        query.close();
        return found;
    };
    // The first layout kept one row per record, keyed by RECNO.
    auto oldLayout = [&] {
        server::Query query(connection_);
        query.addSql(
            "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? AND "
            "RDB$FIELD_NAME = 'RECNO'");
        const server::Value name = std::string(kReceiptTable);
        query.open({&name, 1});
        const bool found = !query.eof();
        query.close();
        return found;
    };
    if (exists()) {
        if (!oldLayout()) return;
        server::Query count(connection_);
        count.addSql(std::string("SELECT COUNT(*) FROM ") + kReceiptTable);
        count.open();
        const std::int64_t held = count.field(0).asInteger();
        count.close();
        if (held > 0) {
            throw Error(fill(translate("sync", "The server's table %1 is in the layout of an "
                                               "earlier version of ZELVO Sincronismo and still "
                                               "holds %2 receipt(s) of an export that did not "
                                               "finish. Run the export once more with that "
                                               "earlier version so it settles them, then run "
                                               "this version again."),
                             {kReceiptTable, std::to_string(held)}));
        }
        try {
            server::Query::execute(connection_, std::string("DROP TABLE ") + kReceiptTable);
        } catch (const server::ServerError& error) {
            if (error.isConnectionFailure()) throw;
            if (exists() && oldLayout()) {
                throw Error(fill(translate("sync", "The server's table %1 is in an earlier layout "
                                                   "and could not be replaced: %2\nClose the "
                                                   "other programs using the server database, or "
                                                   "drop that (empty) table as a user allowed to, "
                                                   "and run the export again."),
                                 {kReceiptTable, error.serverMessage()}));
            }
            // Another workstation replaced it a moment ago.
            if (exists()) return;
        }
    }
    try {
        std::string statement = data::receiptTableStatement();
        if (!statement.empty() && statement.back() == ';') statement.pop_back();
        server::Query::execute(connection_, statement);
    } catch (const server::ServerError& error) {
        if (error.isConnectionFailure()) throw;
        // Another workstation may have created it a moment ago.
        if (exists()) return;
        throw Error(fill(translate("sync", "The server database has no table %1 (the export's "
                                           "receipts) and it could not be created: %2\nCreate it "
                                           "with the statement for it in sql/server-schema.sql, "
                                           "or connect as a user allowed to create tables, and "
                                           "run the export again."),
                         {kReceiptTable, error.serverMessage()}));
    }
}

Receipts::Leftovers Receipts::leftovers() {
    server::Query query(connection_);
    query.addSql(std::string("SELECT TABLE_NAME, RECEIPTS FROM ") + kReceiptTable +
                 " WHERE ORIGIN = ?");
    const server::Value origin = origin_;
    query.open({&origin, 1});
    Leftovers found;
    while (!query.eof()) {
        const std::string table = query.field(0).asString();
        const std::string text = query.field(1).asString();
        if (text.starts_with(kRunMarkPrefix)) {
            found.runMarked.push_back({table, text.substr(kRunMarkPrefix.size())});
        } else if (text == kKeyMark) {
            if (std::find(found.keyMarked.begin(), found.keyMarked.end(), table) ==
                found.keyMarked.end())
                found.keyMarked.push_back(table);
        } else {
            std::vector<Receipt> row = parseReceipts(table, text);
            found.receipts.insert(found.receipts.end(), std::make_move_iterator(row.begin()),
                                  std::make_move_iterator(row.end()));
        }
        query.next();
    }
    query.close();
    std::sort(found.receipts.begin(), found.receipts.end(), [](const Receipt& a, const Receipt& b) {
        return a.table != b.table ? a.table < b.table : a.recno < b.recno;
    });
    std::sort(found.keyMarked.begin(), found.keyMarked.end());
    return found;
}

void Receipts::removeAll() {
    const server::Value origin = origin_;
    server::Query::execute(connection_,
                           std::string("DELETE FROM ") + kReceiptTable + " WHERE ORIGIN = ?",
                           {&origin, 1});
}

void Receipts::add(server::Transaction& transaction, std::string_view table,
                   const std::vector<Receipt>& receipts) {
    // Added only, never rewritten until the table's end: a commit then writes the page the new
    // row goes to and nothing else of this table.
    if (!insertRow_) {
        insertRow_ = std::make_unique<server::StatementInTransaction>(connection_, insertRowSql(),
                                                                      kReceiptContext);
    }
    for (std::size_t begin = 0; begin < receipts.size(); begin += kReceiptsPerRow) {
        const std::size_t end = std::min(receipts.size(), begin + kReceiptsPerRow);
        std::uint32_t first = receipts[begin].recno;
        std::uint32_t last = first;
        for (std::size_t i = begin; i < end; ++i) {
            first = std::min(first, receipts[i].recno);
            last = std::max(last, receipts[i].recno);
        }
        const std::vector<server::Value> params = {
            origin_, std::string(table), static_cast<std::int64_t>(first),
            static_cast<std::int64_t>(last), joinReceipts(receipts, begin, end)};
        insertRow_->run(transaction, params);
    }
}

void Receipts::addMark(std::string_view table, std::string text) {
    const std::vector<server::Value> params = {origin_, std::string(table), std::int64_t{0},
                                               std::int64_t{0}, std::move(text)};
    server::Query::execute(connection_, insertRowSql(), params);
}

void Receipts::addKeyMark(std::string_view table) {
    addMark(table, kKeyMark);
}

void Receipts::addRunMark(std::string_view table, std::string_view token) {
    addMark(table, std::string(kRunMarkPrefix) + std::string(token));
}

void Receipts::remove(std::string_view table) {
    const std::vector<server::Value> params = {origin_, std::string(table)};
    server::Query::execute(
        connection_,
        std::string("DELETE FROM ") + kReceiptTable + " WHERE ORIGIN = ? AND TABLE_NAME = ?",
        params);
}

}  // namespace zelvo::sync

#include "sync/export/receipts.h"

#include <cstdio>
#include <string>

#include "common/cp1252.h"
#include "common/error.h"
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
    if (exists()) return;
    try {
        std::string statement = data::receiptTableStatement();
        if (!statement.empty() && statement.back() == ';') statement.pop_back();
        server::Query::execute(connection_, statement);
    } catch (const server::ServerError& error) {
        if (error.isConnectionFailure()) throw;
        // Another workstation may have created it a moment ago.
        if (exists()) return;
        throw Error(
            std::string("The server database has no table ") + kReceiptTable +
            " (the export's receipts) and it could not be created: " + error.serverMessage() +
            "\nCreate it with the statement for it in sql/server-schema.sql, or connect "
            "as a user allowed to create tables, and run the export again.");
    }
}

std::vector<Receipt> Receipts::leftovers() {
    server::Query query(connection_);
    query.addSql(std::string("SELECT TABLE_NAME, RECNO, FINGERPRINT FROM ") + kReceiptTable +
                 " WHERE ORIGIN = ? ORDER BY TABLE_NAME, RECNO");
    const server::Value origin = origin_;
    query.open({&origin, 1});
    std::vector<Receipt> receipts;
    while (!query.eof()) {
        Receipt receipt;
        receipt.table = query.field(0).asString();
        receipt.recno = static_cast<std::uint32_t>(query.field(1).asInteger());
        receipt.fingerprint = query.field(2).asString();
        receipts.push_back(std::move(receipt));
        query.next();
    }
    query.close();
    return receipts;
}

void Receipts::removeAll() {
    const server::Value origin = origin_;
    server::Query::execute(connection_,
                           std::string("DELETE FROM ") + kReceiptTable + " WHERE ORIGIN = ?",
                           {&origin, 1});
}

void Receipts::write(server::Transaction& transaction, std::string_view table,
                     const std::vector<Receipt>& added, std::uint32_t removeFirst,
                     std::uint32_t removeLast) {
    if (added.empty() && removeLast == 0) return;
    // One block per batch: a single round trip to the server however many rows it holds.
    std::string declarations =
        "O VARCHAR(" + std::to_string(kReceiptOriginLength) + ") = ?, T VARCHAR(31) = ?";
    std::string body;
    std::vector<server::Value> params = {origin_, std::string(table)};
    for (std::size_t i = 0; i < added.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        declarations += ", R" + n + " INTEGER = ?, F" + n + " CHAR(16) = ?";
        body += std::string("  INSERT INTO ") + kReceiptTable +
                " (ORIGIN, TABLE_NAME, RECNO, FINGERPRINT) VALUES (:O, :T, :R" + n + ", :F" + n +
                ");\n";
        params.emplace_back(static_cast<std::int64_t>(added[i].recno));
        params.emplace_back(added[i].fingerprint);
    }
    if (removeLast != 0) {
        declarations += ", LO INTEGER = ?, HI INTEGER = ?";
        body += std::string("  DELETE FROM ") + kReceiptTable +
                " WHERE ORIGIN = :O AND TABLE_NAME = :T AND RECNO BETWEEN :LO AND :HI;\n";
        params.emplace_back(static_cast<std::int64_t>(removeFirst));
        params.emplace_back(static_cast<std::int64_t>(removeLast));
    }
    std::unique_ptr<server::StatementInTransaction>& block =
        blocks_[{added.size(), removeLast != 0}];
    if (!block) {
        block = std::make_unique<server::StatementInTransaction>(
            connection_, "EXECUTE BLOCK (" + declarations + ")\nAS\nBEGIN\n" + body + "END",
            kReceiptContext);
    }
    block->run(transaction, params);
}

void Receipts::remove(std::string_view table, std::uint32_t first, std::uint32_t last) {
    const std::vector<server::Value> params = {origin_, std::string(table),
                                               static_cast<std::int64_t>(first),
                                               static_cast<std::int64_t>(last)};
    server::Query::execute(connection_,
                           std::string("DELETE FROM ") + kReceiptTable +
                               " WHERE ORIGIN = ? AND TABLE_NAME = ? AND RECNO BETWEEN ? AND ?",
                           params);
}

}  // namespace zelvo::sync

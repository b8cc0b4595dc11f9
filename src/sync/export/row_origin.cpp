#include "sync/export/row_origin.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "common/sql_quote.h"
#include "server/query.h"

namespace zelvo::sync {

namespace {

constexpr std::size_t kTokenLength = 16;
constexpr std::size_t kFingerprintLength = 16;

bool isHex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return !text.empty();
}

}  // namespace

std::string newRunToken() {
    // Random, and mixed with the clock in case the platform's random device is a fixed one.
    std::random_device device;
    std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    value ^= static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() * 0x9e3779b97f4a7c15ULL);
    char text[kTokenLength + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string rowOrigin(std::string_view token, std::uint32_t recno, std::string_view fingerprint) {
    std::string text(token);
    text += ':';
    text += std::to_string(recno);
    text += ':';
    text += fingerprint;
    return text;
}

std::optional<Receipt> parseRowOrigin(std::string_view table, std::string_view token,
                                      std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.size() <= token.size() + 1 || text.substr(0, token.size()) != token ||
        text[token.size()] != ':')
        return std::nullopt;
    text.remove_prefix(token.size() + 1);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 10) return std::nullopt;
    std::uint64_t recno = 0;
    for (char c : text.substr(0, colon)) {
        if (c < '0' || c > '9') return std::nullopt;
        recno = recno * 10 + static_cast<std::uint64_t>(c - '0');
    }
    const std::string_view fingerprint = text.substr(colon + 1);
    if (recno == 0 || recno > 0xffffffffULL || fingerprint.size() != kFingerprintLength ||
        !isHex(fingerprint))
        return std::nullopt;
    return Receipt{std::string(table), static_cast<std::uint32_t>(recno), std::string(fingerprint)};
}

bool keepsRowOrigins(server::Connection& connection, const data::ServerTable& table) {
    if (!table.originColumn) return false;
    server::Query query(connection);
    query.addSql(
        "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? AND RDB$FIELD_NAME = ?");
    const server::Value params[] = {table.name, *table.originColumn};
    query.open(params);
    const bool found = !query.eof();
    query.close();
    return found;
}

std::vector<Receipt> rowsOfRun(server::Connection& connection, const data::ServerTable& table,
                               std::string_view localTable, std::string_view token) {
    std::vector<Receipt> receipts;
    if (!table.originColumn) return receipts;
    // No index on the column: a stopped run is rare, and an index would cost every commit.
    server::Query query(connection);
    query.addSql("SELECT " + quoteSqlName(*table.originColumn) + " FROM " +
                 quoteSqlName(table.name) + " WHERE " + quoteSqlName(*table.originColumn) +
                 " STARTING WITH ?");
    const server::Value prefix = std::string(token) + ":";
    query.open({&prefix, 1});
    for (; !query.eof(); query.next()) {
        if (auto receipt = parseRowOrigin(localTable, token, query.field(0).asString()))
            receipts.push_back(std::move(*receipt));
    }
    query.close();
    return receipts;
}

}  // namespace zelvo::sync

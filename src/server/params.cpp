/*
 * Keeps the connection's settings as an ordered list and converts between a database string and
 * its host and path. Changes to the list go through set, which looks the name up with find before
 * it adds, so a name has at most one entry.
 */
#include "server/params.h"

#include <algorithm>

#include "common/build_settings.h"
#include "common/text.h"

namespace zelvo::server {

// Entries go through set one at a time, so when two names differ only in case the later one wins.
ConnectionParams::ConnectionParams(std::initializer_list<Entry> entries) {
    for (const auto& [name, value] : entries) set(name, value);
}

ConnectionParams ConnectionParams::defaults() {
    // The host goes into both Database and HostName; a later set() on one does not update the
    // other.
    const std::string host = zelvo::build::kDefaultHost;
    // Stored order of the data module's connection; the driver name is kept for the
    // configuration's sake only: this layer always talks to Firebird directly.
    return ConnectionParams{
        {"DriverName", "InterXpress for firebird"},
        {"BlobSize", "-1"},
        {"Database", databaseString(host, "/firebird/rarerezirided.eve")},
        {"ErrorResourceFile", ""},
        {"HostName", host},
        {"LocaleCode", "0000"},
        {"Password", zelvo::build::kDefaultPassword},
        {"User_Name", "doriduzirarov"},
        {"Compressed", "False"},
        {"Encrypted", "False"},
    };
}

std::vector<ConnectionParams::Entry>::iterator ConnectionParams::find(std::string_view name) {
    return std::ranges::find_if(entries_,
                                [&](const Entry& e) { return equalsIgnoringCase(e.first, name); });
}

std::vector<ConnectionParams::Entry>::const_iterator ConnectionParams::find(
    std::string_view name) const {
    return std::ranges::find_if(entries_,
                                [&](const Entry& e) { return equalsIgnoringCase(e.first, name); });
}

void ConnectionParams::set(std::string_view name, std::string_view value) {
    // A replaced entry keeps its place but takes the spelling of the name given now.
    auto it = find(name);
    if (value.empty()) {
        if (it != entries_.end()) entries_.erase(it);
    } else if (it != entries_.end()) {
        *it = Entry(std::string(name), std::string(value));
    } else {
        entries_.emplace_back(std::string(name), std::string(value));
    }
}

std::string ConnectionParams::value(std::string_view name) const {
    auto it = find(name);
    return it == entries_.end() ? std::string() : it->second;
}

bool ConnectionParams::contains(std::string_view name) const {
    return find(name) != entries_.end();
}

std::string databaseString(std::string_view host, std::string_view path) {
    if (host.empty()) return std::string(path);
    std::string result(host);
    result += ':';
    result += path;
    return result;
}

// Splits at the first colon: "srv:C:\dados" gives host "srv" and path "C:\dados". In "C:\dados"
// the colon is at position 1, below 2, so the whole text is the path; a host of one letter
// therefore cannot be told from a drive.
DatabaseLocation splitDatabaseString(std::string_view database) {
    auto colon = database.find(':');
    if (colon == std::string_view::npos || colon < 2) return {{}, std::string(database)};
    return {std::string(database.substr(0, colon)), std::string(database.substr(colon + 1))};
}

}  // namespace zelvo::server

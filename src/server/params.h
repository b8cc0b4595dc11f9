// The server connection's parameter list: name=value entries in order, names matched without
// regard to case. Setting a name replaces the value of its entry (in place), or appends a new
// entry; setting an empty value removes the entry, so the driver receives none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::server {

class ConnectionParams {
  public:
    using Entry = std::pair<std::string, std::string>;

    ConnectionParams() = default;
    ConnectionParams(std::initializer_list<Entry> entries);

    // The list a new connection starts with: DriverName, BlobSize, Database, ErrorResourceFile,
    // HostName, LocaleCode, Password, User_Name, Compressed, Encrypted. The host is the build's
    // default host; the password entry is absent unless the build gives a default password;
    // an empty value means no entry.
    static ConnectionParams defaults();

    void set(std::string_view name, std::string_view value);
    // The value of `name`, empty when there is no entry.
    std::string value(std::string_view name) const;
    bool contains(std::string_view name) const;

    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry>::iterator find(std::string_view name);
    std::vector<Entry>::const_iterator find(std::string_view name) const;

    std::vector<Entry> entries_;
};

// The text that names a database for a connection: host, ":", path; or the path alone when the
// host is empty, which opens the file with the embedded engine.
std::string databaseString(std::string_view host, std::string_view path);

// The other way round: a database string split into host and path. A single letter before the
// colon is a Windows drive ("C:\dados\zelvo.fdb"), not a host.
struct DatabaseLocation {
    std::string host;  // empty for the embedded engine
    std::string path;
};
DatabaseLocation splitDatabaseString(std::string_view database);

}  // namespace zelvo::server

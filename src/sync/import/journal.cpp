#include "sync/import/journal.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/translation.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/locking.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace zelvo::sync {

namespace {

constexpr char kHex[] = "0123456789abcdef";

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string hex64(std::uint64_t value) {
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kHex[value & 0xF];
        value >>= 4;
    }
    return text;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text, int base = 10) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseSigned(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string encodeValue(const server::Value& value) {
    if (const auto* s = std::get_if<std::string>(&value)) {
        std::string out = "S";
        for (unsigned char c : *s) {
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        return out;
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) return "I" + std::to_string(*i);
    if (const auto* d = std::get_if<server::Decimal>(&value))
        return "N" + std::to_string(d->units) + "/" + std::to_string(d->scale);
    if (const auto* t = std::get_if<Date>(&value)) return "T" + formatDtos(*t);
    if (const auto* f = std::get_if<double>(&value)) {
        // A floating key is not expected; its exact bits are kept all the same.
        std::uint64_t bits = 0;
        std::memcpy(&bits, f, sizeof bits);
        return "F" + hex64(bits);
    }
    return "0";
}

std::optional<server::Value> decodeValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const char kind = text.front();
    text.remove_prefix(1);
    switch (kind) {
        case '0':
            if (!text.empty()) return std::nullopt;
            return server::Value{};
        case 'S': {
            if (text.size() % 2 != 0) return std::nullopt;
            std::string bytes;
            for (std::size_t i = 0; i < text.size(); i += 2) {
                auto byte = parseUnsigned(text.substr(i, 2), 16);
                if (!byte) return std::nullopt;
                bytes += static_cast<char>(*byte);
            }
            return server::Value{bytes};
        }
        case 'I': {
            auto v = parseSigned(text);
            if (!v) return std::nullopt;
            return server::Value{*v};
        }
        case 'N': {
            auto slash = text.find('/');
            if (slash == std::string_view::npos) return std::nullopt;
            auto units = parseSigned(text.substr(0, slash));
            auto scale = parseUnsigned(text.substr(slash + 1));
            if (!units || !scale || *scale > 18) return std::nullopt;
            return server::Value{server::Decimal{*units, static_cast<int>(*scale)}};
        }
        case 'T': {
            auto date = parseDtos(text);
            if (!date) return std::nullopt;
            return server::Value{*date};
        }
        case 'F': {
            auto bits = parseUnsigned(text, 16);
            if (!bits || text.size() != 16) return std::nullopt;
            double f = 0;
            std::memcpy(&f, &*bits, sizeof f);
            return server::Value{f};
        }
        default:
            return std::nullopt;
    }
}

bool plainName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c <= ' ' || c == '=' || c == '#' || c >= 0x7F) return false;
    }
    return true;
}

std::string sealed(std::string line) {
    line += "\t#" + hex64(fnv1a(line)) + "\n";
    return line;
}

std::string entryLine(const JournalEntry& e) {
    std::string line = "A\t" + std::to_string(e.id) + "\t" + e.serverTable + "\t" + e.localTable +
                       "\t" + std::to_string(e.countBefore) + "\t" + hex64(e.fingerprint);
    for (std::size_t i = 0; i < e.key.size(); ++i) {
        line += "\t" + e.keyColumns[i] + "=" + encodeValue(e.key[i]);
    }
    return sealed(std::move(line));
}

std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// One parsed line: an entry, or the id of a finished one.
struct Parsed {
    bool add = false;
    JournalEntry entry;
    std::uint64_t removed = 0;
};

std::optional<Parsed> parseLine(std::string_view line) {
    auto hash = line.rfind("\t#");
    if (hash == std::string_view::npos) return std::nullopt;
    auto sum = parseUnsigned(line.substr(hash + 2), 16);
    if (!sum || line.size() - hash - 2 != 16 || *sum != fnv1a(line.substr(0, hash)))
        return std::nullopt;
    auto fields = splitTabs(line.substr(0, hash));
    Parsed parsed;
    if (fields[0] == "D" && fields.size() == 2) {
        auto id = parseUnsigned(fields[1]);
        if (!id) return std::nullopt;
        parsed.removed = *id;
        return parsed;
    }
    if (fields[0] != "A" || fields.size() < 6) return std::nullopt;
    parsed.add = true;
    JournalEntry& e = parsed.entry;
    auto id = parseUnsigned(fields[1]);
    auto count = parseUnsigned(fields[4]);
    auto fingerprint = parseUnsigned(fields[5], 16);
    if (!id || !count || *count > 0xFFFFFFFFull || !fingerprint) return std::nullopt;
    e.id = *id;
    e.serverTable = fields[2];
    e.localTable = fields[3];
    e.countBefore = static_cast<std::uint32_t>(*count);
    e.fingerprint = *fingerprint;
    if (!plainName(e.serverTable) || !plainName(e.localTable)) return std::nullopt;
    for (std::size_t i = 6; i < fields.size(); ++i) {
        auto eq = fields[i].find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        auto value = decodeValue(fields[i].substr(eq + 1));
        if (!value) return std::nullopt;
        e.keyColumns.emplace_back(fields[i].substr(0, eq));
        e.key.push_back(std::move(*value));
    }
    return parsed;
}

[[noreturn]] void ioFailure(const std::filesystem::path& path, const std::string& what) {
    throw Error(fill(translate("sync", "The import journal %1 could not be %2 (%3): check that "
                                       "the company folder can be written and the disk is not "
                                       "full."),
                     {path.string(), what, std::strerror(errno)}));
}

}  // namespace

std::string keyText(const std::vector<std::string>& columns,
                    const std::vector<server::Value>& values) {
    std::string text;
    for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
        if (!text.empty()) text += ", ";
        text += columns[i] + "=" + server::toText(values[i]);
    }
    return text;
}

std::string ImportJournal::rowKey(std::string_view serverTable,
                                  const std::vector<server::Value>& key) {
    std::string text(serverTable);
    for (const server::Value& v : key) {
        text += '\t';
        text += encodeValue(v);
    }
    return text;
}

ImportJournal::ImportJournal(const std::filesystem::path& folder)
    : path_(folder / kJournalFileName) {
#ifdef _WIN32
    fd_ = ::_wopen(path_.c_str(), _O_RDWR | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd_ < 0) ioFailure(path_, translate("sync", "opened"));
    if (::_locking(fd_, _LK_NBLCK, 1) != 0) {
        ::_close(fd_);
        fd_ = -1;
        throw Error(fill(translate("sync", "Another import is running on the company folder %1 "
                                           "(its journal %2 is in use); wait for it to end."),
                         {folder.string(), path_.string()}));
    }
#else
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) ioFailure(path_, translate("sync", "opened"));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
        throw Error(fill(translate("sync", "Another import is running on the company folder %1 "
                                           "(its journal %2 is in use); wait for it to end."),
                         {folder.string(), path_.string()}));
    }
#endif
    try {
        load();
    } catch (...) {
#ifdef _WIN32
        ::_close(fd_);
#else
        ::close(fd_);
#endif
        fd_ = -1;
        throw;
    }
}

ImportJournal::~ImportJournal() {
    if (fd_ < 0) return;
    // A journal with nothing left to settle is removed, leaving the company folder as the
    // accounting program knows it. Removed while still locked, so no other import is using it.
    std::error_code ignored;
    if (entries_.empty()) std::filesystem::remove(path_, ignored);
#ifdef _WIN32
    ::_close(fd_);
#else
    ::close(fd_);  // releases the lock
#endif
}

void ImportJournal::load() {
    std::string content;
    {
        char buffer[65536];
        std::uint64_t offset = 0;
        for (;;) {
#ifdef _WIN32
            ::_lseeki64(fd_, static_cast<long long>(offset), SEEK_SET);
            int n = ::_read(fd_, buffer, sizeof buffer);
#else
            ssize_t n = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(offset));
#endif
            if (n < 0) ioFailure(path_, translate("sync", "read"));
            if (n == 0) break;
            content.append(buffer, static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
        }
    }

    std::size_t pos = 0, valid = 0, lineNumber = 0;
    std::optional<std::size_t> damagedAt;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        ++lineNumber;
        if (end == std::string::npos) {
            // A last line without its end: the write of it never finished.
            if (!damagedAt) damagedAt = lineNumber;
            break;
        }
        auto parsed = parseLine(std::string_view(content).substr(pos, end - pos));
        if (!parsed) {
            if (!damagedAt) damagedAt = lineNumber;
        } else if (damagedAt) {
            throw Error(fill(translate("sync", "The import journal %1 is damaged at line %2. The "
                                               "previous import cannot be checked: compare the "
                                               "last records of the company's tables with the "
                                               "server, then delete this file."),
                             {path_.string(), std::to_string(*damagedAt)}));
        } else {
            ++lines_;
            if (parsed->add) {
                JournalEntry& e = parsed->entry;
                nextId_ = std::max(nextId_, e.id + 1);
                byRow_[rowKey(e.serverTable, e.key)].push_back(e.id);
                entries_[e.id] = std::move(e);
            } else {
                auto it = entries_.find(parsed->removed);
                if (it != entries_.end()) {
                    auto& ids = byRow_[rowKey(it->second.serverTable, it->second.key)];
                    std::erase(ids, it->first);
                    entries_.erase(it);
                }
            }
            valid = end + 1;
        }
        pos = end + 1;
    }
    if (valid < content.size()) {
        // Drop the torn end so that the next lines follow whole ones.
#ifdef _WIN32
        if (::_chsize_s(fd_, static_cast<long long>(valid)) != 0) ioFailure(path_, translate("sync", "repaired"));
#else
        if (::ftruncate(fd_, static_cast<off_t>(valid)) != 0) ioFailure(path_, translate("sync", "repaired"));
#endif
    }
    if (entries_.empty() && lines_ > 0) truncateToEmpty();
}

void ImportJournal::writeLines(const std::string& text, bool durable) {
    std::size_t done = 0;
    while (done < text.size()) {
#ifdef _WIN32
        int n = ::_write(fd_, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
        ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n <= 0) ioFailure(path_, translate("sync", "written"));
        done += static_cast<std::size_t>(n);
    }
    if (!durable) return;
#ifdef _WIN32
    if (::_commit(fd_) != 0) ioFailure(path_, translate("sync", "written to disk"));
#elif defined(__APPLE__)
    if (::fsync(fd_) != 0) ioFailure(path_, translate("sync", "written to disk"));
#else
    if (::fdatasync(fd_) != 0) ioFailure(path_, translate("sync", "written to disk"));
#endif
}

void ImportJournal::truncateToEmpty() {
#ifdef _WIN32
    if (::_chsize_s(fd_, 0) != 0) ioFailure(path_, "emptied");
#else
    if (::ftruncate(fd_, 0) != 0) ioFailure(path_, "emptied");
#endif
    lines_ = 0;
}

void ImportJournal::add(std::vector<JournalEntry>& batch) {
    if (batch.empty()) return;
    std::string text;
    for (JournalEntry& e : batch) {
        if (!plainName(e.serverTable) || !plainName(e.localTable) ||
            e.keyColumns.size() != e.key.size()) {
            throw Error(fill(translate("sync", "An import journal entry for table %1 is "
                                               "malformed; this is a program fault."),
                             {e.serverTable}));
        }
        for (const std::string& column : e.keyColumns) {
            if (!plainName(column))
                throw Error("Table " + e.serverTable + " has a key column name (" + column +
                            ") the import journal cannot store.");
        }
        e.id = nextId_++;
        text += entryLine(e);
    }
    writeLines(text, true);
    lines_ += batch.size();
    for (const JournalEntry& e : batch) {
        byRow_[rowKey(e.serverTable, e.key)].push_back(e.id);
        entries_[e.id] = e;
    }
}

void ImportJournal::remove(const std::vector<std::uint64_t>& ids) {
    std::string text;
    std::size_t count = 0;
    for (std::uint64_t id : ids) {
        auto it = entries_.find(id);
        if (it == entries_.end()) continue;
        text += sealed("D\t" + std::to_string(id));
        auto row = byRow_.find(rowKey(it->second.serverTable, it->second.key));
        if (row != byRow_.end()) {
            std::erase(row->second, id);
            if (row->second.empty()) byRow_.erase(row);
        }
        entries_.erase(it);
        ++count;
    }
    if (count == 0) return;
    if (entries_.empty()) {
        truncateToEmpty();
        return;
    }
    writeLines(text, false);
    lines_ += count;
}

void ImportJournal::setConfirmed(std::uint64_t id) {
    auto it = entries_.find(id);
    if (it != entries_.end()) it->second.confirmed = true;
}

std::vector<const JournalEntry*> ImportJournal::find(std::string_view serverTable,
                                                     const std::vector<server::Value>& key) const {
    std::vector<const JournalEntry*> found;
    auto row = byRow_.find(rowKey(serverTable, key));
    if (row == byRow_.end()) return found;
    for (std::uint64_t id : row->second) {
        auto it = entries_.find(id);
        if (it != entries_.end()) found.push_back(&it->second);
    }
    return found;
}

void ImportJournal::compact() {
    if (entries_.empty()) {
        if (lines_ > 0) truncateToEmpty();
        return;
    }
    if (lines_ < 2 * entries_.size() + 1000) return;
    std::string text;
    for (const auto& [id, e] : entries_) text += entryLine(e);
    writeFileAtomically(path_, text);
    // The new file replaced the locked one: lock it and leave the old one.
#ifdef _WIN32
    int fd = ::_wopen(path_.c_str(), _O_RDWR | _O_APPEND | _O_BINARY);
    if (fd < 0) ioFailure(path_, "reopened");
    if (::_locking(fd, _LK_NBLCK, 1) != 0) {
        ::_close(fd);
        ioFailure(path_, "locked again");
    }
    ::_close(fd_);
#else
    int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) ioFailure(path_, "reopened");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        ioFailure(path_, "locked again");
    }
    ::close(fd_);
#endif
    fd_ = fd;
    lines_ = entries_.size();
}

}  // namespace zelvo::sync

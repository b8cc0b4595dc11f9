// The import journal: which waiting server rows an import is about to append to which local
// table. It lives in the company data folder as "ZELVOSYNC.JNL", so that a run stopped anywhere
// (an error, the program killed, the machine losing power) lets the next run tell the rows that
// already reached a local table from those that did not, and never append one twice.
//
// File format: one line per record, Windows-1252 bytes, fields separated by a tab, the last
// field a checksum of the others ("#" and 16 hex digits of FNV-1a 64). Lines:
//   A  id  server-table  local-table  count-before  fingerprint  key-column=value ...
//        an entry: the row with this key is about to be appended to the local table, whose
//        record count was count-before; the new record's copied fields hash to fingerprint
//   D  id
//        the entry is finished (its server mark is committed, or the row proved absent)
// Values are typed: "S" and hex bytes (text), "I" and digits (whole number), "N" units "/"
// scale (exact decimal), "T" yyyyMMdd (date), "0" (null).
//
// Entries ("A") are forced to disk before the records they announce are written; removals
// ("D") are not, since a lost removal only makes the next run check the row again and find it
// marked or present. A torn last line (the machine stopped while writing it) is dropped on
// reading; a damaged line followed by good ones means the file was damaged otherwise and is
// refused. When no entry is left the file is emptied, and removed when the journal is closed.
//
// The file is locked while a journal object holds it: two imports into one company folder at
// once would download the same rows twice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/value.h"

namespace zelvo::sync {

inline constexpr char kJournalFileName[] = "ZELVOSYNC.JNL";

struct JournalEntry {
    std::uint64_t id = 0;           // given by the journal
    std::string serverTable;        // "SIBAN01"
    std::string localTable;         // "SIBAN02"
    std::uint32_t countBefore = 0;  // local record count before the batch was appended
    std::uint64_t fingerprint = 0;  // of the copied fields of the local record
    std::vector<std::string> keyColumns;
    std::vector<server::Value> key;
    // Known to be in the local table (kept in memory only: after a restart every entry is
    // checked again).
    bool confirmed = false;
};

// "CODIGO_CLI=00012, ..." as the server layer names a refused row.
std::string keyText(const std::vector<std::string>& columns,
                    const std::vector<server::Value>& values);

class ImportJournal {
  public:
    // Opens the journal of `folder`, creating an empty one when there is none, locks it and
    // reads its entries. Throws zelvo::Error naming the file when it cannot be opened or
    // locked (another import runs on this company folder) or is damaged.
    explicit ImportJournal(const std::filesystem::path& folder);
    ~ImportJournal();
    ImportJournal(const ImportJournal&) = delete;
    ImportJournal& operator=(const ImportJournal&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Live entries by id.
    const std::map<std::uint64_t, JournalEntry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

    // Gives the entries their ids, writes them and forces them to disk before returning.
    void add(std::vector<JournalEntry>& batch);

    // Finishes entries. Not forced to disk (see above). Unknown ids are ignored.
    void remove(const std::vector<std::uint64_t>& ids);

    void setConfirmed(std::uint64_t id);

    // The live entries for a server row (by table and key), whatever their local table.
    std::vector<const JournalEntry*> find(std::string_view serverTable,
                                          const std::vector<server::Value>& key) const;

    // Rewrites the file with only the live entries when finished lines have piled up, so that
    // a journal that never empties (a mark the server keeps refusing) does not grow forever.
    void compact();

  private:
    void load();
    void writeLines(const std::string& text, bool durable);
    void truncateToEmpty();
    static std::string rowKey(std::string_view serverTable, const std::vector<server::Value>& key);

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t nextId_ = 1;
    std::uint64_t lines_ = 0;  // lines in the file now
    std::map<std::uint64_t, JournalEntry> entries_;
    std::unordered_map<std::string, std::vector<std::uint64_t>> byRow_;
};

}  // namespace zelvo::sync

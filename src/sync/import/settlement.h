// The start of every import: the journal entries an interrupted run left behind are checked
// before anything is downloaded.
//
// For each entry the local table is searched, among the records appended after the entry's
// record count, for one whose copied fields have the entry's fingerprint (each record answers
// for one entry). Then, per server row:
//   - found in the last local table the row goes to (the one whose pass marks it): the row is
//     marked "S" on the server by its key and its entries are finished; a mark the server
//     refuses is reported and the entries stay, so no later download appends the row again;
//   - found in an earlier local table only (SIBAN02, before the marking pass into SIBAN13):
//     that entry stays, so the next first pass does not append the row again, until the marking
//     pass marks the row (or finds it no longer waiting); the rest are finished;
//   - not found: the row never reached the table; its entry is finished and the row, still
//     waiting, is downloaded as usual.
// Surviving entries are known present (confirmed) for the downloads of this run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "server/connection.h"
#include "server/table_buffer.h"
#include "sync/import/journal.h"

namespace zelvo::sync {

struct Settlement {
    std::size_t marked = 0;  // rows found locally and now marked on the server
    std::size_t kept = 0;    // entries kept (first of two local tables, or mark refused)
    std::size_t absent = 0;  // entries whose row never reached its local table
};

// Throws zelvo::Error when an entry names a table the program does not know (the file was
// edited), a local table cannot be read, or the server cannot be reached.
Settlement settleJournal(ImportJournal& journal, server::Connection& server,
                         const std::filesystem::path& folder,
                         std::vector<server::Refusal>& refused);

}  // namespace zelvo::sync

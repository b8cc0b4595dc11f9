#include "sync/import/settlement.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "common/error.h"
#include "common/sql_quote.h"
#include "common/text.h"
#include "common/translation.h"
#include "data/catalogue.h"
#include "server/error.h"
#include "server/query.h"
#include "sync/failpoint.h"
#include "sync/import/field_rules.h"
#include "xbase/index_tools.h"
#include "xbase/table.h"

namespace zelvo::sync {

namespace {

// Where an entry's row goes, checked against the catalogue: the journal is a file anyone can
// edit, and its names end up in SQL texts.
struct Target {
    const data::ServerTable* server = nullptr;
    std::string local;  // local table name
    bool last = false;  // the local table whose pass marks the row
};

Target targetOf(const JournalEntry& e, const std::filesystem::path& journal) {
    auto unknown = [&](const std::string& what) {
        return Error(fill(translate("sync", "The import journal %1 names %2, which this program "
                                            "does not import. The file was not written by this "
                                            "program: compare the last records of the company's "
                                            "tables with the server, then delete the file."),
                          {journal.string(), what}));
    };
    Target target;
    target.server = data::findServerTable(e.serverTable);
    if (target.server == nullptr) throw unknown(fill(translate("sync", "the server table %1"), {e.serverTable}));
    const auto& locals = target.server->importLocalTables;
    for (std::size_t i = 0; i < locals.size(); ++i) {
        const data::LocalTable* local = data::findLocalTable(locals[i]);
        if (local != nullptr && equalsIgnoringCase(local->tableName, e.localTable)) {
            target.local = local->tableName;
            target.last = i + 1 == locals.size();
        }
    }
    if (target.local.empty())
        throw unknown(fill(translate("sync", "the local table %1 for %2"), {e.localTable, e.serverTable}));
    if (e.keyColumns.empty()) throw unknown(fill(translate("sync", "a row of %1 without its key"), {e.serverTable}));
    for (const std::string& column : e.keyColumns) {
        const bool known = target.server->findColumn(column) != nullptr ||
                           (target.server->identityColumn &&
                            equalsIgnoringCase(*target.server->identityColumn, column));
        if (!known) throw unknown(fill(translate("sync", "the key column %1 of %2"), {column, e.serverTable}));
    }
    return target;
}

std::string whereKey(const JournalEntry& e) {
    std::string where;
    for (const std::string& column : e.keyColumns) {
        if (!where.empty()) where += " AND ";
        where += quoteSqlName(column) + " = ?";
    }
    return where;
}

// The ids of the entries whose records are in their local tables.
std::set<std::uint64_t> presentEntries(const ImportJournal& journal,
                                       const std::map<std::uint64_t, Target>& targets,
                                       const std::filesystem::path& folder) {
    std::map<std::string, std::vector<const JournalEntry*>> byLocal;
    for (const auto& [id, e] : journal.entries()) byLocal[targets.at(id).local].push_back(&e);

    std::set<std::uint64_t> present;
    for (auto& [localName, entries] : byLocal) {
        xbase::TableOptions options;
        options.mode = xbase::OpenMode::ReadOnly;
        xbase::Table table(folder, localName, options);
        table.open();

        const data::ServerTable& serverTable = *targets.at(entries.front()->id).server;
        std::vector<std::string> serverFields;
        for (const data::Column& c : serverTable.columns) serverFields.push_back(c.name);
        const int controle =
            equalsIgnoringCase(serverTable.name, "CTLANCAM") ? kControleLancamentos : 0;
        const auto fields = fingerprintFields(
            fieldRules(serverFields, table.layout(), localName, controle), table.layout());

        std::ranges::sort(entries, [](const JournalEntry* a, const JournalEntry* b) {
            return a->countBefore != b->countBefore ? a->countBefore < b->countBefore
                                                    : a->id < b->id;
        });
        const std::uint32_t from = entries.front()->countBefore + 1;
        const std::uint32_t count = table.recordCount();
        std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> records;
        for (std::uint32_t n = from; n <= count; ++n)
            records[recordFingerprint(table.readRecord(n), fields)].push_back(n);

        // Each record answers for one entry: rows with equal copied fields count one by one.
        std::set<std::uint32_t> used;
        for (const JournalEntry* e : entries) {
            auto it = records.find(e->fingerprint);
            if (it == records.end()) continue;
            for (std::uint32_t n : it->second) {
                if (n > e->countBefore && !used.contains(n)) {
                    used.insert(n);
                    present.insert(e->id);
                    break;
                }
            }
        }
        table.close();
    }
    return present;
}

// A run stopped inside a batch of appends leaves records that the index files do not list
// yet. The table's index files are checked and, when entries are missing, rebuilt from the
// records; a crash while rebuilding leaves the journal as it was, so the next run does it again.
void repairIndexes(const std::filesystem::path& folder, const std::string& tableName) {
    const data::LocalTable* local = data::findLocalTable(tableName);
    if (local == nullptr) return;
    const std::filesystem::path table = folder / (local->tableName + ".dbf");
    std::vector<std::filesystem::path> named;
    for (const std::string& file : local->indexFiles) named.push_back(folder / (file + ".cdx"));
    if (named.empty()) {
        // A table kept without any index file has no entries to miss.
        xbase::TableOptions options;
        options.mode = xbase::OpenMode::ReadOnly;
        xbase::Table dbf(folder, local->tableName, options);
        dbf.open();
        if (!dbf.layout().hasStructuralIndex()) return;
    }
    if (xbase::checkTableIndexes(table, named).empty()) return;
    if (!named.empty()) xbase::reindexTable(table, named);
    // Faults left after that are in the structural index.
    if (!xbase::checkTableIndexes(table, named).empty()) xbase::reindexTable(table, {});
}

}  // namespace

Settlement settleJournal(ImportJournal& journal, server::Connection& server,
                         const std::filesystem::path& folder,
                         std::vector<server::Refusal>& refused) {
    Settlement out;
    if (journal.empty()) return out;

    std::map<std::uint64_t, Target> targets;
    for (const auto& [id, e] : journal.entries()) targets[id] = targetOf(e, journal.path());
    const std::set<std::uint64_t> present = presentEntries(journal, targets, folder);
    std::set<std::string> appendedTo;
    for (const auto& [id, target] : targets) appendedTo.insert(target.local);
    for (const std::string& table : appendedTo) repairIndexes(folder, table);

    std::vector<std::uint64_t> finished, kept;
    std::set<std::uint64_t> done;
    // Copied: finishing entries changes the journal's map.
    std::vector<JournalEntry> entries;
    for (const auto& [id, e] : journal.entries()) entries.push_back(e);
    // A row whose mark waits: the entries of records on disk stay for a later pass, those of
    // records that never reached their table are done with.
    auto keepPresentDropAbsent = [&](const std::vector<const JournalEntry*>& row) {
        for (const JournalEntry* r : row) {
            if (present.contains(r->id)) {
                kept.push_back(r->id);
                ++out.kept;
            } else {
                finished.push_back(r->id);
                ++out.absent;
            }
        }
    };

    for (const JournalEntry& e : entries) {
        if (done.contains(e.id)) continue;
        std::vector<const JournalEntry*> row = journal.find(e.serverTable, e.key);
        for (const JournalEntry* r : row) done.insert(r->id);

        const bool complete = std::ranges::any_of(row, [&](const JournalEntry* r) {
            return present.contains(r->id) && targets.at(r->id).last;
        });
        if (complete) {
            try {
                server::Query::execute(server,
                                       "UPDATE " + quoteSqlName(e.serverTable) +
                                           " SET \"ST_SINC\" = 'S' WHERE " + whereKey(e),
                                       e.key);
                for (const JournalEntry* r : row) finished.push_back(r->id);
                ++out.marked;
                failpoint("import.settle-marked");
            } catch (const server::ServerError& error) {
                if (error.isConnectionFailure()) throw;
                refused.push_back(
                    {e.serverTable, false, keyText(e.keyColumns, e.key), error.serverMessage()});
                keepPresentDropAbsent(row);
            }
            continue;
        }
        // Present in a table before the last: kept for the pass that marks the row, which
        // also drops it should the row no longer wait (importacao.h).
        keepPresentDropAbsent(row);
    }
    for (std::uint64_t id : kept) journal.setConfirmed(id);
    journal.remove(finished);
    failpoint("import.settled");
    return out;
}

}  // namespace zelvo::sync

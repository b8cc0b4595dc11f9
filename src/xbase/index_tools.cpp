/*
 * Checks, extends and rebuilds the index files of a table given by its path. Each call opens the
 * table read-only, works out which index files are meant, and hands the table's records to the
 * index code as a scan. The two calls that write also hold a lock on the table's header through a
 * second, writable handle until they return, so the records they index are not added to meanwhile.
 * Checking takes no header lock and gathers faults as text, while the writing calls throw at the
 * first obstacle.
 */
#include "xbase/index_tools.h"

#include <optional>

#include "common/translation.h"
#include "xbase/errors.h"
#include "xbase/folder.h"
#include "xbase/lock.h"
#include "xbase/table.h"

namespace zelvo::xbase {

namespace {

// A bare file name has an empty parent, which becomes the current directory: "a.dbf" gives ".",
// "data/a.dbf" gives "data".
std::filesystem::path folderOf(const std::filesystem::path& file) {
    std::filesystem::path parent = file.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

std::unique_ptr<Table> openTable(const std::filesystem::path& path) {
    TableOptions options;
    options.mode = OpenMode::ReadOnly;
    return Table::openIn(folderOf(path), path.filename().string(), options);
}

// An index file to work on: where it is, and its name as stored (none when it does not exist).
struct IndexPlace {
    std::shared_ptr<Folder> folder;
    std::string wanted;
    std::optional<std::string> stored;

    // Falls back to the name asked for, so that messages can also name a file that was not found.
    std::string shown() const { return folder->pathOf(stored ? *stored : wanted); }
};

IndexPlace placeOf(const std::filesystem::path& index) {
    IndexPlace place;
    place.folder = diskFolder(folderOf(index));
    place.wanted = index.filename().string();
    place.stored = place.folder->find(place.wanted);
    return place;
}

// The named files, with the structural index first when the table has one (and `structural`).
std::vector<IndexPlace> placesFor(const std::filesystem::path& tablePath, const Table& table,
                                  const std::vector<std::filesystem::path>& indexes,
                                  bool structural) {
    std::vector<IndexPlace> places;
    if (structural && table.layout().hasStructuralIndex()) {
        std::filesystem::path own = folderOf(tablePath) / structuralIndexName(table.fileName());
        // Added even when the file is not there, so that the callers can report a structural index
        // the table expects but lacks.
        places.push_back(placeOf(own));
    }
    for (const auto& index : indexes) {
        IndexPlace place = placeOf(index);
        bool same = false;
        // A file named twice, or named although it is the structural index, is worked on once.
        // Only files that exist are compared, by their stored names; missing ones all stay in the
        // list.
        for (const IndexPlace& p : places) {
            if (p.stored && place.stored &&
                p.folder->pathOf(*p.stored) == place.folder->pathOf(*place.stored)) {
                same = true;
            }
        }
        if (!same) places.push_back(std::move(place));
    }
    return places;
}

// The table's header lock, held while tags are built so that no record is appended meanwhile.
HeldLock holdHeader(const std::filesystem::path& tablePath, Table& table,
                    std::unique_ptr<File>& handle, std::chrono::milliseconds wait) {
    auto folder = diskFolder(folderOf(tablePath));
    // The table itself was opened read-only, so the lock gets a writable handle of its own. The
    // caller owns it and must keep it open as long as the returned lock, which is given only a
    // bare pointer to it.
    handle = folder->open(table.fileName(), OpenMode::ReadWrite);
    TableLockMap map;
    map.scheme = lockSchemeFor(table.layout());
    // The lock's position is worked out from the table's layout, so that it falls where other
    // programs using the same scheme look for it.
    map.headerLength = table.layout().headerLength;
    map.recordLength = table.layout().recordLength;
    if (!lockWithin(*handle, map.headerOffset(), 1, true, wait)) {
        throw LockConflictError(fill(translate("xbase", "Table %1 is being added to by another "
                                                        "program (its header is locked). Try again "
                                                        "when it has finished."),
                                     {table.name()}),
                                table.name());
    }
    return HeldLock(handle.get(), map.headerOffset(), 1);
}

}  // namespace

std::vector<std::string> checkTableIndexes(const std::filesystem::path& tablePath,
                                           const std::vector<std::filesystem::path>& indexes) {
    std::unique_ptr<Table> table = openTable(tablePath);
    std::vector<std::string> faults;
    std::vector<IndexPlace> places = placesFor(tablePath, *table, indexes, true);
    // Happens only when the table has no structural index and the caller named none.
    if (places.empty()) {
        throw Error(fill(translate("xbase", "Table %1 has no structural index and no index file "
                                            "was named: there is nothing to check."),
                         {table->name()}));
    }
    for (const IndexPlace& place : places) {
        if (!place.stored) {
            faults.push_back(fill(translate("xbase", "Index file %1 does not exist."), {place.shown()}));
            continue;
        }
        std::unique_ptr<IndexFile> index;
        // An index that cannot be opened counts as a finding, and the remaining files are still
        // checked. Only opening is covered: an exception from the check itself ends the whole
        // call.
        try {
            index = IndexFile::open(place.folder->open(*place.stored, OpenMode::ReadOnly),
                                    table->fields(), *table->layout().page);
        } catch (const Error& e) {
            faults.push_back(e.what());
            continue;
        }
        std::vector<std::string> found = index->check(table->recordScan());
        faults.insert(faults.end(), found.begin(), found.end());
    }
    return faults;
}

void createTableIndexTag(const std::filesystem::path& tablePath,
                         const std::filesystem::path& indexPath, const TagDefinition& tag,
                         std::chrono::milliseconds lockWait) {
    std::unique_ptr<Table> table = openTable(tablePath);
    // Refused before any lock is taken or index file created.
    if (!table->layout().writeRefusal.empty()) {
        throw Error(fill(translate("xbase", "Table %1 cannot be indexed by this program: %2."),
                         {table->name(), table->layout().writeRefusal}));
    }
    std::unique_ptr<File> handle;
    // Declared after the handle, so it is destroyed first and the file is still open when the lock
    // goes. It also comes before the record scan, which must see a table that is not growing.
    HeldLock header = holdHeader(tablePath, *table, handle, lockWait);
    IndexPlace place = placeOf(indexPath);
    std::unique_ptr<IndexFile> index;
    // An existing file gets the tag added to those it has; otherwise a new file is created under
    // the name asked for.
    if (place.stored) {
        index = IndexFile::open(place.folder->open(*place.stored, OpenMode::ReadWrite),
                                table->fields(), *table->layout().page);
    } else {
        index = IndexFile::create(place.folder->create(place.wanted), table->fields(),
                                  *table->layout().page);
    }
    // The wait applies to each lock separately, so the call may spend it once on the table header
    // and again on the index file.
    index->setLockWait(lockWait);
    index->createTag(tag, table->recordScan());
}

void reindexTable(const std::filesystem::path& tablePath,
                  const std::vector<std::filesystem::path>& indexes,
                  std::chrono::milliseconds lockWait) {
    std::unique_ptr<Table> table = openTable(tablePath);
    // The structural index is rebuilt only when no file is named; naming any file limits the work
    // to the named ones.
    std::vector<IndexPlace> places = placesFor(tablePath, *table, indexes, indexes.empty());
    if (places.empty()) {
        throw Error(fill(translate("xbase", "Table %1 has no structural index and no index file "
                                            "was named: there is nothing to rebuild."),
                         {table->name()}));
    }
    // Missing files are found before the header is locked, so a mistyped name does not hold up
    // other programs.
    for (const IndexPlace& place : places) {
        if (!place.stored) {
            throw Error(fill(translate("xbase", "Index file %1 does not exist."), {place.shown()}));
        }
    }
    std::unique_ptr<File> handle;
    HeldLock header = holdHeader(tablePath, *table, handle, lockWait);
    // Every file opened (and every tag found rebuildable) before the first is rewritten.
    std::vector<std::unique_ptr<IndexFile>> files;
    for (const IndexPlace& place : places) {
        files.push_back(IndexFile::open(place.folder->open(*place.stored, OpenMode::ReadWrite),
                                        table->fields(), *table->layout().page));
        files.back()->setLockWait(lockWait);
        // Throws for an index that cannot be rebuilt, while all the files are still as they were.
        files.back()->requireRebuildable();
    }
    // Each file gets a fresh scan of the records. The header lock taken above is held across all
    // of them, so every index is built from the same set of records.
    for (auto& file : files) file->rebuildAll(table->recordScan());
}

}  // namespace zelvo::xbase

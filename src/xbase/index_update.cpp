// Changes to an index file's trees: appends and changes planned and applied inside an update,
// the update's commit and abandonment, and the compact rewrite of the whole file.
#include <algorithm>
#include <cstring>

#include "common/translation.h"
#include "xbase/index_impl.h"
#include "xbase/memory_file.h"
#include "xbase/record.h"

namespace zelvo::xbase {

using namespace index_detail;

// Throws unless each tag's entry count fits the table and the records yielded by `newest` have
// their keys. The last `unsettled` records may be in the index or not, so the count only has to
// lie between the settled records and all of them: with recordCount 100 and unsettled 3, an
// unfiltered tag that is not UNIQUE may hold 97 to 100 entries.
void IndexFile::Impl::requireInStep(std::uint32_t recordCount, const RecordScan& records,
                   const RecordScan& newest, std::uint32_t unsettled) {
    // Clamped so that the unsigned subtraction below cannot wrap: 2 records with 5 unsettled give
    // 0 settled ones.
    unsettled = std::min(unsettled, recordCount);
    const std::uint32_t settled = recordCount - unsettled;
    requireWritable();
    auto refuse = [&](const Tag& tag, const std::string& why) {
        throw Error(fill(translate("xbase", "Index file %1, tag %2, is out of date with the "
                                            "table: %3. Another program wrote to the table "
                                            "without keeping the index. Nothing was written; "
                                            "reindex the table (REINDEX in the accounting "
                                            "program, or zelvo-xbase reindex) and try again."),
                         {name, tag.info.name, why}));
    };
    // How many records each filtered tag takes: one pass for all of them.
    // Records of the settled part the tag takes, and of the whole table.
    std::vector<std::size_t> taken(tags.size(), settled), takenAll(tags.size(), recordCount);
    bool filtered = false;
    for (const Tag& tag : tags) filtered = filtered || tag.condition.has_value();
    // With no filtered tag the starting values above already hold the counts, and the table is not
    // scanned.
    if (filtered) {
        // One filter makes the scan count for every tag, so the unfiltered ones start from zero
        // too, or they would be counted twice.
        std::fill(taken.begin(), taken.end(), 0);
        std::fill(takenAll.begin(), takenAll.end(), 0);
        records([&](const RecordSource& record) {
            // Records past recordCount are left out so that both counts cover the same stretch of
            // the table.
            if (record.recordNumber() > recordCount) return;
            const bool isSettled = record.recordNumber() <= settled;
            for (std::size_t i = 0; i < tags.size(); ++i) {
                const Tag& tag = tags[i];
                bool in = true;
                try {
                    in = !tag.condition || tag.condition->test(record);
                } catch (const Error& e) {
                    throw Error(fill(translate("xbase", "Index %1, record %2: %3"),
                                     {tag.where, std::to_string(record.recordNumber()),
                                      e.what()}));
                }
                if (!in) continue;
                ++takenAll[i];
                if (isSettled) ++taken[i];
            }
        });
    }
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const Tag& tag = tags[i];
        // Entries still waiting in `pending` belong to the tag though its tree does not have them
        // yet.
        const std::size_t held = tag.entryCount + tag.pending.size();
        // A UNIQUE tag keeps one entry per distinct key, so having fewer entries than records is
        // normal and only the upper limit can be tested.
        const bool wrong = tag.info.unique ? held > takenAll[i]
                                           : held < taken[i] || held > takenAll[i];
        if (wrong) {
            refuse(tag, fill(translate("xbase", "it has %1 entries for %2 records it should "
                                                "index"),
                             {std::to_string(held), std::to_string(takenAll[i])}));
        }
    }
    newest([&](const RecordSource& record) {
        for (Tag& tag : tags) {
            std::optional<std::string> key = computeEntry(tag, record);
            if (!key) continue;
            Tree tree = treeOf(tag);
            // In a UNIQUE tag the key may rightly belong to an earlier record with the same value,
            // so any holder will do; other tags must have this very pair of key and record.
            const bool present = tag.info.unique ? tree.findKey(*key).has_value()
                                                 : tree.containsPair(*key, record.recordNumber());
            if (!present) {
                refuse(tag, fill(translate("xbase", "record %1 does not have its key %2"),
                                 {std::to_string(record.recordNumber()), describeKey(*key)}));
            }
        }
    });
}

// Updates nest: the outermost begin takes the lock and refreshes, and inner ones only raise
// `depth`. Each begin is matched by one commit, while a single abort ends all levels.
void IndexFile::Impl::begin() {
    if (depth > 0) {
        ++depth;
        return;
    }
    if (failed) requireWritable();
    lockOrThrow(true);
    // Both are set before refresh, because abort drops the cached state only when depth is above 0
    // and release unlocks only when `locked` is set.
    locked = true;
    depth = 1;
    try {
        refresh();
    } catch (...) {
        abort();
        throw;
    }
}

// Only the outermost commit writes the changes out; inner ones lower `depth` and leave pending
// entries waiting. Depth 0 means that an abort has already ended the update, so a caller further
// out gets an error here instead of a commit that silently saves nothing.
void IndexFile::Impl::commit() {
    if (depth == 0) {
        throw Error(fill(translate("xbase", "Index file %1: no update is open (an earlier error "
                                            "ended it)."),
                         {name}));
    }
    // Flushed while depth is still 1: if it fails, flushAll calls abort, which clears the pending
    // entries only while an update is open.
    if (depth == 1) {
        // Trees rebuilt now go to the file as they are built; the pages that lead to them
        // are written after them, below.
        pager.setWriteThrough(true);
        flushAll();  // abandons the update when it fails
        pager.setWriteThrough(false);
    }
    if (--depth > 0) return;
    try {
        // An update that changed no page leaves the counter as it is, so other programs can keep
        // their cached pages.
        if (pager.hasChanges()) {
            pager.commit();
            // Last: the change counter, so that other programs drop their cached pages.
            std::uint32_t counter = fileHeader.counter() + 1;
            fileHeader.setCounter(counter);
            file->writeAt(4, fileHeader.raw.data() + 4, 8);
            file->flush();
            std::memcpy(stamp.data(), fileHeader.raw.data(), stamp.size());
            stampSize = file->size();
        }
    } catch (...) {
        // Some pages may have reached the file before the error, so the cached state no longer
        // describes it with certainty. `failed` remains set after this update, and the next
        // outermost begin looks at it before locking.
        failed = true;
        loaded = false;
        pager.reset(0);
        release();
        throw;
    }
    release();
}

// Drops everything the update had pending or cached and closes all nesting levels at once.
// `loaded` becomes false because the entry counts and highest record numbers kept in the tags may
// already include the abandoned changes.
void IndexFile::Impl::abort() noexcept {
    if (depth > 0) {
        changedTrees();
        for (Tag& tag : tags) {
            tag.pending.clear();
            tag.pendingKeys.clear();
        }
        loaded = false;
        pager.reset(0);
    }
    release();
}

void IndexFile::Impl::release() noexcept {
    // `locked` is tested apart from `depth`, so calling this without a held lock does no harm.
    if (locked) {
        try {
            file->unlock(cdx::kLockOffset, 1);
        } catch (const std::exception&) {
            // The lock goes with the file handle anyway; nothing else can be done here.
        }
        locked = false;
    }
    depth = 0;
}

// Makes earlier append plans stale: planAppend reuses a plan only when its version equals
// treeVersion. Whatever can alter the outcome of a plan has to call this, entries that merely join
// `pending` included.
void IndexFile::Impl::changedTrees() noexcept {
    ++treeVersion;
    lastAppend.reset();
}

// Finds the record that takes over a UNIQUE key when `leaving` gives it up: the first other
// record, in scan order, with the same key. If records 3, 7 and 9 share a key and 3 leaves, a scan
// in ascending order returns 7. An empty result means that the key disappears from the tag.
std::optional<std::uint32_t> IndexFile::Impl::heirOf(const Tag& tag, const std::string& key,
                                    std::uint32_t leaving) {
    if (!records) {
        throw Error(fill(translate("xbase", "Index %1 is UNIQUE, and record %2 gives up its "
                                            "key; without the table's records the key cannot "
                                            "be passed on to another record that has it. "
                                            "Nothing was written."),
                         {tagWhere(tag.info.name), std::to_string(leaving)}));
    }
    std::optional<std::uint32_t> heir;
    records([&](const RecordSource& r) {
        // The callback cannot stop the scan, so later records are passed over once an heir is
        // found. The leaving record is skipped because it could otherwise be chosen as its own
        // heir.
        if (heir || r.recordNumber() == leaving) return;
        std::optional<std::string> k = computeEntry(tag, r);
        if (k && *k == key) heir = r.recordNumber();
    });
    return heir;
}

[[noreturn]] void IndexFile::Impl::violation(const Tag& tag, std::uint32_t record, const std::string& key,
                            std::uint32_t holder) {
    throw KeyViolationError(fill(translate("xbase", "Index %1: record %2 would repeat the key "
                                                    "%3 that record %4 already has, and this "
                                                    "key must be unique. Nothing was written."),
                                 {tagWhere(tag.info.name), std::to_string(record),
                                  describeKey(key), std::to_string(holder)}));
}

// Computes the record's key for each tag and lists in `plan.into` the tags that will take it,
// without changing a tag. All checks run here, so a violation in the last tag is found before
// applyAppend has touched the first.
void IndexFile::Impl::planAppend(const RecordSource& record, AppendPlan& plan) {
    requireWritable();
    const std::uint32_t number = record.recordNumber();
    if (lastAppend) {
        const auto* image = dynamic_cast<const Record*>(&record);
        // Same record number, same tree version and same bytes mean the same keys and the same
        // checks, so the kept plan is taken over whole; the swap moves its buffers instead of
        // copying them.
        if (image != nullptr && lastAppend->record == number &&
            lastAppend->version == treeVersion && lastAppend->image == image->bytes()) {
            std::swap(plan, *lastAppend);
            lastAppend.reset();
            return;
        }
    }
    plan.record = number;
    plan.version = treeVersion;
    plan.image.clear();
    plan.into.clear();
    plan.keys.resize(tags.size());
    const auto* image = dynamic_cast<const Record*>(&record);
    for (std::size_t t = 0; t < tags.size(); ++t)
        computeEntry(tags[t], record, plan.keys[t], image);
    // The bytes may differ while all keys agree, as when only a field outside the key expressions
    // changed. The checks depend on nothing but the keys, the number and the trees, so their
    // result still holds.
    if (lastAppend && lastAppend->record == number && lastAppend->version == treeVersion &&
        lastAppend->keys == plan.keys) {
        plan.into = lastAppend->into;
        return;
    }
    for (std::size_t t = 0; t < tags.size(); ++t) {
        Tag& tag = tags[t];
        const std::optional<std::string>& key = plan.keys[t];
        if (!key) continue;
        bool twice = false;
        if (tag.info.candidate || tag.info.unique) {
            std::optional<std::uint32_t> holder;
            // Waiting entries are not in the tree yet; searching the tree alone would miss a key
            // repeated within the same batch.
            auto waiting = tag.pendingKeys.find(*key);
            if (waiting != tag.pendingKeys.end()) {
                holder = waiting->second;
            } else {
                holder = treeOf(tag).findKey(*key);
            }
            twice = holder && *holder == number;
            if (holder && !twice && tag.info.candidate) violation(tag, number, *key, *holder);
            if (holder && !twice) continue;  // UNIQUE: the first record keeps the key
        } else if (number <= tag.maxRecord) {
            // A record number the tag has seen before: look for this very entry.
            twice = treeOf(tag).containsPair(*key, number) || tag.pending.holds(*key, number);
        }
        if (twice) {
            throw Error(fill(translate("xbase", "Index %1 already has an entry for record %2; a "
                                                "record can be appended only once."),
                             {tagWhere(tag.info.name), std::to_string(number)}));
        }
        plan.into.push_back(t);
    }
}

// Carries out a plan from planAppend by queueing its keys in each tag's `pending`; the trees
// change only when flushPending merges them. The plan must be fresh, as duplicates are not looked
// for again here.
void IndexFile::Impl::applyAppend(AppendPlan& plan) {
    changedTrees();
    for (std::size_t t : plan.into) {
        Tag& tag = tags[t];
        std::string& key = *plan.keys[t];
        tag.maxRecord = std::max(tag.maxRecord, plan.record);
        if (key.size() != static_cast<std::size_t>(tag.shape.keyLength)) {
            throw Error(fill(translate("xbase", "Index %1: a key of %2 bytes cannot go into a "
                                                "tag whose keys have %3."),
                             {tagWhere(tag.info.name), std::to_string(key.size()),
                              std::to_string(tag.shape.keyLength)}));
        }
        // Kept just for the tags in which planAppend asks who holds a key.
        if (tag.info.candidate || tag.info.unique) tag.pendingKeys.emplace(key, plan.record);
        tag.pending.add(key, plan.record, tag.shape.pad, packScratch);
    }
}

// Works out what a changed record means for each tag and returns the operations for `apply`. Apart
// from flushing pending entries it alters no tree, so an error in any tag comes before the first
// operation is carried out.
std::vector<IndexFile::Impl::Operation> IndexFile::Impl::planChange(const RecordSource& before, const RecordSource& after) {
    requireWritable();
    flushAll();  // the record may be one appended in this update
    std::uint32_t number = after.recordNumber();
    if (before.recordNumber() != number) {
        throw Error(fill(translate("xbase", "Index file %1: a change must keep the record "
                                            "number (%2 became %3)."),
                         {name, std::to_string(before.recordNumber()), std::to_string(number)}));
    }
    std::vector<Operation> ops;
    for (Tag& tag : tags) {
        std::optional<std::string> oldKey = computeEntry(tag, before);
        std::optional<std::string> newKey = computeEntry(tag, after);
        // Also true when both are empty, that is, when the tag takes the record neither before nor
        // after the change.
        if (oldKey == newKey) continue;
        Tree tree = treeOf(tag);
        bool oldPresent = oldKey && tree.containsPair(*oldKey, number);
        // `message` names the tag, the key and the record as %1, %2 and %3.
        auto outOfStep = [&](const std::string& message, const std::string& key) {
            throw Error(fill(message, {tagWhere(tag.info.name), describeKey(key),
                                       std::to_string(number)}));
        };
        // A UNIQUE tag may lack the old entry quite properly, since another record with the same
        // key can be the holder.
        if (oldKey && !oldPresent && !tag.info.unique) {
            outOfStep(translate("xbase", "Index %1 has no entry %2 for record %3: the "
                                         "index is out of step with the table. Rebuild "
                                         "it (REINDEX) before changing this record. "
                                         "Nothing was written."),
                      *oldKey);
        }
        Operation op;
        op.tag = &tag;
        op.record = number;
        if (oldPresent) op.remove = oldKey;
        if (newKey) {
            std::optional<std::uint32_t> holder = tree.findKey(*newKey);
            if (holder && *holder == number) {
                outOfStep(translate("xbase", "Index %1 already has the key %2 for record "
                                             "%3 before the change: the index is out of "
                                             "step with the table. Rebuild it (REINDEX). "
                                             "Nothing was written."),
                          *newKey);
            }
            if (holder && tag.info.candidate) violation(tag, number, *newKey, *holder);
            // In a UNIQUE tag the present holder keeps the key, and the changed record stays
            // without an entry.
            if (!(holder && tag.info.unique)) op.insert = newKey;
        }
        // Only a record that held the key can pass it on; a remove therefore accompanies every
        // heir.
        if (oldPresent && tag.info.unique) {
            if (auto heir = heirOf(tag, *oldKey, number)) {
                op.heirKey = oldKey;
                op.heir = *heir;
            }
        }
        // An operation can be empty: in a UNIQUE tag the record may have held no entry before
        // while its new key belongs to another record.
        if (op.remove || op.insert) ops.push_back(std::move(op));
    }
    return ops;
}

// Runs the planned operations in order, keeping entryCount in step with each removal and
// insertion. Within an operation the old entry goes first, then the new key comes in, then the
// heir takes the key given up.
void IndexFile::Impl::apply(std::vector<Operation>& ops) {
    changedTrees();
    for (Operation& op : ops) {
        Tag& tag = *op.tag;
        tag.maxRecord = std::max(tag.maxRecord, op.record);
        // Waiting entries go in first, so that the removal below also finds one that was still
        // pending.
        flushPending(tag);
        Tree tree = treeOf(tag);
        // Earlier operations may have changed trees by now, so after this error the update is half
        // done and has to be aborted.
        if (op.remove && !tree.remove(*op.remove, op.record)) {
            throw Error(fill(translate("xbase", "Index %1 lost the entry of record %2 while it "
                                                "was being changed."),
                             {tagWhere(tag.info.name), std::to_string(op.record)}));
        }
        if (op.remove) --tag.entryCount;
        if (op.insert) {
            tree.insert(*op.insert, op.record);
            ++tag.entryCount;
        }
        if (op.heirKey) {
            tag.maxRecord = std::max(tag.maxRecord, op.heir);
            tree.insert(*op.heirKey, op.heir);
            ++tag.entryCount;
        }
    }
}

// Merges the waiting entries into the tree in key order. When they are at least as many as the
// entries present, the tree is rebuilt, otherwise they are inserted: 500 waiting with 300 present
// rebuilds, 500 with 10000 inserts. `pending` is cleared last because the merge reads from it.
void IndexFile::Impl::flushPending(Tag& tag) {
    if (tag.pending.empty()) return;
    changedTrees();
    const std::size_t n = tag.pending.size();
    PendingKeys::Merge sorted(tag.pending, packScratch);
    if (tag.entryCount <= n) {
        treeOf(tag).rebuildWith(sorted);
    } else {
        treeOf(tag).insertSorted(sorted);
    }
    tag.entryCount += n;
    tag.pending.clear();
    tag.pendingKeys.clear();
}

// Flushes all tags or gives up the update: after an error some tags would have their new entries
// and others not, so abort drops the lot before the error goes on to the caller.
void IndexFile::Impl::flushAll() {
    try {
        for (Tag& tag : tags) flushPending(tag);
    } catch (...) {
        packScratch = {};
        abort();
        throw;
    }
    packScratch = {};
}

// Builds a complete new index file in memory from the table's records, then writes it over the old
// one; an error while building leaves the file as it was. It takes no lock itself, so the caller
// must hold the update lock.
void IndexFile::Impl::rewriteCompact(const RecordScan& records) {
    auto store = std::make_shared<MemoryStore>(name, std::vector<std::uint8_t>(kHeaderSize, 0));
    std::unique_ptr<File> scratch = MemoryStore::open(store);
    cdx::Pager fresh(*scratch, name);
    // Keeps the start of the file for the file header, which is written last because it needs the
    // root of the directory tree.
    fresh.reset(kHeaderSize);
    std::vector<Entry> directory;
    for (Tag& tag : tags) {
        const std::uint32_t at = fresh.allocate(kHeaderSize);
        const std::uint32_t root = Tree::build(fresh, tag.shape, collect(tag, records));
        Header header = tag.header;
        header.setRoot(root);
        fresh.putHeader(at, header, true);
        Entry e;
        // The directory is itself a tree: its key is the tag name brought to 10 bytes with blanks,
        // and its record number is the offset of the tag's header. A tag CODE becomes CODE and six
        // blanks.
        e.key = tag.info.name;
        e.key.resize(10, ' ');
        e.record = at;
        directory.push_back(std::move(e));
    }
    std::sort(directory.begin(), directory.end(), [](const Entry& a, const Entry& b) {
        return cdx::compareEntry(a.key, a.record, b.key, b.record) < 0;
    });
    Header head = fileHeader;
    head.setRoot(Tree::build(fresh, kDirectoryShape, directory));
    cdx::putLe32(head.raw.data() + 4, 0);
    // Counts on from the old value instead of starting afresh, so that programs with cached pages
    // see a change.
    head.setCounter(fileHeader.counter() + 1);
    fresh.putHeader(0, head, false);
    fresh.commit();
    const std::vector<std::uint8_t>& bytes = store->bytes();
    try {
        file->writeAt(0, bytes.data(), bytes.size());
        // Cuts off what remains of a longer old file after the new contents.
        file->truncate(bytes.size());
        file->flush();
    } catch (...) {
        // The file may now be part new and part old.
        failed = true;
        throw;
    }
    // The tags in memory still carry the headers and roots of the old layout.
    loaded = false;
}

}  // namespace zelvo::xbase

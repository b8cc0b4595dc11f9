// The consistency check of an index file: its pages, its trees, and every tag's entries against
// the keys the table's records give. It reports faults; it changes nothing.
#include <algorithm>
#include <map>
#include <set>

#include "common/translation.h"
#include "xbase/index_impl.h"

namespace zelvo::xbase {

using namespace index_detail;

namespace {

// Faults listed per tag before the rest is summed up in one line.
constexpr std::size_t kFaultsShownPerTag = 20;

// What one tag should hold, and what it does.
struct Expected {
    std::vector<Entry> entries;
    std::vector<std::string> faults;
    bool usable = false;
    std::vector<Entry> actual;
};

// The records the table has.
struct TableRecords {
    std::set<std::uint32_t> existing;
    std::uint32_t last = 0;
};

// The directory's tree, the free-page list and the tags' headers; the pages they take go into
// `pages`. Gives the head of the free-page list, 0 when it is none or not a page of the file.
std::uint32_t checkPages(IndexFile::Impl& impl, std::set<std::uint32_t>& pages,
                         std::vector<std::string>& faults) {
    {
        Tree directory(impl.pager, impl.fileHeader.root(), kDirectoryShape, impl.directoryWhere,
                       cdx::kStageDirectory);
        cdx::TreeReport report = directory.verify(pages, true);
        faults.insert(faults.end(), report.faults.begin(), report.faults.end());
    }
    // The free-page list is never used by this program, but a head that points outside the
    // file or into a page in use means the next FoxPro allocation would overwrite live data.
    std::uint32_t freeHead = impl.fileHeader.freeList();
    if (freeHead != 0 && freeHead != kNone &&
        (freeHead % kPageSize != 0 || freeHead < kHeaderSize ||
         freeHead + std::uint64_t{kPageSize} > impl.stampSize)) {
        faults.push_back(fill(translate("xbase", "Index file %1: its free-page list starts at %2, "
                                                 "which is not a page of the file."),
                              {impl.name, hex(freeHead)}));
        freeHead = 0;
    }
    for (const Tag& tag : impl.tags) {
        if (!tag.headerUsable) continue;
        if (!pages.insert(tag.info.headerOffset).second ||
            !pages.insert(tag.info.headerOffset + kPageSize).second) {
            faults.push_back(fill(translate("xbase", "Index %1: its header overlaps another page in "
                                                     "use."),
                                  {impl.tagWhere(tag.info.name)}));
        }
    }
    return freeHead;
}

// Each tag's tree; the entries of a whole tree whose keys can be computed are kept to be
// compared with the records'.
void checkTrees(IndexFile::Impl& impl, std::set<std::uint32_t>& pages,
                std::vector<Expected>& expected, std::vector<std::string>& faults) {
    for (std::size_t i = 0; i < impl.tags.size(); ++i) {
        Tag& tag = impl.tags[i];
        if (!tag.headerUsable) {
            faults.push_back(fill(translate("xbase", "Index %1: %2."),
                                  {impl.tagWhere(tag.info.name), tag.structureProblem}));
            continue;
        }
        Tree tree = impl.treeOf(tag);
        cdx::TreeReport report = tree.verify(pages, tag.info.unique || tag.info.candidate);
        faults.insert(faults.end(), report.faults.begin(), report.faults.end());
        if (!tag.evaluationProblem.empty()) {
            faults.push_back(fill(translate("xbase", "Index %1: its keys cannot be checked against "
                                                     "the records: %2."),
                                  {impl.tagWhere(tag.info.name), tag.evaluationProblem}));
            continue;
        }
        if (report.complete) {
            expected[i].usable = true;
            expected[i].actual = std::move(report.entries);
        }
    }
}

// The entries every record should have in the tags whose trees were read whole.
TableRecords collectExpected(IndexFile::Impl& impl, const RecordScan& records,
                             std::vector<Expected>& expected) {
    TableRecords table;
    records([&](const RecordSource& record) {
        std::uint32_t number = record.recordNumber();
        table.existing.insert(number);
        table.last = std::max(table.last, number);
        for (std::size_t i = 0; i < impl.tags.size(); ++i) {
            if (!expected[i].usable) continue;
            try {
                std::optional<std::string> key = impl.computeEntry(impl.tags[i], record);
                if (!key) continue;
                Entry e;
                e.key = std::move(*key);
                e.record = number;
                expected[i].entries.push_back(std::move(e));
            } catch (const Error& e) {
                expected[i].faults.push_back(e.what());
            }
        }
    });
    return table;
}

// Entries whose record the table does not have, and records with more than one entry.
void checkRecordsOfEntries(const std::string& where, const Expected& x,
                           const TableRecords& table, std::vector<std::string>& tagFaults) {
    std::map<std::uint32_t, int> seen;
    for (const Entry& e : x.actual) {
        if (table.existing.count(e.record) == 0) {
            tagFaults.push_back(fill(translate("xbase", "Index %1: an entry %2 points to record "
                                                        "%3, which the table does not have (it "
                                                        "has %4)."),
                                     {where, describeKey(e.key), std::to_string(e.record),
                                      std::to_string(table.last)}));
        }
        if (++seen[e.record] == 2) {
            tagFaults.push_back(fill(translate("xbase", "Index %1: record %2 has more than one "
                                                        "entry."),
                                     {where, std::to_string(e.record)}));
        }
    }
}

// A UNIQUE tag: one entry per distinct key, held by one of the records that have that key.
void compareUnique(const std::string& where, const Expected& x, const TableRecords& table,
                   std::vector<std::string>& tagFaults) {
    std::map<std::string, std::set<std::uint32_t>> holders;
    for (const Entry& e : x.entries) holders[e.key].insert(e.record);
    std::map<std::string, int> present;
    for (const Entry& e : x.actual) {
        auto it = holders.find(e.key);
        if (it == holders.end() || it->second.count(e.record) == 0) {
            if (table.existing.count(e.record) != 0) {
                tagFaults.push_back(fill(translate("xbase", "Index %1: record %2 is indexed "
                                                            "under %3, which is not its key."),
                                         {where, std::to_string(e.record), describeKey(e.key)}));
            }
        } else {
            ++present[e.key];
        }
    }
    for (const auto& [key, records] : holders) {
        if (present[key] == 0) {
            tagFaults.push_back(fill(translate("xbase", "Index %1: no entry for the key %2 of "
                                                        "record %3."),
                                     {where, describeKey(key), std::to_string(*records.begin())}));
        }
    }
}

// Any other tag: its entries and the records' side by side, both in entry order.
void compareInOrder(const Tag& tag, const std::string& where, const Expected& x,
                    const TableRecords& table, std::vector<std::string>& tagFaults) {
    std::size_t a = 0, b = 0;
    while (a < x.actual.size() || b < x.entries.size()) {
        int c = a == x.actual.size() ? 1
                : b == x.entries.size()
                    ? -1
                    : cdx::compareEntry(x.actual[a].key, x.actual[a].record, x.entries[b].key,
                                        x.entries[b].record);
        if (c == 0) {
            ++a;
            ++b;
        } else if (c < 0) {
            const Entry& e = x.actual[a++];
            if (table.existing.count(e.record) != 0) {
                tagFaults.push_back(fill(
                    tag.condition
                        ? translate("xbase", "Index %1: record %2 is indexed under %3, "
                                             "which is not its key (or its FOR condition "
                                             "leaves it out).")
                        : translate("xbase", "Index %1: record %2 is indexed under %3, "
                                             "which is not its key."),
                    {where, std::to_string(e.record), describeKey(e.key)}));
            }
        } else {
            const Entry& e = x.entries[b++];
            tagFaults.push_back(fill(translate("xbase", "Index %1: record %2 has no entry for "
                                                        "its key %3."),
                                     {where, std::to_string(e.record), describeKey(e.key)}));
        }
    }
}

// One tag's entries against the records', its faults added to `faults` up to a limit.
void compareTag(const Tag& tag, const std::string& where, Expected& x, const TableRecords& table,
                std::vector<std::string>& faults) {
    std::vector<std::string> tagFaults = std::move(x.faults);
    std::sort(x.entries.begin(), x.entries.end(), [](const Entry& a, const Entry& b) {
        return cdx::compareEntry(a.key, a.record, b.key, b.record) < 0;
    });
    checkRecordsOfEntries(where, x, table, tagFaults);
    if (tag.info.unique) {
        compareUnique(where, x, table, tagFaults);
    } else {
        compareInOrder(tag, where, x, table, tagFaults);
    }
    for (std::size_t f = 0; f < tagFaults.size() && f < kFaultsShownPerTag; ++f)
        faults.push_back(tagFaults[f]);
    if (tagFaults.size() > kFaultsShownPerTag) {
        faults.push_back(fill(translate("xbase", "Index %1: and %2 more faults."),
                              {where, std::to_string(tagFaults.size() - kFaultsShownPerTag)}));
    }
}

}  // namespace

std::vector<std::string> IndexFile::check(const RecordScan& records) {
    Impl& impl = *impl_;
    impl.requireNoUpdate(ZELVO_TRANSLATE_NOOP(
        "xbase", "Index file %1 cannot be checked while an update of it is open; commit the "
                 "update first."));
    std::vector<std::string> faults;
    Impl::ReadLock lock(impl);
    try {
        impl.load();  // read afresh: check trusts nothing cached
    } catch (const Error& e) {
        faults.push_back(e.what());
        return faults;
    }
    if (!impl.fileProblem.empty())
        faults.push_back(fill(translate("xbase", "Index file %1: %2."), {impl.name, impl.fileProblem}));

    std::vector<Expected> expected(impl.tags.size());
    std::set<std::uint32_t> pages{0, kPageSize};
    const std::uint32_t freeHead = checkPages(impl, pages, faults);
    checkTrees(impl, pages, expected, faults);
    const TableRecords table = collectExpected(impl, records, expected);
    for (std::size_t i = 0; i < impl.tags.size(); ++i) {
        if (!expected[i].usable) continue;
        const Tag& tag = impl.tags[i];
        compareTag(tag, impl.tagWhere(tag.info.name), expected[i], table, faults);
    }
    if (freeHead != 0 && freeHead != kNone && pages.count(freeHead) != 0) {
        faults.push_back(fill(translate("xbase", "Index file %1: its free-page list starts at %2, "
                                                 "a page the index still uses."),
                              {impl.name, hex(freeHead)}));
    }
    return faults;
}

}  // namespace zelvo::xbase

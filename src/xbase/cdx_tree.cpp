#include "xbase/cdx_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/translation.h"
#include "xbase/key.h"

namespace zelvo::xbase::cdx {

namespace {

std::string hex(std::uint64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
    return buffer;
}

constexpr int kMaxDepth = 32;

// Pages written at once by a pager writing through.
constexpr std::size_t kWriteThroughBytes = 128 * 1024;

// First entry of the node not less than (key, record).
std::size_t lowerBound(const Node& node, std::string_view key, std::uint32_t record) {
    std::size_t low = 0, high = node.size();
    const auto k = static_cast<std::size_t>(node.keyLength);
    while (low < high) {
        std::size_t mid = (low + high) / 2;
        int c = compareKeys(node.keys.data() + mid * k, key.data(), k);
        if (c < 0 || (c == 0 && node.slots[mid].record < record)) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

bool holds(const Node& node, std::size_t pos, std::string_view key, std::uint32_t record) {
    return pos < node.size() && node.slots[pos].record == record && node.key(pos) == key;
}

}  // namespace

// ---- Pager -------------------------------------------------------------------------------

void Pager::reset(std::uint64_t fileSize) {
    dirty_.clear();
    cache_.clear();
    headers_.clear();
    encoded_.clear();
    readBack_.clear();
    writeThrough_ = false;
    readableEnd_ = fileSize;
    end_ = (fileSize + kPageSize - 1) / kPageSize * kPageSize;
}

Pager::Cached& Pager::store(std::uint32_t offset, std::unique_ptr<Cached> cached) {
    std::size_t page = offset / kPageSize;
    if (page >= cache_.size()) cache_.resize(std::max(page + 1, cache_.size() * 2));
    cache_[page] = std::move(cached);
    return *cache_[page];
}

std::uint8_t* Pager::encodedPage(std::uint32_t offset) {
    if (offset % kPageSize != 0) return nullptr;
    for (EncodedRun& run : encoded_) {
        if (offset >= run.start && offset - run.start < run.bytes.size())
            return run.bytes.data() + (offset - run.start);
    }
    return nullptr;
}

Node& Pager::node(std::uint32_t offset, const TreeShape& shape, std::string_view where) {
    if (Cached* hit = find(offset); hit != nullptr && offset % kPageSize == 0) return hit->node;
    if (const std::uint8_t* page = offset >= readableEnd_ ? encodedPage(offset) : nullptr) {
        auto cached = std::make_unique<Cached>();
        cached->node = decodeNode(page, offset, shape, std::string(where));
        cached->shape = shape;
        cached->fresh = true;
        Cached& c = store(offset, std::move(cached));
        readBack_.push_back(&c);
        return c.node;
    }
    if (offset % kPageSize != 0 || offset < kHeaderSize ||
        offset + std::uint64_t{kPageSize} > readableEnd_) {
        throw Error(fill(translate("xbase", "Index %1 is damaged: it points to %2, which is not a "
                                            "node page of the file (%3 bytes). Rebuild the index "
                                            "in the accounting program (REINDEX)."),
                         {where, hex(offset), std::to_string(readableEnd_)}));
    }
    std::uint8_t page[kPageSize];
    std::size_t got = file_.readAt(offset, page, kPageSize);
    if (got != kPageSize) {
        throw Error(fill(translate("xbase", "Index %1: the page at %2 could not be read whole."),
                         {where, hex(offset)}));
    }
    auto cached = std::make_unique<Cached>();
    cached->node = decodeNode(page, offset, shape, std::string(where));
    cached->shape = shape;
    return store(offset, std::move(cached)).node;
}

std::uint32_t Pager::allocate(std::uint32_t bytes) {
    if (end_ + bytes > 0x7FFFFE00u) {
        throw Error(fill(translate("xbase", "Index file %1 would grow beyond 2 GB; rebuild it in "
                                            "the accounting program (REINDEX) to reclaim its "
                                            "unused pages."),
                         {name_}));
    }
    auto offset = static_cast<std::uint32_t>(end_);
    end_ += bytes;
    return offset;
}

std::uint32_t Pager::appendPage(const std::uint8_t* page) {
    std::uint32_t offset = allocate(kPageSize);
    if (encoded_.empty() ||
        encoded_.back().start + encoded_.back().bytes.size() != std::uint64_t{offset}) {
        encoded_.push_back(EncodedRun{offset, {}});
    }
    EncodedRun& run = encoded_.back();
    run.bytes.insert(run.bytes.end(), page, page + kPageSize);
    if (writeThrough_ && run.bytes.size() >= kWriteThroughBytes) {
        file_.writeAt(run.start, run.bytes.data(), run.bytes.size());
        run.start += static_cast<std::uint32_t>(run.bytes.size());
        readableEnd_ = std::max<std::uint64_t>(readableEnd_, run.start);
        run.bytes.clear();
    }
    return offset;
}

void Pager::setWriteThrough(bool on) {
    writeThrough_ = on;
}

void Pager::reservePages(std::size_t pages) {
    // A run of its own: growing the last one would move the pages it holds.
    if (encoded_.empty() || !encoded_.back().bytes.empty() || encoded_.back().start != end_)
        encoded_.push_back(EncodedRun{static_cast<std::uint32_t>(end_), {}});
    if (writeThrough_) pages = std::min<std::size_t>(pages, kWriteThroughBytes / kPageSize);
    encoded_.back().bytes.reserve(pages * kPageSize);
}

void Pager::discard(const std::vector<std::uint32_t>& offsets) {
    bool anyDirty = false;
    for (std::uint32_t offset : offsets) {
        Cached* c = find(offset);
        if (c == nullptr || c->fresh || offset % kPageSize != 0) continue;
        c->dropped = true;
        anyDirty = anyDirty || c->dirty;
    }
    if (anyDirty) {
        dirty_.erase(std::remove_if(dirty_.begin(), dirty_.end(),
                                    [](const Cached* c) { return c->dropped; }),
                     dirty_.end());
    }
    for (std::uint32_t offset : offsets) {
        Cached* c = find(offset);
        if (c != nullptr && c->dropped) cache_[offset / kPageSize].reset();
    }
}

Node& Pager::newNode(std::uint16_t attributes, const TreeShape& shape) {
    std::uint32_t offset = allocate(kPageSize);
    auto cached = std::make_unique<Cached>();
    cached->node.offset = offset;
    cached->node.attributes = attributes;
    cached->node.keyLength = shape.keyLength;
    cached->shape = shape;
    cached->dirty = true;
    cached->fresh = true;
    Cached& c = store(offset, std::move(cached));
    dirty_.push_back(&c);
    return c.node;
}

void Pager::touch(Node& node, int stage) {
    Cached* c = find(node.offset);
    if (c == nullptr) return;
    if (!c->dirty) {
        c->stage = stage;
        c->dirty = true;
        dirty_.push_back(c);
    } else if (stage > c->stage) {
        c->stage = stage;
    }
}

void Pager::putHeader(std::uint32_t offset, const Header& header, bool fresh) {
    auto it = headers_.find(offset);
    bool wasFresh = it != headers_.end() && it->second.fresh;
    headers_[offset] = PendingHeader{header, fresh || wasFresh};
}

bool Pager::hasChanges() const {
    return !headers_.empty() || !dirty_.empty() ||
           std::any_of(encoded_.begin(), encoded_.end(),
                       [](const EncodedRun& run) { return !run.bytes.empty(); });
}

void Pager::commit() {
    // Every changed or new node encoded once, side by side. A new page that was handed in
    // encoded and changed since is encoded over its bytes there.
    std::vector<std::uint8_t> buffer(dirty_.size() * kPageSize);
    std::map<std::uint32_t, const std::uint8_t*> freshPages;
    struct Changed {
        int stage;
        std::uint32_t offset;
        const std::uint8_t* bytes;
        std::size_t size;
    };
    std::vector<Changed> changed;
    changed.reserve(dirty_.size() + headers_.size());
    for (std::size_t i = 0; i < dirty_.size(); ++i) {
        Cached* c = dirty_[i];
        std::uint8_t* page = c->fresh ? encodedPage(c->node.offset) : nullptr;
        if (page != nullptr) {
            encodeNode(c->node, c->shape, page);
            continue;
        }
        page = buffer.data() + i * kPageSize;
        encodeNode(c->node, c->shape, page);
        if (c->fresh) {
            freshPages[c->node.offset] = page;
        } else {
            changed.push_back({c->stage, c->node.offset, page, kPageSize});
        }
    }
    for (auto& [offset, pending] : headers_) {
        if (pending.fresh) {
            freshPages[offset] = pending.header.raw.data();
            freshPages[offset + kPageSize] = pending.header.raw.data() + kPageSize;
        } else {
            changed.push_back({kStageTagHeader, offset, pending.header.raw.data(), kHeaderSize});
        }
    }
    // New pages first, in as few writes as they allow: nothing refers to them yet.
    for (const EncodedRun& run : encoded_) {
        if (!run.bytes.empty()) file_.writeAt(run.start, run.bytes.data(), run.bytes.size());
    }
    std::vector<std::uint8_t> run;
    std::uint32_t runStart = 0;
    std::uint32_t expected = 0;
    auto flushRun = [&]() {
        if (!run.empty()) file_.writeAt(runStart, run.data(), run.size());
        run.clear();
    };
    for (const auto& [offset, bytes] : freshPages) {
        if (run.empty() || offset != expected) {
            flushRun();
            runStart = offset;
        }
        run.insert(run.end(), bytes, bytes + kPageSize);
        expected = offset + kPageSize;
    }
    flushRun();
    std::sort(changed.begin(), changed.end(), [](const Changed& a, const Changed& b) {
        return a.stage != b.stage ? a.stage < b.stage : a.offset < b.offset;
    });
    // Neighbouring pages of one stage in one write: the stages keep their order.
    int runStage = 0;
    for (const Changed& c : changed) {
        if (run.empty() || c.stage != runStage || c.offset != expected) {
            flushRun();
            runStart = c.offset;
            runStage = c.stage;
        }
        run.insert(run.end(), c.bytes, c.bytes + c.size);
        expected = c.offset + static_cast<std::uint32_t>(c.size);
    }
    flushRun();
    for (Cached* c : dirty_) {
        c->dirty = false;
        c->fresh = false;
    }
    for (Cached* c : readBack_) c->fresh = false;
    dirty_.clear();
    headers_.clear();
    encoded_.clear();
    readBack_.clear();
    readableEnd_ = std::max<std::uint64_t>(readableEnd_, end_);
}

// ---- Tree --------------------------------------------------------------------------------

void Tree::Path::push(Step step) {
    if (size_ == steps_.size()) {
        throw Error(translate("xbase", "An index tree is deeper than this program follows."));
    }
    steps_[size_++] = step;
}

std::uint32_t Tree::descend(std::string_view key, std::uint32_t record, Path& path) {
    path.clear();
    std::uint32_t offset = root_;
    for (int depth = 0;; ++depth) {
        Node& node = load(offset);
        if (depth == 0 && !node.root()) {
            throw Error(fill(translate("xbase", "Index %1 is damaged: the node at %2 named as root "
                                                "is not marked as root. Rebuild the index in the "
                                                "accounting program (REINDEX)."),
                             {where_, hex(offset)}));
        }
        if (node.leaf()) return offset;
        if (depth >= kMaxDepth) {
            throw Error(fill(translate("xbase", "Index %1 is damaged: its tree is deeper than %2 "
                                                "levels (a loop). Rebuild the index in the "
                                                "accounting program (REINDEX)."),
                             {where_, std::to_string(kMaxDepth)}));
        }
        std::size_t index = lowerBound(node, key, record);
        if (index == node.size()) index = node.size() - 1;
        path.push({offset, index});
        offset = node.slots[index].child;
    }
}

std::optional<std::uint32_t> Tree::findKey(std::string_view key) {
    Path path;
    Node& leaf = load(descend(key, 0, path));
    std::size_t pos = lowerBound(leaf, key, 0);
    if (pos < leaf.size() && leaf.key(pos) == key) return leaf.slots[pos].record;
    return std::nullopt;
}

bool Tree::containsPair(std::string_view key, std::uint32_t record) {
    Path path;
    Node& leaf = load(descend(key, record, path));
    return holds(leaf, lowerBound(leaf, key, record), key, record);
}

Tree::Cursor Tree::seek(std::string_view key, std::uint32_t record) {
    Cursor cursor;
    cursor.leaf = descend(key, record, cursor.path);
    Node& leaf = load(cursor.leaf);
    cursor.pos = lowerBound(leaf, key, record);
    cursor.found = record == 0 ? (cursor.pos < leaf.size() && leaf.key(cursor.pos) == key)
                               : holds(leaf, cursor.pos, key, record);
    return cursor;
}

void Tree::insert(std::string_view key, std::uint32_t record) {
    Cursor cursor = seek(key, record);
    if (cursor.found) {
        throw Error(fill(translate("xbase", "Index %1 already holds the key %2 for record %3."),
                         {where_, describeKey(std::string(key)), std::to_string(record)}));
    }
    insertAt(cursor, key, record);
}

bool Tree::insertAt(Cursor& cursor, std::string_view key, std::uint32_t record) {
    if (static_cast<int>(key.size()) != shape_.keyLength) {
        throw Error(fill(translate("xbase", "Index %1: a key of %2 bytes cannot go into a tag "
                                            "whose keys have %3."),
                         {where_, std::to_string(key.size()), std::to_string(shape_.keyLength)}));
    }
    if (cursor.pos == 0 && appendToLeft(cursor, key, record)) return true;
    Node& leaf = load(cursor.leaf);
    std::size_t pos = cursor.pos;
    bool atEnd = pos == leaf.size() && leaf.right == kNone;
    leaf.insert(pos, key, record);
    leafInserted(leaf, pos, shape_);
    touch(leaf, 0);
    return settle(cursor.path, cursor.leaf, 0, atEnd, pos);
}

// A pair that falls between two leaves of one parent may end either: it ends the left one when
// that has room. Records appended under a key that already has many keep filling the leaf that
// holds the key's last entries instead of pushing into the next key's leaf, whose splits would
// leave a page behind for every few records. True when the pair went there (the cursor is then
// spent, as after a split).
bool Tree::appendToLeft(Cursor& cursor, std::string_view key, std::uint32_t record) {
    if (cursor.path.size() == 0 || cursor.path.back().index == 0) return false;
    const Step step = cursor.path.back();
    Node& parent = load(step.offset);
    const std::uint32_t leftOffset = parent.slots[step.index - 1].child;
    Node& left = load(leftOffset);
    if (!left.leaf() || left.empty()) return false;
    const std::size_t end = left.size();
    std::vector<std::uint8_t> asStored = left.asStored;
    left.insert(end, key, record);
    leafInserted(left, end, shape_);
    if (!fits(left, shape_)) {
        leafErase(left, end, shape_);
        left.asStored = std::move(asStored);  // unchanged after all: still written as read
        return false;
    }
    touch(left, 0);
    parent.setKey(step.index - 1, key);
    parent.slots[step.index - 1].record = record;
    touch(parent, 1);
    return true;
}

void Tree::insertSorted(SortedEntries& sorted) {
    Cursor cursor;
    bool valid = false;
    EntryView e;
    while (sorted.next(e)) {
        if (valid) {
            // The next pair goes into the same leaf while it is not above the leaf's last
            // entry (or the leaf is the last one): no descent needed.
            Node& leaf = load(cursor.leaf);
            std::size_t last = leaf.size() - 1;
            valid = leaf.right == kNone ||
                    compareEntry(e.key, e.record, leaf.key(last), leaf.record(last)) <= 0;
            if (valid) {
                while (cursor.pos < leaf.size() &&
                       compareEntry(leaf.key(cursor.pos), leaf.record(cursor.pos), e.key,
                                    e.record) < 0) {
                    ++cursor.pos;
                }
                cursor.found = holds(leaf, cursor.pos, e.key, e.record);
            }
        }
        if (!valid) cursor = seek(e.key, e.record);
        if (cursor.found) {
            throw Error(fill(translate("xbase", "Index %1 already holds the key %2 for record %3."),
                             {where_, describeKey(std::string(e.key)), std::to_string(e.record)}));
        }
        bool split = insertAt(cursor, e.key, e.record);
        valid = !split;
        ++cursor.pos;
    }
}

namespace {

// The (last key, record, page) of every node placed on a level: what the level above is made of.
struct Placed {
    std::string keys;
    std::vector<std::uint32_t> records;
    std::vector<std::uint32_t> pages;
    std::size_t size() const { return pages.size(); }
};

// Puts a rebuilt tree's nodes on new pages, each level's nodes on consecutive pages, so that a
// node's right sibling is the next page.
class LevelWriter {
  public:
    LevelWriter(Pager& pager, const TreeShape& shape, std::string_view where)
        : pager_(pager), shape_(shape), where_(where) {}

    // Places `node` as the first and/or last of its level and adds it to `up`.
    void place(Node& node, bool first, bool last, Placed& up) {
        const auto offset = static_cast<std::uint32_t>(pager_.end());
        node.left = first ? kNone : offset - kPageSize;
        node.right = last ? kNone : offset + kPageSize;
        encodeNode(node, shape_, page_);
        if (pager_.appendPage(page_) != offset)
            throw Error(fill(translate("xbase", "Index %1: its new pages are not contiguous."),
                             {where_}));
        up.keys.append(node.key(node.size() - 1));
        up.records.push_back(node.slots.back().record);
        up.pages.push_back(offset);
    }

    // The levels above the leaves, until one node's worth remains: that one is left in `node`
    // (on entry the last leaf, placed first when it is not the only one) to head the tree, and
    // its level is returned (0: the leaf itself).
    int placeInterior(Node& node, Placed placed) {
        if (placed.size() == 0) return 0;
        place(node, false, true, placed);
        const auto capacity = static_cast<std::size_t>(shape_.interiorCapacity());
        const auto k = static_cast<std::size_t>(shape_.keyLength);
        auto gather = [&](std::size_t from, std::size_t to) {
            node.clear();
            for (std::size_t i = from; i < to; ++i) {
                node.insert(node.size(), std::string_view(placed.keys).substr(i * k, k),
                            placed.records[i], placed.pages[i]);
            }
        };
        node.attributes = 0;
        for (int level = 1;; ++level) {
            if (placed.size() <= capacity) {
                gather(0, placed.size());
                return level;
            }
            Placed upper;
            for (std::size_t i = 0; i < placed.size(); i += capacity) {
                const std::size_t end = std::min(placed.size(), i + capacity);
                gather(i, end);
                place(node, i == 0, end == placed.size(), upper);
            }
            placed = std::move(upper);
        }
    }

  private:
    Pager& pager_;
    const TreeShape& shape_;
    std::string_view where_;
    std::uint8_t page_[kPageSize];
};

// Fills leaves with entries coming in order, each leaf as far as it goes. Each entry's
// compression and the leaf's size are worked out as it comes, the way recomputeLeaf and fits
// would, without trying the entry in and taking it out again.
class LeafFiller {
  public:
    LeafFiller(LevelWriter& writer, const TreeShape& shape, std::string_view where)
        : writer_(writer),
          shape_(shape),
          where_(where),
          k_(static_cast<std::size_t>(shape.keyLength)),
          lastKey_(k_, '\0'),
          countBits_(2 * shape.bitsOfKey()) {
        node_.attributes = kAttrLeaf;
        node_.keyLength = shape.keyLength;
        node_.keys.reserve(kPageSize / 2 * k_);
        node_.slots.reserve(kPageSize / 2);
    }

    void add(std::string_view key, std::uint32_t record) {
        if (any_ && lastRecord_ == record && std::string_view(lastKey_) == key) {
            throw Error(fill(translate("xbase", "Index %1 already holds the key %2 for record %3."),
                             {where_, describeKey(std::string(key)), std::to_string(record)}));
        }
        std::memcpy(lastKey_.data(), key.data(), k_);
        lastRecord_ = record;
        any_ = true;
        const auto trail = static_cast<std::uint8_t>(trailingPad(key, shape_.pad));
        std::uint8_t dup = 0;
        if (!node_.empty()) {
            const int limit = static_cast<int>(k_) - std::max<int>(node_.slots.back().trail, trail);
            dup = static_cast<std::uint8_t>(
                sharedPrefix(node_.keys.data() + (node_.size() - 1) * k_, key.data(),
                             static_cast<std::size_t>(std::max(limit, 0))));
        }
        const int oldWidth = width_;
        const std::uint64_t oldWidthMax = widthMax_;
        bool room = record <= widthMax_ || widen(record);
        if (room && !node_.empty()) {
            const int stored = static_cast<int>(k_) - dup - trail;
            room = kLeafHeaderSize + static_cast<int>(node_.size() + 1) * width_ +
                       node_.storedBytes + stored <=
                   static_cast<int>(kPageSize);
        }
        if (!room) {
            if (node_.empty())
                throw Error(fill(translate("xbase", "Index %1: a key does not fit in a leaf."),
                                 {where_}));
            width_ = oldWidth;
            widthMax_ = oldWidthMax;
            writer_.place(node_, placed_.size() == 0, false, placed_);
            node_.clear();
            node_.storedBytes = 0;
            node_.maxRecord = 0;
            dup = 0;
            if (!widen(record))
                throw Error(fill(translate("xbase", "Index %1: a record number is too large."),
                                 {where_}));
        }
        node_.keys.append(key);
        node_.slots.push_back(Slot{record, 0, dup, trail});
        node_.storedBytes += static_cast<int>(k_) - dup - trail;
        node_.maxRecord = std::max(node_.maxRecord, record);
    }

    Node& lastLeaf() { return node_; }      // being filled, not placed yet
    Placed& placed() { return placed_; }  // the leaves placed before it

  private:
    // Takes the narrowest entry width (leafEntryBytes, floor 1) that holds `record`.
    bool widen(std::uint32_t record) {
        for (int e = 1; e <= 8; ++e) {
            const int recordBits = 8 * e - countBits_;
            if (recordBits < 1) continue;
            if (recordBits > 32) break;
            const std::uint64_t mask = (std::uint64_t{1} << recordBits) - 1;
            if (record <= mask) {
                width_ = e;
                widthMax_ = mask;
                return true;
            }
        }
        return false;
    }

    LevelWriter& writer_;
    const TreeShape& shape_;
    std::string_view where_;
    std::size_t k_;
    Node node_;
    Placed placed_;
    std::string lastKey_;
    std::uint32_t lastRecord_ = 0;
    bool any_ = false;
    int countBits_;
    int width_ = 0;               // bytes per entry the leaf needs
    std::uint64_t widthMax_ = 0;  // the largest record that width holds
};

}  // namespace

std::vector<std::uint32_t> Tree::leavesAndInterior(std::vector<std::uint32_t>& interior) {
    std::vector<std::uint32_t> level{root_};
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) {
            throw Error(fill(translate("xbase", "Index %1 is damaged: its tree is deeper than %2 "
                                                "levels (a loop)."),
                             {where_, std::to_string(kMaxDepth)}));
        }
        const Node& first = load(level.front());
        if (depth == 0 && !first.root()) {
            throw Error(fill(translate("xbase", "Index %1 is damaged: the node at %2 named as root "
                                                "is not marked as root."),
                             {where_, hex(root_)}));
        }
        if (first.leaf()) return level;
        std::vector<std::uint32_t> next;
        for (std::uint32_t offset : level) {
            const Node& node = load(offset);
            if (node.leaf()) {
                throw Error(fill(translate("xbase", "Index %1 is damaged: leaves and interior nodes "
                                                    "are mixed on one level."),
                                 {where_}));
            }
            for (const Slot& slot : node.slots) next.push_back(slot.child);
        }
        interior.insert(interior.end(), next.begin(), next.end());
        level = std::move(next);
    }
}

void Tree::rebuildWith(SortedEntries& sorted) {
    EntryView coming;
    if (!sorted.next(coming)) return;
    // The old tree level by level: its leaves in order are the entries to merge, its pages
    // other than the root are dropped once the new tree stands.
    std::vector<std::uint32_t> oldPages;
    const std::vector<std::uint32_t> oldLeaves = leavesAndInterior(oldPages);
    std::size_t oldCount = 0;
    for (std::uint32_t offset : oldLeaves) oldCount += load(offset).size();

    const auto k = static_cast<std::size_t>(shape_.keyLength);
    if (coming.key.size() != k) {
        throw Error(fill(translate("xbase", "Index %1: a key of %2 bytes cannot go into a tag "
                                            "whose keys have %3."),
                         {where_, std::to_string(coming.key.size()), std::to_string(k)}));
    }
    // A leaf entry takes about half its key plus its entry bytes; a third more than that, kept
    // in reserve, saves moving the encoded pages while they are added.
    const std::size_t entries = oldCount + sorted.size();
    pager_.reservePages(entries * (k / 2 + 5) / (kPageSize - kLeafHeaderSize) * 4 / 3 + 2);

    // Leaves from the merge of both sorted sequences, then the levels above them.
    LevelWriter writer(pager_, shape_, where_);
    LeafFiller leaves(writer, shape_, where_);
    bool more = true;
    for (std::uint32_t offset : oldLeaves) {
        const Node& old = load(offset);
        for (std::size_t i = 0; i < old.size(); ++i) {
            std::string_view key = old.key(i);
            std::uint32_t record = old.slots[i].record;
            while (more && compareEntry(coming.key, coming.record, key, record) <= 0) {
                leaves.add(coming.key, coming.record);
                more = sorted.next(coming);
            }
            leaves.add(key, record);
        }
    }
    while (more) {
        leaves.add(coming.key, coming.record);
        more = sorted.next(coming);
    }
    Node& top = leaves.lastLeaf();
    const int rootLevel = writer.placeInterior(top, std::move(leaves.placed()));

    headWith(top, rootLevel);
    pager_.discard(oldPages);
}

void Tree::headWith(const Node& top, int level) {
    // Last, the root page takes the top node; its 0x04 flag stays as found.
    Node& root = load(root_);
    const int floor = root.leaf() ? root.entryBytesFloor : 1;
    root.attributes = static_cast<std::uint16_t>(kAttrRoot | (top.leaf() ? kAttrLeaf : 0) |
                                                 (root.attributes & kAttrBuilt));
    root.left = kNone;
    root.right = kNone;
    root.keys = top.keys;
    root.slots = top.slots;
    root.asStored.clear();
    if (root.leaf()) {
        root.entryBytesFloor = floor;
        recomputeLeaf(root, shape_);
        if (!fits(root, shape_)) {
            // Packed at the narrowest entry width, the entries may not fit at the page's own.
            root.entryBytesFloor = 1;
            recomputeLeaf(root, shape_);
        }
    } else {
        root.storedBytes = 0;
        root.maxRecord = 0;
    }
    touch(root, level);
}

void Tree::propagateLast(Path& path, std::uint32_t offset, int level) {
    std::uint32_t child = offset;
    for (std::size_t d = path.size(); d-- > 0;) {
        const Node& from = load(child);
        std::size_t last = from.size() - 1;
        Node& parent = load(path[d].offset);
        std::size_t i = path[d].index;
        if (parent.slots[i].record == from.slots[last].record && parent.key(i) == from.key(last))
            return;
        parent.setKey(i, from.key(last));
        parent.slots[i].record = from.slots[last].record;
        int parentLevel = level + static_cast<int>(path.size() - d);
        touch(parent, parentLevel);
        if (i + 1 != parent.size()) return;
        child = path[d].offset;
    }
}

void Tree::moveTail(Node& from, std::size_t split, Node& to) {
    const auto k = static_cast<std::size_t>(shape_.keyLength);
    to.keys.assign(from.keys, split * k, std::string::npos);
    to.slots.assign(from.slots.begin() + static_cast<std::ptrdiff_t>(split), from.slots.end());
    from.keys.resize(split * k);
    from.slots.resize(split);
    from.asStored.clear();
    if (from.leaf()) {
        recomputeLeaf(from, shape_);
        recomputeLeaf(to, shape_);
    }
}

// Where to cut an overfull node: both halves must fit, and both keep room for more.
//  - A new last entry of the rightmost node moves alone: ascending appends fill their pages.
//  - A leaf entry appended to a run of equal keys (records added under a key many records
//    share go after that key's last entry): the cut falls just after it, so the page before
//    stays full and the run goes on growing in the page after, which has room.
//  - Otherwise the middle of the page's bytes, entries' fixed part included: a run of equal
//    keys stores no key bytes at all, so cutting by key bytes alone could leave one page with a
//    single entry and the other as full as before, and split again on the next append.
std::size_t Tree::divide(const Node& node, bool atEnd, std::size_t inserted) {
    std::size_t n = node.size();
    auto halvesFit = [&](std::size_t split) {
        Node a, b;
        a.attributes = b.attributes = node.attributes;
        a.keyLength = b.keyLength = node.keyLength;
        a.entryBytesFloor = node.entryBytesFloor;
        a.keys = node.keys;
        a.slots = node.slots;
        moveTail(a, split, b);
        return std::pair<bool, bool>(fits(a, shape_), fits(b, shape_));
    };
    if (atEnd && n >= 2 && halvesFit(n - 1).first) return n - 1;
    if (!node.leaf()) return n / 2;
    if (inserted > 0 && inserted < n && node.key(inserted - 1) == node.key(inserted) &&
        (inserted + 1 == n || node.key(inserted + 1) != node.key(inserted))) {
        const std::size_t cut = inserted + 1 == n ? n - 1 : inserted + 1;
        auto [leftFits, rightFits] = halvesFit(cut);
        if (leftFits && rightFits) return cut;
    }
    const int entryBytes = std::max(leafEntryBytes(node, shape_), 1);
    auto cost = [&](std::size_t i) {
        return entryBytes + shape_.keyLength - node.slots[i].dup - node.slots[i].trail;
    };
    int total = 0;
    for (std::size_t i = 0; i < n; ++i) total += cost(i);
    int half = total / 2, sum = 0;
    std::size_t split = 1;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        sum += cost(i);
        if (sum >= half) {
            split = i + 1;
            break;
        }
    }
    split = std::min(std::max<std::size_t>(split, 1), n - 1);
    for (std::size_t guard = 0; guard < n; ++guard) {
        auto [leftFits, rightFits] = halvesFit(split);
        if (leftFits && rightFits) return split;
        if (!leftFits && split > 1) {
            --split;
        } else if (!rightFits && split < n - 1) {
            ++split;
        } else {
            break;
        }
    }
    throw Error(fill(translate("xbase", "Index %1: a node could not be split."), {where_}));
}

bool Tree::settle(Path& path, std::uint32_t offset, int level, bool atEnd, std::size_t inserted) {
    Node& node = load(offset);
    if (fits(node, shape_)) {
        if (!node.empty()) propagateLast(path, offset, level);
        return false;
    }
    std::size_t split = divide(node, atEnd, inserted);
    std::uint16_t childAttributes = node.leaf() ? kAttrLeaf : 0;
    if (node.root()) {
        // The root page stays the root (the tag header keeps pointing at it): its entries move
        // to two new pages and it becomes an interior node over them.
        Node& a = pager_.newNode(childAttributes, shape_);
        Node& b = pager_.newNode(childAttributes, shape_);
        Node& root = load(offset);
        a.keys = root.keys;
        a.slots = root.slots;
        moveTail(a, split, b);
        a.left = kNone;
        a.right = b.offset;
        b.left = a.offset;
        b.right = kNone;
        root.attributes = static_cast<std::uint16_t>(kAttrRoot | (root.attributes & kAttrBuilt));
        root.clear();
        root.insert(0, a.key(a.size() - 1), a.slots.back().record, a.offset);
        root.insert(1, b.key(b.size() - 1), b.slots.back().record, b.offset);
        root.storedBytes = 0;
        root.maxRecord = 0;
        touch(root, level + 1);
        return true;
    }
    Step step = path.back();
    path.pop();
    Node& fresh = pager_.newNode(childAttributes, shape_);
    Node& old = load(offset);
    moveTail(old, split, fresh);
    fresh.left = old.offset;
    fresh.right = old.right;
    if (old.right != kNone) {
        Node& neighbour = load(old.right);
        neighbour.left = fresh.offset;
        touch(neighbour, level);
    }
    old.right = fresh.offset;
    touch(old, level);
    Node& parent = load(step.offset);
    parent.setKey(step.index, old.key(old.size() - 1));
    parent.slots[step.index].record = old.slots.back().record;
    parent.insert(step.index + 1, fresh.key(fresh.size() - 1), fresh.slots.back().record,
                  fresh.offset);
    touch(parent, level + 1);
    bool parentAtEnd = atEnd && step.index + 2 == parent.size() && parent.right == kNone;
    settle(path, step.offset, level + 1, parentAtEnd);
    return true;
}

bool Tree::remove(std::string_view key, std::uint32_t record) {
    Path path;
    std::uint32_t leafOffset = descend(key, record, path);
    Node& leaf = load(leafOffset);
    std::size_t pos = lowerBound(leaf, key, record);
    if (!holds(leaf, pos, key, record)) return false;
    leafErase(leaf, pos, shape_);
    touch(leaf, 0);
    if (leaf.empty()) {
        if (!leaf.root()) removeNode(path, leafOffset, 0);
    } else if (pos == leaf.size()) {
        propagateLast(path, leafOffset, 0);
    }
    return true;
}

void Tree::removeNode(Path& path, std::uint32_t offset, int level) {
    Node& node = load(offset);
    std::uint32_t left = node.left, right = node.right;
    if (left != kNone) {
        Node& l = load(left);
        l.right = right;
        touch(l, level);
    }
    if (right != kNone) {
        Node& r = load(right);
        r.left = left;
        touch(r, level);
    }
    Step step = path.back();
    path.pop();
    Node& parent = load(step.offset);
    parent.erase(step.index);
    touch(parent, level + 1);
    if (parent.empty()) {
        if (parent.root()) {
            // The last entry of the tag went: the root becomes an empty root leaf again.
            parent.attributes = static_cast<std::uint16_t>(kAttrRoot | kAttrLeaf |
                                                           (parent.attributes & kAttrBuilt));
            parent.entryBytesFloor = 3;
            recomputeLeaf(parent, shape_);
            touch(parent, 0);
        } else {
            removeNode(path, step.offset, level + 1);
        }
    } else if (step.index == parent.size()) {
        propagateLast(path, step.offset, level + 1);
    }
}

void Tree::forEach(const std::function<void(std::string_view, std::uint32_t)>& visit) {
    std::uint32_t offset = root_;
    for (int depth = 0;; ++depth) {
        Node& node = load(offset);
        if (node.leaf()) break;
        if (depth >= kMaxDepth) {
            throw Error(fill(translate("xbase", "Index %1 is damaged: its tree is deeper than %2 "
                                                "levels (a loop)."),
                             {where_, std::to_string(kMaxDepth)}));
        }
        offset = node.slots.front().child;
    }
    std::set<std::uint32_t> seen;
    while (offset != kNone) {
        if (!seen.insert(offset).second) {
            throw Error(fill(translate("xbase", "Index %1 is damaged: its leaves link back to %2."),
                             {where_, hex(offset)}));
        }
        Node& leaf = load(offset);
        if (!leaf.leaf()) {
            throw Error(fill(translate("xbase", "Index %1 is damaged: the leaf chain reaches the "
                                                "interior node at %2."),
                             {where_, hex(offset)}));
        }
        for (std::size_t i = 0; i < leaf.size(); ++i) visit(leaf.key(i), leaf.slots[i].record);
        offset = leaf.right;
    }
}

TreeReport Tree::verify(std::set<std::uint32_t>& pages, bool distinctKeys) {
    TreeReport report;
    auto fault = [&](std::uint32_t offset, const std::string& what) {
        report.faults.push_back(fill(translate("xbase", "Index %1, node at %2: %3."),
                                     {where_, hex(offset), what}));
    };
    std::vector<std::uint32_t> level{root_};
    // Expected last (key, record) of each node of the current level, from its parent entry.
    std::vector<std::optional<Entry>> expectedLast{std::nullopt};
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) {
            fault(root_, fill(translate("xbase", "the tree is deeper than %1 levels"),
                              {std::to_string(kMaxDepth)}));
            return report;
        }
        std::vector<Node*> nodes;
        for (std::uint32_t offset : level) {
            if (!pages.insert(offset).second) {
                fault(offset,
                      translate("xbase", "the page is used twice (by this tree or another one)"));
                return report;
            }
            try {
                nodes.push_back(&load(offset));
            } catch (const Error& e) {
                report.faults.push_back(e.what());
                return report;
            }
        }
        bool leafLevel = nodes.front()->leaf();
        const Node* previousNode = nullptr;
        std::size_t previousIndex = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            Node& node = *nodes[i];
            if (node.leaf() != leafLevel) {
                fault(node.offset,
                      translate("xbase", "leaves and interior nodes are mixed on one level"));
                return report;
            }
            bool isRoot = depth == 0;
            if (node.root() != isRoot) {
                fault(node.offset, isRoot
                                       ? translate("xbase", "the root is not marked as root")
                                       : translate("xbase", "a node below the root is marked as root"));
            }
            std::uint32_t wantLeft = i == 0 ? kNone : nodes[i - 1]->offset;
            std::uint32_t wantRight = i + 1 == nodes.size() ? kNone : nodes[i + 1]->offset;
            if (node.left != wantLeft) {
                fault(node.offset, fill(translate("xbase", "its left sibling pointer is %1, expected %2"),
                                        {hex(node.left), hex(wantLeft)}));
            }
            if (node.right != wantRight) {
                fault(node.offset, fill(translate("xbase", "its right sibling pointer is %1, expected %2"),
                                        {hex(node.right), hex(wantRight)}));
            }
            if (node.empty() && !isRoot) {
                fault(node.offset, translate("xbase", "a node below the root has no entries"));
                continue;
            }
            if (node.leaf() && !fits(node, shape_))
                fault(node.offset, translate("xbase", "its entries overflow the page"));
            for (std::size_t e = 0; e < node.size(); ++e) {
                if (previousNode != nullptr) {
                    std::string_view before = previousNode->key(previousIndex);
                    std::uint32_t beforeRecord = previousNode->slots[previousIndex].record;
                    int c = compareEntry(before, beforeRecord, node.key(e), node.slots[e].record);
                    if (c >= 0) {
                        fault(node.offset,
                              fill(translate("xbase", "entry %1 / record %2 is out of order"),
                                   {describeKey(std::string(node.key(e))),
                                    std::to_string(node.slots[e].record)}));
                    } else if (distinctKeys && node.leaf() && before == node.key(e)) {
                        fault(node.offset,
                              fill(translate("xbase", "the key %1 appears for records %2 and %3 in "
                                                      "a tag of distinct keys"),
                                   {describeKey(std::string(node.key(e))),
                                    std::to_string(beforeRecord),
                                    std::to_string(node.slots[e].record)}));
                    }
                }
                previousNode = &node;
                previousIndex = e;
            }
            const std::optional<Entry>& want = expectedLast[i];
            if (want && !node.empty()) {
                std::size_t last = node.size() - 1;
                if (node.key(last) != want->key || node.slots[last].record != want->record) {
                    fault(node.offset,
                          fill(translate("xbase", "its parent entry says its last key is %1 / "
                                                  "record %2, but it is %3 / record %4"),
                               {describeKey(want->key), std::to_string(want->record),
                                describeKey(std::string(node.key(last))),
                                std::to_string(node.slots[last].record)}));
                }
            }
        }
        if (leafLevel) {
            for (Node* node : nodes) {
                for (std::size_t e = 0; e < node->size(); ++e)
                    report.entries.push_back(node->entry(e));
            }
            report.complete = report.faults.empty();
            return report;
        }
        std::vector<std::uint32_t> next;
        std::vector<std::optional<Entry>> nextExpected;
        for (Node* node : nodes) {
            for (std::size_t e = 0; e < node->size(); ++e) {
                next.push_back(node->slots[e].child);
                nextExpected.emplace_back(node->entry(e));
            }
        }
        expectedLast = std::move(nextExpected);
        level = std::move(next);
    }
}

std::uint32_t Tree::buildEmpty(Pager& pager, const TreeShape& shape) {
    Node& root = pager.newNode(kAttrRoot | kAttrLeaf, shape);
    root.entryBytesFloor = 3;
    recomputeLeaf(root, shape);
    return root.offset;
}

std::uint32_t Tree::build(Pager& pager, const TreeShape& shape, const std::vector<Entry>& sorted) {
    if (sorted.empty()) return buildEmpty(pager, shape);
    // Leaves, each filled as far as it goes.
    std::vector<Node*> level;
    Node* current = &pager.newNode(kAttrLeaf, shape);
    level.push_back(current);
    for (const Entry& source : sorted) {
        current->insert(current->size(), source.key, source.record);
        leafInserted(*current, current->size() - 1, shape);
        if (!fits(*current, shape)) {
            leafErase(*current, current->size() - 1, shape);
            current = &pager.newNode(kAttrLeaf, shape);
            level.push_back(current);
            current->insert(0, source.key, source.record);
            leafInserted(*current, 0, shape);
        }
    }
    // Interior levels until one node remains.
    while (true) {
        for (std::size_t i = 0; i < level.size(); ++i) {
            level[i]->left = i == 0 ? kNone : level[i - 1]->offset;
            level[i]->right = i + 1 == level.size() ? kNone : level[i + 1]->offset;
        }
        if (level.size() == 1) {
            level.front()->attributes |= kAttrRoot;
            return level.front()->offset;
        }
        std::vector<Node*> upper;
        auto capacity = static_cast<std::size_t>(shape.interiorCapacity());
        for (std::size_t i = 0; i < level.size(); i += capacity) {
            Node& parent = pager.newNode(0, shape);
            for (std::size_t j = i; j < std::min(level.size(), i + capacity); ++j) {
                const Node& child = *level[j];
                parent.insert(parent.size(), child.key(child.size() - 1), child.slots.back().record,
                              child.offset);
            }
            upper.push_back(&parent);
        }
        level = std::move(upper);
    }
}

}  // namespace zelvo::xbase::cdx

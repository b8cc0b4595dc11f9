#include "xbase/cdx_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "xbase/key.h"

namespace zelvo::xbase::cdx {

namespace {

std::string hex(std::uint64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
    return buffer;
}

constexpr int kMaxDepth = 32;

bool lessPair(const Entry& e, const std::string& key, std::uint32_t record) {
    return compareEntry(e.key, e.record, key, record) < 0;
}

std::size_t lowerBound(const Node& node, const std::string& key, std::uint32_t record) {
    auto it = std::lower_bound(node.entries.begin(), node.entries.end(), 0,
                               [&](const Entry& e, int) { return lessPair(e, key, record); });
    return static_cast<std::size_t>(it - node.entries.begin());
}

}  // namespace

// ---- Pager -------------------------------------------------------------------------------

void Pager::reset(std::uint64_t fileSize) {
    cache_.clear();
    headers_.clear();
    readableEnd_ = fileSize;
    end_ = (fileSize + kPageSize - 1) / kPageSize * kPageSize;
}

Node& Pager::node(std::uint32_t offset, const TreeShape& shape, const std::string& where) {
    auto it = cache_.find(offset);
    if (it != cache_.end()) return it->second->node;
    if (offset % kPageSize != 0 || offset < kHeaderSize ||
        offset + std::uint64_t{kPageSize} > readableEnd_) {
        throw Error("Index " + where + " is damaged: it points to " + hex(offset) +
                    ", which is not a node page of the file (" + std::to_string(readableEnd_) +
                    " bytes). Rebuild the index in the accounting program (REINDEX).");
    }
    std::uint8_t page[kPageSize];
    std::size_t got = file_.readAt(offset, page, kPageSize);
    if (got != kPageSize) {
        throw Error("Index " + where + ": the page at " + hex(offset) +
                    " could not be read whole.");
    }
    auto cached = std::make_unique<Cached>();
    cached->node = decodeNode(page, offset, shape, where);
    cached->shape = shape;
    Node& result = cached->node;
    cache_.emplace(offset, std::move(cached));
    return result;
}

std::uint32_t Pager::allocate(std::uint32_t bytes) {
    if (end_ + bytes > 0x7FFFFE00u) {
        throw Error("Index file " + name_ +
                    " would grow beyond 2 GB; rebuild it in the accounting "
                    "program (REINDEX) to reclaim its unused pages.");
    }
    auto offset = static_cast<std::uint32_t>(end_);
    end_ += bytes;
    return offset;
}

Node& Pager::newNode(std::uint16_t attributes, const TreeShape& shape) {
    std::uint32_t offset = allocate(kPageSize);
    auto cached = std::make_unique<Cached>();
    cached->node.offset = offset;
    cached->node.attributes = attributes;
    cached->shape = shape;
    cached->dirty = true;
    cached->fresh = true;
    Node& result = cached->node;
    cache_.emplace(offset, std::move(cached));
    return result;
}

void Pager::touch(Node& node, int stage) {
    auto it = cache_.find(node.offset);
    if (it == cache_.end()) return;
    Cached& c = *it->second;
    if (!c.dirty || stage > c.stage) c.stage = stage;
    c.dirty = true;
}

void Pager::putHeader(std::uint32_t offset, const Header& header, bool fresh) {
    auto it = headers_.find(offset);
    bool wasFresh = it != headers_.end() && it->second.fresh;
    headers_[offset] = PendingHeader{header, fresh || wasFresh};
}

bool Pager::hasChanges() const {
    if (!headers_.empty()) return true;
    for (const auto& [offset, c] : cache_) {
        if (c->dirty) return true;
    }
    return false;
}

void Pager::commit() {
    // New pages are contiguous at the end of the file: gather them into one buffer.
    std::map<std::uint32_t, const std::uint8_t*> freshPages;
    std::vector<std::vector<std::uint8_t>> storage;
    struct Changed {
        int stage;
        std::uint32_t offset;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Changed> changed;
    for (auto& [offset, c] : cache_) {
        if (!c->dirty) continue;
        std::vector<std::uint8_t> page(kPageSize);
        encodeNode(c->node, c->shape, page.data());
        if (c->fresh) {
            storage.push_back(std::move(page));
            freshPages[offset] = storage.back().data();
        } else {
            changed.push_back({c->stage, offset, std::move(page)});
        }
    }
    for (auto& [offset, pending] : headers_) {
        if (pending.fresh) {
            storage.emplace_back(pending.header.raw.begin(),
                                 pending.header.raw.begin() + kPageSize);
            freshPages[offset] = storage.back().data();
            storage.emplace_back(pending.header.raw.begin() + kPageSize, pending.header.raw.end());
            freshPages[offset + kPageSize] = storage.back().data();
        } else {
            changed.push_back(
                {kStageTagHeader, offset,
                 std::vector<std::uint8_t>(pending.header.raw.begin(), pending.header.raw.end())});
        }
    }
    // Write runs of consecutive new pages in one call each.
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
    for (const Changed& c : changed) file_.writeAt(c.offset, c.bytes.data(), c.bytes.size());
    for (auto& [offset, c] : cache_) {
        c->dirty = false;
        c->fresh = false;
    }
    headers_.clear();
    readableEnd_ = std::max<std::uint64_t>(readableEnd_, end_);
}

// ---- Tree --------------------------------------------------------------------------------

std::uint32_t Tree::descend(const std::string& key, std::uint32_t record, std::vector<Step>& path) {
    path.clear();
    std::uint32_t offset = root_;
    for (int depth = 0;; ++depth) {
        Node& node = load(offset);
        if (depth == 0 && !node.root()) {
            throw Error("Index " + where_ + " is damaged: the node at " + hex(offset) +
                        " named as root is not marked as root. Rebuild the index in the "
                        "accounting program (REINDEX).");
        }
        if (node.leaf()) return offset;
        if (depth >= kMaxDepth) {
            throw Error("Index " + where_ + " is damaged: its tree is deeper than " +
                        std::to_string(kMaxDepth) +
                        " levels (a loop). Rebuild the index in the "
                        "accounting program (REINDEX).");
        }
        std::size_t index = lowerBound(node, key, record);
        if (index == node.entries.size()) index = node.entries.size() - 1;
        path.push_back({offset, index});
        offset = node.entries[index].child;
    }
}

std::optional<std::uint32_t> Tree::findKey(const std::string& key) {
    std::vector<Step> path;
    Node& leaf = load(descend(key, 0, path));
    std::size_t pos = lowerBound(leaf, key, 0);
    if (pos < leaf.entries.size() && leaf.entries[pos].key == key) return leaf.entries[pos].record;
    return std::nullopt;
}

bool Tree::containsPair(const std::string& key, std::uint32_t record) {
    std::vector<Step> path;
    Node& leaf = load(descend(key, record, path));
    std::size_t pos = lowerBound(leaf, key, record);
    return pos < leaf.entries.size() && leaf.entries[pos].record == record &&
           leaf.entries[pos].key == key;
}

void Tree::assign(Node& node, std::vector<Entry> entries) {
    node.entries = std::move(entries);
    if (node.leaf()) recomputeLeaf(node, shape_);
}

void Tree::insert(const std::string& key, std::uint32_t record) {
    if (static_cast<int>(key.size()) != shape_.keyLength) {
        throw Error("Index " + where_ + ": a key of " + std::to_string(key.size()) +
                    " bytes cannot go into a tag whose keys have " +
                    std::to_string(shape_.keyLength) + ".");
    }
    std::vector<Step> path;
    std::uint32_t leafOffset = descend(key, record, path);
    Node& leaf = load(leafOffset);
    std::size_t pos = lowerBound(leaf, key, record);
    if (pos < leaf.entries.size() && leaf.entries[pos].record == record &&
        leaf.entries[pos].key == key) {
        throw Error("Index " + where_ + " already holds the key " + describeKey(key) +
                    " for record " + std::to_string(record) + ".");
    }
    bool atEnd = pos == leaf.entries.size() && leaf.right == kNone;
    Entry entry;
    entry.key = key;
    entry.record = record;
    leaf.entries.insert(leaf.entries.begin() + static_cast<std::ptrdiff_t>(pos), std::move(entry));
    leafInserted(leaf, pos, shape_);
    touch(leaf, 0);
    settle(path, leafOffset, 0, atEnd);
}

void Tree::propagateLast(std::vector<Step>& path, std::uint32_t offset, int level) {
    std::uint32_t child = offset;
    for (std::size_t d = path.size(); d-- > 0;) {
        const Entry& last = load(child).entries.back();
        Node& parent = load(path[d].offset);
        Entry& pe = parent.entries[path[d].index];
        if (pe.record == last.record && pe.key == last.key) return;
        pe.key = last.key;
        pe.record = last.record;
        int parentLevel = level + static_cast<int>(path.size() - d);
        touch(parent, parentLevel);
        if (path[d].index + 1 != parent.entries.size()) return;
        child = path[d].offset;
    }
}

void Tree::divide(Node& node, bool atEnd, std::vector<Entry>& left, std::vector<Entry>& right) {
    std::vector<Entry>& all = node.entries;
    std::size_t n = all.size();
    auto tryAt = [&](std::size_t split) {
        Node a, b;
        a.attributes = b.attributes = node.attributes;
        a.entryBytesFloor = node.entryBytesFloor;
        a.entries.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(split));
        b.entries.assign(all.begin() + static_cast<std::ptrdiff_t>(split), all.end());
        if (node.leaf()) {
            recomputeLeaf(a, shape_);
            recomputeLeaf(b, shape_);
        }
        return std::pair<bool, bool>(fits(a, shape_), fits(b, shape_));
    };
    std::size_t split = 0;
    if (atEnd && n >= 2 && tryAt(n - 1).first) {
        split = n - 1;
    } else if (!node.leaf()) {
        split = n / 2;
    } else {
        // Split by stored bytes so that both halves have room.
        int half = node.storedBytes / 2, sum = 0;
        split = 1;
        for (std::size_t i = 0; i < n - 1; ++i) {
            sum += shape_.keyLength - all[i].dup - all[i].trail;
            if (sum >= half) {
                split = i + 1;
                break;
            }
        }
        split = std::min(std::max<std::size_t>(split, 1), n - 1);
        for (int guard = 0; guard < static_cast<int>(n); ++guard) {
            auto [leftFits, rightFits] = tryAt(split);
            if (leftFits && rightFits) break;
            if (!leftFits && split > 1) {
                --split;
            } else if (!rightFits && split < n - 1) {
                ++split;
            } else {
                throw Error("Index " + where_ + ": a node could not be split.");
            }
        }
    }
    left.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(split));
    right.assign(all.begin() + static_cast<std::ptrdiff_t>(split), all.end());
}

void Tree::settle(std::vector<Step>& path, std::uint32_t offset, int level, bool atEnd) {
    Node& node = load(offset);
    if (fits(node, shape_)) {
        if (!node.entries.empty()) propagateLast(path, offset, level);
        return;
    }
    std::vector<Entry> left, right;
    divide(node, atEnd, left, right);
    std::uint16_t childAttributes = node.leaf() ? kAttrLeaf : 0;
    if (node.root()) {
        // The root page stays the root (the tag header keeps pointing at it): its entries move
        // to two new pages and it becomes an interior node over them.
        Node& a = pager_.newNode(childAttributes, shape_);
        Node& b = pager_.newNode(childAttributes, shape_);
        assign(a, std::move(left));
        assign(b, std::move(right));
        a.left = kNone;
        a.right = b.offset;
        b.left = a.offset;
        b.right = kNone;
        Node& root = load(offset);
        root.attributes = static_cast<std::uint16_t>(kAttrRoot | (root.attributes & kAttrBuilt));
        Entry ea, eb;
        ea.key = a.entries.back().key;
        ea.record = a.entries.back().record;
        ea.child = a.offset;
        eb.key = b.entries.back().key;
        eb.record = b.entries.back().record;
        eb.child = b.offset;
        root.entries.clear();
        root.entries.push_back(std::move(ea));
        root.entries.push_back(std::move(eb));
        root.storedBytes = 0;
        root.maxRecord = 0;
        touch(root, level + 1);
        return;
    }
    Step step = path.back();
    path.pop_back();
    Node& fresh = pager_.newNode(childAttributes, shape_);
    Node& old = load(offset);
    assign(old, std::move(left));
    assign(fresh, std::move(right));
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
    Entry& pe = parent.entries[step.index];
    pe.key = old.entries.back().key;
    pe.record = old.entries.back().record;
    Entry added;
    added.key = fresh.entries.back().key;
    added.record = fresh.entries.back().record;
    added.child = fresh.offset;
    parent.entries.insert(parent.entries.begin() + static_cast<std::ptrdiff_t>(step.index + 1),
                          std::move(added));
    touch(parent, level + 1);
    bool parentAtEnd = atEnd && step.index + 2 == parent.entries.size() && parent.right == kNone;
    settle(path, step.offset, level + 1, parentAtEnd);
}

bool Tree::remove(const std::string& key, std::uint32_t record) {
    std::vector<Step> path;
    std::uint32_t leafOffset = descend(key, record, path);
    Node& leaf = load(leafOffset);
    std::size_t pos = lowerBound(leaf, key, record);
    if (pos >= leaf.entries.size() || leaf.entries[pos].record != record ||
        leaf.entries[pos].key != key) {
        return false;
    }
    leafErase(leaf, pos, shape_);
    touch(leaf, 0);
    if (leaf.entries.empty()) {
        if (!leaf.root()) removeNode(path, leafOffset, 0);
    } else if (pos == leaf.entries.size()) {
        propagateLast(path, leafOffset, 0);
    }
    return true;
}

void Tree::removeNode(std::vector<Step>& path, std::uint32_t offset, int level) {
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
    path.pop_back();
    Node& parent = load(step.offset);
    parent.entries.erase(parent.entries.begin() + static_cast<std::ptrdiff_t>(step.index));
    touch(parent, level + 1);
    if (parent.entries.empty()) {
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
    } else if (step.index == parent.entries.size()) {
        propagateLast(path, step.offset, level + 1);
    }
}

void Tree::forEach(const std::function<void(const Entry&)>& visit) {
    std::uint32_t offset = root_;
    for (int depth = 0;; ++depth) {
        Node& node = load(offset);
        if (node.leaf()) break;
        if (depth >= kMaxDepth) {
            throw Error("Index " + where_ + " is damaged: its tree is deeper than " +
                        std::to_string(kMaxDepth) + " levels (a loop).");
        }
        offset = node.entries.front().child;
    }
    std::set<std::uint32_t> seen;
    while (offset != kNone) {
        if (!seen.insert(offset).second) {
            throw Error("Index " + where_ + " is damaged: its leaves link back to " + hex(offset) +
                        ".");
        }
        Node& leaf = load(offset);
        if (!leaf.leaf()) {
            throw Error("Index " + where_ +
                        " is damaged: the leaf chain reaches the interior node at " + hex(offset) +
                        ".");
        }
        for (const Entry& e : leaf.entries) visit(e);
        offset = leaf.right;
    }
}

TreeReport Tree::verify(std::set<std::uint32_t>& pages, bool distinctKeys) {
    TreeReport report;
    auto fault = [&](std::uint32_t offset, const std::string& what) {
        report.faults.push_back("Index " + where_ + ", node at " + hex(offset) + ": " + what + ".");
    };
    std::vector<std::uint32_t> level{root_};
    // Expected last (key, record) of each node of the current level, from its parent entry.
    std::vector<const Entry*> expectedLast{nullptr};
    std::vector<Entry> parentCopies;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) {
            fault(root_, "the tree is deeper than " + std::to_string(kMaxDepth) + " levels");
            return report;
        }
        std::vector<Node*> nodes;
        for (std::uint32_t offset : level) {
            if (!pages.insert(offset).second) {
                fault(offset, "the page is used twice (by this tree or another one)");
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
        const Entry* previous = nullptr;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            Node& node = *nodes[i];
            if (node.leaf() != leafLevel) {
                fault(node.offset, "leaves and interior nodes are mixed on one level");
                return report;
            }
            bool isRoot = depth == 0;
            if (node.root() != isRoot) {
                fault(node.offset, isRoot ? "the root is not marked as root"
                                          : "a node below the root is marked as root");
            }
            std::uint32_t wantLeft = i == 0 ? kNone : nodes[i - 1]->offset;
            std::uint32_t wantRight = i + 1 == nodes.size() ? kNone : nodes[i + 1]->offset;
            if (node.left != wantLeft) {
                fault(node.offset, "its left sibling pointer is " + hex(node.left) + ", expected " +
                                       hex(wantLeft));
            }
            if (node.right != wantRight) {
                fault(node.offset, "its right sibling pointer is " + hex(node.right) +
                                       ", expected " + hex(wantRight));
            }
            if (node.entries.empty() && !isRoot) {
                fault(node.offset, "a node below the root has no entries");
                continue;
            }
            if (node.leaf() && !fits(node, shape_)) {
                fault(node.offset, "its entries overflow the page");
            }
            for (const Entry& e : node.entries) {
                if (previous != nullptr) {
                    int c = compareEntry(previous->key, previous->record, e.key, e.record);
                    if (c >= 0) {
                        fault(node.offset, "entry " + describeKey(e.key) + " / record " +
                                               std::to_string(e.record) + " is out of order");
                    } else if (distinctKeys && node.leaf() && previous->key == e.key) {
                        fault(node.offset,
                              "the key " + describeKey(e.key) + " appears for records " +
                                  std::to_string(previous->record) + " and " +
                                  std::to_string(e.record) + " in a tag of distinct keys");
                    }
                }
                previous = &e;
            }
            const Entry* want = expectedLast[i];
            if (want != nullptr && !node.entries.empty()) {
                const Entry& last = node.entries.back();
                if (last.key != want->key || last.record != want->record) {
                    fault(node.offset,
                          "its parent entry says its last key is " + describeKey(want->key) +
                              " / record " + std::to_string(want->record) + ", but it is " +
                              describeKey(last.key) + " / record " + std::to_string(last.record));
                }
            }
        }
        if (leafLevel) {
            for (Node* node : nodes) {
                report.entries.insert(report.entries.end(), node->entries.begin(),
                                      node->entries.end());
            }
            report.complete = report.faults.empty();
            return report;
        }
        std::vector<std::uint32_t> next;
        std::vector<Entry> copies;
        for (Node* node : nodes) {
            for (const Entry& e : node->entries) {
                next.push_back(e.child);
                copies.push_back(e);
            }
        }
        parentCopies = std::move(copies);
        expectedLast.clear();
        for (const Entry& e : parentCopies) expectedLast.push_back(&e);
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
        Entry e;
        e.key = source.key;
        e.record = source.record;
        current->entries.push_back(std::move(e));
        leafInserted(*current, current->entries.size() - 1, shape);
        if (!fits(*current, shape)) {
            Entry moved = current->entries.back();
            leafErase(*current, current->entries.size() - 1, shape);
            current = &pager.newNode(kAttrLeaf, shape);
            level.push_back(current);
            current->entries.push_back(std::move(moved));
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
                Entry e;
                e.key = level[j]->entries.back().key;
                e.record = level[j]->entries.back().record;
                e.child = level[j]->offset;
                parent.entries.push_back(std::move(e));
            }
            upper.push_back(&parent);
        }
        level = std::move(upper);
    }
}

}  // namespace zelvo::xbase::cdx

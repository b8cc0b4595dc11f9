// The B+tree of one tag (or of the tag directory) over a cache of decoded pages.
//
// Pager keeps the pages read from one index file and the pages changed or added since the last
// commit; commit() writes them in the order that leaves a crash detectable: new pages first,
// then changed pages by stage (leaves, then each level up, then tag headers, then the tag
// directory). Tree holds the operations on one tree: search, insert with splits, delete, bulk
// build, rebuild with many new entries merged in, and the structural verification.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/cdx_format.h"
#include "xbase/file.h"

namespace zelvo::xbase::cdx {

// Pairs in (key, record) order, read once from the first.
class SortedEntries {
  public:
    virtual ~SortedEntries() = default;
    virtual std::size_t size() const = 0;  // all of them
    // The next pair; false after the last. Its key stays valid until the next call.
    virtual bool next(EntryView& entry) = 0;
};

// Write stages of changed existing pages (new pages always go first).
constexpr int kStageTagHeader = 100;
constexpr int kStageDirectory = 200;

class Pager {
  public:
    Pager(File& file, const std::string& name) : file_(file), name_(name) {}

    // Drops every cached and pending page; new pages will go at `fileSize` rounded up to a page.
    void reset(std::uint64_t fileSize);

    // The node at `offset`, read and decoded on first use. Throws zelvo::Error when the offset is
    // not a node page of the file or the node is damaged.
    Node& node(std::uint32_t offset, const TreeShape& shape, std::string_view where);

    // A new, empty node on a page allocated at the end of the file.
    Node& newNode(std::uint16_t attributes, const TreeShape& shape);

    // Marks a cached node as changed; `stage` orders its write among changed existing pages.
    void touch(Node& node, int stage);

    // Allocates `bytes` (a multiple of the page size) at the end of the file.
    std::uint32_t allocate(std::uint32_t bytes);

    // A new page, already encoded, allocated at the end of the file and written at commit with
    // the other new pages; returns its offset. node() decodes it when asked before the commit.
    // Trees built in one pass go this way: no decoded copy of every page is kept.
    std::uint32_t appendPage(const std::uint8_t* page);

    // Room for `pages` more pages from appendPage without moving the bytes held so far.
    void reservePages(std::size_t pages);

    // While on, pages from appendPage reach the file in large writes as they come instead of at
    // commit (they are new: nothing refers to them before the commit writes the pages that do),
    // so a tree built in one pass is never held in memory whole. For the commit itself only: an
    // update abandoned after that would leave them as unused space at the end of the file.
    void setWriteThrough(bool on);

    // Forgets cached existing pages that no tree refers to any more, with any change made to
    // them: they are not written. New pages are kept (they are written, unreferenced).
    void discard(const std::vector<std::uint32_t>& offsets);

    // A 1024-byte header to write at commit; `fresh` when it lies on newly allocated pages.
    void putHeader(std::uint32_t offset, const Header& header, bool fresh);

    bool hasChanges() const;

    // Writes everything pending in the safe order and forgets it (the decoded pages stay cached).
    void commit();

    // End of the file including pages allocated but not yet written.
    std::uint64_t end() const { return end_; }

  private:
    struct Cached {
        Node node;
        TreeShape shape;
        bool dirty = false;
        bool fresh = false;
        bool dropped = false;
        int stage = 0;
    };
    // Pages from appendPage, contiguous from `start`.
    struct EncodedRun {
        std::uint32_t start = 0;
        std::vector<std::uint8_t> bytes;
    };
    struct PendingHeader {
        Header header;
        bool fresh = false;
    };

    File& file_;
    std::string name_;
    Cached* find(std::uint32_t offset) const {
        std::size_t page = offset / kPageSize;
        return page < cache_.size() ? cache_[page].get() : nullptr;
    }
    Cached& store(std::uint32_t offset, std::unique_ptr<Cached> cached);
    std::uint8_t* encodedPage(std::uint32_t offset);

    std::vector<std::unique_ptr<Cached>> cache_;  // by page number
    std::vector<Cached*> dirty_;                  // changed or new since the last commit
    std::map<std::uint32_t, PendingHeader> headers_;
    std::vector<EncodedRun> encoded_;
    std::vector<Cached*> readBack_;  // decoded from encoded_ before the commit
    bool writeThrough_ = false;
    std::uint64_t end_ = 0;
    std::uint64_t readableEnd_ = 0;
};

// What a structural walk found.
struct TreeReport {
    std::vector<std::string> faults;
    std::vector<Entry> entries;  // leaf entries in order (when the walk got that far)
    bool complete = false;       // every leaf was reached
};

class Tree {
    struct Step {
        std::uint32_t offset;
        std::size_t index;
    };

  public:
    // The interior nodes passed on the way down to a leaf, and the entry taken in each.
    class Path {
      public:
        void clear() { size_ = 0; }
        void push(Step step);
        void pop() { --size_; }
        Step& back() { return steps_[size_ - 1]; }
        std::size_t size() const { return size_; }
        Step& operator[](std::size_t i) { return steps_[i]; }

      private:
        std::array<Step, 34> steps_{};
        std::size_t size_ = 0;
    };

    // Where a (key, record) pair is or would go.
    struct Cursor {
        Path path;
        std::uint32_t leaf = 0;
        std::size_t pos = 0;
        bool found =
            false;  // the leaf holds the pair (or, seeking record 0, an entry with the key)
    };

    // `where` names the tree in messages ("customers.cdx, tag CITY") and must outlive the Tree;
    // changed nodes are written at stage `stageBase` + their level.
    Tree(Pager& pager, std::uint32_t root, TreeShape shape, std::string_view where, int stageBase)
        : pager_(pager), root_(root), shape_(shape), where_(where), stageBase_(stageBase) {}

    const TreeShape& shape() const { return shape_; }

    // The record of the first entry whose key equals `key`, if any.
    std::optional<std::uint32_t> findKey(std::string_view key);
    bool containsPair(std::string_view key, std::uint32_t record);

    // The position of a pair. When no entry has `key`, the cursor of seek(key, 0) is also the
    // position of (key, any record).
    Cursor seek(std::string_view key, std::uint32_t record);

    // Inserts a pair. Throws zelvo::Error when the tree already holds it.
    void insert(std::string_view key, std::uint32_t record);

    // Inserts a pair where `cursor` says; true when a node split (the cursor is then spent).
    // REQUIRES: the tree has not changed since the seek that gave the cursor, and the pair is
    // not there.
    bool insertAt(Cursor& cursor, std::string_view key, std::uint32_t record);

    // Inserts pairs sorted by (key, record), visiting each leaf once while the pairs fall into
    // it. Throws zelvo::Error when the tree already holds one of them.
    void insertSorted(SortedEntries& sorted);

    // Adds pairs sorted by (key, record) by building the whole tree anew: the tree's entries and
    // the new ones are merged into full leaves and interior nodes on new pages, and the root page
    // (where the tag header points) is rewritten last to head them. Until that last write the
    // file holds the old tree whole. Pays for itself when the pairs are many compared with the
    // tree. The old pages are left unreferenced. Throws zelvo::Error when the tree already holds
    // one of the pairs; the root is then as it was, but the update must be abandoned.
    void rebuildWith(SortedEntries& sorted);

    // Removes a pair; false when the tree does not hold it.
    bool remove(std::string_view key, std::uint32_t record);

    // Calls `visit` for every leaf entry (key, record) in order. Throws on damage.
    void forEach(const std::function<void(std::string_view, std::uint32_t)>& visit);

    // Walks the whole tree level by level and reports every structural fault. Pages are added to
    // `pages`; a page already there (used by another tree) is a fault.
    TreeReport verify(std::set<std::uint32_t>& pages, bool distinctKeys);

    // Builds a tree on new pages from entries sorted by (key, record); returns the root offset.
    static std::uint32_t build(Pager& pager, const TreeShape& shape,
                               const std::vector<Entry>& sorted);

    // A tree with one empty root leaf on a new page; returns its offset.
    static std::uint32_t buildEmpty(Pager& pager, const TreeShape& shape);

  private:
    std::uint32_t descend(std::string_view key, std::uint32_t record, Path& path);
    // The tree's leaves in order; the pages of the interior levels below the root are added to
    // `interior`. Throws on a tree whose levels do not add up.
    std::vector<std::uint32_t> leavesAndInterior(std::vector<std::uint32_t>& interior);
    // Rewrites the root page to hold `top`, the top node of a tree rebuilt at `level`.
    void headWith(const Node& top, int level);
    Node& load(std::uint32_t offset) { return pager_.node(offset, shape_, where_); }
    void touch(Node& node, int level) { pager_.touch(node, stageBase_ + level); }
    bool settle(Path& path, std::uint32_t offset, int level, bool atEnd,
                std::size_t inserted = SIZE_MAX);
    bool appendToLeft(Cursor& cursor, std::string_view key, std::uint32_t record);
    void propagateLast(Path& path, std::uint32_t offset, int level);
    void removeNode(Path& path, std::uint32_t offset, int level);
    std::size_t divide(const Node& node, bool atEnd, std::size_t inserted);
    void moveTail(Node& from, std::size_t split, Node& to);

    Pager& pager_;
    std::uint32_t root_;
    TreeShape shape_;
    std::string_view where_;
    int stageBase_;
};

}  // namespace zelvo::xbase::cdx

// The inside of an index file, shared by the files that implement it: index.cpp (loading, keys,
// the public calls), index_update.cpp (changes to the trees), index_check.cpp (the consistency
// check) and index_pending.cpp (appends waiting for the commit).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/translation.h"

#include "xbase/cdx_format.h"
#include "xbase/cdx_tree.h"
#include "xbase/code_page.h"
#include "xbase/expression.h"
#include "xbase/index.h"
#include "xbase/key.h"
#include "xbase/record.h"

namespace zelvo::xbase {

namespace index_detail {

using cdx::Entry;
using cdx::Header;
using cdx::kHeaderSize;
using cdx::kNone;
using cdx::kPageSize;
using cdx::Tree;
using cdx::TreeShape;

inline const TreeShape kDirectoryShape{10, ' '};

std::string hex(std::uint64_t value);
std::string trimName(const std::string& key);
std::string upper(std::string text);
// FoxPro stores tag names in upper case, padded with blanks.
bool isTagName(const std::string& key);

// Appends waiting for the commit. They collect in a staging area; whenever it fills, its
// entries are sorted and packed into a run, each key stored as a leaf stores it (without the
// bytes it shares with the key before it and without its trailing pad bytes). The commit
// merges the runs. A run is sorted while its keys are still in the cache and the runs are read
// in order, so the work stays close in memory however long the batch, and a packed key takes
// about half the room of a whole one.
class PendingKeys {
  public:
    // Sorting room that the tags of one file share (one tag packs at a time).
    struct Item {
        std::uint64_t head[2];  // the first sixteen key bytes: most comparisons end there
        std::uint32_t index;
        std::uint32_t record;
    };
    struct Scratch {
        std::unique_ptr<Item[]> items;
        std::size_t capacity = 0;
    };

    std::size_t size() const { return packed_ + staged_; }
    bool empty() const { return size() == 0; }

    // REQUIRES: every key added has the length of the first, and the same pad byte.
    void add(std::string_view key, std::uint32_t record, char pad, Scratch& scratch);

    // Whether the pair waits here (a look through all of them).
    bool holds(std::string_view key, std::uint32_t record) const;

    // Forgets every pair; a batch's staging area goes back.
    void clear();

  private:
    static constexpr std::size_t kStageBytes = 256 * 1024;
    static constexpr std::size_t kFirstStage = 16;

    // Each packed entry: record, shared bytes, trailing pad bytes, stored bytes.
    // Records are stored as their distance from the run's lowest one, in as few bytes as the
    // run's span needs (a run holds consecutive appends, so two bytes as a rule).
    struct Run {
        std::unique_ptr<std::uint8_t[]> bytes;  // room for unpacked entries; the rest untouched
        std::size_t size = 0;
        std::uint32_t base = 0;
        std::size_t width = 4;
    };

    struct Reader {
        Reader(const PendingKeys& pending, const Run& run)
            : key(pending.length_, pending.pad_),
              pad(pending.pad_),
              base(run.base),
              width(run.width),
              at(run.bytes.get()),
              end(run.bytes.get() + run.size) {}
        bool next() {
            if (at == end) return false;
            std::uint32_t distance = 0;
            for (std::size_t b = 0; b < width; ++b) distance |= std::uint32_t{at[b]} << (8 * b);
            record = base + distance;
            at += width;
            const std::size_t dup = at[0], trail = at[1];
            const std::size_t stored = key.size() - dup - trail;
            std::memcpy(key.data() + dup, at + 2, stored);
            std::memset(key.data() + dup + stored, pad, trail);
            at += 2 + stored;
            return true;
        }
        std::string key;
        char pad;
        std::uint32_t record = 0;
        std::uint32_t base;
        std::size_t width;
        const std::uint8_t* at;
        const std::uint8_t* end;
    };

  public:
    // Every pair in (key, record) order, read once. Packs what is staged; nothing may be added
    // while it is read.
    class Merge final : public cdx::SortedEntries {
      public:
        Merge(PendingKeys& pending, Scratch& scratch) : pending_(pending) {
            pending.pack(scratch);
            readers_.reserve(pending.runs_.size());
            for (const Run& run : pending.runs_) readers_.emplace_back(pending, run);
            for (std::size_t r = 0; r < readers_.size(); ++r) {
                if (readers_[r].next()) heap_.push_back(r);
            }
            std::make_heap(heap_.begin(), heap_.end(), Later{&readers_});
        }
        std::size_t size() const override { return pending_.size(); }
        bool next(cdx::EntryView& entry) override {
            // The reader on top handed out the last pair; it moves on only now (its key stayed
            // put meanwhile) and sinks to its place, or leaves when it has no more.
            if (started_ && !heap_.empty()) {
                if (!readers_[heap_.front()].next()) {
                    heap_.front() = heap_.back();
                    heap_.pop_back();
                }
                sink();
            }
            started_ = true;
            if (heap_.empty()) return false;
            const Reader& reader = readers_[heap_.front()];
            entry = {reader.key, reader.record};
            return true;
        }

      private:
        // Heap order: the reader whose pair comes later sinks.
        struct Later {
            const std::vector<Reader>* readers;
            bool operator()(std::size_t a, std::size_t b) const {
                const Reader& x = (*readers)[a];
                const Reader& y = (*readers)[b];
                int c = cdx::compareKeys(x.key.data(), y.key.data(), x.key.size());
                return c != 0 ? c > 0 : x.record > y.record;
            }
        };
        void sink() {
            const Later later{&readers_};
            const std::size_t n = heap_.size();
            std::size_t i = 0;
            while (true) {
                std::size_t first = i, child = 2 * i + 1;
                if (child < n && later(heap_[first], heap_[child])) first = child;
                if (child + 1 < n && later(heap_[first], heap_[child + 1])) first = child + 1;
                if (first == i) return;
                std::swap(heap_[i], heap_[first]);
                i = first;
            }
        }
        PendingKeys& pending_;
        std::vector<Reader> readers_;
        std::vector<std::size_t> heap_;
        bool started_ = false;
    };

  private:
    std::size_t stride() const { return length_ + sizeof(std::uint32_t); }
    std::string_view stagedKey(std::size_t i) const {
        return std::string_view(stage_.get() + i * stride(), length_);
    }
    std::uint32_t stagedRecord(std::size_t i) const {
        std::uint32_t record;
        std::memcpy(&record, stage_.get() + i * stride() + length_, sizeof record);
        return record;
    }

    // Sorts what is staged into a new run.
    void pack(Scratch& scratch);

    std::size_t length_ = 0;
    char pad_ = ' ';
    std::size_t capacity_ = 0;   // entries a full staging area holds
    std::size_t allocated_ = 0;  // entries the staging area has room for now
    std::unique_ptr<char[]> stage_;
    std::size_t staged_ = 0;
    std::vector<Run> runs_;
    std::size_t packed_ = 0;
};

struct Tag {
    TagInfo info;
    Header header;
    TreeShape shape;
    KeyFormat format;
    std::optional<Expression> key;
    std::optional<Expression> condition;
    std::string evaluationProblem;  // keys cannot be computed
    std::string structureProblem;   // the header or the tree is damaged
    bool headerUsable = false;      // the header can be read and points into the file
    std::string where;              // "file, tag NAME", for messages
    // A key that joins character fields and DTOS() of date fields: where their stored bytes lie
    // in a record (empty for any other key).
    struct KeyPart {
        std::size_t offset = 0;
        std::size_t length = 0;
        bool date = false;
    };
    std::vector<KeyPart> keyParts;
    std::uint32_t maxRecord = 0;  // largest record number in the tree or waiting to go in
    std::size_t entryCount = 0;   // entries in the tree: how a batch's appends go in
    PendingKeys pending;          // appends waiting for the commit (see flushPending)
    std::unordered_map<std::string, std::uint32_t> pendingKeys;  // theirs, for distinct-key tags
};

}  // namespace index_detail

struct IndexFile::Impl {
    using Entry = index_detail::Entry;
    using Header = index_detail::Header;
    using PendingKeys = index_detail::PendingKeys;
    using Tag = index_detail::Tag;
    using Tree = index_detail::Tree;

    std::unique_ptr<File> file;
    std::string name;
    std::string directoryWhere;
    std::vector<FieldDescriptor> fields;
    cdx::Pager pager;
    Header fileHeader;
    std::vector<Tag> tags;
    std::string fileProblem;  // the file header or the directory is damaged

    std::chrono::milliseconds lockWait{10000};
    int depth = 0;
    bool locked = false;
    bool failed = false;
    bool loaded = false;
    std::array<std::uint8_t, 12> stamp{};
    std::uint64_t stampSize = 0;

    std::uint64_t treeVersion = 0;     // moves on every change to a tree held in memory
    PendingKeys::Scratch packScratch;  // the tags' waiting appends are sorted here

    // The table's records, for UNIQUE tags: when the record holding a key gives it up, another
    // record with that key must take its place.
    RecordScan records;

    const CodePage* page = &CodePage::windows1252();  // of the table's text, for UPPER() and LOWER()

    Impl(std::unique_ptr<File> f, std::vector<FieldDescriptor> fs)
        : file(std::move(f)),
          name(file->name()),
          directoryWhere(fill(translate("xbase", "%1, tag directory"), {name})),
          fields(std::move(fs)),
          pager(*file, name) {}

    std::string tagWhere(const std::string& tag) const { return name + ", tag " + tag; }

    // ---- locks ---------------------------------------------------------------------------

    bool acquire(bool exclusive);

    void lockOrThrow(bool exclusive);

    // Holds the shared lock for reading unless an update already holds the exclusive one.
    struct ReadLock {
        Impl& impl;
        bool held = false;
        explicit ReadLock(Impl& i) : impl(i) {
            if (!impl.locked) {
                impl.lockOrThrow(false);
                held = true;
            }
        }
        ~ReadLock() {
            if (held) impl.file->unlock(cdx::kLockOffset, 1);
        }
    };

    // ---- loading -------------------------------------------------------------------------

    // Re-reads everything when the file changed since it was read (another program's update
    // moves the change counter; a rebuilt file changes its size or root).
    void refresh();

    void load();

    Tag loadTag(const std::string& tagName, std::uint32_t offset, std::uint64_t size);

    // A key that joins character fields and DTOS() of date fields, none of them ever NULL, is
    // the fields' bytes as the record stores them (a date as its eight digits): appends copy
    // them instead of evaluating the expression.
    void findKeyParts(Tag& tag) const;

    void finishInfo(Tag& tag);

    Tag& findTag(std::string_view tagName);

    Tree treeOf(Tag& tag) { return Tree(pager, tag.header.root(), tag.shape, tag.where, 0); }

    // ---- keys ----------------------------------------------------------------------------

    std::optional<std::string> computeEntry(const Tag& tag, const RecordSource& record) const;

    // The same into `key`, whose buffer is reused. `image` is `record` when that is a Record.
    void computeEntry(const Tag& tag, const RecordSource& record, std::optional<std::string>& key,
                      const Record* image = nullptr) const;

    // The key of a tag with key parts, read from the record's bytes; false (the expression must
    // be evaluated) when a date is not eight digits of a calendar day: DTOS() of a blank or
    // damaged date is worked out by the expression's own rules.
    static bool storedKey(const Tag& tag, const Record& image, std::string& key);

    void requireWritable();

    void requireInStep(std::uint32_t recordCount, const RecordScan& records,
                       const RecordScan& newest, std::uint32_t unsettled);

    // ---- updates -------------------------------------------------------------------------

    void begin();

    void commit();

    // Forgets every change not yet written; the next use reads the file afresh.
    void abort() noexcept;

    void release() noexcept;

    // Runs `work` inside an update: the caller's when one is open, else one of its own that is
    // committed when `work` returns. When `work` throws, an update it may have changed in
    // memory is abandoned (a half-applied change must never be committed later); `readOnly`
    // work only reads pages, so the caller's update stays open.
    template <typename Work>
    void inUpdate(Work&& work, bool readOnly = false) {
        begin();
        try {
            work();
        } catch (...) {
            if (readOnly) {
                commit();
            } else {
                abort();
            }
            throw;
        }
        commit();
    }

    struct Operation;

    // Cursors found while planning stay good until a tree changes or the pages are dropped.
    void changedTrees() noexcept;

    // Plans a change (reading pages only) and applies it under one lock. A refused plan leaves
    // the caller's update open; a failure while applying abandons it.
    template <typename Plan>
    void planAndApply(Plan&& plan) {
        begin();
        std::vector<Operation> ops;
        try {
            ops = plan();
        } catch (...) {
            commit();
            throw;
        }
        try {
            apply(ops);
        } catch (...) {
            abort();
            throw;
        }
        commit();
    }

    struct Operation {
        Tag* tag = nullptr;
        std::optional<std::string> remove;
        std::optional<std::string> insert;
        std::uint32_t record = 0;
        std::optional<std::string> heirKey;  // UNIQUE: the key passed on to record `heir`
        std::uint32_t heir = 0;
    };

    // The first record other than `leaving` whose key in UNIQUE tag `tag` is `key`.
    std::optional<std::uint32_t> heirOf(const Tag& tag, const std::string& key,
                                        std::uint32_t leaving);

    // An append's plan: the record's key in every tag (none where the FOR condition leaves it
    // out) and the tags that take it. The last verify's plan is kept: the append that follows
    // reuses it, keys and all, when no tree changed and the record's bytes are the very bytes
    // the keys were computed from; otherwise it computes the keys again and reuses only the
    // lookups when the keys are equal.
    struct AppendPlan {
        std::uint32_t record = 0;
        std::uint64_t version = 0;
        std::vector<std::optional<std::string>> keys;
        std::vector<std::size_t> into;
        std::vector<std::uint8_t> image;  // the record's bytes, when it is a Record
    };
    std::optional<AppendPlan> lastAppend;
    AppendPlan appendScratch;  // reused by every append, buffers and all

    [[noreturn]] void violation(const Tag& tag, std::uint32_t record, const std::string& key,
                                std::uint32_t holder);

    void planAppend(const RecordSource& record, AppendPlan& plan);

    // Appends wait in their tags' pending lists and go in sorted at the commit: far fewer
    // scattered page visits than one descent per record.
    void applyAppend(AppendPlan& plan);

    std::vector<Operation> planChange(const RecordSource& before, const RecordSource& after);

    void apply(std::vector<Operation>& ops);

    // Puts a tag's waiting appends into its tree, in key order. When they are at least as many
    // as the entries the tree has (a batch into an empty or small tag), the tree is built anew
    // with them merged in, on new pages: far less work than one descent and insertion per key,
    // and the file keeps the old tree whole until the root page is written. Fewer go in one by
    // one, which keeps a small change small on disk.
    void flushPending(Tag& tag);

    // Every tag's waiting appends into its tree; a failure there abandons the update (the trees
    // are then half-changed in memory and must not be written).
    void flushAll();

    // The whole file written anew, as FoxPro's REINDEX leaves it: the file header, then each
    // tag's header and tree in creation order, then the tag directory, and nothing else; the
    // pages of the old trees are gone and the file is cut to its new length. Every header keeps
    // its bytes but for the root (the file header: the directory's root, an empty free list and
    // the change counter advanced). Built in memory first, so that a tag that cannot be built
    // leaves the file as it was.
    void rewriteCompact(const RecordScan& records);

    // ---- building tags -------------------------------------------------------------------

    std::vector<Entry> collect(const Tag& tag, const RecordScan& records);

    // Whole-file work reads the file afresh, which would drop an open update's changes.
    // `refusal` names the file as %1 and is marked for translation.
    void requireNoUpdate(const char* refusal) const;

    void requireRebuildable();

    void requireDirectory();
};

}  // namespace zelvo::xbase

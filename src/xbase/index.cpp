#include "xbase/index.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "common/dates.h"
#include "common/translation.h"
#include "xbase/cdx_format.h"
#include "xbase/cdx_tree.h"
#include "xbase/expression.h"
#include "xbase/key.h"
#include "xbase/memory_file.h"
#include "xbase/record.h"

namespace zelvo::xbase {

using cdx::Entry;
using cdx::Header;
using cdx::kHeaderSize;
using cdx::kNone;
using cdx::kPageSize;
using cdx::Tree;
using cdx::TreeShape;

namespace {

// Faults listed per tag before the rest is summed up in one line.
constexpr std::size_t kFaultsShownPerTag = 20;

const TreeShape kDirectoryShape{10, ' '};

std::string hex(std::uint64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
    return buffer;
}

std::string trimName(const std::string& key) {
    std::string name = key;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// FoxPro stores tag names in upper case, padded with blanks.
bool isTagName(const std::string& key) {
    std::string name = trimName(key);
    if (name.empty() || name.size() != key.find_last_not_of(' ') + 1) return false;
    if (!(std::isupper(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (!(std::isupper(u) || std::isdigit(u) || c == '_')) return false;
    }
    return true;
}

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
    void add(std::string_view key, std::uint32_t record, char pad, Scratch& scratch) {
        if (length_ == 0) {
            length_ = key.size();
            pad_ = pad;
            capacity_ = std::max<std::size_t>(kFirstStage, kStageBytes / stride());
        }
        if (staged_ == allocated_) {
            if (allocated_ < capacity_) {
                // A few entries at first (a single post needs no more), the whole area once a
                // batch goes on. Its pages are only touched as entries fill them.
                const std::size_t want = allocated_ == 0 ? kFirstStage : capacity_;
                auto bigger = std::make_unique_for_overwrite<char[]>(want * stride());
                if (staged_ > 0) std::memcpy(bigger.get(), stage_.get(), staged_ * stride());
                stage_ = std::move(bigger);
                allocated_ = want;
            } else {
                pack(scratch);
            }
        }
        char* at = stage_.get() + staged_ * stride();
        std::memcpy(at, key.data(), length_);
        std::memcpy(at + length_, &record, sizeof record);
        ++staged_;
    }

    // Whether the pair waits here (a look through all of them).
    bool holds(std::string_view key, std::uint32_t record) const {
        for (std::size_t i = 0; i < staged_; ++i) {
            if (stagedRecord(i) == record && stagedKey(i) == key) return true;
        }
        for (const Run& run : runs_) {
            Reader reader(*this, run);
            while (reader.next()) {
                if (reader.record == record && reader.key == key) return true;
            }
        }
        return false;
    }

    // Forgets every pair; a batch's staging area goes back.
    void clear() {
        runs_.clear();
        packed_ = 0;
        staged_ = 0;
        if (allocated_ > kFirstStage) {
            stage_.reset();
            allocated_ = 0;
        }
    }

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
    void pack(Scratch& scratch) {
        if (staged_ == 0) return;
        const std::size_t n = staged_, k = length_;
        if (scratch.capacity < n) {
            scratch.items = std::make_unique_for_overwrite<Item[]>(n);
            scratch.capacity = n;
        }
        Item* items = scratch.items.get();
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view key = stagedKey(i);
            Item& item = items[i];
            if (k >= 16) {
                std::memcpy(item.head, key.data(), 16);
                item.head[0] = __builtin_bswap64(item.head[0]);
                item.head[1] = __builtin_bswap64(item.head[1]);
            } else {
                for (std::size_t h = 0; h < 2; ++h) {
                    std::uint64_t head = 0;
                    for (std::size_t b = 8 * h; b < 8 * h + 8; ++b)
                        head = (head << 8) | (b < k ? static_cast<unsigned char>(key[b]) : 0u);
                    item.head[h] = head;
                }
            }
            item.index = static_cast<std::uint32_t>(i);
            item.record = stagedRecord(i);
        }
        auto less = [&](const Item& a, const Item& b) {
            if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
            if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
            if (k > 16) {
                int c = cdx::compareKeys(stagedKey(a.index).data() + 16,
                                         stagedKey(b.index).data() + 16, k - 16);
                if (c != 0) return c < 0;
            }
            return a.record < b.record;
        };
        // Keys that grow with the record number (codes, dates of entry) come in order already.
        if (!std::is_sorted(items, items + n, less)) std::sort(items, items + n, less);
        Run run;
        run.base = items[0].record;
        std::uint32_t highest = items[0].record;
        for (std::size_t i = 1; i < n; ++i) {
            run.base = std::min(run.base, items[i].record);
            highest = std::max(highest, items[i].record);
        }
        const std::uint32_t span = highest - run.base;
        run.width = span < (1u << 16) ? 2 : span < (1u << 24) ? 3 : 4;
        run.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(n * (run.width + 2 + k));
        std::uint8_t* out = run.bytes.get();
        std::string_view previous;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view key = stagedKey(items[i].index);
            const std::size_t trail = static_cast<std::size_t>(cdx::trailingPad(key, pad_));
            const std::size_t dup =
                previous.empty() ? 0 : cdx::sharedPrefix(key.data(), previous.data(), k - trail);
            const std::size_t stored = k - dup - trail;
            const std::uint32_t distance = items[i].record - run.base;
            for (std::size_t b = 0; b < run.width; ++b)
                out[b] = static_cast<std::uint8_t>(distance >> (8 * b));
            out += run.width;
            out[0] = static_cast<std::uint8_t>(dup);
            out[1] = static_cast<std::uint8_t>(trail);
            std::memcpy(out + 2, key.data() + dup, stored);
            out += 2 + stored;
            previous = key;
        }
        run.size = static_cast<std::size_t>(out - run.bytes.get());
        runs_.push_back(std::move(run));
        packed_ += n;
        staged_ = 0;
    }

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

}  // namespace

struct IndexFile::Impl {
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

    bool acquire(bool exclusive) {
        auto deadline = std::chrono::steady_clock::now() + lockWait;
        auto pause = std::chrono::milliseconds(2);
        while (true) {
            if (file->tryLock(cdx::kLockOffset, 1, exclusive)) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }

    void lockOrThrow(bool exclusive) {
        if (!acquire(exclusive)) {
            throw IndexLockError(fill(translate("xbase", "Index file %1 is being updated by another "
                                                         "program (its index lock is held). Try "
                                                         "again when that program has finished."),
                                      {name}));
        }
    }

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
    void refresh() {
        std::array<std::uint8_t, 12> now{};
        std::size_t got = file->readAt(0, now.data(), now.size());
        std::uint64_t size = file->size();
        if (loaded && got == now.size() && now == stamp && size == stampSize) return;
        load();
    }

    void load() {
        changedTrees();
        loaded = false;
        tags.clear();
        fileProblem.clear();
        std::uint64_t size = file->size();
        pager.reset(size);
        if (size < kHeaderSize + kPageSize) {
            throw Error(fill(translate("xbase", "Index file %1 is too short (%2 bytes) to be a "
                                                "compound index file."),
                             {name, std::to_string(size)}));
        }
        if (file->readAt(0, fileHeader.raw.data(), kHeaderSize) != kHeaderSize) {
            throw Error(fill(translate("xbase", "Index file %1: its header could not be read."),
                             {name}));
        }
        std::memcpy(stamp.data(), fileHeader.raw.data(), stamp.size());
        stampSize = size;
        std::uint8_t options = fileHeader.options();
        if ((options & 0xE0) != 0xE0 || fileHeader.keyLength() != 10) {
            throw Error(fill(translate("xbase", "Index file %1 is not a compound index file (.cdx) "
                                                "of the kind FoxPro writes (header options %2, "
                                                "key length %3)."),
                             {name, hex(options), std::to_string(fileHeader.keyLength())}));
        }
        // Clipper-family programs mark every file they write with "RCHB" at bytes 20-23 and
        // their page and header sizes at 16-19; with 512-byte pages (signature 1) the file is
        // the one FoxPro reads. Their large-page form (signature 0x21) is not.
        const bool clipper = std::memcmp(fileHeader.raw.data() + 20, "RCHB", 4) == 0;
        const unsigned clipperPage = cdx::le16(fileHeader.raw.data() + 18);
        if (fileHeader.signature() > 1 ||
            (clipper && clipperPage != kPageSize && clipperPage != 0)) {
            throw Error(
                clipper ? fill(translate("xbase", "Index file %1 was written by another xBase "
                                                  "program in a form FoxPro does not read "
                                                  "(signature %2, pages of %3 bytes). Rebuild it "
                                                  "in the accounting program (REINDEX)."),
                               {name, hex(fileHeader.signature()), std::to_string(clipperPage)})
                        : fill(translate("xbase", "Index file %1 was written by another xBase "
                                                  "program in a form FoxPro does not read "
                                                  "(signature %2). Rebuild it in the accounting "
                                                  "program (REINDEX)."),
                               {name, hex(fileHeader.signature())}));
        }
        if (size % kPageSize != 0) {
            fileProblem = fill(translate("xbase", "its length (%1 bytes) is not a whole number of "
                                                  "pages; a write was cut short"),
                               {std::to_string(size)});
        }
        // The tag directory, then every tag's header and tree, all sharing one page set so
        // that a page claimed twice is caught.
        std::set<std::uint32_t> pages{0, kPageSize};
        std::vector<std::pair<std::string, std::uint32_t>> directory;
        {
            Tree tree(pager, fileHeader.root(), kDirectoryShape, directoryWhere,
                      cdx::kStageDirectory);
            cdx::TreeReport report = tree.verify(pages, true);
            if (!report.complete) {
                if (report.faults.empty())
                    throw Error(fill(translate("xbase", "Index file %1: its tag directory is damaged."),
                                     {name}));
                const std::string& fault = report.faults.front();
                throw Error(fault + " " +
                            (fault.find("REINDEX") != std::string::npos
                                 ? translate("xbase", "The tag directory cannot be read.")
                                 : translate("xbase", "The tag directory cannot be read; rebuild "
                                                      "the index in the accounting program "
                                                      "(REINDEX).")));
            }
            for (const Entry& e : report.entries) {
                directory.emplace_back(trimName(e.key), e.record);
                if (!isTagName(e.key) && fileProblem.empty()) {
                    fileProblem = fill(translate("xbase", "its tag directory holds %1, which is not "
                                                          "a tag name"),
                                       {describeKey(e.key)});
                }
            }
        }
        std::sort(directory.begin(), directory.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        for (const auto& [tagName, offset] : directory) {
            tags.push_back(loadTag(tagName, offset, size));
            Tag& tag = tags.back();
            if (!tag.headerUsable) continue;
            if (!pages.insert(offset).second || !pages.insert(offset + kPageSize).second) {
                tag.structureProblem = fill(
                    translate("xbase", "its header at %1 overlaps another page in use"), {hex(offset)});
                tag.headerUsable = false;
            }
        }
        for (Tag& tag : tags) {
            if (!tag.headerUsable) continue;
            Tree tree = treeOf(tag);
            cdx::TreeReport report = tree.verify(pages, tag.info.unique || tag.info.candidate);
            if (!report.faults.empty() && tag.structureProblem.empty()) {
                tag.structureProblem = report.faults.front();
            }
            for (const Entry& e : report.entries) tag.maxRecord = std::max(tag.maxRecord, e.record);
            tag.entryCount = report.entries.size();
        }
        for (Tag& tag : tags) finishInfo(tag);
        loaded = true;
    }

    Tag loadTag(const std::string& tagName, std::uint32_t offset, std::uint64_t size) {
        Tag tag;
        tag.info.name = tagName;
        tag.where = tagWhere(tagName);
        tag.info.headerOffset = offset;
        tag.info.collation = "MACHINE";
        if (offset % kPageSize != 0 || offset < kHeaderSize ||
            offset + std::uint64_t{kHeaderSize} > size) {
            tag.structureProblem = fill(translate("xbase", "the directory points to %1, which is "
                                                           "not a tag header in the file"),
                                        {hex(offset)});
            return tag;
        }
        if (file->readAt(offset, tag.header.raw.data(), kHeaderSize) != kHeaderSize) {
            tag.structureProblem = translate("xbase", "its header could not be read");
            return tag;
        }
        const Header& h = tag.header;
        std::uint8_t options = h.options();
        tag.info.keyExpression = h.keyExpression();
        tag.info.forExpression = h.forExpression();
        tag.info.unique = (options & cdx::kOptionUnique) != 0;
        tag.info.candidate = (options & cdx::kOptionCandidate) != 0;
        tag.info.nullableKeys = (options & cdx::kOptionNullable) != 0;
        tag.info.descending = h.descending();
        tag.info.keyLength = h.keyLength();
        std::string collation = h.collation();
        if (!collation.empty()) tag.info.collation = collation;
        int k = h.keyLength();
        tag.shape.keyLength = k;
        if (k < 1 || k > cdx::kMaxKeyLength) {
            tag.structureProblem =
                fill(translate("xbase", "its key length %1 is impossible"), {std::to_string(k)});
            return tag;
        }
        std::uint32_t root = h.root();
        if (root % kPageSize != 0 || root < kHeaderSize || root + std::uint64_t{kPageSize} > size) {
            tag.structureProblem =
                fill(translate("xbase", "its root pointer %1 is not a page of the file"), {hex(root)});
            return tag;
        }
        if ((options & cdx::kOptionDirectory) != 0 || (options & cdx::kOptionCompound) == 0 ||
            (options & cdx::kOptionCompact) == 0) {
            tag.structureProblem = fill(
                translate("xbase", "its header options %1 are not those of a tag"), {hex(options)});
            return tag;
        }
        tag.headerUsable = true;
        if (h.signature() > 1) {
            tag.evaluationProblem = fill(translate("xbase", "its header signature %1 is unknown"),
                                         {hex(h.signature())});
        }
        if ((options & ~cdx::kKnownTagOptions) != 0) {
            tag.evaluationProblem = fill(translate("xbase", "its header options %1 include a kind of "
                                                            "index this program does not know"),
                                         {hex(options)});
        }
        if (!collation.empty()) {
            tag.evaluationProblem = fill(translate("xbase", "it uses the collation '%1'; only "
                                                            "MACHINE keys can be kept current"),
                                         {collation});
        }
        if (tag.info.unique && tag.info.candidate) {
            tag.evaluationProblem = translate("xbase", "it is marked both UNIQUE and CANDIDATE");
        }
        bool hasFor = (options & cdx::kOptionHasFor) != 0;
        if (hasFor != !tag.info.forExpression.empty()) {
            tag.evaluationProblem = hasFor
                ? translate("xbase", "it is marked as filtered but has no FOR expression")
                : translate("xbase", "it has a FOR expression but is not marked as filtered");
        }
        if (!tag.evaluationProblem.empty()) return tag;
        try {
            tag.key.emplace(tag.info.keyExpression, fields, Expression::Use::Index, *page);
            if (!tag.info.forExpression.empty()) {
                tag.condition.emplace(tag.info.forExpression, fields, Expression::Use::Index, *page);
                tag.condition->requireLogical();
            }
        } catch (const Error& e) {
            tag.evaluationProblem = e.what();
            return tag;
        }
        ExpressionType type = tag.key->type();
        tag.format.kind = keyKindOf(type);
        tag.format.nullable = tag.info.nullableKeys;
        tag.format.length = k;
        tag.shape.pad = tag.format.pad();
        int width = tag.key->width();
        if (tag.format.kind == KeyKind::Character && width < 0) {
            tag.evaluationProblem =
                translate("xbase", "the width of its key expression cannot be known");
            return tag;
        }
        int natural = naturalKeyLength(tag.format.kind, width) + (tag.format.nullable ? 1 : 0);
        if (natural != k) {
            tag.evaluationProblem = fill(translate("xbase", "its header gives keys of %1 bytes, but "
                                                            "its expression makes keys of %2 bytes"),
                                         {std::to_string(k), std::to_string(natural)});
            return tag;
        }
        if (tag.shape.interiorCapacity() < 2) {
            tag.structureProblem = translate("xbase", "its keys are too long for the tree");
        }
        findKeyParts(tag);
        return tag;
    }

    // A key that joins character fields and DTOS() of date fields, none of them ever NULL, is
    // the fields' bytes as the record stores them (a date as its eight digits): appends copy
    // them instead of evaluating the expression.
    void findKeyParts(Tag& tag) const {
        tag.keyParts.clear();
        if (!tag.key || tag.format.kind != KeyKind::Character || tag.format.nullable) return;
        std::vector<Tag::KeyPart> parts;
        std::size_t total = 0;
        for (const Expression::JoinedPart& part : tag.key->joinedParts()) {
            if (part.field < 0 || static_cast<std::size_t>(part.field) >= fields.size()) return;
            const FieldDescriptor& field = fields[static_cast<std::size_t>(part.field)];
            if (field.nullBit >= 0 || field.varLengthBit >= 0) return;
            if (part.dtos ? (field.type != 'D' || field.length != 8) : field.type != 'C') return;
            parts.push_back({field.offset, field.length, part.dtos});
            total += field.length;
        }
        if (!parts.empty() && total == static_cast<std::size_t>(tag.format.length))
            tag.keyParts = std::move(parts);
    }

    void finishInfo(Tag& tag) {
        std::string reason;
        if (!tag.structureProblem.empty()) {
            reason = tag.structureProblem;
        } else if (!tag.evaluationProblem.empty()) {
            reason = tag.evaluationProblem;
        } else if (tag.format.kind == KeyKind::DateTime) {
            reason = translate("xbase", "its keys are datetimes, whose rounding is not certain to "
                                        "match the accounting program's");
        }
        tag.info.maintainable = reason.empty();
        tag.info.reason = reason;
    }

    Tag& findTag(std::string_view tagName) {
        std::string wanted = upper(std::string(tagName));
        for (Tag& tag : tags) {
            if (tag.info.name == wanted) return tag;
        }
        throw Error(fill(translate("xbase", "Index file %1 has no tag named %2."), {name, wanted}));
    }

    Tree treeOf(Tag& tag) { return Tree(pager, tag.header.root(), tag.shape, tag.where, 0); }

    // ---- keys ----------------------------------------------------------------------------

    std::optional<std::string> computeEntry(const Tag& tag, const RecordSource& record) const {
        std::optional<std::string> key;
        computeEntry(tag, record, key);
        return key;
    }

    // The same into `key`, whose buffer is reused. `image` is `record` when that is a Record.
    void computeEntry(const Tag& tag, const RecordSource& record, std::optional<std::string>& key,
                      const Record* image = nullptr) const {
        if (!tag.evaluationProblem.empty() || !tag.key) {
            throw Error(fill(
                translate("xbase", "Index %1: keys cannot be computed: %2."),
                {tagWhere(tag.info.name),
                 tag.evaluationProblem.empty() ? tag.structureProblem : tag.evaluationProblem}));
        }
        try {
            if (tag.condition && !tag.condition->test(record)) {
                key.reset();
                return;
            }
            if (!key) key.emplace();
            if (image != nullptr && !tag.keyParts.empty() && storedKey(tag, *image, *key)) return;
            encodeKey(tag.key->evaluate(record), tag.format, *key);
        } catch (const Error& e) {
            throw Error(fill(translate("xbase", "Index %1, record %2: %3"),
                             {tagWhere(tag.info.name), std::to_string(record.recordNumber()),
                              e.what()}));
        }
    }

    // The key of a tag with key parts, read from the record's bytes; false (the expression must
    // be evaluated) when a date is not eight digits of a calendar day: DTOS() of a blank or
    // damaged date is worked out by the expression's own rules.
    static bool storedKey(const Tag& tag, const Record& image, std::string& key) {
        const std::vector<std::uint8_t>& bytes = image.bytes();
        key.clear();
        for (const Tag::KeyPart& part : tag.keyParts) {
            if (part.offset + part.length > bytes.size()) return false;
            const char* at = reinterpret_cast<const char*>(bytes.data()) + part.offset;
            if (part.date) {
                int digit[8];
                for (int i = 0; i < 8; ++i) {
                    if (at[i] < '0' || at[i] > '9') return false;
                    digit[i] = at[i] - '0';
                }
                if (!isValidDate(digit[0] * 1000 + digit[1] * 100 + digit[2] * 10 + digit[3],
                                 digit[4] * 10 + digit[5], digit[6] * 10 + digit[7]))
                    return false;
            }
            key.append(at, part.length);
        }
        return true;
    }

    void requireWritable() {
        if (failed) {
            throw Error(fill(translate("xbase", "Index file %1 was left part-way through an update "
                                                "by a failed write. Nothing more is written to "
                                                "it; check it with 'zelvo-xbase check' and "
                                                "rebuild it (REINDEX) before changing the table "
                                                "again."),
                             {name}));
        }
        // Under the update lock nobody else changes the file: what was read at begin holds.
        if (!locked || !loaded) refresh();
        if (!fileProblem.empty()) {
            throw Error(fill(translate("xbase", "Index file %1 cannot be kept current: %2. Nothing "
                                                "was written; rebuild it in the accounting "
                                                "program (REINDEX)."),
                             {name, fileProblem}));
        }
        for (const Tag& tag : tags) {
            if (!tag.info.maintainable) {
                std::string reason = tag.info.reason;  // some reasons end a sentence already
                if (!reason.empty() && reason.back() == '.') reason.pop_back();
                throw Error(fill(translate("xbase", "Index file %1, tag %2 cannot be kept current: "
                                                    "%3. Nothing was written to the table."),
                                 {name, tag.info.name, reason}));
            }
        }
    }

    void requireInStep(std::uint32_t recordCount, const RecordScan& records,
                       const RecordScan& newest, std::uint32_t unsettled) {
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
        if (filtered) {
            std::fill(taken.begin(), taken.end(), 0);
            std::fill(takenAll.begin(), takenAll.end(), 0);
            records([&](const RecordSource& record) {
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
            const std::size_t held = tag.entryCount + tag.pending.size();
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
                const bool present = tag.info.unique ? tree.findKey(*key).has_value()
                                                     : tree.containsPair(*key, record.recordNumber());
                if (!present) {
                    refuse(tag, fill(translate("xbase", "record %1 does not have its key %2"),
                                     {std::to_string(record.recordNumber()), describeKey(*key)}));
                }
            }
        });
    }

    // ---- updates -------------------------------------------------------------------------

    void begin() {
        if (depth > 0) {
            ++depth;
            return;
        }
        if (failed) requireWritable();
        lockOrThrow(true);
        locked = true;
        depth = 1;
        try {
            refresh();
        } catch (...) {
            abort();
            throw;
        }
    }

    void commit() {
        if (depth == 0) {
            throw Error(fill(translate("xbase", "Index file %1: no update is open (an earlier error "
                                                "ended it)."),
                             {name}));
        }
        if (depth == 1) {
            // Trees rebuilt now go to the file as they are built; the pages that lead to them
            // are written after them, below.
            pager.setWriteThrough(true);
            flushAll();  // abandons the update when it fails
            pager.setWriteThrough(false);
        }
        if (--depth > 0) return;
        try {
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
            failed = true;
            loaded = false;
            pager.reset(0);
            release();
            throw;
        }
        release();
    }

    // Forgets every change not yet written; the next use reads the file afresh.
    void abort() noexcept {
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

    void release() noexcept {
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
    void changedTrees() noexcept {
        ++treeVersion;
        lastAppend.reset();
    }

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
            if (heir || r.recordNumber() == leaving) return;
            std::optional<std::string> k = computeEntry(tag, r);
            if (k && *k == key) heir = r.recordNumber();
        });
        return heir;
    }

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
                                std::uint32_t holder) {
        throw KeyViolationError(fill(translate("xbase", "Index %1: record %2 would repeat the key "
                                                        "%3 that record %4 already has, and this "
                                                        "key must be unique. Nothing was written."),
                                     {tagWhere(tag.info.name), std::to_string(record),
                                      describeKey(key), std::to_string(holder)}));
    }

    void planAppend(const RecordSource& record, AppendPlan& plan) {
        requireWritable();
        const std::uint32_t number = record.recordNumber();
        if (lastAppend) {
            const auto* image = dynamic_cast<const Record*>(&record);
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

    // Appends wait in their tags' pending lists and go in sorted at the commit: far fewer
    // scattered page visits than one descent per record.
    void applyAppend(AppendPlan& plan) {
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
            if (tag.info.candidate || tag.info.unique) tag.pendingKeys.emplace(key, plan.record);
            tag.pending.add(key, plan.record, tag.shape.pad, packScratch);
        }
    }

    std::vector<Operation> planChange(const RecordSource& before, const RecordSource& after) {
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
            if (oldKey == newKey) continue;
            Tree tree = treeOf(tag);
            bool oldPresent = oldKey && tree.containsPair(*oldKey, number);
            if (oldKey && !oldPresent && !tag.info.unique) {
                throw Error(fill(translate("xbase", "Index %1 has no entry %2 for record %3: the "
                                                    "index is out of step with the table. Rebuild "
                                                    "it (REINDEX) before changing this record. "
                                                    "Nothing was written."),
                                 {tagWhere(tag.info.name), describeKey(*oldKey),
                                  std::to_string(number)}));
            }
            Operation op;
            op.tag = &tag;
            op.record = number;
            if (oldPresent) op.remove = oldKey;
            if (newKey) {
                std::optional<std::uint32_t> holder = tree.findKey(*newKey);
                if (holder && *holder == number) {
                    throw Error(fill(translate("xbase", "Index %1 already has the key %2 for record "
                                                        "%3 before the change: the index is out of "
                                                        "step with the table. Rebuild it (REINDEX). "
                                                        "Nothing was written."),
                                     {tagWhere(tag.info.name), describeKey(*newKey),
                                      std::to_string(number)}));
                }
                if (holder && tag.info.candidate) violation(tag, number, *newKey, *holder);
                if (!(holder && tag.info.unique)) op.insert = newKey;
            }
            if (oldPresent && tag.info.unique) {
                if (auto heir = heirOf(tag, *oldKey, number)) {
                    op.heirKey = oldKey;
                    op.heir = *heir;
                }
            }
            if (op.remove || op.insert) ops.push_back(std::move(op));
        }
        return ops;
    }

    void apply(std::vector<Operation>& ops) {
        changedTrees();
        for (Operation& op : ops) {
            Tag& tag = *op.tag;
            tag.maxRecord = std::max(tag.maxRecord, op.record);
            flushPending(tag);
            Tree tree = treeOf(tag);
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

    // Puts a tag's waiting appends into its tree, in key order. When they are at least as many
    // as the entries the tree has (a batch into an empty or small tag), the tree is built anew
    // with them merged in, on new pages: far less work than one descent and insertion per key,
    // and the file keeps the old tree whole until the root page is written. Fewer go in one by
    // one, which keeps a small change small on disk.
    void flushPending(Tag& tag) {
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

    // Every tag's waiting appends into its tree; a failure there abandons the update (the trees
    // are then half-changed in memory and must not be written).
    void flushAll() {
        try {
            for (Tag& tag : tags) flushPending(tag);
        } catch (...) {
            packScratch = {};
            abort();
            throw;
        }
        packScratch = {};
    }

    // The whole file written anew, as FoxPro's REINDEX leaves it: the file header, then each
    // tag's header and tree in creation order, then the tag directory, and nothing else; the
    // pages of the old trees are gone and the file is cut to its new length. Every header keeps
    // its bytes but for the root (the file header: the directory's root, an empty free list and
    // the change counter advanced). Built in memory first, so that a tag that cannot be built
    // leaves the file as it was.
    void rewriteCompact(const RecordScan& records) {
        auto store = std::make_shared<MemoryStore>(name, std::vector<std::uint8_t>(kHeaderSize, 0));
        std::unique_ptr<File> scratch = MemoryStore::open(store);
        cdx::Pager fresh(*scratch, name);
        fresh.reset(kHeaderSize);
        std::vector<Entry> directory;
        for (Tag& tag : tags) {
            const std::uint32_t at = fresh.allocate(kHeaderSize);
            const std::uint32_t root = Tree::build(fresh, tag.shape, collect(tag, records));
            Header header = tag.header;
            header.setRoot(root);
            fresh.putHeader(at, header, true);
            Entry e;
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
        head.setCounter(fileHeader.counter() + 1);
        fresh.putHeader(0, head, false);
        fresh.commit();
        const std::vector<std::uint8_t>& bytes = store->bytes();
        try {
            file->writeAt(0, bytes.data(), bytes.size());
            file->truncate(bytes.size());
            file->flush();
        } catch (...) {
            failed = true;
            throw;
        }
        loaded = false;
    }

    // ---- building tags -------------------------------------------------------------------

    std::vector<Entry> collect(const Tag& tag, const RecordScan& records) {
        std::vector<Entry> entries;
        records([&](const RecordSource& record) {
            std::optional<std::string> key = computeEntry(tag, record);
            if (!key) return;
            Entry e;
            e.key = std::move(*key);
            e.record = record.recordNumber();
            entries.push_back(std::move(e));
        });
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return cdx::compareEntry(a.key, a.record, b.key, b.record) < 0;
        });
        for (std::size_t i = 1; i < entries.size(); ++i) {
            if (entries[i].key == entries[i - 1].key &&
                entries[i].record == entries[i - 1].record) {
                throw Error(fill(translate("xbase", "Index %1: record %2 was visited twice."),
                                 {tagWhere(tag.info.name), std::to_string(entries[i].record)}));
            }
        }
        if (tag.info.candidate) {
            for (std::size_t i = 1; i < entries.size(); ++i) {
                if (entries[i].key == entries[i - 1].key) {
                    throw KeyViolationError(
                        fill(translate("xbase", "Index %1: records %2 and %3 have the same key "
                                                "%4, which must be unique. Nothing was written."),
                             {tagWhere(tag.info.name), std::to_string(entries[i - 1].record),
                              std::to_string(entries[i].record), describeKey(entries[i].key)}));
                }
            }
        }
        if (tag.info.unique) {
            std::vector<Entry> first;
            for (Entry& e : entries) {
                if (first.empty() || first.back().key != e.key) first.push_back(std::move(e));
            }
            entries = std::move(first);
        }
        return entries;
    }

    // Whole-file work reads the file afresh, which would drop an open update's changes.
    // `refusal` names the file as %1 and is marked for translation.
    void requireNoUpdate(const char* refusal) const {
        if (depth > 0) throw Error(fill(translate("xbase", refusal), {name}));
    }

    void requireRebuildable() {
        for (const Tag& tag : tags) {
            std::string problem;
            if (!tag.headerUsable) {
                problem = tag.structureProblem;
            } else if (!tag.evaluationProblem.empty() || !tag.key) {
                problem = tag.evaluationProblem;
            } else if (tag.format.kind == KeyKind::DateTime) {
                problem = translate("xbase", "its keys are datetimes, whose rounding is not certain "
                                             "to match the accounting program's");
            }
            if (!problem.empty()) {
                throw Error(fill(translate("xbase", "Index %1 cannot be rebuilt: %2. Nothing was "
                                                    "written."),
                                 {tagWhere(tag.info.name), problem}));
            }
        }
    }

    void requireDirectory() {
        if (failed) requireWritable();
        if (!fileProblem.empty()) {
            throw Error(fill(translate("xbase", "Index file %1 cannot be changed: %2."),
                             {name, fileProblem}));
        }
    }
};

// ---- IndexFile ---------------------------------------------------------------------------

IndexFile::IndexFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IndexFile::~IndexFile() {
    if (impl_) impl_->abort();
}

std::unique_ptr<IndexFile> IndexFile::open(std::unique_ptr<File> file,
                                           std::vector<FieldDescriptor> fields,
                                           const CodePage& page) {
    auto impl = std::make_unique<Impl>(std::move(file), std::move(fields));
    impl->page = &page;
    {
        Impl::ReadLock lock(*impl);
        impl->load();
    }
    return std::unique_ptr<IndexFile>(new IndexFile(std::move(impl)));
}

std::unique_ptr<IndexFile> IndexFile::create(std::unique_ptr<File> file,
                                             std::vector<FieldDescriptor> fields,
                                             const CodePage& page) {
    if (file->size() != 0) {
        throw Error(fill(translate("xbase", "Index file %1 already exists; it is not created again."),
                         {file->name()}));
    }
    // File header, then the empty directory's root leaf on the next page.
    std::vector<std::uint8_t> bytes(kHeaderSize + kPageSize, 0);
    Header header = cdx::makeHeader(
        kHeaderSize, 10, cdx::kOptionDirectory | cdx::kOptionCompound | cdx::kOptionCompact, false,
        "", "");
    std::memcpy(bytes.data(), header.raw.data(), kHeaderSize);
    cdx::Node root;
    root.attributes = cdx::kAttrRoot | cdx::kAttrLeaf;
    root.entryBytesFloor = 3;
    cdx::encodeNode(root, kDirectoryShape, bytes.data() + kHeaderSize);
    file->writeAt(0, bytes.data(), bytes.size());
    file->flush();
    return open(std::move(file), std::move(fields), page);
}

const std::string& IndexFile::fileName() const {
    return impl_->name;
}

std::vector<TagInfo> IndexFile::tags() const {
    std::vector<TagInfo> out;
    for (const Tag& tag : impl_->tags) out.push_back(tag.info);
    return out;
}

void IndexFile::requireWritable() {
    if (impl_->locked) {
        impl_->requireWritable();
        return;
    }
    Impl::ReadLock lock(*impl_);
    impl_->requireWritable();
}

void IndexFile::requireInStep(std::uint32_t recordCount, const RecordScan& records,
                              const RecordScan& newest, std::uint32_t unsettled) {
    if (impl_->locked) {
        impl_->requireInStep(recordCount, records, newest, unsettled);
        return;
    }
    Impl::ReadLock lock(*impl_);
    impl_->requireInStep(recordCount, records, newest, unsettled);
}

void IndexFile::setLockWait(std::chrono::milliseconds wait) {
    impl_->lockWait = wait;
}

void IndexFile::beginUpdate() {
    impl_->begin();
}
void IndexFile::commitUpdate() {
    impl_->commit();
}
void IndexFile::abortUpdate() noexcept {
    impl_->abort();
}
bool IndexFile::updating() const {
    return impl_->depth > 0;
}

void IndexFile::verifyAppend(const RecordSource& record) {
    impl_->inUpdate(
        [&] {
            Impl::AppendPlan plan;
            impl_->planAppend(record, plan);
            impl_->lastAppend = std::move(plan);
            if (const auto* image = dynamic_cast<const Record*>(&record)) {
                impl_->lastAppend->image = image->bytes();
            }
        },
        true);
}

void IndexFile::verifyChange(const RecordSource& before, const RecordSource& after) {
    impl_->inUpdate([&] { impl_->planChange(before, after); }, true);
}

void IndexFile::recordAppended(const RecordSource& record) {
    Impl& impl = *impl_;
    impl.begin();
    Impl::AppendPlan& plan = impl.appendScratch;
    try {
        impl.planAppend(record, plan);
    } catch (...) {
        impl.commit();  // nothing was changed: the caller's update stays open
        throw;
    }
    try {
        impl.applyAppend(plan);
    } catch (...) {
        impl.abort();
        throw;
    }
    impl.commit();
}

void IndexFile::recordChanged(const RecordSource& before, const RecordSource& after) {
    impl_->planAndApply([&] { return impl_->planChange(before, after); });
}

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

    struct Expected {
        std::vector<Entry> entries;
        std::vector<std::string> faults;
        std::size_t hidden = 0;
        bool usable = false;
        std::vector<Entry> actual;
    };
    std::vector<Expected> expected(impl.tags.size());
    std::set<std::uint32_t> pages{0, kPageSize};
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
    std::uint32_t lastRecord = 0;
    std::set<std::uint32_t> existing;
    records([&](const RecordSource& record) {
        std::uint32_t number = record.recordNumber();
        existing.insert(number);
        lastRecord = std::max(lastRecord, number);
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
    for (std::size_t i = 0; i < impl.tags.size(); ++i) {
        Expected& x = expected[i];
        if (!x.usable) continue;
        const Tag& tag = impl.tags[i];
        const std::string where = impl.tagWhere(tag.info.name);
        std::vector<std::string> tagFaults = std::move(x.faults);
        auto less = [](const Entry& a, const Entry& b) {
            return cdx::compareEntry(a.key, a.record, b.key, b.record) < 0;
        };
        std::sort(x.entries.begin(), x.entries.end(), less);
        // Entries whose record the table does not have.
        std::map<std::uint32_t, int> seen;
        for (const Entry& e : x.actual) {
            if (existing.count(e.record) == 0) {
                tagFaults.push_back(fill(translate("xbase", "Index %1: an entry %2 points to record "
                                                            "%3, which the table does not have (it "
                                                            "has %4)."),
                                         {where, describeKey(e.key), std::to_string(e.record),
                                          std::to_string(lastRecord)}));
            }
            if (++seen[e.record] == 2) {
                tagFaults.push_back(fill(translate("xbase", "Index %1: record %2 has more than one "
                                                            "entry."),
                                         {where, std::to_string(e.record)}));
            }
        }
        if (tag.info.unique) {
            // One entry per distinct key, held by one of the records that have that key.
            std::map<std::string, std::set<std::uint32_t>> holders;
            for (const Entry& e : x.entries) holders[e.key].insert(e.record);
            std::map<std::string, int> present;
            for (const Entry& e : x.actual) {
                auto it = holders.find(e.key);
                if (it == holders.end() || it->second.count(e.record) == 0) {
                    if (existing.count(e.record) != 0) {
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
                                             {where, describeKey(key),
                                              std::to_string(*records.begin())}));
                }
            }
        } else {
            std::size_t a = 0, b = 0;
            while (a < x.actual.size() || b < x.entries.size()) {
                int c = a == x.actual.size() ? 1
                        : b == x.entries.size()
                            ? -1
                            : cdx::compareEntry(x.actual[a].key, x.actual[a].record,
                                                x.entries[b].key, x.entries[b].record);
                if (c == 0) {
                    ++a;
                    ++b;
                } else if (c < 0) {
                    const Entry& e = x.actual[a++];
                    if (existing.count(e.record) != 0) {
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
        for (std::size_t f = 0; f < tagFaults.size() && f < kFaultsShownPerTag; ++f)
            faults.push_back(tagFaults[f]);
        if (tagFaults.size() > kFaultsShownPerTag) {
            faults.push_back(fill(translate("xbase", "Index %1: and %2 more faults."),
                                  {where, std::to_string(tagFaults.size() - kFaultsShownPerTag)}));
        }
    }
    if (freeHead != 0 && freeHead != kNone && pages.count(freeHead) != 0) {
        faults.push_back(fill(translate("xbase", "Index file %1: its free-page list starts at %2, "
                                                 "a page the index still uses."),
                              {impl.name, hex(freeHead)}));
    }
    return faults;
}

void IndexFile::setRecordScan(RecordScan records) {
    impl_->records = std::move(records);
}

void IndexFile::createTag(const TagDefinition& definition, const RecordScan& records) {
    Impl& impl = *impl_;
    impl.requireNoUpdate(ZELVO_TRANSLATE_NOOP(
        "xbase", "Index file %1 cannot be given a new tag while an update of it is open; commit "
                 "the update first."));
    std::string tagName = upper(definition.name);
    bool validName = !tagName.empty() && tagName.size() <= 10 &&
                     (std::isalpha(static_cast<unsigned char>(tagName[0])) || tagName[0] == '_');
    for (char c : tagName) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') validName = false;
    }
    if (!validName) {
        throw Error(fill(translate("xbase", "'%1' cannot name a tag: use 1 to 10 letters, "
                                            "digits or _, starting with a letter."),
                         {definition.name}));
    }
    if (definition.unique && definition.candidate) {
        throw Error(fill(translate("xbase", "Tag %1 cannot be both UNIQUE and CANDIDATE."), {tagName}));
    }
    // The tag header keeps each expression up to its first NUL byte: one holding a NUL would be
    // stored as another expression than the one its keys are built with.
    for (const std::string* text : {&definition.keyExpression, &definition.forExpression}) {
        if (text->find('\0') != std::string::npos) {
            throw Error(fill(translate("xbase", "Tag %1 cannot be built on an expression holding a "
                                                "NUL byte (character 0): the index file would "
                                                "store it cut short there. Nothing was written."),
                             {tagName}));
        }
    }
    Tag tag;
    tag.info.name = tagName;
    tag.where = impl.tagWhere(tagName);
    tag.info.keyExpression = definition.keyExpression;
    tag.info.forExpression = definition.forExpression;
    tag.info.unique = definition.unique;
    tag.info.candidate = definition.candidate;
    tag.info.descending = definition.descending;
    tag.info.collation = "MACHINE";
    tag.key.emplace(definition.keyExpression, impl.fields, Expression::Use::Index, *impl.page);
    if (!definition.forExpression.empty()) {
        tag.condition.emplace(definition.forExpression, impl.fields, Expression::Use::Index, *impl.page);
        tag.condition->requireLogical();
    }
    tag.format.kind = keyKindOf(tag.key->type());
    if (tag.format.kind == KeyKind::DateTime) {
        throw Error(fill(translate("xbase", "Expression \"%1\" gives datetime keys, whose rounding "
                                            "is not certain to match the accounting program's; "
                                            "index TTOC(field, 1) instead."),
                         {definition.keyExpression}));
    }
    int width = tag.key->width();
    if (tag.format.kind == KeyKind::Character && width <= 0) {
        throw Error(fill(translate("xbase", "Expression \"%1\" has no fixed width; index keys need "
                                            "one (use PADR(..., n) or LEFT(..., n))."),
                         {definition.keyExpression}));
    }
    tag.format.nullable = tag.key->nullable();
    tag.format.length = naturalKeyLength(tag.format.kind, width) + (tag.format.nullable ? 1 : 0);
    if (tag.format.length > cdx::kMaxKeyLength) {
        throw Error(fill(translate("xbase", "Expression \"%1\" makes keys of %2 bytes; an index key "
                                            "holds at most %3."),
                         {definition.keyExpression, std::to_string(tag.format.length),
                          std::to_string(cdx::kMaxKeyLength)}));
    }
    tag.info.nullableKeys = tag.format.nullable;
    tag.info.keyLength = tag.format.length;
    tag.shape.keyLength = tag.format.length;
    tag.shape.pad = tag.format.pad();
    impl.findKeyParts(tag);
    std::uint8_t options = cdx::kOptionCompact | cdx::kOptionCompound;
    if (definition.unique) options |= cdx::kOptionUnique;
    if (definition.candidate) options |= cdx::kOptionCandidate;
    if (tag.format.nullable) options |= cdx::kOptionNullable;
    if (tag.condition) options |= cdx::kOptionHasFor;
    // Checked before anything is allocated: the texts must fit the header's pool.
    cdx::makeHeader(0, tag.format.length, options, definition.descending, definition.keyExpression,
                    definition.forExpression);

    impl.inUpdate([&] {
        impl.requireDirectory();
        std::vector<Entry> entries = impl.collect(tag, records);
        std::uint32_t headerOffset = impl.pager.allocate(kHeaderSize);
        std::uint32_t root = Tree::build(impl.pager, tag.shape, entries);
        Header header = cdx::makeHeader(root, tag.format.length, options, definition.descending,
                                        definition.keyExpression, definition.forExpression);
        impl.pager.putHeader(headerOffset, header, true);
        Tree directory(impl.pager, impl.fileHeader.root(), kDirectoryShape, impl.directoryWhere,
                       cdx::kStageDirectory);
        std::string key = tagName;
        key.resize(10, ' ');
        for (const Tag& existing : impl.tags) {
            if (existing.info.name == tagName) directory.remove(key, existing.info.headerOffset);
        }
        directory.insert(key, headerOffset);
    });
    // Read back what was written, tags and all.
    Impl::ReadLock lock(impl);
    impl.load();
}

void IndexFile::rebuildTag(std::string_view tagName, const RecordScan& records) {
    Impl& impl = *impl_;
    impl.requireNoUpdate(ZELVO_TRANSLATE_NOOP(
        "xbase", "Index file %1 cannot be rebuilt while an update of it is open; commit the "
                 "update first."));
    impl.inUpdate([&] {
        impl.requireDirectory();
        Tag& tag = impl.findTag(tagName);
        if (!tag.evaluationProblem.empty() || !tag.key) {
            throw Error(fill(
                translate("xbase", "Index %1 cannot be rebuilt: %2."),
                {impl.tagWhere(tag.info.name),
                 tag.evaluationProblem.empty() ? tag.structureProblem : tag.evaluationProblem}));
        }
        if (tag.format.kind == KeyKind::DateTime) {
            throw Error(fill(translate("xbase", "Index %1 cannot be rebuilt: its keys are datetimes, "
                                                "whose rounding is not certain to match the "
                                                "accounting program's."),
                             {impl.tagWhere(tag.info.name)}));
        }
        std::vector<Entry> entries = impl.collect(tag, records);
        std::uint32_t root = Tree::build(impl.pager, tag.shape, entries);
        Header header = tag.header;
        header.setRoot(root);
        impl.pager.putHeader(tag.info.headerOffset, header, false);
    });
    Impl::ReadLock lock(impl);
    impl.load();
}

void IndexFile::requireRebuildable() {
    Impl& impl = *impl_;
    Impl::ReadLock lock(impl);
    impl.refresh();
    impl.requireRebuildable();
}

void IndexFile::rebuildAll(const RecordScan& records) {
    Impl& impl = *impl_;
    impl.requireNoUpdate(ZELVO_TRANSLATE_NOOP(
        "xbase", "Index file %1 cannot be rebuilt while an update of it is open; commit the "
                 "update first."));
    impl.inUpdate([&] {
        impl.requireDirectory();
        impl.requireRebuildable();
        impl.rewriteCompact(records);
    });
    Impl::ReadLock lock(impl);
    impl.load();
}

std::vector<IndexEntry> IndexFile::entries(std::string_view tagName) {
    Impl& impl = *impl_;
    Impl::ReadLock lock(impl);
    impl.refresh();
    if (impl.depth > 0) impl.flushAll();  // appends waiting in an open update count too
    Tag& tag = impl.findTag(tagName);
    if (!tag.headerUsable) {
        throw Error(fill(translate("xbase", "Index %1 cannot be read: %2."),
                         {impl.tagWhere(tag.info.name), tag.structureProblem}));
    }
    std::vector<IndexEntry> out;
    impl.treeOf(tag).forEach([&](std::string_view key, std::uint32_t record) {
        out.push_back(IndexEntry{std::string(key), record});
    });
    return out;
}

std::optional<std::string> IndexFile::keyFor(std::string_view tagName,
                                             const RecordSource& record) const {
    Tag& tag = impl_->findTag(tagName);
    return impl_->computeEntry(tag, record);
}

}  // namespace zelvo::xbase

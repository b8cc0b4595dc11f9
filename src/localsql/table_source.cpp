#include "localsql/table_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

#include "common/error.h"
#include "common/text.h"
#include "common/translation.h"
#include "xbase/expression.h"
#include "xbase/index.h"
#include "xbase/memo.h"
#include "xbase/table.h"

namespace zelvo::localsql {

namespace {

// Byte of an index file that writers lock exclusively while they change it; readers take it
// shared while they read a tag's entries, so they never see a tree half written.
constexpr std::uint64_t kIndexLockOffset = 0x7FFFFFFE;

// Bytes 4-11 of an index file: free-list head and change counter. Every writer changes them
// when it changes the file, so equal bytes mean the entries read before are still current.
using IndexStamp = std::array<std::uint8_t, 8>;

// The record a look-up value stands for: the looked-up field holds the value, the others
// nothing. A tag whose key depends on that field alone gives it the key of every record whose
// field holds the same value.
class LookupRecord final : public xbase::RecordSource {
  public:
    LookupRecord(const std::vector<xbase::FieldDescriptor>& fields, int field, xbase::Value value)
        : fields_(fields), field_(field), value_(std::move(value)) {}

    int fieldIndex(std::string_view name) const override {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (equalsIgnoringCase(fields_[i].name, name)) return static_cast<int>(i);
        }
        return -1;
    }
    const xbase::FieldDescriptor& field(int index) const override {
        return fields_[static_cast<std::size_t>(index)];
    }
    xbase::Value value(int index) const override {
        return index == field_ ? value_ : xbase::Value{};
    }
    bool deleted() const override { return false; }
    std::uint32_t recordNumber() const override { return 0; }

  private:
    const std::vector<xbase::FieldDescriptor>& fields_;
    int field_;
    xbase::Value value_;
};

// The field a tag's key is made of, when the key depends on one field only and the tag holds
// one entry per record (no FOR condition, not UNIQUE); -1 otherwise.
int singleFieldOf(const xbase::TagInfo& tag, const std::vector<xbase::FieldDescriptor>& fields) {
    if (!tag.maintainable || !tag.forExpression.empty() || tag.unique) return -1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        try {
            const xbase::Expression alone(tag.keyExpression, {fields[i]});
            if (!alone.usesDeleted()) return static_cast<int>(i);
            return -1;
        } catch (const Error&) {
            // The key names another field (or none is enough): try the next one.
        }
    }
    return -1;
}

// What the folder's entry for a file says now: which file it is, how long, when last written.
// A file the accounting program rebuilt (PACK, REINDEX, a changed structure) may be a new file
// under the old name; a handle on the old one would go on showing the old data.
struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    bool operator==(const FileState&) const = default;
    bool sameFile(const FileState& other) const {
        return device == other.device && inode == other.inode;
    }
};

std::optional<FileState> stateOf(const std::string& path) {
#ifdef _WIN32
    // Windows does not let a file that is open be replaced: size and time tell the changes.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    FileState state;
    state.size = size;
    state.modified = static_cast<std::int64_t>(time.time_since_epoch().count());
    return state;
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    FileState state;
    state.device = static_cast<std::uint64_t>(info.st_dev);
    state.inode = static_cast<std::uint64_t>(info.st_ino);
    state.size = static_cast<std::uint64_t>(info.st_size);
    state.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                     static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return state;
#endif
}

// Equality look-ups of one field through one tag, with the tag's entries kept in memory while
// the index file does not change.
class TagLookup {
  public:
    TagLookup(std::shared_ptr<xbase::Folder> folder, std::string indexName, std::string tag,
              const std::vector<xbase::FieldDescriptor>& fields, int field)
        : folder_(std::move(folder)),
          indexName_(std::move(indexName)),
          path_(folder_->pathOf(indexName_)),
          tag_(std::move(tag)),
          fields_(fields),
          field_(field) {}

    // Records whose key equals the value's key; nullopt when the tag cannot be trusted now
    // (being written, damaged, or not holding one entry per record of the table).
    // The next find() checks again whether the index file changed (once per statement).
    void expire() { checked_ = false; }

    std::optional<std::vector<std::uint32_t>> find(const xbase::Value& value,
                                                   std::uint32_t recordCount) {
        if (!checked_) {
            usable_ = current();
            checked_ = true;
        }
        if (!usable_) return std::nullopt;
        if (entries_.size() != recordCount || maxRecord_ > recordCount) return std::nullopt;
        std::string key;
        try {
            const std::optional<std::string> computed =
                index_->keyFor(tag_, LookupRecord(fields_, field_, value));
            if (!computed) return std::nullopt;
            key = *computed;
        } catch (const Error&) {
            return std::nullopt;  // a value the key cannot be made of: the caller scans
        }
        const auto range =
            std::equal_range(entries_.begin(), entries_.end(), key,
                             [](const auto& a, const auto& b) { return keyOf(a) < keyOf(b); });
        std::vector<std::uint32_t> records;
        records.reserve(static_cast<std::size_t>(range.second - range.first));
        for (auto it = range.first; it != range.second; ++it) records.push_back(it->record);
        std::sort(records.begin(), records.end());
        return records;
    }

  private:
    static const std::string& keyOf(const xbase::IndexEntry& entry) { return entry.key; }
    static const std::string& keyOf(const std::string& key) { return key; }

    // Brings the entries up to date with the file; false when they cannot be read now.
    bool current() {
        const std::optional<FileState> state = stateOf(path_);
        if (!state) {  // the index file is gone: the caller scans
            stampFile_.reset();
            loaded_ = false;
            return false;
        }
        if (!stampFile_ || !state->sameFile(fileState_)) {
            stampFile_ = folder_->open(indexName_, xbase::OpenMode::ReadOnly);
            loaded_ = false;
        }
        IndexStamp stamp{};
        if (stampFile_->readAt(4, stamp.data(), stamp.size()) != stamp.size()) return false;
        if (loaded_ && stamp == stamp_ && *state == fileState_) return true;
        loaded_ = false;
        if (!stampFile_->tryLock(kIndexLockOffset, 1, false)) return false;  // being written
        try {
            if (stampFile_->readAt(4, stamp.data(), stamp.size()) != stamp.size()) {
                stampFile_->unlock(kIndexLockOffset, 1);
                return false;
            }
            // A fresh open drops whatever pages an earlier read kept.
            index_ = xbase::IndexFile::open(folder_->open(indexName_, xbase::OpenMode::ReadOnly),
                                            fields_);
            entries_ = index_->entries(tag_);
            stampFile_->unlock(kIndexLockOffset, 1);
        } catch (const Error&) {
            stampFile_->unlock(kIndexLockOffset, 1);
            entries_.clear();
            return false;  // damaged or unreadable: the caller scans
        }
        std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.key != b.key ? a.key < b.key : a.record < b.record;
        });
        maxRecord_ = 0;
        for (const auto& entry : entries_) maxRecord_ = std::max(maxRecord_, entry.record);
        stamp_ = stamp;
        fileState_ = *state;
        loaded_ = true;
        return true;
    }

    std::shared_ptr<xbase::Folder> folder_;
    std::string indexName_;
    std::string path_;
    std::string tag_;
    const std::vector<xbase::FieldDescriptor>& fields_;
    int field_;

    std::unique_ptr<xbase::File> stampFile_;
    std::unique_ptr<xbase::IndexFile> index_;
    std::vector<xbase::IndexEntry> entries_;
    std::uint32_t maxRecord_ = 0;
    IndexStamp stamp_{};
    FileState fileState_;
    bool loaded_ = false;
    bool checked_ = false;
    bool usable_ = false;
};

FileState fileStateOf(const std::string& path) {
    const std::optional<FileState> state = stateOf(path);
    if (!state) {
        throw Error(fill(translate("localsql", "The table file %1 is no longer in the data folder."),
                         {path}));
    }
    return *state;
}

bool sameLayout(const std::vector<xbase::FieldDescriptor>& a,
                const std::vector<xbase::FieldDescriptor>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].length != b[i].length ||
            a[i].decimals != b[i].decimals) {
            return false;
        }
    }
    return true;
}

// The files of one table as opened: a file the accounting program replaces is opened anew
// as a new generation, and records read from the old one keep it alive.
struct Generation {
    FileState identity;
    std::shared_ptr<const xbase::TableLayout> layout;
    std::unique_ptr<xbase::File> data;
    std::unique_ptr<xbase::MemoFile> memo;
};

class DbfSource;

class DbfReader final : public RecordReader {
  public:
    explicit DbfReader(DbfSource& source) : source_(source) {}
    bool load(std::uint32_t number, bool sequential) override;
    xbase::Value value(int field) override { return record_->windowsValue(field); }
    bool blank(int field) override {
        const xbase::FieldDescriptor& descriptor = record_->field(field);
        const std::uint8_t* bytes = record_->bytes().data() + descriptor.offset;
        for (std::size_t i = 0; i < descriptor.length; ++i) {
            if (bytes[i] != ' ' && bytes[i] != 0) return false;
        }
        return true;
    }

  private:
    // Records read ahead by a scan: at most this many bytes at a time.
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    DbfSource& source_;
    std::shared_ptr<const Generation> generation_;
    std::optional<xbase::Record> record_;
    std::vector<std::uint8_t> block_;
    std::uint32_t blockFirst_ = 0;
    std::uint32_t blockCount_ = 0;
};

class DbfSource final : public TableSource {
  public:
    DbfSource(std::shared_ptr<xbase::Folder> folder, std::string storedName,
              std::vector<std::string> indexFiles)
        : folder_(std::move(folder)),
          storedName_(std::move(storedName)),
          indexFiles_(std::move(indexFiles)),
          path_(folder_->pathOf(storedName_)) {
        open();
        if (!readHeader()) {
            throw Error(fill(translate("localsql", "The table %1 changed while it was being opened; "
                                                   "try again."),
                             {path_}));
        }
    }

    const std::string& name() const override { return path_; }
    const std::vector<xbase::FieldDescriptor>& fields() const override { return fields_; }

    bool refresh() override {
        if (!fileStateOf(path_).sameFile(generation_->identity)) {
            open();
            if (!sameLayout(generation_->layout->fields, fields_)) return false;
        }
        for (auto& lookup : lookups_) lookup.second->expire();
        return readHeader();
    }

    std::uint32_t recordCount() const override { return count_; }

    std::unique_ptr<RecordReader> reader() override { return std::make_unique<DbfReader>(*this); }

    bool canSeek(int field) const override { return lookups_.count(field) != 0; }

    std::optional<std::vector<std::uint32_t>> seek(int field, const xbase::Value& value) override {
        const auto found = lookups_.find(field);
        if (found == lookups_.end()) return std::nullopt;
        return found->second->find(value, count_);
    }

    const std::shared_ptr<const Generation>& generation() const { return generation_; }
    const std::string& tableName() const { return storedName_; }

  private:
    // Opens the table through the table engine, which reads its layout, finds its memo file
    // and opens its index files; then keeps handles of its own for reading records.
    void open() {
        auto generation = std::make_shared<Generation>();
        generation->identity = fileStateOf(path_);
        xbase::TableOptions options;
        options.mode = xbase::OpenMode::ReadOnly;
        options.indexFiles = indexFiles_;
        xbase::Table table(folder_, storedName_, options);
        table.open();
        generation->layout = std::make_shared<const xbase::TableLayout>(table.layout());
        generation->data = folder_->open(table.fileName(), xbase::OpenMode::ReadOnly);
        if (generation->layout->memoFormat != xbase::MemoFormat::None) {
            const std::string stem = table.fileName().substr(0, table.fileName().rfind('.'));
            const char* extension =
                generation->layout->memoFormat == xbase::MemoFormat::Dbt ? ".dbt" : ".fpt";
            if (const auto memo = folder_->find(stem + extension)) {
                generation->memo = std::make_unique<xbase::MemoFile>(
                    folder_->open(*memo, xbase::OpenMode::ReadOnly), generation->layout->memoFormat,
                    storedName_);
            }
        }
        if (fields_.empty()) fields_ = generation->layout->fields;
        // Keys hold the table's own bytes while SQL speaks Windows-1252: tables of another code
        // page are scanned.
        if (sameLayout(generation->layout->fields, fields_) && generation->layout->page->windows())
            findTags(table);
        generation_ = std::move(generation);
    }

    // One look-up per field, through the first tag (structural index first) that answers it.
    void findTags(xbase::Table& table) {
        lookups_.clear();
        for (const xbase::TableIndex& index : table.indexes()) {
            if (!index.file) continue;
            for (const xbase::TagInfo& tag : index.file->tags()) {
                const int field = singleFieldOf(tag, fields_);
                if (field < 0 || lookups_.count(field) != 0) continue;
                lookups_[field] =
                    std::make_unique<TagLookup>(folder_, index.name, tag.name, fields_, field);
            }
        }
    }

    // Reads the record count afresh; false when the header no longer describes the records
    // the way it did (a table restructured in place).
    bool readHeader() {
        std::uint8_t header[12];
        if (generation_->data->readAt(0, header, sizeof header) != sizeof header) {
            throw Error(fill(translate("localsql", "The table %1 is shorter than its header."),
                             {path_}));
        }
        const xbase::TableLayout& layout = *generation_->layout;
        if (header[0] != layout.version || xbase::le16(header + 8) != layout.headerLength ||
            xbase::le16(header + 10) != layout.recordLength) {
            return false;
        }
        count_ = xbase::le32(header + 4);
        return true;
    }

    std::shared_ptr<xbase::Folder> folder_;
    std::string storedName_;
    std::vector<std::string> indexFiles_;
    std::string path_;
    std::shared_ptr<const Generation> generation_;
    std::vector<xbase::FieldDescriptor> fields_;
    std::map<int, std::unique_ptr<TagLookup>> lookups_;
    std::uint32_t count_ = 0;
};

bool DbfReader::load(std::uint32_t number, bool sequential) {
    if (number == 0 || number > source_.recordCount()) return false;
    if (generation_ != source_.generation()) {
        record_.reset();
        generation_ = source_.generation();
        record_.emplace(generation_->layout.get(), generation_->memo.get(), source_.tableName());
        blockCount_ = 0;
    }
    const xbase::TableLayout& layout = *generation_->layout;
    const std::size_t length = layout.recordLength;
    std::vector<std::uint8_t>& bytes = record_->bytes();
    bytes.resize(length);
    const std::uint64_t offset = layout.headerLength + std::uint64_t(number - 1) * length;
    if (number >= blockFirst_ && number < blockFirst_ + blockCount_) {
        const std::uint8_t* from = block_.data() + std::size_t(number - blockFirst_) * length;
        std::copy(from, from + length, bytes.begin());
    } else if (sequential) {
        const std::uint32_t wanted = std::min<std::uint32_t>(
            source_.recordCount() - number + 1,
            static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / length)));
        block_.resize(std::size_t(wanted) * length);
        const std::size_t got = generation_->data->readAt(offset, block_.data(), block_.size());
        blockFirst_ = number;
        blockCount_ = static_cast<std::uint32_t>(got / length);
        if (blockCount_ == 0) return false;  // the header counts records the file lacks
        std::copy(block_.begin(), block_.begin() + std::ptrdiff_t(length), bytes.begin());
    } else if (generation_->data->readAt(offset, bytes.data(), length) != length) {
        return false;
    }
    record_->setRecordNumber(number);
    return !record_->deleted();
}

}  // namespace

std::shared_ptr<TableSource> TableSource::open(std::shared_ptr<xbase::Folder> folder,
                                               const std::string& storedName,
                                               const std::vector<std::string>& indexFiles) {
    return std::make_shared<DbfSource>(std::move(folder), storedName, indexFiles);
}

}  // namespace zelvo::localsql

// A compound index file (.cdx) of a table: its tags, their maintenance on every append and
// edit, verification against the table's records, and building tags from the records.
//
// Every change happens inside an update: the file's update lock (byte 0x7FFFFFFE, exclusive)
// is taken, cached pages are dropped when the file changed since they were read, changed pages
// are kept in memory and written at commit (new pages first, then changed pages from the
// leaves up, then tag headers, then the file header with the change counter advanced by one),
// the file is flushed, and the lock is released. recordAppended() and recordChanged() open and
// commit an update of their own when none is open; a caller that changes many records, or
// wants verify and change under one lock, opens one with IndexUpdate.
//
// Nothing is written to a file that fails requireWritable(). Reading (tags(), entries(),
// check()) works on every file that opens.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "xbase/code_page.h"
#include "xbase/field.h"
#include "xbase/file.h"

namespace zelvo::xbase {

// Another program held the index file's update lock for longer than the wait allows.
class IndexLockError : public Error {
  public:
    using Error::Error;
};

// A change would give a candidate (primary) key tag a second entry with one key value.
class KeyViolationError : public Error {
  public:
    using Error::Error;
};

// A tag as its header describes it.
struct TagInfo {
    std::string name;           // upper case, as in the tag directory
    std::string keyExpression;  // as stored
    std::string forExpression;  // empty when the tag has no FOR condition
    bool unique = false;        // UNIQUE: only the first record of each key value is indexed
    bool candidate = false;     // CANDIDATE / PRIMARY: duplicate key values are refused
    bool descending = false;
    bool nullableKeys = false;  // keys carry a NULL-indicator byte
    std::string collation;      // "MACHINE" or the stored collation name
    int keyLength = 0;          // K from the header, NULL-indicator byte included
    std::uint32_t headerOffset = 0;
    bool maintainable = false;  // this program can keep the tag current
    std::string reason;         // why not, when !maintainable
};

// One entry of a tag: key bytes (exactly keyLength) and record number.
struct IndexEntry {
    std::string key;
    std::uint32_t record = 0;
    bool operator==(const IndexEntry&) const = default;
};

// Visits every record of the table in record-number order, deleted ones included
// (deleted() true). Records that the table header counts but the file does not hold are not
// visited.
using RecordVisitor = std::function<void(const RecordSource&)>;
using RecordScan = std::function<void(const RecordVisitor&)>;

// What a new tag indexes.
struct TagDefinition {
    std::string name;  // 1-10 letters, digits or _, starting with a letter or _
    std::string keyExpression;
    std::string forExpression;  // empty: every record
    bool descending = false;
    bool unique = false;
    bool candidate = false;
};

class IndexFile {
  public:
    // Opens an existing index file. Throws zelvo::Error naming the file when its header or tag
    // directory cannot be read; tags that are damaged or use what this program cannot evaluate
    // open as not maintainable (see tags()). `fields` are the table's fields in record order.
    // `page` is the table's code page, whose letters UPPER() and LOWER() in keys use.
    static std::unique_ptr<IndexFile> open(std::unique_ptr<File> file,
                                           std::vector<FieldDescriptor> fields,
                                           const CodePage& page = CodePage::windows1252());

    // Writes an empty index file (file header and empty tag directory) into `file`, which must
    // be empty, and opens it.
    static std::unique_ptr<IndexFile> create(std::unique_ptr<File> file,
                                             std::vector<FieldDescriptor> fields,
                                             const CodePage& page = CodePage::windows1252());

    ~IndexFile();
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    const std::string& fileName() const;

    // Tags in creation order (FoxPro's TAG(1), TAG(2), ...).
    std::vector<TagInfo> tags() const;

    // Throws zelvo::Error naming the file and the first tag that cannot be maintained, with the
    // reason (unsupported expression, non-machine collation, damaged header or nodes, ...).
    // Walks every tag's tree once per change of the file, so a damaged page refuses the write.
    void requireWritable();

    // Throws zelvo::Error with the reindex advice when a tag is out of step with the table, as
    // after another program appended without keeping the index: a tag holds another number of
    // entries than the records its FOR condition takes (deleted ones included, as FoxPro keeps
    // them; a UNIQUE tag, more entries than such records), or one of the `newest` records lacks
    // its key. `records` is read only when a tag has a FOR condition. Call it before the first
    // write, with the table's appends held off (its header lock) so that the count stands; when
    // another program holds that lock, the last `unsettled` records may be an append whose keys
    // are on their way (FoxPro keys each append before it lets the header lock go), and may
    // lack their entries.
    void requireInStep(std::uint32_t recordCount, const RecordScan& records,
                       const RecordScan& newest, std::uint32_t unsettled = 0);

    // How long begin of an update waits for another program's lock (retrying) before it
    // throws IndexLockError. Default 10 seconds.
    void setLockWait(std::chrono::milliseconds wait);

    // The table's records. A UNIQUE tag indexes one record per key; when that record changes
    // its key, the next record that still has the key takes the entry, found with this scan.
    // Without it, such a change is refused.
    void setRecordScan(RecordScan records);

    // Update sessions. beginUpdate() takes the lock (waiting as set), refreshes cached pages and
    // runs requireWritable(); commitUpdate() writes and releases; abortUpdate() discards every
    // change not yet written and releases. Nested begin calls are counted; only the outermost
    // commit writes. If a write fails during commit, the error is thrown, the lock released, the
    // cache dropped, and the file treated as damaged until reopened (check() tells the state).
    void beginUpdate();
    void commitUpdate();
    void abortUpdate() noexcept;
    bool updating() const;

    // Checks, before the table is written, that the change can be made to every tag: the keys
    // can be computed, no candidate tag would hold a key twice, and (for a change) the record's
    // current entries are where its old image says. Throws KeyViolationError or zelvo::Error
    // naming the file, the tag and the record. Takes the lock itself when no update is open
    // (open one around verify + write + change so that nobody else slips in between).
    void verifyAppend(const RecordSource& record);
    void verifyChange(const RecordSource& before, const RecordSource& after);

    // Keep every tag current after a record was appended / after a record changed (edit,
    // delete, recall). Entries are inserted, moved and removed as keys and FOR results say.
    // Run the same checks as the verify calls before any change is made.
    void recordAppended(const RecordSource& record);
    void recordChanged(const RecordSource& before, const RecordSource& after);

    // Verifies every tag against the records: tree structure (node headers, sibling chains,
    // parent keys, key order, leaf compression and free space), every record's key present
    // exactly once where its FOR condition holds, no entry for a missing record. Returns one
    // text per fault (empty: consistent). Reads only.
    std::vector<std::string> check(const RecordScan& records);

    // Builds a tag from the records. createTag replaces a tag of the same name. The new tree is
    // written to pages at the end of the file before the header that points to it; the old
    // pages are left unreferenced.
    void createTag(const TagDefinition& definition, const RecordScan& records);
    void rebuildTag(std::string_view name, const RecordScan& records);
    void rebuildAll(const RecordScan& records);

    // Throws zelvo::Error naming the file and the tag when a tag cannot be rebuilt from the
    // records (an expression this program cannot evaluate, a header it cannot read). A damaged
    // tree is no obstacle: rebuilding replaces it.
    void requireRebuildable();

    // Every entry of a tag in stored order (ascending keys, then record numbers; a descending
    // tag is read backwards by its users). Throws zelvo::Error when the tag is unknown or damaged.
    std::vector<IndexEntry> entries(std::string_view tag);

    // The key bytes a record has in a tag; nullopt when the tag's FOR condition leaves the
    // record out. Throws zelvo::Error when the tag is unknown or its key cannot be computed.
    std::optional<std::string> keyFor(std::string_view tag, const RecordSource& record) const;

    struct Impl;

  private:
    explicit IndexFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Holds an update of one index file for a scope: begun in the constructor, aborted in the
// destructor unless committed.
class IndexUpdate {
  public:
    explicit IndexUpdate(IndexFile& index) : index_(&index) { index_->beginUpdate(); }
    ~IndexUpdate() {
        if (index_ != nullptr) index_->abortUpdate();
    }
    IndexUpdate(const IndexUpdate&) = delete;
    IndexUpdate& operator=(const IndexUpdate&) = delete;

    void commit() {
        IndexFile* index = index_;
        index_ = nullptr;
        index->commitUpdate();
    }

  private:
    IndexFile* index_;
};

}  // namespace zelvo::xbase

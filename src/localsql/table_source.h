// What the SQL module reads of one DBF table: its fields, its records as they are on disk at
// the moment of asking, and equality look-ups through the tags of its index files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xbase/field.h"
#include "xbase/folder.h"

namespace zelvo::localsql {

class TableSource;

// One reader's position in a table: a record buffer of its own, so several cursors of one
// statement (a table joined with itself, a sub-select) read the same table independently.
class RecordReader {
  public:
    virtual ~RecordReader() = default;
    // Reads record `number` (1-based) as it is on disk now. False when the record is marked
    // deleted or lies beyond the end of the file. `sequential` says the following records will
    // be asked for next (a scan), so they may be read in the same go.
    virtual bool load(std::uint32_t number, bool sequential) = 0;
    // A field of the loaded record. Memo fields read their text from the memo file.
    virtual xbase::Value value(int field) = 0;
    // True when the field's bytes in the loaded record are all blanks (a numeric field never
    // written reads as 0 in value(), but holds no number).
    virtual bool blank(int field) = 0;
};

class TableSource {
  public:
    // Opens the table file `storedName` of `folder`, with the index files of
    // `indexFiles` (stored names, found by the caller) besides the structural one.
    static std::shared_ptr<TableSource> open(std::shared_ptr<xbase::Folder> folder,
                                             const std::string& storedName,
                                             const std::vector<std::string>& indexFiles);

    virtual ~TableSource() = default;

    // File name, for messages.
    virtual const std::string& name() const = 0;

    virtual const std::vector<xbase::FieldDescriptor>& fields() const = 0;

    // Re-reads the table header so that records appended or changed since the last call are
    // seen. Returns false when the file's layout (fields, record length) is no longer the one
    // this source was opened with. Throws zelvo::Error when the file cannot be read.
    virtual bool refresh() = 0;

    // Records the header counts (deleted ones included), as of the last refresh().
    virtual std::uint32_t recordCount() const = 0;

    virtual std::unique_ptr<RecordReader> reader() = 0;

    // True when a tag answers equality on this field.
    virtual bool canSeek(int field) const = 0;

    // Record numbers, ascending, of every record whose `field` may equal `value` (a superset
    // of the matches: the caller still compares). nullopt when the tag cannot answer now: the
    // value cannot be made a key of it, or the tag is being written, damaged, or does not hold
    // one entry per record (a program appended without keeping it). The caller then scans.
    virtual std::optional<std::vector<std::uint32_t>> seek(int field,
                                                           const xbase::Value& value) = 0;
};

}  // namespace zelvo::localsql

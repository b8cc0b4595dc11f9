// Holding a table's header and index locks across a run of state edits, so that each edit does
// not take and check them again.
#pragma once

#include <cstddef>
#include <optional>

#include "xbase/table.h"

namespace zelvo::sync {

// Whether a tag of the table's open index files has ST_SINC in its key or FOR condition, so that
// a change of state moves index entries. A table batch writes such entries only at its end,
// which would leave them behind the records for the batch's whole length if the program were
// stopped inside it; edits of such a table go one by one, each with its own index write.
bool stateMovesIndexEntries(xbase::Table& table);

// The hold is a table batch, taken only where a change of state moves no index entry, so that a
// stop inside the hold leaves the index files as current as a stop between edits. It is given up
// every kEditsPerHold edits, so the accounting program never waits long to append; when another
// program keeps those locks longer than the lock wait, the table's remaining edits go one by
// one, as without a hold.
class EditHold {
  public:
    // `table` is open.
    explicit EditHold(xbase::Table& table);
    // Releases the hold; an error of its end is dropped (an edit's own error is on its way).
    ~EditHold();
    EditHold(const EditHold&) = delete;
    EditHold& operator=(const EditHold&) = delete;

    // Before an edit: takes the hold when it is allowed and not held yet.
    void beforeEdit();
    // After an edit's post: counts it, giving the hold up every kEditsPerHold edits.
    void afterPost();
    // Takes the hold for a run of edits; false when it cannot be had (see beforeEdit).
    bool beforeRun();
    // Ends the hold, writing what the batch kept back.
    void release();

    static constexpr std::size_t kEditsPerHold = 200;

  private:
    xbase::Table& table_;
    bool allowed_;
    std::optional<xbase::Table::Batch> batch_;
    std::size_t edits_ = 0;
};

}  // namespace zelvo::sync

#include "sync/export/edit_hold.h"

#include "common/error.h"
#include "xbase/errors.h"
#include "xbase/index.h"

namespace zelvo::sync {

bool stateMovesIndexEntries(xbase::Table& table) {
    return table.tagsRead("ST_SINC");
}

EditHold::EditHold(xbase::Table& table) : table_(table), allowed_(!stateMovesIndexEntries(table)) {}

EditHold::~EditHold() {
    try {
        release();
    } catch (const Error&) {
        // Only the index files' end of the batch: an edit's own error is already on its way.
    }
}

void EditHold::beforeEdit() {
    if (batch_ || !allowed_) return;
    try {
        batch_.emplace(table_);
    } catch (const xbase::LockConflictError&) {
        // Held for longer than the lock wait: this table's edits go one by one from here on,
        // rather than waiting that long again.
        allowed_ = false;
    } catch (const xbase::IndexLockError&) {
        allowed_ = false;
    }
}

void EditHold::afterPost() {
    if (++edits_ >= kEditsPerHold) release();
}

bool EditHold::beforeRun() {
    beforeEdit();
    return batch_.has_value();
}

void EditHold::release() {
    edits_ = 0;
    if (!batch_) return;
    // Whatever the commit says, this batch is over.
    struct Drop {
        std::optional<xbase::Table::Batch>& batch;
        ~Drop() { batch.reset(); }
    } drop{batch_};
    batch_->commit();
}

}  // namespace zelvo::sync

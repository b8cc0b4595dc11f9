// Errors of the table engine that callers tell apart from the others.
#pragma once

#include <string>

#include "common/error.h"

namespace zelvo::xbase {

// Another program (or another open table in this one) holds a lock that an edit, a post or an
// append needs. The export run catches it to report the table by name.
class LockConflictError : public Error {
  public:
    LockConflictError(const std::string& message, std::string tableName)
        : Error(message), tableName_(std::move(tableName)) {}
    const std::string& tableName() const { return tableName_; }

  private:
    std::string tableName_;
};

// A file whose bytes do not add up (a damaged header, a memo pointer past the end of the memo
// file, ...). Nothing is written to a table once such damage is seen.
class DamagedFileError : public Error {
  public:
    using Error::Error;
};

}  // namespace zelvo::xbase

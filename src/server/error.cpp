#include "server/error.h"

#include <utility>

namespace zelvo::server {

ServerError::ServerError(const std::string& message, std::string serverMessage, long gdsCode,
                         int sqlCode, std::string sqlState)
    : zelvo::Error(message),
      serverMessage_(std::move(serverMessage)),
      gdsCode_(gdsCode),
      sqlCode_(sqlCode),
      sqlState_(std::move(sqlState)) {}

bool ServerError::isConnectionFailure() const {
    return sqlState_.starts_with("08");
}

bool ServerError::isRowInUse() const {
    constexpr long kDeadlock = 335544336L, kLockConflict = 335544345L,
                   kUpdateConflict = 335544451L;
    return sqlState_ == "40001" || gdsCode_ == kDeadlock || gdsCode_ == kLockConflict ||
           gdsCode_ == kUpdateConflict;
}

}  // namespace zelvo::server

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

}  // namespace zelvo::server

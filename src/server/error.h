// Errors raised by the server layer. Every failed Firebird call becomes a ServerError carrying
// the server's own message and codes, so a caller can show what the server said and a test can
// tell one refusal from another.
#pragma once

#include <string>

#include "common/error.h"

namespace zelvo::server {

class ServerError : public zelvo::Error {
  public:
    // `message` is shown to the user as is; the codes come from the server's status vector.
    ServerError(const std::string& message, std::string serverMessage, long gdsCode, int sqlCode,
                std::string sqlState);

    // The server's own text, one line per status entry, without our context.
    const std::string& serverMessage() const { return serverMessage_; }
    // First GDS code of the status vector (335544472 for a refused login), 0 when none.
    long gdsCode() const { return gdsCode_; }
    // Legacy SQLCODE (-902 for a refused login, -803 for a duplicate key).
    int sqlCode() const { return sqlCode_; }
    // Five-character SQLSTATE ("28000", "23000", "08006"), empty when unknown.
    const std::string& sqlState() const { return sqlState_; }

    // True when the failure lies in reaching the server (SQLSTATE class 08: no server,
    // connection lost) rather than in the statement.
    bool isConnectionFailure() const;
    // True when another transaction is changing the row (a lock conflict or an update
    // conflict: SQLSTATE 40001, or their GDS codes).
    bool isRowInUse() const;

  private:
    std::string serverMessage_;
    long gdsCode_;
    int sqlCode_;
    std::string sqlState_;
};

// The server refused the user name or password. The connection dialog tells this apart from
// every other failure to open a connection.
class LoginError : public ServerError {
  public:
    using ServerError::ServerError;
};

// GDS code of a refused login.
inline constexpr long kGdsLoginRefused = 335544472L;

}  // namespace zelvo::server

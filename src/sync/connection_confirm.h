// What the server connection dialog does when the user confirms a connection, kept free of any
// window so that it runs the same in a test: the flags cleared, the connection closed, its
// parameters set from the chosen connection's keys, the connection opened, the commands of the
// main window set by the module switches, the chosen flag set, and the outcome reported.
#pragma once

#include <string>
#include <string_view>

#include "server/connection.h"

namespace zelvo::sync {

// The log-on keys of a chosen connection, as the configuration holds them (the password
// already unscrambled). Windows-1252 text.
struct LoginKeys {
    std::string database;  // "BASEn"
    std::string user;      // "NAMEn"
    std::string password;  // "CHAVEn", unscrambled
    std::string responseSeconds{};  // "TEMPOLIMITEn": the response limit; empty, the default
};

// Sets the five parameters the dialog sets: "DRIVERNAME", "DATABASE" (host, ":", path; the
// path alone when `host` is empty), "HostName", "User_Name" and "PASSWORD". An empty value
// removes its entry, so an empty user name or password reaches the server as none.
void setLoginParameters(server::ConnectionParams& params, const LoginKeys& keys,
                        std::string_view host);

// The dialog's side of a confirm: its data module, its configuration and its main window.
class ConfirmSteps {
  public:
    virtual ~ConfirmSteps() = default;
    virtual void clearFlags() = 0;                    // Conexao1..3 all false
    virtual void setFlag(int connection) = 0;         // Conexao<n> true
    virtual LoginKeys loginKeys(int connection) = 0;  // read afresh from the configuration
    virtual bool importModule() = 0;                  // "IMPORTACAO" of "MODULO" is exactly "S"
    virtual bool exportModule() = 0;                  // "EXPORTACAO" of "MODULO" is exactly "S"
    // "Importação (Receber)", "Relatório Importação" and "Dados Alterados" together.
    virtual void setImportCommands(bool enabled) = 0;
    // "Exportação (Enviar)" and "Relatório Exportação" together.
    virtual void setExportCommands(bool enabled) = 0;
    virtual void enableChangedRecordsCommand() = 0;  // "Dados Alterados" alone
};

enum class ConfirmOutcome {
    NoChoice,   // nothing chosen: connection closed, no flag set, commands untouched
    Connected,  // the chosen connection is open and its flag set
    Failed,     // opening (or a step after it) failed: the program is to end
};

// Runs the confirm for `chosen` (1..3, or 0 when no connection is chosen). Any error from
// opening the connection on is caught and reported as Failed; the connection is then closed
// and no flag is left set.
ConfirmOutcome confirmConnection(server::Connection& connection, int chosen,
                                 std::string_view host, ConfirmSteps& steps);

}  // namespace zelvo::sync

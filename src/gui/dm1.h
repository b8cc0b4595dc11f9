// DM1: the program's state that outlives every window. main() owns the one instance and hands
// it to the windows that need it; the connection dialog is the only writer of the flags.
#pragma once

#include "data/catalogue.h"
#include "localsql/connection.h"
#include "server/connection.h"

namespace zelvo::gui {

struct TDM1 {
    // Conexao1, Conexao2, Conexao3: which server connection is open; at most one is set.
    data::ConnectionFlags flags;
    // SQLConnection1: the server connection, opened by the connection dialog and kept open
    // until the next connection attempt.
    server::Connection SQLConnection1;
    // AdsConnection1: local SQL over a company data folder; each run points it at its folder.
    localsql::Connection AdsConnection1;
};

}  // namespace zelvo::gui

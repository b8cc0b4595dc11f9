// DM1: the program's state that outlives every window. main() owns the one instance and hands
// it to the windows that need it; the connection dialog is the only writer of the flags.
#pragma once

#include "data/catalogue.h"

namespace zelvo::gui {

struct TDM1 {
    // Conexao1, Conexao2, Conexao3: which server connection is open; at most one is set.
    data::ConnectionFlags flags;
};

}  // namespace zelvo::gui

// The declared column layouts of the 18 server tables, one function per table. Only the
// catalogue calls these; everyone else reads the layouts through serverTables().
#pragma once

#include <vector>

#include "data/catalogue.h"

namespace zelvo::data::layouts {

std::vector<Column> clientesLayout();
std::vector<Column> fornecedLayout();
std::vector<Column> sirbmovLayout();
std::vector<Column> sipgmovLayout();
std::vector<Column> ctlancamLayout();
std::vector<Column> cobrancaLayout();
std::vector<Column> cob2Layout();
std::vector<Column> siboletoLayout();
std::vector<Column> sigruempLayout();
std::vector<Column> sipronfsLayout();
std::vector<Column> sipronfeLayout();
std::vector<Column> tipomovLayout();
std::vector<Column> itemLayout();
std::vector<Column> sigrupoLayout();
std::vector<Column> sinfLayout();
std::vector<Column> sinfent2Layout();
std::vector<Column> siban01Layout();
std::vector<Column> sinferegLayout();

}  // namespace zelvo::data::layouts

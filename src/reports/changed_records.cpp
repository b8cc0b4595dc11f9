#include "reports/changed_records.h"

#include <array>
#include <string_view>

#include "localsql/connection.h"
#include "localsql/query.h"
#include "sync/data_folder.h"

namespace zelvo::reports {

namespace {

// One branch of the union: its three columns, where its rows come from, and the table (or
// alias) whose ST_SINC picks them. Labels are Windows-1252 and exact, trailing blanks included.
struct Branch {
    std::string_view columns;
    std::string_view from;
    std::string_view state;
};

// A bill's customer is a number (6), the customer's code a zero-padded text ("00006"): the code
// is compared without its leading zeros, or no changed bill would ever find its customer.
#define CUSTOMER_OF_BILLING \
    "ltrim(trim(c.codigo_cli), '0') = cast (s.codcli_dup as sql_char)"

// Branch 1 names the result's columns for the whole union.
constexpr std::array<Branch, 7> kMainBranches = {{
    {"'Fornecedor' Tabela, codigo_for Codigo, nome_for Descricao", "from forneced", "st_sinc"},
    {"'Clientes', codigo_cli, nome_cli", "from clientes", "st_sinc"},
    {"'NF Sa\xED"
     "das', s.codigo_nf, c.nome_cli",
     "from Sinf s inner join clientes c on c.codigo_cli = s.codcli_nf", "s.st_sinc"},
    {"'NF Entradas', s.codigo_nf, f.nome_for",
     "from SinfEnt2 s inner join Forneced f on f.codigo_for = s.cod_for_nf", "s.st_sinc"},
    {"'Contas a Pagar', s.codigo_pg, f.nome_for",
     "from sipgmov s inner join Forneced f on f.codigo_for = s.cod_for", "s.st_sinc"},
    {"'Contas a Receber', s.codigo_rb, c.nome_cli",
     "from Sirbmov s inner join clientes c on c.codigo_cli = s.cod_cli", "s.st_sinc"},
    {"'Cobran\xE7"
     "a', s.num_dup, c.nome_cli",
     "from Cobranca s inner join clientes c on " CUSTOMER_OF_BILLING,
     "s.st_sinc"},
}};

constexpr Branch kCob2 = {
    "'Cobran\xE7"
    "a 2', s.num_dup, c.nome_cli",
    "from Cob2 s inner join clientes c on " CUSTOMER_OF_BILLING,
    "s.st_sinc"};
constexpr Branch kSiboleto = {
    "'Boletos ', s.num_dup, c.nome_cli",
    "from SIBOLETO s inner join clientes c on c.codigo_cli = s.cod_CLIENT", "s.st_sinc"};
constexpr Branch kCtlancam = {
    "'Lanc. Cont\xE1"
    "beis ', codigo_lc, comp_lc",
    "from ctlancam", "st_sinc"};
constexpr Branch kSiban01 = {"'Banco 01', historico, cast (data as sql_char)", "from SIBAN01",
                             "st_sinc"};

std::string select(const Branch& branch) {
    std::string text = " select ";
    text += branch.columns;
    text += "  ";
    text += branch.from;
    text += "   where ";
    text += branch.state;
    text += " = 'A' ";
    return text;
}

}  // namespace

OptionalTables optionalTablesIn(const std::filesystem::path& folder) {
    OptionalTables present;
    present.Cob2 = sync::hasFile(folder, "COB2.dbf");
    present.Siboleto = sync::hasFile(folder, "SIBOLETO.dbf");
    present.Ctlancam = sync::hasFile(folder, "CTLANCAM.dbf");
    present.Siban01 = sync::hasFile(folder, "SIBAN01.dbf");
    return present;
}

std::vector<std::string> changedRecordsSql(const OptionalTables& present) {
    std::vector<std::string> lines;
    std::string first;
    for (const Branch& branch : kMainBranches) {
        if (!first.empty()) first += " union ";
        first += select(branch);
    }
    lines.push_back(std::move(first));
    const std::pair<bool, const Branch*> optional[] = {{present.Cob2, &kCob2},
                                                       {present.Siboleto, &kSiboleto},
                                                       {present.Ctlancam, &kCtlancam},
                                                       {present.Siban01, &kSiban01}};
    for (const auto& [included, branch] : optional) {
        if (included) lines.push_back(" union " + select(*branch));
    }
    return lines;
}

std::vector<ChangedRecord> runChangedRecords(localsql::Connection& connection,
                                             localsql::Query& ibqPrincipal,
                                             const std::filesystem::path& originFolder) {
    if (connection.connectPath().empty()) connection.setConnectPath(originFolder);
    connection.connect();

    ibqPrincipal.close();
    ibqPrincipal.clearSql();
    // The optional branches must name only tables the query can read: they are looked for in
    // the folder the connection reads, not in some other one.
    for (const std::string& line : changedRecordsSql(optionalTablesIn(connection.connectPath()))) {
        ibqPrincipal.addSql(line);
    }
    ibqPrincipal.open();

    std::vector<ChangedRecord> rows;
    if (ibqPrincipal.recordCount() <= 0) return rows;
    rows.reserve(static_cast<std::size_t>(ibqPrincipal.recordCount()));
    const auto tabela = ibqPrincipal.fieldByName("Tabela");
    const auto codigo = ibqPrincipal.fieldByName("Codigo");
    const auto descricao = ibqPrincipal.fieldByName("Descricao");
    for (; !ibqPrincipal.eof(); ibqPrincipal.next()) {
        rows.push_back({tabela.asText(), codigo.asText(), descricao.asText()});
    }
    return rows;
}

}  // namespace zelvo::reports

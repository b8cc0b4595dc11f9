/*
 * Builds a demonstration installation on disk: two company folders with indexed tables, invented
 * records in the first of them, and a settings file. generateDemo drives it: createLocalTable
 * takes its layout from localFields and its index keys from tagExpression, then fill inserts
 * records whose text comes from a callback, which is RecordMaker for the bulk of the data. Tables
 * and their index files have to exist before fill opens them. A record's number, counted from 1,
 * decides its values and its state, so the same options give the same data. The last two functions
 * stand apart and help a caller look up and read back one column of a table.
 */
#include "demo_installation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/cp1252.h"
#include "common/error.h"
#include "config/config_file.h"
#include "data/catalogue.h"
#include "xbase/index.h"
#include "xbase/table.h"
#include "xbase/table_create.h"

namespace zelvo::demo {

namespace fs = std::filesystem;

// Looks up the key expression by the bare index file name, without extension. An unknown name
// throws, so an index file added to the catalogue needs an entry here before createLocalTable can
// build it. Dates go through DTOS, which gives yyyymmdd text: it sorts by time and can be joined
// to a code, as in COD_CLI+DTOS(DT_VENC), which orders by customer and then by due date.
std::string tagExpression(std::string_view indexFile) {
    // The transparent comparator std::less<> lets find take the string_view directly, without
    // building a std::string for the lookup.
    static const std::map<std::string, std::string, std::less<>> expressions = {
        {"INDCODCL", "CODIGO_CLI"},
        {"INDNOMCL", "UPPER(NOME_CLI)"},
        {"INDFATCL", "UPPER(FANT_CLI)"},
        {"INDCPFCL", "CPF_CLI"},
        {"LFCODFOR", "CODIGO_FOR"},
        {"LFNOMFOR", "UPPER(NOME_FOR)"},
        {"LFFATFOR", "UPPER(FANT_FOR)"},
        {"LFCGCFOR", "CGC_FOR"},
        {"SIRBCOD", "CODIGO_RB"},
        {"SIRBNUM", "NUMERO_DOC"},
        {"SIRBVENC", "DTOS(DT_VENC)"},
        {"SIRBCLVE", "COD_CLI+DTOS(DT_VENC)"},
        {"SIRBEMIS", "DTOS(DT_EMISSAO)"},
        {"SIPGCOD", "CODIGO_PG"},
        {"SIPGNUM", "NUMERO_PGD"},
        {"SIPGVENC", "DTOS(DT_VENC)"},
        {"SIPGCLVE", "COD_FOR+DTOS(DT_VENC)"},
        {"SIPGEMIS", "DTOS(DT_EMISSAO)"},
        {"CTDATLC", "DTOS(DATA_LC)"},
        {"CTINTLC", "CD_INTEGRA"},
        {"CTCODLC", "CODIGO_LC"},
        {"SICDGEMP", "CODIGO_EMP"},
        {"SICDPNFS", "CODIGO_NF+CODIGO_NFP"},
        {"SICDPNFE", "CODIGO_NF+CODIGO_NFP"},
        {"CODTPMOV", "CODIGO_TM"},
        {"SIDESTM", "UPPER(DESC_TM)"},
        {"SIDESCIT", "UPPER(DESCRICAO)"},
        {"CODITEM", "CODITEM"},
        {"SIORIGIT", "GRUPO+CODITEM"},
        {"SICODNF", "CODIGO_NF"},
        {"SIDATNF", "DTOS(DATA_NF)"},
        {"SICHANF", "CHAVE_NFE"},
        {"SICDNFE2", "CODIGO_NF"},
        {"SIDTNFE2", "DTOS(DT_ENT_NF)"},
        {"SINUNFE2", "COD_FOR_NF+NUMERO_NF"},
        {"SIREGNFE", "CODIGO_NF+SERIE_NF"},
        {"CTCODCT", "CODIGO_CT"},
        {"CTCODRED", "CODREDU_CT"},
        {"CTDESCCT", "UPPER(DESC_CT)"},
        {"SIINB02", "CD_INTEGRA"},
        {"SICDB02", "DTOS(DATA)"},
        {"SICDB13", "DTOS(DATA)"},
        {"SIINB13", "CD_INTEGRA"},
    };
    auto it = expressions.find(indexFile);
    if (it == expressions.end())
        throw Error("The demonstration has no key for the index file " + std::string(indexFile) +
                    ".");
    return it->second;
}

// Matches on the component name, not on the table's file name. A table counts as belonging to a
// server table if it is that one's export source or one of its import targets, and the first match
// in catalogue order wins. The result is null when neither applies, which localFields turns into
// an error.
static const data::ServerTable* serverTableOf(const data::LocalTable& local) {
    for (const data::ServerTable& t : data::serverTables()) {
        if (t.exportLocalTable == local.component) return &t;
        for (const std::string& component : t.importLocalTables)
            if (component == local.component) return &t;
    }
    return nullptr;
}

// Tables with a layout of their own are answered by name first; the others are derived from the
// columns of their server table. Field order matters: fill tells its callback which field is the
// first, and RecordMaker puts the record number there unless an earlier rule claims the field.
std::vector<xbase::FieldSpec> localFields(const data::LocalTable& local) {
    using xbase::FieldSpec;
    const std::string& name = local.tableName;
    if (name == "CTCONTAS")
        return {{"CODIGO_CT", 'C', 16}, {"DESC_CT", 'C', 50},    {"NATUR_CT", 'C', 1},
                {"TIPO_CT", 'C', 1},    {"CODREDU_CT", 'N', 10}, {"USUARIO", 'C', 10}};
    if (name == "SICHAVES") return {{"U_NFSAI", 'C', 6}, {"U_NFENT", 'C', 6}};
    if (name == "NUMERONF") return {{"SERIE", 'C', 3}, {"ULT_NF", 'N', 10}, {"DT_ULT_NF", 'D', 8}};
    // Both bank tables share the fields declared for SIBAN02, so a change to that declaration
    // alters SIBAN13 as well. ST_SINC is not taken from the declaration but added at the end.
    if (name == "SIBAN02" || name == "SIBAN13") {
        std::vector<FieldSpec> fields;
        for (const data::LocalField& f : data::findLocalTable("SIBAN02")->declaredFields) {
            switch (f.type) {
                case data::LocalFieldType::Text:
                    fields.push_back({f.name, 'C', f.size});
                    break;
                case data::LocalFieldType::Date:
                    fields.push_back({f.name, 'D', 8});
                    break;
                case data::LocalFieldType::Float:
                    // The width of 19 counts the decimal point and the two decimals, which leaves
                    // 16 places for the sign and the integer digits.
                    fields.push_back({f.name, 'N', 19, 2});
                    break;
                case data::LocalFieldType::SmallInt:
                    fields.push_back({f.name, 'N', 5});
                    break;
            }
        }
        fields.push_back({"ST_SINC", 'C', 1});
        return fields;
    }
    const data::ServerTable* server = serverTableOf(local);
    if (server == nullptr) throw Error("The demonstration has no layout for table " + name + ".");
    std::vector<FieldSpec> fields;
    for (const data::Column& c : server->columns) {
        // The accounting program's branch code is three characters wide (the import writes
        // "001"), wider than the server's column.
        if (c.name == "FILIAL") {
            fields.push_back({"FILIAL", 'C', 3});
            continue;
        }
        switch (c.type) {
            case data::ColumnType::Char:
                fields.push_back({c.name, 'C', c.size});
                break;
            case data::ColumnType::Date:
                fields.push_back({c.name, 'D', 8});
                break;
            case data::ColumnType::Decimal:
                // The width of a numeric xBase field includes the sign and the decimal point, so
                // two places are added to the server's digit count, up to the format's limit of
                // 20. A decimal of size 15 and scale 2 becomes N 17,2, while size 19 stops at 20.
                fields.push_back({c.name, 'N', std::min(c.size + 2, 20), c.scale});
                break;
        }
        // NATURAL has no column of its own in this loop: it follows NAT directly, and RecordMaker
        // gives both the same city name.
        if (c.name == "NAT") fields.push_back({"NATURAL", 'C', 15});
    }
    return fields;
}

// An empty field list means the standard layout from localFields; a caller can pass its own list
// instead. The table file is written first, because building an index needs both its fields and a
// scan of its records.
void createLocalTable(const fs::path& folder, const data::LocalTable& local,
                      std::vector<xbase::FieldSpec> fields) {
    xbase::TableSpec tableSpec;
    tableSpec.format = xbase::TableFormat::FoxPro2;
    tableSpec.fields = fields.empty() ? localFields(local) : std::move(fields);
    auto disk = xbase::diskFolder(folder);
    xbase::createTable(*disk, local.tableName, tableSpec);
    // Opened without naming index files, since none exist yet at this point. fill names them
    // later, when it opens the table to add records.
    xbase::Table table(folder, local.tableName);
    table.open();
    for (const std::string& indexFile : local.indexFiles) {
        auto index = xbase::IndexFile::create(disk->create(indexFile + ".cdx"), table.fields());
        // Each .cdx file receives a single tag that bears the file's own name. The table has no
        // records yet, so the scan finds nothing to index.
        index->createTag({indexFile, tagExpression(indexFile), ""}, table.recordScan());
    }
}

namespace {

// --- Realistic values --------------------------------------------------------------------

constexpr std::array kPeople = {
    "Maria Aparecida da Silva", "José Carlos Pereira",     "Ana Paula Oliveira",
    "João Batista dos Santos",  "Francisca Souza Lima",    "Antônio Ferreira Costa",
    "Luciana Rodrigues Alves",  "Paulo Henrique Gomes",    "Mariana Ribeiro Martins",
    "Carlos Eduardo Araújo",    "Fernanda Cristina Rocha", "Sebastião Nogueira Dias",
};
constexpr std::array kCompanies = {
    "Comercial Santa Rita Ltda",    "Distribuidora Boa Vista Ltda",
    "Agropecuária Vale Verde S/A",  "Transportadora Rio Claro Ltda",
    "Mercado São Jorge ME",         "Indústria de Móveis Paraná Ltda",
    "Laticínios Serra Azul Ltda",   "Auto Peças Central Eireli",
    "Atacadão do Cerrado Ltda",     "Papelaria Estrela Guia ME",
    "Frigorífico Três Irmãos Ltda", "Cerealista Campo Bom Ltda",
};
// The parts of an address that must agree with each other. RecordMaker takes name, state, postal
// code and phone prefix from the same row, so a record never mixes two cities.
struct City {
    const char* name;
    const char* state;
    const char* cep;
    const char* phone;
};
// The phone texts end in a hyphen because RecordMaker appends four digits: record 1 gets "(11)
// 3255-" plus 1037.
constexpr std::array<City, 8> kCities = {{
    {"São Paulo", "SP", "01310-100", "(11) 3255-"},
    {"Campinas", "SP", "13015-000", "(19) 3231-"},
    {"Belo Horizonte", "MG", "30130-000", "(31) 3222-"},
    {"Curitiba", "PR", "80010-000", "(41) 3322-"},
    {"Porto Alegre", "RS", "90010-000", "(51) 3221-"},
    {"Goiânia", "GO", "74003-010", "(62) 3224-"},
    {"Ribeirão Preto", "SP", "14010-000", "(16) 3610-"},
    {"Londrina", "PR", "86010-000", "(43) 3323-"},
}};
constexpr std::array kStreets = {"Rua das Palmeiras",    "Avenida Brasil",
                                 "Rua XV de Novembro",   "Avenida Getúlio Vargas",
                                 "Rua Sete de Setembro", "Rua Tiradentes"};
constexpr std::array kDistricts = {"Centro", "Jardim América", "Vila Nova", "Boa Vista",
                                   "Santa Cruz"};
constexpr std::array kProducts = {
    "Arroz tipo 1 5kg",        "Feijão carioca 1kg",      "Óleo de soja 900ml", "Café torrado 500g",
    "Açúcar cristal 5kg",      "Farinha de trigo 1kg",    "Leite integral 1L",  "Sabão em pó 1kg",
    "Macarrão espaguete 500g", "Detergente neutro 500ml",
};
constexpr std::array kProductGroups = {"Alimentos", "Bebidas", "Limpeza", "Higiene pessoal",
                                       "Hortifrúti"};
constexpr std::array kMovementTypes = {"Venda de mercadorias", "Compra para revenda",
                                       "Devolução de venda", "Transferência entre filiais",
                                       "Remessa para conserto"};
constexpr std::array kBankHistory = {"Pagamento a fornecedor", "Recebimento de cliente",
                                     "Tarifa bancária", "Depósito em dinheiro",
                                     "Pagamento de aluguel"};

struct Account {
    const char* code;
    const char* description;
    const char* nature;  // D debit, C credit
    const char* kind;    // S synthetic, A analytic
};
// kEntries refers to these rows by position, counted from 0, so inserting or reordering accounts
// changes what the sample entries post to. Their order also sets the CODREDU_CT numbers, which
// count from 1.
constexpr std::array<Account, 9> kChart = {{
    {"1", "ATIVO", "D", "S"},
    {"1.1.1.01.001", "Caixa geral", "D", "A"},
    {"1.1.2.01.001", "Banco do Brasil c/c 12345-6", "D", "A"},
    {"1.1.3.01.001", "Clientes a receber", "D", "A"},
    {"2.1.1.01.001", "Fornecedores a pagar", "C", "A"},
    {"3.1.1.01.001", "Receita de vendas de mercadorias", "C", "A"},
    {"4.1.1.01.001", "Despesas administrativas", "D", "A"},
    {"4.1.2.01.001", "Tarifas bancárias", "D", "A"},
    {"4.1.3.01.001", "Aluguéis pagos", "D", "A"},
}};
struct Entry {
    int debit;   // index into kChart
    int credit;  // index into kChart
    const char* history;
};
// The first entry, {1, 5}, debits "Caixa geral" and credits "Receita de vendas de mercadorias",
// which fits its text of a cash sale. Account numbers and text have to be changed together.
constexpr std::array<Entry, 5> kEntries = {{
    {1, 5, "Venda à vista conforme NF"},
    {4, 2, "Pagamento a fornecedor"},
    {7, 2, "Tarifa de manutenção de conta"},
    {2, 3, "Recebimento de duplicata"},
    {8, 1, "Aluguel do mês"},
}};

// Takes n counted from 1 and starts over at the end of the pool: with twelve names, record 13 gets
// the first one again. An n of 0 would turn into a huge unsigned number, so callers start at 1.
template <std::size_t N>
const char* pick(const std::array<const char*, N>& pool, int n) {
    return pool[static_cast<std::size_t>(n - 1) % N];
}

// The result has exactly `width` characters for a number that is not negative. One that is too
// long loses its leading digits, so padded(7, 3) is "007" but padded(1005, 3) is "005", and codes
// repeat once the record number outgrows the field.
std::string padded(long long number, int width) {
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) >= width) return digits.substr(digits.size() - width);
    return std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}

// The check digits of a CPF (9 base digits) or a CNPJ (12 base digits), by the usual rule.
std::string withCheckDigits(std::string base, bool cnpj) {
    // The second round runs over the base with the first check digit already appended, so the two
    // digits cannot be computed independently.
    for (int round = 0; round < 2; ++round) {
        int sum = 0;
        const int n = static_cast<int>(base.size());
        for (int i = 0; i < n; ++i) {
            // Weights rise from 2 at the rightmost digit. For a CPF they go on to 10 in the first
            // round and 11 in the second; for a CNPJ they return to 2 after 9, which gives
            // 5,4,3,2,9,8,7,6,5,4,3,2 over twelve digits.
            int weight = cnpj ? (n - 1 - i) % 8 + 2 : n + 1 - i;
            sum += (base[i] - '0') * weight;
        }
        const int rest = sum % 11;
        // A remainder of 0 or 1 gives 0, which keeps the result to one digit. For the base
        // 123463919 the first sum is 188, remainder 1, digit 0; the second is 226, remainder 6,
        // digit 5, so the number ends in 05.
        base += static_cast<char>('0' + (rest < 2 ? 0 : 11 - rest));
    }
    return base;
}
std::string cpf(int n) {
    return withCheckDigits(padded(123456000 + n * 7919, 9), false);
}
// Eight root digits, the branch 0001 and two check digits make 14. Suppliers call this with 100 +
// n, so a supplier and a customer with the same record number get different values.
std::string cnpj(int n) {
    return withCheckDigits(padded(12345678 + n * 104729, 8) + "0001", true);
}

// An amount that fits a numeric field of this width and scale.
std::string amount(int n, int width, int scale) {
    // The decimals and the point take their share of the width first. When not even one integer
    // digit is left, the result is empty and the field stays blank.
    const int integerDigits = width - (scale > 0 ? scale + 1 : 0);
    if (integerDigits < 1) return {};
    const double limit = std::pow(10.0, std::min(integerDigits, 7));
    // Wrapping at limit - 1 rather than limit leaves room for rounding, so 98.999 printed as 99.00
    // still fits two integer digits. Record 1 gives 477.35; in a field of width 5 and scale 2 the
    // limit is 100, and 477.35 wraps at 99 to 81.35.
    double value = std::fmod(137.45 * n * n + 89.9 * n + 250.0, limit - 1);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", scale, value);
    return text;
}

// What one record holds, field by field, before the text reaches the table.
class RecordMaker {
  public:
    RecordMaker(const std::string& table, int n, int records, const Date& yesterday)
        : table_(table), n_(n), records_(records), yesterday_(yesterday) {}

    // The value of a field of the table as text (UTF-8; dates dd/MM/yyyy; numbers with a
    // point), or empty to leave it blank.
    std::string value(const xbase::FieldDescriptor& field, bool first) const {
        // The order of the tests matters. Names with a fixed meaning come first, then dates and
        // numbers go to their own methods by field type, so the names tested further down apply to
        // the remaining field types.
        const std::string& name = field.name;
        const int width = field.length;
        const City& city = kCities[static_cast<std::size_t>(n_ - 1) % kCities.size()];
        const Entry& entry = kEntries[static_cast<std::size_t>(n_ - 1) % kEntries.size()];
        if (name == "ST_SINC") return stateOf(n_);
        if (name == "USUARIO") return "DEMO";
        // The branch code as the server's one-character column can take it.
        if (name == "FILIAL" || name == "FILIAL_LC") return "1";
        if (field.type == 'D') return date(name);
        if (field.type == 'N') return number(name, width, field.decimals, first);

        // References to other tables: the n-th record of each, so that related records share
        // their state (an invoice's products travel with their invoice).
        if (name == "COD_CLI" || name == "CODCLI_NF" || name == "COD_CLIENT")
            return padded(reference(), width);
        if (name == "COD_FOR" || name == "COD_FOR_NF") return padded(reference(), width);
        if (name == "CODIGO_NF") return padded(n_, width);
        if (name == "CODIGO_NFP") return padded(1000 + reference(), width);
        // Gives a group from 1 to 5. The remainder is taken before adding 1, so record 1 falls in
        // group 2 and record 5 in group 1.
        if (name == "GRUPO" || name == "GRUPO_CLI") return padded(reference() % 5 + 1, width);
        // From here on the first field is settled as the record number. A name that must hold
        // something else in that position has to be tested above this line.
        if (first) return padded(n_, width);

        if (name == "NOME_CLI" || name == "CONTAT_CLI" || name == "CONTAT_FOR")
            return pick(kPeople, n_);
        if (name == "NOME_FOR") return pick(kCompanies, n_);
        if (name == "FANT_CLI" || name == "APELIDO") return firstWords(pick(kPeople, n_), 2);
        if (name == "FANT_FOR") return firstWords(pick(kCompanies, n_), 2);
        if (name == "END_CLI" || name == "END_FOR") return pick(kStreets, n_);
        if (name == "NRO_CLI" || name == "NRO_FOR") return std::to_string(100 + 37 * n_);
        if (name == "BAIRRO_CLI" || name == "BAIRRO_FOR") return pick(kDistricts, n_);
        if (name == "CEP_CLI" || name == "CEP_FOR" || name == "CEP_COB") return city.cep;
        if (name == "CIDADE_CLI" || name == "CIDADE_FOR" || name == "CID_COB") return city.name;
        if (name == "NAT" || name == "NATURAL") return city.name;
        if (name == "ESTADO_CLI" || name == "ESTADO_FOR" || name == "UF_COB") return city.state;
        if (name == "PAIS_CLI" || name == "PAIS_FOR") return "1058";
        if (name == "FONE_CLI" || name == "FONE_FOR" || name == "FONE_COB")
            return std::string(city.phone) + padded(1000 + 37 * n_, 4);
        if (name == "CELULAR") return "(11) 9" + padded(81000000 + 4271 * n_, 8);
        if (name == "EMAIL") return "contato" + std::to_string(n_) + "@exemplo.com.br";
        // Customers alternate: odd records are people with a CPF, even ones companies with a CNPJ
        // in CGC_CLI, and the other field stays blank.
        if (name == "CPF_CLI") return n_ % 2 == 1 ? cpf(n_) : "";
        if (name == "CGC_CLI") return n_ % 2 == 0 ? cnpj(n_) : "";
        if (name == "CGC_FOR") return cnpj(100 + n_);
        if (name == "INSEST_CLI" || name == "INSEST_FOR")
            return n_ % 2 == 0 ? padded(110042490000LL + 113 * n_, 12) : "ISENTO";
        if (name == "STATUS_CLI" || name == "STATUS_FOR" || name == "STATUS_ITM") return "A";
        if (name == "SEXO") return n_ % 2 == 1 ? "F" : "M";
        // The number is six digits at most, and a field wider than six also gets a trailing
        // letter: record 1 is "004501" at width 6 and "004501A" at width 10.
        if (name == "NUMERO_DOC" || name == "NUMERO_PGD" || name == "NUM_DUP" ||
            name == "DUPL_01" || name == "NOTAFISCAL")
            return padded(4500 + n_, std::min(width, 6)) + (width > 6 ? "A" : "");
        if (name == "NUMERO_NF") return padded(7800 + n_, width);
        if (name == "SERIE_NF") return "1";
        if (name == "NF_CAN" || name == "CANCELADA" || name == "NFDENEG") return "N";
        // The pieces add up to the 44 digits of an invoice key: 4 + 2 + 14 + 2 + 3 + 9 + 1 + 8 +
        // 1. Changing the length of one shifts those after it.
        if (name == "CHAVE_NFE")
            return "3524" + padded(1, 2) + cnpj(n_) + "55" + "001" + padded(n_, 9) + "1" +
                   padded(10000000 + n_, 8) + "0";
        if (name == "PROTOCOLO") return "135" + padded(240000000000LL + n_, 12);
        // Debit, credit and history come from the same Entry, so the accounts of a record match
        // its text.
        if (name == "DEBITO_LC") return kChart[static_cast<std::size_t>(entry.debit)].code;
        if (name == "CREDITO_LC") return kChart[static_cast<std::size_t>(entry.credit)].code;
        if (name == "COMP_LC" || name == "HISTORICO") {
            if (table_ == "SIBAN01") return pick(kBankHistory, n_);
            // The appended number is the one DOCUM_LC holds for the same record, so text and
            // document agree: record 1 reads "Venda à vista conforme NF 004501".
            return std::string(entry.history) + " " + padded(4500 + n_, 6);
        }
        if (name == "DOCUM_LC") return padded(4500 + n_, 6);
        if (name == "NATUREZA") return n_ % 2 == 1 ? "C" : "D";
        if (name == "NATUR_DUP") return "R";
        if (name == "TP_DOC" || name == "TP_DOC_NF") return "DM";
        if (name == "DESCRICAO") return pick(kProducts, n_);
        if (name == "UNIDADE") return "UN";
        if (name == "COD_NCM") return "10063021";
        if (name == "DESC_GRU") return pick(kProductGroups, n_);
        if (name == "DESC_EMP") return firstWords(pick(kCompanies, n_), 2);
        if (name == "DESC_TM") return pick(kMovementTypes, n_);
        if (name == "NATUR_TM") return n_ % 2 == 1 ? "S" : "E";
        if (name == "CFOP_NF" || name == "NATOPER_NF")
            return table_ == "SIPRONFE" ? "1102" : "5102";
        if (name == "OBS_CLI" || name == "OBS_FOR" || name == "OBS_NF")
            return "Cliente desde " + std::to_string(2005 + n_ % 15);
        // A name without a rule yields empty text, which fill takes as "do not set this field".
        return {};
    }

  private:
    // Maps a record number into 1 to records_, so a reference points to a record that a table
    // filled with that count contains. Within that range it returns n_ unchanged.
    int reference() const { return (n_ - 1) % records_ + 1; }

    static std::string firstWords(const std::string& text, int words) {
        std::size_t end = 0;
        for (int i = 0; i < words; ++i) {
            // Each search starts just past the space found before it. "Maria Aparecida da Silva"
            // with two words finds spaces at 5 and 15 and returns "Maria Aparecida"; text with too
            // few spaces comes back whole.
            end = text.find(' ', i == 0 ? 0 : end + 1);
            if (end == std::string::npos) return text;
        }
        return text.substr(0, end);
    }

    std::string date(const std::string& name) const {
        auto on = [&](int days) { return formatDate(addDays(yesterday_, days)); };
        if (name == "DATA_LC") return on(0);  // the export's default period
        // Due dates lie 27 to 30 days after `yesterday_`, whereas the issue dates below fall on
        // that day or up to two days before, so a document is never due before it is issued.
        if (name == "DT_VENC" || name == "VENC_DUP" || name == "VENCTO1" || name == "VENC_01")
            return on(30 - n_ % 4);
        if (name == "DT_EMISSAO" || name == "DATA_NF" || name == "DT_ENT_NF" || name == "DATA" ||
            name == "DATA_DUP" || name == "DT_SAI" || name == "DATA_AUTO" || name == "DATA_REG" ||
            name == "DTBASE_RB" || name == "DTBASE_PG")
            return on(-(n_ % 3));
        if (name == "DT_CAD_CLI" || name == "DT_CAD_FOR") return on(-30 * n_);
        // Days run from 1 to 28, so the date exists in any month, February included.
        if (name == "DTNASC") return formatDate(Date{1960 + n_ % 30, 1 + n_ % 12, 1 + n_ % 28});
        // The minus applies before the remainder, and C++ keeps the sign of the left operand, so
        // this gives 0 to -9 days: record 13 lands three days back.
        if (name == "ULTAQUIS" || name == "UTCOMP_CLI" || name == "UTCOMP_FOR") return on(-n_ % 10);
        // Payment dates appear only on records in state "S". number() applies the same test to
        // VR_PAGO, so date and paid amount are filled or blank together.
        if (name == "DT_PG" || name == "DT_PAGO") return stateOf(n_) == "S" ? on(-1) : "";
        return {};
    }

    std::string number(const std::string& name, int width, int scale, bool first) const {
        // Numeric keys are written without leading zeros, unlike the character codes, which are
        // padded to the field's width.
        if (first || name == "CODCLI_DUP") return std::to_string(first ? n_ : reference());
        if (name == "QTDE" || name == "QTD_CAIXA" || name == "SALATUAL" || name == "SALINICIAL")
            return std::to_string(n_ % 20 + 1);
        static const std::array kAmounts = {
            "VALOR",     "VALOR_LC",  "VALOR_DUP", "VR_TITULO", "VR_NOMINAL", "VRTOTAL_NF",
            "VRTOT_NF",  "VR_FAT",    "VL_MERC",   "VR_TOTAL",  "LIM_CRED",   "PRECO_ENT",
            "VENDANORM", "CUSTMEDIO", "SALDO",     "VRDUP_01",  "VALOR1",     "VR_PAGO",
        };
        // The list holds C strings, but the comparison is by content because `name` is a
        // std::string.
        if (std::find(kAmounts.begin(), kAmounts.end(), name) != kAmounts.end()) {
            if (name == "VR_PAGO" && stateOf(n_) != "S") return {};
            return amount(n_, width, scale);
        }
        if (name == "ALIQ_ICMS") return scale > 0 ? "18.00" : "18";
        return {};
    }

    // Held by reference: the string passed to the constructor must outlive the maker. generateDemo
    // creates a maker for one field value at a time, from a name that lives in the catalogue
    // entry.
    const std::string& table_;
    int n_;
    int records_;
    Date yesterday_;
};

// Appends `records` records to a table, each made by `make`, keeping every index file current.
template <typename Make>
void fill(const fs::path& folder, const data::LocalTable& local, int records, Make make) {
    xbase::TableOptions options;
    // Naming the index files here is what lets the inserts below update them; createLocalTable
    // must have created them beforehand.
    options.indexFiles = local.indexFiles;
    xbase::Table table(folder, local.tableName, options);
    table.open();
    {
        // The batch covers the whole loop and is committed once, after the last post. The inner
        // block ends its life before table.close(), because it refers to the open table.
        xbase::Table::Batch batch(table);
        for (int n = 1; n <= records; ++n) {
            table.insert();
            for (int i = 0; i < table.fieldCount(); ++i) {
                const xbase::FieldDescriptor& field = table.fields()[static_cast<std::size_t>(i)];
                std::string text = make(n, field, i == 0);
                if (text.empty()) continue;
                if (field.type == 'C') {
                    // Converting before cutting matters: in CP1252 a character is one byte, so the
                    // cut cannot split an accented letter as it could in UTF-8. "São Paulo" takes
                    // 10 bytes in UTF-8 and 9 here.
                    text = utf8ToCp1252(text);
                    if (text.size() > field.length) text.resize(field.length);
                }
                table.field(i).setText(text);
            }
            table.post();
        }
        batch.commit();
    }
    table.close();
}

// The record count is the size of kChart, which keeps the index n - 1 within the array. Both
// company folders receive this same chart.
void fillChart(const fs::path& folder) {
    fill(folder, *data::findLocalTable("CTCONTAS"), static_cast<int>(kChart.size()),
         [](int n, const xbase::FieldDescriptor& field, bool) -> std::string {
             const Account& a = kChart[static_cast<std::size_t>(n - 1)];
             if (field.name == "CODIGO_CT") return a.code;
             if (field.name == "DESC_CT") return a.description;
             if (field.name == "NATUR_CT") return a.nature;
             if (field.name == "TIPO_CT") return a.kind;
             if (field.name == "CODREDU_CT") return std::to_string(n);
             if (field.name == "USUARIO") return "DEMO";
             return {};
         });
}

void fillControlRecords(const fs::path& folder, const Date& yesterday) {
    fill(folder, *data::findLocalTable("SICHAVES"), 1,
         [](int, const xbase::FieldDescriptor& field, bool) -> std::string {
             if (field.name == "U_NFSAI") return "004512";
             if (field.name == "U_NFENT") return "000318";
             return {};
         });
    fill(folder, *data::findLocalTable("NUMERONF"), 1,
         [&](int, const xbase::FieldDescriptor& field, bool) -> std::string {
             if (field.name == "SERIE") return "1";
             // The same number as U_NFSAI in SICHAVES above, there padded to six characters.
             if (field.name == "ULT_NF") return "4512";
             if (field.name == "DT_ULT_NF") return formatDate(addDays(yesterday, -2));
             return {};
         });
}

void writeConfiguration(const DemoOptions& options) {
    config::Settings settings;
    config::ConnectionSettings& first = settings.connections[0];
    first.database = options.database;
    first.user = "SYSDBA";
    // The embedded engine checks no password; a real server's is typed in the settings
    // dialog. Stored scrambled, as the dialog stores it.
    first.password = "masterkey";
    // The digits match the endings of the two folders generateDemo creates, FIRMA1 and FIRMA2.
    first.origin = "1";
    first.destination = "2";
    settings.exportModule = true;
    settings.importModule = true;
    // Walking kAllGroups switches on groups added to that list later without a change here.
    for (config::Group group : config::kAllGroups) {
        settings.groups[0][group] = true;
        settings.groups[1][group] = true;
    }
    settings.connection3AccountingEntries = true;
    config::ConfigFile(options.configFile).saveSettings(settings);
}

}  // namespace

// The cycle is five records long: multiples of 5 are "S", the record after each is "A", the rest
// are blank. Record 1 would also be "A" but for the n > 5 test, so a table of five records or
// fewer has no changed record. RecordMaker and the counts in generateDemo both rely on this one
// function.
std::string stateOf(int n) {
    switch (n % 5) {
        case 0:
            return "S";
        case 1:
            return n > 5 ? "A" : " ";
        default:
            return " ";
    }
}

DemoResult generateDemo(const DemoOptions& options) {
    if (options.records < 1) throw Error("The demonstration needs at least one record a table.");
    DemoResult result;
    result.origin = options.root / "SIS" / "FIRMA1";
    result.destination = options.root / "SIS" / "FIRMA2";
    // Both folders are checked before either is created, so finding one of them in place stops the
    // run with nothing written.
    for (const fs::path& folder : {result.origin, result.destination}) {
        if (fs::exists(folder))
            throw Error("The folder " + folder.string() +
                        " already exists: remove it, or give the demonstration an empty folder.");
    }
    // Both companies get the complete set of tables, the chart and the control records. The
    // destination receives nothing more; the records below go to the origin alone.
    for (const fs::path& folder : {result.origin, result.destination}) {
        fs::create_directories(folder);
        for (const data::LocalTable& local : data::localTables()) createLocalTable(folder, local);
        fillChart(folder);
        fillControlRecords(folder, options.yesterday);
    }

    for (const data::ServerTable& server : data::serverTables()) {
        // The pointer is used without a test, so the export table named by each server table has
        // to be present in the local catalogue.
        const data::LocalTable& local = *data::findLocalTable(server.exportLocalTable);
        const std::string& table = local.tableName;
        fill(result.origin, local, options.records,
             [&](int n, const xbase::FieldDescriptor& field, bool first) {
                 return RecordMaker(table, n, options.records, options.yesterday)
                     .value(field, first);
             });
        // The counts are worked out from the record numbers, not read back from the table. They
        // agree with ST_SINC because both come from stateOf: ten records give 2 sent, 1 changed
        // and 7 pending.
        TableCounts& counts = result.originCounts[table];
        for (int n = 1; n <= options.records; ++n) {
            const std::string state = stateOf(n);
            (state == "S" ? counts.sent : state == "A" ? counts.changed : counts.pending) += 1;
        }
    }
    // Written last, so an error while building the tables leaves no new settings file behind.
    writeConfiguration(options);
    return result;
}

// Pairs a local table with one of its fields, in the form columnValues takes as table and field.
// The map is built on the first call and lives until the program ends, so the reference can be
// kept. A table without an entry is for the caller to handle.
const std::map<std::string, std::string>& travellingField() {
    static const std::map<std::string, std::string> fields = {
        {"CLIENTES", "CODIGO_CLI"}, {"FORNECED", "CODIGO_FOR"}, {"SIRBMOV", "NUMERO_DOC"},
        {"SIPGMOV", "NUMERO_PGD"},  {"CTLANCAM", "VALOR_LC"},   {"COBRANCA", "NUM_DUP"},
        {"COB2", "NUM_DUP"},        {"SIBOLETO", "NUM_BOLETO"}, {"SIGRUEMP", "CODIGO_EMP"},
        {"SIPRONFS", "CODIGO_NFP"}, {"SIPRONFE", "CODIGO_NFP"}, {"TIPOMOV", "CODIGO_TM"},
        {"ITEM", "CODITEM"},        {"SIGRUPO", "CODIGO_GRU"},  {"SINF", "CODIGO_NF"},
        {"SINFENT2", "CODIGO_NF"},  {"SIBAN01", "VALOR"},       {"SINFEREG", "CODIGO_NF"},
    };
    return fields;
}

// Opens the table read-only and returns the field's text for each record the table steps through.
// The end is tested before the first read, so an empty table gives an empty list. Blank fields
// still add an element, which keeps positions in line with the records visited.
std::vector<std::string> columnValues(const std::filesystem::path& folder, const std::string& table,
                                      const std::string& field) {
    xbase::TableOptions options;
    options.mode = xbase::OpenMode::ReadOnly;
    xbase::Table t(folder, table, options);
    t.open();
    std::vector<std::string> values;
    for (; !t.eof(); t.next()) values.push_back(t.fieldByName(field).asText());
    return values;
}

}  // namespace zelvo::demo

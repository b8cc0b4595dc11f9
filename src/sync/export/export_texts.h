// The export run's fixed texts: what the user reads (UTF-8, blanks included, several texts are
// centred by them) and the local SQL texts that count and check records. Values reach the SQL
// texts only through quoteSqlString.
#pragma once

#include <string>
#include <string_view>

#include "common/dates.h"

namespace zelvo::sync {

// End messages.
inline constexpr char kExportSuccessMessage[] =
    "                   Exportação concluída com sucesso!                ";
inline constexpr char kExportNoDataMessage[] =
    "                   Não há dados para serem exportados!                ";
inline constexpr char kExportRefusedMessage[] =
    "Exportação concluída com registros recusados pelo servidor. Veja o resumo.";

// A record lock met while marking; the table's name follows.
inline constexpr char kFileInUseMessage[] =
    "Exportação não realizada. Outro usuário está alterando o arquivo ";

// Summary lines.
inline constexpr char kSingleSidedEntriesLine[] =
    "Exportação não realizada, Existe(m) Lançamento(s) com partida única";
inline constexpr char kEntryLine[] = "Lançamento...: ";
inline constexpr char kToExportTotal[] = "Total de Registros a serem Exportados: ";
inline constexpr char kExportedTotal[] = "Total de Registros Exportados: ";
inline constexpr char kNotExportedTotal[] = "Total de Registros NÃO Exportados: ";

// " ************************** RESUMO EXPORTAÇÃO ***************************"
std::string exportSummaryHeading();

// The filter of the marking phase: a blank state.
inline constexpr char kPendingFilter[] = "ST_SINC = ' '";

// The upload filter: "ST_SINC = 'T'" when the accounting box is checked, else
// "ST_SINC <> 'S' and ST_SINC <> 'A'".
std::string uploadFilter(bool accountingChecked);

// The text that counts a table's pending records for the progress bar and the batch size.
// `table` is the local table's name (CLIENTES, ..., SIBAN01); the period is used by CTLANCAM
// only. Throws zelvo::Error for a table the export does not upload.
std::string countQueryText(std::string_view table, const Date& start, const Date& end);

// The single-side checks of accounting entries: the first runs before marking, the second
// before the upload (it also finds account codes starting with ".").
std::string firstSingleSideCheck(const Date& start, const Date& end);
std::string secondSingleSideCheck(const Date& start, const Date& end);

// The accounting totals of the summary.
std::string countPickedEntriesText();
std::string countStillBlankEntriesText(const Date& start, const Date& end);

// Account descriptions of one accounting entry; `code` is the entry's CODIGO_LC.
std::string debitDescriptionText(std::string_view code);
std::string creditDescriptionText(std::string_view code);
// What those two give for every entry at once: the chart of accounts, and each entry's code and
// accounts, both in the tables' own order.
std::string chartOfAccountsText();
std::string entryAccountsText();

// The label shown while a table is uploaded.
std::string uploadLabel(std::string_view table);

}  // namespace zelvo::sync

// The local bookkeeping that the downloads make stale: accounts of the chart of accounts
// (CTCONTAS) that downloaded accounting entries use, the last entry-invoice code (SICHAVES)
// and the last exit-invoice number and date (NUMERONF).
//
// Each step is safe to repeat after an interrupted run: an account is added only when the
// chart lacks it, and the control records are set from the local tables as they are.
#pragma once

#include <filesystem>

#include "common/dates.h"
#include "localsql/query.h"
#include "server/connection.h"

namespace zelvo::sync {

// Adds to CTCONTAS (in `folder`) every account that the server's accounting entries not yet
// received (ST_SINC other than "S") use and the chart lacks: first the credit accounts
// (natur_ct "C", description desc_cred), then the debit accounts ("D", desc_deb), each with
// tipo_ct "A", the next reduced code (after the chart's highest, 1 for an empty chart) and
// USUARIO "SINC"+ddMMyy. An account added earlier counts as present, so each is added once.
// Returns the number of accounts added.
int completeChartOfAccounts(server::Connection& server, localsql::Connection& localSql,
                            const std::filesystem::path& folder, const Date& today);

// SICHAVES.U_NFENT := the highest local entry-invoice code (SINFENT2.CODIGO_NF), 6 digits.
// Nothing is written while SINFENT2 has no invoice.
void updateEntryInvoiceKey(localsql::Query& ibqPrincipal, const std::filesystem::path& folder);

// NUMERONF.ULT_NF and DT_ULT_NF := the highest exit-invoice code of the latest invoice date
// in SINF, and that date. Nothing is written while SINF has no invoice.
void updateLastExitInvoice(localsql::Connection& localSql, const std::filesystem::path& folder);

}  // namespace zelvo::sync

// The origin of a server row: which export run made it, and of which local record.
//
// Every server row the export inserts carries, in the synchroniser's own column ORIGEM_SINC,
// "<run token>:<record number>:<fingerprint>", written in the same INSERT as the row itself. A
// table's upload first leaves a run mark (its token) among the receipts; a run that finds the
// mark of a stopped run reads the rows carrying that token, and so knows which records reached
// the server and with what content, without any receipt written per batch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/catalogue.h"
#include "server/connection.h"
#include "sync/export/receipts.h"

namespace zelvo::sync {

// A new run token: 16 hexadecimal digits, different for every table upload of every run.
std::string newRunToken();

// "<token>:<recno>:<fingerprint>", at most data::kOriginColumnWidth characters.
std::string rowOrigin(std::string_view token, std::uint32_t recno, std::string_view fingerprint);

// The receipt an origin text stands for when it carries `token`; nullopt for another run's
// rows, and for a text that is not an origin.
std::optional<Receipt> parseRowOrigin(std::string_view table, std::string_view token,
                                      std::string_view text);

// Whether the server table keeps the origin column (a database made by an earlier version may
// not).
bool keepsRowOrigins(server::Connection& connection, const data::ServerTable& table);

// The receipts of the rows of `table` that the run with `token` put on the server.
std::vector<Receipt> rowsOfRun(server::Connection& connection, const data::ServerTable& table,
                               std::string_view localTable, std::string_view token);

}  // namespace zelvo::sync

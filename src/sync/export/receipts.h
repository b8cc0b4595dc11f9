// Receipts: how the export knows, after a stop at any point, which pending local records the
// server already holds.
//
// A receipt names the origin data folder, a local table, a record number and a fingerprint of
// the record; the server keeps a batch's receipts in one row. The receipts of a batch are
// written in the same server transaction as the batch's rows, and only for the rows the server
// accepted, so a receipt exists exactly when its row is on the server. The local "S" marks come
// after that commit; a table's receipts are deleted once all its batches are marked (and the
// marks are on disk). A run that finds receipts of its origin left over from a stopped run marks
// those records "S" first (when they are still the records that were sent) and deletes the
// receipts, before it marks or sends anything.
//
// A table whose server rows carry their origin (row_origin.h) needs no receipt per batch: a run
// mark, one row naming the upload's run token written before its first batch, says that its
// upload is under way, and a run finding it reads the rows carrying that token. In a database
// whose tables lack the origin column, a table whose server rows can be found again by the local
// record's key (ServerRowFinder) keeps a key mark the same way, and a run finding it looks the
// table's pending records up on the server.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/connection.h"
#include "server/statement_in_transaction.h"
#include "server/transaction.h"
#include "xbase/record.h"

namespace zelvo::sync {

inline constexpr char kReceiptTable[] = "ZELVO_RECEIPT";
inline constexpr std::size_t kReceiptOriginLength = 250;

// A fingerprint of a local record's bytes (16 hexadecimal digits), leaving out its ST_SINC
// field, so that the record reads the same before and after it is marked.
std::string recordFingerprint(const xbase::Record& record);

// The text that names an origin data folder on the server: the machine's name and the folder's
// full path, as Windows-1252 text of at most kReceiptOriginLength characters.
std::string receiptOrigin(const std::string& folderPath);

struct Receipt {
    std::string table;  // the local table's name (CLIENTES)
    std::uint32_t recno = 0;
    std::string fingerprint;
};

// The receipts of `table` a receipt row's RECEIPTS text holds ("<recno>:<fingerprint>" joined
// by blanks). Throws zelvo::Error naming the damaged entry.
std::vector<Receipt> parseReceipts(std::string_view table, std::string_view text);

class Receipts {
  public:
    Receipts(server::Connection& connection, std::string origin);
    ~Receipts();

    const std::string& origin() const { return origin_; }

    // Creates the receipts table when the server database lacks it (a database made before the
    // export kept receipts), and replaces an empty one of the earlier one-row-per-record
    // layout. Throws zelvo::Error saying what to do when it cannot, or when an earlier-layout
    // table still holds receipts (they belong to an unfinished run).
    void ensureTable();

    struct RunMark {
        std::string table;
        std::string token;
    };
    struct Leftovers {
        std::vector<Receipt> receipts;       // by table and record number
        std::vector<std::string> keyMarked;  // tables whose rows are found by key
        std::vector<RunMark> runMarked;      // uploads whose rows carry their origin
    };
    // This origin's receipts and key marks.
    Leftovers leftovers();

    // Deletes every receipt of this origin, in a transaction of its own.
    void removeAll();

    // Inside the caller's transaction: adds `receipts` (of `table`), in one row when they fit.
    void add(server::Transaction& transaction, std::string_view table,
             const std::vector<Receipt>& receipts);

    // Writes the key mark of `table`, in a transaction of its own.
    void addKeyMark(std::string_view table);

    // Writes the run mark of `table`'s upload under `token`, in a transaction of its own.
    void addRunMark(std::string_view table, std::string_view token);

    // Deletes this origin's receipts and marks of `table`, in a transaction of its own.
    void remove(std::string_view table);

  private:
    // A mark row of `table` (RECEIPTS `text`), in a transaction of its own.
    void addMark(std::string_view table, std::string text);

    server::Connection& connection_;
    std::string origin_;
    // Prepared at its first use: every batch runs it.
    std::unique_ptr<server::StatementInTransaction> insertRow_;
};

}  // namespace zelvo::sync

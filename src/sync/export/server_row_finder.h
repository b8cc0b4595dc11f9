// Finds on the server the row the upload made of a local record, by the record's key and
// content.
//
// Where the server table's primary key is made of columns copied from the local record as they
// stand, the server's own rows tell which records of a stopped run it already holds: the export
// then keeps no receipt per batch for that table, only a mark that the table's upload is under
// way, and after a stop it looks each pending record's row up here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/catalogue.h"
#include "server/connection.h"
#include "server/statement_in_transaction.h"
#include "server/table_buffer.h"
#include "server/transaction.h"
#include "sync/export/field_copies.h"
#include "xbase/record.h"
#include "xbase/table.h"

namespace zelvo::sync {

class ServerRowFinder {
  public:
    // `local` is open. Reads the server table's primary key.
    ServerRowFinder(server::Connection& connection, const data::ServerTable& serverTable,
                    const xbase::Table& local);
    ~ServerRowFinder();
    ServerRowFinder(const ServerRowFinder&) = delete;
    ServerRowFinder& operator=(const ServerRowFinder&) = delete;

    // Whether the server table has a primary key, every column of which is copied from a local
    // field as it stands. The server then refuses a second row of the same record, and holds()
    // can tell whether the first one is there. Not so for a table keyed by an identity column.
    bool keyedByRecord() const { return keyedByRecord_; }

    // Whether the server holds a row equal to what the upload makes of `record` in every column
    // copied as it stands. ST_SINC, CD_INTEGRA and TIPO_REG, which the upload leaves empty and the
    // import sets, are not compared. False for a record whose values no server row could hold.
    bool holds(const xbase::Record& record);

  private:
    server::Connection& connection_;
    server::TableBuffer converter_;
    // The compared copies in the order of the look-up's parameters: the key's first.
    std::vector<FieldCopy> compared_;
    std::string lookupSql_;
    bool keyedByRecord_ = false;
    std::unique_ptr<server::Transaction> read_;
    std::unique_ptr<server::StatementInTransaction> lookup_;
};

}  // namespace zelvo::sync

// The field correspondence of the upload: which local field fills which column of the new
// server row, matched by name.
#pragma once

#include <cstddef>
#include <vector>

#include "server/table_buffer.h"
#include "xbase/table.h"

namespace zelvo::sync {

// How a local field reaches the new server row.
struct FieldCopy {
    int local = 0;
    std::size_t column = 0;  // in the server buffer
    bool empty = false;      // ST_SINC, CD_INTEGRA and TIPO_REG go empty
};

// The copies for the open table `local` into rows of `row`'s table: local fields the server row
// lacks are left out; NATURAL goes to NAT (when the row has both names, NATURAL being a word
// the server reserves); ST_SINC, CD_INTEGRA and TIPO_REG go empty; the accounting entries'
// DESC_DEB and DESC_CRED are left to the upload, which looks them up.
std::vector<FieldCopy> fieldCopies(const xbase::Table& local, server::TableBuffer& row);

}  // namespace zelvo::sync

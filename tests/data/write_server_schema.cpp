// Prints the server schema the catalogue describes; its output is sql/server-schema.sql.
#include <iostream>

#include "data/schema.h"

int main() {
    std::cout << zelvo::data::serverSchemaSql();
    return std::cout ? 0 : 1;
}

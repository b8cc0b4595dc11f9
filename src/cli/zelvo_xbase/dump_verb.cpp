// zelvo-xbase dump TABLE [--fields A,B,...]: the live records as CSV with a header line.
#include <iostream>

#include "common/cp1252.h"
#include "common/translation.h"
#include "verbs.h"

namespace zelvo::cli {
namespace {

int dumpVerb(const std::vector<std::string>& args) {
    Arguments a(args, {"fields"}, {});
    if (a.positional().size() != 1) throw UsageError(translate("zelvo-xbase", "name one table"));
    auto table = openTable(tablePath(a.positional()[0]), {}, xbase::OpenMode::ReadOnly);
    std::vector<int> columns;
    // The output follows the order given in --fields, and a field named twice is printed twice.
    // Without the option the fields come in table order.
    if (auto list = a.value("fields")) {
        for (const auto& name : splitList(*list))
            columns.push_back(table->fieldByName(name).index());
        // splitList drops empty items, so a value such as "," names nothing and ends here instead
        // of printing empty lines.
        if (columns.empty()) throw UsageError(translate("zelvo-xbase", "--fields names no field"));
    } else {
        for (int i = 0; i < table->fieldCount(); ++i) columns.push_back(i);
    }
    // Collects the rows and writes what is left when it goes out of scope, which is on return or
    // when an error leaves this function.
    CsvPrinter out;
    std::vector<std::string> cells;
    for (int i : columns) cells.push_back(table->fieldName(i));
    out.row(cells);
    // The end is tested before the first row, so a table with no records prints the header line
    // alone.
    for (; !table->eof(); table->next()) {
        cells.clear();
        for (int i : columns) cells.push_back(cp1252ToUtf8(table->field(i).asText()));
        out.row(cells);
    }
    return kExitOk;
}

const Verb kDump{"dump", "dump TABLE [--fields A,B,...]",
                 ZELVO_TRANSLATE_NOOP("zelvo-xbase",
                                      "prints the live records as CSV (UTF-8, dates dd/MM/yyyy)"),
                 dumpVerb};

}  // namespace
}  // namespace zelvo::cli

// zelvo-xbase check TABLE [X.cdx ...]: verifies the table, and every tag of its structural index
// and of the named index files against the records. Prints "ok" and exits 0, or prints each
// fault and exits 1.
#include <iostream>

#include "common/cp1252.h"
#include "common/translation.h"
#include "common/utf8.h"
#include "verbs.h"
#include "xbase/index_tools.h"

namespace zelvo::cli {
namespace {

// A fault joins the program's words (UTF-8, in the user's language) with bytes of the table
// (Windows-1252 keys): well-formed UTF-8 passes, any other byte is read as Windows-1252.
std::string faultText(std::string_view fault) {
    std::string out;
    for (std::size_t pos = 0; pos < fault.size();) {
        if (auto character = decodeUtf8(fault, pos)) {
            appendUtf8(out, *character);
        } else {
            out += cp1252ToUtf8(fault.substr(pos, 1));
            ++pos;
        }
    }
    return out;
}

int checkVerb(const std::vector<std::string>& args) {
    Arguments a(args, {}, {});
    if (a.positional().empty()) throw UsageError(translate("zelvo-xbase", "name a table"));
    const TablePath path = tablePath(a.positional()[0]);
    std::vector<std::filesystem::path> indexes;
    for (std::size_t i = 1; i < a.positional().size(); ++i) {
        indexes.push_back(path.folder / indexName(path, a.positional()[i]));
    }
    auto table = openTable(path, {}, xbase::OpenMode::ReadOnly);

    std::vector<std::string> faults;
    const auto& layout = table->layout();
    {
        std::uint32_t held = table->recordCount();
        auto file = xbase::openDiskFile(table->path(), xbase::OpenMode::ReadOnly);
        std::uint8_t count[4];
        if (file->readAt(4, count, 4) == 4 && xbase::le32(count) > held) {
            faults.push_back(fill(translate("zelvo-xbase", "Table %1 counts %2 records in its header "
                                                           "but holds %3"),
                                  {table->fileName(), std::to_string(xbase::le32(count)),
                                   std::to_string(held)}));
        }
    }
    // Every value of every record decodes (dates, numbers, memo pointers).
    table->scan([&](const xbase::Record& r) {
        for (int i = 0; i < int(layout.fields.size()); ++i) {
            try {
                r.text(i);
            } catch (const Error& e) {
                faults.push_back(e.what());
            }
        }
    });
    if (layout.hasStructuralIndex() || !indexes.empty()) {
        auto found = xbase::checkTableIndexes(path.folder / path.fileName, indexes);
        faults.insert(faults.end(), found.begin(), found.end());
    }
    if (faults.empty()) {
        std::cout << translate("zelvo-xbase", "ok") << "\n";
        return kExitOk;
    }
    for (const auto& f : faults) std::cout << faultText(f) << "\n";
    return kExitInconsistent;
}

const Verb kCheck{"check", "check TABLE [X.cdx ...]",
                  ZELVO_TRANSLATE_NOOP("zelvo-xbase", "verifies the table and every tag of its "
                                                      "indexes against the records"),
                  checkVerb};

}  // namespace
}  // namespace zelvo::cli

// zelvo-xbase reindex TABLE [X.cdx ...]: rebuilds every tag of the named index files (the
// table's structural index when none is named) from the records, keeping their expressions.
#include <iostream>

#include "common/translation.h"
#include "verbs.h"
#include "xbase/folder.h"
#include "xbase/index.h"
#include "xbase/index_tools.h"

namespace zelvo::cli {
namespace {

// reindexTable does the rebuilding; what follows only opens the results again to report how many
// tags each file holds.
int reindexVerb(const std::vector<std::string>& args) {
    Arguments a(args, {}, {});
    if (a.positional().empty()) throw UsageError(translate("zelvo-xbase", "name a table"));
    const TablePath path = tablePath(a.positional()[0]);
    std::vector<std::string> names;
    for (std::size_t i = 1; i < a.positional().size(); ++i) {
        std::string name = indexName(path, a.positional()[i]);
        // The same rule as in the index verb: "ORDERS" becomes "ORDERS.cdx", and a name with a dot
        // stays as typed.
        if (name.find('.') == std::string::npos) name += ".cdx";
        names.push_back(name);
    }
    std::vector<std::filesystem::path> indexes;
    for (const auto& name : names) indexes.push_back(path.folder / name);
    // An empty list is passed on when no file is named, and stands for the structural index. The
    // call comes before openTable so that the report below reads the rebuilt files.
    xbase::reindexTable(path.folder / path.fileName, indexes);

    // What was rebuilt, read back.
    auto table = openTable(path, {}, xbase::OpenMode::ReadOnly);
    // With nothing named, the opened table tells which file is structural. If it has none, names
    // stays empty and the verb prints nothing and returns success.
    if (names.empty()) {
        for (auto& index : table->indexes()) {
            if (index.structural) names.push_back(index.name);
        }
    }
    auto folder = xbase::diskFolder(path.folder);
    for (const auto& name : names) {
        auto stored = folder->find(name);
        // A name the folder does not hold is passed over without a line, and the other files are
        // still reported.
        if (!stored) continue;
        auto index = xbase::IndexFile::open(folder->open(*stored, xbase::OpenMode::ReadOnly),
                                            table->fields());
        // The count covers all tags of the file, read from its own directory of tags.
        std::cout << fill(translate("zelvo-xbase", "rebuilt %1 tags of %2"),
                          {std::to_string(index->tags().size()), *stored})
                  << "\n";
    }
    return kExitOk;
}

const Verb kReindex{"reindex", "reindex TABLE [X.cdx ...]",
                    ZELVO_TRANSLATE_NOOP("zelvo-xbase",
                                         "rebuilds every tag of the named index files (the "
                                         "structural one when none is named) from the records"),
                    reindexVerb};

}  // namespace
}  // namespace zelvo::cli

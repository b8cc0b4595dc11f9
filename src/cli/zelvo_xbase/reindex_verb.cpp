// zelvo-xbase reindex TABLE [X.cdx ...]: rebuilds every tag of the structural index and of the
// named index files from the records, keeping their expressions.
#include <iostream>

#include "verbs.h"

namespace zelvo::cli {
namespace {

int reindexVerb(const std::vector<std::string>& args) {
    Arguments a(args, {}, {});
    if (a.positional().empty()) throw UsageError("name a table");
    const TablePath path = tablePath(a.positional()[0]);
    std::vector<std::string> indexes(a.positional().begin() + 1, a.positional().end());
    auto table = openTable(path, indexes, xbase::OpenMode::ReadWrite);
    if (table->indexes().empty()) {
        throw Error("Table " + table->fileName() +
                    " has no structural index; name the index files to rebuild");
    }
    auto noAppends = table->lockAppends();
    for (auto& index : table->indexes()) {
        if (!index.file) throw Error(index.openError);
        index.file->rebuildAll(table->recordScan());
        std::cout << "rebuilt " << index.file->tags().size() << " tags of " << index.name << "\n";
    }
    return kExitOk;
}

const Verb kReindex{"reindex", "reindex TABLE [X.cdx ...]",
                    "rebuilds every tag of the indexes from the records", reindexVerb};

}  // namespace
}  // namespace zelvo::cli

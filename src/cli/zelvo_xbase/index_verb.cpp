// zelvo-xbase index TABLE X.cdx TAG "EXPRESSION" [--for "EXPRESSION"] [--descending] [--unique]:
// creates or replaces one tag from the records, creating the index file when it does not exist.
#include <iostream>

#include "common/translation.h"
#include "verbs.h"
#include "xbase/folder.h"
#include "xbase/index.h"
#include "xbase/index_tools.h"

namespace zelvo::cli {
namespace {

// createTableIndexTag does the whole build. The rest opens the table and the index file again,
// read only, so that the count printed comes from what is on disk.
int indexVerb(const std::vector<std::string>& args) {
    Arguments a(args, {"for"}, {"descending", "unique"});
    if (a.positional().size() != 4) {
        throw UsageError(translate("zelvo-xbase",
                                   "name the table, the index file, the tag and its expression"));
    }
    const TablePath path = tablePath(a.positional()[0]);
    std::string indexFile = indexName(path, a.positional()[1]);
    // A name without a dot gets the extension: "ORDERS" becomes "ORDERS.cdx", while "ORDERS.idx"
    // stays. This must happen before the build, because the same name is looked up in the folder
    // afterwards.
    if (indexFile.find('.') == std::string::npos) indexFile += ".cdx";

    xbase::TagDefinition tag;
    tag.name = a.positional()[2];
    tag.keyExpression = a.positional()[3];
    // Without --for the expression is empty, which stands for a tag with no filter; info prints a
    // "for" line only when it is not empty.
    tag.forExpression = a.value("for").value_or("");
    tag.descending = a.flag("descending");
    tag.unique = a.flag("unique");
    xbase::createTableIndexTag(path.folder / path.fileName, path.folder / indexFile, tag);

    // What was built, read back.
    auto table = openTable(path, {}, xbase::OpenMode::ReadOnly);
    auto folder = xbase::diskFolder(path.folder);
    // The name found in the folder, rather than the one typed, is what gets opened and reported.
    auto stored = folder->find(indexFile);
    if (!stored) {
        throw Error(fill(translate("zelvo-xbase", "The index file %1 was not written"), {indexFile}));
    }
    auto index =
        xbase::IndexFile::open(folder->open(*stored, xbase::OpenMode::ReadOnly), table->fields(),
                               *table->layout().page);
    // Counts the keys of this one tag, not the records of the table: a --for expression leaves out
    // the records that do not meet it.
    std::cout << fill(translate("zelvo-xbase", "tag %1 of %2: %3 keys"),
                      {tag.name, *stored, std::to_string(index->entries(tag.name).size())})
              << "\n";
    return kExitOk;
}

const Verb kIndex{"index",
                  "index TABLE X.cdx TAG \"EXPRESSION\" [--for \"EXPRESSION\"] [--descending] "
                  "[--unique]",
                  ZELVO_TRANSLATE_NOOP("zelvo-xbase", "creates or replaces one tag from the records "
                                                      "(and the index file if needed)"),
                  indexVerb};

}  // namespace
}  // namespace zelvo::cli

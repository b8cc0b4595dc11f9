// zelvo-xbase sql FOLDER "SQL" [--index TABLE=X.cdx,...]: runs a local SQL select over the
// tables of a data folder, the way the synchroniser does, and prints the result as CSV.
#include <iostream>

#include "common/cp1252.h"
#include "common/translation.h"
#include "localsql/query.h"
#include "verbs.h"

namespace zelvo::cli {
namespace {

int sqlVerb(const std::vector<std::string>& args) {
    Arguments a(args, {"index"}, {});
    if (a.positional().size() != 2) {
        throw UsageError(translate("zelvo-xbase", "name a data folder and one SQL text"));
    }
    const std::filesystem::path folder = a.positional()[0];

    localsql::Connection connection;
    for (const std::string& option : a.values("index")) {
        const std::size_t equals = option.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == option.size()) {
            throw UsageError(
                fill(translate("zelvo-xbase", "--index takes TABLE=FILE[,FILE...], not '%1'"), {option}));
        }
        connection.setIndexFiles(option.substr(0, equals), splitList(option.substr(equals + 1)));
    }
    connection.setConnectPath(folder);
    connection.connect();

    // The command line is UTF-8; the tables and the SQL engine's texts are Windows-1252.
    localsql::Query query(connection);
    query.addSql(utf8ToCp1252(a.positional()[1]));
    query.open();

    CsvPrinter out;
    std::vector<std::string> cells;
    for (int i = 0; i < query.fieldCount(); ++i) cells.push_back(cp1252ToUtf8(query.fieldName(i)));
    out.row(cells);
    std::vector<localsql::Field> fields;
    for (int i = 0; i < query.fieldCount(); ++i) fields.push_back(query.field(i));
    for (; !query.eof(); query.next()) {
        cells.clear();
        for (const localsql::Field& field : fields) cells.push_back(cp1252ToUtf8(field.asText()));
        out.row(cells);
    }
    return kExitOk;
}

const Verb kSql{"sql", "sql FOLDER \"SQL\" [--index TABLE=X.cdx,...]",
                ZELVO_TRANSLATE_NOOP("zelvo-xbase",
                                     "runs a select over the folder's tables (names of tables and "
                                     "columns in any case,\n      dates written dd/mm/yyyy) and "
                                     "prints the result as CSV (UTF-8)"),
                sqlVerb};

}  // namespace
}  // namespace zelvo::cli

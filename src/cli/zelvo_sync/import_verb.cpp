// zelvo-sync import: the import dialog's run without a window, for unattended runs.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "arguments.h"
#include "common/build_settings.h"
#include "common/cp1252.h"
#include "common/error.h"
#include "common/translation.h"
#include "config/config_file.h"
#include "localsql/connection.h"
#include "run_support.h"
#include "server/connection.h"
#include "server/params.h"
#include "sync/data_folder.h"
#include "sync/import/import_run.h"
#include "sync/run_log.h"
#include "sync/run_observer.h"
#include "verbs.h"

namespace zelvo::cli {

namespace {

namespace fs = std::filesystem;

std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    });
    return text;
}

}  // namespace

int importVerb(const std::vector<std::string>& args) {
    const Arguments options(
        args, {"connection", "product", "only", "config", "host", "database", "rows-per-commit",
               "read-ahead-from"});

    const int connection = connectionOption(options);

    sync::Product product = sync::Product::Tovali;
    const std::string productText = upper(options.value("product", "TOVALI"));
    if (productText == "MIRUTE") {
        product = sync::Product::Mirute;
    } else if (productText != "TOVALI") {
        throw UsageError("--product must be TOVALI or MIRUTE");
    }

    // The configuration from the program's folder unless --config names another file; the run
    // log always beside the program.
    const fs::path folder = programFolder();
    const fs::path configPath = configurationFile(options, folder);
    const config::ConfigFile configuration(configPath);

    sync::ImportOptions run;
    run.programFolder = folder;
    run.product = product;
    run.companySuffix = configuration.destinationCompany(connection);
    run.connection = connection;
    run.rowsPerCommit = rowsPerCommitOption(options);
    run.readAheadFrom = readAheadFromOption(options);
    run.groups = chosenGroups(configuration.importGroups(connection).value_or(config::GroupFlags{}),
                              options, connection);

    server::Connection SQLConnection1(serverParams(configPath, connection, options));
    SQLConnection1.open();

    // Where the run reads and writes, before it starts.
    std::cout << fill(translate("zelvo-sync",
                                "Configuration: %1\nImporting from the server database %2 into "
                                "the destination company's folder %3.\nRun log: %4"),
                      {configPath.string(), SQLConnection1.params().value("Database"),
                       sync::companyFolder(folder, product, run.companySuffix).string(),
                       (folder / sync::kImportLogName).string()})
              << "\n";
    localsql::Connection AdsConnection1;
    TerminalObserver observer;
    const sync::ImportResult result =
        sync::runImport(run, SQLConnection1, AdsConnection1, observer);

    std::cout << "\n";
    for (const std::string& line : result.arquivo) std::cout << line << "\n";
    std::cout << "\n";
    for (const sync::TableImport& t : result.tables) {
        std::cout << fill(translate("zelvo-sync", "%1 -> %2: %3 waiting, %4 appended, %5 marked "
                                                  "received"),
                          {t.serverTable, t.localTable, std::to_string(t.waiting),
                           std::to_string(t.appended), std::to_string(t.marked)});
        if (t.alreadyLocal > 0) {
            std::cout << fill(translate("zelvo-sync", ", %1 already in the table"),
                              {std::to_string(t.alreadyLocal)});
        }
        if (t.unwritable > 0) {
            std::cout << fill(translate("zelvo-sync", ", %1 left waiting"),
                              {std::to_string(t.unwritable)});
        }
        std::cout << "\n";
    }
    const sync::Settlement& s = result.settlement;
    if (s.marked + s.kept + s.absent > 0) {
        std::cout << fill(translate("zelvo-sync", "Interrupted import settled: %1 rows already "
                                                  "copied marked, %2 to copy again, %3 kept"),
                          {std::to_string(s.marked), std::to_string(s.absent),
                           std::to_string(s.kept)})
                  << "\n";
    }
    std::cout.flush();
    if (!result.refused.empty() || !result.unwritable.empty() || result.ProbIndices) return 1;
    return 0;
}

}  // namespace zelvo::cli

// zelvo-sync export: the export run of the export dialog, without windows.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "arguments.h"
#include "common/build_settings.h"
#include "common/dates.h"
#include "common/error.h"
#include "common/translation.h"
#include "config/config_file.h"
#include "run_support.h"
#include "server/connection.h"
#include "server/params.h"
#include "sync/export/exportacao.h"
#include "sync/run_log.h"
#include "sync/run_observer.h"
#include "verbs.h"

namespace zelvo::cli {

namespace {

namespace fs = std::filesystem;

Date dateOption(const Arguments& options, const char* name, const Date& fallback) {
    if (!options.has(name)) return fallback;
    const std::optional<Date> date = parseDate(options.value(name));
    if (!date) {
        throw UsageError(fill(translate("zelvo-sync", "--%1 \"%2\" is not a date dd/mm/yyyy"),
                              {name, options.value(name)}));
    }
    return *date;
}

}  // namespace

int exportVerb(const std::vector<std::string>& args) {
    const Arguments options(args, {"connection", "config", "from", "to", "only", "host", "database",
                                   "rows-per-commit"});
    const int connection = connectionOption(options);
    const fs::path folder = programFolder();
    const fs::path configFile = configurationFile(options, folder);
    const config::ConfigFile configuration(configFile);

    const Date yesterday = addDays(today(), -1);
    sync::ExportRequest request;
    request.programFolder = folder;
    request.configFile = configFile;
    request.activeConnection = connection;
    request.dataIni = dateOption(options, "from", yesterday);
    request.dataFim = dateOption(options, "to", yesterday);
    request.groups = chosenGroups(*configuration.exportGroups(connection), options, connection);
    request.rowsPerCommit = rowsPerCommitOption(options);

    server::Connection server(serverParams(configFile, connection, options));
    server.open();

    // Where the run reads and writes, before it starts.
    std::cout << fill(translate("zelvo-sync",
                                "Configuration: %1\nExporting from the origin company's folder "
                                "%2, period %3 to %4, to the server database %5.\nRun log: %6"),
                      {configFile.string(),
                       sync::exportDataFolder(folder, configFile, connection).string(),
                       formatDate(request.dataIni), formatDate(request.dataFim),
                       server.params().value("Database"),
                       (folder / sync::kExportLogName).string()})
              << "\n";
    TerminalObserver observer;
    sync::ExportRun run(server, observer);
    run.run(request);
    observer.endProgressLine();

    for (const std::string& line : run.arquivo) std::cout << line << "\n";
    for (const sync::TableUpload& upload : run.uploads()) {
        std::cout << fill(translate("zelvo-sync", "%1: %2 copied, %3 refused"),
                          {upload.table, std::to_string(upload.copied),
                           std::to_string(upload.refused)})
                  << "\n";
    }
    if (!run.refused().empty()) return 3;
    if (run.ExportacaoInterrompida) return 4;
    if (run.PartidaUnica) return 5;
    return 0;
}

}  // namespace zelvo::cli

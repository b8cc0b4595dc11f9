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
#include "config/config_file.h"
#include "run_support.h"
#include "server/connection.h"
#include "server/params.h"
#include "sync/export/exportacao.h"
#include "sync/run_observer.h"
#include "verbs.h"

namespace zelvo::cli {

namespace {

namespace fs = std::filesystem;

Date dateOption(const Arguments& options, const char* name, const Date& fallback) {
    if (!options.has(name)) return fallback;
    const std::optional<Date> date = parseDate(options.value(name));
    if (!date) {
        throw UsageError("--" + std::string(name) + " \"" + options.value(name) +
                         "\" is not a date dd/mm/yyyy");
    }
    return *date;
}

}  // namespace

int exportVerb(const std::vector<std::string>& args) {
    const Arguments options(args,
                            {"connection", "config", "from", "to", "only", "host", "database"});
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

    server::Connection server(serverParams(configFile, connection, options));
    server.open();

    std::cout << "Exporting from "
              << sync::exportDataFolder(folder, configFile, connection).string() << ", period "
              << formatDate(request.dataIni) << " to " << formatDate(request.dataFim) << ".\n";
    TerminalObserver observer;
    sync::ExportRun run(server, observer);
    run.run(request);
    observer.endProgressLine();

    for (const std::string& line : run.arquivo) std::cout << line << "\n";
    for (const sync::TableUpload& upload : run.uploads()) {
        std::cout << upload.table << ": " << upload.copied << " copied, " << upload.refused
                  << " refused\n";
    }
    if (!run.refused().empty()) return 3;
    if (run.ExportacaoInterrompida) return 4;
    if (run.PartidaUnica) return 5;
    return 0;
}

}  // namespace zelvo::cli

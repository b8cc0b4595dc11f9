// zelvo-sync changed: the changed-records report without a window. The origin company's
// records changed locally and still waiting to be sent, printed as a table, or written to a PDF
// file laid out as the window prints them.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "common/cp1252.h"
#include "common/error.h"
#include "config/config_file.h"
#include "localsql/connection.h"
#include "localsql/query.h"
#include "reports/changed_records.h"
#include "run_support.h"
#include "sync/export/exportacao.h"
#include "verbs.h"

#ifdef ZELVO_SYNC_PDF
#include <QDate>
#include <QGuiApplication>
#include <QString>

#include "printout/changed_records_printout.h"
#include "common/translation.h"
#endif

namespace zelvo::cli {

namespace {

namespace fs = std::filesystem;

// Characters, not bytes, so that accented words keep the columns straight.
std::size_t width(const std::string& utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void printTable(const std::vector<reports::ChangedRecord>& rows) {
    std::vector<std::array<std::string, 3>> lines = {{"Tipo", "Código", "Descrição"}};
    for (const reports::ChangedRecord& row : rows) {
        lines.push_back(
            {cp1252ToUtf8(row.Tabela), cp1252ToUtf8(row.Codigo), cp1252ToUtf8(row.Descricao)});
    }
    std::array<std::size_t, 2> widths{};
    for (const auto& line : lines) {
        for (std::size_t c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], width(line[c]));
    }
    for (const auto& line : lines) {
        for (std::size_t c = 0; c < widths.size(); ++c) {
            std::cout << line[c] << std::string(widths[c] - width(line[c]) + 2, ' ');
        }
        std::cout << line[2] << "\n";
    }
}

void writePdf(const fs::path& file, const std::vector<reports::ChangedRecord>& rows) {
#ifdef ZELVO_SYNC_PDF
    // Text needs a font database, which needs a platform; none is on screen here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "zelvo-sync";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    printout::salvaDadosAlteradosPdf(QString::fromStdString(file.string()), rows,
                                     QDate::currentDate());
#else
    (void)rows;
    throw Error(fill(translate("zelvo-sync",
                               "This zelvo-sync was built without the desktop program "
                               "(ZELVO_BUILD_GUI off), so it cannot write %1; leave out --pdf to "
                               "print the records."),
                     {file.string()}));
#endif
}

}  // namespace

int changedVerb(const std::vector<std::string>& args) {
    const Arguments options(args, {"connection", "config", "pdf"});

    const int connection = connectionOption(options);

    // The same terms as the export: the configuration beside the program unless --config names
    // another, and the origin company's folder found as the export finds it.
    const fs::path folder = programFolder();
    const fs::path configFile = configurationFile(options, folder);
    const fs::path origin = sync::exportDataFolder(folder, configFile, connection);

    // On the error stream: the records go to the output, which may be read by another program.
    std::cerr << fill(translate("zelvo-sync", "Configuration: %1\nReading the origin company's "
                                              "folder %2"),
                      {configFile.string(), origin.string()})
              << "\n";
    localsql::Connection AdsConnection1;
    localsql::Query ibqPrincipal(AdsConnection1);
    const std::vector<reports::ChangedRecord> rows =
        reports::runChangedRecords(AdsConnection1, ibqPrincipal, origin);

    if (options.has("pdf")) {
        const fs::path pdf = fs::absolute(options.required("pdf"));
        writePdf(pdf, rows);
        std::cout << fill(translate("zelvo-sync", "%1 changed records of %2 written to %3"),
                          {std::to_string(rows.size()), origin.string(), pdf.string()})
                  << "\n";
    } else if (!rows.empty()) {
        printTable(rows);
    }
    if (rows.empty()) std::cout << reports::kNenhumRegistro << "\n";
    return 0;
}

}  // namespace zelvo::cli

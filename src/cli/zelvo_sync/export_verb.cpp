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
#include "server/connection.h"
#include "server/params.h"
#include "sync/export/exportacao.h"
#include "sync/run_observer.h"
#include "verbs.h"

namespace zelvo::cli {

namespace {

namespace fs = std::filesystem;

fs::path programFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw zelvo::Error("Cannot tell where zelvo-sync is installed: " + ec.message());
    return self.parent_path();
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

Date dateOption(const Arguments& options, const char* name, const Date& fallback) {
    if (!options.has(name)) return fallback;
    const std::optional<Date> date = parseDate(options.value(name));
    if (!date) {
        throw UsageError("--" + std::string(name) + " \"" + options.value(name) +
                         "\" is not a date dd/mm/yyyy");
    }
    return *date;
}

// The groups the configuration enables for the connection, narrowed to those named.
config::GroupFlags chosenGroups(const config::GroupFlags& enabled, const std::string& only) {
    if (only.empty()) return enabled;
    struct Name {
        const char* name;
        config::Group group;
    };
    static constexpr Name kNames[] = {
        {"CLIENTES", config::Group::Customers},         {"FORNECED", config::Group::Suppliers},
        {"SIRBMOV", config::Group::Receivables},        {"SIPGMOV", config::Group::Payables},
        {"CTLANCAM", config::Group::AccountingEntries}, {"COBRANCA", config::Group::Billing},
        {"ENTRADAS", config::Group::IncomingInvoices},  {"SAIDAS", config::Group::OutgoingInvoices},
        {"BANCOS", config::Group::BankMovements},
    };
    config::GroupFlags chosen;
    std::stringstream list(only);
    for (std::string name; std::getline(list, name, ',');) {
        name = trimmed(name);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const Name* found = nullptr;
        for (const Name& candidate : kNames) {
            if (name == candidate.name) found = &candidate;
        }
        if (found == nullptr) {
            throw UsageError("--only: unknown group \"" + name +
                             "\" (groups: CLIENTES, FORNECED, SIRBMOV, SIPGMOV, CTLANCAM, "
                             "COBRANCA, ENTRADAS, SAIDAS, BANCOS)");
        }
        if (!enabled[found->group]) {
            std::cerr << "Group " << found->name
                      << " is not enabled for this connection in the configuration; skipped.\n";
            continue;
        }
        chosen[found->group] = true;
    }
    return chosen;
}

// The run's messages and progress on the terminal.
class TerminalObserver : public sync::RunObserver {
  public:
    explicit TerminalObserver(bool interactive) : interactive_(interactive) {}

    void setLabel(const std::string& text) override {
        endProgressLine();
        if (text != label_) std::cout << text << "\n";
        label_ = text;
    }
    void setProgressMaximum(int maximum) override { maximum_ = maximum; }
    void setProgressPosition(int position) override {
        position_ = position;
        if (!interactive_) return;
        std::cout << "\r  " << position << " / " << maximum_ << std::flush;
        progressShown_ = true;
    }
    int progressPosition() const override { return position_; }
    void setStatusPanel(const std::string&) override {}
    void showMessage(const std::string& text) override {
        endProgressLine();
        std::cout << trimmed(text) << "\n";
    }
    void processEvents() override {}

    void endProgressLine() {
        if (!progressShown_) return;
        std::cout << "\n";
        progressShown_ = false;
    }

  private:
    bool interactive_;
    std::string label_;
    int maximum_ = 0;
    int position_ = 0;
    bool progressShown_ = false;
};

}  // namespace

int exportVerb(const std::vector<std::string>& args) {
    const Arguments options(args,
                            {"connection", "config", "from", "to", "only", "host", "database"});
    const std::string connectionText = options.required("connection");
    if (connectionText != "1" && connectionText != "2" && connectionText != "3") {
        throw UsageError("--connection must be 1, 2 or 3");
    }
    const int connection = connectionText[0] - '0';
    const fs::path folder = programFolder();
    const fs::path configFile =
        options.has("config") ? fs::path(options.value("config")) : folder / config::kFileName;
    const config::ConfigFile configuration(configFile);
    if (!configuration.exists()) {
        throw zelvo::Error("There is no configuration file " + configFile.string() +
                           ": save the settings in the program first, or name one with --config.");
    }

    const Date yesterday = addDays(today(), -1);
    sync::ExportRequest request;
    request.programFolder = folder;
    request.configFile = configFile;
    request.activeConnection = connection;
    request.dataIni = dateOption(options, "from", yesterday);
    request.dataFim = dateOption(options, "to", yesterday);
    request.groups = chosenGroups(*configuration.exportGroups(connection), options.value("only"));

    // The connection as the connection dialog makes it: the log-on keys of the connection,
    // the password unscrambled, the build's default host unless --host names another.
    const config::Login login = configuration.login(connection);
    const std::string host = options.has("host") ? options.value("host") : build::kDefaultHost;
    const std::string path = options.has("database") ? options.value("database") : login.database;
    server::ConnectionParams params = server::ConnectionParams::defaults();
    params.set("DRIVERNAME", "InterXpress for Firebird");
    params.set("DATABASE", server::databaseString(host, path));
    params.set("HostName", host);
    params.set("User_Name", login.user);
    // For unattended runs a password may also come from the environment, never the arguments.
    const char* environmentPassword = std::getenv("ZELVO_PASSWORD");
    params.set("PASSWORD", environmentPassword ? std::string(environmentPassword) : login.password);
    server::Connection server(params);
    server.open();

    std::cout << "Exporting from "
              << sync::exportDataFolder(folder, configFile, connection).string() << ", period "
              << formatDate(request.dataIni) << " to " << formatDate(request.dataFim) << ".\n";
    TerminalObserver observer(::isatty(STDOUT_FILENO) == 1);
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

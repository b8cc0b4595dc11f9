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
#include "config/config_file.h"
#include "localsql/connection.h"
#include "server/connection.h"
#include "server/params.h"
#include "sync/data_folder.h"
#include "sync/import/import_run.h"
#include "sync/run_observer.h"
#include "verbs.h"

namespace zelvo::cli {

namespace {

namespace fs = std::filesystem;
using config::Group;

// What the dialog shows, on the terminal: each status text on a line of its own, the progress
// bar as a counter on standard error when that is a terminal, messages as they come.
class TerminalObserver : public sync::RunObserver {
  public:
    void setLabel(const std::string& text) override {
        endCounter();
        std::cout << text << std::endl;
    }
    void setProgressMaximum(int maximum) override { maximum_ = maximum; }
    void setProgressPosition(int position) override {
        position_ = position;
        if (!counting_) return;
        std::cerr << "\r  " << std::min(position, maximum_) << " / " << maximum_ << std::flush;
        shown_ = true;
    }
    int progressPosition() const override { return position_; }
    void setStatusPanel(const std::string&) override {}
    void showMessage(const std::string& text) override {
        endCounter();
        std::cout << text << std::endl;
    }
    void processEvents() override {}
    ~TerminalObserver() override { endCounter(); }

  private:
    void endCounter() {
        if (!shown_) return;
        std::cerr << "\n";
        shown_ = false;
    }
    const bool counting_ = ::isatty(STDERR_FILENO) != 0;
    bool shown_ = false;
    int maximum_ = 0;
    int position_ = 0;
};

// The group names --only takes, as the configuration keys name them.
const std::map<std::string, Group>& groupNames() {
    static const std::map<std::string, Group> names = {
        {"CLIENTES", Group::Customers},
        {"FORNECED", Group::Suppliers},
        {"SIRBMOV", Group::Receivables},
        {"SIPGMOV", Group::Payables},
        {"CTLANCAM", Group::AccountingEntries},
        {"COBRANCA", Group::Billing},
        {"COB2", Group::Billing},
        {"SIBOLETO", Group::Billing},
        {"ENTRADAS", Group::IncomingInvoices},
        {"SAIDAS", Group::OutgoingInvoices},
        {"BANCOS", Group::BankMovements},
    };
    return names;
}

std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    });
    return text;
}

fs::path executableFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path();
    return self.parent_path();
}

}  // namespace

int importVerb(const std::vector<std::string>& args) {
    const Arguments options(args, {"connection", "product", "only", "config", "host", "database"});

    const std::string connectionText = options.required("connection");
    if (connectionText != "1" && connectionText != "2" && connectionText != "3")
        throw UsageError("--connection must be 1, 2 or 3");
    const int connection = connectionText[0] - '0';

    sync::Product product = sync::Product::Tovali;
    const std::string productText = upper(options.value("product", "TOVALI"));
    if (productText == "MIRUTE") {
        product = sync::Product::Mirute;
    } else if (productText != "TOVALI") {
        throw UsageError("--product must be TOVALI or MIRUTE");
    }

    // The configuration from the program's folder unless --config names another file; the run
    // log always beside the program.
    const fs::path folder = executableFolder();
    const fs::path configPath =
        options.has("config") ? fs::path(options.required("config")) : folder / config::kFileName;
    const config::ConfigFile configuration(configPath);
    if (!configuration.exists())
        throw Error("There is no configuration file " + configPath.string() +
                    ": save the settings in the program first, or name one with --config.");

    sync::ImportOptions run;
    run.programFolder = folder;
    run.product = product;
    run.companySuffix = configuration.destinationCompany(connection);
    run.groups = configuration.importGroups(connection).value_or(config::GroupFlags{});
    if (options.has("only")) {
        config::GroupFlags only;
        std::stringstream list(options.required("only"));
        for (std::string name; std::getline(list, name, ',');) {
            auto it = groupNames().find(upper(name));
            if (it == groupNames().end())
                throw UsageError("--only: unknown group \"" + name +
                                 "\" (CLIENTES, FORNECED, SIRBMOV, SIPGMOV, CTLANCAM, COBRANCA, "
                                 "ENTRADAS, SAIDAS, BANCOS)");
            only[it->second] = true;
        }
        for (Group group : config::kAllGroups) {
            if (only[group] && !run.groups[group])
                std::cout << "The group " << config::groupCaption(group)
                          << " is not enabled for connection " << connection
                          << " in the configuration; it is left out." << std::endl;
            run.groups[group] = run.groups[group] && only[group];
        }
    }

    // The connection as the connection dialog makes it: the chosen connection's keys, the
    // password unscrambled, the build's server host unless --host gives one.
    const config::Login login = configuration.login(connection);
    const std::string host = options.value("host", build::kDefaultHost);
    const std::string database = options.value("database", login.database);
    server::ConnectionParams params = server::ConnectionParams::defaults();
    params.set("DRIVERNAME", "InterXpress for Firebird");
    params.set("DATABASE", server::databaseString(host, database));
    params.set("HostName", host);
    params.set("User_Name", login.user);
    // For unattended runs a password may also come from the environment, never the arguments.
    const char* environmentPassword = std::getenv("ZELVO_PASSWORD");
    params.set("PASSWORD", environmentPassword ? std::string(environmentPassword) : login.password);
    server::Connection SQLConnection1(params);
    SQLConnection1.open();

    localsql::Connection AdsConnection1;
    TerminalObserver observer;
    const sync::ImportResult result =
        sync::runImport(run, SQLConnection1, AdsConnection1, observer);

    std::cout << "\n";
    for (const std::string& line : result.arquivo) std::cout << line << "\n";
    std::cout << "\n";
    for (const sync::TableImport& t : result.tables) {
        std::cout << t.serverTable << " -> " << t.localTable << ": " << t.waiting << " waiting, "
                  << t.appended << " appended, " << t.marked << " marked received";
        if (t.alreadyLocal > 0) std::cout << ", " << t.alreadyLocal << " already in the table";
        std::cout << "\n";
    }
    const sync::Settlement& s = result.settlement;
    if (s.marked + s.kept + s.absent > 0) {
        std::cout << "Interrupted import settled: " << s.marked << " rows already copied marked, "
                  << s.absent << " to copy again, " << s.kept << " kept\n";
    }
    std::cout.flush();
    if (!result.refused.empty() || result.ProbIndices) return 1;
    return 0;
}

}  // namespace zelvo::cli

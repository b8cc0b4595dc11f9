#include "run_support.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "common/build_settings.h"
#include "common/error.h"
#include "config/config_file.h"
#include "common/translation.h"

namespace zelvo::cli {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    });
    return text;
}

}  // namespace

fs::path programFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw Error(fill(translate("zelvo-sync", "Cannot tell where zelvo-sync is installed: %1"),
                         {ec.message()}));
    return self.parent_path();
}

int connectionOption(const Arguments& options) {
    const std::string text = options.required("connection");
    if (text != "1" && text != "2" && text != "3")
        throw UsageError(translate("zelvo-sync", "--connection must be 1, 2 or 3"));
    return text[0] - '0';
}

std::size_t rowsPerCommitOption(const Arguments& options) {
    if (!options.has("rows-per-commit")) return 0;
    const std::string text = options.value("rows-per-commit");
    std::size_t rows = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rows);
    if (ec != std::errc() || end != text.data() + text.size() || rows == 0 || rows > 1000000)
        throw UsageError(
            translate("zelvo-sync", "--rows-per-commit must be a whole number from 1 to 1000000"));
    return rows;
}

std::optional<std::size_t> readAheadFromOption(const Arguments& options) {
    if (!options.has("read-ahead-from")) return std::nullopt;
    const std::string text = options.value("read-ahead-from");
    std::size_t rows = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rows);
    if (ec != std::errc() || end != text.data() + text.size() || rows > 1000000)
        throw UsageError(
            translate("zelvo-sync", "--read-ahead-from must be a whole number from 0 to 1000000"));
    return rows;
}

fs::path configurationFile(const Arguments& options, const fs::path& programFolder) {
    const fs::path file = options.has("config") ? fs::path(options.value("config"))
                                                : programFolder / config::kFileName;
    if (!config::ConfigFile(file).exists()) {
        throw Error(fill(translate("zelvo-sync", "There is no configuration file %1: save the "
                                                 "settings in the program first, or name one "
                                                 "with --config."),
                         {file.string()}));
    }
    return file;
}

config::GroupFlags chosenGroups(const config::GroupFlags& enabled, const Arguments& options,
                                int connection) {
    if (!options.has("only")) return enabled;
    using config::Group;
    struct Name {
        const char* name;
        Group group;
    };
    static constexpr Name kNames[] = {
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
    config::GroupFlags chosen;
    std::stringstream list(options.value("only"));
    for (std::string name; std::getline(list, name, ',');) {
        name = upper(trimmed(name));
        const auto found =
            std::ranges::find_if(kNames, [&](const Name& n) { return name == n.name; });
        if (found == std::end(kNames)) {
            throw UsageError(fill(translate("zelvo-sync",
                                            "--only: unknown group \"%1\" (groups: CLIENTES, "
                                            "FORNECED, SIRBMOV, SIPGMOV, CTLANCAM, COBRANCA, "
                                            "ENTRADAS, SAIDAS, BANCOS)"),
                                  {name}));
        }
        if (!enabled[found->group]) {
            std::cerr << fill(translate("zelvo-sync", "Group %1 is not enabled for connection %2 "
                                                      "in the configuration; it is left out."),
                              {found->name, std::to_string(connection)})
                      << "\n";
            continue;
        }
        chosen[found->group] = true;
    }
    return chosen;
}

server::ConnectionParams serverParams(const fs::path& configFile, int connection,
                                      const Arguments& options) {
    const config::Login login = config::ConfigFile(configFile).login(connection);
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
    params.set("Response_Timeout", login.responseSeconds);
    return params;
}

TerminalObserver::TerminalObserver() : counting_(::isatty(STDERR_FILENO) != 0) {}

TerminalObserver::~TerminalObserver() {
    endProgressLine();
}

void TerminalObserver::setLabel(const std::string& text) {
    endProgressLine();
    if (text != label_) std::cout << text << std::endl;
    label_ = text;
}

void TerminalObserver::setProgressPosition(int position) {
    position_ = position;
    if (!counting_) return;
    std::cerr << "\r  " << std::min(position, maximum_) << " / " << maximum_ << std::flush;
    shown_ = true;
}

void TerminalObserver::showMessage(const std::string& text) {
    endProgressLine();
    std::cout << trimmed(text) << std::endl;
}

void TerminalObserver::endProgressLine() {
    if (!shown_) return;
    std::cerr << "\n";
    shown_ = false;
}

}  // namespace zelvo::cli

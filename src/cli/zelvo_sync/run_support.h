// What the export, import and changed-records verbs share: where the program and its
// configuration are, which connection and groups the command line asks for, the server log-on
// as the connection dialog makes it, and a terminal view of a run's progress.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "arguments.h"
#include "config/groups.h"
#include "server/params.h"
#include "sync/run_observer.h"

namespace zelvo::cli {

// The folder zelvo-sync runs from: the run logs go there, and the configuration file is looked
// for there.
std::filesystem::path programFolder();

// --connection: 1, 2 or 3 (a UsageError otherwise).
int connectionOption(const Arguments& options);
// --rows-per-commit N (1 to 1,000,000); 0 when not given.
std::size_t rowsPerCommitOption(const Arguments& options);
// --read-ahead-from N (0 to 1,000,000); empty when not given.
std::optional<std::size_t> readAheadFromOption(const Arguments& options);

// --config, or the configuration file beside the program. Throws zelvo::Error telling what to
// do when the file does not exist.
std::filesystem::path configurationFile(const Arguments& options,
                                        const std::filesystem::path& programFolder);

// The groups `enabled` by the configuration for `connection`, narrowed by --only (a
// comma-separated list of configuration keys, any case; COB2 and SIBOLETO name the billing
// group as COBRANCA does). An unknown name is a UsageError; a named group the configuration
// does not enable is left out with a note on standard error.
config::GroupFlags chosenGroups(const config::GroupFlags& enabled, const Arguments& options,
                                int connection);

// The log-on the connection dialog makes for `connection` of the configuration: its database,
// user and unscrambled password, on the build's host unless --host names another (--database
// replaces the path). ZELVO_PASSWORD, when set, gives the password.
server::ConnectionParams serverParams(const std::filesystem::path& configFile, int connection,
                                      const Arguments& options);

// A run's status texts and messages on standard output, one line each; the progress bar as a
// counter on standard error when that is a terminal.
class TerminalObserver : public sync::RunObserver {
  public:
    TerminalObserver();
    ~TerminalObserver() override;

    void setLabel(const std::string& text) override;
    void setProgressMaximum(int maximum) override { maximum_ = maximum; }
    void setProgressPosition(int position) override;
    int progressPosition() const override { return position_; }
    void setStatusPanel(const std::string&) override {}
    void showMessage(const std::string& text) override;
    void processEvents() override {}

    // Ends the counter's line, so what follows starts on a line of its own.
    void endProgressLine();

  private:
    const bool counting_;
    bool shown_ = false;
    std::string label_;
    int maximum_ = 0;
    int position_ = 0;
};

}  // namespace zelvo::cli

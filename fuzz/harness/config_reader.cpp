// The configuration file beside the executable, as a user may have edited it by hand.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "config/config_file.h"
#include "harness.h"
#include "harness_support.h"

namespace zelvo::fuzz {

namespace fs = std::filesystem;
using namespace zelvo::config;

namespace {

// A folder of this process's own, in memory when the system has one (saving syncs the file).
const fs::path& scratchFolder() {
    // Never destroyed: the exit handler that removes the folder runs after static destructors.
    static const fs::path* folder = [] {
        fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        auto* path = new fs::path(base / ("zelvo-fuzz-config-" + std::to_string(::getpid())));
        fs::create_directories(*path);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratchFolder(), ec);
        });
        return path;
    }();
    return *folder;
}

void lookUpEverything(const ConfigFile& file) {
    file.exists();
    clean([&] { file.value("CONEXAO1", "BASE1"); });
    clean([&] { file.value("conexao2", "name2"); });
    clean([&] { file.value("MODULO", "EXPORTACAO"); });
    clean([&] { file.value("", ""); });
    clean([&] { file.modules(); });
    for (int active = 0; active <= 3; ++active) {
        clean([&] { file.originCompany(active); });
        clean([&] { file.destinationCompany(active); });
        clean([&] { file.exportGroups(active); });
        clean([&] { file.importGroups(active); });
    }
    for (int connection = 1; connection <= 3; ++connection) {
        clean([&] { file.companies(connection); });
        clean([&] { file.login(connection); });
    }
}

void compare(const std::string& what, const std::string& saved, const std::string& loaded) {
    if (saved != loaded) {
        throw HarnessFinding(what + " was saved as '" + printable(saved) + "' but reads back as '" +
                             printable(loaded) + "'");
    }
}

// What the settings dialog does on OK without a change: load, save, and the next load must
// show the same settings.
void saveAndReload(const ConfigFile& file) {
    std::optional<Settings> loaded;
    if (!clean([&] { loaded = file.loadSettings(); }) || !loaded) return;
    if (!clean([&] { file.saveSettings(*loaded); })) return;
    std::optional<Settings> again;
    if (!clean([&] { again = file.loadSettings(); }) || !again) {
        throw HarnessFinding("the configuration file cannot be loaded after it was saved");
    }
    for (std::size_t n = 0; n < 3; ++n) {
        const std::string c = "connection " + std::to_string(n + 1) + " ";
        compare(c + "database", loaded->connections[n].database, again->connections[n].database);
        compare(c + "user", loaded->connections[n].user, again->connections[n].user);
        compare(c + "password", loaded->connections[n].password, again->connections[n].password);
        compare(c + "origin", loaded->connections[n].origin, again->connections[n].origin);
        compare(c + "destination", loaded->connections[n].destination,
                again->connections[n].destination);
    }
    if (loaded->importModule != again->importModule ||
        loaded->exportModule != again->exportModule || loaded->groups != again->groups ||
        loaded->connection3AccountingEntries != again->connection3AccountingEntries) {
        throw HarnessFinding("a module or group switch changed when the settings were saved");
    }
}

}  // namespace

void runConfigReader(const std::uint8_t* data, std::size_t size) {
    const fs::path path = scratchFolder() / kFileName;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    const ConfigFile file(path);
    lookUpEverything(file);
    saveAndReload(file);
}

}  // namespace zelvo::fuzz

// The settings writer: order and count of the keys, the password rule, what it keeps of a file
// it did not write, and a refused save.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../common/temp_folder.h"
#include "common/atomic_file.h"
#include "common/build_settings.h"
#include "common/scrambler.h"
#include "config/config_file.h"

namespace zelvo::config {
namespace {

namespace fs = std::filesystem;
using zelvo::testing::readBytes;
using zelvo::testing::TempFolder;
using zelvo::testing::writeBytes;

// The file as (section, keys in order), read line by line independently of the parser.
using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;

Layout layoutOf(const std::string& text) {
    Layout layout;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            layout.emplace_back(line.substr(1, line.find(']') - 1), std::vector<std::string>{});
        } else if (const auto eq = line.find('='); eq != std::string::npos && !layout.empty()) {
            layout.back().second.push_back(line.substr(0, eq));
        }
    }
    return layout;
}

// Line feeds without a carriage return before them.
std::size_t bareLineFeeds(const std::string& text) {
    std::size_t bare = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
    }
    return bare;
}

Settings sampleSettings() {
    Settings s;
    s.serverName = "servidor.exemplo";
    s.connections[0] = {"/firebird/um.fdb", "SYSDBA", "primeira", "1", "2"};
    s.connections[1] = {"/firebird/dois.fdb", "USUARIO", "", "3", "4"};
    s.connections[2] = {"/firebird/tres.fdb", "OUTRO", "terceira", "5", "6"};
    s.importModule = true;
    s.exportModule = false;
    s.groups[0][Group::Customers] = true;
    s.groups[0][Group::Billing] = true;
    s.groups[0][Group::OutgoingInvoices] = true;
    s.groups[1][Group::IncomingInvoices] = true;
    s.groups[1][Group::BankMovements] = true;
    s.connection3AccountingEntries = true;
    return s;
}

std::vector<std::string> connectionKeys(int n) {
    const std::string d = std::to_string(n);
    std::vector<std::string> keys = {"SERVERNAME" + d, "BASE" + d,   "NAME" + d,
                                     "CHAVE" + d,      "ORIGEM" + d, "DESTINO" + d};
    if (n == 3) {
        keys.push_back("CTLANCAM");
    } else {
        for (const char* k : {"CLIENTES", "FORNECED", "SIRBMOV", "SIPGMOV", "CTLANCAM", "COB2",
                              "COBRANCA", "SIBOLETO", "ENTRADAS", "SAIDAS", "BANCOS"}) {
            keys.emplace_back(k);
        }
    }
    return keys;
}

TEST(ConfigSave, FreshFileHoldsEveryKeyInTheWrittenOrder) {
    TempFolder folder;
    const ConfigFile config = ConfigFile::inFolder(folder.path());
    config.saveSettings(sampleSettings());

    const Layout expected = {{"CONEXAO1", connectionKeys(1)},
                             {"CONEXAO2", connectionKeys(2)},
                             {"CONEXAO3", connectionKeys(3)},
                             {"MODULO", {"IMPORTACAO", "EXPORTACAO"}}};
    const Layout layout = layoutOf(readBytes(config.path()));
    EXPECT_EQ(layout, expected);
    ASSERT_EQ(layout.size(), 4u);
    EXPECT_EQ(layout[0].second.size(), 17u);
    EXPECT_EQ(layout[1].second.size(), 17u);
    EXPECT_EQ(layout[2].second.size(), 7u);
    EXPECT_EQ(layout[3].second.size(), 2u);
}

TEST(ConfigSave, ValuesWrittenAreTheValuesRead) {
    TempFolder folder;
    const ConfigFile config = ConfigFile::inFolder(folder.path());
    const Settings saved = sampleSettings();
    config.saveSettings(saved);

    const auto loaded = config.loadSettings();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->serverName, "");  // never loaded
    for (int n = 1; n <= 3; ++n) {
        const auto& in = saved.connections[n - 1];
        const auto& out = loaded->connections[n - 1];
        SCOPED_TRACE(n);
        EXPECT_EQ(out.database, in.database);
        EXPECT_EQ(out.user, in.user);
        EXPECT_EQ(out.password, CifraSenha(in.password));  // shown scrambled
        EXPECT_EQ(out.origin, in.origin);
        EXPECT_EQ(out.destination, in.destination);
        EXPECT_EQ(config.value("CONEXAO" + std::to_string(n), "SERVERNAME" + std::to_string(n)),
                  "servidor.exemplo");
        EXPECT_EQ(config.login(n).password, in.password);
    }
    EXPECT_EQ(loaded->importModule, true);
    EXPECT_EQ(loaded->exportModule, false);
    EXPECT_EQ(loaded->groups, saved.groups);
    EXPECT_TRUE(loaded->connection3AccountingEntries);
    // The billing choice goes into all three keys; an unticked box is written "N".
    for (const char* key : {"COB2", "COBRANCA", "SIBOLETO"}) {
        EXPECT_EQ(config.value("CONEXAO1", key), "S") << key;
        EXPECT_EQ(config.value("CONEXAO2", key), "N") << key;
    }
    EXPECT_EQ(config.value("CONEXAO1", "ENTRADAS"), "N");
    EXPECT_EQ(config.value("CONEXAO1", "SAIDAS"), "S");
    EXPECT_EQ(config.value("CONEXAO2", "CHAVE2"), "");  // empty password field, empty key
}

// The dialog's password field holds the stored scrambled text; a save leaves that alone and
// stores any other text as a new password.
TEST(ConfigSave, TypedPasswordReplacesTheStoredOne) {
    struct Step {
        const char* typed;          // plain password typed into connection 1's field; null:
                                    // the field left as loaded (the stored scrambled text)
        bool emptyKeyByHand;        // the user empties CHAVE1 in the file before saving
        const char* expectedPlain;  // what the connection dialog unscrambles afterwards
    };
    const Step steps[] = {
        {"", false, ""},                  // left empty: stays open for a later password
        {"primeira", false, "primeira"},  // empty key: the typed password is stored
        {nullptr, false, "primeira"},     // field untouched: the stored password stays
        {"segunda", false, "segunda"},    // typed over a stored one: the new one is stored
        {"terceira", true, "terceira"},   // emptied by hand: stored again
        {"", false, ""},                  // field emptied: the stored password goes
    };
    TempFolder folder;
    const ConfigFile config = ConfigFile::inFolder(folder.path());
    Settings settings = sampleSettings();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed ? step.typed : "(as loaded)");
        if (step.emptyKeyByHand) {
            std::string text = readBytes(config.path());
            const auto at = text.find("CHAVE1=");
            ASSERT_NE(at, std::string::npos);
            text.erase(at + 7, text.find('\n', at) - (at + 7));
            writeBytes(config.path(), text);
        }
        settings.connections[0].password =
            step.typed ? std::string(step.typed) : config.loadSettings()->connections[0].password;
        config.saveSettings(settings);
        EXPECT_EQ(config.value("CONEXAO1", "CHAVE1"), CifraSenha(step.expectedPlain));
        EXPECT_EQ(config.login(1).password, step.expectedPlain);
    }
}

TEST(ConfigSave, KeepsWhatItDoesNotKnow) {
    TempFolder folder;
    const ConfigFile config = ConfigFile::inFolder(folder.path());
    writeBytes(config.path(),
               "; written by hand\n"
               "[conexao1]\n"
               "origem1=99\n"
               "chave1=" +
                   CifraSenha("antiga") +
                   "\n"
                   "; about the next key\n"
                   "EXTRA1=keep me\n"
                   "[OUTRA]\n"
                   "Qualquer=Coisa \xE9\n"
                   "[MODULO]\n"
                   "LOG=S\n"
                   "; closing remark\n");
    // Saved as the settings dialog saves it: the password field as loaded.
    Settings settings = sampleSettings();
    settings.connections[0].password = config.loadSettings()->connections[0].password;
    config.saveSettings(settings);
    const std::string text = readBytes(config.path());

    EXPECT_EQ(config.value("CONEXAO1", "EXTRA1"), "keep me");
    EXPECT_EQ(config.value("OUTRA", "QUALQUER"), "Coisa \xE9");
    EXPECT_EQ(config.value("MODULO", "LOG"), "S");
    EXPECT_EQ(config.login(1).password, "antiga");  // lower-case key found, not overwritten
    EXPECT_EQ(config.originCompany(1), "1");
    for (const char* comment : {"; written by hand", "; about the next key", "; closing remark"}) {
        EXPECT_NE(text.find(comment), std::string::npos) << comment;
    }
    // The hand-written section is updated in place, not written a second time; known keys it
    // lacked are added at its end, after the keys it had.
    const Layout layout = layoutOf(text);
    ASSERT_GE(layout.size(), 5u);
    EXPECT_EQ(layout[0].first, "conexao1");
    EXPECT_EQ(layout[1].first, "OUTRA");
    EXPECT_EQ(layout[2].first, "MODULO");
    EXPECT_EQ(layout[3].first, "CONEXAO2");
    EXPECT_EQ(layout[4].first, "CONEXAO3");
    EXPECT_EQ(layout.size(), 5u);
    const auto& keys = layout[0].second;
    ASSERT_EQ(keys.size(), 18u);  // 17 known keys and EXTRA1
    EXPECT_EQ(keys[0], "ORIGEM1");
    EXPECT_EQ(keys[1], "chave1");  // a stored password is not even rewritten
    EXPECT_EQ(keys[2], "EXTRA1");
    EXPECT_EQ(keys[3], "SERVERNAME1");

    // Saving the same settings again changes nothing: no comment doubled, no line added.
    config.saveSettings(settings);
    EXPECT_EQ(readBytes(config.path()), text);
}

TEST(ConfigSave, KeepsWindowsLineEnds) {
    TempFolder folder;
    const ConfigFile config = ConfigFile::inFolder(folder.path());
    writeBytes(config.path(), "[CONEXAO1]\r\nORIGEM1=8\r\n");
    config.saveSettings(sampleSettings());
    const std::string text = readBytes(config.path());
    EXPECT_EQ(bareLineFeeds(text), 0u);
    EXPECT_NE(text.find("\r\n"), std::string::npos);
}

TEST(ConfigSave, NewFileGetsWindowsLineEnds) {
    TempFolder folder;
    const ConfigFile config = ConfigFile::inFolder(folder.path());
    config.saveSettings(sampleSettings());
    const std::string text = readBytes(config.path());
    EXPECT_EQ(bareLineFeeds(text), 0u);
    EXPECT_EQ(layoutOf(text).size(), 4u);
}

// A program folder the user may not write to, holding a configuration file the user may write:
// the save rewrites the file in place. Run as a user without write access to the folder (when
// the tests run as root, a child process takes the "nobody" account for it).
TEST(ConfigSave, WritableFileInALockedFolderIsSaved) {
    TempFolder folder;
    const fs::path file = folder / kFileName;
    writeBytes(file, "[CONEXAO1]\r\nORIGEM1=old\r\nEXTRA=kept\r\n");
    fs::permissions(file, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                               fs::perms::others_exec));
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    const bool asRoot = ::geteuid() == 0;
    if (!asRoot) fs::permissions(folder.path(), fs::perms::owner_write, fs::perm_options::remove);
    const pid_t child = asRoot ? ::fork() : 0;
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        if (asRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0)) status = 10;
        if (status == 0) {
            try {
                ConfigFile(file).saveSettings(sampleSettings());
            } catch (const std::exception&) {
                status = 11;
            }
        }
        if (asRoot) ::_exit(status);
        ASSERT_EQ(status, 0);
    } else {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    fs::permissions(folder.path(), fs::perms::owner_all);
    const ConfigFile config(file);
    EXPECT_EQ(config.originCompany(1), "1");
    EXPECT_EQ(config.value("CONEXAO1", "EXTRA"), "kept");
    EXPECT_EQ(config.login(3).password, "terceira");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

// Bad input is refused before anything is written: the old file stays byte for byte.
TEST(ConfigSave, RefusesValuesALineCannotHold) {
    // A plain first character that the first key letter scrambles into a line feed, and one it
    // scrambles into a blank (the reader would trim it away).
    const int key = static_cast<unsigned char>(build::kScrambleKey[0]);
    const std::string toLineFeed(1, static_cast<char>((10 - key + 256) % 256));
    const std::string toBlank = std::string(1, static_cast<char>((32 - key + 256) % 256)) + "ab";

    struct Case {
        const char* name;
        void (*change)(Settings&, const std::string&, const std::string&);
        const char* inMessage;
    };
    const Case cases[] = {
        {"line break in origin",
         [](Settings& s, const std::string&, const std::string&) {
             s.connections[0].origin = "12\nEXPORTACAO=S";
         },
         "ORIGEM1"},
        {"carriage return in server name",
         [](Settings& s, const std::string&, const std::string&) { s.serverName = "a\rb"; },
         "SERVERNAME"},
        {"NUL in user",
         [](Settings& s, const std::string&, const std::string&) {
             s.connections[2].user = std::string("x\0y", 3);
         },
         "NAME3"},
        {"password scrambling into a line feed",
         [](Settings& s, const std::string& lf, const std::string&) {
             s.connections[1].password = lf + "rest";
         },
         "connection 2"},
        {"password scrambling into a leading blank",
         [](Settings& s, const std::string&, const std::string& blank) {
             s.connections[1].password = blank;
         },
         "connection 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const ConfigFile config = ConfigFile::inFolder(folder.path());
        const std::string old = "[CONEXAO1]\nORIGEM1=old\n";
        writeBytes(config.path(), old);
        Settings settings = sampleSettings();
        c.change(settings, toLineFeed, toBlank);
        try {
            config.saveSettings(settings);
            ADD_FAILURE() << "saved";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
        }
        EXPECT_EQ(readBytes(config.path()), old);
    }
}

// Refusals that hold for root too: the file's folder is missing, a folder stands where the
// file goes, or the new file would exceed the process's file size limit.
TEST(ConfigSave, RefusedWriteLeavesTheOldFileWhole) {
    enum class Refusal { MissingFolder, FolderInPlace, SizeLimit };
    const std::pair<const char*, Refusal> cases[] = {{"missing folder", Refusal::MissingFolder},
                                                     {"folder in place", Refusal::FolderInPlace},
                                                     {"file size limit", Refusal::SizeLimit}};
    for (const auto& [name, refusal] : cases) {
        SCOPED_TRACE(name);
        TempFolder folder;
        fs::path file = folder / kFileName;
        const std::string old = "[CONEXAO1]\nORIGEM1=old\nCHAVE1=\n[MODULO]\nEXPORTACAO=S\n";
        if (refusal == Refusal::MissingFolder) file = folder / "gone" / kFileName;
        if (refusal == Refusal::FolderInPlace) fs::create_directory(file);
        if (refusal == Refusal::SizeLimit) writeBytes(file, old);
        const ConfigFile config(file);

        rlimit saved{};
        if (refusal == Refusal::SizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
            rlimit small = saved;
            small.rlim_cur = 256;  // the full file is several times larger
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        try {
            config.saveSettings(sampleSettings());
            ADD_FAILURE() << "saved";
        } catch (const WriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + file.string());
        }
        if (refusal == Refusal::SizeLimit) {
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
            EXPECT_EQ(readBytes(file), old);
            EXPECT_EQ(config.originCompany(1), "old");
            EXPECT_TRUE(config.modules().exportModule);
        }
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path())) ++entries;
        EXPECT_EQ(entries, refusal == Refusal::MissingFolder ? 0u : 1u);  // no temporary file
    }
}

}  // namespace
}  // namespace zelvo::config

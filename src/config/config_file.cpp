#include "config/config_file.h"

// Only the byte-preserving char parser is used: no UTF-8 or wide-character conversion. Debian's
// header keeps the template bodies behind SI_IMPLEMENTATION; this is the one file that uses them.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/atomic_file.h"
#include "common/error.h"
#include "common/scrambler.h"
#include "common/translation.h"

namespace zelvo::config {

namespace fs = std::filesystem;

namespace {

// The longest value a reader sees, as the system's profile routines gave it.
constexpr std::size_t kMaxValueLength = 2047;

// The file's bytes, parsed: SimpleIni's case-insensitive char parser, bytes kept as they are.
// Multi-key mode keeps every line of a key written twice by hand; a reader gets the first one,
// as the system's profile routines do.
class Document {
  public:
    Document() : ini_(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/true, /*a_bMultiLine=*/false) {
        ini_.SetSpaces(false);  // "KEY=value", as the system's profile routines write
    }

    // Reads the file; a missing file (or a folder in its place) leaves the document empty.
    void load(const fs::path& path) {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        if (in) bytes << in.rdbuf();
        if (!in || in.bad()) {
            throw Error(fill(translate("config", "Unable to read %1: %2. Check that the file can "
                                                 "be read and try again."),
                             {path.string(), std::strerror(errno)}));
        }
        raw_ = std::move(bytes).str();
        if (ini_.LoadData(raw_) < 0) {
            throw Error(fill(translate("config", "Unable to read %1: the file is not a valid INI "
                                                 "file. Correct it, or remove it and save the "
                                                 "settings again."),
                             {path.string()}));
        }
    }

    std::string get(std::string_view section, std::string_view key) const {
        const char* found = ini_.GetValue(std::string(section).c_str(), std::string(key).c_str());
        if (!found) return {};
        std::string value(found);
        // People write paths in quotes by hand (BASE1="C:\dados\base.fdb"); the system's
        // profile routines drop one pair of quotes around a value, so this does too.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
        return value;
    }

    bool has(std::string_view section, std::string_view key) const {
        return ini_.GetValue(std::string(section).c_str(), std::string(key).c_str()) != nullptr;
    }

    bool flag(std::string_view section, std::string_view key) const {
        return get(section, key) == "S";
    }

    // Replaces every line of the key, or adds it at the end of its section.
    void set(std::string_view section, std::string_view key, const std::string& value) {
        if (ini_.SetValue(std::string(section).c_str(), std::string(key).c_str(), value.c_str(),
                          nullptr, /*a_bForceReplace=*/true) < 0) {
            throw Error(
                translate("config", "Out of memory while preparing the configuration file."));
        }
    }

    const std::string& raw() const { return raw_; }

    // The whole file as it is to be written: the old line ending kept, and the comment lines
    // after the last entry (which the parser does not attach to anything) put back.
    std::string serialize() const {
        std::string text;
        if (ini_.Save(text, /*a_bAddSignature=*/ini_.IsUnicode()) < 0) {
            throw Error(
                translate("config", "Out of memory while preparing the configuration file."));
        }
        // A new file gets CR LF, as the system's profile routines write; an existing one keeps
        // its own line ends.
        const bool crlf = raw_.empty() || raw_.find("\r\n") != std::string::npos;
        const std::string trailing = trailingComments();
        if (!trailing.empty()) {
            if (!text.empty() && text.back() != '\n') text += '\n';
            text += (text.empty() ? "" : "\n") + trailing;
        }
        if (crlf && std::string_view(SI_NEWLINE_A) == "\n") {
            std::string converted;
            converted.reserve(text.size() + text.size() / 16);
            for (const char c : text) {
                if (c == '\n') converted += '\r';
                converted += c;
            }
            text = std::move(converted);
        }
        return text;
    }

  private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

    // Comment lines (and blank lines between them) after the last line that holds a section or
    // a key, with '\n' line ends.
    std::string trailingComments() const {
        std::istringstream lines(raw_);
        std::string line;
        std::string pending;
        bool sawEntry = false;
        while (std::getline(lines, line)) {
            std::size_t first = 0;
            while (first < line.size() && isBlank(line[first])) ++first;
            if (first == line.size()) {
                if (!pending.empty()) pending += '\n';
                continue;
            }
            if (line[first] == ';' || line[first] == '#') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                pending += line.substr(first) + '\n';
            } else {
                sawEntry = true;
                pending.clear();
            }
        }
        if (!sawEntry) return {};  // a file of comments only: the parser keeps its first block
        while (!pending.empty() && pending.back() == '\n' && pending.size() > 1 &&
               pending[pending.size() - 2] == '\n') {
            pending.pop_back();
        }
        return pending;
    }

    CSimpleIniA ini_;  // the case-insensitive variant
    std::string raw_;
};

std::string sectionOf(int connection) {
    return "CONEXAO" + std::to_string(connection);
}

std::string keyOf(std::string_view key, int connection) {
    return std::string(key) + std::to_string(connection);
}

void requireConnection(int connection) {
    if (connection < 1 || connection > 3) {
        throw std::invalid_argument("connection number " + std::to_string(connection) +
                                    " is not 1, 2 or 3");
    }
}

void requireActive(int active) {
    if (active < 0 || active > 3) {
        throw std::invalid_argument("active connection " + std::to_string(active) +
                                    " is not 0, 1, 2 or 3");
    }
}

bool groupOn(const Document& doc, const std::string& section, Group group) {
    // Billing: "COB2", then "COBRANCA", then "SIBOLETO"; the first "S" decides.
    for (const std::string_view key : groupKeys(group)) {
        if (doc.flag(section, key)) return true;
    }
    return false;
}

GroupFlags readGroups(const Document& doc, int connection) {
    GroupFlags flags;
    const std::string section = sectionOf(connection);
    if (connection == 3) {
        flags[Group::AccountingEntries] = groupOn(doc, section, Group::AccountingEntries);
        return flags;
    }
    for (const Group group : kAllGroups) flags[group] = groupOn(doc, section, group);
    return flags;
}

const char* yesNo(bool on) {
    return on ? "S" : "N";
}

// A value must fit on its line: a line break would end it early and start a line of its own.
void requireOneLine(const std::string& value, std::string_view key, int connection) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) return;
    const std::string field =
        connection ? fill(translate("config", "%1 of connection %2"),
                          {key, std::to_string(connection)})
                   : std::string(key);
    throw Error(fill(translate("config", "The value for %1 holds a line break or a NUL character, "
                                         "which the configuration file cannot keep. Remove it and "
                                         "save again."),
                     {field}));
}

// Bytes of a scrambled password that would not read back as written: a line break or NUL
// anywhere, a blank or tab at either end (the reader trims them). 0 when it is storable, else
// the 1-based position of the first such character.
std::size_t unstorablePosition(const std::string& scrambled) {
    for (std::size_t i = 0; i < scrambled.size(); ++i) {
        const char c = scrambled[i];
        if (c == '\0' || c == '\r' || c == '\n') return i + 1;
        const bool atEnd = i == 0 || i + 1 == scrambled.size();
        if (atEnd && (c == ' ' || c == '\t')) return i + 1;
    }
    return 0;
}

}  // namespace

ConfigFile::ConfigFile(fs::path path) : path_(std::move(path)) {}

ConfigFile ConfigFile::inFolder(const fs::path& folder) {
    return ConfigFile(folder / kFileName);
}

bool ConfigFile::exists() const {
    std::error_code ec;
    return fs::is_regular_file(path_, ec);
}

std::string ConfigFile::value(std::string_view section, std::string_view key) const {
    Document doc;
    doc.load(path_);
    return doc.get(section, key);
}

ModuleSwitches ConfigFile::modules() const {
    Document doc;
    doc.load(path_);
    return ModuleSwitches{doc.flag("MODULO", "EXPORTACAO"), doc.flag("MODULO", "IMPORTACAO")};
}

std::string ConfigFile::originCompany(int activeConnection) const {
    requireActive(activeConnection);
    if (activeConnection == 0) return {};
    return value(sectionOf(activeConnection), keyOf("ORIGEM", activeConnection));
}

std::string ConfigFile::destinationCompany(int activeConnection) const {
    requireActive(activeConnection);
    if (activeConnection == 0) return {};
    return value(sectionOf(activeConnection), keyOf("DESTINO", activeConnection));
}

std::optional<GroupFlags> ConfigFile::exportGroups(int activeConnection) const {
    requireActive(activeConnection);
    if (activeConnection == 0) return std::nullopt;
    Document doc;
    doc.load(path_);
    return readGroups(doc, activeConnection);
}

std::optional<GroupFlags> ConfigFile::importGroups(int activeConnection) const {
    // Connection 3 offers only its accounting entries on both sides.
    return exportGroups(activeConnection);
}

Companies ConfigFile::companies(int connection) const {
    requireConnection(connection);
    Document doc;
    doc.load(path_);
    const std::string section = sectionOf(connection);
    return Companies{doc.get(section, keyOf("ORIGEM", connection)),
                     doc.get(section, keyOf("DESTINO", connection))};
}

Login ConfigFile::login(int connection) const {
    requireConnection(connection);
    Document doc;
    doc.load(path_);
    const std::string section = sectionOf(connection);
    return Login{doc.get(section, keyOf("BASE", connection)),
                 doc.get(section, keyOf("NAME", connection)),
                 DecifraSenha(doc.get(section, keyOf("CHAVE", connection))),
                 doc.get(section, keyOf("TEMPOLIMITE", connection))};
}

std::optional<Settings> ConfigFile::loadSettings() const {
    if (!exists()) return std::nullopt;
    Document doc;
    doc.load(path_);
    Settings settings;
    for (int n = 1; n <= 3; ++n) {
        const std::string section = sectionOf(n);
        ConnectionSettings& c = settings.connections[static_cast<std::size_t>(n - 1)];
        c.origin = doc.get(section, keyOf("ORIGEM", n));
        c.destination = doc.get(section, keyOf("DESTINO", n));
        c.database = doc.get(section, keyOf("BASE", n));
        c.user = doc.get(section, keyOf("NAME", n));
        c.password = doc.get(section, keyOf("CHAVE", n));
    }
    settings.importModule = doc.flag("MODULO", "IMPORTACAO");
    settings.exportModule = doc.flag("MODULO", "EXPORTACAO");
    settings.groups[0] = readGroups(doc, 1);
    settings.groups[1] = readGroups(doc, 2);
    settings.connection3AccountingEntries = readGroups(doc, 3)[Group::AccountingEntries];
    return settings;
}

void ConfigFile::saveSettings(const Settings& settings) const {
    requireOneLine(settings.serverName, "SERVERNAME", 0);
    for (int n = 1; n <= 3; ++n) {
        const ConnectionSettings& c = settings.connections[static_cast<std::size_t>(n - 1)];
        requireOneLine(c.database, keyOf("BASE", n), n);
        requireOneLine(c.user, keyOf("NAME", n), n);
        requireOneLine(c.origin, keyOf("ORIGEM", n), n);
        requireOneLine(c.destination, keyOf("DESTINO", n), n);
    }

    Document doc;
    doc.load(path_);
    if (doc.raw().find('\0') != std::string::npos) {
        throw Error(fill(translate("config", "The configuration file %1 holds a NUL byte, so "
                                             "saving would lose what follows it. Repair the file "
                                             "(or remove it to start afresh) and save again."),
                         {path_.string()}));
    }

    for (int n = 1; n <= 3; ++n) {
        const ConnectionSettings& c = settings.connections[static_cast<std::size_t>(n - 1)];
        const std::string section = sectionOf(n);
        doc.set(section, keyOf("SERVERNAME", n), settings.serverName);
        doc.set(section, keyOf("BASE", n), c.database);
        doc.set(section, keyOf("NAME", n), c.user);
        const std::string passwordKey = keyOf("CHAVE", n);
        // The field shows the stored scrambled text; any other text is a password typed anew
        // (an emptied field removes the stored one).
        const std::string stored = doc.get(section, passwordKey);
        if (c.password == stored) {
            // Untouched: the key stays as it is written (an empty field adds it, open for later).
            if (!doc.has(section, passwordKey)) doc.set(section, passwordKey, stored);
        } else {
            const std::string scrambled = CifraSenha(c.password);
            if (const std::size_t bad = unstorablePosition(scrambled)) {
                throw Error(fill(translate("config",
                                           "The password typed for connection %1 cannot be "
                                           "stored: once scrambled, its character %2 becomes a "
                                           "line break or an edge blank that the configuration "
                                           "file cannot keep. Change that character and save "
                                           "again."),
                                 {std::to_string(n), std::to_string(bad)}));
            }
            doc.set(section, passwordKey, scrambled);
        }
        doc.set(section, keyOf("ORIGEM", n), c.origin);
        doc.set(section, keyOf("DESTINO", n), c.destination);
    }
    doc.set("MODULO", "IMPORTACAO", yesNo(settings.importModule));
    doc.set("MODULO", "EXPORTACAO", yesNo(settings.exportModule));
    for (int n = 1; n <= 2; ++n) {
        const std::string section = sectionOf(n);
        const GroupFlags& flags = settings.groups[static_cast<std::size_t>(n - 1)];
        for (const Group group : kAllGroups) {
            for (const std::string_view key : groupKeys(group)) {
                doc.set(section, key, yesNo(flags[group]));
            }
        }
    }
    doc.set(sectionOf(3), "CTLANCAM", yesNo(settings.connection3AccountingEntries));

    saveFile(path_, doc.serialize());
}

}  // namespace zelvo::config

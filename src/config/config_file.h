// The configuration file "ZELVOsincronismo.ini" beside the executable: three server
// connections (sections "CONEXAO1".."CONEXAO3") and the two module switches ("MODULO").
//
// Rules every function here keeps:
// - Every read opens and parses the file afresh; nothing is cached between calls, so a value
//   changed by hand is seen by the next call.
// - Section and key names match without regard to (ASCII) case. Values are Windows-1252 bytes,
//   kept exactly as stored apart from the blanks and the one pair of quotes around them, and
//   read up to 2047 characters.
// - A missing file, section or key reads as the empty text. A file that exists but cannot be
//   read (no permission, I/O error) raises zelvo::Error naming the file.
// - A flag is on only when it is exactly "S": "s", "Sim", "N" or empty are off.
// - The billing group is on when "COB2", else "COBRANCA", else "SIBOLETO" is "S".
//
// Connections are numbers: 1, 2 or 3 for a chosen connection; the active connection of the data
// module is 0 (none) or 1..3, as data::ConnectionFlags::active() gives it. Another number is a
// programming error and raises std::invalid_argument.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/groups.h"

namespace zelvo::config {

inline constexpr char kFileName[] = "ZELVOsincronismo.ini";

// The two switches of section "MODULO".
struct ModuleSwitches {
    bool exportModule = false;  // "EXPORTACAO" is "S"
    bool importModule = false;  // "IMPORTACAO" is "S"
};

// The log-on keys of one connection. Windows-1252 text, passed on unchanged even when empty.
struct Login {
    std::string database;  // "BASEn"
    std::string user;      // "NAMEn"
    std::string password;  // "CHAVEn", unscrambled
    // "TEMPOLIMITEn": seconds a server across a network may leave a call unanswered before the
    // connection is cut (a slow link needs more); empty: the program's default.
    std::string responseSeconds;
};

// The two company suffixes of one connection.
struct Companies {
    std::string origin;       // "ORIGEMn"
    std::string destination;  // "DESTINOn"
};

// One connection's fields as the settings dialog edits them.
struct ConnectionSettings {
    std::string database;  // "BASEn"
    std::string user;      // "NAMEn"
    // The password field. Loaded: the stored scrambled "CHAVEn", unchanged (the dialog shows it
    // masked). Saved: left as stored when the field still holds the stored text; any other
    // text is a password typed anew and is scrambled into "CHAVEn" (an empty field empties it).
    std::string password;
    std::string origin;       // "ORIGEMn"
    std::string destination;  // "DESTINOn"
};

// Every field of the settings dialog. All texts are Windows-1252.
struct Settings {
    // Saved into "SERVERNAME1", "SERVERNAME2" and "SERVERNAME3" alike; never loaded (empty after
    // loadSettings, the dialog shows the default host instead).
    std::string serverName;
    std::array<ConnectionSettings, 3> connections;  // [0] is connection 1
    bool importModule = false;                      // "IMPORTACAO" of "MODULO"
    bool exportModule = false;                      // "EXPORTACAO" of "MODULO"
    std::array<GroupFlags, 2> groups;               // connections 1 and 2
    bool connection3AccountingEntries = false;      // "CTLANCAM" of "CONEXAO3", its only group
};

class ConfigFile {
  public:
    explicit ConfigFile(std::filesystem::path path);

    // The file kFileName inside `folder` (the executable's folder).
    static ConfigFile inFolder(const std::filesystem::path& folder);

    const std::filesystem::path& path() const { return path_; }

    // Whether the file exists (a folder of that name does not count). The main window and the
    // settings dialog decide "configured" by this alone.
    bool exists() const;

    // Any value by section and key, under the rules above.
    std::string value(std::string_view section, std::string_view key) const;

    // "EXPORTACAO" and "IMPORTACAO" of "MODULO".
    ModuleSwitches modules() const;

    // Origin company suffix of the active connection (LeIni of the main window and of the export
    // dialog): "ORIGEMn" of "CONEXAOn" for n = 1, 2, 3; empty when no connection is active.
    std::string originCompany(int activeConnection) const;

    // Destination company suffix of the active connection (LeIni of the import dialog):
    // "DESTINOn" of "CONEXAOn"; empty when no connection is active.
    std::string destinationCompany(int activeConnection) const;

    // Group flags of the active connection for the export dialog: the nine groups of
    // "CONEXAO1" or "CONEXAO2"; for connection 3 only "CTLANCAM" of "CONEXAO3" and every other
    // group off. nullopt when no connection is active (nothing is read; the dialog keeps its
    // own state).
    std::optional<GroupFlags> exportGroups(int activeConnection) const;

    // Group flags of the active connection for the import dialog; the same rule as export.
    std::optional<GroupFlags> importGroups(int activeConnection) const;

    // "ORIGEMn" and "DESTINOn" of the chosen connection (1..3), for the connection dialog.
    Companies companies(int connection) const;

    // "BASEn", "NAMEn" and the unscrambled "CHAVEn" of the chosen connection (1..3).
    Login login(int connection) const;

    // Every field the settings dialog loads; nullopt when the file does not exist.
    std::optional<Settings> loadSettings() const;

    // Writes every field, in this order: for connections 1, 2, 3 "SERVERNAMEn", "BASEn",
    // "NAMEn", "CHAVEn" (only under the password rule of ConnectionSettings::password),
    // "ORIGEMn", "DESTINOn"; "IMPORTACAO", "EXPORTACAO" of "MODULO"; the group flags of
    // "CONEXAO1" then "CONEXAO2" ("S" or "N"; the billing flag into all three billing keys);
    // "CTLANCAM" of "CONEXAO3". A missing file or section is created; existing keys keep their
    // place, new ones are added at the end of their section, and keys, sections and comments the
    // program does not know are kept.
    //
    // The file is replaced in one step: on any failure the old file stays exactly as it was.
    // When the folder refuses new files but the file itself may be written, the file is
    // rewritten in place instead (see saveFile). A new file gets CR LF line ends. Throws zelvo::WriteError ("Unable to write to <file>") when the system refuses the write,
    // and zelvo::Error, before writing anything, when a value holds a line break or NUL byte,
    // when a new password scrambles into bytes a line of the file cannot keep, or when the
    // existing file cannot be read.
    void saveSettings(const Settings& settings) const;

  private:
    std::filesystem::path path_;
};

}  // namespace zelvo::config

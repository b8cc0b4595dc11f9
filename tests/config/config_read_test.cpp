// Readers of the configuration file: a table of files and the lookups each must give.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../common/temp_folder.h"
#include "common/scrambler.h"
#include "config/config_file.h"

namespace zelvo::config {
namespace {

namespace fs = std::filesystem;
using zelvo::testing::TempFolder;
using zelvo::testing::writeBytes;

enum class Lookup {
    Origin,        // originCompany(n)
    Destination,   // destinationCompany(n)
    ExportGroups,  // exportGroups(n), rendered as 9 letters S/N in Group order, "-" for none
    ImportGroups,  // importGroups(n), same rendering
    Companies,     // companies(n): "origin|destination"
    Login,         // login(n): "database|user|password"
    Modules,       // modules(): "E" or "-" then "I" or "-"
};

struct Expectation {
    Lookup lookup;
    int connection;
    std::string expected;
};

struct FileCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    std::vector<Expectation> expectations;
};

std::string render(const std::optional<GroupFlags>& flags) {
    if (!flags) return "-";
    std::string text;
    for (const Group g : kAllGroups) text += (*flags)[g] ? 'S' : 'N';
    return text;
}

std::string lookUp(const ConfigFile& config, const Expectation& e) {
    switch (e.lookup) {
        case Lookup::Origin:
            return config.originCompany(e.connection);
        case Lookup::Destination:
            return config.destinationCompany(e.connection);
        case Lookup::ExportGroups:
            return render(config.exportGroups(e.connection));
        case Lookup::ImportGroups:
            return render(config.importGroups(e.connection));
        case Lookup::Companies: {
            const Companies c = config.companies(e.connection);
            return c.origin + "|" + c.destination;
        }
        case Lookup::Login: {
            const Login l = config.login(e.connection);
            return l.database + "|" + l.user + "|" + l.password;
        }
        case Lookup::Modules: {
            const ModuleSwitches m = config.modules();
            return std::string(m.exportModule ? "E" : "-") + (m.importModule ? "I" : "-");
        }
    }
    return "?";
}

const char* lookupName(Lookup l) {
    static const char* names[] = {"origin",    "destination", "export groups", "import groups",
                                  "companies", "login",       "modules"};
    return names[static_cast<int>(l)];
}

// Connections 1 and 2 with every group on, 3 with its one group, so a lookup that takes the
// wrong section shows.
const std::string kThreeConnections =
    "[CONEXAO1]\nORIGEM1=11\nDESTINO1=12\nCLIENTES=S\nFORNECED=N\nSIRBMOV=S\nSIPGMOV=N\n"
    "CTLANCAM=S\nCOB2=N\nCOBRANCA=N\nSIBOLETO=N\nENTRADAS=S\nSAIDAS=N\nBANCOS=S\n"
    "[CONEXAO2]\nORIGEM2=21\nDESTINO2=22\nCLIENTES=S\nFORNECED=S\nSIRBMOV=S\nSIPGMOV=S\n"
    "CTLANCAM=S\nCOB2=S\nCOBRANCA=S\nSIBOLETO=S\nENTRADAS=S\nSAIDAS=S\nBANCOS=S\n"
    "[CONEXAO3]\nORIGEM3=31\nDESTINO3=32\nCTLANCAM=S\nCLIENTES=S\nBANCOS=S\n"
    "[MODULO]\nEXPORTACAO=S\nIMPORTACAO=N\n";

std::vector<FileCase> fileCases() {
    const std::string password = CifraSenha("Segredo#2013 senha longa");
    return {
        {"no file",
         std::nullopt,
         {{Lookup::Origin, 1, ""},
          {Lookup::Destination, 3, ""},
          {Lookup::ExportGroups, 1, "NNNNNNNNN"},
          {Lookup::ImportGroups, 3, "NNNNNNNNN"},
          {Lookup::Companies, 2, "|"},
          {Lookup::Login, 1, "||"},
          {Lookup::Modules, 0, "--"}}},
        {"each active connection reads its own section",
         kThreeConnections,
         {{Lookup::Origin, 0, ""},
          {Lookup::Origin, 1, "11"},
          {Lookup::Origin, 2, "21"},
          {Lookup::Origin, 3, "31"},  // not connection 2's keys
          {Lookup::Destination, 0, ""},
          {Lookup::Destination, 1, "12"},
          {Lookup::Destination, 2, "22"},
          {Lookup::Destination, 3, "32"},
          {Lookup::ExportGroups, 0, "-"},
          {Lookup::ExportGroups, 1, "SNSNSNSNS"},
          {Lookup::ExportGroups, 2, "SSSSSSSSS"},
          {Lookup::ExportGroups, 3, "NNNNSNNNN"},  // only CTLANCAM, other keys there ignored
          {Lookup::ImportGroups, 0, "-"},
          {Lookup::ImportGroups, 1, "SNSNSNSNS"},
          {Lookup::ImportGroups, 2, "SSSSSSSSS"},
          {Lookup::ImportGroups, 3, "NNNNSNNNN"},
          {Lookup::Companies, 3, "31|32"},
          {Lookup::Modules, 0, "E-"}}},
        {"names written in lower case",
         "[conexao1]\norigem1=7\nclientes=S\ncob2=S\n[Conexao3]\ndestino3=9\nctlancam=S\n"
         "[modulo]\nimportacao=S\n",
         {{Lookup::Origin, 1, "7"},
          {Lookup::ExportGroups, 1, "SNNNNSNNN"},
          {Lookup::Destination, 3, "9"},
          {Lookup::ImportGroups, 3, "NNNNSNNNN"},
          {Lookup::Modules, 0, "-I"}}},
        {"only an exact S is yes",
         "[CONEXAO1]\nCLIENTES=s\nFORNECED=Sim\nSIRBMOV=SS\nSIPGMOV=  S  \nCTLANCAM=\nCOB2=n\n"
         "ENTRADAS=\"s\"\nSAIDAS=S;\nBANCOS=1\n[MODULO]\nEXPORTACAO=s\nIMPORTACAO=sim\n",
         // Blanks around a value are not part of it, as in any INI file.
         {{Lookup::ExportGroups, 1, "NNNSNNNNN"}, {Lookup::Modules, 0, "--"}}},
        // Values quoted by hand read as the system's profile routines give them: one pair of
        // quotes around the whole value is dropped, a lone or inner quote stays.
        {"quoted values",
         "[CONEXAO1]\nBASE1=\"C:\\dados\\base.fdb\"\nNAME1='SYSDBA'\nCLIENTES=\"S\"\n"
         "ORIGEM1=\"12\nDESTINO1=a\"b\"\n[MODULO]\nEXPORTACAO=\"S\"\nIMPORTACAO=\"S'\n",
         {{Lookup::Login, 1, "C:\\dados\\base.fdb|SYSDBA|"},
          {Lookup::ExportGroups, 1, "SNNNNNNNN"},
          {Lookup::Companies, 1, "\"12|a\"b\""},
          {Lookup::Modules, 0, "E-"}}},
        {"billing: COB2, else COBRANCA, else SIBOLETO",
         "[CONEXAO1]\nCOB2=N\nCOBRANCA=N\nSIBOLETO=S\n[CONEXAO2]\nCOB2=N\nCOBRANCA=S\nSIBOLETO=N\n"
         "[CONEXAO3]\nCOB2=S\nCOBRANCA=S\nSIBOLETO=S\n",
         {{Lookup::ExportGroups, 1, "NNNNNSNNN"},
          {Lookup::ExportGroups, 2, "NNNNNSNNN"},
          {Lookup::ImportGroups, 3, "NNNNNNNNN"}}},
        {"billing off when all three are not S",
         "[CONEXAO1]\nCOB2=N\nCOBRANCA=s\nSIBOLETO=\nCLIENTES=S\n",
         {{Lookup::ExportGroups, 1, "SNNNNNNNN"}}},
        {"missing section and missing key read empty",
         "[CONEXAO2]\nORIGEM2=5\n",
         {{Lookup::Origin, 1, ""},
          {Lookup::Destination, 2, ""},
          {Lookup::ExportGroups, 1, "NNNNNNNNN"},
          {Lookup::Modules, 0, "--"}}},
        {"login of a chosen connection, password unscrambled",
         "[CONEXAO2]\nBASE2=/firebird/rarerezirided.eve\nNAME2=SYSDBA\nCHAVE2=" + password + "\n",
         {{Lookup::Login, 2, "/firebird/rarerezirided.eve|SYSDBA|Segredo#2013 senha longa"},
          {Lookup::Login, 1, "||"}}},
        {"Windows-1252 bytes kept as they are",
         "[CONEXAO1]\nORIGEM1=Jos\xE9 \x80\x9F\xFF\nDESTINO1=a=b\n",
         {{Lookup::Origin, 1, "Jos\xE9 \x80\x9F\xFF"}, {Lookup::Destination, 1, "a=b"}}},
        {"Windows line ends, blanks around names and values",
         "[ CONEXAO1 ]\r\n  ORIGEM1 =  12 \r\nCLIENTES = S\r\n",
         {{Lookup::Origin, 1, "12"}, {Lookup::ExportGroups, 1, "SNNNNNNNN"}}},
        {"a key written twice: the first counts",
         "[CONEXAO1]\nORIGEM1=first\nORIGEM1=second\nCLIENTES=S\nCLIENTES=N\n",
         {{Lookup::Origin, 1, "first"}, {Lookup::ExportGroups, 1, "SNNNNNNNN"}}},
        {"comments and stray lines are not keys",
         "; ORIGEM1=no\n[CONEXAO1]\n# CLIENTES=S\nstray line\nORIGEM1=yes\n",
         {{Lookup::Origin, 1, "yes"}, {Lookup::ExportGroups, 1, "NNNNNNNNN"}}},
    };
}

TEST(ConfigRead, LookupsOfEachFile) {
    for (const FileCase& c : fileCases()) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const ConfigFile config = ConfigFile::inFolder(folder.path());
        if (c.file) writeBytes(config.path(), *c.file);
        EXPECT_EQ(config.exists(), c.file.has_value());
        for (const Expectation& e : c.expectations) {
            EXPECT_EQ(lookUp(config, e), e.expected)
                << lookupName(e.lookup) << " of connection " << e.connection;
        }
    }
}

TEST(ConfigRead, ValuesAreReadUpTo2047Characters) {
    TempFolder folder;
    const ConfigFile config = ConfigFile::inFolder(folder.path());
    const std::string longValue = std::string(2047, 'a') + "bcd";
    writeBytes(config.path(),
               "[CONEXAO1]\nORIGEM1=" + longValue + "\nDESTINO1=" + std::string(2047, 'z') + "\n");
    EXPECT_EQ(config.originCompany(1), std::string(2047, 'a'));
    EXPECT_EQ(config.destinationCompany(1), std::string(2047, 'z'));
}

TEST(ConfigRead, EveryReadSeesTheFileAsItIsNow) {
    TempFolder folder;
    const ConfigFile config = ConfigFile::inFolder(folder.path());
    EXPECT_EQ(config.originCompany(1), "");
    writeBytes(config.path(), "[CONEXAO1]\nORIGEM1=1\n[MODULO]\nEXPORTACAO=S\n");
    EXPECT_EQ(config.originCompany(1), "1");
    EXPECT_TRUE(config.modules().exportModule);
    writeBytes(config.path(), "[CONEXAO1]\nORIGEM1=2\n[MODULO]\nEXPORTACAO=N\n");
    EXPECT_EQ(config.originCompany(1), "2");
    EXPECT_FALSE(config.modules().exportModule);
    fs::remove(config.path());
    EXPECT_EQ(config.originCompany(1), "");
    EXPECT_FALSE(config.exists());
}

TEST(ConfigRead, FolderInPlaceOfTheFileCountsAsMissing) {
    TempFolder folder;
    const ConfigFile config = ConfigFile::inFolder(folder.path());
    fs::create_directory(config.path());
    EXPECT_FALSE(config.exists());
    EXPECT_EQ(config.originCompany(1), "");
    EXPECT_EQ(config.loadSettings(), std::nullopt);
}

TEST(ConfigRead, ConnectionNumbersOutsideTheirRangeAreProgrammingErrors) {
    const ConfigFile config("/nonexistent/ZELVOsincronismo.ini");
    EXPECT_THROW(config.originCompany(4), std::invalid_argument);
    EXPECT_THROW(config.destinationCompany(-1), std::invalid_argument);
    EXPECT_THROW(config.exportGroups(4), std::invalid_argument);
    EXPECT_THROW(config.companies(0), std::invalid_argument);
    EXPECT_THROW(config.login(4), std::invalid_argument);
}

TEST(ConfigRead, FileNameBesideTheExecutable) {
    EXPECT_EQ(ConfigFile::inFolder("/opt/zelvo").path(),
              fs::path("/opt/zelvo/ZELVOsincronismo.ini"));
}

}  // namespace
}  // namespace zelvo::config

// zelvo-sync: runs the synchroniser's work without windows, for unattended runs, benchmarks
// and end-to-end tests.
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "common/translation.h"
#ifdef ZELVO_SYNC_L10N
#include "l10n/install.h"
#endif
#include "verbs.h"

namespace {

struct Verb {
    std::string_view name;
    int (*run)(const std::vector<std::string>&);
    const char* usage;  // marked for translation; shown in the user's language
};

constexpr Verb kVerbs[] = {
    {"schema", zelvo::cli::schemaVerb, ZELVO_TRANSLATE_NOOP("zelvo-sync",
     "schema --database DB [--user NAME] [--schema FILE]\n"
     "      Creates a new server database DB (a file path for the embedded engine, or\n"
     "      host:path) holding the synchroniser's tables. The password comes from\n"
     "      ZELVO_PASSWORD or is asked for; it is never given on the command line.\n"
     "schema --upgrade --database DB [--user NAME]\n"
     "      Brings the existing database DB, made by an earlier version, to this version's\n"
     "      tables without losing a row, and lists what it changed; run it again if it\n"
     "      stops midway.")},
    {"export", zelvo::cli::exportVerb, ZELVO_TRANSLATE_NOOP("zelvo-sync",
     "export --connection N [--config FILE] [--from dd/mm/yyyy --to dd/mm/yyyy]\n"
     "       [--only GROUP,...] [--host HOST] [--database PATH] [--rows-per-commit N]\n"
     "      Sends the origin company's pending records of connection N (1, 2 or 3), as the\n"
     "      export window does: the groups the configuration enables, narrowed by --only\n"
     "      (CLIENTES FORNECED SIRBMOV SIPGMOV CTLANCAM COBRANCA ENTRADAS SAIDAS BANCOS), the\n"
     "      accounting period (default: yesterday). Configuration from the program's folder\n"
     "      or --config; log-on keys of connection N (ZELVO_PASSWORD, when set, gives the\n"
     "      password); DadosExp.txt beside the program. Exit status 0 when done, 1 on an\n"
     "      error, 3 when the server refused rows, 4 when a record locked by another user\n"
     "      stopped the run, 5 when single-sided entries held the accounting entries back.\n"
     "      --rows-per-commit: rows sent between two commits (default: 1000, growing with\n"
     "      the table to 10000).")},
    {"changed", zelvo::cli::changedVerb, ZELVO_TRANSLATE_NOOP("zelvo-sync",
     "changed --connection N [--config FILE] [--pdf FILE]\n"
     "      Lists the origin company's records changed locally and still waiting to be sent\n"
     "      (ST_SINC \"A\"), as the Dados Alterados command does: kind, code, description.\n"
     "      --pdf writes the printed report (letter paper) to FILE instead. Configuration\n"
     "      and origin company's folder as for export.")},
    {"import", zelvo::cli::importVerb, ZELVO_TRANSLATE_NOOP("zelvo-sync",
     "import --connection N [--product TOVALI|MIRUTE] [--only GROUP,...] [--config FILE]\n"
     "       [--host HOST] [--database PATH] [--rows-per-commit N] [--read-ahead-from N]\n"
     "      Receives the rows waiting on the server into the destination company's folder\n"
     "      (drive root, SIS/FIRMA or MIRU/FIRMA, DESTINO<N>), as the import window does.\n"
     "      Configuration from the program's folder or --config; log-on keys of connection N\n"
     "      (ZELVO_PASSWORD, when set, gives the password); DadosImp.txt beside the program.\n"
     "      GROUP: CLIENTES FORNECED SIRBMOV SIPGMOV CTLANCAM COBRANCA ENTRADAS SAIDAS BANCOS.\n"
     "      --rows-per-commit: rows copied between two forced writes to disk and commits\n"
     "      of their marks (default: 1000, growing with the table to 10000; fewer hold\n"
     "      the server rows for less time).\n"
     "      --read-ahead-from: from this many rows waiting in a table, they are read on a\n"
     "      second connection while the rows before them are copied (default: 2000; 0:\n"
     "      never).\n"
     "      Exit status 1 when anything failed or the server refused a mark.")},
};

void printUsage(std::ostream& out) {
    out << zelvo::translate("zelvo-sync", "Usage: zelvo-sync VERB [OPTIONS]\n\nVerbs:\n");
    for (const Verb& verb : kVerbs) {
        out << "  " << zelvo::translate("zelvo-sync", verb.usage) << "\n";
    }
}

bool asksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef ZELVO_SYNC_L10N
    zelvo::l10n::installTranslations();
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printUsage(args.empty() ? std::cerr : std::cout);
        return args.empty() ? 2 : 0;
    }
    for (const Verb& verb : kVerbs) {
        if (args[0] != verb.name) continue;
        // "zelvo-sync export --help" answers like "zelvo-sync --help", for that verb.
        if (asksForHelp(args)) {
            std::cout << zelvo::translate("zelvo-sync", "Usage: zelvo-sync ")
                      << zelvo::translate("zelvo-sync", verb.usage) << "\n";
            return 0;
        }
        try {
            return verb.run(std::vector<std::string>(args.begin() + 1, args.end()));
        } catch (const zelvo::cli::UsageError& e) {
            std::cerr << "zelvo-sync " << verb.name << ": " << e.what() << "\n\n";
            printUsage(std::cerr);
            return 2;
        } catch (const std::exception& e) {
            std::cerr << "zelvo-sync " << verb.name << ": " << e.what() << "\n";
            // A run that stops keeps what it had done: records are marked on one side only
            // once the other side holds them, and an interrupted import is settled by the next.
            if (verb.name == "export" || verb.name == "import") {
                std::cerr << zelvo::translate("zelvo-sync",
                                              "Nothing is lost: correct the cause above and run "
                                              "the same command again; it carries on from where "
                                              "this run stopped.")
                          << "\n";
            }
            return 1;
        }
    }
    std::cerr << zelvo::fill(zelvo::translate("zelvo-sync", "zelvo-sync: unknown verb \"%1\""),
                             {args[0]})
              << "\n\n";
    printUsage(std::cerr);
    return 2;
}

// zelvo-xbase VERB ARGUMENTS: the table engine for users and tests. Output is UTF-8; errors go
// to standard error with a non-zero exit code.
#include <cstring>
#include <iostream>

#include "common/translation.h"
#ifdef ZELVO_XBASE_L10N
#include "l10n/install.h"
#endif
#include "verbs.h"

namespace {

// Takes the verbs from the registry, so a verb linked into the program is listed without a change
// here. The summaries are stored untranslated and are translated as they are printed.
void printUsage(std::ostream& out) {
    out << zelvo::translate("zelvo-xbase", "usage: zelvo-xbase VERB ARGUMENTS") << "\n\n";
    for (const auto* verb : zelvo::cli::verbs()) {
        out << "  zelvo-xbase " << verb->usage << "\n      "
            << zelvo::translate("zelvo-xbase", verb->summary) << "\n";
    }
    out << "\n"
        << zelvo::translate("zelvo-xbase", "TABLE is a .dbf path whose file name is matched "
                                           "without regard to case; index files are\nlooked up "
                                           "in the table's folder.")
        << "\n";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef ZELVO_XBASE_L10N
    // Must come before the first translated text, the usage included. The verbs are constructed
    // before main starts, which is why they hold only marked, untranslated texts.
    zelvo::l10n::installTranslations();
#endif
    using namespace zelvo::cli;
    // Testing argc first keeps argv[1] from being read when it is absent. Asking for help is a
    // success on standard output; giving no verb is a usage error on standard error.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
        printUsage(argc < 2 ? std::cerr : std::cout);
        return argc < 2 ? kExitUsage : kExitOk;
    }
    const std::string name = argv[1];
    const Verb* verb = nullptr;
    for (const auto* v : verbs()) {
        // Compares contents, since name is a std::string. The registry holds each name once, so at
        // most one verb matches.
        if (name == v->name) verb = v;
    }
    if (!verb) {
        std::cerr << zelvo::fill(zelvo::translate("zelvo-xbase", "zelvo-xbase: unknown verb '%1'"),
                                 {name})
                  << "\n";
        printUsage(std::cerr);
        return kExitUsage;
    }
    // Skips the program and the verb. argc is at least 2 here, so the range is valid and is empty
    // when nothing follows the verb.
    std::vector<std::string> args(argv + 2, argv + argc);
    try {
        int code = verb->run(args);
        std::cout.flush();
        return code;
    } catch (const UsageError& e) {
        // Handled ahead of std::exception, so that a wrong command line also gets the verb's usage
        // line and its own exit code.
        std::cerr << "zelvo-xbase " << verb->name << ": " << e.what() << "\n"
                  << zelvo::translate("zelvo-xbase", "usage:") << " zelvo-xbase " << verb->usage
                  << "\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        // Pushes out what the verb printed before it failed, so that it precedes the message when
        // both streams go to one place.
        std::cout.flush();
        std::cerr << "zelvo-xbase " << verb->name << ": " << e.what() << "\n";
        return kExitFailure;
    }
}

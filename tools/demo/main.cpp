// zelvo-demo: writes a demonstration installation (two company folders and a configuration
// file) for trying the synchroniser without the accounting program's data.
#include <charconv>
#include <cstring>
#include <iostream>
#include <string>

#include "common/error.h"
#include "data/catalogue.h"
#include "demo_installation.h"

namespace {

constexpr char kUsage[] =
    "usage: zelvo-demo --root DIR --config FILE --database PATH [--records N]\n"
    "  --root      drive root; SIS/FIRMA1 (origin) and SIS/FIRMA2 (destination) are made in it\n"
    "  --config    the configuration file to write (ZELVOsincronismo.ini beside the programs)\n"
    "  --database  the server database connection 1 opens (a file for the embedded engine)\n"
    "  --records   records per synchronised table in the origin folder (default 12)\n"
    "       zelvo-demo --index-files TABLE\n"
    "  prints the index files the program opens with a local table, one a line\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--index-files") == 0) {
        const zelvo::data::LocalTable* local = zelvo::data::findLocalTable(argv[2]);
        if (local == nullptr) {
            std::cerr << "zelvo-demo: " << argv[2] << " is not a local table of the program\n";
            return 1;
        }
        for (const std::string& file : local->indexFiles) std::cout << file << ".cdx\n";
        return 0;
    }
    zelvo::demo::DemoOptions options;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string name = argv[i];
            if (name == "--help" || name == "-h") {
                std::cout << kUsage;
                return 0;
            }
            if (i + 1 >= argc) throw std::invalid_argument(name + " needs a value");
            const std::string value = argv[++i];
            if (name == "--root") {
                options.root = value;
            } else if (name == "--config") {
                options.configFile = value;
            } else if (name == "--database") {
                options.database = value;
            } else if (name == "--records") {
                int n = 0;
                auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
                if (error != std::errc() || end != value.data() + value.size() || n < 1 ||
                    n > 100000)
                    throw std::invalid_argument("--records takes a number from 1 to 100000");
                options.records = n;
            } else {
                throw std::invalid_argument("unknown option " + name);
            }
        }
        if (options.root.empty() || options.configFile.empty() || options.database.empty())
            throw std::invalid_argument("--root, --config and --database are required");
    } catch (const std::invalid_argument& e) {
        std::cerr << "zelvo-demo: " << e.what() << "\n" << kUsage;
        return 2;
    }

    try {
        const zelvo::demo::DemoResult result = zelvo::demo::generateDemo(options);
        int pending = 0, sent = 0, changed = 0;
        for (const auto& [table, counts] : result.originCounts) {
            pending += counts.pending;
            sent += counts.sent;
            changed += counts.changed;
        }
        std::cout << "Origin company folder:      " << result.origin.string() << "\n"
                  << "Destination company folder: " << result.destination.string() << "\n"
                  << "Configuration file:         " << options.configFile.string() << "\n"
                  << result.originCounts.size() << " tables, " << options.records
                  << " records each: " << pending << " pending, " << sent << " already sent, "
                  << changed << " changed since sent.\n";
    } catch (const std::exception& e) {
        std::cerr << "zelvo-demo: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

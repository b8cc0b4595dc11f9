// Writes the index files the engine builds over the fixed table into a folder, as seeds for the
// index target: make_seeds <folder>.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/error.h"
#include "harness/harness.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : zelvo::fuzz::fixedTableIndexSeeds()) {
            std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
                return 1;
            }
            std::printf("%s (%zu bytes)\n", (folder / name).c_str(), bytes.size());
        }
    } catch (const zelvo::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

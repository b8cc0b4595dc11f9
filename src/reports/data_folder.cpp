#include "reports/data_folder.h"

#include <cstdlib>

#include "common/cp1252.h"
#include "common/error.h"
#include "xbase/folder.h"

namespace zelvo::reports {

std::filesystem::path driveRoot(const std::filesystem::path& programFolder) {
#ifdef _WIN32
    return std::filesystem::path(programFolder.native().substr(0, 3));
#else
    (void)programFolder;
    const char* root = std::getenv("ZELVO_DRIVE_ROOT");
    if (root && *root) return std::filesystem::path(root);
    return std::filesystem::path("/");
#endif
}

std::filesystem::path companyDataFolder(const std::filesystem::path& programFolder,
                                        std::string_view product, std::string_view suffix) {
    for (const char c : suffix) {
        if (c == '/' || c == '\\' || c == ':' || c == '\0') {
            throw Error("The company \"" + cp1252ToUtf8(suffix) +
                        "\" in the configuration file is not a folder suffix: it holds the "
                        "character '" +
                        std::string(c == '\0' ? "NUL" : std::string(1, c)) +
                        "'. Correct the company of the connection in the settings.");
        }
    }
    const std::string folderName = "FIRMA" + cp1252ToUtf8(suffix);
    return driveRoot(programFolder) / std::string(product) / folderName;
}

std::filesystem::path originDataFolder(const std::filesystem::path& programFolder,
                                       std::string_view suffix) {
    return companyDataFolder(programFolder, kSisProduct, suffix);
}

std::optional<std::string> findFile(const std::filesystem::path& folder, std::string_view name) {
    return xbase::diskFolder(folder)->find(name);
}

}  // namespace zelvo::reports

/*
 * Builds a company's data path from the program's folder and tests whether a folder holds a file.
 * companyFolder() checks the suffix before it asks driveRoot() for the start of the path, so a
 * refused suffix yields no path at all. Neither touches the disk; only the path form of hasFile()
 * does.
 */
#include "sync/data_folder.h"

#include <cstdlib>

#include "common/error.h"
#include "common/translation.h"

namespace zelvo::sync {

std::filesystem::path driveRoot(const std::filesystem::path& programFolder) {
#ifdef _WIN32
    std::string text = programFolder.string();
    // Expects an absolute path with a drive letter: a relative "data\x" would give "dat". A text
    // shorter than three characters is taken whole, without an exception.
    return std::filesystem::path(text.substr(0, 3));
#else
    (void)programFolder;
    const char* root = std::getenv("ZELVO_DRIVE_ROOT");
    // A variable set to an empty text counts as unset.
    if (root != nullptr && *root != '\0') return std::filesystem::path(root);
    return std::filesystem::path("/");
#endif
}

std::filesystem::path companyFolder(const std::filesystem::path& programFolder, Product product,
                                    std::string_view companySuffix) {
    for (char c : companySuffix) {
        if (c == '/' || c == '\\' || c == ':' || c == '\0') {
            throw Error(fill(translate("sync", "The company code \"%1\" in the configuration "
                                               "file holds a path character; correct the company "
                                               "code in the settings."),
                             {companySuffix}));
        }
    }
    // Found anywhere in the suffix, so "1..2" is refused too, though the loop above lets it
    // through.
    if (companySuffix.find("..") != std::string_view::npos) {
        throw Error(fill(translate("sync", "The company code \"%1\" in the configuration file "
                                           "is not a valid folder name; correct the company code "
                                           "in the settings."),
                         {companySuffix}));
    }
    const char* productFolder = product == Product::Tovali ? "SIS" : "MIRU";
    // The suffix is joined to "FIRMA" as text before the path is built; a further "/" would make
    // it a folder of its own.
    return driveRoot(programFolder) / productFolder / ("FIRMA" + std::string(companySuffix));
}

bool hasFile(const std::filesystem::path& folder, std::string_view fileName) {
    return hasFile(*xbase::diskFolder(folder), fileName);
}

bool hasFile(const xbase::Folder& folder, std::string_view fileName) {
    return folder.contains(fileName);
}

}  // namespace zelvo::sync

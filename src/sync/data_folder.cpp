#include "sync/data_folder.h"

#include <cstdlib>
#include <system_error>

#include "common/error.h"
#include "common/translation.h"

namespace zelvo::sync {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::filesystem::path driveRoot(const std::filesystem::path& programFolder) {
#ifdef _WIN32
    std::string text = programFolder.string();
    return std::filesystem::path(text.substr(0, 3));
#else
    (void)programFolder;
    const char* root = std::getenv("ZELVO_DRIVE_ROOT");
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
    if (companySuffix.find("..") != std::string_view::npos) {
        throw Error(fill(translate("sync", "The company code \"%1\" in the configuration file "
                                           "is not a valid folder name; correct the company code "
                                           "in the settings."),
                         {companySuffix}));
    }
    const char* productFolder = product == Product::Tovali ? "SIS" : "MIRU";
    return driveRoot(programFolder) / productFolder / ("FIRMA" + std::string(companySuffix));
}

bool hasFile(const std::filesystem::path& folder, std::string_view fileName) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return false;
    for (const auto& entry : it) {
        if (equalsIgnoringCase(entry.path().filename().string(), fileName)) {
            std::error_code typeError;
            if (entry.is_regular_file(typeError)) return true;
        }
    }
    return false;
}

}  // namespace zelvo::sync

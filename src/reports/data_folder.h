// Where a company's data folder lies: the drive root of the executable's folder, the product
// folder ("SIS\FIRMA", or "MIRU\FIRMA" for the second import product) and the company suffix
// from the configuration ("SIS\FIRMA" and suffix 12 give C:\SIS\FIRMA12).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::reports {

// The product folders a company folder can sit in.
inline constexpr char kSisProduct[] = "SIS";
inline constexpr char kMiruProduct[] = "MIRU";

// The drive root of the executable's folder. On Windows its first three characters ("C:\"); on
// other systems the folder named by the environment variable ZELVO_DRIVE_ROOT (a Wine drive_c,
// for example), else "/".
std::filesystem::path driveRoot(const std::filesystem::path& programFolder);

// drive root / product / "FIRMA" + suffix. The suffix is the configuration's Windows-1252 text.
// Throws zelvo::Error when the suffix holds a character that would take the path out of the
// product folder (a separator, a drive colon, a NUL): the configuration then has to be
// corrected.
std::filesystem::path companyDataFolder(const std::filesystem::path& programFolder,
                                        std::string_view product, std::string_view suffix);

// The origin company's folder, in the product folder "SIS".
std::filesystem::path originDataFolder(const std::filesystem::path& programFolder,
                                       std::string_view suffix);

// The stored name of the file `name` in `folder`, matched without regard to case; nullopt when
// absent. Throws zelvo::Error when the folder cannot be listed or two files match.
std::optional<std::string> findFile(const std::filesystem::path& folder, std::string_view name);

}  // namespace zelvo::reports

// Where a company's data folder lies: the drive root of the program's folder, a product
// folder ("SIS\FIRMA" or "MIRU\FIRMA") and the company suffix from the configuration.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "xbase/folder.h"

namespace zelvo::sync {

enum class Product { Tovali, Mirute };

// The drive root of the program's folder. On Windows its first three characters ("C:\"). On
// other systems the folder named by the environment variable ZELVO_DRIVE_ROOT (for example a
// Wine drive_c), else "/".
std::filesystem::path driveRoot(const std::filesystem::path& programFolder);

// The drive root, then "SIS/FIRMA" (TOVALI) or "MIRU/FIRMA" (MIRUTE) followed directly by the
// company suffix: suffix "12" gives <root>/SIS/FIRMA12.
//
// The suffix comes from the configuration file, so it is outside input: a suffix holding a path
// separator or "..", which would point the run at a folder outside the product's data folders,
// is refused with zelvo::Error.
std::filesystem::path companyFolder(const std::filesystem::path& programFolder, Product product,
                                    std::string_view companySuffix);

// Whether `folder` holds a file named `fileName`, matched without regard to case
// (CTLANCAM.dbf, ctlancam.DBF); false when the folder is missing. A folder of that name does not
// count. The first form looks on disk, the second in any xbase::Folder (one held in memory, too).
bool hasFile(const std::filesystem::path& folder, std::string_view fileName);
bool hasFile(const xbase::Folder& folder, std::string_view fileName);

}  // namespace zelvo::sync

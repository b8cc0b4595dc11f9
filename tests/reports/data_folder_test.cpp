// Where the company data folders lie and how their files are found.
#include "reports/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "../common/temp_folder.h"
#include "common/error.h"

namespace zelvo::reports {
namespace {

// Sets ZELVO_DRIVE_ROOT for one test and puts the old value back.
class DriveRoot {
  public:
    explicit DriveRoot(const char* value) {
        if (const char* old = std::getenv("ZELVO_DRIVE_ROOT")) old_ = old;
        if (value) {
            ::setenv("ZELVO_DRIVE_ROOT", value, 1);
        } else {
            ::unsetenv("ZELVO_DRIVE_ROOT");
        }
    }
    ~DriveRoot() {
        if (old_) {
            ::setenv("ZELVO_DRIVE_ROOT", old_->c_str(), 1);
        } else {
            ::unsetenv("ZELVO_DRIVE_ROOT");
        }
    }

  private:
    std::optional<std::string> old_;
};

struct FolderCase {
    const char* name;
    const char* driveRoot;  // null: unset
    const char* product;
    std::string suffix;
    std::filesystem::path folder;
};

class CompanyDataFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(CompanyDataFolder, IsDriveRootProductAndFirmaSuffix) {
    const FolderCase& c = GetParam();
    DriveRoot root(c.driveRoot);
    EXPECT_EQ(companyDataFolder("/opt/zelvo/bin", c.product, c.suffix), c.folder);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, CompanyDataFolder,
    ::testing::Values(
        FolderCase{"root_unset", nullptr, kSisProduct, "12", "/SIS/FIRMA12"},
        FolderCase{"root_empty_is_unset", "", kSisProduct, "12", "/SIS/FIRMA12"},
        FolderCase{"wine_drive", "/home/u/.wine/drive_c", kSisProduct, "01",
                   "/home/u/.wine/drive_c/SIS/FIRMA01"},
        FolderCase{"second_product", "/mnt/c", kMiruProduct, "7", "/mnt/c/MIRU/FIRMA7"},
        FolderCase{"no_suffix", "/mnt/c", kSisProduct, "", "/mnt/c/SIS/FIRMA"},
        FolderCase{"windows1252_suffix", "/mnt/c", kSisProduct, "S\xC3O", "/mnt/c/SIS/FIRMASÃO"},
        FolderCase{"dots_stay_in_the_name", "/mnt/c", kSisProduct, "..", "/mnt/c/SIS/FIRMA.."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompanyDataFolder, OriginIsInTheSisProduct) {
    DriveRoot root("/srv/c");
    EXPECT_EQ(originDataFolder("/srv/c/SIS", "12"), std::filesystem::path("/srv/c/SIS/FIRMA12"));
}

TEST(CompanyDataFolder, SuffixThatLeavesTheProductFolderIsRefused) {
    DriveRoot root("/mnt/c");
    for (const std::string& suffix :
         {std::string("12/../../etc"), std::string("..\\x"), std::string("C:"),
          std::string("1\0"
                      "2",
                      3)}) {
        EXPECT_THROW(companyDataFolder("/x", kSisProduct, suffix), Error) << suffix;
    }
}

TEST(FindFile, MatchesWithoutRegardToCase) {
    testing::TempFolder folder;
    testing::writeBytes(folder / "Cob2.DBF", "");
    EXPECT_EQ(findFile(folder.path(), "COB2.dbf"), std::optional<std::string>("Cob2.DBF"));
    EXPECT_EQ(findFile(folder.path(), "cob2.dbf"), std::optional<std::string>("Cob2.DBF"));
    EXPECT_EQ(findFile(folder.path(), "SIBOLETO.dbf"), std::nullopt);
    EXPECT_THROW(findFile(folder / "missing", "COB2.dbf"), Error);
}

}  // namespace
}  // namespace zelvo::reports

// Reading the run logs: encodings by byte-order mark, lines, and missing or unreadable files.
#include "reports/run_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../common/temp_folder.h"
#include "common/error.h"
#include "sync/run_log.h"

namespace zelvo::reports {
namespace {

using testing::TempFolder;
using testing::writeBytes;
using Lines = std::vector<std::string>;

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string text;  // UTF-8
};

class DecodeRunLog : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeRunLog, GivesTheTextInUtf8) {
    EXPECT_EQ(decodeRunLog(GetParam().bytes), GetParam().text);
}

const std::string kUtf16Le(
    "\xFF\xFE"
    "A\0\xE7\0\xAC\x20\x3D\xD8\x00\xDE",
    12);
const std::string kUtf16Be(
    "\xFE\xFF"
    "\0A\0\xE7\x20\xAC\xD8\x3D\xDE\x00",
    12);

INSTANTIATE_TEST_SUITE_P(
    Encodings, DecodeRunLog,
    ::testing::Values(
        DecodeCase{"windows1252", "Exporta\xE7\xE3o \x80 \x93ok\x94", "Exportação € “ok”"},
        DecodeCase{"utf8_without_mark_is_read_as_windows1252", "a\xC3\xA7", "aÃ§"},
        DecodeCase{"utf8_with_mark", "\xEF\xBB\xBFImporta\xC3\xA7\xC3\xA3o", "Importação"},
        DecodeCase{"utf8_mark_alone", "\xEF\xBB\xBF", ""},
        DecodeCase{"utf8_bad_byte_replaced",
                   "\xEF\xBB\xBF"
                   "a\xE7z",
                   "a\xEF\xBF\xBDz"},
        DecodeCase{"utf8_cut_sequence_at_end",
                   "\xEF\xBB\xBF"
                   "a\xE2\x82",
                   "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        DecodeCase{"utf16_little_endian", kUtf16Le, "Aç€\xF0\x9F\x98\x80"},
        DecodeCase{"utf16_big_endian", kUtf16Be, "Aç€\xF0\x9F\x98\x80"},
        DecodeCase{"utf16_line_break",
                   std::string("\xFF\xFE"
                               "a\0\r\0\n\0b\0",
                               10),
                   "a\r\nb"},
        DecodeCase{"utf16_lone_surrogate",
                   std::string("\xFF\xFE\x3D\xD8"
                               "b\0",
                               6),
                   "\xEF\xBF\xBD"
                   "b"},
        DecodeCase{"utf16_odd_last_byte",
                   std::string("\xFF\xFE"
                               "a\0b",
                               5),
                   "a\xEF\xBF\xBD"},
        DecodeCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct SplitCase {
    const char* name;
    std::string text;
    Lines lines;
};

class SplitLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, OneLinePerLineOfTheFile) {
    EXPECT_EQ(splitLines(GetParam().text), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, SplitLines,
    ::testing::Values(SplitCase{"empty", "", {}}, SplitCase{"no_break", "abc", {"abc"}},
                      SplitCase{"crlf_lf_and_cr", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                      SplitCase{"break_at_end_adds_no_line", "a\r\nb\r\n", {"a", "b"}},
                      SplitCase{"only_a_break", "\r\n", {""}},
                      SplitCase{"empty_line_kept", "a\n\nb", {"a", "", "b"}},
                      SplitCase{"lf_cr_is_two_breaks", "a\n\rb", {"a", "", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadRunLog, MissingFileGivesNothing) {
    TempFolder folder;
    EXPECT_EQ(readRunLog(folder.path(), sync::kExportLogName), std::nullopt);
    // A folder of that name is not a log.
    std::filesystem::create_directory(folder / sync::kImportLogName);
    EXPECT_EQ(readRunLog(folder.path(), sync::kImportLogName), std::nullopt);
}

TEST(ReadRunLog, ReadsTheNamedFileOfTheFolder) {
    TempFolder folder;
    writeBytes(folder / sync::kExportLogName, "Exporta\xE7\xE3o 01/02/2024\r\nClientes: 3\r\n");
    writeBytes(folder / sync::kImportLogName, "\xEF\xBB\xBFImporta\xC3\xA7\xC3\xA3o\n");
    EXPECT_EQ(readRunLog(folder.path(), sync::kExportLogName),
              Lines({"Exportação 01/02/2024", "Clientes: 3"}));
    EXPECT_EQ(readRunLog(folder.path(), sync::kImportLogName), Lines({"Importação"}));
}

TEST(ReadRunLog, EmptyFileGivesNoLines) {
    TempFolder folder;
    writeBytes(folder / sync::kImportLogName, "");
    EXPECT_EQ(readRunLog(folder.path(), sync::kImportLogName), Lines{});
}

TEST(ReadRunLog, LargeFileIsReadWhole) {
    TempFolder folder;
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += "linha " + std::to_string(i) + "\r\n";
    writeBytes(folder / sync::kExportLogName, bytes);
    const auto lines = readRunLog(folder.path(), sync::kExportLogName);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 20000u);
    EXPECT_EQ(lines->back(), "linha 19999");
}

TEST(ReadRunLog, UnreadableFileNamesTheFile) {
    TempFolder folder;
    // A link that points at itself exists as a name but cannot be opened, whoever runs this.
    std::filesystem::create_symlink(sync::kExportLogName, folder / sync::kExportLogName);
    try {
        readRunLog(folder.path(), sync::kExportLogName);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find((folder / sync::kExportLogName).string()),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace zelvo::reports

// Inputs that fuzzing produced or found faulty, replayed with the normal build: the seed corpus
// and the saved findings through the fuzz harnesses, and each finding through the API call at
// fault with the outcome the engine promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "harness/fixed_table.h"
#include "harness/harness.h"
#include "xbase/expression.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace zelvo::fuzz {
namespace {

namespace fs = std::filesystem;
using namespace zelvo::xbase;

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

fs::path findings(const std::string& target) {
    return fs::path(ZELVO_FIXTURES_DIR) / "fuzz" / target;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Target {
    const char* name;
    void (*run)(const std::uint8_t*, std::size_t);
};

const Target kTargets[] = {
    {"dbf_reader", runDbfReader},       {"fpt_reader", runFptReader},
    {"cdx_reader", runCdxReader},       {"expression_parser", runExpressionParser},
    {"config_reader", runConfigReader},
};

// Each harness catches zelvo::Error itself; anything else reaching here is a fault: a foreign
// exception out of the engine, or a broken promise the harness detected.
TEST(FuzzReplay, SeedsAndSavedFindingsRunWithNothingButCleanErrors) {
    for (const Target& target : kTargets) {
        const std::vector<fs::path> seeds = filesIn(fs::path(ZELVO_FUZZ_CORPUS_DIR) / target.name);
        EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << target.name;
        std::vector<fs::path> inputs = seeds;
        for (const fs::path& saved : filesIn(findings(target.name))) inputs.push_back(saved);
        for (const fs::path& input : inputs) {
            const std::vector<std::uint8_t> bytes = readBytes(input);
            try {
                target.run(bytes.data(), bytes.size());
            } catch (const std::exception& e) {
                ADD_FAILURE() << target.name << " on " << input << ": " << e.what();
            }
        }
    }
}

// A UNIQUE tag indexes the first record of each key. When the record holding a key takes another
// key, a record that still has the old one must take its place: otherwise the key vanishes from
// the tag (a SEEK on it fails) and the engine's own checker reports it missing.
TEST(FuzzFindings, UniqueTagKeepsAKeyWhoseHolderChanged) {
    FixedTable fixed;
    fixed.folder().add("FUZZ.CDX",
                       readBytes(findings("cdx_reader") / "unique-tag-loses-key-after-edit.cdx"));
    auto table = fixed.open(OpenMode::ReadWrite, {"FUZZ.CDX"});
    ASSERT_FALSE(table->indexes().empty());
    ASSERT_NE(table->indexes().front().file, nullptr) << table->indexes().front().openError;
    IndexFile& index = *table->indexes().front().file;
    ASSERT_EQ(index.check(table->recordScan()), std::vector<std::string>{});

    // The holder of a key that a later record shares.
    std::map<std::string, std::vector<std::uint32_t>> recordsByKey;
    table->scan([&](const Record& r) {
        if (auto key = index.keyFor("UNIQNAME", r)) recordsByKey[*key].push_back(r.recordNumber());
    });
    std::uint32_t holder = 0, heir = 0;
    std::string sharedKey;
    for (const IndexEntry& e : index.entries("UNIQNAME")) {
        const auto& records = recordsByKey[e.key];
        if (records.size() >= 2 && records.front() == e.record) {
            holder = e.record;
            heir = records[1];
            sharedKey = e.key;
            break;
        }
    }
    ASSERT_NE(holder, 0u) << "the saved index has no shared key in tag UNIQNAME";

    ASSERT_TRUE(table->goTo(holder));
    table->edit();
    table->fieldByName("L_NAME").setText("Outro nome");
    table->post();

    EXPECT_EQ(index.check(table->recordScan()), std::vector<std::string>{});
    const auto entries = index.entries("UNIQNAME");
    EXPECT_NE(std::find(entries.begin(), entries.end(), IndexEntry{sharedKey, heir}), entries.end())
        << "record " << heir << " should now hold the key " << sharedKey;
}

// A tag header keeps its expressions as NUL-terminated text. An expression holding a NUL byte
// (inside a quoted text) would be stored cut short, so the tag would declare one expression and
// hold the keys of another: building it must be refused before anything is written.
TEST(FuzzFindings, TagExpressionWithANulByteIsRefused) {
    const std::string saved = [] {
        auto b = readBytes(findings("expression_parser") / "nul-inside-a-for-condition.txt");
        return std::string(b.begin(), b.end());
    }();
    struct Case {
        const char* what;
        std::string key;
        std::string condition;
    };
    const Case cases[] = {
        {"the saved fuzz input as a FOR condition", "ID", saved},
        {"a NUL inside a quoted text of a FOR condition", "ID",
         std::string("L_NAME = 'Li\0ma'", 16)},
        {"a NUL inside a quoted text of a key", std::string("F_NAME + 'a\0b'", 14), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedTable fixed;
        auto table = fixed.open(OpenMode::ReadOnly);
        auto index = IndexFile::create(fixed.folder().create("EXPR.CDX"), table->fields());
        const std::vector<std::uint8_t> before = fixed.folder().store("EXPR.CDX")->bytes();
        EXPECT_THROW(
            index->createTag({"T", c.key, c.condition, false, false, false}, table->recordScan()),
            zelvo::Error);
        EXPECT_TRUE(fixed.folder().store("EXPR.CDX")->bytes() == before);
    }
}

// Numeric constants beyond the range of int, as width arguments: the width of the result must
// still bound every value the expression gives, as the index key length relies on it. (Before,
// the constant was converted to int with undefined behaviour.)
TEST(FuzzFindings, ConstantArgumentsBeyondIntKeepTheWidthTrue) {
    struct Case {
        const char* text;
        int width;  // what width() must give
    };
    const Case cases[] = {
        {"SUBSTR(F_NAME, 0333333333333333333333333333333333333, 3)", 0},
        {"SUBSTR(F_NAME, 20, 3)", 0},
        {"LEFT(F_NAME, 99999999999999999999)", 15},
        {"RIGHT(F_NAME, 99999999999999999999)", 15},
        {"LEFT(F_NAME, -99999999999999999999)", 0},
        {"PADR(F_NAME, -99999999999999999999)", 0},
        {"SUBSTR(F_NAME, 2, 99999999999999999999)", 14},
        {"SUBSTR(F_NAME, -99999999999999999999, 4)", 4},
        {"SUBSTR(F_NAME, 2, 34294967296)", 14},
        {"STR(ID, 99999999999)", 255},
        {"STR(ID, -99999999999)", 0},
        {"SPACE(-99999999999) + F_NAME", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Expression e(c.text, fixedTableFields(), Expression::Use::Index);
        ASSERT_EQ(e.type(), ExpressionType::Character);
        if (c.width >= 0) {
            EXPECT_EQ(e.width(), c.width);
        }
        for (const Record& r : fixedTableRecords()) {
            const std::size_t length = e.evaluate(r).text.size();
            if (length > static_cast<std::size_t>(std::max(e.width(), 0))) {
                ADD_FAILURE() << "record " << r.recordNumber() << " gives " << length
                              << " bytes, more than the width " << e.width();
                break;
            }
        }
    }
}

// The input that stopped a CI fuzz run: the count of SUBSTR() beyond int was converted to int
// while the constant call was folded. The whole input is not an expression (it goes on after the
// call), so it is refused cleanly; the call alone is sized and computed as FoxPro clamps it.
TEST(FuzzFindings, SubstrCountBeyondIntFromACiRun) {
    const std::vector<std::uint8_t> bytes =
        readBytes(findings("expression_parser") / "substr-count-beyond-int.txt");
    const std::string saved(bytes.begin(), bytes.end());
    for (auto use : {Expression::Use::Filter, Expression::Use::Index}) {
        EXPECT_THROW(Expression(saved, fixedTableFields(), use), zelvo::Error);
    }
    const std::string call = saved.substr(0, saved.find(')') + 1);
    ASSERT_EQ(call, "SUBSTR(F_NAME, 2, 34294967296)");
    Expression e(call, fixedTableFields(), Expression::Use::Index);
    EXPECT_EQ(e.width(), 14);
    Expression whole("F_NAME", fixedTableFields(), Expression::Use::Index);
    for (const Record& r : fixedTableRecords()) {
        const std::string name = whole.evaluate(r).text;
        EXPECT_EQ(e.evaluate(r).text, name.size() < 2 ? std::string() : name.substr(1));
    }
}

// A count, position or length that is not a number at all (infinity minus infinity) has no
// whole value: refused with the expression named, whether constant or computed per record.
TEST(FuzzFindings, ArgumentsThatAreNotNumbersAreRefused) {
    const std::string nan = "(10^400 - 10^400)";
    const std::string nanOfRecord = "(ID * 10^400 - ID * 10^400)";
    const std::string cases[] = {
        "LEFT(F_NAME, " + nan + ")",
        "SUBSTR(F_NAME, " + nan + ", 2)",
        "SUBSTR(F_NAME, 1, " + nan + ")",
        "PADR(F_NAME, " + nan + ")",
        "SPACE(" + nan + ")",
        "STR(ID, 10, " + nan + ")",
        "ROUND(ID, " + nan + ")",
        "RIGHT(F_NAME, " + nanOfRecord + ")",
        "CHR(" + nanOfRecord + ")",
        "BINTOC(" + nanOfRecord + ")",
        "REPLICATE('a', " + nanOfRecord + ")",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        try {
            Expression e(text, fixedTableFields(), Expression::Use::Filter);
            // Record 1 has a non-zero ID, so the per-record forms compute NaN there.
            EXPECT_THROW(e.evaluate(fixedTableRecords().front()), zelvo::Error);
        } catch (const zelvo::Error& error) {
            EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << error.what();
        }
    }
}

// Texts longer than FoxPro can hold are refused before they are built, in filters too.
TEST(FuzzFindings, TextsBeyondTheLongestAreRefusedBeforeTheyAreBuilt) {
    const char* const cases[] = {
        "REPLICATE(F_NAME, 2000000) = 'x'",
        "PADR(F_NAME, 99999999) = 'x'",
        "PADR(F_NAME, 16777185) = 'x'",
        "SPACE(16777185) = ' '",
        "REPLICATE(SPACE(1000000), 1000000) = ' '",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(
            {
                Expression e(text, fixedTableFields(), Expression::Use::Filter);
                e.evaluate(fixedTableRecords().front());
            },
            zelvo::Error);
    }
    // The longest text itself is still built.
    Expression longest("SPACE(16777184)", fixedTableFields(), Expression::Use::Filter);
    EXPECT_EQ(longest.evaluate(fixedTableRecords().front()).text.size(), 16777184u);
}

// $ with a long left side is searched in linear time (megabytes of 'a' against 'a...ab' would
// otherwise take hours); it must still find exactly what a plain search finds.
TEST(FuzzFindings, ContainsWithLongTextsFindsWhatAPlainSearchFinds) {
    struct Case {
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {"REPLICATE('a', 100) + 'b' $ REPLICATE('a', 300)", false},
        {"REPLICATE('a', 100) + 'b' $ REPLICATE('a', 300) + 'b'", true},
        {"'b' + REPLICATE('a', 100) $ REPLICATE('a', 300)", false},
        {"REPLICATE('ab', 50) + 'b' $ REPLICATE('ab', 300)", false},
        {"'b' + REPLICATE('ab', 50) $ REPLICATE('ab', 300)", true},
        {"REPLICATE('ab', 50) $ 'x' + REPLICATE('ab', 300)", true},
        {"REPLICATE('aab', 40) $ REPLICATE('ab', 60) + REPLICATE('aab', 40)", true},
        {"REPLICATE('aab', 40) + 'a' $ REPLICATE('aab', 40)", false},
        {"REPLICATE('a', 100) + 'b' $ REPLICATE('a', 4000000)", false},
        {"REPLICATE('a', 100) + 'b' $ F_NAME", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Expression e(c.text, fixedTableFields(), Expression::Use::Filter);
        EXPECT_EQ(e.test(fixedTableRecords().front()), c.found);
    }
}

// Date arithmetic that leaves the range of day numbers must be refused, not converted to a day
// number with undefined behaviour (which gives some arbitrary date).
TEST(FuzzFindings, DateArithmeticBeyondTheDayRangeIsRefused) {
    const char* const cases[] = {
        "{^2024-01-01} + 99999999999999999999",
        "99999999999999999999 + {^2024-01-01}",
        "{^2024-01-01} - 99999999999999999999",
        "{^2024-01-01} + 2147483647",
        "DTOS({^2024-01-01} - 2147483647 - 2147483647)",
        "YEAR({^2024-01-01} + 2000000000)",
        "DTOS({^2024-01-01} + 2000000000)",
        "{^9999-12-31} + 1",
        "{^0001-01-01} - 1",
        "{} + 1",
        "DTOS({^4294969296-01-01})",
        "{^2024-01-01} + (10^400 - 10^400)",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(
            {
                Expression e(text, fixedTableFields(), Expression::Use::Index);
                e.evaluate(fixedTableRecords().front());
            },
            zelvo::Error);
    }
}

// Widths that do not fit an int must not wrap around: a wrapped width can make a key expression
// of billions of bytes pass for a 10-byte key. Such an expression has no usable width.
TEST(FuzzFindings, WidthsBeyondIntAreNotWrapped) {
    // None of them is constant, so none is computed while it is parsed.
    const char* const cases[] = {
        "REPLICATE(PADR(F_NAME, 65536), 65536) + PADR(F_NAME, 10)",
        "PADR(F_NAME, 2147483647) + PADR(L_NAME, 2147483647)",
        "REPLICATE(PADR(F_NAME, 100000), 100000)",
        "REPLICATE('abc', 2147483647)",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            Expression e(text, fixedTableFields(), Expression::Use::Index);
            EXPECT_EQ(e.width(), -1);
        } catch (const zelvo::Error&) {
            // Refusing the expression outright is sound too.
        }
    }
}

// An index file is outside input. A key expression whose constant part would take a terabyte to
// compute must be refused (the tag opens as one that cannot be kept current), not computed while
// the file is opened.
TEST(FuzzFindings, IndexKeyExpressionThatFoldsToAHugeTextIsRefused) {
    FixedTable fixed;
    fixed.folder().add(
        "FUZZ.CDX", readBytes(findings("cdx_reader") / "key-expression-folds-to-a-terabyte.cdx"));
    auto table = fixed.open(OpenMode::ReadOnly);
    try {
        auto index =
            IndexFile::open(fixed.folder().open("FUZZ.CDX", OpenMode::ReadOnly), table->fields());
        bool found = false;
        for (const TagInfo& tag : index->tags()) {
            if (tag.keyExpression.rfind("REPLICATE", 0) != 0) continue;
            found = true;
            EXPECT_FALSE(tag.maintainable);
        }
        EXPECT_TRUE(found);
    } catch (const zelvo::Error&) {
        // Refusing the whole file is sound too.
    }
}

}  // namespace
}  // namespace zelvo::fuzz

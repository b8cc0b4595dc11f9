// zelvo-xbase as users and scripts run it: what each verb prints, its exit code, and that
// append and index leave tables that check accepts while damaged ones are reported.
#include <gtest/gtest.h>

#include <cstring>

#include "xbase/table.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

// Standard output and standard error stay apart so that a test can demand an empty output from a
// run that fails, and look for the message on the error side alone.
struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Run in English unless told otherwise: the checks below read the tool's English texts.
ToolRun tool(const std::string& arguments, const fs::path& scratch,
             const std::string& locale = "en_US.UTF-8") {
    // Each call truncates the same stderr.txt, so the text is read back before another run in this
    // folder can replace it.
    const fs::path err = scratch / "stderr.txt";
    // LC_ALL outranks LANG and the other LC_ variables, so the language does not depend on who
    // runs the tests. The arguments go into the shell line as they stand, which lets a case hold
    // several words; a path among them must already be quoted with q().
    CommandResult r = run("LC_ALL=" + locale + " " + shellQuote(ZELVO_XBASE_TOOL) + " " +
                          arguments + " 2>" + shellQuote(err.string()));
    return {r.exitCode, r.output, readBytes(err)};
}

// Makes the path one shell word, so that a blank or an apostrophe in the temporary folder's name
// cannot split the command.
std::string q(const fs::path& p) {
    return shellQuote(p.string());
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each expected piece is looked for on its own, so the order of the pieces and whatever else info
// prints are left open. Only a piece with a newline in it ties two neighbouring lines together,
// such as a tag and its key.
TEST(ToolXbase, InfoShowsHeaderFieldsAndTags) {
    TempDir dir;
    struct Case {
        const char* locale;
        std::vector<const char*> lines;
    };
    // The longest Portuguese label has 16 characters but 18 bytes in UTF-8. The 6 characters of
    // "versão" therefore need 11 blanks to reach the value column; padding counted in bytes would
    // miss it.
    const Case cases[] = {
        {"en_US.UTF-8",
         {"version     0x31 Visual FoxPro with autoincrement", "records     9 (header says 9)",
          "flags       0x03 (structural index, memo file)",
          "EMPLOYEEID I    4   0  binary  autoincrement next 10 step 1",
          "index       employees.cdx (structural)", "  tag LASTNAME\n    key UPPER(lastname)",
          "ascending, candidate, collation MACHINE, key length 4"}},
        // The labels line up by characters: "página de código" is the longest.
        {"pt_BR.UTF-8",
         {"versão           0x31 Visual FoxPro com autoincremento",
          "registros        9 (o cabeçalho diz 9)",
          "indicadores      0x03 (índice estrutural, arquivo de memorandos)",
          "página de código 0x03 Windows-1252",
          "EMPLOYEEID I    4   0  binário  autoincremento: próximo 10, passo 1",
          "índice           employees.cdx (estrutural)", "  tag LASTNAME\n    chave UPPER(lastname)",
          "crescente, candidata, ordenação MACHINE, tamanho da chave 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The temporary folder only holds stderr.txt here; the table is read where it lies among
        // the samples.
        auto r = tool("info " + q(fixtures() / "vfp-northwind" / "EMPLOYEES.DBF"), dir.path(),
                      c.locale);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const char* line : c.lines) EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    }
}

TEST(ToolXbase, DumpPrintsLiveRecordsAsCsvInUtf8) {
    TempDir dir;
    // The bytes of region.dbf are altered below, so the test works on a copy and the shared
    // samples stay as they are.
    copyFixtures("vfp-northwind", dir.path());
    // Record 2 deleted; record 3 with Windows-1252 text and a comma.
    std::string bytes = readBytes(dir.path() / "region.dbf");
    // The header takes 360 bytes and a record 55: one for the deletion flag, 4 for REGIONID and 50
    // for REGIONDESC. Record 2 thus starts at 360 + 55 = 415, and an asterisk in its first byte
    // marks it deleted.
    bytes[360 + 55] = '*';
    std::string desc = "S\xE3o, \"Norte\"";
    // Record 3 starts at 360 + 2 * 55 = 470, and 5 more bytes step over its flag and REGIONID to
    // the text at 475. Replacing exactly as many bytes as desc has keeps the file's length, so
    // record 4 stays in place.
    bytes.replace(360 + 2 * 55 + 5, desc.size(), desc);
    writeBytes(dir.path() / "region.dbf", bytes);
    // The file was written as region.dbf: the tool has to find it although the case of the name
    // differs.
    auto r = tool("dump " + q(dir.path() / "Region.dbf"), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The ids keep the gap that record 2 leaves. Byte E3 comes out as the UTF-8 pair C3 A3, and
    // the comma and quotes in the text force a quoted cell with its inner quotes doubled.
    EXPECT_EQ(r.out,
              "REGIONID,REGIONDESC\n1,Eastern\n3,\"S\xC3\xA3o, \"\"Norte\"\"\"\n4,Southern\n");

    r = tool("dump " + q(dir.path() / "orders.dbf") + " --fields orderdate,FREIGHT,shipregion",
             dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The inner find stops at the end of the heading and the outer one at the end of the first
    // record, so just these two lines are compared, without the last newline. The empty SHIPREGION
    // leaves the trailing comma.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1)),
              "ORDERDATE,FREIGHT,SHIPREGION\n04/07/1996,32.3800,");
}

TEST(ToolXbase, AppendKeepsTheIndexesCurrentAndChecksEveryRowFirst) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    // The input gathers what a spreadsheet may export: a byte order mark, CRLF line ends, headings
    // in mixed case and doubled quotes. Dates are day first, and 29/02/2024 is valid since 2024 is
    // a leap year. ORDERID is left out so that the table has to number the rows itself.
    writeBytes(dir.path() / "new.csv",
               "\xEF\xBB\xBF"
               "customerid,EMPLOYEEID,OrderDate,FREIGHT,SHIPNAME\r\n"
               "ANATR,3,01/02/2024,12.5,\"S\xC3\xA3o Jo\xC3\xA3o, \"\"Loja\"\"\"\r\n"
               "QUICK,4,29/02/2024,-0.25,Second\r\n");
    auto r = tool("append " + q(dir.path() / "ORDERS.DBF") + " --csv " + q(dir.path() / "new.csv"),
                  dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "appended 2 records to orders.dbf\n");
    {
        // The block ends the life of this Table before the tool opens the same file again.
        auto t = Table::openIn(dir.path(), "orders");
        // Records are numbered from 1 and the sample holds 830 orders, so the two new rows are 831
        // and 832.
        Record rec = t->readRecord(831);
        EXPECT_EQ(rec.text(rec.fieldIndex("SHIPNAME")), "S\xE3o Jo\xE3o, \"Loja\"");
        EXPECT_EQ(rec.text(rec.fieldIndex("ORDERID")), "11078") << "autoincrement";
        EXPECT_EQ(rec.text(rec.fieldIndex("ORDERDATE")), "01/02/2024");
        EXPECT_EQ(t->readRecord(832).text(rec.fieldIndex("FREIGHT")), "-0.2500");
    }
    // No index file is named, so this answer covers the table and its structural index, which must
    // now hold the keys of both new rows.
    r = tool("check " + q(dir.path() / "orders.dbf"), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n");

    // A bad value anywhere adds nothing.
    const std::string before = readBytes(dir.path() / "orders.dbf");
    struct Bad {
        const char* csv;
        const char* message;
    };
    // In the first case row 1 is good by itself, and it must still not be kept once row 2 names a
    // 31st of February. In the last one the euro sign does have a Windows-1252 byte, 80 in
    // hexadecimal, so the character after it is what has to be refused.
    const Bad bads[] = {
        {"CUSTOMERID,ORDERDATE\nAAAAA,01/01/2024\nBBBBB,31/02/2024\n", "record 2"},
        {"CUSTOMERID,NOSUCH\nAAAAA,1\n", "NOSUCH"},
        {"CUSTOMERID\nTOOLONG\n", "CUSTOMERID"},
        {"CUSTOMERID,FREIGHT\nAAAAA\n", "1 values for 2 columns"},
        {"CUSTOMERID\n\"AAAAA\n", "never closed"},
        {"CUSTOMERID\n\xE2\x82\xAC\xE2\x98\x83\n", "Windows-1252"},  // a snowman has no byte
    };
    for (const auto& bad : bads) {
        SCOPED_TRACE(bad.csv);
        writeBytes(dir.path() / "bad.csv", bad.csv);
        r = tool("append " + q(dir.path() / "orders.dbf") + " --csv " + q(dir.path() / "bad.csv"),
                 dir.path());
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_TRUE(contains(r.err, bad.message)) << r.err;
        // Comparing the whole file also catches a header that was touched, such as a raised record
        // count, and not just added rows.
        EXPECT_EQ(readBytes(dir.path() / "orders.dbf"), before);
    }
}

TEST(ToolXbase, CheckAcceptsTheSamplesAndReportsTheInconsistentOnes) {
    TempDir dir;
    const char* good[] = {"employees", "orders",   "orderdetails", "products",
                          "region",    "shippers", "suppliers",    "territories"};
    for (const char* t : good) {
        auto r = tool("check " + q(fixtures() / "vfp-northwind" / (std::string(t) + ".dbf")),
                      dir.path());
        EXPECT_EQ(r.exitCode, 0) << t << ": " << r.out << r.err;
        EXPECT_EQ(r.out, "ok\n") << t;
    }
    for (const char* t : {"customers", "categories"}) {
        auto r =
            tool("check " + q(fixtures() / "northwind-inconsistent" / (std::string(t) + ".dbf")),
                 dir.path());
        // Exit code 1 means that check ran and found something wrong; wrong use gives 2 and a
        // failed operation 3.
        EXPECT_EQ(r.exitCode, 1) << t << ": " << r.out << r.err;
        EXPECT_FALSE(contains(r.out, "ok\n")) << t;
        // The report has to name the key concerned, so that a failure for some other reason does
        // not pass.
        EXPECT_TRUE(contains(r.out, std::string(t) == "customers" ? "CUSTOMERID" : "CATEGORYID"))
            << r.out;
    }
    // A header that counts more records than the file holds is reported too.
    copyFixtures("vfp-northwind", dir.path());
    std::string bytes = readBytes(dir.path() / "region.dbf");
    // The record count is stored at offset 4 with its low byte first. The sample has 4 records, so
    // changing this one byte makes the header claim 7.
    bytes[4] = 7;
    writeBytes(dir.path() / "region.dbf", bytes);
    auto r = tool("check " + q(dir.path() / "region.dbf"), dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "counts 7 records")) << r.out;
}

TEST(ToolXbase, IndexCreatesATagAndReindexRebuildsIt) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    const fs::path table = dir.path() / "products.dbf";
    // The key and the condition need their double quotes: without them the shell would take the
    // parentheses as syntax and the > as a redirection to a file named 20.
    auto r = tool("index " + q(table) +
                      " EXTRA.CDX BYNAME \"UPPER(productname)\" --for "
                      "\"unitprice > 20\" --descending",
                  dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "BYNAME")) << r.out;
    r = tool("info " + q(table) + " --index extra.cdx", dir.path());
    EXPECT_TRUE(contains(r.out,
                         "tag BYNAME\n    key UPPER(productname)\n    for unitprice > 20\n"
                         "    descending"))
        << r.out;

    // Appends through the tool keep the named index current; check confirms it.
    writeBytes(dir.path() / "p.csv", "PRODUCTNAM,UNITPRICE\nAlpha,25\nBeta,5\n");
    // Alpha at 25 meets the tag's condition and Beta at 5 does not, so the tag gains one key for
    // two rows. PRODUCTNAM is cut to the ten characters that a DBF field name can hold.
    r = tool("append " + q(table) + " --csv " + q(dir.path() / "p.csv") + " --index extra",
             dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = tool("check " + q(table) + " extra.cdx", dir.path());
    EXPECT_EQ(r.out, "ok\n") << r.err;

    // An append that does not name the index leaves it stale, and check says so.
    writeBytes(dir.path() / "p2.csv", "PRODUCTNAM,UNITPRICE\nGamma,99\n");
    // The price of 99 matters: the row meets the condition and its key is missing from BYNAME.
    // With a price of 20 or less the tag would still be right and check would have nothing to say.
    r = tool("append " + q(table) + " --csv " + q(dir.path() / "p2.csv"), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = tool("check " + q(table) + " extra.cdx", dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.out, "BYNAME")) << r.out;

    // Named files are rebuilt; the structural one when none is named.
    r = tool("reindex " + q(table) + " EXTRA", dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "rebuilt 1 tags of EXTRA.CDX\n");
    r = tool("check " + q(table) + " extra.cdx", dir.path());
    EXPECT_EQ(r.out, "ok\n");
    r = tool("reindex " + q(table), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "rebuilt 4 tags of products.cdx\n");
    r = tool("check " + q(table), dir.path());
    EXPECT_EQ(r.out, "ok\n");
}

// A FoxPro 2.x-style table (0x03) that a Clipper-family program made with its own types:
// integers of four and two bytes, an autoincrement and a timestamp. Every reading verb reads
// it; a write is refused naming the field, since FoxPro could not read the result.
TEST(ToolXbase, ForeignFieldTypesAreReadAndWritesRefused) {
    TempDir dir;
    struct F {
        const char* name;
        char type;
        int length;
    };
    const F fields[] = {{"NOME", 'C', 10}, {"QTD", 'I', 4}, {"SEQ", '+', 4}, {"TS", '@', 8},
                        {"PEQ", 'I', 2}};
    std::string b(32, '\0');
    b[0] = 0x03;
    b[4] = 1;
    // One 32-byte header, five 32-byte field descriptors and the closing 0D make 193 bytes. A
    // record takes 29: the deletion flag and fields of 10, 4, 4, 8 and 2 bytes.
    const int headerLength = 32 + 5 * 32 + 1, recordLength = 1 + 10 + 4 + 4 + 8 + 2;
    b[8] = char(headerLength & 0xFF);
    b[9] = char(headerLength >> 8);
    b[10] = char(recordLength);
    // Byte 29 names the code page; 03 is Windows-1252, which lets the name in the record be read
    // as text with an accent.
    b[29] = 0x03;
    for (const F& f : fields) {
        // In a descriptor the name starts at 0 and is filled up with zeros, the type letter stands
        // at 11 and the length at 16.
        std::string d(32, '\0');
        d.replace(0, std::strlen(f.name), f.name);
        d[11] = f.type;
        d[16] = char(f.length);
        b += d;
    }
    b += '\x0D';
    // Gives the low n bytes of v, lowest first: 300 in two bytes is 2C 01. n must not exceed 4,
    // the size of v.
    auto le = [](std::uint32_t v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += char(v >> (8 * i));
        return out;
    };
    // The leading blank is the deletion flag of a live record; the other 10 characters fill NOME.
    b += std::string(" Jo\xE3o      ").substr(0, 11);
    // A timestamp is a Julian day number and the milliseconds since midnight: 2451545 is
    // 01/01/2000, and 3723000 is 3600 + 120 + 3 seconds, or 01:02:03. The -5 shows that the
    // integer is read with its sign, and 300 that both bytes of the short one count.
    b += le(std::uint32_t(-5), 4) + le(7, 4) + le(2451545, 4) + le(3723000, 4) + le(300, 2);
    b += '\x1A';
    writeBytes(dir.path() / "T.dbf", b);

    auto r = tool("info " + q(dir.path() / "T.dbf"), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "QTD        I    4")) << r.out;
    r = tool("dump " + q(dir.path() / "T.dbf"), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "NOME,QTD,SEQ,TS,PEQ\nJo\xC3\xA3o,-5,7,01/01/2000 01:02:03,300\n");
    r = tool("check " + q(dir.path() / "T.dbf"), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // sql takes the folder and finds T.dbf under the name t. The condition selects the row only if
    // QTD is read as a signed number.
    r = tool("sql " + q(dir.path()) + " \"select qtd, seq, ts, peq from t where qtd < 0\"",
             dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "-5,7,01/01/2000 01:02:03,300")) << r.out;

    writeBytes(dir.path() / "new.csv", "NOME\nAna\n");
    // The CSV fills NOME alone, a plain text field: the refusal depends on the table's fields and
    // not on the columns given.
    r = tool("append " + q(dir.path() / "T.dbf") + " --csv " + q(dir.path() / "new.csv"),
             dir.path());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(contains(r.err, "QTD") && contains(r.err, "FoxPro")) << r.err;
    EXPECT_EQ(readBytes(dir.path() / "T.dbf"), b);
}

// The smaller points of the tool, one row each: check of a database container reads its .dcx;
// a one-column CSV row holding nothing is that column's empty value; an append the index
// refuses part-way adds nothing at all.
TEST(ToolXbase, ContainerCheckEmptyOneColumnRowsAndAllOrNothingAppends) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    auto r = tool("check " + q(dir.path() / "northwind.dbc"), dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n");

    // region: REGIONID is the candidate key; REGIONDESC alone in a one-column CSV.
    const std::uint32_t before = Table::openIn(dir.path(), "region")->recordCount();
    // The blank line between Norte and Sul is a row of its own, which is why three records are
    // expected.
    writeBytes(dir.path() / "one.csv", "REGIONDESC\nNorte\n\nSul\n");
    r = tool("append " + q(dir.path() / "region.dbf") + " --csv " + q(dir.path() / "one.csv"),
             dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "appended 3 records to region.dbf\n");
    {
        auto t = Table::openIn(dir.path(), "region");
        ASSERT_EQ(t->recordCount(), before + 3);
        // The new rows are before + 1 to before + 3, so the blank one is the middle. Fields count
        // from 0, which makes REGIONDESC number 1.
        EXPECT_EQ(t->readRecord(before + 2).text(1), "");
    }

    // The second row repeats a key the first one takes: neither is added.
    const std::string dbf = readBytes(dir.path() / "region.dbf");
    const std::string cdx = readBytes(dir.path() / "region.cdx");
    writeBytes(dir.path() / "dup.csv", "REGIONID,REGIONDESC\n90,A\n90,B\n");
    r = tool("append " + q(dir.path() / "region.dbf") + " --csv " + q(dir.path() / "dup.csv"),
             dir.path());
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "No record was appended")) << r.err;
    // Both files must match byte for byte, since the first row could be written with its key
    // before the second is refused. Comparing inside EXPECT_TRUE keeps binary contents out of a
    // failure's output.
    EXPECT_TRUE(readBytes(dir.path() / "region.dbf") == dbf);
    EXPECT_TRUE(readBytes(dir.path() / "region.cdx") == cdx);
    r = tool("check " + q(dir.path() / "region.dbf"), dir.path());
    EXPECT_EQ(r.out, "ok\n") << r.err;
}

TEST(ToolXbase, WrongUseExitsWithUsageAndFailuresWithAMessage) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    struct Case {
        std::string arguments;
        int exitCode;
        const char* message;
    };
    // Code 2 is for a command that is wrong as typed, such as an unknown verb or a missing option;
    // code 3 is for one that is well formed but meets a missing table or field.
    const Case cases[] = {
        {"", 2, "usage"},
        {"frobnicate x.dbf", 2, "unknown verb"},
        {"dump", 2, "name one table"},
        {"dump " + q(dir.path() / "region.dbf") + " --colour red", 2, "unknown option"},
        {"append " + q(dir.path() / "region.dbf"), 2, "--csv"},
        {"dump " + q(dir.path() / "nothere.dbf"), 3, "nothere.dbf"},
        {"dump " + q(dir.path() / "region.dbf") + " --fields NOPE", 3, "NOPE"},
        {"check " + q(dir.path() / "region.dbf") + " /elsewhere/x.cdx", 2, "table's folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto r = tool(c.arguments, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        // Nothing may reach standard output on a failure, or a script that redirects dump to a
        // file would take the message for data.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// The tool speaks the user's language: Brazilian Portuguese, English when the locale asks for
// it; the usage, the tool's own refusals and the engine's messages alike.
TEST(ToolXbase, SpeaksTheLanguageOfTheLocale) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    writeBytes(dir.path() / "dup.csv", "REGIONID,REGIONDESC\n90,A\n90,B\n");
    struct Case {
        std::string arguments;
        const char* portuguese;
        const char* english;
    };
    const Case cases[] = {
        {"frobnicate x.dbf", "verbo desconhecido 'frobnicate'", "unknown verb 'frobnicate'"},
        {"dump", "indique uma tabela\nuso: zelvo-xbase dump", "name one table\nusage: zelvo-xbase"},
        {"dump " + q(dir.path() / "nothere.dbf"), "não foi encontrada", "was not found"},
        {"append " + q(dir.path() / "region.dbf") + " --csv " + q(dir.path() / "dup.csv"),
         "Nenhum registro foi acrescentado", "No record was appended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Both runs use the same folder. The refused append leaves region.dbf as it was, so the
        // second language meets the same table as the first.
        const auto portuguese = tool(c.arguments, dir.path(), "pt_BR.UTF-8");
        EXPECT_TRUE(contains(portuguese.err, c.portuguese)) << portuguese.err;
        // Looking for the Portuguese text alone would let a message that is printed in both
        // languages pass.
        EXPECT_FALSE(contains(portuguese.err, c.english)) << portuguese.err;
        const auto english = tool(c.arguments, dir.path(), "en_US.UTF-8");
        EXPECT_TRUE(contains(english.err, c.english)) << english.err;
    }
}

}  // namespace
}  // namespace zelvo::xbase

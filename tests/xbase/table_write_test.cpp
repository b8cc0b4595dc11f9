// Writing tables: every field type through insert and edit, closed and reopened; edits that
// touch only the fields set (memo pointers included); the append protocol's bytes (record,
// end mark, header count and date, autoincrement counters); python3-dbf reading what we wrote
// and us reading what it wrote; writes refused before any byte when a table cannot take them.
#include <gtest/gtest.h>

#include <cstring>

#include "common/dates.h"
#include "xbase/errors.h"
#include "xbase/table.h"
#include "xbase/table_create.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

// Builds one table description holding every field type the format can store. The tests lean on
// the field order: NAME and AMOUNT must stay fields 0 and 1, since the edit test finds their bytes
// by position.
TableSpec everyType(TableFormat format) {
    TableSpec tableSpec;
    tableSpec.format = format;
    tableSpec.fields = {
        {"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}, {"QTY", 'N', 5, 0}, {"RATE", 'F', 10, 3},
        {"DAY", 'D'},      {"OK", 'L'},           {"NOTES", 'M'},
    };
    // FoxPro 2.x tables get the seven common fields only, so cases naming the fields below may run
    // on Visual FoxPro tables alone.
    if (format == TableFormat::VisualFoxPro) {
        tableSpec.fields.push_back({"COUNT", 'I'});
        tableSpec.fields.push_back({"RATIO", 'B', 0, 2});
        tableSpec.fields.push_back({"PRICE", 'Y'});
        tableSpec.fields.push_back({"STAMP", 'T'});
        // The one field that takes a null. It has to stay last, because the python3-dbf test drops
        // it with pop_back.
        tableSpec.fields.push_back({"MAYBE", 'C', 5, 0, true});
    }
    return tableSpec;
}

// Chooses which setter of Field apply() calls, so that the conversion from each input kind is
// tested and not just the text one.
enum class Setter { Text, Integer, Date, Null };

// One write to one field of an otherwise blank record. The input is kept as text for each setter
// so that the cases fit in plain tables; apply() converts it.
struct WriteCase {
    const char* field;
    Setter setter;
    const char* input;     // text, integer or dd/MM/yyyy
    const char* expected;  // text read back after reopening; nullptr: the write is refused
};

// Cases for the fields both formats have. AMOUNT is 8 wide with 2 decimals, so 99999.99 fills it
// exactly, while 100000 would need the 9 characters of 100000.00 and is refused. Excess decimals
// are rounded, halves away from zero: -0.125 gives -0.13, and 2.5 in QTY gives 3. Dates may come
// in as dd/MM/yyyy or yyyy-MM-dd and read back as dd/MM/yyyy.
const WriteCase kCommonCases[] = {
    {"NAME", Setter::Text, "Jo\xE3o", "Jo\xE3o"},  // Windows-1252 bytes kept
    {"NAME", Setter::Text, "  lead", "  lead"},
    {"NAME", Setter::Text, "0123456789", "0123456789"},
    {"NAME", Setter::Text, "0123456789   ", "0123456789"},  // excess blanks dropped
    {"NAME", Setter::Text, "0123456789X", nullptr},
    {"NAME", Setter::Integer, "42", "42"},
    {"NAME", Setter::Date, "07/03/2013", "07/03/2013"},
    {"AMOUNT", Setter::Text, "1234.5", "1234.50"},
    {"AMOUNT", Setter::Text, "-0.125", "-0.13"},
    {"AMOUNT", Setter::Text, "", ""},
    {"AMOUNT", Setter::Text, "99999.99", "99999.99"},
    {"AMOUNT", Setter::Text, "100000", nullptr},
    {"AMOUNT", Setter::Text, "1,5", nullptr},
    {"AMOUNT", Setter::Integer, "-17", "-17.00"},
    {"QTY", Setter::Text, "12", "12"},
    {"QTY", Setter::Text, "2.5", "3"},
    {"RATE", Setter::Text, "3.14159", "3.142"},
    {"DAY", Setter::Text, "29/02/2024", "29/02/2024"},
    {"DAY", Setter::Text, "2013-03-07", "07/03/2013"},
    {"DAY", Setter::Text, "", ""},
    {"DAY", Setter::Text, "31/02/2024", nullptr},
    {"DAY", Setter::Date, "01/01/2000", "01/01/2000"},
    {"DAY", Setter::Integer, "3", nullptr},
    {"OK", Setter::Text, "T", "T"},
    {"OK", Setter::Text, "f", "F"},
    {"OK", Setter::Text, "S", "T"},
    {"OK", Setter::Text, "", ""},
    {"OK", Setter::Text, "maybe", nullptr},
    {"NOTES", Setter::Text, "first line\r\nsecond line", "first line\r\nsecond line"},
    {"NOTES", Setter::Text, "", ""},
};

// Cases for the Visual FoxPro fields. COUNT is a signed 32-bit integer: -2147483648 is its lowest
// value, and 2147483648 is one above its highest and refused. 17.0 passes as a whole number but
// 17.5 is refused, not rounded as QTY would do. PRICE keeps four decimals, so -0.00005 rounds to
// -0.0001. A date set on STAMP becomes midnight of that day.
const WriteCase kVisualFoxProCases[] = {
    {"COUNT", Setter::Integer, "-2147483648", "-2147483648"},
    {"COUNT", Setter::Text, "17", "17"},
    {"COUNT", Setter::Text, "17.0", "17"},
    {"COUNT", Setter::Text, "17.5", nullptr},
    {"COUNT", Setter::Text, "2147483648", nullptr},
    {"RATIO", Setter::Text, "0.1", "0.1"},
    {"RATIO", Setter::Integer, "3", "3"},
    {"PRICE", Setter::Text, "32.38", "32.3800"},
    {"PRICE", Setter::Text, "-0.00005", "-0.0001"},
    {"PRICE", Setter::Integer, "5", "5.0000"},
    {"STAMP", Setter::Text, "07/03/2013 10:30:15", "07/03/2013 10:30:15"},
    {"STAMP", Setter::Date, "07/03/2013", "07/03/2013 00:00:00"},
    {"STAMP", Setter::Text, "", ""},
    {"MAYBE", Setter::Text, "abc", "abc"},
    {"MAYBE", Setter::Null, "", ""},
};

// The Field is taken by value and still writes to the record being edited, which is why callers
// can pass the result of fieldByName and look the field up again to see the change.
void apply(Field f, const WriteCase& c) {
    switch (c.setter) {
        case Setter::Text:
            f.setText(c.input);
            break;
        case Setter::Integer:
            // Parsed as 64 bits, so a value too large for the field gets as far as the field's own
            // range check.
            f.setInteger(std::stoll(c.input));
            break;
        case Setter::Date:
            f.setDate(parseDate(c.input));
            break;
        case Setter::Null:
            f.setNull();
            break;
    }
}

// Writes each case to a record of its own, closes the table, then opens it again and compares what
// the files hold. With viaEdit a blank record is posted first and the case is applied by editing
// it; without it the case is applied during the insert.
void roundTrip(TableFormat format, const std::vector<WriteCase>& cases, bool viaEdit) {
    TempDir dir;
    createTable(*diskFolder(dir.path()), "T", everyType(format));
    // Record numbers start at 1, so 0 marks a refused case, which the second pass skips before
    // using its number.
    std::vector<std::uint32_t> recordOf(cases.size(), 0);
    {
        Table t(dir.path(), "T");
        t.open();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(std::string(c.field) + " <- '" + c.input + "'");
            // Record numbers depend on this choice. A refused edit leaves its posted blank record
            // behind, while a refused insert leaves nothing. After the refused fifth common case,
            // the sixth is record 6 through edit but record 5 through insert, so the number is
            // taken from the table and not from the loop index.
            if (viaEdit) {
                t.insert();
                t.post();
                t.edit();
            } else {
                t.insert();
            }
            if (c.expected == nullptr) {
                try {
                    apply(t.fieldByName(c.field), c);
                    // FAIL returns from roundTrip alone; the calling test still goes on to its
                    // next format.
                    FAIL() << "accepted";
                } catch (const Error& e) {
                    std::string m = e.what();
                    // A refusal must name both the field and the table.
                    EXPECT_NE(m.find(c.field), std::string::npos) << m;
                    EXPECT_NE(m.find("table T"), std::string::npos) << m;
                }
                // Drops the insert or edit this case opened, so that the next case can begin its
                // own.
                t.cancel();
                continue;
            }
            apply(t.fieldByName(c.field), c);
            // The value already reads in its final form here: rounding and padding happen when the
            // field is set, not when the record is posted.
            EXPECT_EQ(t.fieldByName(c.field).asText(), c.expected) << "before post";
            t.post();
            recordOf[i] = t.recordNumber();
        }
        t.close();
    }
    // The table was created as T; opening it as t.DBF also checks that another letter case and a
    // given extension find the same file.
    Table t(dir.path(), "t.DBF");
    t.open();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        if (c.expected == nullptr) continue;
        SCOPED_TRACE(std::string(c.field) + " <- '" + c.input + "'");
        Record r = t.readRecord(recordOf[i]);
        int index = r.fieldIndex(c.field);
        EXPECT_EQ(r.text(index), c.expected);
        // A null in MAYBE reads as empty text, just as a blank does, so the text check cannot tell
        // them apart and the null flag is compared separately.
        EXPECT_EQ(r.isNull(index), c.setter == Setter::Null);
        // Every other field keeps its blank value.
        for (int other = 0; other < int(r.layout().fields.size()); ++other) {
            if (other == index) continue;
            const char type = r.field(other).type;
            std::string text = r.text(other);
            if (viaEdit && type == 'L') continue;  // a posted blank record holds F
            // Integer, double and currency fields are stored in binary and have no blank form, so
            // an untouched one reads as zero, currency with its four decimals. The other types
            // read as empty, or F for a logical.
            EXPECT_TRUE(text.empty() || text == "0" || text == "F" || text == "0.0000")
                << r.field(other).name << " = " << text;
        }
    }
}

// The common cases run on both formats, since each writes its own kind of table and memo file; the
// Visual FoxPro cases are added only where their fields exist.
TEST(TableWrite, EveryFieldTypeThroughInsertSurvivesReopening) {
    std::vector<WriteCase> common(std::begin(kCommonCases), std::end(kCommonCases));
    roundTrip(TableFormat::FoxPro2, common, false);
    std::vector<WriteCase> all = common;
    all.insert(all.end(), std::begin(kVisualFoxProCases), std::end(kVisualFoxProCases));
    roundTrip(TableFormat::VisualFoxPro, all, false);
}

// The same cases and expected texts as for inserts, so a value must be stored alike whichever way
// it is set.
TEST(TableWrite, EveryFieldTypeThroughEditSurvivesReopening) {
    std::vector<WriteCase> common(std::begin(kCommonCases), std::end(kCommonCases));
    roundTrip(TableFormat::FoxPro2, common, true);
    std::vector<WriteCase> all = common;
    all.insert(all.end(), std::begin(kVisualFoxProCases), std::end(kVisualFoxProCases));
    roundTrip(TableFormat::VisualFoxPro, all, true);
}

// Cuts record n, counted from 1, out of the file, with its deletion flag as the first byte. With a
// 392-byte header and 75-byte records, record 2 starts at 392 + 75 = 467.
std::string recordBytes(const fs::path& table, std::size_t h, std::size_t r, std::uint32_t n) {
    return readBytes(table).substr(h + (n - 1) * r, r);
}

// Changes one field by edit while the file is altered from outside, then compares the record byte
// by byte, so that an edit writing back more than it was given is caught.
TEST(TableWrite, EditWritesOnlyTheFieldsSetAndKeepsMemoPointers) {
    for (auto format : {TableFormat::FoxPro2, TableFormat::VisualFoxPro}) {
        SCOPED_TRACE(format == TableFormat::FoxPro2 ? "FoxPro 2.x" : "Visual FoxPro");
        TempDir dir;
        createTable(*diskFolder(dir.path()), "T", everyType(format));
        Table t(dir.path(), "T");
        t.open();
        t.insert();
        t.fieldByName("NAME").setText("first");
        t.fieldByName("NOTES").setText("a memo that must survive");
        t.fieldByName("AMOUNT").setText("10");
        t.post();
        const auto& layout = t.layout();
        const fs::path file = dir.path() / t.fileName();
        // Taken before the outside change, so it holds AMOUNT as 10. The comparison below leaves
        // out NAME and AMOUNT and expects the other bytes, the memo pointer and deletion flag
        // among them, to match.
        const std::string before = recordBytes(file, layout.headerLength, layout.recordLength, 1);
        const std::string memoBefore = readBytes(dir.path() / "T.fpt");

        // Another program (one that does not lock) changes AMOUNT behind our back.
        {
            std::string bytes = readBytes(file);
            // Field offsets count from the start of the record, flag byte included, and record 1
            // starts right after the header.
            std::size_t at = layout.headerLength + layout.fields[1].offset;
            // Numbers are stored as right-aligned text, so three blanks and 20.00 fill the 8 bytes
            // of AMOUNT.
            std::memcpy(&bytes[at], "   20.00", 8);
            writeBytes(file, bytes);
        }
        t.first();
        t.edit();
        // NAME is the only field set, so the post must leave the 20.00 on disk alone. Writing back
        // the 10 this table stored earlier would lose the other program's change.
        t.fieldByName("NAME").setText("second");
        t.post();
        t.close();

        const std::string after = recordBytes(file, layout.headerLength, layout.recordLength, 1);
        for (std::size_t i = 0; i < after.size(); ++i) {
            bool inName = i >= layout.fields[0].offset && i < layout.fields[0].offset + 10u;
            bool inAmount = i >= layout.fields[1].offset && i < layout.fields[1].offset + 8u;
            if (!inName && !inAmount) {
                EXPECT_EQ(after[i], before[i]) << "byte " << i;
            }
        }
        EXPECT_EQ(readBytes(dir.path() / "T.fpt"), memoBefore) << "no memo written";
        auto reread = Table::openIn(dir.path(), "T");
        EXPECT_EQ(reread->fieldByName("NAME").asText(), "second");
        EXPECT_EQ(reread->fieldByName("AMOUNT").asText(), "20.00") << "the other change stays";
        EXPECT_EQ(reread->fieldByName("NOTES").asText(), "a memo that must survive");

        // A changed memo goes to new blocks; the old ones are left as they were.
        reread->edit();
        reread->fieldByName("NOTES").setText("replaced");
        reread->post();
        reread->close();
        const std::string memoAfter = readBytes(dir.path() / "T.fpt");
        // The first 512 bytes are the memo file's header, which records the next free block and so
        // changes when a memo is added. From there on the old contents must still be in place,
        // with the new memo after them.
        EXPECT_EQ(memoAfter.substr(512, memoBefore.size() - 512), memoBefore.substr(512));
        EXPECT_EQ(Table::openIn(dir.path(), "T")->fieldByName("NOTES").asText(), "replaced");
    }
}

// Compares the whole file before and after one append: old records, new record, end mark, and the
// header with its count and date.
TEST(TableWrite, AppendWritesRecordEndMarkThenCountAndDate) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    const fs::path file = dir.path() / "territories.dbf";
    const std::string before = readBytes(file);
    // Header and record length of the sample table. With 53 records and the one-byte end mark the
    // file is 392 + 53 * 75 + 1 = 4368 bytes, checked first so that the offsets below can be
    // relied on.
    const std::size_t h = 392, r = 75;
    ASSERT_EQ(before.size(), h + 53 * r + 1);
    {
        Table t(dir.path(), "TERRITORIES");
        t.open();
        t.insert();
        t.fieldByName("TERRITORYI").setText("99999");
        t.fieldByName("TERRITORYD").setText("Nowhere");
        t.fieldByName("REGIONID").setInteger(4);
        t.post();
        EXPECT_EQ(t.recordNumber(), 54u);
        EXPECT_EQ(t.recordCount(), 54u);
        EXPECT_EQ(t.fieldByName("TERRITORYD").asText(), "Nowhere") << "browsing on the new record";
    }
    const std::string after = readBytes(file);
    // One record longer, 4443 bytes: the new record starts where the old end mark stood and a new
    // mark follows it, so the file holds a single mark.
    ASSERT_EQ(after.size(), h + 54 * r + 1);
    EXPECT_EQ(after.substr(h, 53 * r), before.substr(h, 53 * r)) << "old records untouched";
    EXPECT_EQ(after.back(), '\x1A');
    // The byte at 4367 was the end mark and is now the new record's deletion flag, blank for a
    // record in use.
    EXPECT_EQ(after[h + 53 * r], ' ');
    // The record count is held in bytes 4 to 7, lowest byte first.
    EXPECT_EQ(le32(reinterpret_cast<const std::uint8_t*>(after.data()) + 4), 54u);
    const Date d = today();
    // Bytes 1 to 3 hold the date of the last update, the year as its last two digits.
    EXPECT_EQ(static_cast<unsigned char>(after[1]), d.year % 100);
    EXPECT_EQ(static_cast<unsigned char>(after[2]), d.month);
    EXPECT_EQ(static_cast<unsigned char>(after[3]), d.day);
    // Compares from byte 8 to the end of the header, since the date and the count before it are
    // the parts an append may change here.
    EXPECT_EQ(after.substr(4 + 4, h - 8), before.substr(4 + 4, h - 8)) << "rest of the header kept";
}

// Follows the counter of REGIONID through three appends: 5 is taken from it, 10 is set by hand and
// moves it to 11, then 11 is taken and it ends at 12.
TEST(TableWrite, AutoincrementFieldsTakeAndAdvanceTheirCounter) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    // Field descriptors start right after the 32 fixed bytes of the header, and the next value
    // sits 19 bytes into a descriptor, so this counter is at byte 51.
    const std::size_t descriptor = 32;  // REGIONID, the first field
    // Reads the file afresh at each call, so the checks see what post has put on disk while the
    // table is still open.
    auto nextValue = [&] {
        std::string b = readBytes(dir.path() / "region.dbf");
        return le32(reinterpret_cast<const std::uint8_t*>(b.data()) + descriptor + 19);
    };
    ASSERT_EQ(nextValue(), 5u);
    Table t(dir.path(), "region");
    t.open();
    t.insert();
    t.fieldByName("REGIONDESC").setText("Central");
    t.post();
    EXPECT_EQ(t.fieldByName("REGIONID").asInteger(), 5);
    EXPECT_EQ(nextValue(), 6u);
    t.insert();
    t.fieldByName("REGIONID").setInteger(10);  // a value given by hand moves the counter past it
    t.post();
    EXPECT_EQ(nextValue(), 11u);
    t.insert();
    t.post();
    EXPECT_EQ(t.fieldByName("REGIONID").asInteger(), 11);
    EXPECT_EQ(nextValue(), 12u);
}

// A record can be filled without the table being in insert mode; insert then takes it over and
// post appends it, memo included.
TEST(TableWrite, ARecordMadeAwayFromTheTableIsAppendedAsMade) {
    TempDir dir;
    createTable(*diskFolder(dir.path()), "T", everyType(TableFormat::VisualFoxPro));
    {
        Table t(dir.path(), "T");
        t.open();
        Record made = t.blankRecord();
        made.setText(made.fieldIndex("NAME"), "Feito");
        made.setText(made.fieldIndex("NOTES"), "nota longa");
        made.setInteger(made.fieldIndex("COUNT"), 7);
        // The record is moved in, so made must not be used after this.
        t.insert(std::move(made));
        t.post();
        EXPECT_EQ(t.recordNumber(), 1u);

        // A record made by another opening of the table (another layout) is refused.
        Table other(dir.path(), "T");
        other.open();
        EXPECT_THROW(t.insert(other.blankRecord()), Error);
        // The refusal comes before the table enters insert mode, so nothing has to be cancelled.
        EXPECT_EQ(t.state(), Table::State::Browse);
    }
    Table t(dir.path(), "T");
    t.open();
    ASSERT_EQ(t.recordCount(), 1u);
    EXPECT_EQ(t.fieldByName("NAME").asText(), "Feito");
    EXPECT_EQ(t.fieldByName("NOTES").asText(), "nota longa");
    EXPECT_EQ(t.fieldByName("COUNT").asInteger(), 7);
    EXPECT_EQ(t.fieldByName("AMOUNT").asText(), "");
}

// The sample's counter stands at 5, so a 5 in the first record would mean that post had replaced
// the 10 given before the insert.
TEST(TableWrite, AutoincrementKeepsAValueGivenOnARecordMadeAwayFromTheTable) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    Table t(dir.path(), "region");
    t.open();
    Record made = t.blankRecord();
    made.setInteger(made.fieldIndex("REGIONID"), 10);
    t.insert(std::move(made));
    t.post();
    EXPECT_EQ(t.fieldByName("REGIONID").asInteger(), 10);
    t.insert(t.blankRecord());  // nothing given: the counter, moved past 10
    t.post();
    EXPECT_EQ(t.fieldByName("REGIONID").asInteger(), 11);
}

// An edit leaves the record count alone but must still stamp the header with today's date.
TEST(TableWrite, EditUpdatesTheHeaderDate) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    const std::string before = readBytes(dir.path() / "territories.dbf");
    ASSERT_EQ(before[1], 2) << "dated 2002 in the sample";
    Table t(dir.path(), "territories");
    t.open();
    t.edit();
    t.fieldByName("TERRITORYD").setText("Changed");
    t.post();
    t.close();
    const std::string after = readBytes(dir.path() / "territories.dbf");
    EXPECT_EQ(static_cast<unsigned char>(after[1]), today().year % 100);
    // Only the date and the changed field differ.
    std::string expected = before;
    // The edited record is the first one, at byte 392. TERRITORYD starts 21 bytes into it, after
    // the flag and a 20-byte field, and is 50 wide: the 7 letters of Changed and 43 blanks.
    expected.replace(392 + 21, 50, "Changed" + std::string(43, ' '));
    // Starting at byte 4 leaves out the date but keeps the record count in the comparison, which
    // an edit must not change.
    EXPECT_EQ(after.substr(4), expected.substr(4));
}

// python3-dbf reads what we write, record for record.
TEST(TableWrite, PythonDbfReadsWhatWeWrite) {
    for (auto format : {TableFormat::FoxPro2, TableFormat::VisualFoxPro}) {
        SCOPED_TRACE(format == TableFormat::FoxPro2 ? "FoxPro 2.x" : "Visual FoxPro");
        TempDir dir;
        TableSpec tableSpec = everyType(format);
        if (format == TableFormat::VisualFoxPro) tableSpec.fields.pop_back();  // see the null note
        createTable(*diskFolder(dir.path()), "OURS", tableSpec);
        // The rows leave more and more fields unset, so that the other reader also meets blank
        // numbers, dates, logicals and memos.
        const std::vector<std::vector<std::pair<const char*, const char*>>> rows = {
            {{"NAME", "Ana"},
             {"AMOUNT", "12.5"},
             {"QTY", "3"},
             {"RATE", "0.25"},
             {"DAY", "07/03/2013"},
             {"OK", "T"},
             {"NOTES", "a memo"}},
            {{"NAME", "Jos\xE9"}, {"AMOUNT", "-1"}, {"DAY", "31/12/1999"}, {"OK", "F"}},
            {{"NAME", ""}, {"NOTES", "x"}},
        };
        // Holds the texts our own table gives after each post; python3-dbf is compared with these
        // and not with the inputs, so 12.5 is expected as 12.50.
        std::vector<std::vector<std::string>> expected;
        {
            Table t(dir.path(), "OURS");
            t.open();
            for (const auto& row : rows) {
                t.insert();
                for (const auto& [field, value] : row) t.fieldByName(field).setText(value);
                if (format == TableFormat::VisualFoxPro) {
                    t.fieldByName("COUNT").setInteger(7);
                    t.fieldByName("PRICE").setText("1.5");
                    t.fieldByName("STAMP").setText("01/02/2003 04:05:06");
                }
                t.post();
                std::vector<std::string> texts;
                for (int i = 0; i < t.fieldCount(); ++i) texts.push_back(t.field(i).asText());
                expected.push_back(texts);
            }
        }
        // The table above has gone out of scope by now, so the other program reads a file nobody
        // here holds open. The dump gives one row per record with its cells in field order.
        auto oracle = oracleDump(dir.path() / "OURS.dbf", dir.path());
        ASSERT_EQ(oracle.size(), rows.size());
        auto table = Table::openIn(dir.path(), "OURS");
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (int i = 0; i < table->fieldCount(); ++i) {
                const std::string& cell = oracle[r][std::size_t(i)];
                const std::string& ours = expected[r][std::size_t(i)];
                const char type = table->fields()[std::size_t(i)].type;
                SCOPED_TRACE(table->fieldName(i) + " = '" + ours + "', python3-dbf " + cell);
                // A cell is N alone for no value, otherwise a type letter, a colon and the value,
                // which substr(2) takes. Text comes as hex, so accented bytes and line breaks pass
                // through the dump unchanged.
                if (cell == "N") {
                    EXPECT_TRUE(ours.empty());
                } else if (cell[0] == 's') {
                    EXPECT_EQ(cell.substr(2), hexOf(ours));
                } else if (cell[0] == 'n') {
                    // Compared as numbers because the two sides may write different decimals, such
                    // as 12.5 and 12.50. A number blank on our side counts as 0.
                    EXPECT_DOUBLE_EQ(std::stod(cell.substr(2)), ours.empty() ? 0 : std::stod(ours));
                } else if (cell[0] == 'l') {
                    // A logical never set is blank for us and may come as false from the other
                    // side, so blank is compared as F.
                    EXPECT_EQ(cell.substr(2), ours.empty() ? "F" : ours) << type;
                } else {
                    EXPECT_EQ(cell.substr(2), ours);
                }
            }
        }
    }
}

// We read what python3-dbf writes: Visual FoxPro tables, dBASE III tables with .DBT memos.
TEST(TableWrite, WeReadWhatPythonDbfWrites) {
    TempDir dir;
    // The script makes both tables in the folder passed as its argument. The string is raw, so it
    // is Python that turns \xe9 into a letter, and the cp1252 code page that stores it as the
    // single byte E9 expected below.
    const char* program = R"PY(
import sys, datetime, decimal, dbf
folder = sys.argv[1]
v = dbf.Table(folder + '/vfp.dbf', 'NAME C(12); AMOUNT N(9,2); DAY D; OK L; NOTES M; CNT I; PRICE Y; RATIO B; STAMP T', dbf_type='vfp', codepage='cp1252')
v.open(dbf.READ_WRITE)
v.append(('Jos\xe9', 12.5, datetime.date(2013, 3, 7), True, 'memo one', 7, decimal.Decimal('32.38'), 0.1, datetime.datetime(2003, 2, 1, 4, 5, 6)))
v.append(('second', -3, datetime.date(1999, 12, 31), False, '', -1, decimal.Decimal('0'), 2.5, datetime.datetime(1999, 12, 31, 23, 59, 59)))
v.close()
d = dbf.Table(folder + '/db3.dbf', 'NAME C(12); AMOUNT N(9,2); DAY D; OK L; NOTES M', dbf_type='db3', codepage='cp1252')
d.open(dbf.READ_WRITE)
d.append(('Ana', 1.25, datetime.date(2024, 2, 29), True, 'a dBASE memo'))
d.append(('Bia', 0, datetime.date(2000, 1, 1), False, ''))
d.close()
)PY";
    auto r = runPython(program, {dir.path().string()}, dir.path());
    // Nothing below can hold without the tables, so a failed script ends the test and shows its
    // output.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The values expected in one record. A field left out of the list is not checked.
    struct Expect {
        const char* table;
        std::uint32_t record;
        std::vector<std::pair<const char*, const char*>> values;
    };
    const Expect expects[] = {
        {"vfp",
         1,
         {{"NAME", "Jos\xE9"},
          {"AMOUNT", "12.50"},
          {"DAY", "07/03/2013"},
          {"OK", "T"},
          {"NOTES", "memo one"},
          {"CNT", "7"},
          {"PRICE", "32.3800"},
          {"RATIO", "0.1"},
          {"STAMP", "01/02/2003 04:05:06"}}},
        {"vfp",
         2,
         {{"NAME", "second"},
          {"AMOUNT", "-3.00"},
          {"DAY", "31/12/1999"},
          {"OK", "F"},
          {"NOTES", ""},
          {"CNT", "-1"},
          {"PRICE", "0.0000"},
          {"RATIO", "2.5"},
          {"STAMP", "31/12/1999 23:59:59"}}},
        {"db3",
         1,
         {{"NAME", "Ana"},
          {"AMOUNT", "1.25"},
          {"DAY", "29/02/2024"},
          {"OK", "T"},
          {"NOTES", "a dBASE memo"}}},
        {"db3", 2, {{"NAME", "Bia"}, {"AMOUNT", "0.00"}, {"DAY", "01/01/2000"}, {"OK", "F"}}},
    };
    for (const auto& e : expects) {
        auto t = Table::openIn(dir.path(), e.table);
        // The first byte of a table tells its kind: 83 hex is dBASE III with a memo file, 30 hex
        // is Visual FoxPro.
        EXPECT_EQ(t->layout().version, std::string(e.table) == "db3" ? 0x83 : 0x30);
        Record rec = t->readRecord(e.record);
        for (const auto& [field, text] : e.values) {
            SCOPED_TRACE(std::string(e.table) + "." + field);
            EXPECT_EQ(rec.text(rec.fieldIndex(field)), text);
        }
    }

    // And python3-dbf reads the records we append to its tables, memos included.
    for (const char* name : {"vfp", "db3"}) {
        // Each table goes out of scope at the end of its turn, before python3-dbf opens the files.
        // The fields set are the five both tables share, so the further ones in vfp stay blank.
        Table t(dir.path(), name);
        t.open();
        t.insert();
        t.fieldByName("NAME").setText("added");
        t.fieldByName("AMOUNT").setText("7.25");
        t.fieldByName("DAY").setText("15/08/2021");
        t.fieldByName("OK").setText("T");
        t.fieldByName("NOTES").setText("appended memo");
        t.post();
    }
    for (const char* name : {"vfp", "db3"}) {
        SCOPED_TRACE(name);
        auto rows = oracleDump(dir.path() / (std::string(name) + ".dbf"), dir.path());
        // Two records written by the script and the one appended here.
        ASSERT_EQ(rows.size(), 3u);
        const auto& last = rows.back();
        EXPECT_EQ(last[0], "s:" + hexOf("added"));
        EXPECT_EQ(last[1], "n:7.25");
        EXPECT_EQ(last[2], "d:15/08/2021");
        EXPECT_EQ(last[3], "l:T");
        EXPECT_EQ(last[4], "s:" + hexOf("appended memo"));
    }
}

// Each case makes the table unfit for writing in one way, then checks that it still opens and
// reads, that the append is refused with a telling message, and that the bytes are the same
// afterwards.
TEST(TableWrite, RefusedWritesLeaveTheFilesUntouched) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;  // applied to a copy of vfp-northwind
        TableOptions options;
        const char* message;
        bool editRefused;  // existing records may still be edited when only appends are unsafe
    };
    TableOptions readOnly;
    readOnly.mode = OpenMode::ReadOnly;
    TableOptions withMissingIndex;
    withMissingIndex.indexFiles = {"NOSUCH"};
    const Case cases[] = {
        {"opened for reading", [](const fs::path&) {}, readOnly, "reading only", true},
        {"header ahead of the data",
         [](const fs::path& d) {
             std::string b = readBytes(d / "territories.dbf");
             // The lowest byte of the record count; the other three are zero in a table of 53
             // records.
             b[4] = 55;  // 53 records are there
             writeBytes(d / "territories.dbf", b);
         },
         {},
         "counts 55 records",
         false},
        {"structural index missing",
         [](const fs::path& d) { fs::remove(d / "territories.cdx"); },
         {},
         "territories.cdx",
         true},
        {"named index missing", [](const fs::path&) {}, withMissingIndex, "NOSUCH.cdx", true},
        {"unknown table flags",
         [](const fs::path& d) {
             std::string b = readBytes(d / "territories.dbf");
             b[28] = 0x41;
             writeBytes(d / "territories.dbf", b);
         },
         {},
         "table flags",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        copyFixtures("vfp-northwind", dir.path());
        c.damage(dir.path());
        // Read after the damage is done, so the comparison at the end is with the damaged file and
        // not with the sample.
        const std::string dbf = readBytes(dir.path() / "territories.dbf");
        // One of the cases removes this index, so it is read and compared only where it exists.
        const bool hasCdx = fs::exists(dir.path() / "territories.cdx");
        const std::string cdx = hasCdx ? readBytes(dir.path() / "territories.cdx") : "";

        Table t(dir.path(), "territories", c.options);
        ASSERT_NO_THROW(t.open()) << "reading still works";
        EXPECT_EQ(t.fieldByName("TERRITORYD").asText(), "Westboro");
        // The try spans all three calls because the test leaves open which of them refuses; what
        // counts is that no record gets written.
        try {
            t.insert();
            t.fieldByName("TERRITORYI").setText("1");
            t.post();
            FAIL() << "the append was accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("territories"), std::string::npos) << e.what();
        }
        // Drops an insert still open, so that the edit below starts from browsing.
        t.cancel();
        // Where an edit would be allowed none is made, since it would change the file and spoil
        // the comparison below.
        if (c.editRefused) {
            EXPECT_THROW(t.edit(), Error);
        }
        t.close();
        EXPECT_EQ(readBytes(dir.path() / "territories.dbf"), dbf);
        if (hasCdx) {
            EXPECT_EQ(readBytes(dir.path() / "territories.cdx"), cdx);
        }
    }
}

TEST(TableWrite, FieldsCannotBeSetWhileBrowsing) {
    // Opened straight from the shared samples, not from a copy, so it is opened for reading only.
    // The lambda is called on the spot to build those options.
    auto table = Table::openIn(fixtures() / "vfp-northwind", "region", [] {
        TableOptions o;
        o.mode = OpenMode::ReadOnly;
        return o;
    }());
    try {
        table->fieldByName("REGIONDESC").setText("x");
        FAIL();
    } catch (const Error& e) {
        // The message must speak of the missing edit mode, although this table could not be
        // written anyway.
        EXPECT_NE(std::string(e.what()).find("not in edit or insert mode"), std::string::npos);
    }
}

// The whole file is compared at the end, so a cancelled insert must not use up an autoincrement
// value or touch the header date, as both are kept in the same file.
TEST(TableWrite, CancelDropsTheInsertAndTheEdit) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    const std::string before = readBytes(dir.path() / "region.dbf");
    Table t(dir.path(), "region");
    t.open();
    t.insert();
    t.fieldByName("REGIONDESC").setText("never");
    t.cancel();
    t.edit();
    t.fieldByName("REGIONDESC").setText("never");
    t.cancel();
    // After the cancelled edit the field must show the stored text again and not the value that
    // was dropped.
    EXPECT_EQ(t.fieldByName("REGIONDESC").asText(), "Eastern");
    t.close();
    EXPECT_EQ(readBytes(dir.path() / "region.dbf"), before);
}

}  // namespace
}  // namespace zelvo::xbase

// Reading tables: every sample table written by Visual FoxPro and by CodeBase opens and reads
// the same values as python3-dbf, an independent reader; deleted records stay hidden; damaged
// headers are refused with a message naming the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "xbase/errors.h"
#include "xbase/table.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

// One sample file and its expected record count. Deleted records are part of that count, so it may
// be higher than the number of rows a walk visits.
struct SampleTable {
    const char* folder;
    const char* file;
    std::uint32_t records;  // header count
};

// The order matters: the paths go to the independent reader in this order and its results are
// matched back by position. The empty tables check that opening and walking cope with no records.
const SampleTable kSamples[] = {
    {"vfp-northwind", "customercustomerdemo.dbf", 0},
    {"vfp-northwind", "customerdemographics.dbf", 0},
    {"vfp-northwind", "employees.dbf", 9},
    {"vfp-northwind", "employeeterritories.dbf", 49},
    {"vfp-northwind", "orderdetails.dbf", 2155},
    {"vfp-northwind", "orders.dbf", 830},
    {"vfp-northwind", "products.dbf", 77},
    {"vfp-northwind", "region.dbf", 4},
    {"vfp-northwind", "shippers.dbf", 3},
    {"vfp-northwind", "suppliers.dbf", 29},
    {"vfp-northwind", "territories.dbf", 53},
    {"codebase-examples", "EXAMPLE.DBF", 4},
    {"codebase-examples", "STUDENT.DBF", 18},
};

// Every test here that opens the fixtures folder itself uses these options, which keeps the shared
// samples unchanged. Tests that alter a file work on a copy in a temporary folder.
TableOptions readOnly() {
    TableOptions o;
    o.mode = OpenMode::ReadOnly;
    return o;
}

// Compares as numbers, so "76.80" and "76.8" agree. The tolerance is 1e-9 up to a magnitude of 1
// and grows with the value beyond that: a million allows 0.001. An empty text matches only another
// empty one.
bool sameNumber(const std::string& ours, const std::string& theirs) {
    if (ours.empty() || theirs.empty()) return ours.empty() && theirs.empty();
    double a = std::stod(ours), b = std::stod(theirs);
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

TEST(TableRead, EverySampleTableReadsAsPythonDbfReadsIt) {
    TempDir scratch;
    std::vector<fs::path> paths;
    for (const auto& sample : kSamples) paths.push_back(fixtures() / sample.folder / sample.file);
    const auto expectedTables = oracleDump(paths, scratch.path());

    for (std::size_t t = 0; t < std::size(kSamples); ++t) {
        const auto& sample = kSamples[t];
        const auto& expected = expectedTables[t];
        SCOPED_TRACE(std::string(sample.folder) + "/" + sample.file);
        Table table(fixtures() / sample.folder, sample.file, readOnly());
        ASSERT_NO_THROW(table.open());
        EXPECT_EQ(table.recordCount(), sample.records);

        // The walk skips deleted records, so row counts live ones and is the index into the
        // expected rows. compared counts the cells that were really checked.
        std::size_t row = 0, compared = 0;
        for (; !table.eof(); table.next(), ++row) {
            ASSERT_LT(row, expected.size()) << "we read more live records than python3-dbf";
            const auto& cells = expected[row];
            ASSERT_EQ(cells.size(), std::size_t(table.fieldCount()));
            for (int i = 0; i < table.fieldCount(); ++i) {
                Field f = table.field(i);
                // A cell starts with a tag: "s:" comes before text in hex and "n:" before a
                // number, while "N" alone stands for no value. Cells that are just "E" are
                // skipped.
                const std::string& cell = cells[std::size_t(i)];
                SCOPED_TRACE("record " + std::to_string(table.recordNumber()) + " field " +
                             f.name() + " oracle " + cell);
                // python3-dbf misplaces Visual FoxPro null bits (it reports the field before
                // the null one as NULL), so nullable fields are checked against the bytes
                // in SpotValuesOfEveryFieldType instead.
                if (f.descriptor().nullBit >= 0 || cell == "E") continue;
                const std::string ours = f.asText();
                std::string scratch;  // the same text, read without a copy where it can be
                EXPECT_EQ(table.current().text(i, scratch), ours);
                ++compared;
                if (cell == "N") {
                    EXPECT_EQ(ours, "");
                } else if (cell.rfind("s:", 0) == 0) {
                    // Only our side is trimmed, as the expected text comes without trailing
                    // blanks. Comparing in hex keeps bytes outside ASCII exact and readable in a
                    // failure message.
                    std::string trimmed = ours;
                    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
                    EXPECT_EQ(hexOf(trimmed), cell.substr(2));
                } else if (cell.rfind("n:", 0) == 0) {
                    EXPECT_TRUE(sameNumber(ours, cell.substr(2))) << ours;
                } else {
                    // Whatever has another tag must match as exact text once the two characters of
                    // the tag are dropped.
                    EXPECT_EQ(ours, cell.substr(2));
                }
            }
        }
        EXPECT_EQ(row, expected.size()) << "live records differ in number";
        if (sample.records > 0) {
            // Without this the test could pass with every cell skipped. Empty tables are left out
            // because they have nothing to compare.
            EXPECT_GT(compared, 0u);
        }
    }
}

// The database container is a table too (with .DCT memos), which is read but never written.
TEST(TableRead, DatabaseContainerReadsButRefusesWrites) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    auto table = Table::openIn(dir.path(), "northwind.dbc");
    EXPECT_EQ(table->recordCount(), 336u);
    int live = 0;
    for (; !table->eof(); table->next()) {
        // The text is not used; the call makes the table follow each memo pointer, and a bad one
        // would throw.
        table->fieldByName("PROPERTY").asText();  // memo in northwind.dct
        ++live;
    }
    EXPECT_GT(live, 0);
    table->first();
    try {
        // The refusal must come from edit() itself, before any value could be set.
        table->edit();
        FAIL() << "a database container was opened for editing";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("database container"), std::string::npos) << e.what();
    }
}

// Values checked byte by byte in the files (and, for null bits, in the format reference).
TEST(TableRead, SpotValuesOfEveryFieldType) {
    struct Spot {
        const char* folder;
        const char* table;
        std::uint32_t record;
        const char* field;
        const char* text;
        bool null;
    };
    // The texts show the format of each type: dates as day/month/year, so 04/07/1996 is 4 July,
    // currency with four decimals, and numbers with the decimals their field declares. A null has
    // an empty text too, so the null column is what tells it from a blank.
    const Spot spots[] = {
        {"vfp-northwind", "orders", 1, "ORDERID", "10248", false},           // I, autoinc
        {"vfp-northwind", "orders", 1, "customerid", "VINET", false},        // C, any case
        {"vfp-northwind", "orders", 1, "ORDERDATE", "04/07/1996", false},    // D
        {"vfp-northwind", "orders", 1, "FREIGHT", "32.3800", false},         // Y
        {"vfp-northwind", "orders", 1, "SHIPCITY", "Reims", false},          // bit 9 clear
        {"vfp-northwind", "orders", 1, "SHIPREGION", "", true},              // bit 10 set
        {"vfp-northwind", "orderdetails", 1, "DISCOUNT", "0.00000", false},  // N(20,5)
        {"vfp-northwind", "products", 1, "DISCONTINU", "F", false},          // L
        {"vfp-northwind", "employees", 1, "BIRTHDATE", "08/12/1968", false},
        {"vfp-northwind", "employees", 2, "REPORTSTO", "0", false},  // nullable I
        {"vfp-northwind", "employees", 1, "REPORTSTO", "2", false},
        {"codebase-examples", "EXAMPLE", 1, "GRADE", "76.80", false},  // N(5,2)
        {"codebase-examples", "EXAMPLE", 1, "WILL_PASS", "F", false},
        {"codebase-examples", "EXAMPLE", 1, "NOTES", "Fred must study more, and be more attentive.",
         false},  // FoxPro 2.x memo pointer
        {"codebase-examples", "student", 1, "ID", "654321", false},
    };
    for (const auto& s : spots) {
        SCOPED_TRACE(std::string(s.table) + "." + s.field + " #" + std::to_string(s.record));
        auto table = Table::openIn(fixtures() / s.folder, s.table, readOnly());
        Record r = table->readRecord(s.record);
        int i = r.fieldIndex(s.field);
        // A name that is not found gives a negative index, and the calls below must not be made
        // with one.
        ASSERT_GE(i, 0);
        EXPECT_EQ(r.isNull(i), s.null);
        std::string text = r.text(i);
        // Memo text may end in blanks and line ends that belong to the stored memo, so they are
        // cut here. Other types are compared as they come.
        if (r.field(i).type == 'M') {
            while (!text.empty() &&
                   (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
                text.pop_back();
        }
        EXPECT_EQ(text, s.text);
    }
}

TEST(TableRead, ValuesForExpressionsCarryTheirKinds) {
    auto table = Table::openIn(fixtures() / "vfp-northwind", "orders", readOnly());
    const Record& r = table->current();
    Value id = r.value(r.fieldIndex("ORDERID"));
    EXPECT_EQ(id.kind, Value::Kind::Number);
    EXPECT_EQ(id.number, 10248);
    Value date = r.value(r.fieldIndex("ORDERDATE"));
    EXPECT_EQ(date.kind, Value::Kind::Date);
    // Day 2451545 is 1 January 2000; going back 1276 days to 4 July 1996 gives 2450269.
    EXPECT_EQ(date.julianDay, 2450269);  // 1996-07-04
    Value name = r.value(r.fieldIndex("SHIPNAME"));
    EXPECT_EQ(name.kind, Value::Kind::Character);
    EXPECT_EQ(name.text.size(), 40u) << "character values keep their padding";
    EXPECT_EQ(r.value(r.fieldIndex("SHIPREGION")).kind, Value::Kind::Null);
    EXPECT_NEAR(r.value(r.fieldIndex("FREIGHT")).number, 32.38, 1e-9);
    // Stricter than the line above: number() must return the very double that the literal 32.38
    // stands for. Currency is stored as a whole number of ten-thousandths, here 323800, and one
    // division by 10000 gives that double.
    EXPECT_EQ(r.number(r.fieldIndex("FREIGHT")), 32.38);
    EXPECT_EQ(r.integer(r.fieldIndex("ORDERID")), 10248);
    EXPECT_EQ(r.date(r.fieldIndex("ORDERDATE")), (Date{1996, 7, 4}));
}

TEST(TableRead, OpensByNameWithoutRegardToCase) {
    for (const char* name : {"EMPLOYEES", "employees", "Employees.DBF", "employees.dbf"}) {
        SCOPED_TRACE(name);
        auto table = Table::openIn(fixtures() / "vfp-northwind", name, readOnly());
        // fileName() gives the spelling found on disk, while name() keeps the one the caller used.
        EXPECT_EQ(table->fileName(), "employees.dbf");
        EXPECT_EQ(table->name(), name);
        EXPECT_EQ(table->fieldName(1), "LASTNAME");
    }
}

TEST(TableRead, MissingTableNamesTheFileAndFolder) {
    // The constructor does not touch the missing file; the error comes from open(), which adds the
    // extension to the name it reports. After the failure the table must not count as open.
    Table table(fixtures() / "vfp-northwind", "CLIENTES", readOnly());
    try {
        table.open();
        FAIL();
    } catch (const Error& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("CLIENTES.dbf"), std::string::npos) << m;
        EXPECT_NE(m.find("vfp-northwind"), std::string::npos) << m;
    }
    EXPECT_FALSE(table.active());
}

TEST(TableRead, FieldsByNameAndPosition) {
    auto table = Table::openIn(fixtures() / "vfp-northwind", "shippers", readOnly());
    EXPECT_EQ(table->fieldCount(), 3) << "_NullFlags is not a field";
    EXPECT_EQ(table->fieldName(0), "SHIPPERID");
    EXPECT_EQ(table->fieldName(2), "PHONE");
    // Positions start at 0, so 3 is the first one past the end and must throw.
    EXPECT_THROW(table->fieldName(3), Error);
    EXPECT_EQ(table->fieldByName("companynam").asText(), "Speedy Express");
    // findField() answers an unknown name with an empty optional, while fieldByName() below throws
    // and names both the field and the table.
    EXPECT_FALSE(table->findField("_NullFlags").has_value());
    EXPECT_FALSE(table->findField("NOPE").has_value());
    try {
        table->fieldByName("NOPE");
        FAIL();
    } catch (const Error& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("NOPE"), std::string::npos) << m;
        EXPECT_NE(m.find("shippers"), std::string::npos) << m;
    }
}

TEST(TableRead, DeletedRecordsAreInvisibleButCounted) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    // Delete records 1 and 3 of region the way FoxPro does: the flag byte only.
    std::string bytes = readBytes(dir.path() / "region.dbf");
    // The header length and the record length. A record has a flag byte, 4 bytes of REGIONID and
    // 50 of REGIONDESC, 55 in all. Record n starts at h + (n - 1) * r, so the flag of record 3 is
    // at 360 + 110 = 470.
    const std::size_t h = 360, r = 55;
    bytes[h] = '*';
    bytes[h + 2 * r] = '*';
    writeBytes(dir.path() / "region.dbf", bytes);

    auto table = Table::openIn(dir.path(), "region", readOnly());
    EXPECT_EQ(table->recordCount(), 4u);
    std::vector<std::uint32_t> seen;
    for (; !table->eof(); table->next()) seen.push_back(table->recordNumber());
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{2, 4}));
    // Reading by number still reaches a deleted record; only the walk hides it.
    EXPECT_TRUE(table->readRecord(1).deleted());
    int visited = 0;
    table->scan([&](const Record&) { ++visited; });
    EXPECT_EQ(visited, 4) << "readers that need every record see the deleted ones too";
}

TEST(TableRead, HeaderAheadOfTheDataCountsOnlyWhatIsThere) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    std::string bytes = readBytes(dir.path() / "region.dbf");
    // This is the low byte of the record count. After the resize the file has 580 bytes, and (580
    // - 360) / 55 = 4 whole records, which must win over the 6 in the header.
    bytes[4] = 6;                // the header says 6 records
    bytes.resize(360 + 4 * 55);  // the file holds 4, without the end mark
    writeBytes(dir.path() / "region.dbf", bytes);
    auto table = Table::openIn(dir.path(), "region", readOnly());
    EXPECT_EQ(table->recordCount(), 4u);
    int live = 0;
    for (; !table->eof(); table->next()) ++live;
    EXPECT_EQ(live, 4);
}

// A walk reads records a block at a time. What this table writes shows at once; what another
// program writes shows after a moment, as it could have come a moment later anyway.
TEST(TableRead, AWalkSeesTheTablesOwnWritesAtOnceAndOthersAfterAMoment) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    const fs::path file = dir.path() / "orders.dbf";
    auto table = Table::openIn(dir.path(), "orders");
    const std::size_t h = table->layout().headerLength, r = table->layout().recordLength;
    ASSERT_GT(table->recordCount(), 40u);
    ASSERT_EQ(table->recordNumber(), 1u);
    // This first step lets the table read ahead, so the changes below concern records it may
    // already hold.
    table->next();
    ASSERT_EQ(table->recordNumber(), 2u);

    // Its own edit of a record ahead: seen when the walk gets there.
    ASSERT_TRUE(table->editAt(4));
    table->fieldByName("SHIPCITY").setText("Ourtown");
    table->post();
    // The walk goes back to record 2 and reaches record 4 again with no pause in between: the
    // table's own write must show at once.
    ASSERT_TRUE(table->goTo(2));
    table->next();
    table->next();
    EXPECT_EQ(table->recordNumber(), 4u);
    EXPECT_EQ(table->fieldByName("SHIPCITY").asText(), "Ourtown");

    // Another program deletes records 6 and 7.
    {
        std::fstream other(file, std::ios::in | std::ios::out | std::ios::binary);
        // Record 6 starts after five whole records and its first byte is the deletion flag. The
        // stream closes at the end of the block, so both flags are in the file before the wait
        // starts.
        other.seekp(static_cast<std::streamoff>(h + 5 * r));
        other.put('*');
        other.seekp(static_cast<std::streamoff>(h + 6 * r));
        other.put('*');
    }
    // The pause must be longer than the time for which the table may go on using records it has
    // already read.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    table->next();
    EXPECT_EQ(table->recordNumber(), 5u);
    table->next();
    EXPECT_EQ(table->recordNumber(), 8u) << "records another program deleted are not walked";

    // Records another program appends are walked when the walk gets past the ones it knew.
    const std::uint32_t before = table->recordCount();
    {
        std::string bytes = readBytes(file);
        // The new record is a copy of the last one. The old end mark is cut off first, then the
        // record, a new end mark and the raised count are written, as an append by another program
        // would leave the file.
        const std::string last = bytes.substr(h + (before - 1) * r, r);
        bytes.resize(h + before * r);
        bytes += last;
        bytes += '\x1A';
        const std::uint32_t count = before + 1;
        std::memcpy(bytes.data() + 4, &count, 4);
        writeBytes(file, bytes);
    }
    std::uint32_t lastSeen = 0;
    // There is no pause here: on passing the last record it knew, the table must look at the file
    // again, or the walk would end one record short.
    for (; !table->eof(); table->next()) lastSeen = table->recordNumber();
    EXPECT_EQ(lastSeen, before + 1);
}

TEST(TableRead, TextStaysInTheTablesOwnBytes) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    std::string bytes = readBytes(dir.path() / "region.dbf");
    // "Eastern" of record 1 becomes "Eástern\x80" in Windows-1252 (a-acute, euro sign).
    const std::size_t at = 360 + 5;
    // The text starts after the flag byte and the 4-byte REGIONID. "Eastern" fills at to at + 6,
    // so at + 1 is its first "a" and at + 7 is the first blank of the padding.
    bytes[at + 1] = '\xE1';
    bytes[at + 7] = '\x80';
    writeBytes(dir.path() / "region.dbf", bytes);
    auto table = Table::openIn(dir.path(), "region", readOnly());
    // Each changed character comes back as the single byte that is in the file; a conversion to
    // UTF-8 would have made the text longer.
    EXPECT_EQ(table->fieldByName("REGIONDESC").asText(), "E\xE1stern\x80");
}

// A flipped byte in a header must be refused before anything is read from the records.
TEST(TableRead, DamagedHeadersAreRefusedWithTheFileName) {
    struct Flip {
        const char* what;
        const char* folder;
        const char* file;
        std::size_t offset;
        std::uint8_t value;
        const char* message;
    };
    // Field descriptors take 32 bytes each from offset 32, with the type at 11, the length at 16,
    // the decimals at 17 and the flags at 18. A REGIONDESC length of 49 makes the fields add up to
    // 54, not 55. A low byte of 0x20 turns the header length 360 (0x0168) into 288. Without its
    // terminator at 96, the field list runs on into an entry with no name.
    const Flip flips[] = {
        {"version byte", "vfp-northwind", "region.dbf", 0, 0x99, "version byte is 0x99"},
        {"header length high byte", "vfp-northwind", "region.dbf", 9, 0x7F, "header length"},
        {"header length too short", "vfp-northwind", "region.dbf", 8, 0x20, "header length"},
        {"record length", "vfp-northwind", "region.dbf", 10, 56, "record length is 56"},
        {"field type", "vfp-northwind", "region.dbf", 32 + 11, '@', "type '@'"},
        {"field length", "vfp-northwind", "region.dbf", 64 + 16, 49, "add up to"},
        {"date field length", "vfp-northwind", "employees.dbf", 32 + 5 * 32 + 16, 9,
         "date field of length 9"},
        {"terminator", "vfp-northwind", "region.dbf", 96, 0x00, "no name"},
        {"nullable field without _NullFlags", "vfp-northwind", "region.dbf", 64 + 18, 0x02,
         "need a null bit"},
        {"field name", "codebase-examples", "STUDENT.DBF", 32, 0x01, "unreadable characters"},
        {"decimals", "codebase-examples", "STUDENT.DBF", 32 + 17, 9, "decimals"},
        {"memo version", "codebase-examples", "EXAMPLE.DBF", 0, 0x03, "memo"},
    };
    for (const auto& flip : flips) {
        SCOPED_TRACE(flip.what);
        TempDir dir;
        copyFixtures(flip.folder, dir.path());
        std::string bytes = readBytes(dir.path() / flip.file);
        // If the sample already held this value, the flip would change nothing and the case would
        // prove nothing.
        ASSERT_NE(static_cast<std::uint8_t>(bytes[flip.offset]), flip.value);
        bytes[flip.offset] = static_cast<char>(flip.value);
        writeBytes(dir.path() / flip.file, bytes);
        Table table(dir.path(), flip.file, readOnly());
        // Only DamagedFileError is caught, so a refusal with another type of exception fails the
        // test.
        try {
            table.open();
            FAIL() << "a damaged header was accepted";
        } catch (const DamagedFileError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find(flip.message), std::string::npos) << m;
            EXPECT_NE(m.find(flip.file), std::string::npos) << m;
        }
    }
}

TEST(TableRead, MemoPointerPastTheMemoFileIsReportedWhenRead) {
    TempDir dir;
    copyFixtures("codebase-examples", dir.path());
    std::string bytes = readBytes(dir.path() / "EXAMPLE.DBF");
    // NOTES is the last field (10 ASCII digits) of record 1.
    const std::size_t at = 257 + 65 - 10;
    // Exactly ten characters, six blanks and four digits, fill the field at 257 + 55 = 312. The
    // terminating zero of the literal is not copied, so the bytes that follow stay as they were.
    std::memcpy(&bytes[at], "      9999", 10);
    writeBytes(dir.path() / "EXAMPLE.DBF", bytes);
    auto table = Table::openIn(dir.path(), "EXAMPLE", readOnly());
    EXPECT_EQ(table->fieldByName("F_NAME").asText(), "Fred") << "other fields still read";
    try {
        // The pointer is followed only when the memo is read, so opening the table and reading
        // F_NAME have succeeded by now. The message must name the memo file rather than the table.
        table->fieldByName("NOTES").asText();
        FAIL();
    } catch (const DamagedFileError& e) {
        EXPECT_NE(std::string(e.what()).find("EXAMPLE.FPT"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace zelvo::xbase

// Tables and their index files together: every append and every edit that moves a key keeps
// every tag of the structural index and of the named index files current, which the index
// check confirms; a damaged or locked index refuses the write before any byte of the table.
#include <gtest/gtest.h>

#include <random>

#include "xbase/table.h"
#include "xbase/table_create.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

// Runs each index's own check against a fresh scan of the table and gathers the faults of all of
// them. An empty result means that every index opened and agrees with the records, but a table
// without indexes gives the same result, so a test that depends on having some must assert that
// separately.
std::vector<std::string> checkAll(Table& table) {
    std::vector<std::string> faults;
    for (auto& index : table.indexes()) {
        // An index that could not be opened has no file to check. Its open error is reported as a
        // fault, so it fails the test instead of being passed over.
        if (!index.file) {
            faults.push_back(index.name + ": " + index.openError);
            continue;
        }
        for (auto& f : index.file->check(table.recordScan())) faults.push_back(f);
    }
    return faults;
}

// Puts the first five faults on a line each, which keeps the failure message short when thousands
// of keys are off. No faults give an empty string, the value the tests compare with.
std::string joined(const std::vector<std::string>& faults) {
    std::string out;
    for (std::size_t i = 0; i < faults.size() && i < 5; ++i) out += faults[i] + "\n";
    return out;
}

// Gives every field of the record being inserted or edited a value no other record has,
// so candidate keys stay unique. Autoincrement fields are left to their counter.
void distinctValues(Table& t, int n) {
    for (int i = 0; i < t.fieldCount(); ++i) {
        Field f = t.field(i);
        const FieldDescriptor& d = f.descriptor();
        if (d.flags & 0x08) continue;
        const std::string code = "Z" + std::to_string(n);
        switch (d.type) {
            case 'C':
                // The code is cut to the field's width, so it stays distinct only where the width
                // holds all of it: 12 gives "Z12", but a field of two characters would get "Z1"
                // for 10 to 19 alike.
                f.setText(code.substr(0, d.length));
                break;
            case 'N':
            case 'F':
            case 'I':
                // The result stays within 900000 to 999998, always six digits: 30 gives 900030 and
                // 1860 gives 901860.
                f.setInteger(900000 + n % 99999);
                break;
            case 'Y':
                f.setText(std::to_string(n) + ".25");
                break;
            case 'D':
                f.setDate(addDays(Date{2001, 1, 1}, n % 5000));
                break;
            case 'L':
                f.setText(n % 2 ? "T" : "F");
                break;
            default:
                break;
        }
    }
}

TEST(TableIndex, AppendsAndEditsKeepEverySampleIndexConsistent) {
    const char* tables[] = {"customercustomerdemo",
                            "customerdemographics",
                            "employees",
                            "employeeterritories",
                            "orderdetails",
                            "orders",
                            "products",
                            "region",
                            "shippers",
                            "suppliers",
                            "territories"};
    // In memory: the same code paths without waiting for the disk at every index commit.
    auto folder = std::make_shared<MemoryFolder>();
    // The samples are copied into memory once and every table of the loop works in that one
    // folder, so the files on disk are not changed.
    for (const auto& entry : fs::directory_iterator(fixtures() / "vfp-northwind")) {
        folder->addCopyOf(entry.path());
    }
    for (const char* name : tables) {
        SCOPED_TRACE(name);
        Table t(folder, name);
        t.open();
        ASSERT_FALSE(t.indexes().empty());
        ASSERT_EQ(joined(checkAll(t)), "") << "the sample is consistent to begin with";
        const std::uint32_t before = t.recordCount();
        for (int n = 1; n <= 30; ++n) {
            t.insert();
            distinctValues(t, n);
            t.post();
        }
        EXPECT_EQ(t.recordCount(), before + 30);
        // Move the keys of some old and some new records.
        for (std::uint32_t rec : {1u, 2u, before + 3, before + 30}) {
            ASSERT_TRUE(t.goTo(rec));
            t.edit();
            // The offset keeps edited values apart from appended ones: the appends used 1 to 30,
            // while record 1 now gets 1001 and record 2 gets 1002.
            distinctValues(t, 1000 + int(rec));
            t.post();
        }
        EXPECT_EQ(joined(checkAll(t)), "");
    }
}

TEST(TableIndex, FoxPro2IndexWithUniqueDescendingAndForTags) {
    TempDir dir;
    copyFixtures("codebase-examples", dir.path());
    Table t(dir.path(), "STUDENT");
    t.open();
    ASSERT_EQ(joined(checkAll(t)), "");
    for (int n = 1; n <= 40; ++n) {
        t.insert();
        // The remainders run from 0 to 6, so each ID comes up five or six times in 40 appends. The
        // five last names below come up eight times each.
        t.fieldByName("ID").setInteger(n % 7);  // repeats: the UNIQUE tag keeps one of each
        t.fieldByName("F_NAME").setText("F" + std::to_string(n));
        t.fieldByName("L_NAME").setText("L" + std::to_string(n % 5));
        t.fieldByName("AGE").setInteger(18 + n % 30);
        t.post();
    }
    // One record that was there before the appends gets a new last name, so the closing check
    // covers a moved key as well as added ones.
    t.first();
    t.edit();
    t.fieldByName("L_NAME").setText("Aaron");
    t.post();
    EXPECT_EQ(joined(checkAll(t)), "");
}

// Many appends (enough to split interior nodes of several tags) and many key moves, then a
// reopened table reads the same records and every tag checks.
TEST(TableIndex, TenThousandAppendsAndAThousandKeyEdits) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    std::vector<std::string> expected;
    {
        // This table lives in its own block so that it is gone before the second one opens; what
        // is compared later has then been read back from disk.
        Table t(dir.path(), "orders");
        t.open();
        {
            Table::Batch batch(t);
            for (int n = 1; n <= 10000; ++n) {
                t.insert();
                // The remainders differ from field to field, so equal keys group differently in
                // each: a customer repeats about ten times, an employee over a thousand times, an
                // order date about fourteen times.
                t.fieldByName("CUSTOMERID").setText("C" + std::to_string(n % 977));
                t.fieldByName("EMPLOYEEID").setInteger(n % 9 + 1);
                t.fieldByName("ORDERDATE").setDate(addDays(Date{1998, 1, 1}, n % 700));
                t.fieldByName("SHIPPEDDAT").setDate(addDays(Date{1998, 1, 5}, n % 650));
                t.fieldByName("SHIPVIA").setInteger(n % 3 + 1);
                t.fieldByName("SHIPNAME").setText("ship " + std::to_string(n));
                t.post();
            }
            batch.commit();
        }
        // The fixed seed draws the same records in every run, so a failure can be repeated.
        std::mt19937 random(7);
        {
            Table::Batch batch(t);
            for (int k = 0; k < 1000; ++k) {
                // The remainder is 0 to recordCount - 1, and adding 1 turns it into a valid record
                // number, 1 to 10830. A record may be drawn more than once and is then edited
                // again.
                std::uint32_t rec = 1 + random() % t.recordCount();
                ASSERT_TRUE(t.goTo(rec));
                t.edit();
                t.fieldByName("CUSTOMERID").setText("E" + std::to_string(k % 311));
                // These dates run from June 1990 to February 1993, before every date the appends
                // wrote, so an appended record that is drawn moves its key past all the untouched
                // ones.
                t.fieldByName("ORDERDATE").setDate(addDays(Date{1990, 6, 1}, k));
                t.fieldByName("EMPLOYEEID").setInteger(k % 4 + 1);
                t.post();
            }
            batch.commit();
        }
        // The sample's 830 records plus 10000 appends; the edits add none.
        EXPECT_EQ(t.recordCount(), 10830u);
        EXPECT_EQ(joined(checkAll(t)), "");
        t.scan([&](const Record& r) {
            std::string line;
            for (int i = 0; i < int(r.layout().fields.size()); ++i) line += r.text(i) + "|";
            expected.push_back(line);
        });
    }
    Table t(dir.path(), "ORDERS");
    t.open();
    std::size_t i = 0;
    t.scan([&](const Record& r) {
        std::string line;
        for (int f = 0; f < int(r.layout().fields.size()); ++f) line += r.text(f) + "|";
        // A failed ASSERT leaves only the lambda, not the test, but that is enough to keep the
        // next line from reading past the end of expected.
        ASSERT_LT(i, expected.size());
        EXPECT_EQ(line, expected[i++]);
    });
    // Catches a reopened table with fewer records, which the comparisons inside the scan would not
    // notice.
    EXPECT_EQ(i, expected.size());
    EXPECT_EQ(joined(checkAll(t)), "");
}

TEST(TableIndex, NamedIndexFilesAreKeptCurrentToo) {
    auto folder = std::make_shared<MemoryFolder>();
    TableSpec tableSpec;
    tableSpec.format = TableFormat::FoxPro2;
    tableSpec.fields = {{"CODIGO_CLI", 'N', 6, 0},
                        {"NOME_CLI", 'C', 30},
                        {"CPF_CLI", 'C', 14},
                        {"ST_SINC", 'C', 1}};
    createTable(*folder, "CLIENTES", tableSpec);
    {
        // The index files are made while the table is open without them and still empty; it
        // supplies the field list and the record scan that tag creation needs.
        Table t(folder, "CLIENTES");
        t.open();
        auto codes = IndexFile::create(folder->create("INDCODCL.CDX"), t.fields());
        codes->createTag({"INDCODCL", "CODIGO_CLI", "", false, false, false}, t.recordScan());
        auto names = IndexFile::create(folder->create("INDNOMCL.CDX"), t.fields());
        names->createTag({"INDNOMCL", "UPPER(NOME_CLI)", "", false, false, false}, t.recordScan());
    }
    TableOptions options;
    // One name has no extension and the other differs in case from the file created above; both
    // must be found. The count below does not prove that they opened, since an entry can lack its
    // file, but checkAll does.
    options.indexFiles = {"INDCODCL", "indnomcl.cdx"};
    Table t(folder, "CLIENTES", options);
    t.open();
    ASSERT_EQ(t.indexes().size(), 2u);
    for (int n = 1; n <= 300; ++n) {
        t.insert();
        t.fieldByName("CODIGO_CLI").setInteger(n);
        // Names run against the codes: code 1 gets "Cliente 300" and code 300 gets "Cliente 1".
        t.fieldByName("NOME_CLI").setText("Cliente " + std::to_string(301 - n));
        t.post();
    }
    t.setFilter("CODIGO_CLI > 150");
    t.setFiltered(true);
    // There is no call to first(), so the loop relies on switching the filter on to leave the
    // table at the first match. The edits do not touch CODIGO_CLI, so a renamed record still
    // passes the filter during the walk.
    for (; !t.eof(); t.next()) {
        t.edit();
        t.fieldByName("NOME_CLI").setText("Renomeado " + std::to_string(t.recordNumber()));
        t.fieldByName("ST_SINC").setText("T");
        t.post();
    }
    EXPECT_EQ(joined(checkAll(t)), "");
    // Codes 1 to 150 keep "Cliente 300" down to "Cliente 151", and the other 150 now start with
    // "Renomeado", which sorts later. The first key is therefore "CLIENTE 151". A rename that left
    // its old key behind would show as more than 300 entries.
    auto entries = t.indexes()[1].file->entries("INDNOMCL");
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_EQ(entries.front().key.substr(0, 10), "CLIENTE 15");  // "Cliente 150"
}

// With several index files an append is verified in each, then applied to each. The keys
// computed while verifying are reused only for the very bytes they came from: a record that
// changed in between gets its own keys.
TEST(TableIndex, VerifiedKeysAreReusedOnlyForTheSameRecordBytes) {
    auto folder = std::make_shared<MemoryFolder>();
    TableSpec tableSpec;
    tableSpec.format = TableFormat::FoxPro2;
    tableSpec.fields = {{"NOME_CLI", 'C', 30}};
    createTable(*folder, "CLIENTES", tableSpec);
    {
        Table t(folder, "CLIENTES");
        t.open();
        auto names = IndexFile::create(folder->create("INDNOMCL.CDX"), t.fields());
        names->createTag({"INDNOMCL", "UPPER(NOME_CLI)", "", false, false, false}, t.recordScan());
    }
    TableOptions options;
    options.indexFiles = {"INDNOMCL"};
    Table t(folder, "CLIENTES", options);
    t.open();
    for (const char* name : {"Ana", "Bruno"}) {
        t.insert();
        t.fieldByName("NOME_CLI").setText(name);
        t.post();
    }
    struct Case {
        const char* what;
        std::uint32_t verifiedFrom, appendedFrom;
        const char* key;
    };
    const Case cases[] = {
        {"the same bytes", 1, 1, "ANA"},
        {"other bytes under the same record number", 1, 2, "BRUNO"},
    };
    // The table holds records 1 and 2, so 3 and 4 are free numbers, one for each case, and the
    // lookup below cannot find the entry of the other case.
    std::uint32_t number = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record verified = t.readRecord(c.verifiedFrom);
        verified.setRecordNumber(number);
        Record appended = t.readRecord(c.appendedFrom);
        appended.setRecordNumber(number);
        IndexFile& index = *t.indexes()[0].file;
        {
            // The update goes straight to the index and the table gets no record 3 or 4, so a
            // check against the record scan would not fit at the end of this test.
            IndexUpdate update(index);
            // In the second case the keys are computed from Ana's bytes and the append brings
            // Bruno's under the same number. Reuse decided by number alone would store "ANA".
            index.verifyAppend(verified);
            index.recordAppended(appended);
            update.commit();
        }
        std::string key;
        for (const IndexEntry& e : index.entries("INDNOMCL")) {
            if (e.record == number) key = e.key;
        }
        // Keys come back padded with blanks, which are cut off here. If no entry was found, key is
        // empty, npos + 1 wraps to 0 and the comparison fails cleanly.
        EXPECT_EQ(key.substr(0, key.find_last_not_of(' ') + 1), c.key);
        ++number;
    }
}

TEST(TableIndex, CandidateKeyViolationRefusesTheAppendBeforeAnyByte) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    const std::string dbf = readBytes(dir.path() / "region.dbf");
    const std::string cdx = readBytes(dir.path() / "region.cdx");
    Table t(dir.path(), "region");
    t.open();
    t.insert();
    t.fieldByName("REGIONID").setInteger(2);  // record 2 has it
    t.fieldByName("REGIONDESC").setText("Duplicate");
    EXPECT_THROW(t.post(), KeyViolationError);
    EXPECT_EQ(t.state(), Table::State::Insert) << "the values stay to be corrected";
    t.cancel();
    // An edit that moves a key onto one already in use must be refused just like the append. The
    // cancel before it is needed because the failed post left the table in its insert state.
    t.edit();
    t.fieldByName("REGIONID").setInteger(3);
    EXPECT_THROW(t.post(), KeyViolationError);
    t.cancel();
    // The table is closed before the files are compared, so anything written as late as the close
    // would show too.
    t.close();
    EXPECT_EQ(readBytes(dir.path() / "region.dbf"), dbf);
    EXPECT_EQ(readBytes(dir.path() / "region.cdx"), cdx);
}

TEST(TableIndex, DamagedIndexRefusesWritesButNotReads) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    // The root leaf of the REGIONID tag sits at 0xA00 (see the format reference); its entry
    // count goes from 4 to 200.
    std::string cdx = readBytes(dir.path() / "region.cdx");
    // This is the low byte of a two-byte count stored low byte first, so 04 00 becomes C8 00,
    // which is 200.
    cdx[0xA00 + 2] = char(200);
    writeBytes(dir.path() / "region.cdx", cdx);
    const std::string dbf = readBytes(dir.path() / "region.dbf");

    Table t(dir.path(), "region");
    t.open();
    int live = 0;
    for (; !t.eof(); t.next()) ++live;
    EXPECT_EQ(live, 4);
    t.first();
    // The refusal may come from any of the three calls. Only REGIONDESC is changed, yet the
    // message must name the damaged REGIONID tag and its file.
    try {
        t.edit();
        t.fieldByName("REGIONDESC").setText("x");
        t.post();
        FAIL() << "wrote through a damaged index";
    } catch (const Error& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("region.cdx"), std::string::npos) << m;
        EXPECT_NE(m.find("REGIONID"), std::string::npos) << m;
    }
    t.close();
    EXPECT_EQ(readBytes(dir.path() / "region.dbf"), dbf);
    // The comparison is with the damaged bytes, so the refused write must not have altered the
    // index either.
    EXPECT_EQ(readBytes(dir.path() / "region.cdx"), cdx);
}

TEST(TableIndex, IndexLockHeldElsewhereIsALockConflictNamingTheTable) {
    TempDir dir;
    copyFixtures("vfp-northwind", dir.path());
    TableOptions options;
    // The short wait lets the post give up soon while the lock is held.
    options.lockWait = std::chrono::milliseconds(50);
    Table t(dir.path(), "REGION", options);
    t.open();
    t.insert();
    t.fieldByName("REGIONDESC").setText("Central");
    auto other = openDiskFile(dir.path() / "region.cdx", OpenMode::ReadWrite);
    // The lock is taken through a second handle and only after insert(), so the post is the first
    // call to run into it.
    ASSERT_TRUE(other->tryLock(0x7FFFFFFE, 1, true));
    try {
        t.post();
        FAIL();
    } catch (const LockConflictError& e) {
        EXPECT_EQ(e.tableName(), "REGION");
        EXPECT_NE(std::string(e.what()).find("REGION"), std::string::npos);
    }
    EXPECT_EQ(t.recordCount(), 4u) << "nothing was appended";
    other->unlock(0x7FFFFFFE, 1);
    // The failed post keeps the inserted values, so the same call succeeds once the lock is
    // released, without a new insert().
    t.post();
    EXPECT_EQ(t.recordCount(), 5u);
    EXPECT_EQ(joined(checkAll(t)), "");
}

}  // namespace
}  // namespace zelvo::xbase

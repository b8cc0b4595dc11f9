// The import journal file: what it keeps across a restart, what a torn or damaged file does,
// its lock, and how it shrinks.
#include "sync/import/journal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/error.h"
#include "import_fixture.h"
#include "sync/import/settlement.h"

namespace zelvo::sync {
namespace {

using namespace testing;

// Leaves id and confirmed unset. The tests read each id from the batch after add, so a batch must
// be a named vector that is still at hand once add returns.
JournalEntry entry(std::string serverTable, std::string localTable,
                   std::vector<std::string> columns, std::vector<server::Value> key,
                   std::uint32_t count = 10, std::uint64_t fingerprint = 0xABCDEF0123456789ull) {
    JournalEntry e;
    e.serverTable = std::move(serverTable);
    e.localTable = std::move(localTable);
    e.countBefore = count;
    e.fingerprint = fingerprint;
    e.keyColumns = std::move(columns);
    e.key = std::move(key);
    return e;
}

// Binary mode keeps line ends and zero bytes exactly as they lie in the file, which the damage
// cases rely on. A file that cannot be opened gives an empty string, not an exception.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole content. The stream closes on return, so the bytes are in the file before the
// next journal opens it.
void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(ImportJournal, EntriesSurviveAReopenWithEveryKindOfKey) {
    TempFolder folder;
    // Each key breaks a different shortcut in the file format: leading zeros lost by a number,
    // tabs and line feeds that could split a line, signs, a scale, a date, and a default-made
    // value beside an empty string. The last key has three columns whose zeros must all come back.
    const std::vector<std::vector<server::Value>> keys = {
        {server::Value{std::string("00012")}},
        {server::Value{std::string("a\tb\nc=d #\xE7\xE3o")}},  // Windows-1252 bytes, separators
        {server::Value{std::int64_t{-42}}},
        {server::Value{server::Decimal{-123456, 2}}},
        {server::Value{Date{2014, 3, 5}}},
        {server::Value{}, server::Value{std::string("")}},
        {server::Value{std::string("1")}, server::Value{std::string("000120")},
         server::Value{std::string("00000000001")}},
    };
    std::vector<std::uint64_t> ids;
    {
        // The inner scope closes this journal before the one below opens, because a folder admits
        // one journal at a time.
        ImportJournal journal(folder.path());
        EXPECT_TRUE(journal.empty());
        std::vector<JournalEntry> batch;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::vector<std::string> columns;
            for (std::size_t k = 0; k < keys[i].size(); ++k)
                columns.push_back("K" + std::to_string(k));
            // Count and fingerprint differ for each entry, so values swapped between lines show
            // up: the entry at i = 3 carries 103 and 21.
            batch.push_back(entry("SIPRONFS", "SIPRONFS", columns, keys[i], 100 + i, 7 * i));
        }
        journal.add(batch);
        // The ids exist only after add, which writes them into the batch it was given.
        for (const JournalEntry& e : batch) ids.push_back(e.id);
    }
    ImportJournal journal(folder.path());
    ASSERT_EQ(journal.entries().size(), keys.size());
    std::size_t i = 0;
    // The entries are compared by position, so this also requires that they come back in the order
    // in which they were added.
    for (const auto& [id, e] : journal.entries()) {
        SCOPED_TRACE(i);
        EXPECT_EQ(id, ids[i]);
        EXPECT_EQ(e.serverTable, "SIPRONFS");
        EXPECT_EQ(e.localTable, "SIPRONFS");
        EXPECT_EQ(e.countBefore, 100 + i);
        EXPECT_EQ(e.fingerprint, 7 * i);
        EXPECT_EQ(e.key, keys[i]);
        EXPECT_FALSE(e.confirmed);  // checked again after every restart
        // One hit per key proves that lookup works on keys rebuilt from the file, and that no two
        // of these keys are taken for each other.
        ASSERT_EQ(journal.find("SIPRONFS", keys[i]).size(), 1u);
        EXPECT_EQ(journal.find("SIPRONFS", keys[i])[0]->id, id);
        ++i;
    }
    // The same key under another server table finds nothing, so the table name is part of the
    // lookup.
    EXPECT_TRUE(journal.find("SIPGMOV", keys[0]).empty());
}

TEST(ImportJournal, FinishedEntriesGoAndAnEmptyJournalLeavesNoFile) {
    TempFolder folder;
    const fs::path file = folder.path() / kJournalFileName;
    // The last two entries share server table and key and differ only in the local table. They are
    // separate entries, and find must return both.
    std::vector<JournalEntry> batch = {
        entry("CLIENTES", "CLIENTES", {"CODIGO_CLI"}, {server::Value{std::string("1")}}),
        entry("CLIENTES", "CLIENTES", {"CODIGO_CLI"}, {server::Value{std::string("2")}}),
        entry("SIBAN01", "SIBAN02", {"CODIGO_LB"}, {server::Value{std::string("9")}}),
        entry("SIBAN01", "SIBAN13", {"CODIGO_LB"}, {server::Value{std::string("9")}}),
    };
    {
        ImportJournal journal(folder.path());
        journal.add(batch);
        EXPECT_EQ(journal.find("SIBAN01", {server::Value{std::string("9")}}).size(), 2u);
        // An id that no entry has is passed over without an error: of four entries, just the one
        // with a known id goes, and three remain after the reopen.
        journal.remove({batch[0].id, 987654});
    }
    {
        ImportJournal journal(folder.path());
        ASSERT_EQ(journal.entries().size(), 3u);
        EXPECT_FALSE(journal.entries().contains(batch[0].id));
        journal.remove({batch[1].id, batch[2].id, batch[3].id});
        EXPECT_TRUE(journal.empty());
        // While the journal is open the emptied file stays in place with no bytes. The file_size
        // call throws on a missing file, so this checks its presence too. The file disappears when
        // the journal closes empty.
        EXPECT_EQ(fs::file_size(file), 0u);
        // Ids go on growing while the journal is open.
        std::vector<JournalEntry> more = {
            entry("CLIENTES", "CLIENTES", {"CODIGO_CLI"}, {server::Value{std::string("3")}})};
        journal.add(more);
        // Emptying the file does not restart the numbering, so an id held from a removed entry
        // cannot come to mean a new one.
        EXPECT_GT(more[0].id, batch[3].id);
        // The journal must be empty again when it closes, or the file would rightly stay and the
        // last check would fail.
        journal.remove({more[0].id});
    }
    EXPECT_FALSE(fs::exists(file));
}

TEST(ImportJournal, ATornEndIsDroppedAndDamageBeforeGoodLinesIsRefused) {
    struct Case {
        const char* name;
        // Applied to the text of a journal holding two entries (two lines).
        std::string (*change)(const std::string&);
        // Not looked at when refused is true, since that case ends before any entries are counted.
        std::size_t entriesLeft;  // when it opens
        bool refused;
    };
    // The first four cases touch only the end of the file and cost at most the last entry. The
    // fifth damages a line with a good one after it, which an interrupted write cannot explain, so
    // the journal must refuse to open.
    const Case cases[] = {
        {"half a line at the end", [](const std::string& t) { return t + "A\t3\tCLIEN"; }, 2,
         false},
        {"zeros at the end", [](const std::string& t) { return t + std::string(40, '\0'); }, 2,
         false},
        {"last line cut short", [](const std::string& t) { return t.substr(0, t.size() - 5); }, 1,
         false},
        {"last line with a wrong checksum",
         [](const std::string& t) {
             std::string out = t;
             // Picks a digit that surely differs from the present one: '0' becomes '1', and any
             // other character becomes '0'.
             out[out.size() - 3] = out[out.size() - 3] == '0' ? '1' : '0';
             return out;
         },
         1, false},
        {"first line changed",
         [](const std::string& t) {
             std::string out = t;
             // Flipping the lowest bit changes the byte whatever it was, and the length of the
             // file stays the same.
             out[10] = static_cast<char>(out[10] ^ 0x01);
             return out;
         },
         0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path file = folder.path() / kJournalFileName;
        {
            ImportJournal journal(folder.path());
            std::vector<JournalEntry> batch = {
                entry("CLIENTES", "CLIENTES", {"CODIGO_CLI"}, {server::Value{std::string("1")}}),
                entry("CLIENTES", "CLIENTES", {"CODIGO_CLI"}, {server::Value{std::string("2")}})};
            journal.add(batch);
            // Left open with entries, as a killed run leaves it: the copy below is the file.
            writeAll(folder.path() / "copy", readAll(file));
        }
        const std::string original = readAll(folder.path() / "copy");
        // Done after the first journal has closed, so neither its lock nor its closing work can
        // touch the damaged bytes.
        writeAll(file, c.change(original));
        if (c.refused) {
            // A plain try block instead of EXPECT_THROW, because the message must also name the
            // damaged line.
            try {
                ImportJournal journal(folder.path());
                ADD_FAILURE() << "a damaged journal was taken";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find("damaged at line 1"), std::string::npos)
                    << e.what();
            }
            continue;
        }
        {
            ImportJournal journal(folder.path());
            EXPECT_EQ(journal.entries().size(), c.entriesLeft);
            // New lines follow whole ones.
            std::vector<JournalEntry> more = {
                entry("CLIENTES", "CLIENTES", {"CODIGO_CLI"}, {server::Value{std::string("5")}})};
            journal.add(more);
        }
        ImportJournal journal(folder.path());
        // The torn remains must be gone from the file before the new line is written. Otherwise
        // the two would run together and the new entry would be lost here. For the line cut short,
        // one survivor and one new entry give 2.
        EXPECT_EQ(journal.entries().size(), c.entriesLeft + 1);
    }
}

TEST(ImportJournal, OneImportAtATimePerCompanyFolder) {
    TempFolder folder;
    ImportJournal first(folder.path());
    try {
        // Both journals live in the same process, so the lock must also hold between two objects
        // of one program and not just between programs.
        ImportJournal second(folder.path());
        ADD_FAILURE() << "two journals held one folder";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Another import is running"), std::string::npos)
            << e.what();
    }
}

TEST(ImportJournal, CompactingKeepsOnlyLiveEntries) {
    TempFolder folder;
    const fs::path file = folder.path() / kJournalFileName;
    std::uint64_t kept = 0;
    {
        ImportJournal journal(folder.path());
        std::vector<JournalEntry> first = {
            entry("CLIENTES", "CLIENTES", {"CODIGO_CLI"}, {server::Value{std::string("keep")}})};
        journal.add(first);
        kept = first[0].id;
        std::vector<JournalEntry> batch;
        // Enough finished entries to make the size check below clear: with lines of about equal
        // length, one survivor out of 601 is far under a hundredth of the file.
        for (int i = 0; i < 600; ++i)
            batch.push_back(
                entry("CLIENTES", "CLIENTES", {"CODIGO_CLI"}, {server::Value{std::to_string(i)}}));
        journal.add(batch);
        std::vector<std::uint64_t> finished;
        for (const JournalEntry& e : batch) finished.push_back(e.id);
        journal.remove(finished);
        // Measured after remove, so the comparison shows what compact itself saves.
        const auto before = fs::file_size(file);
        journal.compact();
        EXPECT_LT(fs::file_size(file), before / 100);
        // Still the journal in use: a new entry lands in the compacted file.
        std::vector<JournalEntry> after = {
            entry("CLIENTES", "CLIENTES", {"CODIGO_CLI"}, {server::Value{std::string("new")}})};
        journal.add(after);
    }
    ImportJournal journal(folder.path());
    // The kept entry and the one added after compacting. Had the journal gone on writing to the
    // old file, the second would be missing.
    ASSERT_EQ(journal.entries().size(), 2u);
    EXPECT_TRUE(journal.entries().contains(kept));
}

class JournalSettlement : public ImportFixture {};

// Adding accepts any names; it is settling that checks them. Each case has one wrong name, and the
// error must quote or describe that one.
TEST_F(JournalSettlement, NamesOutsideTheCatalogueAreRefusedBeforeAnySql) {
    struct Case {
        const char* name;
        JournalEntry entry;
        const char* said;
    };
    const Case cases[] = {
        {"unknown server table",
         entry("CLIENTES;DROP", "CLIENTES", {"CODIGO_CLI"}, {server::Value{std::string("1")}}),
         "server table CLIENTES;DROP"},
        {"local table of another server table",
         entry("CLIENTES", "SIRBMOV", {"CODIGO_CLI"}, {server::Value{std::string("1")}}),
         "local table SIRBMOV"},
        {"key column the table lacks",
         entry("CLIENTES", "CLIENTES", {"ST_SINC\"--"}, {server::Value{std::string("1")}}),
         "key column"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused entry stays in the journal, so without a new folder the entry of one case
        // would still be there for the next.
        fs::remove_all(tovali);
        fs::create_directories(tovali);
        {
            ImportJournal journal(tovali);
            std::vector<JournalEntry> batch = {c.entry};
            journal.add(batch);
        }
        ImportJournal journal(tovali);
        std::vector<server::Refusal> refused;
        try {
            settleJournal(journal, server(), tovali, refused);
            ADD_FAILURE() << "settled";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
        // A refusal must not drop the entry, since it is the record of an import not yet settled.
        EXPECT_EQ(journal.entries().size(), 1u);
    }
}

}  // namespace
}  // namespace zelvo::sync

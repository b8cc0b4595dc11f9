// The fixed table of the index and expression harnesses, built once with the engine's own
// writer so that its bytes are what the engine itself would leave on disk.
#include "fixed_table.h"

#include <cstdio>
#include <memory>
#include <string>

#include "harness.h"
#include "xbase/index.h"
#include "xbase/table.h"
#include "xbase/table_create.h"

namespace zelvo::fuzz {

using namespace zelvo::xbase;

namespace {

// Field names cover those of the small sample tables whose index files seed the index target
// (ID, F_NAME, L_NAME, AGE, REGIONID), so their tags evaluate here too.
TableSpec fixedSpec() {
    TableSpec tableSpec;
    tableSpec.format = TableFormat::VisualFoxPro;
    tableSpec.fields = {
        {"ID", 'N', 8, 0},    {"F_NAME", 'C', 15}, {"L_NAME", 'C', 15},        {"AGE", 'N', 2, 0},
        {"REGIONID", 'I', 0}, {"BORN", 'D', 0},    {"SEEN", 'T', 0},           {"PRICE", 'Y', 0},
        {"RATE", 'B', 0, 2},  {"ACTIVE", 'L', 0},  {"NOTE", 'C', 12, 0, true}, {"GRADE", 'N', 5, 2},
        {"ST_SINC", 'C', 1},
    };
    return tableSpec;
}

constexpr int kRecords = 120;
constexpr int kDeletedRecord = 7;

const char* const kFirstNames[] = {"Ana",     "Jo\xE3o", "\xC1lvaro", "Maria", "Jos\xE9",
                                   "Beatriz", "Carlos",  "",          "Z\xE9", "Fernanda"};
const char* const kLastNames[] = {"Silva",   "Souza", "O'Brien", "Concei\xE7\xE3o", "Santos",
                                  "Pereira", "Lima",  "",        "Costa",           "Albuquerque"};
const char kStates[] = {' ', 'S', 'A', 'T', ' ', 'E'};

// A small deterministic sequence, so the table is the same on every machine.
struct Sequence {
    std::uint32_t state = 12345;
    std::uint32_t next() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    }
};

std::string twoDigits(std::uint32_t n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02u", n % 100);
    return buf;
}

std::vector<std::uint8_t> buildTable() {
    auto shared = std::make_shared<MemoryFolder>();
    createTable(*shared, "FIXED", fixedSpec());
    {
        Table t(shared, "FIXED");
        t.open();
        Sequence seq;
        for (int n = 1; n <= kRecords; ++n) {
            t.insert();
            // Some IDs repeat so that unique and candidate tags meet duplicates.
            t.fieldByName("ID").setInteger(n % 17 == 0 ? n - 1 : n);
            t.fieldByName("F_NAME").setText(kFirstNames[seq.next() % 10]);
            t.fieldByName("L_NAME").setText(kLastNames[seq.next() % 10]);
            t.fieldByName("AGE").setInteger(seq.next() % 100);
            t.fieldByName("REGIONID").setInteger(std::int64_t(seq.next() % 9) - 4);
            if (n % 11 != 0) {
                t.fieldByName("BORN").setText(twoDigits(1 + seq.next() % 28) + "/" +
                                              twoDigits(1 + seq.next() % 12) + "/" +
                                              std::to_string(1900 + seq.next() % 200));
            }
            if (n % 13 != 0) {
                t.fieldByName("SEEN").setText(twoDigits(1 + seq.next() % 28) + "/" +
                                              twoDigits(1 + seq.next() % 12) + "/2024 " +
                                              twoDigits(seq.next() % 24) + ":" +
                                              twoDigits(seq.next() % 60) + ":00");
            }
            t.fieldByName("PRICE").setText(std::to_string(std::int64_t(seq.next()) - 16000) + "." +
                                           twoDigits(seq.next()));
            t.fieldByName("RATE").setText(std::to_string(seq.next() % 1000) + ".25");
            t.fieldByName("ACTIVE").setText(seq.next() % 2 ? "T" : "F");
            if (n % 5 == 0)
                t.fieldByName("NOTE").setNull();
            else
                t.fieldByName("NOTE").setText("nota " + std::to_string(seq.next() % 40));
            t.fieldByName("GRADE").setText(std::to_string(seq.next() % 100) + ".5");
            t.fieldByName("ST_SINC").setText(std::string(1, kStates[seq.next() % 6]));
            t.post();
        }
    }
    auto store = shared->store("FIXED.dbf");
    std::vector<std::uint8_t> bytes = store->bytes();
    // One deleted record: tags without a FOR condition index it all the same.
    const TableLayout layout = parseTableLayout(bytes, bytes.size(), "FIXED.dbf");
    bytes[layout.headerLength + std::size_t(kDeletedRecord - 1) * layout.recordLength] =
        kDeletedFlag;
    return bytes;
}

}  // namespace

const std::vector<std::uint8_t>& fixedTableBytes() {
    static const std::vector<std::uint8_t> bytes = buildTable();
    return bytes;
}

const std::vector<FieldDescriptor>& fixedTableFields() {
    static const std::vector<FieldDescriptor> fields = [] {
        const auto& bytes = fixedTableBytes();
        return parseTableLayout(bytes, bytes.size(), "FIXED.dbf").fields;
    }();
    return fields;
}

FixedTable::FixedTable() : folder_(std::make_shared<MemoryFolder>()) {
    folder_->add(kFileName, fixedTableBytes());
}

std::unique_ptr<Table> FixedTable::open(OpenMode mode, std::vector<std::string> indexFiles) {
    TableOptions options;
    options.mode = mode;
    options.indexFiles = std::move(indexFiles);
    options.lockWait = std::chrono::milliseconds(0);
    auto table = std::make_unique<Table>(folder_, "FIXED", options);
    table->open();
    return table;
}

const std::vector<Record>& fixedTableRecords() {
    // The table stays open for as long as the records point at its layout.
    static FixedTable fixed;
    static std::unique_ptr<Table> table = fixed.open(OpenMode::ReadOnly);
    static const std::vector<Record> records = [] {
        std::vector<Record> out;
        table->scan([&](const Record& r) { out.push_back(r); });
        return out;
    }();
    return records;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> fixedTableIndexSeeds() {
    struct Seed {
        const char* file;
        std::vector<TagDefinition> tags;
    };
    const std::vector<Seed> seeds = {
        {"names.cdx",
         {{"ID", "ID", "", false, false, false},
          {"NAME", "UPPER(L_NAME+F_NAME)", "", false, false, false},
          {"AGEDESC", "AGE", "", true, false, false}}},
        {"kinds.cdx",
         {{"REGIONID", "REGIONID", "", false, false, false},
          {"PRICE", "PRICE", "", false, false, false},
          {"BORN", "BORN", "", false, false, false},
          {"BORNTEXT", "DTOS(BORN)+STR(ID,8)", "", false, false, false},
          {"RATE", "RATE", "", false, false, false},
          {"ACTIVE", "ACTIVE", "", false, false, false},
          {"SEENTEXT", "TTOC(SEEN,1)", "", false, false, false}}},
        {"filtered.cdx",
         {{"PENDING", "ID", "ST_SINC <> 'S' .AND. !DELETED()", false, false, false},
          {"UNIQNAME", "L_NAME", "", false, true, false},
          {"NOTE", "NOTE", "", false, false, false},
          {"GRADE", "STR(GRADE,5,2)+PADR(ALLTRIM(F_NAME),10)", "AGE > 20", true, false, false}}},
        {"candidate.cdx",
         {{"REGAGE", "BINTOC(REGIONID)+STR(AGE,2)+STR(ID,8)", "", false, false, true}}},
    };
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    for (const Seed& seed : seeds) {
        FixedTable fixed;
        auto table = fixed.open(OpenMode::ReadOnly);
        auto index = IndexFile::create(fixed.folder().create(seed.file), table->fields());
        for (const TagDefinition& tag : seed.tags) index->createTag(tag, table->recordScan());
        index.reset();
        out.emplace_back(seed.file, fixed.folder().store(seed.file)->bytes());
    }
    return out;
}

}  // namespace zelvo::fuzz

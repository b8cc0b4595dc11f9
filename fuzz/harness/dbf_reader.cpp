// DBF table files as the synchroniser meets them in a company data folder.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "harness.h"
#include "harness_support.h"
#include "xbase/dbf_layout.h"
#include "xbase/folder.h"
#include "xbase/table.h"

namespace zelvo::fuzz {

using namespace zelvo::xbase;

namespace {

// Memo files beside the table, so that memo pointers of the fuzzed records lead somewhere:
// an FPT with 64-byte blocks holding two memos, a DBT holding two.
std::vector<std::uint8_t> fixedFpt() {
    std::vector<std::uint8_t> b(512, 0);
    putBe32(b.data(), 12);  // next free block
    b[6] = 0;
    b[7] = 64;  // block size
    auto memo = [&](std::uint32_t block, std::uint32_t type, const std::string& text) {
        std::size_t at = std::size_t(block) * 64;
        if (b.size() < at + 64 * ((8 + text.size() + 63) / 64)) {
            b.resize(at + 64 * ((8 + text.size() + 63) / 64), 0);
        }
        putBe32(b.data() + at, type);
        putBe32(b.data() + at + 4, std::uint32_t(text.size()));
        std::copy(text.begin(), text.end(), b.begin() + std::ptrdiff_t(at + 8));
    };
    memo(8, 1, "Observa\xE7\xF5\x65s do cliente");
    memo(9, 0, std::string("\x89PNG\r\n\x1A\n\0\0", 10));
    memo(10, 1, std::string(100, 'x'));
    return b;
}

std::vector<std::uint8_t> fixedDbt() {
    std::vector<std::uint8_t> b(512 * 3, 0);
    putLe32(b.data(), 3);
    const std::string one = "primeiro memo\x1A\x1A";
    const std::string two = "segundo";  // no terminator: runs to the end of the file
    std::copy(one.begin(), one.end(), b.begin() + 512);
    std::copy(two.begin(), two.end(), b.begin() + 1024);
    return b;
}

std::shared_ptr<MemoryFolder> folderWith(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> fpt = fixedFpt();
    static const std::vector<std::uint8_t> dbt = fixedDbt();
    auto folder = std::make_shared<MemoryFolder>();
    folder->add("T.DBF", std::vector<std::uint8_t>(data, data + size));
    folder->add("T.FPT", fpt);
    folder->add("T.DBT", dbt);
    return folder;
}

// Reads a record every way a caller can: each call on its own, since one damaged field must not
// hide what the others do.
void readEveryField(const Record& record) {
    for (int i = 0; i < static_cast<int>(record.layout().fields.size()); ++i) {
        const char type = record.field(i).type;
        clean([&] { record.value(i); });
        clean([&] { record.text(i); });
        clean([&] { record.isNull(i); });
        if (type != 'M' && type != 'G' && type != 'P' && type != 'W' && type != 'L') {
            clean([&] { record.number(i); });
            clean([&] { record.integer(i); });
        }
        if (type == 'D' || type == 'T' || type == 'C' || type == 'V') {
            clean([&] { record.date(i); });
        }
    }
    record.deleted();
}

// Inputs can claim a great many records; a few thousand say all there is to say.
constexpr std::uint32_t kMaxRecords = 4096;

void readTable(const std::shared_ptr<MemoryFolder>& folder) {
    TableOptions options;
    options.mode = OpenMode::ReadOnly;
    options.lockWait = std::chrono::milliseconds(0);
    Table table(folder, "T", options);
    if (!clean([&] { table.open(); })) return;

    const std::uint32_t count = std::min(table.recordCount(), kMaxRecords);
    for (std::uint32_t n = 1; n <= count; ++n) {
        clean([&] { readEveryField(table.readRecord(n)); });
    }
    clean([&] {
        std::uint32_t steps = 0;
        for (table.first(); !table.eof() && steps < kMaxRecords; table.next(), ++steps) {
            for (int i = 0; i < table.fieldCount(); ++i) {
                clean([&] { table.field(i).asText(); });
            }
        }
    });
    clean([&] { table.goTo(count); });
    clean([&] { table.fieldByName("ST_SINC"); });
}

// When the engine agrees to write the table: one record edited (every field given back its own
// text) and one appended, which exercises the write path on whatever layout the input has.
void writeTable(const std::shared_ptr<MemoryFolder>& folder) {
    TableOptions options;
    options.lockWait = std::chrono::milliseconds(0);
    Table table(folder, "T", options);
    if (!clean([&] { table.open(); })) return;
    if (!clean([&] { table.requireWritable(); })) return;

    if (!table.eof()) {
        clean([&] {
            table.edit();
            for (int i = 0; i < table.fieldCount(); ++i) {
                clean([&] { table.field(i).setText(table.field(i).asText()); });
            }
            table.post();
        });
        if (table.state() != Table::State::Browse) table.cancel();
    }
    clean([&] {
        table.insert();
        for (int i = 0; i < table.fieldCount(); ++i) {
            const char type = table.fields()[static_cast<std::size_t>(i)].type;
            clean([&] { table.field(i).setText(type == 'C' ? "fuzz" : type == 'D' ? "" : "1"); });
        }
        table.post();
    });
    if (table.state() != Table::State::Browse) table.cancel();
    table.close();
}

}  // namespace

void runDbfReader(const std::uint8_t* data, std::size_t size) {
    auto folder = folderWith(data, size);
    readTable(folder);
    writeTable(folder);
    readTable(folder);
}

}  // namespace zelvo::fuzz

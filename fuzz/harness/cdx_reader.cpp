// Compound index files opened with the fixed table.
#include <memory>
#include <string>
#include <vector>

#include "fixed_table.h"
#include "harness.h"
#include "harness_support.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace zelvo::fuzz {

using namespace zelvo::xbase;

namespace {

constexpr const char* kIndexName = "FUZZ.CDX";

std::string joined(const std::vector<std::string>& faults) {
    std::string out;
    for (const std::string& f : faults) out += "\n  " + f;
    return out;
}

// Everything that only reads: the tag list, each tag's entries and keys, the checker. Returns
// true when the file is one the engine would write to and its checker found nothing wrong.
bool readIndex(FixedTable& fixed) {
    auto table = fixed.open(OpenMode::ReadOnly);
    std::unique_ptr<IndexFile> index;
    if (!clean([&] {
            index = IndexFile::open(fixed.folder().open(kIndexName, OpenMode::ReadOnly),
                                    table->fields());
        })) {
        return false;
    }
    const std::vector<TagInfo> tags = index->tags();
    for (const TagInfo& tag : tags) {
        clean([&] { index->entries(tag.name); });
        for (const Record& record : fixedTableRecords()) {
            if (!clean([&] { index->keyFor(tag.name, record); })) break;
        }
    }
    std::vector<std::string> faults;
    if (!clean([&] { faults = index->check(table->recordScan()); })) return false;
    if (!clean([&] { index->requireWritable(); })) return false;
    return faults.empty();
}

// Appends one record and edits two through the table, keeping the index current, then asks the
// checker again: a file it found consistent must stay so after the engine's own changes.
void changeThroughTable(FixedTable& fixed) {
    auto table = fixed.open(OpenMode::ReadWrite, {kIndexName});
    if (table->indexes().empty() || !table->indexes().front().file) {
        throw HarnessFinding("an index file that opened on its own did not open with its table: " +
                             (table->indexes().empty() ? std::string("not listed")
                                                       : table->indexes().front().openError));
    }
    auto setFields = [&](const std::string& name, const std::string& sinc) {
        clean([&] { table->fieldByName("F_NAME").setText(name); });
        clean([&] { table->fieldByName("L_NAME").setText("Fuzz"); });
        clean([&] { table->fieldByName("AGE").setInteger(42); });
        clean([&] { table->fieldByName("NOTE").setNull(); });
        clean([&] { table->fieldByName("ST_SINC").setText(sinc); });
    };
    clean([&] {
        table->insert();
        setFields("Novo", " ");
        clean([&] { table->fieldByName("ID").setInteger(9000); });
        table->post();
    });
    if (table->state() != Table::State::Browse) table->cancel();
    for (std::uint32_t n : {2u, 3u}) {
        if (!table->goTo(n)) continue;
        clean([&] {
            table->edit();
            setFields("Mudado" + std::to_string(n), "T");
            table->post();
        });
        if (table->state() != Table::State::Browse) table->cancel();
    }
    std::vector<std::string> faults;
    try {
        faults = table->indexes().front().file->check(table->recordScan());
    } catch (const Error& e) {
        faults.push_back(std::string("the checker gave up: ") + e.what());
    }
    if (!faults.empty()) {
        throw HarnessFinding("the index checker fails a file the engine itself kept current:" +
                             joined(faults));
    }
}

}  // namespace

void runCdxReader(const std::uint8_t* data, std::size_t size) {
    FixedTable fixed;
    fixed.folder().add(kIndexName, std::vector<std::uint8_t>(data, data + size));
    if (readIndex(fixed)) changeThroughTable(fixed);
}

}  // namespace zelvo::fuzz

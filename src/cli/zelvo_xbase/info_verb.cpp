// zelvo-xbase info TABLE [--index X.cdx ...]: the header, the fields, the index files and their
// tags.
#include <cstdio>
#include <iostream>

#include "common/cp1252.h"
#include "common/translation.h"
#include "verbs.h"
#include "xbase/dbf_layout.h"

namespace zelvo::cli {
namespace {

std::string hex(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

const char* versionName(std::uint8_t v) {
    switch (v) {
        case 0x03:
            return "FoxPro 2.x / dBASE III, no memo";
        case 0x83:
            return "dBASE III with .DBT memo";
        case 0xF5:
            return "FoxPro 2.x with .FPT memo";
        case 0x30:
            return "Visual FoxPro";
        case 0x31:
            return "Visual FoxPro with autoincrement";
        case 0x32:
            return "Visual FoxPro 9 with varying fields";
        default:
            return "unknown";
    }
}

int infoVerb(const std::vector<std::string>& args) {
    Arguments a(args, {"index"}, {});
    if (a.positional().size() != 1) throw UsageError(translate("zelvo-xbase", "name one table"));
    const TablePath path = tablePath(a.positional()[0]);
    auto table = openTable(path, a.values("index"), xbase::OpenMode::ReadOnly);
    const xbase::TableLayout& l = table->layout();
    auto& out = std::cout;

    const int yearByte = l.lastUpdate[0];
    const int year =
        l.visualFoxPro() ? (yearByte < 100 ? 2000 + yearByte : 1900 + yearByte) : 1900 + yearByte;
    char updated[16];
    std::snprintf(updated, sizeof updated, "%02d/%02d/%04d", l.lastUpdate[2], l.lastUpdate[1],
                  year);

    out << "table       " << table->path() << "\n";
    out << "version     " << hex(l.version) << " " << versionName(l.version) << "\n";
    out << "updated     " << updated << "\n";
    out << "records     " << table->recordCount() << " (header says " << l.recordCountAtOpen
        << ")\n";
    out << "header      " << l.headerLength << " bytes; records of " << l.recordLength
        << " bytes\n";
    std::vector<std::string> flags;
    if (l.flags & 0x01) flags.push_back("structural index");
    if (l.flags & 0x02) flags.push_back("memo file");
    if (l.flags & 0x04) flags.push_back("database container");
    out << "flags       " << hex(l.flags);
    for (std::size_t i = 0; i < flags.size(); ++i) out << (i ? ", " : " (") << flags[i];
    out << (flags.empty() ? "\n" : ")\n");
    out << "code page   " << hex(l.codePage) << (l.codePage == 0x03 ? " Windows-1252" : "") << "\n";
    out << "lock scheme " << (xbase::lockSchemeFor(l) == xbase::LockScheme::High ? "high" : "low")
        << "\n";
    if (!l.writeRefusal.empty()) out << "read only   " << l.writeRefusal << "\n";

    // Autoincrement counters live in the descriptors.
    auto file = xbase::openDiskFile(table->path(), xbase::OpenMode::ReadOnly);
    out << "fields      " << l.fields.size() << "\n";
    for (std::size_t i = 0; i < l.fields.size(); ++i) {
        const auto& f = l.fields[i];
        char line[96];
        std::snprintf(line, sizeof line, "  %-10s %c %4u %3u", f.name.c_str(), f.type,
                      unsigned(f.length), unsigned(f.decimals));
        out << line;
        if (f.nullBit >= 0) out << "  null";
        if (f.flags & 0x04) out << "  binary";
        if (f.flags & 0x08) {
            std::uint8_t d[5] = {};
            file->readAt(l.descriptorOffsets[i] + 19, d, 5);
            out << "  autoincrement next " << xbase::le32(d) << " step " << unsigned(d[4]);
        }
        out << "\n";
    }
    for (auto& index : table->indexes()) {
        out << "index       " << index.name << (index.structural ? " (structural)" : "") << "\n";
        if (!index.file) {
            out << "  cannot be opened: " << index.openError << "\n";
            continue;
        }
        for (const auto& tag : index.file->tags()) {
            out << "  tag " << tag.name << "\n";
            out << "    key " << cp1252ToUtf8(tag.keyExpression) << "\n";
            if (!tag.forExpression.empty()) {
                out << "    for " << cp1252ToUtf8(tag.forExpression) << "\n";
            }
            out << "    " << (tag.descending ? "descending" : "ascending");
            if (tag.unique) out << ", unique";
            if (tag.candidate) out << ", candidate";
            if (tag.nullableKeys) out << ", nullable keys";
            out << ", collation " << tag.collation << ", key length " << tag.keyLength << "\n";
            if (!tag.maintainable) out << "    cannot be kept current: " << tag.reason << "\n";
        }
    }
    return kExitOk;
}

const Verb kInfo{"info", "info TABLE [--index X.cdx ...]",
                 ZELVO_TRANSLATE_NOOP("zelvo-xbase",
                                      "shows the header, the fields, the index files and their tags"),
                 infoVerb};

}  // namespace
}  // namespace zelvo::cli

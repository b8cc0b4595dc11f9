// zelvo-xbase append TABLE --csv FILE [--index X.cdx ...]: appends the CSV's rows through the
// engine, keeping the structural index and the named ones current. Every row is checked
// before the first is written, so a bad value adds nothing.
#include <fstream>
#include <iostream>
#include <iterator>

#include "common/cp1252.h"
#include "common/translation.h"
#include "verbs.h"
#include "xbase/folder.h"
#include "xbase/record.h"

namespace zelvo::cli {
namespace {

// Types whose text appendVerb does not try on its scratch record, which is built with a null
// second argument. Their bytes are still converted to Windows-1252 before anything is written.
bool isMemo(char type) {
    return type == 'M' || type == 'G' || type == 'P' || type == 'W';
}

// Works in three passes: the header is matched to fields, then all rows are converted and tried,
// then the records are added inside one batch. The first two passes only read the table, so an
// error thrown there leaves nothing to undo.
int appendVerb(const std::vector<std::string>& args) {
    Arguments a(args, {"csv", "index"}, {});
    if (a.positional().size() != 1) throw UsageError(translate("zelvo-xbase", "name one table"));
    auto csvPath = a.value("csv");
    if (!csvPath) throw UsageError(translate("zelvo-xbase", "--csv FILE is required"));
    // Binary mode hands the line ends over unchanged; parseCsv deals with CR, LF and CR LF itself.
    std::ifstream in(*csvPath, std::ios::binary);
    if (!in) throw Error(fill(translate("zelvo-xbase", "Unable to open the CSV file %1"), {*csvPath}));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto rows = parseCsv(text);
    // parseCsv drops leading blank lines, so a file of blank lines also ends here, and rows[0]
    // exists below. A header with no rows after it passes and reports 0 records.
    if (rows.empty()) {
        throw Error(fill(translate("zelvo-xbase", "The CSV file %1 has no header line"), {*csvPath}));
    }

    const TablePath path = tablePath(a.positional()[0]);
    auto table = openTable(path, a.values("index"), xbase::OpenMode::ReadWrite);
    table->requireWritable();

    // Header: field names, any case, each once.
    std::vector<int> columns;
    // columns[c] becomes the table's field index for CSV column c, so the CSV may order the fields
    // freely or leave some out. On a table with fields A and B, the header "B,A" gives {1, 0}.
    for (const auto& name : rows[0]) {
        auto field = table->findField(name);
        if (!field) {
            throw Error(fill(translate("zelvo-xbase", "The CSV column '%1' is not a field of table %2"),
                             {name, table->name()}));
        }
        // Compares field indexes, not the spellings, so "name" and "NAME" count as the same field.
        for (int c : columns) {
            if (c == field->index()) {
                throw Error(fill(translate("zelvo-xbase", "The CSV names field %1 twice"), {name}));
            }
        }
        columns.push_back(field->index());
    }

    // Every value converted and tried on a scratch record before anything is written.
    std::vector<std::vector<std::string>> values;
    // One record serves all rows: only whether setText throws matters, and what it holds is not
    // read back.
    xbase::Record scratch(&table->layout(), nullptr, table->name());
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        // Counts records after the header, not lines of the file; the two differ once a blank line
        // is dropped or a quoted value spans lines.
        const std::string where =
            fill(translate("zelvo-xbase", "%1, record %2"), {*csvPath, std::to_string(r)});
        // From here on row[c] and columns[c] pair up, which the writing loop relies on without
        // checking again.
        if (row.size() != columns.size()) {
            throw Error(fill(translate("zelvo-xbase", "%1: %2 values for %3 columns; nothing was "
                                                      "appended"),
                             {where, std::to_string(row.size()), std::to_string(columns.size())}));
        }
        std::vector<std::string> converted;
        for (std::size_t c = 0; c < row.size(); ++c) {
            auto bytes = tryUtf8ToCp1252(row[c]);
            if (!bytes) {
                throw Error(fill(translate("zelvo-xbase", "%1, field %2: the text holds a character "
                                                          "Windows-1252 cannot store; nothing was "
                                                          "appended"),
                                 {where, table->fieldName(columns[c])}));
            }
            if (!isMemo(table->fields()[std::size_t(columns[c])].type)) {
                try {
                    scratch.setText(columns[c], *bytes);
                } catch (const Error& e) {
                    throw Error(fill(translate("zelvo-xbase", "%1: %2; nothing was appended"),
                                     {where, e.what()}));
                }
            }
            // Moved only after the trial above has used the bytes. The values stay in the CSV's
            // column order, not the table's.
            converted.push_back(std::move(*bytes));
        }
        values.push_back(std::move(converted));
    }

    // What the index refuses (a repeated candidate key) shows only when a record is added:
    // the records wait in memory until the last is accepted, and are all dropped otherwise.
    std::size_t appended = 0;
    // Declared outside the try block so that the handler can still reach it to abandon the
    // records.
    xbase::Table::Batch batch(*table, true);
    try {
        for (const auto& row : values) {
            table->insert();
            // The text is already Windows-1252 here. Memo values meet setText for the first time,
            // so a refusal of one surfaces in this loop.
            for (std::size_t c = 0; c < row.size(); ++c) table->field(columns[c]).setText(row[c]);
            table->post();
            ++appended;
        }
    } catch (const Error& e) {
        batch.abandon();
        // Only posted records are counted, so the failing one is the next: if the third is
        // refused, appended is 2 and the message names record 3.
        throw Error(fill(translate("zelvo-xbase", "%1, record %2: %3 No record was appended."),
                         {*csvPath, std::to_string(appended + 1), e.what()}));
    }
    // Stands after the try block, so an error from commit or flush reaches main without the claim
    // that no record was appended.
    batch.commit();
    table->flush();
    std::cout << fill(translate("zelvo-xbase", "appended %1 records to %2"),
                      {std::to_string(values.size()), table->fileName()})
              << "\n";
    return kExitOk;
}

const Verb kAppend{"append", "append TABLE --csv FILE [--index X.cdx ...]",
                   ZELVO_TRANSLATE_NOOP("zelvo-xbase",
                                        "appends the CSV's rows (UTF-8, header names fields, "
                                        "dates dd/MM/yyyy, numbers with a point), keeping the "
                                        "indexes current"),
                   appendVerb};

}  // namespace
}  // namespace zelvo::cli

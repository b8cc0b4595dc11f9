// Tables of a database container: index expressions name fields by the container's long names,
// which the table keeps only cut to 10 letters (and made unique otherwise); the names are
// resolved through the container, never by cutting them.
#include <gtest/gtest.h>

#include "xbase/table.h"
#include "xbase/table_create.h"
#include "xbase_test_support.h"

namespace zelvo::xbase {
namespace {

using namespace zelvo::xbase::testing;

// CONTACT_TY keeps the first 10 letters of contact_type_id; contact_type_name, cut short the
// same way, became CONTACT_T2. Cutting "contact_type_name" to 10 letters names the wrong field.
void makeContainerAndTable(const fs::path& dir) {
    auto folder = diskFolder(dir);
    TableSpec dbc;
    dbc.format = TableFormat::VisualFoxPro;
    dbc.fields = {{"OBJECTID", 'I'}, {"PARENTID", 'I'}, {"OBJECTTYPE", 'C', 10},
                  {"OBJECTNAME", 'C', 128}};
    createTable(*folder, "TEST.dbc", dbc);
    {
        Table t(dir, "TEST.dbc");
        t.open();
        const struct {
            int id, parent;
            const char *type, *name;
        } objects[] = {{1, 1, "Database", "Database"}, {2, 1, "Table", "contacts"},
                       {3, 2, "Field", "contact_type_id"}, {4, 2, "Field", "contact_type_name"},
                       {5, 2, "Field", "city"}};
        for (const auto& o : objects) {
            t.insert();
            t.fieldByName("OBJECTID").setInteger(o.id);
            t.fieldByName("PARENTID").setInteger(o.parent);
            t.fieldByName("OBJECTTYPE").setText(o.type);
            t.fieldByName("OBJECTNAME").setText(o.name);
            t.post();
        }
    }
    TableSpec tableSpec;
    tableSpec.format = TableFormat::VisualFoxPro;
    tableSpec.structuralIndex = true;
    tableSpec.fields = {{"CONTACT_TY", 'C', 4}, {"CONTACT_T2", 'C', 20}, {"CITY", 'C', 12}};
    createTable(*folder, "contacts", tableSpec);
    // The backlink after the descriptors' terminator names the container.
    std::string bytes = readBytes(dir / "contacts.dbf");
    bytes.replace(32 + 3 * 32 + 1, 8, "TEST.DBC");
    writeBytes(dir / "contacts.dbf", bytes);
}

TEST(DatabaseContainer, LongFieldNamesAreResolvedThroughTheContainer) {
    TempDir dir;
    makeContainerAndTable(dir.path());
    Table t(dir.path(), "contacts");
    t.open();
    EXPECT_EQ(t.layout().fields[1].longName, "contact_type_name");
    IndexFile& index = *t.indexes().front().file;
    index.createTag({"TYPENAME", "UPPER(contact_type_name)", "", false, false, false},
                    t.recordScan());
    for (const char* name : {"Zeta", "alfa", "Meio"}) {
        t.insert();
        t.fieldByName("CONTACT_TY").setText("T1");
        t.fieldByName("CONTACT_T2").setText(name);
        t.post();
    }
    EXPECT_EQ(index.tags().front().keyLength, 20);
    std::vector<std::string> order;
    for (const IndexEntry& e : index.entries("TYPENAME")) order.push_back(e.key.substr(0, 4));
    EXPECT_EQ(order, (std::vector<std::string>{"ALFA", "MEIO", "ZETA"}));
    EXPECT_TRUE(index.check(t.recordScan()).empty());
}

// Without its container the long name is unknown: the table's own names still serve.
TEST(DatabaseContainer, TableNamesServeWithoutTheContainer) {
    TempDir dir;
    makeContainerAndTable(dir.path());
    fs::remove(dir.path() / "TEST.dbc");
    Table t(dir.path(), "contacts");
    t.open();
    EXPECT_EQ(t.layout().fields[1].longName, "");
    t.indexes().front().file->createTag({"TYPENAME", "CONTACT_T2", "", false, false, false},
                                        t.recordScan());
    EXPECT_EQ(t.indexes().front().file->tags().front().keyLength, 20);
}

}  // namespace
}  // namespace zelvo::xbase

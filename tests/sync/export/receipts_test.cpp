// The text of a receipt row: how a batch's record numbers and fingerprints are read back.
#include "sync/export/receipts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"

namespace zelvo::sync {
namespace {

std::string listed(const std::vector<Receipt>& receipts) {
    std::string text;
    for (const Receipt& receipt : receipts) {
        text +=
            receipt.table + "/" + std::to_string(receipt.recno) + "/" + receipt.fingerprint + ";";
    }
    return text;
}

TEST(ReceiptText, ReadsEveryEntryInItsOrder) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"7:0123456789abcdef", "CLIENTES/7/0123456789abcdef;"},
        {"3:ffffffffffffffff 1:0000000000000001",
         "CLIENTES/3/ffffffffffffffff;CLIENTES/1/0000000000000001;"},
        // The largest record number a table can have.
        {"4294967295:00000000000000aa", "CLIENTES/4294967295/00000000000000aa;"},
        // Blanks around entries are not part of them.
        {"  2:aaaaaaaaaaaaaaaa   5:bbbbbbbbbbbbbbbb ",
         "CLIENTES/2/aaaaaaaaaaaaaaaa;CLIENTES/5/bbbbbbbbbbbbbbbb;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(listed(parseReceipts("CLIENTES", c.text)), c.expected);
    }
}

TEST(ReceiptText, ADamagedEntryIsRefusedNamingIt) {
    const char* damaged[] = {
        "7",                                      // no fingerprint
        "7:0123456789abcde",                      // fingerprint one digit short
        "7:0123456789abcdef0",                    // one digit long
        "7:0123456789ABCDEF",                     // not how fingerprints are written
        ":0123456789abcdef",                      // no record number
        "0:0123456789abcdef",                     // records count from 1
        "4294967296:0123456789abcdef",            // past the largest record number
        "12345678901:0123456789abcdef",           // far past it
        "x7:0123456789abcdef",                    // not a number
        "1:0123456789abcdef 2:zzzzzzzzzzzzzzzz",  // the second entry is bad
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        try {
            parseReceipts("FORNECED", text);
            FAIL() << "taken";
        } catch (const Error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("FORNECED"), std::string::npos) << message;
            EXPECT_NE(message.find("ZELVO_RECEIPT"), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace zelvo::sync

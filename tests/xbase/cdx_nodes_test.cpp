// Node layout: every node of the FoxPro-written files decodes and encodes back to the very same
// bytes (compression, entry widths, free space), and the worked examples decode as documented.
#include <gtest/gtest.h>

#include <set>

#include "cdx_test_support.h"
#include "xbase/cdx_format.h"
#include "xbase/cdx_tree.h"

namespace zelvo::xbase {
namespace {

using cdx::decodeNode;
using cdx::encodeNode;
using cdx::kPageSize;
using cdx::Node;
using cdx::TreeShape;
using testing::fixtures;
using testing::readBytes;

// Walks a tree from its root and calls `visit` with each node page's offset.
void walk(const std::vector<std::uint8_t>& file, std::uint32_t root, const TreeShape& shape,
          const std::function<void(std::uint32_t)>& visit) {
    std::vector<std::uint32_t> level{root};
    while (!level.empty()) {
        std::vector<std::uint32_t> next;
        for (std::uint32_t offset : level) {
            visit(offset);
            Node node = decodeNode(file.data() + offset, offset, shape, "test");
            if (!node.leaf()) {
                for (const cdx::Slot& e : node.slots) next.push_back(e.child);
            }
        }
        level = std::move(next);
    }
}

class RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, EveryNodeEncodesToTheBytesFoxProWrote) {
    std::vector<std::uint8_t> file = readBytes(fixtures() / "vfp-northwind" / GetParam());
    auto header = [&](std::uint32_t offset) {
        cdx::Header h;
        std::copy_n(file.begin() + offset, cdx::kHeaderSize, h.raw.begin());
        return h;
    };
    int nodes = 0;
    auto check = [&](std::uint32_t offset, const TreeShape& shape) {
        Node node = decodeNode(file.data() + offset, offset, shape, "test");
        std::vector<std::uint8_t> page(kPageSize);
        ASSERT_TRUE(cdx::fits(node, shape));
        encodeNode(node, shape, page.data());
        std::vector<std::uint8_t> original(file.begin() + offset,
                                           file.begin() + offset + kPageSize);
        // FoxPro leaves stale bytes in the unused middle of a page; everything else must match.
        std::size_t usedFront, usedBack;
        if (node.leaf()) {
            int entryBytes = cdx::leafEntryBytes(node, shape);
            usedFront = 24 + node.size() * static_cast<std::size_t>(entryBytes);
            usedBack = kPageSize - static_cast<std::size_t>(node.storedBytes);
        } else {
            usedFront = 12 + node.size() * static_cast<std::size_t>(shape.keyLength + 8);
            usedBack = kPageSize;
        }
        for (std::size_t i = usedFront; i < usedBack; ++i) original[i] = 0;
        EXPECT_EQ(page, original) << GetParam() << " node at " << offset;
        ++nodes;
    };
    TreeShape directory{10, ' '};
    std::vector<std::uint32_t> tagHeaders;
    walk(file, header(0).root(), directory, [&](std::uint32_t offset) {
        check(offset, directory);
        Node node = decodeNode(file.data() + offset, offset, directory, "test");
        if (node.leaf()) {
            for (const cdx::Slot& e : node.slots) tagHeaders.push_back(e.record);
        }
    });
    for (std::uint32_t tag : tagHeaders) {
        cdx::Header h = header(tag);
        // Character keys (pad blank) unless the expression is a bare integer/date/number field:
        // the pad byte is what trailing compression removes, and the bytes decide it.
        bool binary = (h.options() & cdx::kOptionNullable) == 0 &&
                      h.keyExpression().find('(') == std::string::npos &&
                      (h.keyLength() == 4 || h.keyLength() == 8);
        bool nullableBinary = (h.options() & cdx::kOptionNullable) != 0 &&
                              h.keyExpression().find('(') == std::string::npos &&
                              (h.keyLength() == 5 || h.keyLength() == 9);
        TreeShape shape{h.keyLength(), (binary || nullableBinary) ? '\0' : ' '};
        walk(file, h.root(), shape, [&](std::uint32_t offset) { check(offset, shape); });
    }
    EXPECT_GT(nodes, static_cast<int>(tagHeaders.size()));
}

INSTANTIATE_TEST_SUITE_P(VfpFiles, RoundTrip,
                         ::testing::Values("region.cdx", "employees.cdx", "orders.cdx",
                                           "orderdetails.cdx", "products.cdx", "territories.cdx"));

// region.cdx, tag REGIONID, root leaf at 0xA00: four integer keys, 2-byte entries.
TEST(WorkedExample, RegionLeaf) {
    std::vector<std::uint8_t> file = readBytes(fixtures() / "vfp-northwind" / "region.cdx");
    TreeShape shape{4, '\0'};
    Node node = decodeNode(file.data() + 0xA00, 0xA00, shape, "region.cdx");
    EXPECT_TRUE(node.root());
    EXPECT_TRUE(node.leaf());
    ASSERT_EQ(node.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(node.record(i), i + 1);
        EXPECT_EQ(node.key(i), std::string("\x80\0\0", 3) + static_cast<char>(i + 1));
    }
    EXPECT_EQ(cdx::leafEntryBytes(node, shape), 2);
}

// orderdetails.cdx, tag PRIMARYKEY: character keys sharing their first 18 bytes.
TEST(WorkedExample, OrderDetailsDuplicateCompression) {
    std::vector<std::uint8_t> file = readBytes(fixtures() / "vfp-northwind" / "orderdetails.cdx");
    cdx::Header h;
    std::copy_n(file.begin() + 0x1200, cdx::kHeaderSize, h.raw.begin());
    ASSERT_EQ(h.keyExpression(), "STR(orderid)+STR(productid)");
    TreeShape shape{20, ' '};
    std::uint32_t offset = h.root();
    Node root = decodeNode(file.data() + offset, offset, shape, "orderdetails.cdx");
    ASSERT_FALSE(root.leaf());
    EXPECT_EQ(root.attributes & 0x04, 0x04);
    // Down the leftmost path to the first leaf.
    Node first = root;
    while (!first.leaf()) {
        std::uint32_t child = first.slots[0].child;
        first = decodeNode(file.data() + child, child, shape, "orderdetails.cdx");
    }
    EXPECT_EQ(first.key(0), "     10248        11");
    EXPECT_EQ(first.key(1), "     10248        42");
    EXPECT_EQ(first.key(2), "     10248        72");
    EXPECT_EQ(first.slots[1].dup, 18);
    // Each interior entry is the last (key, record) of its child's subtree.
    Node child = decodeNode(file.data() + root.slots[0].child, root.slots[0].child, shape,
                            "orderdetails.cdx");
    EXPECT_EQ(root.key(0), child.key(child.size() - 1));
    EXPECT_EQ(root.record(0), child.slots.back().record);
}

// Leaf capacity and entry width follow the largest record number of the node.
struct WidthCase {
    int keyLength;
    std::uint32_t maxRecord;
    int entryBytes;
};

class EntryWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(EntryWidth, SmallestWidthThatHoldsTheRecordNumber) {
    const WidthCase& c = GetParam();
    TreeShape shape{c.keyLength, ' '};
    Node node;
    node.attributes = cdx::kAttrLeaf;
    node.maxRecord = c.maxRecord;
    EXPECT_EQ(cdx::leafEntryBytes(node, shape), c.entryBytes);
}

INSTANTIATE_TEST_SUITE_P(Widths, EntryWidth,
                         ::testing::Values(WidthCase{4, 3, 1}, WidthCase{4, 4, 2},
                                           WidthCase{4, 1023, 2}, WidthCase{4, 1024, 3},
                                           WidthCase{20, 63, 2}, WidthCase{20, 64, 3},
                                           WidthCase{10, 65535, 3}, WidthCase{10, 65536, 4},
                                           WidthCase{240, 16777215, 5},
                                           WidthCase{240, 16777216, 6}));

}  // namespace
}  // namespace zelvo::xbase

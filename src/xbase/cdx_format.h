// Byte layout of a compound index file: headers and nodes (docs/format/cdx.md has the tables).
// Decoding checks every field a writer relies on and throws zelvo::Error naming the file and
// the page; encoding produces exactly the layout FoxPro writes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::xbase::cdx {

constexpr std::uint32_t kPageSize = 512;
constexpr std::uint32_t kHeaderSize = 1024;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint64_t kLockOffset = 0x7FFFFFFEu;
constexpr int kMaxKeyLength = 240;
constexpr int kLeafHeaderSize = 24;
constexpr int kInteriorHeaderSize = 12;

// Options byte of a header.
constexpr std::uint8_t kOptionUnique = 0x01;
constexpr std::uint8_t kOptionNullable = 0x02;
constexpr std::uint8_t kOptionCandidate = 0x04;
constexpr std::uint8_t kOptionHasFor = 0x08;
constexpr std::uint8_t kOptionCompact = 0x20;
constexpr std::uint8_t kOptionCompound = 0x40;
constexpr std::uint8_t kOptionDirectory = 0x80;
constexpr std::uint8_t kKnownTagOptions = 0x01 | 0x02 | 0x04 | 0x08 | 0x20 | 0x40;

// Node attribute bits.
constexpr std::uint16_t kAttrRoot = 0x01;
constexpr std::uint16_t kAttrLeaf = 0x02;
constexpr std::uint16_t kAttrBuilt = 0x04;  // left by FoxPro's one-pass build; kept as found

std::uint16_t le16(const std::uint8_t* p);
std::uint32_t le32(const std::uint8_t* p);
std::uint32_t be32(const std::uint8_t* p);
void putLe16(std::uint8_t* p, std::uint16_t v);
void putLe32(std::uint8_t* p, std::uint32_t v);
void putBe32(std::uint8_t* p, std::uint32_t v);

// A 1024-byte header (the file header or a tag header), decoded, with its raw bytes kept so
// that fields this program does not interpret are written back unchanged.
struct Header {
    std::array<std::uint8_t, kHeaderSize> raw{};

    std::uint32_t root() const { return le32(raw.data()); }
    std::uint32_t freeList() const { return le32(raw.data() + 4); }
    std::uint32_t counter() const { return be32(raw.data() + 8); }
    int keyLength() const { return le16(raw.data() + 12); }
    std::uint8_t options() const { return raw[14]; }
    std::uint8_t signature() const { return raw[15]; }
    bool descending() const { return le16(raw.data() + 502) != 0; }
    std::string collation() const;  // "" for MACHINE (all zero)
    std::string keyExpression() const;
    std::string forExpression() const;

    void setRoot(std::uint32_t root) { putLe32(raw.data(), root); }
    void setCounter(std::uint32_t counter) { putBe32(raw.data() + 8, counter); }
};

// A header for a new tag (or the directory when `directory`), expressions stored as given.
Header makeHeader(std::uint32_t root, int keyLength, std::uint8_t options, bool descending,
                  const std::string& keyExpression, const std::string& forExpression);

// One entry of a tree as the rest of the engine sees it: key, record number and (interior
// entries) child page.
struct Entry {
    std::string key;
    std::uint32_t record = 0;
    std::uint32_t child = 0;
};

// A key and its record, the key held elsewhere.
struct EntryView {
    std::string_view key;
    std::uint32_t record = 0;
};

// Unsigned byte order of two keys of n bytes, eight bytes at a time (the searches and sorts
// spend most of their time here).
inline int compareKeys(const char* a, const char* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    for (; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// (key, record) order of entries: keys as unsigned bytes, then record numbers.
int compareEntry(std::string_view keyA, std::uint32_t recordA, std::string_view keyB,
                 std::uint32_t recordB);

// The shape every node of one tree shares.
struct TreeShape {
    int keyLength = 0;
    char pad = ' ';
    int interiorCapacity() const { return (kPageSize - kInteriorHeaderSize) / (keyLength + 8); }
    int bitsOfKey() const;  // DB and TB of leaves
};

// Per-entry numbers of a node. `child` is used by interior nodes only; `dup` and `trail` by
// leaves (dup: bytes shared with the previous entry of the node, trail: trailing pad bytes).
struct Slot {
    std::uint32_t record = 0;
    std::uint32_t child = 0;
    std::uint8_t dup = 0;
    std::uint8_t trail = 0;
};

// A decoded node. Keys sit side by side in one buffer (entry i at i * K), which keeps a node's
// keys together in memory for the searches. Leaves keep the running sums the encoder needs,
// so that an insertion can tell whether the page still fits without re-encoding it.
struct Node {
    std::uint32_t offset = 0;
    std::uint16_t attributes = 0;
    std::uint32_t left = kNone;
    std::uint32_t right = kNone;
    int keyLength = 0;
    std::string keys;
    std::vector<Slot> slots;
    int entryBytesFloor = 1;  // leaves: E never goes below what the page had
    int storedBytes = 0;      // leaves: sum of K - dup - trail
    std::uint32_t maxRecord = 0;
    // A leaf as another xBase program packed it, tighter than the FoxPro rule re-encodes it
    // (duplicate counts reaching into the previous key's padding): its page as read, written
    // back as it is (but for its attributes and sibling pointers) until its entries change.
    // Empty for every other node.
    std::vector<std::uint8_t> asStored;

    bool leaf() const { return (attributes & kAttrLeaf) != 0; }
    bool root() const { return (attributes & kAttrRoot) != 0; }
    std::size_t size() const { return slots.size(); }
    bool empty() const { return slots.empty(); }
    std::string_view key(std::size_t i) const {
        return std::string_view(keys.data() + i * static_cast<std::size_t>(keyLength),
                                static_cast<std::size_t>(keyLength));
    }
    std::uint32_t record(std::size_t i) const { return slots[i].record; }
    Entry entry(std::size_t i) const {
        return Entry{std::string(key(i)), slots[i].record, slots[i].child};
    }

    // Raw changes of the entry list; leaves then need leafInserted / recomputeLeaf.
    void insert(std::size_t pos, std::string_view key, std::uint32_t record,
                std::uint32_t child = 0);
    void erase(std::size_t pos);
    void setKey(std::size_t i, std::string_view key);
    void clear();
};

// Decodes a 512-byte page. Throws zelvo::Error naming `where` and the page offset when the
// node's header, sizes, masks or compression do not add up.
Node decodeNode(const std::uint8_t* page, std::uint32_t offset, const TreeShape& shape,
                const std::string& where);

// Recomputes dup, trail, storedBytes and maxRecord of a leaf from its keys.
void recomputeLeaf(Node& node, const TreeShape& shape);

// Updates the running sums after inserting entry `pos` / before erasing entry `pos`.
void leafInserted(Node& node, std::size_t pos, const TreeShape& shape);
void leafErase(Node& node, std::size_t pos, const TreeShape& shape);

// Bytes per entry a leaf needs for its largest record number (at least its floor), and
// whether it fits in one page with it. 0 when no width can hold the record numbers.
int leafEntryBytes(const Node& node, const TreeShape& shape);
bool fits(const Node& node, const TreeShape& shape);

// Encodes a node into a 512-byte page. REQUIRES: fits(node, shape).
void encodeNode(const Node& node, const TreeShape& shape, std::uint8_t* page);

// Number of trailing pad bytes of a key.
int trailingPad(std::string_view key, char pad);

// Number of bytes two keys share from their start, at most `limit`.
inline std::size_t sharedPrefix(const char* a, const char* b, std::size_t limit) {
    std::size_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        // The lowest differing byte of the little-endian words is the first one.
        if (x != y) return n + static_cast<std::size_t>(__builtin_ctzll(x ^ y)) / 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace zelvo::xbase::cdx

#include "xbase/cdx_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/translation.h"

namespace zelvo::xbase::cdx {

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

void putLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

namespace {

std::string poolText(const std::array<std::uint8_t, kHeaderSize>& raw, int position, int length) {
    const std::uint8_t* pool = raw.data() + 512;
    if (position < 0 || position >= 512) return std::string();
    int available = 512 - position;
    if (length <= 0) {
        // Some writers leave the length unset: the text then ends at its NUL.
        const void* nul = std::memchr(pool + position, 0, static_cast<std::size_t>(available));
        length =
            nul == nullptr
                ? available
                : static_cast<int>(static_cast<const std::uint8_t*>(nul) - (pool + position)) + 1;
    }
    int textLength = std::min(length - 1, available);
    std::string text(reinterpret_cast<const char*>(pool + position),
                     static_cast<std::size_t>(std::max(textLength, 0)));
    std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

std::string pageName(const std::string& where, std::uint32_t offset) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%X", offset);
    return fill(translate("xbase", "%1, node at offset %2"), {where, buffer});
}

[[noreturn]] void damaged(const std::string& where, std::uint32_t offset, const std::string& what) {
    throw Error(fill(translate("xbase", "Index %1 is damaged: %2. Rebuild the index in the "
                                        "accounting program (REINDEX)."),
                     {pageName(where, offset), what}));
}

int bitLength(int value) {
    int bits = 0;
    while (value > 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

std::uint8_t dupOf(std::string_view a, int trailA, std::string_view b, int trailB, int keyLength) {
    const int limit = keyLength - std::max(trailA, trailB);
    return static_cast<std::uint8_t>(sharedPrefix(a.data(), b.data(), limit > 0 ? limit : 0));
}

std::uint8_t dupAt(const Node& node, std::size_t i, int keyLength) {
    return dupOf(node.key(i - 1), node.slots[i - 1].trail, node.key(i), node.slots[i].trail,
                 keyLength);
}

int contribution(const Slot& e, int keyLength) {
    return keyLength - e.dup - e.trail;
}

}  // namespace

std::string Header::collation() const {
    std::string name(reinterpret_cast<const char*>(raw.data() + 494), 8);
    std::size_t nul = name.find('\0');
    if (nul != std::string::npos) name.resize(nul);
    // A name padded with blanks is still the name.
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

std::string Header::keyExpression() const {
    return poolText(raw, le16(raw.data() + 508), le16(raw.data() + 510));
}

std::string Header::forExpression() const {
    return poolText(raw, le16(raw.data() + 504), le16(raw.data() + 506));
}

Header makeHeader(std::uint32_t root, int keyLength, std::uint8_t options, bool descending,
                  const std::string& keyExpression, const std::string& forExpression) {
    if (keyExpression.size() + forExpression.size() + 2 > 512) {
        throw Error(translate("xbase", "The key and FOR expressions are too long for an index tag "
                                       "(at most 510 characters together)."));
    }
    Header h;
    h.setRoot(root);
    putLe16(h.raw.data() + 12, static_cast<std::uint16_t>(keyLength));
    h.raw[14] = options;
    h.raw[15] = 1;
    putLe16(h.raw.data() + 502, descending ? 1 : 0);
    auto keyLen = static_cast<std::uint16_t>(keyExpression.size() + 1);
    auto forLen = static_cast<std::uint16_t>(forExpression.size() + 1);
    putLe16(h.raw.data() + 504, keyLen);
    putLe16(h.raw.data() + 506, forLen);
    putLe16(h.raw.data() + 508, 0);
    putLe16(h.raw.data() + 510, keyLen);
    std::memcpy(h.raw.data() + 512, keyExpression.data(), keyExpression.size());
    std::memcpy(h.raw.data() + 512 + keyLen, forExpression.data(), forExpression.size());
    return h;
}

int compareEntry(std::string_view keyA, std::uint32_t recordA, std::string_view keyB,
                 std::uint32_t recordB) {
    int c = compareKeys(keyA.data(), keyB.data(), std::min(keyA.size(), keyB.size()));
    if (c != 0) return c < 0 ? -1 : 1;
    if (keyA.size() != keyB.size()) return keyA.size() < keyB.size() ? -1 : 1;
    if (recordA != recordB) return recordA < recordB ? -1 : 1;
    return 0;
}

void Node::insert(std::size_t pos, std::string_view key, std::uint32_t record,
                  std::uint32_t child) {
    // Grown a page's worth at a time at least: a leaf filled key by key would otherwise be
    // reallocated every few keys.
    const std::size_t needed = keys.size() + static_cast<std::size_t>(keyLength);
    if (needed > keys.capacity())
        keys.reserve(std::max({needed, 2 * keys.capacity(), std::size_t{kPageSize}}));
    if (slots.size() == slots.capacity())
        slots.reserve(std::max<std::size_t>(64, 2 * slots.size()));
    asStored.clear();
    keys.insert(pos * static_cast<std::size_t>(keyLength), key.data(),
                static_cast<std::size_t>(keyLength));
    Slot slot;
    slot.record = record;
    slot.child = child;
    slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(pos), slot);
}

void Node::erase(std::size_t pos) {
    asStored.clear();
    keys.erase(pos * static_cast<std::size_t>(keyLength), static_cast<std::size_t>(keyLength));
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(pos));
}

void Node::setKey(std::size_t i, std::string_view key) {
    asStored.clear();
    keys.replace(i * static_cast<std::size_t>(keyLength), static_cast<std::size_t>(keyLength),
                 key.data(), static_cast<std::size_t>(keyLength));
}

void Node::clear() {
    asStored.clear();
    keys.clear();
    slots.clear();
}

int TreeShape::bitsOfKey() const {
    return bitLength(keyLength);
}

int trailingPad(std::string_view key, char pad) {
    // Eight bytes at a time while they are all pad: keys are often mostly blanks.
    const std::uint64_t pads = 0x0101010101010101ull * static_cast<unsigned char>(pad);
    std::size_t n = 0;
    while (n + 8 <= key.size()) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + key.size() - n - 8, 8);
        if (word != pads) break;
        n += 8;
    }
    while (n < key.size() && key[key.size() - 1 - n] == pad) ++n;
    return static_cast<int>(n);
}

void recomputeLeaf(Node& node, const TreeShape& shape) {
    node.storedBytes = 0;
    node.maxRecord = 0;
    for (std::size_t i = 0; i < node.size(); ++i) {
        Slot& e = node.slots[i];
        e.trail = static_cast<std::uint8_t>(trailingPad(node.key(i), shape.pad));
        e.dup = i == 0 ? 0 : dupAt(node, i, shape.keyLength);
        node.storedBytes += contribution(e, shape.keyLength);
        node.maxRecord = std::max(node.maxRecord, e.record);
    }
}

void leafInserted(Node& node, std::size_t pos, const TreeShape& shape) {
    const int k = shape.keyLength;
    Slot& e = node.slots[pos];
    e.trail = static_cast<std::uint8_t>(trailingPad(node.key(pos), shape.pad));
    bool hasNext = pos + 1 < node.size();
    if (hasNext) node.storedBytes -= contribution(node.slots[pos + 1], k);
    e.dup = pos == 0 ? 0 : dupAt(node, pos, k);
    node.storedBytes += contribution(e, k);
    if (hasNext) {
        Slot& next = node.slots[pos + 1];
        next.dup = dupAt(node, pos + 1, k);
        node.storedBytes += contribution(next, k);
    }
    node.maxRecord = std::max(node.maxRecord, e.record);
}

void leafErase(Node& node, std::size_t pos, const TreeShape& shape) {
    const int k = shape.keyLength;
    std::uint32_t record = node.slots[pos].record;
    node.storedBytes -= contribution(node.slots[pos], k);
    if (pos + 1 < node.size()) {
        Slot& next = node.slots[pos + 1];
        node.storedBytes -= contribution(next, k);
        next.dup = pos == 0 ? 0
                            : dupOf(node.key(pos - 1), node.slots[pos - 1].trail, node.key(pos + 1),
                                    next.trail, k);
        node.storedBytes += contribution(next, k);
    }
    node.erase(pos);
    if (record == node.maxRecord) {
        node.maxRecord = 0;
        for (const Slot& e : node.slots) node.maxRecord = std::max(node.maxRecord, e.record);
    }
}

int leafEntryBytes(const Node& node, const TreeShape& shape) {
    int countBits = 2 * shape.bitsOfKey();
    for (int e = std::max(node.entryBytesFloor, 1); e <= 8; ++e) {
        int recordBits = 8 * e - countBits;
        if (recordBits < 1) continue;
        if (recordBits > 32) return 0;
        std::uint64_t mask = (std::uint64_t{1} << recordBits) - 1;
        if (node.maxRecord <= mask) return e;
    }
    return 0;
}

bool fits(const Node& node, const TreeShape& shape) {
    if (!node.asStored.empty()) return true;
    if (!node.leaf()) {
        return static_cast<int>(node.size()) <= shape.interiorCapacity();
    }
    int e = leafEntryBytes(node, shape);
    if (e == 0) return false;
    return kLeafHeaderSize + static_cast<int>(node.size()) * e + node.storedBytes <=
           static_cast<int>(kPageSize);
}

Node decodeNode(const std::uint8_t* page, std::uint32_t offset, const TreeShape& shape,
                const std::string& where) {
    const int k = shape.keyLength;
    const auto kk = static_cast<std::size_t>(k);
    Node node;
    node.offset = offset;
    node.keyLength = k;
    node.attributes = le16(page);
    auto count = static_cast<int>(le16(page + 2));
    node.left = le32(page + 4);
    node.right = le32(page + 8);
    if ((node.attributes & ~(kAttrRoot | kAttrLeaf | kAttrBuilt)) != 0) {
        damaged(where, offset, fill(translate("xbase", "unknown node attributes %1"),
                                    {std::to_string(node.attributes)}));
    }
    auto checkLink = [&](std::uint32_t link, const char* which) {
        if (link != kNone && (link % kPageSize != 0 || link == 0)) {
            damaged(where, offset, translate("xbase", which));
        }
    };
    checkLink(node.left, ZELVO_TRANSLATE_NOOP("xbase", "its left sibling pointer is not a page"));
    checkLink(node.right, ZELVO_TRANSLATE_NOOP("xbase", "its right sibling pointer is not a page"));
    if (!node.leaf()) {
        if (count < 1 || count > shape.interiorCapacity()) {
            damaged(where, offset, fill(translate("xbase", "an interior node with %1 entries"),
                                        {std::to_string(count)}));
        }
        node.keys.resize(static_cast<std::size_t>(count) * kk);
        node.slots.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* e = page + kInteriorHeaderSize + i * (k + 8);
            Slot& slot = node.slots[static_cast<std::size_t>(i)];
            std::memcpy(node.keys.data() + static_cast<std::size_t>(i) * kk, e, kk);
            slot.record = be32(e + k);
            slot.child = be32(e + k + 4);
            if (slot.child == kNone || slot.child == 0 || slot.child % kPageSize != 0) {
                damaged(where, offset, fill(translate("xbase", "entry %1 points to no page"),
                                            {std::to_string(i + 1)}));
            }
        }
        return node;
    }
    int freeSpace = le16(page + 12);
    std::uint32_t recordMask = le32(page + 14);
    int dupMask = page[18], trailMask = page[19];
    int recordBits = page[20], dupBits = page[21], trailBits = page[22], entryBytes = page[23];
    if (entryBytes < 1 || entryBytes > 8 || recordBits + dupBits + trailBits != 8 * entryBytes ||
        recordBits < 1 || recordBits > 32 || dupBits < 1 || dupBits > 8 || trailBits < 1 ||
        trailBits > 8) {
        damaged(where, offset,
                fill(translate("xbase", "its entry layout (record/duplicate/trailing bits "
                                        "%1/%2/%3 in %4 bytes) is impossible"),
                     {std::to_string(recordBits), std::to_string(dupBits),
                      std::to_string(trailBits), std::to_string(entryBytes)}));
    }
    std::uint64_t expectRecordMask = (std::uint64_t{1} << recordBits) - 1;
    if (recordMask != expectRecordMask || dupMask != (1 << dupBits) - 1 ||
        trailMask != (1 << trailBits) - 1) {
        damaged(where, offset, translate("xbase", "its bit masks do not match its bit counts"));
    }
    int tableEnd = kLeafHeaderSize + count * entryBytes;
    if (tableEnd > static_cast<int>(kPageSize)) {
        damaged(where, offset, fill(translate("xbase", "%1 entries do not fit in a page"),
                                    {std::to_string(count)}));
    }
    node.keys.resize(static_cast<std::size_t>(count) * kk);
    node.slots.resize(static_cast<std::size_t>(count));
    int pos = static_cast<int>(kPageSize);
    for (int i = 0; i < count; ++i) {
        std::uint64_t v = 0;
        for (int b = entryBytes - 1; b >= 0; --b)
            v = (v << 8) | page[kLeafHeaderSize + i * entryBytes + b];
        Slot& slot = node.slots[static_cast<std::size_t>(i)];
        slot.record = static_cast<std::uint32_t>(v & recordMask);
        int dup = static_cast<int>((v >> recordBits) & static_cast<std::uint64_t>(dupMask));
        int trail =
            static_cast<int>((v >> (recordBits + dupBits)) & static_cast<std::uint64_t>(trailMask));
        if (i == 0) dup = 0;
        if (trail > k || dup + trail > k) {
            damaged(where, offset,
                    fill(translate("xbase", "entry %1 claims more bytes than the key has"),
                         {std::to_string(i + 1)}));
        }
        int stored = k - dup - trail;
        pos -= stored;
        if (pos < tableEnd) {
            damaged(where, offset, translate("xbase", "its keys overlap its entry table"));
        }
        if (slot.record == 0)
            damaged(where, offset, fill(translate("xbase", "entry %1 has record number 0"),
                                        {std::to_string(i + 1)}));
        char* key = node.keys.data() + static_cast<std::size_t>(i) * kk;
        if (dup > 0) std::memcpy(key, key - kk, static_cast<std::size_t>(dup));
        std::memcpy(key + dup, page + pos, static_cast<std::size_t>(stored));
        std::memset(key + dup + stored, shape.pad, static_cast<std::size_t>(trail));
    }
    if (freeSpace != pos - tableEnd) {
        damaged(where, offset,
                fill(translate("xbase", "its free-space field says %1 but its entries leave %2"),
                     {std::to_string(freeSpace), std::to_string(pos - tableEnd)}));
    }
    node.entryBytesFloor = entryBytes;
    recomputeLeaf(node, shape);
    if (!fits(node, shape)) node.asStored.assign(page, page + kPageSize);
    return node;
}

void encodeNode(const Node& node, const TreeShape& shape, std::uint8_t* page) {
    if (!node.asStored.empty()) {
        std::memcpy(page, node.asStored.data(), kPageSize);
        putLe16(page, node.attributes);
        putLe32(page + 4, node.left);
        putLe32(page + 8, node.right);
        return;
    }
    const int k = shape.keyLength;
    std::memset(page, 0, kPageSize);
    putLe16(page, node.attributes);
    putLe16(page + 2, static_cast<std::uint16_t>(node.size()));
    putLe32(page + 4, node.left);
    putLe32(page + 8, node.right);
    if (!node.leaf()) {
        for (std::size_t i = 0; i < node.size(); ++i) {
            std::uint8_t* e = page + kInteriorHeaderSize + i * static_cast<std::size_t>(k + 8);
            std::memcpy(e, node.key(i).data(), static_cast<std::size_t>(k));
            putBe32(e + k, node.slots[i].record);
            putBe32(e + k + 4, node.slots[i].child);
        }
        return;
    }
    int entryBytes = leafEntryBytes(node, shape);
    int countBits = shape.bitsOfKey();
    int recordBits = 8 * entryBytes - 2 * countBits;
    putLe32(page + 14, static_cast<std::uint32_t>((std::uint64_t{1} << recordBits) - 1));
    page[18] = static_cast<std::uint8_t>((1 << countBits) - 1);
    page[19] = static_cast<std::uint8_t>((1 << countBits) - 1);
    page[20] = static_cast<std::uint8_t>(recordBits);
    page[21] = static_cast<std::uint8_t>(countBits);
    page[22] = static_cast<std::uint8_t>(countBits);
    page[23] = static_cast<std::uint8_t>(entryBytes);
    int pos = static_cast<int>(kPageSize);
    for (std::size_t i = 0; i < node.size(); ++i) {
        const Slot& slot = node.slots[i];
        int stored = k - slot.dup - slot.trail;
        pos -= stored;
        std::memcpy(page + pos, node.key(i).data() + slot.dup, static_cast<std::size_t>(stored));
        std::uint64_t v = static_cast<std::uint64_t>(slot.record) |
                          (static_cast<std::uint64_t>(slot.dup) << recordBits) |
                          (static_cast<std::uint64_t>(slot.trail) << (recordBits + countBits));
        for (int b = 0; b < entryBytes; ++b) {
            page[kLeafHeaderSize + static_cast<int>(i) * entryBytes + b] =
                static_cast<std::uint8_t>(v >> (8 * b));
        }
    }
    putLe16(page + 12, static_cast<std::uint16_t>(
                           pos - (kLeafHeaderSize + static_cast<int>(node.size()) * entryBytes)));
}

}  // namespace zelvo::xbase::cdx

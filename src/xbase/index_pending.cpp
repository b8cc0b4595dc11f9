// Appends waiting for the commit: staged, packed into sorted runs, merged at the commit.
#include <algorithm>
#include <cstring>

#include "xbase/index_impl.h"

namespace zelvo::xbase::index_detail {

// The first key fixes the length, pad and staging capacity for every later one. The entry is then
// copied to the end of the staging area, growing or packing that area first when it is full.
void PendingKeys::add(std::string_view key, std::uint32_t record, char pad, Scratch& scratch) {
    if (length_ == 0) {
        length_ = key.size();
        pad_ = pad;
        // A ten-byte key takes 14 bytes with its record number, so a full area holds 262144 / 14 =
        // 18724 entries. The lower bound keeps very long keys from giving a capacity below the
        // first allocation.
        capacity_ = std::max<std::size_t>(kFirstStage, kStageBytes / stride());
    }
    if (staged_ == allocated_) {
        if (allocated_ < capacity_) {
            // A few entries at first (a single post needs no more), the whole area once a
            // batch goes on. Its pages are only touched as entries fill them.
            const std::size_t want = allocated_ == 0 ? kFirstStage : capacity_;
            auto bigger = std::make_unique_for_overwrite<char[]>(want * stride());
            if (staged_ > 0) std::memcpy(bigger.get(), stage_.get(), staged_ * stride());
            stage_ = std::move(bigger);
            allocated_ = want;
        } else {
            // Packing empties the area but keeps its buffer, so the entry below goes in at the
            // start.
            pack(scratch);
        }
    }
    char* at = stage_.get() + staged_ * stride();
    std::memcpy(at, key.data(), length_);
    // Copied bytewise because the position after a key of arbitrary length need not be aligned for
    // an integer.
    std::memcpy(at + length_, &record, sizeof record);
    ++staged_;
}

bool PendingKeys::holds(std::string_view key, std::uint32_t record) const {
    for (std::size_t i = 0; i < staged_; ++i) {
        if (stagedRecord(i) == record && stagedKey(i) == key) return true;
    }
    for (const Run& run : runs_) {
        // A packed key is rebuilt on top of the one before it, so a run can only be read from its
        // start, not searched by halves.
        Reader reader(*this, run);
        while (reader.next()) {
            if (reader.record == record && reader.key == key) return true;
        }
    }
    return false;
}

// The key length, pad and capacity stay as the first key set them, so later keys must still match.
// A staging area of the first, small size is kept for the next append.
void PendingKeys::clear() {
    runs_.clear();
    packed_ = 0;
    staged_ = 0;
    if (allocated_ > kFirstStage) {
        stage_.reset();
        allocated_ = 0;
    }
}

void PendingKeys::pack(Scratch& scratch) {
    if (staged_ == 0) return;
    const std::size_t n = staged_, k = length_;
    if (scratch.capacity < n) {
        scratch.items = std::make_unique_for_overwrite<Item[]>(n);
        scratch.capacity = n;
    }
    Item* items = scratch.items.get();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view key = stagedKey(i);
        Item& item = items[i];
        if (k >= 16) {
            std::memcpy(item.head, key.data(), 16);
            // The swap puts the first key byte in the highest place on a little-endian machine, so
            // comparing the integers orders the keys as unsigned bytes.
            item.head[0] = __builtin_bswap64(item.head[0]);
            item.head[1] = __builtin_bswap64(item.head[1]);
        } else {
            // Shorter keys are filled with zero bytes: a ten-byte key has its last two bytes and
            // six zeros in the second head. All keys have one length, so equal heads still mean
            // equal keys.
            for (std::size_t h = 0; h < 2; ++h) {
                std::uint64_t head = 0;
                for (std::size_t b = 8 * h; b < 8 * h + 8; ++b)
                    head = (head << 8) | (b < k ? static_cast<unsigned char>(key[b]) : 0u);
                item.head[h] = head;
            }
        }
        item.index = static_cast<std::uint32_t>(i);
        item.record = stagedRecord(i);
    }
    auto less = [&](const Item& a, const Item& b) {
        if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
        if (k > 16) {
            int c = cdx::compareKeys(stagedKey(a.index).data() + 16,
                                     stagedKey(b.index).data() + 16, k - 16);
            if (c != 0) return c < 0;
        }
        // Equal keys go by record number, the same order in which the merge compares its runs.
        return a.record < b.record;
    };
    // Keys that grow with the record number (codes, dates of entry) come in order already.
    if (!std::is_sorted(items, items + n, less)) std::sort(items, items + n, less);
    Run run;
    run.base = items[0].record;
    std::uint32_t highest = items[0].record;
    for (std::size_t i = 1; i < n; ++i) {
        run.base = std::min(run.base, items[i].record);
        highest = std::max(highest, items[i].record);
    }
    const std::uint32_t span = highest - run.base;
    // Records 70000 to 70300 span 300, which fits two bytes; a span of 65536 is the first to need
    // three.
    run.width = span < (1u << 16) ? 2 : span < (1u << 24) ? 3 : 4;
    // Sized for the worst case, where no key shares or drops a byte.
    run.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(n * (run.width + 2 + k));
    std::uint8_t* out = run.bytes.get();
    std::string_view previous;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view key = stagedKey(items[i].index);
        const std::size_t trail = static_cast<std::size_t>(cdx::trailingPad(key, pad_));
        // The shared part stops where the trailing pad begins, so no byte is counted twice and the
        // stored length cannot fall below zero. "SMITH" padded to ten after "SMITHERS" has trail
        // 5, dup 5 and nothing stored. The first entry shares nothing, as a reader has no earlier
        // key to take bytes from.
        const std::size_t dup =
            previous.empty() ? 0 : cdx::sharedPrefix(key.data(), previous.data(), k - trail);
        const std::size_t stored = k - dup - trail;
        const std::uint32_t distance = items[i].record - run.base;
        for (std::size_t b = 0; b < run.width; ++b)
            out[b] = static_cast<std::uint8_t>(distance >> (8 * b));
        out += run.width;
        out[0] = static_cast<std::uint8_t>(dup);
        out[1] = static_cast<std::uint8_t>(trail);
        std::memcpy(out + 2, key.data() + dup, stored);
        out += 2 + stored;
        // A view into the staging area, which stays unchanged until the loop is done.
        previous = key;
    }
    run.size = static_cast<std::size_t>(out - run.bytes.get());
    runs_.push_back(std::move(run));
    packed_ += n;
    staged_ = 0;
}

}  // namespace zelvo::xbase::index_detail

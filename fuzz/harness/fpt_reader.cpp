// Memo files (FPT and DBT) as a table's memo fields reach them.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "harness_support.h"
#include "xbase/dbf_layout.h"
#include "xbase/memo.h"
#include "xbase/memory_file.h"

namespace zelvo::fuzz {

using namespace zelvo::xbase;

namespace {

// Memos appended are never written further than this past the end of the input, so that a
// damaged "next free block" cannot make the in-memory file grow without bound.
constexpr std::uint64_t kMaxGrowth = 1 << 20;

// The blocks a table could point at: every block that starts inside the file (up to a limit),
// and the edges of the block number's range.
std::set<std::uint32_t> blocksToRead(std::uint64_t size, std::uint32_t blockSize) {
    std::set<std::uint32_t> blocks = {0,           1,           7,           8,
                                      0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    const std::uint64_t step = blockSize == 0 ? 1 : blockSize;
    const std::uint64_t last = size / step + 1;
    for (std::uint64_t b = 0; b <= std::min<std::uint64_t>(last, 512); ++b) {
        blocks.insert(static_cast<std::uint32_t>(b));
    }
    blocks.insert(static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFFu)));
    return blocks;
}

void readMemoFile(const std::uint8_t* data, std::size_t size, MemoFormat format) {
    auto store = std::make_shared<MemoryStore>(format == MemoFormat::Dbt ? "T.DBT" : "T.FPT",
                                               std::vector<std::uint8_t>(data, data + size));
    MemoFile memo(MemoryStore::open(store), format, "T");

    std::uint32_t blockSize = 512;
    if (format == MemoFormat::Fpt && size >= 8) blockSize = be16(data + 6);
    for (std::uint32_t block : blocksToRead(size, blockSize)) {
        clean([&] { memo.read(block); });
    }

    if (!clean([&] { memo.requireWritable(); })) return;
    std::uint64_t nextFree = 0;
    if (size >= 4) nextFree = format == MemoFormat::Dbt ? le32(data) : be32(data);
    if (nextFree * blockSize > size + kMaxGrowth) return;

    const std::string text = "memo acrescentado \xE0 tabela";
    std::uint32_t block = 0;
    if (!clean([&] { block = memo.append(text, false, std::chrono::milliseconds(0)); })) return;
    std::string back;
    if (!clean([&] { back = memo.read(block); })) {
        throw HarnessFinding("a memo appended at block " + std::to_string(block) +
                             " cannot be read back");
    }
    if (back != text) {
        throw HarnessFinding("a memo appended at block " + std::to_string(block) +
                             " reads back as " + std::to_string(back.size()) + " other bytes");
    }
}

}  // namespace

void runFptReader(const std::uint8_t* data, std::size_t size) {
    readMemoFile(data, size, MemoFormat::Fpt);
    readMemoFile(data, size, MemoFormat::Dbt);
}

}  // namespace zelvo::fuzz

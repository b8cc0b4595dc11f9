/*
 * Reads memos from a table's memo file, adds new ones, and converts the block numbers that records
 * hold. No copy of the header is kept between calls: a read or an append fetches it from the file
 * again, so it sees what other programs have added. An append runs under the memo allocation lock,
 * checks the header, writes the memo's blocks and then moves the next free block past them. The
 * caller stores the returned block number in the record through encodeMemoPointer, and
 * decodeMemoPointer turns it back into the argument for a later read.
 */
#include "xbase/memo.h"

#include <vector>

#include "common/translation.h"
#include "xbase/errors.h"
#include "xbase/lock.h"

namespace zelvo::xbase {
namespace {

// No memo may start below byte 512, inside the header. With 64-byte blocks the first usable block
// is 8 (8 x 64 = 512); block 7 would start at 448 and is refused.
constexpr std::uint32_t kMemoHeaderSize = 512;
constexpr std::uint32_t kDbtBlockSize = 512;

}  // namespace

MemoFile::MemoFile(std::unique_ptr<File> file, MemoFormat format, std::string tableName)
    : file_(std::move(file)), format_(format), tableName_(std::move(tableName)) {}

// The first 8 bytes hold all that is needed from either format, so a shorter file throws. DBT
// numbers are little-endian, FPT numbers big-endian. An FPT block size is returned as stored, even
// 0, so callers must test it before using it as a divisor.
MemoFile::Header MemoFile::readHeader() {
    std::uint8_t h[8] = {};
    if (file_->readAt(0, h, sizeof h) < sizeof h) {
        throw DamagedFileError(fill(translate("xbase", "The memo file %1 of table %2 is shorter "
                                                       "than its header; restore it from a backup."),
                                    {name(), tableName_}));
    }
    Header header;
    if (format_ == MemoFormat::Dbt) {
        header.nextFree = le32(h);
        header.blockSize = kDbtBlockSize;
    } else {
        header.nextFree = be32(h);
        header.blockSize = be16(h + 6);
    }
    return header;
}

std::string MemoFile::read(std::uint32_t block) {
    if (block == 0) return {};
    Header header = readHeader();
    const std::uint64_t size = file_->size();
    // Returns the error instead of throwing it; each use supplies the phrase that follows the
    // block number in the message.
    auto outside = [&](const std::string& what) {
        return DamagedFileError(fill(translate("xbase", "The memo file %1 of table %2 is damaged: "
                                                        "block %3 %4. Restore it from a backup."),
                                     {name(), tableName_, std::to_string(block), what}));
    };
    if (header.blockSize == 0) throw outside(translate("xbase", "cannot be found (the block size is 0)"));
    // Widened to 64 bits before multiplying: block 100000000 with 64-byte blocks starts at
    // 6400000000, which 32 bits cannot hold.
    const std::uint64_t start = std::uint64_t(block) * header.blockSize;
    if (start < kMemoHeaderSize) throw outside(translate("xbase", "lies inside the file header"));
    if (format_ == MemoFormat::Dbt) {
        std::string out;
        std::vector<char> chunk(kDbtBlockSize);
        // A DBT memo stores no length, so it is scanned one block at a time for the first 0x1A. A
        // 600-byte memo takes 512 bytes from the first chunk and 88 from the second.
        std::uint64_t at = start;
        if (at >= size) throw outside(translate("xbase", "lies past the end of the file"));
        for (;;) {
            std::size_t n = file_->readAt(at, chunk.data(), chunk.size());
            if (n == 0) return out;  // no terminator before the end: take what is there
            for (std::size_t i = 0; i < n; ++i) {
                if (chunk[i] == 0x1A) {
                    out.append(chunk.data(), i);
                    return out;
                }
            }
            out.append(chunk.data(), n);
            at += n;
        }
    }
    std::uint8_t h[8];
    if (start + 8 > size || file_->readAt(start, h, 8) < 8) {
        throw outside(translate("xbase", "lies past the end of the file"));
    }
    const std::uint32_t length = be32(h + 4);
    // Compared with the file size before the string is allocated, so a damaged length cannot
    // demand gigabytes of memory. The sum is done in 64 bits and does not wrap.
    if (start + 8 + length > size) {
        throw outside(fill(translate("xbase", "claims %1 bytes, more than the file holds"),
                           {std::to_string(length)}));
    }
    std::string out(length, '\0');
    if (length > 0 && file_->readAt(start + 8, out.data(), length) < length) {
        throw outside(translate("xbase", "could not be read whole"));
    }
    return out;
}

// Append divides by the block size and writes at next free block x block size, so a size of 0 or a
// product below 512 must stop it. For DBT the size is fixed at 512, which leaves a next free block
// of 0 as the failing case.
void MemoFile::requireWritable() {
    Header header = readHeader();
    if (header.blockSize == 0) {
        throw DamagedFileError(fill(translate("xbase", "The memo file %1 of table %2 has a block "
                                                       "size of 0; nothing can be written to it."),
                                    {name(), tableName_}));
    }
    if (std::uint64_t(header.nextFree) * header.blockSize < kMemoHeaderSize) {
        throw DamagedFileError(fill(translate("xbase", "The memo file %1 of table %2 is damaged: "
                                                       "its next free block %3 lies inside its "
                                                       "header. Restore it from a backup."),
                                    {name(), tableName_, std::to_string(header.nextFree)}));
    }
}

std::uint32_t MemoFile::append(std::string_view data, bool binary,
                               std::chrono::milliseconds lockWait) {
    if (!lockWithin(*file_, kMemoLockOffset, 1, true, lockWait)) {
        throw LockConflictError(fill(translate("xbase", "The memo file %1 of table %2 is being "
                                                        "changed by another user; try again later."),
                                     {name(), tableName_}),
                                tableName_);
    }
    // Takes over the lock that lockWithin has just obtained, so every way out of the function,
    // throws included, releases it.
    HeldLock lock(file_.get(), kMemoLockOffset, 1);
    requireWritable();
    // Must be read while the lock is held: a number read earlier could since have been handed to
    // another writer, and both memos would land in the same blocks.
    Header header = readHeader();
    const std::uint64_t start = std::uint64_t(header.nextFree) * header.blockSize;

    std::vector<std::uint8_t> bytes;
    std::uint64_t used;
    if (format_ == MemoFormat::Dbt) {
        bytes.assign(data.begin(), data.end());
        // Both terminators count towards the space used: 511 bytes of data become 513 and take two
        // blocks.
        bytes.push_back(0x1A);
        bytes.push_back(0x1A);
        used = bytes.size();
    } else {
        bytes.resize(8 + data.size());
        putBe32(bytes.data(), binary ? 0 : 1);
        // The stored length covers the data alone, not these 8 leading bytes; read adds the 8
        // itself.
        putBe32(bytes.data() + 4, static_cast<std::uint32_t>(data.size()));
        std::copy(data.begin(), data.end(), bytes.begin() + 8);
        used = bytes.size();
    }
    // Rounds up to whole blocks. 100 bytes in an FPT file with 64-byte blocks use 108, and (108 +
    // 63) / 64 gives 2; with a next free block of 8 the memo starts at byte 512 and the next one
    // gets block 10.
    const std::uint64_t blocks = (used + header.blockSize - 1) / header.blockSize;
    const std::uint64_t next = std::uint64_t(header.nextFree) + blocks;
    // The header has 32 bits for this number. The test comes before the first write, so a full
    // file is left as it was.
    if (next > 0xFFFFFFFFu) {
        throw Error(fill(translate("xbase", "The memo file %1 of table %2 is full; the accounting "
                                            "program must pack the table."),
                         {name(), tableName_}));
    }
    // Pad to whole blocks so the next memo starts on its block even if this one is read back
    // by a program that reads whole blocks.
    bytes.resize(static_cast<std::size_t>(blocks * header.blockSize), 0);

    // The memo first, then the header that hands out its blocks: a crash in between leaves
    // blocks that nothing points to, which the next writer reuses.
    file_->writeAt(start, bytes.data(), bytes.size());
    std::uint8_t h[4];
    if (format_ == MemoFormat::Dbt)
        putLe32(h, static_cast<std::uint32_t>(next));
    else
        putBe32(h, static_cast<std::uint32_t>(next));
    // Only the first 4 bytes are replaced; the block size at offset 6 keeps its value.
    file_->writeAt(0, h, 4);
    return header.nextFree;
}

// In the ASCII form leading blanks and NULs are skipped and the first one after a digit ends the
// number, so a field of blanks gives 0, no memo. Ten digits can reach 9999999999, which is why the
// value is gathered in 64 bits and then checked against the 32-bit limit.
std::uint32_t decodeMemoPointer(const std::uint8_t* bytes, std::size_t width,
                                const std::string& tableName, const std::string& fieldName) {
    if (width == 4) return le32(bytes);
    std::uint64_t v = 0;
    bool digits = false;
    for (std::size_t i = 0; i < width; ++i) {
        std::uint8_t c = bytes[i];
        if (c == ' ' || c == 0) {
            if (digits) break;
            continue;
        }
        if (c < '0' || c > '9') {
            throw DamagedFileError(fill(translate("xbase", "Memo field %1 of table %2 holds an "
                                                           "unreadable block number; the table is "
                                                           "damaged."),
                                        {fieldName, tableName}));
        }
        digits = true;
        v = v * 10 + (c - '0');
    }
    if (v > 0xFFFFFFFFu) {
        throw DamagedFileError(fill(translate("xbase", "Memo field %1 of table %2 holds a block "
                                                       "number beyond any memo file; the table is "
                                                       "damaged."),
                                    {fieldName, tableName}));
    }
    return static_cast<std::uint32_t>(v);
}

// Block 0 is written as blanks in the ASCII form, never as the digit 0. Block 42 in a 10-byte
// field becomes eight blanks and "42".
void encodeMemoPointer(std::uint8_t* bytes, std::size_t width, std::uint32_t block) {
    if (width == 4) {
        putLe32(bytes, block);
        return;
    }
    std::string text = block == 0 ? std::string() : std::to_string(block);
    std::size_t pad = width > text.size() ? width - text.size() : 0;
    for (std::size_t i = 0; i < pad; ++i) bytes[i] = ' ';
    for (std::size_t i = 0; i < text.size() && pad + i < width; ++i) bytes[pad + i] = text[i];
}

}  // namespace zelvo::xbase

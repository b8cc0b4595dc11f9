// Test helpers for the index engine: a plain reader of the records of a DBF file (enough to
// feed key expressions), in-memory records, and an in-memory File that can fail a chosen write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "xbase/expression_calendar.h"
#include "xbase/field.h"
#include "xbase/file.h"
#include "xbase/index.h"

namespace zelvo::xbase::testing {

inline std::filesystem::path fixtures() {
    return std::filesystem::path(ZELVO_FIXTURES_DIR) / "xbase";
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An in-memory file shared by its handles; a write can be made to fail (whole or torn).
struct MemoryBytes {
    std::string name;
    std::vector<std::uint8_t> bytes;
    int writes = 0;             // writes attempted so far
    int failAtWrite = 0;        // 1-based write that fails (and every later one); 0 = none
    std::size_t tornBytes = 0;  // bytes of the failing write that still land
    std::vector<std::pair<const void*, bool>> lockHolders;  // holders of the index lock byte
};

class MemoryFile : public File {
  public:
    explicit MemoryFile(std::shared_ptr<MemoryBytes> store) : store_(std::move(store)) {}
    ~MemoryFile() override {
        auto& h = store_->lockHolders;
        h.erase(std::remove_if(h.begin(), h.end(), [&](const auto& p) { return p.first == this; }),
                h.end());
    }
    const std::string& name() const override { return store_->name; }
    std::uint64_t size() override { return store_->bytes.size(); }
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        if (offset >= store_->bytes.size()) return 0;
        std::size_t n = std::min<std::size_t>(length, store_->bytes.size() - offset);
        std::memcpy(buffer, store_->bytes.data() + offset, n);
        return n;
    }
    void writeAt(std::uint64_t offset, const void* buffer, std::size_t length) override {
        ++store_->writes;
        std::size_t allowed = length;
        bool fail = store_->failAtWrite > 0 && store_->writes >= store_->failAtWrite;
        if (fail)
            allowed =
                store_->writes == store_->failAtWrite ? std::min(length, store_->tornBytes) : 0;
        if (allowed > 0) {
            if (store_->bytes.size() < offset + allowed) store_->bytes.resize(offset + allowed);
            std::memcpy(store_->bytes.data() + offset, buffer, allowed);
        }
        if (fail) throw zelvo::Error("write to " + store_->name + " failed (test)");
    }
    void flush() override {}
    void truncate(std::uint64_t length) override {
        if (length < store_->bytes.size()) store_->bytes.resize(length);
    }
    bool tryLock(std::uint64_t, std::uint64_t, bool exclusive) override {
        for (const auto& [holder, ex] : store_->lockHolders) {
            if (holder != this && (ex || exclusive)) return false;
        }
        store_->lockHolders.emplace_back(this, exclusive);
        return true;
    }
    void unlock(std::uint64_t, std::uint64_t) override {
        auto& h = store_->lockHolders;
        auto it = std::find_if(h.begin(), h.end(), [&](const auto& p) { return p.first == this; });
        if (it != h.end()) h.erase(it);
    }

  private:
    std::shared_ptr<MemoryBytes> store_;
};

inline std::shared_ptr<MemoryBytes> memoryCopy(const std::filesystem::path& path) {
    auto store = std::make_shared<MemoryBytes>();
    store->name = path.filename().string();
    store->bytes = readBytes(path);
    return store;
}

inline std::unique_ptr<File> handle(const std::shared_ptr<MemoryBytes>& store) {
    return std::make_unique<MemoryFile>(store);
}

// One record as raw field bytes, read the way FoxPro stores them.
class RawRecord : public RecordSource {
  public:
    RawRecord(const std::vector<FieldDescriptor>* fields, std::string bytes, std::uint32_t number)
        : fields_(fields), bytes_(std::move(bytes)), number_(number) {}

    int fieldIndex(std::string_view name) const override {
        for (std::size_t i = 0; i < fields_->size(); ++i) {
            const std::string& n = (*fields_)[i].name;
            if (n.size() == name.size() &&
                std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                    return std::toupper(static_cast<unsigned char>(a)) ==
                           std::toupper(static_cast<unsigned char>(b));
                })) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    const FieldDescriptor& field(int index) const override {
        return (*fields_)[static_cast<std::size_t>(index)];
    }
    bool deleted() const override { return !bytes_.empty() && bytes_[0] == '*'; }
    std::uint32_t recordNumber() const override { return number_; }

    Value value(int index) const override {
        const FieldDescriptor& f = field(index);
        Value v;
        if (f.nullBit >= 0 && nullBit(f.nullBit)) return v;
        std::string raw = bytes_.substr(f.offset, f.length);
        auto le = [&](int n) {
            std::uint64_t x = 0;
            for (int i = n - 1; i >= 0; --i)
                x = (x << 8) | static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
            return x;
        };
        switch (f.type) {
            case 'C':
            case 'V':
            case 'M':
                v.kind = Value::Kind::Character;
                v.text = f.type == 'M' ? std::string() : raw;
                break;
            case 'N':
            case 'F':
                v.kind = Value::Kind::Number;
                v.number = std::strtod(raw.c_str(), nullptr);
                break;
            case 'I':
                v.kind = Value::Kind::Number;
                v.number = static_cast<std::int32_t>(static_cast<std::uint32_t>(le(4)));
                break;
            case 'B': {
                v.kind = Value::Kind::Number;
                std::uint64_t bits = le(8);
                std::memcpy(&v.number, &bits, 8);
                break;
            }
            case 'Y':
                v.kind = Value::Kind::Number;
                v.number = static_cast<double>(static_cast<std::int64_t>(le(8))) / 10000.0;
                break;
            case 'D':
                v.kind = Value::Kind::Date;
                if (raw.find_first_not_of(" 0") != std::string::npos) {
                    v.julianDay =
                        julianDayFromDate(std::stoi(raw.substr(0, 4)), std::stoi(raw.substr(4, 2)),
                                          std::stoi(raw.substr(6, 2)));
                }
                break;
            case 'T':
                v.kind = Value::Kind::DateTime;
                v.julianDay = static_cast<std::int32_t>(le(4));
                v.millis = static_cast<std::int32_t>(le(8) >> 32);
                break;
            case 'L':
                v.kind = Value::Kind::Logical;
                v.logical = raw == "T" || raw == "t" || raw == "Y" || raw == "y";
                break;
            default:
                break;
        }
        return v;
    }

  private:
    bool nullBit(int bit) const {
        for (const FieldDescriptor& f : *fields_) {
            if (f.type == '0') {
                auto byte = static_cast<unsigned char>(
                    bytes_[f.offset + static_cast<std::size_t>(bit / 8)]);
                return (byte >> (bit % 8)) & 1;
            }
        }
        return false;
    }

    const std::vector<FieldDescriptor>* fields_;
    std::string bytes_;
    std::uint32_t number_;
};

// The records of a DBF file, read once.
struct RawTable {
    std::vector<FieldDescriptor> fields;
    std::vector<std::string> records;  // raw record bytes, deletion flag first

    static RawTable load(const std::filesystem::path& path) {
        std::vector<std::uint8_t> b = readBytes(path);
        RawTable t;
        auto le16 = [&](std::size_t o) {
            return static_cast<std::uint32_t>(b[o] | (b[o + 1] << 8));
        };
        std::uint32_t count = le16(4) | (le16(6) << 16);
        std::uint32_t headerLength = le16(8), recordLength = le16(10);
        std::uint32_t offset = 1;
        int bit = 0;
        for (std::size_t p = 32; p + 32 <= headerLength && b[p] != 0x0D; p += 32) {
            FieldDescriptor f;
            f.name = std::string(reinterpret_cast<const char*>(&b[p]), 11);
            f.name.resize(f.name.find('\0') == std::string::npos ? 11 : f.name.find('\0'));
            f.type = static_cast<char>(b[p + 11]);
            f.length = b[p + 16];
            f.decimals = b[p + 17];
            f.flags = b[p + 18];
            f.offset = offset;
            offset += f.length;
            if (f.type != '0') {
                if (f.type == 'V' || f.type == 'Q') f.varLengthBit = bit++;
                if (f.flags & 0x02) f.nullBit = bit++;
            }
            t.fields.push_back(f);
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            std::size_t start = headerLength + static_cast<std::size_t>(i) * recordLength;
            if (start + recordLength > b.size()) break;
            t.records.emplace_back(reinterpret_cast<const char*>(&b[start]), recordLength);
        }
        return t;
    }

    RawRecord record(std::uint32_t number) const {
        return RawRecord(&fields, records[number - 1], number);
    }

    RecordScan scan() const {
        return [this](const RecordVisitor& visit) {
            for (std::uint32_t i = 1; i <= records.size(); ++i) visit(record(i));
        };
    }
};

// A record made of values, for tables that exist only in a test.
class ValueRecord : public RecordSource {
  public:
    ValueRecord(const std::vector<FieldDescriptor>* fields, std::vector<Value> values,
                std::uint32_t number, bool deleted = false)
        : fields_(fields), values_(std::move(values)), number_(number), deleted_(deleted) {}
    int fieldIndex(std::string_view name) const override {
        for (std::size_t i = 0; i < fields_->size(); ++i) {
            if ((*fields_)[i].name == name) return static_cast<int>(i);
        }
        return -1;
    }
    const FieldDescriptor& field(int index) const override {
        return (*fields_)[static_cast<std::size_t>(index)];
    }
    Value value(int index) const override { return values_[static_cast<std::size_t>(index)]; }
    bool deleted() const override { return deleted_; }
    std::uint32_t recordNumber() const override { return number_; }

    std::vector<Value>& values() { return values_; }
    const std::vector<Value>& values() const { return values_; }
    void setDeleted(bool d) { deleted_ = d; }

  private:
    const std::vector<FieldDescriptor>* fields_;
    std::vector<Value> values_;
    std::uint32_t number_;
    bool deleted_;
};

inline Value text(std::string s) {
    Value v;
    v.kind = Value::Kind::Character;
    v.text = std::move(s);
    return v;
}
inline Value number(double n) {
    Value v;
    v.kind = Value::Kind::Number;
    v.number = n;
    return v;
}
inline Value date(int y, int m, int d) {
    Value v;
    v.kind = Value::Kind::Date;
    v.julianDay = y == 0 ? 0 : julianDayFromDate(y, m, d);
    return v;
}
inline Value logical(bool b) {
    Value v;
    v.kind = Value::Kind::Logical;
    v.logical = b;
    return v;
}
inline Value null() {
    return Value{};
}

inline FieldDescriptor fieldOf(std::string name, char type, int length, int decimals = 0,
                               bool nullable = false) {
    FieldDescriptor f;
    f.name = std::move(name);
    f.type = type;
    f.length = static_cast<std::uint8_t>(length);
    f.decimals = static_cast<std::uint8_t>(decimals);
    if (nullable) {
        f.flags = 0x02;
        f.nullBit = 0;
    }
    return f;
}

// Records held in memory, in record-number order.
struct RecordList {
    std::vector<FieldDescriptor> fields;
    std::vector<ValueRecord> records;

    ValueRecord& add(std::vector<Value> values, bool deleted = false) {
        records.emplace_back(&fields, std::move(values),
                             static_cast<std::uint32_t>(records.size() + 1), deleted);
        return records.back();
    }
    RecordScan scan() const {
        return [this](const RecordVisitor& visit) {
            for (const ValueRecord& r : records) visit(r);
        };
    }
};

inline std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

}  // namespace zelvo::xbase::testing

/*
 * Holds one table record as its raw bytes and converts single fields to and from text, numbers,
 * dates and NULL. Readers decode the bytes on each call according to the field's type. Setters
 * check and convert their input first, then change the bytes and mark the field as changed, so a
 * rejected value leaves the old one in place. Text for a memo waits in pendingMemos_ until the
 * caller has stored it in the memo file and reports the block through setMemoBlock. applyChangesTo
 * carries just the changed fields to another record of the same layout, and clearChanges forgets
 * the marks.
 */
#include "xbase/record.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/translation.h"
#include "xbase/errors.h"
#include "xbase/memo.h"

namespace zelvo::xbase {
namespace {

bool isMemoType(char t) {
    return t == 'M' || t == 'G' || t == 'P' || t == 'W';
}

std::int32_t readI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(le32(p));
}
// Builds the value from the highest byte down, so the little-endian field reads the same on any
// host.
std::int64_t readI64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}
void writeI64(std::uint8_t* p, std::int64_t value) {
    auto v = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
// A little-endian signed integer of 2, 4 or 8 bytes (Clipper-family I and + fields).
std::int64_t readSigned(const std::uint8_t* p, std::size_t length) {
    if (length == 8) return readI64(p);
    // The cast to 16 bits restores the sign: bytes FE FF give 65534, which becomes -2.
    if (length == 2) return static_cast<std::int16_t>(p[0] | (p[1] << 8));
    return readI32(p);
}

// Field types read as whole numbers.
bool integerType(char t) {
    return t == 'I' || t == '+' || t == '^';
}

// The bits are copied with memcpy because reading an integer through a double pointer is undefined
// behaviour.
double readDouble(const std::uint8_t* p) {
    std::uint64_t bits = static_cast<std::uint64_t>(readI64(p));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
void writeDouble(std::uint8_t* p, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof d);
    writeI64(p, static_cast<std::int64_t>(bits));
}

// The date in a D field: none when blank ("        ", "00000000", NULs); false when the
// bytes are not a date at all.
bool decodeDateField(std::string_view raw, std::optional<Date>& out) {
    out.reset();
    // A blank field is a success with no date, so callers must look at both the result and `out`.
    // On failure `out` is empty too.
    std::string_view t = trimBlanks(raw);
    if (t.empty() || t == "00000000") return true;
    if (t.size() != 8) return false;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v[i] = t[i] - '0';
    }
    // "20240229" becomes year 2024, month 2, day 29; digits that form no calendar day, such as
    // month 13, are turned down by the next test.
    Date d{v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]};
    if (!isValidDate(d)) return false;
    out = d;
    return true;
}

bool parseDouble(std::string_view text, double& out) {
    std::string_view t = trimBlanks(text);
    // from_chars does not accept a leading plus sign, so one is removed. It does not depend on the
    // locale, and the whole text must be used up: "12x" fails although 12 was read.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && p == t.data() + t.size();
}

// The value is digits x 10^exponent, and it is whole when the digits behind the decimal point are
// all zeros. "1500" with exponent -2 is 15.00 and passes; "1550" is 15.50 and does not. With more
// decimals than digits, as in "5" with exponent -3, it is below 1 and counts as a fraction.
bool isWhole(const DecimalText& d) {
    if (d.exponent >= 0 || d.digits.empty()) return true;
    std::size_t k = static_cast<std::size_t>(-d.exponent);
    if (k > d.digits.size()) return false;
    return d.digits.find_first_not_of('0', d.digits.size() - k) == std::string::npos;
}

std::string currencyText(std::int64_t scaled) {
    bool neg = scaled < 0;
    // Negated as an unsigned number, since the lowest 64-bit value has no positive counterpart.
    std::uint64_t v =
        neg ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    std::string digits = std::to_string(v);
    // At least five digits leave one before the point: -5 is padded to "00005" and comes out as
    // "-0.0005".
    if (digits.size() < 5) digits.insert(digits.begin(), 5 - digits.size(), '0');
    return (neg ? "-" : "") + digits.substr(0, digits.size() - 4) + "." +
           digits.substr(digits.size() - 4);
}

}  // namespace

// The layout and the memo file are borrowed, not owned, so both must outlive the record. `memo`
// may be null; memo fields then fail when they are used, unless they hold no memo or text is
// pending.
Record::Record(const TableLayout* layout, MemoFile* memo, std::string tableName)
    : layout_(layout),
      memo_(memo),
      tableName_(std::move(tableName)),
      bytes_(layout->recordLength, ' '),
      changed_(layout->fields.size(), false) {}

// The constructor has already filled the record with blanks, which suits the text-like types. The
// binary ones need zeros instead, because blanks would read as numbers: four of them make the
// integer 0x20202020.
Record Record::blank(const TableLayout* layout, MemoFile* memo, std::string tableName) {
    Record r(layout, memo, std::move(tableName));
    r.bytes_[0] = kLiveFlag;
    for (const auto& f : layout->fields) {
        std::uint8_t* p = r.bytes_.data() + f.offset;
        switch (f.type) {
            case 'L':
                *p = 'F';
                break;
            case 'I':
            case 'B':
            case 'Y':
            case 'T':
            case 'V':
            case 'Q':
                std::memset(p, 0, f.length);
                break;
            case 'M':
            case 'G':
            case 'P':
            case 'W':
                // A 4-byte memo pointer is binary and needs zeros for "no memo"; the wider ASCII
                // form says the same with blanks.
                if (f.length == 4) std::memset(p, 0, 4);
                break;
            default:
                break;  // blanks
        }
    }
    if (layout->hasNullFlags()) {
        // Must run before the loop below, which sets bits in these same bytes.
        std::memset(r.bytes_.data() + layout->nullFlags.offset, 0, layout->nullFlags.length);
    }
    // A varying field holding nothing: its length byte says 0 and its bit says so.
    for (const auto& f : layout->fields) {
        if (f.varLengthBit >= 0) r.setNullBit(f.varLengthBit, true);
    }
    return r;
}

int Record::fieldIndex(std::string_view name) const {
    return layout_->fieldIndex(name);
}

const FieldDescriptor& Record::field(int index) const {
    return checked(index);
}

const FieldDescriptor& Record::checked(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= layout_->fields.size()) {
        // Fields are counted from 0 in the code and from 1 in the message.
        throw Error(fill(translate("xbase", "Table %1 has no field number %2"),
                         {tableName_, std::to_string(index + 1)}));
    }
    return layout_->fields[static_cast<std::size_t>(index)];
}

// Never returns normally. Callers rely on this: many have no return after it, or go on as if the
// bad case were excluded. number_ is 0 when the record has no number, and the message then leaves
// it out.
void Record::fail(int index, const std::string& what) const {
    const std::string& field = checked(index).name;
    throw Error(number_ ? fill(translate("xbase", "Field %1 of table %2, record %3: %4"),
                               {field, tableName_, std::to_string(number_), what})
                        : fill(translate("xbase", "Field %1 of table %2: %3"),
                               {field, tableName_, what}));
}

// Text fields and text memos are in the table's code page; binary ones (NOCPTRANS) are not.
bool Record::translated(const FieldDescriptor& f) const {
    // Without a code page, or with the Windows one, the bytes are used as they stand.
    if (layout_->page == nullptr || layout_->page->windows() || (f.flags & 0x04) != 0) return false;
    return f.type == 'C' || f.type == 'V' || f.type == 'M';
}

std::string Record::toWindows(int index, std::string_view stored) const {
    if (!translated(checked(index))) return std::string(stored);
    try {
        return layout_->page->toWindows(stored);
    } catch (const Error& e) {
        // Thrown again through fail, so the message names the field, the table and the record.
        fail(index, e.what());
    }
}

std::string Record::fromWindows(int index, std::string_view text) const {
    if (!translated(checked(index))) return std::string(text);
    try {
        return layout_->page->fromWindows(text);
    } catch (const Error& e) {
        fail(index, fill(translate("xbase", "%1; nothing was written"), {e.what()}));
    }
}

// Gives the stored bytes without conversion, as a view into the record that later changes show
// through. For a varying field whose bit is set, the last byte holds the length: a 10-byte field
// ending in 3 gives 3 bytes. With the bit clear all 10 bytes are data. The length is capped at one
// less than the field, so a damaged byte cannot lead past it.
std::string_view Record::raw(const FieldDescriptor& f) const {
    std::string_view s(reinterpret_cast<const char*>(at(f)), f.length);
    if (f.varLengthBit >= 0 && nullBit(f.varLengthBit)) {
        std::size_t n = f.length ? at(f)[f.length - 1] : 0;
        s = s.substr(0, std::min<std::size_t>(n, f.length ? f.length - 1u : 0u));
    }
    return s;
}

// NULL bits and varying-length bits live in one bitmap and are both read here. Bit 10 is in byte 1
// (10 >> 3) under mask 4 (1 << 2). A field without such a bit has a negative number and reads as
// false.
bool Record::nullBit(int bit) const {
    if (bit < 0 || !layout_->hasNullFlags()) return false;
    const std::uint8_t* flags = bytes_.data() + layout_->nullFlags.offset;
    return (flags[bit >> 3] >> (bit & 7)) & 1;
}

void Record::setNullBit(int bit, bool on) {
    // Ignoring a negative bit lets markWritten and applyChangesTo call this for every field
    // without asking whether it has one.
    if (bit < 0 || !layout_->hasNullFlags()) return;
    std::uint8_t* flags = bytes_.data() + layout_->nullFlags.offset;
    if (on)
        flags[bit >> 3] = std::uint8_t(flags[bit >> 3] | (1u << (bit & 7)));
    else
        flags[bit >> 3] = std::uint8_t(flags[bit >> 3] & ~(1u << (bit & 7)));
}

bool Record::isNull(int index) const {
    return nullBit(checked(index).nullBit);
}

std::string Record::memoText(int index) const {
    // Text set but not yet stored wins over the block in the record, so a reader sees its own
    // change at once. It was converted when it was set, so both sources give bytes in the table's
    // code page.
    if (auto it = pendingMemos_.find(index); it != pendingMemos_.end()) return it->second;
    const FieldDescriptor& f = checked(index);
    std::uint32_t block = decodeMemoPointer(at(f), f.length, tableName_, f.name);
    if (block == 0) return {};
    if (!memo_) fail(index, translate("xbase", "the table's memo file is not open"));
    return memo_->read(block);
}

// The lenient reader: a number or date that cannot be parsed leaves the Value's default in place,
// where text, number and date throw. Character data is in the table's code page and keeps its
// trailing blanks; windowsValue converts it. A NULL field gives a Value with nothing set.
Value Record::value(int index) const {
    const FieldDescriptor& f = checked(index);
    Value v;
    if (nullBit(f.nullBit)) return v;
    switch (f.type) {
        case 'C':
        case 'V':
        case 'Q':
            v.kind = Value::Kind::Character;
            v.text = std::string(raw(f));
            break;
        case 'N':
        case 'F': {
            v.kind = Value::Kind::Number;
            double d = 0;
            // Assigned only on success, because parseDouble may leave a partial result behind when
            // it fails.
            if (parseDouble(raw(f), d)) v.number = d;
            break;
        }
        case 'D': {
            v.kind = Value::Kind::Date;
            std::optional<Date> d;
            if (decodeDateField(raw(f), d) && d) v.julianDay = toJulianDay(*d);
            break;
        }
        case 'L': {
            v.kind = Value::Kind::Logical;
            char c = static_cast<char>(*at(f));
            v.logical = c == 'T' || c == 't' || c == 'Y' || c == 'y';
            break;
        }
        case 'I':
        case '+':
        case '^':
            v.kind = Value::Kind::Number;
            v.number = static_cast<double>(readSigned(at(f), f.length));
            break;
        case 'B':
            v.kind = Value::Kind::Number;
            v.number = readDouble(at(f));
            break;
        case 'Y':
            v.kind = Value::Kind::Number;
            // Currency is stored as ten-thousandths: 123456 means 12.3456. Code that needs the
            // exact amount goes through integer or text, which avoid the double.
            v.number = static_cast<double>(readI64(at(f))) / 10000.0;
            break;
        case 'T':
        case '@':
        case '=': {
            v.kind = Value::Kind::DateTime;
            std::string_view r = raw(f);
            if (trimBlanks(r).empty()) break;  // some writers blank a datetime with spaces
            // Two 4-byte halves: the day number, then the milliseconds since midnight.
            v.julianDay = readI32(at(f));
            v.millis = readI32(at(f) + 4);
            break;
        }
        default:
            if (isMemoType(f.type)) {
                v.kind = Value::Kind::Character;
                v.text = memoText(index);
            }
            break;
    }
    return v;
}

Value Record::windowsValue(int index) const {
    Value v = value(index);
    if (v.kind == Value::Kind::Character) v.text = toWindows(index, v.text);
    return v;
}

std::string Record::text(int index) const {
    const FieldDescriptor& f = checked(index);
    if (nullBit(f.nullBit)) return {};
    switch (f.type) {
        case 'C':
            // Only fixed-width text loses its trailing blanks, which are padding. The varying
            // types below know their length, so blanks at their end are data.
            return toWindows(index, trimRightBlanks(raw(f)));
        case 'V':
        case 'Q':
            return toWindows(index, raw(f));
        case 'N':
        case 'F':
            return std::string(trimBlanks(raw(f)));
        case 'D': {
            std::optional<Date> d;
            if (!decodeDateField(raw(f), d)) {
                fail(index, fill(translate("xbase", "holds '%1', which is not a date"), {raw(f)}));
            }
            return d ? formatDate(*d) : std::string();
        }
        case 'L': {
            char c = static_cast<char>(*at(f));
            if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return "T";
            if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return "F";
            // Anything else, such as a blank, is neither true nor false and gives empty text,
            // whereas value reports it as false.
            return {};
        }
        case 'I':
        case '+':
        case '^':
            return std::to_string(readSigned(at(f), f.length));
        case 'B':
            return shortestNumberText(readDouble(at(f)));
        case 'Y':
            return currencyText(readI64(at(f)));
        case 'T':
        case '@':
        case '=': {
            Value v = value(index);
            // Day number 0 stands for an empty datetime and gives empty text. Otherwise the
            // milliseconds must lie between 0 and 86399999, one day.
            if (v.julianDay == 0) return {};
            if (!plausibleJulianDay(v.julianDay) || v.millis < 0 || v.millis >= 86400000) {
                fail(index, fill(translate("xbase", "holds an impossible date and time (day number "
                                                    "%1)"),
                                 {std::to_string(v.julianDay)}));
            }
            return formatDateTime(fromJulianDay(v.julianDay), v.millis);
        }
        default:
            if (isMemoType(f.type)) return toWindows(index, memoText(index));
            return std::string(raw(f));
    }
}

// Avoids a copy where the stored bytes already are the answer. The view then points into this
// record, otherwise into `scratch`, so it holds only until either of them changes.
std::string_view Record::text(int index, std::string& scratch) const {
    const FieldDescriptor& f = checked(index);
    if (!nullBit(f.nullBit)) {
        if (f.type == 'C' && !translated(f)) return trimRightBlanks(raw(f));
        if (f.type == 'N' || f.type == 'F') return trimBlanks(raw(f));
    }
    scratch = text(index);
    return scratch;
}

// NULL and blank both give 0; text that is not a number throws. A caller who must tell NULL from 0
// asks isNull first.
double Record::number(int index) const {
    const FieldDescriptor& f = checked(index);
    if (nullBit(f.nullBit)) return 0;
    switch (f.type) {
        case 'N':
        case 'F':
        case 'C':
        case 'V': {
            std::string_view t = trimBlanks(raw(f));
            if (t.empty()) return 0;
            double d = 0;
            if (!parseDouble(t, d)) fail(index, fill(translate("xbase", "'%1' is not a number"), {t}));
            return d;
        }
        case 'I':
        case '+':
        case '^':
        case 'B':
        case 'Y':
            return value(index).number;
        default:
            fail(index, fill(translate("xbase", "a field of type '%1' cannot be read as a number"),
                             {std::string(1, f.type)}));
    }
}

// Integer and currency fields are handled without a double, which represents whole numbers exactly
// only up to 2^53. Currency must have no decimals: 12340000 gives 1234, while 12345000 leaves a
// remainder of 5000 and fails as 1234.5000.
std::int64_t Record::integer(int index) const {
    const FieldDescriptor& f = checked(index);
    if (integerType(f.type)) return nullBit(f.nullBit) ? 0 : readSigned(at(f), f.length);
    if (f.type == 'Y' && !nullBit(f.nullBit)) {
        std::int64_t v = readI64(at(f));
        if (v % 10000 != 0) {
            fail(index, fill(translate("xbase", "%1 is not a whole number"), {currencyText(v)}));
        }
        return v / 10000;
    }
    double d = number(index);
    // The limit lies just below 2^63, so the cast that follows is defined. A NaN is refused as
    // well, since it differs from itself.
    if (d != std::trunc(d) || std::fabs(d) > 9.2e18) {
        fail(index, fill(translate("xbase", "%1 is not a whole number"), {text(index)}));
    }
    return static_cast<std::int64_t>(d);
}

// No date comes back for NULL and for blank fields alike. A datetime loses its time of day.
std::optional<Date> Record::date(int index) const {
    const FieldDescriptor& f = checked(index);
    if (nullBit(f.nullBit)) return std::nullopt;
    switch (f.type) {
        case 'D': {
            std::optional<Date> d;
            if (!decodeDateField(raw(f), d)) {
                fail(index, fill(translate("xbase", "holds '%1', which is not a date"), {raw(f)}));
            }
            return d;
        }
        case 'T':
        case '@':
        case '=': {
            Value v = value(index);
            if (v.julianDay == 0) return std::nullopt;
            if (!plausibleJulianDay(v.julianDay)) {
                fail(index, fill(translate("xbase", "holds an impossible date (day number %1)"),
                                 {std::to_string(v.julianDay)}));
            }
            return fromJulianDay(v.julianDay);
        }
        case 'C':
        case 'V': {
            std::optional<Date> d;
            std::string why;
            if (!parseDateText(raw(f), d, why)) fail(index, why);
            return d;
        }
        default:
            fail(index, fill(translate("xbase", "a field of type '%1' cannot be read as a date"),
                             {std::string(1, f.type)}));
    }
}

// Setters call this last, after the bytes are in place. A field that has been given a value is no
// longer NULL, so its NULL bit is cleared as well.
void Record::markWritten(int index) {
    changed_[static_cast<std::size_t>(index)] = true;
    setNullBit(checked(index).nullBit, false);
}

void Record::setText(int index, std::string_view windowsText) {
    const FieldDescriptor& f = checked(index);
    std::uint8_t* p = at(f);
    std::string why;
    // Only a table in another code page needs the text converted; else it is used as it is.
    const bool convert = translated(f);
    const std::string converted = convert ? fromWindows(index, windowsText) : std::string();
    const std::string_view text = convert ? std::string_view(converted) : windowsText;
    switch (f.type) {
        case 'C': {
            // Trailing blanks are dropped only when the text is too long: "AB   " fits a 3-byte
            // field as "AB" plus one blank. Length is measured after conversion, in stored bytes.
            std::string_view t = text.size() > f.length ? trimRightBlanks(text) : text;
            if (t.size() > f.length) {
                fail(index, fill(translate("xbase", "the text '%1' is %2 characters long; the field "
                                                    "holds %3"),
                                 {text, std::to_string(t.size()), std::to_string(f.length)}));
            }
            std::memset(p, ' ', f.length);
            std::memcpy(p, t.data(), t.size());
            break;
        }
        case 'N':
        case 'F': {
            if (trimBlanks(text).empty()) {
                // Blank text stays blank in the field rather than becoming 0.
                std::memset(p, ' ', f.length);
                break;
            }
            DecimalText d;
            std::string out;
            if (!parseDecimalText(text, d, why)) fail(index, why);
            // The result must fill the whole field, since f.length bytes are copied from it.
            if (!formatNumericField(d, f.length, f.decimals, out)) {
                fail(index, fill(translate("xbase", "the number %1 does not fit %2 characters with %3 "
                                                    "decimals"),
                                 {trimBlanks(text), std::to_string(f.length),
                                  std::to_string(f.decimals)}));
            }
            std::memcpy(p, out.data(), f.length);
            break;
        }
        case 'D': {
            std::optional<Date> d;
            if (!parseDateText(text, d, why)) fail(index, why);
            // setDate marks the field itself, hence the return in place of a break.
            setDate(index, d);
            return;
        }
        case 'L': {
            std::string t(trimBlanks(text));
            // The cast to unsigned char is required: toupper is undefined for negative values,
            // which bytes above 0x7F may be.
            for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            char v;
            if (t.empty())
                v = ' ';
            else if (t == "T" || t == ".T." || t == "Y" || t == "S" || t == "1" || t == "TRUE")
                v = 'T';
            else if (t == "F" || t == ".F." || t == "N" || t == "0" || t == "FALSE")
                v = 'F';
            else
                fail(index, fill(translate("xbase", "'%1' is not a logical value (write T or F)"),
                                 {text}));
            *p = static_cast<std::uint8_t>(v);
            break;
        }
        case 'M':
        case 'G':
        case 'P':
        case 'W':
            if (!memo_) fail(index, translate("xbase", "the table's memo file is not open"));
            if (text.empty()) {
                // Empty text needs no block. The pointer becomes 0 at once, and any text waiting
                // for this field is dropped so that it is not stored later.
                pendingMemos_.erase(index);
                encodeMemoPointer(p, f.length, 0);
            } else {
                // The pointer bytes still name the old block until setMemoBlock replaces them.
                // Until then the new text exists only here, and memoText looks here first.
                pendingMemos_[index] = std::string(text);
            }
            break;
        default:
            // The binary types (I, B, Y, T), or a type no text is written to.
            setBinaryText(index, text);
            return;
    }
    markWritten(index);
}

// Reached only through setText, with text already converted. Blank input is stored as 0, or as an
// empty datetime. Any type without a case here is refused.
void Record::setBinaryText(int index, std::string_view text) {
    const FieldDescriptor& f = checked(index);
    std::uint8_t* p = at(f);
    std::string why;
    // The text as a decimal number; nothing when it is blank, which stands for 0.
    auto decimal = [&]() -> std::optional<DecimalText> {
        if (trimBlanks(text).empty()) return std::nullopt;
        DecimalText d;
        if (!parseDecimalText(text, d, why)) fail(index, why);
        return d;
    };
    switch (f.type) {
        case 'I': {
            std::int64_t v = 0;
            if (const std::optional<DecimalText> d = decimal()) {
                // Only whole numbers: a fraction would be lost.
                if (!isWhole(*d)) {
                    fail(index, fill(translate("xbase", "'%1' is not a whole number"), {text}));
                }
                if (!scaledInteger(*d, 0, v)) {
                    fail(index, fill(translate("xbase", "%1 is too large for an integer field"),
                                     {text}));
                }
            }
            // Applies the 32-bit range check and marks the field; `v` may still be any 64-bit
            // number at this point.
            setInteger(index, v);
            return;
        }
        case 'B': {
            double d = 0;
            if (!trimBlanks(text).empty() && !parseDouble(text, d)) {
                fail(index, fill(translate("xbase", "'%1' is not a number"), {text}));
            }
            writeDouble(p, d);
            break;
        }
        case 'Y': {
            std::int64_t v = 0;
            if (const std::optional<DecimalText> d = decimal()) {
                // Scaled by four decimals: "12.5" is stored as 125000. The text never passes
                // through a double, so the amount keeps its exact digits.
                if (!scaledInteger(*d, 4, v)) {
                    fail(index, fill(translate("xbase", "the amount %1 is too large for a currency "
                                                        "field"),
                                     {text}));
                }
            }
            writeI64(p, v);
            break;
        }
        case 'T': {
            std::optional<Date> d;
            std::int32_t millis = 0;
            if (!parseDateTimeText(text, d, millis, why)) fail(index, why);
            if (d) {
                // Writes the same two halves that value reads: day number first, milliseconds
                // second.
                putLe32(p, static_cast<std::uint32_t>(toJulianDay(*d)));
                putLe32(p + 4, static_cast<std::uint32_t>(millis));
            } else {
                std::memset(p, 0, 8);
            }
            break;
        }
        default:
            fail(index, fill(translate("xbase", "fields of type '%1' cannot be written"),
                             {std::string(1, f.type)}));
    }
    markWritten(index);
}

// Binary types are written directly. N, F and C go through setText, which checks the width and
// does the marking.
void Record::setInteger(int index, std::int64_t value) {
    const FieldDescriptor& f = checked(index);
    std::uint8_t* p = at(f);
    switch (f.type) {
        case 'I':
            if (value < INT32_MIN || value > INT32_MAX) {
                fail(index, fill(translate("xbase", "%1 is too large for an integer field"),
                                 {std::to_string(value)}));
            }
            putLe32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
            break;
        case 'B':
            writeDouble(p, static_cast<double>(value));
            break;
        case 'Y':
            // Tested before multiplying, as signed overflow is undefined. The largest amount
            // accepted is 922337203685477.
            if (value > INT64_MAX / 10000 || value < INT64_MIN / 10000) {
                fail(index, fill(translate("xbase", "%1 is too large for a currency field"),
                                 {std::to_string(value)}));
            }
            writeI64(p, value * 10000);
            break;
        case 'N':
        case 'F':
        case 'C':
            setText(index, std::to_string(value));
            return;
        default:
            fail(index, fill(translate("xbase", "a field of type '%1' cannot take a number"),
                             {std::string(1, f.type)}));
    }
    markWritten(index);
}

void Record::setDate(int index, std::optional<Date> date) {
    const FieldDescriptor& f = checked(index);
    std::uint8_t* p = at(f);
    // Comes before the switch, so an impossible date changes nothing whatever the field's type. No
    // date at all is allowed and empties the field.
    if (date && !isValidDate(*date)) {
        fail(index, translate("xbase", "the date is not a valid calendar date"));
    }
    switch (f.type) {
        case 'D':
            if (date) {
                // The eight digits YYYYMMDD, the form decodeDateField reads back.
                std::string dtos = formatDtos(*date);
                std::memcpy(p, dtos.data(), 8);
            } else {
                std::memset(p, ' ', 8);
            }
            break;
        case 'T':
            if (date) {
                putLe32(p, static_cast<std::uint32_t>(toJulianDay(*date)));
                // The field receives midnight; a time it held before is not kept.
                putLe32(p + 4, 0);
            } else {
                std::memset(p, 0, 8);
            }
            break;
        case 'C':
            setText(index, date ? formatDate(*date) : std::string());
            return;
        default:
            fail(index, fill(translate("xbase", "a field of type '%1' cannot take a date"),
                             {std::string(1, f.type)}));
    }
    markWritten(index);
}

// Only the bit changes; the field's old bytes stay but readers no longer look at them. The field
// counts as changed so that applyChangesTo passes the NULL on, and waiting memo text is dropped.
void Record::setNull(int index) {
    const FieldDescriptor& f = checked(index);
    if (f.nullBit < 0) fail(index, translate("xbase", "the field does not accept NULL"));
    pendingMemos_.erase(index);
    changed_[static_cast<std::size_t>(index)] = true;
    setNullBit(f.nullBit, true);
}

void Record::setDeleted(bool deleted) {
    // The deletion mark is byte 0 of the record and belongs to no field. anyChanged does not
    // report it and applyChangesTo does not copy it.
    bytes_[0] = deleted ? kDeletedFlag : kLiveFlag;
}

bool Record::anyChanged() const {
    for (bool c : changed_) {
        if (c) return true;
    }
    return false;
}

// The bytes keep their new values, but memo text not yet stored is discarded. Call it only after
// setMemoBlock has been called for each waiting memo.
void Record::clearChanges() {
    std::fill(changed_.begin(), changed_.end(), false);
    pendingMemos_.clear();
}

// Both records must have the same layout, because this one's offsets are used on the target.
// Fields not changed here keep the target's values, so an edit can be laid over a freshly read
// record. This record's own marks remain.
void Record::applyChangesTo(Record& target) const {
    for (std::size_t i = 0; i < changed_.size(); ++i) {
        if (!changed_[i]) continue;
        const FieldDescriptor& f = layout_->fields[i];
        std::memcpy(target.bytes_.data() + f.offset, bytes_.data() + f.offset, f.length);
        // Copied bit by bit: the bytes of the bitmap are shared with other fields, whose bits in
        // the target must survive.
        target.setNullBit(f.nullBit, nullBit(f.nullBit));
        target.setNullBit(f.varLengthBit, nullBit(f.varLengthBit));
        target.changed_[i] = true;
        if (auto it = pendingMemos_.find(int(i)); it != pendingMemos_.end()) {
            target.pendingMemos_[int(i)] = it->second;
        }
    }
}

// Completes a memo change once the text is in the memo file. Dropping the pending copy makes later
// reads follow the new block, so the block must have been written by then.
void Record::setMemoBlock(int index, std::uint32_t block) {
    const FieldDescriptor& f = checked(index);
    encodeMemoPointer(at(f), f.length, block);
    pendingMemos_.erase(index);
}

}  // namespace zelvo::xbase

/*
 * Converts between Value and the raw bytes of a Firebird message. describe turns metadata into
 * FieldDesc entries, whose offsets readField and writeField use to find a field's data and its
 * separate null flag. buildInput works the other way round: it derives the metadata from the
 * values, sizes the buffer to fit, then calls describe and writeField to fill it. Integers and
 * decimals bound for exact fields go through rescale and storeExact, and a value that does not fit
 * ends in refuse, which throws.
 */
#include "server/message.h"

#include <ibase.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "common/error.h"
#include "common/translation.h"

namespace zelvo::server::fb {

namespace {

// Powers of ten indexed by a number of decimal digits. 10^18 is the last that fits in 64 bits, so
// an index has to lie between 0 and 18.
constexpr std::int64_t kPow10[] = {1LL,
                                   10LL,
                                   100LL,
                                   1000LL,
                                   10000LL,
                                   100000LL,
                                   1000000LL,
                                   10000000LL,
                                   100000000LL,
                                   1000000000LL,
                                   10000000000LL,
                                   100000000000LL,
                                   1000000000000LL,
                                   10000000000000LL,
                                   100000000000000LL,
                                   1000000000000000LL,
                                   10000000000000000LL,
                                   100000000000000000LL,
                                   1000000000000000000LL};

// memcpy works at any address and keeps to the aliasing rules, where reading through a cast T
// pointer might not.
template <class T>
T load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void store(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

std::string pad2(unsigned v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

zelvo::Date decode(ISC_DATE date) {
    unsigned y = 0, m = 0, d = 0;
    util()->decodeDate(date, &y, &m, &d);
    return zelvo::Date{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

// The fraction of a second is decoded but left out of the text, so two times within the same
// second read alike.
std::string timeText(ISC_TIME time) {
    unsigned h = 0, mi = 0, s = 0, frac = 0;
    util()->decodeTime(time, &h, &mi, &s, &frac);
    return pad2(h) + ":" + pad2(mi) + ":" + pad2(s);
}

Value exactNumber(std::int64_t units, int scale) {
    if (scale >= 0) {
        if (scale == 0) return units;
        // A positive scale (multiply) never comes from our tables; keep it exact as text.
        return std::to_string(units) + std::string(static_cast<std::size_t>(scale), '0');
    }
    // Firebird counts scale as a power of ten, Decimal as digits after the point: units 12345 at
    // scale -2 become Decimal{12345, 2}, which is 123.45.
    return Decimal{units, -scale};
}

// Names a value in an error message; put together only when an error is raised.
struct Label {
    // A view, so the caller's text must outlive the label.
    std::string_view what;
    // Counted from 1; 0 leaves the number out of the message.
    std::size_t number;
};

[[noreturn]] void refuse(const Label& what, const std::string& why) {
    std::string name = translate("server", std::string(what.what).c_str());
    if (what.number) name += " " + std::to_string(what.number);
    throw zelvo::Error(name + ": " + why);
}

// `units` at `fromScale` digits rescaled to `toScale` digits, refusing lost digits or overflow.
std::int64_t rescale(std::int64_t units, int fromScale, int toScale, const Label& what,
                     const std::string& shown) {
    // Adding digits multiplies: 125 at scale 1 (12.5) taken to scale 3 becomes 125 * 100 = 12500.
    // The limits are divided by the factor before anything is multiplied, because signed overflow
    // is undefined and could not be tested afterwards.
    if (toScale >= fromScale) {
        const std::int64_t factor = kPow10[toScale - fromScale];
        if (units > std::numeric_limits<std::int64_t>::max() / factor ||
            units < std::numeric_limits<std::int64_t>::min() / factor)
            refuse(what, fill(translate("server", "the number %1 is too large"), {shown}));
        return units * factor;
    }
    // Digits may be dropped only while they are zeros: from scale 2 to 1, 1250 becomes 125, but
    // 1255 leaves a remainder of 5 and is refused.
    const std::int64_t factor = kPow10[fromScale - toScale];
    if (units % factor != 0)
        refuse(what, fill(translate("server", "the number %1 has more than %2 digits after the "
                                              "point"),
                          {shown, std::to_string(toScale)}));
    return units / factor;
}

// `units` must already be at the field's scale. The range is tested before the cast, which would
// otherwise keep only the low bits: 40000 for a SQL_SHORT field is refused, not stored as -25536.
// A 64-bit field needs no test.
void storeExact(unsigned char* p, const FieldDesc& f, std::int64_t units, const Label& what,
                const std::string& shown) {
    auto fits = [&](std::int64_t lo, std::int64_t hi) {
        if (units < lo || units > hi) {
            refuse(what, fill(translate("server", "the number %1 is too large"), {shown}));
        }
    };
    switch (f.type) {
        case SQL_SHORT:
            fits(std::numeric_limits<std::int16_t>::min(),
                 std::numeric_limits<std::int16_t>::max());
            store(p, static_cast<std::int16_t>(units));
            return;
        case SQL_LONG:
            fits(std::numeric_limits<std::int32_t>::min(),
                 std::numeric_limits<std::int32_t>::max());
            store(p, static_cast<std::int32_t>(units));
            return;
        default:
            store(p, units);
    }
}

// The length is counted in bytes, which equals characters in WIN1252. The check has to come before
// the copying, which is bounded by the size of the text and not by the field.
void storeText(unsigned char* p, const FieldDesc& f, std::string_view text, const Label& what) {
    if (text.size() > f.length)
        refuse(what, fill(translate("server", "the text \"%1\" is longer than %2 characters"),
                          {text, std::to_string(f.length)}));
    // CHAR carries no length of its own, so the rest is filled with blanks: "AB" in a field of
    // length 5 gets three blanks after it, which readField strips again.
    if (f.type == SQL_TEXT) {
        std::memcpy(p, text.data(), text.size());
        std::memset(p + text.size(), ' ', f.length - text.size());
    } else {
        store(p, static_cast<std::uint16_t>(text.size()));
        std::memcpy(p + sizeof(std::uint16_t), text.data(), text.size());
    }
}

}  // namespace

std::vector<FieldDesc> describe(Firebird::IMessageMetadata* meta) {
    Status st;
    st.in(ZELVO_TRANSLATE_NOOP("server", "reading the layout of a server statement"));
    const unsigned count = meta->getCount(&st);
    std::vector<FieldDesc> fields(count);
    for (unsigned i = 0; i < count; ++i) {
        FieldDesc& f = fields[i];
        const char* alias = meta->getAlias(&st, i);
        const char* field = meta->getField(&st, i);
        f.name = (alias && *alias) ? alias : (field ? field : "");
        // Firebird marks a nullable field by the lowest bit of its type; with the bit cleared, one
        // case label covers both kinds.
        f.type = meta->getType(&st, i) & ~1u;
        f.subType = meta->getSubType(&st, i);
        f.length = meta->getLength(&st, i);
        f.scale = meta->getScale(&st, i);
        f.charset = meta->getCharSet(&st, i);
        f.offset = meta->getOffset(&st, i);
        f.nullOffset = meta->getNullOffset(&st, i);
    }
    return fields;
}

// Exact numbers come back as an integer or a Decimal depending on the scale; times, timestamps and
// booleans come back as text.
Value readField(const unsigned char* message, const FieldDesc& f) {
    if (load<std::int16_t>(message + f.nullOffset) != 0) return std::monostate{};
    const unsigned char* p = message + f.offset;
    switch (f.type) {
        case SQL_TEXT: {
            // A CHAR of blanks alone ends as an empty text, not as null.
            std::size_t n = f.length;
            while (n > 0 && p[n - 1] == ' ') --n;
            return std::string(reinterpret_cast<const char*>(p), n);
        }
        case SQL_VARYING: {
            auto n = load<std::uint16_t>(p);
            return std::string(reinterpret_cast<const char*>(p + sizeof(std::uint16_t)), n);
        }
        case SQL_SHORT:
            return exactNumber(load<std::int16_t>(p), f.scale);
        case SQL_LONG:
            return exactNumber(load<std::int32_t>(p), f.scale);
        case SQL_INT64:
            return exactNumber(load<std::int64_t>(p), f.scale);
        case SQL_FLOAT:
            return static_cast<double>(load<float>(p));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return load<double>(p);
        case SQL_TYPE_DATE:
            return decode(load<ISC_DATE>(p));
        case SQL_TYPE_TIME:
            return timeText(load<ISC_TIME>(p));
        case SQL_TIMESTAMP: {
            auto ts = load<ISC_TIMESTAMP>(p);
            return zelvo::formatDate(decode(ts.timestamp_date)) + " " + timeText(ts.timestamp_time);
        }
        case SQL_BOOLEAN:
            return std::string(*p ? "True" : "False");
        default:
            throw zelvo::Error(fill(translate("server", "The server column %1 has a type (%2) that "
                                                        "this program does not read."),
                                    {f.name, std::to_string(f.type)}));
    }
}

// assign() writes into the string that `into` holds, so a value reused from row to row needs no
// new allocation while the text fits its capacity. The trimming and length rules have to match the
// other overload, since the caller cannot tell which path ran.
void readField(const unsigned char* message, const FieldDesc& f, Value& into) {
    const bool isText = f.type == SQL_TEXT || f.type == SQL_VARYING;
    auto* text = std::get_if<std::string>(&into);
    if (!isText || !text || load<std::int16_t>(message + f.nullOffset) != 0) {
        into = readField(message, f);
        return;
    }
    const unsigned char* p = message + f.offset;
    if (f.type == SQL_TEXT) {
        std::size_t n = f.length;
        while (n > 0 && p[n - 1] == ' ') --n;
        text->assign(reinterpret_cast<const char*>(p), n);
    } else {
        text->assign(reinterpret_cast<const char*>(p + sizeof(std::uint16_t)),
                     load<std::uint16_t>(p));
    }
}

void writeField(unsigned char* message, const FieldDesc& f, const Value& value,
                std::string_view whatText, std::size_t number) {
    const Label what{whatText, number};
    unsigned char* p = message + f.offset;
    if (isNull(value)) {
        // Only the flag is written; the data bytes keep what they held, and readField does not
        // look at them.
        store<std::int16_t>(message + f.nullOffset, -1);
        return;
    }
    // Written for every value that is not null, since a reused buffer may still carry the flag of
    // an earlier null.
    store<std::int16_t>(message + f.nullOffset, 0);
    const bool textField = f.type == SQL_TEXT || f.type == SQL_VARYING;
    const bool exactField = f.type == SQL_SHORT || f.type == SQL_LONG || f.type == SQL_INT64;

    if (const auto* text = std::get_if<std::string>(&value)) {
        if (!textField)
            refuse(what, fill(translate("server", "a text cannot go into a field of type %1"),
                              {std::to_string(f.type)}));
        storeText(p, f, *text, what);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        // An integer counts as scale 0: 7 for an exact field of scale -2 goes through rescale(7,
        // 0, 2) and is stored as 700.
        if (textField)
            storeText(p, f, std::to_string(*integer), what);
        else if (exactField)
            storeExact(p, f, rescale(*integer, 0, -f.scale, what, std::to_string(*integer)), what,
                       std::to_string(*integer));
        else if (f.type == SQL_DOUBLE)
            store(p, static_cast<double>(*integer));
        else
            refuse(what, fill(translate("server", "a number cannot go into a field of type %1"),
                              {std::to_string(f.type)}));
    } else if (const auto* decimal = std::get_if<Decimal>(&value)) {
        // The text form serves both a text field and the error messages. For 12.50, held as units
        // 1250 at scale 2, a field of scale -1 gets 125 and a DOUBLE field gets 1250 / 100 = 12.5.
        const std::string shown = formatDecimal(*decimal);
        if (textField)
            storeText(p, f, shown, what);
        else if (exactField)
            storeExact(p, f, rescale(decimal->units, decimal->scale, -f.scale, what, shown), what,
                       shown);
        else if (f.type == SQL_DOUBLE)
            store(p, static_cast<double>(decimal->units) /
                         static_cast<double>(kPow10[decimal->scale]));
        else
            refuse(what, fill(translate("server", "a number cannot go into a field of type %1"),
                              {std::to_string(f.type)}));
    } else if (const auto* date = std::get_if<zelvo::Date>(&value)) {
        ISC_DATE encoded = util()->encodeDate(static_cast<unsigned>(date->year),
                                              static_cast<unsigned>(date->month),
                                              static_cast<unsigned>(date->day));
        // A TIMESTAMP gets time 0, which is midnight.
        if (f.type == SQL_TYPE_DATE)
            store(p, encoded);
        else if (f.type == SQL_TIMESTAMP)
            store(p, ISC_TIMESTAMP{encoded, 0});
        else if (textField)
            storeText(p, f, zelvo::formatDate(*date), what);
        else
            refuse(what, fill(translate("server", "a date cannot go into a field of type %1"),
                              {std::to_string(f.type)}));
    } else if (const auto* real = std::get_if<double>(&value)) {
        if (f.type != SQL_DOUBLE) {
            refuse(what, translate("server", "a floating-point number needs a DOUBLE field"));
        }
        store(p, *real);
    }
}

// Works in two passes, because the buffer's size and offsets are known only once each field has a
// type. The two parts of the result belong together: the metadata says how to read the buffer.
InputMessage buildInput(std::span<const Value> values) {
    Status st;
    st.in(ZELVO_TRANSLATE_NOOP("server", "describing the values of a server statement"));
    InputMessage message;
    Ref<Firebird::IMetadataBuilder> builder(
        master()->getMetadataBuilder(&st, static_cast<unsigned>(values.size())));
    for (unsigned i = 0; i < values.size(); ++i) {
        const Value& v = values[i];
        if (const auto* text = std::get_if<std::string>(&v)) {
            // The + 1 sets the nullable bit. An empty text is described with length 1, while the
            // length stored in the buffer is still 0.
            builder->setType(&st, i, SQL_VARYING + 1);
            builder->setLength(&st, i,
                               static_cast<unsigned>(std::max<std::size_t>(text->size(), 1)));
            builder->setCharSet(&st, i, kCharsetWin1252);
        } else if (const auto* decimal = std::get_if<Decimal>(&v)) {
            builder->setType(&st, i, SQL_INT64 + 1);
            builder->setLength(&st, i, sizeof(std::int64_t));
            // The sign flips here and back again in writeField: Decimal{1250, 2} is described with
            // scale -2, then rescaled from 2 to 2, so its units are stored unchanged.
            builder->setScale(&st, i, -decimal->scale);
        } else if (std::holds_alternative<std::int64_t>(v)) {
            builder->setType(&st, i, SQL_INT64 + 1);
            builder->setLength(&st, i, sizeof(std::int64_t));
            builder->setScale(&st, i, 0);
        } else if (std::holds_alternative<zelvo::Date>(v)) {
            builder->setType(&st, i, SQL_TYPE_DATE + 1);
            builder->setLength(&st, i, sizeof(ISC_DATE));
        } else if (std::holds_alternative<double>(v)) {
            builder->setType(&st, i, SQL_DOUBLE + 1);
            builder->setLength(&st, i, sizeof(double));
        } else {
            // A null still needs a type to be described; writeField then sets only its flag.
            builder->setType(&st, i, SQL_VARYING + 1);
            builder->setLength(&st, i, 1);
            builder->setCharSet(&st, i, kCharsetWin1252);
        }
    }
    message.meta.reset(builder->getMetadata(&st));
    message.buffer.assign(message.meta->getMessageLength(&st), 0);
    const auto fields = describe(message.meta.get());
    for (unsigned i = 0; i < values.size(); ++i)
        writeField(message.buffer.data(), fields[i], values[i],
                   ZELVO_TRANSLATE_NOOP("server", "parameter"), i + 1);
    return message;
}

}  // namespace zelvo::server::fb

#include "xbase/expression_functions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/error.h"
#include "common/translation.h"
#include "xbase/expression_calendar.h"

namespace zelvo::xbase::expression_detail {

namespace {

// The longest result STR() gives.
constexpr long long kMaxStrLength = 255;

// A date or datetime value's day number, checked against the calendar: a T field holds any 32-bit
// number, and the calendar conversion is only meaningful for years 1 to 9999.
void requireCalendarDay(const Value& v, const std::string& expression) {
    const auto day = static_cast<double>(v.julianDay);
    if (v.julianDay != 0 && (day < kFirstDay || day > kLastDay)) {
        refuse(expression, fill(translate("xbase", "the day number %1 is outside the calendar "
                                                   "(years 1 to 9999)"),
                                {std::to_string(v.julianDay)}));
    }
    if (v.kind == Value::Kind::DateTime && (v.millis < 0 || v.millis >= kMillisPerDay)) {
        refuse(expression, fill(translate("xbase", "the time of day %1 ms is outside one day"),
                                {std::to_string(v.millis)}));
    }
}

// UPPER() and LOWER() with the table's own letters. A letter whose result in the accounting
// program could not be confirmed is refused rather than guessed: a guessed key would put the
// record where the accounting program never looks.
std::string changeCase(std::string text, bool upper, const CodePage& page,
                       const std::string& expression) {
    for (char& ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            if (upper && c >= 'a' && c <= 'z') ch = static_cast<char>(c - 32);
            if (!upper && c >= 'A' && c <= 'Z') ch = static_cast<char>(c + 32);
            continue;
        }
        std::optional<unsigned char> changed = upper ? page.upper(c) : page.lower(c);
        if (!changed) {
            throw Error(fill(translate("xbase", "Expression \"%1\": %2 of the character %3 is not "
                                                "known to match the accounting program's, so the "
                                                "key cannot be computed. Change the text or "
                                                "rebuild the index in the accounting program."),
                             {expression, upper ? "UPPER" : "LOWER",
                              CodePage::describe(page.toUnicode(c))}));
        }
        ch = static_cast<char>(*changed);
    }
    return text;
}

bool isBlankChar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string ltrim(const std::string& s) {
    std::size_t start = 0;
    while (start < s.size() && s[start] == ' ') ++start;
    return s.substr(start);
}

// FoxPro's rounding: halves away from zero.
double roundTo(double value, int decimals) {
    double scale = std::pow(10.0, decimals);
    double scaled = value * scale;
    if (!std::isfinite(scaled)) return value;
    return std::round(scaled) / scale;
}

// Fixed notation with `decimals` digits, halves away from zero, no sign on zero.
std::string fixedText(double value, int decimals) {
    double scale = std::pow(10.0, decimals);
    double scaled = std::round(value * scale);
    if (std::fabs(scaled) < 9007199254740992.0) {
        auto whole = static_cast<std::int64_t>(scaled);
        bool negative = whole < 0;
        std::uint64_t magnitude =
            negative ? static_cast<std::uint64_t>(-whole) : static_cast<std::uint64_t>(whole);
        std::uint64_t divisor = 1;
        for (int i = 0; i < decimals; ++i) divisor *= 10;
        std::string text = std::to_string(magnitude / divisor);
        if (decimals > 0) {
            std::string fraction = std::to_string(magnitude % divisor);
            text += '.';
            text += std::string(static_cast<std::size_t>(decimals) - fraction.size(), '0');
            text += fraction;
        }
        if (negative && magnitude != 0) text.insert(text.begin(), '-');
        return text;
    }
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// STR(): right-aligned in `length`; fewer decimals when only they do not fit; asterisks when
// the whole part does not fit.
std::string strText(double value, int length, int decimals) {
    if (length <= 0) return std::string();
    for (int d = decimals; d >= 0; --d) {
        std::string text = fixedText(value, d);
        if (static_cast<int>(text.size()) <= length) {
            return std::string(static_cast<std::size_t>(length) - text.size(), ' ') + text;
        }
    }
    return std::string(static_cast<std::size_t>(length), '*');
}

// VAL(): leading blanks skipped, the longest number at the front read, 0 when there is none.
double valOf(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isBlankChar(text[i])) ++i;
    std::size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            digits = true;
        }
    }
    if (!digits) return 0;
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+')) ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            end = j;
        }
    }
    return std::strtod(text.substr(start, end - start).c_str(), nullptr);
}

bool isEmptyValue(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null:
            return false;
        case Value::Kind::Character:
            return std::all_of(v.text.begin(), v.text.end(), isBlankChar);
        case Value::Kind::Number:
            return v.number == 0;
        case Value::Kind::Date:
            return v.julianDay == 0;
        case Value::Kind::DateTime:
            return v.julianDay == 0 && v.millis == 0;
        case Value::Kind::Logical:
            return !v.logical;
    }
    return false;
}

// The width of a text result as wide as the first argument (UPPER, the TRIM family).
int firstWidth(const FunctionCall& call) {
    return call.args[0]->width;
}

// ---- text --------------------------------------------------------------------------------

Value upperOf(const CallSite& site, ValueList v) {
    return textValue(changeCase(v[0].text, true, *site.page, site.expression));
}

Value lowerOf(const CallSite& site, ValueList v) {
    return textValue(changeCase(v[0].text, false, *site.page, site.expression));
}

// LEFT() and RIGHT(): at most as wide as the text, as wide as a constant count.
int leftRightWidth(const FunctionCall& call) {
    auto n = call.constantInt(1);
    return (n && call.args[0]->width >= 0) ? widthOf(std::min<long long>(*n, call.args[0]->width))
                                           : -1;
}

// The number of characters LEFT() or RIGHT() keeps of `s`.
std::size_t keptCount(const std::string& s, double count, const std::string& expression,
                      const char* function) {
    const long long raw = wholeArgument(count, expression, function);
    return raw <= 0 ? 0 : std::min(s.size(), static_cast<std::size_t>(raw));
}

Value leftOf(const CallSite& site, ValueList v) {
    const std::string& s = v[0].text;
    return textValue(s.substr(0, keptCount(s, v[1].number, site.expression, "LEFT")));
}

Value rightOf(const CallSite& site, ValueList v) {
    const std::string& s = v[0].text;
    return textValue(s.substr(s.size() - keptCount(s, v[1].number, site.expression, "RIGHT")));
}

int substrWidth(const FunctionCall& call) {
    const bool counted = call.args.size() == 3;
    auto start = call.constantInt(1);
    std::optional<long long> count = counted ? call.constantInt(2) : std::nullopt;
    if (!start || call.args[0]->width < 0 || (counted && !count)) return -1;
    const long long rest = std::max(0LL, call.args[0]->width - std::max(*start, 1LL) + 1);
    return widthOf(counted ? std::min(*count, rest) : rest);
}

Value substrOf(const CallSite& site, ValueList v) {
    const std::string& s = v[0].text;
    const long long start = std::max(1LL, wholeArgument(v[1].number, site.expression, "SUBSTR"));
    if (static_cast<unsigned long long>(start) > s.size()) {
        return textValue(std::string());
    }
    const auto from = static_cast<std::size_t>(start) - 1;
    std::size_t n = s.size() - from;
    if (v.size() == 3) {
        const long long count = wholeArgument(v[2].number, site.expression, "SUBSTR");
        n = count <= 0 ? 0 : std::min(n, static_cast<std::size_t>(count));
    }
    return textValue(s.substr(from, n));
}

Value rtrimOf(const CallSite&, ValueList v) {
    return textValue(rtrim(v[0].text));
}

Value ltrimOf(const CallSite&, ValueList v) {
    return textValue(ltrim(v[0].text));
}

Value alltrimOf(const CallSite&, ValueList v) {
    return textValue(ltrim(rtrim(v[0].text)));
}

// PADL(), PADR(), PADC() and SPACE() are as wide as a constant length.
int lengthWidth(const FunctionCall& call, std::size_t lengthArgument) {
    auto n = call.constantInt(lengthArgument);
    return n ? widthOf(*n) : -1;
}

int padWidth(const FunctionCall& call) {
    return lengthWidth(call, 1);
}

// The text padded to the length, `before` telling how much of the padding goes in front of it.
Value padded(const CallSite& site, ValueList v, std::size_t (*before)(std::size_t missing)) {
    const std::string& s = v[0].text;
    const std::size_t n =
        checkedLength(wholeArgument(v[1].number, site.expression, "PAD"), site.expression,
                      ZELVO_TRANSLATE_NOOP("xbase", "the padded text"));
    char pad = (v.size() == 3 && !v[2].text.empty()) ? v[2].text[0] : ' ';
    if (s.size() >= n) {
        return textValue(s.substr(0, n));
    }
    // One allocation for the result, however long the padding.
    std::string out(n, pad);
    std::copy(s.begin(), s.end(), out.begin() + static_cast<std::ptrdiff_t>(before(n - s.size())));
    return textValue(std::move(out));
}

Value padlOf(const CallSite& site, ValueList v) {
    return padded(site, v, [](std::size_t missing) { return missing; });
}

Value padrOf(const CallSite& site, ValueList v) {
    return padded(site, v, [](std::size_t) -> std::size_t { return 0; });
}

Value padcOf(const CallSite& site, ValueList v) {
    return padded(site, v, [](std::size_t missing) { return missing / 2; });
}

int spaceWidth(const FunctionCall& call) {
    return lengthWidth(call, 0);
}

Value spaceOf(const CallSite& site, ValueList v) {
    return textValue(std::string(
        checkedLength(wholeArgument(v[0].number, site.expression, "SPACE"), site.expression,
                      "SPACE()"),
        ' '));
}

int replicateWidth(const FunctionCall& call) {
    auto n = call.constantInt(1);
    // Both factors are clamped (a width to the longest text, a count to 2^31), so the product
    // stays inside 64 bits.
    return (n && call.args[0]->width >= 0) ? widthOf(call.args[0]->width * std::max(0LL, *n))
                                           : -1;
}

Value replicateOf(const CallSite& site, ValueList v) {
    const long long n = wholeArgument(v[1].number, site.expression, "REPLICATE");
    const std::size_t piece = v[0].text.size();
    if (n <= 0 || piece == 0) return textValue(std::string());
    // A piece may be a memo longer than the longest text: check before multiplying.
    if (piece > static_cast<std::size_t>(kMaxTextLength) ||
        n > kMaxTextLength / static_cast<long long>(piece)) {
        checkedLength(kMaxTextLength + 1, site.expression, "REPLICATE()");
    }
    std::string out;
    out.reserve(piece * static_cast<std::size_t>(n));
    for (long long i = 0; i < n; ++i) out += v[0].text;
    return textValue(out);
}

int oneCharacter(const FunctionCall&) {
    return 1;
}

Value chrOf(const CallSite& site, ValueList v) {
    double n = std::trunc(v[0].number);
    if (!(n >= 0 && n <= 255)) {
        refuse(site.expression,
               fill(translate("xbase", "CHR() of %1 is outside 0 to 255"), {fixedText(n, 0)}));
    }
    return textValue(std::string(1, static_cast<char>(static_cast<int>(n))));
}

// ---- numbers -----------------------------------------------------------------------------

Value intOf(const CallSite&, ValueList v) {
    return numberValue(std::trunc(v[0].number) + 0.0);
}

Value absOf(const CallSite&, ValueList v) {
    return numberValue(std::fabs(v[0].number));
}

Value roundOf(const CallSite& site, ValueList v) {
    const int d = static_cast<int>(
        std::clamp<long long>(wholeArgument(v[1].number, site.expression, "ROUND"), -18, 18));
    return numberValue(roundTo(v[0].number, d));
}

// ---- dates -------------------------------------------------------------------------------

// YEAR(), MONTH() or DAY(): 0 for the empty date.
Value datePart(const CallSite& site, ValueList v, int part) {
    if (v[0].julianDay == 0) return numberValue(0);
    requireCalendarDay(v[0], site.expression);
    std::array<int, 3> ymd{};
    dateFromJulianDay(v[0].julianDay, ymd[0], ymd[1], ymd[2]);
    return numberValue(ymd[static_cast<std::size_t>(part)]);
}

Value yearOf(const CallSite& site, ValueList v) {
    return datePart(site, v, 0);
}

Value monthOf(const CallSite& site, ValueList v) {
    return datePart(site, v, 1);
}

Value dayOf(const CallSite& site, ValueList v) {
    return datePart(site, v, 2);
}

// ---- conversions -------------------------------------------------------------------------

// STR() gives at most kMaxStrLength characters; its width says the same.
int strWidth(const FunctionCall& call) {
    std::optional<long long> len =
        call.args.size() >= 2 ? call.constantInt(1) : std::optional<long long>(10);
    return len ? widthOf(std::min<long long>(*len, kMaxStrLength)) : -1;
}

Value strOf(const CallSite& site, ValueList v) {
    const int len = v.size() >= 2 ? static_cast<int>(std::clamp<long long>(
                                        wholeArgument(v[1].number, site.expression, "STR"), 0,
                                        kMaxStrLength))
                                  : 10;
    const int dec = v.size() >= 3 ? static_cast<int>(std::clamp<long long>(
                                        wholeArgument(v[2].number, site.expression, "STR"), 0, 18))
                                  : 0;
    return textValue(strText(v[0].number, len, dec));
}

Value valOfText(const CallSite&, ValueList v) {
    return numberValue(valOf(v[0].text));
}

int dtosWidth(const FunctionCall&) {
    return 8;
}

// DTOC() and TTOC() are supported only in the form whose second argument is the constant 1:
// the others depend on settings an index or a filter does not carry.
void requireFormOne(const FunctionCall& call, const std::string& refusal) {
    auto one = call.args.size() == 2 ? call.constantInt(1) : std::nullopt;
    if (!one || *one != 1) call.fail(refusal);
}

int dtocShape(const FunctionCall& call) {
    requireFormOne(call, translate("xbase", "DTOC() is supported only as DTOC(date, 1); other "
                                            "forms depend on SET DATE"));
    return 8;
}

// DTOS() and DTOC(d, 1): yyyymmdd, blanks for the empty date.
Value dateDigitsOf(const CallSite& site, ValueList v) {
    if (v[0].julianDay == 0) return textValue(std::string(8, ' '));
    requireCalendarDay(v[0], site.expression);
    return textValue(dateDigits(v[0].julianDay));
}

int ttocShape(const FunctionCall& call) {
    requireFormOne(call, translate("xbase", "TTOC() is supported only as TTOC(datetime, 1); other "
                                            "forms depend on SET DATE and SET HOURS"));
    return 14;
}

// TTOC(t, 1): yyyymmddhhmmss, blanks for the empty datetime.
Value ttocOf(const CallSite& site, ValueList v) {
    if (v[0].julianDay == 0) return textValue(std::string(14, ' '));
    requireCalendarDay(v[0], site.expression);
    int seconds = (v[0].kind == Value::Kind::DateTime ? v[0].millis : 0) / 1000;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", (seconds / 3600) % 24,
                  (seconds / 60) % 60, seconds % 60);
    return textValue(dateDigits(v[0].julianDay) + buffer);
}

// BINTOC()'s size: 4, or a constant 1, 2 or 4.
int bintocShape(const FunctionCall& call) {
    if (call.args.size() < 2) return 4;
    auto s = call.constantInt(1);
    if (!s || (*s != 1 && *s != 2 && *s != 4)) {
        call.fail(translate("xbase", "BINTOC() is supported with a size of 1, 2 or 4 only"));
    }
    return static_cast<int>(*s);
}

Value bintocOf(const CallSite& site, ValueList v) {
    // The size is a constant 1, 2 or 4 (bintocShape), whole as it was checked.
    const int size = v.size() == 2 ? static_cast<int>(std::trunc(v[1].number)) : 4;
    double n = std::trunc(v[0].number);
    double limit = std::ldexp(1.0, size * 8 - 1);
    if (!(n >= -limit && n < limit)) {
        refuse(site.expression, fill(translate("xbase", "%1 does not fit BINTOC() of size %2"),
                                     {fixedText(n, 0), std::to_string(size)}));
    }
    auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(n) +
                                           static_cast<std::int64_t>(limit));
    std::string out(static_cast<std::size_t>(size), '\0');
    for (int i = 0; i < size; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * (size - 1 - i))) & 0xFF);
    }
    return textValue(out);
}

// ---- logical and NULL ----------------------------------------------------------------------

// The width of a Common result: the wider of the last two arguments when they are texts.
int commonWidth(const FunctionCall& call) {
    const NodePtr& a = call.args[call.args.size() - 2];
    const NodePtr& b = call.args.back();
    if (!isText(commonType(a->type, b->type))) return 0;
    return (a->width < 0 || b->width < 0) ? -1 : std::max(a->width, b->width);
}

int iifShape(const FunctionCall& call) {
    if (!sameClass(call.args[1]->type, call.args[2]->type)) {
        call.fail(translate("xbase", "the two results of IIF() must have the same type"));
    }
    return commonWidth(call);
}

int nvlShape(const FunctionCall& call) {
    if (!sameClass(call.args[0]->type, call.args[1]->type)) {
        call.fail(translate("xbase", "the two arguments of NVL() must have the same type"));
    }
    return commonWidth(call);
}

Value nvlOf(const CallSite&, ValueList v) {
    return isNull(v[0]) ? v[1] : v[0];
}

Value emptyOf(const CallSite&, ValueList v) {
    return logicalValue(isEmptyValue(v[0]));
}

Value isNullOf(const CallSite&, ValueList v) {
    return logicalValue(isNull(v[0]));
}

// INLIST() and BETWEEN(): every argument of the first one's type.
int sameTypeShape(const FunctionCall& call) {
    for (std::size_t i = 1; i < call.args.size(); ++i) {
        if (!sameClass(call.args[0]->type, call.args[i]->type)) {
            call.fail(fill(translate("xbase", "the arguments of %1() must have the same type"),
                           {call.name}));
        }
    }
    return 0;
}

// INLIST()'s and BETWEEN()'s comparison: texts as `=` compares them, logicals only equal or not.
int compareValues(const Value& a, const Value& b) {
    switch (a.kind) {
        case Value::Kind::Character:
            return compareInexact(a.text, b.text);
        case Value::Kind::Number:
            return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        case Value::Kind::Date:
        case Value::Kind::DateTime: {
            double x = dateTimeNumber(a), y = dateTimeNumber(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case Value::Kind::Logical:
            return a.logical == b.logical ? 0 : 1;
        case Value::Kind::Null:
            return 1;
    }
    return 1;
}

Value inlistOf(const CallSite&, ValueList v) {
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (compareValues(v[0], v[i]) == 0) return logicalValue(true);
    }
    return logicalValue(false);
}

Value betweenOf(const CallSite&, ValueList v) {
    return logicalValue(compareValues(v[0], v[1]) >= 0 && compareValues(v[0], v[2]) <= 0);
}

// ---- the table -----------------------------------------------------------------------------

constexpr ArgKind kAny = ArgKind::Any;
constexpr ArgKind kText = ArgKind::Text;
constexpr ArgKind kNumber = ArgKind::Number;
constexpr ArgKind kDate = ArgKind::Date;
constexpr ArgKind kDateTime = ArgKind::DateTime;
constexpr ArgKind kLogical = ArgKind::Logical;

constexpr ResultKind kTextResult = ResultKind::Text;
constexpr ResultKind kNumberResult = ResultKind::Number;
constexpr ResultKind kLogicalResult = ResultKind::Logical;
constexpr ResultKind kCommonResult = ResultKind::Common;

// name, arguments (min, max), their kinds, result, apply, shape, evaluation, key role.
// DTOC's, TTOC's and BINTOC's second argument is any kind here: its shape refuses anything but
// the constants they are supported with.
constexpr FunctionDefinition kFunctions[] = {
    // text
    {"UPPER", 1, 1, {kText}, kTextResult, upperOf, firstWidth},
    {"LOWER", 1, 1, {kText}, kTextResult, lowerOf, firstWidth},
    {"LEFT", 2, 2, {kText, kNumber}, kTextResult, leftOf, leftRightWidth},
    {"RIGHT", 2, 2, {kText, kNumber}, kTextResult, rightOf, leftRightWidth},
    {"SUBSTR", 2, 3, {kText, kNumber, kNumber}, kTextResult, substrOf, substrWidth},
    {"TRIM", 1, 1, {kText}, kTextResult, rtrimOf, firstWidth},
    {"RTRIM", 1, 1, {kText}, kTextResult, rtrimOf, firstWidth},
    {"LTRIM", 1, 1, {kText}, kTextResult, ltrimOf, firstWidth},
    {"ALLTRIM", 1, 1, {kText}, kTextResult, alltrimOf, firstWidth},
    {"PADL", 2, 3, {kText, kNumber, kText}, kTextResult, padlOf, padWidth},
    {"PADR", 2, 3, {kText, kNumber, kText}, kTextResult, padrOf, padWidth},
    {"PADC", 2, 3, {kText, kNumber, kText}, kTextResult, padcOf, padWidth},
    {"CHR", 1, 1, {kNumber}, kTextResult, chrOf, oneCharacter},
    {"SPACE", 1, 1, {kNumber}, kTextResult, spaceOf, spaceWidth},
    {"REPLICATE", 2, 2, {kText, kNumber}, kTextResult, replicateOf, replicateWidth},
    // conversions
    {"STR", 1, 3, {kNumber, kNumber, kNumber}, kTextResult, strOf, strWidth},
    {"VAL", 1, 1, {kText}, kNumberResult, valOfText},
    {"DTOS", 1, 1, {kDate}, kTextResult, dateDigitsOf, dtosWidth, Evaluation::Strict,
     CallNode::Role::Dtos},
    {"DTOC", 1, 2, {kDate, kAny}, kTextResult, dateDigitsOf, dtocShape},
    {"TTOC", 1, 2, {kDateTime, kAny}, kTextResult, ttocOf, ttocShape},
    {"BINTOC", 1, 2, {kNumber, kAny}, kTextResult, bintocOf, bintocShape},
    // numbers
    {"INT", 1, 1, {kNumber}, kNumberResult, intOf},
    {"ROUND", 2, 2, {kNumber, kNumber}, kNumberResult, roundOf},
    {"ABS", 1, 1, {kNumber}, kNumberResult, absOf},
    // dates
    {"YEAR", 1, 1, {kDate}, kNumberResult, yearOf},
    {"MONTH", 1, 1, {kDate}, kNumberResult, monthOf},
    {"DAY", 1, 1, {kDate}, kNumberResult, dayOf},
    // logical and NULL
    {"IIF", 3, 3, {kLogical, kAny, kAny}, kCommonResult, nullptr, iifShape, Evaluation::Branches},
    {"NVL", 2, 2, {kAny, kAny}, kCommonResult, nvlOf, nvlShape, Evaluation::SeesNull},
    {"EMPTY", 1, 1, {kAny}, kLogicalResult, emptyOf, nullptr, Evaluation::SeesNull},
    {"ISNULL", 1, 1, {kAny}, kLogicalResult, isNullOf, nullptr, Evaluation::SeesNull},
    {"DELETED", 0, 0, {kAny}, kLogicalResult, nullptr, nullptr, Evaluation::Record},
    {"INLIST", 2, 255, {kAny, kAny, kAny}, kLogicalResult, inlistOf, sameTypeShape},
    {"BETWEEN", 3, 3, {kAny, kAny, kAny}, kLogicalResult, betweenOf, sameTypeShape},
};

}  // namespace

void FunctionCall::fail(const std::string& what) const {
    refuseAt(expression, what, position);
}

std::optional<long long> FunctionCall::constantInt(std::size_t i) const {
    auto* c = dynamic_cast<const ConstNode*>(args[i].get());
    if (c == nullptr || c->value.kind != Value::Kind::Number) return std::nullopt;
    return wholeArgument(c->value.number, expression, name.c_str());
}

std::span<const FunctionDefinition> functionTable() {
    return kFunctions;
}

bool sameClass(ExpressionType a, ExpressionType b) {
    return (isText(a) && isText(b)) || (isNumeric(a) && isNumeric(b)) ||
           (isDateLike(a) && a == b) || (a == ExpressionType::Logical && b == a);
}

ExpressionType commonType(ExpressionType a, ExpressionType b) {
    if (a == b) return a;
    if (isNumeric(a)) return ExpressionType::Number;
    return a;
}

}  // namespace zelvo::xbase::expression_detail

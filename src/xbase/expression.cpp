#include "xbase/expression.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "common/error.h"
#include "common/text.h"
#include "common/translation.h"
#include "xbase/cdx_format.h"
#include "xbase/code_page.h"
#include "xbase/expression_calendar.h"

namespace zelvo::xbase {

namespace expression_detail {

// A parsed expression node. `type`, `width` and `nullable` are known when parsing, so that
// type errors are reported before any record is read and index keys can be sized.
struct Node {
    ExpressionType type = ExpressionType::Logical;
    int width = 0;  // character results: see Expression::width()
    bool nullable = false;
    bool constant = false;
    bool usesDeleted = false;
    virtual ~Node() = default;
    virtual Value eval(const RecordSource& record) const = 0;
};

}  // namespace expression_detail

namespace {

using expression_detail::Node;
using NodePtr = std::unique_ptr<Node>;

bool isText(ExpressionType t) {
    return t == ExpressionType::Character;
}
bool isNumeric(ExpressionType t) {
    return t == ExpressionType::Number || t == ExpressionType::Integer ||
           t == ExpressionType::Currency;
}
bool isDateLike(ExpressionType t) {
    return t == ExpressionType::Date || t == ExpressionType::DateTime;
}

std::string typeName(ExpressionType t) {
    switch (t) {
        case ExpressionType::Character:
            return translate("xbase", "text");
        case ExpressionType::Number:
        case ExpressionType::Integer:
        case ExpressionType::Currency:
            return translate("xbase", "number");
        case ExpressionType::Date:
            return translate("xbase", "date");
        case ExpressionType::DateTime:
            return translate("xbase", "datetime");
        case ExpressionType::Logical:
            return translate("xbase", "logical");
    }
    return translate("xbase", "value");
}

Value nullValue() {
    return Value{};
}

Value textValue(std::string text) {
    Value v;
    v.kind = Value::Kind::Character;
    v.text = std::move(text);
    return v;
}

Value numberValue(double n) {
    Value v;
    v.kind = Value::Kind::Number;
    v.number = n;
    return v;
}

Value logicalValue(bool b) {
    Value v;
    v.kind = Value::Kind::Logical;
    v.logical = b;
    return v;
}

Value dateValue(std::int32_t jdn) {
    Value v;
    v.kind = Value::Kind::Date;
    v.julianDay = jdn;
    return v;
}

bool isNull(const Value& v) {
    return v.kind == Value::Kind::Null;
}

// The longest text FoxPro builds (it stops with "String is too long to fit" beyond it). Longer
// results are refused here too, before any memory is taken for them.
constexpr long long kMaxTextLength = 16777184;

// Counts, positions and lengths taken from numbers are clamped to this magnitude: beyond the
// longest text they all act alike, and the clamp keeps every later product inside 64 bits.
constexpr double kCountLimit = 2147483648.0;

// The calendar FoxPro dates live in: 0001-01-01 to 9999-12-31 as day numbers (0 is the empty date).
constexpr double kFirstDay = 1721426;
constexpr double kLastDay = 5373484;
constexpr int kMillisPerDay = 86400000;

// The longest result STR() gives.
constexpr long long kMaxStrLength = 255;

[[noreturn]] void refuse(const std::string& expression, const std::string& what) {
    throw Error(fill(translate("xbase", "Expression \"%1\": %2."), {expression, what}));
}

// A whole-number argument of `function` (a count, position or length): the fraction dropped as
// FoxPro does, the magnitude clamped. Not-a-number (infinity minus infinity and the like) has no
// whole value and is refused.
long long wholeArgument(double x, const std::string& expression, const char* function) {
    if (std::isnan(x)) {
        refuse(expression,
               fill(translate("xbase", "an argument of %1() is not a number"), {function}));
    }
    return static_cast<long long>(std::clamp(std::trunc(x), -kCountLimit, kCountLimit));
}

// The width of a character result computed in 64 bits: never below 0, and -1 ("cannot be known")
// when it is beyond the longest text, since such a result is refused whenever it is computed.
int widthOf(long long width) {
    if (width > kMaxTextLength) return -1;
    return static_cast<int>(std::max(0LL, width));
}

// Refuses a text result longer than FoxPro can hold, before it is built.
std::size_t checkedLength(long long length, const std::string& expression, const char* what) {
    if (length > kMaxTextLength) {
        refuse(expression,
               fill(translate("xbase", "%1 would be %2 characters long, more than the %3 a text "
                                       "can hold"),
                    {translate("xbase", what), std::to_string(length),
                     std::to_string(kMaxTextLength)}));
    }
    return length <= 0 ? 0 : static_cast<std::size_t>(length);
}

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

// `day` plus or minus whole days, refused outside the calendar and on the empty date (whose sum
// has no date this program can be sure the accounting program gives).
Value shiftedDate(std::int32_t day, double days, const std::string& expression) {
    if (std::isnan(days)) refuse(expression, translate("xbase", "the number of days is not a number"));
    if (day == 0) refuse(expression,
                             translate("xbase", "days cannot be added to or taken from an empty date"));
    const double result = static_cast<double>(day) + std::trunc(days);
    if (!(result >= kFirstDay && result <= kLastDay)) {
        refuse(expression,
               translate("xbase", "the date arithmetic leaves the calendar (years 1 to 9999)"));
    }
    return dateValue(static_cast<std::int32_t>(result));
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

std::string rtrim(const std::string& s) {
    std::size_t end = s.size();
    while (end > 0 && s[end - 1] == ' ') --end;
    return s.substr(0, end);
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

// `needle $ haystack`. A long needle is searched with Knuth-Morris-Pratt, whose time stays
// linear: the plain search can take the product of both lengths (megabytes of 'a' against
// 'a...ab').
bool contains(const std::string& haystack, const std::string& needle) {
    if (needle.size() <= 64 || haystack.size() < needle.size()) {
        return haystack.find(needle) != std::string::npos;
    }
    std::vector<std::size_t> border(needle.size(), 0);
    for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
        while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
        if (needle[i] == needle[k]) ++k;
        border[i] = k;
    }
    for (std::size_t i = 0, k = 0; i < haystack.size(); ++i) {
        while (k > 0 && haystack[i] != needle[k]) k = border[k - 1];
        if (haystack[i] == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

// Compares a with b over b's length, a padded with blanks (SET EXACT OFF).
int compareInexact(const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < b.size(); ++i) {
        auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

// Compares whole texts, the shorter padded with blanks (==).
int compareExact(const std::string& a, const std::string& b) {
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
        auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

double dateTimeNumber(const Value& v) {
    return static_cast<double>(v.julianDay) + static_cast<double>(v.millis) / 86400000.0;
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

// ---- nodes -------------------------------------------------------------------------------

struct ConstNode : Node {
    Value value;
    Value eval(const RecordSource&) const override { return value; }
};

struct FieldNode : Node {
    int index = 0;
    int padTo = 0;  // V/Q fields read shorter than their width are padded back
    Value eval(const RecordSource& record) const override {
        Value v = record.value(index);
        if (padTo > 0 && v.kind == Value::Kind::Character &&
            static_cast<int>(v.text.size()) < padTo) {
            v.text.append(static_cast<std::size_t>(padTo) - v.text.size(), ' ');
        }
        return v;
    }
};

struct DeletedNode : Node {
    Value eval(const RecordSource& record) const override { return logicalValue(record.deleted()); }
};

using ValueList = std::span<const Value>;
constexpr std::size_t kFewArguments = 3;

// A function of evaluated arguments, NULL in gives NULL out.
struct CallNode : Node {
    // What a key can be read as without evaluating: texts joined with +, DTOS().
    enum class Role { Other, Join, Dtos };
    Role role = Role::Other;
    std::vector<NodePtr> args;
    std::function<Value(ValueList)> apply;
    Value eval(const RecordSource& record) const override {
        // Most calls have few arguments: they stay on the stack (this runs for every key).
        std::array<Value, kFewArguments> few;
        std::vector<Value> many;
        Value* values = few.data();
        if (args.size() > few.size()) {
            many.resize(args.size());
            values = many.data();
        }
        for (std::size_t i = 0; i < args.size(); ++i) {
            values[i] = args[i]->eval(record);
            if (isNull(values[i])) return nullValue();
        }
        return apply(ValueList(values, args.size()));
    }
};

// Functions that look at NULL themselves (ISNULL, NVL, EMPTY).
struct NullAwareNode : Node {
    std::vector<NodePtr> args;
    std::function<Value(ValueList)> apply;
    Value eval(const RecordSource& record) const override {
        std::array<Value, kFewArguments> few;
        std::vector<Value> many;
        Value* values = few.data();
        if (args.size() > few.size()) {
            many.resize(args.size());
            values = many.data();
        }
        for (std::size_t i = 0; i < args.size(); ++i) values[i] = args[i]->eval(record);
        return apply(ValueList(values, args.size()));
    }
};

struct IifNode : Node {
    NodePtr condition, whenTrue, whenFalse;
    Value eval(const RecordSource& record) const override {
        Value c = condition->eval(record);
        bool take = c.kind == Value::Kind::Logical && c.logical;
        return take ? whenTrue->eval(record) : whenFalse->eval(record);
    }
};

struct AndOrNode : Node {
    bool isAnd = true;
    NodePtr left, right;
    Value eval(const RecordSource& record) const override {
        Value a = left->eval(record);
        if (!isNull(a) && a.logical != isAnd) return logicalValue(!isAnd);
        Value b = right->eval(record);
        if (!isNull(b) && b.logical != isAnd) return logicalValue(!isAnd);
        if (isNull(a) || isNull(b)) return nullValue();
        return logicalValue(isAnd);
    }
};

struct NotNode : Node {
    NodePtr operand;
    Value eval(const RecordSource& record) const override {
        Value a = operand->eval(record);
        if (isNull(a)) return a;
        return logicalValue(!a.logical);
    }
};

enum class CompareOp {
    Equal,
    ExactEqual,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Contains
};

struct CompareNode : Node {
    CompareOp op = CompareOp::Equal;
    NodePtr left, right;
    Value eval(const RecordSource& record) const override {
        Value a = left->eval(record);
        Value b = right->eval(record);
        if (isNull(a) || isNull(b)) return nullValue();
        if (op == CompareOp::Contains) {
            return logicalValue(contains(b.text, a.text));
        }
        int c = 0;
        switch (a.kind) {
            case Value::Kind::Character:
                c = op == CompareOp::ExactEqual ? compareExact(a.text, b.text)
                                                : compareInexact(a.text, b.text);
                break;
            case Value::Kind::Number:
                c = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
                break;
            case Value::Kind::Date:
            case Value::Kind::DateTime: {
                double x = dateTimeNumber(a), y = dateTimeNumber(b);
                c = x < y ? -1 : (x > y ? 1 : 0);
                break;
            }
            case Value::Kind::Logical:
                c = a.logical == b.logical ? 0 : (a.logical ? 1 : -1);
                break;
            case Value::Kind::Null:
                break;
        }
        switch (op) {
            case CompareOp::Equal:
            case CompareOp::ExactEqual:
                return logicalValue(c == 0);
            case CompareOp::NotEqual:
                return logicalValue(c != 0);
            case CompareOp::Less:
                return logicalValue(c < 0);
            case CompareOp::Greater:
                return logicalValue(c > 0);
            case CompareOp::LessEqual:
                return logicalValue(c <= 0);
            case CompareOp::GreaterEqual:
                return logicalValue(c >= 0);
            case CompareOp::Contains:
                break;
        }
        return nullValue();
    }
};

// ---- lexer -------------------------------------------------------------------------------

enum class Tok {
    End,
    Identifier,
    Number,
    Text,
    DateLiteral,
    True,
    False,
    Null,
    And,
    Or,
    Not,
    LParen,
    RParen,
    Comma,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Power,
    Equal,
    ExactEqual,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Dollar,
    Alias
};

struct Token {
    Tok kind = Tok::End;
    std::string text;  // identifier (upper case), literal text, number text
    std::size_t position = 0;
};

class Lexer {
  public:
    Lexer(std::string_view source, std::string expression)
        : source_(source), expression_(std::move(expression)) {}

    std::vector<Token> run() {
        std::vector<Token> tokens;
        while (true) {
            skipBlanks();
            Token t;
            t.position = pos_;
            if (pos_ >= source_.size()) {
                t.kind = Tok::End;
                tokens.push_back(t);
                return tokens;
            }
            char c = source_[pos_];
            if (c == '.') {
                if (dotWord(t)) {
                    tokens.push_back(t);
                    continue;
                }
                if (pos_ + 1 < source_.size() &&
                    std::isdigit(static_cast<unsigned char>(source_[pos_ + 1]))) {
                    number(t);
                    tokens.push_back(t);
                    continue;
                }
                fail(translate("xbase", "a '.' that is not part of .T., .F., .NULL., .AND., .OR., "
                                        ".NOT. or a number"),
                     pos_);
            }
            if (std::isdigit(static_cast<unsigned char>(c))) {
                number(t);
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                identifier(t);
            } else if (c == '\'' || c == '"' || c == '[') {
                char close = c == '[' ? ']' : c;
                std::size_t end = source_.find(close, pos_ + 1);
                if (end == std::string_view::npos) fail(translate("xbase", "a text that is not closed"), pos_);
                t.kind = Tok::Text;
                t.text = std::string(source_.substr(pos_ + 1, end - pos_ - 1));
                pos_ = end + 1;
            } else if (c == '{') {
                std::size_t end = source_.find('}', pos_ + 1);
                if (end == std::string_view::npos) fail(translate("xbase", "a date that is not closed"), pos_);
                t.kind = Tok::DateLiteral;
                t.text = std::string(source_.substr(pos_ + 1, end - pos_ - 1));
                pos_ = end + 1;
            } else {
                symbol(t);
            }
            tokens.push_back(t);
        }
    }

  private:
    [[noreturn]] void fail(const std::string& what, std::size_t at) {
        throw Error(fill(translate("xbase", "Expression \"%1\": %2 at position %3."),
                         {expression_, what, std::to_string(at + 1)}));
    }

    void skipBlanks() {
        while (pos_ < source_.size() && (source_[pos_] == ' ' || source_[pos_] == '\t' ||
                                         source_[pos_] == '\r' || source_[pos_] == '\n')) {
            ++pos_;
        }
    }

    bool dotWord(Token& t) {
        static const std::pair<const char*, Tok> words[] = {
            {"T", Tok::True},    {"F", Tok::False}, {"Y", Tok::True}, {"N", Tok::False},
            {"NULL", Tok::Null}, {"AND", Tok::And}, {"OR", Tok::Or},  {"NOT", Tok::Not}};
        for (const auto& [word, kind] : words) {
            std::size_t len = std::strlen(word);
            if (pos_ + len + 1 >= source_.size()) continue;
            if (source_[pos_ + len + 1] != '.') continue;
            if (equalsIgnoringCase(source_.substr(pos_ + 1, len), word)) {
                t.kind = kind;
                pos_ += len + 2;
                return true;
            }
        }
        return false;
    }

    void number(Token& t) {
        std::size_t start = pos_;
        while (pos_ < source_.size() && std::isdigit(static_cast<unsigned char>(source_[pos_])))
            ++pos_;
        // A '.' starting .AND. / .OR. and the like belongs to the next token.
        if (pos_ < source_.size() && source_[pos_] == '.') {
            Token probe;
            std::size_t saved = pos_;
            if (!dotWord(probe)) {
                pos_ = saved + 1;
                while (pos_ < source_.size() &&
                       std::isdigit(static_cast<unsigned char>(source_[pos_])))
                    ++pos_;
            } else {
                pos_ = saved;
            }
        }
        t.kind = Tok::Number;
        t.text = std::string(source_.substr(start, pos_ - start));
    }

    void identifier(Token& t) {
        std::size_t start = pos_;
        while (pos_ < source_.size() &&
               (std::isalnum(static_cast<unsigned char>(source_[pos_])) || source_[pos_] == '_'))
            ++pos_;
        std::string name(source_.substr(start, pos_ - start));
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // alias.field and alias->field name another work area's field.
        if (pos_ + 1 < source_.size() && source_[pos_] == '-' && source_[pos_ + 1] == '>') {
            t.kind = Tok::Alias;
            t.text = name;
            pos_ += 2;
            return;
        }
        if (pos_ + 1 < source_.size() && source_[pos_] == '.' &&
            (std::isalpha(static_cast<unsigned char>(source_[pos_ + 1])) ||
             source_[pos_ + 1] == '_')) {
            Token probe;
            std::size_t saved = pos_;
            bool word = dotWord(probe);
            pos_ = saved;
            if (!word) {
                t.kind = Tok::Alias;
                t.text = name;
                ++pos_;
                return;
            }
        }
        if (name == "AND") {
            t.kind = Tok::And;
        } else if (name == "OR") {
            t.kind = Tok::Or;
        } else if (name == "NOT") {
            t.kind = Tok::Not;
        } else {
            t.kind = Tok::Identifier;
            t.text = name;
        }
    }

    void symbol(Token& t) {
        auto next = [&](char c) { return pos_ + 1 < source_.size() && source_[pos_ + 1] == c; };
        char c = source_[pos_];
        std::size_t len = 1;
        switch (c) {
            case '(':
                t.kind = Tok::LParen;
                break;
            case ')':
                t.kind = Tok::RParen;
                break;
            case ',':
                t.kind = Tok::Comma;
                break;
            case '+':
                t.kind = Tok::Plus;
                break;
            case '-':
                t.kind = Tok::Minus;
                break;
            case '*':
                if (next('*')) {
                    t.kind = Tok::Power;
                    len = 2;
                } else {
                    t.kind = Tok::Star;
                }
                break;
            case '^':
                t.kind = Tok::Power;
                break;
            case '/':
                t.kind = Tok::Slash;
                break;
            case '%':
                t.kind = Tok::Percent;
                break;
            case '$':
                t.kind = Tok::Dollar;
                break;
            case '#':
                t.kind = Tok::NotEqual;
                break;
            case '=':
                if (next('=')) {
                    t.kind = Tok::ExactEqual;
                    len = 2;
                } else {
                    t.kind = Tok::Equal;
                }
                break;
            case '!':
                if (next('=')) {
                    t.kind = Tok::NotEqual;
                    len = 2;
                } else {
                    t.kind = Tok::Not;
                }
                break;
            case '<':
                if (next('>')) {
                    t.kind = Tok::NotEqual;
                    len = 2;
                } else if (next('=')) {
                    t.kind = Tok::LessEqual;
                    len = 2;
                } else {
                    t.kind = Tok::Less;
                }
                break;
            case '>':
                if (next('=')) {
                    t.kind = Tok::GreaterEqual;
                    len = 2;
                } else {
                    t.kind = Tok::Greater;
                }
                break;
            default: {
                std::string shown(1, c);
                fail(fill(translate("xbase", "the character '%1'"), {shown}), pos_);
            }
        }
        pos_ += len;
    }

    std::string_view source_;
    std::string expression_;
    std::size_t pos_ = 0;
};

// ---- parser ------------------------------------------------------------------------------

enum class Fn {
    Upper,
    Lower,
    Left,
    Right,
    Substr,
    Trim,
    Rtrim,
    Ltrim,
    Alltrim,
    Padl,
    Padr,
    Padc,
    Str,
    Val,
    Dtos,
    Dtoc,
    Ttoc,
    Chr,
    Space,
    Replicate,
    Bintoc,
    Int,
    Round,
    Abs,
    Year,
    Month,
    Day,
    Iif,
    Nvl,
    Empty,
    IsNull,
    Deleted,
    Inlist,
    Between
};

struct FnName {
    const char* name;
    Fn fn;
};

constexpr FnName kFunctions[] = {{"UPPER", Fn::Upper},     {"LOWER", Fn::Lower},
                                 {"LEFT", Fn::Left},       {"RIGHT", Fn::Right},
                                 {"SUBSTR", Fn::Substr},   {"TRIM", Fn::Trim},
                                 {"RTRIM", Fn::Rtrim},     {"LTRIM", Fn::Ltrim},
                                 {"ALLTRIM", Fn::Alltrim}, {"PADL", Fn::Padl},
                                 {"PADR", Fn::Padr},       {"PADC", Fn::Padc},
                                 {"STR", Fn::Str},         {"VAL", Fn::Val},
                                 {"DTOS", Fn::Dtos},       {"DTOC", Fn::Dtoc},
                                 {"TTOC", Fn::Ttoc},       {"CHR", Fn::Chr},
                                 {"SPACE", Fn::Space},     {"REPLICATE", Fn::Replicate},
                                 {"BINTOC", Fn::Bintoc},   {"INT", Fn::Int},
                                 {"ROUND", Fn::Round},     {"ABS", Fn::Abs},
                                 {"YEAR", Fn::Year},       {"MONTH", Fn::Month},
                                 {"DAY", Fn::Day},         {"IIF", Fn::Iif},
                                 {"NVL", Fn::Nvl},         {"EMPTY", Fn::Empty},
                                 {"ISNULL", Fn::IsNull},   {"DELETED", Fn::Deleted},
                                 {"INLIST", Fn::Inlist},   {"BETWEEN", Fn::Between}};

class Parser {
  public:
    Parser(std::vector<Token> tokens, const std::vector<FieldDescriptor>& fields,
           std::string expression, Expression::Use use, const CodePage& page)
        : tokens_(std::move(tokens)),
          fields_(fields),
          expression_(std::move(expression)),
          use_(use),
          page_(&page) {}

    NodePtr run() {
        if (peek().kind == Tok::End) fail(translate("xbase", "the expression is empty"));
        NodePtr node = parseOr();
        if (peek().kind != Tok::End) failAt(fill(translate("xbase", "unexpected %1"), {describe(peek())}), peek());
        return node;
    }

  private:
    const Token& peek() const { return tokens_[index_]; }
    Token take() { return tokens_[index_++]; }
    bool accept(Tok kind) {
        if (peek().kind != kind) return false;
        ++index_;
        return true;
    }
    void expect(Tok kind, const char* what) {
        if (!accept(kind))
            failAt(fill(translate("xbase", "expected %1, found %2"),
                        {translate("xbase", what), describe(peek())}),
                   peek());
    }

    std::string describe(const Token& t) const {
        switch (t.kind) {
            case Tok::End:
                return translate("xbase", "the end of the expression");
            case Tok::Identifier:
                return "'" + t.text + "'";
            case Tok::Number:
                return fill(translate("xbase", "the number %1"), {t.text});
            case Tok::Text:
                return fill(translate("xbase", "the text '%1'"), {t.text});
            default:
                return "'" + expression_.substr(t.position, 1) + "'";
        }
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw Error(fill(translate("xbase", "Expression \"%1\": %2."), {expression_, what}));
    }
    [[noreturn]] void failAt(const std::string& what, const Token& at) const {
        throw Error(fill(translate("xbase", "Expression \"%1\": %2 at position %3."),
                         {expression_, what, std::to_string(at.position + 1)}));
    }

    static void inherit(Node& node, const std::vector<const Node*>& from) {
        node.constant = true;
        for (const Node* n : from) {
            node.nullable = node.nullable || n->nullable;
            node.constant = node.constant && n->constant;
            node.usesDeleted = node.usesDeleted || n->usesDeleted;
        }
    }

    // Replaces a node made only of constants by its value, so that widths that depend on
    // constant arguments (LEFT(x, 3)) are known.
    NodePtr fold(NodePtr node) const {
        if (!node->constant || dynamic_cast<ConstNode*>(node.get()) != nullptr) return node;
        // An index file is outside input: a constant part of a key wider than any key can be is
        // refused before its text is built (REPLICATE(SPACE(1000000), 1000000) is a terabyte).
        if (use_ == Expression::Use::Index && isText(node->type) &&
            (node->width < 0 || node->width > cdx::kMaxKeyLength)) {
            fail(node->width < 0
                     ? fill(translate("xbase", "a constant text of unbounded width, wider than "
                                               "the %1 bytes an index key can hold"),
                            {std::to_string(cdx::kMaxKeyLength)})
                     : fill(translate("xbase", "a constant text of %1 characters, wider than "
                                               "the %2 bytes an index key can hold"),
                            {std::to_string(node->width), std::to_string(cdx::kMaxKeyLength)}));
        }
        struct NoRecord : RecordSource {
            int fieldIndex(std::string_view) const override { return -1; }
            const FieldDescriptor& field(int) const override {
                throw Error(translate("xbase", "no record"));
            }
            Value value(int) const override { throw Error(translate("xbase", "no record")); }
            bool deleted() const override { return false; }
            std::uint32_t recordNumber() const override { return 0; }
        } none;
        auto c = std::make_unique<ConstNode>();
        c->value = node->eval(none);
        c->type = node->type;
        c->width = node->width;
        c->nullable = node->nullable;
        c->constant = true;
        return c;
    }

    NodePtr parseOr() {
        NodePtr left = parseAnd();
        while (peek().kind == Tok::Or) {
            Token op = take();
            NodePtr right = parseAnd();
            left = logical(std::move(left), std::move(right), false, op);
        }
        return left;
    }

    NodePtr parseAnd() {
        NodePtr left = parseNot();
        while (peek().kind == Tok::And) {
            Token op = take();
            NodePtr right = parseNot();
            left = logical(std::move(left), std::move(right), true, op);
        }
        return left;
    }

    NodePtr logical(NodePtr left, NodePtr right, bool isAnd, const Token& op) {
        if (left->type != ExpressionType::Logical || right->type != ExpressionType::Logical) {
            failAt(fill(translate("xbase", "%1 needs logical values on both sides"),
                        {isAnd ? "AND" : "OR"}),
                   op);
        }
        auto node = std::make_unique<AndOrNode>();
        node->type = ExpressionType::Logical;
        inherit(*node, {left.get(), right.get()});
        node->isAnd = isAnd;
        node->left = std::move(left);
        node->right = std::move(right);
        return fold(std::move(node));
    }

    NodePtr parseNot() {
        if (peek().kind == Tok::Not) {
            Token op = take();
            NodePtr operand = parseNot();
            if (operand->type != ExpressionType::Logical) failAt(translate("xbase", "NOT needs a logical value"), op);
            auto node = std::make_unique<NotNode>();
            node->type = ExpressionType::Logical;
            inherit(*node, {operand.get()});
            node->operand = std::move(operand);
            return fold(std::move(node));
        }
        return parseComparison();
    }

    NodePtr parseComparison() {
        NodePtr left = parseAdditive();
        CompareOp op;
        switch (peek().kind) {
            case Tok::Equal:
                op = CompareOp::Equal;
                break;
            case Tok::ExactEqual:
                op = CompareOp::ExactEqual;
                break;
            case Tok::NotEqual:
                op = CompareOp::NotEqual;
                break;
            case Tok::Less:
                op = CompareOp::Less;
                break;
            case Tok::Greater:
                op = CompareOp::Greater;
                break;
            case Tok::LessEqual:
                op = CompareOp::LessEqual;
                break;
            case Tok::GreaterEqual:
                op = CompareOp::GreaterEqual;
                break;
            case Tok::Dollar:
                op = CompareOp::Contains;
                break;
            default:
                return left;
        }
        Token opToken = take();
        NodePtr right = parseAdditive();
        bool comparable =
            (isText(left->type) && isText(right->type)) ||
            (isNumeric(left->type) && isNumeric(right->type)) ||
            (isDateLike(left->type) && isDateLike(right->type)) ||
            (left->type == ExpressionType::Logical && right->type == ExpressionType::Logical &&
             (op == CompareOp::Equal || op == CompareOp::NotEqual || op == CompareOp::ExactEqual));
        if (op == CompareOp::Contains) comparable = isText(left->type) && isText(right->type);
        if (!comparable) {
            failAt(fill(translate("xbase", "cannot compare a %1 with a %2"),
                        {typeName(left->type), typeName(right->type)}),
                   opToken);
        }
        if (use_ == Expression::Use::Filter && isText(right->type) && right->constant &&
            (op == CompareOp::Equal || op == CompareOp::NotEqual)) {
            auto* c = dynamic_cast<ConstNode*>(right.get());
            if (c != nullptr && c->value.kind == Value::Kind::Character && c->value.text.empty()) {
                failAt(translate("xbase", "comparing with an empty text '' matches every record "
                                          "under FoxPro's rules; compare with ' ' for a blank "
                                          "value, or use EMPTY()"),
                       opToken);
            }
        }
        auto node = std::make_unique<CompareNode>();
        node->type = ExpressionType::Logical;
        inherit(*node, {left.get(), right.get()});
        node->op = op;
        node->left = std::move(left);
        node->right = std::move(right);
        return fold(std::move(node));
    }

    NodePtr parseAdditive() {
        NodePtr left = parseMultiplicative();
        while (peek().kind == Tok::Plus || peek().kind == Tok::Minus) {
            Token op = take();
            NodePtr right = parseMultiplicative();
            left = additive(std::move(left), std::move(right), op);
        }
        return left;
    }

    NodePtr additive(NodePtr left, NodePtr right, const Token& op) {
        bool plus = op.kind == Tok::Plus;
        ExpressionType lt = left->type, rt = right->type;
        auto node = std::make_unique<CallNode>();
        inherit(*node, {left.get(), right.get()});
        std::string expression = expression_;
        if (isText(lt) && isText(rt)) {
            node->type = ExpressionType::Character;
            node->width = (left->width < 0 || right->width < 0)
                              ? -1
                              : widthOf(static_cast<long long>(left->width) + right->width);
            if (plus) {
                node->role = CallNode::Role::Join;
                node->apply = [expression](ValueList v) {
                    checkedLength(static_cast<long long>(v[0].text.size() + v[1].text.size()),
                                  expression, ZELVO_TRANSLATE_NOOP("xbase", "the joined text"));
                    return textValue(v[0].text + v[1].text);
                };
            } else {
                // Trailing blanks of the left text move to the end of the result.
                node->apply = [expression](ValueList v) {
                    checkedLength(static_cast<long long>(v[0].text.size() + v[1].text.size()),
                                  expression, ZELVO_TRANSLATE_NOOP("xbase", "the joined text"));
                    std::string trimmed = rtrim(v[0].text);
                    std::string result = trimmed + v[1].text;
                    result.append(v[0].text.size() - trimmed.size(), ' ');
                    return textValue(result);
                };
            }
        } else if (isNumeric(lt) && isNumeric(rt)) {
            node->type = ExpressionType::Number;
            node->apply = plus ? [](ValueList v) { return numberValue(v[0].number + v[1].number); }
                               : [](ValueList v) { return numberValue(v[0].number - v[1].number); };
        } else if (lt == ExpressionType::Date && isNumeric(rt)) {
            node->type = ExpressionType::Date;
            node->apply = [plus, expression](ValueList v) {
                return shiftedDate(v[0].julianDay, plus ? v[1].number : -v[1].number, expression);
            };
        } else if (plus && isNumeric(lt) && rt == ExpressionType::Date) {
            node->type = ExpressionType::Date;
            node->apply = [expression](ValueList v) {
                return shiftedDate(v[1].julianDay, v[0].number, expression);
            };
        } else if (!plus && lt == ExpressionType::Date && rt == ExpressionType::Date) {
            node->type = ExpressionType::Number;
            node->apply = [](ValueList v) {
                return numberValue(static_cast<double>(v[0].julianDay) - v[1].julianDay);
            };
        } else if (!plus && lt == ExpressionType::DateTime && rt == ExpressionType::DateTime) {
            node->type = ExpressionType::Number;
            node->apply = [](ValueList v) {
                return numberValue((dateTimeNumber(v[0]) - dateTimeNumber(v[1])) * 86400.0);
            };
        } else {
            failAt(fill(plus ? translate("xbase", "cannot add a %1 to a %2")
                             : translate("xbase", "cannot subtract a %1 from a %2"),
                        {typeName(rt), typeName(lt)}),
                   op);
        }
        node->args.push_back(std::move(left));
        node->args.push_back(std::move(right));
        return fold(std::move(node));
    }

    NodePtr parseMultiplicative() {
        NodePtr left = parsePower();
        while (peek().kind == Tok::Star || peek().kind == Tok::Slash ||
               peek().kind == Tok::Percent) {
            Token op = take();
            NodePtr right = parsePower();
            left = arithmetic(std::move(left), std::move(right), op);
        }
        return left;
    }

    NodePtr parsePower() {
        NodePtr left = parseUnary();
        while (peek().kind == Tok::Power) {
            Token op = take();
            NodePtr right = parseUnary();
            left = arithmetic(std::move(left), std::move(right), op);
        }
        return left;
    }

    NodePtr arithmetic(NodePtr left, NodePtr right, const Token& op) {
        if (!isNumeric(left->type) || !isNumeric(right->type)) {
            failAt(translate("xbase", "arithmetic needs numbers on both sides"), op);
        }
        auto node = std::make_unique<CallNode>();
        node->type = ExpressionType::Number;
        inherit(*node, {left.get(), right.get()});
        std::string expression = expression_;
        switch (op.kind) {
            case Tok::Star:
                node->apply = [](ValueList v) { return numberValue(v[0].number * v[1].number); };
                break;
            case Tok::Slash:
                node->apply = [expression](ValueList v) {
                    if (v[1].number == 0) {
                        refuse(expression, translate("xbase", "division by zero"));
                    }
                    return numberValue(v[0].number / v[1].number);
                };
                break;
            case Tok::Percent:
                node->apply = [expression](ValueList v) {
                    if (v[1].number == 0) {
                        refuse(expression, translate("xbase", "division by zero"));
                    }
                    // FoxPro's modulus takes the sign of the divisor.
                    double r = std::fmod(v[0].number, v[1].number);
                    if (r != 0 && ((r < 0) != (v[1].number < 0))) r += v[1].number;
                    return numberValue(r);
                };
                break;
            default:
                node->apply = [](ValueList v) {
                    return numberValue(std::pow(v[0].number, v[1].number));
                };
                break;
        }
        node->args.push_back(std::move(left));
        node->args.push_back(std::move(right));
        return fold(std::move(node));
    }

    NodePtr parseUnary() {
        if (peek().kind == Tok::Minus || peek().kind == Tok::Plus) {
            Token op = take();
            NodePtr operand = parseUnary();
            if (!isNumeric(operand->type)) failAt(translate("xbase", "a sign needs a number"), op);
            if (op.kind == Tok::Plus) return operand;
            auto node = std::make_unique<CallNode>();
            node->type = ExpressionType::Number;
            inherit(*node, {operand.get()});
            node->apply = [](ValueList v) { return numberValue(-v[0].number); };
            node->args.push_back(std::move(operand));
            return fold(std::move(node));
        }
        return parsePrimary();
    }

    NodePtr constant(Value value, ExpressionType type) {
        auto node = std::make_unique<ConstNode>();
        node->type = type;
        node->constant = true;
        node->nullable = isNull(value);
        if (value.kind == Value::Kind::Character) node->width = static_cast<int>(value.text.size());
        node->value = std::move(value);
        return node;
    }

    NodePtr parsePrimary() {
        const Token& t = peek();
        switch (t.kind) {
            case Tok::LParen: {
                take();
                NodePtr inner = parseOr();
                expect(Tok::RParen, ZELVO_TRANSLATE_NOOP("xbase", "')'"));
                return inner;
            }
            case Tok::Number: {
                Token n = take();
                return constant(numberValue(std::strtod(n.text.c_str(), nullptr)),
                                ExpressionType::Number);
            }
            case Tok::Text: {
                Token s = take();
                return constant(textValue(s.text), ExpressionType::Character);
            }
            case Tok::True:
                take();
                return constant(logicalValue(true), ExpressionType::Logical);
            case Tok::False:
                take();
                return constant(logicalValue(false), ExpressionType::Logical);
            case Tok::Null: {
                Token n = take();
                failAt(translate("xbase", ".NULL. as a value is not supported (its type is unknown)"),
                       n);
            }
            case Tok::DateLiteral: {
                Token d = take();
                return dateLiteral(d);
            }
            case Tok::Alias: {
                Token a = take();
                failAt(fill(translate("xbase", "'%1' names another table (work area); only this "
                                               "table's fields can be used"),
                            {a.text}),
                       a);
            }
            case Tok::Identifier: {
                Token name = take();
                if (accept(Tok::LParen)) return call(name);
                return field(name);
            }
            default:
                failAt(fill(translate("xbase", "expected a value, found %1"), {describe(t)}), t);
        }
    }

    NodePtr dateLiteral(const Token& t) {
        std::string body = t.text;
        body.erase(std::remove(body.begin(), body.end(), ' '), body.end());
        if (body.empty() || body == "/" || body == "--" || body == "//") {
            return constant(dateValue(0), ExpressionType::Date);
        }
        int y = 0, m = 0, d = 0;
        char s1 = 0, s2 = 0;
        int hh = 0, mi = 0, ss = 0;
        std::string text = t.text;
        if (text.empty() || text[0] != '^') {
            failAt(translate("xbase", "only the strict date form {^yyyy-mm-dd} is supported (other "
                                      "forms depend on SET DATE)"),
                   t);
        }
        // Read by hand: sscanf's %d has no defined result for digits beyond int.
        std::size_t at = 1;
        auto number = [&](int& out) {
            while (at < text.size() && text[at] == ' ') ++at;
            std::size_t digits = 0;
            long long value = 0;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
                if (++digits > 9) return false;
                value = value * 10 + (text[at++] - '0');
            }
            out = static_cast<int>(value);
            return digits > 0;
        };
        auto separator = [&](char& out) {
            if (at >= text.size()) return false;
            out = text[at++];
            return true;
        };
        if (!number(y) || !separator(s1) || !number(m) || !separator(s2) || !number(d) ||
            (s1 != '-' && s1 != '/' && s1 != '.') || s2 != s1 || !validDate(y, m, d)) {
            failAt(fill(translate("xbase", "the date {%1} is not a valid {^yyyy-mm-dd} date"), {text}),
                   t);
        }
        std::int32_t jdn = julianDayFromDate(y, m, d);
        while (at < text.size() && (text[at] == ' ' || text[at] == ',')) ++at;
        if (at >= text.size()) return constant(dateValue(jdn), ExpressionType::Date);
        char c1 = 0, c2 = ':';
        bool timeOk = number(hh) && separator(c1) && c1 == ':' && number(mi);
        if (timeOk && at < text.size()) timeOk = separator(c2) && c2 == ':' && number(ss);
        while (timeOk && at < text.size() && text[at] == ' ') ++at;
        if (!timeOk || at != text.size() || hh > 23 || mi > 59 || ss > 59) {
            failAt(fill(translate("xbase",
                                  "the datetime {%1} is not a valid {^yyyy-mm-dd hh:mm:ss} value"),
                        {text}),
                   t);
        }
        Value v;
        v.kind = Value::Kind::DateTime;
        v.julianDay = jdn;
        v.millis = ((hh * 60 + mi) * 60 + ss) * 1000;
        return constant(v, ExpressionType::DateTime);
    }

    NodePtr field(const Token& name) {
        // A table of a database container is known by the container's (long) names first;
        // without a container, a long name is known only by the first 10 letters the table
        // keeps of it.
        const bool longNames = hasLongNames();
        int found = longNames ? findLongName(name.text) : -1;
        if (found < 0) found = findField(name.text);
        if (found < 0 && name.text.size() > 10 && !longNames)
            found = findField(name.text.substr(0, 10));
        if (found < 0) failAt(fill(translate("xbase", "there is no field named '%1'"), {name.text}), name);
        const FieldDescriptor& f = fields_[static_cast<std::size_t>(found)];
        auto node = std::make_unique<FieldNode>();
        node->index = found;
        node->nullable = f.nullBit >= 0 || (f.flags & 0x02) != 0;
        switch (f.type) {
            case 'C':
                node->type = ExpressionType::Character;
                node->width = f.length;
                break;
            case 'V':
            case 'Q':
                node->type = ExpressionType::Character;
                node->width = f.length;
                node->padTo = f.length;
                break;
            case 'M':
                node->type = ExpressionType::Character;
                node->width = -1;
                break;
            case 'N':
            case 'F':
            case 'B':
                node->type = ExpressionType::Number;
                break;
            case 'I':
                // Only FoxPro's four-byte integers have integer keys.
                node->type = f.length == 4 ? ExpressionType::Integer : ExpressionType::Number;
                break;
            case 'Y':
                node->type = ExpressionType::Currency;
                break;
            case 'D':
                node->type = ExpressionType::Date;
                break;
            case 'T':
                node->type = ExpressionType::DateTime;
                break;
            case 'L':
                node->type = ExpressionType::Logical;
                break;
            default:
                failAt(fill(translate("xbase",
                                      "the field '%1' of type %2 cannot be used in an expression"),
                            {f.name, std::string(1, f.type)}),
                       name);
        }
        return node;
    }

    int findLongName(const std::string& upperName) const {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (equalsIgnoringCase(fields_[i].longName, upperName)) return static_cast<int>(i);
        }
        return -1;
    }

    bool hasLongNames() const {
        for (const FieldDescriptor& f : fields_) {
            if (!f.longName.empty()) return true;
        }
        return false;
    }

    int findField(const std::string& upperName) const {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].type == '0') continue;
            if (equalsIgnoringCase(fields_[i].name, upperName)) return static_cast<int>(i);
        }
        return -1;
    }

    Fn function(const Token& name) const {
        for (const auto& f : kFunctions) {
            if (name.text == f.name) return f.fn;
        }
        if (name.text.size() >= 4) {
            const FnName* match = nullptr;
            for (const auto& f : kFunctions) {
                if (std::string_view(f.name).substr(0, name.text.size()) == name.text) {
                    if (match != nullptr)
                        failAt(fill(translate("xbase", "'%1' is an ambiguous function name"),
                                    {name.text}),
                               name);
                    match = &f;
                }
            }
            if (match != nullptr) return match->fn;
        }
        failAt(fill(translate("xbase", "the function %1() is not supported"), {name.text}), name);
    }

    NodePtr call(const Token& name) {
        Fn fn = function(name);
        std::vector<NodePtr> args;
        if (!accept(Tok::RParen)) {
            do {
                args.push_back(parseOr());
            } while (accept(Tok::Comma));
            expect(Tok::RParen, ZELVO_TRANSLATE_NOOP("xbase", "')' or ','"));
        }
        return build(fn, name, std::move(args));
    }

    void arity(const Token& name, const std::vector<NodePtr>& args, std::size_t min,
               std::size_t max) const {
        if (args.size() < min || args.size() > max) {
            const std::string given = std::to_string(args.size());
            if (min == max && max == 1) {
                failAt(fill(translate("xbase", "%1() takes 1 argument, not %2"), {name.text, given}),
                       name);
            }
            failAt(min == max ? fill(translate("xbase", "%1() takes %2 arguments, not %3"),
                                     {name.text, std::to_string(min), given})
                              : fill(translate("xbase", "%1() takes %2 to %3 arguments, not %4"),
                                     {name.text, std::to_string(min), std::to_string(max), given}),
                   name);
        }
    }

    void argType(const Token& name, const NodePtr& arg, int position, bool ok,
                 const char* wanted) const {
        if (!ok) {
            failAt(fill(translate("xbase", "argument %1 of %2() must be %3, not a %4"),
                        {std::to_string(position), name.text, translate("xbase", wanted),
                         typeName(arg->type)}),
                   name);
        }
    }

    // The value of a constant whole-number argument of `name`, or nullopt when it is not
    // constant; clamped as wholeArgument() does at run time.
    std::optional<long long> constantInt(const Token& name, const NodePtr& arg) const {
        auto* c = dynamic_cast<ConstNode*>(arg.get());
        if (c == nullptr || c->value.kind != Value::Kind::Number) return std::nullopt;
        return wholeArgument(c->value.number, expression_, name.text.c_str());
    }

    NodePtr build(Fn fn, const Token& name, std::vector<NodePtr> args) {
        auto node = std::make_unique<CallNode>();
        auto textArg = [&](int i) {
            argType(name, args[static_cast<std::size_t>(i)], i + 1,
                    isText(args[static_cast<std::size_t>(i)]->type),
                    ZELVO_TRANSLATE_NOOP("xbase", "a text"));
        };
        auto numArg = [&](int i) {
            argType(name, args[static_cast<std::size_t>(i)], i + 1,
                    isNumeric(args[static_cast<std::size_t>(i)]->type),
                    ZELVO_TRANSLATE_NOOP("xbase", "a number"));
        };
        std::string expression = expression_;
        switch (fn) {
            case Fn::Upper:
            case Fn::Lower: {
                arity(name, args, 1, 1);
                textArg(0);
                node->type = ExpressionType::Character;
                node->width = args[0]->width;
                bool upper = fn == Fn::Upper;
                const CodePage* page = page_;
                node->apply = [upper, page, expression](ValueList v) {
                    return textValue(changeCase(v[0].text, upper, *page, expression));
                };
                break;
            }
            case Fn::Left:
            case Fn::Right: {
                arity(name, args, 2, 2);
                textArg(0);
                numArg(1);
                node->type = ExpressionType::Character;
                auto n = constantInt(name, args[1]);
                node->width = (n && args[0]->width >= 0)
                                  ? widthOf(std::min<long long>(*n, args[0]->width))
                                  : -1;
                bool left = fn == Fn::Left;
                const char* function = left ? "LEFT" : "RIGHT";
                node->apply = [left, function, expression](ValueList v) {
                    const std::string& s = v[0].text;
                    const long long raw = wholeArgument(v[1].number, expression, function);
                    const std::size_t n =
                        raw <= 0 ? 0 : std::min(s.size(), static_cast<std::size_t>(raw));
                    return textValue(left ? s.substr(0, n) : s.substr(s.size() - n));
                };
                break;
            }
            case Fn::Substr: {
                arity(name, args, 2, 3);
                textArg(0);
                numArg(1);
                if (args.size() == 3) numArg(2);
                node->type = ExpressionType::Character;
                auto start = constantInt(name, args[1]);
                std::optional<long long> count =
                    args.size() == 3 ? constantInt(name, args[2]) : std::nullopt;
                if (!start || args[0]->width < 0 || (args.size() == 3 && !count)) {
                    node->width = -1;
                } else {
                    const long long rest =
                        std::max(0LL, args[0]->width - std::max(*start, 1LL) + 1);
                    node->width = widthOf(args.size() == 3 ? std::min(*count, rest) : rest);
                }
                node->apply = [expression](ValueList v) {
                    const std::string& s = v[0].text;
                    const long long start =
                        std::max(1LL, wholeArgument(v[1].number, expression, "SUBSTR"));
                    if (static_cast<unsigned long long>(start) > s.size()) {
                        return textValue(std::string());
                    }
                    const auto from = static_cast<std::size_t>(start) - 1;
                    std::size_t n = s.size() - from;
                    if (v.size() == 3) {
                        const long long count = wholeArgument(v[2].number, expression, "SUBSTR");
                        n = count <= 0 ? 0 : std::min(n, static_cast<std::size_t>(count));
                    }
                    return textValue(s.substr(from, n));
                };
                break;
            }
            case Fn::Trim:
            case Fn::Rtrim:
            case Fn::Ltrim:
            case Fn::Alltrim: {
                arity(name, args, 1, 1);
                textArg(0);
                node->type = ExpressionType::Character;
                node->width = args[0]->width;
                if (fn == Fn::Ltrim) {
                    node->apply = [](ValueList v) { return textValue(ltrim(v[0].text)); };
                } else if (fn == Fn::Alltrim) {
                    node->apply = [](ValueList v) { return textValue(ltrim(rtrim(v[0].text))); };
                } else {
                    node->apply = [](ValueList v) { return textValue(rtrim(v[0].text)); };
                }
                break;
            }
            case Fn::Padl:
            case Fn::Padr:
            case Fn::Padc: {
                arity(name, args, 2, 3);
                textArg(0);
                numArg(1);
                if (args.size() == 3) textArg(2);
                node->type = ExpressionType::Character;
                auto n = constantInt(name, args[1]);
                node->width = n ? widthOf(*n) : -1;
                node->apply = [fn, expression](ValueList v) {
                    std::string s = v[0].text;
                    const std::size_t n =
                        checkedLength(wholeArgument(v[1].number, expression, "PAD"), expression,
                                      ZELVO_TRANSLATE_NOOP("xbase", "the padded text"));
                    char pad = (v.size() == 3 && !v[2].text.empty()) ? v[2].text[0] : ' ';
                    if (s.size() >= n) {
                        return textValue(s.substr(0, n));
                    }
                    // One allocation for the result, however long the padding.
                    const std::size_t missing = n - s.size();
                    const std::size_t before =
                        fn == Fn::Padl ? missing : (fn == Fn::Padr ? 0 : missing / 2);
                    std::string out(n, pad);
                    std::copy(s.begin(), s.end(),
                              out.begin() + static_cast<std::ptrdiff_t>(before));
                    return textValue(std::move(out));
                };
                break;
            }
            case Fn::Str: {
                arity(name, args, 1, 3);
                numArg(0);
                for (std::size_t i = 1; i < args.size(); ++i) numArg(static_cast<int>(i));
                node->type = ExpressionType::Character;
                // STR() gives at most kMaxStrLength characters; its width says the same.
                std::optional<long long> len =
                    args.size() >= 2 ? constantInt(name, args[1]) : std::optional<long long>(10);
                node->width = len ? widthOf(std::min<long long>(*len, kMaxStrLength)) : -1;
                node->apply = [expression](ValueList v) {
                    const int len =
                        v.size() >= 2
                            ? static_cast<int>(std::clamp<long long>(
                                  wholeArgument(v[1].number, expression, "STR"), 0, kMaxStrLength))
                            : 10;
                    const int dec = v.size() >= 3
                                        ? static_cast<int>(std::clamp<long long>(
                                              wholeArgument(v[2].number, expression, "STR"), 0, 18))
                                        : 0;
                    return textValue(strText(v[0].number, len, dec));
                };
                break;
            }
            case Fn::Val:
                arity(name, args, 1, 1);
                textArg(0);
                node->type = ExpressionType::Number;
                node->apply = [](ValueList v) { return numberValue(valOf(v[0].text)); };
                break;
            case Fn::Dtos:
            case Fn::Dtoc: {
                arity(name, args, 1, fn == Fn::Dtos ? 1 : 2);
                argType(name, args[0], 1, isDateLike(args[0]->type),
                        ZELVO_TRANSLATE_NOOP("xbase", "a date"));
                if (fn == Fn::Dtoc) {
                    auto one = args.size() == 2 ? constantInt(name, args[1]) : std::nullopt;
                    if (!one || *one != 1) {
                        failAt(translate("xbase", "DTOC() is supported only as DTOC(date, 1); other "
                                                  "forms depend on SET DATE"),
                               name);
                    }
                }
                node->type = ExpressionType::Character;
                node->width = 8;
                if (fn == Fn::Dtos) node->role = CallNode::Role::Dtos;
                node->apply = [expression](ValueList v) {
                    if (v[0].julianDay == 0) return textValue(std::string(8, ' '));
                    requireCalendarDay(v[0], expression);
                    return textValue(dateDigits(v[0].julianDay));
                };
                break;
            }
            case Fn::Ttoc: {
                arity(name, args, 1, 2);
                argType(name, args[0], 1, isDateLike(args[0]->type),
                        ZELVO_TRANSLATE_NOOP("xbase", "a datetime"));
                auto one = args.size() == 2 ? constantInt(name, args[1]) : std::nullopt;
                if (!one || *one != 1) {
                    failAt(translate("xbase", "TTOC() is supported only as TTOC(datetime, 1); other "
                                              "forms depend on SET DATE and SET HOURS"),
                           name);
                }
                node->type = ExpressionType::Character;
                node->width = 14;
                node->apply = [expression](ValueList v) {
                    if (v[0].julianDay == 0) return textValue(std::string(14, ' '));
                    requireCalendarDay(v[0], expression);
                    int seconds = (v[0].kind == Value::Kind::DateTime ? v[0].millis : 0) / 1000;
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", (seconds / 3600) % 24,
                                  (seconds / 60) % 60, seconds % 60);
                    return textValue(dateDigits(v[0].julianDay) + buffer);
                };
                break;
            }
            case Fn::Chr:
                arity(name, args, 1, 1);
                numArg(0);
                node->type = ExpressionType::Character;
                node->width = 1;
                node->apply = [expression](ValueList v) {
                    double n = std::trunc(v[0].number);
                    if (!(n >= 0 && n <= 255)) {
                        refuse(expression, fill(translate("xbase", "CHR() of %1 is outside 0 to 255"),
                                                {fixedText(n, 0)}));
                    }
                    return textValue(std::string(1, static_cast<char>(static_cast<int>(n))));
                };
                break;
            case Fn::Space: {
                arity(name, args, 1, 1);
                numArg(0);
                node->type = ExpressionType::Character;
                auto n = constantInt(name, args[0]);
                node->width = n ? widthOf(*n) : -1;
                node->apply = [expression](ValueList v) {
                    return textValue(
                        std::string(checkedLength(wholeArgument(v[0].number, expression, "SPACE"),
                                                  expression, "SPACE()"),
                                    ' '));
                };
                break;
            }
            case Fn::Replicate: {
                arity(name, args, 2, 2);
                textArg(0);
                numArg(1);
                node->type = ExpressionType::Character;
                auto n = constantInt(name, args[1]);
                // Both factors are clamped (a width to the longest text, a count to 2^31), so
                // the product stays inside 64 bits.
                node->width =
                    (n && args[0]->width >= 0) ? widthOf(args[0]->width * std::max(0LL, *n)) : -1;
                node->apply = [expression](ValueList v) {
                    const long long n = wholeArgument(v[1].number, expression, "REPLICATE");
                    const std::size_t piece = v[0].text.size();
                    if (n <= 0 || piece == 0) return textValue(std::string());
                    // A piece may be a memo longer than the longest text: check before multiplying.
                    if (piece > static_cast<std::size_t>(kMaxTextLength) ||
                        n > kMaxTextLength / static_cast<long long>(piece)) {
                        checkedLength(kMaxTextLength + 1, expression, "REPLICATE()");
                    }
                    std::string out;
                    out.reserve(piece * static_cast<std::size_t>(n));
                    for (long long i = 0; i < n; ++i) out += v[0].text;
                    return textValue(out);
                };
                break;
            }
            case Fn::Bintoc: {
                arity(name, args, 1, 2);
                numArg(0);
                int size = 4;
                if (args.size() == 2) {
                    auto s = constantInt(name, args[1]);
                    if (!s || (*s != 1 && *s != 2 && *s != 4)) {
                        failAt(translate("xbase", "BINTOC() is supported with a size of 1, 2 or 4 only"),
                               name);
                    }
                    size = *s;
                }
                node->type = ExpressionType::Character;
                node->width = size;
                node->apply = [size, expression](ValueList v) {
                    double n = std::trunc(v[0].number);
                    double limit = std::ldexp(1.0, size * 8 - 1);
                    if (!(n >= -limit && n < limit)) {
                        refuse(expression, fill(translate("xbase", "%1 does not fit BINTOC() of size %2"),
                                                {fixedText(n, 0), std::to_string(size)}));
                    }
                    auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(n) +
                                                           static_cast<std::int64_t>(limit));
                    std::string out(static_cast<std::size_t>(size), '\0');
                    for (int i = 0; i < size; ++i) {
                        out[static_cast<std::size_t>(i)] =
                            static_cast<char>((bits >> (8 * (size - 1 - i))) & 0xFF);
                    }
                    return textValue(out);
                };
                break;
            }
            case Fn::Int:
            case Fn::Abs:
                arity(name, args, 1, 1);
                numArg(0);
                node->type = ExpressionType::Number;
                if (fn == Fn::Int) {
                    node->apply = [](ValueList v) {
                        return numberValue(std::trunc(v[0].number) + 0.0);
                    };
                } else {
                    node->apply = [](ValueList v) { return numberValue(std::fabs(v[0].number)); };
                }
                break;
            case Fn::Round:
                arity(name, args, 2, 2);
                numArg(0);
                numArg(1);
                node->type = ExpressionType::Number;
                node->apply = [expression](ValueList v) {
                    const int d = static_cast<int>(std::clamp<long long>(
                        wholeArgument(v[1].number, expression, "ROUND"), -18, 18));
                    return numberValue(roundTo(v[0].number, d));
                };
                break;
            case Fn::Year:
            case Fn::Month:
            case Fn::Day:
                arity(name, args, 1, 1);
                argType(name, args[0], 1, isDateLike(args[0]->type),
                        ZELVO_TRANSLATE_NOOP("xbase", "a date"));
                node->type = ExpressionType::Number;
                node->apply = [fn, expression](ValueList v) {
                    if (v[0].julianDay == 0) return numberValue(0);
                    requireCalendarDay(v[0], expression);
                    int y = 0, m = 0, d = 0;
                    dateFromJulianDay(v[0].julianDay, y, m, d);
                    return numberValue(fn == Fn::Year ? y : (fn == Fn::Month ? m : d));
                };
                break;
            case Fn::Iif: {
                arity(name, args, 3, 3);
                argType(name, args[0], 1, args[0]->type == ExpressionType::Logical,
                        ZELVO_TRANSLATE_NOOP("xbase", "logical"));
                if (!sameClass(args[1]->type, args[2]->type)) {
                    failAt(translate("xbase", "the two results of IIF() must have the same type"), name);
                }
                auto iif = std::make_unique<IifNode>();
                iif->type = resultType(args[1]->type, args[2]->type);
                if (isText(iif->type)) {
                    iif->width = (args[1]->width < 0 || args[2]->width < 0)
                                     ? -1
                                     : std::max(args[1]->width, args[2]->width);
                }
                inherit(*iif, {args[0].get(), args[1].get(), args[2].get()});
                iif->nullable = args[1]->nullable || args[2]->nullable;
                iif->condition = std::move(args[0]);
                iif->whenTrue = std::move(args[1]);
                iif->whenFalse = std::move(args[2]);
                return fold(std::move(iif));
            }
            case Fn::Nvl: {
                arity(name, args, 2, 2);
                if (!sameClass(args[0]->type, args[1]->type)) {
                    failAt(translate("xbase", "the two arguments of NVL() must have the same type"), name);
                }
                auto nvl = std::make_unique<NullAwareNode>();
                nvl->type = resultType(args[0]->type, args[1]->type);
                if (isText(nvl->type)) {
                    nvl->width = (args[0]->width < 0 || args[1]->width < 0)
                                     ? -1
                                     : std::max(args[0]->width, args[1]->width);
                }
                inherit(*nvl, {args[0].get(), args[1].get()});
                nvl->nullable = args[1]->nullable;
                nvl->apply = [](ValueList v) { return isNull(v[0]) ? v[1] : v[0]; };
                nvl->args = std::move(args);
                return fold(std::move(nvl));
            }
            case Fn::Empty:
            case Fn::IsNull: {
                arity(name, args, 1, 1);
                auto test = std::make_unique<NullAwareNode>();
                test->type = ExpressionType::Logical;
                inherit(*test, {args[0].get()});
                test->nullable = false;
                if (fn == Fn::Empty) {
                    test->apply = [](ValueList v) { return logicalValue(isEmptyValue(v[0])); };
                } else {
                    test->apply = [](ValueList v) { return logicalValue(isNull(v[0])); };
                }
                test->args = std::move(args);
                return fold(std::move(test));
            }
            case Fn::Deleted: {
                arity(name, args, 0, 0);
                auto deleted = std::make_unique<DeletedNode>();
                deleted->type = ExpressionType::Logical;
                deleted->usesDeleted = true;
                return deleted;
            }
            case Fn::Inlist:
            case Fn::Between: {
                if (fn == Fn::Inlist) {
                    arity(name, args, 2, 255);
                } else {
                    arity(name, args, 3, 3);
                }
                for (std::size_t i = 1; i < args.size(); ++i) {
                    if (!sameClass(args[0]->type, args[i]->type)) {
                        failAt(fill(translate("xbase", "the arguments of %1() must have the same type"),
                                    {name.text}),
                               name);
                    }
                }
                node->type = ExpressionType::Logical;
                bool between = fn == Fn::Between;
                node->apply = [between](ValueList v) {
                    auto cmp = [](const Value& a, const Value& b) {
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
                    };
                    if (between) return logicalValue(cmp(v[0], v[1]) >= 0 && cmp(v[0], v[2]) <= 0);
                    for (std::size_t i = 1; i < v.size(); ++i) {
                        if (cmp(v[0], v[i]) == 0) return logicalValue(true);
                    }
                    return logicalValue(false);
                };
                break;
            }
        }
        std::vector<const Node*> raw;
        for (const auto& a : args) raw.push_back(a.get());
        inherit(*node, raw);
        node->args = std::move(args);
        return fold(std::move(node));
    }

    static bool sameClass(ExpressionType a, ExpressionType b) {
        return (isText(a) && isText(b)) || (isNumeric(a) && isNumeric(b)) ||
               (isDateLike(a) && a == b) || (a == ExpressionType::Logical && b == a);
    }
    static ExpressionType resultType(ExpressionType a, ExpressionType b) {
        if (a == b) return a;
        if (isNumeric(a)) return ExpressionType::Number;
        return a;
    }

    std::vector<Token> tokens_;
    const std::vector<FieldDescriptor>& fields_;
    std::string expression_;
    Expression::Use use_;
    const CodePage* page_;
    std::size_t index_ = 0;
};

}  // namespace

Expression::Expression(std::string_view text, const std::vector<FieldDescriptor>& fields, Use use,
                       const CodePage& page)
    : text_(text) {
    Lexer lexer(text, text_);
    Parser parser(lexer.run(), fields, text_, use, page);
    root_ = parser.run();
}

Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

ExpressionType Expression::type() const {
    return root_->type;
}

int Expression::width() const {
    return isText(root_->type) ? root_->width : 0;
}

bool Expression::nullable() const {
    return root_->nullable;
}

bool Expression::usesDeleted() const {
    return root_->usesDeleted;
}

namespace {

bool collectJoinedParts(const Node* node, std::vector<Expression::JoinedPart>& parts) {
    if (const auto* field = dynamic_cast<const FieldNode*>(node)) {
        if (field->padTo != 0) return false;
        parts.push_back({field->index, false});
        return true;
    }
    const auto* call = dynamic_cast<const CallNode*>(node);
    if (call == nullptr) return false;
    if (call->role == CallNode::Role::Dtos && call->args.size() == 1) {
        const auto* field = dynamic_cast<const FieldNode*>(call->args[0].get());
        if (field == nullptr || field->padTo != 0) return false;
        parts.push_back({field->index, true});
        return true;
    }
    return call->role == CallNode::Role::Join && call->args.size() == 2 &&
           collectJoinedParts(call->args[0].get(), parts) &&
           collectJoinedParts(call->args[1].get(), parts);
}

}  // namespace

std::vector<Expression::JoinedPart> Expression::joinedParts() const {
    std::vector<JoinedPart> parts;
    if (!collectJoinedParts(root_.get(), parts)) parts.clear();
    return parts;
}

Value Expression::evaluate(const RecordSource& record) const {
    return root_->eval(record);
}

bool Expression::test(const RecordSource& record) const {
    Value v = root_->eval(record);
    return v.kind == Value::Kind::Logical && v.logical;
}

void Expression::requireLogical() const {
    if (root_->type != ExpressionType::Logical) {
        throw Error(fill(translate("xbase", "Expression \"%1\" gives a %2, but a condition must be "
                                            "logical (true or false)."),
                         {text_, typeName(root_->type)}));
    }
}

}  // namespace zelvo::xbase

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
#include "xbase/expression_functions.h"
#include "xbase/expression_lexer.h"
#include "xbase/expression_nodes.h"

namespace zelvo::xbase {

namespace expression_detail {

[[noreturn]] void refuse(const std::string& expression, const std::string& what) {
    throw Error(fill(translate("xbase", "Expression \"%1\": %2."), {expression, what}));
}

[[noreturn]] void refuseAt(const std::string& expression, const std::string& what,
                           std::size_t position) {
    throw Error(fill(translate("xbase", "Expression \"%1\": %2 at position %3."),
                     {expression, what, std::to_string(position + 1)}));
}

long long wholeArgument(double x, const std::string& expression, const char* function) {
    if (std::isnan(x)) {
        refuse(expression,
               fill(translate("xbase", "an argument of %1() is not a number"), {function}));
    }
    return static_cast<long long>(std::clamp(std::trunc(x), -kCountLimit, kCountLimit));
}

int widthOf(long long width) {
    if (width > kMaxTextLength) return -1;
    return static_cast<int>(std::max(0LL, width));
}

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

std::string rtrim(const std::string& s) {
    std::size_t end = s.size();
    while (end > 0 && s[end - 1] == ' ') --end;
    return s.substr(0, end);
}

int compareInexact(const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < b.size(); ++i) {
        auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

double dateTimeNumber(const Value& v) {
    return static_cast<double>(v.julianDay) + static_cast<double>(v.millis) / 86400000.0;
}

}  // namespace expression_detail

namespace {

using namespace expression_detail;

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

// ---- nodes -------------------------------------------------------------------------------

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

struct CompareNode : Node {
    Tok op = Tok::Equal;  // a comparison: Equal to GreaterEqual, or Dollar ($)
    NodePtr left, right;
    Value eval(const RecordSource& record) const override {
        Value a = left->eval(record);
        Value b = right->eval(record);
        if (isNull(a) || isNull(b)) return nullValue();
        if (op == Tok::Dollar) {
            return logicalValue(contains(b.text, a.text));
        }
        int c = 0;
        switch (a.kind) {
            case Value::Kind::Character:
                c = op == Tok::ExactEqual ? compareExact(a.text, b.text)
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
            case Tok::Equal:
            case Tok::ExactEqual:
                return logicalValue(c == 0);
            case Tok::NotEqual:
                return logicalValue(c != 0);
            case Tok::Less:
                return logicalValue(c < 0);
            case Tok::Greater:
                return logicalValue(c > 0);
            case Tok::LessEqual:
                return logicalValue(c <= 0);
            case Tok::GreaterEqual:
                return logicalValue(c >= 0);
            default:
                break;
        }
        return nullValue();
    }
};

// ---- parser ------------------------------------------------------------------------------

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

    [[noreturn]] void fail(const std::string& what) const { refuse(expression_, what); }
    [[noreturn]] void failAt(const std::string& what, const Token& at) const {
        refuseAt(expression_, what, at.position);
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
        const Tok op = peek().kind;
        switch (op) {
            case Tok::Equal:
            case Tok::ExactEqual:
            case Tok::NotEqual:
            case Tok::Less:
            case Tok::Greater:
            case Tok::LessEqual:
            case Tok::GreaterEqual:
            case Tok::Dollar:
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
             (op == Tok::Equal || op == Tok::NotEqual || op == Tok::ExactEqual));
        if (op == Tok::Dollar) comparable = isText(left->type) && isText(right->type);
        if (!comparable) {
            failAt(fill(translate("xbase", "cannot compare a %1 with a %2"),
                        {typeName(left->type), typeName(right->type)}),
                   opToken);
        }
        if (use_ == Expression::Use::Filter && isText(right->type) && right->constant &&
            (op == Tok::Equal || op == Tok::NotEqual)) {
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

    const FunctionDefinition& function(const Token& name) const {
        const std::span<const FunctionDefinition> table = functionTable();
        for (const FunctionDefinition& f : table) {
            if (name.text == f.name) return f;
        }
        if (name.text.size() >= 4) {
            const FunctionDefinition* match = nullptr;
            for (const FunctionDefinition& f : table) {
                if (std::string_view(f.name).substr(0, name.text.size()) == name.text) {
                    if (match != nullptr)
                        failAt(fill(translate("xbase", "'%1' is an ambiguous function name"),
                                    {name.text}),
                               name);
                    match = &f;
                }
            }
            if (match != nullptr) return *match;
        }
        failAt(fill(translate("xbase", "the function %1() is not supported"), {name.text}), name);
    }

    NodePtr call(const Token& name) {
        const FunctionDefinition& definition = function(name);
        std::vector<NodePtr> args;
        if (!accept(Tok::RParen)) {
            do {
                args.push_back(parseOr());
            } while (accept(Tok::Comma));
            expect(Tok::RParen, ZELVO_TRANSLATE_NOOP("xbase", "')' or ','"));
        }
        return build(definition, name, std::move(args));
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
    static bool fits(ArgKind kind, ExpressionType type) {
        switch (kind) {
            case ArgKind::Any:
                return true;
            case ArgKind::Text:
                return isText(type);
            case ArgKind::Number:
                return isNumeric(type);
            case ArgKind::Date:
            case ArgKind::DateTime:
                return isDateLike(type);
            case ArgKind::Logical:
                return type == ExpressionType::Logical;
        }
        return false;
    }

    static const char* wanted(ArgKind kind) {
        switch (kind) {
            case ArgKind::Text:
                return ZELVO_TRANSLATE_NOOP("xbase", "a text");
            case ArgKind::Number:
                return ZELVO_TRANSLATE_NOOP("xbase", "a number");
            case ArgKind::Date:
                return ZELVO_TRANSLATE_NOOP("xbase", "a date");
            case ArgKind::DateTime:
                return ZELVO_TRANSLATE_NOOP("xbase", "a datetime");
            case ArgKind::Logical:
                return ZELVO_TRANSLATE_NOOP("xbase", "logical");
            case ArgKind::Any:
                break;
        }
        return "";
    }

    static ExpressionType resultType(const FunctionDefinition& definition,
                                     const std::vector<NodePtr>& args) {
        switch (definition.result) {
            case ResultKind::Text:
                return ExpressionType::Character;
            case ResultKind::Number:
                return ExpressionType::Number;
            case ResultKind::Logical:
                return ExpressionType::Logical;
            case ResultKind::Common:
                break;
        }
        return commonType(args[args.size() - 2]->type, args.back()->type);
    }

    // A call checked against its row in the table of functions: the number and kinds of the
    // arguments, then what the row's shape routine checks.
    NodePtr build(const FunctionDefinition& definition, const Token& name,
                  std::vector<NodePtr> args) {
        arity(name, args, definition.minArgs, definition.maxArgs);
        for (std::size_t i = 0; i < args.size(); ++i) {
            const ArgKind kind = definition.kinds[std::min<std::size_t>(i, 2)];
            argType(name, args[i], static_cast<int>(i) + 1, fits(kind, args[i]->type),
                    wanted(kind));
        }
        const FunctionCall call{name.text, name.position, args, expression_};
        const int width = definition.shape != nullptr ? definition.shape(call) : 0;
        const ExpressionType type = resultType(definition, args);
        switch (definition.evaluation) {
            case Evaluation::Record: {
                auto deleted = std::make_unique<DeletedNode>();
                deleted->type = ExpressionType::Logical;
                deleted->usesDeleted = true;
                return deleted;
            }
            case Evaluation::Branches:
                return branches(type, width, std::move(args));
            case Evaluation::Strict:
            case Evaluation::SeesNull:
                break;
        }
        std::unique_ptr<ArgumentsNode> node;
        if (definition.evaluation == Evaluation::Strict) {
            auto strict = std::make_unique<CallNode>();
            strict->role = definition.role;
            node = std::move(strict);
        } else {
            node = std::make_unique<NullAwareNode>();
        }
        node->type = type;
        node->width = width;
        std::vector<const Node*> raw;
        for (const auto& a : args) raw.push_back(a.get());
        inherit(*node, raw);
        if (definition.evaluation == Evaluation::SeesNull) {
            node->nullable = definition.result == ResultKind::Common && args.back()->nullable;
        }
        node->apply = [apply = definition.apply, site = CallSite{expression_, page_}](ValueList v) {
            return apply(site, v);
        };
        node->args = std::move(args);
        return fold(std::move(node));
    }

    // IIF(): the condition, then the branch it picks.
    NodePtr branches(ExpressionType type, int width, std::vector<NodePtr> args) {
        auto iif = std::make_unique<IifNode>();
        iif->type = type;
        iif->width = width;
        inherit(*iif, {args[0].get(), args[1].get(), args[2].get()});
        iif->nullable = args[1]->nullable || args[2]->nullable;
        iif->condition = std::move(args[0]);
        iif->whenTrue = std::move(args[1]);
        iif->whenFalse = std::move(args[2]);
        return fold(std::move(iif));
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
    Parser parser(tokenize(text, text_), fields, text_, use, page);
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

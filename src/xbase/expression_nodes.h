// The inside of a parsed expression, shared by the parser (expression.cpp) and the table of
// functions (expression_functions.cpp): the nodes, the values they give, and the limits and
// refusals both apply the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "xbase/expression.h"
#include "xbase/field.h"

namespace zelvo::xbase::expression_detail {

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

using NodePtr = std::unique_ptr<Node>;
using ValueList = std::span<const Value>;

inline bool isText(ExpressionType t) {
    return t == ExpressionType::Character;
}
inline bool isNumeric(ExpressionType t) {
    return t == ExpressionType::Number || t == ExpressionType::Integer ||
           t == ExpressionType::Currency;
}
inline bool isDateLike(ExpressionType t) {
    return t == ExpressionType::Date || t == ExpressionType::DateTime;
}

inline Value nullValue() {
    return Value{};
}

inline Value textValue(std::string text) {
    Value v;
    v.kind = Value::Kind::Character;
    v.text = std::move(text);
    return v;
}

inline Value numberValue(double n) {
    Value v;
    v.kind = Value::Kind::Number;
    v.number = n;
    return v;
}

inline Value logicalValue(bool b) {
    Value v;
    v.kind = Value::Kind::Logical;
    v.logical = b;
    return v;
}

inline Value dateValue(std::int32_t jdn) {
    Value v;
    v.kind = Value::Kind::Date;
    v.julianDay = jdn;
    return v;
}

inline bool isNull(const Value& v) {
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

// Throws the run-time refusal "Expression "<expression>": <what>."
[[noreturn]] void refuse(const std::string& expression, const std::string& what);

// Throws a refusal that points at a place in the expression (1-based in the message).
[[noreturn]] void refuseAt(const std::string& expression, const std::string& what,
                           std::size_t position);

// A whole-number argument of `function` (a count, position or length): the fraction dropped as
// FoxPro does, the magnitude clamped. Not-a-number (infinity minus infinity and the like) has no
// whole value and is refused.
long long wholeArgument(double x, const std::string& expression, const char* function);

// The width of a character result computed in 64 bits: never below 0, and -1 ("cannot be known")
// when it is beyond the longest text, since such a result is refused whenever it is computed.
int widthOf(long long width);

// Refuses a text result longer than FoxPro can hold, before it is built. `what` is an English
// text marked for translation.
std::size_t checkedLength(long long length, const std::string& expression, const char* what);

std::string rtrim(const std::string& s);

// Compares a with b over b's length, a padded with blanks (SET EXACT OFF).
int compareInexact(const std::string& a, const std::string& b);

// A date or datetime as days and the fraction of a day.
double dateTimeNumber(const Value& v);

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

// A node whose arguments are evaluated before `apply` sees them. Most calls have few arguments:
// they stay on the stack (this runs for every key).
struct ArgumentsNode : Node {
    std::vector<NodePtr> args;
    std::function<Value(ValueList)> apply;

  protected:
    static constexpr std::size_t kFewArguments = 3;

    // Evaluates the arguments and gives `use` of them; NULL at the first NULL argument when
    // `stopAtNull`.
    template <typename Use>
    Value withArguments(const RecordSource& record, bool stopAtNull, const Use& use) const {
        std::array<Value, kFewArguments> few;
        std::vector<Value> many;
        Value* values = few.data();
        if (args.size() > few.size()) {
            many.resize(args.size());
            values = many.data();
        }
        for (std::size_t i = 0; i < args.size(); ++i) {
            values[i] = args[i]->eval(record);
            if (stopAtNull && isNull(values[i])) return nullValue();
        }
        return use(ValueList(values, args.size()));
    }
};

// A function of evaluated arguments, NULL in gives NULL out.
struct CallNode : ArgumentsNode {
    // What a key can be read as without evaluating: texts joined with +, DTOS().
    enum class Role { Other, Join, Dtos };
    Role role = Role::Other;
    Value eval(const RecordSource& record) const override {
        return withArguments(record, true, apply);
    }
};

// Functions that look at NULL themselves (ISNULL, NVL, EMPTY).
struct NullAwareNode : ArgumentsNode {
    Value eval(const RecordSource& record) const override {
        return withArguments(record, false, apply);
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

}  // namespace zelvo::xbase::expression_detail

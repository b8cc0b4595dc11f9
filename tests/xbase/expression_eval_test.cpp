// The FoxPro expression language: values, types, widths and errors, as tables of cases.
#include <gtest/gtest.h>

#include "cdx_test_support.h"
#include "xbase/expression.h"

namespace zelvo::xbase {
namespace {

using testing::date;
using testing::fieldOf;
using testing::logical;
using testing::null;
using testing::number;
using testing::text;
using testing::ValueRecord;

std::vector<FieldDescriptor> fields() {
    return {fieldOf("NAME", 'C', 10),         fieldOf("ST_SINC", 'C', 1),
            fieldOf("QTY", 'N', 8, 2),        fieldOf("CODE", 'I', 4),
            fieldOf("BORN", 'D', 8),          fieldOf("OK", 'L', 1),
            fieldOf("NOTE", 'C', 5, 0, true), fieldOf("PRICE", 'Y', 8, 4),
            fieldOf("STAMP", 'T', 8),         fieldOf("SHIPPEDDAT", 'D', 8)};
}

Value stamp(int y, int m, int d, int hh, int mi, int ss) {
    Value v = date(y, m, d);
    v.kind = Value::Kind::DateTime;
    v.millis = ((hh * 60 + mi) * 60 + ss) * 1000;
    return v;
}

// A record: NAME, ST_SINC, QTY, CODE, BORN, OK, NOTE, PRICE, STAMP, SHIPPEDDAT.
struct Row {
    std::string name = "ABC       ";
    std::string sinc = " ";
    double qty = 12.5;
    double code = 123;
    Value born = date(2024, 1, 31);
    bool ok = true;
    Value note = text("hello");
    bool deleted = false;
};

ValueRecord recordOf(const std::vector<FieldDescriptor>& f, const Row& r) {
    return ValueRecord(
        &f,
        {text(r.name), text(r.sinc), number(r.qty), number(r.code), r.born, logical(r.ok), r.note,
         number(32.38), stamp(2024, 1, 31, 13, 5, 9), date(1996, 7, 4)},
        7, r.deleted);
}

Row with(std::function<void(Row&)> change) {
    Row r;
    change(r);
    return r;
}

// ---- conditions ----------------------------------------------------------------------------

struct ConditionCase {
    const char* expression;
    Row row;
    bool expected;
};

class Conditions : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(Conditions, HoldOrNot) {
    const ConditionCase& c = GetParam();
    auto f = fields();
    Expression e(c.expression, f);
    e.requireLogical();
    EXPECT_EQ(e.test(recordOf(f, c.row)), c.expected) << c.expression;
}

Row sinc(const char* s) {
    return with([&](Row& r) { r.sinc = s; });
}

INSTANTIATE_TEST_SUITE_P(
    Filters, Conditions,
    ::testing::Values(
        // The three filters of the synchroniser.
        ConditionCase{"ST_SINC = ' '", sinc(" "), true},
        ConditionCase{"ST_SINC = ' '", sinc("T"), false},
        ConditionCase{"ST_SINC = 'T'", sinc("T"), true},
        ConditionCase{"ST_SINC = 'T'", sinc(" "), false},
        ConditionCase{"ST_SINC <> 'S' and ST_SINC <> 'A'", sinc(" "), true},
        ConditionCase{"ST_SINC <> 'S' and ST_SINC <> 'A'", sinc("T"), true},
        ConditionCase{"ST_SINC <> 'S' and ST_SINC <> 'A'", sinc("X"), true},
        ConditionCase{"ST_SINC <> 'S' and ST_SINC <> 'A'", sinc("S"), false},
        ConditionCase{"ST_SINC <> 'S' and ST_SINC <> 'A'", sinc("A"), false},
        // Their ordinary neighbours.
        ConditionCase{"st_sinc = \"T\"", sinc("T"), true},
        ConditionCase{"St_Sinc = [T]", sinc("T"), true},
        ConditionCase{"ST_SINC # 'S'", sinc("S"), false},
        ConditionCase{"ST_SINC != 'S'", sinc("T"), true},
        ConditionCase{"ST_SINC == 'S'", sinc("S"), true},
        ConditionCase{"NOT ST_SINC = 'S'", sinc("S"), false},
        ConditionCase{"!ST_SINC = 'S'", sinc("T"), true},
        ConditionCase{".NOT. ST_SINC = 'S'", sinc("T"), true},
        ConditionCase{"ST_SINC = 'S' .OR. ST_SINC = 'A'", sinc("A"), true},
        ConditionCase{"(ST_SINC = 'S' or ST_SINC = 'A') and qty > 10", sinc("A"), true},
        ConditionCase{"ST_SINC = 'S' or ST_SINC = 'A' and qty > 100", sinc("S"), true},
        ConditionCase{"(ST_SINC = 'S' or ST_SINC = 'A') and qty > 100", sinc("S"), false},
        // SET EXACT OFF: compared over the right-hand text, the left padded with blanks.
        ConditionCase{"name = 'AB'", Row{}, true}, ConditionCase{"name = 'ABD'", Row{}, false},
        ConditionCase{"'AB' = 'ABC'", Row{}, false}, ConditionCase{"'ABC' = 'AB'", Row{}, true},
        ConditionCase{"'A' = 'A '", Row{}, true}, ConditionCase{"name == 'ABC'", Row{}, true},
        ConditionCase{"name == 'AB'", Row{}, false}, ConditionCase{"name <> 'AB'", Row{}, false},
        ConditionCase{"name > 'AB'", Row{}, false}, ConditionCase{"name >= 'AB'", Row{}, true},
        ConditionCase{"name < 'ABD'", Row{}, true}, ConditionCase{"'BC' $ name", Row{}, true},
        ConditionCase{"'Z' $ name", Row{}, false},
        // Other types.
        ConditionCase{"qty > 12 .AND. qty <= 12.5", Row{}, true},
        ConditionCase{"code = 123", Row{}, true},
        ConditionCase{"born > {^2024-01-30}", Row{}, true},
        ConditionCase{"born = {}", Row{}, false},
        ConditionCase{"EMPTY(born)", with([](Row& r) { r.born = date(0, 0, 0); }), true},
        ConditionCase{"ok", Row{}, true}, ConditionCase{"ok = .F.", Row{}, false},
        ConditionCase{"!DELETED()", with([](Row& r) { r.deleted = true; }), false},
        ConditionCase{".NOT.DELETED()", Row{}, true},
        ConditionCase{"EMPTY(name)", with([](Row& r) { r.name = "  \t "; }), true},
        ConditionCase{"EMPTY(qty)", with([](Row& r) { r.qty = 0; }), true},
        ConditionCase{"INLIST(st_sinc, 'S', 'A')", sinc("A"), true},
        ConditionCase{"BETWEEN(qty, 1, 12.5)", Row{}, true},
        ConditionCase{"BETWEEN(qty, 13, 20)", Row{}, false},
        // NULL: comparisons are NULL, which a condition counts as false; AND/OR decide when they
        // can.
        ConditionCase{"note = 'A'", with([](Row& r) { r.note = null(); }), false},
        ConditionCase{"note <> 'A'", with([](Row& r) { r.note = null(); }), false},
        ConditionCase{"ISNULL(note)", with([](Row& r) { r.note = null(); }), true},
        ConditionCase{"note = 'A' OR .T.", with([](Row& r) { r.note = null(); }), true},
        ConditionCase{"NOT (note = 'A' AND .F.)", with([](Row& r) { r.note = null(); }), true},
        ConditionCase{"EMPTY(note)", with([](Row& r) { r.note = null(); }), false},
        // A DBC long field name resolves to its 10-character field.
        ConditionCase{"shippeddate = {^1996-07-04}", Row{}, true}));

// ---- values --------------------------------------------------------------------------------

struct ValueCase {
    const char* expression;
    Row row;
    Value expected;
};

class Values : public ::testing::TestWithParam<ValueCase> {};

std::string show(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null:
            return ".NULL.";
        case Value::Kind::Character:
            return "'" + v.text + "'";
        case Value::Kind::Number:
            return std::to_string(v.number);
        case Value::Kind::Date:
            return "date " + std::to_string(v.julianDay);
        case Value::Kind::DateTime:
            return "datetime " + std::to_string(v.julianDay) + "+" + std::to_string(v.millis);
        case Value::Kind::Logical:
            return v.logical ? ".T." : ".F.";
    }
    return "?";
}

TEST_P(Values, Evaluate) {
    const ValueCase& c = GetParam();
    auto f = fields();
    Expression e(c.expression, f, Expression::Use::Index);
    Value v = e.evaluate(recordOf(f, c.row));
    EXPECT_EQ(show(v), show(c.expected)) << c.expression;
}

INSTANTIATE_TEST_SUITE_P(
    Functions, Values,
    ::testing::Values(
        ValueCase{"UPPER(name)", with([](Row& r) { r.name = "jo\xe3o \xe7\xe9x "; }),
                  text("JO\xC3O \xC7\xC9X ")},
        ValueCase{"UPPER('jo\xe3o')", Row{}, text("JO\xC3O")},
        ValueCase{"LOWER('\xC0\xC9Z\xD7')", Row{}, text("\xE0\xE9z\xD7")},
        // A capital stays itself under UPPER, a small letter under LOWER: S, OE, Z with caron
        // and Y with diaeresis included.
        ValueCase{"UPPER('\x8A\x8C\x8E\x9F')", Row{}, text("\x8A\x8C\x8E\x9F")},
        ValueCase{"LOWER('\x9A\x9C\x9E\xFF')", Row{}, text("\x9A\x9C\x9E\xFF")},
        ValueCase{"DTOS(born)", Row{}, text("20240131")},
        ValueCase{"DTOS(born)", with([](Row& r) { r.born = date(0, 0, 0); }), text("        ")},
        ValueCase{"DTOC(born, 1)", Row{}, text("20240131")},
        ValueCase{"TTOC(stamp, 1)", Row{}, text("20240131130509")},
        ValueCase{"STR(code)", Row{}, text("       123")},
        ValueCase{"STR(qty, 8, 2)", Row{}, text("   12.50")},
        ValueCase{"STR(2.5)", Row{}, text("         3")},
        ValueCase{"STR(-5.5, 4)", Row{}, text("  -6")},
        ValueCase{"STR(-0.4, 3)", Row{}, text("  0")},
        ValueCase{"STR(123456, 3)", Row{}, text("***")},
        ValueCase{"STR(123.456, 5, 2)", Row{}, text("123.5")},
        ValueCase{"STR(3.14159, 4, 2)", Row{}, text("3.14")},
        ValueCase{"SUBSTR(name, 2, 3)", Row{}, text("BC ")},
        ValueCase{"SUBSTR(name, 9)", Row{}, text("  ")},
        ValueCase{"SUBSTR(name, 20, 2)", Row{}, text("")},
        ValueCase{"SUBS(name, 1, 2)", Row{}, text("AB")},
        ValueCase{"LEFT(name, 2)", Row{}, text("AB")}, ValueCase{"LEFT(name, 0)", Row{}, text("")},
        ValueCase{"RIGHT(name, 3)", Row{}, text("   ")},
        ValueCase{"RIGHT('abc', 5)", Row{}, text("abc")},
        ValueCase{"ALLTRIM('  a b  ')", Row{}, text("a b")},
        ValueCase{"ALLT(name)", Row{}, text("ABC")}, ValueCase{"LTRIM('  a ')", Row{}, text("a ")},
        ValueCase{"RTRIM('  a ')", Row{}, text("  a")},
        ValueCase{"TRIM(name) + '|'", Row{}, text("ABC|")},
        ValueCase{"name + st_sinc", Row{}, text("ABC        ")},
        ValueCase{"'AB  ' - 'CD'", Row{}, text("ABCD  ")},
        ValueCase{"PADL('ab', 4, '*')", Row{}, text("**ab")},
        ValueCase{"PADR('ab', 4)", Row{}, text("ab  ")},
        ValueCase{"PADC('ab', 5)", Row{}, text(" ab  ")},
        ValueCase{"PADL('abcdef', 3)", Row{}, text("abc")},
        ValueCase{"REPLICATE('ab', 3)", Row{}, text("ababab")},
        ValueCase{"SPACE(3)", Row{}, text("   ")}, ValueCase{"CHR(65)", Row{}, text("A")},
        ValueCase{"BINTOC(code)", Row{}, text(std::string("\x80\x00\x00\x7B", 4))},
        ValueCase{"BINTOC(-1, 2)", Row{}, text(std::string("\x7F\xFF", 2))},
        ValueCase{"VAL('  12.5abc')", Row{}, number(12.5)}, ValueCase{"VAL('')", Row{}, number(0)},
        ValueCase{"VAL('-3')", Row{}, number(-3)}, ValueCase{"VAL('1e3')", Row{}, number(1000)},
        ValueCase{"qty * 2 + 1", Row{}, number(26)}, ValueCase{"10 % 3", Row{}, number(1)},
        ValueCase{"-7 % 3", Row{}, number(2)}, ValueCase{"2 ** 3", Row{}, number(8)},
        ValueCase{"2 ^ 3 * 2", Row{}, number(16)}, ValueCase{"-qty + 1", Row{}, number(-11.5)},
        ValueCase{"INT(-3.7)", Row{}, number(-3)}, ValueCase{"ROUND(2.5, 0)", Row{}, number(3)},
        ValueCase{"ROUND(-2.5, 0)", Row{}, number(-3)}, ValueCase{"ABS(-2)", Row{}, number(2)},
        ValueCase{"YEAR(born)", Row{}, number(2024)},
        ValueCase{"MONTH(born) * 100 + DAY(born)", Row{}, number(131)},
        ValueCase{"born + 1", Row{}, date(2024, 2, 1)},
        ValueCase{"born - {^2024-01-01}", Row{}, number(30)},
        ValueCase{"IIF(ok, 'Y', 'N')", Row{}, text("Y")},
        ValueCase{"IIF(ok, 'Y', 'N')", with([](Row& r) { r.ok = false; }), text("N")},
        ValueCase{"NVL(note, 'none ')", with([](Row& r) { r.note = null(); }), text("none ")},
        ValueCase{"UPPER(note)", with([](Row& r) { r.note = null(); }), null()},
        ValueCase{"note + name", with([](Row& r) { r.note = null(); }), null()},
        ValueCase{"shippeddate", Row{}, date(1996, 7, 4)}));

// ---- types and widths ------------------------------------------------------------------------

struct ShapeCase {
    const char* expression;
    ExpressionType type;
    int width;
    bool nullable;
};

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, TypeWidthAndNullability) {
    const ShapeCase& c = GetParam();
    auto f = fields();
    Expression e(c.expression, f, Expression::Use::Index);
    EXPECT_EQ(static_cast<int>(e.type()), static_cast<int>(c.type)) << c.expression;
    EXPECT_EQ(e.width(), c.width) << c.expression;
    EXPECT_EQ(e.nullable(), c.nullable) << c.expression;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Shapes,
    ::testing::Values(ShapeCase{"name", ExpressionType::Character, 10, false},
                      ShapeCase{"UPPER(name)", ExpressionType::Character, 10, false},
                      ShapeCase{"ALLTRIM(UPPER(name))", ExpressionType::Character, 10, false},
                      ShapeCase{"STR(code)", ExpressionType::Character, 10, false},
                      ShapeCase{"STR(code, 5)", ExpressionType::Character, 5, false},
                      ShapeCase{"STR(code) + STR(qty)", ExpressionType::Character, 20, false},
                      ShapeCase{"DTOS(born) + name", ExpressionType::Character, 18, false},
                      ShapeCase{"LEFT(name, 3)", ExpressionType::Character, 3, false},
                      ShapeCase{"LEFT(name, 30)", ExpressionType::Character, 10, false},
                      ShapeCase{"SUBSTR(name, 3)", ExpressionType::Character, 8, false},
                      ShapeCase{"SUBSTR(name, 3, 4)", ExpressionType::Character, 4, false},
                      ShapeCase{"PADR(name, 20)", ExpressionType::Character, 20, false},
                      ShapeCase{"IIF(ok, name, 'x')", ExpressionType::Character, 10, false},
                      ShapeCase{"LEFT(name, code)", ExpressionType::Character, -1, false},
                      ShapeCase{"TTOC(stamp, 1)", ExpressionType::Character, 14, false},
                      ShapeCase{"BINTOC(code)", ExpressionType::Character, 4, false},
                      ShapeCase{"note", ExpressionType::Character, 5, true},
                      ShapeCase{"UPPER(note) + name", ExpressionType::Character, 15, true},
                      ShapeCase{"NVL(note, 'none ')", ExpressionType::Character, 5, false},
                      ShapeCase{"code", ExpressionType::Integer, 0, false},
                      ShapeCase{"code + 1", ExpressionType::Number, 0, false},
                      ShapeCase{"price", ExpressionType::Currency, 0, false},
                      ShapeCase{"stamp", ExpressionType::DateTime, 0, false},
                      ShapeCase{"born", ExpressionType::Date, 0, false},
                      ShapeCase{"ok", ExpressionType::Logical, 0, false}));

// ---- errors ---------------------------------------------------------------------------------

struct ErrorCase {
    const char* expression;
    Expression::Use use;
    const char* messagePart;
};

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, NameTheExpressionAndTheProblem) {
    const ErrorCase& c = GetParam();
    auto f = fields();
    try {
        Expression e(c.expression, f, c.use);
        e.requireLogical();
        e.evaluate(recordOf(f, Row{}));
        ADD_FAILURE() << c.expression << " was accepted";
    } catch (const Error& e) {
        std::string message = e.what();
        EXPECT_NE(message.find(std::string("\"") + c.expression + "\""), std::string::npos)
            << message;
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    }
}

constexpr auto F = Expression::Use::Filter;
constexpr auto I = Expression::Use::Index;

INSTANTIATE_TEST_SUITE_P(
    Refusals, Errors,
    ::testing::Values(
        ErrorCase{"FOO = 1", F, "no field named 'FOO'"},
        ErrorCase{"MYUDF(name) = 'A'", I, "the function MYUDF() is not supported"},
        ErrorCase{"name + 1 = 'A'", F, "cannot add a number to a text"},
        ErrorCase{"ST_SINC = ''", F, "empty text"}, ErrorCase{"ST_SINC <> ''", F, "empty text"},
        ErrorCase{"DTOC(born) = 'x'", I, "DTOC(date, 1)"},
        ErrorCase{"other.name = 'A'", F, "another table"},
        ErrorCase{"b->name = 'A'", F, "another table"},
        ErrorCase{"name = 'abc", F, "a text that is not closed"},
        ErrorCase{"name = ", F, "expected a value"}, ErrorCase{"(name = 'A'", F, "expected ')'"},
        ErrorCase{"name name", F, "unexpected 'NAME'"},
        ErrorCase{"SUBSTR(name) = 'A'", F, "takes 2 to 3 arguments"},
        ErrorCase{"born = {01/02/2024}", F, "strict date form"},
        ErrorCase{"born = {^2024-02-30}", F, "not a valid"},
        ErrorCase{"NOT name", F, "NOT needs a logical value"},
        ErrorCase{"qty AND .T.", F, "AND needs logical values"},
        ErrorCase{"name", F, "must be logical"}, ErrorCase{"1/0 > 1", F, "division by zero"},
        // Small s, oe, z with caron and y with diaeresis have no confirmed capital in FoxPro,
        // nor their capitals a small letter.
        ErrorCase{"UPPER('\x9A') = 'A'", I, "known to match"},
        ErrorCase{"UPPER('\xFF') = 'A'", I, "known to match"},
        ErrorCase{"LOWER('\x8E') = 'A'", I, "known to match"},
        ErrorCase{"LOWER('\x9F') = 'A'", I, "known to match"},
        ErrorCase{"BINTOC(code, 8) = 'A'", I, "size of 1, 2 or 4"},
        ErrorCase{"STR(name) = 'A'", F, "argument 1 of STR() must be a number"},
        ErrorCase{"name = 1", F, "cannot compare a text with a number"},
        ErrorCase{"name = .NULL.", F, ".NULL."}, ErrorCase{"name @ 'A'", F, "the character '@'"},
        ErrorCase{"IIF(ok, 'A', 1) = 'A'", F, "same type"}));

// Index expressions follow FoxPro exactly, even where a filter refuses.
TEST(IndexUse, EmptyTextComparisonHoldsForEveryRecord) {
    auto f = fields();
    Expression e("ST_SINC = ''", f, Expression::Use::Index);
    EXPECT_TRUE(e.test(recordOf(f, sinc("S"))));
    EXPECT_TRUE(e.test(recordOf(f, sinc(" "))));
}

}  // namespace
}  // namespace zelvo::xbase

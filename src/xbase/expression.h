// FoxPro expressions over one record: index keys, index FOR conditions and table filters.
//
// The language is the part of FoxPro that index expressions and simple filters use:
//   field names (any case; a long database-container name is matched by its first 10 letters),
//   'text', "text", [text], numbers, .T., .F., .NULL., {} and {^yyyy-mm-dd},
//   + - * / % ** ^, = == <> # != < > <= >= $, NOT ! .NOT., AND .AND., OR .OR., ( ),
//   and the functions UPPER LOWER LEFT RIGHT SUBSTR TRIM RTRIM LTRIM ALLTRIM PADL PADR PADC
//   STR VAL DTOS DTOC(d,1) TTOC(t,1) CHR SPACE REPLICATE BINTOC INT ROUND ABS YEAR MONTH DAY
//   IIF NVL EMPTY ISNULL DELETED INLIST BETWEEN (unambiguous prefixes of 4+ letters accepted).
//
// String comparison follows FoxPro's SET EXACT OFF, which is what the accounting program runs
// with: `a = b` compares `a` with `b` over the length of `b` only, `a` padded with blanks when it
// is shorter. So 'ABC' = 'AB' is true, 'AB' = 'ABC' is false, 'A' = 'A ' is true, any text
// equals '' (refused in filters, see Use), and "ST_SINC = ' '" holds exactly for a blank
// ST_SINC. `==` compares whole texts, the shorter padded with blanks. <>, # and != are the
// negation of =. < > <= >= order texts by unsigned bytes over the length of the right operand,
// the left padded with blanks, so that they agree with =. Any operand that is NULL makes the
// result NULL (except in ISNULL, NVL, IIF's branches, and AND/OR when the other side decides);
// a NULL condition counts as false in test().
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/code_page.h"
#include "xbase/field.h"

namespace zelvo::xbase {

// The static type of an expression's result. Integer, Currency and DateTime are kept apart from
// Number because an index on a bare I, Y or T field stores its own key form.
enum class ExpressionType { Character, Number, Integer, Currency, Date, DateTime, Logical };

namespace expression_detail {
struct Node;
}

class Expression {
  public:
    // Where an expression is used. Index expressions follow FoxPro to the letter, since the
    // accounting program computes the same keys. A filter refuses `= ''` / `<> ''` with a
    // constant empty text: under FoxPro's rules that matches every record (or none), which is
    // never what a filter on a blank value means; write ' ' or EMPTY(x) instead.
    enum class Use { Filter, Index };

    // Parses `text` against the fields of a table. Field positions are those of `fields`, which
    // must be the order the RecordSource given to evaluate() uses.
    // Throws zelvo::Error naming the expression and what in it is unknown or unsupported.
    // Text in the expression (literals) and the records' text are in the table's code page
    // `page`, whose letters UPPER() and LOWER() use.
    Expression(std::string_view text, const std::vector<FieldDescriptor>& fields,
               Use use = Use::Filter, const CodePage& page = CodePage::windows1252());
    ~Expression();
    Expression(Expression&&) noexcept;
    Expression& operator=(Expression&&) noexcept;
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    const std::string& text() const { return text_; }
    ExpressionType type() const;

    // Width FoxPro gives a character result when it sizes an index key: a C(n) field is n,
    // STR(x) is 10, ALLTRIM(c) keeps the width of c, and so on. 0 when the result is not
    // character; -1 when it cannot be known from the text (a memo field, a length that is not
    // a constant).
    int width() const;

    // True when the result can be NULL (it depends on a nullable field or .NULL.).
    bool nullable() const;

    // True when the expression calls DELETED().
    bool usesDeleted() const;

    // A field read as a key part: its position, and whether the part is DTOS() of it.
    struct JoinedPart {
        int field = -1;
        bool dtos = false;
    };
    // The parts, in order, of an expression that only joins fields and DTOS() of fields with +
    // (a field alone included); empty for any other expression.
    std::vector<JoinedPart> joinedParts() const;

    // Evaluates against one record. Throws zelvo::Error on a run-time fault (e.g. a number too
    // large for BINTOC). A date or datetime result is Value::Kind::Date / DateTime, an integer
    // or currency result is Value::Kind::Number.
    Value evaluate(const RecordSource& record) const;

    // For FOR conditions and filters: the expression's logical value, NULL counting as false.
    // REQUIRES: type() == ExpressionType::Logical (the constructor of a condition should check
    // this with requireLogical()).
    bool test(const RecordSource& record) const;

    // Throws zelvo::Error naming the expression when its result is not logical.
    void requireLogical() const;

  private:
    std::string text_;
    std::unique_ptr<expression_detail::Node> root_;
};

}  // namespace zelvo::xbase

// The functions of the expression language, as a table: a row says what a function is called,
// how many arguments of which kinds it takes, what it gives and how it is computed. The parser
// looks a name up here and checks the call against the row; adding a function is adding a row.
//
// A name may be written in full or cut to any unambiguous prefix of 4 letters or more, as
// FoxPro allows (SUBS for SUBSTR, ALLT for ALLTRIM); the lookup does this for every row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "xbase/code_page.h"
#include "xbase/expression_nodes.h"

namespace zelvo::xbase::expression_detail {

// What an argument must be. Date and DateTime both take a date or a datetime; they differ only
// in what a refusal calls the argument.
enum class ArgKind : std::uint8_t { Any, Text, Number, Date, DateTime, Logical };

// What a function gives. Common: the type its last two arguments share (IIF's two results,
// NVL's value and replacement), text as wide as the wider of them.
enum class ResultKind : std::uint8_t { Text, Number, Logical, Common };

// How a call is evaluated.
enum class Evaluation : std::uint8_t {
    Strict,    // the arguments first; a NULL argument gives NULL
    SeesNull,  // the arguments first, NULL included; NULL out only as the last argument is
    Branches,  // IIF: the condition, then only the branch it picks
    Record,    // no arguments; reads the record itself (DELETED)
};

// A call as the parser has it when it checks the call against its row: the arguments' nodes
// (their types and widths known, constants folded) and where to point a refusal.
struct FunctionCall {
    const std::string& name;  // as written, in capitals (maybe an abbreviation)
    std::size_t position;     // of the name in the expression
    const std::vector<NodePtr>& args;
    const std::string& expression;

    [[noreturn]] void fail(const std::string& what) const;
    // The value of a constant whole-number argument, or nullopt when it is not constant;
    // clamped as wholeArgument() does at run time.
    std::optional<long long> constantInt(std::size_t i) const;
};

// What a row's routines see of the call when it is evaluated.
struct CallSite {
    std::string expression;
    const CodePage* page = nullptr;
};

// Evaluates a call from its arguments' values.
using ApplyRoutine = Value (*)(const CallSite& site, ValueList args);
// Checks what the kinds alone cannot (a constant argument's value, arguments of the same type)
// and gives the width of a text result (see Expression::width()); 0 for other results. May
// refuse the call with FunctionCall::fail().
using ShapeRoutine = int (*)(const FunctionCall& call);

struct FunctionDefinition {
    const char* name;
    std::size_t minArgs;
    std::size_t maxArgs;
    // Argument i must be kinds[i]; arguments past the third, kinds[2].
    std::array<ArgKind, 3> kinds;
    ResultKind result;
    ApplyRoutine apply;  // none for Branches and Record
    ShapeRoutine shape = nullptr;
    Evaluation evaluation = Evaluation::Strict;
    CallNode::Role role = CallNode::Role::Other;
};

std::span<const FunctionDefinition> functionTable();

// Two types one comparison, IIF, NVL, INLIST or BETWEEN can hold side by side.
bool sameClass(ExpressionType a, ExpressionType b);
// The type of a result that is either a or b (sameClass): numbers of two kinds give Number.
ExpressionType commonType(ExpressionType a, ExpressionType b);

}  // namespace zelvo::xbase::expression_detail

// Key and filter expressions over the fixed table's fields.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixed_table.h"
#include "harness.h"
#include "harness_support.h"
#include "xbase/cdx_format.h"
#include "xbase/expression.h"
#include "xbase/index.h"
#include "xbase/key.h"

namespace zelvo::fuzz {

using namespace zelvo::xbase;

namespace {

// The key bytes an index would store for each record, when the expression has a key form.
void encodeKeys(const Expression& expression) {
    KeyFormat format;
    format.kind = keyKindOf(expression.type());
    format.nullable = expression.nullable();
    const int width = expression.width();
    if (format.kind == KeyKind::Character && width <= 0) return;
    format.length = naturalKeyLength(format.kind, width) + (format.nullable ? 1 : 0);
    if (format.length > cdx::kMaxKeyLength) return;
    for (const Record& record : fixedTableRecords()) {
        clean([&] { encodeKey(expression.evaluate(record), format); });
    }
}

// Expressions that build long texts (PADR(x, 100000)) are sound but slow to evaluate over every
// record under the sanitizers. Past this budget the remaining records and the tag building are
// left out, so that such an input does not read as a hang.
constexpr std::chrono::milliseconds kEvaluationBudget(500);

// False when the budget ran out before every record was evaluated.
bool evaluate(const Expression& expression) {
    const auto start = std::chrono::steady_clock::now();
    expression.text();
    expression.nullable();
    expression.usesDeleted();
    const bool logical = expression.type() == ExpressionType::Logical;
    const bool character = expression.type() == ExpressionType::Character;
    const int width = expression.width();
    for (const Record& record : fixedTableRecords()) {
        Value value;
        if (!clean([&] { value = expression.evaluate(record); })) continue;
        // Index keys are sized by width(): a value longer than it would not fit its key.
        if (character && width >= 0 && value.kind == Value::Kind::Character &&
            value.text.size() > static_cast<std::size_t>(width)) {
            throw HarnessFinding("\"" + printable(expression.text()) + "\" has width " +
                                 std::to_string(width) + " but gives " +
                                 std::to_string(value.text.size()) + " bytes for record " +
                                 std::to_string(record.recordNumber()));
        }
        if (logical) clean([&] { expression.test(record); });
        if (std::chrono::steady_clock::now() - start > kEvaluationBudget) return false;
    }
    clean([&] { expression.requireLogical(); });
    return true;
}

// A tag the engine agrees to build must pass the engine's own check straight away.
void buildTag(const TagDefinition& definition) {
    FixedTable fixed;
    auto table = fixed.open(OpenMode::ReadOnly);
    std::unique_ptr<IndexFile> index;
    index = IndexFile::create(fixed.folder().create("EXPR.CDX"), table->fields());
    if (!clean([&] { index->createTag(definition, table->recordScan()); })) return;
    std::vector<std::string> faults;
    try {
        faults = index->check(table->recordScan());
    } catch (const Error& e) {
        faults.push_back(std::string("the checker gave up: ") + e.what());
    }
    if (!faults.empty()) {
        std::string text = "a tag built on key \"" + printable(definition.keyExpression) +
                           "\" for \"" + printable(definition.forExpression) +
                           "\" fails its check:";
        for (const std::string& f : faults) text += "\n  " + f;
        throw HarnessFinding(text);
    }
}

}  // namespace

void runExpressionParser(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto& fields = fixedTableFields();

    std::optional<Expression> filter;
    bool cheap = true;
    if (clean([&] { filter.emplace(text, fields, Expression::Use::Filter); })) {
        cheap = evaluate(*filter);
    }

    std::optional<Expression> key;
    if (clean([&] { key.emplace(text, fields, Expression::Use::Index); })) {
        if (!evaluate(*key) || !cheap) return;
        encodeKeys(*key);
        if (key->type() == ExpressionType::Logical) {
            buildTag({"FORTAG", "ID", std::string(text), false, false, false});
        } else {
            buildTag({"KEYTAG", std::string(text), "", false, false, false});
        }
    }
}

}  // namespace zelvo::fuzz

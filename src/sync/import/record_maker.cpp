#include "sync/import/record_maker.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace zelvo::sync {

RecordMaker::RecordMaker(std::vector<FieldRule> rules, std::vector<int> fingerprintFields,
                         xbase::Record blank, std::size_t serverFields, const Date& today)
    : rules_(std::move(rules)),
      fingerprintFields_(std::move(fingerprintFields)),
      blank_(std::move(blank)),
      serverFields_(serverFields),
      today_(today) {
    std::erase_if(rules_, [](const FieldRule& r) { return r.kind == FieldRule::Kind::Renumber; });
}

MadeRecord RecordMaker::make(const std::vector<server::Value>& row) const {
    // The fields as text: a text value is used where it lies, the others are written out. The
    // lists are kept from row to row (a thread's own: rows may be made in more than one).
    const std::size_t count = std::min(serverFields_, row.size());
    thread_local std::vector<std::string_view> texts;
    thread_local std::vector<std::string> written;
    texts.assign(count, {});
    written.clear();
    written.reserve(count);  // never moves: the views point into it
    for (std::size_t i = 0; i < count; ++i) {
        if (const auto* text = std::get_if<std::string>(&row[i])) {
            texts[i] = *text;
        } else {
            texts[i] = written.emplace_back(server::toText(row[i]));
        }
    }
    MadeRecord made;
    if (!texts.empty()) made.code = texts.front();
    xbase::Record record = blank_;
    try {
        applyFieldRules(rules_, texts, 0, today_,
                        [&](int f, std::string_view text) { record.setText(f, text); });
    } catch (const Error& error) {
        made.refusal = error.what();
        return made;
    }
    made.fingerprint = recordFingerprint(record, fingerprintFields_);
    made.record = std::move(record);
    return made;
}

}  // namespace zelvo::sync

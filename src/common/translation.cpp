#include "common/translation.h"

#include <atomic>

namespace zelvo {

namespace {

std::atomic<Translator> installed{nullptr};

}  // namespace

void setTranslator(Translator translator) {
    installed.store(translator);
}

std::string translate(const char* context, const char* sourceText) {
    if (const Translator translator = installed.load()) {
        std::string text = translator(context, sourceText);
        if (!text.empty()) return text;
    }
    return sourceText;
}

std::string fill(std::string_view text, std::initializer_list<std::string_view> arguments) {
    std::string out;
    out.reserve(text.size() + 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const std::size_t index = static_cast<std::size_t>(text[i + 1] - '1');
            if (index < arguments.size()) {
                out += *(arguments.begin() + index);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace zelvo

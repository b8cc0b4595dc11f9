/*
 * Turns SQL text into a form whose text literals are numbered parameters, and puts literals back
 * into names that carry such numbers. translateSql makes two passes. The first walks the text
 * once, moves each text literal out to a pair of parallel lists and leaves ?1, ?2 and so on in its
 * place; the second splits the result into tokens and rewrites casts to sql_char. The order
 * matters, because the second pass has no handling for text literals. restoreLiterals goes the
 * other way, using the list of literals as they were written.
 */
#include "localsql/dialect.h"

#include "common/dates.h"
#include "common/error.h"
#include "common/translation.h"
#include "localsql/values.h"

namespace zelvo::localsql {

namespace {

// Bytes from 0x80 up count as name bytes, so multi-byte UTF-8 characters stay whole inside a name.
// Callers cast to unsigned char first; a negative plain char would fail that test.
bool isNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Up to 40 characters of the text from `pos`, for error messages.
std::string excerpt(std::string_view sql, std::size_t pos) {
    // Callers pass a position inside the text; substr throws if `pos` lies beyond the end.
    std::string part(sql.substr(pos, 40));
    if (pos + 40 < sql.size()) part += "...";
    return "\"" + part + "\"";
}

// Gives the value to bind for a text literal: the ISO form if it reads as a date, else the text
// unchanged.
std::string dateLiteralAsIso(const std::string& value) {
    // Only texts that read as day/month/year in full: no blanks around, four-digit year.
    if (value.empty() || isBlank(static_cast<unsigned char>(value.front())) ||
        isBlank(static_cast<unsigned char>(value.back()))) {
        // Blanks are tested before parsing, so ' 31/12/2024' stays an ordinary text whatever
        // parseDate would make of it.
        return value;
    }
    const std::optional<Date> date = parseDate(value);
    if (!date) return value;
    return isoDate(*date);
}

// Single pass over the text. run() looks at the character at pos_ and picks a handler, which
// consumes its whole construct and appends to out_. Quotes, semicolons and parameter marks inside
// literals, quoted names or comments therefore never reach the dispatch.
class Translator {
  public:
    explicit Translator(std::string_view sql) : sql_(sql) {}

    TranslatedSql run() {
        while (pos_ < sql_.size()) {
            const unsigned char c = static_cast<unsigned char>(sql_[pos_]);
            if (c == '\'') {
                stringLiteral();
            } else if (c == '"' || c == '`') {
                copyQuoted(static_cast<char>(c),
                           ZELVO_TRANSLATE_NOOP("localsql", "The SQL text has a quoted name that "
                                                            "is never closed, starting at %1."));
            } else if (c == '[') {
                copyQuoted(']', ZELVO_TRANSLATE_NOOP("localsql", "The SQL text has a bracketed name "
                                                                 "that is never closed, starting at "
                                                                 "%1."));
            } else if (c == '-' && peek(1) == '-') {
                copyLineComment();
            } else if (c == '/' && peek(1) == '*') {
                copyBlockComment();
            } else if ((c == 'x' || c == 'X') && peek(1) == '\'' && !afterName()) {
                // A blob literal x'0A1B' stays as written.
                out_.text += sql_[pos_++];
                copyQuoted('\'', ZELVO_TRANSLATE_NOOP("localsql", "The SQL text has a blob literal "
                                                                  "that is never closed, starting "
                                                                  "at %1."));
            } else if (c == '?' || c == ':' || c == '@' || (c == '$' && !afterName())) {
                // The generated text numbers its own parameters from ?1, so a ?1 written by the
                // caller would clash with the first literal. The test covers every ':' and '@'
                // outside quotes and comments.
                throw Error(fill(translate("localsql", "The SQL text uses a parameter at %1; local "
                                                       "SQL takes its values as quoted texts, not "
                                                       "as parameters."),
                                 {excerpt(sql_, pos_)}));
            } else if (c == ';') {
                // Returns with pos_ at the end of the text, which ends the loop, or throws.
                endOfStatement();
            } else if (isNameByte(c)) {
                // Takes the whole name in one go. In max'a' the x is thus part of the name and 'a'
                // a text literal, not a blob, and the $ in a$b is not taken for a parameter.
                while (pos_ < sql_.size() && isNameByte(static_cast<unsigned char>(sql_[pos_]))) {
                    out_.text += sql_[pos_++];
                }
            } else {
                out_.text += sql_[pos_++];
            }
        }
        // A plain return of a member would copy it. The move leaves out_ emptied out, so a
        // Translator serves for one run.
        return std::move(out_);
    }

  private:
    // Past the end this gives '\0', which matches none of the characters it is compared with, so
    // callers need no bounds check.
    char peek(std::size_t ahead) const {
        return pos_ + ahead < sql_.size() ? sql_[pos_ + ahead] : '\0';
    }

    // Looks at the output, not the input, so that blanks added by stringLiteral count as
    // separators.
    bool afterName() const {
        return !out_.text.empty() && isNameByte(static_cast<unsigned char>(out_.text.back()));
    }

    // Replaces the literal at pos_ by ?k. For 'it''s' as the first literal, literals gets 'it''s'
    // with its quotes, values gets it's, and the text gets ?1. Equal literals are not merged; each
    // takes the next number.
    void stringLiteral() {
        const std::size_t start = pos_;
        std::string value;
        ++pos_;
        for (;;) {
            if (pos_ >= sql_.size()) {
                throw Error(fill(translate("localsql", "The SQL text has a text literal that is "
                                                       "never closed, starting at %1."),
                                 {excerpt(sql_, start)}));
            }
            const char c = sql_[pos_++];
            if (c == '\'') {
                // Two quotes in a row are one quote of the value, so only a single one ends the
                // literal.
                if (pos_ < sql_.size() && sql_[pos_] == '\'') {
                    value += '\'';
                    ++pos_;
                    continue;
                }
                break;
            }
            value += c;
        }
        // Both lists grow together, so ?k belongs to entry k - 1 in each. This one keeps the
        // source spelling, even where the value becomes an ISO date.
        out_.literals.emplace_back(sql_.substr(start, pos_ - start));
        out_.values.push_back(dateLiteralAsIso(value));
        // Keep ?k a token of its own: "x='a'b" must not turn into "x=?1b".
        if (afterName()) out_.text += ' ';
        out_.text += '?';
        out_.text += std::to_string(out_.values.size());
        // The same care on the other side: "'a'2" gives "?1 2", where "?12" would name another
        // parameter.
        if (pos_ < sql_.size() && isNameByte(static_cast<unsigned char>(sql_[pos_]))) {
            out_.text += ' ';
        }
    }

    // `unclosed` is the marked message for a quote that never closes, the excerpt as %1.
    void copyQuoted(char close, const char* unclosed) {
        // Kept so that the error shows the text from the opening quote, not from the end where the
        // search gave up.
        const std::size_t start = pos_;
        out_.text += sql_[pos_++];
        for (;;) {
            if (pos_ >= sql_.size()) {
                throw Error(fill(translate("localsql", unclosed), {excerpt(sql_, start)}));
            }
            const char c = sql_[pos_++];
            out_.text += c;
            if (c == close) {
                // A doubled closing quote stands for itself (not for brackets).
                if (close != ']' && pos_ < sql_.size() && sql_[pos_] == close) {
                    out_.text += sql_[pos_++];
                    continue;
                }
                return;
            }
        }
    }

    // Stops before the line break, which run() then copies; without it the next line would become
    // part of the comment.
    void copyLineComment() {
        while (pos_ < sql_.size() && sql_[pos_] != '\n') out_.text += sql_[pos_++];
    }

    void copyBlockComment() {
        const std::size_t end = sql_.find("*/", pos_ + 2);
        const std::size_t stop = end == std::string_view::npos ? sql_.size() : end + 2;
        out_.text.append(sql_.substr(pos_, stop - pos_));
        // A comment left open runs to the end of the text and is closed here, so the output holds
        // a complete comment.
        if (end == std::string_view::npos) out_.text += "*/";
        pos_ = stop;
    }

    // Drops the semicolon and all blanks and comments after it. Anything else throws, including a
    // second ';'. The semicolon's position is kept so that the message can quote from there.
    void endOfStatement() {
        const std::size_t semicolon = pos_;
        ++pos_;
        while (pos_ < sql_.size()) {
            const unsigned char c = static_cast<unsigned char>(sql_[pos_]);
            if (isBlank(c)) {
                ++pos_;
            } else if (c == '-' && peek(1) == '-') {
                while (pos_ < sql_.size() && sql_[pos_] != '\n') ++pos_;
            } else if (c == '/' && peek(1) == '*') {
                const std::size_t end = sql_.find("*/", pos_ + 2);
                pos_ = end == std::string_view::npos ? sql_.size() : end + 2;
            } else {
                throw Error(fill(translate("localsql", "The SQL text holds more than one statement "
                                                       "(after the ';' at %1); run one statement "
                                                       "at a time."),
                                 {excerpt(sql_, semicolon)}));
            }
        }
    }

    // A view, not a copy: the caller's text must outlive the Translator.
    std::string_view sql_;
    // First character not yet consumed; handlers start with it on their opening character.
    std::size_t pos_ = 0;
    TranslatedSql out_;
};

// Rewrites cast(x as sql_char) into as_sql_char(x) on a text whose literals are parameters
// already, so only names, quoted names and comments need care.
std::string rewriteCasts(const std::string& text) {
    // Most texts have no cast at all; spare them the token list.
    bool mayHaveCast = false;
    // Setting bit 0x20 folds ASCII capitals to small letters. A hit inside a longer word such as
    // "broadcast" only costs the token list, as whole names are compared later. Writing i + 4 on
    // the left avoids unsigned wrap-around on texts under four characters.
    for (std::size_t i = 0; i + 4 <= text.size() && !mayHaveCast; ++i) {
        mayHaveCast = (text[i] | 0x20) == 'c' && (text[i + 1] | 0x20) == 'a' &&
                      (text[i + 2] | 0x20) == 's' && (text[i + 3] | 0x20) == 't';
    }
    if (!mayHaveCast) return text;

    // The token texts joined in order give the input back. Later edits change or clear texts in
    // place and remove no token, so stored indexes stay valid.
    struct Token {
        std::string text;
        bool name = false;
        bool space = false;  // blanks and comments
    };
    std::vector<Token> tokens;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        const std::size_t start = pos;
        Token token;
        if (isBlank(c)) {
            while (pos < text.size() && isBlank(static_cast<unsigned char>(text[pos]))) ++pos;
            token.space = true;
        } else if (c == '-' && pos + 1 < text.size() && text[pos + 1] == '-') {
            while (pos < text.size() && text[pos] != '\n') ++pos;
            token.space = true;
        } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
            const std::size_t end = text.find("*/", pos + 2);
            pos = end == std::string::npos ? text.size() : end + 2;
            token.space = true;
        } else if (c == '"' || c == '`' || c == '[') {
            // Quoted names are not marked as names, so "cast" or [sql_char] is not taken for a
            // keyword, and parentheses inside them open no frame.
            const char close = c == '[' ? ']' : static_cast<char>(c);
            ++pos;
            for (;;) {
                const std::size_t end = text.find(close, pos);
                pos = end == std::string::npos ? text.size() : end + 1;
                if (close != ']' && pos < text.size() && text[pos] == close) {
                    ++pos;
                    continue;
                }
                break;
            }
        } else if (isNameByte(c)) {
            while (pos < text.size() && isNameByte(static_cast<unsigned char>(text[pos]))) ++pos;
            token.name = true;
        } else {
            // One character per token, so that each parenthesis can be compared on its own below.
            ++pos;
        }
        token.text = text.substr(start, pos - start);
        tokens.push_back(std::move(token));
    }

    // Compares without regard to ASCII case. Only the token is folded, so `word` must be given in
    // small letters.
    auto is = [](const Token& token, std::string_view word) {
        if (!token.name || token.text.size() != word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            char a = token.text[i];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (a != word[i]) return false;
        }
        return true;
    };

    struct Frame {
        std::ptrdiff_t castToken = -1;  // the "cast" before this parenthesis, if any
        std::ptrdiff_t asToken = -1;    // first "as" directly inside it
    };
    // One entry for each parenthesis still open, innermost last. In cast((select b as c) as
    // sql_char) the first "as" falls in the inner frame, which has no cast, and is ignored.
    std::vector<Frame> frames;
    std::ptrdiff_t lastSolid = -1;  // last token that is not blank or comment
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Token& token = tokens[i];
        if (token.space) continue;
        if (token.text == "(") {
            Frame frame;
            // Blanks and comments do not move lastSolid, so "cast (" is recognised like "cast(".
            if (lastSolid >= 0 && is(tokens[static_cast<std::size_t>(lastSolid)], "cast")) {
                frame.castToken = lastSolid;
            }
            frames.push_back(frame);
        } else if (token.text == ")" && !frames.empty()) {
            // Inner casts close first, so nested ones are rewritten from the inside out. A ")"
            // without a matching "(" never gets here and stays as written.
            const Frame frame = frames.back();
            frames.pop_back();
            if (frame.castToken >= 0 && frame.asToken >= 0) {
                std::vector<std::size_t> typeWords;
                for (std::size_t k = static_cast<std::size_t>(frame.asToken) + 1; k < i; ++k) {
                    if (!tokens[k].space) typeWords.push_back(k);
                }
                // The type must be exactly this one word. cast(a as integer) has another word and
                // cast(a as varchar(10)) has four tokens, so both stay unchanged.
                if (typeWords.size() == 1 && is(tokens[typeWords[0]], "sql_char")) {
                    tokens[static_cast<std::size_t>(frame.castToken)].text = "as_sql_char";
                    // Clears from "as" up to, but not including, the closing parenthesis, which
                    // now closes the as_sql_char call.
                    for (std::size_t k = static_cast<std::size_t>(frame.asToken); k < i; ++k) {
                        tokens[k].text.clear();
                    }
                    // The blanks before "as" go too: "cast(a as sql_char)" -> "as_sql_char(a)".
                    for (std::size_t k = static_cast<std::size_t>(frame.asToken); k-- > 0;) {
                        if (!tokens[k].space || tokens[k].text.empty() ||
                            !isBlank(static_cast<unsigned char>(tokens[k].text[0]))) {
                            break;
                        }
                        tokens[k].text.clear();
                    }
                }
            }
        } else if (!frames.empty() && frames.back().castToken >= 0 && frames.back().asToken < 0 &&
                   is(token, "as")) {
            frames.back().asToken = static_cast<std::ptrdiff_t>(i);
        }
        lastSolid = static_cast<std::ptrdiff_t>(i);
    }

    std::string result;
    result.reserve(text.size());
    for (const Token& token : tokens) result += token.text;
    return result;
}

}  // namespace

TranslatedSql translateSql(std::string_view sql) {
    TranslatedSql translated = Translator(sql).run();
    // Replaces only the text. The cast rewrite removes no ?k, so the numbering still fits values
    // and literals.
    translated.text = rewriteCasts(translated.text);
    return translated;
}

// Puts source literals back in place of ?k: with literals {'a', 'b'}, "f(?2)" becomes "f('b')".
// Inserted text goes straight to the result and is not scanned again, so a ?1 inside a literal
// stays.
std::string restoreLiterals(std::string_view name, const std::vector<std::string>& literals) {
    std::string result;
    std::size_t pos = 0;
    while (pos < name.size()) {
        if (name[pos] == '?' && pos + 1 < name.size() &&
            isDigit(static_cast<unsigned char>(name[pos + 1]))) {
            std::size_t end = pos + 1;
            std::size_t number = 0;
            // Reads all the digits, so ?12 means the twelfth literal and not the first followed by
            // a 2.
            while (end < name.size() && isDigit(static_cast<unsigned char>(name[end]))) {
                number = number * 10 + static_cast<std::size_t>(name[end] - '0');
                ++end;
            }
            // Numbers start at 1. For ?0 or a number beyond the list, the '?' is copied below and
            // its digits follow as ordinary characters.
            if (number >= 1 && number <= literals.size()) {
                result += literals[number - 1];
                pos = end;
                continue;
            }
        }
        result += name[pos++];
    }
    return result;
}

}  // namespace zelvo::localsql

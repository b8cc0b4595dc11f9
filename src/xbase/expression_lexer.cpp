/*
 * Cuts the source text of an expression into a flat list of tokens in one pass from left to right.
 * A single cursor, pos_, is shared by all the scanning methods: each starts with it on the first
 * character of its token and leaves it just past the last one. The first character picks the
 * method, with dotWord() also serving as a lookahead wherever a '.' could belong to either of two
 * tokens. Grammar is not checked here; only characters that can form no token, and texts or dates
 * left open, are refused.
 */
#include "xbase/expression_lexer.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "common/text.h"
#include "common/translation.h"
#include "xbase/expression_nodes.h"

namespace zelvo::xbase::expression_detail {

namespace {

class Lexer {
  public:
    // source is kept as a view and must outlive the lexer, while the tokens get their own copies
    // of the text. expression is used only for refusals.
    Lexer(std::string_view source, std::string expression)
        : source_(source), expression_(std::move(expression)) {}

    // The list always finishes with an End token, so an empty or blank source gives just that one,
    // and a reader can stop at it without testing the size.
    std::vector<Token> run() {
        std::vector<Token> tokens;
        while (true) {
            skipBlanks();
            Token t;
            // Taken after the blanks and before anything is consumed, so it is the offset of the
            // token's first character in source_; for End it is the length of the source.
            t.position = pos_;
            if (pos_ >= source_.size()) {
                t.kind = Tok::End;
                tokens.push_back(t);
                return tokens;
            }
            char c = source_[pos_];
            // A '.' can open a word such as .AND. or a number such as .5, so it is settled before
            // the tests on the first character alone.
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
                // There is no escape for the closing character: a text holding ' has to be written
                // with " or [ ]. Two delimiters in a row give an empty text, and a '[' inside [ ]
                // does not nest.
                char close = c == '[' ? ']' : c;
                std::size_t end = source_.find(close, pos_ + 1);
                if (end == std::string_view::npos) fail(translate("xbase", "a text that is not closed"), pos_);
                t.kind = Tok::Text;
                t.text = std::string(source_.substr(pos_ + 1, end - pos_ - 1));
                pos_ = end + 1;
            } else if (c == '{') {
                std::size_t end = source_.find('}', pos_ + 1);
                if (end == std::string_view::npos) fail(translate("xbase", "a date that is not closed"), pos_);
                // Only the characters between the braces are passed on, unparsed; {} gives an
                // empty text.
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
        refuseAt(expression_, what, at);
    }

    void skipBlanks() {
        while (pos_ < source_.size() && (source_[pos_] == ' ' || source_[pos_] == '\t' ||
                                         source_[pos_] == '\r' || source_[pos_] == '\n')) {
            ++pos_;
        }
    }

    // Matches a whole word between dots at pos_, in either case. On success it sets the kind and
    // moves past the closing dot; on failure it leaves t and pos_ alone, which the callers that
    // only probe rely on.
    bool dotWord(Token& t) {
        static const std::pair<const char*, Tok> words[] = {
            {"T", Tok::True},    {"F", Tok::False}, {"Y", Tok::True}, {"N", Tok::False},
            {"NULL", Tok::Null}, {"AND", Tok::And}, {"OR", Tok::Or},  {"NOT", Tok::Not}};
        for (const auto& [word, kind] : words) {
            std::size_t len = std::strlen(word);
            // The closing dot sits at pos_ + len + 1 and must exist: for .AND. at 0, len is 3, the
            // dot is at 4 and pos_ becomes 5.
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

    // Takes digits, at most one '.', and more digits; either side may be empty, so .5 and 5. both
    // pass. There is no sign or exponent: -5 is Minus then 5, and 1E5 is 1 then the identifier E5.
    void number(Token& t) {
        std::size_t start = pos_;
        while (pos_ < source_.size() && std::isdigit(static_cast<unsigned char>(source_[pos_])))
            ++pos_;
        // A '.' starting .AND. / .OR. and the like belongs to the next token.
        if (pos_ < source_.size() && source_[pos_] == '.') {
            Token probe;
            std::size_t saved = pos_;
            // 1.AND.2 stops at "1" because .AND. matches here, while in 1.5 the probe fails and
            // the '.' is taken into the number.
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
        // Needs a letter or '_' right after the '.', with no blank before it. CUST.NAME gives
        // Alias CUST, then NAME; in NOT.T. the probe finds .T., so the name stays the operator NOT
        // and the dot is left for the next token.
        if (pos_ + 1 < source_.size() && source_[pos_] == '.' &&
            (std::isalpha(static_cast<unsigned char>(source_[pos_ + 1])) ||
             source_[pos_ + 1] == '_')) {
            Token probe;
            std::size_t saved = pos_;
            bool word = dotWord(probe);
            // A successful probe has moved past the word, which must still be read as a token of
            // its own.
            pos_ = saved;
            if (!word) {
                t.kind = Tok::Alias;
                t.text = name;
                ++pos_;
                return;
            }
        }
        // Only these three words are operators without dots; a bare NULL or T comes out as an
        // Identifier.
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

    // Prefers the two-character operator where one exists: <= is one token, but => is Equal then
    // Greater. Different spellings share a kind, as ** and ^ do for Power, and #, <> and != for
    // NotEqual, so later stages cannot tell them apart.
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
        // Moved only after the switch, since next() and the refusal both need pos_ on the
        // operator's first character.
        pos_ += len;
    }

    std::string_view source_;
    std::string expression_;
    std::size_t pos_ = 0;
};

}  // namespace

// Positions in the tokens count from the start of source, while expression is the text a refusal
// is reported against.
std::vector<Token> tokenize(std::string_view source, const std::string& expression) {
    return Lexer(source, expression).run();
}

}  // namespace zelvo::xbase::expression_detail

// The tokens of an expression's text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::xbase::expression_detail {

enum class Tok {
    End,
    Identifier,
    Number,
    Text,
    DateLiteral,
    True,
    False,
    Null,
    And,
    Or,
    Not,
    LParen,
    RParen,
    Comma,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Power,
    Equal,
    ExactEqual,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Dollar,
    Alias
};

struct Token {
    Tok kind = Tok::End;
    std::string text;  // identifier (upper case), literal text, number text
    std::size_t position = 0;
};

// The tokens of `source`, the last one Tok::End. Throws zelvo::Error naming `expression` and the
// position of what cannot be read.
std::vector<Token> tokenize(std::string_view source, const std::string& expression);

}  // namespace zelvo::xbase::expression_detail

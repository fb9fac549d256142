#pragma once
// Tokens of SQL Server text. Every character of the input belongs to exactly one token, blanks and
// comments included, so that text no rule touches is emitted exactly as the business code wrote it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::db::tsql {

enum class TokenKind {
    Space,      // blanks and line breaks
    Comment,    // -- to the end of the line, or /* */ (nested, as SQL Server reads them)
    Word,       // identifier or keyword
    QuotedName, // [name] or "name"
    String,     // 'text' or N'text', quotes doubled inside
    Number,     // 12, 1.5, .5, 1E-05, 0x1F
    Variable,   // @name, @@name
    TempName,   // #name, ##name
    Param,      // ?
    Symbol,     // operators and punctuation, multi-character ones (<>, >=, ...) as one token
};

inline constexpr std::size_t kNoPos = static_cast<std::size_t>(-1);

struct Token {
    TokenKind kind = TokenKind::Symbol;
    std::string text;
    std::size_t pos = kNoPos; // offset in the batch; kNoPos for text a rule wrote

    bool IsTrivia() const { return kind == TokenKind::Space || kind == TokenKind::Comment; }

    // A keyword or identifier spelled `word` in any letter case.
    bool IsWord(std::string_view word) const;

    bool IsSymbol(std::string_view symbol) const { return kind == TokenKind::Symbol && text == symbol; }

    // A name: a plain or quoted identifier (keywords included; callers decide).
    bool IsName() const { return kind == TokenKind::Word || kind == TokenKind::QuotedName; }
};

using Tokens = std::vector<Token>;

// Splits text into tokens. An unterminated quoted text, quoted name or comment raises TranslationError.
Tokens Tokenize(std::string_view sql);

// The text of tokens [begin, end).
std::string Render(const Tokens& tokens, std::size_t begin, std::size_t end);

inline std::string Render(const Tokens& tokens) {
    return Render(tokens, 0, tokens.size());
}

bool IEquals(std::string_view a, std::string_view b);
std::string Lower(std::string_view s);
std::string Upper(std::string_view s);

// The value of a String token: without N, quotes and doubling.
std::string StringValue(const Token& token);
// The name a Word or QuotedName stands for: brackets and quotes removed.
std::string NameValue(const Token& token);
// 'text' with embedded quotes doubled.
std::string QuoteText(std::string_view value);

} // namespace quenda::db::tsql

#pragma once
// Tokens of SQL Server text. Every character of the input belongs to exactly one token, blanks and
// comments included, so that text no rule touches is emitted exactly as the business code wrote it.
#include <cstddef>
#include <initializer_list>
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

// Whether a and b (of equal size) are equal past their first character, ASCII letter case ignored.
bool IEqualsTail(std::string_view a, std::string_view b);

struct Token {
    TokenKind kind = TokenKind::Symbol;
    std::string text;
    std::size_t pos = kNoPos; // offset in the batch; kNoPos for text a rule wrote
    int lit = -1;             // for an unchanged copy of one of the batch's literals: its number, else -1

    bool IsTrivia() const { return kind == TokenKind::Space || kind == TokenKind::Comment; }

    // A keyword or identifier spelled `word` in any letter case. Inline, with a cheap first test: rules ask
    // this of every token many times over.
    bool IsWord(std::string_view word) const {
        return kind == TokenKind::Word && text.size() == word.size() && !word.empty() &&
               ((text[0] ^ word[0]) & ~0x20) == 0 && IEqualsTail(text, word);
    }

    // Symbols are one or two characters long.
    bool IsSymbol(std::string_view symbol) const {
        return kind == TokenKind::Symbol && text.size() == symbol.size() && !symbol.empty() && text[0] == symbol[0] &&
               (symbol.size() == 1 || text[1] == symbol[1]);
    }

    // A name: a plain or quoted identifier (keywords included; callers decide).
    bool IsName() const { return kind == TokenKind::Word || kind == TokenKind::QuotedName; }
};

using Tokens = std::vector<Token>;

// A set of keywords, looked up without regard to ASCII letter case.
class WordSet {
public:
    WordSet(std::initializer_list<std::string_view> words);

    // A Word token spelled as one of the words.
    bool Contains(const Token& t) const { return t.kind == TokenKind::Word && Contains(std::string_view(t.text)); }

    bool Contains(std::string_view word) const;

private:
    // Upper-case words by first letter; a lookup compares a handful of words at most.
    std::vector<std::string> byLetter_[26];
};

// The end of the token that starts at i, and its kind. An unterminated quoted text, quoted name or comment
// raises TranslationError.
std::size_t NextToken(std::string_view sql, std::size_t i, TokenKind& kind);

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
std::string StringValue(std::string_view text);

inline std::string StringValue(const Token& token) {
    return StringValue(std::string_view(token.text));
}

// The name a Word or QuotedName stands for: brackets and quotes removed.
std::string NameValue(const Token& token);
// 'text' with embedded quotes doubled.
std::string QuoteText(std::string_view value);

} // namespace quenda::db::tsql

/*
 * Splits SQL Server text into tokens that together cover every character. It also supplies the
 * ASCII-only case-insensitive comparisons and the quoting helpers the rules use. Tokenize calls
 * NextToken repeatedly; NextToken picks a kind from the first one or two characters using a class
 * table built at compile time, and hands quoted runs to QuotedEnd and numbers to NumberEnd.
 * WordSet buckets upper-cased keywords by first letter, so Contains compares only words of the
 * same letter and size. StringValue, NameValue and QuoteText convert between token text and the
 * value it stands for.
 */
#include "db/tsql/Token.h"

#include "db/tsql/Rewrite.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>

namespace quenda::db::tsql {

namespace {

// Character classes by table: the tokenizer asks them of every character of every statement.
enum : unsigned char { kIdentStart = 1, kIdentPart = 2, kDigit = 4, kSpace = 8 };

// Bytes from 0x80 up count as letters, so the bytes of a UTF-8 name stay in one Word. Digits, @, $
// and # may continue a name but not start one.
constexpr std::array<unsigned char, 256> MakeClasses() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        unsigned char bits = 0;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        const bool digit = c >= '0' && c <= '9';
        if (letter) {
            bits |= kIdentStart | kIdentPart;
        }
        if (digit) {
            bits |= kDigit | kIdentPart;
        }
        if (c == '@' || c == '$' || c == '#') {
            bits |= kIdentPart;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            bits |= kSpace;
        }
        table[static_cast<std::size_t>(c)] = bits;
    }
    return table;
}

constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

// The cast keeps a char above 0x7F, which is negative where char is signed, inside the table's
// 0..255 index range.
inline bool Is(char c, unsigned char bits) {
    return (kClasses[static_cast<unsigned char>(c)] & bits) != 0;
}

inline bool IsIdentStart(unsigned char c) {
    return (kClasses[c] & kIdentStart) != 0;
}

inline bool IsIdentPart(char c) {
    return Is(c, kIdentPart);
}

inline bool IsDigit(char c) {
    return Is(c, kDigit);
}

inline bool IsSpace(char c) {
    return Is(c, kSpace);
}

// The end of a quoted run that starts at `begin` (on the opening quote) and closes with `close`, where a
// doubled closing character stands for itself.
std::size_t QuotedEnd(std::string_view sql, std::size_t begin, char close, const char* what) {
    // Returns one past the closing character. In 'it''s' the doubled quote is stepped over by two
    // and the end falls after the final quote. Running out of text throws TranslationError naming
    // what.
    std::size_t i = begin + 1;
    while (i < sql.size()) {
        if (sql[i] == close) {
            if (i + 1 < sql.size() && sql[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    throw TranslationError(what, std::string(sql));
}

std::size_t NumberEnd(std::string_view sql, std::size_t i) {
    const std::size_t n = sql.size();
    // A hex literal such as 0x1F is taken whole. An exponent is consumed only when a digit follows
    // E and its optional sign, so "1E-05" is one number while in "1Ex" the number is just "1".
    if (sql[i] == '0' && i + 1 < n && (sql[i + 1] == 'x' || sql[i + 1] == 'X')) {
        i += 2;
        while (i < n && std::isxdigit(static_cast<unsigned char>(sql[i])) != 0) {
            ++i;
        }
        return i;
    }
    while (i < n && IsDigit(sql[i])) {
        ++i;
    }
    if (i < n && sql[i] == '.') {
        ++i;
        while (i < n && IsDigit(sql[i])) {
            ++i;
        }
    }
    if (i < n && (sql[i] == 'e' || sql[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (sql[j] == '+' || sql[j] == '-')) {
            ++j;
        }
        if (j < n && IsDigit(sql[j])) {
            i = j;
            while (i < n && IsDigit(sql[i])) {
                ++i;
            }
        }
    }
    return i;
}

} // namespace

bool IEqualsTail(std::string_view a, std::string_view b) {
    // Index 0 is skipped because callers compare it themselves. b is read at every index of a, so
    // the sizes must be checked first.
    for (std::size_t i = 1; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x != y) {
            x = x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x;
            y = y >= 'A' && y <= 'Z' ? static_cast<char>(y - 'A' + 'a') : y;
            if (x != y) {
                return false;
            }
        }
    }
    return true;
}

WordSet::WordSet(std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
        std::string upper = Upper(w);
        // A word whose first character is not A–Z after upper-casing is dropped and can never be
        // found.
        if (!upper.empty() && upper[0] >= 'A' && upper[0] <= 'Z') {
            byLetter_[upper[0] - 'A'].push_back(std::move(upper));
        }
    }
}

bool WordSet::Contains(std::string_view word) const {
    if (word.empty()) {
        return false;
    }
    // Candidates are stored upper-case, so only word's first letter needs folding to pick the
    // bucket; IEqualsTail folds the rest.
    const char first = word[0] >= 'a' && word[0] <= 'z' ? static_cast<char>(word[0] - 'a' + 'A') : word[0];
    if (first < 'A' || first > 'Z') {
        return false;
    }
    for (const std::string& candidate : byLetter_[first - 'A']) {
        if (candidate.size() == word.size() && IEqualsTail(candidate, word)) {
            return true;
        }
    }
    return false;
}

std::size_t NextToken(std::string_view sql, std::size_t i, TokenKind& kind) {
    const std::size_t n = sql.size();
    const auto c = static_cast<unsigned char>(sql[i]);
    const std::size_t start = i;
    if (IsSpace(c)) {
        kind = TokenKind::Space;
        while (i < n && IsSpace(sql[i])) {
            ++i;
        }
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
        kind = TokenKind::Comment;
        while (i < n && sql[i] != '\n' && sql[i] != '\r') {
            ++i;
        }
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
        kind = TokenKind::Comment;
        int depth = 0;
        while (i < n) {
            if (sql[i] == '/' && i + 1 < n && sql[i + 1] == '*') {
                ++depth;
                i += 2;
            } else if (sql[i] == '*' && i + 1 < n && sql[i + 1] == '/') {
                i += 2;
                if (--depth == 0) {
                    break;
                }
            } else {
                ++i;
            }
        }
        if (depth != 0) {
            throw TranslationError("unterminated comment", std::string(sql));
        }
    } else if ((c == 'N' || c == 'n') && i + 1 < n && sql[i + 1] == '\'') {
        kind = TokenKind::String;
        i = QuotedEnd(sql, i + 1, '\'', "unterminated quoted text");
    } else if (c == '\'') {
        kind = TokenKind::String;
        i = QuotedEnd(sql, i, '\'', "unterminated quoted text");
    } else if (c == '[') {
        kind = TokenKind::QuotedName;
        i = QuotedEnd(sql, i, ']', "unterminated [name]");
    } else if (c == '"') {
        kind = TokenKind::QuotedName;
        i = QuotedEnd(sql, i, '"', "unterminated \"name\"");
    } else if (IsIdentStart(c)) {
        kind = TokenKind::Word;
        while (i < n && IsIdentPart(sql[i])) {
            ++i;
        }
    } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(sql[i + 1]))) {
        kind = TokenKind::Number;
        i = NumberEnd(sql, i);
    } else if (c == '@' || c == '#') {
        kind = c == '@' ? TokenKind::Variable : TokenKind::TempName;
        ++i;
        while (i < n && IsIdentPart(sql[i])) {
            ++i;
        }
        if (i - start == 1) {
            kind = TokenKind::Symbol;
        }
    } else if (c == '?') {
        kind = TokenKind::Param;
        ++i;
    } else {
        kind = TokenKind::Symbol;
        // i now points past c, and a second character from the list advances it once more, so "<>"
        // is a single Symbol.
        i += 1;
        if (i < n) {
            // Two-character operators: <> != >= <= !< !> += -= *= /= %= &= |= ^= =*
            const char d = sql[i];
            bool two = false;
            switch (c) {
            case '<':
                two = d == '>' || d == '=';
                break;
            case '!':
                two = d == '=' || d == '<' || d == '>';
                break;
            case '>':
            case '+':
            case '-':
            case '*':
            case '/':
            case '%':
            case '&':
            case '|':
            case '^':
                two = d == '=';
                break;
            case '=':
                two = d == '*';
                break;
            default:
                break;
            }
            i += two ? 1 : 0;
        }
    }
    return i;
}

Tokens Tokenize(std::string_view sql) {
    Tokens out;
    // The reserve is only a size guess. pos records each token's offset, and concatenating all
    // token texts gives back sql.
    out.reserve(sql.size() / 3 + 4);
    std::size_t i = 0;
    while (i < sql.size()) {
        TokenKind kind = TokenKind::Symbol;
        const std::size_t end = NextToken(sql, i, kind);
        out.push_back(Token{kind, std::string(sql.substr(i, end - i)), i});
        i = end;
    }
    return out;
}

std::string Render(const Tokens& tokens, std::size_t begin, std::size_t end) {
    // Sums the sizes first so out is allocated once.
    std::size_t size = 0;
    for (std::size_t i = begin; i < end; ++i) {
        size += tokens[i].text.size();
    }
    std::string out;
    out.reserve(size);
    for (std::size_t i = begin; i < end; ++i) {
        out += tokens[i].text;
    }
    return out;
}

bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

namespace {

// Keeps one character of each doubled quote, so a''b becomes a'b.
std::string Undouble(std::string_view inner, char quote) {
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        out += inner[i];
        if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) {
            ++i;
        }
    }
    return out;
}

} // namespace

// N'abc' and 'abc' both give abc. Text shorter than two characters after the optional N gives an
// empty string.
std::string StringValue(std::string_view text) {
    std::string_view t = text;
    if (!t.empty() && (t[0] == 'N' || t[0] == 'n')) {
        t.remove_prefix(1);
    }
    if (t.size() < 2) {
        return {};
    }
    return Undouble(t.substr(1, t.size() - 2), '\'');
}

std::string NameValue(const Token& token) {
    if (token.kind != TokenKind::QuotedName || token.text.size() < 2) {
        return token.text;
    }
    // The closing character follows the opening one, so [a]]b] gives a]b and "x""y" gives x"y.
    // Other tokens come back exactly as written.
    const char close = token.text[0] == '[' ? ']' : '"';
    return Undouble(std::string_view(token.text).substr(1, token.text.size() - 2), close);
}

std::string QuoteText(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        out += c;
        if (c == '\'') {
            out += '\'';
        }
    }
    out += '\'';
    return out;
}

} // namespace quenda::db::tsql

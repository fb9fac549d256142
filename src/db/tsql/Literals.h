#pragma once
// The literals of a batch as the translation cache sees them. The business code writes ids, amounts and
// texts into its statements, so the same statement comes back over and over with other values. The
// cache keys a translation on the statement with its literals left out; for that to be sound, every rule
// that looks at a literal's value does so through the functions here, which note what the translation
// depended on. A cached translation is reused only for a statement whose literals pass the same tests.
#include "db/tsql/Token.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::db::tsql {

// What the cache tells literals apart by, before any rule looks at them. Other literals (0x.., 1E5, '')
// are rare enough to stay part of the key as they are written.
enum class LiteralClass : std::uint8_t {
    None,    // not a literal the cache abstracts
    Integer, // 123
    Decimal, // 12.5, .5, 12.
    Text,    // 'text'
    NText,   // N'text'
};

LiteralClass ClassOf(TokenKind kind, std::string_view text);

// One thing a translation learned of a literal's value.
struct LiteralCheck {
    enum class Kind : std::uint8_t {
        Equals,         // the whole value decided (or was copied into text a rule wrote)
        SizeAtLeast,    // the token is at least `param` characters long, quotes included
        DecimalsAtMost, // a number has no more than `param` decimals
        IsDate,         // a text reads as a date
    };
    int lit = 0;
    Kind kind = Kind::Equals;
    int param = 0;
    bool result = false;

    bool operator==(const LiteralCheck&) const = default;

    // Whether `text` (the literal's token text) gives the same answer.
    bool Holds(std::string_view text, std::string_view recorded) const;
};

// Notes what one translation depends on. Installed for the running thread by TranslationCache; the
// functions below note nothing when none is installed.
class LiteralRecorder {
public:
    LiteralRecorder();
    ~LiteralRecorder();
    LiteralRecorder(const LiteralRecorder&) = delete;
    LiteralRecorder& operator=(const LiteralRecorder&) = delete;

    static LiteralRecorder* Current();

    void Note(const LiteralCheck& check);
    void NotCacheable(std::string_view why, bool lasting);

    const std::vector<LiteralCheck>& checks() const { return checks_; }

    bool cacheable() const { return why_.empty(); }

    const std::string& why() const { return why_; }

    // Whether the same text will never be kept (false: it may be once the schema has changed).
    bool lasting() const { return lasting_; }

private:
    std::vector<LiteralCheck> checks_;
    std::string why_;
    bool lasting_ = false;
    LiteralRecorder* previous_;
};

// The token's text, noting that the translation depends on all of it.
const std::string& LiteralText(const Token& t);
// Whether the token has at least n characters.
bool LiteralSizeAtLeast(const Token& t, std::size_t n);
// Whether a number (not 1E5 nor 0x..) has at most `scale` decimals.
bool LiteralDecimalsAtMost(const Token& t, int scale);
// The canonical form of a date text, or "" when the text is not a date.
std::string LiteralDate(const Token& t);
// Whether a text reads as a date, noting only that (not its value).
bool LiteralIsDate(const Token& t);
// The translation depends on something outside the statement's text (a temporary table, a procedure's
// arguments, a definition): it must not be reused.
void NotCacheable(std::string_view why);
// The same for now: the statement names a table the schema does not have (yet).
void NotCacheableForNow(std::string_view why);

// The number of decimals of a number text, or -1 for 1E5 and 0x.. forms.
int DecimalsOf(std::string_view number);

} // namespace quenda::db::tsql

/*
 * Implements the literal tests the translation cache depends on. Each Literal* function computes
 * its answer. When a LiteralRecorder is current on this thread and the token's lit is not
 * negative, it also records a LiteralCheck of what was asked and what came back. Holds later
 * replays such a check against another statement's literal. Recorders nest: each constructor makes
 * itself current and its destructor restores the one it replaced, so they must end in reverse
 * order of creation on one thread.
 */
#include "db/tsql/Literals.h"

#include "db/tsql/Lexical.h"

#include <algorithm>

namespace quenda::db::tsql {

namespace {

thread_local LiteralRecorder* tCurrent = nullptr;

bool AllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// .5 and 12. are Decimal because either side of the one dot may be empty; 1E5 is None. A quoted
// text is Text unless it is '', and N'' is None.
LiteralClass ClassOf(TokenKind kind, std::string_view text) {
    if (kind == TokenKind::Number) {
        if (AllDigits(text)) {
            return LiteralClass::Integer;
        }
        const std::size_t dot = text.find('.');
        if (dot != std::string_view::npos && AllDigits(text.substr(0, dot)) && AllDigits(text.substr(dot + 1))) {
            return LiteralClass::Decimal;
        }
        return LiteralClass::None;
    }
    if (kind == TokenKind::String) {
        if (text[0] == '\'') {
            return text.size() > 2 ? LiteralClass::Text : LiteralClass::None;
        }
        return text.size() > 3 ? LiteralClass::NText : LiteralClass::None;
    }
    return LiteralClass::None;
}

// 12.50 gives 2, 12 gives 0, and 1E5 or a hex form gives -1.
int DecimalsOf(std::string_view number) {
    if (number.find_first_of("eExX") != std::string_view::npos) {
        return -1;
    }
    const std::size_t dot = number.find('.');
    return dot == std::string_view::npos ? 0 : static_cast<int>(number.size() - dot - 1);
}

// Other than Equals, each kind recomputes its test on text and compares the result with what the
// translation saw. A SizeAtLeast 5 check that was false therefore holds for any shorter literal.
bool LiteralCheck::Holds(std::string_view text, std::string_view recorded) const {
    switch (kind) {
    case Kind::Equals:
        return text == recorded;
    case Kind::SizeAtLeast:
        return (text.size() >= static_cast<std::size_t>(param)) == result;
    case Kind::DecimalsAtMost: {
        const int decimals = DecimalsOf(text);
        return (decimals >= 0 && decimals <= param) == result;
    }
    case Kind::IsDate:
        return !CanonicalDateLiteral(StringValue(text)).empty() == result;
    }
    return false;
}

LiteralRecorder::LiteralRecorder() : previous_(tCurrent) {
    tCurrent = this;
}

LiteralRecorder::~LiteralRecorder() {
    tCurrent = previous_;
}

LiteralRecorder* LiteralRecorder::Current() {
    return tCurrent;
}

// The same check noted twice is stored once.
void LiteralRecorder::Note(const LiteralCheck& check) {
    if (std::find(checks_.begin(), checks_.end(), check) == checks_.end()) {
        checks_.push_back(check);
    }
}

// Only the first reason is kept, and lasting stays true once set.
void LiteralRecorder::NotCacheable(std::string_view why, bool lasting) {
    if (why_.empty()) {
        why_ = std::string(why);
    }
    lasting_ = lasting_ || lasting;
}

const std::string& LiteralText(const Token& t) {
    if (t.lit >= 0 && tCurrent != nullptr) {
        tCurrent->Note(LiteralCheck{t.lit, LiteralCheck::Kind::Equals, 0, true});
    }
    return t.text;
}

bool LiteralSizeAtLeast(const Token& t, std::size_t n) {
    const bool result = t.text.size() >= n;
    if (t.lit >= 0 && tCurrent != nullptr) {
        tCurrent->Note(LiteralCheck{t.lit, LiteralCheck::Kind::SizeAtLeast, static_cast<int>(n), result});
    }
    return result;
}

bool LiteralDecimalsAtMost(const Token& t, int scale) {
    const int decimals = DecimalsOf(t.text);
    const bool result = decimals >= 0 && decimals <= scale;
    if (t.lit >= 0 && tCurrent != nullptr) {
        tCurrent->Note(LiteralCheck{t.lit, LiteralCheck::Kind::DecimalsAtMost, scale, result});
    }
    return result;
}

// A non-date records only that it was no date, so any other non-date literal can reuse the
// translation.
std::string LiteralDate(const Token& t) {
    std::string date = CanonicalDateLiteral(StringValue(t));
    if (t.lit >= 0 && tCurrent != nullptr) {
        // A date is rewritten into its canonical text, which is then part of the translation.
        tCurrent->Note(date.empty() ? LiteralCheck{t.lit, LiteralCheck::Kind::IsDate, 0, false}
                                    : LiteralCheck{t.lit, LiteralCheck::Kind::Equals, 0, true});
    }
    return date;
}

bool LiteralIsDate(const Token& t) {
    const bool date = !CanonicalDateLiteral(StringValue(t)).empty();
    if (t.lit >= 0 && tCurrent != nullptr) {
        tCurrent->Note(LiteralCheck{t.lit, LiteralCheck::Kind::IsDate, 0, date});
    }
    return date;
}

void NotCacheable(std::string_view why) {
    if (tCurrent != nullptr) {
        tCurrent->NotCacheable(why, true);
    }
}

void NotCacheableForNow(std::string_view why) {
    if (tCurrent != nullptr) {
        tCurrent->NotCacheable(why, false);
    }
}

} // namespace quenda::db::tsql

/*
 * Parses a string of key=value items into a property dictionary and keeps the last four parsed
 * objects per thread for reuse. Shared finds or parses, then caches. ParseString fills props_,
 * refusing repeated keys, unclosed braces and repeated keys inside a ConnectString value. The
 * getters read props_; GetProperty and the getters built on it throw for a missing key, while
 * LanguageID falls back to a default.
 */
#include "frame/CParse.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"

#include <vector>

namespace quenda {
namespace {

// Only the space character counts as a blank here, as in the suite's own parser.
std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The items of the connect string are read by the first match of their key: a second one would be
// ignored without a word, so it is refused as at the top level.
void CheckConnectStringKeys(std::string_view connectString) {
    // Items without '=' are skipped. Keys are trimmed and compared ignoring case, so
    // "Server=a;server=b" throws.
    std::vector<std::string_view> keys;
    std::string_view rest = connectString;
    while (!rest.empty()) {
        auto semi = rest.find(';');
        std::string_view item = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        auto eq = item.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = TrimText(item.substr(0, eq));
        for (std::string_view seen : keys) {
            if (EqualsNoCase(seen, key)) {
                throw ComError(err::kInvalidCall, "CParse.ParseString",
                               "The connect string's item \"" + std::string(key) + "\" is given more than once");
            }
        }
        keys.push_back(key);
    }
}

} // namespace

// A per-thread list of at most four entries, most recently used last. A hit moves its entry to the
// end; a new parse evicts the front when the list is full. Matching is on the exact text, so "A=1"
// and "A = 1" are cached separately. If ParseString throws, nothing is cached.
std::shared_ptr<const CParse> CParse::Shared(std::string_view sToParse) {
    constexpr std::size_t kKept = 4;
    thread_local std::vector<std::shared_ptr<const CParse>> kept;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i]->PropsString() == sToParse) {
            std::shared_ptr<const CParse> found = kept[i];
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
            kept.push_back(found);
            return found;
        }
    }
    auto parsed = std::make_shared<CParse>();
    if (!parsed->ParseString(sToParse))
        return nullptr;
    if (kept.size() >= kKept)
        kept.erase(kept.begin());
    kept.push_back(parsed);
    return parsed;
}

bool CParse::ParseString(std::string_view sToParse) {
    // Cleared first so a reused object keeps nothing from an earlier parse.
    propsString_ = std::string(sToParse);
    props_.Clear();
    std::string_view rest = sToParse;
    // Each pass reads a key up to the next '=' and a value up to the next ';'. The loop ends only
    // when a key trims to empty: at the end of the text, or at an item with nothing before its
    // '='. For example, "A=1;B={x;y};" gives A "1" and B "x;y".
    for (;;) {
        std::string_view key;
        if (rest.empty()) {
            key = {};
        } else if (auto eq = rest.find('='); eq == std::string_view::npos) {
            key = rest;
            rest = {};
        } else {
            key = rest.substr(0, eq);
            rest = rest.substr(eq + 1);
        }
        key = TrimSpaces(key);

        std::string_view value;
        rest = TrimSpaces(rest);
        if (rest.empty() || rest.front() != '{') {
            auto semi = rest.find(';');
            value = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        } else {
            // A braced value runs to the first '}', so it may hold ';' but never '}'. Text between
            // the '}' and the next ';' is dropped: "B={x}z;C=1" gives B "x".
            rest.remove_prefix(1);
            auto close = rest.find('}');
            if (close == std::string_view::npos) {
                // The rest would silently become this property's value, properties after it included.
                throw ComError(err::kInvalidCall, "CParse.ParseString",
                               "The connection property \"" + std::string(TrimSpaces(key)) +
                                       "\" opens a brace that is not closed");
            }
            value = rest.substr(0, close);
            rest = close == std::string_view::npos ? std::string_view{} : rest.substr(close + 1);
            auto semi = rest.find(';');
            rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        }
        // Braced values are trimmed of spaces too.
        value = TrimSpaces(value);

        if (key.empty())
            return true;
        if (props_.Exists(key)) {
            throw ComError(err::kInvalidCall, "CParse.ParseString",
                           "The connection property \"" + std::string(key) + "\" is given more than once");
        }
        // Only the value of a key named ConnectString, ignoring case, is checked for repeated
        // inner keys.
        if (EqualsNoCase(key, "ConnectString"))
            CheckConnectStringKeys(value);
        props_.Let(key, std::string(value));
    }
}

// Throws for a missing property, unlike LanguageID, which falls back to a default.
std::string CParse::GetProperty(std::string_view sPropName) const {
    Variant value;
    if (!props_.Lookup(sPropName, &value)) {
        throw ComError(err::kInvalidCall, "CParse.GetProperty",
                       "The connection property \"" + std::string(sPropName) + "\" is missing");
    }
    return value.AsString();
}

int32_t CParse::UserID() const {
    std::string text = GetProperty("UserID");
    // A whole number only: "12.5" or "abc" is a type mismatch, not a rounded id.
    std::string_view trimmed = TrimSpaces(text);
    // A sign is allowed only first and only with digits after it. For example, " -12 " passes
    // after trimming, while "-", "1-2" and "" fail.
    bool whole = !trimmed.empty();
    for (size_t i = 0; i < trimmed.size(); ++i) {
        char c = trimmed[i];
        if (!((c >= '0' && c <= '9') || (i == 0 && (c == '-' || c == '+') && trimmed.size() > 1)))
            whole = false;
    }
    if (!whole)
        throw ComError(err::kTypeMismatch, "CParse.UserID", "Type mismatch");
    return CLng(Variant(std::string(trimmed)));
}

std::string CParse::LanguageID() const {
    Variant value;
    // Without a LANGUAGE property the language is "chs".
    return props_.Lookup("LANGUAGE", &value) ? value.AsString() : std::string("chs");
}

std::string CParse::GetQvObjectName(std::string_view strName) const {
    // Throws when Z8Version is missing. The value NPX, in any case, prefixes the name with "NPX_".
    if (EqualsNoCase(GetProperty("Z8Version"), "NPX"))
        return "NPX_" + std::string(strName);
    return std::string(strName);
}

} // namespace quenda

#pragma once
// Names (keys, columns, creation names, properties) are compared without regard to ASCII letter case all
// through the system; these are the one place that rule lives, with the trimming every parser shares.
#include <string>
#include <string_view>

namespace quenda {

inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string FoldAscii(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = LowerAscii(c);
    return folded;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// The text without the given blanks (by default ASCII white space) at either end.
// Every occurrence of `from` replaced by `to`, left to right; an empty `from` changes nothing.
inline std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

inline std::string_view TrimText(std::string_view text, std::string_view blanks = " \t\r\n\v\f") {
    auto begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

} // namespace quenda

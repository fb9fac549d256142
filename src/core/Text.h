#pragma once
// Names (keys, columns, creation names, properties) are compared without regard to ASCII letter case all
// through the system; these are the one place that rule lives.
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

} // namespace quenda

#pragma once
// Translation of the system's Chinese texts for the caller's language, and the raising of business errors.
#include "core/Variant.h"

#include <string>
#include <string_view>
#include <vector>

namespace quenda {

// The text in the caller's language. Never raises, and never disturbs the calling thread's pending error.
std::string TranslateMessage(std::string_view text, std::string_view languageId);
// TranslateMessage, then "%1", "%2", ... filled from values.
std::string FormatMessage(std::string_view text, std::string_view languageId, const std::vector<Variant>& values);
// Removes the spaces at one end of text and returns how many there were.
int TrimBlanks(std::string& text, bool leading);
// Raises a business error with the translated description.
[[noreturn]] void
RaiseError(int32_t number, std::string source, std::string_view chineseText, std::string_view languageId);

} // namespace quenda

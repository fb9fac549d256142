/*
 * Builds ComError values, keeps one pending ErrorInfo per thread that SetPendingError overwrites
 * and ClearPendingError resets to number 0, and formats error numbers.
 */
#include "core/ComError.h"

#include <cstdio>

namespace quenda {

ComError::ComError(
        int32_t number, std::string source, std::string description, std::string helpFile, int32_t helpContext)
    : info_{number, std::move(source), std::move(description), std::move(helpFile), helpContext} {}

ErrorInfo& PendingError() {
    thread_local ErrorInfo pending;
    return pending;
}

void SetPendingError(const ComError& error) {
    PendingError() = error.Info();
}

void ClearPendingError() {
    PendingError() = ErrorInfo{};
}

std::string FormatErrorNumber(int32_t number) {
    if (number >= 0)
        return std::to_string(number);
    char text[16];
    // A negative number prints as its 32-bit pattern in eight upper-case hex digits, ten
    // characters that fit the 16-byte buffer.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(number));
    return text;
}

} // namespace quenda

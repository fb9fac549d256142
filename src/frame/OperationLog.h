#pragma once
// The operation log (entries opened and closed around selected methods, written by the suite's OpLog.Log)
// and the business log of the suite's log server. Logging never disturbs a call: nothing here raises, and
// the calling thread's pending error is the same after a log call as before it.
#include <cstdint>
#include <string>
#include <string_view>

namespace quenda {

// Opens an entry named after the operation (its error-source text); the handle goes back to LogEnd.
// 0 when no entry was opened: no writer, writer switched off, or writer failing.
int32_t LogStart(std::string_view text);

// Closes an entry: status 0 ended normally, 1 ended by an error.
void LogEnd(int32_t handle, int32_t status);

// Runs body inside an operation-log entry named source, which ends with the status of the call; the
// body's error passes on unchanged.
template <typename Body>
auto Logged(std::string_view source, Body body) -> decltype(body()) {
    const int32_t log = LogStart(source);
    try {
        auto result = body();
        LogEnd(log, 0);
        return result;
    } catch (...) {
        LogEnd(log, 1);
        throw;
    }
}

// Records a business action in the suite's log server, within the caller's transaction, naming the
// user's machine and address as the caller's property text gives them.
void WriteLogServer(std::string_view sDsn, std::string_view functionCode, std::string_view description);

// The value of the first "name=" in text, up to the next delimiter; the name is matched without regard to
// letter case and may end a longer key. Empty when the name is absent. Blanks are kept.
std::string GetPropertyValue(std::string_view text, std::string_view name, std::string_view delimiter);

} // namespace quenda

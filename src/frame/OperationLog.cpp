#include "frame/OperationLog.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Text.h"
#include "host/Registry.h"
#include "host/Transaction.h"

namespace quenda {
namespace {

// Module state of the log client, one copy per thread, as the host runs each object on one thread.
thread_local host::ComponentPtr tWriter;  // the OpLog.Log instance, or none
thread_local bool tCreationTried = false; // the writer is created at most once per thread
thread_local ErrorInfo tSavedError;       // the error pending when LogEnd began

// Whether the thread's writer is there and switched on. A writer that answers "off" is dropped: logging then
// stays off for the rest of the thread's life, so a switched-off log costs nothing on later calls.
bool WriterEnabled() {
    if (!tWriter)
        return false;
    host::Args none;
    if (!CBool(tWriter->Call("IsEnabled", none))) {
        tWriter.reset();
        return false;
    }
    return true;
}

} // namespace

int32_t LogStart(std::string_view text) {
    PendingErrorGuard guard;
    try {
        if (!tCreationTried) {
            if (!tWriter) {
                try {
                    tWriter = host::CreateObject("OpLog.Log");
                } catch (...) {
                    // No writer: the calls run unlogged.
                }
            }
            tCreationTried = true;
        }
        if (!WriterEnabled())
            return 0;
        host::Args args{Variant(std::string(text))};
        return CLng(tWriter->Call("LogStart", args));
    } catch (...) {
        return 0;
    }
}

void LogEnd(int32_t handle, int32_t status) {
    tSavedError = PendingError();
    try {
        if (WriterEnabled()) {
            host::Args args{Variant(handle), Variant(status)};
            tWriter->Call("LogEnd", args);
        }
    } catch (...) {
        // A failing writer must not turn a finished call into a failed one.
    }
    // Put back exactly what was pending, also "nothing": the writer's trouble is never the caller's error.
    PendingError() = tSavedError;
    tSavedError = ErrorInfo{};
}

void WriteLogServer(std::string_view sDsn, std::string_view functionCode, std::string_view description) {
    PendingErrorGuard guard;
    try {
        std::string machine = GetPropertyValue(sDsn, "MachineName", ";");
        std::string address = GetPropertyValue(sDsn, "IP", ";");
        // Within the caller's transaction: the record stands or falls with the action it describes.
        host::ComponentPtr server =
                host::Registry::Instance().Create("SuiteCore.LogServer", host::CurrentTransaction());
        host::Args args{Variant(std::string(sDsn)), Variant(std::string(functionCode)),
                        Variant(int32_t{1}),        Variant(std::string(description)),
                        Variant(machine),           Variant(address)};
        server->Call("WriteLog", args);
    } catch (...) {
        // The business action succeeded; a missing or failing log server does not undo it.
    }
}

std::string GetPropertyValue(std::string_view text, std::string_view name, std::string_view delimiter) {
    std::string work(text);
    if (!work.ends_with(delimiter))
        work += delimiter;
    std::string key = FoldAscii(name) + "=";
    size_t at = FoldAscii(work).find(key);
    if (at == std::string::npos)
        return {};
    size_t end = delimiter.empty() ? work.size() : work.find(delimiter, at);
    if (end == std::string::npos || end < at + key.size())
        return {};
    return work.substr(at + key.size(), end - at - key.size());
}

} // namespace quenda

#pragma once
// The one error type of the system: number, source, description, help file and help context,
// thrown as an exception and passed on unchanged by every level that does not trap it.
#include <cstdint>
#include <exception>
#include <string>

namespace quenda {

struct ErrorInfo {
    int32_t number = 0;
    std::string source;
    std::string description;
    std::string helpFile;
    int32_t helpContext = 0;

    bool IsSet() const { return number != 0; }
};

class ComError : public std::exception {
public:
    ComError(int32_t number,
             std::string source,
             std::string description,
             std::string helpFile = {},
             int32_t helpContext = 0);

    explicit ComError(ErrorInfo info) : info_(std::move(info)) {}

    int32_t Number() const { return info_.number; }

    const std::string& Source() const { return info_.source; }

    const std::string& Description() const { return info_.description; }

    const std::string& HelpFile() const { return info_.helpFile; }

    int32_t HelpContext() const { return info_.helpContext; }

    const ErrorInfo& Info() const { return info_; }

    const char* what() const noexcept override { return info_.description.c_str(); }

private:
    ErrorInfo info_;
};

// The calling thread's current error, the counterpart of the host language's implicit error object.
// Error paths set it before their clean-up; components that answer false instead of raising leave their
// reason here; translation and logging save and restore it so they never disturb an error being reported.
ErrorInfo& PendingError();
void SetPendingError(const ComError& error);
void ClearPendingError();

// Saves the pending error on construction and puts it back on destruction.
class PendingErrorGuard {
public:
    PendingErrorGuard() : saved_(PendingError()) {}

    ~PendingErrorGuard() { PendingError() = saved_; }

    PendingErrorGuard(const PendingErrorGuard&) = delete;
    PendingErrorGuard& operator=(const PendingErrorGuard&) = delete;

private:
    ErrorInfo saved_;
};

// "0x80044043" for the system's negative numbers, decimal otherwise.
std::string FormatErrorNumber(int32_t number);

} // namespace quenda

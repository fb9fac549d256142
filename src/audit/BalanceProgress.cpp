#include "audit/BalanceProgress.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace quenda {
namespace {

std::mutex& HookMutex() {
    static std::mutex mutex;
    return mutex;
}

// Held by shared pointer so that a report runs the hook outside the lock, and a hook replaced meanwhile
// lives until its report ends.
std::shared_ptr<const BalanceProgressHook>& Installed() {
    static std::shared_ptr<const BalanceProgressHook> hook;
    return hook;
}

} // namespace

BalanceProgressHook SetBalanceProgressHook(BalanceProgressHook hook) {
    auto next = hook ? std::make_shared<const BalanceProgressHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(HookMutex());
    auto previous = std::exchange(Installed(), std::move(next));
    return previous ? *previous : BalanceProgressHook();
}

void ReportBalanceProgress(const BalanceProgress& progress) {
    std::shared_ptr<const BalanceProgressHook> hook;
    {
        std::lock_guard lock(HookMutex());
        hook = Installed();
    }
    if (!hook)
        return;
    try {
        (*hook)(progress);
    } catch (...) {
        // A failing display must not fail the rebuild.
    }
}

std::string FormatBalanceProgress(const BalanceProgress& p) {
    std::string line = std::string(p.operation) + ": " + std::string(p.stage);
    std::string at = std::to_string(p.year) + "/" + std::to_string(p.period);
    if (p.stage == "post")
        return line + " " + std::to_string(p.done) + "/" + std::to_string(p.total) + " rows (" + at + ")";
    if (p.stage == "write")
        return line + " " + std::to_string(p.done) + "/" + std::to_string(p.total) + " keys (from " + at + ")";
    if (p.stage == "finish")
        return line + " " + std::to_string(p.done) + "/" + std::to_string(p.total);
    return line + " (from " + at + ")";
}

int64_t ProgressStep(int64_t total) {
    return std::clamp<int64_t>(total / 100, 1, 1000);
}

} // namespace quenda

#pragma once
// What the connections ran: counters that are always kept (statements, sessions opened) for benchmarks,
// and an optional capture of every statement for tests.
#include "core/Variant.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::db {

struct StatementLogEntry {
    uint64_t sessionId = 0;
    std::string text;       // as the caller wrote it
    std::string engineText; // as the engine ran it
    int64_t rowsAffected = -1;
    std::vector<Variant> params;            // the values bound to its ? placeholders
    bool procedureCall = false;             // a stored procedure: its own statements are logged one by one
    std::string shapeText;                  // the statement's shape, when it has one (tsql::Statement)
    std::vector<std::string> shapeLiterals; // and the literals bound to it
};

class StatementLog {
public:
    static StatementLog& Instance();
    void Record(uint64_t sessionId,
                std::string_view text,
                const std::string& engineText,
                int64_t rowsAffected,
                const std::vector<Variant>& params = {},
                bool procedureCall = false);

    // The shape of the statement recorded last, kept with it when capturing.
    void RecordShape(const std::string& shapeText, const std::vector<std::string>& literals);

    void CountSessionOpened() { sessionsOpened_.fetch_add(1, std::memory_order_relaxed); }

    uint64_t Statements() const { return statements_.load(); }

    uint64_t SessionsOpened() const { return sessionsOpened_.load(); }

    // Capture for tests: off by default.
    void SetCapture(bool on);
    std::vector<StatementLogEntry> Captured() const;
    void ClearCaptured();

private:
    std::atomic<uint64_t> statements_{0};
    std::atomic<uint64_t> sessionsOpened_{0};
    std::atomic<bool> capture_{false};
    mutable std::mutex mutex_;
    std::vector<StatementLogEntry> entries_;
};

} // namespace quenda::db

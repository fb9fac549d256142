/*
 * Keeps the process-wide statement log. Record always counts the statement, and only while capture
 * is on does it append an entry under the mutex. RecordShape fills in the shape of the entry
 * appended last, so it must follow the Record of its own statement.
 */
#include "db/StatementLog.h"

namespace quenda::db {

StatementLog& StatementLog::Instance() {
    static StatementLog log;
    return log;
}

void StatementLog::Record(uint64_t sessionId,
                          std::string_view text,
                          const std::string& engineText,
                          int64_t rowsAffected,
                          const std::vector<Variant>& params,
                          bool procedureCall) {
    // Counted before the capture check, so benchmarks see every statement even with capture off.
    statements_.fetch_add(1, std::memory_order_relaxed);
    if (!capture_.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(mutex_);
    entries_.push_back(StatementLogEntry{sessionId, std::string(text), engineText, rowsAffected, params, procedureCall, {}, {}});
}

void StatementLog::RecordShape(const std::string& shapeText, const std::vector<std::string>& literals) {
    if (!capture_.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(mutex_);
    // With nothing captured yet, a shape has no entry to join and is dropped.
    if (!entries_.empty()) {
        entries_.back().shapeText = shapeText;
        entries_.back().shapeLiterals = literals;
    }
}

void StatementLog::SetCapture(bool on) {
    capture_ = on;
}

std::vector<StatementLogEntry> StatementLog::Captured() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void StatementLog::ClearCaptured() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace quenda::db

#pragma once
#include "core/Dictionary.h"
#include "host/Component.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace quenda::service {

struct BenchResult {
    int bills = 0;
    double seconds = 0;
    double replaySeconds = 0;
    double statementsPerBill = 0;
    double sessionsPerBill = 0;
    double translationsReused = 0; // share of statement batches whose kept translation was reused
    double shaped = 0;             // share of statements run from a kept shape (prepared statement)
    double limitSeconds = -1;      // the physical-limit program on the same transactions, NORMAL; <0: not run
    double fullSeconds = 0;        // the component again with synchronous=FULL
    double limitFullSeconds = -1;  // the physical-limit program, FULL

    double BillsPerSecond() const { return seconds > 0 ? bills / seconds : 0; }

    double Ratio() const { return replaySeconds > 0 ? seconds / replaySeconds : 0; }
};

// Receipt number i of a benchmark ("<prefix>-0000001"), alternating between the demo's two customers.
DictionaryPtr BenchReceipt(int i, const char* prefix = "BENCH");
// The two transactions of one bill: receipt i saved through `update` (Quenda.NewBillUpdate), its id returned,
// and posted through `balances` (Quenda.NewBalUpdate).
int32_t SaveBenchReceipt(const host::ComponentPtr& update, const std::string& dsn, int i, const char* prefix = "BENCH");
void PostBenchReceipt(const host::ComponentPtr& balances, const std::string& dsn, int32_t id);

// Saves `bills` receipts through Quenda.NewBillUpdate.SaveReceiveBill and posts each into the balances with
// Quenda.NewBalUpdate.Post, on a fresh embedded database; then replays the very statements the engine ran, with
// the same values, straight on a copy of the starting database, so the cost of the component itself shows.
// Then runs the physical-limit program of bench/limit (quenda_limit, next to this program) on the same
// transactions, and the component and the limit again with durable commits (synchronous=FULL).
BenchResult RunBench(int bills, const std::string& dir, std::ostream& out);

} // namespace quenda::service

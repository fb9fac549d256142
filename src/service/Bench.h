#pragma once
#include "core/Dictionary.h"
#include "host/Component.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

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

// One run of the clients benchmark: `clients` clients at once saving and posting `bills` receipts between them.
struct ClientsRun {
    int clients = 0;
    int bills = 0; // saved and posted
    int errors = 0;
    double seconds = 0;

    double BillsPerSecond() const { return seconds > 0 ? bills / seconds : 0; }
};

struct ClientsBenchResult {
    std::string engine;
    std::vector<ClientsRun> runs;
    int replayBills = 0;
    double replaySeconds = 0; // the single client's statements replayed on one raw session of the same engine
};

// For each count of clients, a fresh database (an embedded file in `dir`, or the server database `sDsn` names,
// whose schema tables are replaced as quenda demo --dsn does), then that many clients at once, each a thread
// with its own host transactions and database sessions, saving and posting `bills` receipts between them
// (two transactions per bill, as RunBench). A single client's statements, kept in an untimed first run, are
// then replayed straight on the engine, on a fresh database, in one session.
ClientsBenchResult RunClientsBench(
        int bills, const std::vector<int>& clients, const std::string& dir, const std::string& sDsn, std::ostream& out);

} // namespace quenda::service

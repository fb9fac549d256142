#pragma once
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
  double BillsPerSecond() const { return seconds > 0 ? bills / seconds : 0; }
  double Ratio() const { return replaySeconds > 0 ? seconds / replaySeconds : 0; }
};

// Saves `bills` receipts through Quenda.NewBillUpdate.SaveReceiveBill and posts each into the balances with
// Quenda.NewBalUpdate.Post, on a fresh embedded database; then replays the very statements the engine ran, with
// the same values, straight on a copy of the starting database, so the cost of the component itself shows.
BenchResult RunBench(int bills, const std::string& dir, std::ostream& out);

}  // namespace quenda::service

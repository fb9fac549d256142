#include "service/Bench.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iomanip>

#include "db/StatementLog.h"
#include "db/sqlite/SqliteSession.h"
#include "db/tsql/Cache.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "host/Registry.h"
#include "schema/Schema.h"
#include "service/Commands.h"

namespace quenda::service {
namespace {

using Clock = std::chrono::steady_clock;

DictionaryPtr Receipt(int i) {
  auto p = NewDictionary();
  char number[32];
  std::snprintf(number, sizeof number, "BENCH-%07d", i);
  double amount = 100 + (i % 97) * 12.5;
  p->Let("FBillID", 0);
  p->Let("FRP", 1);
  p->Let("FPre", 0);
  p->Let("FNumber", number);
  p->Let("FDate", "2026-12-10");
  p->Let("FCustomer", i % 2 == 0 ? 101 : 102);
  p->Let("FCurrencyID", 1);
  p->Let("FExchangeRate", 1.0);
  for (const char* key : {"FAmount", "FAmountFor", "FSettleAmount", "FSettleAmountFor", "FReceiveAmount",
                          "FReceiveAmountFor"}) {
    p->Let(key, amount);
  }
  p->Let("FReceiveCyID", 1);
  p->Let("FSettleCyID", 1);
  p->Let("FPreparer", 1);
  return p;
}

}  // namespace

BenchResult RunBench(int bills, const std::string& dir, std::ostream& out) {
  std::filesystem::path folder = dir.empty() ? std::filesystem::temp_directory_path() /
                                                   ("quenda-bench-" + std::to_string(getpid()))
                                             : std::filesystem::path(dir);
  std::filesystem::create_directories(folder);
  std::string file = (folder / "bench.db").string();
  std::string replayFile = (folder / "replay.db").string();
  schema::InitDatabase(file, true);
  std::filesystem::remove(replayFile);
  std::filesystem::copy_file(file, replayFile);
  std::string dsn = BuildDsn(file, "chs", 1, "administrator", "ar");

  auto& log = db::StatementLog::Instance();
  log.SetCapture(true);
  log.ClearCaptured();
  std::vector<std::vector<db::StatementLogEntry>> perBill;
  perBill.reserve(static_cast<size_t>(bills));
  const uint64_t statements0 = log.Statements();
  const uint64_t sessions0 = log.SessionsOpened();
  const db::tsql::CacheStats kept0 = db::tsql::TranslationCache::Totals();

  BenchResult result;
  result.bills = bills;
  auto update = host::CreateObject("Quenda.NewBillUpdate");
  auto balances = host::CreateObject("Quenda.NewBalUpdate");
  const auto start = Clock::now();
  for (int i = 1; i <= bills; ++i) {
    host::Args save{Variant(dsn), Variant(Receipt(i))};
    int32_t id = CLng(update->Call("SaveReceiveBill", save));
    host::Args post{Variant(dsn), Variant(7), Variant(id), Variant(true), Variant(true)};
    balances->Call("Post", post);
    perBill.push_back(log.Captured());
    log.ClearCaptured();
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  log.SetCapture(false);
  result.statementsPerBill = static_cast<double>(log.Statements() - statements0) / bills;
  result.sessionsPerBill = static_cast<double>(log.SessionsOpened() - sessions0) / bills;
  const db::tsql::CacheStats kept = db::tsql::TranslationCache::Totals();
  const uint64_t translated = (kept.hits - kept0.hits) + (kept.misses - kept0.misses) +
                              (kept.uncacheable - kept0.uncacheable);
  result.translationsReused = translated > 0 ? static_cast<double>(kept.hits - kept0.hits) / translated : 0;

  // The same statements with the same values, straight on the engine: one session, one write transaction
  // per bill, each statement prepared anew as the component prepares it.
  db::SqliteSession raw("Provider=SQLite;Data Source=" + replayFile);
  const auto replayStart = Clock::now();
  for (const auto& statements : perBill) {
    raw.Enlist();
    raw.BeforeWrite();
    for (const auto& entry : statements) {
      if (!entry.procedureCall) raw.Run(entry.engineText, entry.params);
    }
    raw.Commit();
  }
  result.replaySeconds = std::chrono::duration<double>(Clock::now() - replayStart).count();

  out << std::fixed << std::setprecision(1);
  out << "quenda bench: " << bills << " receipts saved and posted on the embedded database (" << file << ")\n"
      << "  component: " << result.seconds << " s, " << result.BillsPerSecond() << " bills/s, "
      << result.statementsPerBill << " statements/bill, " << std::setprecision(2) << result.sessionsPerBill
      << " sessions opened/bill, " << std::setprecision(1) << 100 * result.translationsReused
      << "% of SQL translations reused\n"
      << std::setprecision(1) << "  raw replay of the same statements: " << result.replaySeconds << " s, "
      << (result.replaySeconds > 0 ? bills / result.replaySeconds : 0) << " bills/s\n"
      << std::setprecision(2) << "  ratio component/raw: " << result.Ratio() << "\n";
  return result;
}

}  // namespace quenda::service

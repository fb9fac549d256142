// The cost of one receipt saved and posted as the ledger grows: the ledger is filled to the given number of
// stored bills (bills, their settlement entries and their contact rows, written straight by SQL for
// speed), then receipts are saved and posted through the component. A flat time per iteration across the
// sizes means no lookup of a save or a post scans what earlier bills left. Commits with
// synchronous=NORMAL, so that disk syncs do not hide the growth.
#include "host/Registry.h"
#include "schema/Schema.h"
#include "service/Bench.h"
#include "service/Commands.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void Fill(const std::string& file, long long bills) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    const std::string n = std::to_string(bills);
    const std::string series = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + n + ") ";
    const std::string sql =
            "BEGIN;"
            "INSERT INTO t_RP_NewReceiveBill(FRP, FYear, FPeriod, FDate, FNumber, FCustomer, FCurrencyID, FExchangeRate,"
            " FAmount, FAmountFor, FRemainAmount, FRemainAmountFor, FSettleAmount, FSettleAmountFor, FReceiveAmount,"
            " FReceiveAmountFor, FPreparer, FBillType) " +
            series +
            "SELECT 1, 2026, 12, '2026-12-01', 'FILL-' || i, 101 + i % 2, 1, 1, 100, 100, 0, 0, 100, 100, 100, 100, 1,"
            " 1000 FROM n;"
            "INSERT INTO t_rp_ARBillOfSH(FBillID, FIndex, FSettleAmount, FSettleAmountFor, FReceiveAmount,"
            " FReceiveAmountFor) SELECT FBillID, 1, 100, 100, 100, 100 FROM t_RP_NewReceiveBill WHERE FNumber LIKE 'FILL-%';"
            "INSERT INTO t_RP_Contact(FYear, FPeriod, FRP, FType, FDate, FFincDate, FNumber, FCustomer, FCurrencyID,"
            " FExchangeRate, FAmount, FAmountFor, FRemainAmount, FRemainAmountFor, FRPBillID, FBillID, FStatus)"
            " SELECT 2026, 12, 1, 5, FDate, FDate, FNumber, FCustomer, 1, 1, -100, -100, 0, 0, FBillID, 0, 1"
            " FROM t_RP_NewReceiveBill WHERE FNumber LIKE 'FILL-%';"
            "COMMIT;";
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "fill: %s\n", error);
        sqlite3_free(error);
    }
    sqlite3_close(db);
}

void BM_SaveAndPostAtLedgerSize(benchmark::State& state) {
    const long long stored = state.range(0);
    const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("quenda-growth-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / ("ledger-" + std::to_string(stored) + ".db")).string();
    quenda::schema::InitDatabase(file, true);
    Fill(file, stored);
    const std::string dsn = quenda::service::BuildDsn(file, "chs", 1, "administrator", "ar", "normal");
    auto update = quenda::host::CreateObject("Quenda.NewBillUpdate");
    auto balances = quenda::host::CreateObject("Quenda.NewBalUpdate");
    int i = 0;
    for (auto _ : state) {
        ++i;
        // The bill `quenda bench` saves and posts, numbered apart from the filled ones.
        quenda::service::PostBenchReceipt(balances, dsn, quenda::service::SaveBenchReceipt(update, dsn, i, "GROW"));
    }
    state.counters["stored_bills"] = static_cast<double>(stored);
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_SaveAndPostAtLedgerSize)
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Arg(1000000)
        ->Iterations(300)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();

} // namespace

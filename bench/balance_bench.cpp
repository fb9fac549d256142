// The cost of rebuilding the period balances as the ledger grows: NewBalUpdate.ReCalBal (every ledger row
// posted again through Post) and ReCalBalEx (the set-wise p_rp_ReCalBalance) over one year of a receivable
// ledger of 10^4, 10^5 and 10^6 contact rows on the embedded database, and the posting of one invoice into a
// ledger of that size.
//
// Sizes can be narrowed with QUENDA_BENCH_BALANCE_ROWS (for example "10000,100000"); the largest ledger takes
// a while to generate and to rebuild.
#include "BenchSizes.h"
#include "core/Dictionary.h"
#include "db/StatementLog.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quenda::Variant;
using quenda::test::DbFixture;

// Generates a receivable ledger of `rows` audited contact rows spread over the twelve periods of 2024 and
// rows / 100 customers (at least ten), each row with the document its posting reads:
//   4 in 10 sales invoices (ICSale), 2 in 10 other receivable bills (t_RP_ARPBill), 3 in 10 receipt bills with
//   one settlement entry (t_RP_NewReceiveBill, t_rp_ARBillOfSH), 1 in 10 bad-debt rows (kind 8);
//   one row in ten in a foreign currency, one in five with a department.
// Ids are the row numbers, so every document is found by its row. The current period is 2024/12 and the
// ledger started in 2024/1.
void GenerateContactRows(DbFixture& fx, int64_t rows) {
    const int64_t partners = std::max<int64_t>(10, rows / 100);
    std::ostringstream sql;
    sql << "BEGIN;"
        << "WITH RECURSIVE p(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM p WHERE i+1<" << partners << ") "
        << "INSERT INTO t_Item(FItemID,FItemClassID,FNumber,FName) SELECT 100000+i,1,'C'||i,'Customer '||i FROM p;"
        << "CREATE TEMP TABLE g AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" << rows
        << ") SELECT i, i%10 AS k, 100000+(i*7919)%" << partners << " AS cust, 1+i%12 AS per,"
        << " CASE WHEN i%10=3 THEN 2 ELSE 1 END AS cur, CASE WHEN i%5=0 THEN 301 ELSE 0 END AS dept,"
        << " 10+(i%997)+0.25 AS amt FROM n;"
        << "INSERT INTO ICSale(FInterID,FBillNO,FCustID,FCurrencyID,FCussentAcctID,FYear,FPeriod)"
        << " SELECT i,'XS'||i,cust,cur,1122,2024,per FROM g WHERE k<4;"
        << "INSERT INTO t_RP_ARPBill(FBillID,FRP,FYear,FPeriod,FNumber,FCustomer,FDepartment,FEmployee,FAccountID,"
        << "FCurrencyID,FAmount,FAmountFor,FItemClassID)"
        << " SELECT i,1,2024,per,'QT'||i,cust,dept,0,1221,cur,amt,CASE cur WHEN 1 THEN amt ELSE round(amt/7,2) END,1"
        << " FROM g WHERE k IN (4,5);"
        << "INSERT INTO t_RP_NewReceiveBill(FBillID,FRP,FYear,FPeriod,FNumber,FCustomer,FDepartment,FEmployee,"
        << "FAccountID,FCurrencyID,FAmount,FAmountFor,FPre,FItemClassID)"
        << " SELECT i,1,2024,per,'SK'||i,cust,dept,0,1122,cur,amt,CASE cur WHEN 1 THEN amt ELSE round(amt/7,2) END,0,1"
        << " FROM g WHERE k IN (6,7,8);"
        << "INSERT INTO t_rp_ARBillOfSH(FBillID,FIndex,FSettleAmountFor,FSettleAmount,FDiscountFor,FDiscount,FAccountID)"
        << " SELECT i,1,CASE cur WHEN 1 THEN amt ELSE round(amt/7,2) END,amt,0,0,1122 FROM g WHERE k IN (6,7,8);"
        << "INSERT INTO t_RP_Contact(FID,FType,FRP,FYear,FPeriod,FNumber,FCustomer,FItemClassID,FDepartment,FEmployee,"
        << "FCurrencyID,FAmount,FAmountFor,FRemainAmount,FRemainAmountFor,FStatus,FPost,FInvoiceID,FRPBillID,FBillID,"
        << "FAccountID)"
        << " SELECT i,CASE WHEN k<4 THEN 3 WHEN k<6 THEN 1 WHEN k<9 THEN 5 ELSE 8 END,1,2024,per,'N'||i,cust,1,dept,0,"
        << "cur,amt,CASE cur WHEN 1 THEN amt ELSE round(amt/7,2) END,amt,CASE cur WHEN 1 THEN amt ELSE round(amt/7,2) "
        << "END,1,0,CASE WHEN k<4 THEN i ELSE 0 END,CASE WHEN k IN (4,5) THEN i ELSE 0 END,"
        << "CASE WHEN k IN (6,7,8) THEN i ELSE 0 END,1122 FROM g;"
        << "DROP TABLE g;"
        << "UPDATE t_RP_SystemProfile SET FValue='2024' WHERE FKey IN ('FARCurYear','FARUseYear');"
        << "UPDATE t_RP_SystemProfile SET FValue='12' WHERE FKey='FARCurPeriod';"
        << "UPDATE t_RP_SystemProfile SET FValue='1' WHERE FKey='FARUsePeriod';"
        << "COMMIT;";
    fx.Exec(sql.str());
}

DbFixture& Ledger(int64_t rows) {
    static std::map<int64_t, std::unique_ptr<DbFixture>> ledgers;
    auto& fx = ledgers[rows];
    if (!fx) {
        fx = std::make_unique<DbFixture>();
        GenerateContactRows(*fx, rows);
    }
    return *fx;
}

quenda::DictionaryPtr WholeYear() {
    auto props = quenda::NewDictionary();
    props->Let("StartYear", Variant(2024));
    props->Let("StartPeriod", Variant(1));
    props->Let("EndYear", Variant(2024));
    props->Let("EndPeriod", Variant(12));
    return props;
}

void Rebuild(benchmark::State& state, const char* method) {
    const int64_t rows = state.range(0);
    DbFixture& fx = Ledger(rows);
    std::string dsn = fx.Dsn();
    auto& log = quenda::db::StatementLog::Instance();
    uint64_t statements = 0;
    for (auto _ : state) {
        uint64_t before = log.Statements();
        quenda::host::Args args{Variant(dsn), Variant(true), Variant(WholeYear())};
        quenda::host::CreateObject("Quenda.NewBalUpdate")->Call(method, args);
        statements += log.Statements() - before;
    }
    state.counters["contact_rows"] = static_cast<double>(rows);
    state.counters["balance_rows"] = static_cast<double>(fx.Count("t_RP_ContactBal"));
    state.counters["statements"] = static_cast<double>(statements) / static_cast<double>(state.iterations());
    state.counters["rows_per_s"] =
            benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReCalBal(benchmark::State& state) {
    Rebuild(state, "ReCalBal");
}

void BM_ReCalBalEx(benchmark::State& state) {
    Rebuild(state, "ReCalBalEx");
}

// Audit-time posting of one invoice of the first period, which carries into the eleven later periods.
void BM_PostInvoiceIntoLedger(benchmark::State& state) {
    const int64_t rows = state.range(0);
    DbFixture& fx = Ledger(rows);
    std::string dsn = fx.Dsn();
    // Row 1 is a sales invoice of period 2 (1 + 1 % 12); it is un-posted and posted in turn.
    bool post = false;
    for (auto _ : state) {
        quenda::host::Args args{Variant(dsn),  Variant(3),    Variant(1),    Variant(post),
                                Variant(true), Variant(true), Variant(false)};
        quenda::host::CreateObject("Quenda.NewBalUpdate")->Call("Post", args);
        post = !post;
    }
    state.counters["contact_rows"] = static_cast<double>(rows);
}

std::vector<int64_t> Sizes() {
    return quenda::bench::SizesFromEnv("QUENDA_BENCH_BALANCE_ROWS", {10000, 100000, 1000000});
}

// Registered by size: a rebuild of the largest ledger is timed once, the smaller ones a few times.
const bool kRegistered = [] {
    for (int64_t size : Sizes()) {
        int64_t iterations = size >= 1000000 ? 1 : size >= 100000 ? 2 : 3;
        benchmark::RegisterBenchmark("BM_ReCalBal", BM_ReCalBal)
                ->Arg(size)
                ->Iterations(iterations)
                ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("BM_ReCalBalEx", BM_ReCalBalEx)
                ->Arg(size)
                ->Iterations(iterations)
                ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("BM_PostInvoiceIntoLedger", BM_PostInvoiceIntoLedger)
                ->Arg(size)
                ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

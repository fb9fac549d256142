// The ledger check (quenda check) over a receivable ledger of 10^4, 10^5 and 10^6 contact rows on the
// embedded database: the balance rebuild in a rolled-back transaction and every comparison of the check.
//
// The ledger is the one the balance benchmark generates (invoices, other bills, receipts with a settlement
// entry, bad-debt rows; one year, rows / 100 customers), with one instalment per invoice and other bill, and
// its balances rebuilt and committed once, so the check finds it clean. Sizes can be narrowed with
// QUENDA_BENCH_CHECK_ROWS (for example "10000,100000").
#include "BenchSizes.h"
#include "core/Dictionary.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "reports/LedgerCheck.h"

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

// Builds the check's ledger in one script. Row i gets kind i%10 (0-3 invoice, 4-5 other bill, 6-8
// receipt with one settlement entry, 9 bad debt), period 1+i%12 and customer
// 100000+(i*7919)%partners. Rows of kind 0-5 also get one instalment in t_rp_plan_ar, dated the
// 28th of their period. Contact rows are dated the 15th. For example, with 10000 rows there are
// 100 partners, and row 1 is an invoice of period 2 for customer 100019.
void Generate(DbFixture& fx, int64_t rows) {
    const int64_t partners = std::max<int64_t>(10, rows / 100);
    // The foreign amount is the amount itself in currency 1 and a seventh of it, rounded to two
    // places, otherwise. For example, row 3 is in currency 2 with amount 13.25, so its foreign
    // amount is 1.89.
    const std::string forAmount = "CASE cur WHEN 1 THEN amt ELSE round(amt/7,2) END";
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
        << " SELECT i,1,2024,per,'QT'||i,cust,dept,0,1221,cur,amt," << forAmount << ",1 FROM g WHERE k IN (4,5);"
        << "INSERT INTO t_RP_NewReceiveBill(FBillID,FRP,FYear,FPeriod,FNumber,FCustomer,FDepartment,FEmployee,"
        << "FAccountID,FCurrencyID,FAmount,FAmountFor,FPre,FItemClassID,FClassTypeID)"
        << " SELECT i,1,2024,per,'SK'||i,cust,dept,0,1122,cur,amt," << forAmount << ",0,1,1000005"
        << " FROM g WHERE k IN (6,7,8);"
        << "INSERT INTO t_rp_ARBillOfSH(FBillID,FIndex,FSettleAmountFor,FSettleAmount,FDiscountFor,FDiscount,FAccountID)"
        << " SELECT i,1," << forAmount << ",amt,0,0,1122 FROM g WHERE k IN (6,7,8);"
        << "INSERT INTO t_RP_Contact(FID,FType,FRP,FYear,FPeriod,FNumber,FDate,FCustomer,FItemClassID,FDepartment,"
        << "FEmployee,FCurrencyID,FAmount,FAmountFor,FRemainAmount,FRemainAmountFor,FStatus,FPost,FInvoiceID,"
        << "FRPBillID,FBillID,FAccountID)"
        << " SELECT i,CASE WHEN k<4 THEN 3 WHEN k<6 THEN 1 WHEN k<9 THEN 5 ELSE 8 END,1,2024,per,'N'||i,"
        << "printf('2024-%02d-15',per),cust,1,dept,0,cur,amt," << forAmount << ",amt," << forAmount
        << ",1,0,CASE WHEN k<4 THEN i ELSE 0 END,CASE WHEN k IN (4,5) THEN i ELSE 0 END,"
        << "CASE WHEN k IN (6,7,8) THEN i ELSE 0 END,1122 FROM g;"
        << "INSERT INTO t_rp_plan_ar(FOrgID,FDate,FAmount,FAmountFor,FRemainAmount,FRemainAmountFor,FRP)"
        << " SELECT i,printf('2024-%02d-28',per),amt," << forAmount << ",amt," << forAmount << ",1 FROM g WHERE k<6;"
        << "DROP TABLE g;"
        << "UPDATE t_RP_SystemProfile SET FValue='2024' WHERE FKey IN ('FARCurYear','FARUseYear');"
        << "UPDATE t_RP_SystemProfile SET FValue='12' WHERE FKey='FARCurPeriod';"
        << "UPDATE t_RP_SystemProfile SET FValue='1' WHERE FKey='FARUsePeriod';"
        << "COMMIT;";
    // BEGIN and COMMIT wrap the whole script, so the generated rows and the profile updates are
    // written as one transaction.
    fx.Exec(sql.str());
    // Periods 2024/1 to 2024/12 match the use and current periods written above, so the rebuild
    // reaches every generated row.
    auto props = quenda::NewDictionary();
    props->Let("StartYear", Variant(2024));
    props->Let("StartPeriod", Variant(1));
    props->Let("EndYear", Variant(2024));
    props->Let("EndPeriod", Variant(12));
    quenda::host::Args args{Variant(fx.Dsn()), Variant(true), Variant(props)};
    quenda::host::CreateObject("Quenda.NewBalUpdate")->Call("ReCalBalEx", args);
}

// One fixture is kept per size in a function-local static map. It is generated on the first
// request and reused by every later run of that size for the rest of the process. The first
// `ledgers[rows]` inserts an empty pointer, which is what triggers generation.
DbFixture& Ledger(int64_t rows) {
    static std::map<int64_t, std::unique_ptr<DbFixture>> ledgers;
    auto& fx = ledgers[rows];
    if (!fx) {
        fx = std::make_unique<DbFixture>();
        Generate(*fx, rows);
    }
    return *fx;
}

// Ledger is called before the timed loop, so generating and rebuilding a ledger is never timed.
// Only the last iteration's difference count is kept, and the balance rows are counted after the
// loop.
void BM_CheckLedger(benchmark::State& state) {
    const int64_t rows = state.range(0);
    DbFixture& fx = Ledger(rows);
    const std::string dsn = fx.Dsn();
    size_t differences = 0;
    for (auto _ : state)
        differences = quenda::reports::CheckLedger(dsn).Count();
    state.counters["contact_rows"] = static_cast<double>(rows);
    state.counters["balance_rows"] = static_cast<double>(fx.Count("t_RP_ContactBal"));
    state.counters["differences"] = static_cast<double>(differences);
    // An iteration-invariant rate multiplies rows by iterations and divides by elapsed time. For
    // example, 100000 rows checked twice in 4 s gives 50000 rows/s.
    state.counters["rows_per_s"] =
            benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

// A set variable replaces the three default sizes entirely rather than adding to them.
std::vector<int64_t> Sizes() {
    return quenda::bench::SizesFromEnv("QUENDA_BENCH_CHECK_ROWS", {10000, 100000, 1000000});
}

// Registration runs during static initialisation, one benchmark per size. The iteration count is 1
// from 10^6 rows, 2 from 10^5 and 3 below, so 50000 rows gives 3 iterations.
const bool kRegistered = [] {
    for (int64_t size : Sizes()) {
        benchmark::RegisterBenchmark("BM_CheckLedger", BM_CheckLedger)
                ->Arg(size)
                ->Iterations(size >= 1000000  ? 1
                             : size >= 100000 ? 2
                                              : 3)
                ->Unit(benchmark::kSecond);
    }
    // The value only exists so the lambda runs at static initialisation.
    return true;
}();

} // namespace

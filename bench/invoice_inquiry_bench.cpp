// The invoice forms' inquiries on a large register: 10^5 sales and 10^5 purchase invoices of this module
// (two entries each, with their contact rows, written straight by SQL for speed) on the embedded database,
// then one inquiry per iteration through Quenda.RPInvoiceInfo: a list of one day, the same as a journal,
// the sums and the count over the whole register, the entries of one invoice and what of them remains to be
// verified. A list must stay interactive whatever the size of the register.
//
// The size can be changed with QUENDA_BENCH_INVOICES (for example "10000").
#include "BenchSizes.h"
#include "core/Dictionary.h"
#include "db/Recordset.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

using quenda::Variant;
using quenda::test::DbFixture;

int64_t Invoices() {
    return quenda::bench::SizeFromEnv("QUENDA_BENCH_INVOICES", 10, 100000);
}

// n invoices of each side over the 31 days of 2026-12 and 100 customers (ids 100000..) and 100 suppliers
// (ids 200000..); invoice i has entries 1 and 2, the first of them partly verified.
void Fill(DbFixture& fx, int64_t n) {
    std::ostringstream sql;
    sql << "BEGIN;" << quenda::bench::kHundredPartnersSql
        << "INSERT INTO t_ICItem(FItemID,FNumber,FName,FUnitID) VALUES (501,'P501','Bolt',1),(502,'P502','Nut',1);"
        << "CREATE TEMP TABLE g AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" << n
        << ") SELECT i, i%100 AS p, '2026-12-'||substr('0'||(1+i%31),-2) AS d FROM n;"
        << "INSERT INTO ICSale(FInterID,FBillNO,FDate,FClassTypeID,FTranType,FCustID,FCurrencyID,FExchangerate,"
        << "FSubSystemID,FYear,FPeriod,FItemClassID,FNote)"
        << " SELECT i,'XS'||i,d,1000000,601,100000+p,1,1,1,2026,12,1,'' FROM g;"
        << "INSERT INTO ICPurchase(FInterID,FBillNO,FDate,FClassTypeID,FTranType,FSupplyID,FCurrencyID,FExchangerate,"
        << "FSubSystemID,FYear,FPeriod,FItemClassID,FNote,FTotalExpenseFor,FTotalCostFor,FOffsetTaxFor)"
        << " SELECT i,'CG'||i,d,1000003,603,200000+p,1,1,1,2026,12,8,'',0,234,0 FROM g;";
    for (const char* entries : {"ICSaleEntry", "ICPurchaseEntry"}) {
        sql << "INSERT INTO " << entries
            << "(FInterID,FEntryID,FItemID,FUnitID,FAuxQty,FQty,FAuxTaxPrice,FAuxPrice,FTaxRate,FAmount,FStdAmount,"
            << "FAmountIncludeTax,FStdAmountIncludeTax,FTaxAmount,FStdTaxAmount)"
            << " SELECT i,e,500+e,1,10,10,11.7,10,17,117,117,100,100,17,17 FROM g, (SELECT 1 AS e UNION ALL SELECT 2);";
    }
    sql << "INSERT INTO t_RP_Contact(FType,FRP,FYear,FPeriod,FDate,FNumber,FCustomer,FItemClassID,FCurrencyID,"
        << "FExchangeRate,FAmount,FAmountFor,FRemainAmount,FRemainAmountFor,FInvoiceID,FZ8Import,FStatus)"
        << " SELECT 3,1,2026,12,d,'XS'||i,100000+p,1,1,1,234,234,234,234,i,0,0 FROM g"
        << " UNION ALL SELECT 4,0,2026,12,d,'CG'||i,200000+p,8,1,1,234,234,234,234,i,0,0 FROM g;"
        << "INSERT INTO t_rp_CheckEntry(FType,FInvoiceID,FEntryID,FCheckQuantity,FCheckAmountFor)"
        << " SELECT 1,i,1,4,40 FROM g UNION ALL SELECT 2,i,1,4,40 FROM g;"
        << "COMMIT;";
    fx.Exec(sql.str());
}

struct Register {
    std::unique_ptr<DbFixture> fx;
    int64_t invoices = 0;
};

Register& Shared() {
    static Register r = [] {
        Register made;
        made.fx = std::make_unique<DbFixture>();
        made.invoices = Invoices();
        Fill(*made.fx, made.invoices);
        return made;
    }();
    return r;
}

// range(0): 1 sales, 0 purchases.
void Run(benchmark::State& state, const char* method, quenda::host::Args args) {
    Register& r = Shared();
    const bool sales = state.range(0) == 1;
    args.insert(args.begin(), Variant(sales));
    args.insert(args.begin(), Variant(r.fx->Dsn()));
    auto info = quenda::host::CreateObject("Quenda.RPInvoiceInfo");
    int64_t rows = 0;
    for (auto _ : state) {
        quenda::host::Args call = args;
        Variant result = info->Call(method, call);
        benchmark::DoNotOptimize(result);
        if (auto rs = result.As<quenda::db::Recordset>())
            rows = rs->RecordCount();
    }
    state.counters["invoices"] = static_cast<double>(r.invoices);
    state.counters["rows"] = static_cast<double>(rows);
}

// One day of the register, in the list's default order (FInvoiceID, bListMain, strFilter).
void BM_InvoiceListOfOneDay(benchmark::State& state) {
    Run(state, "GetList", {Variant(), Variant(false), Variant("a.FDate='2026-12-15'")});
}

void BM_InvoiceJournalOfOneDay(benchmark::State& state) {
    Run(state, "GetList",
        {Variant(), Variant(false), Variant("a.FDate='2026-12-15'"), Variant(""), Variant(0), Variant(),
         Variant(true)});
}

// One invoice by its id, as the form opens it.
void BM_InvoiceListOfOneInvoice(benchmark::State& state) {
    Run(state, "GetList",
        {Variant(Shared().invoices / 2), Variant(false), Variant(""), Variant(""), Variant(0), Variant(false)});
}

void BM_InvoiceListSum(benchmark::State& state) {
    Run(state, "GetListSum", {Variant(""), Variant(0)});
}

void BM_InvoiceCount(benchmark::State& state) {
    Run(state, "GetInvoiceCount", {Variant(""), Variant(0)});
}

void BM_InvoiceDetail(benchmark::State& state) {
    Run(state, "GetDetail", {Variant(Shared().invoices / 2), Variant(false)});
}

void BM_InvoiceDetailCheck(benchmark::State& state) {
    Run(state, "GetDetailCheck", {Variant(Shared().invoices / 2), Variant(false)});
}

BENCHMARK(BM_InvoiceListOfOneDay)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvoiceJournalOfOneDay)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvoiceListOfOneInvoice)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvoiceListSum)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvoiceCount)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvoiceDetail)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvoiceDetailCheck)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The note forms' inquiries on a large register: 10^5 notes (nine in ten receivable), each with two previous
// holders and one deal (an endorsement, a transfer with its other receivable bill, a discount or a
// settlement, in turn), written straight by SQL for speed on the embedded database; then one inquiry per
// iteration through Quenda.RPBillInfo: a list of one day, the totals of a side, one note's row, holders, deal
// rows and linked bills, the endorsements of one day, a report of one day and a report's totals over the
// whole register. A list must stay interactive whatever the size of the register.
//
// The size can be changed with QUENDA_BENCH_NOTES (for example "10000").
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

int64_t Notes() {
    return quenda::bench::SizeFromEnv("QUENDA_BENCH_NOTES", 40, 100000);
}

// n notes over the 31 days of 2026-12, drawn by 100 customers (ids 100000..); note i has the deal i % 4
// (0 endorsement to one of 100 suppliers (ids 200000..), 1 transfer, 2 discount, 3 settlement).
void Fill(DbFixture& fx, int64_t n) {
    std::ostringstream sql;
    sql << "BEGIN;" << quenda::bench::kHundredPartnersSql
        << "CREATE TEMP TABLE g AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" << n
        << ") SELECT i, i%100 AS p, '2026-12-'||substr('0'||(1+i%31),-2) AS d FROM n;"
        << "INSERT INTO t_RP_Bill(FBillID,FBillType,FBillNo,FRP,FClassTypeID,FCurrencyID,FExchangerate,FNowValueFor,"
        << "FNowValue,FComingValueFor,FSignDate,FDueDate,FFincDate,FYear,FPeriod,FShower,FForeHander,FAnaItem,"
        << "FItemClassID,FPreparer,FStatus,FIsInit,FDelete)"
        << " SELECT i,3+i%2,'PJ'||i,(case when i%10=0 then 0 else 1 end),1000027,1,1,1000,1000,1010,d,'2027-03-01',d,"
        << "2026,12,100000+p,100000+(p+1)%100,100000+p,1,1,2+i%4,0,0 FROM g;"
        << "INSERT INTO t_rp_billfore(FBillID,FSerial,FDate,FForeHanderName,FForeHander)"
        << " SELECT i,s,d,'Holder '||s,100000+(p+s)%100 FROM g, (SELECT 1 AS s UNION ALL SELECT 2);"
        << "INSERT INTO t_RP_Bill_Endorse(FBillID,FDate,FCustomer,FCurrencyID,FExchangerate,FAmount,FBenefit,FExpense,"
        << "FType,FActive) SELECT i,d,200000+p,1,1,1000,0,0,1,1 FROM g WHERE i%4=0;"
        << "INSERT INTO t_RP_ARPBill(FBillID,FRP,FNumber,FCustomer,FCurrencyID,FAmount,FAmountFor)"
        << " SELECT i,1,'ZR'||i,100000+(p+7)%100,1,1000,1000 FROM g WHERE i%4=1;"
        << "INSERT INTO t_RP_Bill_Transfer(FBillID,FDate,FCurrencyID,FExchangerate,FExportAmount,FBenefit,FExpense,"
        << "FCustomer,FRPBillID) SELECT i,d,1,1,1000,0,0,100000+(p+7)%100,i FROM g WHERE i%4=1;"
        << "INSERT INTO t_RP_Bill_Discount(FBillID,FDate,FBank,FCurrencyID,FExchangerate,FDiscountAmount,FDiscountRate,"
        << "FBenefit,FExpense) SELECT i,d,'Bank '||(p%5),1,1,980,0.05,0,20 FROM g WHERE i%4=2;"
        << "INSERT INTO t_RP_Bill_Settle(FBillID,FDate,FCurrencyID,FExchangerate,FAmountFor,FAmount,FBenefit,FExpense)"
        << " SELECT i,'2027-03-01',1,1,1000,1000,0,0 FROM g WHERE i%4=3;"
        << "COMMIT;";
    fx.Exec(sql.str());
}

struct Register {
    std::unique_ptr<DbFixture> fx;
    int64_t notes = 0;
};

Register& Shared() {
    static Register r = [] {
        Register made;
        made.fx = std::make_unique<DbFixture>();
        made.notes = Notes();
        Fill(*made.fx, made.notes);
        return made;
    }();
    return r;
}

// A note in the middle of the register with the deal of kind k (0 endorsement ... 3 settlement).
int32_t MiddleNote(int k) {
    const int64_t middle = Shared().notes / 2;
    return static_cast<int32_t>(middle - middle % 4 + 4 + k);
}

void Run(benchmark::State& state, const char* method, quenda::host::Args args) {
    Register& r = Shared();
    args.insert(args.begin(), Variant(r.fx->Dsn()));
    auto info = quenda::host::CreateObject("Quenda.RPBillInfo");
    int64_t rows = 0;
    for (auto _ : state) {
        quenda::host::Args call = args;
        Variant result = info->Call(method, call);
        benchmark::DoNotOptimize(result);
        if (auto rs = result.As<quenda::db::Recordset>())
            rows = rs->RecordCount();
    }
    state.counters["notes"] = static_cast<double>(r.notes);
    state.counters["rows"] = static_cast<double>(rows);
}

quenda::DictionaryPtr OneDay(const char* from, const char* to) {
    auto bag = quenda::NewDictionary();
    bag->Let(from, "2026-12-15");
    bag->Let(to, "2026-12-15");
    return bag;
}

// The receivable notes of one financial day, in the list's default order.
void BM_NoteListOfOneDay(benchmark::State& state) {
    Run(state, "GetList", {Variant("b.FFincDate='2026-12-15'"), Variant(true)});
}

void BM_NoteListSum(benchmark::State& state) {
    Run(state, "GetListSum", {Variant(""), Variant(true)});
}

void BM_NoteDetail(benchmark::State& state) {
    Run(state, "GetDetail", {Variant(MiddleNote(0))});
}

void BM_NoteHolders(benchmark::State& state) {
    Run(state, "GetListFore", {Variant(MiddleNote(0))});
}

// The deal rows of one note, of each kind (range(0) 2 to 5), as the deal form opens them.
void BM_NoteDealRowsOfOneNote(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    Run(state, "GetBillInfo", {Variant(MiddleNote(kind - 2)), Variant(kind), Variant(true)});
}

void BM_NoteLinkedBills(benchmark::State& state) {
    Run(state, "GetBillInfo", {Variant(MiddleNote(0)), Variant(6), Variant(true)});
}

void BM_NoteEndorsementsOfOneDay(benchmark::State& state) {
    Run(state, "GetBillInfo",
        {Variant(0), Variant(2), Variant(true), Variant(""), Variant(OneDay("FOperateDateFrom", "FOperateDateTo"))});
}

// The deal report of one deal day, of each kind (range(0) 101 to 104).
void BM_NoteReportOfOneDay(benchmark::State& state) {
    Run(state, "GetRpt",
        {Variant(true), Variant(static_cast<int>(state.range(0))), Variant(OneDay("FDateFrom", "FDateTo"))});
}

void BM_NoteReportSum(benchmark::State& state) {
    Run(state, "GetRptSum",
        {Variant(true), Variant(static_cast<int>(state.range(0))), Variant(quenda::NewDictionary())});
}

BENCHMARK(BM_NoteListOfOneDay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoteListSum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoteDetail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoteHolders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoteDealRowsOfOneNote)->DenseRange(2, 5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoteLinkedBills)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoteEndorsementsOfOneDay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoteReportOfOneDay)->DenseRange(101, 104)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoteReportSum)->Arg(101)->Arg(102)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

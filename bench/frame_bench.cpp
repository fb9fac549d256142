// The cost of the frame itself: a logical connection opened inside a transaction, and a one-row ExeSQL.
#include "db/Connection.h"
#include "fixtures/Fixture.h"
#include "frame/CParse.h"
#include "host/Registry.h"
#include "host/Transaction.h"

#include <benchmark/benchmark.h>

namespace {

// Both benchmarks share one fixture, created on the first call and kept for the process.
quenda::test::DbFixture& Fixture() {
    static quenda::test::DbFixture fx;
    return fx;
}

// The connect string is derived once, outside the loop. The scope stays open across every
// iteration, so each Open happens inside the same transaction. Each connection is destroyed at the
// end of its iteration.
void BM_OpenConnectionInTransaction(benchmark::State& state) {
    quenda::CParse parser;
    parser.ParseString(Fixture().Dsn());
    std::string connectString = parser.ConStr();
    quenda::host::TransactionScope scope;
    for (auto _ : state) {
        quenda::db::Connection cn;
        cn.Open(connectString);
        benchmark::DoNotOptimize(cn.SessionId());
    }
}

BENCHMARK(BM_OpenConnectionInTransaction);

// One object is created outside the loop and reused by every call. The query selects by a single
// currency id.
void BM_ExeSqlOneRow(benchmark::State& state) {
    auto object = quenda::host::CreateObject("Quenda.NewBillInfo");
    std::string dsn = Fixture().Dsn();
    for (auto _ : state) {
        quenda::host::Args args{quenda::Variant(dsn),
                                quenda::Variant("select FCurrencyID, FName from t_Currency where FCurrencyID=1")};
        benchmark::DoNotOptimize(object->Call("ExeSQL", args));
    }
}

BENCHMARK(BM_ExeSqlOneRow);

} // namespace

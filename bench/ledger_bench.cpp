// The shared ledger services every save leans on: rounding an amount, and reading one system parameter
// (which opens a connection of its own, outside and inside a transaction).
#include "fixtures/Fixture.h"
#include "frame/CDataSource.h"
#include "frame/CParse.h"
#include "host/Transaction.h"
#include "ledger/Globals.h"

#include <benchmark/benchmark.h>

namespace {

// The fixture is created on the first call and shared by the parameter benchmarks.
quenda::test::DbFixture& LedgerFixture() {
    static quenda::test::DbFixture fx;
    return fx;
}

// `i++ % 4` cycles through the four values, so the fifth iteration rounds 2.675 again. Each value
// is rounded to two places.
void BM_RoundAmount(benchmark::State& state) {
    const quenda::Variant values[] = {quenda::Variant(2.675), quenda::Variant(123456789012.345),
                                      quenda::Variant(-0.125), quenda::Variant(1.23456)};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quenda::RoundAmount(values[i++ % 4], 2));
    }
}

BENCHMARK(BM_RoundAmount);

// The data source is built from the DSN once. When inTransaction is set, the scope is made before
// the loop and lives until the function returns, so every read runs inside it. Otherwise no scope
// exists. "0" is the fallback value passed with each read.
void ParameterRead(benchmark::State& state, bool inTransaction) {
    auto parser = std::make_shared<quenda::CParse>();
    parser->ParseString(LedgerFixture().Dsn());
    quenda::CDataSource ds;
    ds.SetParseObject(parser);
    std::unique_ptr<quenda::host::TransactionScope> scope;
    if (inTransaction)
        scope = std::make_unique<quenda::host::TransactionScope>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(quenda::GetSystemProfile(ds, "FARCurYear", "ARP", quenda::Variant("0")));
    }
}

void BM_GetSystemProfile(benchmark::State& state) {
    ParameterRead(state, false);
}

void BM_GetSystemProfileInTransaction(benchmark::State& state) {
    ParameterRead(state, true);
}

BENCHMARK(BM_GetSystemProfile);
BENCHMARK(BM_GetSystemProfileInTransaction);

} // namespace

// The cost of writing one row through the table command builder: the type lookups of the describing
// operation (answered from memory once the data-type cache is filled) and the conversion, checks and
// parameterised INSERT of the row.
#include "db/Connection.h"
#include "fixtures/Fixture.h"
#include "frame/CDataSource.h"
#include "frame/CommandBuilder.h"
#include "frame/DbMetadata.h"
#include "host/Transaction.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

quenda::test::DbFixture& Fixture() {
    static quenda::test::DbFixture fx;
    return fx;
}

void BM_GetActualTypeCached(benchmark::State& state) {
    auto parser = std::make_shared<quenda::CParse>();
    parser->ParseString(Fixture().Dsn());
    quenda::CDataSource dataSource;
    dataSource.SetParseObject(parser);
    for (auto _ : state) {
        int32_t scale = 0, size = 0, bind = 0;
        benchmark::DoNotOptimize(quenda::GetActualType(dataSource, 200, 255, scale, size, bind));
    }
}

BENCHMARK(BM_GetActualTypeCached);

// One bill header of a dozen columns, described and inserted; the rows are rolled back at the end.
void BM_DescribeAndInsertOneRow(benchmark::State& state) {
    std::string dsn = Fixture().Dsn();
    quenda::host::TransactionScope scope;
    auto cn = std::make_shared<quenda::db::Connection>();
    cn->Open("Provider=SQLite;Data Source=" + Fixture().Path());
    auto bill = quenda::NewDictionary();
    bill->Let("FNumber", quenda::Variant("BENCH-0001"));
    bill->Let("FRP", quenda::Variant(1));
    bill->Let("FYear", quenda::Variant(2024));
    bill->Let("FPeriod", quenda::Variant(3));
    bill->Let("FDate", quenda::Variant("2024-03-15"));
    bill->Let("FCustomer", quenda::Variant(7));
    bill->Let("FCurrencyID", quenda::Variant(1));
    bill->Let("FExchangeRate", quenda::Variant(1.0));
    bill->Let("FAmount", quenda::Variant(1234.5678));
    bill->Let("FAmountFor", quenda::Variant("1234.5678"));
    bill->Let("FExplanation", quenda::Variant("bench"));
    bill->Let("FNotAColumn", quenda::Variant("ignored"));
    for (auto _ : state) {
        quenda::CommandBuilder cb;
        cb.InitClassDataEnv(dsn);
        cb.Create("t_RP_ARPBill", bill, cn);
        cb.DescribField("FNumber", 200, 255, false);
        cb.DescribField("FRP", 2, 0, false);
        cb.DescribField("FYear", 3, 0, false);
        cb.DescribField("FPeriod", 3, 0, false);
        cb.DescribField("FDate", 7, 0, false);
        cb.DescribField("FCustomer", 3, 0, false);
        cb.DescribField("FCurrencyID", 3, 0, false);
        cb.DescribField("FExchangeRate", 5, 0, false);
        cb.DescribField("FAmount", 6, 0, false);
        cb.DescribField("FAmountFor", 6, 0, false);
        cb.DescribField("FExplanation", 200, 255, false);
        cb.DescribField("FContractNo", 200, 255, false);
        benchmark::DoNotOptimize(cb.ExecInsert());
    }
}

BENCHMARK(BM_DescribeAndInsertOneRow);

} // namespace

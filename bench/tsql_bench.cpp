// What translating the business code's SQL Server text costs next to what SQLite then spends preparing
// and running it, afresh and through a session's cache of translations (the same statements with other
// ids and amounts, as the business code sends them).
#include "db/tsql/Cache.h"
#include "db/tsql/Rewrite.h"
#include "db/tsql/Token.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using quenda::db::tsql::Rewrite;
using quenda::db::tsql::SqliteSchemaInfo;
using quenda::db::tsql::Statement;
using quenda::db::tsql::Target;
using quenda::db::tsql::TranslationCache;

// Statements as the business code writes them (ids and amounts filled in).
const std::vector<std::string>& Sample() {
    static const std::vector<std::string> sample = {
            "select t1.FReceiveBillID FReID,t3.fid FBID,FType=0 from t_rp_bill t1 Inner join t_rp_contact t2 On "
            "t1.FReceiveBillID=t2.Fbillid Left join t_rp_newcheckinfo t3 On t2.fid=t3.fcontactid where t1.Fbillid=1 "
            "and t1.FReceiveBillID<>0 and t1.frp=1 group by t1.FReceiveBillID,t3.fid",
            "select i.FName+' '+isnull(i.FModel,'')+' '+convert(varchar(25),d.FAuxQty)+u.FName from ICSaleEntry d "
            "join t_item i on d.FItemID=i.FItemID join t_MeasureUnit u on d.FUnitID=u.FMeasureUnitID where "
            "d.FInterID=10",
            " update t_rpContractScheme set FReceiveAmountFor = t1.FReceiveAmountFor - t2.FReceiveAmountFor \r\n From "
            "t_rpContractScheme t1, \r\n (select FContractID,FSchemeEntryID,sum(FAmountFor) FReceiveAmountFor from "
            "t_rp_ContractPlanReceive where FBillID=7 and FBillType = 3 group by FContractID,FSchemeEntryID ) t2 "
            "\r\n where t1.FContractID=t2.FContractID and t1.FEntryID=t2.FSchemeEntryID ",
            " update t_rp_plan set FRemainAmount=FRemainAmount-(0.1) , FRemainAmountFor=FRemainAmountFor-(0.1)  where "
            "FDetailID=1",
            "select a.FBillID, isnull(a.FBillNo,(select top 1 d.FBillNo from t_rp_bill d where d.FType=a.FType order "
            "by d.FBillID Desc)) as FBillNo from t_rp_bill a where a.FFincDate Between '2024-01-05 00:00:00' And "
            "'2024-01-31 23:59:59'",
            "Select FValue From t_RP_SystemProfile Where UPPER(FCategory) = 'ARP' And FKey ='FFinishInitAR'",
            "update t_rp_contact set FStatus=FStatus | 128 where (FStatus & 1)=1 and fid=1",
            " insert t_rp_checkdetail(FCheckID,FContactID,FBegAmount,FRemainAmount) values(1,1,100.5,90.25)",
            "delete t_rp_checkdetail where FCheckID=1",
    };
    return sample;
}

// Every table and column the sample names, with a few seed rows, so that the rewrite's schema
// lookups find each table and the translated statements prepare and return rows.
const char* kSchema = R"(
    CREATE TABLE t_item (FItemID INTEGER PRIMARY KEY, FNumber VARCHAR(30) COLLATE NOCASE,
                         FName NVARCHAR(80) COLLATE NOCASE, FModel NVARCHAR(80) COLLATE NOCASE);
    CREATE TABLE t_MeasureUnit (FMeasureUnitID INTEGER PRIMARY KEY, FName NVARCHAR(80) COLLATE NOCASE);
    CREATE TABLE ICSaleEntry (FInterID INTEGER, FEntryID INTEGER, FItemID INTEGER, FUnitID INTEGER,
                              FAuxQty DECIMAL(28,10));
    CREATE TABLE t_rp_bill (FBillID INTEGER PRIMARY KEY, FReceiveBillID INTEGER, FRP INTEGER, FType INTEGER,
                            FBillNo VARCHAR(30) COLLATE NOCASE, FFincDate DATETIME);
    CREATE TABLE t_rp_contact (FID INTEGER PRIMARY KEY, FBillID INTEGER, FStatus INTEGER);
    CREATE TABLE t_rp_newcheckinfo (FID INTEGER PRIMARY KEY, FContactID INTEGER);
    CREATE TABLE t_rpContractScheme (FContractID INTEGER, FEntryID INTEGER, FReceiveAmountFor MONEY);
    CREATE TABLE t_rp_ContractPlanReceive (FContractID INTEGER, FSchemeEntryID INTEGER, FBillID INTEGER,
                                           FBillType INTEGER, FAmountFor MONEY);
    CREATE TABLE t_rp_plan (FDetailID INTEGER PRIMARY KEY, FRemainAmount MONEY, FRemainAmountFor MONEY);
    CREATE TABLE t_RP_SystemProfile (FCategory VARCHAR(30) COLLATE NOCASE, FKey VARCHAR(60) COLLATE NOCASE,
                                     FValue VARCHAR(255));
    CREATE TABLE t_rp_checkdetail (FCheckID INTEGER, FContactID INTEGER, FBegAmount MONEY, FRemainAmount MONEY);
    INSERT INTO t_item VALUES (1, 'A01', 'Bolt', 'M6'), (2, 'A02', 'Nut', NULL);
    INSERT INTO t_MeasureUnit VALUES (1, 'pcs');
    INSERT INTO ICSaleEntry VALUES (10, 1, 1, 1, 2), (10, 2, 2, 1, 1.5);
    INSERT INTO t_rp_bill VALUES (1, 2, 1, 5, 'N-1', '2024-01-05'), (2, 0, 1, 5, NULL, '2024-01-31 18:00:00');
    INSERT INTO t_rp_contact VALUES (1, 2, 1);
    INSERT INTO t_rp_newcheckinfo VALUES (1, 1);
    INSERT INTO t_rpContractScheme VALUES (1, 1, 100), (1, 2, 100);
    INSERT INTO t_rp_ContractPlanReceive VALUES (1, 1, 7, 3, 0), (1, 2, 7, 3, 0);
    INSERT INTO t_rp_plan VALUES (1, 1000, 1000);
    INSERT INTO t_RP_SystemProfile VALUES ('ARP', 'FFinishInitAR', '1');
)";

// More rows for the tables the sample reads, so that SQLite has some data to go through.
const char* kMoreRows = R"(
    WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 100 + ?1)
    INSERT INTO t_rp_bill SELECT i, i, 1, 5 + i % 2, 'N-' || i, '2024-01-' || printf('%02d', 1 + i % 28) FROM n;
)";
// Like kMoreRows, each script adds rows numbered from 100 upward, clear of the seed rows' ids 1
// and 2; the recursive count runs from 100 to 100+?1 inclusive.
const char* kMoreRows2 = R"(
    WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 100 + ?1)
    INSERT INTO t_rp_contact SELECT i, i, i % 4 FROM n;
)";
// FInterID cycles through 10 to 14, so one row in five carries FInterID 10 and matches the second
// sample statement's "d.FInterID=10" filter.
const char* kMoreRows3 = R"(
    WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 100 + ?1)
    INSERT INTO ICSaleEntry SELECT 10 + i % 5, i, 1 + i % 2, 1, i % 7 FROM n;
)";

// An in-memory SQLite database with the tsql functions registered, the schema above, optional
// extra rows and a schema view over the same connection; each benchmark builds its own before its
// timed loop.
class Db {
public:
    explicit Db(int rows = 0) {
        sqlite3_open(":memory:", &db_);
        quenda::db::tsql::RegisterFunctions(db_);
        sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
        // With rows at 0 none of the three scripts runs and only the seed rows exist.
        for (const char* more : {kMoreRows, kMoreRows2, kMoreRows3}) {
            if (rows > 0) {
                sqlite3_stmt* stmt = nullptr;
                sqlite3_prepare_v2(db_, more, -1, &stmt, nullptr);
                // ?1 is rows - 1 because the count includes both ends: for rows 200 it runs i from
                // 100 to 299, which is 200 rows per table.
                sqlite3_bind_int(stmt, 1, rows - 1);
                sqlite3_step(stmt);
                sqlite3_finalize(stmt);
            }
        }
        // Built after the tables and rows exist, over the same handle, so its lookups see the
        // finished schema.
        schema_ = std::make_unique<SqliteSchemaInfo>(db_);
    }

    ~Db() {
        // The schema view was made over db_, so it goes before the connection is closed.
        schema_.reset();
        sqlite3_close(db_);
    }

    // A copy would leave two objects closing the same handle.
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // A failed prepare throws with SQLite's message; the loop steps until the statement stops
    // returning rows, discarding them, so a select is evaluated in full and an update, insert or
    // delete is applied.
    void PrepareAndRun(const std::string& text) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, text.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
        }
        sqlite3_finalize(stmt);
    }

    const SqliteSchemaInfo* schema() const { return schema_.get(); }

private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<SqliteSchemaInfo> schema_;
};

// The sample with other values, as the next bills would send it: ids after "=" and amounts changed,
// constants of the text (TOP 1, varchar(25)) kept.
std::vector<std::vector<std::string>> Variants(int count) {
    namespace tsql = quenda::db::tsql;
    // One batch per round n, each holding the whole sample rewritten token by token and rendered
    // back to text.
    std::vector<std::vector<std::string>> out;
    for (int n = 0; n < count; ++n) {
        std::vector<std::string> batch;
        for (const std::string& sql : Sample()) {
            tsql::Tokens tokens = tsql::Tokenize(sql);
            const tsql::Token* previous = nullptr;
            for (tsql::Token& t : tokens) {
                // Only number tokens with a non-trivia token before them change: a decimal becomes
                // (100+n).25, and an integer changes, by n % 3, only right after "=". For n = 4,
                // "FBillID=7" becomes "FBillID=8" and "(0.1)" becomes "(104.25)", while "top 1"
                // and "varchar(25)" keep their values.
                if (t.kind == tsql::TokenKind::Number && previous != nullptr) {
                    if (t.text.find('.') != std::string::npos) {
                        t.text = std::to_string(100 + n) + ".25";
                    } else if (previous->IsSymbol("=")) {
                        t.text = std::to_string(std::stoi(t.text) + n % 3);
                    }
                }
                // Whitespace and comments are never taken as the previous token, so "FBillType =
                // 3" with spaces still counts as following "=".
                if (!t.IsTrivia()) {
                    previous = &t;
                }
            }
            batch.push_back(tsql::Render(tokens));
        }
        out.push_back(std::move(batch));
    }
    return out;
}

// The sample translated once with the schema; one input statement may yield several SQLite
// statements, and all are kept in order.
std::vector<std::string> Translated(const Db& db) {
    std::vector<std::string> texts;
    for (const std::string& sql : Sample()) {
        for (const Statement& s : Rewrite(sql, Target::SQLite, db.schema())) {
            texts.push_back(s.text);
        }
    }
    return texts;
}

// Translation of the whole sample through a session's cache, with other values each time.
void BM_TsqlTranslateCached(benchmark::State& state) {
    // No extra rows: translation reads only the schema, not the data.
    Db db;
    TranslationCache cache;
    // 64 rounds of changed values, taken in turn, so the cache sees the same statements with other
    // literals rather than identical text.
    const auto variants = Variants(64);
    std::size_t n = 0;
    for (auto _ : state) {
        for (const std::string& sql : variants[n++ % variants.size()]) {
            benchmark::DoNotOptimize(cache.Rewrite(sql, Target::SQLite, db.schema()));
        }
    }
    const auto stats = cache.Stats();
    // Uncacheable lookups count in the denominator, so the rate is the share of all translations
    // served from the cache.
    state.counters["hit_rate"] =
            static_cast<double>(stats.hits) / static_cast<double>(stats.hits + stats.misses + stats.uncacheable);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Sample().size()));
}

BENCHMARK(BM_TsqlTranslateCached);

// Translation of the whole sample afresh, with the schema lookups a session makes (cached after the first).
void BM_TsqlTranslate(benchmark::State& state) {
    // A fresh Rewrite of each statement on every iteration, with no cache.
    Db db;
    for (auto _ : state) {
        for (const std::string& sql : Sample()) {
            benchmark::DoNotOptimize(Rewrite(sql, Target::SQLite, db.schema()));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Sample().size()));
}

BENCHMARK(BM_TsqlTranslate);

// What SQLite spends preparing and running the translated sample; the argument is the number of extra
// rows in the larger tables.
void BM_TsqlSqlitePrepareAndRun(benchmark::State& state) {
    // range(0) extra rows in each larger table.
    Db db(static_cast<int>(state.range(0)));
    // Translated before the loop so that only SQLite's preparing and running is timed.
    const std::vector<std::string> texts = Translated(db);
    for (auto _ : state) {
        for (const std::string& text : texts) {
            // Writes run every round too: the update of t_rp_plan keeps lowering its amounts, and
            // the sample's insert into t_rp_checkdetail is followed by its delete of FCheckID 1,
            // which removes that row again.
            db.PrepareAndRun(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Sample().size()));
}

BENCHMARK(BM_TsqlSqlitePrepareAndRun)->Arg(0)->Arg(200);

// Both in one loop; the counter "translate_share" is translation time over prepare-and-run time. The
// arguments: extra rows in the larger tables; 1 to translate through a cache (with values changing from
// one round to the next), 0 to translate afresh.
void BM_TsqlTranslateShare(benchmark::State& state) {
    // range(0) is the number of extra rows, range(1) chooses the cache.
    Db db(static_cast<int>(state.range(0)));
    TranslationCache cache;
    // A null cache makes Rewrite translate afresh.
    TranslationCache* through = state.range(1) != 0 ? &cache : nullptr;
    const auto variants = Variants(64);
    std::size_t n = 0;
    using Clock = std::chrono::steady_clock;
    // Sums over every statement of every iteration, read once after the loop.
    Clock::duration translate{};
    Clock::duration run{};
    for (auto _ : state) {
        for (const std::string& sql : variants[n++ % variants.size()]) {
            // Each statement is timed in two parts: t0 to t1 is its translation, t1 to t2 the
            // preparing and running of every statement it yields; the clock calls also fall inside
            // the benchmark's own timing.
            const auto t0 = Clock::now();
            const std::vector<Statement> statements = Rewrite(sql, Target::SQLite, db.schema(), through);
            const auto t1 = Clock::now();
            for (const Statement& s : statements) {
                db.PrepareAndRun(s.text);
            }
            const auto t2 = Clock::now();
            translate += t1 - t0;
            run += t2 - t1;
        }
    }
    // A zero divisor is replaced by 1. For example 2 ms of translating over 8 ms of running gives
    // 0.25.
    state.counters["translate_share"] =
            static_cast<double>(translate.count()) / static_cast<double>(run.count() > 0 ? run.count() : 1);
}

// Each combination of 0 or 200 extra rows with translating afresh (0) or through the cache (1).
BENCHMARK(BM_TsqlTranslateShare)->Args({0, 0})->Args({200, 0})->Args({0, 1})->Args({200, 1});

} // namespace

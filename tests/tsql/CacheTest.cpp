#include "db/tsql/Cache.h"

#include "TsqlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

namespace quenda::db::tsql {
namespace {

const test::MapSchema& Schema() {
    static const test::MapSchema schema{
            {"t_rp_bill.FBillID", "INTEGER"},
            {"t_rp_bill.FRP", "INTEGER"},
            {"t_rp_bill.FType", "INTEGER"},
            {"t_rp_bill.FAmount", "MONEY"},
            {"t_rp_bill.FQty", "DECIMAL(28,10)"},
            {"t_rp_bill.FBillNo", "VARCHAR(30)"},
            {"t_rp_bill.FFincDate", "DATETIME"},
            {"t_rp_bill.FDate", "DATETIME"},
            {"t_item.FName", "NVARCHAR(80)"},
            {"t_item.FModel", "NVARCHAR(80)"},
            {"t_item.FNumber", "VARCHAR(30)"},
            {"ICSaleEntry.FAuxQty", "DECIMAL(28,10)"},
            {"t_MeasureUnit.FName", "NVARCHAR(80)"},
            {"t_rp_plan.FDetailID", "INTEGER"},
            {"t_rp_plan.FRemainAmount", "MONEY"},
            {"t_rp_plan.FRemainAmountFor", "MONEY"},
            {"t_rp_plan.FNote", "NVARCHAR(255)"},
            {"t_rpContractScheme.FReceiveAmountFor", "MONEY"},
            {"t_rp_ContractPlanReceive.FAmountFor", "MONEY"},
    };
    return schema;
}

// Statements of the forms the business code writes, one or more per rule that looks at literals.
const std::vector<std::string>& Corpus() {
    static const std::vector<std::string> corpus = {
            "select t1.FReceiveBillID FReID,t3.fid FBID,FType=0 from t_rp_bill t1 Inner join t_rp_contact t2 On "
            "t1.FReceiveBillID=t2.Fbillid Left join t_rp_newcheckinfo t3 On t2.fid=t3.fcontactid where "
            "t1.Fbillid=1 and t1.FReceiveBillID<>0 and t1.frp=1 group by t1.FReceiveBillID,t3.fid",
            "select i.FName+' '+isnull(i.FModel,'')+' '+convert(varchar(25),d.FAuxQty)+u.FName from ICSaleEntry d "
            "join t_item i on d.FItemID=i.FItemID join t_MeasureUnit u on d.FUnitID=u.FMeasureUnitID where "
            "d.FInterID=10",
            " update t_rpContractScheme set FReceiveAmountFor = t1.FReceiveAmountFor - t2.FReceiveAmountFor \r\n "
            "From t_rpContractScheme t1, \r\n (select FContractID,FSchemeEntryID,sum(FAmountFor) FReceiveAmountFor "
            "from t_rp_ContractPlanReceive where FBillID=7 and FBillType = 3 group by FContractID,FSchemeEntryID "
            ") t2 \r\n where t1.FContractID=t2.FContractID and t1.FEntryID=t2.FSchemeEntryID ",
            " update t_rp_plan set FRemainAmount=FRemainAmount-(0.1) , FRemainAmountFor=FRemainAmountFor-(0.1)  "
            "where FDetailID=1",
            "select a.FBillID, isnull(a.FBillNo,(select top 1 d.FBillNo from t_rp_bill d where d.FType=a.FType "
            "order by d.FBillID Desc)) as FBillNo from t_rp_bill a where a.FFincDate Between '2024-01-05 "
            "00:00:00' And '2024-01-31 23:59:59'",
            "Select FValue From t_RP_SystemProfile Where UPPER(FCategory) = 'ARP' And FKey ='FFinishInitAR'",
            "update t_rp_contact set FStatus=FStatus | 128 where (FStatus & 1)=1 and fid=1",
            " insert t_rp_checkdetail(FCheckID,FContactID,FBegAmount,FRemainAmount) values(1,1,100.5,90.25)",
            "delete t_rp_checkdetail where FCheckID=1",
            "select top 5 FBillNo from t_rp_bill where FRP=1 order by FBillID",
            "select top (3) FBillID from t_rp_bill",
            "select convert(varchar(10), FFincDate, 120), convert(decimal(28,2), FAmount), "
            "convert(datetime, '2024-01-05', 102), convert(varchar(25), 12.5) from t_rp_bill where FBillID=3",
            "select FName + '-' + FNumber, 'a' + 1, 1 + 'a', 'x' + FNumber from t_item where FItemID = 2",
            "select 'Total' = sum(FAmount), FType = 0 from t_rp_bill where FDate >= '2024-01-01' and FDate < "
            "'2024-02-01 00:00:00'",
            "update t_rp_plan set FRemainAmount = 12.12345, FRemainAmountFor = FRemainAmountFor - 0.5 where "
            "FDetailID = 9",
            "insert into t_rp_plan (FDetailID, FRemainAmount, FRemainAmountFor, FNote) values (5, 10.5, 10.55555, "
            "N'note')",
            "update t1 set t1.FRemainAmount = t2.FAmount from t_rp_plan t1 join t_rp_bill t2 on t1.FDetailID = "
            "t2.FBillID and t2.FRP = 1 where t2.FBillID = 7 and t1.FNote = 'x'",
            "update t_rp_plan set FRemainAmount = 0.25 from t_rp_plan t1 left join t_rp_bill t2 on t2.FBillID = "
            "t1.FDetailID and t2.FRP = 0 where t1.FDetailID = 3",
            "delete t1 from t_rp_plan t1 inner join t_rp_bill t2 on t1.FDetailID = t2.FBillID where t2.FBillNo = "
            "'N-1' and t2.FAmount > 0.005",
            "select FAmount / 8, FQty / 3, 7 / 2, 7.0 / 2 from t_rp_bill where FBillID in (1, 2, 3)",
            "select dateadd(day, 30, FFincDate), datediff(day, '2024-01-01', FFincDate) from t_rp_bill where "
            "year(FFincDate) = 2024",
            "select isnull(FBillNo, '') + ' ' + cast(FBillID as varchar(20)) from t_rp_bill with (nolock) where "
            "FBillID = ? and FRP = 1",
            "select left(FBillNo, 3), substring(FBillNo, 2, 4), charindex('-', FBillNo), len(FBillNo) from "
            "t_rp_bill",
            "select * from t_rp_bill where FBillNo like 'N-%' and FAmount between 0.01 and 99999.99",
            "update t_rp_bill set FBillNo = 'A' + FBillNo, FAmount = FAmount * 1.5 where FFincDate between "
            "'2024-01-01 00:00:00' and '2024-01-31 23:59:59'",
            "select FBillID, case when FAmount > 100 then 'big' when FAmount > 0.5 then 'small' else 'none' end "
            "from t_rp_bill",
            "select count(*) from t_rp_bill where FRP = 1; select max(FBillID) from t_rp_bill where FType = 5",
            "select FBillID from t_rp_bill where FBillNo = N'单据' and FType <> 0 and FRP !< 1",
            "select FBillID from t_rp_bill where FFincDate > getdate() - 1",
            "exec p_rp_ReCalBalance 1, 'x', 2.5",
            "create table #t (FID int, FAmount money); insert into #t values (1, 2.5); select FAmount / 2 from #t; "
            "drop table #t",
            "update t_rpContractScheme set FReceiveAmountFor = FReceiveAmountFor + 0.333335 where FContractID = 1",
            "select FBillID from t_rp_bill where FBillNo = '' and FAmount = 1E5 and FRP = 0x1",
    };
    return corpus;
}

// Values a literal may take in a variant: the same class mostly, so that kept translations are reused,
// and now and then another, so that shapes change too. The values are chosen for the rules: type lengths
// and CONVERT styles, dates with and without a time, texts long enough to be dates, amounts with more
// decimals than money keeps, quotes, and literals the cache does not abstract (1E5, 0x1F, '').
const std::vector<std::vector<std::string>>& Pools() {
    static const std::vector<std::vector<std::string>> pools = {
            {"0", "1", "7", "23", "42", "120", "102", "123456"},
            {"0.1", "12.5", "100.12345", "3.0", ".5", "7.", "0.00005", "1.2345"},
            {"'a'", "'O''Brien'", "'2024-01-05'", "'2024-01-05 00:00:00'", "'2024-01-31 23:59:59'",
             "'2024-01-31T08:30:00.000'", "'abcdefghijklmnopqrstu'", "'20240105'", "'x y'", "'--'"},
            {"N'a'", "N'2024-01-05 00:00:00'", "N'收款单'", "N'it''s'"},
            {"''", "1E5", "0x1F", "N''", "NULL"},
    };
    return pools;
}

std::size_t PoolOf(const Token& t) {
    switch (ClassOf(t.kind, t.text)) {
    case LiteralClass::Integer:
        return 0;
    case LiteralClass::Decimal:
        return 1;
    case LiteralClass::Text:
        return 2;
    case LiteralClass::NText:
        return 3;
    case LiteralClass::None:
        break;
    }
    return 4;
}

std::string Mutated(const std::string& sql, std::mt19937& random) {
    Tokens tokens = Tokenize(sql);
    std::uniform_int_distribution<int> percent(0, 99);
    for (Token& t : tokens) {
        if (t.kind != TokenKind::Number && t.kind != TokenKind::String) {
            continue;
        }
        const int roll = percent(random);
        if (roll < 40) {
            continue;
        }
        const auto& pools = Pools();
        const std::size_t pool = roll < 95 ? PoolOf(t) : static_cast<std::size_t>(percent(random)) % pools.size();
        t.text = pools[pool][static_cast<std::size_t>(percent(random)) % pools[pool].size()];
    }
    return Render(tokens);
}

// What a translation gives: the statements, or the error.
std::vector<std::string> Outcome(const std::function<std::vector<Statement>()>& translate) {
    std::vector<std::string> out;
    try {
        for (const Statement& s : translate()) {
            out.push_back(s.kind == Statement::Kind::Call
                                  ? "CALL " + s.procName
                                  : s.text + " /" + std::to_string(s.paramCount) + (s.returnsRows ? " rows" : ""));
        }
    } catch (const TranslationError& e) {
        out.push_back(std::string("error: ") + e.what());
    }
    return out;
}

TEST(TranslationCache, GivesWhatAFreshTranslationGivesWhateverTheValues) {
    std::mt19937 random(20261213);
    // Small, so that it fills up and starts again along the way.
    TranslationCache cache(64);
    for (int round = 0; round < 60; ++round) {
        for (const std::string& sql : Corpus()) {
            const std::string variant = round == 0 ? sql : Mutated(sql, random);
            ASSERT_EQ(Outcome([&] { return cache.Rewrite(variant, Target::SQLite, &Schema()); }),
                      Outcome([&] { return Rewrite(variant, Target::SQLite, &Schema()); }))
                    << variant;
        }
    }
    const CacheStats stats = cache.Stats();
    EXPECT_GT(stats.hits, 100U);
    EXPECT_GT(stats.evictions, 0U);
    // Every rule notes the literals it looks at: no shape had to be refused for a disagreement.
    EXPECT_EQ(stats.mismatches, 0U);
}

TEST(TranslationCache, PutsTheNewValuesIntoAKeptTranslation) {
    TranslationCache cache;
    const auto first = cache.Rewrite("select FBillNo from t_rp_bill where FBillID = 1 and FBillNo = N'A''1'",
                                     Target::SQLite, &Schema());
    const auto second = cache.Rewrite("select FBillNo from t_rp_bill where FBillID = 22 and FBillNo = N'B'",
                                      Target::SQLite, &Schema());
    ASSERT_EQ(second.size(), 1U);
    EXPECT_EQ(first[0].text, "select FBillNo from t_rp_bill where FBillID = 1 and FBillNo = 'A''1'");
    EXPECT_EQ(second[0].text, "select FBillNo from t_rp_bill where FBillID = 22 and FBillNo = 'B'");
    EXPECT_TRUE(second[0].returnsRows);

    // The first statement's translation of `pattern` with "%s" replaced by `value`.
    auto translated = [&](const char* pattern, const char* value) {
        std::string sql = pattern;
        sql.replace(sql.find("%s"), 2, value);
        return cache.Rewrite(sql, Target::SQLite, &Schema()).at(0).text;
    };

    // A money assignment is rounded only when its literal has more decimals than the column keeps.
    const char* assign = "update t_rp_plan set FRemainAmount = %s where FDetailID = 1";
    auto text = [&](const char* value) { return translated(assign, value); };
    EXPECT_EQ(text("12.5"), "update t_rp_plan set FRemainAmount = 12.5 where FDetailID = 1");
    EXPECT_EQ(text("0.00005"), "update t_rp_plan set FRemainAmount = round(0.00005, 4) where FDetailID = 1");
    EXPECT_EQ(text("99.25"), "update t_rp_plan set FRemainAmount = 99.25 where FDetailID = 1");

    // Dates are rewritten into their stored form: each date is a translation of its own.
    const char* since = "select FBillID from t_rp_bill where FFincDate >= '%s'";
    auto dated = [&](const char* value) { return translated(since, value); };
    EXPECT_EQ(dated("2024-01-05 00:00:00"), "select FBillID from t_rp_bill where FFincDate >= '2024-01-05'");
    EXPECT_EQ(dated("2024-02-01 08:00:00"), "select FBillID from t_rp_bill where FFincDate >= '2024-02-01 08:00:00'");
    EXPECT_EQ(dated("2024-01-05 00:00:00"), "select FBillID from t_rp_bill where FFincDate >= '2024-01-05'");
    EXPECT_EQ(dated("not a date at all!!"), "select FBillID from t_rp_bill where FFincDate >= 'not a date at all!!'");

    const CacheStats stats = cache.Stats();
    EXPECT_EQ(stats.mismatches, 0U);
    EXPECT_EQ(stats.hits, 3U);
}

// A time of day that moves with every statement makes every statement a translation of its own: past a
// point the shape is translated plainly instead of twice (once to keep, once to check).
// A literal that is a whole select item without a name names its column ("5"): it stays in the shape, so
// the kept prepared statement names the column as the text does. Other literals become parameters.
TEST(TranslationCache, LeavesUnnamedSelectItemsInTheShape) {
    TranslationCache cache;
    const std::vector<std::pair<std::string, std::string>> cases = {
            {"select 5 from t_rp_bill where FBillID = 1", "select 5 from t_rp_bill where FBillID = ?"},
            {"select 5 as n, -1, 'x', FBillID from t_rp_bill where FBillID = 1",
             "select ? as n, -1, 'x', FBillID from t_rp_bill where FBillID = ?"},
            {"select 1 + FBillID as n from t_rp_bill where exists (select 1 from t_rp_bill where FBillID = 2)",
             "select ? + FBillID as n from t_rp_bill where exists (select 1 from t_rp_bill where FBillID = ?)"},
            {"insert into t_rp_bill (FBillID) select 7 from t_rp_bill where FBillID = 1",
             "insert into t_rp_bill (FBillID) select ? from t_rp_bill where FBillID = ?"},
    };
    for (const auto& [sql, shape] : cases) {
        cache.Rewrite(sql, Target::SQLite, &Schema());
        const auto kept = cache.Rewrite(sql, Target::SQLite, &Schema());
        ASSERT_EQ(kept.size(), 1U) << sql;
        EXPECT_EQ(kept[0].shapeText, shape) << sql;
    }
}

// A statement without literals is found by its whole text, and gives what a fresh translation gives.
TEST(TranslationCache, KeepsAStatementWithoutLiteralsByItsText) {
    TranslationCache cache;
    const std::string sql = "select FBillNo from t_rp_bill where FBillID = ? and FBillNo = ?";
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Outcome([&] { return cache.Rewrite(sql, Target::SQLite, &Schema()); }),
                  Outcome([&] { return Rewrite(sql, Target::SQLite, &Schema()); }));
    }
    EXPECT_EQ(cache.Stats().hits, 2U);
    EXPECT_EQ(cache.Rewrite(sql, Target::SQLite, &Schema()).at(0).shapeText, sql);
    cache.Clear();
    cache.Rewrite(sql, Target::SQLite, &Schema());
    EXPECT_EQ(cache.Stats().misses, 2U);
}

// A statement whose literals do not change from one call to the next (a currency, a category) is kept by
// its text as well; the same shape with other values still gets them put in.
TEST(TranslationCache, KeepsAStatementThatComesBackWithTheSameLiteralsByItsText) {
    TranslationCache cache;
    const std::vector<std::string> sequence = {
            "select FBillNo from t_rp_bill where FBillID = 1 and FBillNo = N'A'",
            "select FBillNo from t_rp_bill where FBillID = 1 and FBillNo = N'A'",
            "select FBillNo from t_rp_bill where FBillID = 1 and FBillNo = N'A'",
            "select FBillNo from t_rp_bill where FBillID = 2 and FBillNo = N'B'",
            "select FBillNo from t_rp_bill where FBillID = 1 and FBillNo = N'A'",
            "select FBillNo from t_rp_bill where FBillID = 2 and FBillNo = N'B'",
            "select FBillNo from t_rp_bill where FBillID = 2 and FBillNo = N'B'",
    };
    for (const std::string& sql : sequence) {
        ASSERT_EQ(Outcome([&] { return cache.Rewrite(sql, Target::SQLite, &Schema()); }),
                  Outcome([&] { return Rewrite(sql, Target::SQLite, &Schema()); }))
                << sql;
        EXPECT_EQ(cache.Rewrite(sql, Target::SQLite, &Schema()).at(0).shapeText,
                  "select FBillNo from t_rp_bill where FBillID = ? and FBillNo = ?");
    }
    EXPECT_EQ(cache.Stats().misses, 1U);
    EXPECT_EQ(cache.Stats().mismatches, 0U);
}

TEST(TranslationCache, GivesUpOnAShapeWhoseReadLiteralsKeepChanging) {
    TranslationCache cache;
    for (int minute = 0; minute < 60; ++minute) {
        char sql[96];
        std::snprintf(sql, sizeof sql, "select FBillID from t_rp_bill where FFincDate >= '2024-01-05 10:%02d:00'",
                      minute);
        ASSERT_EQ(Outcome([&] { return cache.Rewrite(sql, Target::SQLite, &Schema()); }),
                  Outcome([&] { return Rewrite(sql, Target::SQLite, &Schema()); }));
    }
    const CacheStats stats = cache.Stats();
    EXPECT_EQ(stats.hits, 0U);
    EXPECT_LT(stats.misses, 45U);
    EXPECT_EQ(stats.misses + stats.uncacheable, 60U);
}

TEST(TranslationCache, KeepsNothingThatDependsOnMoreThanTheText) {
    test::Database db;
    TranslationCache cache;
    // Before the table exists its columns have no type: the translation must not outlive that.
    const char* update = "update t_late set FAmount = FAmount - %s where FID = 1";
    auto run = [&](const char* value) {
        std::string sql = update;
        sql.replace(sql.find("%s"), 2, value);
        return cache.Rewrite(sql, Target::SQLite, db.schema()).at(0).text;
    };
    EXPECT_EQ(run("0.5"), "update t_late set FAmount = FAmount - 0.5 where FID = 1");
    db.Exec("CREATE TABLE t_late (FID INTEGER, FAmount MONEY)");
    EXPECT_EQ(run("0.25"), "update t_late set FAmount = round(FAmount - 0.25, 4) where FID = 1");

    // Temporary tables come and go within a batch; procedure arguments are values, not text.
    const std::vector<std::string> uncacheable = {
            "create table #t (FID int, FAmount money); insert into #t values (1, 2.5); drop table #t",
            "exec p_rp_ReCalBalance 1, 'x', 2.5",
    };
    for (const std::string& sql : uncacheable) {
        const CacheStats before = cache.Stats();
        EXPECT_EQ(Outcome([&] { return cache.Rewrite(sql, Target::SQLite, db.schema()); }),
                  Outcome([&] { return Rewrite(sql, Target::SQLite, db.schema()); }));
        EXPECT_EQ(cache.Stats().uncacheable, before.uncacheable + 1) << sql;
    }

    // An error is no translation to keep: the same statement fails again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(cache.Rewrite("select @x = 1 from t_late", Target::SQLite, db.schema()), TranslationError);
    }
}

} // namespace
} // namespace quenda::db::tsql

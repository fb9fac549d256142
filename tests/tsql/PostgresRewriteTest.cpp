// The server engine's target: each rule's SQL Server text and the text the server receives.
#include "db/tsql/Rewrite.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

// rule is only a label, streamed with the failure message so a mismatch names the rule it tests.
struct PgCase {
    const char* rule;
    const char* input;
    const char* expected;
};

// Flattens the statement list into one string joined by " ;; " so a case can expect several
// statements. A Call statement shows as "CALL " plus its procedure name only, so call arguments
// are not compared here.
std::string Joined(const std::vector<Statement>& statements) {
    std::string out;
    for (const auto& s : statements) {
        if (!out.empty()) {
            out += " ;; ";
        }
        out += s.kind == Statement::Kind::Call ? "CALL " + s.procName : s.text;
    }
    return out;
}

class PostgresRule : public ::testing::TestWithParam<PgCase> {};

TEST_P(PostgresRule, Translates) {
    const PgCase& c = GetParam();
    // No schema is passed, so rules that depend on column types see none.
    EXPECT_EQ(Joined(Rewrite(c.input, Target::PostgreSQL, nullptr)), c.expected) << c.rule;
}

// TOP becomes a trailing LIMIT, and every ORDER BY item gains explicit NULLS FIRST for ascending
// or NULLS LAST for descending, keeping SQL Server's order in which NULL sorts lowest. UPDATE FROM
// moves the target alias into AS, drops the t1. prefix from the SET column, drops a repeated
// target from FROM and joins the ON and WHERE conditions with AND. A multi-table DELETE becomes a
// ctid subquery. Placeholders become $1, $2 in order, skipping a ? inside a string literal.
// Integer division and the BETWEEN dates are left as written.
INSTANTIATE_TEST_SUITE_P(
        Rules,
        PostgresRule,
        ::testing::Values(
                PgCase{"TOP", "select top 1 FName from t_Item order by FNumber desc",
                       "select FName from t_Item order by FNumber desc NULLS LAST LIMIT 1"},
                PgCase{"TOP in a subquery", "select (select top 1 d.FName from t_RP_BillFore d order by FSerial) x",
                       "select (select d.FName from t_RP_BillFore d order by FSerial NULLS FIRST LIMIT 1) x"},
                PgCase{"ISNULL", "select isnull(FModel,'') from t_Item", "select COALESCE(FModel,'') from t_Item"},
                PgCase{"CONVERT", "select convert(varchar(25),FQty), convert(int, 2.5), convert(money, 1.23456)",
                       "select tsql_str(FQty, 25, -2), CAST(2.5 AS INTEGER), round(CAST(1.23456 AS float8), 4)"},
                PgCase{"string +", "select FNumber+ ' - ' + FName as FName from t_account",
                       "select FNumber|| ' - ' || FName as FName from t_account"},
                PgCase{"UPDATE FROM",
                       "update t1 set t1.FStatus=1 from t_rp_bill t1 inner join t_rp_contact t2 on t1.FBillID=t2.FBillID where t2.FType=3",
                       "UPDATE t_rp_bill AS t1 set FStatus=1 FROM t_rp_contact t2 WHERE (t1.FBillID=t2.FBillID) AND (t2.FType=3)"},
                PgCase{"UPDATE FROM repeated",
                       "update t_rpContractScheme set FReceiveAmountFor = t1.FReceiveAmountFor - t2.F from t_rpContractScheme t1, t_x t2 where t1.FID=t2.FID",
                       "UPDATE t_rpContractScheme AS t1 set FReceiveAmountFor = t1.FReceiveAmountFor - t2.F FROM t_x t2 WHERE t1.FID=t2.FID"},
                PgCase{"DELETE FROM join", "delete t1 from t_rp_bill t1 inner join t_x t2 on t1.FBillID=t2.FBillID",
                       "DELETE FROM t_rp_bill WHERE ctid IN (SELECT t1.ctid FROM t_rp_bill t1 inner join t_x t2 on t1.FBillID=t2.FBillID)"},
                PgCase{"DELETE without FROM", "delete t_rp_ContractPlanReceive where FBillID = 5",
                       "delete FROM t_rp_ContractPlanReceive where FBillID = 5"},
                PgCase{"temp table",
                       "create table #DiffData(FID int, FAmount money, FDate datetime, FOk bit, FName nvarchar(20))",
                       "create TEMP TABLE tt_DiffData(FID int, FAmount numeric(19,4), FDate timestamp(3), FOk smallint, FName varchar(20) COLLATE tsql_ci)"},
                PgCase{"temp table use", "insert into #DiffData(FID) select 1; drop table #DiffData",
                       "insert into tt_DiffData(FID) select 1 ;; drop table tt_DiffData"},
                PgCase{"date functions",
                       "select datediff(day, FDate, getdate()), dateadd(mm, 1, FDate), year(FDate) from t",
                       "select datediff('day', FDate, getdate()), dateadd('month', 1, FDate), year(FDate) from t"},
                PgCase{"integer division", "select 7/2, 7/2.0", "select 7/2, 7/2.0"},
                PgCase{"LIKE", "select 1 from t_Item where FNumber like 'c%' and FName not like '%x'",
                       "select 1 from t_Item where FNumber COLLATE \"default\" ILIKE 'c%' and FName COLLATE \"default\" not ILIKE '%x'"},
                PgCase{"NULL ordering", "select FA, FB from t order by FA, FB desc, isnull(FC,0) asc",
                       "select FA, FB from t order by FA NULLS FIRST, FB desc NULLS LAST, COALESCE(FC,0) asc NULLS FIRST"},
                PgCase{"parameters", "select FValue from t where FCategory = ? and FKey = ? and FName = 'a?'",
                       "select FValue from t where FCategory = $1 and FKey = $2 and FName = 'a?'"},
                PgCase{"select alias", "select FType=0, t.FID from t", "select 0 AS FType, t.FID from t"},
                PgCase{"N literal and brackets", "select [FName] from [t_Item] where FName = N'x'",
                       "select FName from t_Item where FName = 'x'"},
                PgCase{"BETWEEN at midnight",
                       "select 1 from t where FDate between '2024-01-01 00:00:00' and '2024-01-31 23:59:59'",
                       "select 1 from t where FDate between '2024-01-01 00:00:00' and '2024-01-31 23:59:59'"},
                PgCase{"SCOPE_IDENTITY", "select SCOPE_IDENTITY()", "select lastval()"}));

} // namespace
} // namespace quenda::db::tsql

/*
 * Checks the expression-level rewrite: each input is tokenized, passed through RewriteExpressions
 * with or without a column-type map, and rendered back to text. Operators and functions whose
 * meaning differs on SQLite are replaced. These include + between text, division on MONEY and
 * DECIMAL, bitwise precedence, ISNULL, LEFT/RIGHT, date parts, and CONVERT/CAST. The same
 * parameterized body runs once with Schema() and once with nullptr, so the cases show which
 * decisions need declared types. A last group checks that unsupported constructs throw
 * TranslationError naming the construct.
 */
#include "db/tsql/Expressions.h"

#include "TsqlTestSupport.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

struct RuleCase {
    const char* input;
    const char* expected;
};

// Declared types the cases rely on.
const test::MapSchema& Schema() {
    // Keys are table.column. The map is a function-local static, so it is built once and the
    // returned reference stays valid for the whole run.
    static const test::MapSchema schema{
            {"t_item.FName", "NVARCHAR(80)"},
            {"t_item.FModel", "NVARCHAR(80)"},
            {"t_item.FItemID", "INTEGER"},
            {"t_MeasureUnit.FName", "NVARCHAR(80)"},
            {"ICSaleEntry.FAuxQty", "DECIMAL(28,10)"},
            {"ICSaleEntry.FQty", "DECIMAL(28,10)"},
            {"ICSaleEntry.FAmount", "MONEY"},
            {"ICSaleEntry.FEntryID", "INTEGER"},
            {"t_account.FNumber", "VARCHAR(30)"},
            {"t_account.FName", "NVARCHAR(80)"},
            {"t_Currency.FExchangeRate", "FLOAT"},
            {"t_rp_bill.FDate", "DATETIME"},
            {"t_rp_bill.FAmount", "MONEY"},
            {"t_rp_bill.FBillNo", "VARCHAR(30)"},
            {"t_rp_bill.FStatus", "INTEGER"},
    };
    return schema;
}

std::string Translate(const char* sql, const SchemaInfo* schema) {
    // The original text is passed in alongside the tokens. The result is Render's text for the
    // rewritten tokens.
    return Render(RewriteExpressions(Tokenize(sql), schema, sql));
}

class WithSchema : public ::testing::TestWithParam<RuleCase> {};

TEST_P(WithSchema, Rewrites) {
    EXPECT_EQ(Translate(GetParam().input, &Schema()), GetParam().expected);
}

class WithoutSchema : public ::testing::TestWithParam<RuleCase> {};

TEST_P(WithoutSchema, Rewrites) {
    EXPECT_EQ(Translate(GetParam().input, nullptr), GetParam().expected);
}

// + becomes || when neither side is known to be a number and at least one side is known to be
// text. Text can be known from a literal, a schema text column, ISNULL or CONVERT to a text type,
// max over a text column, a derived table column, or a CASE with text branches. A chain is judged
// left to right. In FItemID + FItemID + FName the first + is numeric, and number plus text adds as
// numbers, so the whole chain is kept.
INSTANTIATE_TEST_SUITE_P(
        StringPlus,
        WithSchema,
        ::testing::Values(
                RuleCase{"select i.FName+' '+isnull(i.FModel,'')+' '+convert(varchar(25),d.FAuxQty)+u.FName from "
                         "ICSaleEntry d join t_item i on d.FItemID=i.FItemID join t_MeasureUnit u on "
                         "d.FUnitID=u.FMeasureUnitID",
                         "select i.FName||' '||COALESCE(i.FModel,'')||' '||tsql_str(d.FAuxQty, 25, 10)||u.FName from "
                         "ICSaleEntry d join t_item i on d.FItemID=i.FItemID join t_MeasureUnit u on "
                         "d.FUnitID=u.FMeasureUnitID"},
                // Two text columns, known from the schema only.
                RuleCase{"select FNumber + FName from t_account", "select FNumber || FName from t_account"},
                // Text and a number add as numbers in SQL Server too ('1' + 1 = 2).
                RuleCase{"select FBillNo + 1, FStatus + '1' from t_rp_bill",
                         "select FBillNo + 1, FStatus + '1' from t_rp_bill"},
                RuleCase{"select FItemID + FItemID + FName from t_item",
                         "select FItemID + FItemID + FName from t_item"},
                RuleCase{"select (select max(FName) from t_item) + 'x'",
                         "select (select max(FName) from t_item) || 'x'"},
                RuleCase{"select d.FNumber + d.FName from (select a.FNumber, a.FName from t_account a) d",
                         "select d.FNumber || d.FName from (select a.FNumber, a.FName from t_account a) d"},
                RuleCase{"select case when a=1 then FName else FModel end + '!' from t_item",
                         "select case when a=1 then FName else FModel end || '!' from t_item"}));

// Without a schema, only literals and conversions give types. So a + b and a + 1 are kept, while
// 'a' + b becomes ||. CONVERT of a column of unknown type gets -2 as the third tsql_str argument.
INSTANTIATE_TEST_SUITE_P(
        StringPlus,
        WithoutSchema,
        ::testing::Values(
                RuleCase{"select FControlSystem,FNumber+ ' - ' + FName as FName from t_account where FAccountID=5",
                         "select FControlSystem,FNumber|| ' - ' || FName as FName from t_account where FAccountID=5"},
                RuleCase{"select convert(nvarchar(255),Head.FBillNo) + '第' + convert(nvarchar(10),src.FEntryID)",
                         "select tsql_str(Head.FBillNo, 255, -2) || '第' || tsql_str(src.FEntryID, 10, -2)"},
                RuleCase{"select a + b, a + 1 from t", "select a + b, a + 1 from t"},
                RuleCase{"select 1 from t where x = 'a' + b and y > c - 1",
                         "select 1 from t where x = 'a' || b and y > c - 1"}));

// MONEY and DECIMAL operands of / are cast to REAL. INTEGER operands are not, so FEntryID/2 still
// truncates as on SQL Server. A sum of MONEY is cast the same way. An avg of an INTEGER column is
// cast back to INTEGER to drop the fraction SQLite would keep, while an avg of MONEY is left as it
// is. Multiplication is not touched.
INSTANTIATE_TEST_SUITE_P(
        Division,
        WithSchema,
        ::testing::Values(
                // Money and decimal columns may hold integral values stored as integers.
                RuleCase{"select sum(FQty/FAuxQty) FAuxQty from ICSaleEntry",
                         "select sum(CAST(FQty AS REAL)/CAST(FAuxQty AS REAL)) FAuxQty from ICSaleEntry"},
                RuleCase{"select 1/c.FExchangeRate, FAmount/2, FEntryID/2 from ICSaleEntry, t_Currency c",
                         "select 1/CAST(c.FExchangeRate AS REAL), CAST(FAmount AS REAL)/2, FEntryID/2 from "
                         "ICSaleEntry, t_Currency c"},
                RuleCase{"select sum(FAmount)/count(*) from ICSaleEntry",
                         "select CAST(sum(FAmount) AS REAL)/count(*) from ICSaleEntry"},
                RuleCase{"select avg(FEntryID), avg(FAmount) from ICSaleEntry",
                         "select CAST(avg(FEntryID) AS INTEGER), avg(FAmount) from ICSaleEntry"},
                RuleCase{"select FAmount*2 from ICSaleEntry", "select FAmount*2 from ICSaleEntry"},
                // Columns of a derived table take the type of the column, or aggregate, that names them.
                RuleCase{"select d.FAmt/2, d.FEntryID/2, d.x/2 from (select sum(FAmount) FAmt, e.FEntryID, 1 x from "
                         "ICSaleEntry e) d",
                         "select CAST(d.FAmt AS REAL)/2, d.FEntryID/2, d.x/2 from (select sum(FAmount) FAmt, "
                         "e.FEntryID, 1 x from ICSaleEntry e) d"}));

// Operands of & and | are parenthesized so the SQLite text keeps SQL Server's left-to-right order
// among + - & and |. So b + 1 | 4 - 2 groups as ((b + 1) | 4) - 2. A bitwise expression already in
// parentheses is left as written.
INSTANTIATE_TEST_SUITE_P(
        Bitwise,
        WithoutSchema,
        ::testing::Values(RuleCase{"select 5 & 1 + 2", "select (5 & 1) + 2"},
                          RuleCase{"update t set a = b + 1 | 4 - 2", "update t set a = ((b + 1) | 4) - 2"},
                          RuleCase{"update t_rp_contact set FStatus=FStatus | 128 where (FStatus & 1)=1",
                                   "update t_rp_contact set FStatus=FStatus | 128 where (FStatus & 1)=1"}));

// ISNULL maps to COALESCE. left and right used as functions become tsql_left and tsql_right, while
// LEFT JOIN is untouched. Date-part abbreviations become quoted full names: dd becomes 'day' and
// yyyy becomes 'year'. The functions in the last case keep their names.
INSTANTIATE_TEST_SUITE_P(
        Functions,
        WithoutSchema,
        ::testing::Values(
                RuleCase{"select isnull(t3.FSchemeEntryID,0) FSchemeEntryID, ISNULL(x, '')",
                         "select COALESCE(t3.FSchemeEntryID,0) FSchemeEntryID, COALESCE(x, '')"},
                RuleCase{"select left(FNumber, 2), right(FNumber, 3) from t left join u on 1=1",
                         "select tsql_left(FNumber, 2), tsql_right(FNumber, 3) from t left join u on 1=1"},
                RuleCase{"select datediff(dd, FDate, getdate()), dateadd(month, 1, FDate), datepart(yyyy, FDate)",
                         "select datediff('day', FDate, getdate()), dateadd('month', 1, FDate), datepart('year', "
                         "FDate)"},
                RuleCase{"select len(x), charindex('a', x), substring(x, 2, 3), year(d), month(d), day(d)",
                         "select len(x), charindex('a', x), substring(x, 2, 3), year(d), month(d), day(d)"}));

// Numeric targets map to CAST. bit becomes a comparison with zero, and money or decimal(p,s) is
// rounded to 4 or s places. Text targets become tsql_str(value, length, x), with length 30 when
// none is given and 0 for max. Across these cases and the StringPlus ones, x is 10 for
// DECIMAL(28,10), 2 for MONEY, 0 for INTEGER or an INTEGER cast, -1 for FLOAT and -2 for a column
// of unknown type. Styles 120 and 112 produce tsql_datestr with the style and the length.
INSTANTIATE_TEST_SUITE_P(
        Convert,
        WithSchema,
        ::testing::Values(
                RuleCase{"select convert(int, x), cast(x as bigint), convert(bit, x)",
                         "select CAST(x AS INTEGER), CAST(x AS INTEGER), (CAST(x AS INTEGER) <> 0)"},
                RuleCase{"select cast(x as float), convert(money, x), CAST(x AS decimal(28,2))",
                         "select CAST(x AS REAL), round(CAST(x AS REAL), 4), round(CAST(x AS REAL), 2)"},
                RuleCase{"select convert(varchar, FAmount), convert(varchar(10), FEntryID) from ICSaleEntry",
                         "select tsql_str(FAmount, 30, 2), tsql_str(FEntryID, 10, 0) from ICSaleEntry"},
                RuleCase{"select convert(nvarchar(max), c.FExchangeRate) from t_Currency c",
                         "select tsql_str(c.FExchangeRate, 0, -1) from t_Currency c"},
                RuleCase{"select convert(varchar(10), FDate, 120), convert(char(8), getdate(), 112) from t_rp_bill",
                         "select tsql_datestr(FDate, 120, 10), tsql_datestr(getdate(), 112, 8) from t_rp_bill"},
                RuleCase{"select convert(datetime, '2024-01-05', 120), cast(FDate as date) from t_rp_bill",
                         "select tsql_datetime('2024-01-05'), tsql_date(FDate) from t_rp_bill"},
                // The converted value takes part in the chain with its new type.
                RuleCase{"select convert(varchar(10), FEntryID) + convert(varchar(10), FEntryID) from ICSaleEntry",
                         "select tsql_str(FEntryID, 10, 0) || tsql_str(FEntryID, 10, 0) from ICSaleEntry"},
                RuleCase{"select cast(cast(FQty as int) as varchar(5)) from ICSaleEntry",
                         "select tsql_str(CAST(FQty AS INTEGER), 5, 0) from ICSaleEntry"}));

// A statement that must be refused, and the text TranslationError::Construct() must return for it.
struct RejectCase {
    const char* sql;
    const char* construct;
};

class Rejected : public ::testing::TestWithParam<RejectCase> {};

TEST_P(Rejected, NamesTheConstruct) {
    // If Translate returns, the case fails and reports the SQL. Exceptions of other types are not
    // caught here, so they fail the test as well.
    try {
        Translate(GetParam().sql, &Schema());
        FAIL() << "accepted: " << GetParam().sql;
    } catch (const TranslationError& e) {
        EXPECT_EQ(e.Construct(), GetParam().construct);
    }
}

// Date arithmetic is refused whether + or - meets a datetime column, getdate(), or a nested sum
// such as FDate + 30. CONVERT of a datetime to text needs a style. Style 101, uniqueidentifier and
// the date part fortnight are outside what the rewrite accepts.
INSTANTIATE_TEST_SUITE_P(Expressions,
                         Rejected,
                         ::testing::Values(RejectCase{"select Convert(int,(GetDate() - (FDate + 30))) from t_rp_bill",
                                                      "date arithmetic (+ on a datetime)"},
                                           RejectCase{"select 1 from t_rp_bill where GetDate() >= FDate + 30",
                                                      "date arithmetic (+ on a datetime)"},
                                           RejectCase{"select getdate() - 1", "date arithmetic (- on a datetime)"},
                                           RejectCase{"select convert(varchar(10), FDate) from t_rp_bill",
                                                      "CONVERT of a datetime to text without a style"},
                                           RejectCase{"select convert(varchar(10), d, 101)", "CONVERT style 101"},
                                           RejectCase{"select convert(uniqueidentifier, x)",
                                                      "conversion to uniqueidentifier"},
                                           RejectCase{"select datediff(fortnight, a, b)", "date part fortnight"}));

// A name that the tables inside a derived table do not know is looked for around it, where the derived
// table is an item again: the lookup must end (it used to recurse until the stack ran out).
TEST(Expressions, ANameUnknownInsideADerivedTableIsLookedUpOnce) {
    // Only the two MONEY columns are known. FContractID and FBillID have no entry, so their lookup
    // inside t2 finds nothing and goes on outside it.
    const test::MapSchema partial{{"t_rpContractScheme.FReceiveAmountFor", "MONEY"},
                                  {"t_rp_ContractPlanReceive.FAmountFor", "MONEY"}};
    // Texts returns one string per output statement. Both the UPDATE reshaping and the expression
    // rewrite apply, and the assignment to the MONEY column is wrapped in round(..., 4).
    const std::vector<std::string> texts =
            test::Texts("update t_rpContractScheme set FReceiveAmountFor = t1.FReceiveAmountFor - t2.FReceiveAmountFor "
                        "from t_rpContractScheme t1, (select FContractID, sum(FAmountFor) FReceiveAmountFor "
                        "from t_rp_ContractPlanReceive where FBillID = 7 group by FContractID) t2 "
                        "where t1.FContractID = t2.FContractID",
                        &partial);
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0], "UPDATE t_rpContractScheme AS t1 set FReceiveAmountFor = round(t1.FReceiveAmountFor - "
                        "t2.FReceiveAmountFor, 4) FROM (select FContractID, sum(FAmountFor) FReceiveAmountFor from "
                        "t_rp_ContractPlanReceive where FBillID = 7 group by FContractID) t2 WHERE t1.FContractID = "
                        "t2.FContractID");
}

TEST(Expressions, OtherStatementsAreLeftAlone) {
    // A CREATE TABLE comes back exactly as written, int and varchar types included.
    const char* ddl = "create table x (a int, b varchar(10))";
    EXPECT_EQ(Translate(ddl, &Schema()), ddl);
}

} // namespace
} // namespace quenda::db::tsql

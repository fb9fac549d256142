/*
 * Tests the whole Rewrite pipeline on the SQLite target: splitting a batch into statements,
 * dropping session-control statements, statement flags, procedure calls, complete business batches
 * through every rule, and rejection reporting. test::Texts yields one string per resulting
 * statement, and a call shows there as "CALL " plus the procedure name. Rejections must name both
 * the construct and just the offending statement, not the whole batch.
 */
#include "TsqlTestSupport.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

using test::Texts;

// SET NOCOUNT and SET TRANSACTION ISOLATION LEVEL produce no statement at all, nor does a batch
// holding only whitespace and a comment; the last check shows a statement boundary found without
// any semicolon.
TEST(Rewrite, ControlStatementsAreDropped) {
    EXPECT_TRUE(Texts("SET NOCOUNT ON").empty());
    EXPECT_TRUE(Texts("set nocount off;").empty());
    EXPECT_TRUE(Texts("SET TRANSACTION ISOLATION LEVEL READ UnCOMMITTED").empty());
    EXPECT_TRUE(Texts("  \r\n -- nothing\n ").empty());
    EXPECT_EQ(Texts("set nocount on select 1"), std::vector<std::string>{"select 1"});
}

// paramCount is per statement, 2 and then 1, not a total for the batch. returnsRows follows the
// statement's final verb, so a WITH ending in SELECT returns rows and one ending in DELETE does
// not.
TEST(Rewrite, StatementFlagsAndPlaceholders) {
    const auto s = Rewrite("Select FValue From t_RP_SystemProfile Where UPPER(FCategory) = ? And FKey = ?;"
                           "update t set a = ? where b = 1",
                           Target::SQLite, nullptr);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s[0].returnsRows);
    EXPECT_EQ(s[0].paramCount, 2);
    EXPECT_FALSE(s[1].returnsRows);
    EXPECT_EQ(s[1].paramCount, 1);
    EXPECT_TRUE(Rewrite("with c as (select 1 a) select a from c", Target::SQLite, nullptr)[0].returnsRows);
    EXPECT_FALSE(
            Rewrite("with c as (select 1 a) delete from t where a in (select a from c)", Target::SQLite, nullptr)[0]
                    .returnsRows);
}

// Two EXEC lines separated only by CRLF become two calls, each argument kept as its source text. A
// bare procedure name that forms the whole batch is also a call, whereas the rejection case
// "select 1; p_rp_x 1" shows the same form refused once it follows another statement.
TEST(Rewrite, ProceduresBecomeCalls) {
    const auto s =
            Rewrite("exec p_rp_ReCalContractScheme 5\r\nexec p_rp_ReCalContractScheme 6", Target::SQLite, nullptr);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].kind, Statement::Kind::Call);
    EXPECT_EQ(s[1].procName, "p_rp_ReCalContractScheme");
    ASSERT_EQ(s[1].args.size(), 1u);
    EXPECT_EQ(s[1].args[0].text, "6");
    EXPECT_EQ(Texts("p_rp_UpdateVoucherTpl 80,3,'x'"), std::vector<std::string>{"CALL p_rp_UpdateVoucherTpl"});
}

// Whole statements of the business code, through every rule.
struct BatchCase {
    // name becomes the test name suffix through the lambda at the end of the instantiation, so it
    // must stay a valid gtest identifier.
    const char* name;
    const char* batch;
    std::vector<std::string> expected;
};

class Batches : public ::testing::TestWithParam<BatchCase> {};

TEST_P(Batches, Translate) {
    EXPECT_EQ(Texts(GetParam().batch), GetParam().expected);
}

// TakeBackAllocations folds a derived table into UPDATE ... FROM and gives the following bare
// delete its FROM. The temp-table batch loses its trailing semicolons. With top 5 the LIMIT lands
// at the very end, after the hint's double space. A Begin ... End; wrapper is removed and its
// inner statements kept, with & left as written. An insert without INTO gains it, and the select
// after it becomes its own statement.
INSTANTIATE_TEST_SUITE_P(
        Statements,
        Batches,
        ::testing::Values(
                BatchCase{"TakeBackAllocations",
                          " update t_rpContractScheme set FReceiveAmountFor = t1.FReceiveAmountFor - "
                          "t2.FReceiveAmountFor \r\n From t_rpContractScheme t1, \r\n (select FContractID,"
                          "FSchemeEntryID,sum(FAmountFor) FReceiveAmountFor from t_rp_ContractPlanReceive where "
                          "FBillID=7 and FBillType = 3 group by FContractID,FSchemeEntryID ) t2 \r\n where "
                          "t1.FContractID=t2.FContractID and t1.FEntryID=t2.FSchemeEntryID \r\n delete "
                          "t_rp_ContractPlanReceive where FBillID = 7 and FBillType = 3",
                          {"UPDATE t_rpContractScheme AS t1 set FReceiveAmountFor = t1.FReceiveAmountFor - "
                           "t2.FReceiveAmountFor FROM (select FContractID,FSchemeEntryID,sum(FAmountFor) "
                           "FReceiveAmountFor from t_rp_ContractPlanReceive where FBillID=7 and FBillType = 3 group "
                           "by FContractID,FSchemeEntryID ) t2 WHERE t1.FContractID=t2.FContractID and "
                           "t1.FEntryID=t2.FSchemeEntryID",
                           "delete FROM t_rp_ContractPlanReceive where FBillID = 7 and FBillType = 3"}},
                BatchCase{"TempTableLifecycle",
                          "Create Table #DiffData(FEntryID int,FAmountFor Decimal(28,10));\r\nInsert into "
                          "#DiffData(FEntryID,FAmountFor) Values(1,2.5);\r\nselect sum(FAmountFor) from #DiffData; "
                          "drop table #DiffData",
                          {"Create TEMP TABLE tt_DiffData(FEntryID int,FAmountFor Decimal(28,10))",
                           "Insert into tt_DiffData(FEntryID,FAmountFor) Values(1,2.5)",
                           "select sum(FAmountFor) from tt_DiffData", "drop table tt_DiffData"}},
                BatchCase{"NoteListKindSix",
                          "select t1.FReceiveBillID FReID,t3.fid FBID,FType=0 from t_rp_bill t1 Inner join "
                          "t_rp_contact t2 On t1.FReceiveBillID=t2.Fbillid where t1.Fbillid=5 group by "
                          "t1.FReceiveBillID,t3.fid",
                          {"select t1.FReceiveBillID FReID,t3.fid FBID,0 AS FType from t_rp_bill t1 Inner join "
                           "t_rp_contact t2 On t1.FReceiveBillID=t2.Fbillid where t1.Fbillid=5 group by "
                           "t1.FReceiveBillID,t3.fid"}},
                BatchCase{"FilterWithHintsAndDates",
                          "select top 5 b.* from t_rp_bill b with (nolock) where b.FFincdate  Between '2024-01-05 "
                          "00:00:00' And '2024-01-31 23:59:59' and isnull(i.FNumber,'')>=N'C01'",
                          // Without a schema the column's type is unknown: the dates stay as written.
                          {"select b.* from t_rp_bill b  where b.FFincdate  Between '2024-01-05 00:00:00' And "
                           "'2024-01-31 23:59:59' and COALESCE(i.FNumber,'')>='C01' LIMIT 5"}},
                BatchCase{"OracleStyleFrame",
                          " Begin \r\n update ICSale set FCheckerID=0,FArApStatus=FArApStatus & 254 where "
                          "FInterID=5;\r\n update t_RP_Contact set FStatus=FStatus & 254,FToBal=0 where "
                          "FInvoiceID=5;\r\n End;",
                          {"update ICSale set FCheckerID=0,FArApStatus=FArApStatus & 254 where FInterID=5",
                           "update t_RP_Contact set FStatus=FStatus & 254,FToBal=0 where FInvoiceID=5"}},
                BatchCase{"IdentityOfTheLastInsert",
                          "insert t(a) values(1) select @@IDENTITY",
                          {"insert INTO t(a) values(1)", "select last_insert_rowid()"}}),
        [](const auto& info) { return std::string(info.param.name); });

// statement is the text the error must report: the single failing statement, trimmed, not the
// whole batch.
struct RejectCase {
    const char* batch;
    const char* construct;
    const char* statement;
};

class RejectedBatches : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectedBatches, NameTheConstructAndTheStatement) {
    const RejectCase& c = GetParam();
    try {
        // Run with no schema on SQLite; any result other than TranslationError fails the case.
        Rewrite(c.batch, Target::SQLite, nullptr);
        FAIL() << "accepted: " << c.batch;
    } catch (const TranslationError& e) {
        EXPECT_EQ(e.Construct(), c.construct);
        EXPECT_EQ(e.Statement(), c.statement);
    }
}

// In the first batch set nocount on is dropped silently, so DECLARE is the construct reported. For
// IF the reported statement is only the IF head, the keyword and its condition, ending before the
// EXEC or select it controls.
INSTANTIATE_TEST_SUITE_P(
        Unsupported,
        RejectedBatches,
        ::testing::Values(
                RejectCase{"set nocount on \r\n declare @CheckInfo nvarchar(500) \r\n set @CheckInfo=''",
                           "DECLARE (procedural T-SQL)", "declare @CheckInfo nvarchar(500)"},
                RejectCase{" IF EXISTS ( SELECT 1 FROM syscolumns WHERE name = 'FConnectFlag'  AND id = "
                           "object_id('t_x') )  EXEC ( ' UPDATE T1 SET T1.FConnectFlag = 1 ' )  ELSE  EXEC ('x')",
                           "IF (procedural T-SQL)",
                           "IF EXISTS ( SELECT 1 FROM syscolumns WHERE name = 'FConnectFlag'  AND id = "
                           "object_id('t_x') )"},
                RejectCase{"EXEC ( ' UPDATE T1 SET T1.FConnectFlag = 1 ' )", "EXEC of dynamic text",
                           "EXEC ( ' UPDATE T1 SET T1.FConnectFlag = 1 ' )"},
                RejectCase{"set @v = 1", "variable @v assigned by SET", "set @v = 1"},
                RejectCase{"set rowcount 10", "SET ROWCOUNT", "set rowcount 10"},
                RejectCase{"begin tran", "transaction control (BEGIN)", "begin tran"},
                RejectCase{"alter table STInvoice alter column FFreeItem1 varchar(40)", "ALTER COLUMN",
                           "alter table STInvoice alter column FFreeItem1 varchar(40)"},
                RejectCase{"select 1; p_rp_x 1", "statement p_rp_x", "p_rp_x 1"},
                RejectCase{"if len(@Checkinfo)>0 select @CheckInfo as FCheckInfo", "IF (procedural T-SQL)",
                           "if len(@Checkinfo)>0"}));

} // namespace
} // namespace quenda::db::tsql

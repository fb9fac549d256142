/*
 * Checks the statement-level rewrites that turn T-SQL INSERT, UPDATE and DELETE shapes into ones
 * SQLite accepts. Each case goes through Apply with one rule function, and the resulting text is
 * compared exactly. Parameterized suites hold input and expected pairs, one suite per rule. Two
 * plain tests list inputs that must raise TranslationError instead of being rewritten. Inputs that
 * should stay unchanged are cases too, so each rule is also checked for leaving alone what it need
 * not touch.
 */
#include "db/tsql/Dml.h"

#include "TsqlTestSupport.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

using test::Apply;

// One case: the T-SQL input and the exact text the rule must produce, with spacing and letter case
// included.
struct RuleCase {
    const char* input;
    const char* expected;
};

class InsertHeadCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(InsertHeadCases, Rewrites) {
    EXPECT_EQ(Apply(FixInsertHead, GetParam().input), GetParam().expected);
}

// Only the missing INTO is added, so the leading space and the casing of everything else stay as
// written. TRUNCATE TABLE becomes a DELETE FROM of the same table.
INSTANTIATE_TEST_SUITE_P(InsertHead,
                         InsertHeadCases,
                         ::testing::Values(RuleCase{" insert t_rp_checkdetail(FCheckID,FContactID) values(1,2)",
                                                    " insert INTO t_rp_checkdetail(FCheckID,FContactID) values(1,2)"},
                                           RuleCase{"insert into t(a) values(1)", "insert into t(a) values(1)"},
                                           RuleCase{"truncate table t_x", "DELETE FROM t_x"}));

class UpdateCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(UpdateCases, Rewrites) {
    EXPECT_EQ(Apply(RewriteUpdate, GetParam().input), GetParam().expected);
}

// When the target appears in FROM, the statement is rebuilt. UPDATE is written in capitals and the
// target is named AS its alias. Each CR/LF collapses to one space, and inner join conditions move
// into parenthesized terms ANDed ahead of the original WHERE. When the target is not in FROM, only
// column qualifiers are dropped and the rest keeps its text. Example: in the second case
// e.FinterID=h.FinterID joins the target, so it becomes the first WHERE term and ICSale h is left
// alone in FROM.
INSTANTIATE_TEST_SUITE_P(
        JoinedUpdate,
        UpdateCases,
        ::testing::Values(
                // The target repeated in FROM under an alias: one table, not a self-join.
                RuleCase{" update t_rpContractScheme set FReceiveAmountFor = t1.FReceiveAmountFor - "
                         "t2.FReceiveAmountFor \r\n From t_rpContractScheme t1, \r\n (select FContractID,"
                         "FSchemeEntryID,sum(FAmountFor) FReceiveAmountFor from t_rp_ContractPlanReceive where "
                         "FBillID=7 group by FContractID,FSchemeEntryID ) t2 \r\n where "
                         "t1.FContractID=t2.FContractID and t1.FEntryID=t2.FSchemeEntryID ",
                         "UPDATE t_rpContractScheme AS t1 set FReceiveAmountFor = t1.FReceiveAmountFor - "
                         "t2.FReceiveAmountFor FROM (select FContractID,FSchemeEntryID,sum(FAmountFor) "
                         "FReceiveAmountFor from t_rp_ContractPlanReceive where FBillID=7 group by "
                         "FContractID,FSchemeEntryID ) t2 WHERE t1.FContractID=t2.FContractID and "
                         "t1.FEntryID=t2.FSchemeEntryID"},
                // The target named by its alias; the join condition moves to WHERE; SET loses qualifiers.
                RuleCase{"Update e SET e.FCheckAmount=h.FAmount, e.FRemainAmount=0 from ICSaleEntry e join ICSale "
                         "h on e.FinterID=h.FinterID Where e.FinterID = 12",
                         "UPDATE ICSaleEntry AS e SET FCheckAmount=h.FAmount, FRemainAmount=0 FROM ICSale h WHERE "
                         "(e.FinterID=h.FinterID) AND (e.FinterID = 12)"},
                RuleCase{"update t_rp_PayApplyBill set FApproveAmount=FApproveAmountFor/a.FExchangerate from "
                         "t_rp_PayApplyBill a join t_Currency b on a.FCurrencyID=b.FCurrencyID where a.FBillID=9",
                         "UPDATE t_rp_PayApplyBill AS a set FApproveAmount=FApproveAmountFor/a.FExchangerate FROM "
                         "t_Currency b WHERE (a.FCurrencyID=b.FCurrencyID) AND (a.FBillID=9)"},
                // A derived table whose ON names the target; the target not first in FROM.
                RuleCase{"Update Src Set Src.FAmt=Src.FAmt+Dest.FAmt From POOrder Head Inner Join POOrderEntry Src "
                         "On Src.FInterID=Head.FInterID Inner Join (select k, sum(a) FAmt from d group by k) Dest "
                         "on Dest.k = Src.FInterID",
                         "UPDATE POOrderEntry AS Src Set FAmt=Src.FAmt+Dest.FAmt FROM POOrder Head, (select k, "
                         "sum(a) FAmt from d group by k) Dest WHERE (Src.FInterID=Head.FInterID) AND (Dest.k = "
                         "Src.FInterID)"},
                // The target unaliased in FROM; nothing else left, so FROM goes.
                RuleCase{"update t set a = 1 from t where b = 2", "UPDATE t set a = 1 WHERE b = 2"},
                // An outer join that does not name the target stays a join of the remaining items.
                RuleCase{"update t1 set a = x.v from t t1 join x on x.k = t1.k left join y on y.k = x.k",
                         "UPDATE t AS t1 set a = x.v FROM x LEFT JOIN y ON y.k = x.k WHERE (x.k = t1.k)"},
                // The target not in FROM, or no FROM: same meaning on SQLite; only qualifiers go.
                RuleCase{"update t set t.a = u.b from u where u.k = t.k",
                         "update t set a = u.b from u where u.k = t.k"},
                RuleCase{"update t_rp_contact set FStatus=FStatus | 16 where FInvoiceID=5",
                         "update t_rp_contact set FStatus=FStatus | 16 where FInvoiceID=5"},
                RuleCase{"update t set t.a = 1, dbo.t.b = 2 where c = 3", "update t set a = 1, b = 2 where c = 3"},
                // Placeholders keep their order: SET, then the conditions, then WHERE.
                RuleCase{"update t1 set a = ? from t t1 join x on x.k = t1.k and x.v = ? where t1.b = ?",
                         "UPDATE t AS t1 set a = ? FROM x WHERE (x.k = t1.k and x.v = ?) AND (t1.b = ?)"}));

// Each input has a shape the rewrite cannot express: the target on the optional side of an outer
// join or under RIGHT JOIN, the target table joined to itself, or a derived table as target. The
// last one has a placeholder in an inner ON; moving it to WHERE would put it after the placeholder
// kept in the LEFT JOIN's ON, swapping their order.
TEST(JoinedUpdate, ShapesThatCannotBeKeptAreRejected) {
    for (const char* sql :
         {"update t1 set a = 1 from x left join t t1 on t1.k = x.k",
          "update t1 set a = 1 from t t1 left join x on x.k = t1.k", "update t set a = 1 from t join t u on t.k = u.k",
          "update t1 set a = 1 from t t1 right join x on x.k = t1.k", "update d set a = 1 from (select * from t) d",
          "update t1 set a = ? from t t1 join x on x.k = ? left join y on y.k = ?"}) {
        // Streaming sql into the assertion names the failing input in the report.
        EXPECT_THROW(Apply(RewriteUpdate, sql), TranslationError) << sql;
    }
}

class DeleteCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(DeleteCases, Rewrites) {
    EXPECT_EQ(Apply(RewriteDelete, GetParam().input), GetParam().expected);
}

// A DELETE without FROM only gains the keyword. A DELETE that names an alias of a joined FROM
// becomes a delete of the real table, limited to the rowids that the original join and WHERE
// select, so only matched rows go. Example: delete a from t_rp_contact a ... gives DELETE FROM
// t_rp_contact WHERE rowid IN (SELECT a.rowid ...).
INSTANTIATE_TEST_SUITE_P(
        Delete,
        DeleteCases,
        ::testing::Values(
                RuleCase{" delete t_rp_ContractPlanReceive where FBillID = 7",
                         " delete FROM t_rp_ContractPlanReceive where FBillID = 7"},
                RuleCase{"delete t_rp_contact where FRPBillID =(select FBillID from t_rp_ARPBill where FSource=-1)",
                         "delete FROM t_rp_contact where FRPBillID =(select FBillID from t_rp_ARPBill where "
                         "FSource=-1)"},
                RuleCase{"delete from t where a = 1", "delete from t where a = 1"},
                RuleCase{"delete t", "delete FROM t"},
                RuleCase{"delete a from t_rp_contact a join t_rp_bill b on a.FBillID=b.FBillID where b.FStatus=3",
                         "DELETE FROM t_rp_contact WHERE rowid IN (SELECT a.rowid FROM t_rp_contact a join t_rp_bill "
                         "b on a.FBillID=b.FBillID where b.FStatus=3)"},
                RuleCase{"delete from t from t left join u on u.k = t.k where u.k is null",
                         "DELETE FROM t WHERE rowid IN (SELECT t.rowid FROM t left join u on u.k = t.k where u.k is "
                         "null)"}));

// The name after DELETE, x, is neither a table nor an alias in the FROM, so there is no row to
// select and the rule throws.
TEST(Delete, TargetMissingFromItsFromIsRejected) {
    EXPECT_THROW(Apply(RewriteDelete, "delete x from t a join u b on a.k = b.k"), TranslationError);
}

} // namespace
} // namespace quenda::db::tsql

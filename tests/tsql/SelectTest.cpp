/*
 * Tests two select-list rules separately through test::Apply: RewriteTop, which removes TOP n from
 * a SELECT and appends LIMIT n at the end of that same SELECT, and RewriteSelectAlias, which turns
 * the T-SQL "name = expression" select item into "expression AS name". Only the rule under test
 * runs, so other T-SQL, such as isnull, stays in the expected text. Forms of TOP that have no
 * plain LIMIT equivalent must throw TranslationError.
 */
#include "db/tsql/Select.h"

#include "TsqlTestSupport.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

using test::Apply;

struct RuleCase {
    const char* input;
    const char* expected;
};

class TopCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(TopCases, BecomesLimit) {
    EXPECT_EQ(Apply(RewriteTop, GetParam().input), GetParam().expected);
}

// LIMIT goes before the closing parenthesis of a subquery, so each nested SELECT keeps its own
// limit; TOP (5) loses its parentheses and sits after DISTINCT; in INSERT ... SELECT the limit
// follows the SELECT; an identifier such as atop is not taken for the keyword.
INSTANTIATE_TEST_SUITE_P(
        Top,
        TopCases,
        ::testing::Values(
                RuleCase{" Select top 1 t2.FBillNo,t1.FEntryID From PoOrderEntry t1   Where t3.FInterID= 5",
                         " Select t2.FBillNo,t1.FEntryID From PoOrderEntry t1   Where t3.FInterID= 5 LIMIT 1"},
                RuleCase{"isnull(a.FForeHanderName,(select top 1 d.FForeHanderName from t_RP_BillFore d where "
                         "d.FBillID=a.FBillID  order by FSerial Desc)) as FForeHanderName",
                         "isnull(a.FForeHanderName,(select d.FForeHanderName from t_RP_BillFore d where "
                         "d.FBillID=a.FBillID  order by FSerial Desc LIMIT 1)) as FForeHanderName"},
                RuleCase{"select distinct top (5) a from t order by a", "select distinct a from t order by a LIMIT 5"},
                RuleCase{"select top 1 a from (select top 2 b a from t order by b) x",
                         "select a from (select b a from t order by b LIMIT 2) x LIMIT 1"},
                RuleCase{"insert into t(a) select top 3 a from u", "insert into t(a) select a from u LIMIT 3"},
                RuleCase{"select atop from t", "select atop from t"}));

// Each form must throw: PERCENT, WITH TIES, a parameter count, TOP before a UNION where a trailing
// LIMIT would bind to the whole compound, and TOP in UPDATE or DELETE.
TEST(Top, UnsupportedFormsAreRejected) {
    for (const char* sql :
         {"select top 10 percent a from t", "select top 1 with ties a from t order by a", "select top (?) a from t",
          "select top 1 a from t union select b from u", "update top (5) t set a=1", "delete top (5) from t"}) {
        EXPECT_THROW(Apply(RewriteTop, sql), TranslationError) << sql;
    }
}

class AliasCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(AliasCases, BecomesAs) {
    EXPECT_EQ(Apply(RewriteSelectAlias, GetParam().input), GetParam().expected);
}

// A bracketed alias stays in brackets, and a quoted string alias becomes a double-quoted
// identifier. Only the select list is rewritten, in every UNION branch, while comparisons in
// WHERE, in subqueries and in UPDATE SET keep their =.
INSTANTIATE_TEST_SUITE_P(
        SelectAlias,
        AliasCases,
        ::testing::Values(RuleCase{"select t1.FReceiveBillID FReID,t3.fid FBID,FType=0 from t_rp_bill t1",
                                   "select t1.FReceiveBillID FReID,t3.fid FBID,0 AS FType from t_rp_bill t1"},
                          RuleCase{"select FType = case when a = 1 then 2 else 3 end, [b]=x+1 from t",
                                   "select case when a = 1 then 2 else 3 end AS FType, x+1 AS [b] from t"},
                          RuleCase{"select 'Total' = sum(a) from t", "select sum(a) AS \"Total\" from t"},
                          // Comparisons outside the select list stay comparisons.
                          RuleCase{"select a from t where FType=0 and b in (select c from u where FType=1)",
                                   "select a from t where FType=0 and b in (select c from u where FType=1)"},
                          RuleCase{"select x from t union select FType=2 from u",
                                   "select x from t union select 2 AS FType from u"},
                          RuleCase{"update t set FType=0", "update t set FType=0"}));

} // namespace
} // namespace quenda::db::tsql

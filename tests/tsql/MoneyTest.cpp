/*
 * Tests RoundMoneyAssignments, which wraps a value written to a money or decimal column in
 * round(value, scale) when the value may carry more decimals than the column holds. A fixed
 * test::MapSchema keyed by "table.column" supplies the declared types; each case tokenizes the
 * input, applies the rule with that schema, and renders the tokens back for exact comparison. The
 * cases cover UPDATE ... SET, INSERT ... VALUES with several rows, and INSERT ... SELECT across a
 * UNION ALL.
 */
#include "db/tsql/Money.h"

#include "TsqlTestSupport.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

struct RuleCase {
    const char* input;
    const char* expected;
};

// A function-local static is built once and shared by every case, so the pointer handed to the
// rule stays valid for the whole run. Types are given in mixed case: FRemainAmountFor is "money"
// yet is rounded just like the "MONEY" column, so type matching ignores case.
const test::MapSchema& Schema() {
    static const test::MapSchema schema{
            {"t_rp_plan.FRemainAmount", "MONEY"}, {"t_rp_plan.FRemainAmountFor", "money"},
            {"t_rp_plan.FQty", "DECIMAL(28,10)"}, {"t_rp_plan.FRate", "FLOAT"},
            {"t_rp_plan.FDetailID", "INTEGER"},   {"t_rp_plan.FNote", "NVARCHAR(255)"},
            {"t_rp_contactbal.FDebit", "MONEY"},  {"t_rp_contactbal.FYear", "INTEGER"},
    };
    return schema;
}

class MoneyCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(MoneyCases, RoundsAssignments) {
    const char* sql = GetParam().input;
    EXPECT_EQ(Render(RoundMoneyAssignments(Tokenize(sql), &Schema(), sql)), GetParam().expected);
}

// Money columns round to 4 places, the scale of SQL Server money, and DECIMAL(28,10) to its
// declared 10, as FQty/3 shows. Literals that already fit, such as 0 and 1.25, and FLOAT, INTEGER
// and NVARCHAR targets are left alone, as is NULL, while -0.12345 has five decimals and is
// wrapped. A column qualified by the table alias p is still matched. In INSERT the column list
// maps each VALUES position, so a ? parameter is rounded too; in INSERT ... SELECT every UNION
// branch is wrapped inside its alias; with no column list nothing is touched.
INSTANTIATE_TEST_SUITE_P(
        Money,
        MoneyCases,
        ::testing::Values(
                RuleCase{" update t_rp_plan set FRemainAmount=FRemainAmount-(12.5) , "
                         "FRemainAmountFor=FRemainAmountFor-(12.5)  where FDetailID=3",
                         " update t_rp_plan set FRemainAmount=round(FRemainAmount-(12.5), 4) , "
                         "FRemainAmountFor=round(FRemainAmountFor-(12.5), 4)  where FDetailID=3"},
                // Literals that fit are kept; other types are not touched.
                RuleCase{"update t_rp_plan set FRemainAmount=0, FQty=1.25, FRate=FRate*3, FNote='x', FDetailID=2",
                         "update t_rp_plan set FRemainAmount=0, FQty=1.25, FRate=FRate*3, FNote='x', FDetailID=2"},
                RuleCase{"update t_rp_plan set FRemainAmount=-0.12345, FQty=FQty/3, FRemainAmountFor=NULL",
                         "update t_rp_plan set FRemainAmount=round(-0.12345, 4), FQty=round(FQty/3, 10), "
                         "FRemainAmountFor=NULL"},
                RuleCase{"UPDATE t_rp_plan AS p SET FRemainAmount=p.FRemainAmount-x.a FROM x WHERE x.k=p.FDetailID",
                         "UPDATE t_rp_plan AS p SET FRemainAmount=round(p.FRemainAmount-x.a, 4) FROM x WHERE "
                         "x.k=p.FDetailID"},
                RuleCase{"insert into t_rp_plan(FDetailID,FRemainAmount,FNote) values (1, 10.0/3, 'a'), (2, ?, 'b')",
                         "insert into t_rp_plan(FDetailID,FRemainAmount,FNote) values (1, round(10.0/3, 4), 'a'), (2, "
                         "round(?, 4), 'b')"},
                RuleCase{"insert into t_rp_contactbal(FYear,FDebit) select FYear+1, sum(FDebit)-sum(FCredit) FDebit "
                         "from t_rp_contactbal group by FYear union all select 1, x as y from z",
                         "insert into t_rp_contactbal(FYear,FDebit) select FYear+1, round(sum(FDebit)-sum(FCredit), "
                         "4) FDebit from t_rp_contactbal group by FYear union all select 1, round(x, 4) as y from z"},
                RuleCase{"insert into t_rp_contactbal select * from y",
                         "insert into t_rp_contactbal select * from y"}));

} // namespace
} // namespace quenda::db::tsql

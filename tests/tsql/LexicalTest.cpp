/*
 * Parameterised tests for the token-level rules in Lexical.h, each case pairing a T-SQL input with
 * the exact text one rule must produce. The small wrappers Normalise, Hints and Temp give
 * NormaliseLexical, DropTableHints and MapTempTables the (Tokens, string_view) shape that
 * test::Apply calls, with normalisation pinned to the SQLite target. Rejection cases bypass Apply,
 * calling Tokenize and RejectUnsupported directly, and check that the TranslationError names both
 * the offending construct and the full statement. Expected strings are compared character for
 * character, so a dropped hint leaves its surrounding spaces behind.
 */
#include "db/tsql/Lexical.h"

#include "TsqlTestSupport.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

using test::Apply;

// One input and the complete text expected after a single rule, kept as C strings so each Values
// list reads as a literal table.
struct RuleCase {
    const char* input;
    const char* expected;
};

// Fixes Target::SQLite, so these cases show the SQLite spellings such as getdate() and
// last_insert_rowid(); the source text s is passed through unchanged.
Tokens Normalise(Tokens t, std::string_view s) {
    return NormaliseLexical(std::move(t), Target::SQLite, s);
}

// DropTableHints takes no target; the wrapper exists only to match the signature Apply expects.
Tokens Hints(Tokens t, std::string_view s) {
    return DropTableHints(std::move(t), s);
}

class NormaliseCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(NormaliseCases, Rewrites) {
    EXPECT_EQ(Apply(Normalise, GetParam().input), GetParam().expected);
}

// N prefixes go even around non-ASCII text and doubled quotes; brackets go where the name is
// plain, but a name with a space or a keyword such as order is double-quoted, while "x" needs no
// quoting and is left bare; dbo is dropped only as a leading qualifier, so x.dbo stays; !< and !>
// become >= and <=; both identity forms become last_insert_rowid().
INSTANTIATE_TEST_SUITE_P(
        Lexical,
        NormaliseCases,
        ::testing::Values(RuleCase{"select N'第' + N'O''Neil'", "select '第' + 'O''Neil'"},
                          RuleCase{"select [FName], [my col], [order], \"x\" from [dbo].[t_item]",
                                   "select FName, \"my col\", \"order\", x from t_item"},
                          // Date-shaped texts are left to the date rule, which knows what they meet.
                          RuleCase{"where d >= N'2024-01-05 00:00:00.000'", "where d >= '2024-01-05 00:00:00.000'"},
                          RuleCase{"where a !< 1 and b !> 2", "where a >= 1 and b <= 2"},
                          RuleCase{"select dbo.t.FName, x.dbo from dbo.t", "select t.FName, x.dbo from t"},
                          RuleCase{"set FCheckDate = CURRENT_TIMESTAMP", "set FCheckDate = getdate()"},
                          RuleCase{"select @@IDENTITY, SCOPE_IDENTITY()",
                                   "select last_insert_rowid(), last_insert_rowid()"}));

class HintCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(HintCases, Dropped) {
    EXPECT_EQ(Apply(Hints, GetParam().input), GetParam().expected);
}

// Both WITH (...) and a bare (nolock) after an alias are removed, including a nested INDEX(...)
// list, and the spaces on either side stay, giving two spaces. The last two cases show an
// identifier merely containing nolock, and a CTE column list after WITH, passing through
// untouched.
INSTANTIATE_TEST_SUITE_P(Hints,
                         HintCases,
                         ::testing::Values(RuleCase{"select * from t_rp_bill with (nolock) where a=1",
                                                    "select * from t_rp_bill  where a=1"},
                                           RuleCase{"from t a WITH(NOLOCK, INDEX(ix_a)) join u b (nolock) on a.x=b.x",
                                                    "from t a  join u b  on a.x=b.x"},
                                           RuleCase{"update t with (rowlock, updlock) set a=1", "update t  set a=1"},
                                           // Not hints: a function call, a CTE, a column list.
                                           RuleCase{"select count(nolockx) from t", "select count(nolockx) from t"},
                                           RuleCase{"with c (a) as (select 1) select a from c",
                                                    "with c (a) as (select 1) select a from c"}));

// MapTempTables also takes no target; the wrapper only adapts its signature for Apply.
Tokens Temp(Tokens t, std::string_view s) {
    return MapTempTables(std::move(t), s);
}

class TempCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(TempCases, Mapped) {
    EXPECT_EQ(Apply(Temp, GetParam().input), GetParam().expected);
}

// A # prefix becomes tt_ everywhere the name appears, including after FROM with an alias and as a
// column qualifier, and CREATE TABLE gains TEMP. In the last case nvarchar(max) loses its length
// and, like char(2), gains COLLATE NOCASE ahead of not null, while varchar(20) with its own
// collate clause is left as written.
INSTANTIATE_TEST_SUITE_P(
        TempTables,
        TempCases,
        ::testing::Values(
                RuleCase{"Create Table #DiffData(FEntryID int,FBillEntryID int,FAmountFor Decimal(28,10));",
                         "Create TEMP TABLE tt_DiffData(FEntryID int,FBillEntryID int,FAmountFor Decimal(28,10));"},
                RuleCase{"Insert into #DiffData(FEntryID,FAmountFor) Values(1,2.5)",
                         "Insert into tt_DiffData(FEntryID,FAmountFor) Values(1,2.5)"},
                RuleCase{"select sum(d.FAmountFor) from #DiffData d where #DiffData.FEntryID=1",
                         "select sum(d.FAmountFor) from tt_DiffData d where tt_DiffData.FEntryID=1"},
                RuleCase{"drop table #DiffData", "drop table tt_DiffData"},
                RuleCase{"create table #n(a nvarchar(max), b varchar(20) collate binary, c char(2) not null)",
                         "create TEMP TABLE tt_n(a nvarchar COLLATE NOCASE, b varchar(20) collate binary, c char(2) "
                         "COLLATE NOCASE not null)"}));

// A ## name is refused with TranslationError instead of being mapped to a tt_ name.
TEST(TempTables, GlobalTemporaryTablesAreRejected) {
    EXPECT_THROW(Apply(Temp, "select * from ##shared"), TranslationError);
}

// construct holds the exact text TranslationError::Construct() must return for sql.
struct RejectCase {
    const char* sql;
    const char* construct;
};

class RejectCases : public ::testing::TestWithParam<RejectCase> {};

// Reaching FAIL means the statement was accepted; otherwise the error must carry the construct,
// the statement verbatim, and a what() message that contains the statement, so the message alone
// identifies the failing SQL.
TEST_P(RejectCases, NamesTheConstruct) {
    const RejectCase& c = GetParam();
    try {
        RejectUnsupported(Tokenize(c.sql), c.sql);
        FAIL() << "accepted: " << c.sql;
    } catch (const TranslationError& e) {
        EXPECT_EQ(e.Construct(), c.construct);
        EXPECT_EQ(e.Statement(), c.sql);
        EXPECT_NE(std::string(e.what()).find(c.sql), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
        Unsupported,
        RejectCases,
        ::testing::Values(
                RejectCase{"Update Src Set a=1 ,@CheckInfo=case when @CheckInfo='' then 'x' else @CheckInfo end",
                           "variable @CheckInfo assigned in a statement"},
                RejectCase{"select a from t where b = @b", "variable @b"},
                RejectCase{"SELECT 1 FROM syscolumns WHERE name = 'FConnectFlag'", "catalog table syscolumns"},
                RejectCase{"select 1 from t where id = object_id('t_x')", "catalog function object_id"},
                RejectCase{"select * from sys.columns", "catalog table sys"},
                RejectCase{"update t set a += 1", "compound assignment +="},
                RejectCase{"select * from a, b where a.x *= b.x", "old-style outer join *="},
                RejectCase{"select a ^ b from t", "bitwise exclusive or (^)"},
                RejectCase{"select a into t2 from t", "SELECT ... INTO"},
                RejectCase{"select * from t cross apply f(t.a) x", "CROSS APPLY"},
                RejectCase{"select a from t for xml path", "FOR XML"}));

// INSERT ... SELECT contains both INTO and SELECT but must not be taken for SELECT ... INTO; the
// source text is empty because no error message is expected.
TEST(Unsupported, InsertSelectIsNotSelectInto) {
    EXPECT_NO_THROW(RejectUnsupported(Tokenize("insert into t2 select a from t"), ""));
}

} // namespace
} // namespace quenda::db::tsql

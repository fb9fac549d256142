/*
 * Checks two pieces of batch handling: splitting a tokenized T-SQL batch into statements, and
 * reading a procedure call into a name and literal arguments. Each split case passes the batch's
 * tokens from Tokenize, together with the original text, to SplitBatch. It then renders each
 * resulting statement back to text for comparison. The cases expect statements to break at
 * semicolons, at line breaks and where a new statement keyword starts, while subqueries, CASE,
 * UNION and anything inside strings or comments stay whole. Each call case runs ParseCall and
 * compares the statement kind, the procedure name and every field of every argument, and a
 * separate test expects TranslationError for arguments that are not plain literals.
 */
#include "db/tsql/Batch.h"

#include "TsqlTestSupport.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

// One parameter row: the name becomes the test's suffix through the lambda at instantiation, and
// the statements are the expected rendered texts in order.
struct SplitCase {
    const char* name;
    const char* batch;
    std::vector<std::string> statements;
};

class SplitCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCases, FindsStatementBoundaries) {
    const SplitCase& c = GetParam();
    std::vector<std::string> texts;
    // Per the expected strings, Render gives each statement without its surrounding blanks or its
    // closing semicolon.
    for (const Tokens& s : SplitBatch(Tokenize(c.batch), c.batch)) {
        texts.push_back(Render(s));
    }
    // Comparing whole vectors checks both the count and the order, so an extra split or a kept
    // blank statement fails here.
    EXPECT_EQ(texts, c.statements);
}

// UpdateSetThenSetStatement expects a second "set" after an assignment to start a new statement.
// BeginEndFrame expects the Begin/End wrapper itself to yield nothing. In
// SemicolonInsideTextAndComment, neither the semicolon inside ';' nor the one after -- (which runs
// to the \n) may split. BlankStatementsLeftOut expects " ; ;select 1;; " to give only "select 1".
INSTANTIATE_TEST_SUITE_P(
        Batches,
        SplitCases,
        ::testing::Values(
                SplitCase{"Semicolons",
                          " delete from t_RP_NewReceiveBill where FBillID =5 ; \r\n delete from t_rp_Exchange where "
                          "FBillID=5 ; ",
                          {"delete from t_RP_NewReceiveBill where FBillID =5",
                           "delete from t_rp_Exchange where FBillID=5"}},
                SplitCase{"LineBreaksOnly",
                          "update t set a=1 where b=2\r\n delete t_rp_ContractPlanReceive where FBillID = 7",
                          {"update t set a=1 where b=2", "delete t_rp_ContractPlanReceive where FBillID = 7"}},
                SplitCase{"InsertValuesThenUpdate",
                          "insert t_p (a,b)  values (1, 2)\r\nupdate s set x = x + 2 where k=1",
                          {"insert t_p (a,b)  values (1, 2)", "update s set x = x + 2 where k=1"}},
                SplitCase{"InsertSelectStaysWhole",
                          "insert into t(a) select a from u union all select b from w",
                          {"insert into t(a) select a from u union all select b from w"}},
                SplitCase{"TwoSelects", "select 1 select 2", {"select 1", "select 2"}},
                SplitCase{"SubqueriesAndCaseElseStay",
                          "select case when a=1 then 2 else 3 end from t where x in (select y from u)",
                          {"select case when a=1 then 2 else 3 end from t where x in (select y from u)"}},
                SplitCase{"UpdateSetThenSetStatement",
                          "update t set a=1 set nocount off",
                          {"update t set a=1", "set nocount off"}},
                SplitCase{"ExecLines",
                          "exec p_rp_ReCalContractScheme 5\r\nexec p_rp_ReCalContractScheme 6",
                          {"exec p_rp_ReCalContractScheme 5", "exec p_rp_ReCalContractScheme 6"}},
                SplitCase{"BeginEndFrame",
                          " Begin \r\n update t set a=1;\r\n delete from u;\r\n End;",
                          {"update t set a=1", "delete from u"}},
                SplitCase{"SemicolonInsideTextAndComment", "select ';' -- ; \nfrom t", {"select ';' -- ; \nfrom t"}},
                SplitCase{"BlankStatementsLeftOut", " ; ;select 1;; ", {"select 1"}}),
        [](const auto& info) { return std::string(info.param.name); });

// withExec tells ParseCall whether the tokens begin with EXEC or EXECUTE; the third case passes a
// bare procedure name with false.
struct CallCase {
    const char* sql;
    bool withExec;
    std::string name;
    std::vector<ProcArg> args;
};

class CallCases : public ::testing::TestWithParam<CallCase> {};

// The ASSERT on size stops the loop from indexing past the parsed arguments, and streaming i names
// the failing argument.
TEST_P(CallCases, ReadsNameAndArguments) {
    const CallCase& c = GetParam();
    const Statement s = ParseCall(Tokenize(c.sql), c.withExec);
    EXPECT_EQ(s.kind, Statement::Kind::Call);
    EXPECT_EQ(s.procName, c.name);
    ASSERT_EQ(s.args.size(), c.args.size());
    for (std::size_t i = 0; i < c.args.size(); ++i) {
        EXPECT_EQ(s.args[i].kind, c.args[i].kind) << i;
        EXPECT_EQ(s.args[i].text, c.args[i].text) << i;
        EXPECT_EQ(s.args[i].name, c.args[i].name) << i;
        EXPECT_EQ(s.args[i].output, c.args[i].output) << i;
    }
}

using A = ProcArg::Kind;

// Builds an expected argument: the name stays empty for positional arguments, and output stays
// false unless the argument is marked OUTPUT.
ProcArg Arg(A kind, std::string text, std::string name = "", bool output = false) {
    ProcArg a;
    a.kind = kind;
    a.text = std::move(text);
    a.name = std::move(name);
    a.output = output;
    return a;
}

// The expectations show how arguments are decoded. 'AR''s' unescapes to AR's, NULL becomes a Null
// argument with empty text, and N'ICSale' loses its prefix. [dbo].[GetICMaxNum] becomes
// dbo.GetICMaxNum, -5 stays one Number, and "@ID = @id OUTPUT" gives a Variable named @ID with
// output set.
INSTANTIATE_TEST_SUITE_P(
        Procedures,
        CallCases,
        ::testing::Values(CallCase{"exec p_rp_ReCalBalance 2024,1,2024,6,1,'%'",
                                   true,
                                   "p_rp_ReCalBalance",
                                   {Arg(A::Number, "2024"), Arg(A::Number, "1"), Arg(A::Number, "2024"),
                                    Arg(A::Number, "6"), Arg(A::Number, "1"), Arg(A::Text, "%")}},
                          CallCase{" exec sp_COM_GetBillID  'AR''s',NULL,1,0",
                                   true,
                                   "sp_COM_GetBillID",
                                   {Arg(A::Text, "AR's"), Arg(A::Null, ""), Arg(A::Number, "1"), Arg(A::Number, "0")}},
                          CallCase{"p_rp_UpdateVoucherTpl 80,3,'2024-05-01 10:00:00'",
                                   false,
                                   "p_rp_UpdateVoucherTpl",
                                   {Arg(A::Number, "80"), Arg(A::Number, "3"), Arg(A::Text, "2024-05-01 10:00:00")}},
                          CallCase{"EXECUTE [dbo].[GetICMaxNum] @TableName = N'ICSale', @ID = @id OUTPUT, -5",
                                   true,
                                   "dbo.GetICMaxNum",
                                   {Arg(A::Text, "ICSale", "@TableName"), Arg(A::Variable, "@id", "@ID", true),
                                    Arg(A::Number, "-5")}},
                          CallCase{"exec sp_rp_PostInvoice", true, "sp_rp_PostInvoice", {}}));

// Each input must throw: an expression, a function call, a placeholder, a trailing comma,
// parenthesized dynamic SQL and a return-value assignment.
TEST(Calls, ArgumentsThatAreNotLiteralsAreRejected) {
    for (const char* sql :
         {"exec p 1+2", "exec p getdate()", "exec p ?", "exec p 1,", "exec ('select 1')", "exec @rc = p 1"}) {
        EXPECT_THROW(ParseCall(Tokenize(sql), true), TranslationError) << sql;
    }
}

} // namespace
} // namespace quenda::db::tsql

/*
 * Tests for Connection, each run on a connection that SetUp opens. SetUp passes the fixture's DSN
 * through CParse to get a connect string and opens cn_ with it, so every test starts with an open
 * connection and the fixture's tables, such as zs_CallJournal. The tests cover batches with
 * several results, bound parameters and typed fields, and errors that are both thrown and recorded
 * in Errors(). They also cover registered stored procedures and the process-wide StatementLog. The
 * rest cover retranslation after schema changes, and the ReadMemo and ExecuteKept behaviour seen
 * only while a SessionBroker hands every connection one enlisted session.
 */
#include "db/Connection.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "db/StatementLog.h"
#include "fixtures/Fixture.h"
#include "frame/CParse.h"

#include <gtest/gtest.h>

namespace quenda::db {
namespace {

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CParse p;
        p.ParseString(fx_.Dsn());
        cn_.Open(p.ConStr());
    }

    test::DbFixture fx_;
    Connection cn_;
};

// The batch holds two inserts, a select and an update. Execute returns the select's recordset,
// which is the first result, while affected gets the update's count, which is the last one. That
// count is 2 because both inserted rows match, and SET NOCOUNT ON does not suppress it.
TEST_F(ConnectionTest, BatchGivesFirstResultAndLastCount) {
    int64_t affected = 0;
    auto rs = cn_.Execute(
            "SET NOCOUNT ON; insert into zs_CallJournal(FComponent) values('a'); insert into zs_CallJournal(FComponent) "
            "values('b') select FComponent from zs_CallJournal order by FID; update zs_CallJournal set FMember='m'",
            &affected);
    ASSERT_TRUE(rs->IsOpen());
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->Value("FComponent"), Variant("a"));
    EXPECT_EQ(affected, 2);
    // A statement that returns no rows gives a recordset that is not open, and affected is
    // overwritten with 0 rather than left at 2.
    auto none = cn_.Execute("delete from zs_CallJournal where 1=0", &affected);
    EXPECT_FALSE(none->IsOpen());
    EXPECT_EQ(affected, 0);
}

TEST_F(ConnectionTest, ParametersAndTypedFields) {
    // The three ? placeholders are bound in order: a string containing a quote, a null and a date.
    cn_.Execute("insert into zs_CallJournal(FComponent, FMember, FTime) values(?, ?, ?)",
                {Variant("O'Neil"), Variant::Null(), Variant(MakeDate(2026, 3, 1))});
    auto rs = cn_.Execute("select FID, FComponent, FMember, FTime, 1.5 as x, 7 as n from zs_CallJournal");
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Value("FComponent"), Variant("O'Neil"));
    EXPECT_TRUE(rs->Value("FMember").IsNull());
    // The date column comes back typed as Date, not as text, and formats canonically to the day
    // that was bound.
    EXPECT_EQ(rs->Value("FTime").Type(), VarType::Date);
    EXPECT_EQ(FormatDateCanonical(rs->Value("FTime").AsDate()), "2026-03-01");
    // Columns computed in the select list keep a numeric type, so 1.5 equals a double Variant and
    // 7 equals an integer one.
    EXPECT_EQ(rs->Value("x"), Variant(1.5));
    EXPECT_EQ(rs->Value("n"), Variant(7));
    // FieldAt is zero-based, so index 1 is the second selected column.
    EXPECT_EQ(rs->FieldAt(1).name, "FComponent");
    // SqlText quotes a string for inlining by doubling each single quote, so O'Neil becomes
    // 'O''Neil'.
    EXPECT_EQ(SqlText("O'Neil"), "'O''Neil'");
}

// A failing statement must throw ComError numbered kDbError, with the offending table name in its
// description. It must also leave exactly one entry with the same number in Errors().
TEST_F(ConnectionTest, ErrorsReachTheErrorListAndRaise) {
    try {
        cn_.Execute("select * from t_NoSuchTable");
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kDbError);
        EXPECT_NE(e.Description().find("t_NoSuchTable"), std::string::npos);
    }
    // The entry is still in Errors() after the exception has been caught; it is only replaced by
    // the next Execute.
    ASSERT_EQ(cn_.Errors().size(), 1U);
    EXPECT_EQ(cn_.Errors()[0].number, err::kDbError);
    cn_.Execute("select 1");
    EXPECT_TRUE(cn_.Errors().empty()); // cleared by the next execution
}

TEST_F(ConnectionTest, NulCharactersArriveWholeAsParametersAndAreRefusedInText) {
    // The length argument is required, because a string built from the literal alone would stop at
    // the NUL and hold only a.
    const std::string value("a\0b", 3);
    // Bound as a parameter, all three bytes including the NUL reach the stored row and come back
    // unchanged.
    cn_.Execute("insert into zs_CallJournal(FComponent, FMember) values(?, 'x')", {Variant(value)});
    auto rs = cn_.Execute("select FComponent from zs_CallJournal where FMember = 'x'");
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Value("FComponent"), Variant(value));
    try {
        // Inlined through SqlText, the same value puts a NUL into the statement text itself, and
        // Execute refuses it with kInvalidArg.
        cn_.Execute("insert into zs_CallJournal(FComponent, FMember) values('y', " + SqlText(value) + ")");
        FAIL() << "a NUL in the statement text was accepted";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kInvalidArg);
        EXPECT_NE(e.Description().find("NUL character"), std::string::npos) << e.Description();
    }
    // One row afterwards means the refused insert added nothing.
    EXPECT_EQ(fx_.Count("zs_CallJournal"), 1);
}

// A default-constructed Connection is not open, so Execute throws. Open on a file in a directory
// that does not exist throws and records the failure in Errors(), and Open with Provider=Jet
// throws as well.
TEST_F(ConnectionTest, ClosedConnectionAndMissingFile) {
    Connection closed;
    EXPECT_THROW(closed.Execute("select 1"), ComError);
    Connection missing;
    EXPECT_THROW(missing.Open("Provider=SQLite;Data Source=/nonexistent/q.db"), ComError);
    EXPECT_FALSE(missing.Errors().empty());
    EXPECT_THROW(missing.Open("Provider=Jet;Data Source=x"), ComError);
}

TEST_F(ConnectionTest, StoredProceduresRunOnTheCallersSession) {
    // The registration is a static local, so it is constructed once even if the body runs again.
    // The handler adds a message, sets 42 in every parameter that is not Input, and returns the
    // recordset of a select built from the first parameter's value.
    static const ProcedureRegistration kProc("zs_test_echo", [](Connection& cn, std::vector<ProcParam>& params) {
        cn.AddMessage("echo ran");
        for (auto& p : params) {
            if (p.direction != ProcParam::Direction::Input)
                p.value = Variant(42);
        }
        return cn.Execute("select " + CStr(params.at(0).value) + " as v");
    });
    // exec with a bare argument passes 5 as the first parameter, so the handler selects 5 as v, on
    // cn_ itself.
    auto rs = cn_.Execute("exec zs_test_echo 5");
    ASSERT_TRUE(rs->IsOpen());
    EXPECT_EQ(rs->Value("v"), Variant(5));
    // The message from AddMessage becomes the only entry in Errors(). It is flagged informational
    // and does not make Execute throw.
    ASSERT_EQ(cn_.Errors().size(), 1U);
    EXPECT_TRUE(cn_.Errors()[0].informational);
    std::vector<ProcParam> params{{"@a", Variant(1), ProcParam::Direction::Input},
                                  {"@r", Variant(), ProcParam::Direction::ReturnValue}};
    // The name is found despite the dbo. prefix and the different case, and the handler's write to
    // the ReturnValue parameter is visible in the caller's vector afterwards.
    cn_.CallProcedure("dbo.ZS_TEST_ECHO", params);
    EXPECT_EQ(params[1].value, Variant(42));
    // An exec naming a procedure that was never registered throws.
    EXPECT_THROW(cn_.Execute("exec zs_no_such_proc 1"), ComError);
}

// StatementLog is one instance shared by the process, so the test measures a difference in the
// counter rather than its absolute value. It clears earlier captures first and switches capture
// off again at the end.
TEST_F(ConnectionTest, StatementLogCountsAndCaptures) {
    auto& log = StatementLog::Instance();
    log.SetCapture(true);
    log.ClearCaptured();
    uint64_t before = log.Statements();
    // The two statements of one batch count as two and are captured as two entries, each carrying
    // the id of the session that ran it.
    cn_.Execute("select 1; select 2");
    EXPECT_EQ(log.Statements() - before, 2U);
    auto entries = log.Captured();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].sessionId, cn_.SessionId());
    log.SetCapture(false);
}

// The translation of `+` depends on the columns' declared types; a translation kept from before a schema
// change on the same session must not outlive it.
TEST_F(ConnectionTest, SchemaChangesOnTheSessionRetranslate) {
    // zt_plus starts with int columns, so a + b is addition and gives 3.
    cn_.Execute("create table zt_plus(a int, b int); insert into zt_plus values(1, 2)");
    cn_.Execute("create table zt_text(a varchar(5), b varchar(5)); insert into zt_text values('1', '2')");
    auto sum = [&] { return CStr(cn_.Execute("select a + b as s from zt_plus")->Value("s")); };
    EXPECT_EQ(sum(), "3");

    cn_.Execute("alter table zt_plus rename to zt_old");
    cn_.Execute("alter table zt_text rename to zt_plus");
    // After the two renames the name zt_plus means the varchar table, so the same select text must
    // be translated again as concatenation, giving 12 rather than 3.
    EXPECT_EQ(sum(), "12");

    cn_.Execute("drop table zt_plus; create table zt_plus(a int, b int); insert into zt_plus values(4, 5)");
    // Dropping and recreating zt_plus with int columns in one batch switches the translation back
    // to addition, so 4 + 5 gives 9.
    EXPECT_EQ(sum(), "9");
}

// Stands in for a host transaction: every connection opened under it gets its one enlisted session.
class OneTransaction : public SessionBroker {
public:
    // The session is opened and enlisted in the constructor, so it is already in a transaction
    // before any connection acquires it.
    explicit OneTransaction(const std::string& connectString) : session_(OpenSession(connectString)) {
        session_->Enlist();
    }

    // Every Acquire returns the same session whatever connect string is asked for, so all
    // connections opened while this broker is in scope share it.
    SessionPtr Acquire(const std::string&) override { return session_; }

    // Gives the test direct access to the shared session, which it uses to roll the transaction
    // back.
    Session& Get() { return *session_; }

private:
    SessionPtr session_;
};

// A procedure that returns a closed recordset and does nothing else. The last case below expects
// running it to forget all three kept reads.
const ProcedureRegistration kNoop("zs_test_noop",
                                  [](Connection&, std::vector<ProcParam>&) { return Recordset::Closed(); });

TEST_F(ConnectionTest, ReadsKeptForATransactionAreForgottenWhenItWritesTheirTable) {
    EXPECT_EQ(cn_.Memo(), nullptr); // outside a transaction nothing is kept
    // cn is opened after the BrokerScope is set up, so its session comes from txn and it has a
    // memo, unlike cn_.
    OneTransaction txn(cn_.ConnectString());
    BrokerScope scope(&txn);
    Connection cn;
    cn.Open(cn_.ConnectString());
    ReadMemo* memo = cn.Memo();
    ASSERT_NE(memo, nullptr);
    // Keeps three reads, each tied to one table, and keeps no rows for the calendar read. It runs
    // before every case so that each case starts with all three kept.
    auto keepAll = [&] {
        memo->Keep("suite", "t_SystemProfile", {Variant(1)});
        memo->Keep("module", "t_RP_SystemProfile", {Variant(2)});
        memo->Keep("calendar", "t_PeriodDate", {});
    };

    struct Case {
        const char* statement;
        bool suite, module, calendar; // still kept afterwards
    };

    // A read forgets nothing, and a write forgets the read tied to the table it writes. Names
    // match without regard to case and ignoring brackets and a dbo. prefix, while
    // t_RP_SystemProfile and t_SystemProfile stay distinct. A table name inside a string literal
    // still counts, but only as a whole word, so t_SystemProfiles and xt_PeriodDate match nothing.
    // Running a procedure forgets all three.
    const Case cases[] = {
            {"select FValue from t_RP_SystemProfile where FKey='x'", true, true, true},
            {"update t_RP_SystemProfile set FValue=FValue where 1=0", true, false, true},
            {"UPDATE T_SYSTEMPROFILE set FValue=FValue where 1=0", false, true, true},
            {"delete from t_PeriodDate where 1=0; insert into zs_CallJournal(FComponent) values('a')", true, true,
             false},
            {"insert into zs_CallJournal(FComponent) values('t_SystemProfile')", false, true, true},
            {"insert into zs_CallJournal(FComponent) values('t_SystemProfiles, xt_PeriodDate')", true, true, true},
            {"update [dbo].[t_PeriodDate] set FPeriod=FPeriod where 1=0", true, true, false},
            {"exec zs_test_noop", false, false, false},
    };
    for (const Case& c : cases) {
        keepAll();
        cn.Execute(c.statement);
        EXPECT_EQ(memo->Find("suite") != nullptr, c.suite) << c.statement;
        EXPECT_EQ(memo->Find("module") != nullptr, c.module) << c.statement;
        EXPECT_EQ(memo->Find("calendar") != nullptr, c.calendar) << c.statement;
    }
    keepAll();
    EXPECT_TRUE(memo->Find("calendar")->empty()); // a read that found no row is kept too
    // Find gives the kept rows themselves, and the module read was kept with the single value 2.
    EXPECT_EQ(memo->Find("module")->front(), Variant(2));
    // Rolling back the shared session ends the transaction. Afterwards cn reports no memo, and the
    // ReadMemo reached through memo reports Empty.
    txn.Get().Rollback();
    EXPECT_EQ(cn.Memo(), nullptr); // the transaction ended: what it kept is gone with it
    EXPECT_TRUE(memo->Empty());
}

// A kept read gives the same rows as the statement, each time in a recordset of its own, without running it
// again in the transaction, until the session writes its table; a large result is not kept, and outside a
// transaction every read runs.
TEST_F(ConnectionTest, KeptReadsGiveTheStatementsRowsUntilTheirTableIsWritten) {
    // Twenty rows make the unfiltered select a result the test expects to be too large to keep.
    for (int i = 0; i < 20; ++i)
        cn_.Execute("insert into zs_CallJournal(FComponent, FMember) values('c" + std::to_string(i) + "', 'm')");
    auto& log = StatementLog::Instance();
    log.SetCapture(true);
    // Counts captured entries whose text equals sql exactly, which is how many times that
    // statement really ran on a session.
    auto runs = [&](const std::string& sql) {
        int n = 0;
        for (const auto& entry : log.Captured())
            n += entry.text == sql ? 1 : 0;
        return n;
    };
    const std::string one = "select FComponent, FMember from zs_CallJournal where FComponent='c3'";
    const std::string many = "select FComponent from zs_CallJournal";
    log.ClearCaptured();
    // Outside a transaction ExecuteKept runs the statement every time, so the text is captured
    // twice.
    cn_.ExecuteKept("zs_CallJournal", one);
    cn_.ExecuteKept("zs_CallJournal", one);
    EXPECT_EQ(runs(one), 2); // no transaction: nothing kept
    {
        OneTransaction txn(cn_.ConnectString());
        BrokerScope scope(&txn);
        Connection cn;
        cn.Open(cn_.ConnectString());
        log.ClearCaptured();
        // Inside the transaction the second call is answered from what the first kept, so the text
        // ran only once.
        auto first = cn.ExecuteKept("zs_CallJournal", one);
        auto second = cn.ExecuteKept("zs_CallJournal", one);
        EXPECT_EQ(runs(one), 1);
        ASSERT_EQ(second->RecordCount(), 1);
        EXPECT_EQ(second->FieldAt(1).name, "FMember");
        EXPECT_EQ(second->Value("FComponent"), Variant("c3"));
        // Each kept answer is a recordset of its own: moving second to EOF leaves first on its
        // row.
        second->MoveNext();
        EXPECT_TRUE(second->IsEOF());
        EXPECT_EQ(first->Value("FMember"), Variant("m")); // the first is not moved by the second
        // A read that finds no rows can be kept as well, and it comes back at EOF.
        EXPECT_TRUE(cn.ExecuteKept("zs_CallJournal", "select FComponent from zs_CallJournal where 1=0")->IsEOF());
        cn.ExecuteKept("zs_CallJournal", many);
        // The twenty-row read ran both times because it was not kept, yet every row is still
        // returned.
        EXPECT_EQ(cn.ExecuteKept("zs_CallJournal", many)->RecordCount(), 20);
        EXPECT_EQ(runs(many), 2);
        // An update of zs_CallJournal on this session forgets the reads kept for that table. The
        // next ExecuteKept therefore runs again and sees the new value n.
        cn.Execute("update zs_CallJournal set FMember='n' where FComponent='c3'");
        EXPECT_EQ(cn.ExecuteKept("zs_CallJournal", one)->Value("FMember"), Variant("n"));
        EXPECT_EQ(runs(one), 2);
        // Rolling back discards the update, so the rows cn_ inserted are left as they were.
        txn.Get().Rollback();
    }
    log.SetCapture(false);
    log.ClearCaptured();
}

} // namespace
} // namespace quenda::db

/*
 * Tests the operation log client (LogStart and LogEnd), GetPropertyValue and WriteLogServer. The
 * client keeps one writer per thread, so test bodies run on fresh threads through OnNewThread. The
 * OperationLogClient fixture registers FakeWriter under OpLog.Log; it counts creations and records
 * calls in a WriterScript that the fixture and every writer share. OpLogWriter instead points the
 * writer created under OpLog.Log at a log database through SetEnabled and SetLogDatabase. Together
 * they check that a writer that cannot be created, or is disabled, is dropped for its thread; that
 * logging never changes the pending error; and that log entries outlive a rollback while LogServer
 * records follow the caller's transaction.
 */
#include "frame/OperationLog.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "db/Connection.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "host/Transaction.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quenda {
namespace {

// The log client keeps its writer per thread for the thread's whole life; every test that needs a thread
// that has never logged runs its body on a new one.
void OnNewThread(const std::function<void()>& body) {
    // The thread is joined before returning, so its calls have all finished before the test checks
    // the script.
    std::thread thread(body);
    thread.join();
}

// A writer standing in for OpLog.Log: records what it was asked and answers as told.
struct WriterScript {
    // The mutex guards calls. The counters and flags are read and written from one thread at a
    // time, because each body runs on a thread that is joined before the test goes on.
    std::mutex mutex;
    int created = 0;
    int enabledAsked = 0;
    bool enabled = true;
    bool raiseOnStart = false;
    bool raiseOnEnd = false;
    std::vector<std::string> calls;

    void Record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
};

class FakeWriter : public host::Component {
public:
    explicit FakeWriter(std::shared_ptr<WriterScript> script) : script_(std::move(script)) {}

protected:
    // IsEnabled returns the script's flag and counts how often it was asked. LogStart and LogEnd
    // record their arguments and throw when told to. Otherwise LogStart returns handle 42. Any
    // other method goes to NoSuchMethod.
    Variant Dispatch(std::string_view method, host::Args& args) override {
        if (method == "IsEnabled") {
            ++script_->enabledAsked;
            return Variant(script_->enabled);
        }
        if (method == "LogStart") {
            script_->Record("LogStart " + CStr(host::Arg(args, 0)));
            if (script_->raiseOnStart)
                throw ComError(err::kDbError, "OpLog.Log", "log database unreachable");
            // A fixed handle lets tests see that the client hands back the writer's handle
            // unchanged.
            return Variant(int32_t{42});
        }
        if (method == "LogEnd") {
            script_->Record("LogEnd " + CStr(host::Arg(args, 0)) + " " + CStr(host::Arg(args, 1)));
            if (script_->raiseOnEnd)
                throw ComError(err::kDbError, "OpLog.Log", "log database unreachable");
            return {};
        }
        host::NoSuchMethod(CreationName(), method);
    }

private:
    std::shared_ptr<WriterScript> script_;
};

class OperationLogClient : public ::testing::Test {
protected:
    std::shared_ptr<WriterScript> script_ = std::make_shared<WriterScript>();
    // Members are built in declaration order, so script_ already exists when the factory captures
    // it. Every writer created therefore counts itself in, and records into, the same script.
    host::Registry::Override writer_{"OpLog.Log", [script = script_] {
                                         ++script->created;
                                         return std::make_shared<FakeWriter>(script);
                                     }};
};

TEST(GetPropertyValue, FindsTheFirstNameFollowedByEquals) {
    struct Case {
        const char* text;
        const char* name;
        const char* delimiter;
        const char* expected;
    };

    // The cases show that the search is case-blind and keeps blanks. It tells an empty value
    // ("A=") from an absent name (""), and a value may end at the end of the text with no
    // delimiter.
    const Case cases[] = {
            {"MachineName=pc7;IP=10.0.0.9", "IP", ";", "10.0.0.9"},              // last item, no closing delimiter
            {"MachineIP=1.1.1.1;IP=2.2.2.2;", "IP", ";", "1.1.1.1"},             // a longer key ending in the name wins
            {"machinename=PC7;", "MachineName", ";", "PC7"},                     // names without regard to case
            {"A=1;B=2;", "C", ";", ""},                                          // absent
            {"A= spaced ;B=2", "A", ";", " spaced "},                            // blanks kept
            {"A=;B=2", "A", ";", ""},                                            // present and empty
            {"A=1|IP=3.3.3.3|", "IP", "|", "3.3.3.3"},                           // another delimiter
            {"ConnectString={x};UserName=王五;IP=::1", "UserName", ";", "王五"}, // text beyond ASCII
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPropertyValue(c.text, c.name, c.delimiter), c.expected) << c.text << " / " << c.name;
    }
}

TEST_F(OperationLogClient, CreatesTheWriterOncePerThreadAndPassesEntriesThrough) {
    OnNewThread([] {
        int32_t handle = LogStart("Quenda.NewBalUpdate.ReCalBal");
        EXPECT_EQ(handle, 42);
        LogEnd(handle, 0);
        LogEnd(0, 1); // handle 0 goes to an enabled writer like any other
        EXPECT_EQ(LogStart("Globals.WriteOrderCommit"), 42);
    });
    // Four calls on the first thread created only one writer.
    EXPECT_EQ(script_->created, 1);
    EXPECT_EQ(script_->calls, (std::vector<std::string>{"LogStart Quenda.NewBalUpdate.ReCalBal", "LogEnd 42 0",
                                                        "LogEnd 0 1", "LogStart Globals.WriteOrderCommit"}));
    OnNewThread([] { LogStart("Quenda.BillInfo.GetBillHead"); });
    EXPECT_EQ(script_->created, 2); // another thread, another writer
}

TEST_F(OperationLogClient, AWriterThatCannotBeCreatedIsNotTriedAgainOnThatThread) {
    OnNewThread([this] {
        {
            // Creation fails only inside this block. The second LogStart after it still returns 0,
            // which shows the failure is remembered for the thread instead of retried.
            host::Registry::FailCreation fail("OpLog.Log");
            EXPECT_EQ(LogStart("Quenda.RPBillInfo.GetList"), 0);
        }
        EXPECT_EQ(LogStart("Quenda.RPBillInfo.GetList"), 0);
        LogEnd(0, 0);
        // No writer was created at all, and LogEnd(0, 0) reached none.
        EXPECT_EQ(script_->created, 0);
    });
    EXPECT_TRUE(script_->calls.empty());
}

TEST_F(OperationLogClient, AWriterSwitchedOffOnceStaysDroppedForTheThread) {
    script_->enabled = false;
    OnNewThread([this] {
        // The writer answers disabled on the first ask, so LogStart returns 0.
        EXPECT_EQ(LogStart("Quenda.CheckCredit.CheckCredit"), 0);
        script_->enabled = true; // switched on again: this thread does not notice
        EXPECT_EQ(LogStart("Quenda.CheckCredit.CheckCredit"), 0);
        LogEnd(7, 0);
    });
    // IsEnabled was asked once across both LogStart calls and the LogEnd, so the answer is kept
    // for the thread. The dropped writer recorded nothing.
    EXPECT_EQ(script_->enabledAsked, 1);
    EXPECT_EQ(script_->created, 1);
    EXPECT_TRUE(script_->calls.empty());
    // A new thread asks again, now sees the writer enabled, and gets handle 42.
    OnNewThread([] { EXPECT_EQ(LogStart("Quenda.CheckCredit.CheckCredit"), 42); });
}

TEST_F(OperationLogClient, TheCallersPendingErrorSurvivesEveryLogCall) {
    struct Case {
        const char* what;
        bool raiseOnStart;
        bool raiseOnEnd;
        bool pending;
    };

    const Case cases[] = {
            {"writer works, error pending", false, false, true},
            {"writer fails, error pending", true, true, true},
            {"writer fails, nothing pending", true, true, false},
    };
    for (const Case& c : cases) {
        // The flags are set before each new thread, whose newly created writer acts on them.
        script_->raiseOnStart = c.raiseOnStart;
        script_->raiseOnEnd = c.raiseOnEnd;
        OnNewThread([&c] {
            ErrorInfo before;
            if (c.pending) {
                // All five fields are filled, so a change to any of them, help file and help
                // context included, shows up.
                before = ErrorInfo{err::kBusinessRule, "Quenda.RPAudit.CheckBill", "单据已审核", "help.chm", 17};
                PendingError() = before;
            }
            int32_t handle = LogStart("Quenda.RPAudit.CheckBill");
            // When the writer's LogStart throws, the client returns handle 0 to the caller.
            EXPECT_EQ(handle, c.raiseOnStart ? 0 : 42) << c.what;
            LogEnd(handle, 1);
            const ErrorInfo& after = PendingError();
            EXPECT_EQ(after.number, before.number) << c.what;
            EXPECT_EQ(after.source, before.source) << c.what;
            EXPECT_EQ(after.description, before.description) << c.what;
            EXPECT_EQ(after.helpFile, before.helpFile) << c.what;
            EXPECT_EQ(after.helpContext, before.helpContext) << c.what;
        });
    }
}

// The error path of a logging method: the entry ends with status 1 and the caller gets the first error.
TEST_F(OperationLogClient, AFailingMethodEndsItsEntryAndStillRaisesItsOwnError) {
    script_->raiseOnEnd = true;
    OnNewThread([] {
        // The order follows the error path of a logging method. The caught error is stored as
        // pending before LogEnd, so a LogEnd that fails cannot replace it, and the method then
        // raises from the pending error.
        auto method = [] {
            int32_t handle = LogStart("Quenda.NewBalUpdate.ReCalBalEx");
            try {
                throw ComError(err::kRowMissing, "p_rp_ReCalBalance", "存储过程不存在");
            } catch (const ComError& e) {
                SetPendingError(e);
                LogEnd(handle, 1);
                throw ComError(PendingError());
            }
        };
        try {
            method();
            ADD_FAILURE() << "no error";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), err::kRowMissing);
            EXPECT_EQ(e.Source(), "p_rp_ReCalBalance");
            EXPECT_EQ(e.Description(), "存储过程不存在");
        }
        ClearPendingError();
    });
    // The writer recorded the closing call with status 1 before it threw.
    EXPECT_EQ(script_->calls.back(), "LogEnd 42 1");
}

// The stand-in writer against a real log table.
class OpLogWriter : public ::testing::Test {
protected:
    // Each test starts with the writer enabled and pointed at the fixture's log database. TearDown
    // enables it again and sets an empty database for the tests that follow.
    void SetUp() override { Configure(true, "Provider=SQLite;Data Source=" + log_.Path()); }

    void TearDown() override { Configure(true, ""); }

    // Settings made through one created object are seen by writers created later, and the tests
    // rely on that.
    static void Configure(bool enabled, const std::string& database) {
        auto admin = host::CreateObject("OpLog.Log");
        admin->Call("SetEnabled", host::Args{Variant(enabled)});
        admin->Call("SetLogDatabase", host::Args{Variant(database)});
    }

    test::DbFixture log_{false};
};

TEST_F(OpLogWriter, WritesNameStartEndAndStatusToTheMillisecond) {
    OnNewThread([] {
        int32_t first = LogStart("Quenda.NewBalUpdate.ReCalBal");
        int32_t second = LogStart("Globals.WriteOrderCommit");
        EXPECT_GT(first, 0);
        // Handles are positive and increase with each LogStart.
        EXPECT_GT(second, first);
        // The entries are ended in reverse order of starting, and each status still reaches its
        // own row through its handle.
        LogEnd(second, 1);
        LogEnd(first, 0);
    });
    EXPECT_EQ(log_.Count("zs_OpLog"), 2);
    EXPECT_EQ(log_.Count("zs_OpLog", "FOperation='Quenda.NewBalUpdate.ReCalBal' AND FStatus=0"), 1);
    EXPECT_EQ(log_.Count("zs_OpLog", "FOperation='Globals.WriteOrderCommit' AND FStatus=1"), 1);
    // Duration = end - start: both carry milliseconds, and no entry ends before it starts.
    EXPECT_EQ(log_.Count("zs_OpLog", "length(FStartTime)=23 AND length(FEndTime)=23"), 2);
    EXPECT_EQ(log_.Count("zs_OpLog", "julianday(FEndTime) >= julianday(FStartTime)"), 2);
}

TEST_F(OpLogWriter, ASwitchedOffLogWritesNothingAndTheThreadStaysUnlogged) {
    Configure(false, "Provider=SQLite;Data Source=" + log_.Path());
    OnNewThread([this] {
        EXPECT_EQ(LogStart("Quenda.RPInvoiceInfo.GetVchTemplate"), 0);
        // Enabling the log partway through does not reach this thread, which already dropped its
        // writer.
        Configure(true, "Provider=SQLite;Data Source=" + log_.Path());
        EXPECT_EQ(LogStart("Quenda.RPInvoiceInfo.GetVchTemplate"), 0);
    });
    OnNewThread([] { EXPECT_GT(LogStart("Quenda.RPInvoiceInfo.GetVchTemplate"), 0); });
    EXPECT_EQ(log_.Count("zs_OpLog"), 1); // from the new thread only
}

TEST_F(OpLogWriter, AnEntrySurvivesTheRollbackOfTheCallItTimes) {
    OnNewThread([] {
        host::TransactionScope scope;
        LogEnd(LogStart("Quenda.CnBillUpdate.SendBill"), 1);
        // The scope is aborted after the entry was written, yet the row remains. The writer's
        // insert does not join the caller's transaction.
        scope.SetAbort();
    });
    EXPECT_EQ(log_.Count("zs_OpLog", "FOperation='Quenda.CnBillUpdate.SendBill' AND FStatus=1"), 1);
}

TEST_F(OpLogWriter, ALogDatabaseLockedByTheCallsOwnTransactionDropsTheEntry) {
    OnNewThread([this] {
        host::TransactionScope scope;
        db::Connection cn;
        cn.Open("Provider=SQLite;Data Source=" + log_.Path());
        cn.Execute("INSERT INTO zs_CallJournal (FComponent) VALUES ('the call at work')"); // takes the write lock
        // The log database is locked by this thread's own connection, so LogStart returns 0 and
        // does not fail the call. The scope still completes.
        EXPECT_EQ(LogStart("Quenda.NewBillUpdate.SaveReceiveBill"), 0);
        EXPECT_EQ(scope.Complete(), true);
    });
    EXPECT_EQ(log_.Count("zs_CallJournal"), 1);
    EXPECT_EQ(log_.Count("zs_OpLog"), 0);
}

TEST_F(OpLogWriter, AnUnreachableLogDatabaseCostsTheCallNothing) {
    // The path does not exist, so the writer cannot reach its database.
    Configure(true, "Provider=SQLite;Data Source=" + log_.Path() + ".missing");
    OnNewThread([] {
        SetPendingError(ComError(err::kBusinessRule, "Quenda.X.Y", "pending"));
        int32_t handle = LogStart("Quenda.BillInfo.GetBillDetail");
        // An unreachable database gives handle 0, and the pending error set above is still there
        // afterwards.
        EXPECT_EQ(handle, 0);
        LogEnd(handle, 0);
        EXPECT_EQ(PendingError().description, "pending");
        ClearPendingError();
    });
}

class LogServerTest : public ::testing::Test {
protected:
    test::DbFixture fx_;
};

TEST_F(LogServerTest, RecordsWhoWhatAndFromWhereButNeverTheConnectString) {
    WriteLogServer(fx_.Dsn(), "D00106", "删除凭证：记-12 会计年度:2024 会计期间:3 ");
    ASSERT_EQ(fx_.Count("zs_LogServer"), 1);
    EXPECT_EQ(fx_.Count("zs_LogServer", "FUserID=1 AND FFunction='D00106' AND FLevel=1 AND FMachine='testhost' AND "
                                        "FIP='127.0.0.1' AND FText='删除凭证：记-12 会计年度:2024 会计期间:3 '"),
              1);
    // The user name stored is the one t_User holds for user 1.
    EXPECT_EQ(fx_.Scalar("SELECT FUserName FROM zs_LogServer"), fx_.Scalar("SELECT FName FROM t_User WHERE FUserID=1"));
    // No column holds text from the connection string.
    EXPECT_EQ(fx_.Count("zs_LogServer", "FText LIKE '%Data Source%' OR FUserName LIKE '%Data Source%' OR "
                                        "FMachine LIKE '%Data Source%' OR FIP LIKE '%Data Source%' OR "
                                        "FFunction LIKE '%Data Source%'"),
              0);
}

TEST_F(LogServerTest, TheRecordStandsOrFallsWithTheCallersTransaction) {
    {
        host::TransactionScope scope;
        WriteLogServer(fx_.Dsn(), "E00106", "rolled back");
        // The record is written inside the scope and disappears with the abort below.
        scope.SetAbort();
    }
    {
        host::TransactionScope scope;
        WriteLogServer(fx_.Dsn(), "E00106", "committed");
        // The record is kept only because this scope completes.
        EXPECT_TRUE(scope.Complete());
    }
    EXPECT_EQ(fx_.Count("zs_LogServer", "FText='rolled back'"), 0);
    EXPECT_EQ(fx_.Count("zs_LogServer", "FText='committed'"), 1);
}

TEST_F(LogServerTest, EveryFailureIsSwallowedAndThePendingErrorKept) {
    SetPendingError(ComError(err::kBillHasVoucher, "Quenda.BillUpdate.DeleteVoucher", "pending"));
    {
        // Creating the log server fails for this call only, and WriteLogServer swallows the
        // failure.
        host::Registry::FailCreation fail("SuiteCore.LogServer");
        WriteLogServer(fx_.Dsn(), "D00106", "no server");
    }
    // This connection string names no database, so the server raises, and that error is swallowed
    // as well.
    WriteLogServer("UserID=1;MachineName=pc;IP=1.2.3.4", "D00106", "no database named"); // the server raises
    EXPECT_EQ(PendingError().number, err::kBillHasVoucher);
    EXPECT_EQ(PendingError().description, "pending");
    ClearPendingError();
    // Neither failing call wrote a row to the fixture's database.
    EXPECT_EQ(fx_.Count("zs_LogServer"), 0);
}

} // namespace
} // namespace quenda

/*
 * Exercises the host's component transactions through Writer, a component that inserts a journal
 * row on its own connection and then casts its vote. Writer is reached under two names:
 * Test.Writer, overridden for each test, and Test.RequiresWriter, registered with
 * TransactionMode::kRequires. That lets an outer call and a nested collaborator created with
 * CreateInstance share one transaction. Each test then counts the test rows in zs_CallJournal to
 * see what was committed or rolled back. The file also covers explicit TransactionScope use, calls
 * from several threads, registry errors, and how host::Arg fills in left-out arguments.
 */
#include "host/Transaction.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/SqlValues.h"
#include "db/Connection.h"
#include "fixtures/Fixture.h"
#include "frame/CDataSource.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quenda {
namespace {

// A writer that inserts a lock-table row on its own connection, optionally creates a collaborator within
// its transaction, and votes as told.
class Writer : public host::Component {
protected:
    // args[0] is the dsn, args[1] says whether to vote commit, and the optional args[2] says
    // whether to create a collaborator. The abort vote is cast first, so any exit before
    // SetComplete, including a throw from Execute, leaves an abort. The collaborator gets the same
    // dsn and commit flag but false for args[2], which stops nesting at one level.
    Variant Dispatch(std::string_view method, host::Args& args) override {
        SetAbort();
        CParse parser;
        parser.ParseString(CStr(args[0]));
        db::Connection cn;
        cn.Open(parser.ConStr());
        cn.Execute("insert into zs_CallJournal(FComponent, FMember) values('test', " + SqlText(method) + ")");
        if (args.size() > 2 && CBool(args[2])) {
            auto other = CreateInstance("Test.Writer");
            host::Args inner{args[0], args[1], Variant(false)};
            other->Call("collaborator", inner);
        }
        if (CBool(args[1]))
            SetComplete();
        if (method == "fail")
            throw ComError(5, "Test.Writer", "failed after writing");
        return Variant(true);
    }
};

class HostTest : public ::testing::Test {
protected:
    // registration_ keeps the Test.Writer override alive for the whole test. A test can stack its
    // own Override on top, as CollaboratorAbortRollsBackEveryRow does.
    void SetUp() override {
        registration_ =
                std::make_unique<host::Registry::Override>("Test.Writer", [] { return std::make_shared<Writer>(); });
        host::Registry::Instance().Register(
                "Test.RequiresWriter", [] { return std::make_shared<Writer>(); }, host::TransactionMode::kRequires);
    }

    // Only rows with FComponent 'test' are counted, which are the ones Writer and the tests
    // insert.
    long long Rows() { return fx_.Count("zs_CallJournal", "FComponent='test'"); }

    test::DbFixture fx_;
    std::unique_ptr<host::Registry::Override> registration_;
};

TEST_F(HostTest, CollaboratorAbortRollsBackEveryRow) {
    auto top = host::CreateObject("Test.RequiresWriter");
    // The outer object votes commit, its collaborator votes abort: nothing survives.
    host::Args args{Variant(fx_.Dsn()), Variant(true), Variant(true)};

    // Runs the normal Writer work, then votes abort whatever args[1] said.
    class AbortingWriter : public Writer {
    protected:
        Variant Dispatch(std::string_view method, host::Args& a) override {
            Writer::Dispatch(method, a);
            SetAbort();
            return Variant(false);
        }
    };

    // The outer object already exists, but the collaborator is created inside its Dispatch, while
    // this override is in place. So only the collaborator aborts, and the test expects that to
    // undo the outer row too.
    host::Registry::Override aborting("Test.Writer", [] { return std::make_shared<AbortingWriter>(); });
    top->Call("outer", args);
    EXPECT_EQ(Rows(), 0);
}

TEST_F(HostTest, BothVotingCommitKeepsBothRowsForOtherProcesses) {
    auto top = host::CreateObject("Test.RequiresWriter");
    top->Call("outer", host::Args{Variant(fx_.Dsn()), Variant(true), Variant(true)});
    EXPECT_EQ(Rows(), 2);
    // Both writes were on one session: the collaborator never waited on its caller's lock.
    pid_t child = fork();
    if (child == 0) {
        test::DbFixture* none = nullptr;
        (void)none;
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(fx_.Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        rc |= sqlite3_prepare_v2(db, "select count(*) from zs_CallJournal where FComponent='test'", -1, &st, nullptr);
        int count = (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        // _exit ends the child without running the test framework's or the atexit handlers a
        // second time.
        _exit(count == 2 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(HostTest, AFailureAfterWritingLeavesNothing) {
    auto top = host::CreateObject("Test.RequiresWriter");
    // args[1] is false, so the outer Writer never votes commit before "fail" throws.
    host::Args args{Variant(fx_.Dsn()), Variant(false), Variant(true)};
    EXPECT_THROW(top->Call("fail", args), ComError);
    EXPECT_EQ(Rows(), 0);
    // The object is usable again: its next call is a transaction of its own.
    top->Call("again", host::Args{Variant(fx_.Dsn()), Variant(true)});
    EXPECT_EQ(Rows(), 1);
}

TEST_F(HostTest, VotesLaterReplaceEarlierAndNoVoteIsNeutral) {
    host::TransactionScope scope;
    auto txn = scope.Txn();
    // Both votes come from id 1, so the later commit replaces the earlier abort, and the
    // transaction is not doomed.
    txn->CastVote(1, host::Vote::kAbort);
    txn->CastVote(1, host::Vote::kCommit);
    txn->CastVote(2, host::Vote::kCommit);
    EXPECT_FALSE(txn->Doomed());
    auto obj = scope.CreateInstance("Test.Writer");
    obj->Call("neutral", host::Args{Variant(fx_.Dsn()), Variant(false)}); // votes abort...
    EXPECT_TRUE(txn->Doomed());                                           // ...and its abort outlives the object
    obj.reset();
    EXPECT_FALSE(scope.Complete());
    EXPECT_EQ(Rows(), 0);
}

// The test expects the rows of both Writer calls and the caller's own insert to commit together
// when the scope completes. A scope destroyed without Complete is expected to leave no rows.
TEST_F(HostTest, OutsideScopeSpansSeveralCallsAndTheCallersOwnWrites) {
    {
        host::TransactionScope scope;
        scope.CreateInstance("Test.Writer")->Call("one", host::Args{Variant(fx_.Dsn()), Variant(true)});
        db::Connection own;
        CParse parser;
        parser.ParseString(fx_.Dsn());
        own.Open(parser.ConStr());
        own.Execute("insert into zs_CallJournal(FComponent, FMember) values('test', 'caller')");
        scope.CreateInstance("Test.Writer")->Call("two", host::Args{Variant(fx_.Dsn()), Variant(true)});
        EXPECT_TRUE(scope.Complete());
    }
    EXPECT_EQ(Rows(), 3);
    {
        host::TransactionScope abandoned;
        abandoned.CreateInstance("Test.Writer")->Call("lost", host::Args{Variant(fx_.Dsn()), Variant(true)});
    } // never completed: rolled back
    EXPECT_EQ(Rows(), 3);
}

TEST_F(HostTest, CallsOnSeveralThreadsRunSideBySide) {
    constexpr int kThreads = 4, kCalls = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Each thread gets its own object and makes 25 committing calls. All 100 must succeed with no
    // ComError (a lock timeout, for instance) and leave 100 rows.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            auto obj = host::CreateObject("Test.RequiresWriter");
            for (int i = 0; i < kCalls; ++i) {
                try {
                    obj->Call("thread", host::Args{Variant(fx_.Dsn()), Variant(true)});
                } catch (const ComError&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Rows(), kThreads * kCalls);
}

TEST(Registry, UnknownAndFailingNamesRaise429AndNamesIgnoreCase) {
    try {
        host::CreateObject("No.Such");
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), 429);
    }
    EXPECT_TRUE(host::Registry::Instance().IsRegistered("quenda.newbillinfo"));
    // FailCreation makes creation of that name throw while it is in scope, even though the name is
    // registered.
    host::Registry::FailCreation fail("Quenda.NewBillInfo");
    EXPECT_THROW(host::CreateObject("Quenda.NewBillInfo"), ComError);
}

// Reads an early argument by reference, then a left-out later one, then uses the first again: the pattern of
// methods with optional trailing arguments.
class LateReader : public host::Component {
protected:
    // Keeps a reference to slot 0, reads slot 1 and the last slot (both missing), then returns the
    // first reference. The test checks that filling in later slots left that reference valid.
    Variant Dispatch(std::string_view, host::Args& args) override {
        const Variant& first = host::Arg(args, 0);
        host::Arg(args, 1);
        host::Arg(args, host::kArgSlots - 1);
        return first;
    }
};

TEST(Component, ReadingALeftOutArgumentKeepsEarlierOnesInPlace) {
    auto reader = std::make_shared<LateReader>();
    host::Args args{Variant(std::string("kept across the fill-in"))};
    // Asks for capacity to match size, so any growth to kArgSlots would have to move the storage.
    args.shrink_to_fit();
    EXPECT_EQ(CStr(reader->Call("read", args)), "kept across the fill-in");
    EXPECT_EQ(args.size(), host::kArgSlots);
}

} // namespace
} // namespace quenda

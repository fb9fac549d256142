/*
 * Tests the data-type metadata cache and the ADO error check. The DataTypeCache fixture clears the
 * process-wide cache before and after each test and adds two type rows, so every test starts with
 * an empty cache that fills on the first lookup. Its tests trace how GetActualType applies
 * precision and scale limits, how databases with the same DBMS name and version share one cache
 * group, that many threads asking at once cause a single read, and that a failed fill caches
 * nothing. The HasADOError tests either put error items on a connection's list directly or take
 * them from a failing statement. They check which items count as real errors and what report text
 * is raised.
 */
#include "frame/DbMetadata.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "db/StatementLog.h"
#include "fixtures/Fixture.h"
#include "frame/CDataSource.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quenda {
namespace {

// Each call builds a separate data source whose parse object has parsed dsn. Tests can therefore
// reach one database through several unrelated objects.
std::shared_ptr<CDataSource> DataSourceFor(const std::string& dsn) {
    auto parser = std::make_shared<CParse>();
    parser->ParseString(dsn);
    auto dataSource = std::make_shared<CDataSource>();
    dataSource->SetParseObject(parser);
    return dataSource;
}

// Only the first occurrence is replaced, and from must occur in text: find would otherwise return
// npos and replace would throw.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

class DataTypeCache : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache is shared across tests, so it is cleared first. Otherwise a group filled by an
        // earlier test would hide the rows 900 and 901 inserted below.
        ResetDataTypeCache();
        // Two test types beside the reference rows: a text limited to 255, and a number with scale limits.
        fx_.Insert("t_DataTypeInfo", {{"FDataType", 900},
                                      {"FName", "text255"},
                                      {"FActualType", 200},
                                      {"FBindType", 201},
                                      {"FActualSize", nullptr},
                                      {"FMaxPrecision", 255}});
        // Type 901 has a fixed size of 19 and allows scales from 2 to 4, so the cases can clamp a
        // scale both downward and upward.
        fx_.Insert("t_DataTypeInfo", {{"FDataType", 901},
                                      {"FName", "scaled"},
                                      {"FActualType", 131},
                                      {"FBindType", 14},
                                      {"FActualSize", 19},
                                      {"FMaxScale", 4},
                                      {"FMinScale", 2}});
    }

    // Clearing again keeps a group cached from this fixture's database from being served to later
    // tests.
    void TearDown() override { ResetDataTypeCache(); }

    // The lookup runs on a fresh data source with scale 0. The scale, size and bind outputs are
    // thrown away, and only the returned actual type is checked.
    int32_t ActualTypeOn(const std::string& dsn, int32_t dataType, int32_t precision) {
        int32_t scale = 0, size = -1, bind = -1;
        return GetActualType(*DataSourceFor(dsn), dataType, precision, scale, size, bind);
    }

    test::DbFixture fx_;
};

TEST_F(DataTypeCache, GivesTheActualTypeSizeAndBindingWithinTheTypesLimits) {
    struct Case {
        int32_t dataType, precision, scaleIn;
        int32_t result, scaleOut, actualSize, bindType; // -1: output left as it was
    };

    // A worked case: type 900 at precision 255 equals its FMaxPrecision, so it passes, and because
    // FActualSize is null the size output takes the precision, 255. At precision 256 it exceeds
    // the limit, so the result is 0 and size and bind keep their -1.
    const Case cases[] = {
            {900, 255, 0, 200, 0, 255, 201},   // at the limit; no fixed size: the declared one
            {900, 256, 0, 0, 0, -1, -1},       // above the limit: 0, outputs untouched
            {901, 10, 6, 131, 4, 19, 14},      // scale lowered to the largest
            {901, 10, 1, 131, 2, 19, 14},      // scale raised to the smallest
            {901, 10, 3, 131, 3, 19, 14},      // scale within the limits
            {3, 0, 0, 3, 0, 4, 3},             // integer of the reference rows: fixed size 4
            {6, 0, 0, 6, 4, 8, 6},             // currency: four decimals
            {200, 8000, 0, 200, 0, 8000, 200}, // text: no limit below 8000
            {4242, 10, 0, 0, 0, -1, -1},       // a type the database does not know
    };
    // One data source serves every case. The first case fills the cache, and the later cases are
    // answered from it.
    auto dataSource = DataSourceFor(fx_.Dsn());
    for (const Case& c : cases) {
        // size and bind start at -1 so a case can tell that GetActualType left them unchanged.
        int32_t scale = c.scaleIn, size = -1, bind = -1;
        EXPECT_EQ(GetActualType(*dataSource, c.dataType, c.precision, scale, size, bind), c.result) << c.dataType;
        EXPECT_EQ(scale, c.scaleOut) << c.dataType;
        EXPECT_EQ(size, c.actualSize) << c.dataType;
        EXPECT_EQ(bind, c.bindType) << c.dataType;
    }
    // The cached row for 900 is read back: FName is kept, and a null FActualSize stays null.
    auto row = GetDataTypeInfo(*dataSource, 900);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Get("FName"), Variant("text255"));
    EXPECT_TRUE(row->Get("FActualSize").IsNull());
}

TEST_F(DataTypeCache, IsSharedByDatabasesOfTheSameDbmsNameAndVersion) {
    test::DbFixture other;
    other.Insert("t_DataTypeInfo",
                 {{"FDataType", 900}, {"FActualType", 200}, {"FBindType", 200}, {"FMaxPrecision", 10}});
    // This first lookup fills the group from fx_. From then on, fx_'s limit of 255 is the one
    // other databases of the same group see.
    EXPECT_EQ(ActualTypeOn(fx_.Dsn(), 900, 100), 200);
    EXPECT_EQ(ActualTypeOn(other.Dsn(), 900, 100), 200); // the first database's limit of 255, not its own 10
    // Another version is another group, read from the database that first asks for it.
    EXPECT_EQ(ActualTypeOn(Replaced(other.Dsn(), "DBMS Version=3", "DBMS Version=4"), 900, 100), 0);
    EXPECT_EQ(DataTypeCacheGroup(*DataSourceFor(fx_.Dsn())), "SQLite3DataTypeInfo");
}

TEST_F(DataTypeCache, IsReadOnceWhenManyThreadsAskAtTheSameTime) {
    auto& log = db::StatementLog::Instance();
    // Capture is switched on and cleared before the threads start, so only statements issued by
    // this test are counted.
    log.SetCapture(true);
    log.ClearCaptured();
    constexpr int kThreads = 8;
    // The latch holds every thread until all eight have built their data source. The eight lookups
    // then hit the empty cache together.
    std::latch start(kThreads);
    std::vector<int32_t> results(kThreads, -1);
    std::vector<std::thread> threads;
    std::string dsn = fx_.Dsn();
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value, so each thread writes only its own element of results. The
        // threads write to different elements and do not race.
        threads.emplace_back([&, i] {
            auto dataSource = DataSourceFor(dsn);
            start.arrive_and_wait();
            int32_t scale = 0, size = 0, bind = 0;
            results[static_cast<size_t>(i)] = GetActualType(*dataSource, 900, 50, scale, size, bind);
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Captured statements naming t_DataTypeInfo are counted. Exactly one means the concurrent
    // fills resulted in a single read.
    int reads = 0;
    for (const auto& entry : log.Captured()) {
        if (entry.text.find("t_DataTypeInfo") != std::string::npos)
            ++reads;
    }
    // The shared statement log is restored before the checks run, so later tests find capture off
    // and the list empty.
    log.SetCapture(false);
    log.ClearCaptured();
    EXPECT_EQ(reads, 1);
    // 200 is FActualType of row 900, and precision 50 lies within its limit of 255.
    EXPECT_EQ(results, std::vector<int32_t>(kThreads, 200));
}

TEST_F(DataTypeCache, AFailedFillLeavesNoGroupBehind) {
    // Same DBMS name and version, but a database that cannot be opened: nothing is cached for the group.
    std::string missing = Replaced(fx_.Dsn(), fx_.Path(), fx_.Path() + ".missing");
    // The database at the changed path cannot be opened, so the lookup answers 0.
    EXPECT_EQ(ActualTypeOn(missing, 900, 10), 0);
    // Even reference type 3 is not found through the unreachable database.
    EXPECT_FALSE(GetDataTypeInfo(*DataSourceFor(missing), 3));
    // The reachable database of the same group then fills the group afresh and finds row 900. The
    // failed attempt therefore left no empty group behind.
    EXPECT_EQ(ActualTypeOn(fx_.Dsn(), 900, 10), 200);
}

// Error inspection. The items are put on the connection's list as a batch would leave them.
db::ErrorItem RealError(int32_t number, std::string description) {
    // The fields are, in order: number, source, description, native error 19 and SQL state. The
    // report test shows these as NativeError and SQLState. The trailing false is the flag that the
    // informational item below sets to true.
    return db::ErrorItem{number, "Quenda.SQLite", std::move(description), 19, "42000", false};
}

TEST(HasADOError, TellsRealErrorsFromMessagesAndReportsThemAll) {
    struct Case {
        const char* what;
        std::vector<db::ErrorItem> items;
        bool pending;
        bool expected;
        int32_t raisedNumber;
    };

    // The cases show that neither of these counts as a real error. The warning proves that a
    // nonzero number alone does not make an item one.
    const db::ErrorItem info{0, "Quenda.Connection", "3 rows posted", 0, "01000", true};
    const db::ErrorItem warning{50000, "Quenda.Connection", "Warning: null value eliminated", 0, "01003", false};
    const Case cases[] = {
            {"no items", {}, false, false, 0},
            {"only informational", {info, info}, false, false, 0},
            {"a warning with a number", {warning}, false, false, 0},
            {"an error among messages",
             {info, RealError(err::kDbError, "no such table: t_X"), info},
             false,
             true,
             err::kDbError},
            {"the first real error counts",
             {RealError(err::kDbIntegrity, "a"), RealError(err::kDbError, "b")},
             false,
             true,
             err::kDbIntegrity},
            {"a pending error plus messages", {info}, true, true, err::kBusinessRule},
    };
    // Each case gets a new connection. The pending error is cleared at the end of every iteration
    // so it cannot carry into the next case.
    for (const Case& c : cases) {
        db::Connection cn;
        cn.Errors() = c.items;
        if (c.pending)
            SetPendingError(ComError(err::kBusinessRule, "Quenda.RPAudit.CheckBill", "审核失败"));
        // With false, HasADOError only answers. The call below passes true and raises whenever the
        // answer is true.
        EXPECT_EQ(HasADOError(cn, false), c.expected) << c.what;
        try {
            EXPECT_EQ(HasADOError(cn, true), c.expected) << c.what;
            // This line is reached only when nothing was thrown, so it fails for cases that expect
            // an error.
            EXPECT_FALSE(c.expected) << c.what << ": nothing raised";
        } catch (const ComError& e) {
            EXPECT_TRUE(c.expected) << c.what;
            // A pending error's number wins over the items' numbers. Without one, the first real
            // error's number is raised: in the case with two errors that is kDbIntegrity, not
            // kDbError.
            EXPECT_EQ(e.Number(), c.raisedNumber) << c.what;
        }
        ClearPendingError();
    }
}

TEST(HasADOError, TheReportListsThePendingErrorFirstThenEveryItem) {
    db::Connection cn;
    cn.AddMessage("posted");
    cn.Errors().push_back(RealError(err::kDbError, "no such table: t_X"));
    SetPendingError(ComError(err::kBusinessRule, "Quenda.NewBalUpdate.ReCalBal", "重算失败"));
    try {
        HasADOError(cn, true);
        ADD_FAILURE() << "nothing raised";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kBusinessRule);
        EXPECT_EQ(e.Source(), "Quenda.NewBalUpdate.ReCalBal");
        // The description lists the pending error first, with no Source line, and then every item,
        // informational ones included. Each item is written as Number, Source, Description,
        // NativeError and SQLState lines, each ending in CRLF.
        EXPECT_EQ(e.Description(), "Number:" + std::to_string(err::kBusinessRule) +
                                           "\r\nDescription:重算失败\r\n"
                                           "Number:0\r\nSource:Quenda.Connection\r\nDescription:posted\r\n"
                                           "NativeError:0\r\nSQLState:01000\r\n"
                                           "Number:" +
                                           std::to_string(err::kDbError) +
                                           "\r\nSource:Quenda.SQLite\r\nDescription:no such table: t_X\r\n"
                                           "NativeError:19\r\nSQLState:42000\r\n");
    }
    ClearPendingError();
}

TEST(HasADOError, AnswersFalseWhenTheCheckerCannotBeCreated) {
    db::Connection cn;
    cn.Errors().push_back(RealError(err::kDbError, "no such table: t_X"));
    // Creating the checker fails while fail is in scope. HasADOError then answers false, even with
    // a real error on the list and raising requested.
    host::Registry::FailCreation fail("AdoErrors.CheckADOError");
    EXPECT_FALSE(HasADOError(cn, true));
}

TEST(HasADOError, SeesTheErrorsOfTheDatabase) {
    test::DbFixture fx;
    db::Connection cn;
    cn.Open("Provider=SQLite;Data Source=" + fx.Path());
    // The failing statement both throws and leaves its errors on the connection's list.
    EXPECT_THROW(cn.Execute("select FNothing from t_NoSuchTable"), ComError);
    EXPECT_TRUE(HasADOError(cn, false));
    // A successful statement replaces the list left by the failed one.
    cn.Execute("select 1");
    EXPECT_FALSE(HasADOError(cn, false)); // the list belongs to the last execution
}

} // namespace
} // namespace quenda

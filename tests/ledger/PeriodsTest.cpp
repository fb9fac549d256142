/*
 * Checks the period procedures against the fixture's fiscal calendar on every engine.
 * GetBillPeriod moves a bill's date into an allowed period, GetPeriodOfDate and GetPeriodStartDate
 * map between dates and periods, GetMaxPeriod sizes a year, and IsBeforeCurrentPeriod compares a
 * stored bill's period with the side's current one. SetCurrent and AddPeriod13 rewrite the
 * fixture's parameter and calendar rows before a data source is built. Two tests switch on
 * StatementLog capture to count the statements that reach the database, and the sessions they run
 * on, inside and between transactions.
 */
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Text.h"
#include "db/StatementLog.h"
#include "host/Registry.h"
#include "host/Transaction.h"
#include "ledger/Globals.h"
#include "ledger/LedgerTest.h"
#include "suite/StandIn.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quenda {
namespace {

using test::TestDataSource;

class PeriodsTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // Rewrites the side's current year and period rows (FARCurYear/FARCurPeriod or
    // FAPCurYear/FAPCurPeriod). Only an update is issued, so those rows must already exist.
    void SetCurrent(const char* side, int year, int period) {
        fx_.Exec("update t_RP_SystemProfile set FValue='" + std::to_string(year) + "' where FKey='F" + side +
                 "CurYear'");
        fx_.Exec("update t_RP_SystemProfile set FValue='" + std::to_string(period) + "' where FKey='F" + side +
                 "CurPeriod'");
    }

    // A thirteenth period at the end of a year, as calendars with an adjustment period have.
    void AddPeriod13(int year) {
        // Period 13 covers only 31 December, and period 12 is cut back to end on 30 December so
        // that the two do not overlap.
        fx_.Insert("t_PeriodDate", {{"FYear", year},
                                    {"FPeriod", 13},
                                    {"FStartDate", std::to_string(year) + "-12-31"},
                                    {"FEndDate", std::to_string(year) + "-12-31"}});
        fx_.Exec("update t_PeriodDate set FEndDate='" + std::to_string(year) +
                 "-12-30' where FYear=" + std::to_string(year) + " and FPeriod=12");
    }

    // The tests rely on this fixture already holding a 2024 calendar and the current-period rows
    // that SetCurrent updates.
    test::DbFixture fx_{true, GetParam()};
};

TEST_P(PeriodsTest, BillPeriodIsClampedAgainstTheCurrentPeriod) {
    TestDataSource ds(fx_.Dsn());

    struct Case {
        const char* date;
        bool before;
        int curYear, curPeriod;
        int year, period;
    };

    // The fields are the bill date, the opening-bill flag, the current year and period, then the
    // expected result. With current (2024, 5), a March date is period 3. An ordinary bill moves
    // forward to 5, while an opening bill stays at 3. A July date is period 7: an ordinary bill
    // keeps it, but an opening bill is pulled back to 4.
    const Case cases[] = {
            {"2024-03-10", false, 2024, 5, 2024, 5},  // a closed period: booked into the current one
            {"2024-03-10", true, 2024, 5, 2024, 3},   // opening bill already before: kept
            {"2024-07-10", false, 2024, 5, 2024, 7},  // a later period: kept
            {"2024-07-10", true, 2024, 5, 2024, 4},   // opening bill: the period before the current one
            {"2024-05-31", true, 2024, 5, 2024, 4},   // in the current period itself
            {"2024-06-01", true, 2024, 1, 2023, 12},  // before period 1: the last period of the year before
            {"2025-01-15", false, 2024, 12, 2025, 1}, // the year is compared first
    };
    for (const Case& c : cases) {
        // Reset for each case so that a result cannot carry over from the previous row.
        int year = 0, period = 0;
        GetBillPeriod(ds, true, Variant(c.date), year, period, c.curYear, c.curPeriod, c.before);
        EXPECT_EQ(year, c.year) << c.date << " " << c.before;
        EXPECT_EQ(period, c.period) << c.date << " " << c.before;
    }
}

TEST_P(PeriodsTest, OpeningBillBeforePeriodOneLandsInTheLastPeriodOfAThirteenPeriodYear) {
    // With a thirteenth period, the period before (2025, 1) is (2024, 13) rather than (2024, 12).
    AddPeriod13(2024);
    TestDataSource ds(fx_.Dsn());
    int year = 0, period = 0;
    GetBillPeriod(ds, true, Variant("2025-02-01"), year, period, 2025, 1, true);
    EXPECT_EQ(year, 2024);
    EXPECT_EQ(period, 13);
    // 31 December now falls in period 13, which is later than the current (2024, 12), so it is
    // kept.
    GetBillPeriod(ds, true, Variant("2024-12-31"), year, period, 2024, 12, false);
    EXPECT_EQ(period, 13);
}

TEST_P(PeriodsTest, CurrentPeriodComesFromTheSidesParametersWhenNotGiven) {
    // The two sides get different current periods, so a mix-up between them would show.
    SetCurrent("AR", 2026, 12);
    SetCurrent("AP", 2025, 6);
    TestDataSource ds(fx_.Dsn());
    int year = 0, period = 0;
    // No current year and period are passed, so the side's stored values are used and a March 2026
    // date moves forward to (2026, 12).
    GetBillPeriod(ds, true, Variant("2026-03-05"), year, period);
    EXPECT_EQ(std::make_pair(year, period), std::make_pair(2026, 12));
    GetBillPeriod(ds, false, Variant("2025-02-01"), year, period);
    EXPECT_EQ(std::make_pair(year, period), std::make_pair(2025, 6));
    EXPECT_EQ(FormatDateOnly(GetPeriodStartDate(ds, true, 0, 0)), "2026-12-01");
    EXPECT_EQ(FormatDateOnly(GetPeriodStartDate(ds, false, 0, 0)), "2025-06-01");
    EXPECT_EQ(FormatDateOnly(GetPeriodStartDate(ds, false, 2024, 2)), "2024-02-01");
    // A zero period with a given year gives December 2024, which matches the receivable side's
    // current period 12 set above.
    EXPECT_EQ(FormatDateOnly(GetPeriodStartDate(ds, true, 2024, 0)), "2024-12-01");
    // Period 14 is outside the calendar and throws instead of giving a date.
    EXPECT_THROW(GetPeriodStartDate(ds, true, 2024, 14), ComError);
}

TEST_P(PeriodsTest, PeriodOfDateSwallowsFailuresButBillPeriodDoesNot) {
    TestDataSource ds(fx_.Dsn());
    // A sentinel year shows which calls write back through the reference.
    int year = 1999;
    // The time of day is ignored, and the date maps to the calendar's August period.
    EXPECT_EQ(GetPeriodOfDate(ds, Variant("2024-08-15 17:30:00"), year), 8);
    EXPECT_EQ(year, 2024);
    year = 1999;
    EXPECT_EQ(GetPeriodOfDate(ds, Variant("2031-01-01"), year), 0); // outside the calendar
    EXPECT_EQ(year, 1999);
    {
        // While this switch lives, the calendar object's GetPeriod fails; the enclosing braces
        // limit it to this block.
        suite::FailSwitch fail("FiscalPeriods.PeriodDate", "GetPeriod");
        // GetPeriodOfDate turns the failure into period 0 and leaves the year alone, while
        // GetBillPeriod lets the ComError out.
        EXPECT_EQ(GetPeriodOfDate(ds, Variant("2024-08-15"), year), 0);
        EXPECT_EQ(year, 1999);
        int period = 0;
        EXPECT_THROW(GetBillPeriod(ds, true, Variant("2024-08-15"), year, period, 2024, 5), ComError);
    }
    // Creating the calendar object itself now fails for the rest of the test, and GetPeriodOfDate
    // still answers 0.
    host::Registry::FailCreation noCalendar("FiscalPeriods.PeriodDate");
    EXPECT_EQ(GetPeriodOfDate(ds, Variant("2024-08-15"), year), 0);
}

// Inside a transaction the calendar and the parameters are read once, on the transaction's own session, and
// read again as soon as the transaction changes them; outside one every call reads.
TEST_P(PeriodsTest, ATransactionReadsCalendarAndParametersOnceOnItsSession) {
    SetCurrent("AR", 2026, 12);
    TestDataSource ds(fx_.Dsn());
    auto& log = db::StatementLog::Instance();
    // Counts the captured statements that mention the table but contain no update (compared
    // case-folded), and collects the sessions they ran on.
    auto reads = [&](std::string_view table) {
        std::set<uint64_t> sessions;
        int count = 0;
        for (const auto& entry : log.Captured()) {
            if (entry.text.find(table) != std::string::npos &&
                FoldAscii(entry.text).find("update") == std::string::npos) {
                ++count;
                sessions.insert(entry.sessionId);
            }
        }
        return std::make_pair(count, sessions);
    };
    // Two rounds of both reads, so a second statement would appear if nothing were kept.
    auto readBoth = [&](int expectedPeriod, const char* expectedYear) {
        for (int i = 0; i < 2; ++i) {
            int year = 0;
            EXPECT_EQ(GetPeriodOfDate(ds, Variant("2024-08-15"), year), expectedPeriod);
            EXPECT_EQ(GetSystemProfile(ds, "FARCurYear", "ARP"), Variant(expectedYear));
        }
    };
    log.SetCapture(true);
    {
        host::TransactionScope txn;
        // The connection is taken before the log is cleared, so any statements issued while
        // opening it are not counted.
        auto cn = ds.Get().Connection();
        log.ClearCaptured();
        readBoth(8, "2026");
        // Four reads in all, yet only one statement per table, both on the transaction's own
        // session.
        auto [calendarReads, calendarSessions] = reads("t_PeriodDate");
        auto [parameterReads, parameterSessions] = reads("t_RP_SystemProfile");
        EXPECT_EQ(calendarReads, 1);
        EXPECT_EQ(parameterReads, 1);
        EXPECT_EQ(calendarSessions, std::set<uint64_t>{cn->SessionId()});
        EXPECT_EQ(parameterSessions, std::set<uint64_t>{cn->SessionId()});

        // The transaction's own changes are seen at once.
        cn->Execute("update t_RP_SystemProfile set FValue='2027' where FKey='FARCurYear'");
        // Shifts the 2024 periods by 20, so the August date is read as period 28 afterwards.
        cn->Execute("update t_PeriodDate set FPeriod=FPeriod+20 where FYear=2024");
        log.ClearCaptured();
        readBoth(28, "2027");
        EXPECT_EQ(reads("t_PeriodDate").first, 1);
        EXPECT_EQ(reads("t_RP_SystemProfile").first, 1);
        // Rolls both updates back, so after the scope the original calendar and year are seen
        // again.
        txn.SetAbort();
    }
    log.ClearCaptured();
    readBoth(8, "2026");
    // Outside a transaction each of the two rounds reads again, giving two statements per table.
    EXPECT_EQ(reads("t_PeriodDate").first, 2);
    EXPECT_EQ(reads("t_RP_SystemProfile").first, 2);
    log.SetCapture(false);
    log.ClearCaptured();
}

// Between transactions a session keeps what it read while the engine can tell that no other connection has
// committed since (SQLite); a change by another connection, by the session itself outside a transaction, or
// a rollback sends the next transaction back to the database.
TEST_P(PeriodsTest, KeptReadsOutliveTheTransactionOnlyWhileNothingChanged) {
    SetCurrent("AR", 2026, 12);
    TestDataSource ds(fx_.Dsn());
    auto& log = db::StatementLog::Instance();
    log.SetCapture(true);
    // Only SQLite is expected to keep reads across transactions; the other engines read every
    // time.
    const bool keeps = GetParam() == test::Engine::SQLite;

    struct Read {
        Variant year;
        int statements;
    };

    // Each call opens its own transaction and may write on the data source's connection first. It
    // then counts the profile statements of one read, and commits unless abort is set.
    auto read = [&](bool abort = false, const char* writeFirst = nullptr) {
        host::TransactionScope txn;
        if (writeFirst != nullptr)
            ds.Get().Connection()->Execute(writeFirst);
        // Cleared after the optional write, so only the read's own statements are counted.
        log.ClearCaptured();
        Variant year = GetSystemProfile(ds, "FARCurYear", "ARP");
        int statements = 0;
        for (const auto& entry : log.Captured())
            statements += entry.text.find("t_RP_SystemProfile") != std::string::npos ? 1 : 0;
        if (!abort)
            txn.Complete();
        return Read{year, statements};
    };
    auto expect = [](const Read& r, const char* year, int statements, const char* step) {
        EXPECT_EQ(r.year, Variant(year)) << step;
        EXPECT_EQ(r.statements, statements) << step;
    };
    expect(read(), "2026", 1, "first read");
    expect(read(), "2026", keeps ? 0 : 1, "nothing changed");
    fx_.Exec("update t_RP_SystemProfile set FValue='2027' where FKey='FARCurYear'");
    expect(read(), "2027", 1, "another connection committed");
    expect(read(), "2027", keeps ? 0 : 1, "nothing changed since");
    // Written on the data source's own connection with no transaction open; the next transaction
    // still has to read again.
    ds.Get().Connection()->Execute("update t_RP_SystemProfile set FValue='2028' where FKey='FARCurYear'");
    expect(read(), "2028", 1, "written outside a transaction");
    // The write made inside this transaction is seen at once, and then rolled back.
    expect(read(true, "update t_RP_SystemProfile set FValue='2029' where FKey='FARCurYear'"), "2029", 1,
           "the transaction's own change");
    // The rollback leaves 2028 in place, and the value kept before it is not reused.
    expect(read(), "2028", 1, "after the rollback");
    log.SetCapture(false);
    log.ClearCaptured();
}

class MaxPeriod : public ::testing::TestWithParam<test::Engine> {};

TEST_P(MaxPeriod, IsTheLargestPeriodButNeverLessThanTwelve) {
    struct Case {
        int periods;
        int expected;
    };

    // Each case builds its own fixture and inserts periods 1 to n of 2024. Fewer than twelve
    // periods still give 12, while 13 gives 13.
    for (const Case c : {Case{0, 12}, Case{10, 12}, Case{12, 12}, Case{13, 13}}) {
        test::DbFixture fx(false, GetParam());
        for (int p = 1; p <= c.periods; ++p) {
            fx.Insert("t_PeriodDate",
                      {{"FYear", 2024}, {"FPeriod", p}, {"FStartDate", "2024-01-01"}, {"FEndDate", "2024-01-01"}});
        }
        EXPECT_EQ(GetMaxPeriod(TestDataSource(fx.Dsn())), c.expected) << c.periods;
    }
}

TEST_P(PeriodsTest, BeforeCurrentPeriodComparesStoredPeriodsAsYearTimesNPlusPeriod) {
    // The receivable side is current at (2024, 5), the payable side at (2024, 2). With twelve
    // periods a year, (2024, 5) counts as 2024*12+5 = 24293 and (2023, 12) as 24288, so the latter
    // is before.
    SetCurrent("AR", 2024, 5);
    SetCurrent("AP", 2024, 2);
    auto receipt = [&](int year, int period) {
        // Inserts a receipt row and returns its generated id for use in the cases.
        return static_cast<int>(fx_.InsertReturningId("t_RP_NewReceiveBill", {{"FYear", year}, {"FPeriod", period}}));
    };
    const int r3 = receipt(2024, 3), r5 = receipt(2024, 5), r2312 = receipt(2023, 12);
    // Bill 70 exists only in ICSale, at (2024, 6), after the current period. Bill 80 exists only
    // in t_rp_BegData, at (2024, 4), before it.
    fx_.Insert("ICSale", {{"FInterID", 70}, {"FYear", 2024}, {"FPeriod", 6}});
    fx_.Insert("t_rp_BegData", {{"FInterID", 80}, {"FClassTypeID", 1000500}, {"FYear", 2024}, {"FPeriod", 4}});

    struct Case {
        const char* subId;
        int classTypeId;
        int billId;
        bool before;
    };

    // An equal period is not before (r5), and an id with no row counts as before (999999). The ap
    // rows compare against the payable current (2024, 2), so r3 is not before there.
    const Case cases[] = {
            {"AR", 1000005, r3, true},     {"AR", 1000005, r5, false},    {"AR", 1000014, r2312, true},
            {"AR", 1000005, 999999, true}, {"AR", 1000040, r3, false},    {"AR", 1000002, 70, false},
            {"AR", 1000500, 80, true},     {"AR", 1000501, 80, true},     {"ap", 1000016, r3, false},
            {"ap", 1000016, r2312, true},  {"AR", 1000021, 999999, true}, {"AR", 1000027, 999999, true},
    };
    for (const Case& c : cases) {
        // SubID picks the side whose current period the comparison uses.
        TestDataSource ds(fx_.Dsn(1, "chs", c.subId));
        EXPECT_EQ(IsBeforeCurrentPeriod(ds, c.classTypeId, c.billId), c.before)
                << c.subId << " " << c.classTypeId << " " << c.billId;
    }
}

TEST_P(PeriodsTest, BeforeCurrentPeriodUsesTheCalendarsPeriodsPerYear) {
    // (2023, 13) lies before (2024, 1) only when a year has 13 periods.
    AddPeriod13(2024);
    SetCurrent("AR", 2025, 1);
    // With 13 periods, the bill's (2024, 13) counts as 2024*13+13 = 26325 and the current (2025,
    // 1) as 26326, so the bill is before. With 12 periods both would be 24301, and it would not
    // be.
    const int id = static_cast<int>(fx_.InsertReturningId("t_RP_NewReceiveBill", {{"FYear", 2024}, {"FPeriod", 13}}));
    EXPECT_TRUE(IsBeforeCurrentPeriod(TestDataSource(fx_.Dsn()), 1000005, id));
}

// Each parameterized suite is instantiated once per engine and named after it.
INSTANTIATE_TEST_SUITE_P(Engines, PeriodsTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

INSTANTIATE_TEST_SUITE_P(Engines, MaxPeriod, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

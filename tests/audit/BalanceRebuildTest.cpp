/*
 * Tests the rebuild of contact balances by ReCalBal and ReCalBalEx against every engine that
 * AllEngines lists. Most tests post documents through the fixture, often damage t_RP_ContactBal,
 * run a rebuild over a period range, and compare a Snapshot of the balances with the one that
 * posting gave. Most tests loop over both variants, so the two must give the same rows, errors and
 * marks; ReCalBalEx goes through the stored procedure p_rp_ReCalBalance. The procedure registry
 * and the balance progress hook are process-wide, so tests that replace them restore the previous
 * one afterwards.
 */
#include "audit/BalanceFixture.h"
#include "audit/BalanceProgress.h"
#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "db/Procedures.h"

#include <gtest/gtest.h>

#include <thread>

namespace quenda::test {
namespace {

// Fixture run once per engine: the constructor hands GetParam() to BalanceTest, so every test
// below works on a database of that engine through fx_.
class RebuildTest : public BalanceTest, public ::testing::WithParamInterface<Engine> {
protected:
    RebuildTest() : BalanceTest(GetParam()) {}

    // An invoice of 100 in 2024/2 and a receipt of 40 in 2024/3 for the customer, posted as their audit does;
    // a purchase invoice of 70 in 2024/4 on the payable side.
    void PostSomeDocuments() {
        Post(3, SalesInvoice({.period = 2, .amountFor = 100, .amount = 100}), true, true);
        Post(7, ReceiptBill(true, {.period = 3, .amountFor = 40, .amount = 40}), true, true);
        // A second receivable partner with rows of its own in 2024/5, so partner-filtered checks
        // have another partner to leave alone.
        Post(3, SalesInvoice({.partner = kCustomer2, .period = 5, .amountFor = 10, .amount = 10}), true, true);
        Post(4, PurchaseInvoice({.partner = kSupplier, .period = 4, .amountFor = 70, .amount = 70}), true, false);
    }

    // Two kinds of damage: every row of 2024/4 (any side, any partner) gets a wrong end balance of
    // 999, and kCustomer's rows of 2024/5 are deleted, so a rebuild has to both correct values and
    // recreate missing rows.
    void Corrupt() {
        fx_.Exec("update t_RP_ContactBal set FEndBalance=999 where FYear=2024 and FPeriod=4");
        fx_.Exec("delete from t_RP_ContactBal where FYear=2024 and FPeriod=5 and FCustomer=" +
                 std::to_string(kCustomer));
    }

    // Holds only when no document keeps the 128 bit of FStatus, and every non-opening document has
    // the 1 bit set and FToBal equal to 1.
    void ExpectLedgerRestored() {
        EXPECT_EQ(fx_.Count("t_RP_Contact", "(FStatus & 128)=128"), 0);
        EXPECT_EQ(fx_.Count("t_RP_Contact", "FIsInit=0 and ((FStatus & 1)=0 or FToBal<>1)"), 0);
    }
};

// Zero counts as missing. Fields are checked in the order StartYear, StartPeriod, EndYear,
// EndPeriod, and only the first missing one is named. ReCalBalEx's source repeats the ReCalBal
// name twice, joined by CRLF.
TEST_P(RebuildTest, MissingRangeValuesFailBeforeAnythingChanges) {
    struct Case {
        const char* name;
        std::function<DictionaryPtr()> props;
        std::string description;
    };

    // The descriptions carry a leading and a trailing space and are compared exactly.
    const Case cases[] = {
            {"props", [] { return DictionaryPtr(); }, " Missing Required value: props "},
            {"StartYear", [&] { return Range(0, 1, 2024, 6); }, " Missing Required value: m_lngStartYear "},
            {"StartPeriod", [&] { return Range(2024, 0, 2024, 6); }, " Missing Required value: m_lngStartPeriod "},
            {"EndYear", [&] { return Range(2024, 1, 0, 6); }, " Missing Required value: m_lngEndYear "},
            {"EndPeriod", [&] { return Range(2024, 1, 2024, 0); }, " Missing Required value: m_lngEndPeriod "},
            {"two missing: the first is named", [&] { return Range(2024, 0, 0, 6); },
             " Missing Required value: m_lngStartPeriod "},
    };
    PostSomeDocuments();
    Corrupt();
    // Taken after the damage, so an error must leave even the corrupted rows as they were.
    Balances before = Snapshot();
    for (const Case& c : cases) {
        for (bool ex : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (ex ? " ReCalBalEx" : " ReCalBal"));
            try {
                ex ? ReCalBalEx(true, c.props()) : ReCalBal(true, c.props());
                ADD_FAILURE() << "no error";
            } catch (const ComError& e) {
                EXPECT_EQ(e.Number(), err::kMissingArgument);
                EXPECT_EQ(e.Description(), c.description);
                EXPECT_EQ(e.Source(), ex ? "Quenda.NewBalUpdate.ReCalBal\r\nQuenda.NewBalUpdate.ReCalBal"
                                         : "Quenda.NewBalUpdate.ReCalBal");
            }
            EXPECT_EQ(Snapshot(), before);
        }
    }
}

// Rebuilding both sides over 2024/1..6 must give back exactly the posted rows, with no duplicate
// keys and the ledger marks restored.
TEST_P(RebuildTest, RebuildGivesTheBalancesThatPostingGaveAndRestoresTheLedgerMarks) {
    PostSomeDocuments();
    Balances posted = Snapshot();
    ASSERT_FALSE(posted.empty());
    for (bool ex : {false, true}) {
        SCOPED_TRACE(ex ? "ReCalBalEx" : "ReCalBal");
        // Applied again in each pass because the previous pass repaired the table; the ASSERT_NE
        // confirms the damage shows.
        Corrupt();
        ASSERT_NE(Snapshot(), posted);
        for (bool receivable : {true, false})
            ex ? ReCalBalEx(receivable, Range(2024, 1, 2024, 6)) : ReCalBal(receivable, Range(2024, 1, 2024, 6));
        EXPECT_EQ(Snapshot(), posted);
        EXPECT_EQ(DuplicateKeys(), 0);
        ExpectLedgerRestored();
    }
}

// Case 1: the row before the range is 2023/12 with end 500 and year-to-date 300/100; every period
// of 2024/1..2 opens and closes at 500 with year-to-date zero, because a new year starts. Case 2:
// the row 2024/2 ends at 200; each period of 2024/3..5 carries 200 and keeps the year-to-date
// 300/100.
TEST_P(RebuildTest, CarryForwardStartsYearToDateAfreshInPeriodOne) {
    // The first period is put in 2023, so neither the 2023/12 row nor a range from 2024/1 is
    // clamped away.
    SetUse(2023, 1);

    struct Case {
        int year, period; // the row before the range
        int startYear, startPeriod, current;
        BalanceRowValues expected;
    };

    const Case cases[] = {
            {2023, 12, 2024, 1, 2, Expect(500, 0, 0, 0, 0, 500, 1)},
            {2024, 2, 2024, 3, 5, Expect(200, 0, 0, 300, 100, 200, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startPeriod);
        // Emptied per case, so only the one inserted row feeds the carry-forward.
        fx_.Exec("delete from t_RP_ContactBal");
        // The current period is the end of each case's range: 2024/1..2 and 2024/3..5.
        SetCurrent(2024, c.current);
        fx_.Insert("t_RP_ContactBal", {{"FYear", c.year},
                                       {"FPeriod", c.period},
                                       {"FRP", 1},
                                       {"FCustomer", kCustomer},
                                       {"FCurrencyID", 1},
                                       {"FAccountID", kArAccount},
                                       {"FItemClassID", 1},
                                       {"FYtdDebit", 300},
                                       {"FYtdDebitFor", 300},
                                       {"FYtdCredit", 100},
                                       {"FYtdCreditFor", 100},
                                       {"FEndBalance", c.year == 2023 ? 500 : 200},
                                       {"FEndBalanceFor", c.year == 2023 ? 500 : 200}});
        for (bool ex : {false, true}) {
            ex ? ReCalBalEx(true, Range(c.startYear, c.startPeriod, 2024, c.current))
               : ReCalBal(true, Range(c.startYear, c.startPeriod, 2024, c.current));
            for (int p = c.startPeriod; p <= c.current; ++p)
                EXPECT_EQ(Row(2024, p, 1, kCustomer), c.expected) << "period " << p << (ex ? " Ex" : "");
        }
    }
}

// The receipt of 100 and its recovery of 30 both land in 2024/6. The expected end balance is 0 +
// 30 - 100 = -70.
TEST_P(RebuildTest, BadDebtReceiptIsPostedAsReceiptAndAsRecovery) {
    int id = ReceiptBill(true, {.period = 6, .amountFor = 100, .amount = 100, .isBad = 1});
    Recovery(id, 30, 30);
    for (bool ex : {false, true}) {
        ex ? ReCalBalEx(true, Range(2024, 6, 2024, 6)) : ReCalBal(true, Range(2024, 6, 2024, 6));
        EXPECT_EQ(Row(2024, 6, 1, kCustomer), Expect(0, 30, 100, 30, 100, -70, 1)) << (ex ? "Ex" : "");
    }
}

// The first period is 2024/2, so a range of 2024/1..9 is cut to 2024/2..6. Nothing of kCustomer
// may exist outside 2..6.
TEST_P(RebuildTest, RangeIsClampedToTheFirstAndTheCurrentPeriod) {
    SetUse(2024, 2);
    // The opening row of 80 dated period 1 ends up in the first period, 2024/2.
    OpeningRow(13, true, {.period = 1, .amountFor = 80, .amount = 80}, 80, 0, true);
    Post(3, SalesInvoice({.period = 6, .amountFor = 10, .amount = 10}), true, true);
    // Balance rows outside the side's periods are none of the rebuild's business.
    for (int p : {1, 7}) {
        // kCustomer2 rows in 2024/1 and 2024/7 lie outside the clamped range and must keep their
        // end balance of 5.
        fx_.Insert("t_RP_ContactBal", {{"FYear", 2024},
                                       {"FPeriod", p},
                                       {"FRP", 1},
                                       {"FCustomer", kCustomer2},
                                       {"FCurrencyID", 1},
                                       {"FAccountID", kArAccount},
                                       {"FItemClassID", 1},
                                       {"FEndBalance", 5},
                                       {"FEndBalanceFor", 5}});
    }
    for (bool ex : {false, true}) {
        SCOPED_TRACE(ex ? "ReCalBalEx" : "ReCalBal");
        ex ? ReCalBalEx(true, Range(2024, 1, 2024, 9)) : ReCalBal(true, Range(2024, 1, 2024, 9));
        EXPECT_EQ(Row(2024, 2, 1, kCustomer), Expect(80, 0, 0, 80, 0, 80, 1));
        // The 80 carried from 2024/2 plus the invoice of 10 in period 6 gives 90.
        EXPECT_EQ(Row(2024, 6, 1, kCustomer), Expect(80, 10, 0, 90, 0, 90, 1));
        EXPECT_EQ(fx_.Count("t_RP_ContactBal",
                            "FCustomer=" + std::to_string(kCustomer) + " and FPeriod not between 2 and 6"),
                  0);
        // Exactly one opening row stays marked as posted.
        EXPECT_EQ(fx_.Count("t_RP_Contact", "FIsInit=1 and FPost=1"), 1);
        EXPECT_EQ(Row(2024, 1, 1, kCustomer2).amounts[11], Scaled(5));
        EXPECT_EQ(Row(2024, 7, 1, kCustomer2).amounts[11], Scaled(5));
        // The row of 2024/1 is carried into 2024/2 as the period before the first.
        EXPECT_EQ(Row(2024, 2, 1, kCustomer2), Expect(5, 0, 0, 0, 0, 5, 1));
    }
}

// The opening rows are posted into the first period and carried forward by their posting; the carry-forward
// of the range must not copy them into the later periods a second time.
TEST_P(RebuildTest, OpeningBalancesAreCountedOnceInTheLaterPeriods) {
    // Two opening rows are posted into the first period before the invoice, so the later periods
    // already hold them from that posting.
    OpeningRow(13, true, {.period = 1, .amountFor = 500, .amount = 500}, 500, 0, true);
    OpeningRow(15, true, {.partner = kCustomer2, .period = 1, .amountFor = 60, .amount = 60}, 60, 0, true);
    Post(11, 0, true, true);
    Post(3, SalesInvoice({.period = 3, .amountFor = 10, .amount = 10}), true, true);
    Balances posted = Snapshot();
    // 510 = the opening 500 + the invoice 10. Had the carry-forward copied the opening again, this
    // would read 1010.
    EXPECT_EQ(Row(2024, 6, 1, kCustomer), Expect(510, 0, 0, 510, 0, 510, 1));
    for (bool ex : {false, true}) {
        ex ? ReCalBalEx(true, Range(2024, 1, 2024, 6)) : ReCalBal(true, Range(2024, 1, 2024, 6));
        EXPECT_EQ(DuplicateKeys(), 0) << (ex ? "Ex" : "");
        EXPECT_EQ(Snapshot(), posted) << (ex ? "Ex" : "");
    }
}

// A rebuild of one partner from the first period deletes and rebuilds that partner's balances only; it posts
// that partner's opening rows only.
TEST_P(RebuildTest, RebuildOfOnePartnerLeavesTheOthersAlone) {
    OpeningRow(13, true, {.period = 1, .amountFor = 500, .amount = 500}, 500, 0, true);
    OpeningRow(13, true, {.partner = kCustomer2, .period = 1, .amountFor = 60, .amount = 60}, 60, 0, true);
    Post(11, 0, true, true);
    PostSomeDocuments();
    Balances posted = Snapshot();
    Corrupt();
    // kCustomer2's rows are changed too, so any rebuild that touched another partner would show as
    // a difference from others.
    fx_.Exec("update t_RP_ContactBal set FDebit=FDebit+1 where FCustomer=" + std::to_string(kCustomer2));
    // Taken after all the damage: the other partners must stay damaged exactly as they are.
    Balances others = Snapshot("FCustomer<>" + std::to_string(kCustomer));
    for (bool ex : {false, true}) {
        SCOPED_TRACE(ex ? "ReCalBalEx" : "ReCalBal");
        ex ? ReCalBalEx(true, Range(2024, 1, 2024, 6, kCustomer)) : ReCalBal(true, Range(2024, 1, 2024, 6, kCustomer));
        EXPECT_EQ(Snapshot("FCustomer<>" + std::to_string(kCustomer)), others);
        Balances mine = Snapshot("FCustomer=" + std::to_string(kCustomer));
        // Every posted kCustomer row must come back with its posted values, including the rows
        // Corrupt deleted.
        for (const auto& [key, values] : posted) {
            if (std::get<3>(key) == kCustomer) {
                EXPECT_EQ(mine[key], values);
            }
        }
        // The row count must also match, so the rebuild adds no extra rows for kCustomer.
        EXPECT_EQ(mine.size(), static_cast<size_t>(std::count_if(posted.begin(), posted.end(), [](const auto& kv) {
                      return std::get<3>(kv.first) == kCustomer;
                  })));
        // Both opening rows, one per partner, stay marked as posted.
        EXPECT_EQ(fx_.Count("t_RP_Contact", "FIsInit=1 and FPost=1"), 2);
    }
}

// Later periods open with the closing balances of the range: a range that ends before the current period
// still leaves them right.
TEST_P(RebuildTest, RangeEndingBeforeTheCurrentPeriodLeavesTheLaterPeriodsRight) {
    PostSomeDocuments();
    Post(3, SalesInvoice({.period = 6, .amountFor = 7, .amount = 7}), true, true);
    Balances posted = Snapshot();
    for (bool ex : {false, true}) {
        SCOPED_TRACE(ex ? "ReCalBalEx" : "ReCalBal");
        // Period 2 is raised by 3 for every partner and side. The rebuild of 2024/1..3 must
        // restore it, and the periods 4..6 outside the range must still equal the posted values.
        fx_.Exec(
                "update t_RP_ContactBal set FEndBalance=FEndBalance+3, FEndBalanceFor=FEndBalanceFor+3 where FPeriod=2");
        ex ? ReCalBalEx(true, Range(2024, 1, 2024, 3)) : ReCalBal(true, Range(2024, 1, 2024, 3));
        ex ? ReCalBalEx(false, Range(2024, 1, 2024, 3)) : ReCalBal(false, Range(2024, 1, 2024, 3));
        EXPECT_EQ(Snapshot(), posted);
    }
}

// A key whose stored rows hold an empty amount is rebuilt by statements, the other keys from the rows kept in
// memory; both give the balances the postings gave.
TEST_P(RebuildTest, AKeyWithAnEmptyAmountIsRebuiltLikeTheOthers) {
    PostSomeDocuments();
    // Only the 2024/2 row of kCustomer gets a NULL. It lies before the range 3..6, so it is read
    // as the carried row and never rewritten, which is why exactly one NULL remains.
    fx_.Exec("update t_RP_ContactBal set FCreditFor=NULL where FYear=2024 and FPeriod=2 and FCustomer=" +
             std::to_string(kCustomer));
    Balances posted = Snapshot();
    Corrupt();
    ASSERT_NE(Snapshot(), posted);
    ReCalBal(true, Range(2024, 3, 2024, 6));
    ReCalBal(false, Range(2024, 3, 2024, 6));
    EXPECT_EQ(Snapshot(), posted);
    EXPECT_EQ(fx_.Count("t_RP_ContactBal", "FCreditFor is null"), 1);
    EXPECT_EQ(DuplicateKeys(), 0);
}

// A rebuild must be idempotent, and ReCalBalEx after two ReCalBal runs must change nothing.
TEST_P(RebuildTest, RebuildingTwiceGivesTheSameBalances) {
    OpeningRow(13, true, {.period = 1, .amountFor = 500, .amount = 500}, 500, 100, true);
    PostSomeDocuments();
    ReCalBal(true, Range(2024, 1, 2024, 6));
    Balances once = Snapshot();
    ReCalBal(true, Range(2024, 1, 2024, 6));
    EXPECT_EQ(Snapshot(), once);
    ReCalBalEx(true, Range(2024, 1, 2024, 6));
    EXPECT_EQ(Snapshot(), once);
}

TEST_P(RebuildTest, DocumentsWithoutAPostingOfTheirOwnAreNotPosted) {
    // Kind 7 (an invoice-keyed document) has no posting; the audit does not post it either.
    fx_.Insert("t_RP_Contact", {{"FType", 7},
                                {"FRP", 1},
                                {"FYear", 2024},
                                {"FPeriod", 4},
                                {"FCustomer", kCustomer},
                                {"FItemClassID", 1},
                                {"FCurrencyID", 1},
                                {"FAmount", 30},
                                {"FAmountFor", 30},
                                {"FStatus", 1},
                                {"FInvoiceID", 77}});
    // Neither variant may create balance rows or change the row's FStatus of 1.
    for (bool ex : {false, true}) {
        ex ? ReCalBalEx(true, Range(2024, 1, 2024, 6)) : ReCalBal(true, Range(2024, 1, 2024, 6));
        EXPECT_EQ(fx_.Count("t_RP_ContactBal"), 0);
        EXPECT_EQ(fx_.Scalar("select FStatus from t_RP_Contact where FType=7"), "1");
    }
}

TEST_P(RebuildTest, ReCalBalExCallsTheProcedureWithTheRangeSideAndPartner) {
    struct Case {
        bool receivable;
        int customer;
        std::vector<std::string> arguments;
    };

    // Arguments in order: start year, start period, end year, end period, 1 for receivable or 0
    // for payable, and the partner, or "%" when the customer is 0.
    const Case cases[] = {
            {true, 0, {"2024", "1", "2024", "6", "1", "%"}},
            {false, 25, {"2024", "1", "2024", "6", "0", "25"}},
    };
    // The procedure is replaced by one that records what it is called with, for the length of the test.
    db::Procedure original = *db::Procedures::Find("p_rp_ReCalBalance");
    std::vector<std::string> recorded;
    db::Procedures::Register("p_rp_ReCalBalance", [&](db::Connection&, std::vector<db::ProcParam>& params) {
        // Cleared per call, so only the last call's parameters are compared.
        recorded.clear();
        for (const auto& p : params)
            recorded.push_back(CStr(p.value));
        return db::RecordsetPtr();
    });
    for (const Case& c : cases) {
        ReCalBalEx(c.receivable, Range(2024, 1, 2024, 6, c.customer));
        EXPECT_EQ(recorded, c.arguments);
    }
    db::Procedures::Register("p_rp_ReCalBalance", original);
}

TEST_P(RebuildTest, ReCalBalExNamesItselfAndTheProcedureWhenTheProcedureFails) {
    PostSomeDocuments();
    // With the receivable opening marked as not finished, both variants must fail with
    // kOpeningNotFinished. ReCalBal reports the failure from Post; ReCalBalEx names itself and
    // then the procedure.
    SetProfile("FFinishInitAR", "0");
    for (bool ex : {false, true}) {
        SCOPED_TRACE(ex ? "ReCalBalEx" : "ReCalBal");
        Corrupt();
        Balances corrupted = Snapshot();
        try {
            ex ? ReCalBalEx(true, Range(2024, 1, 2024, 6)) : ReCalBal(true, Range(2024, 1, 2024, 6));
            ADD_FAILURE() << "no error";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), err::kOpeningNotFinished);
            EXPECT_EQ(e.Source(),
                      ex ? "Quenda.NewBalUpdate.ReCalBal\r\np_rp_ReCalBalance" : "Quenda.NewBalUpdate.Post");
        }
        // Nothing of the failed rebuild stays.
        EXPECT_EQ(Snapshot(), corrupted);
        // The failed rebuild must also leave no document with the 128 bit set and no non-opening
        // document without the 1 bit.
        EXPECT_EQ(fx_.Count("t_RP_Contact", "(FStatus & 128)=128 or (FIsInit=0 and (FStatus & 1)=0)"), 0);
    }
}

TEST_P(RebuildTest, WithoutACurrentPeriodNothingIsRebuilt) {
    // A current period of 0 makes both variants fail with kParametersNotSet. The description is
    // compared byte for byte.
    SetProfile("FARCurPeriod", "0");
    for (bool ex : {false, true}) {
        try {
            ex ? ReCalBalEx(true, Range(2024, 1, 2024, 6)) : ReCalBal(true, Range(2024, 1, 2024, 6));
            ADD_FAILURE() << "no error";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), err::kParametersNotSet);
            EXPECT_EQ(e.Description(), "系统参数还未设置");
        }
    }
}

TEST_P(RebuildTest, ProgressIsReportedAndTheOperationLogTimesTheRebuild) {
    PostSomeDocuments();
    DbFixture logDb;
    std::vector<std::string> stages;
    int64_t lastDone = -1, lastTotal = -1;
    // Only events of the ReCalBal operation count. Each stage is recorded once, where it first
    // differs from the previous one, and the post stage's last done and total are kept.
    auto previous = SetBalanceProgressHook([&](const BalanceProgress& p) {
        if (p.operation != "Quenda.NewBalUpdate.ReCalBal")
            return;
        if (stages.empty() || stages.back() != p.stage)
            stages.emplace_back(p.stage);
        if (p.stage == "post") {
            lastDone = p.done;
            lastTotal = p.total;
        }
    });
    // The log writer is per thread and given up for good where it was once found switched off, so the rebuild
    // runs on a thread of its own.
    std::thread worker([&] {
        // The log database is set on the worker thread itself and cleared there before it ends.
        host::Args set{Variant("Provider=SQLite;Data Source=" + logDb.Path())};
        host::CreateObject("OpLog.Log")->Call("SetLogDatabase", set);
        ReCalBal(true, Range(2024, 1, 2024, 6));
        try {
            // Start period 0 makes this call fail at the argument check. Since the expected stage
            // list holds only one run, the failing call reports no stage, yet it leaves an open
            // log entry.
            ReCalBalEx(true, Range(2024, 0, 2024, 6));
        } catch (const ComError&) {
        }
        host::Args clear{Variant()};
        host::CreateObject("OpLog.Log")->Call("SetLogDatabase", clear);
    });
    worker.join();
    // Restored after join, so the hook's captured locals are no longer used once the test returns.
    SetBalanceProgressHook(previous);

    EXPECT_EQ(stages, (std::vector<std::string>{"start", "delete", "carry", "opening", "post", "finish"}));
    // 3 = the receivable documents of PostSomeDocuments (the invoice of 100, the receipt of 40 and
    // kCustomer2's invoice of 10). The purchase invoice is on the payable side.
    EXPECT_EQ(lastTotal, 3);
    EXPECT_EQ(lastDone, 3);
    EXPECT_EQ(
            logDb.Count("zs_OpLog", "FOperation='Quenda.NewBalUpdate.ReCalBal' and FStatus=0 and FEndTime is not null"),
            1);
    // ReCalBalEx leaves its entry open when it fails.
    EXPECT_EQ(logDb.Count("zs_OpLog", "FOperation='Quenda.NewBalUpdate.ReCalBal' and FEndTime is null"), 1);
}

TEST_P(RebuildTest, AThrowingProgressHookDoesNotDisturbTheRebuild) {
    PostSomeDocuments();
    Balances posted = Snapshot();
    Corrupt();
    // Every progress report throws. Both variants must still finish and repair their side, as the
    // final snapshot shows.
    auto previous = SetBalanceProgressHook([](const BalanceProgress&) { throw std::runtime_error("display gone"); });
    ReCalBal(true, Range(2024, 1, 2024, 6));
    ReCalBalEx(false, Range(2024, 1, 2024, 6));
    SetBalanceProgressHook(previous);
    EXPECT_EQ(Snapshot(), posted);
}

// One instance per engine, each named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, RebuildTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

} // namespace
} // namespace quenda::test

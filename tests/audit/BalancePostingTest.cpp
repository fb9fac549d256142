/*
 * Checks how NewBalUpdate's Post method moves t_RP_ContactBal, on every database engine. Each test
 * starts from the fixture's defaults of current period 2024/6 and first period 2024/1. It creates
 * documents through the fixture, posts or un-posts them by kind and id, and compares rows with
 * Expect, Snapshot or raw counts. The kinds used are 3 and 4 for invoices, 6 for other bills, 7
 * for receipts, 8, 9 and 101 for ledger rows, 100 for recoveries, 102 for exchange adjustments and
 * 11 for opening rows.
 */
#include "audit/BalanceFixture.h"
#include "core/ComError.h"
#include "core/ErrorNumbers.h"

#include <gtest/gtest.h>

namespace quenda::test {
namespace {

// The engine parameter is passed to the base so the fixture opens that database before each test.
class PostTest : public BalanceTest, public ::testing::WithParamInterface<Engine> {
protected:
    PostTest() : BalanceTest(GetParam()) {}
};

// Period 6 is the current period, so there are no later periods to carry into and exactly one row
// exists. The second invoice adds to the same row: 100 + 20 = 120.
TEST_P(PostTest, InvoiceOfTheCurrentPeriodMovesThatPeriodOnly) {
    int first = SalesInvoice({.period = 6, .amountFor = 100, .amount = 100});
    Post(3, first, true, true);
    EXPECT_EQ(Row(2024, 6, 1, kCustomer), Expect(0, 100, 0, 100, 0, 100, 1));
    EXPECT_EQ(Snapshot().size(), 1u);

    int second = SalesInvoice({.period = 6, .amountFor = 20, .amount = 20});
    Post(3, second, true, true);
    EXPECT_EQ(Row(2024, 6, 1, kCustomer), Expect(0, 120, 0, 120, 0, 120, 1));
}

// Run once with all-zero rows for periods 3 to 6 already present (invisible to Snapshot) and once
// with none. Both runs must end with the same four rows and no duplicate keys, showing that
// existing rows are updated rather than added to.
TEST_P(PostTest, EarlierPeriodCarriesIntoLaterPeriodsWhetherTheirRowsExistOrNot) {
    for (bool rowsExist : {true, false}) {
        SCOPED_TRACE(rowsExist ? "rows exist" : "no rows");
        fx_.Exec("delete from t_RP_ContactBal");
        if (rowsExist) {
            for (int p : {3, 4, 5, 6})
                fx_.Insert("t_RP_ContactBal", {{"FYear", 2024},
                                               {"FPeriod", p},
                                               {"FRP", 1},
                                               {"FCustomer", kCustomer},
                                               {"FCurrencyID", 1},
                                               {"FAccountID", kArAccount},
                                               {"FItemClassID", 1}});
        }
        int id = SalesInvoice({.period = 3, .amountFor = 50, .amount = 50});
        Post(3, id, true, true);
        // The later periods get the amount as opening and year-to-date but no movement of their
        // own.
        EXPECT_EQ(Row(2024, 3, 1, kCustomer), Expect(0, 50, 0, 50, 0, 50, 1));
        for (int p : {4, 5, 6})
            EXPECT_EQ(Row(2024, p, 1, kCustomer), Expect(50, 0, 0, 50, 0, 50, 1)) << "period " << p;
        EXPECT_EQ(fx_.Count("t_RP_ContactBal"), 4);
        EXPECT_EQ(DuplicateKeys(), 0);
    }
}

// After un-posting, the four rows remain but are all zero, so Snapshot is empty while Count still
// sees them.
TEST_P(PostTest, UnpostingRestoresTheBalancesAndNeverInserts) {
    int id = SalesInvoice({.period = 3, .amountFor = 50, .amount = 50});
    Post(3, id, true, true);
    Post(3, id, false, true);
    EXPECT_TRUE(Snapshot().empty());
    EXPECT_EQ(fx_.Count("t_RP_ContactBal"), 4);

    // With the table emptied, un-posting must not create negative rows.
    fx_.Exec("delete from t_RP_ContactBal");
    Post(3, id, false, true);
    EXPECT_EQ(fx_.Count("t_RP_ContactBal"), 0);
}

// The first period is 2023/1 and the current period 2024/2, so posting into 2023/11 crosses a year
// end. The year-to-date columns restart at 2024/1 while the balance carries on.
TEST_P(PostTest, YearEndCarriesBalancesButNotYearToDateIntoTheNextYear) {
    SetCurrent(2024, 2);
    SetUse(2023, 1);
    int late = SalesInvoice({.year = 2023, .period = 11, .amountFor = 50, .amount = 50});
    Post(3, late, true, true);
    EXPECT_EQ(Row(2023, 11, 1, kCustomer), Expect(0, 50, 0, 50, 0, 50, 1));
    EXPECT_EQ(Row(2023, 12, 1, kCustomer), Expect(50, 0, 0, 50, 0, 50, 1));
    EXPECT_EQ(Row(2024, 1, 1, kCustomer), Expect(50, 0, 0, 0, 0, 50, 1));
    EXPECT_EQ(Row(2024, 2, 1, kCustomer), Expect(50, 0, 0, 0, 0, 50, 1));

    // Into an existing row: the later periods of its year and the later years follow.
    int december = SalesInvoice({.year = 2023, .period = 12, .amountFor = 30, .amount = 30});
    Post(3, december, true, true);
    // Opening 50 plus debit 30 gives a year-to-date debit and closing balance of 80 for 2023/12.
    EXPECT_EQ(Row(2023, 12, 1, kCustomer), Expect(50, 30, 0, 80, 0, 80, 1));
    EXPECT_EQ(Row(2024, 1, 1, kCustomer), Expect(80, 0, 0, 0, 0, 80, 1));
    EXPECT_EQ(Row(2024, 2, 1, kCustomer), Expect(80, 0, 0, 0, 0, 80, 1));
}

TEST_P(PostTest, ReceiptsAreCreditsAndRefundsReduceTheCredit) {
    struct Case {
        int pre;
        double credit, end;
    };

    // With pre 0 the receipt credits 100 and closes at -100. With pre -1 the same bill credits
    // -100 and closes at +100.
    for (const Case& c : {Case{0, 100, -100}, Case{-1, -100, 100}}) {
        SCOPED_TRACE(c.pre);
        fx_.Exec("delete from t_RP_ContactBal");
        int id = ReceiptBill(true, {.period = 6, .amountFor = 100, .amount = 100, .pre = c.pre});
        Post(7, id, true, true);
        EXPECT_EQ(Row(2024, 6, 1, kCustomer), Expect(0, 0, c.credit, 0, c.credit, c.end, 1));
    }
}

// The fixture's own settlement entry sits on the payable default account. A second entry on
// account 1123 produces its own balance row crediting 40, carrying the supplier's item class 8.
TEST_P(PostTest, ReceiptEntriesArePostedPerAccount) {
    int id = ReceiptBill(false, {.partner = kSupplier, .period = 6, .amountFor = 100, .amount = 100});
    fx_.Insert("t_rp_ARBillOfSH", {{"FBillID", id},
                                   {"FIndex", 2},
                                   {"FSettleAmountFor", 40},
                                   {"FSettleAmount", 40},
                                   {"FDiscountFor", 0},
                                   {"FDiscount", 0},
                                   {"FAccountID", 1123}});
    Post(7, id, true, false);
    EXPECT_EQ(Row(2024, 6, 0, kSupplier), Expect(0, 0, 100, 0, 100, -100, 8));
    EXPECT_EQ(Row(2024, 6, 0, kSupplier, 1, 1123), Expect(0, 0, 40, 0, 40, -40, 8));
}

TEST_P(PostTest, ForeignCurrencyKeepsBothAmounts) {
    // An amount of 10 in currency 2 against 70 local means a rate of 7. The row is looked up under
    // currency 2.
    int id = PurchaseInvoice({.partner = kSupplier, .period = 6, .amountFor = 10, .amount = 70, .currency = 2});
    Post(4, id, true, false);
    BalanceRowValues v = Row(2024, 6, 0, kSupplier, 2);
    // Indices 2 and 3 are the debit pair; 10 and 11 are the closing pair.
    EXPECT_EQ(v.amounts[2], Scaled(10)); // FDebitFor
    EXPECT_EQ(v.amounts[3], Scaled(70)); // FDebit
    EXPECT_EQ(v.amounts[10], Scaled(10));
    EXPECT_EQ(v.amounts[11], Scaled(70));
}

// The table is not cleared between cases, so each case also checks that none of the earlier ones
// left a row behind.
TEST_P(PostTest, SettledOnIssueAndLaterDocumentsLeaveTheBalancesAlone) {
    struct Case {
        const char* name;
        int kind;
        bool receivable;
        std::function<int()> make;
    };

    const Case cases[] = {
            {"sale style 100", 3, true, [&] { return SalesInvoice({.period = 6, .style = 100}); }},
            {"sale style 20298", 3, true, [&] { return SalesInvoice({.period = 6, .style = 20298}); }},
            {"purchase style 251", 4, false,
             [&] { return PurchaseInvoice({.partner = kSupplier, .period = 6, .style = 251}); }},
            {"cancelled purchase invoice", 4, false,
             [&] { return PurchaseInvoice({.partner = kSupplier, .period = 6, .status = 17}); }},
            {"other bill of an expense invoice settled on issue", 6, true,
             [&] {
                 // Links the other bill to an icexpenses row 900 whose FSaleStyle is 100, the same
                 // style as the first case.
                 int id = OtherBill(true, {.period = 6});
                 fx_.Insert("icexpenses", {{"FInterID", 900}, {"FSaleStyle", 100}});
                 fx_.Exec("update t_RP_ARPBill set FSource=4, FSourceID=900 where FBillID=" + std::to_string(id));
                 return id;
             }},
            {"invoice after the current period", 3, true, [&] { return SalesInvoice({.period = 7}); }},
            {"other bill of the next year", 6, true, [&] { return OtherBill(true, {.year = 2025, .period = 1}); }},
    };
    // The document is created inside the Post call by c.make(), so each case's bill exists only
    // when it is posted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Post(c.kind, c.make(), true, c.receivable);
        EXPECT_EQ(fx_.Count("t_RP_ContactBal"), 0);
    }
}

// Each case sets profile keys, posts an other bill, and either expects exactly one balance row
// (number 0) or the given error number, source and description with no balance row.
TEST_P(PostTest, GuardsRaiseBeforeAnyBalanceChanges) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> profile;
        int account;
        bool includeAll;
        int32_t number; // 0: posts
        std::string description;
    };

    const Case cases[] = {
            {"opening not finished",
             {{"FFinishInitAR", "0"}},
             0,
             false,
             err::kOpeningNotFinished,
             "系统还未结束初始化"},
            {"no current year", {{"FARCurYear", "0"}}, 0, false, err::kParametersNotSet, "系统参数还未设置"},
            {"no account",
             {{"FCheckAccount", "1"}},
             0,
             false,
             err::kBusinessRule,
             "启用对账与调汇后，必须录入往来科目，审核不成功！"},
            {"account outside the module",
             {{"FCheckAccount", "1"}},
             1002,
             false,
             err::kBusinessRule,
             "启用对账与调汇后，单据上的往来科目(1002 - 银行存款)必须受控于应收应付系统!"},
            {"controlled account", {{"FCheckAccount", "1"}}, 1122, false, 0, ""},
            {"rebuild skips the account check", {{"FCheckAccount", "1"}}, 1002, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx_.Exec("delete from t_RP_ContactBal");
        for (const auto& [key, value] : c.profile)
            SetProfile(key, value);
        int id = OtherBill(true, {.period = 6, .account = c.account});
        // An other bill without an account keeps 0: the fixture's default is only for the contact row.
        fx_.Exec("update t_RP_ARPBill set FAccountID=" + std::to_string(c.account) +
                 " where FBillID=" + std::to_string(id));
        // Cases with number 0 must post. The last one combines account 1002, which is refused in
        // the case above it, with includeAll true.
        if (c.number == 0) {
            Post(6, id, true, true, c.includeAll);
            EXPECT_EQ(fx_.Count("t_RP_ContactBal"), 1);
        } else {
            try {
                Post(6, id, true, true, c.includeAll);
                ADD_FAILURE() << "no error";
            } catch (const ComError& e) {
                EXPECT_EQ(e.Number(), c.number);
                EXPECT_EQ(e.Source(), "Quenda.NewBalUpdate.Post");
                EXPECT_EQ(e.Description(), c.description);
            }
            EXPECT_EQ(fx_.Count("t_RP_ContactBal"), 0);
        }
        // Restores the keys changed by the case: FCheckAccount to 0, FARCurYear to 2024, and any
        // other key, here FFinishInitAR, to 1.
        for (const auto& [key, value] : c.profile)
            SetProfile(key, key == "FCheckAccount" ? "0" : key == "FARCurYear" ? "2024" : "1");
    }
}

// Kind 5 is not among the kinds Post accepts, so it raises an invalid-argument error.
TEST_P(PostTest, UnknownKindIsRefused) {
    try {
        Post(5, 1, true, true);
        ADD_FAILURE() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kInvalidArgument);
        EXPECT_EQ(e.Source(), "Quenda.NewBalUpdate.Post");
    }
}

// Covers both sides and both directions. With an account, a receivable adjustment with dc 1 debits
// and a payable one credits. With account 0, receivable dc -1 and payable dc 1 both debit 30.
TEST_P(PostTest, ExchangeAdjustmentMovesLocalCurrencyOnlyByItsSideAndDirection) {
    struct Case {
        bool receivable;
        int account;
        int dc;
        double debit, credit;
    };

    const Case cases[] = {
            {true, kArAccount, 1, 30, 0},   {true, kArAccount, -1, 0, 30}, {false, kApAccount, 1, 0, 30},
            {false, kApAccount, -1, 30, 0}, {true, 0, -1, 30, 0},          {false, 0, 1, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.receivable << " account " << c.account << " dc " << c.dc);
        fx_.Exec("delete from t_RP_ContactBal");
        int partner = c.receivable ? kCustomer : kSupplier;
        // Row later looks up the balance under c.account as given, including 0, because Adjustment
        // applies no default account.
        int id = Adjustment(c.receivable, {.partner = partner, .period = 6, .amount = 30, .account = c.account}, c.dc);
        // The other side's adjustment of the same id posts nothing.
        Post(102, id, true, !c.receivable);
        EXPECT_EQ(fx_.Count("t_RP_ContactBal"), 0);
        Post(102, id, true, c.receivable);
        BalanceRowValues v = Row(2024, 6, c.receivable ? 1 : 0, partner, 1, c.account);
        double end = c.debit - c.credit;
        // Only the local columns move; every bill-currency column stays 0. The closing balance is
        // debit minus credit, for example 0 - 30 = -30.
        EXPECT_EQ(v, (BalanceRowValues{{0, 0, 0, Scaled(c.debit), 0, Scaled(c.credit), 0, Scaled(c.debit), 0,
                                        Scaled(c.credit), 0, Scaled(end)},
                                       c.receivable ? 1 : 8}));
    }
}

// Kinds 8 and 101 post 40 as a debit of -40, and kind 9 as a credit of 40. Posting twice must
// count only once because the first post sets FPost to 1; un-posting resets it to 0 and empties
// the balances.
TEST_P(PostTest, LedgerRowsOfKinds8And101AreNegatedDebitsAnd9IsACreditAndEachPostsOnce) {
    struct Case {
        int type;
        bool receivable;
        double debit, credit;
    };

    for (const Case& c : {Case{8, true, -40, 0}, Case{101, false, -40, 0}, Case{9, false, 0, 40}}) {
        SCOPED_TRACE(c.type);
        fx_.Exec("delete from t_RP_ContactBal");
        int partner = c.receivable ? kCustomer : kSupplier;
        int fid = LedgerRow(c.type, c.receivable, {.partner = partner, .period = 6, .amountFor = 40, .amount = 40});
        Post(c.type, fid, true, c.receivable);
        Post(c.type, fid, true, c.receivable); // marked posted: not read again
        EXPECT_EQ(fx_.Scalar("select FPost from t_RP_Contact where FID=" + std::to_string(fid)), "1");
        int side = c.receivable ? 1 : 0;
        EXPECT_EQ(Row(2024, 6, side, partner),
                  Expect(0, c.debit, c.credit, c.debit, c.credit, c.debit - c.credit, c.receivable ? 1 : 8));
        Post(c.type, fid, false, c.receivable);
        EXPECT_EQ(fx_.Scalar("select FPost from t_RP_Contact where FID=" + std::to_string(fid)), "0");
        EXPECT_TRUE(Snapshot().empty());
    }
}

// Only the FType 0 recoveries are summed: 30 + 12.5 = 42.5. The FType 1 row of 99 is left out.
TEST_P(PostTest, BadDebtRecoverySumsTheRecoveriesOfTheReceipt) {
    int id = ReceiptBill(true, {.period = 6, .amountFor = 100, .amount = 100, .isBad = 1});
    Recovery(id, 30, 30);
    Recovery(id, 12.5, 12.5);
    fx_.Insert("t_RP_NewBadDebt", {{"FType", 1}, {"FReContactID", id}, {"FAmountFor", 99}, {"FAmount", 99}});
    Post(100, id, true, true);
    EXPECT_EQ(Row(2024, 6, 1, kCustomer), Expect(0, 42.5, 0, 42.5, 0, 42.5, 1));
}

TEST_P(PostTest, OpeningRowsGoIntoTheFirstPeriodWithTheirYearToDateAndCarryForward) {
    // The first period becomes 2024/5, so opening rows dated period 4 land in period 5.
    SetUse(2024, 5);
    // Invoice: 700 open, 1000 raised this year, 300 received. Advance receipt: 200 open, raised last year.
    OpeningRow(13, true, {.period = 4, .amountFor = 700, .amount = 700}, 1000, 300, true);
    OpeningRow(15, true, {.period = 4, .amountFor = 200, .amount = 200}, 200, 0, false);
    OpeningRow(13, true, {.partner = kCustomer2, .period = 4, .amountFor = 80, .amount = 80}, 80, 0, true);
    Post(11, 0, true, true);
    // Begin 500 is the 700 invoice less the 200 advance receipt. Year to date shows 1000 debit and
    // 300 credit from the this-year row only, since the advance receipt was raised last year.
    EXPECT_EQ(Row(2024, 5, 1, kCustomer), Expect(500, 0, 0, 1000, 300, 500, 1));
    EXPECT_EQ(Row(2024, 6, 1, kCustomer), Expect(500, 0, 0, 1000, 300, 500, 1));
    EXPECT_EQ(Row(2024, 5, 1, kCustomer2), Expect(80, 0, 0, 80, 0, 80, 1));
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FIsInit=1 and FPost=1"), 3);
    EXPECT_EQ(DuplicateKeys(), 0);

    // Posted rows are not read again.
    Post(11, 0, true, true);
    EXPECT_EQ(Row(2024, 6, 1, kCustomer), Expect(500, 0, 0, 1000, 300, 500, 1));
}

TEST_P(PostTest, OpeningRowsOfOnePartner) {
    OpeningRow(13, true, {.period = 1, .amountFor = 70, .amount = 70}, 70, 0, true);
    OpeningRow(13, true, {.partner = kCustomer2, .period = 1, .amountFor = 80, .amount = 80}, 80, 0, true);
    // With the id set to a partner, only that partner's opening row is posted. kCustomer's row
    // stays unposted and has no balance.
    Post(11, kCustomer2, true, true);
    EXPECT_EQ(fx_.Count("t_RP_ContactBal", "FCustomer=" + std::to_string(kCustomer)), 0);
    EXPECT_EQ(Row(2024, 1, 1, kCustomer2), Expect(80, 0, 0, 80, 0, 80, 1));
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FIsInit=1 and FPost=0"), 1);
}

// Names each instance after its engine so failures show which database they ran on.
INSTANTIATE_TEST_SUITE_P(Engines, PostTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

} // namespace
} // namespace quenda::test

// Bills saved through the multi-bill framework's hooks: the order lines and contract lines they settle
// follow every save, edit and removal exactly; refusals leave every total as it was.
#include "bills/SourceAmounts.h"
#include "bills/WriteBackFixture.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "host/Registry.h"
#include "ledger/LedgerTest.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace quenda {
namespace {

using test::SettleLine;

// Every test runs once per engine. A ComError thrown from Save is the hooks' refusal of that save.
class SaveHooksTest : public ::testing::TestWithParam<test::Engine>, protected test::WriteBackFixture {
protected:
    SaveHooksTest() : WriteBackFixture(GetParam()) {}
};

TEST_P(SaveHooksTest, ReceiptSettlingAnOrderLineRaisesItAndItsEditAndRemovalTakeExactlyThatBack) {
    std::vector<SettleLine> lines{{0, 1, 700, 1, 300}, {0, 2, 700, 2, 120}};
    auto bill = ReceiptBill(1000005, 10, true, lines);
    Save(bill, 1000005, 10, true, lines);
    EXPECT_EQ(OrderReceived(700, 1), 300);
    EXPECT_EQ(OrderReceived(700, 2), 120);
    // One contact row of type 5 is written for the whole bill, not one per line.
    EXPECT_EQ(fx.Count("t_RP_Contact", "FType=5 and FBillID=10"), 1);

    // Entry ids are assigned on save. The second is taken as first+1, which relies on the rows of
    // one save getting consecutive ids.
    const int32_t first = std::stoi(fx.Scalar("select min(FEntryID) from t_rp_ARBillOfSH where FBillID=10"));
    const int32_t second = first + 1;
    // Edit: the first line goes from 300 to 200, the second is deleted.
    std::vector<SettleLine> edited{{first, 1, 700, 1, 200, 0, 1000000, 300}};
    auto edit = ReceiptBill(1000005, 10, false, edited);
    edit.Deleted(3, {second});
    Save(edit, 1000005, 10, false, edited, {second});
    EXPECT_EQ(OrderReceived(700, 1), 200);
    EXPECT_EQ(OrderReceived(700, 2), 0);

    // Removal of the bill's last line.
    auto removal = ReceiptBill(1000005, 10, false, {});
    removal.Deleted(3, {first});
    Save(removal, 1000005, 10, false, {}, {first});
    EXPECT_EQ(OrderReceived(700, 1), 0);
}

TEST_P(SaveHooksTest, OverPaidPurchaseOrderIsRefusedWithEveryTotalAsItWas) {
    // Purchase order 800 starts with 900 already received, so the 300 below is refused by
    // AfterSave.
    fx.Exec("update POOrderEntry set FReceiveAmountFor_Commit=900, FReceiveAmount_Commit=900");
    std::vector<SettleLine> lines{{0, 1, 800, 1, 300, 0, 1000003}};
    auto bill = ReceiptBill(1000016, 20, true, lines, 21);
    try {
        Save(bill, 1000016, 20, true, lines);
        FAIL() << "no refusal";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), 5);
        EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate:AfterSave");
        EXPECT_EQ(e.Description(), "采购订单PO-800第1行执行金额不允许超过订单的价税合计!");
    }
    // After the refusal the order is still at 900, and neither the receipt head nor a contact row
    // is stored.
    EXPECT_EQ(OrderReceived(800, 1, "POOrderEntry"), 900);
    EXPECT_EQ(fx.Count("t_RP_NewReceiveBill"), 0);
    EXPECT_EQ(fx.Count("t_RP_Contact"), 0);
}

TEST_P(SaveHooksTest, AdvanceReceiptTakesFromOrderAndContractAndIsStoredPositive) {
    fx.Exec("update SEOrderEntry set FReceiveAmountFor_Commit=500 where FEntryID=1");
    fx.Exec("update t_RPContractEntry set FReceiveAmountFor=500");
    std::vector<SettleLine> lines{{0, 1, 700, 1, 200, 501}};
    auto bill = ReceiptBill(1000015, 30, true, lines);
    Save(bill, 1000015, 30, true, lines);
    EXPECT_EQ(OrderReceived(700, 1), 300);
    EXPECT_EQ(ContractReceived(), 300);
    // The stored row keeps 200 as a positive number in both its settle and entry amount columns.
    EXPECT_EQ(fx.Count("t_rp_ARBillOfSH", "FBillID=30 and FSettleAmountFor=200 and FAmountFor_Entry=200"), 1);
    EXPECT_EQ(fx.Count("t_RP_Contact", "FType=5 and FBillID=30"), 1);

    // Saved again unchanged: taken back in full, written again in full.
    const int32_t entry = std::stoi(fx.Scalar("select FEntryID from t_rp_ARBillOfSH where FBillID=30"));
    // This line has no old amount, so the hook takes back 200 and writes 200 again, and both
    // totals stay at 300.
    std::vector<SettleLine> again{{entry, 1, 700, 1, 200, 501}};
    auto edit = ReceiptBill(1000015, 30, false, again);
    Save(edit, 1000015, 30, false, again);
    EXPECT_EQ(OrderReceived(700, 1), 300);
    EXPECT_EQ(ContractReceived(), 300);
}

TEST_P(SaveHooksTest, ReceiptEditMovesTheContractLineByTheDifference) {
    std::vector<SettleLine> lines{{0, 1, 0, 0, 300, 501}, {0, 2, 0, 0, 100, 501}};
    auto bill = ReceiptBill(1000005, 40, true, lines);
    Save(bill, 1000005, 40, true, lines);
    EXPECT_EQ(ContractReceived(), 400);

    const int32_t first = std::stoi(fx.Scalar("select min(FEntryID) from t_rp_ARBillOfSH where FBillID=40"));
    // First line 300 -> 250, second unchanged, one line added.
    std::vector<SettleLine> edited{
            {first, 1, 0, 0, 250, 501, 1000000, 300}, {first + 1, 2, 0, 0, 100, 501}, {0, 3, 0, 0, 30, 501}};
    // The first line moves by 250-300 = -50. The unchanged second line is taken back and rewritten
    // (0), and the new line adds 30, so 400 becomes 380.
    auto edit = ReceiptBill(1000005, 40, false, edited);
    Save(edit, 1000005, 40, false, edited);
    EXPECT_EQ(ContractReceived(), 380);
    // The row the framework added got its stored id in the structures.
    EXPECT_GT(CLng(edit.CellValue(3, 3, "FEntryID3")), first + 1);
}

TEST_P(SaveHooksTest, AfterSaveWithoutNewOrFidIsRefused) {
    // Each required key is removed from the bill data in turn. AfterSave must refuse with that
    // key's name appended to a fixed message.
    for (const char* key : {"New", "FID"}) {
        SCOPED_TRACE(key);
        auto bill = ReceiptBill(1000005, 10, true, {});
        bill.Data()->Remove(key);
        auto args = bill.HookArgs(fx.Dsn());
        try {
            host::CreateObject("Quenda.NewBillUpdate")->Call("AfterSave", args);
            FAIL() << "no refusal";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), err::kBusinessRule);
            EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate:AfterSave");
            EXPECT_EQ(e.Description(), std::string("缺少参数") + key);
        }
    }
}

// ---- Contract commits of advance bills, per mode ----

TEST_P(SaveHooksTest, AdvanceContractCommitsFollowTheMode) {
    fx.Insert("t_RP_NewReceiveBill", {{"FBillID", 50}, {"FClassTypeID", 1000015}, {"FSubSystemID", 0}});
    fx.Insert("t_rp_ARBillOfSH", {{"FBillID", 50},
                                  {"FIndex", 1},
                                  {"FContractEntryID", 501},
                                  {"FClassID_SRC", 1000000},
                                  {"FAmountFor_Entry", 300}});
    // The data source over the fixture's DSN is what WriteContractCommit reads and writes through.
    test::TestDataSource ds(fx.Dsn());

    struct Case {
        bills::CommitMode mode;
        double start;
        double expected; // -1: refused
    };

    // Worked cases, each with the row's 300: kNothing leaves 100, kAddUnlimited takes 900 to 1200,
    // kAddLimited takes 100 to 400 but refuses from 900, and kSubtractLimited takes 400 to 100.
    const Case cases[] = {{bills::CommitMode::kNothing, 100, 100},
                          {bills::CommitMode::kAddUnlimited, 900, 1200},
                          {bills::CommitMode::kAddLimited, 100, 400},
                          {bills::CommitMode::kAddLimited, 900, -1},
                          {bills::CommitMode::kSubtractLimited, 400, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The start value is rewritten before every case, so each one is independent of the one
        // before, including the refused one.
        fx.Exec("update t_RPContractEntry set FReceiveAmountFor=" + Num(c.start));
        auto commit = NewDictionary();
        commit->Let("FLanguageID", "chs");
        commit->Let("FDestclassTypeid", 1000015);
        commit->Let("FInterID", 50);
        commit->Let("FSQLWhere", "");
        // Every case uses the same commit dictionary with FOperate "-"; only the mode differs, and
        // the result follows the mode.
        commit->Let("FOperate", "-");
        if (c.expected < 0) {
            // The refused case skips the total check, since nothing was committed to compare.
            EXPECT_THROW(bills::WriteContractCommit(ds, *commit, {}, {}, {}, {}, c.mode), ComError);
            continue;
        }
        bills::WriteContractCommit(ds, *commit, {}, {}, {}, {}, c.mode);
        EXPECT_EQ(ContractReceived(), c.expected);
    }
}

// ---- Invoices: contract lines follow each entry row ----

class InvoiceHooksTest : public SaveHooksTest {
protected:
    void SetUp() override {
        fx.Insert("ICSale", {{"FInterID", 70},
                             {"FBillNO", "XS-70"},
                             {"FClassTypeID", 1000000},
                             {"FTranType", 86},
                             {"FCustID", 11},
                             {"FCurrencyID", 1},
                             {"FExchangerate", 1},
                             {"FDate", "2026-12-05"},
                             {"FSubSystemID", 1}});
        fx.Insert("ICSaleEntry", {{"FInterID", 70},
                                  {"FEntryID", 1},
                                  {"FUnitID", 90},
                                  {"FAuxQty", 1},
                                  {"FQty", 12},
                                  {"FAmount", 100},
                                  {"FStdAmount", 100},
                                  {"FClassID_SRC", -81},
                                  {"FContractEntryID", 501}});
    }

    // Invoice builds the hooks' view of invoice 70. It has one row that moves the contract line
    // and a second row with source class 1000019 and 999s, which must move nothing.
    test::MultiBill
    Invoice(bool isNew, double qty, double amount, std::optional<double> oldQty, std::optional<double> oldAmount) {
        test::MultiBill bill(1000000, 70, isNew);
        bill.Head("FinterID", 70).Head("FDate", "2026-12-05").Head("FFincDate", "2026-12-05").Head("FBillNo", "XS-70");
        bill.Head("FCustID", 11).Head("FCurrencyID", 1).Head("FExchangerate", 1).Head("FSubSystemID", 1);
        // An old value is attached as the cell's previous value only when editing and when one is
        // given. For an edit without one, that cell moves nothing.
        auto cell = [&](int row, const char* key, double now, std::optional<double> old) {
            if (old && !isNew)
                bill.Cell(3, row, key, now, Variant(*old));
            else
                bill.Cell(3, row, key, now);
        };
        int r = bill.AddRow(3);
        // The entry id is 0 for a new invoice and the stored id 1 for an edit.
        bill.Cell(3, r, "FEntryID3", isNew ? 0 : 1).Cell(3, r, "FClassID_SRC", -81).Cell(3, r, "FContractEntryID", 501);
        cell(r, "FQty", qty, oldQty);
        cell(r, "FAmount3", amount, oldAmount);
        cell(r, "FStdAmount", amount, oldAmount);
        // A row taken straight from the contract moves nothing here.
        int skipped = bill.AddRow(3);
        bill.Cell(3, skipped, "FEntryID3", 2).Cell(3, skipped, "FClassID_SRC", 1000019);
        bill.Cell(3, skipped, "FContractEntryID", 501).Cell(3, skipped, "FQty", 999).Cell(3, skipped, "FAmount3", 999);
        return bill;
    }

    // After runs only AfterSave, on a fresh hook object each time.
    void After(test::MultiBill& bill) {
        auto args = bill.HookArgs(fx.Dsn());
        host::CreateObject("Quenda.NewBillUpdate")->Call("AfterSave", args);
    }

    std::string Totals() {
        return fx.Cells("select FInvoiceAmtFor_Relative, FInvoiceAmt_Relative, "
                       "FInvoiceQty_Relative_Base, FInvoiceQty_Relative from t_RPContractEntry where "
                       "FEntryID=501");
    }
};

TEST_P(InvoiceHooksTest, NewInvoiceAddsItsRowsInFullAndAnEditMovesByNewLessOld) {
    // With FAuxQty 2 the entry's base values come out as 2*12 = 24, 120/12 = 10 and 132/12 = 11.
    fx.Exec("update ICSaleEntry set FAuxQty=2, FAuxPrice=120, FAuxTaxPrice=132");
    auto bill = Invoice(true, 12, 100, std::nullopt, std::nullopt);
    After(bill);
    // A new invoice adds in full: 100 to both amounts, 12 to the base quantity and 1 to the other
    // quantity. The 999 row adds nothing.
    EXPECT_EQ(Totals(), "100/100/12/1");
    // The entry's base-unit quantity and prices follow its entry-unit ones.
    EXPECT_EQ(fx.Cells("select FQty, FPrice, FTaxPrice from ICSaleEntry"), "24/10/11");
    EXPECT_EQ(fx.Count("t_RP_Contact", "FType=3 and FInvoiceID=70"), 1);

    // The edit from 12/100 to 24/80 moves the amounts by 80-100 = -20 and the base quantity by
    // 24-12 = +12.
    auto edit = Invoice(false, 24, 80, 12.0, 100.0);
    After(edit);
    EXPECT_EQ(Totals(), "80/80/24/2");

    // Saved again without a change: nothing moves.
    auto same = Invoice(false, 24, 80, std::nullopt, std::nullopt);
    After(same);
    EXPECT_EQ(Totals(), "80/80/24/2");
}

TEST_P(InvoiceHooksTest, DeletedInvoiceRowIsTakenOffItsContractLineBeforeTheSave) {
    // The contract line starts with exactly what the stored invoice put on it.
    fx.Exec("update t_RPContractEntry set FInvoiceAmtFor_Relative=100, FInvoiceAmt_Relative=100, "
            "FInvoiceQty_Relative_Base=12, FInvoiceQty_Relative=1");
    // Deleted invoice rows are named by FDetailID, which is read from the stored entry.
    const int32_t detail = std::stoi(fx.Scalar("select FDetailID from ICSaleEntry where FInterID=70"));
    auto bill = Invoice(false, 0, 0, std::nullopt, std::nullopt);
    // BeforeSave takes the deleted row's full values off the contract line, leaving 0 everywhere.
    bill.Deleted(3, {detail});
    auto args = bill.HookArgs(fx.Dsn());
    host::CreateObject("Quenda.NewBillUpdate")->Call("BeforeSave", args);
    EXPECT_EQ(Totals(), "0/0/0/0");
}

TEST_P(InvoiceHooksTest, EndSaveStampsTheFiscalPeriodOfTheInvoiceDate) {
    // A fiscal calendar whose December starts on 26 November.
    fx.Exec("update t_PeriodDate set FEndDate='2026-11-25' where FYear=2026 and FPeriod=11");
    fx.Exec("update t_PeriodDate set FStartDate='2026-11-26' where FYear=2026 and FPeriod=12");
    fx.Exec("update ICSale set FDate='2026-11-28' where FInterID=70");
    // AfterSave runs first on the new invoice. EndSave then receives the DSN, a vector holding one
    // item that names invoice 70 with transaction type 86, and an empty string.
    After(*std::make_unique<test::MultiBill>(Invoice(true, 12, 100, std::nullopt, std::nullopt)));
    auto vect = NewVector();
    auto item = NewDictionary();
    item->Let("FinterID", 70);
    item->Let("FTransType", 86);
    vect->Add(Variant(item));
    host::Args args{Variant(fx.Dsn()), Variant(vect), Variant("")};
    // EndSave returns true, stamps year 2026, period 12 and sub-system AR on the head, and writes
    // one receivable plan row of 100.
    EXPECT_EQ(host::CreateObject("Quenda.NewBillUpdate")->Call("EndSave", args), Variant(true));
    EXPECT_EQ(fx.Cells("select FYear, FPeriod, FSubSysName from ICSale where FInterID=70"), "2026/12/AR");
    EXPECT_EQ(fx.Count("t_rp_plan_ar", "FAmountFor=100"), 1);
}

// ---- Invariant: each order line's received total is the sum of the settlement rows that point to it ----

TEST_P(SaveHooksTest, OrderTotalsEqualTheLiveSettlementsAfterRandomSavesEditsAndRemovals) {
    // The seed is fixed, so every run draws the same 40 steps.
    std::mt19937 random(20261213);

    struct Stored {
        int32_t entryId;
        int32_t index;
        int32_t line;
        double amount;
    };

    // The map is rebuilt from the database after each step, so the next step picks only from what
    // is actually stored.
    std::map<int32_t, std::vector<Stored>> bills; // by bill id
    int32_t nextBill = 100;
    double largest = 0;
    // pick returns a value from 0 to n-1.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    for (int step = 0; step < 40; ++step) {
        // Action 0 is a new receipt (the only choice while nothing is stored). Action 1 is an edit
        // that may change, drop or add lines, and action 2 deletes every line of a bill.
        const int action = bills.empty() ? 0 : pick(3);
        if (action == 0) { // a new receipt with one or two lines
            const int32_t id = nextBill++;
            std::vector<SettleLine> lines;
            for (int k = 0, n = 1 + pick(2); k < n; ++k)
                lines.push_back({0, k + 1, 700, 1 + pick(2), 10.0 * (1 + pick(20))});
            auto bill = ReceiptBill(1000005, id, true, lines);
            Save(bill, 1000005, id, true, lines);
        } else {
            auto it = bills.begin();
            std::advance(it, pick(static_cast<int>(bills.size())));
            const int32_t id = it->first;
            std::vector<SettleLine> lines;
            std::vector<int32_t> deleted;
            for (const auto& s : it->second) {
                // In action 1 each stored line is deleted with chance 1/3. Otherwise, half the
                // time its amount is redrawn with the old amount passed, and the rest of the time
                // it is kept unchanged.
                if (action == 2 || pick(3) == 0) {
                    deleted.push_back(s.entryId); // removal of the line (action 2 removes every line)
                } else if (pick(2) == 0) {
                    lines.push_back({s.entryId, s.index, 700, s.line, 10.0 * (1 + pick(20)), 0, 1000000, s.amount});
                } else {
                    lines.push_back({s.entryId, s.index, 700, s.line, s.amount});
                }
            }
            // Action 1 may also add one new line with index 9.
            if (action == 1 && pick(2) == 0)
                lines.push_back({0, 9, 700, 1 + pick(2), 10.0 * (1 + pick(20))});
            auto bill = ReceiptBill(1000005, id, false, lines);
            if (!deleted.empty())
                bill.Deleted(3, deleted);
            Save(bill, 1000005, id, false, lines, deleted);
        }
        // What is stored now.
        bills.clear();
        // A bill whose rows were all deleted gets no map entry, so it drops out of later picks.
        for (int32_t id = 100; id < nextBill; ++id) {
            const auto count = fx.Count("t_rp_ARBillOfSH", "FBillID=" + std::to_string(id));
            for (long long k = 0; k < count; ++k) {
                const std::string where = "FBillID=" + std::to_string(id);
                // Rows are read one at a time in entry-id order, so each stored field of one row
                // comes from the same offset.
                const std::string row = " from t_rp_ARBillOfSH where " + where + " order by FEntryID limit 1 offset " +
                                        std::to_string(k);
                bills[id].push_back({std::stoi(fx.Scalar("select FEntryID" + row)),
                                     std::stoi(fx.Scalar("select FIndex" + row)),
                                     std::stoi(fx.Scalar("select FOrderEntryID" + row)),
                                     std::stod(fx.Scalar("select FSettleAmountFor" + row))});
            }
        }
        // The invariant is checked after every step: each order line's received total equals the
        // sum of the live settle amounts that point to it. ASSERT stops at the first step that
        // breaks it.
        for (int line : {1, 2}) {
            const double live = std::stod(fx.Scalar(
                    "select coalesce(sum(FSettleAmountFor),0) from t_rp_ARBillOfSH where FOrderInterID=700 and "
                    "FOrderEntryID=" +
                    std::to_string(line)));
            ASSERT_EQ(OrderReceived(700, line), live) << "step " << step << " line " << line;
            largest = std::max(largest, live);
        }
    }
    EXPECT_GT(largest, 0); // the sequence did settle something
}

// Both suites are instantiated over every engine, with the engine's name as the instance suffix.
INSTANTIATE_TEST_SUITE_P(Engines, SaveHooksTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

INSTANTIATE_TEST_SUITE_P(Engines, InvoiceHooksTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

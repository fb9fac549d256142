// Receipts allocated to a contract's receipt plan: earliest planned date first, the rest kept
// unallocated until the plan has room, and every allocation taken back by the document's own take-back.
#include "core/ComError.h"
#include "core/Dictionary.h"
#include "db/Procedures.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

// Every test runs once per engine from test::AllEngines(), and each test instance builds its own
// fixture from that engine parameter. SetUp then seeds contract 600.
class ContractPlansTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        // Contract 600 with one line (501) and a plan of two receipts of 100, due in June and July.
        fx_.Insert("t_RPContract", {{"FContractID", 600}, {"FContractNo", "HT-600"}, {"FRP", 1}, {"FCustomer", 11}});
        fx_.Insert("t_RPContractEntry", {{"FEntryID", 501}, {"FContractID", 600}, {"FIndex", 1}});
        // Both plan rows start with FReceiveAmountFor 0, so every Received() value asserted below
        // is what the calls under test wrote.
        Scheme(1, "2024-06-30", 100);
        Scheme(2, "2024-07-31", 100);
    }

    // The entry number serves as both FEntryID and FIndex. FReceiveDate sets the order: entry 1
    // (June) is the earliest and is filled before entry 2.
    void Scheme(int entry, const char* date, double amount) {
        fx_.Insert("t_RPContractScheme", {{"FContractID", 600},
                                          {"FEntryID", entry},
                                          {"FIndex", entry},
                                          {"FReceiveDate", date},
                                          {"FAmountFor", amount},
                                          {"FReceiveAmountFor", 0}});
    }

    // A receipt bill with one settlement entry against contract line 501.
    void Receipt(int billId, double amount, int pre = 0, int entryId = 0) {
        // Passing pre=-1 makes an advance receipt, as the take-back test uses it. Without an
        // explicit entryId the settlement entry gets billId*10+1, so bill 10 gets entry 101.
        fx_.Insert("t_RP_NewReceiveBill",
                   {{"FBillID", billId}, {"FRP", 1}, {"FPre", pre}, {"FNumber", "SK-" + std::to_string(billId)}});
        fx_.Insert("t_rp_ARBillOfSH", {{"FEntryID", entryId != 0 ? entryId : billId * 10 + 1},
                                       {"FBillID", billId},
                                       {"FContractEntryID", 501},
                                       {"FSettleAmountFor", amount},
                                       {"FDiscountFor", 0}});
    }

    // The bill's id and kind travel in a dictionary as FInterID and FType, with the fixture's DSN
    // as the first argument. These tests use kind 5 for receipt bills, 3 for sales invoices and 9
    // for check entries. The method's return value comes back unchanged.
    Variant Call(const std::string& method, int id, int kind) {
        auto bag = NewDictionary();
        bag->Let("FInterID", id);
        bag->Let("FType", kind);
        host::Args args{Variant(fx_.Dsn()), Variant(bag)};
        return host::CreateObject("Quenda.NewBillUpdate")->Call(method, args);
    }

    // Reads the received total of one plan row of contract 600 as text and parses it.
    double Received(int entry) {
        return std::stod(
                fx_.Scalar("select FReceiveAmountFor from t_RPContractScheme where FContractID=600 and FEntryID=" +
                           std::to_string(entry)));
    }

    // The coalesce turns an empty match into 0 rather than a null, so stod always has a number to
    // parse.
    double Shares(const std::string& where) {
        return std::stod(fx_.Scalar("select coalesce(sum(FAmountFor),0) from t_rp_ContractPlanReceive where " + where));
    }

    // The fixture is built in the member initializer, so it exists before SetUp inserts its rows.
    test::DbFixture fx_{true, GetParam()};
};

// Worked case: 300 against two plan rows of 100 each gives 100 to entry 1, then 100 to entry 2.
// The last 100 waits as an FType=2 share on scheme entry -1, so three share rows in all.
TEST_P(ContractPlansTest, ReceiptFillsTheEarliestPlannedEntryFirstAndKeepsTheRestUnallocated) {
    Receipt(10, 300);
    // A successful write returns the 32-bit integer 0.
    EXPECT_EQ(Call("WritePlanReceiveAmt", 10, 5), Variant(int32_t{0}));

    EXPECT_EQ(Received(1), 100);
    EXPECT_EQ(Received(2), 100);
    // FBillEntryID 101 is the default settlement entry that Receipt gives bill 10.
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive", "FType=1 and FSchemeEntryID=1 and FBillType=5 and FBillID=10 and "
                                                    "FBillEntryID=101 and FAmountFor=100"),
              1);
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive", "FType=1 and FSchemeEntryID=2 and FBillType=5 and FAmountFor=100"),
              1);
    // The rest carries the receipt's own kind, so that the receipt's take-back reaches it.
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive", "FType=2 and FSchemeEntryID=-1 and FBillType=5 and FBillID=10 and "
                                                    "FAmountFor=100"),
              1);
    // The count with no condition proves no other share row was written.
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive"), 3);
}

// If a second save did not first remove the first save's shares, the received totals would double.
// With 150, the plan reads 100 and 50; with 300 it reads 100 and 100 plus 100 unallocated.
TEST_P(ContractPlansTest, SavingAgainTakesTheEarlierSharesBackFirst) {
    struct Case {
        double amount;
        double received1, received2, unallocated;
        long long rows;
    };

    // Fields in order: receipt amount, expected totals for entries 1 and 2, expected unallocated
    // sum, expected share row count.
    const Case cases[] = {{150, 100, 50, 0, 2}, {300, 100, 100, 100, 3}};
    for (const auto& c : cases) {
        // The fixture lives across loop iterations, so each case first clears the shares and
        // receipts and zeroes both plan rows.
        fx_.Exec("delete from t_rp_ContractPlanReceive");
        fx_.Exec("delete from t_rp_ARBillOfSH");
        fx_.Exec("delete from t_RP_NewReceiveBill");
        fx_.Exec("update t_RPContractScheme set FReceiveAmountFor=0");
        Receipt(10, c.amount);
        Call("WritePlanReceiveAmt", 10, 5);
        Call("WritePlanReceiveAmt", 10, 5);
        // The trace is added after the calls and only labels the expectations that follow it.
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(Received(1), c.received1);
        EXPECT_EQ(Received(2), c.received2);
        EXPECT_EQ(Shares("FType=2"), c.unallocated);
        EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive"), c.rows);
    }
}

// The first save of 150 puts 100 on entry 1 and 50 on entry 2. After the amount drops to 80, only
// one row of 80 on entry 1 remains, so both former shares were taken back before the new amount
// was placed.
TEST_P(ContractPlansTest, EditedReceiptIsReallocatedFromItsFormerSchemeEntry) {
    Receipt(10, 150);
    Call("WritePlanReceiveAmt", 10, 5);
    fx_.Exec("update t_rp_ARBillOfSH set FSettleAmountFor=80 where FBillID=10");
    Call("WritePlanReceiveAmt", 10, 5);
    EXPECT_EQ(Received(1), 80);
    EXPECT_EQ(Received(2), 0);
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive"), 1);
}

// Receipt 11 has FPre=-1. Its 50 comes off entry 1, the earliest entry holding money, as a -50
// share: entry 1 falls from 100 to 50 and entry 2 keeps the 50 receipt 10 gave it.
TEST_P(ContractPlansTest, AdvanceReceiptTakesMoneyBackFromTheEarliestEntryThatReceivedIt) {
    Receipt(10, 150);
    Call("WritePlanReceiveAmt", 10, 5);
    Receipt(11, 50, -1);
    Call("WritePlanReceiveAmt", 11, 5);

    EXPECT_EQ(Received(1), 50);
    EXPECT_EQ(Received(2), 50);
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive", "FBillID=11 and FType=1 and FSchemeEntryID=1 and FAmountFor=-50"),
              1);
}

// Raising entry 2 to 250 gives it room for 150. Receipt 12's save places receipt 10's waiting 100
// there alongside its own 20: entry 2 becomes 100+100+20=220, and bill 10 holds 200 on entry 2.
TEST_P(ContractPlansTest, UnallocatedRestIsPlacedWhenThePlanGainsRoom) {
    Receipt(10, 300);
    Call("WritePlanReceiveAmt", 10, 5);
    fx_.Exec("update t_RPContractScheme set FAmountFor=250 where FContractID=600 and FEntryID=2");
    Receipt(12, 20);
    Call("WritePlanReceiveAmt", 12, 5);

    EXPECT_EQ(Received(2), 220);
    EXPECT_EQ(Shares("FBillID=10 and FType=1 and FSchemeEntryID=2"), 200);
    // The unallocated share falls from 100 to 0 and its row is deleted rather than kept at zero.
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive", "FType=2"), 0) << "a share lowered to 0 is removed";

    // The placed rest still belongs to the receipt: taking it back restores the plan exactly.
    Call("DelPlanReceiveAmt", 10, 5);
    // Taking back receipt 10 removes 100 from entry 1 and 200 from entry 2, leaving only receipt
    // 12's 20.
    EXPECT_EQ(Received(1), 0);
    EXPECT_EQ(Received(2), 20);
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive", "FBillID=10"), 0);
}

// After the take-back, a later placement finds no waiting share of bill 10. The new receipt's 20
// is the only money on the plan.
TEST_P(ContractPlansTest, TakingAReceiptBackRestoresBothEntriesAndLeavesNothingBehind) {
    Receipt(10, 300);
    Call("WritePlanReceiveAmt", 10, 5);
    // The take-back also returns the 32-bit integer 0 on success.
    EXPECT_EQ(Call("DelPlanReceiveAmt", 10, 5), Variant(int32_t{0}));
    EXPECT_EQ(Received(1), 0);
    EXPECT_EQ(Received(2), 0);
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive"), 0);

    // Room appears and another receipt arrives: nothing of the deleted receipt is placed.
    fx_.Exec("update t_RPContractScheme set FAmountFor=500 where FContractID=600 and FEntryID=2");
    Receipt(12, 20);
    Call("WritePlanReceiveAmt", 12, 5);
    EXPECT_EQ(Received(1) + Received(2), 20);
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive", "FBillID=10"), 0);
}

// The share on entry 2 is relabelled as bill type 6. A take-back called with kind 5 still removes
// it, along with the type-5 share on entry 1.
TEST_P(ContractPlansTest, TakeBackOfAReceiptBillRemovesSharesOfBothReceiptAndPaymentKinds) {
    Receipt(10, 150);
    Call("WritePlanReceiveAmt", 10, 5);
    fx_.Exec("update t_rp_ContractPlanReceive set FBillType=6 where FSchemeEntryID=2");
    Call("DelPlanReceiveAmt", 10, 5);
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive"), 0);
    EXPECT_EQ(Received(1), 0);
    EXPECT_EQ(Received(2), 0);
}

// Invoice 10 and receipt 10 differ only in FBillType. Lowering one waiting share must therefore
// match on bill type as well, or both rows would be touched.
TEST_P(ContractPlansTest, LoweringAnUnallocatedShareLeavesOtherKindsWithTheSameIdsAlone) {
    // Invoice 10 and receipt 10 each wait with 100 unallocated on entry 101.
    fx_.Insert("t_rp_ContractPlanReceive", {{"FContractID", 600},
                                            {"FType", 2},
                                            {"FSchemeEntryID", -1},
                                            {"FBillType", 3},
                                            {"FBillID", 10},
                                            {"FBillEntryID", 101},
                                            {"FAmountFor", 100}});
    fx_.Insert("t_rp_ContractPlanReceive", {{"FContractID", 600},
                                            {"FType", 2},
                                            {"FSchemeEntryID", -1},
                                            {"FBillType", 5},
                                            {"FBillID", 10},
                                            {"FBillEntryID", 101},
                                            {"FAmountFor", 100}});
    // Entry 1 is made full and entry 2 is left with 10 of room. A receipt of 0 only triggers the
    // placement and brings no money of its own.
    fx_.Exec("update t_RPContractScheme set FReceiveAmountFor=FAmountFor where FEntryID=1");
    fx_.Exec("update t_RPContractScheme set FReceiveAmountFor=90 where FEntryID=2");
    Receipt(12, 0);
    Call("WritePlanReceiveAmt", 12, 5);

    // Room for 10: one of the two is lowered by 10, the other keeps its 100.
    EXPECT_EQ(Received(2), 100);
    // 200 waiting minus the 10 placed leaves 190, still spread over two rows.
    EXPECT_EQ(Shares("FType=2"), 190);
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive", "FType=2"), 2);
    EXPECT_EQ(Shares("FType=1"), 10);
}

// Receipt 10 puts 100 on entry 1 and 50 on entry 2; receipt 11 puts 50 more on entry 2. Lowering
// entry 1 to 60 leaves it 40 over.
TEST_P(ContractPlansTest, OverReceivedPlanIsBroughtBackIntoLineWithoutLosingAnyonesShare) {
    Receipt(10, 150);
    Call("WritePlanReceiveAmt", 10, 5);
    Receipt(11, 50);
    Call("WritePlanReceiveAmt", 11, 5);
    // The plan's first receipt is lowered to 60 after it had received 100.
    fx_.Exec("update t_RPContractScheme set FAmountFor=60 where FContractID=600 and FEntryID=1");
    // Saving and taking back receipt 12's 5 triggers the recalculation without leaving any of its
    // own money behind.
    Receipt(12, 5);
    Call("WritePlanReceiveAmt", 12, 5);
    Call("DelPlanReceiveAmt", 12, 5);

    EXPECT_EQ(Received(1), 60);
    EXPECT_EQ(Received(2), 100);
    EXPECT_EQ(Shares("FBillID=10"), 150) << "the receipt still holds what it paid";
    EXPECT_EQ(Shares("FBillID=11"), 50);
    // The 40 taken off entry 1 waits unallocated. It cannot move to entry 2, which is already full
    // at 100.
    EXPECT_EQ(Shares("FType=2"), 40);
    EXPECT_EQ(Shares("FType=1 and FSchemeEntryID=1"), 60);
}

// Expected shares: invoice 70 (class 1000000) counts its FAmount of 10, invoice 71 counts its
// FAmountIncludeTax of 11.3, and invoice 72 (style 101) writes nothing.
TEST_P(ContractPlansTest, InvoicesSettledOnIssueAndVerificationsAllocateTheirEntries) {
    // Sales invoices settled on issue: class 1000000 counts the amount without tax, the others with tax;
    // an invoice not settled on issue allocates nothing.
    auto invoice = [&](int id, int classType, int style) {
        fx_.Insert("ICSale", {{"FInterID", id}, {"FClassTypeID", classType}, {"FSaleStyle", style}});
        fx_.Insert("ICSaleEntry", {{"FInterID", id},
                                   {"FEntryID", 1},
                                   {"FContractEntryID", 501},
                                   {"FAmount", 10},
                                   {"FAmountIncludeTax", 11.3}});
    };
    invoice(70, 1000000, 100);
    invoice(71, 1000002, 20298);
    invoice(72, 1000002, 101);
    for (int id : {70, 71, 72})
        Call("WritePlanReceiveAmt", id, 3);
    EXPECT_EQ(Shares("FBillType=3 and FBillID=70"), 10);
    EXPECT_EQ(Shares("FBillType=3 and FBillID=71"), 11.3);
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive", "FBillID=72"), 0);

    // A check entry of 5 is written with kind 9 and allocates its FCheckAmountFor.
    fx_.Insert("t_rp_CheckEntry",
               {{"FID", 80}, {"FType_Src", 9}, {"FEntryID", 1}, {"FContractEntryID", 501}, {"FCheckAmountFor", 5}});
    Call("WritePlanReceiveAmt", 80, 9);
    EXPECT_EQ(Shares("FBillType=9 and FBillID=80"), 5);
    // 10 + 11.3 + 5 = 26.3, all within entry 1's plan of 100, so entry 2 receives nothing.
    EXPECT_EQ(Received(1), 26.3);
}

// Kind 7 writes no share and changes no plan row, even though a receipt exists. It still returns
// 0.
TEST_P(ContractPlansTest, OtherKindsWriteNothing) {
    Receipt(10, 300);
    EXPECT_EQ(Call("WritePlanReceiveAmt", 10, 7), Variant(int32_t{0}));
    EXPECT_EQ(fx_.Count("t_rp_ContractPlanReceive"), 0);
    EXPECT_EQ(Received(1), 0);
}

TEST_P(ContractPlansTest, FailureRollsBackAndNamesTheMethodBeforeTheInnerSource) {
    Receipt(10, 150);
    Call("WritePlanReceiveAmt", 10, 5);
    Receipt(11, 50);
    Call("WritePlanReceiveAmt", 11, 5);
    // Once receipt 10 is taken back, receipt 11's 50 exceeds the lowered plan of the second entry.
    fx_.Exec("update t_RPContractScheme set FAmountFor=10 where FContractID=600 and FEntryID=2");

    // The real procedure is copied out of the registry so it can be registered again once the
    // failure has been observed.
    const db::Procedure saved = *db::Procedures::Find("p_rp_ReCalContractScheme");
    db::Procedures::Register("p_rp_ReCalContractScheme",
                             [](db::Connection&, std::vector<db::ProcParam>&) -> db::RecordsetPtr {
                                 throw ComError(-1, "p_rp_ReCalContractScheme", "refused");
                             });
    try {
        Call("DelPlanReceiveAmt", 10, 5);
        // Reached only if the take-back returned normally.
        ADD_FAILURE() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), -1);
        // The method's own qualified name is put before the inner source, separated by CR LF. The
        // number and description pass through unchanged.
        EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate.DelPlanReceiveAmt\r\np_rp_ReCalContractScheme");
        EXPECT_EQ(e.Description(), "refused");
    }
    db::Procedures::Register("p_rp_ReCalContractScheme", saved);
    // Receipt 10 still holds its full 150, so nothing of the failed take-back survived.
    EXPECT_EQ(Shares("FBillID=10"), 150) << "the take-back was rolled back";
    EXPECT_EQ(Received(1), 100);
}

// Names each test instance by test::EngineName of its engine.
INSTANTIATE_TEST_SUITE_P(Engines, ContractPlansTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

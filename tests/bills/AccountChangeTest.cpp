// Another account put on bills (audited ones move in the period balances), a contract's open balances
// recomputed after an edit, and the cancellation mark of an inventory invoice's contact row.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/BillScenario.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenda {
namespace {

using test::Fails;

// The balance posting, as far as the account change calls it: each call with the bill's account as the
// posting would read it at that moment.
using RecordingPost = test::RecordingComponent<struct RecordingPostTag>;

// Each test runs once per engine from test::AllEngines(), and fx_ is built from that engine
// through GetParam(), so every table, insert and expected value here must hold on every engine.
class AccountChangeTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // Customer 11 is the FCustomer of every bill and contact row the tests insert, so it has to
    // exist before any of them.
    void SetUp() override {
        fx_.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 1}, {"FNumber", "C011"}, {"FName", "Acme"}});
        fx_.Insert("t_Organization", {{"FItemID", 11}});
    }

    // An other receivable bill of 500 on account 1101 with its contact row; audited when asked.
    void OtherBill(int id, bool audited) {
        // The one flag sets FStatus on both the bill head and its contact row, so the head and the
        // contact row always agree on whether the bill is audited.
        const std::string s = audited ? "1" : "0";
        // The class type written here is the cls the posting tests pass to SetBillAccount. Account
        // 1101 is the old account that the balance test expects to empty.
        fx_.Exec("insert into t_RP_ARPBill (FBillID,FRP,FYear,FPeriod,FNumber,FCustomer,FAccountID,FCurrencyID,FAmount,"
                 "FAmountFor,FItemClassID,FStatus,FClassTypeID) values (" +
                 std::to_string(id) + ",1,2026,12,'QT-" + std::to_string(id) + "',11,1101,1,500,500,1," + s +
                 ",1000021)");
        // FRPBillID ties the contact row to the bill. The remaining amounts equal the full 500, so
        // nothing on the row has been settled.
        fx_.Exec("insert into t_RP_Contact (FType,FRP,FYear,FPeriod,FDate,FNumber,FCustomer,FItemClassID,FDepartment,"
                 "FEmployee,FCurrencyID,FAmount,FAmountFor,FRemainAmount,FRemainAmountFor,FAccountID,FStatus,FToBal,"
                 "FRPBillID) values (1,1,2026,12,'2026-12-10','QT-" +
                 std::to_string(id) + "',11,1,0,0,1,500,500,500,500,1101," + s + ",1," + std::to_string(id) + ")");
    }

    // Packs the ids into a vector, the two accounts into one dictionary and the two flags into
    // another, then returns the component's answer as a long. As the first test shows, AccountID
    // goes to entries that have a source and AccountID1 to those that don't.
    int32_t SetBillAccount(
            int32_t cls, const std::vector<int>& ids, int account, int account1, bool checkAccount, bool init = false) {
        auto v = NewVector();
        for (int id : ids)
            v->Add(Variant(id));
        auto acct = NewDictionary();
        acct->Let("AccountID", account);
        acct->Let("AccountID1", account1);
        auto ext = NewDictionary();
        ext->Let("CheckAccount", checkAccount);
        ext->Let("Init", init);
        host::Args args{Variant(fx_.Dsn()), Variant(cls), Variant(v), Variant(acct), Variant(ext)};
        return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SetBillAccount", args));
    }

    // The trailing arguments are sent only when one is given. If only sale is given, undo is
    // filled with false so that sale still lands fourth. For example, Cancel(84, true) sends three
    // arguments and Cancel(82) sends two.
    Variant Cancel(int id, const Variant& undo = Variant(), const Variant& sale = Variant()) {
        host::Args args{Variant(fx_.Dsn()), Variant(id)};
        if (!undo.IsEmpty() || !sale.IsEmpty()) {
            args.push_back(undo.IsEmpty() ? Variant(false) : undo);
            if (!sale.IsEmpty())
                args.push_back(sale);
        }
        return host::CreateObject("Quenda.NewBillUpdate")->Call("Cancel_Invoice", args);
    }

    test::DbFixture fx_{true, GetParam()};
};

// Bill 10 has two entries, one with source 5 and one with source 0. Bills 11 and 12 have one entry
// each, and all four entries start on account 1.
TEST_P(AccountChangeTest, ReceiptEntriesFromASourceTakeTheFirstAccountTheOthersTheSecond) {
    for (auto [bill, src] : {std::pair{10, 5}, {10, 0}, {11, 7}, {12, 3}})
        fx_.Exec("insert into t_rp_ARBillOfSH (FBillID,FID_SRC,FAccountID) values (" + std::to_string(bill) + "," +
                 std::to_string(src) + ",1)");
    // An empty id list changes no entry, so all four entries keep account 1.
    EXPECT_EQ(SetBillAccount(1000005, {}, 1122, 2241, false), 0);
    EXPECT_EQ(fx_.Count("t_rp_ARBillOfSH", "FAccountID=1"), 4);

    // Only bills 10 and 11 are listed. The entries with sources 5 and 7 take 1122, the sourceless
    // one takes 2241, and bill 12 stays on 1.
    EXPECT_EQ(SetBillAccount(1000005, {10, 11}, 1122, 2241, false), 0);
    // Ordering by FEntryID gives back insertion order, which is the order of the expected string.
    EXPECT_EQ(fx_.Cells("select FBillID, FID_SRC, FAccountID from t_rp_ARBillOfSH order by FEntryID", ":"),
              "10:5:1122 10:0:2241 11:7:1122 12:3:1");
}

TEST_P(AccountChangeTest, OnlyAuditedBillsArePostedAgainAndOnlyWhenAsked) {
    // While this override lives, every NewBalUpdate the account change creates is a RecordingPost,
    // so the test sees the calls instead of real balances.
    host::Registry::Override post{"Quenda.NewBalUpdate", [] { return std::make_shared<RecordingPost>(); }};
    OtherBill(20, true);
    OtherBill(21, false);

    struct Case {
        bool checkAccount;
        bool init;
        std::vector<std::string> calls;
    };

    // Only CheckAccount without Init posts. It posts only bill 20, the audited one, first with
    // False and then with True in the third place. Bill 21 is never posted.
    const Case cases[] = {
            {false, false, {}},
            {true, true, {}},
            {true, false, {"Post 6 20 False True False False", "Post 6 20 True True False False"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.checkAccount) + std::to_string(c.init));
        // The recorder's calls are shared by all cases, so each case clears them to see only its
        // own.
        RecordingPost::Calls().clear();
        SetBillAccount(1000021, {20, 21}, 1122, 0, c.checkAccount, c.init);
        EXPECT_EQ(RecordingPost::Calls(), c.calls);
        // Both bills get the new account in every case, whether or not anything is posted.
        EXPECT_EQ(fx_.Count("t_RP_ARPBill", "FAccountID=1122"), 2);
    }

    // An invoice made outside this module is posted as an imported one.
    fx_.Insert("ICSale", {{"FInterID", 70}, {"FSubSystemID", 3}, {"FArApStatus", 1}});
    fx_.Insert("ICSale", {{"FInterID", 71}, {"FSubSystemID", 1}, {"FArApStatus", 1}});
    RecordingPost::Calls().clear();
    // Invoices are passed as class 1000002 but posted as class 3. The False calls for both
    // invoices come before any True call, and only invoice 70, of subsystem 3, carries True in the
    // last place.
    SetBillAccount(1000002, {70, 71}, 1122, 0, true);
    EXPECT_EQ(RecordingPost::Calls(),
              (std::vector<std::string>{"Post 3 70 False True False True", "Post 3 71 False True False False",
                                        "Post 3 70 True True False True", "Post 3 71 True True False False"}));
    // On an invoice the new account is written to FCussentAcctID.
    EXPECT_EQ(fx_.Count("ICSale", "FCussentAcctID=1122"), 2);
}

TEST_P(AccountChangeTest, AuditedBillLeavesTheOldAccountsBalanceAndEntersTheNewOnes) {
    OtherBill(20, true);
    // A real posting of bill 20 with both flags true puts its 500 into the period balance of
    // account 1101, as the assertion below checks.
    host::Args post{Variant(fx_.Dsn()), Variant(6), Variant(20), Variant(true), Variant(true)};
    host::CreateObject("Quenda.NewBalUpdate")->Call("Post", post);
    // coalesce turns an account with no balance rows into 0 rather than null, so std::stod can
    // read it.
    auto balance = [&](int account) {
        return fx_.Scalar("select coalesce(sum(FEndBalance),0) from t_RP_ContactBal where FYear=2026 and FPeriod=12 "
                          "and FAccountID=" +
                          std::to_string(account));
    };
    ASSERT_EQ(std::stod(balance(1101)), 500);

    // Moving the audited bill takes all 500 out of 1101 and puts them under 1122.
    SetBillAccount(1000021, {20}, 1122, 0, true);
    EXPECT_EQ(std::stod(balance(1101)), 0);
    EXPECT_EQ(std::stod(balance(1122)), 500);
}

TEST_P(AccountChangeTest, UnknownClassIsRefused) {
    // Fails returns the error as an optional, which is empty when the call succeeded, so
    // ASSERT_TRUE guards the checks that follow.
    auto e = Fails([&] { SetBillAccount(1000040, {1}, 1122, 0, false); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kInvalidArgument);
    EXPECT_EQ(e->Source(), "Quenda.NewBillUpdate.SetBillAccount");
}

// Head: 1000 minus 300 invoiced gives 700 un-invoiced. 1000 minus 100 initially invoiced gives
// 900, and 1000 minus 50 initially received gives 950.
TEST_P(AccountChangeTest, ContractBalancesFollowTheEditedTotals) {
    fx_.Insert("t_RPContract", {{"FContractID", 600},
                                {"FTotalAmountFor", 1000},
                                {"FTotalAmount", 1000},
                                {"FInvoiceAmtFor_Relative", 300},
                                {"FInvoiceAmt_Relative", 300},
                                {"FInitInvoiceAmountFor", 100},
                                {"FInitInvoiceAmount", 100},
                                {"FInitReceiveAmoutFor", 50},
                                {"FInitReceiveAmount", 50}});
    // Entry: 10 minus 3 invoiced gives quantity 7, and 1000 minus 300 gives 700. No received
    // quantity leaves 10 unreceived, and 1000 minus 200 gives 800. 10 minus 1 gives 9 initially
    // un-invoiced, and 1000 minus 50 gives 950.
    fx_.Insert("t_RPContractEntry", {{"FEntryID", 1},
                                     {"FContractID", 600},
                                     {"FQuantity_Base", 10},
                                     {"FAmountIncludeTax", 1000},
                                     {"FAmountIncludeTaxFor", 1000},
                                     {"FReceiveAmount", 200},
                                     {"FReceiveAmountFor", 200},
                                     {"FInvoiceQty_Relative", 3},
                                     {"FInvoiceAmt_Relative", 300},
                                     {"FInvoiceAmtFor_Relative", 300},
                                     {"FInitInvoiceQty", 1},
                                     {"FInitReceiveAmtFor", 50}});
    host::Args args{Variant(fx_.Dsn()), Variant(600)};
    host::CreateObject("Quenda.NewBillUpdate")->Call("UpdateAfterEditContract", args);
    EXPECT_EQ(fx_.Cells("select FUnInvoice_AmountFor, FUnInvoice_Amount, FInitUnInvoiceAmountFor "
                       ", FInitUnReceiveAmountFor, FInitUnReceiveAmount from t_RPContract"),
              "700/700/900/950/950");
    EXPECT_EQ(fx_.Cells("select FUnInvoice_Qty, FUnInvoice_AmountFor, FUnReceive_Qty, "
                       "FUnReceive_AmountFor, FInitUnInvoiceQty, FInitUnReceiveAmtFor from "
                       "t_RPContractEntry"),
              "7/700/10/800/9/950");
}

TEST_P(AccountChangeTest, ContractRecomputationThatFailsTellsTheCaller) {
    fx_.Insert("t_RPContract", {{"FContractID", 600}, {"FTotalAmountFor", 1000}, {"FTotalAmount", 1000}});
    // Without the entry table, the recomputation fails after it has already written the head.
    fx_.Exec("drop table t_RPContractEntry");
    host::Args args{Variant(fx_.Dsn()), Variant(600)};
    EXPECT_TRUE(Fails([&] { host::CreateObject("Quenda.NewBillUpdate")->Call("UpdateAfterEditContract", args); }));
    // The head's balances, written before the failure, are rolled back with it.
    EXPECT_EQ(fx_.Count("t_RPContract", "FUnInvoice_AmountFor is null"), 1);
}

TEST_P(AccountChangeTest, InvoiceCancellationGuardsAndItsUndo) {
    // kind becomes FType, and FRP is 1 only for kind 3. Every row is marked imported with
    // FZ8Import=1, and type becomes FInvoiceType.
    auto row = [&](int id, int type, int kind, int status) {
        fx_.Exec("insert into t_RP_Contact (FType,FRP,FInvoiceID,FZ8Import,FInvoiceType,FStatus,FCustomer) values (" +
                 std::to_string(kind) + "," + (kind == 3 ? "1" : "0") + "," + std::to_string(id) + ",1," +
                 std::to_string(type) + "," + std::to_string(status) + ",11)");
    };

    struct Case {
        const char* name;
        int type;
        int status;
        int32_t number; // 0: cancelled
        const char* text;
    };

    // Status bits 1, 2, 4 and 8 each refuse with their own number. Bit 4 on invoice type 3 and
    // status 0 both let the cancellation through. The texts are compared exactly, trailing spaces
    // included.
    const Case cases[] = {
            {"audited", 1, 1, err::kAlreadyAudited, "单据已经审核，不能作废 "},
            {"voucher", 1, 2, err::kBillHasVoucher, "单据已经做帐，不能作废 "},
            {"verified", 1, 4, err::kAlreadyVerified, "单据已经核销，不能作废 "},
            {"settled on issue", 3, 4, 0, ""},
            {"bad debt", 1, 8, err::kAlreadyVerified, "该单已经成为坏帐，不能作废"},
            {"plain", 1, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty table, so the counts below see only this case's two rows.
        fx_.Exec("delete from t_RP_Contact");
        // The kind-4 row is the one Cancel(80) acts on with its default arguments.
        row(80, c.type, 4, c.status);
        row(80, 1, 3, 0); // the sales row of the same id is not the one the default arguments mean
        if (c.number == 0) {
            // Success answers 1 and ORs 16 into the status: 4 becomes 20 and 0 becomes 16.
            EXPECT_EQ(Cancel(80), Variant(1));
            EXPECT_EQ(fx_.Count("t_RP_Contact", "FType=4 and FStatus=" + std::to_string(c.status | 16)), 1);
            EXPECT_EQ(fx_.Count("t_RP_Contact", "FType=3 and FStatus=0"), 1);
            continue;
        }
        auto e = Fails([&] { Cancel(80); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Source(), "Quenda.NewBillUpdate.Cancel_Invoice");
        EXPECT_EQ(e->Description(), c.text);
        // All case statuses are below 16, so any row at 16 or above would mean a refused call
        // still marked a row.
        EXPECT_EQ(fx_.Count("t_RP_Contact", "FStatus>=16"), 0);
    }

    // A row that is no imported one, or none at all: nothing to cancel.
    fx_.Exec("delete from t_RP_Contact");
    // A kind-3 row whose FZ8Import is cleared below is not an imported row.
    row(81, 1, 3, 0);
    fx_.Exec("update t_RP_Contact set FZ8Import=0");
    // Undo false with sale true answers 0, and so does an id with no row at all. No status changes
    // in either call.
    EXPECT_EQ(Cancel(81, Variant(false), Variant(true)), Variant(0));
    EXPECT_EQ(Cancel(82), Variant(0));
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FStatus<>0"), 0);

    // The undo clears bit 16 only, with no check, and answers 1 even when nothing matched.
    row(83, 1, 3, 1 | 2 | 16);
    EXPECT_EQ(Cancel(83, Variant(true), Variant(true)), Variant(1));
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FInvoiceID=83 and FStatus=3"), 1);
    EXPECT_EQ(Cancel(84, Variant(true)), Variant(1));

    // Id 0 is refused as a missing argument. The expected Source is spelled with a lower-case
    // "new", unlike the other sources, and must stay as written.
    auto e = Fails([&] { Cancel(0); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kMissingArgument);
    EXPECT_EQ(e->Source(), "Quenda.newBillUpdate.Cancel_Invoice");
    EXPECT_EQ(e->Description(), " Missing Parameter: FInvoiceID ");
}

// Each instance is named by its engine, so a failure shows which engine it ran on.
INSTANTIATE_TEST_SUITE_P(Engines, AccountChangeTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

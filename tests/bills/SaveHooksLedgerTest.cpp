// What the save hooks write besides orders and contracts: the partner's last receipt, the contact rows of
// other bills, and the customer-credit update and check.
#include "bills/WriteBackFixture.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "host/Registry.h"
#include "suite/SalesCredit.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

using test::SettleLine;

// Each test runs once for every engine that test::AllEngines() lists, because the fixture is built
// from the engine that GetParam() returns.
class SaveHooksLedgerTest : public ::testing::TestWithParam<test::Engine>, protected test::WriteBackFixture {
protected:
    SaveHooksLedgerTest() : WriteBackFixture(GetParam()) {}

    // Journal counts the credit-journal rows recorded under one member name, for example
    // Journal("AdjustCredit"). The name is pasted straight into the filter, so it must not contain
    // a quote.
    long long Journal(const char* member) {
        return fx.Count("zs_SalesCreditJournal", std::string("FMember='") + member + "'");
    }
};

TEST_P(SaveHooksLedgerTest, LastReceiptNeverMovesBackwards) {
    // Partner 11 starts with a receipt dated 15 December for 77. The first save below is dated
    // earlier, so it must leave these values alone.
    fx.Exec("update t_Organization set FLastReceiveDate='2026-12-15', FLastRPAmount=77 where FItemID=11");
    std::vector<SettleLine> lines{{0, 1, 700, 1, 100}};
    // ReceiptBill's trailing arguments give the partner (11) and the bill date. The 10 December
    // receipt predates the stored 15 December, so the amount stays at 77.
    auto early = ReceiptBill(1000005, 10, true, lines, 11, "2026-12-10");
    Save(early, 1000005, 10, true, lines);
    EXPECT_EQ(fx.Scalar("select FLastRPAmount from t_Organization where FItemID=11"), "77");

    // A second bill (id 11) dated 20 December is later than the stored date, so both the date and
    // the amount are replaced; the amount becomes the line's 100.
    auto late = ReceiptBill(1000005, 11, true, lines, 11, "2026-12-20");
    Save(late, 1000005, 11, true, lines);
    EXPECT_EQ(fx.Scalar("select FLastRPAmount from t_Organization where FItemID=11"), "100");
    // Converting with style 120 gives a yyyy-mm-dd string, so the comparison does not depend on
    // how each engine prints datetimes.
    EXPECT_EQ(fx.Cells("select convert(varchar(10), FLastReceiveDate, 120) from t_Organization where FItemID=11"),
              "2026-12-20");
}

TEST_P(SaveHooksLedgerTest, OtherReceivableBillWritesItsContactRowAndMovesItsContractLineByTheDifference) {
    // AfterSave runs on a bill whose head is already stored, so the head row is inserted by hand
    // first.
    fx.Insert("t_RP_ARPBill", {{"FBillID", 30}, {"FClassTypeID", 1000021}});
    test::MultiBill bill(1000021, 30, true);
    bill.Head("FBillID", 30).Head("FAmountFor", 300).Head("FAmount", 300).Head("FDate", "2026-12-10");
    bill.Head("FFincDate", "2026-12-10").Head("FNumber", "QTYS-30").Head("FCustomer", 11).Head("FCurrencyID", 1);
    bill.Head("FExchangerate", 1).Head("FYear", 2026).Head("FPeriod", 12).Head("FRPDate", "2026-12-31");
    int r = bill.AddRow(3);
    bill.Cell(3, r, "FEntryID3", 0).Cell(3, r, "FClassID_SRC", 1000000).Cell(3, r, "FContractEntryID", 501);
    bill.Cell(3, r, "famountFor_3", 300).Cell(3, r, "FAmount_3", 300);
    auto args = bill.HookArgs(fx.Dsn());
    const Variant contact = host::CreateObject("Quenda.NewBillUpdate")->Call("AfterSave", args);
    // The AfterSave result is checked only as a positive number.
    EXPECT_GT(CLng(contact), 0);
    // FType=1 with FRPBillID=30 is the contact row of this bill, and it holds the full 300.
    EXPECT_EQ(fx.Count("t_RP_Contact", "FType=1 and FRPBillID=30 and FAmount=300"), 1);
    // Cells joins columns with '/'. For a new bill the whole 300 lands on the contract line's
    // invoiced amount, while its quantity stays 0 because the row carries no quantity.
    EXPECT_EQ(fx.Cells("select FInvoiceAmtFor_Relative, FInvoiceQty_Relative_Base from t_RPContractEntry"), "300/0");
}

TEST_P(SaveHooksLedgerTest, BrokenCreditLimitRefusesTheSaveUnlessItIsARecheck) {
    // This switches credit control on; in the invoice test below, with it off, only the after-save
    // adjustment is journalled.
    fx.Exec("update t_SystemProfile set FValue='1' where FKey='CreditEnable'");
    // This holds fixed credit results for the scope of the test. Set against the invoice test
    // below, the first two fields belong to the credit update and the next two to the check, which
    // fails here.
    suite::ScopedSalesCreditRules rules({true, "", false, "over limit", false});
    std::vector<SettleLine> lines{{0, 1, 700, 1, 100}};
    auto bill = ReceiptBill(1000005, 10, true, lines);
    // The refusal must arrive as a ComError thrown by AfterSave; reaching FAIL means the save went
    // through.
    try {
        Save(bill, 1000005, 10, true, lines);
        FAIL() << "no refusal";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kBusinessRule);
        EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate:AfterSave");
        // rfind at position 0 checks that the description begins with the prefix.
        EXPECT_EQ(e.Description().rfind("CreditError:", 0), 0U) << e.Description();
    }
    EXPECT_EQ(OrderReceived(700, 1), 0);

    // ReCheck(1) marks the save as a recheck. The same failing credit result then no longer blocks
    // it, and the 100 lands on the order line.
    bill.ReCheck(1);
    Save(bill, 1000005, 10, true, lines);
    EXPECT_EQ(OrderReceived(700, 1), 100);
}

TEST_P(SaveHooksLedgerTest, SalesInvoiceCreditSwitchRunsOnlyWithCreditControlButTheAfterSaveAdjustAlways) {
    fx.Insert("ICSale", {{"FInterID", 70},
                         {"FBillNO", "XS-70"},
                         {"FClassTypeID", 1000000},
                         {"FTranType", 86},
                         {"FCustID", 11},
                         {"FCurrencyID", 1},
                         {"FExchangerate", 1},
                         {"FSubSystemID", 1}});
    // The invoice head has no entry rows, and Link receives an empty dictionary, so the hooks see
    // no source links.
    test::MultiBill bill(1000000, 70, true);
    bill.Head("FinterID", 70).Head("FDate", "2026-12-05").Head("FBillNo", "XS-70").Head("FCustID", 11);
    bill.Head("FCurrencyID", 1).Head("FExchangerate", 1).Head("FSubSystemID", 1);
    bill.Link(NewDictionary());
    auto hooks = host::CreateObject("Quenda.NewBillUpdate");
    auto before = bill.HookArgs(fx.Dsn());
    // With credit control still off, BeforeSave records nothing in the journal.
    hooks->Call("BeforeSave", before);
    EXPECT_EQ(Journal("AdjustCredit"), 0);
    auto after = bill.HookArgs(fx.Dsn());
    hooks->Call("AfterSave", after);
    // AfterSave writes exactly one AdjustCredit entry, with action type 8 and switch flag 1, and
    // no CheckCredit entry.
    EXPECT_EQ(fx.Count("zs_SalesCreditJournal", "FMember='AdjustCredit' and FActType=8 and FDoSwitch=1"), 1);
    EXPECT_EQ(Journal("CheckCredit"), 0);

    fx.Exec("update t_SystemProfile set FValue='1' where FKey='CreditEnable'");
    suite::ScopedSalesCreditRules rules({false, "limit of customer C011 reached", true, "", false});
    auto refused = bill.HookArgs(fx.Dsn());
    try {
        // With control on and the credit update failing, BeforeSave refuses with
        // kCreditUpdateFailed. The description ends with the suite's message after a fixed prefix.
        hooks->Call("BeforeSave", refused);
        FAIL() << "no refusal";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kCreditUpdateFailed);
        EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate:BeforeSave");
        EXPECT_EQ(e.Description(), "信用数据更新失败,错误原因:limit of customer C011 reached");
    }
}

TEST_P(SaveHooksLedgerTest, PayApplicationCommitsToItsContractLineAndTakesBackItsDeletedRows) {
    // Payment applications write their applied amount onto the payable contract line's received amount.
    fx.Insert("ICClassLinkCommit", {{"FSRCClsTypID", 1000020},
                                    {"FDstClsTypID", 1000040},
                                    {"FCheckKey", "FAmountIncludeTaxFor"},
                                    {"FCommitKey", "FReceiveAmountFor"}});
    // This maps the contract line's tax-inclusive amount onto the application's applied amount,
    // with the check flag set.
    fx.Insert("ICClassLinkEntry", {{"FSourClassTypeID", 1000020},
                                   {"FDestClassTypeID", 1000040},
                                   {"FSourFKey", "FAmountIncludeTaxFor"},
                                   {"FDestFKey", "FApplyAmountFor"},
                                   {"FISCheck", 1}});
    // Field metadata tells the hooks where each key is stored: the applied amount in
    // t_rp_PayApplyBillEntry on page 2, and both contract keys in t_RpContractEntry.
    fx.Insert("ICClassTableInfo", {{"FClassTypeID", 1000040},
                                   {"FKey", "FApplyAmountFor"},
                                   {"FTableName", "t_rp_PayApplyBillEntry"},
                                   {"FFieldName", "FApplyAmountFor"},
                                   {"FPage", 2},
                                   {"FValueType", 106},
                                   {"FPrec", 19},
                                   {"FScale", 2}});
    fx.Insert("ICClassTableInfo", {{"FClassTypeID", 1000020},
                                   {"FKey", "FReceiveAmountFor"},
                                   {"FTableName", "t_RpContractEntry"},
                                   {"FFieldName", "FReceiveAmountFor"}});
    fx.Insert("ICClassTableInfo", {{"FClassTypeID", 1000020},
                                   {"FKey", "FAmountIncludeTaxFor"},
                                   {"FTableName", "t_RpContractEntry"},
                                   {"FFieldName", "FAmountIncludeTaxFor"}});
    // Head and entry key columns of both class types; the application class also names its index
    // column.
    fx.Insert("ICClassType", {{"FID", 1000020}, {"FPrimaryKey", "FContractID"}, {"FEPrimaryKey", "FEntryID"}});
    fx.Insert("ICClassType",
              {{"FID", 1000040}, {"FPrimaryKey", "FBillID"}, {"FEPrimaryKey", "FEntryID"}, {"FIndexKey", "FIndex"}});
    // These are the columns on the application rows that hold the source bill, entry and class.
    fx.Insert("ICClassLink", {{"FSourClassTypeID", 1000020},
                              {"FDestClassTypeID", 1000040},
                              {"FSRCIDKey", "FID_SRC"},
                              {"FSRCEntryIDKey", "FEntryID_SRC"},
                              {"FSRCClassIDKey", "FClassID_SRC"}});
    fx.Insert("t_rp_PayApplyBill", {{"FBillID", 40}, {"FPreparer", 7}});
    fx.Insert("t_rp_PayApplyBillEntry", {{"FEntryID", 401},
                                         {"FBillID", 40},
                                         {"FIndex", 1},
                                         {"FContractEntryID", 501},
                                         {"FClassID_SRC", 1000003},
                                         {"FApplyAmountFor", 250}});

    test::MultiBill bill(1000040, 40, true);
    bill.Head("FBillID", 40);
    auto hooks = host::CreateObject("Quenda.NewBillUpdate");
    auto after = bill.HookArgs(fx.Dsn());
    // AfterSave returns 0, writes 250 onto the contract line's received amount and writes no
    // contact row.
    EXPECT_EQ(hooks->Call("AfterSave", after), Variant(int32_t{0}));
    EXPECT_EQ(ContractReceived(), 250);
    EXPECT_EQ(fx.Scalar("select FPreparerID_CN from t_rp_PayApplyBill"), "7");
    EXPECT_EQ(fx.Count("t_RP_Contact"), 0);

    // For an edit with row 401 deleted on page 2, BeforeSave takes that row's 250 back off the
    // contract line, returning it to 0.
    test::MultiBill edit(1000040, 40, false);
    edit.Head("FBillID", 40).Deleted(2, {401});
    auto before = edit.HookArgs(fx.Dsn());
    hooks->Call("BeforeSave", before);
    EXPECT_EQ(ContractReceived(), 0);
}

// Each engine gets its own named instance of every test.
INSTANTIATE_TEST_SUITE_P(Engines, SaveHooksLedgerTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

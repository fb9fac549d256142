// Bills deleted through the multi-bill framework's hooks: BeforeDel, the framework's own removal of the
// bill's rows, AfterDel, in one transaction. What a receipt took from order lines, contract lines, the
// contract's plan and its plan shares comes back exactly; refusals leave every table as it was.
#include "bills/TableSnapshot.h"
#include "bills/WriteBackFixture.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "fixtures/BillScenario.h"
#include "host/Registry.h"
#include "host/Transaction.h"
#include "suite/SalesCredit.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <vector>

namespace quenda {
namespace {

using test::SettleLine;

// What a deletion does not give back: the credit service's own journal of requests, the sign of the save
// lock's marker row, identity counters, and the partner's last receipt, which only ever moves forwards.
const std::set<std::string> kUntaken{"zs_SalesCreditJournal",
                                     "t_rp_LockTable",
                                     "sqlite_sequence",
                                     "t_Organization.FLastReceiveDate",
                                     "t_Organization.FLastRPAmount",
                                     "t_Supplier.FLastReceiveDate",
                                     "t_Supplier.FLastRPAmount"};

using test::Fails;

// The invoice component, as far as the hooks call it: every call is journalled.
using RecordingInvoice = test::RecordingComponent<struct RecordingInvoiceTag>;

// The base fixture is built from the engine parameter and provides fx, Save, ReceiptBill and the
// order and contract readers. This constructor adds contract 60's plan on top.
class DeleteHooksTest : public ::testing::TestWithParam<test::Engine>, protected test::WriteBackFixture {
protected:
    // Instalment 1 is 150 and due first; instalment 2 is 1000. Receipts therefore fill entry 1
    // before entry 2.
    DeleteHooksTest() : WriteBackFixture(GetParam()) {
        // The contract's receipt plan: two instalments.
        fx.Insert("t_RPContractScheme", {{"FContractID", 60},
                                         {"FEntryID", 1},
                                         {"FReceiveDate", "2026-12-01"},
                                         {"FAmountFor", 150},
                                         {"FAmount", 150}});
        fx.Insert("t_RPContractScheme", {{"FContractID", 60},
                                         {"FEntryID", 2},
                                         {"FReceiveDate", "2027-01-01"},
                                         {"FAmountFor", 1000},
                                         {"FAmount", 1000}});
    }

    // Builds the smallest class-type dictionary the hooks are given: only FID.
    static DictionaryPtr ClassType(int32_t cls) {
        auto type = NewDictionary();
        type->Let("FID", cls);
        return type;
    }

    // The framework's deletion of a receipt or payment bill.
    void FrameworkDelete(int32_t cls, int32_t billId, const DictionaryPtr& type = nullptr) {
        // Every call happens inside one transaction scope. On any exception the scope is marked
        // aborted and completed before the rethrow, so a refusal from any of the three steps
        // undoes all of them.
        host::TransactionScope scope;
        try {
            auto hooks = scope.CreateInstance("Quenda.NewBillUpdate");
            const Variant classType(type ? type : ClassType(cls));
            host::Args before{Variant(fx.Dsn()), Variant(cls), classType, Variant(billId), Variant(1)};
            hooks->Call("BeforeDel", before);
            const std::string b = std::to_string(billId);
            // Classes 1000021 and 1000022 keep their rows in t_RP_ARPBill, t_rp_arpbillEntry and
            // t_rp_plan_ar. Every other class is removed from t_RP_NewReceiveBill, t_rp_ARBillOfSH
            // and t_rp_Exchange.
            if (cls == 1000021 || cls == 1000022) {
                Exec("delete from t_RP_ARPBill where FBillID=" + b);
                Exec("delete from t_rp_arpbillEntry where FBillID=" + b);
                Exec("delete from t_rp_plan_ar where FBillID=" + b);
            } else {
                Exec("delete from t_RP_NewReceiveBill where FBillID=" + b);
                Exec("delete from t_rp_ARBillOfSH where FBillID=" + b);
                Exec("delete from t_rp_Exchange where FBillID=" + b);
            }
            // AfterDel runs after the rows are gone, so anything it needs from the bill must
            // already have been read or kept elsewhere.
            host::Args after{Variant(fx.Dsn()), Variant(cls), classType, Variant(billId), Variant(1)};
            hooks->Call("AfterDel", after);
        } catch (...) {
            scope.SetAbort();
            scope.Complete();
            throw;
        }
        // A scope that fails to commit without throwing is still reported as a failure.
        if (!scope.Complete())
            throw ComError(-1, "test", "the transaction did not commit");
    }

    // A receipt saved through the hooks, entered by the administrator.
    void SaveReceipt(int32_t cls, int32_t id, const std::vector<SettleLine>& lines) {
        // The preparer is set after the save, directly in the table.
        auto bill = ReceiptBill(cls, id, true, lines);
        Save(bill, cls, id, true, lines);
        fx.Exec("update t_RP_NewReceiveBill set FPreparer=1 where FBillID=" + std::to_string(id));
    }

    // Looks up a plan row by entry id alone.
    double SchemeReceived(int entry) {
        return std::stod(
                fx.Scalar("select FReceiveAmountFor from t_RPContractScheme where FEntryID=" + std::to_string(entry)));
    }
};

TEST_P(DeleteHooksTest, DeletedReceiptGivesBackExactlyWhatItTook) {
    // Non-zero starting values show that the deletion restores the prior amounts rather than
    // zeroing the columns.
    fx.Exec("update SEOrderEntry set FReceiveAmountFor_Commit=50 where FEntryID=1");
    fx.Exec("update t_RPContractEntry set FReceiveAmountFor=40");
    const auto before = test::TableSnapshot(fx, kUntaken);
    std::vector<SettleLine> lines{{0, 1, 700, 1, 300}, {0, 2, 700, 2, 120, 501}, {0, 3, 0, 0, 80, 501}};
    SaveReceipt(1000005, 10, lines);
    // What the save took.
    ASSERT_EQ(OrderReceived(700, 1), 350);
    ASSERT_EQ(OrderReceived(700, 2), 120);
    ASSERT_EQ(ContractReceived(), 240);
    ASSERT_EQ(SchemeReceived(1) + SchemeReceived(2), 200);
    ASSERT_GT(fx.Count("t_rp_ContractPlanReceive", "FBillID=10"), 0);

    FrameworkDelete(1000005, 10);
    // The snapshot ignores only the kUntaken tables and columns, so every other cell must match.
    EXPECT_EQ(test::TableSnapshot(fx, kUntaken), before);
    EXPECT_EQ(OrderReceived(700, 1), 50);
    EXPECT_EQ(ContractReceived(), 40);
}

TEST_P(DeleteHooksTest, AdvanceReceiptFlipsOnlyItsPositiveSourceLinkedEntries) {
    // Bill 30 has FPre=-1. Its contact row is what BeforeDel is expected to remove.
    fx.Exec("insert into t_RP_NewReceiveBill (FBillID,FClassTypeID,FRP,FPre,FCustomer,FPreparer,FNumber) values "
            "(30,1000015,1,-1,11,1,'YS-30')");
    fx.Exec("insert into t_RP_Contact (FBillID,FRPBillID,FType,FRP,FStatus,FCustomer) values (30,0,5,1,0,11)");

    struct Row {
        int classSrc;
        int idSrc;
        double amount;
        double after;
    };

    // Fields in order: source class, source id, entry amount, amount expected after BeforeDel.
    // Only the first row (class 1000002, id 5, +50) is expected to flip. A different class, a
    // negative amount and a zero source id each stay as they are.
    const Row rows[] = {{1000002, 5, 50, -50}, {1000005, 6, 30, 30}, {1000002, 7, -20, -20}, {1000002, 0, 40, 40}};
    for (const auto& r : rows) {
        fx.Exec("insert into t_rp_ARBillOfSH (FBillID,FClassID_SRC,FID_SRC,FAmountFor_Entry,FAmount_Entry,"
                "FSettleQuantity) values (30," +
                std::to_string(r.classSrc) + "," + std::to_string(r.idSrc) + "," + std::to_string(r.amount) + "," +
                std::to_string(r.amount) + ",1)");
    }
    // BeforeDel is called alone here, outside any transaction scope, with four arguments.
    host::Args args{Variant(fx.Dsn()), Variant(1000015), Variant(ClassType(1000015)), Variant(30)};
    host::CreateObject("Quenda.NewBillUpdate")->Call("BeforeDel", args);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.amount);
        EXPECT_EQ(fx.Count("t_rp_ARBillOfSH", "FClassID_SRC=" + std::to_string(r.classSrc) +
                                                      " and FID_SRC=" + std::to_string(r.idSrc) +
                                                      " and FAmountFor_Entry=" + std::to_string(r.after) +
                                                      " and FAmount_Entry=" + std::to_string(r.after)),
                  1);
    }
    // Exactly one entry has its settle quantity changed from 1 to -1.
    EXPECT_EQ(fx.Count("t_rp_ARBillOfSH", "FSettleQuantity=-1"), 1);
    EXPECT_EQ(fx.Count("t_RP_Contact"), 0); // the contact row went with it
    // BeforeDel alone leaves the bill row; removing it is the framework's step.
    EXPECT_EQ(fx.Count("t_RP_NewReceiveBill"), 1);
}

TEST_P(DeleteHooksTest, RefusalsLeaveEveryTableAsItWas) {
    std::vector<SettleLine> lines{{0, 1, 700, 1, 300}, {0, 2, 700, 2, 120, 501}};
    SaveReceipt(1000005, 10, lines);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        int32_t number;
        const char* source;
        std::string text;
    };

    // The scoped credit rules are held outside the cases so they stay active through the deletion.
    // They are reset before each case and after the loop so they do not carry into the next case.
    std::unique_ptr<suite::ScopedSalesCreditRules> rules;
    // Each case changes one condition from the baseline restored at the top of the loop and names
    // the expected error number, source and description prefix.
    const Case cases[] = {
            {"earlier period",
             [&] {
                 // The expected refusal comes from a bill in period 11 while the former-period
                 // setting is '0'.
                 fx.Exec("update t_RP_SystemProfile set FValue='0' where FKey='FARUncheckFormer'");
                 fx.Exec("update t_RP_NewReceiveBill set FYear=2026, FPeriod=11");
             },
             10, "Quenda.NewBillUpdate.BeforeDel", "不能删除以前期间的单据!"},
            {"audited", [&] { fx.Exec("update t_RP_Contact set FStatus=1"); }, err::kAlreadyAudited,
             "Quenda.NewBillUpdate.DeleteReceiveBill", " 单据已经被审核。 "},
            {"credit not updated",
             [&] {
                 suite::SalesCreditRules r;
                 r.adjustAnswer = false;
                 r.adjustReason = "limit table locked";
                 rules = std::make_unique<suite::ScopedSalesCreditRules>(r);
             },
             err::kCreditUpdateFailed, "Quenda.NewBillUpdate.BeforeDel",
             "信用数据更新失败,错误原因:limit table locked"},
            {"credit refused",
             [&] {
                 suite::SalesCreditRules r;
                 r.checkAnswer = false;
                 rules = std::make_unique<suite::ScopedSalesCreditRules>(r);
             },
             err::kBusinessRule, "Quenda.NewBillUpdate.AfterDel", "CreditError:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fx.Exec("update t_RP_SystemProfile set FValue='1' where FKey='FARUncheckFormer'");
        fx.Exec("update t_RP_NewReceiveBill set FYear=2026, FPeriod=12");
        fx.Exec("update t_RP_Contact set FStatus=0");
        rules.reset();
        c.arrange();
        // The snapshot is taken after arrange, with no exclusions, so it covers every table, the
        // credit journal included.
        const auto before = test::TableSnapshot(fx);
        auto e = Fails([&] { FrameworkDelete(1000005, 10); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Source(), c.source);
        // Only the first text.size() characters are compared, because some descriptions carry
        // further text after the expected start.
        EXPECT_EQ(e->Description().substr(0, c.text.size()), c.text);
        EXPECT_EQ(test::TableSnapshot(fx), before);
    }
    rules.reset();
}

// A CheckCredit that would refuse is set up. A CustomDictionary carrying ReCheck=1 still lets the
// deletion through; the journal shows one AdjustCredit with FActType 2 for bill 10 and no
// CheckCredit of that act type.
TEST_P(DeleteHooksTest, FormThatRechecksCreditItselfSkipsTheCheck) {
    std::vector<SettleLine> lines{{0, 1, 700, 1, 300}};
    SaveReceipt(1000005, 10, lines);
    suite::SalesCreditRules r;
    r.checkAnswer = false;
    suite::ScopedSalesCreditRules rules(r);
    auto type = ClassType(1000005);
    auto custom = NewDictionary();
    custom->Let("ReCheck", 1);
    type->Let("CustomDictionary", custom);
    FrameworkDelete(1000005, 10, type);
    EXPECT_EQ(fx.Count("t_RP_NewReceiveBill"), 0);
    EXPECT_EQ(OrderReceived(700, 1), 0);
    EXPECT_EQ(fx.Count("zs_SalesCreditJournal", "FMember='AdjustCredit' and FActType=2 and FInterID=10"), 1);
    EXPECT_EQ(fx.Count("zs_SalesCreditJournal", "FMember='CheckCredit' and FActType=2"), 0);
}

TEST_P(DeleteHooksTest, OtherBillThatAReceiptSettlesIsRefused) {
    // FBillID 0 makes SaveRPBill create a new bill, and its result is the new id.
    auto p = NewDictionary();
    p->Let("FBillID", 0);
    p->Let("FRP", 1);
    p->Let("FNumber", "QT-1");
    p->Let("FDate", "2026-12-10");
    p->Let("FCustomer", 11);
    p->Let("FCurrencyID", 1);
    p->Let("FExchangeRate", 1.0);
    p->Let("FAmount", 500);
    p->Let("FAmountFor", 500);
    p->Let("FPreparer", 1);
    host::Args save{Variant(fx.Dsn()), Variant(p), Variant(), Variant(), Variant()};
    const int32_t id = CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveRPBill", save));
    std::vector<SettleLine> lines{{0, 1, 0, 0, 200, 0, 1000021}};
    SaveReceipt(1000005, 10, lines);
    // The settlement line is pointed at the new bill's id.
    fx.Exec("update t_rp_ARBillOfSH set FID_SRC=" + std::to_string(id) + " where FBillID=10");

    const auto before = test::TableSnapshot(fx);
    // Deleting a bill that a receipt still settles must fail with kReferencedByReceipt and change
    // no table.
    auto e = Fails([&] { FrameworkDelete(1000021, id); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kReferencedByReceipt);
    EXPECT_EQ(e->Description(), "收款单或退款单录入时已经对应该单据，不能删除");
    EXPECT_EQ(test::TableSnapshot(fx), before);

    // Once the receipt is gone the bill may go, and its contact row with it.
    FrameworkDelete(1000005, 10);
    FrameworkDelete(1000021, id);
    EXPECT_EQ(fx.Count("t_RP_Contact"), 0);
    EXPECT_EQ(fx.Count("t_RP_ARPBill"), 0);
}

TEST_P(DeleteHooksTest, SalesInvoiceTakesOffOnlyWhatItsNonContractEntriesAdded) {
    // For this test's scope, Quenda.RPInvoice is created as the recording component.
    host::Registry::Override invoice{"Quenda.RPInvoice", [] { return std::make_shared<RecordingInvoice>(); }};
    // The call journal is shared across instances, so it is cleared before use.
    RecordingInvoice::Calls().clear();
    fx.Exec("update t_RPContractEntry set FInvoiceAmt_Relative=300, FInvoiceAmtFor_Relative=300, "
            "FInvoiceQty_Relative=5, FInvoiceQty_Relative_Base=60");
    fx.Insert("ICSale", {{"FInterID", 70}, {"FClassTypeID", 1000000}, {"FBillNO", "FP-70"}});
    // From a sales order: counts. From the contract itself: the contract's own.
    fx.Insert("ICSaleEntry", {{"FInterID", 70},
                              {"FEntryID", 1},
                              {"FUnitID", 90},
                              {"FQty", 24},
                              {"FAmount", 100},
                              {"FStdAmount", 110},
                              {"FContractEntryID", 501},
                              {"FClassID_SRC", -81}});
    fx.Insert("ICSaleEntry", {{"FInterID", 70},
                              {"FEntryID", 2},
                              {"FUnitID", 90},
                              {"FQty", 12},
                              {"FAmount", 50},
                              {"FStdAmount", 50},
                              {"FContractEntryID", 501},
                              {"FClassID_SRC", 1000019}});
    host::Args args{Variant(fx.Dsn()), Variant(1000000), Variant(ClassType(1000000)), Variant(70)};
    host::CreateObject("Quenda.NewBillUpdate")->Call("BeforeDel", args);
    // 300→190 subtracts entry 1's FStdAmount of 110, and 300→200 its FAmount of 100. The base
    // quantity falls 60→36 by entry 1's FQty of 24. Entry 2 (source 1000019) leaves every column
    // alone.
    EXPECT_EQ(fx.Cells("select FInvoiceAmt_Relative, FInvoiceAmtFor_Relative, "
                      "FInvoiceQty_Relative, FInvoiceQty_Relative_Base from t_RPContractEntry"),
              "190/200/3/36");
    host::Args after{Variant(fx.Dsn()), Variant(1000000), Variant(ClassType(1000000)), Variant(70)};
    host::CreateObject("Quenda.NewBillUpdate")->Call("AfterDel", after);
    // BeforeDel is expected to make the invoice component's Delete call, and AfterDel its
    // AfterDelete call, both for bill 70.
    EXPECT_EQ(RecordingInvoice::Calls(),
              (std::vector<std::string>{"Delete 70 True False -1", "AfterDelete 70 True False -1"}));
}

// Only AfterDel is called. It alone removes payment 20's type-6 share and takes its 100 back off
// plan entry 1.
TEST_P(DeleteHooksTest, PaymentBillAfterDelGivesTheSchemeBackItsShares) {
    fx.Exec("update t_RPContractScheme set FReceiveAmountFor=100 where FEntryID=1");
    fx.Insert("t_rp_ContractPlanReceive", {{"FContractID", 60},
                                           {"FType", 1},
                                           {"FSchemeEntryID", 1},
                                           {"FBillType", 6},
                                           {"FBillID", 20},
                                           {"FBillEntryID", 1},
                                           {"FAmountFor", 100}});
    host::Args args{Variant(fx.Dsn()), Variant(1000016), Variant(ClassType(1000016)), Variant(20)};
    host::CreateObject("Quenda.NewBillUpdate")->Call("AfterDel", args);
    EXPECT_EQ(fx.Count("t_rp_ContractPlanReceive"), 0);
    EXPECT_EQ(SchemeReceived(1), 0);
}

// ---- Property: a saved and deleted receipt leaves the database as it found it ----

TEST_P(DeleteHooksTest, RandomReceiptSavedThenDeletedLeavesEveryTableAsBefore) {
    // The fixed seed makes every run draw the same twelve bills. pick(n) returns a value from 0 to
    // n-1.
    std::mt19937 random(20261213);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Order and contract lines start with non-zero received amounts.
    fx.Exec("update SEOrderEntry set FReceiveAmountFor_Commit=400");
    fx.Exec("update POOrderEntry set FReceiveAmountFor_Commit=100");
    fx.Exec("update t_RPContractEntry set FReceiveAmountFor=500");
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const int32_t classes[] = {1000005, 1000015, 1000016};
        const int32_t cls = classes[pick(3)];
        const bool receipt = cls != 1000016;
        // Each round uses its own id, 100 to 111.
        const int32_t id = 100 + round;
        std::vector<SettleLine> lines;
        // One to four lines per bill, each of 10 to 80 in steps of 10.
        for (int k = 0, n = 1 + pick(4); k < n; ++k) {
            const double amount = 10.0 * (1 + pick(8));
            switch (receipt ? pick(3) : 0) {
            case 0: // an order line
                lines.push_back({0, k + 1, receipt ? 700 : 800, receipt ? 1 + pick(2) : 1, amount, 0,
                                 receipt ? 1000000 : 1000003});
                break;
            case 1: // a contract line
                lines.push_back({0, k + 1, 0, 0, amount, 501});
                break;
            default: // neither
                lines.push_back({0, k + 1, 0, 0, amount, 0, 0});
                break;
            }
        }
        const auto before = test::TableSnapshot(fx, kUntaken);
        SaveReceipt(cls, id, lines);
        // Checks that the save changed something, so the equality after the deletion is not
        // trivially true.
        ASSERT_NE(test::TableSnapshot(fx, kUntaken), before);
        FrameworkDelete(cls, id);
        ASSERT_EQ(test::TableSnapshot(fx, kUntaken), before) << "class " << cls;
    }
}

// Names each test instance by test::EngineName of its engine.
INSTANTIATE_TEST_SUITE_P(Engines, DeleteHooksTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

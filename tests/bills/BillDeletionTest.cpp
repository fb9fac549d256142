// Direct deletion of receipt and payment bills and of other receivable and payable bills, and the deletion
// an outside system asks for by its own id: each refusal leaves every table as it was; a deletion leaves
// nothing of the bill behind.
#include "bills/TableSnapshot.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/BillScenario.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "ledger/SysEnums.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace quenda {
namespace {

using test::Fails;

// Parameterized over the engines, with one fixture per test.
class BillDeletionTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override { test::InsertPartners(fx_); }

    // A receipt bill as a direct save leaves it: head, one exchange row, one settlement row, its contact row.
    void Receipt(int id, int source = 0, int status = 0, int preparer = 1, int rp = 1) {
        const std::string b = std::to_string(id);
        fx_.Exec("insert into t_RP_NewReceiveBill (FBillID,FRP,FPre,FSource,FSourceID,FPreparer,FClassTypeID,FNumber,"
                 "FAmount,FAmountFor) values (" +
                 b + "," + std::to_string(rp) + ",0," + std::to_string(source) + "," + std::to_string(id + 1000) + "," +
                 std::to_string(preparer) + "," + (rp ? "1000005" : "1000016") + ",'SK-" + b + "',100,100)");
        fx_.Exec("insert into t_rp_Exchange (FBillID,FSettleAmountFor,FSettleAmount) values (" + b + ",100,100)");
        fx_.Exec("insert into t_rp_ARBillOfSH (FBillID,FSettleAmountFor,FSettleAmount) values (" + b + ",100,100)");
        fx_.Exec("insert into t_RP_Contact (FBillID,FRPBillID,FType,FRP,FStatus,FNumber,FCustomer,FAmount,"
                 "FAmountFor) values (" +
                 b + ",0," + (rp ? "5" : "6") + "," + std::to_string(rp) + "," + std::to_string(status) + ",'SK-" + b +
                 "',11,100,100)");
    }

    // An empty dsn means the fixture's default connection. Tests pass fx_.Dsn(2) to act as the
    // clerk. newBill 1 takes the path that removes only the contact row.
    void DeleteReceipt(int id, bool arp = true, int pre = 0, int newBill = 0, const std::string& dsn = "") {
        host::Args args{Variant(dsn.empty() ? fx_.Dsn() : dsn), Variant(id), Variant(arp), Variant(pre),
                        Variant(newBill)};
        host::CreateObject("Quenda.NewBillUpdate")->Call("DeleteReceiveBill", args);
    }

    // An other receivable bill saved by the bill form: head, entry, contact row and plan row.
    int32_t OtherBill(const char* number = "QT-1") {
        auto p = NewDictionary();
        p->Let("FBillID", 0);
        p->Let("FRP", 1);
        p->Let("FNumber", number);
        p->Let("FDate", "2026-12-10");
        p->Let("FCustomer", 11);
        p->Let("FCurrencyID", 1);
        p->Let("FExchangeRate", 1.0);
        p->Let("FAmount", 500);
        p->Let("FAmountFor", 500);
        p->Let("FPreparer", 1);
        host::Args args{Variant(fx_.Dsn()), Variant(p), Variant(), Variant(), Variant()};
        return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveRPBill", args));
    }

    // method picks DeleteRPBill or BeforDeleteRPBill, spelled as the component names it, with the
    // same three arguments.
    void DeleteOther(int id, const std::string& method = "DeleteRPBill", const std::string& dsn = "") {
        host::Args args{Variant(dsn.empty() ? fx_.Dsn() : dsn), Variant(id), Variant(true)};
        host::CreateObject("Quenda.NewBillUpdate")->Call(method, args);
    }

    // The clerk (user 2) keeps every right on receivable documents but the right to delete them.
    void TakeDeleteRightOfTheClerk() {
        fx_.Exec("update zs_UserRight set FRightMask=" + std::to_string(0x200000 | 0x20000 | 0x400000) +
                 " where FUserID=2 and FObjectType=101");
    }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(BillDeletionTest, ReceiptOfAnOrdinaryOriginIsDeletedWhole) {
    // Source 2 is an ordinary origin, and bill 11 is there to prove the deletion stays within bill
    // 10.
    Receipt(10, 2);
    Receipt(11);
    DeleteReceipt(10);
    for (const char* table : {"t_RP_NewReceiveBill", "t_rp_Exchange", "t_rp_ARBillOfSH", "t_RP_Contact"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(fx_.Count(table, "FBillID=10"), 0);
        EXPECT_EQ(fx_.Count(table, "FBillID=11"), 1); // the other bill is untouched
    }
}

TEST_P(BillDeletionTest, ReceiptOfTheFrameworkLosesOnlyItsContactRow) {
    Receipt(10);
    // newBill 1 deletes the contact row and leaves the head, exchange and settlement rows.
    DeleteReceipt(10, true, 0, 1);
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 0);
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 1);
    EXPECT_EQ(fx_.Count("t_rp_Exchange"), 1);
    EXPECT_EQ(fx_.Count("t_rp_ARBillOfSH"), 1);
}

// source_ holds the Source the error must carry, which is not always DeleteReceiveBill.
TEST_P(BillDeletionTest, ReceiptRefusalsLeaveEveryTableAsItWas) {
    struct Case {
        const char* name;
        int source;
        int status;
        int preparer;
        int billId;
        int32_t number;
        const char* source_;
        const char* text;
    };

    const char* own = "Quenda.NewBillUpdate.DeleteReceiveBill";
    // Id 0 and missing bill 99 are refused first. Sources 1, 3, 8, 10 and 11 and status bits 1, 2
    // and 4 refuse next. Preparer 2 is refused by the owner check, which reports
    // BeforeDeleteRPBill as its source.
    const Case cases[] = {
            {"no id", 0, 0, 1, 0, err::kMissingArgument, own, "Missing BillID "},
            {"gone", 0, 0, 1, 99, err::kRecordDeleted, own, "Original Record has been deleted "},
            {"note endorsement", 1, 0, 1, 10, err::kFromNoteEndorse, own, "应收票据背书生成的单据不能在此删除"},
            {"note audit", 3, 0, 1, 10, err::kFromNoteAudit, own, "票据审核生成的单据不能在此删除"},
            {"offset", 8, 0, 1, 10, err::kBusinessRule, own, "转销单据不允许删除。"},
            {"advance offset", 10, 0, 1, 10, err::kBusinessRule, own, "预收冲预付生成的退款单不允许删除。"},
            {"receipt offset", 11, 0, 1, 10, err::kBusinessRule, own, "收款冲付款生成的退款单不允许删除。"},
            {"audited", 0, 1, 1, 10, err::kAlreadyAudited, own, " 单据已经被审核。 "},
            {"voucher", 0, 2, 1, 10, err::kBillHasVoucher, own, "单据已经生成凭证。 "},
            {"verified", 0, 4, 1, 10, err::kAlreadyVerified, own, "单据已经被核销。"},
            {"someone else's", 0, 0, 2, 10, err::kBusinessRule, "Quenda.NewBillUpdate.BeforeDeleteRPBill",
             "只允许修改、删除本人录入的单据"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears all four tables so that each case starts with bill 10 alone.
        fx_.Exec("delete from t_RP_NewReceiveBill; delete from t_rp_Exchange; delete from t_rp_ARBillOfSH; "
                 "delete from t_RP_Contact");
        Receipt(10, c.source, c.status, c.preparer);
        const auto before = test::TableSnapshot(fx_);
        auto e = Fails([&] { DeleteReceipt(c.billId); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Source(), c.source_);
        EXPECT_EQ(e->Description(), c.text);
        // A refusal must leave every table as it was.
        EXPECT_EQ(test::TableSnapshot(fx_), before);
    }
}

TEST_P(BillDeletionTest, WithOwnDocumentsOffAnyoneWithTheRightDeletes) {
    Receipt(10, 0, 0, 1);
    // With FDelMyDoc at 0, the clerk may delete a bill prepared by user 1.
    fx_.Exec("update t_RP_SystemProfile set FValue='0' where FKey='FDelMyDoc'");
    DeleteReceipt(10, true, 0, 0, fx_.Dsn(2));
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 0);
}

TEST_P(BillDeletionTest, ReceiptWithoutTheDeleteRightIsRefusedBeforeAnythingIsRead) {
    Receipt(10, 0, 0, 2);
    TakeDeleteRightOfTheClerk();
    // The error's Source is the bare method name, without the component prefix.
    auto e = Fails([&] { DeleteReceipt(10, true, -1, 0, fx_.Dsn(2)); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), kAccessDenied);
    EXPECT_EQ(e->Source(), "DeleteReceiveBill");
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 1);
}

// ---- Other receivable and payable bills ----

TEST_P(BillDeletionTest, OtherBillGoesWithItsEntriesContactAndPlanRows) {
    // The kept bill proves the deletion touches only its own rows.
    const int32_t keep = OtherBill("QT-0");
    const int32_t id = OtherBill("QT-1");
    ASSERT_EQ(fx_.Count("t_rp_arpbillEntry", "FBillID=" + std::to_string(id)), 1);
    ASSERT_EQ(fx_.Count("t_rp_plan_ar", "FBillID=" + std::to_string(id)), 1);
    DeleteOther(id);
    const std::string mine = "FBillID=" + std::to_string(id);
    EXPECT_EQ(fx_.Count("t_RP_ARPBill", mine), 0);
    EXPECT_EQ(fx_.Count("t_rp_arpbillEntry", mine), 0);
    EXPECT_EQ(fx_.Count("t_rp_plan_ar", mine), 0);
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FRPBillID=" + std::to_string(id)), 0);
    const std::string other = "FBillID=" + std::to_string(keep);
    // Four rows, one in each table, must remain for the kept bill.
    EXPECT_EQ(fx_.Count("t_RP_ARPBill", other) + fx_.Count("t_rp_arpbillEntry", other) +
                      fx_.Count("t_rp_plan_ar", other) + fx_.Count("t_RP_Contact", "FRPBillID=" + std::to_string(keep)),
              4);
}

TEST_P(BillDeletionTest, OtherBillRefusalsLeaveEveryTableAsItWas) {
    struct Case {
        const char* name;
        const char* setUp;
        int32_t number;
        const char* source;
        const char* text;
    };

    const char* own = "Quenda.NewBillUpdate.DeleteRPBill";
    // Sources -1, 1, 2, 3 and 8 refuse, each with its own number. Status bits 1, 2, 4 and 8 refuse
    // next. A receipt entry pointing at the bill through FID_SRC refuses last. The error sources
    // differ by check, and the texts are compared exactly, spaces included.
    const Case cases[] = {
            {"opening note return", "update t_RP_ARPBill set FSource=-1", err::kBusinessRule, own,
             "期初应收票据退票生成的其他应收单不能在此删除"},
            {"note transfer", "update t_RP_ARPBill set FSource=1", err::kFromNoteTransfer, own,
             "应收票据转出生成的其他应收单不能在此删除"},
            {"offset", "update t_RP_ARPBill set FSource=2", err::kFromTransfer, own,
             " 应收款转销生成的其他应收单不能在此删除"},
            {"note endorsement", "update t_RP_ARPBill set FSource=3", err::kFromTransfer, own,
             " 应收票据背书生成的其他应收单不能在此删除 "},
            {"invoice expense", "update t_RP_ARPBill set FSource=8", err::kBusinessRule, own,
             " 业务系统发票分配费用生成的其他应收单不能在此删除 "},
            {"audited", "update t_RP_Contact set FStatus=1", err::kAlreadyAudited,
             "Quenda.NewBillUpdate.DeleteReceiveBill", "其他应收单已经被审核。"},
            {"voucher", "update t_RP_Contact set FStatus=2", err::kBillHasVoucher,
             "Quenda.NewBillUpdate.DeleteReceiveBill", "其他应收单已生成凭证。"},
            {"verified", "update t_RP_Contact set FStatus=4", err::kAlreadyVerified, "Quenda.NewBillUpdate.SaveContact",
             "其他应收单已经被核销。"},
            {"bad debt", "update t_RP_Contact set FStatus=8", err::kBadDebt, "Quenda.NewBillUpdate.SaveContact",
             "其他应收单已经成为坏帐。"},
            {"settled by a receipt",
             "insert into t_rp_ARBillOfSH (FBillID,FClassID_SRC,FID_SRC) select 77,1000021,FBillID from t_RP_ARPBill",
             err::kReferencedByReceipt, own, "收款单或退款单录入时已经对应该单据，不能删除"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The five tables are emptied per case, so OtherBill gives one fresh bill and the receipt
        // entry refers to it alone.
        for (const char* t : {"t_RP_ARPBill", "t_rp_arpbillEntry", "t_RP_Contact", "t_rp_plan_ar", "t_rp_ARBillOfSH"})
            fx_.Exec(std::string("delete from ") + t);
        const int32_t id = OtherBill();
        fx_.Exec(c.setUp);
        const auto before = test::TableSnapshot(fx_);
        auto e = Fails([&] { DeleteOther(id); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Source(), c.source);
        EXPECT_EQ(e->Description(), c.text);
        EXPECT_EQ(test::TableSnapshot(fx_), before);
    }
}

TEST_P(BillDeletionTest, VerifiedInvoiceTypeBillAndInvoiceExpenseOutsideTheModule) {
    // A bill of invoice type 3 is born verified: that alone does not hold it.
    const int32_t id = OtherBill();
    // Status 4 with invoice type 3 passes the verified check and the bill is deleted.
    fx_.Exec("update t_RP_Contact set FStatus=4, FInvoiceType=3");
    DeleteOther(id);
    EXPECT_EQ(fx_.Count("t_RP_ARPBill"), 0);

    // An invoice-expense bill may be deleted from the inventory side, which has no rights of this module.
    const int32_t expense = OtherBill("QT-2");
    // Source 4 is not among the refused sources, and the deletion here runs through an "ic"
    // connection.
    fx_.Exec("update t_RP_ARPBill set FSource=4");
    DeleteOther(expense, "DeleteRPBill", fx_.Dsn(1, "chs", "ic"));
    EXPECT_EQ(fx_.Count("t_RP_ARPBill"), 0);
}

TEST_P(BillDeletionTest, FrameworkVariantRemovesOnlyTheContactRowAndHoldsVerifiedAndOthersBills) {
    const int32_t id = OtherBill();
    // The framework variant removes the contact row and leaves the head and the plan row.
    DeleteOther(id, "BeforDeleteRPBill");
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 0);
    EXPECT_EQ(fx_.Count("t_RP_ARPBill"), 1);
    EXPECT_EQ(fx_.Count("t_rp_plan_ar"), 1);

    const int32_t verified = OtherBill("QT-2");
    // Unlike DeleteRPBill above, this variant refuses status 4 even with invoice type 3.
    fx_.Exec("update t_RP_Contact set FStatus=4, FInvoiceType=3 where FRPBillID=" + std::to_string(verified));
    auto e = Fails([&] { DeleteOther(verified, "BeforDeleteRPBill"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kAlreadyVerified);
    EXPECT_EQ(e->Description(), "其他应收单已经被核销。 ");

    const int32_t foreign = OtherBill("QT-3");
    // A bill prepared by another user is refused by the owner check.
    fx_.Exec("update t_RP_ARPBill set FPreparer=2 where FBillID=" + std::to_string(foreign));
    e = Fails([&] { DeleteOther(foreign, "BeforDeleteRPBill"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Source(), "Quenda.NewBillUpdate.BeforeDeleteRPBill");
}

// ---- The outside system's deletion ----

TEST_P(BillDeletionTest, OutsideSystemDeletesByItsOwnId) {
    // Source 9, FSourceID 77 and FPre -1 make the receipt look like one the outside system sent
    // under its own id 77.
    Receipt(10, 9);
    fx_.Exec("update t_RP_NewReceiveBill set FSourceID=77, FPre=-1");
    // Sends BillType and BillID in one dictionary, with the default connection.
    auto call = [&](int type, int id) {
        auto dict = NewDictionary();
        dict->Let("BillType", type);
        dict->Let("BillID", id);
        host::Args args{Variant(fx_.Dsn()), Variant(true), Variant(dict)};
        host::CreateObject("Quenda.NewBillUpdate")->Call("DeleteBill", args);
    };

    struct Case {
        int type;
        int id;
        int32_t number;
        const char* text;
    };

    // A type of 0 or an id of 0 counts as missing. Type 2 is invalid. Id 78 matches no receipt.
    // Type 1 with 77 fails because 77 is a receipt's source id, not an other bill's.
    const Case refusals[] = {
            {0, 77, err::kMissingArgument, " 缺少参数BillType:1-其他应收应付单，5-收付款单据 "},
            {5, 0, err::kMissingArgument, " 缺少参数BillID:单据内部ID "},
            {2, 77, err::kBusinessRule, " 无效的单据类型BillType:1-其他应收应付单，5-收付款单据,3-发票 "},
            {5, 78, err::kBusinessRule, " 找不到相应的单据,可能已经被其它用户删除 "},
            {1, 77, err::kBusinessRule, " 找不到相应的单据,可能已经被其它用户删除 "},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.text);
        auto e = Fails([&] { call(c.type, c.id); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Source(), "Quenda.NewBillUpdate.DeleteBill");
        EXPECT_EQ(e->Description(), c.text);
    }
    // All five refusals leave the receipt in place.
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 1);

    // The stored advance flag asks for the advance right: a user who holds only the ordinary one is refused.
    TakeDeleteRightOfTheClerk();
    // The clerk gets a grant on object 4 of type 101, and the receipt is made the clerk's own.
    fx_.Insert("zs_UserRight", {{"FUserID", 2}, {"FObjectType", 101}, {"FObjectID", 4}, {"FRightMask", 0x10000}});
    fx_.Exec("update t_RP_NewReceiveBill set FPreparer=2");
    {
        auto dict = NewDictionary();
        dict->Let("BillType", 5);
        dict->Let("BillID", 77);
        host::Args args{Variant(fx_.Dsn(2)), Variant(true), Variant(dict)};
        // Even as the bill's preparer, the clerk cannot delete it here.
        EXPECT_TRUE(Fails([&] { host::CreateObject("Quenda.NewBillUpdate")->Call("DeleteBill", args); }));
        EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 1);
    }
    // Back with preparer 1 and the default connection, the deletion by id 77 removes the head and
    // the contact row.
    fx_.Exec("update t_RP_NewReceiveBill set FPreparer=1");
    call(5, 77);
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 0);
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 0);

    // An other bill the outside system sent.
    const int32_t sent = OtherBill("QT-9");
    // Source 7 with FSourceID 55 lets type 1 find the bill by the outside id 55.
    fx_.Exec("update t_RP_ARPBill set FSource=7, FSourceID=55");
    call(1, 55);
    EXPECT_EQ(fx_.Count("t_RP_ARPBill", "FBillID=" + std::to_string(sent)), 0);
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 0);
}

// Instances are named by engine, so a failure shows the engine it ran on.
INSTANTIATE_TEST_SUITE_P(Engines, BillDeletionTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

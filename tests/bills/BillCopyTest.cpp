// Copies of stored bills: a copy is a new, unaudited bill with a new number, the source's entries and a plan
// that owes its whole amount; nothing is written and no number taken when the copy is not saved.
#include "bills/TableSnapshot.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <string>

namespace quenda {
namespace {

// Parameterized over the engines like the other suites, with one fixture per test.
class BillCopyTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // Customer 11 is the party of both source bills, and item 501 is the product of the invoice
    // entry.
    void SetUp() override {
        fx_.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 1}, {"FNumber", "C011"}, {"FName", "Acme"}});
        fx_.Insert("t_Organization", {{"FItemID", 11}});
        fx_.Insert("t_Item", {{"FItemID", 501}, {"FItemClassID", 4}, {"FNumber", "P501"}, {"FName", "Bolt"}});
    }

    // FBillID 0 saves a new bill. Its 300 is split into a plan of 100 and 200, each still wholly
    // owed, and the new bill id is returned.
    int32_t OtherBill() {
        auto p = NewDictionary();
        p->Let("FBillID", 0);
        p->Let("FRP", 1);
        p->Let("FNumber", "QT-1");
        p->Let("FDate", "2026-12-10");
        p->Let("FCustomer", 11);
        p->Let("FCurrencyID", 1);
        p->Let("FExchangeRate", 1.0);
        p->Let("FAmount", 300);
        p->Let("FAmountFor", 300);
        p->Let("FPreparer", 1);
        auto plan = NewVector();
        for (int amount : {100, 200}) {
            auto row = NewDictionary();
            row->Let("FDate", "2026-12-20");
            row->Let("FAmount", amount);
            row->Let("FAmountFor", amount);
            row->Let("FRemainAmount", amount);
            row->Let("FRemainAmountFor", amount);
            plan->Add(Variant(row));
        }
        host::Args args{Variant(fx_.Dsn()), Variant(p), Variant(plan), Variant(), Variant()};
        return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveRPBill", args));
    }

    // The entry is 100 plus 17 tax, which makes the 117 on the head. The copy test expects its
    // amount and tax rate to come through.
    int32_t SalesInvoice() {
        auto h = NewDictionary();
        h->Let("FRP", 1);
        h->Let("FType", 1);
        h->Let("FNumber", "");
        h->Let("FDate", "2026-12-10");
        h->Let("FCustomer", 11);
        h->Let("FCurrencyID", 1);
        h->Let("FExchangeRate", 1.0);
        h->Let("FAmountIncludeTax", 117);
        h->Let("FAmountIncludeTaxFor", 117);
        h->Let("FPreparer", 1);
        auto e = NewDictionary();
        e->Let("FProductID", 501);
        e->Let("FQuantity", 1);
        e->Let("FPriceFor", 117);
        e->Let("FTaxRate", 0.17);
        e->Let("FAmountFor", 100);
        e->Let("FAmount", 100);
        e->Let("FTaxFor", 17);
        e->Let("FTax", 17);
        e->Let("FAmountIncludeTaxFor", 117);
        e->Let("FAmountIncludeTax", 117);
        auto entries = NewVector();
        entries->Add(Variant(e));
        host::Args args{Variant(fx_.Dsn()), Variant(h), Variant(entries), Variant(), Variant()};
        return CLng(host::CreateObject("Quenda.RPInvoice")->Call("Save", args));
    }

    // Returns the copy's new id, or 0 when nothing was copied. iType picks the kind of bill.
    int32_t Copy(int id, int iType, int iPre = 0) {
        host::Args args{Variant(fx_.Dsn()), Variant(id), Variant(true), Variant(iType), Variant(iPre)};
        return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("CopyBill", args));
    }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(BillCopyTest, OtherBillCopyOwesItsWholePlan) {
    const int32_t id = OtherBill();
    // The source's first plan row has received 60 of its 100.
    fx_.Exec("update t_RP_Plan_Ar set FRemainAmount=40, FRemainAmountFor=40 where FAmount=100");
    // Type 4 copies an other bill.
    const int32_t copy = Copy(id, 4);
    ASSERT_GT(copy, 0);
    EXPECT_NE(copy, id);
    // The copy takes a fresh number. The counter check at the end shows that exactly one number
    // was drawn.
    EXPECT_EQ(fx_.Scalar("select FNumber from t_RP_ARPBill where FBillID=" + std::to_string(copy)), "QTYS000001");
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FRPBillID=" + std::to_string(copy) + " and FStatus=0 and FAmount=300"), 1);
    // The plan is found through the copy's contact row. Both rows owe their whole amount, so the
    // 40 left on the source does not carry over.
    EXPECT_EQ(fx_.Cells("select FAmount, FRemainAmount from t_RP_Plan_Ar where FOrgID=(select FID from t_RP_Contact "
                       "where FRPBillID=" +
                       std::to_string(copy) + ") order by FAmount"),
              "100/100 200/200");
    EXPECT_EQ(fx_.Scalar("select FCurNo from zs_BillNumber where FCounter='CodeRule' and FKey='23'"), "1");
}

TEST_P(BillCopyTest, InvoiceCopyIsANewInvoiceWithTheSourceEntries) {
    const int32_t id = SalesInvoice();
    // The source's contact rows are marked status 1, yet the copy's contact row must start at 0.
    fx_.Exec("update t_RP_Contact set FStatus=1");
    const int32_t copy = Copy(id, 12);
    ASSERT_GT(copy, 0);
    EXPECT_NE(copy, id);
    EXPECT_EQ(fx_.Scalar("select FBillNo from ICSale where FInterID=" + std::to_string(copy)), "XSFP000002");
    // The copy's entry keeps item 501 and amount 117, and the expected tax rate is 17 where the
    // source was saved with 0.17.
    EXPECT_EQ(fx_.Cells("select FItemID, FAmount, FTaxRate from ICSaleEntry where FInterID=" + std::to_string(copy)),
              "501/117/17");
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FType=3 and FStatus=0 and FInvoiceID=" + std::to_string(copy)), 1);
}

TEST_P(BillCopyTest, NothingToCopyWritesNothing) {
    const int32_t id = OtherBill();
    const auto before = test::TableSnapshot(fx_);
    // Type 7 yields 0, and the snapshot comparison proves no table changed.
    EXPECT_EQ(Copy(id, 7), 0);
    EXPECT_EQ(test::TableSnapshot(fx_), before);
    try {
        // Id 0 must throw. The FAIL below is reached only if it does not.
        Copy(0, 4);
        FAIL() << "a copy without a bill id was made";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kMissingArgument);
        EXPECT_EQ(e.Description(), "Missing BillID ");
    }
}

TEST_P(BillCopyTest, FailedSaveTakesNoNumber) {
    const int32_t id = OtherBill();
    // A customer of 0 makes saving the copy fail.
    fx_.Exec("update t_RP_ARPBill set FCustomer=0");
    const auto before = test::TableSnapshot(fx_);
    EXPECT_THROW(Copy(id, 4), ComError);
    // An equal snapshot after the failure means the number counter was not advanced either.
    EXPECT_EQ(test::TableSnapshot(fx_), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, BillCopyTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

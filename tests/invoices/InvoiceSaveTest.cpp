// The save and deletion of sales and purchase invoices: a saved invoice is in the inventory tables with its
// contact and plan rows; every refusal leaves every table as it was, numbers included.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/BillScenario.h"
#include "fixtures/EveryTable.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace quenda {
namespace {

using test::Fails;

// Runs every test once per database engine listed by test::AllEngines, through the instantiation
// at the end of the file. SetUp gives each run the partners and two items: 501 is live and 502 is
// marked deleted.
class InvoiceSaveTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        // The heads below name customer 11 and vendor 21, and the tests count on the partners
        // inserted here.
        test::InsertPartners(fx_);
        fx_.Insert("t_Item", {{"FItemID", 501}, {"FItemClassID", 4}, {"FNumber", "P501"}, {"FName", "Bolt"}});
        // FDeleted=1 makes item 502 the one a save must refuse; the refusal test expects its
        // number P502 in the error text.
        fx_.Insert("t_Item",
                   {{"FItemID", 502}, {"FItemClassID", 4}, {"FNumber", "P502"}, {"FName", "Old nut"}, {"FDeleted", 1}});
    }

    // FRP=1 marks a receivable. The empty FNumber lets the series number the invoice, as
    // XSFP000001 in the first test. The 117 with tax matches one Entry(), so the head and the
    // entries agree.
    DictionaryPtr SalesHead(int type = 1) {
        auto h = NewDictionary();
        h->Let("FRP", 1);
        h->Let("FType", type);
        h->Let("FNumber", "");
        h->Let("FDate", "2026-12-10");
        h->Let("FCustomer", 11);
        h->Let("FCurrencyID", 1);
        h->Let("FExchangeRate", 1.0);
        h->Let("FAmountIncludeTax", 117);
        h->Let("FAmountIncludeTaxFor", 117);
        h->Let("FPreparer", 1);
        return h;
    }

    // FRP=0 with kind 3 and vendor 21 makes a payable invoice; its totals go in FTotalCost and
    // FTotalCostFor instead of the sales amount keys.
    DictionaryPtr PurchaseHead() {
        auto h = NewDictionary();
        h->Let("FRP", 0);
        h->Let("FType", 3);
        h->Let("FNumber", "");
        h->Let("FDate", "2026-12-10");
        h->Let("FVendor", 21);
        h->Let("FCurrencyID", 1);
        h->Let("FExchangeRate", 1.0);
        h->Let("FTotalCost", 117);
        h->Let("FTotalCostFor", 117);
        h->Let("FPreparer", 1);
        return h;
    }

    // One unit at 117 with a rate of 0.17 splits into 100 net and 17 tax. Because the exchange
    // rate is 1.0, each foreign (For) value equals its local value.
    static DictionaryPtr Entry(int product = 501) {
        auto e = NewDictionary();
        e->Let("FProductID", product);
        e->Let("FUnitID", 0);
        e->Let("FQuantity", 1);
        e->Let("FPriceFor", 117);
        e->Let("FTaxRate", 0.17);
        e->Let("FAmountFor", 100);
        e->Let("FAmount", 100);
        e->Let("FTaxFor", 17);
        e->Let("FTax", 17);
        e->Let("FAmountIncludeTaxFor", 117);
        e->Let("FAmountIncludeTax", 117);
        return e;
    }

    // Arguments go in the order DSN, head, entries, plan, return dictionary. They are kept in
    // args_ so a test can read what Save wrote back into them. An empty dsn means the fixture's
    // default connection. The returned Variant is read with CLng as the invoice id.
    int32_t Save(const DictionaryPtr& head,
                 const VectorPtr& entries,
                 Variant plan = Variant(),
                 DictionaryPtr ret = nullptr,
                 const std::string& dsn = "") {
        args_ = host::Args{Variant(dsn.empty() ? fx_.Dsn() : dsn), Variant(head), Variant(entries), plan,
                           ret ? Variant(ret) : Variant()};
        return CLng(host::CreateObject("Quenda.RPInvoice")->Call("Save", args_));
    }

    static VectorPtr One(const DictionaryPtr& e) {
        auto v = NewVector();
        v->Add(Variant(e));
        return v;
    }

    // Sends the DSN for the given user, so a deletion can run as someone other than the preparer
    // (user 1 in SalesHead). The id, the sales flag, the imported flag and the bill type follow; a
    // bill type of -1 makes Delete only check.
    int Call(const char* method, int id, bool sales, bool imported = false, int billType = 0, int user = 1) {
        host::Args args{Variant(fx_.Dsn(user)), Variant(id), Variant(sales), Variant(imported), Variant(billType)};
        return CLng(host::CreateObject("Quenda.RPInvoice")->Call(method, args));
    }

    // Built from the engine parameter in the member initialiser, before SetUp runs.
    test::DbFixture fx_{true, GetParam()};
    // Holds the arguments of the last Save; index 3 is the plan.
    host::Args args_;
};

// With an empty number and series 86 at counter 0, prefix XSFP and format 000000, the next counter
// 1 gives XSFP000001.
TEST_P(InvoiceSaveTest, NewSalesInvoiceIsNumberedWrittenAndLedgered) {
    const int32_t id = Save(SalesHead(), One(Entry()));
    ASSERT_GT(id, 0);
    EXPECT_EQ(fx_.Scalar("select FBillNo from ICSale where FInterID=" + std::to_string(id)), "XSFP000001");
    // The counter stays on the number taken.
    EXPECT_EQ(fx_.Scalar("select FCurNo from ICBillNo where FBillID=86"), "1");
    // Rows joins the columns of the result with '/'.
    EXPECT_EQ(fx_.Rows("select FClassTypeID, FTranType, FSaleStyle from ICSale"), "1000000/601/101");
    // Kind 1: the amount with tax sits in FAmount, and the entry is open for settlement with it.
    EXPECT_EQ(fx_.Rows("select FAmount, FAmountIncludeTax, FTaxRate, FRemainAmount from ICSaleEntry"),
              "117/100/17/117");
    // Sales invoices get contact type 3, purchase invoices type 4. The contact row carries the
    // same number and amount, and FZ8Import=0 marks it as not imported.
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FType=3 and FInvoiceID=" + std::to_string(id) +
                                                " and FNumber='XSFP000001' and FAmount=117 and FZ8Import=0"),
              1);
    // No plan given: one plan row for the whole amount.
    EXPECT_EQ(fx_.Count("t_RP_Plan_Ar", "FAmount=117 and FOrgID=(select FID from t_RP_Contact where FType=3)"), 1);
    // The plan argument went in empty. Save wrote the plan it built back into that argument: one
    // row.
    auto plan = args_[3].As<Vector>();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->Count(), 1);
}

// Kind 3 without tax: the entry gives tax 0 and 100 for every total. The head's totals are lowered
// to match.
TEST_P(InvoiceSaveTest, PurchaseInvoiceOfKindThreeKeepsAmountsInTheirOwnColumns) {
    auto e = Entry();
    e->Remove("FTaxRate");
    e->Let("FTaxFor", 0);
    e->Let("FTax", 0);
    e->Let("FAmountIncludeTaxFor", 100);
    e->Let("FAmountIncludeTax", 100);
    auto h = PurchaseHead();
    h->Let("FTotalCost", 100);
    h->Let("FTotalCostFor", 100);
    const int32_t id = Save(h, One(e));
    EXPECT_EQ(fx_.Rows("select FBillNo, FClassTypeID, FPOStyle from ICPurchase where FInterID=" + std::to_string(id)),
              "CGZP000001/1000004/252");
    // No tax rate given: 17 is stored.
    EXPECT_EQ(fx_.Rows("select FAmount, FStdAmount, FTaxRate from ICPurchaseEntry"), "100/100/17");
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FType=4 and FCustomer=21 and FAmount=100"), 1);
}

// The entry claims 110 with tax, but its parts are 100 net and 17 tax. The stored total is 117, so
// the given total is not taken as it is.
TEST_P(InvoiceSaveTest, TotalWithTaxIsRecomputedFromItsParts) {
    auto e = Entry();
    e->Let("FAmountIncludeTaxFor", 110);
    auto entries = One(e);
    Save(SalesHead(), entries);
    EXPECT_EQ(fx_.Scalar("select FAmount from ICSaleEntry"), "117");
}

// Each case changes one field of an otherwise valid head or entry. A snapshot of every table,
// bill-number counters included, must match after the refusal. Fails runs the call and yields the
// error it raised, if any.
TEST_P(InvoiceSaveTest, EachRefusalWritesNothingAndTakesNoNumber) {
    struct Case {
        const char* name;
        std::function<void(Dictionary&, Dictionary&)> change;
        int32_t number;
        const char* text;
    };

    // Descriptions are compared exactly, so the trailing space on the price message is part of
    // what is checked.
    const Case cases[] = {
            {"no FRP", [](Dictionary& h, Dictionary&) { h.Remove("FRP"); }, err::kMissingArgument, "缺少参数"},
            {"no customer", [](Dictionary& h, Dictionary&) { h.Let("FCustomer", 0); }, err::kMissingArgument,
             "参数无效"},
            {"financial date before date", [](Dictionary& h, Dictionary&) { h.Let("FfincDate", "2026-12-01"); },
             err::kBusinessRule, "财务日期不能小于发票日期"},
            {"entry without item", [](Dictionary&, Dictionary& e) { e.Let("FProductID", 0); }, err::kMissingArgument,
             "缺少参数"},
            {"negative price", [](Dictionary&, Dictionary& e) { e.Let("FPriceFor", -1); }, err::kMissingArgument,
             "商品单价必须大于零 "},
            {"discount above 1", [](Dictionary&, Dictionary& e) { e.Let("FBusinessDiscountRate", 1.5); },
             err::kMissingArgument, "折扣率必须位于0至1之间"},
            {"amount above total", [](Dictionary&, Dictionary& e) { e.Let("FAmountFor", 200); }, err::kInvalidArgument,
             "金额不能大于价税合计"},
            {"tax without rate on kind 3",
             [](Dictionary& h, Dictionary& e) {
                 // Kind 3 with tax and no rate is refused. Kind 1 with no rate passes, as
                 // EdgeValuesPass shows.
                 h.Let("FType", 3);
                 e.Remove("FTaxRate");
             },
             err::kInvalidArgument, "请填入税率"},
            {"financial date before the period",
             [](Dictionary& h, Dictionary&) {
                 // Both dates fall before the first day of the current period set up by the
                 // fixture, so the period check refuses the save before the date-order check is
                 // reached.
                 h.Let("FDate", "2026-10-01");
                 h.Let("FfincDate", "2026-10-01");
             },
             err::kBusinessRule, "财务日期不能小于当前期间第一天"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = SalesHead();
        auto e = Entry();
        c.change(*h, *e);
        const auto before = test::EveryTable(fx_);
        auto error = Fails([&] { Save(h, One(e)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Number(), c.number);
        EXPECT_EQ(error->Description(), c.text);
        // An equal snapshot also means the ICBillNo counter did not move: a refusal takes no
        // number.
        EXPECT_EQ(test::EveryTable(fx_), before);
    }
    // Without a number key and without a series to number from, the invoice is refused.
    {
        // With no series row and no FNumber key there is nothing to number from, so the head is
        // refused.
        fx_.Exec("delete from ICBillNo where FBillID=86");
        auto h = SalesHead();
        h->Remove("FNumber");
        const auto before = test::EveryTable(fx_);
        auto error = Fails([&] { Save(h, One(Entry())); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Description(), "参数无效");
        EXPECT_EQ(test::EveryTable(fx_), before);
        // Puts the series back at counter 0, prefix XSFP and format 000000, so later saves in this
        // test start from XSFP000001 again.
        fx_.Exec("insert into ICBillNo (FBillID,FCurNo,FFormat,FPreLetter) values (86,0,'000000','XSFP')");
    }
    // Entry on item 502, which is marked deleted: the refusal names its number.
    auto error = Fails([&] { Save(SalesHead(), One(Entry(502))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Number(), err::Hr(0x961033FF));
    EXPECT_NE(error->Description().find("P502"), std::string::npos);
    // Counter still 0: the refused save did not take a number.
    EXPECT_EQ(fx_.Scalar("select FCurNo from ICBillNo where FBillID=86"), "0");
}

// The limits are inclusive. A discount of exactly 1 and a price of 0 pass, while 1.5 and -1 are
// refused above.
TEST_P(InvoiceSaveTest, EdgeValuesPass) {
    auto e = Entry();
    e->Let("FBusinessDiscountRate", 1);
    e->Let("FPriceFor", 0);
    auto h = SalesHead();
    h->Let("FType", 1);
    e->Remove("FTaxRate"); // kind 1 with tax and no rate passes
    EXPECT_GT(Save(h, One(e)), 0);
}

// Invoice 999 already holds XSFP000001 in the contact ledger. Numbering skips to 000002 and the
// counter moves to 2, not back to 1.
TEST_P(InvoiceSaveTest, NumberTakenInTheContactLedgerIsSkipped) {
    fx_.Insert("t_RP_Contact", {{"FType", 3},
                                {"FRP", 1},
                                {"FNumber", "XSFP000001"},
                                {"FCustomer", 11},
                                {"FItemClassID", 1},
                                {"FInvoiceID", 999}});
    const int32_t id = Save(SalesHead(), One(Entry()));
    EXPECT_EQ(fx_.Scalar("select FBillNo from ICSale where FInterID=" + std::to_string(id)), "XSFP000002");
    EXPECT_EQ(fx_.Scalar("select FCurNo from ICBillNo where FBillID=86"), "2");
}

// No series row exists, so the given number is kept. OldInvoiceNo equals FNumber, so the number
// stands as given.
TEST_P(InvoiceSaveTest, SeriesWithoutRowLeavesTheNumberAsGiven) {
    fx_.Exec("delete from ICBillNo where FBillID=86");
    auto h = SalesHead();
    h->Let("FNumber", "OWN-1");
    h->Let("OldInvoiceNo", "OWN-1");
    const int32_t id = Save(h, One(Entry()));
    EXPECT_EQ(fx_.Scalar("select FBillNo from ICSale where FInterID=" + std::to_string(id)), "OWN-1");
}

// ICSale already has X-1, which is the number given, and also XSFP000001, the rule's first number.
TEST_P(InvoiceSaveTest, NumberTakenInTheInventoryIsRenumberedByRule) {
    fx_.Exec("insert into ICSale (FInterID,FBillNO,FTranType,FClassTypeID) values (900,'X-1',601,1000000)");
    fx_.Exec("insert into ICSale (FInterID,FBillNO,FTranType,FClassTypeID) values (901,'XSFP000001',601,1000000)");
    auto h = SalesHead();
    h->Let("FNumber", "X-1");
    auto ret = NewDictionary();
    // The return dictionary receives the number actually used under NewBillNo.
    const int32_t id = Save(h, One(Entry()), Variant(), ret);
    // The rule's first number is taken too: the next one is used, and the rule moves past it.
    EXPECT_EQ(CStr(ret->Get("NewBillNo")), "XSFP000002");
    EXPECT_EQ(fx_.Scalar("select FBillNo from ICSale where FInterID=" + std::to_string(id)), "XSFP000002");
    // The rule's counter in zs_BillNumber ends at 2 because the number used was 2.
    EXPECT_EQ(fx_.Scalar("select FCurNo from zs_BillNumber where FCounter='CodeRule' and FKey='21'"), "2");
}

// An opening-balance row of the same kind 3 with number B-1 blocks a new invoice with that number;
// nothing is written.
TEST_P(InvoiceSaveTest, OpeningInvoiceNumberIsRefused) {
    fx_.Exec("insert into t_rp_begdata (FInterID,FType,FBillNo) values (1,3,'B-1')");
    auto h = SalesHead();
    h->Let("FNumber", "B-1");
    const auto before = test::EveryTable(fx_);
    auto error = Fails([&] { Save(h, One(Entry())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Number(), err::kInvoiceRepeatsOpening);
    EXPECT_EQ(test::EveryTable(fx_), before);
}

// Saving again with FInvoiceID set keeps the same id. The one entry is replaced by two, and the
// total doubles to 234.
TEST_P(InvoiceSaveTest, ChangedInvoiceReplacesItsEntries) {
    const int32_t id = Save(SalesHead(), One(Entry()));
    auto h = SalesHead();
    h->Let("FInvoiceID", id);
    h->Let("FNumber", "XSFP000001");
    auto entries = One(Entry());
    entries->Add(Variant(Entry()));
    h->Let("FAmountIncludeTax", 234);
    h->Let("FAmountIncludeTaxFor", 234);
    EXPECT_EQ(Save(h, entries), id);
    EXPECT_EQ(fx_.Count("ICSaleEntry", "FInterID=" + std::to_string(id)), 2);
    // The contact row is updated in place, not added again, and carries the new amount 234.
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FType=3"), 1);
    EXPECT_EQ(fx_.Scalar("select FAmount from t_RP_Contact where FType=3"), "234");
}

// Delete removes the invoice; AfterDelete clears its contact and plan rows. Both return 1, and all
// four tables end empty.
TEST_P(InvoiceSaveTest, DeletedInvoiceLeavesNoRowBehind) {
    const int32_t id = Save(SalesHead(), One(Entry()));
    EXPECT_EQ(Call("Delete", id, true), 1);
    EXPECT_EQ(Call("AfterDelete", id, true), 1);
    EXPECT_EQ(fx_.Count("ICSale"), 0);
    EXPECT_EQ(fx_.Count("ICSaleEntry"), 0);
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 0);
    EXPECT_EQ(fx_.Count("t_RP_Plan_Ar"), 0);
}

// Bill type -1 makes Delete run its checks and report 1 while every table stays as it was.
TEST_P(InvoiceSaveTest, CheckOnlyDeletionDeletesNothing) {
    const int32_t id = Save(SalesHead(), One(Entry()));
    const auto before = test::EveryTable(fx_);
    EXPECT_EQ(Call("Delete", id, true, false, -1), 1);
    EXPECT_EQ(test::EveryTable(fx_), before);
}

// Each case's setup persists into the next; each update overwrites FStatus. The third case clears
// the status, so only the user check (user 2 against preparer 1) can refuse.
TEST_P(InvoiceSaveTest, DeletionRefusalsLeaveEverything) {
    const int32_t id = Save(SalesHead(), One(Entry()));

    struct Case {
        const char* setup;
        int user;
        int32_t number;
        const char* text;
    };

    const Case cases[] = {
            {"update t_RP_Contact set FStatus=1", 1, err::kAlreadyAudited, " 单据已经被审核。 "},
            {"update t_RP_Contact set FStatus=4", 1, err::kAlreadyVerified, " 单据已经被核销。 "},
            {"update t_RP_Contact set FStatus=0", 2, err::kBusinessRule, "只允许修改、删除本人录入的单据"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        fx_.Exec(c.setup);
        const auto before = test::EveryTable(fx_);
        auto error = Fails([&] { Call("Delete", id, true, false, 0, c.user); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Number(), c.number);
        EXPECT_EQ(error->Description(), c.text);
        EXPECT_EQ(test::EveryTable(fx_), before);
    }
    // Settled on issue: the verification mark does not hold the invoice.
    fx_.Exec("update t_RP_Contact set FStatus=4, FInvoiceType=3");
    EXPECT_EQ(Call("Delete", id, true), 1);
}

TEST_P(InvoiceSaveTest, InvoiceChosenByAReceiptStays) {
    const int32_t id = Save(SalesHead(), One(Entry()));
    // A receipt row in t_rp_ARBillOfSH pointing at this invoice, with the sales class 1000000,
    // holds the invoice in place.
    fx_.Exec("insert into t_rp_ARBillOfSH (FBillID,FClassID_SRC,FID_SRC) values (77,1000000," + std::to_string(id) +
             ")");
    auto error = Fails([&] { Call("Delete", id, true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Description(), "收款单录入时已经对应该发票，不能删除");
    EXPECT_EQ(fx_.Count("ICSale"), 1);
}

TEST_P(InvoiceSaveTest, ImportedInvoiceWithoutContactRowIsNoDeletion) {
    const auto before = test::EveryTable(fx_);
    // With the imported flag set and no contact row for 4242, Delete returns -1 and changes
    // nothing. Id 0 is refused as a missing argument.
    EXPECT_EQ(Call("Delete", 4242, true, true), -1);
    EXPECT_EQ(test::EveryTable(fx_), before);
    auto error = Fails([&] { Call("Delete", 0, true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Number(), err::kMissingArgument);
}

// A contact row marked FZ8Import=1 survives AfterDelete for its invoice id, even though
// AfterDelete reports 1.
TEST_P(InvoiceSaveTest, AfterDeleteKeepsTheImportedRow) {
    fx_.Insert("t_RP_Contact", {{"FType", 3},
                                {"FRP", 1},
                                {"FNumber", "IMP-1"},
                                {"FCustomer", 11},
                                {"FItemClassID", 1},
                                {"FInvoiceID", 55},
                                {"FZ8Import", 1}});
    EXPECT_EQ(Call("AfterDelete", 55, true), 1);
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FInvoiceID=55"), 1);
}

} // namespace
} // namespace quenda

namespace quenda {
namespace {

// Saves invoices sent from outside, which identify customer and product by number rather than id
// (FForeign=1). No partners are inserted, so customer C900 is unknown at first. Product 501 goes
// into both item tables.
class OutsideInvoiceTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        fx_.Insert("t_ICItem", {{"FItemID", 501}, {"FNumber", "P501"}, {"FName", "Bolt"}, {"FUnitID", 0}});
        fx_.Insert("t_Item", {{"FItemID", 501}, {"FItemClassID", 4}, {"FNumber", "P501"}, {"FName", "Bolt"}});
    }

    // Two units at 117 with tax come to 234, which splits at 0.17 into 200 net and 34 tax.
    // FOrgBillID 7001 identifies the outside bill. Passing nullptr leaves out the customer name
    // key.
    int32_t Send(const char* customerName = "New Co") {
        auto h = NewDictionary();
        h->Let("FForeign", 1);
        h->Let("FRP", 1);
        h->Let("FType", 1);
        h->Let("FDate", "2026-12-10");
        h->Let("FCustomerNumber", "C900");
        if (customerName)
            h->Let("FCustomerName", customerName);
        h->Let("FCurrencyID", 1);
        h->Let("FOrgBillID", 7001);
        auto e = NewDictionary();
        e->Let("FProductNumber", "P501");
        e->Let("FQuantity", 2);
        e->Let("FPriceFor", 117);
        e->Let("FTaxRate", 0.17);
        e->Let("FAmountIncludeTaxFor", 234);
        auto entries = NewVector();
        entries->Add(Variant(e));
        host::Args args{Variant(fx_.Dsn()), Variant(h), Variant(entries), Variant(), Variant()};
        return CLng(host::CreateObject("Quenda.RPInvoice")->Call("Save", args));
    }

    test::DbFixture fx_{true, GetParam()};
};

// The first send creates customer C900 as a class-1 item and stores 7001 as FOuterID. A second
// send of the same bill returns the same id and adds no invoice or contact row.
TEST_P(OutsideInvoiceTest, SentTwiceIsSavedOnceForTheCreatedCustomer) {
    const int32_t id = Send();
    ASSERT_GT(id, 0);
    EXPECT_EQ(fx_.Scalar("select FOuterID from ICSale where FInterID=" + std::to_string(id)), "7001");
    // Same column order as kind 1: FAmount holds 234 with tax, FAmountIncludeTax 200, FTaxAmount
    // 34.
    EXPECT_EQ(fx_.Rows("select FAmount, FAmountIncludeTax, FTaxAmount from ICSaleEntry"), "234/200/34");
    EXPECT_EQ(fx_.Count("t_Item", "FNumber='C900' and FItemClassID=1"), 1);
    EXPECT_EQ(Send(), id);
    EXPECT_EQ(fx_.Count("ICSale"), 1);
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FType=3"), 1);
}

// Without a name the unknown customer cannot be created; the snapshot shows no customer was made
// either.
TEST_P(OutsideInvoiceTest, UnknownCustomerWithoutNameWritesNothing) {
    const auto before = test::EveryTable(fx_);
    try {
        Send(nullptr);
        FAIL() << "saved without a customer";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Description(), "缺少参数FCustomerName");
    }
    EXPECT_EQ(test::EveryTable(fx_), before);
}

// Each run of the suite is named after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, InvoiceSaveTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

INSTANTIATE_TEST_SUITE_P(Engines, OutsideInvoiceTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

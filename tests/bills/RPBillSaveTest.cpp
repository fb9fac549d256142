// Other receivable and payable bills saved through the host: the bill with its entries, contact row and plan
// rows; free numbers; the guards of a changed bill; the period rules; the outside interface; and the
// expense settled on issue.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/BillScenario.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quenda {
namespace {

// Item 11 is a customer (class 1, with an organization row) and item 21 is a supplier (class 8,
// with a supplier row). The outside bags name them by their numbers, C011 and S021.
class RPBillSaveTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        fx_.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 1}, {"FNumber", "C011"}, {"FName", "Acme"}});
        fx_.Insert("t_Organization", {{"FItemID", 11}});
        fx_.Insert("t_Item", {{"FItemID", 21}, {"FItemClassID", 8}, {"FNumber", "S021"}, {"FName", "Supply Co"}});
        fx_.Insert("t_Supplier", {{"FItemID", 21}});
    }

    // Defaults to a receivable bill (rp 1) numbered QT-1; the bag itself comes from
    // test::OtherBillBag.
    static DictionaryPtr OtherBill(const char* number = "QT-1", int rp = 1) { return test::OtherBillBag(number, rp); }

    // Names its customer and currency by number instead of by id, with FForeign set. Tests add
    // FCASE and FOrgBillID when a later send must find the same bill.
    static DictionaryPtr Outside() {
        auto p = NewDictionary();
        p->Let("FForeign", 1);
        p->Let("FRP", 1);
        p->Let("FDate", "2026-12-10");
        p->Let("FAmountFor", 300);
        p->Let("FCustomerNumber", "C011");
        p->Let("FCurrencyNumber", "RMB");
        p->Let("FNumber", "W-1");
        return p;
    }

    static VectorPtr Entries(std::initializer_list<DictionaryPtr> entries) {
        auto v = NewVector();
        for (const auto& e : entries)
            v->Add(Variant(e));
        return v;
    }

    // The arguments go in this order: DSN, bill bag, plan vector, return dictionary, entry vector.
    // An empty dsn means the fixture's own. The result is the bill id, and 0 when the host leaves
    // a bill unsaved, as the outside tests expect.
    int32_t Save(const DictionaryPtr& props,
                 const Variant& plan = Variant(),
                 const Variant& dictReturn = Variant(),
                 const Variant& entries = Variant(),
                 const std::string& dsn = "") {
        host::Args args{Variant(dsn.empty() ? fx_.Dsn() : dsn), Variant(props), plan, dictReturn, entries};
        return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveRPBill", args));
    }

    // Only a ComError is caught and returned. A save that succeeds gives nullopt, and any other
    // exception leaves the test.
    std::optional<ComError> SaveFails(const DictionaryPtr& props, const std::string& dsn = "") {
        try {
            Save(props, Variant(), Variant(), Variant(), dsn);
        } catch (const ComError& e) {
            return e;
        }
        return std::nullopt;
    }

    // Saves a copy, then returns a second copy with FBillID set to the new id. The caller's bag
    // stays untouched, and a later save of the returned bag changes that bill instead of adding
    // one.
    DictionaryPtr Saved(const DictionaryPtr& props) {
        const int32_t id = Save(props->Copy());
        auto again = props->Copy();
        again->Let("FBillID", id);
        return again;
    }

    // Builds the query from its three parts; Cells joins the columns with "/".
    std::string Field(const std::string& table, const std::string& column, const std::string& where) {
        return fx_.Cells("select " + column + " from " + table + " where " + where);
    }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(RPBillSaveTest, NewBillWithoutPlanAndEntriesIsDueAsAWholeOnItsSettlementDate) {
    struct Case {
        int rp;
        const char* settleDate; // null: none given
        const char* planTable;
        const char* due;
    };

    // A receivable bill with a settlement date falls due on that date, and a payable one without
    // it falls due on the bill's own date. Both keep the whole 500 remaining in period 12, under
    // class type 1000021 or 1000022 by side.
    const Case cases[] = {{1, "2027-01-31", "t_rp_plan_ar", "2027-01-31"}, {0, nullptr, "t_rp_plan_ap", "2026-12-10"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rp);
        auto props = OtherBill(c.rp == 1 ? "QT-1" : "QF-1", c.rp);
        if (c.settleDate != nullptr)
            props->Let("FSettleDate", c.settleDate);
        const int32_t id = Save(props);
        ASSERT_GT(id, 0);
        const std::string bill = "FBillID=" + std::to_string(id);
        EXPECT_EQ(Field("t_RP_ARPBill", "FClassTypeID, FRemainAmount, FYear, FPeriod, FRPDate", bill),
                  std::string(c.rp == 1 ? "1000021" : "1000022") + "/500/2026/12/2026-12-10");
        // With no entries given, the save writes one: entry 1 carrying the whole 500, nothing
        // checked, an empty order number and order entry 0.
        EXPECT_EQ(Field("t_rp_arpbillEntry",
                        "count(*), max(FEntryID), max(FAmount), "
                        "max(FCheckAmount), max(FOrderNo), max(FOrderEntryID)",
                        bill),
                  "1/1/500/0//0");
        // The contact row is found by bill id and by FType, 1 for receivable and 2 for payable.
        // The plan row must point at both that contact and the bill.
        const std::string contact = Field("t_RP_Contact", "FID",
                                          "FRPBillID=" + std::to_string(id) + " and FType=" + (c.rp == 1 ? "1" : "2"));
        ASSERT_FALSE(contact.empty());
        EXPECT_EQ(Field(c.planTable, "count(*), max(FOrgID), max(FBillID), max(FDate), max(FAmount)",
                        "FOrgID=" + contact),
                  "1/" + contact + "/" + std::to_string(id) + "/" + c.due + "/500");
    }
}

TEST_P(RPBillSaveTest, GivenPlanAndEntriesAreStoredUnderTheNewBill) {
    auto due = [](const char* date, double amount) {
        auto d = NewDictionary();
        d->Let("FDate", date);
        d->Let("FAmount", amount);
        d->Let("FAmountFor", amount);
        d->Let("FRemainAmount", amount);
        d->Let("FRemainAmountFor", amount);
        return d;
    };
    auto entry = [](int entryId, double amount) {
        auto e = NewDictionary();
        e->Let("FEntryID", entryId);
        e->Let("FAmount", amount);
        e->Let("FAmountFor", amount);
        e->Let("FOrderNo", "");
        return e;
    };
    // A plan of 200 and 300 with two matching entries; each plan row and entry must carry the new
    // bill's id.
    const int32_t id = Save(OtherBill(), Variant(Entries({due("2027-01-31", 200), due("2027-02-28", 300)})), Variant(),
                            Variant(Entries({entry(1, 200), entry(2, 300)})));
    EXPECT_EQ(fx_.Count("t_rp_arpbillEntry", "FBillID=" + std::to_string(id)), 2);
    EXPECT_EQ(fx_.Count("t_rp_arpbillEntry", "FBillID<>" + std::to_string(id)), 0);
    // Columns are joined by ":" and rows by a space, ordered by due date.
    EXPECT_EQ(fx_.Cells("select FDate, FAmount, FBillID from t_rp_plan_ar order by FDate", ":"),
              "2027-01-31:200:" + std::to_string(id) + " 2027-02-28:300:" + std::to_string(id));
}

TEST_P(RPBillSaveTest, TakenNumberIsReplacedByAFreeOneAndReported) {
    // Q'T-1 is taken on the payable side and QT-2 on the receivable side, and the counter for
    // class 1000021 is reset to prefix QT-, length 1, current 1. The receivable save of Q'T-1
    // still counts that number as taken. Since 2 is held by QT-2, QT-3 is the free number
    // expected, both in the table and under NewBillNo in the return dictionary.
    fx_.Insert("t_RP_ARPBill", {{"FRP", 0}, {"FNumber", "Q'T-1"}});
    fx_.Insert("t_RP_ARPBill", {{"FRP", 1}, {"FNumber", "QT-2"}});
    fx_.Exec("delete from zs_BillNumber where FCounter='ClassBillNo' and FKey='1000021'");
    fx_.Insert("zs_BillNumber",
               {{"FCounter", "ClassBillNo"}, {"FKey", "1000021"}, {"FPrefix", "QT-"}, {"FLength", 1}, {"FCurNo", 1}});
    auto dictReturn = NewDictionary();
    const int32_t id = Save(OtherBill("Q'T-1"), Variant(), Variant(dictReturn));
    EXPECT_EQ(Field("t_RP_ARPBill", "FNumber", "FBillID=" + std::to_string(id)), "QT-3");
    EXPECT_EQ(CStr(dictReturn->Get("NewBillNo")), "QT-3");

    auto unique = NewDictionary();
    // A number no bill holds is kept, and NewBillNo is then not added.
    Save(OtherBill("QT-9"), Variant(), Variant(unique));
    EXPECT_FALSE(unique->Exists("NewBillNo"));
}

TEST_P(RPBillSaveTest, NumbersThatLookLikeDatesAreKeptAsWritten) {
    // A number is text: one written like a date with a time is not the same number as the day alone.
    const char* numbers[] = {"2026-12-05", "2026-12-05 00:00:00", "2026-12-05T00:00:00", "2026-12-05 10:11:12.000"};
    // Each iteration saves a new bill. None of the four strings is replaced, though three of them
    // read as the same day as the first.
    for (const char* number : numbers) {
        SCOPED_TRACE(number);
        auto dictReturn = NewDictionary();
        const int32_t id = Save(OtherBill(number), Variant(), Variant(dictReturn));
        EXPECT_EQ(Field("t_RP_ARPBill", "FNumber", "FBillID=" + std::to_string(id)), number);
        EXPECT_FALSE(dictReturn->Exists("NewBillNo"));
    }
}

TEST_P(RPBillSaveTest, TextWithANulCharacterIsRefusedAndWritesNothing) {
    const std::string nul("\0", 1);
    // The NUL is placed once inside the number and once at its start, where a C string would end
    // before any text.
    const std::pair<const char*, std::string> fields[] = {{"FNumber", "QT" + nul + "-1"}, {"FNumber", nul + "QT-1"}};
    for (const auto& [field, value] : fields) {
        SCOPED_TRACE(field);
        auto props = OtherBill("QT-7");
        props->Let(field, value);
        const auto error = SaveFails(props);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->Description().find("NUL character"), std::string::npos) << error->Description();
        EXPECT_EQ(fx_.Count("t_RP_ARPBill"), 0);
        EXPECT_EQ(fx_.Count("t_RP_Contact"), 0);
    }
}

TEST_P(RPBillSaveTest, RatesAndCurrenciesAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        const char* field;
        Variant value;
        int32_t number;
        const char* description; // a part of it
    };

    // A rate no double can hold is refused as out of range for both signs, and is echoed as the
    // caller wrote it. An unknown currency id is a missing argument.
    const Case cases[] = {{"FExchangeRate", Variant("1e400"), err::kOutOfRange, "FExchangeRate 1e400 is out of"},
                          {"FExchangeRate", Variant("-1e400"), err::kOutOfRange, "FExchangeRate -1e400 is out of"},
                          {"FCurrencyID", Variant(int32_t{999}), err::kMissingArgument, "FCurrencyID 999"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        auto props = OtherBill("QT-8");
        props->Let(c.field, c.value);
        const auto error = SaveFails(props);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->Number(), c.number);
        EXPECT_NE(error->Description().find(c.description), std::string::npos) << error->Description();
        EXPECT_EQ(fx_.Count("t_RP_ARPBill"), 0);
        EXPECT_EQ(fx_.Count("t_RP_Contact"), 0);
    }
}

TEST_P(RPBillSaveTest, NumberingThatGivesNoFreeNumberFailsAndWritesNothing) {
    fx_.Insert("t_RP_ARPBill", {{"FRP", 1}, {"FNumber", "QT-1"}});

    struct Case {
        const char* name;
        std::optional<Variant> answer; // none: the service fails
    };

    // The numbering service is made to fail, to answer an empty number, or to answer QT-1, which
    // is still taken. Each way, the save ends in kRowExists from SaveRPBill, with only the
    // prepared bill present and no contact row.
    const Case cases[] = {
            {"no number", std::nullopt}, {"empty number", Variant("")}, {"always taken", Variant("QT-1")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch is held in a unique_ptr that ends with the iteration, so each case has its
        // own.
        auto fail = c.answer ? std::make_unique<suite::FailSwitch>("ClassMeta.ClassInfo", "GetBillNo", *c.answer)
                             : std::make_unique<suite::FailSwitch>("ClassMeta.ClassInfo", "GetBillNo");
        auto e = SaveFails(OtherBill("QT-1"));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), err::kRowExists);
        EXPECT_EQ(e->Source(), "Quenda.NewBillUpdate.SaveRPBill");
        EXPECT_EQ(fx_.Count("t_RP_ARPBill"), 1);
        EXPECT_EQ(fx_.Count("t_RP_Contact"), 0);
    }
}

TEST_P(RPBillSaveTest, ChangedBillIsGuardedWithTheSourcesTheFormShows) {
    struct Case {
        const char* setUp;
        int32_t number;
        const char* source;
    };

    // 12 is 4 + 8 and expects the verified error rather than bad debt. The expected sources are
    // the ones the form shows, so several name methods other than SaveRPBill. A contact period of
    // 11 against the bill's 12 is a business rule.
    const Case cases[] = {
            {"update t_RP_Contact set FStatus=1", err::kAlreadyAudited, "Quenda.NewBillUpdate.DeleteReceiveBill"},
            {"update t_RP_Contact set FStatus=2", err::kBillHasVoucher, "Quenda.NewBillUpdate.DeleteReceiveBill"},
            {"update t_RP_Contact set FStatus=4", err::kAlreadyVerified, "Quenda.NewBillUpdate.SaveContact"},
            {"update t_RP_Contact set FStatus=8", err::kBadDebt, "Quenda.NewBillUpdate.SaveContact"},
            {"update t_RP_Contact set FStatus=12", err::kAlreadyVerified, "Quenda.NewBillUpdate.SaveContact"},
            {"update t_RP_Contact set FRPBillID=-1", err::kRecordDeleted, "Quenda.NewBillUpdate.DeleteRPBill"},
            {"update t_RP_ARPBill set FSource=3", err::kBusinessRule, "Quenda.NewBillUpdate.SaveRPBill"},
            {"update t_RP_ARPBill set FSource=1", err::kBusinessRule, "Quenda.NewBillUpdate.SaveRPBill"},
            {"update t_RP_Contact set FYear=2026, FPeriod=11", err::kBusinessRule,
             "Quenda.NewBillUpdate.SaveReceiveBill"},
    };
    // The bill is saved once, then changed in amount and explanation; every case tries to save
    // this change.
    auto changed = Saved(OtherBill());
    changed->Let("FAmount", 450);
    changed->Let("FAmountFor", 450);
    changed->Let("FExplanation", "changed");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setUp);
        // Each case first restores a clean state: status 0, the contact linked to the latest bill,
        // period 12 and source 0. Only then does its own update break one thing.
        fx_.Exec("update t_RP_Contact set FStatus=0, FRPBillID=(select max(FBillID) from t_RP_ARPBill), FYear=2026, "
                 "FPeriod=12");
        fx_.Exec("update t_RP_ARPBill set FSource=0");
        fx_.Exec(c.setUp);
        auto e = SaveFails(changed->Copy());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Source(), c.source);
    }
    EXPECT_EQ(fx_.Count("t_RP_ARPBill", "FExplanation='changed'"), 0);

    // A bill made from a note may change in what the note did not fix.
    fx_.Exec("update t_RP_Contact set FStatus=0, FRPBillID=(select max(FBillID) from t_RP_ARPBill), FYear=2026, "
             "FPeriod=12");
    // Source 3 refused the amount 450 above, but 500.004 differs from the saved 500 only past the
    // second decimal and is saved with the new explanation.
    fx_.Exec("update t_RP_ARPBill set FSource=3");
    auto note = changed->Copy();
    note->Let("FAmount", 500.004);
    note->Let("FAmountFor", 500.004);
    EXPECT_FALSE(SaveFails(note));
    EXPECT_EQ(fx_.Count("t_RP_ARPBill", "FExplanation='changed'"), 1);
}

TEST_P(RPBillSaveTest, BillMadeByATransferKeepsTheTransferredAmount) {
    auto changed = Saved(OtherBill());
    // A transfer check row points at the bill through FZXID with 500 checked. The same amount may
    // be saved again with a new explanation, while 400 is refused with kFromTransfer and the exact
    // text.
    fx_.Insert("t_RP_NewCheckInfo",
               {{"FID", 1}, {"FZXID", CLng(changed->Get("FBillID"))}, {"FARToAR", 1}, {"FCheckAmount", 500}});
    changed->Let("FExplanation", "same amount");
    EXPECT_FALSE(SaveFails(changed->Copy()));

    changed->Let("FAmount", 400);
    changed->Let("FAmountFor", 400);
    auto e = SaveFails(changed->Copy());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kFromTransfer);
    EXPECT_EQ(e->Source(), "Quenda.NewBillUpdate.DeleteRPBill");
    EXPECT_EQ(e->Description(), " TransferBill cann't be deleted or updated ");
}

TEST_P(RPBillSaveTest, HeaderChecksAndPeriodRules) {
    struct Case {
        const char* name;
        void (*change)(Dictionary&);
        int32_t number;
        const char* source;
        const char* description;
    };

    // Descriptions and sources are compared whole, spaces and case included; some sources read
    // newBillUpdate. A rate of -1 counts as missing, and the two date cases are refused as
    // business rules.
    const Case cases[] = {
            {"no side", [](Dictionary& p) { p.Remove("FRP"); }, err::kMissingArgument,
             "Quenda.NewBillUpdate.SaveRPBill", " Missing Required value: FRP "},
            {"no customer", [](Dictionary& p) { p.Let("FCustomer", 0); }, err::kMissingArgument,
             "Quenda.newBillUpdate.SaveRPBill", " Missing value: FCustomer "},
            {"no number", [](Dictionary& p) { p.Remove("FNumber"); }, err::kMissingArgument,
             "Quenda.newBillUpdate.SaveRPBill", "Missing parameter FNumber "},
            {"no rate", [](Dictionary& p) { p.Let("FExchangeRate", -1); }, err::kMissingArgument,
             "Quenda.newBillUpdate.SaveRPBill", "Missing or Invalid parameter: FExchangeRate "},
            {"financial date before bill date", [](Dictionary& p) { p.Let("FfincDate", "2026-12-01"); },
             err::kBusinessRule, "Quenda.NewBillUpdate.SaveRPBill", "财务日期不能小于单据日期"},
            {"financial date before the current period", [](Dictionary& p) { p.Let("FDate", "2026-11-30"); },
             err::kBusinessRule, "Quenda.NewBillUpdate.SaveReceiveBill", "财务日期不能小于当前期间第一天"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto props = OtherBill();
        c.change(*props);
        auto e = SaveFails(props);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Source(), c.source);
        EXPECT_EQ(e->Description(), c.description);
    }
    EXPECT_EQ(fx_.Count("t_RP_ARPBill"), 0);

    // The same early-dated bill saved through a DSN built with other arguments is accepted, and
    // its financial date is moved to the first day of period 12.
    auto early = OtherBill();
    early->Let("FDate", "2026-11-30");
    const int32_t id = Save(early, Variant(), Variant(), Variant(), fx_.Dsn(1, "chs", "EAR"));
    EXPECT_EQ(Field("t_RP_ARPBill", "FfincDate, FYear, FPeriod", "FBillID=" + std::to_string(id)),
              "2026-12-01/2026/12");
}

TEST_P(RPBillSaveTest, OutsideBillBeforeTheModuleFinishedItsOpeningIsNotSaved) {
    // With FFinishInitAR set to 0, an outside bill is dropped silently: the save returns 0 and
    // writes nothing.
    fx_.Exec("update t_RP_SystemProfile set FValue='0' where FKey='FFinishInitAR'");
    EXPECT_EQ(Save(Outside()), 0);
    EXPECT_EQ(fx_.Count("t_RP_ARPBill"), 0);

    auto logistics = Outside();
    logistics->Let("Z8WuLiu", 1);
    // The bag is copied because it is sent once more. With Z8WuLiu set, the drop stays silent
    // until FRaiseError is 1, and then it becomes kSaveCheckFailed with its full text.
    EXPECT_EQ(Save(logistics->Copy()), 0);
    fx_.Exec("update t_SystemProfile set FValue='1' where FKey='FRaiseError'");
    auto e = SaveFails(logistics);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kSaveCheckFailed);
    EXPECT_EQ(e->Source(), "Quenda.NewBillUpdate.SaveContact");
    EXPECT_EQ(e->Description(),
              "应收应付系统还未结束初始化，不能保存其他应收(付)单\r\n解决办法:1.启用应收应付系统并结束初始化\r\n"
              "         2.或者到系统设置里去掉该选项  ");
    EXPECT_EQ(fx_.Count("t_RP_ARPBill"), 0);
}

TEST_P(RPBillSaveTest, OutsideBillFollowsTheInventoryPeriodAndItsOwnIds) {
    auto props = Outside();
    props->Let("FDate", "2026-11-20");
    props->Let("FCurrencyNumber", "JPY");
    props->Let("FCASE", 1);
    props->Let("FOrgBillID", 55);
    props->Let("FBillTypeName", "进项税金转出");
    const int32_t id = Save(props);
    const std::string bill = "FBillID=" + std::to_string(id);
    // A bill dated in period 11 is booked in period 12, with its financial date on that period's
    // first day. Currency, rates, amount and source columns must match the given row exactly, and
    // FSourceID carries FOrgBillID.
    EXPECT_EQ(Field("t_RP_ARPBill",
                    "FYear, FPeriod, FfincDate, FCurrencyID, FExchangeRate, "
                    "FAdjustExchangeRate, FAmount, FSource, FSourceID, FBillType",
                    bill),
              "2026/12/2026-12-01/3/21/0.05/14.29/7/55/971");

    // Sent again under its own id, it is the same bill; an audited one is refused.
    auto again = Outside();
    again->Let("FCASE", 1);
    again->Let("FOrgBillID", 55);
    again->Let("FAmountFor", 400);
    // With the same FCASE and FOrgBillID, the same id comes back and the one row now holds 400.
    EXPECT_EQ(Save(again), id);
    EXPECT_EQ(Field("t_RP_ARPBill", "count(*), max(FAmountFor)", "1=1"), "1/400");
    fx_.Exec("update t_RP_ARPBill set FStatus=1");
    auto audited = Outside();
    audited->Let("FCASE", 1);
    audited->Let("FOrgBillID", 55);
    // Once the bill is audited, the same send fails in ValidateRPData.
    auto e = SaveFails(audited);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Source(), "Quenda.NewBillUpdate.ValidateRPData");
    EXPECT_EQ(e->Description(), "该单据已经审核,不能修改");
}

TEST_P(RPBillSaveTest, OutsideBillInAPeriodTheModuleHasClosedIsRefused) {
    // With the IC module's current period set to 11, the outside bill dated in that period fails
    // as a business rule from SaveContact.
    fx_.Exec("update t_SystemProfile set FValue='11' where FCategory='IC' and FKey='CurrentPeriod'");
    auto props = Outside();
    props->Let("FDate", "2026-11-20");
    auto e = SaveFails(props);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kBusinessRule);
    EXPECT_EQ(e->Source(), "Quenda.NewBillUpdate.SaveContact");
    EXPECT_EQ(e->Description(), "应收系统期间大于销售系统期间,不能保存发票!");
}

TEST_P(RPBillSaveTest, OutsideBillWithAmountZeroIsWithdrawn) {
    // A bill sent with amount 0 that was never saved is simply not saved.
    auto nothing = Outside();
    nothing->Let("FAmountFor", 0);
    EXPECT_EQ(Save(nothing), 0);
    EXPECT_EQ(fx_.Count("t_RP_ARPBill"), 0);

    auto sent = Outside();
    sent->Let("FCASE", 1);
    sent->Let("FOrgBillID", 77);
    ASSERT_GT(Save(sent), 0);
    // Resent under the same FCASE and FOrgBillID with amount 0, the saved bill is taken away: the
    // save returns 0, and the bill, its contact row and its plan rows are gone.
    auto withdrawn = Outside();
    withdrawn->Let("FCASE", 1);
    withdrawn->Let("FOrgBillID", 77);
    withdrawn->Let("FAmountFor", 0);
    EXPECT_EQ(Save(withdrawn), 0);
    EXPECT_EQ(fx_.Count("t_RP_ARPBill"), 0);
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 0);
    EXPECT_EQ(fx_.Count("t_rp_plan_ar"), 0);
}

TEST_P(RPBillSaveTest, ExpenseInvoiceWithoutItsPurchaseInvoiceWaits) {
    // A payable outside bill for supplier S021 with FIndustry set needs FInvoiceID. Once
    // FInvoiceID is given, the save returns 0 and writes no bill.
    auto props = Outside();
    props->Let("FRP", 0);
    props->Let("FCustomerNumber", "S021");
    props->Let("FIndustry", 1);
    auto e = SaveFails(props->Copy());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Description(), " Missing value: FInvoiceID ");

    props->Let("FInvoiceID", 80);
    EXPECT_EQ(Save(props), 0);
    EXPECT_EQ(fx_.Count("t_RP_ARPBill"), 0);
}

TEST_P(RPBillSaveTest, ExpenseSettledOnIssueVerifiesEveryPayableBillOfThatExpense) {
    // Two payable bills of expense source 900 are written with fixed ids through raw SQL, each
    // with 300 open and an entry holding quantity 2.
    for (int id : {101, 102}) {
        fx_.Exec("insert into t_RP_ARPBill (FBillID, FRP, FNumber, FClassTypeID, FSourceID, FAmount, FAmountFor, "
                 "FRemainAmount, FRemainAmountFor, FCheckAmount, FCheckAmountFor) values (" +
                 std::to_string(id) + ", 0, 'E-" + std::to_string(id) + "', 1000022, 900, 300, 300, 300, 300, 0, 0)");
        fx_.Insert("t_rp_arpbillEntry", {{"FBillID", id},
                                         {"FEntryID", 1},
                                         {"FAmount", 300},
                                         {"FAmountFor", 300},
                                         {"FRemainAmount", 300},
                                         {"FRemainAmountFor", 300},
                                         {"FRemainQty", 2}});
    }
    // A payable bill with FSPStyle 251, FTransType 77 and FSourceIDofExpense 900. Saving it
    // settles both bills of source 900 (remaining 0, checked 300, check status 1), and their
    // entries lose their remaining amount and quantity.
    auto props = OtherBill("QF-1", 0);
    props->Let("FSPStyle", 251);
    props->Let("FTransType", 77);
    props->Let("FSourceIDofExpense", 900);
    const int32_t id = Save(props);
    EXPECT_EQ(fx_.Cells("select FRemainAmount, FCheckAmount, FCheckStatus from t_RP_ARPBill where FBillID in (101,102)"
                       " order by FBillID",
                       ":"),
              "0:300:1 0:300:1");
    EXPECT_EQ(fx_.Cells("select FRemainAmount, FCheckAmount, FRemainQty from t_rp_arpbillEntry where FBillID in "
                       "(101,102) order by FBillID, FEntryID",
                       ":"),
              "0:300:0 0:300:0");
    // The saved bill itself is an expense settled on issue: its contact row is born verified.
    EXPECT_EQ(
            fx_.Cells("select FRemainAmount, FStatus & 4 from t_RP_Contact where FRPBillID=" + std::to_string(id), ":"),
            "0:4");
}

// Turns each engine into the test-name suffix, so a failure shows which engine ran.
INSTANTIATE_TEST_SUITE_P(Engines, RPBillSaveTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

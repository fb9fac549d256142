// Receipt and payment bills saved through the host by creation name: what a save stores, the checks of its
// header, the guards of a changed bill, the period rules, the partner's last receipt, the entries and the
// outside interface.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "ledger/SysEnums.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quenda {
namespace {

// Source expected on every error from SaveReceiveBill, whichever check raises it.
constexpr const char* kSource = "Quenda.NewBillUpdate:SaveReceiveBill";

// Customer 11 (item class 1, t_Organization) and supplier 21 (item class 8, t_Supplier) give
// receipts and payments a partner of the right kind.
class ReceiveBillSaveTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        fx_.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 1}, {"FNumber", "C011"}, {"FName", "Acme"}});
        fx_.Insert("t_Organization", {{"FItemID", 11}});
        fx_.Insert("t_Item", {{"FItemID", 21}, {"FItemClassID", 8}, {"FNumber", "S021"}, {"FName", "Supply Co"}});
        fx_.Insert("t_Supplier", {{"FItemID", 21}});
    }

    // A new receipt of 100.005 in the base currency, dated in the current period (2026/12).
    static DictionaryPtr Receipt(const char* number = "SK-1") {
        auto p = NewDictionary();
        p->Let("FBillID", 0);
        p->Let("FRP", 1);
        p->Let("FPre", 0);
        p->Let("FNumber", number);
        p->Let("FDate", "2026-12-10");
        p->Let("FCustomer", 11);
        p->Let("FCurrencyID", 1);
        p->Let("FExchangeRate", 1.0);
        // The tests expect 100.005 to be stored as 100.01. The settled and received amounts stay
        // at 100.
        p->Let("FAmount", 100.005);
        p->Let("FAmountFor", 100.005);
        p->Let("FSettleAmount", 100);
        p->Let("FSettleAmountFor", 100);
        p->Let("FReceiveAmount", 100);
        p->Let("FReceiveAmountFor", 100);
        p->Let("FReceiveCyID", 1);
        p->Let("FSettleCyID", 1);
        p->Let("FPreparer", 1);
        return p;
    }

    // The same header turned into a payment: FRP 0 and supplier 21 as the partner.
    static DictionaryPtr Payment(const char* number = "FK-1") {
        auto p = Receipt(number);
        p->Let("FRP", 0);
        p->Let("FCustomer", 21);
        return p;
    }

    static VectorPtr Entries(std::initializer_list<DictionaryPtr> entries) {
        auto v = NewVector();
        for (const auto& e : entries)
            v->Add(Variant(e));
        return v;
    }

    // The arguments are connection, header, exchange entries, settlement entries, an empty fifth
    // argument, and the access flag. An empty Variant in any of them means "not given".
    int32_t Save(const DictionaryPtr& props,
                 const Variant& exchange = Variant(),
                 const Variant& settlement = Variant(),
                 const std::string& dsn = "",
                 const Variant& checkAccess = Variant()) {
        host::Args args{
                Variant(dsn.empty() ? fx_.Dsn() : dsn), Variant(props), exchange, settlement, Variant(), checkAccess};
        return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveReceiveBill", args));
    }

    // This helper never passes settlement entries. It returns the ComError from the save, or
    // nullopt if the save succeeded.
    std::optional<ComError> SaveFails(const DictionaryPtr& props,
                                      const Variant& exchange = Variant(),
                                      const std::string& dsn = "",
                                      const Variant& checkAccess = Variant()) {
        try {
            Save(props, exchange, Variant(), dsn, checkAccess);
        } catch (const ComError& e) {
            return e;
        }
        return std::nullopt;
    }

    // Saves a new receipt and returns a copy of its header ready to be saved again as a change.
    DictionaryPtr Saved(const DictionaryPtr& props) {
        // The save completes the dictionary it is given with FBillID and FClassTypeID. Saving a
        // copy keeps props untouched, so the result differs from the original only by its id.
        const int32_t id = Save(props->Copy());
        auto again = props->Copy();
        again->Let("FBillID", id);
        return again;
    }

    // The bill id as decimal text, for building where clauses.
    static std::string Id(const Dictionary& props) { return std::to_string(CLng(props.Get("FBillID"))); }

    // With no separator given, the expected values show several columns joined by "/".
    std::string Field(const std::string& table, const std::string& column, const std::string& where) {
        return fx_.Cells("select " + column + " from " + table + " where " + where);
    }

    test::DbFixture fx_{true, GetParam()};
};

// With no settlement entries, one entry with index 1 is built from the header. The stored header,
// the contact row and the partner's last receipt all hold 100.005 rounded to 100.01.
TEST_P(ReceiveBillSaveTest, NewReceiptWithoutSettlementEntriesSettlesAsOneEntryFromItsHeader) {
    auto props = Receipt();
    const int32_t id = Save(props);
    ASSERT_GT(id, 0);
    const std::string bill = "FBillID=" + std::to_string(id);

    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FClassTypeID, FYear, FPeriod, FAmount", bill), "1000005/2026/12/100.01");
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FFincDate, FSettle, FItemClassID", bill), "2026-12-10/-1/1");
    EXPECT_EQ(fx_.Count("t_rp_ARBillOfSH", bill), 1);
    EXPECT_EQ(Field("t_rp_ARBillOfSH", "FIndex, FAccountID, FAmount_Entry, FReceiveCyName", bill), "1/1122/100/人民币");
    EXPECT_EQ(Field("t_RP_Contact", "FType, FCheckType, FRemainAmount, FRP", bill + " and FType=5"), "5/3/100.01/1");
    EXPECT_EQ(Field("t_Organization", "FLastReceiveDate, FLastRPAmount", "FItemID=11"), "2026-12-10/100.01");
    // The caller's bag comes back completed.
    EXPECT_EQ(CLng(props->Get("FBillID")), id);
    EXPECT_EQ(CLng(props->Get("FClassTypeID")), 1000005);
}

// Each row maps a side (FRP) and an advance flag (FPre) to the stored class type, and says whether
// the partner's last receipt is set. Advances (FPre -1) never set it.
TEST_P(ReceiveBillSaveTest, ClassTypeAndLastReceiptFollowSideAndAdvanceFlag) {
    struct Case {
        int rp;
        int pre;
        int classType;
        bool lastReceipt;
    };

    const Case cases[] = {
            {1, 0, 1000005, true}, {1, 1, 1000014, true}, {1, -1, 1000015, false},
            {0, 0, 1000016, true}, {0, 1, 1000018, true}, {0, -1, 1000017, false},
    };
    // A new number for each pass, so that no save runs into the duplicate-number check.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rp) + "/" + std::to_string(c.pre));
        // Clears the last-receipt columns on both partner tables, so the count below sees only
        // this pass.
        fx_.Exec("update t_Organization set FLastReceiveDate=null, FLastRPAmount=null");
        fx_.Exec("update t_Supplier set FLastReceiveDate=null, FLastRPAmount=null");
        auto props = c.rp == 1 ? Receipt() : Payment();
        props->Let("FNumber", "N-" + std::to_string(++n));
        props->Let("FPre", c.pre);
        const int32_t id = Save(props);
        EXPECT_EQ(Field("t_RP_NewReceiveBill", "FClassTypeID", "FBillID=" + std::to_string(id)),
                  std::to_string(c.classType));
        // Receipts get a contact row of FType 5 and payments one of FType 6.
        EXPECT_EQ(fx_.Count("t_RP_Contact", "FBillID=" + std::to_string(id) + " and FType=" + (c.rp ? "5" : "6")), 1);
        const std::string table = c.rp == 1 ? "t_Organization" : "t_Supplier";
        EXPECT_EQ(fx_.Count(table, "FLastReceiveDate is not null"), c.lastReceipt ? 1 : 0);
    }
}

// A stored later date of 2026-12-20 is overwritten by the save dated 2026-12-10. The last receipt
// is not the maximum date.
TEST_P(ReceiveBillSaveTest, LastReceiptFollowsTheLatestSaveEvenWhenItsDateIsEarlier) {
    fx_.Exec("update t_Organization set FLastReceiveDate='2026-12-20', FLastRPAmount=5 where FItemID=11");
    Save(Receipt());
    EXPECT_EQ(Field("t_Organization", "FLastReceiveDate, FLastRPAmount", "FItemID=11"), "2026-12-10/100.01");
}

TEST_P(ReceiveBillSaveTest, HeaderChecksRefuseAndWriteNothing) {
    struct Case {
        const char* name;
        void (*change)(Dictionary&);
        int32_t number;
        const char* description;
    };

    // Each case changes one field of a fresh receipt. The descriptions include their leading and
    // trailing spaces exactly. An unknown customer is reported as a missing FItemClassID.
    const Case cases[] = {
            {"no side", [](Dictionary& p) { p.Remove("FRP"); }, err::kMissingArgument, " 缺少参数:FRP "},
            {"outside without FPre",
             [](Dictionary& p) {
                 p.Let("FForeign", 1);
                 p.Remove("FPre");
             },
             err::kMissingArgument, " 缺少参数:FPre "},
            {"no rate", [](Dictionary& p) { p.Let("FExchangeRate", 0); }, err::kMissingArgument,
             "Missing or Invalid parameter: FExchangeRate "},
            {"no currency", [](Dictionary& p) { p.Let("FCurrencyID", 0); }, err::kMissingArgument,
             "Missing or Invalid parameter: FCurrencyID "},
            {"no amount",
             [](Dictionary& p) {
                 p.Remove("FAmount");
                 p.Remove("FAmountFor");
             },
             err::kMissingArgument, "Missing parameter FAmountFor "},
            {"no settled amount",
             [](Dictionary& p) {
                 p.Let("FSettleAmountFor", 0);
                 p.Let("FSettleAmount", 0);
             },
             err::kMissingArgument, "Missing parameter FSettleAmountFor "},
            {"no number", [](Dictionary& p) { p.Remove("FNumber"); }, err::kMissingArgument,
             "Missing parameter FNumber "},
            {"no bill id", [](Dictionary& p) { p.Remove("FBillID"); }, err::kMissingArgument,
             " Missing value: FBillID "},
            {"unknown customer", [](Dictionary& p) { p.Let("FCustomer", 999); }, err::kMissingArgument,
             " Missing value: FItemClassID "},
            {"financial date before bill date", [](Dictionary& p) { p.Let("FFincDate", "2026-12-09"); },
             err::kBusinessRule, "财务日期不能小于单据日期"},
            {"advance flag out of range", [](Dictionary& p) { p.Let("FPre", 2); }, err::kInvalidArgument,
             " Invalid value: FPre "},
    };
    // A fresh header per case, so only that case's change is in effect.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto props = Receipt();
        c.change(*props);
        auto e = SaveFails(props);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Source(), kSource);
        EXPECT_EQ(e->Description(), c.description);
    }
    // No refused case leaves a header, contact row or entry behind.
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 0);
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 0);
    EXPECT_EQ(fx_.Count("t_rp_ARBillOfSH"), 0);
}

// A financial date of 2026-12-01 is earlier than the bill date of 2026-12-10. Over the "en"
// connection the message is English, so only a word of it is checked.
TEST_P(ReceiveBillSaveTest, MessagesAreTranslatedForTheCallersLanguage) {
    auto props = Receipt();
    props->Let("FFincDate", "2026-12-01");
    auto e = SaveFails(props, Variant(), fx_.Dsn(1, "en"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kBusinessRule);
    EXPECT_NE(e->Description().find("earlier"), std::string::npos) << e->Description();
}

TEST_P(ReceiveBillSaveTest, ChangedBillIsGuardedByItsContactRowInTheOrderAuditedVoucherVerified) {
    struct Case {
        const char* status; // "none": the contact row is gone
        int32_t number;
    };

    // Each row pairs the status stored on the contact row with the error expected for it.
    const Case cases[] = {
            {"1", err::kAlreadyAudited},   {"2", err::kBillHasVoucher}, {"4", err::kAlreadyVerified},
            {"3", err::kAlreadyAudited},   {"6", err::kBillHasVoucher}, {"7", err::kAlreadyAudited},
            {"none", err::kRecordDeleted},
    };
    // All cases change the same saved bill and its single contact row.
    auto changed = Saved(Receipt());
    const std::string contact = "FBillID=" + Id(*changed) + " and FType=5";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // "none" moves the row to another bill, so it must come last: later updates by FBillID
        // would match nothing.
        if (std::string(c.status) == "none")
            fx_.Exec("update t_RP_Contact set FBillID=-1 where " + contact);
        else
            fx_.Exec("update t_RP_Contact set FStatus=" + std::string(c.status) + " where " + contact);
        auto props = changed->Copy();
        props->Let("FExplanation", "changed");
        auto e = SaveFails(props);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Source(), kSource);
    }
    // None of the refused changes reached the stored header.
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill", "FExplanation='changed'"), 0);
}

// The contact row is deleted first. The save with FCnSend 1 still succeeds, returns the same id
// and creates a new contact row booked in 2026/12, not in the November date's period.
TEST_P(ReceiveBillSaveTest, BillBackFromTheCashierSkipsTheGuardsAndGetsItsContactRow) {
    auto changed = Saved(Receipt());
    const std::string id = Id(*changed);
    fx_.Exec("delete from t_RP_Contact where FBillID=" + id);
    // Its financial date lies in a closed period: the cashier's confirmation is not held to the period rule.
    changed->Let("FCnSend", 1);
    changed->Let("FFincDate", "2026-11-20");
    changed->Let("FDate", "2026-11-20");
    changed->Let("FStatus", 1);
    EXPECT_EQ(Save(changed), CLng(changed->Get("FBillID")));
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FBillID=" + id + " and FType=5 and FYear=2026 and FPeriod=12"), 1);
}

// A change keeps one header and one contact row, and updates the amount on both instead of adding
// rows.
TEST_P(ReceiveBillSaveTest, ChangedReceiveBillWithUnchangedContactRowIsUpdatedInPlace) {
    auto changed = Saved(Receipt());
    changed->Let("FAmount", 80);
    changed->Let("FAmountFor", 80);
    Save(changed);
    const std::string id = Id(*changed);
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 1);
    EXPECT_EQ(Field("t_RP_Contact", "count(*), max(FAmount)", "FBillID=" + id), "1/80");
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FAmount", "FBillID=" + id), "80");
}

TEST_P(ReceiveBillSaveTest, BillsMadeFromNotesAndTransfersKeepWhatTheirOriginFixed) {
    struct Case {
        int source;
        void (*change)(Dictionary&);
        const char* description; // null: saves
    };

    // Each row pairs an origin (FSource) and one change with the expected message, or null where
    // the save must pass. 100.004 passes against a stored 100.00 while 100.01 fails, so amounts
    // that agree to two decimals count as unchanged. A trailing space after HT-1 also passes.
    // Source 0 holds nothing fixed.
    const Case cases[] = {
            {1, [](Dictionary& p) { p.Let("FAmountFor", 100.004); }, nullptr},
            {1, [](Dictionary& p) { p.Let("FAmountFor", 100.01); }, "票据背书生成单据的金额、币别和汇率不能修改!"},
            {1, [](Dictionary& p) { p.Let("FExchangeRate", 1.5); }, "票据背书生成单据的金额、币别和汇率不能修改!"},
            {3, [](Dictionary& p) { p.Let("FCurrencyID", 2); }, "票据审核生成单据的金额、币别和汇率不能修改!"},
            {3, [](Dictionary& p) { p.Let("FCustomer", 12); }, "票据审核生成单据的客户不能修改!"},
            {3, [](Dictionary& p) { p.Let("FContractNo", " HT-2 "); }, "票据审核生成收付款单据的合同号不允许修改!"},
            {3, [](Dictionary& p) { p.Let("FContractNo", "HT-1 "); }, nullptr},
            {8, [](Dictionary& p) { p.Let("FAmountFor", 99); }, "转销生成单据的金额、币别和汇率不能修改!"},
            {0, [](Dictionary& p) { p.Let("FAmountFor", 99); }, nullptr},
    };
    // A second existing customer, so that a change to customer 12 meets the origin rule and not
    // the unknown-customer check.
    fx_.Insert("t_Item", {{"FItemID", 12}, {"FItemClassID", 1}, {"FNumber", "C012"}, {"FName", "Other"}});
    fx_.Insert("t_Organization", {{"FItemID", 12}});
    auto changed = Saved(Receipt());
    const std::string id = Id(*changed);
    // Links note N-1, with contract HT-1, to the saved bill. This is the contract the origin rule
    // compares against.
    fx_.Insert("t_RP_Bill",
               {{"FBillNo", "N-1"}, {"FReceiveBillID", CLng(changed->Get("FBillID"))}, {"FContractNo", "HT-1"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Resets the stored header before every case, so each case starts from the same fixed
        // values.
        fx_.Exec("update t_RP_NewReceiveBill set FSource=" + std::to_string(c.source) +
                 ", FAmountFor=100.00, FCurrencyID=1, FExchangeRate=1, FCustomer=11 where FBillID=" + id);
        auto props = changed->Copy();
        // Starts from the stored 100, so only the case's own change differs.
        props->Let("FAmountFor", 100);
        c.change(*props);
        auto e = SaveFails(props);
        if (c.description == nullptr) {
            EXPECT_FALSE(e) << e->Description();
        } else {
            ASSERT_TRUE(e);
            EXPECT_EQ(e->Number(), err::kBusinessRule);
            EXPECT_EQ(e->Description(), c.description);
        }
    }
}

// An advance (FPre -1) with FSource 1 may still change its amount, which source 1 otherwise
// forbids.
TEST_P(ReceiveBillSaveTest, AdvanceBillIsNotHeldToItsOrigin) {
    auto props = Receipt();
    props->Let("FPre", -1);
    auto changed = Saved(props);
    fx_.Exec("update t_RP_NewReceiveBill set FSource=1");
    changed->Let("FAmountFor", 50);
    changed->Let("FAmount", 50);
    Save(changed);
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FAmountFor", "1=1"), "50");
}

// A bill date before the current period fails on the default connection.
TEST_P(ReceiveBillSaveTest, FinancialDateBeforeTheCurrentPeriodFailsExceptOnTheExtendedSubSystem) {
    auto early = Receipt();
    early->Let("FDate", "2026-11-20");
    // A copy is passed, so that the second save starts from the same dictionary.
    auto e = SaveFails(early->Copy());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kBusinessRule);
    EXPECT_EQ(e->Description(), "财务日期不能小于当前期间第一天");

    // On the "EAR" connection the same bill is saved with its financial date moved to 2026-12-01,
    // the first day of the current period, on both the header and the contact row.
    const int32_t id = Save(early, Variant(), Variant(), fx_.Dsn(1, "chs", "EAR"));
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FFincDate, FYear, FPeriod", "FBillID=" + std::to_string(id)),
              "2026-12-01/2026/12");
    EXPECT_EQ(Field("t_RP_Contact", "FFincDate, FYear, FPeriod", "FBillID=" + std::to_string(id)),
              "2026-12-01/2026/12");

    // Without the guard parameter an early bill is simply booked into the current period.
    fx_.Exec("update t_RP_SystemProfile set FValue='0' where FKey='FArpNoNewModity'");
    // With FArpNoNewModity at '0', the early date stays as the financial date but the bill is
    // still booked into 2026/12.
    auto late = Receipt("SK-2");
    late->Let("FDate", "2026-11-20");
    const int32_t lateId = Save(late);
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FFincDate, FYear, FPeriod", "FBillID=" + std::to_string(lateId)),
              "2026-11-20/2026/12");
}

// A saved bill whose contact row is booked in 2026/11 cannot be changed while FArpNoNewModity is
// on. Setting it to '0' lets the same change through.
TEST_P(ReceiveBillSaveTest, BillOfAnEarlierPeriodCannotChangeWhileTheGuardIsOn) {
    auto changed = Saved(Receipt());
    fx_.Exec("update t_RP_Contact set FYear=2026, FPeriod=11");
    auto e = SaveFails(changed->Copy());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Description(), "不能修改以前期间单据");

    fx_.Exec("update t_RP_SystemProfile set FValue='0' where FKey='FArpNoNewModity'");
    EXPECT_FALSE(SaveFails(changed->Copy()));
}

// A financial date of 2027-01-05 is not refused; it books the bill into 2027/1.
TEST_P(ReceiveBillSaveTest, LaterFinancialDateBooksIntoItsOwnPeriod) {
    auto props = Receipt();
    props->Let("FFincDate", "2027-01-05");
    const int32_t id = Save(props);
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FYear, FPeriod", "FBillID=" + std::to_string(id)), "2027/1");
}

TEST_P(ReceiveBillSaveTest, EntriesAreReplacedWholeAndNumberedFromOne) {
    // An exchange entry from currency 1 into currency 2 at 7.1, where FExchangeAmountFor is the
    // amount divided by the rate.
    auto exchange = [](double amount) {
        auto e = NewDictionary();
        e->Let("FSettleCyID", 1);
        e->Let("FExchangeCyID", 2);
        e->Let("FExchangeRate", 7.1);
        e->Let("FSettleAmount", amount);
        e->Let("FSettleAmountFor", amount);
        e->Let("FExchangeAmount", amount);
        e->Let("FExchangeAmountFor", amount / 7.1);
        return e;
    };
    auto changed = Saved(Receipt());
    const std::string bill = "FBillID=" + Id(*changed);
    // The exchange entries go in the third argument, so t_rp_Exchange receives them.
    Save(changed->Copy(), Variant(Entries({exchange(60), exchange(40)})));
    EXPECT_EQ(fx_.Cells("select FIndex, FSerial, FSettleAmount from t_rp_Exchange where " + bill + " order by FIndex",
                       ":"),
              "1:1:60 2:2:40");
    // The two earlier exchange entries are replaced by this one, renumbered from 1 in FIndex and
    // FSerial, with 100.005 stored as 100.01.
    Save(changed->Copy(), Variant(Entries({exchange(100.005)})));
    EXPECT_EQ(fx_.Cells("select FIndex, FSerial, FSettleAmount from t_rp_Exchange where " + bill + " order by FIndex",
                       ":"),
              "1:1:100.01");
    // Settlement was not given on either change, so t_rp_ARBillOfSH still holds the single entry
    // built from the header.
    EXPECT_EQ(fx_.Count("t_rp_ARBillOfSH", bill), 1);
}

TEST_P(ReceiveBillSaveTest, SettlementEntriesAreNamedAfterTheirOwnCurrencies) {
    // An entry with a source bill and a settle currency. A receiveCy of 0 leaves out FReceiveCyID
    // so that the header's is used.
    auto entry = [](int receiveCy, int settleCy, double amount) {
        auto e = NewDictionary();
        if (receiveCy > 0)
            e->Let("FReceiveCyID", receiveCy);
        e->Let("FSettleCyID", settleCy);
        e->Let("FSettleAmount", amount);
        e->Let("FSettleAmountFor", amount);
        e->Let("FReceiveAmount", amount);
        e->Let("FClassID_SRC", 1000021);
        e->Let("FID_SRC", 5);
        return e;
    };
    // The second entry has no receiving currency of its own, so it takes the header's currency 1.
    // Each settle name follows the entry's own FSettleCyID.
    const int32_t id = Save(Receipt(), Variant(), Variant(Entries({entry(1, 2, 60), entry(0, 3, 40)})));
    EXPECT_EQ(fx_.Cells("select FIndex, FReceiveCyName, FSettleCyName from t_rp_ARBillOfSH where FBillID=" +
                               std::to_string(id) + " order by FIndex",
                       ":"),
              "1:人民币:美元 2:人民币:日元");
    EXPECT_EQ(Field("t_RP_Contact", "FCheckType", "FBillID=" + std::to_string(id)), "3");

    // Neither the entry nor the header names the currency received: a clear error, not a broken statement.
    auto props = Receipt("SK-2");
    // Without a receiving currency on both the header and the entry, the save must throw. FAIL
    // marks the case where it returns instead.
    props->Remove("FReceiveCyID");
    try {
        Save(props, Variant(), Variant(Entries({entry(0, 2, 100)})));
        FAIL() << "saved without a receiving currency";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kMissingArgument);
        EXPECT_EQ(e.Description(), " Missing value: FReceiveCyID ");
    }
}

// A second receipt with number SK-9 is refused with kRowExists and adds no header, contact row or
// entry.
TEST_P(ReceiveBillSaveTest, DuplicateNumberOfTheSameSideFailsWithTheBuildersErrorAndWritesNothing) {
    const int32_t first = Save(Receipt("SK-9"));
    auto e = SaveFails(Receipt("SK-9"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kRowExists);
    EXPECT_EQ(e->Source(), kSource);
    EXPECT_EQ(e->Description(), "单据未能正确保存，原因如下：单据号码有重复，请重新输入单据号码！");
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 1);
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 1);
    EXPECT_EQ(fx_.Count("t_rp_ARBillOfSH", "FBillID<>" + std::to_string(first)), 0);

    // The other side keeps numbers of its own.
    EXPECT_GT(Save(Payment("SK-9")), first);
}

// Customer 0 with an explicit item class passes the header checks and fails later. The tables are
// still empty afterwards, so the header write is undone with the failure.
TEST_P(ReceiveBillSaveTest, FailureAfterTheHeaderWasWrittenLeavesNothing) {
    auto props = Receipt();
    props->Let("FCustomer", 0);
    props->Let("FItemClassID", 1); // passes the header check; the contact ledger refuses a row without customer
    auto e = SaveFails(props);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Source(), kSource);
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 0);
    EXPECT_EQ(fx_.Count("t_rp_ARBillOfSH"), 0);
    EXPECT_EQ(fx_.Count("t_rp_Exchange"), 0);
}

// The clerk's only right is to add advance-bill objects. The refund (FPre 1) passes, while an
// ordinary bill (FPre 0) and an advance (FPre -1) are both denied.
TEST_P(ReceiveBillSaveTest, RightIsAskedForTheObjectOfTheAdvanceFlag) {
    // The clerk may add refund bills (object 8) and nothing else.
    fx_.Exec("delete from zs_UserRight where FUserID=2");
    fx_.Insert("zs_UserRight", {{"FUserID", 2},
                                {"FObjectType", objtype::kReceivable},
                                {"FObjectID", objid::kAdvanceBill},
                                {"FRightMask", right::kAdd}});
    const std::string clerk = fx_.Dsn(2);
    auto refund = Receipt("R-1");
    refund->Let("FPre", 1);
    EXPECT_GT(Save(refund, Variant(), Variant(), clerk), 0);

    for (int pre : {0, -1}) {
        auto props = Receipt("R-2");
        props->Let("FPre", pre);
        auto e = SaveFails(props, Variant(), clerk);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), kAccessDenied);
        EXPECT_EQ(e->Source(), kSource);
    }
    // A caller that checked the right itself may say so.
    EXPECT_GT(Save(Receipt("R-3"), Variant(), Variant(), clerk, Variant(false)), 0);
}

// Inherits the fixture with its customer and supplier. It needs its own instantiation below.
class OutsideReceiptTest : public ReceiveBillSaveTest {
protected:
    // An outside-system receipt (FForeign 1) that gives the customer and currency as codes and has
    // no number, ids or rate.
    static DictionaryPtr Outside() {
        auto p = NewDictionary();
        p->Let("FForeign", 1);
        p->Let("FRP", 1);
        p->Let("FPre", 0);
        p->Let("FDate", "2026-12-10");
        p->Let("FAmountFor", 100);
        p->Let("FCustomerNumber", "C011");
        p->Let("FCurrencyNumber", "USD");
        return p;
    }
};

TEST_P(OutsideReceiptTest, CodesBecomeIdsAndTheBillIsCompletedAsTheFormWould) {
    // Removes any existing code rule for key 24 before adding one with prefix SK and length 4. The
    // number generated is SK0001.
    fx_.Exec("delete from zs_BillNumber where FCounter='CodeRule' and FKey='24'");
    fx_.Insert("zs_BillNumber", {{"FCounter", "CodeRule"}, {"FKey", "24"}, {"FPrefix", "SK"}, {"FLength", 4}});
    auto props = Outside();
    const int32_t id = Save(props);
    const std::string bill = "FBillID=" + std::to_string(id);
    // The USD code resolves to currency 2 at rate 7.1, so 100 in foreign currency becomes 710. The
    // settled amount is the foreign 100.
    EXPECT_EQ(Field("t_RP_NewReceiveBill",
                    "FNumber, FCustomer, FCurrencyID, FExchangeRate, FAmount, "
                    "FSettleAmountFor, FReceiveCyID, FPreparer",
                    bill),
              "SK0001/11/2/7.1/710/100/2/1");
    // One exchange entry of 710 in currency 2 is created for the outside receipt.
    EXPECT_EQ(Field("t_rp_Exchange", "count(*), max(FSettleAmount), max(FSettleCyID)", bill), "1/710/2");
    EXPECT_EQ(Field("t_rp_ARBillOfSH", "FReceiveCyName, FSettleCyName", bill), "美元/美元");
}

// Unknown customer, department and employee codes that come with names are created. The new
// customer also gets its t_Organization row and its last receipt of 710.
TEST_P(OutsideReceiptTest, UnknownCustomerDepartmentAndEmployeeAreCreatedInTheBaseData) {
    auto props = Outside();
    props->Let("FCustomerNumber", "C900");
    props->Let("FCustomerName", "New Customer");
    props->Let("FDepartmentNumber", "D1");
    props->Let("FDepartmentName", "Sales");
    props->Let("FEmployeeNumber", "E1");
    props->Let("FEmployeeName", "Li Lei");
    props->Let("FNumber", "OUT-1");
    const int32_t id = Save(props);
    const std::string customer = Field("t_Item", "FItemID", "FItemClassID=1 and FNumber='C900'");
    ASSERT_FALSE(customer.empty());
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FCustomer", "FBillID=" + std::to_string(id)), customer);
    EXPECT_EQ(fx_.Count("t_Organization", "FItemID=" + customer), 1);
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FDepartment", "FBillID=" + std::to_string(id)),
              Field("t_department", "FItemID", "FNumber='D1'"));
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FEmployee", "FBillID=" + std::to_string(id)),
              Field("t_Emp", "FItemID", "FNumber='E1'"));
    EXPECT_EQ(Field("t_Organization", "FLastRPAmount", "FItemID=" + customer), "710");

    // Without a name the customer cannot be created, and nothing of the attempt remains.
    auto nameless = Outside();
    nameless->Let("FCustomerNumber", "C901");
    nameless->Let("FDepartmentNumber", "D2");
    nameless->Let("FDepartmentName", "Support");
    auto e = SaveFails(nameless);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Description(), " Missing value: FCustomerName ");
    EXPECT_EQ(fx_.Count("t_Item", "FNumber in ('C901','D2')"), 0);
}

TEST_P(OutsideReceiptTest, CallerTextsAreQuotedAsTexts) {
    struct Case {
        const char* key;
        const char* value;
        const char* description;
    };

    // Values that contain quotes are compared as plain text. They match no user or currency and
    // fail as missing values.
    const Case cases[] = {
            {"FPreparerName", "O'Brien", " Missing value: Valid FPreparerName "},
            {"FPreparerName", "x' or '1'='1", " Missing value: Valid FPreparerName "},
            {"FCurrencyNumber", "US'D", " Missing value: FCurrencyID "},
    };
    // A user whose name contains a quote, which the last save must find.
    fx_.Insert("t_User", {{"FUserID", 7}, {"FName", "O'Neil"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto props = Outside();
        props->Let("FNumber", "Q-1");
        props->Let(c.key, c.value);
        auto e = SaveFails(props);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), err::kMissingArgument);
        EXPECT_EQ(e->Description(), c.description);
    }
    auto props = Outside();
    props->Let("FNumber", "Q-2");
    props->Let("FPreparerName", "O'Neil");
    const int32_t id = Save(props);
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FPreparer", "FBillID=" + std::to_string(id)), "7");
}

// With "/" the foreign 100 is divided by the rate of 8, giving 12.5. A zero rate with "/" is
// refused as a missing or invalid rate.
TEST_P(OutsideReceiptTest, GivenRateConvertsWithTheGivenOperatorAndZeroIsRefusedBeforeDividing) {
    auto props = Outside();
    props->Let("FNumber", "Q-1");
    props->Let("FOperator", "/");
    props->Let("FExchangeRate", 8.0);
    const int32_t id = Save(props);
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FAmount, FExchangeRate", "FBillID=" + std::to_string(id)), "12.5/8");

    auto zero = Outside();
    zero->Let("FNumber", "Q-2");
    zero->Let("FOperator", "/");
    zero->Let("FExchangeRate", 0);
    auto e = SaveFails(zero);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kMissingArgument);
    EXPECT_EQ(e->Description(), "Missing or Invalid parameter: FExchangeRate ");
}

// FCASE 1 with FOrgBillID 77 marks an outside bill, stored with FSource 9, FSourceID 77 and
// FBillType 1000.
TEST_P(OutsideReceiptTest, OutsideSystemsOwnIdFindsTheBillItSentBefore) {
    auto first = Outside();
    first->Let("FCASE", 1);
    first->Let("FOrgBillID", 77);
    first->Let("FNumber", "O-77");
    const int32_t id = Save(first);
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FSource, FSourceID, FBillType", "FBillID=" + std::to_string(id)),
              "9/77/1000");

    auto again = Outside();
    again->Let("FCASE", 1);
    again->Let("FOrgBillID", 77);
    again->Let("FNumber", "O-77");
    again->Let("FAmountFor", 200);
    // Only a new bill takes its settled and received amounts from its own amount.
    again->Let("FSettleAmountFor", 200);
    again->Let("FReceiveAmountFor", 200);
    // Sending the same FOrgBillID again updates the first bill in place: the id is the same, there
    // is still one row, and the amount is the new 200.
    EXPECT_EQ(Save(again), id);
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "count(*), max(FAmountFor)", "1=1"), "1/200");

    struct Case {
        int status;
        const char* description;
    };

    const Case cases[] = {
            {1, "该单据已经审核,不能修改"}, {2, "该单据已经生成凭证,不能修改"}, {4, "该单据已经核销,不能修改"}};
    // Here the status is set on the header in t_RP_NewReceiveBill, not on the contact row. Each
    // status refuses the resend with its own message.
    for (const auto& c : cases) {
        fx_.Exec("update t_RP_NewReceiveBill set FStatus=" + std::to_string(c.status));
        auto props = Outside();
        props->Let("FCASE", 1);
        props->Let("FOrgBillID", 77);
        auto e = SaveFails(props);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), err::kBusinessRule);
        EXPECT_EQ(e->Description(), c.description);
    }

    // FCASE 1 without FOrgBillID is refused.
    auto noId = Outside();
    noId->Let("FCASE", 1);
    auto e = SaveFails(noId);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Description(), " 缺少参数FOrgBillID：原单据内部ID,该值必须大于零 ");
}

// Runs the save tests once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, ReceiveBillSaveTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

// Runs the outside tests once per engine. They inherit from ReceiveBillSaveTest, so they need
// their own instantiation.
INSTANTIATE_TEST_SUITE_P(Engines, OutsideReceiptTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

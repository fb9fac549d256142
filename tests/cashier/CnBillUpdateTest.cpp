// The cashier exchange through CnBillUpdate: a cashier payment made from a payment application is sent and
// completed with its settlement entries and order write-backs, a plain cashier bill is completed or left
// waiting, and refusals leave every table as it was.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/EveryTable.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace quenda::test {
namespace {

// Runs each test once per engine on a new fixture. The customer (11) and the supplier (21) are
// seeded for every test.
class CnBillUpdateTest : public ::testing::TestWithParam<Engine> {
protected:
    CnBillUpdateTest() {
        fx_.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 1}, {"FNumber", "C011"}, {"FName", "Acme"}});
        fx_.Insert("t_Organization", {{"FItemID", 11}});
        fx_.Insert("t_Item", {{"FItemID", 21}, {"FItemClassID", 8}, {"FNumber", "S021"}, {"FName", "Supply Co"}});
        fx_.Insert("t_Supplier", {{"FItemID", 21}});
    }

    // A cashier bill as the cashier module writes it, in the current period (2026/12).
    void CashierBill(int id,
                     int rp,
                     int rpCn,
                     double amount,
                     int cnSource = 0,
                     int customer = 11,
                     const char* date = "2026-12-10") {
        // The base and foreign amounts get the same value at rate 1. FItemClassID is 1 for
        // customer 11 and 8 for any other partner.
        fx_.Insert("t_RP_NewReceiveBill", {{"FBillID", id},
                                           {"FNumber", "CN-" + std::to_string(id)},
                                           {"FRP", rp},
                                           {"FRP_cn", rpCn},
                                           {"FCnSource", cnSource},
                                           {"FSubSystemID", 1},
                                           {"FDate", date},
                                           {"FTransDate_CN", date},
                                           {"FCustomer", customer},
                                           {"FItemClassID", customer == 11 ? 1 : 8},
                                           {"FCurrencyID", 1},
                                           {"FExchangerate", 1.0},
                                           {"FAmount_CN", amount},
                                           {"FAmountFor_CN", amount},
                                           {"FSettleDiscount", 0},
                                           {"FSettleDiscountFor", 0}});
    }

    // Bill 70 pays application 80 (pay type given) of three lines of 100 against purchase order 900, in a
    // currency 4 divided by rate 3, so that the lines' base amounts (33.33 each) miss the bill's 100.
    void ApplicationPayment(int payType = 1) {
        // Currency 4 divides by 3, so the bill's 300 in currency 4 is 100 in base, and each line's
        // 100 is 33.33 in base after rounding to 2 places.
        fx_.Insert("t_Currency", {{"FCurrencyID", 4},
                                  {"FNumber", "C4"},
                                  {"FName", "C4"},
                                  {"FScale", 2},
                                  {"FOperator", "/"},
                                  {"FExchangeRate", 3}});
        // Bill 70 starts on side 0 with FCnSource 1 for supplier 21. The update below moves it to
        // currency 4 with 300 foreign.
        CashierBill(70, 0, 0, 100, 1, 21);
        fx_.Exec("update t_RP_NewReceiveBill set FCurrencyID=4, FExchangerate=3, FAmountFor_CN=300, "
                 "FClassID_SRC=1000040 where FBillID=70");
        // This relation row is what ties payment bill 70 to application 80.
        fx_.Insert("t_rp_cash_relation", {{"FPayBillID", 70}, {"FApplyBillID", 80}});
        fx_.Insert("t_rp_PayApplyBill", {{"FBillID", 80}, {"FPayType", payType}});
        fx_.Insert("POOrder", {{"FInterID", 900}, {"FBillNo", "PO-900"}, {"FCurrencyID", 4}, {"FExchangeRate", 3}});
        // Each of the three order lines is worth 1000 and is matched by one application line of
        // 100 pointing back at it by order and line number.
        for (int line = 1; line <= 3; ++line) {
            fx_.Insert("POOrderEntry", {{"FInterID", 900}, {"FEntryID", line}, {"FAllAmount", 1000}});
            fx_.Insert("t_rp_PayApplyBillEntry", {{"FBillID", 80},
                                                  {"FEntryID", line},
                                                  {"FApplyAmountFor", 100},
                                                  {"FAmountFor", 100},
                                                  {"FClassID_SRC", -71},
                                                  {"FOrderInterID", 900},
                                                  {"FOrderEntryID", line},
                                                  {"FOrderNo", "PO-900"}});
        }
    }

    // Arguments are the DSN, the bill id and the dictionary. An empty Variant stands in when no
    // dictionary is given.
    Variant Call(const char* method, int id, const DictionaryPtr& dict = nullptr) {
        host::Args args{Variant(fx_.Dsn()), Variant(id), dict ? Variant(dict) : Variant()};
        return host::CreateObject("Quenda.CnBillUpdate")->Call(method, args);
    }

    // Returns the ComError a refused call raises, or nullopt when the call succeeds. Any other
    // exception type propagates.
    std::optional<ComError> Fails(const char* method, int id, const DictionaryPtr& dict = nullptr) {
        try {
            Call(method, id, dict);
        } catch (const ComError& e) {
            return e;
        }
        return std::nullopt;
    }

    // Columns come back joined with "/", as the expectations show.
    std::string Field(const std::string& table, const std::string& expr, const std::string& where) {
        return fx_.Rows("select " + expr + " from " + table + " where " + where);
    }

public:
    // Public so that the free function RoundTrip, which is not a member, can set up bill 70 and
    // call the component.
    void ApplicationPaymentOf(int payType) { ApplicationPayment(payType); }

    Variant CallOf(const char* method, int id) { return Call(method, id); }

protected:
    DbFixture fx_{true, GetParam()};
};

TEST_P(CnBillUpdateTest, PaymentFromAnApplicationIsCompletedAndWrittenBackToTheOrder) {
    ApplicationPayment();
    EXPECT_EQ(CLng(Call("SendBill", 70)), 1);
    // Sending completes the bill as class 1000016, confirmed, with year and period 2026/12 taken
    // from its date.
    EXPECT_EQ(Field("t_RP_NewReceiveBill",
                    "FClassTypeID, FRP, FPre, FCnSend, FConfirm, "
                    "FSource, FBillType, FYear, FPeriod",
                    "FBillID=70"),
              "1000016/0/0/1/1/12/998/2026/12");
    // The last line takes the rounding difference, and the head carries the corrected sums.
    EXPECT_EQ(fx_.Rows("select FSettleAmount from t_rp_arbillofsh where FBillID=70 order by FEntryID", "/", ","),
              "33.33,33.33,33.34");
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FAmount, FReceiveAmount, FSettleAmount", "FBillID=70"), "100/100/100");
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FBillID=70 and FType=6"), 1);
    // Each of the three order lines receives its application line's 100 in currency 4.
    EXPECT_EQ(fx_.Count("POOrderEntry", "FInterID=900 and FReceiveAmountFor_Commit=100"), 3);
}

// Pay type 3 completes as a refund (1000015): its write-back and the reversal go under that same class, so
// the round trip leaves both order tables as they were.
void RoundTrip(CnBillUpdateTest& t, DbFixture& fx, int payType) {
    t.ApplicationPaymentOf(payType);
    // A sales order with the same id and lines is seeded, so that whichever order table the pay
    // type writes to, both are compared afterwards.
    fx.Insert("SEOrder", {{"FInterID", 900}, {"FBillNo", "SO-900"}, {"FCurrencyID", 4}, {"FExchangeRate", 3}});
    for (int line = 1; line <= 3; ++line)
        fx.Insert("SEOrderEntry", {{"FInterID", 900}, {"FEntryID", line}, {"FAllAmount", 1000}});
    const auto before = EveryTable(fx);
    t.CallOf("SendBill", 70);
    EXPECT_EQ(fx.Count("t_rp_arbillofsh", "FBillID=70"), 3);
    // Un-confirming alone reverses the write-back and removes the settlement and contact rows, and
    // it returns FConfirm to 0.
    t.CallOf("UnConfirmBill", 70);
    const auto after = EveryTable(fx);
    EXPECT_EQ(after.at("POOrderEntry"), before.at("POOrderEntry"));
    EXPECT_EQ(after.at("SEOrderEntry"), before.at("SEOrderEntry"));
    EXPECT_EQ(fx.Count("t_rp_arbillofsh", "FBillID=70"), 0);
    EXPECT_EQ(fx.Count("t_RP_Contact", "FBillID=70"), 0);
    EXPECT_EQ(fx.Scalar("select FConfirm from t_RP_NewReceiveBill where FBillID=70"), "0");
}

TEST_P(CnBillUpdateTest, PaymentRoundTripLeavesOrdersAsTheyWere) {
    RoundTrip(*this, fx_, 1);
}

TEST_P(CnBillUpdateTest, RefundRoundTripLeavesOrdersAsTheyWere) {
    RoundTrip(*this, fx_, 3);
}

TEST_P(CnBillUpdateTest, PlainCashierBillIsCompletedAsRefundOrLeftWaiting) {
    // The bills differ only in FRP_cn (1, 0 and 2), which decides whether a send completes as a
    // refund, leaves the bill waiting, or does nothing.
    CashierBill(1, 1, 1, 50);
    CashierBill(2, 1, 0, 50);
    CashierBill(3, 1, 2, 50);
    EXPECT_EQ(CLng(Call("SendBill", 1)), 1);
    EXPECT_EQ(Field("t_RP_NewReceiveBill",
                    "FClassTypeID, FRP, FPre, FAmount, "
                    "FConfirm",
                    "FBillID=1"),
              "1000017/0/-1/-50/1");
    Call("SendBill", 2);
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FConfirm", "FBillID=2"), "0");
    // A waiting bill gets neither settlement rows nor a contact row.
    EXPECT_EQ(fx_.Count("t_rp_arbillofsh", "FBillID=2") + fx_.Count("t_RP_Contact", "FBillID=2"), 0);
    const auto before = EveryTable(fx_);
    // Bill 3's send still returns 1, but no table changes at all.
    EXPECT_EQ(CLng(Call("SendBill", 3)), 1);
    EXPECT_EQ(EveryTable(fx_), before);

    // The waiting bill is confirmed as a receipt; the refund goes back to its side once un-confirmed.
    auto dict = NewDictionary();
    // Pay type 1 with ARP set confirms bill 2 as class 1000005.
    dict->Let("FPayType", 1);
    dict->Let("ARP", true);
    Call("ConfirmBill", 2, dict);
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FClassTypeID, FConfirm", "FBillID=2"), "1000005/1");
    Call("UnConfirmBill", 1);
    Call("UnSendBill", 1);
    // Un-sending the refund moves it back to side 1, the FRP it was written with.
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FRP", "FBillID=1"), "1");
    EXPECT_EQ(fx_.Count("t_rp_arbillofsh", "FBillID=1") + fx_.Count("t_RP_Contact", "FBillID=1"), 0);
}

TEST_P(CnBillUpdateTest, RefusalsLeaveEveryTableAsItWas) {
    // Bill 1 is dated before the current period, bill 2 has a negative amount, bill 3 is
    // confirmed, and bill 4 is confirmed with status 2.
    CashierBill(1, 1, 1, 50, 0, 11, "2026-11-30");
    CashierBill(2, 1, 1, -1);
    CashierBill(3, 1, 1, 50);
    fx_.Exec("update t_RP_NewReceiveBill set FConfirm=1 where FBillID=3");
    CashierBill(4, 1, 1, 50);
    fx_.Exec("update t_RP_NewReceiveBill set FConfirm=1, FStatus=2 where FBillID=4");
    auto badPay = NewDictionary();
    // Pay type 3 is refused by ConfirmBill, since only 1 or 2 are accepted.
    badPay->Let("FPayType", 3);
    badPay->Let("ARP", true);

    struct Case {
        const char* method;
        int id;
        DictionaryPtr dict;
        int32_t number;
        const char* text;
    };

    // An empty text checks only the error number and source. Some expected texts keep their
    // leading or trailing spaces on purpose.
    const Case cases[] = {
            {"SendBill", 0, nullptr, err::kMissingArgument, ""},
            {"SendBill", 99, nullptr, err::kRecordDeleted, "记录不存在"},
            {"SendBill", 1, nullptr, err::kBusinessRule, "结算日期小于应收应付系统当前期间第一天"},
            {"SendBill", 2, nullptr, err::kBusinessRule, "不能发送金额小于0的单据到应收应付系统"},
            {"ConfirmBill", 3, nullptr, err::kMissingArgument, " 缺少参数:dict "},
            {"ConfirmBill", 3, badPay, err::kMissingArgument, " 参数错误:FPayType(应该为1或2)"},
            {"UnConfirmBill", 1, nullptr, err::kBusinessRule, "单据还未处于确认状态,不能反确认!"},
            {"UnConfirmBill", 4, nullptr, err::kBusinessRule, "单据已经生成凭证。 "},
            {"UnSendBill", 3, nullptr, err::kBusinessRule, "单据已经处于确认状态,不能反发送!"},
    };
    // t_Log is excluded from both snapshots, so log rows are the only change a refusal may leave.
    const auto before = EveryTable(fx_, {"t_Log"});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.id));
        auto e = Fails(c.method, c.id, c.dict);
        // ASSERT ends the iteration before e is dereferenced when a call unexpectedly succeeds.
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Number(), c.number);
        if (*c.text != '\0') {
            EXPECT_EQ(e->Description(), c.text);
        }
        // The source is always the component name followed by the method called.
        EXPECT_EQ(e->Source(), std::string("Quenda.CnBillUpdate.") + c.method);
    }
    EXPECT_EQ(EveryTable(fx_, {"t_Log"}), before);
}

// A confirmed bill cannot be un-sent, and an audited, vouchered or verified one can be neither un-confirmed
// nor un-sent: each refusal names the state and changes nothing.
TEST_P(CnBillUpdateTest, EachStateRefusesTheTakeBackWithItsMessage) {
    struct Case {
        const char* method;
        int confirm;
        int status;
        int32_t number;
        const char* text;
    };

    // UnSendBill raises a specific number for each state bit, while UnConfirmBill reports every
    // state as a business-rule error with the state's own text.
    const Case cases[] = {
            {"UnSendBill", 1, 0, err::kBusinessRule, "单据已经处于确认状态,不能反发送!"},
            {"UnSendBill", 0, 1, err::kAlreadyAudited, " 单据已经被审核。 "},
            {"UnSendBill", 0, 2, err::kBillHasVoucher, "单据已经生成凭证。 "},
            {"UnSendBill", 0, 4, err::kAlreadyVerified, "单据已经被核销。"},
            {"UnConfirmBill", 0, 0, err::kBusinessRule, "单据还未处于确认状态,不能反确认!"},
            {"UnConfirmBill", 1, 1, err::kBusinessRule, " 单据已经被审核。 "},
            {"UnConfirmBill", 1, 2, err::kBusinessRule, "单据已经生成凭证。 "},
            {"UnConfirmBill", 1, 4, err::kBusinessRule, "单据已经被核销。"},
    };
    // Each case gets a new bill numbered from 11 upward, so states never carry from one case to
    // the next.
    int id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " confirm " + std::to_string(c.confirm) + " status " +
                     std::to_string(c.status));
        // With FRP_cn 0 the send leaves the bill waiting and unconfirmed, as bill 2 shows in the
        // test above, and only the confirm step below confirms it.
        CashierBill(++id, 1, 0, 60);
        Call("SendBill", id);
        if (c.confirm == 1) {
            auto dict = NewDictionary();
            dict->Let("FPayType", 1);
            dict->Let("ARP", true);
            Call("ConfirmBill", id, dict);
        }
        // The state is ORed into FStatus, keeping any bits the send or confirm set. Status 0
        // leaves it unchanged.
        fx_.Exec("update t_RP_NewReceiveBill set FStatus=FStatus|" + std::to_string(c.status) +
                 " where FBillID=" + std::to_string(id));
        // The snapshot is taken after the setup, so only the refused call itself is checked for
        // changes.
        const auto before = EveryTable(fx_, {"t_Log"});
        auto e = Fails(c.method, id);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Description(), c.text);
        EXPECT_EQ(EveryTable(fx_, {"t_Log"}), before);
    }
}

// Send, confirm, un-confirm and un-send in turn leave the bill's state, the ledger, the orders and the credit
// data as they were before the send.
TEST_P(CnBillUpdateTest, FullRoundTripLeavesEverythingAsBeforeTheSend) {
    // What a round trip does not give back: the credit service's journal, the log, the partners' last
    // receipt (it only moves forwards), numbers taken and identity counters.
    const std::set<std::string> kept{"t_Log",
                                     "zs_SalesCreditJournal",
                                     "zs_BillNumber",
                                     "t_rp_LockTable",
                                     "t_Organization.FLastReceiveDate",
                                     "t_Organization.FLastRPAmount",
                                     "t_Supplier.FLastReceiveDate",
                                     "t_Supplier.FLastRPAmount"};
    // A credit row of 1000 for customer 11 lets the comparison cover the credit data the bills
    // affect.
    fx_.Insert("t_Credit", {{"FItemID", 11}, {"FItemClassID", 1}, {"FType", 0}, {"FCurrencyID", 1}, {"FAmount", 1000}});
    // Bill 5 is a waiting receipt of 80 and needs the explicit confirm below. Bill 70 comes from
    // the application and confirms on arrival.
    CashierBill(5, 1, 0, 80);
    ApplicationPayment();
    auto confirm = NewDictionary();
    confirm->Let("FPayType", 1);
    confirm->Let("ARP", true);
    // The cashier's row keeps its completion (class, period, amounts) for the next send: of the head, the side,
    // the state and the confirmation come back.
    const std::string head = "FRP, FStatus, FConfirm, FAmount_CN, FRP_cn";
    // The whole bill head table is excluded here and checked only through the five columns in
    // head, since the rest of the completion stays on the row.
    auto withoutHeads = kept;
    withoutHeads.insert("t_RP_NewReceiveBill");
    const std::string heads =
            fx_.Rows("select " + head + " from t_RP_NewReceiveBill where FBillID in (5,70) order by FBillID");
    const auto before = EveryTable(fx_, withoutHeads);
    Call("SendBill", 5);
    Call("SendBill", 70); // made from an application: confirmed on arrival
    Call("ConfirmBill", 5, confirm);
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FBillID in (5,70)"), 2);
    EXPECT_EQ(fx_.Count("POOrderEntry", "FInterID=900 and FReceiveAmountFor_Commit=100"), 3);
    // Each bill is un-confirmed before it is un-sent, because UnSendBill refuses a confirmed bill.
    for (int id : {5, 70}) {
        Call("UnConfirmBill", id);
        Call("UnSendBill", id);
    }
    EXPECT_EQ(fx_.Rows("select " + head + " from t_RP_NewReceiveBill where FBillID in (5,70) order by FBillID"), heads);
    const auto after = EveryTable(fx_, withoutHeads);
    // Differences are collected as text so that a failure shows each changed table's rows before
    // and after, and equality with "" passes only when none changed.
    std::string changed;
    for (const auto& [table, rows] : after)
        if (before.at(table) != rows)
            changed += table + ":\n  was " + before.at(table) + "\n  is  " + rows + "\n";
    EXPECT_EQ(changed, "");
}

// The engine name is used as the instance suffix in the test names.
INSTANTIATE_TEST_SUITE_P(Engines, CnBillUpdateTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

} // namespace
} // namespace quenda::test

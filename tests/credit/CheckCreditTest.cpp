// CheckCredit: the amount limit and the credit term of customers and employees, the option of the document
// type, and the cash-discount rate of a number of days.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <string>

namespace quenda {
namespace {

// Document type sent to CheckCredit and stored as FBillType of each option row, so an option
// applies only when the two match.
constexpr int kSalesInvoice = 80;

class CheckCreditTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // Customer 101 is under credit management and 102 is not; employee 401 is, and user 7 is
    // linked to that employee.
    CheckCreditTest() {
        fx_.Insert("t_Item", {{"FItemID", 101}, {"FItemClassID", 1}, {"FNumber", "C101"}, {"FName", "Acme"}});
        fx_.Insert("t_Organization", {{"FItemID", 101}, {"FIsCreditMgr", 1}});
        fx_.Insert("t_Item", {{"FItemID", 102}, {"FItemClassID", 1}, {"FNumber", "C102"}, {"FName", "Free"}});
        fx_.Insert("t_Organization", {{"FItemID", 102}, {"FIsCreditMgr", 0}});
        fx_.Insert("t_Emp", {{"FItemID", 401}, {"FNumber", "E401"}, {"FIsCreditMgr", 1}});
        fx_.Insert("t_User", {{"FUserID", 7}, {"FName", "seller"}, {"FEmpID", 401}});
    }

    // Adds the option row for the sales invoice; tests that keep the defaults expect CreditCtlType
    // 2 and strConfirmPwd "pw" back.
    void Option(int object, int range, int control = 2, const char* password = "pw") {
        fx_.Insert("t_CreditOption", {{"FBillType", kSalesInvoice},
                                      {"FCreditObject", object},
                                      {"FCreditRange", range},
                                      {"FCreditControl", control},
                                      {"FPassworld", password}});
    }

    // A module receivable (contact row) of the customer and employee, days old, with what is still open.
    void Receivable(double amount, double daysOld, double remain, int status = 1, int customer = 101) {
        // The date is the current serial minus daysOld, so the age in days is what the term checks
        // measure; rows_ numbers the bills INV1, INV2 in insertion order.
        const std::string date = FormatDateCanonical(DateValue{Now().serial - daysOld});
        fx_.Insert("t_RP_Contact", {{"FRP", 1},
                                    {"FType", 3},
                                    {"FDate", date},
                                    {"FNumber", "INV" + std::to_string(++rows_)},
                                    {"FCustomer", customer},
                                    {"FEmployee", 401},
                                    {"FCurrencyID", 1},
                                    {"FExchangeRate", 1},
                                    {"FAmountFor", amount},
                                    {"FAmount", amount},
                                    {"FRemainAmountFor", remain},
                                    {"FRemainAmount", remain},
                                    {"FStatus", status},
                                    {"FZ8Import", 0}});
    }

    // Adds a t_Credit row; the tests use class 1 for a customer and 3 for an employee, type 0 for
    // an amount limit and type 1 for a term in days with its discount rate.
    void Credit(int classId, int item, int type, int currency, double amount, int days = 0, double rate = 0) {
        fx_.Insert("t_Credit", {{"FItemID", item},
                                {"FItemClassID", classId},
                                {"FType", type},
                                {"FCurrencyID", currency},
                                {"FAmount", amount},
                                {"FCreditTime", days},
                                {"FDiscountRate", rate}});
    }

    struct Outcome {
        bool passed;
        DictionaryPtr result;
        DictionaryPtr bill;
    };

    // Calls CheckCredit with the connection string, 0, the document type, an Empty slot and the
    // bill; the call fills slot 3 with the result dictionary and may write into the bill, so both
    // are read back after it returns.
    Outcome Run(double amount, int customer = 101, int currency = 1, double rate = 1) {
        auto bill = NewDictionary();
        bill->Let("FCustomer", customer);
        bill->Let("FEmployee", 401);
        bill->Let("FCurrencyID", currency);
        bill->Let("FExchangeRate", rate);
        bill->Let("FAmountFor", amount);
        host::Args args{Variant(fx_.Dsn()), Variant(0), Variant(kSalesInvoice), Variant(), Variant(bill)};
        const bool passed = CBool(host::CreateObject("Quenda.CheckCredit")->Call("CheckCredit", args));
        return {passed, args[3].As<Dictionary>(), bill};
    }

    // Built for the engine under test; rows_ starts at 0 in each test, so bill numbers begin at
    // INV1.
    test::DbFixture fx_{true, GetParam()};
    int rows_ = 0;
};

TEST_P(CheckCreditTest, NoOptionForTheDocumentTypeTestsNothing) {
    Credit(1, 101, 0, 1, 10);
    Receivable(600, 1, 600);
    auto out = Run(400);
    // With no option row the limit and the over-limit receivable are ignored: flags 0, control
    // type 1, no password and Null amounts, yet the bill still gets its currency name.
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(CLng(out.result->Get("ReturnCreditType")), 0);
    EXPECT_EQ(CLng(out.result->Get("CreditCtlType")), 1);
    EXPECT_EQ(CStr(out.result->Get("strConfirmPwd")), "");
    EXPECT_TRUE(out.result->Get("dicCustRetrunAmount").IsNull());
    EXPECT_EQ(CStr(out.bill->Get("FCurrencyName")), "人民币");
}

TEST_P(CheckCreditTest, CustomerAtItsLimitIsRefusedAndUnderItPasses) {
    Option(2, 4);
    Credit(1, 101, 0, 1, 1000);
    Receivable(600, 1, 600);       // audited: counts under the default formula
    Receivable(500, 1, 500, 0);    // not audited: the default formula leaves it out
    Receivable(50, 1, 50, 1 | 16); // cancelled: counts for nothing

    struct Case {
        double bill;
        bool passed;
        int flags;
    };

    // 600 open plus a 400 bill reaches the 1000 limit exactly and is refused, so reaching the
    // limit already fails; 399.99 stays under it. The refusal adds 64 to the flags (192 = 128 |
    // 64), and OverCreditAmount is 0 because nothing exceeds the limit.
    for (const Case& c : {Case{400, false, 192}, Case{399.99, true, 128}}) {
        SCOPED_TRACE(c.bill);
        auto out = Run(c.bill);
        EXPECT_EQ(out.passed, c.passed);
        EXPECT_EQ(CLng(out.result->Get("ReturnCreditType")), c.flags);
        EXPECT_EQ(CLng(out.result->Get("CreditCtlType")), 2);
        EXPECT_EQ(CStr(out.result->Get("strConfirmPwd")), "pw");
        auto amounts = out.result->Get("dicCustRetrunAmount").As<Dictionary>();
        if (c.passed) {
            EXPECT_FALSE(amounts);
            continue;
        }
        ASSERT_TRUE(amounts);
        EXPECT_DOUBLE_EQ(CDbl(amounts->Get("OverCreditAmount")), 0);
        EXPECT_DOUBLE_EQ(CDbl(amounts->Get("unReceiptAmount")), 600);
        EXPECT_DOUBLE_EQ(CDbl(amounts->Get("curBillAmount")), 400);
        EXPECT_DOUBLE_EQ(CDbl(amounts->Get("FCreditAmount")), 1000);
        // Amounts carry thousands separators and two decimals, and zero prints as .00 with no
        // leading digit.
        EXPECT_EQ(
                CStr(amounts->Get("ResultString")),
                "当前客户: \r\n信用额度 [ 1,000.00 ]，币别 [ 人民币 ]；\r\n应收款余额[ 600.00 ]，币别 [ 人民币 ]；\r\n"
                "当前单据金额 [ 400.00 ]，币别 [ 人民币 ]；\r\n超出信用额度 [ .00 ]，币别 [ 人民币 ]。");
    }
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 3); // the check writes nothing
}

TEST_P(CheckCreditTest, LimitInAnotherCurrencyIsConvertedToTheBillCurrency) {
    Option(2, 4);
    Credit(1, 101, 0, 2, 10000); // rate 7.1: 71,000 in the base currency
    Receivable(600, 1, 600);
    // With 600 owed, 70399 brings the total to 70999, under the converted 71000, while 70400
    // reaches it and is refused.
    EXPECT_TRUE(Run(70399).passed);
    auto out = Run(70400);
    EXPECT_FALSE(out.passed);
    // The over-limit details name the currency of the limit row, not of the bill.
    EXPECT_EQ(CStr(out.result->Get("dicCustRetrunAmount").As<Dictionary>()->Get("FCreditCyName")), "美元");
}

TEST_P(CheckCreditTest, WhoIsTested) {
    Option(3, 4);
    Credit(1, 102, 0, 1, 1); // a limit, but the customer is not under credit management
    Receivable(600, 1, 600, 1, 102);
    auto out = Run(400, 102);
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(CLng(out.result->Get("ReturnCreditType")), 8); // only the employee, who has no limit row
    Credit(3, 401, 0, 1, 900);                               // the employee's limit: 600 owed + 400
    out = Run(400, 102);
    EXPECT_FALSE(out.passed);
    // 12 is 8 | 4: the employee's 600 owed plus 400 exceeds 900, and OverCreditAmount is the 100
    // above it.
    EXPECT_EQ(CLng(out.result->Get("ReturnCreditType")), 12);
    auto amounts = out.result->Get("dicEmpRetrunAmount").As<Dictionary>();
    ASSERT_TRUE(amounts);
    EXPECT_DOUBLE_EQ(CDbl(amounts->Get("OverCreditAmount")), 100);
}

TEST_P(CheckCreditTest, OverdueBillsOfTheCustomer) {
    Option(2, 2);
    Credit(1, 101, 1, 1, 0, 30, 0.02);
    Receivable(250, 31, 250); // open and one day past its term
    Receivable(300, 40, 0);   // settled: not overdue
    Receivable(90, 10, 90);   // within the term
    // Only the 31-day bill is both open and past the 30-day term, so one row follows the three
    // header entries; the flags are 144 = 128 | 16.
    auto out = Run(10);
    EXPECT_FALSE(out.passed);
    EXPECT_EQ(CLng(out.result->Get("ReturnCreditType")), 128 | 16);
    auto bills = out.result->Get("vecCustOverTimeBill").As<Vector>();
    ASSERT_TRUE(bills);
    ASSERT_EQ(bills->Count(), 4); // column order, captions, formats, one bill
    EXPECT_EQ(CLng(bills->Item(1).As<Dictionary>()->Get("FOverCreditTime")), 7);
    EXPECT_EQ(CStr(bills->Item(2).As<Dictionary>()->Get("FBillNo")), "$单据号码");
    auto row = bills->Item(4).As<Dictionary>();
    EXPECT_EQ(CStr(row->Get("FBillNo")), "INV1");
    EXPECT_DOUBLE_EQ(CDbl(row->Get("FAmount")), 250);
    EXPECT_EQ(CLng(row->Get("FCreditTime")), 30);
    EXPECT_DOUBLE_EQ(CDbl(row->Get("FCashDistCountRate")), 0.02);
    // Days overdue are the age minus the term: 31 - 30 = 1.
    EXPECT_EQ(CLng(row->Get("FOverCreditTime")), 1);
}

TEST_P(CheckCreditTest, WithoutATermRowNothingIsOverdue) {
    Option(2, 2);
    // 400 days old, but with no term row there is nothing to measure it against, so the customer
    // passes with 128 alone and no overdue list.
    Receivable(250, 400, 250);
    auto out = Run(10);
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(CLng(out.result->Get("ReturnCreditType")), 128);
    EXPECT_TRUE(out.result->Get("vecCustOverTimeBill").IsNull());
}

TEST_P(CheckCreditTest, EmployeeTermIsTheEmployeesOwn) {
    Option(1, 2);
    Credit(1, 101, 1, 1, 0, 100); // the customer's term must not be taken for the employee's
    Credit(3, 401, 1, 1, 0, 20);
    // Against the employee's 20 days the 31-day bill is 11 days over, while the customer's 100
    // days would leave it within term; the flags are 9 = 8 | 1.
    Receivable(250, 31, 250);
    auto out = Run(10);
    EXPECT_FALSE(out.passed);
    EXPECT_EQ(CLng(out.result->Get("ReturnCreditType")), 8 | 1);
    auto bills = out.result->Get("vecEmpOverTimeBill").As<Vector>();
    ASSERT_TRUE(bills);
    ASSERT_EQ(bills->Count(), 4);
    EXPECT_EQ(CLng(bills->Item(4).As<Dictionary>()->Get("FOverCreditTime")), 11);
}

TEST_P(CheckCreditTest, AFailureIsReportedAsTheCreditService) {
    Option(2, 4);
    // With the formula table gone the check fails inside the service; the failure reaches the
    // caller as a ComError with number -1111 and the service's source, and the description keeps
    // the database message naming the table.
    fx_.Exec("drop table t_CreditFormula");
    try {
        Run(10);
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), -1111);
        EXPECT_EQ(e.Source(), "信用检查中间层服务::CheckCredit");
        EXPECT_NE(e.Description().find(" 返回代码: 0; 错误信息:"), std::string::npos) << e.Description();
        EXPECT_NE(e.Description().find("t_CreditFormula"), std::string::npos) << e.Description();
    }
}

TEST_P(CheckCreditTest, DiscountRateForANumberOfDays) {
    // Two term rows for customer 101, 10 days at 0.02 and 30 days at 0.01; GetDisc needs no option
    // row.
    Credit(1, 101, 1, 1, 0, 10, 0.02);
    Credit(1, 101, 1, 1, 0, 30, 0.01);
    // GetDisc gives the rate of the shortest term that still covers the days: 5 and 10 fall in the
    // 10-day term, 15 in the 30-day term, and 40 in none, giving 0.
    for (auto [days, rate] : {std::pair{15, 0.01}, {5, 0.02}, {10, 0.02}, {40, 0.0}}) {
        SCOPED_TRACE(days);
        host::Args args{Variant(fx_.Dsn()), Variant(days), Variant(101)};
        EXPECT_DOUBLE_EQ(CDbl(host::CreateObject("Quenda.CheckCredit")->Call("GetDisc", args)), rate);
    }
}

// Runs every test once per engine from test::AllEngines, naming each instance after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, CheckCreditTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

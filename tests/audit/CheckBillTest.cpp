// The bill audit through the host: posting and un-posting, the guards of the un-audit in their order, the maker
// and auditor rules, the audit date, the note's receipt bill, the credit check, rights and arguments.
#include "audit/AuditFixture.h"
#include "core/ErrorNumbers.h"
#include "suite/SalesCredit.h"
#include "suite/StandIn.h"

namespace quenda::test {
namespace {

// On every engine.
class CheckBillTest : public AuditTest, public ::testing::WithParamInterface<Engine> {
protected:
    // Hands the engine under test to the audit fixture, which builds its database on that engine.
    CheckBillTest() : AuditTest(GetParam()) {}
};

// The Oracle dialect's text is run by the embedded engine's session only.
class CheckBillEmbeddedTest : public CheckBillTest {};

// These bill class numbers go in the first argument of Check and CheckFails and tell which kind of
// bill the id names.
constexpr int kOtherReceivable = 1000021;
constexpr int kReceiptClass = 1000005;
constexpr int kNoteClass = 1000027;

TEST_P(CheckBillTest, AuditedOtherBillPostsIntoTheBalancesAndItsUnAuditTakesThemOut) {
    const int id = OtherBill(500);
    const std::string contact = "FType=1 and FRPBillID=" + std::to_string(id);
    EXPECT_EQ(Check(kOtherReceivable, id, false), 1);
    // Values joins the selected columns with "/", so "1/1" means status 1 and FToBal 1.
    EXPECT_EQ(Values("t_RP_Contact", "FStatus, FToBal", contact), "1/1");
    EXPECT_EQ(Values("t_RP_ARPBill", "FStatus, FChecker, case when FCheckDate is null then 0 else 1 end",
                     "FBillID=" + std::to_string(id)),
              "1/1/1");
    // The bill of 500 lands as a debit of 500 in the customer's row for 2026 period 12.
    EXPECT_EQ(Values("t_RP_ContactBal", "FDebit, FEndBalance",
                     "FRP=1 and FYear=2026 and FPeriod=12 and FCustomer=" + std::to_string(kCustomer)),
              "500/500");

    // The un-audit must undo everything: status and FToBal back to 0, the checker cleared, the
    // check date null, and the 500 gone from debit and end balance.
    EXPECT_EQ(Check(kOtherReceivable, id, true), 1);
    EXPECT_EQ(Values("t_RP_Contact", "FStatus, FToBal", contact), "0/0");
    EXPECT_EQ(Values("t_RP_ARPBill", "FStatus, FChecker, case when FCheckDate is null then 1 else 0 end",
                     "FBillID=" + std::to_string(id)),
              "0/0/1");
    EXPECT_EQ(Values("t_RP_ContactBal", "FDebit, FEndBalance",
                     "FRP=1 and FYear=2026 and FPeriod=12 and FCustomer=" + std::to_string(kCustomer)),
              "0/0");
}

TEST_P(CheckBillTest, ReceiptBillIsAuditedAndPostedOnTheCreditSide) {
    const int bill = OtherBill(500);
    ASSERT_EQ(Check(kOtherReceivable, bill, false), 1);
    // The receipt is audited after the bill, so 500 debit less 200 credit leaves an end balance of
    // 300.
    const int receipt = Receipt(200);
    EXPECT_EQ(Check(kReceiptClass, receipt, false), 1);
    EXPECT_EQ(Values("t_RP_Contact", "FStatus, FToBal", "FType=5 and FBillID=" + std::to_string(receipt)), "1/1");
    EXPECT_EQ(Values("t_RP_ContactBal", "sum(FDebit), sum(FCredit), sum(FEndBalance)",
                     "FRP=1 and FYear=2026 and FPeriod=12"),
              "500/200/300");
    // Kind 7 names the same receipt for the un-audit. The credit drops back to 0 and the end
    // balance to the bill's 500.
    EXPECT_EQ(Check(7, receipt, true), 1);
    EXPECT_EQ(Values("t_RP_ContactBal", "sum(FCredit), sum(FEndBalance)", "FRP=1 and FYear=2026 and FPeriod=12"),
              "0/500");
}

// Every guard of the un-audit of an other bill is set at once; each refusal is lifted in turn, so each guard
// is met in its order, and after every refusal nothing has changed.
TEST_P(CheckBillTest, UnAuditGuardsRefuseInTheirOrderAndChangeNothing) {
    const int id = OtherBill(500, 1, 1);
    ASSERT_EQ(Check(kOtherReceivable, id, false), 1);
    const std::string ids = std::to_string(id);
    const std::string contact = "FType=1 and FRPBillID=" + ids;
    // Status 31 sets several bits at once, each met by a guard below. FInvoiceType 1 matters to
    // the verified-bit guard, as the settled-on-issue test shows.
    fx_.Exec("update t_RP_Contact set FStatus=31, FInvoiceType=1 where " + contact);
    // The adjust-rate mark, the receipt link, the invoiced entry amount and a checker other than
    // user 1 with the same-checker rule on fill the remaining guards.
    fx_.Insert("zs_AdjustRateMark", {{"FKind", 1}, {"FBillID", id}});
    fx_.Insert("t_rp_ARBillOfSH", {{"FBillID", 9999}, {"FClassID_SRC", 1000021}, {"FID_SRC", id}});
    fx_.Exec("update t_rp_arpbillEntry set FInvoiceAmount=10 where FBillID=" + ids);
    SetProfile("FSameChecker", "1");
    fx_.Exec("update t_RP_ARPBill set FChecker=2 where FBillID=" + ids);

    struct Guard {
        int32_t number;
        const char* text;
        std::string lift;
    };

    // Each status lift clears one bit of 31: 16, then 2, then 8, then 4. That leaves only bit 1
    // for the final un-audit.
    const Guard guards[] = {
            {err::kBusinessRule, "反审核失败！原因：该单已经存在期末调汇记录", "delete from zs_AdjustRateMark"},
            {err::kNotVerifiedOrAudited, "单据没有核销！", "update t_RP_Contact set FStatus=15 where " + contact},
            {err::kBillHasVoucher, "单据已经生成凭证！", "update t_RP_Contact set FStatus=13 where " + contact},
            {err::kBadDebt, "单据已经转为坏账！", "update t_RP_Contact set FStatus=5 where " + contact},
            {err::kVerifiedCannotUnaudit, "单据已经核销！", "update t_RP_Contact set FStatus=1 where " + contact},
            {err::kBusinessRule, "收款单或退款单录入时已经关联该单据，不能反审核", "delete from t_rp_ARBillOfSH"},
            {err::kBusinessRule, "已有红字单据关联该其他应收单，不能反审核",
             "update t_rp_arpbillEntry set FInvoiceAmount=0"},
            {err::kBusinessRule, "反审核与审核必须为同一人", "update t_RP_ARPBill set FChecker=1"},
    };
    for (const Guard& g : guards) {
        SCOPED_TRACE(g.text);
        const std::string before = State();
        // CheckFails hands back the refusal as an optional error; an empty one would mean the
        // un-audit went through.
        auto e = CheckFails(kOtherReceivable, id, true);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Number(), g.number);
        EXPECT_EQ(e->Source(), "Quenda.RPAudit.CheckBill");
        EXPECT_EQ(e->Description(), g.text);
        // Comparing the snapshots before and after catches any partial write left behind by a
        // refused call.
        EXPECT_EQ(State(), before);
        // Lifting this guard only after its refusal lets the next call reach the next guard in
        // line.
        fx_.Exec(g.lift);
    }
    EXPECT_EQ(Check(kOtherReceivable, id, true), 1);
    // FStatus&1 isolates the audited bit, so it must be clear after the successful un-audit.
    EXPECT_EQ(Field("t_RP_Contact", "FStatus&1", contact), "0");
}

TEST_P(CheckBillTest, AnInvoiceSettledOnIssueIsNotRefusedForItsVerifiedBit) {
    const int id = OtherBill(500);
    ASSERT_EQ(Check(kOtherReceivable, id, false), 1);
    // The same status 5 that is refused as verified in the guard test passes here, because
    // FInvoiceType is 3.
    fx_.Exec("update t_RP_Contact set FStatus=5, FInvoiceType=3 where FType=1 and FRPBillID=" + std::to_string(id));
    EXPECT_EQ(Check(kOtherReceivable, id, true), 1);
}

TEST_P(CheckBillTest, MakerAndAuditorRules) {
    SetProfile("FCheckerNotPreparer", "1");
    const int id = OtherBill(500, 1, 1);
    // With the maker rule on, the audit by user 1 is refused and the bill's status stays 0.
    auto e = CheckFails(kOtherReceivable, id, false, 1);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kAuditorIsMaker);
    EXPECT_EQ(e->Description(), " 审核人不能与制单人为同一人 ");
    EXPECT_EQ(Field("t_RP_Contact", "FStatus", "FType=1 and FRPBillID=" + std::to_string(id)), "0");

    // A bill made automatically may be audited by its maker.
    EXPECT_EQ(Check(kOtherReceivable, id, false, 1, true, true), 1);

    // Un-audit by someone else than the auditor, once the rule is on.
    SetProfile("FSameChecker", "1");
    // User 2's mask is widened for object type 101, so the refusal met is the same-checker rule
    // rather than the missing right refused in ArgumentsRightsAndMissingBills.
    fx_.Exec("update zs_UserRight set FRightMask=FRightMask | " + std::to_string(0x1800000) +
             " where FUserID=2 and FObjectType=101");
    e = CheckFails(kOtherReceivable, id, true, 2);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kBusinessRule);
    EXPECT_EQ(e->Description(), "反审核与审核必须为同一人");
    // User 1, who audited the bill, may still un-audit it.
    EXPECT_EQ(Check(kOtherReceivable, id, true, 1), 1);
}

TEST_P(CheckBillTest, AuditDateMovesIntoTheCurrentPeriodOrTakesTheVoucherDate) {
    struct Case {
        bool voucher;
        std::string expect; // FFincDate/FYear/FPeriod of bill and contact row
    };

    // Without a voucher, a bill of period 10 moves to the first day of period 12, 2026-12-01. With
    // voucher 70 it takes the voucher's date, 2026-11-20, and period 11.
    for (const Case& c : {Case{false, "2026-12-01/2026/12"}, Case{true, "2026-11-20/2026/11"}}) {
        SCOPED_TRACE(c.voucher);
        const int id = OtherBill(100);
        const std::string ids = std::to_string(id);
        fx_.Exec("update t_RP_Contact set FYear=2026, FPeriod=10, FFincDate='2026-10-05' where FType=1 and FRPBillID=" +
                 ids);
        fx_.Exec("update t_RP_ARPBill set FYear=2026, FPeriod=10, FFincDate='2026-10-05' where FBillID=" + ids);
        if (c.voucher) {
            fx_.Insert("t_Voucher", {{"FVoucherID", 70}, {"FDate", "2026-11-20"}, {"FYear", 2026}, {"FPeriod", 11}});
            fx_.Exec("update t_RP_Contact set FVoucherID=70 where FType=1 and FRPBillID=" + ids);
            // A voucher made from the bill marks it; the test wants the date rule alone.
        }
        ASSERT_EQ(Check(kOtherReceivable, id, false), 1);
        // The bill head and its contact row must end with the same date, year and period.
        EXPECT_EQ(Values("t_RP_ARPBill", "convert(varchar(10), FFincDate, 120), FYear, FPeriod", "FBillID=" + ids),
                  c.expect);
        EXPECT_EQ(Values("t_RP_Contact", "convert(varchar(10), FFincDate, 120), FYear, FPeriod",
                         "FType=1 and FRPBillID=" + ids),
                  c.expect);
    }
    // A bill of the current period keeps its date.
    const int current = OtherBill(100, 1, 1, "2026-12-10");
    ASSERT_EQ(Check(kOtherReceivable, current, false), 1);
    EXPECT_EQ(Values("t_RP_ARPBill", "convert(varchar(10), FFincDate, 120)", "FBillID=" + std::to_string(current)),
              "2026-12-10");
}

TEST_P(CheckBillTest, NoteAuditMakesItsReceiptBillAndUnAuditDeletesIt) {
    const int note = Note(800);
    // Auditing a note returns the id of the receipt bill it makes, not 1.
    const int receipt = Check(kNoteClass, note, false);
    ASSERT_GT(receipt, 0);
    const std::string r = std::to_string(receipt);
    // The note's head links to that receipt through FReceiveBillID and records checker 1.
    EXPECT_EQ(Values("t_RP_Bill", "FStatus, FReceiveBillID, FChecker", "FBillID=" + std::to_string(note)),
              "1/" + r + "/1");
    // The receipt copies the note's 800, points back to the note through source 3 and the note's
    // id, and is left unaudited with status 0.
    EXPECT_EQ(
            Values("t_RP_NewReceiveBill",
                   "FClassTypeID, FSource, FSourceID, FAmount, FPre, FExplanation, FBillType, FSettle, FRPBank, FBankAcct_Pay, FStatus",
                   "FBillID=" + r),
            "1000005/3/" + std::to_string(note) + "/800/0/收到应收票据-N-7/1000/4/中国工商银行上海分行/62-1/0");
    EXPECT_EQ(Field("t_RP_Contact", "count(*)", "FType=5 and FBillID=" + r), "1");

    // The receipt bill audited: the note keeps its audit.
    ASSERT_EQ(Check(kReceiptClass, receipt, false), 1);
    // While the receipt is audited, the note's un-audit is refused, so the receipt has to be
    // un-audited first.
    auto e = CheckFails(kNoteClass, note, true);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kReceiptAudited);
    ASSERT_EQ(Check(kReceiptClass, receipt, true), 1);

    // A successful note un-audit returns 0 and removes the receipt bill, its contact rows and the
    // note's link to it.
    EXPECT_EQ(Check(kNoteClass, note, true), 0);
    EXPECT_EQ(Values("t_RP_Bill", "FStatus, FReceiveBillID, FChecker", "FBillID=" + std::to_string(note)), "0/0/0");
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "count(*)", "FBillID=" + r), "0");
    EXPECT_EQ(Field("t_RP_Contact", "count(*)", "FBillID=" + r), "0");
}

TEST_P(CheckBillTest, NoteAuditedWithOptionMakesAnAdvanceOnThePartnersAdvanceAccount) {
    const int note = Note(300, 1, "N-8");
    // The last argument, 1, turns the option on. The receipt is then made in class 1000014 with
    // FPre 1 and is booked to account 2203.
    const int receipt = Check(kNoteClass, note, false, 1, true, false, nullptr, 1);
    ASSERT_GT(receipt, 0);
    const std::string r = std::to_string(receipt);
    EXPECT_EQ(Values("t_RP_NewReceiveBill", "FClassTypeID, FPre", "FBillID=" + r), "1000014/1");
    EXPECT_EQ(Field("t_rp_ARBillOfSH", "FAccountID", "FBillID=" + r), "2203");
}

TEST_P(CheckBillTest, NoteGuards) {
    const int note = Note(300, 1, "N-9");
    // A due date of 2026-11-30 lies before the financial date, so the audit is refused.
    fx_.Exec("update t_RP_Bill set FDueDate='2026-11-30' where FBillID=" + std::to_string(note));
    auto e = CheckFails(kNoteClass, note, false);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Description(), " 票据的到期日期不能小于财务日期！");
    // Un-auditing the still unaudited note is refused as well, and neither call leaves a receipt
    // bill.
    e = CheckFails(kNoteClass, note, true);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kNotVerifiedOrAudited);
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 0);
}

TEST_P(CheckBillTest, RefusedCreditCheckLeavesTheBillUnaudited) {
    const int id = OtherBill(500);
    suite::SalesCreditRules rules;
    rules.checkAnswer = false;
    // The scoped rules answer the credit check with a refusal.
    suite::ScopedSalesCreditRules scoped(rules);
    Variant answer;
    // The last argument receives the service's answer. The call returns 0 instead of throwing,
    // keeps status 0 and posts no balance row.
    EXPECT_EQ(Check(kOtherReceivable, id, false, 1, true, false, nullptr, 0, &answer), 0);
    EXPECT_EQ(Field("t_RP_Contact", "FStatus", "FType=1 and FRPBillID=" + std::to_string(id)), "0");
    EXPECT_EQ(fx_.Count("t_RP_ContactBal"), 0);
    auto why = answer.As<Dictionary>();
    ASSERT_TRUE(why);
    // The answer is a dictionary that names the refused bill by FInterID.
    EXPECT_EQ(CLng(why->Get("FInterID")), id);
}

TEST_P(CheckBillTest, CreditIsAdjustedForReceivableBills) {
    const int id = OtherBill(500);
    ASSERT_EQ(Check(kOtherReceivable, id, false), 1);
    // Cells joins columns with ":" and rows with ";". There must be one AdjustCredit and one
    // CheckCredit row for class 1000021, and only CheckCredit has FClientCheck set.
    EXPECT_EQ(fx_.Cells("select FMember, FTranType, FActType, FDoSwitch, FClientCheck from zs_SalesCreditJournal where "
                       "FInterID=" +
                               std::to_string(id) + " order by FMember",
                       ":", ";"),
              "AdjustCredit:1000021:5:1:;CheckCredit:1000021:5:1:1");
}

TEST_P(CheckBillTest, ArgumentsRightsAndMissingBills) {
    // An id of 0 is refused as a missing argument.
    auto e = CheckFails(kOtherReceivable, 0, false);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kMissingArgument);
    EXPECT_EQ(e->Description(), " 缺少单据ID,审核失败");

    // Class 3 with the last flag false is refused as an invalid argument.
    e = CheckFails(3, 5, false, 1, false);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kInvalidArgument);

    const int id = OtherBill(500);
    e = CheckFails(kOtherReceivable, id, false, 2); // the clerk may not audit
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kInvalidCall);
    EXPECT_EQ(e->Description(), "没有审核权限");

    // An id with no contact row is refused as a deleted record.
    e = CheckFails(kOtherReceivable, id + 100, false);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kRecordDeleted);
    EXPECT_EQ(e->Description(), "往来表中不存在对应的单据记录！");

    ASSERT_EQ(Check(kOtherReceivable, id, false), 1);
    // Auditing the same bill a second time is refused as already audited.
    e = CheckFails(kOtherReceivable, id, false);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kAlreadyAudited);
}

TEST_P(CheckBillTest, BillsOfTheBusinessModulesAreAuditedThere) {
    const int id = OtherBill(500);
    // Source 4 with a source id makes the bill one that must be audited in the module that made
    // it.
    fx_.Exec("update t_RP_ARPBill set FSource=4, FSourceID=77 where FBillID=" + std::to_string(id));
    auto e = CheckFails(kOtherReceivable, id, false);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kBusinessRule);
    EXPECT_EQ(e->Description(), "请在业务系统审核该单据!");
    // Named through its source it is not found, since the source kind looks the bill up by FSourceID.
    e = CheckFails(106, 77, false);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kBusinessRule);
}

} // namespace
} // namespace quenda::test

namespace quenda::test {
namespace {

// The credit service answers from the credit setup: a customer under credit management whose bills pass his
// limit is refused, and the audit with him.
TEST_P(CheckBillTest, CreditLimitInTheCreditDataRefusesTheAudit) {
    // Credit management is turned on for the customer, with a limit of 1000 in currency 1 for
    // other receivable bills.
    fx_.Exec("update t_Organization set FIsCreditMgr=1 where FItemID=" + std::to_string(kCustomer));
    fx_.Insert("t_CreditOption",
               {{"FBillType", 1000021}, {"FCreditObject", 2}, {"FCreditRange", 4}, {"FCreditControl", 2}});
    fx_.Insert("t_Credit",
               {{"FItemID", kCustomer}, {"FItemClassID", 1}, {"FType", 0}, {"FCurrencyID", 1}, {"FAmount", 1000}});
    // The first bill of 800 passes. A second bill of 300 would bring the total to 1100, past 1000.
    const int first = OtherBill(800);
    EXPECT_EQ(Check(kOtherReceivable, first, false), 1);
    const int second = OtherBill(300);
    Variant answer;
    EXPECT_EQ(Check(kOtherReceivable, second, false, 1, true, false, nullptr, 0, &answer), 0);
    EXPECT_EQ(Field("t_RP_Contact", "FStatus", "FType=1 and FRPBillID=" + std::to_string(second)), "0");
    auto why = answer.As<Dictionary>();
    ASSERT_TRUE(why);
    EXPECT_EQ(CLng(why->Get("ReturnCreditType")), 192);

    // Within the limit once the first bill is paid in part.
    const int receipt = Receipt(500);
    ASSERT_EQ(Check(kReceiptClass, receipt, false), 1);
    // After the 500 receipt only 300 of the first bill is still open, so another 300 makes 600,
    // within the limit.
    EXPECT_EQ(Check(kOtherReceivable, second, false), 1);
}

} // namespace
} // namespace quenda::test

namespace quenda::test {
namespace {

class InvoiceAuditTest : public AuditTest, public ::testing::WithParamInterface<Engine> {
protected:
    InvoiceAuditTest() : AuditTest(GetParam()) {}

    // A sales invoice of the inventory module with its contact row, as the invoice save leaves them.
    int SalesInvoice(int id, double amount, int z8Import = 0) {
        fx_.Insert("ICSale", {{"FInterID", id},
                              {"FBillNO", "XS-" + std::to_string(id)},
                              {"FDate", "2026-12-05"},
                              {"FFincDate", "2026-12-05"},
                              {"FClassTypeID", 1000002},
                              {"FCustID", kCustomer},
                              {"FCurrencyID", 1},
                              {"FExchangerate", 1.0},
                              {"FBillerID", 1},
                              {"FSaleStyle", 101},
                              {"FYear", 2026},
                              {"FPeriod", 12},
                              {"FCussentAcctID", 1122},
                              {"FOuterID", id + 1000}});
        fx_.Insert("t_RP_Contact", {{"FRP", 1},
                                    {"FType", 3},
                                    {"FYear", 2026},
                                    {"FPeriod", 12},
                                    {"FDate", "2026-12-05"},
                                    {"FFincDate", "2026-12-05"},
                                    {"FNumber", "XS-" + std::to_string(id)},
                                    {"FCustomer", kCustomer},
                                    {"FItemClassID", 1},
                                    {"FCurrencyID", 1},
                                    {"FExchangeRate", 1.0},
                                    {"FAmount", amount},
                                    {"FAmountFor", amount},
                                    {"FRemainAmount", amount},
                                    {"FRemainAmountFor", amount},
                                    {"FInvoiceID", id},
                                    {"FStatus", 0},
                                    {"FZ8Import", z8Import},
                                    {"FInvoiceType", 1},
                                    {"FAccountID", 1122}});
        return id;
    }
};

TEST_P(InvoiceAuditTest, SalesInvoiceNamedByItsOuterIdIsAuditedAndUnAudited) {
    SalesInvoice(900, 117);
    // Kind 103 names the invoice by its outer id 1900. The un-audit below uses class 1000002 and
    // the inner id 900.
    ASSERT_EQ(Check(103, 1900, false), 1);
    EXPECT_EQ(Values("ICSale", "FCheckerID, (FArApStatus&1)", "FInterID=900"), "1/1");
    EXPECT_EQ(Values("t_RP_Contact", "FStatus, FToBal", "FType=3 and FInvoiceID=900"), "1/1");
    EXPECT_EQ(Field("t_RP_ContactBal", "FDebit", "FRP=1 and FYear=2026 and FPeriod=12"), "117");
    ASSERT_EQ(Check(1000002, 900, true), 1);
    EXPECT_EQ(Values("ICSale", "FCheckerID, (FArApStatus&1)", "FInterID=900"), "0/0");
    EXPECT_EQ(Field("t_RP_ContactBal", "FDebit", "FRP=1 and FYear=2026 and FPeriod=12"), "0");

    // A purchase kind on the receivable side is refused.
    auto e = CheckFails(4, 900, false, 1, true);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kInvalidArgument);
}

TEST_P(InvoiceAuditTest, ImportedInvoiceWaitsForTheOpeningBalances) {
    SalesInvoice(901, 50, 1);
    SetProfile("FFinishInitAR", "0");
    // While FFinishInitAR is 0 the call returns 0 and the snapshot shows nothing written.
    host::Args args{Variant(fx_.Dsn()), Variant(3),     Variant(901), Variant(1),
                    Variant(true),      Variant(false), Variant(true)};
    const std::string before = State();
    EXPECT_EQ(CLng(host::CreateObject("Quenda.RPAudit")->Call("CheckBill", args)), 0);
    EXPECT_EQ(State(), before);

    SetProfile("FFinishInitAR", "1");
    host::Args again{Variant(fx_.Dsn()), Variant(3),     Variant(901), Variant(1),
                     Variant(true),      Variant(false), Variant(true)};
    // Once the opening balances are marked finished, the same call audits the invoice.
    EXPECT_EQ(CLng(host::CreateObject("Quenda.RPAudit")->Call("CheckBill", again)), 1);
    EXPECT_EQ(Field("t_RP_Contact", "FStatus", "FInvoiceID=901"), "1");
}

TEST_P(InvoiceAuditTest, PaymentApplicationIsApprovedAndItsApprovalWithdrawn) {
    // The application is in currency 2 at rate 7.1, so 100 foreign makes 710 local.
    fx_.Insert("t_rp_PayApplyBill", {{"FBillID", 5},
                                     {"FPreparer", 2},
                                     {"FAmountFor", 100},
                                     {"FAmount", 710},
                                     {"FCurrencyID", 2},
                                     {"FExchangerate", 7.1}});
    fx_.Insert("t_rp_PayApplyBillEntry", {{"FBillID", 5}, {"FApplyAmountFor", 100}, {"FApplyAmount", 710}});
    // Approval copies the applied amounts into the approved ones, 100 foreign and 710 local, in
    // the head and in the entry.
    ASSERT_EQ(Check(1000040, 5, false, 1, false), 1);
    EXPECT_EQ(Values("t_rp_PayApplyBill", "FChecker, FStatus, FConfirm_CN, FApproveAmountFor, FApproveAmount",
                     "FBillID=5"),
              "1/1/2/100/710");
    EXPECT_EQ(Field("t_rp_PayApplyBillEntry", "FApproveAmount", "FBillID=5"), "710");
    ASSERT_EQ(Check(1000040, 5, true, 1, false), 1);
    // Withdrawing the approval clears the checker and the approved amount.
    EXPECT_EQ(Values("t_rp_PayApplyBill", "FChecker, FConfirm_CN, FApproveAmount", "FBillID=5"), "0/1/0");

    // Its preparer may not approve it once the maker rule is on, as for every other bill.
    SetProfile("FCheckerNotPreparer", "1");
    fx_.Exec("update t_rp_PayApplyBill set FPreparer=1 where FBillID=5");
    auto e = CheckFails(1000040, 5, false, 1, false);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kAuditorIsMaker);
    SetProfile("FCheckerNotPreparer", "0");
    // With the maker rule off again, a zero foreign amount is refused with its own message.
    fx_.Exec("update t_rp_PayApplyBill set FAmountFor=0 where FBillID=5");
    e = CheckFails(1000040, 5, false, 1, false);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Description(), "审批金额不能等于零");
}

} // namespace
} // namespace quenda::test

#include "db/StatementLog.h"

namespace quenda::test {
namespace {

// On Oracle the bill's state travels as one block; run on the embedded database (whose translation drops the
// frame) it does what the plain batch does.
TEST_P(CheckBillEmbeddedTest, OracleBatchOfTheAuditIsOneBlock) {
    const int id = OtherBill(500);
    std::string oracle = fx_.Dsn();
    // The DSN must be the SQLite one; otherwise find returns npos and replace throws.
    oracle.replace(oracle.find("DBMS Name=SQLite"), 16, "DBMS Name=Oracle");
    auto& log = db::StatementLog::Instance();
    log.ClearCaptured();
    log.SetCapture(true);
    // The bill is audited and then un-audited under the Oracle DSN, and each call must return 1.
    for (bool cancel : {false, true}) {
        host::Args args{Variant(oracle), Variant(kOtherReceivable), Variant(id), Variant(1), Variant(true),
                        Variant(cancel)};
        EXPECT_EQ(CLng(host::CreateObject("Quenda.RPAudit")->Call("CheckBill", args)), 1);
        if (!cancel) {
            EXPECT_EQ(Values("t_RP_Contact", "FStatus, FToBal", "FType=1 and FRPBillID=" + std::to_string(id)), "1/1");
        }
    }
    log.SetCapture(false);
    int blocks = 0;
    for (const auto& entry : log.Captured()) {
        if (entry.text.find("update t_RP_ARPBill") == std::string::npos)
            continue;
        ++blocks;
        EXPECT_EQ(entry.text.rfind(" Begin \r\n", 0), 0u) << entry.text;
        // The bill's block closes with " End;", not with the " end ; " used by the balance
        // batches.
        EXPECT_TRUE(entry.text.ends_with(";\r\n End;")) << entry.text;
    }
    EXPECT_GE(blocks, 2);
    EXPECT_EQ(Values("t_RP_Contact", "FStatus, FToBal", "FType=1 and FRPBillID=" + std::to_string(id)), "0/0");
    log.ClearCaptured();
    // After the un-audit the customer's end balance is back to 0.
    EXPECT_EQ(Field("t_RP_ContactBal", "FEndBalance", "FRP=1"), "0");
}

} // namespace
} // namespace quenda::test

namespace quenda::test {
namespace {

// An imported invoice audited from another module is moved into the inventory module's current period, in its
// head and its contact row.
TEST_P(InvoiceAuditTest, ImportedInvoiceAuditedFromAnotherModuleMovesIntoItsCurrentPeriod) {
    SalesInvoice(902, 80, 1);
    fx_.Exec("update ICSale set FFincDate='2026-11-10', FYear=2026, FPeriod=11 where FInterID=902");
    fx_.Exec("update t_RP_Contact set FYear=2026, FPeriod=11 where FInvoiceID=902");
    // The DSN names the "ic" module, and the invoice dated in period 11 moves to 2026-12-01,
    // period 12, in head and contact row.
    host::Args args{Variant(fx_.Dsn(1, "chs", "ic")),
                    Variant(3),
                    Variant(902),
                    Variant(1),
                    Variant(true),
                    Variant(false),
                    Variant(true),
                    Variant(0),
                    Variant(false)};
    ASSERT_EQ(CLng(host::CreateObject("Quenda.RPAudit")->Call("CheckBill", args)), 1);
    EXPECT_EQ(Values("ICSale", "convert(varchar(10), FFincDate, 120), FYear, FPeriod, (FArApStatus&1)", "FInterID=902"),
              "2026-12-01/2026/12/1");
    EXPECT_EQ(Values("t_RP_Contact", "FYear, FPeriod, FStatus", "FInvoiceID=902"), "2026/12/1");

    // Its un-audit is refused once a receipt names it.
    fx_.Insert("t_rp_ARBillOfSH", {{"FBillID", 77}, {"FClassID_SRC", 1000002}, {"FID_SRC", 902}});
    host::Args undo{Variant(fx_.Dsn(1, "chs", "ic")),
                    Variant(3),
                    Variant(902),
                    Variant(1),
                    Variant(true),
                    Variant(true),
                    Variant(true),
                    Variant(0),
                    Variant(false)};
    // The refusal must arrive as a ComError; reaching ADD_FAILURE means the un-audit went through.
    try {
        host::CreateObject("Quenda.RPAudit")->Call("CheckBill", undo);
        ADD_FAILURE() << "un-audited";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Description(), "收款单或退款单录入时已经关联该发票，不能反审核");
    }
}

} // namespace
} // namespace quenda::test

namespace quenda::test {
namespace {

// A partner account the chart no longer holds gives way to the bill class's default; the explanation is in the
// caller's language.
TEST_P(CheckBillTest, NoteReceiptTakesTheClassDefaultForADeletedAccount) {
    // The chart holds no account 9999, so the receipt falls back to account 1122.
    fx_.Exec("update t_Organization set FArAccountid=9999 where FItemID=" + std::to_string(kCustomer));
    const int note = Note(250, 1, "N-EN");
    // The "en" DSN gives the receipt an English explanation that ends with the note number.
    host::Args args{Variant(fx_.Dsn(1, "en")), Variant(kNoteClass), Variant(note), Variant(1), Variant(true)};
    const int receipt = CLng(host::CreateObject("Quenda.RPAudit")->Call("CheckBill", args));
    ASSERT_GT(receipt, 0);
    const std::string r = std::to_string(receipt);
    EXPECT_EQ(Field("t_rp_ARBillOfSH", "FAccountID", "FBillID=" + r), "1122");
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FExplanation", "FBillID=" + r), "Receivable note received-N-EN");
}

INSTANTIATE_TEST_SUITE_P(Engines, CheckBillTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

// Only the SQLite engine runs the Oracle text here, so this suite has that single instance.
INSTANTIATE_TEST_SUITE_P(Embedded, CheckBillEmbeddedTest, ::testing::Values(Engine::SQLite), [](const auto& info) {
    return EngineName(info.param);
});

INSTANTIATE_TEST_SUITE_P(Engines, InvoiceAuditTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

} // namespace
} // namespace quenda::test

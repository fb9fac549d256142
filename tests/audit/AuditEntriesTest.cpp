// The approval workflow's AfterMultiCheck with the automatic verification it starts, and CheckBillIO.
#include "audit/AuditFixture.h"
#include "core/ErrorNumbers.h"
#include "suite/SalesCredit.h"
#include "suite/StandIn.h"

namespace quenda::test {
namespace {

// Each test runs once per engine from AllEngines. The fixture's database is built for GetParam(),
// and the helpers below wrap RPAudit calls made with that database's Dsn.
class AuditEntriesTest : public AuditTest, public ::testing::WithParamInterface<Engine> {
protected:
    // CallJournal is cleared here because the tests count the SaveCheckByNumber calls it records,
    // and records left from another test would inflate those counts.
    AuditEntriesTest() : AuditTest(GetParam()) { suite::CallJournal::Clear(); }

    // Builds the record dictionary that AfterMultiCheck receives. An empty Variant leaves its key
    // out entirely, which is how MissingRecordKeys drops FMode or OverBusinessLevel;
    // Variant::Null() still sets the key.
    static DictionaryPtr Record(const Variant& mode, const Variant& over) {
        auto d = NewDictionary();
        if (!mode.IsEmpty())
            d->Let("FMode", mode);
        if (!over.IsEmpty())
            d->Let("OverBusinessLevel", over);
        return d;
    }

    // Calls AfterMultiCheck with the fixture's Dsn, the class id, the bill id, 1, 0 and the
    // record, and returns its result unchanged. A refusal arrives as a thrown ComError, not as a
    // return value.
    Variant After(int classId, int billId, const Variant& record) {
        host::Args args{Variant(fx_.Dsn()), Variant(classId), Variant(billId), Variant(1), Variant(0), record};
        return host::CreateObject("Quenda.RPAudit")->Call("AfterMultiCheck", args);
    }

    // Returns the ComError that AfterMultiCheck throws, or nullopt when the call returns, so a
    // test can inspect its number, source and description.
    std::optional<ComError> AfterFails(int classId, int billId, const Variant& record) {
        try {
            After(classId, billId, record);
        } catch (const ComError& e) {
            return e;
        }
        return std::nullopt;
    }

    // Counts the SaveCheckByNumber calls on RecvMatch.NewBillCheck recorded since the last Clear;
    // this is how the tests tell whether an audit started a verification.
    size_t Verifications() { return suite::CallJournal::Calls("RecvMatch.NewBillCheck", "SaveCheckByNumber").size(); }

    // Runs CheckBillIO with the Dsn, true, the cancel flag and the note properties. A non-zero
    // result is the receipt id that the note's FReceiveBillID then holds, and a cancel returns 0.
    int32_t CheckBillIO(const DictionaryPtr& props, bool cancel = false) {
        host::Args args{Variant(fx_.Dsn()), Variant(true), Variant(cancel), Variant(props)};
        return CLng(host::CreateObject("Quenda.RPAudit")->Call("CheckBillIO", args));
    }
};

// With the FARCheckAfterAudit row deleted, auditing a 500 receipt that settles an audited 500 bill
// starts one verification. That verification closes both contact rows, each ending at status 5
// with 0 remaining.
TEST_P(AuditEntriesTest, AuditedReceiptIsVerifiedAgainstTheBillItSettles) {
    fx_.Exec("delete from t_RP_SystemProfile where FKey='FARCheckAfterAudit'");
    const int bill = OtherBill(500);
    ASSERT_EQ(Check(1000021, bill, false), 1);
    const int receipt = Receipt(500, bill);
    EXPECT_TRUE(After(1000005, receipt, Variant(Record(1, -1))).AsBool());

    const std::string billRow = "FType=1 and FRPBillID=" + std::to_string(bill);
    const std::string receiptRow = "FType=5 and FBillID=" + std::to_string(receipt);
    EXPECT_EQ(Values("t_RP_Contact", "FStatus, FRemainAmount", receiptRow), "5/0");
    EXPECT_EQ(Values("t_RP_Contact", "FStatus, FRemainAmount", billRow), "5/0");
    // Two check rows under FID 1 whose amounts add up to 1000, which is twice the 500 settled.
    EXPECT_EQ(Values("t_RP_NewCheckInfo", "count(*), min(FID), max(FID), sum(FCheckAmount)", "1=1"), "2/1/1/1000");
    EXPECT_EQ(Field("t_RP_NewReceiveBill", "FCheckStatus", "FBillID=" + std::to_string(receipt)), "2");
    const std::string billContact = Field("t_RP_Contact", "FID", billRow);
    // The bill's plan rows are found through the bill's contact row id, and together they must
    // have nothing left.
    EXPECT_EQ(Field("t_rp_plan_ar", "sum(FRemainAmount)", "FOrgID=" + billContact), "0");
    auto calls = suite::CallJournal::Calls("RecvMatch.NewBillCheck", "SaveCheckByNumber");
    ASSERT_EQ(calls.size(), 1u);
    // Argument 1 of the recorded call is the request dictionary. Its fields pin down what the
    // audit asked the verification to do for this receipt.
    auto request = host::Arg(calls[0].args, 1).As<Dictionary>();
    ASSERT_TRUE(request);
    EXPECT_EQ(CLng(request->Get("FCheckType")), 0);
    EXPECT_EQ(CLng(request->Get("FCheckManer")), 3);
    EXPECT_EQ(CLng(request->Get("FRP")), 1);
    EXPECT_EQ(CLng(request->Get("FBillID")), receipt);
    EXPECT_EQ(CLng(request->Get("FChecker")), 1);
}

// With no FARCheckAfterAudit row, a receipt audit verifies once; with the row set to "0", it does
// not; class 1000014 with FPre -1 is not verified either. In all three cases the audit still sets
// bit 1 of FStatus.
TEST_P(AuditEntriesTest, VerificationSwitchAndRefundBills) {
    struct Case {
        const char* parameter; // null: no row
        int classId;
        int pre;
        size_t calls;
    };

    const Case cases[] = {{nullptr, 1000005, 0, 1}, {"0", 1000005, 0, 0}, {nullptr, 1000014, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classId);
        suite::CallJournal::Clear();
        if (c.parameter == nullptr)
            fx_.Exec("delete from t_RP_SystemProfile where FKey='FARCheckAfterAudit'");
        else if (fx_.Count("t_RP_SystemProfile", "FKey='FARCheckAfterAudit'") == 0)
            fx_.Insert("t_RP_SystemProfile",
                       {{"FCategory", "ARP"}, {"FKey", "FARCheckAfterAudit"}, {"FValue", c.parameter}});
        const int bill = OtherBill(100);
        const int receipt = Receipt(100, bill, c.pre);
        // The receipt's stored class is set to the case's class, so the class id passed to After
        // matches the bill row.
        fx_.Exec("update t_RP_NewReceiveBill set FClassTypeID=" + std::to_string(c.classId) +
                 " where FBillID=" + std::to_string(receipt));
        EXPECT_TRUE(After(c.classId, receipt, Variant(Record(1, true))).AsBool());
        EXPECT_EQ(Field("t_RP_Contact", "FStatus&1", "FType=5 and FBillID=" + std::to_string(receipt)), "1");
        EXPECT_EQ(Verifications(), c.calls);
    }
}

// Pointing the receipt's settlement rows at source class -81 instead of the other bill means no
// verification is started, although the audit itself still returns true.
TEST_P(AuditEntriesTest, ReceiptSettlingOnlyOrdersIsNotVerified) {
    fx_.Exec("delete from t_RP_SystemProfile where FKey='FARCheckAfterAudit'");
    const int bill = OtherBill(100);
    const int receipt = Receipt(100, bill);
    fx_.Exec("update t_rp_ARBillOfSH set FClassID_SRC=-81 where FBillID=" + std::to_string(receipt));
    EXPECT_TRUE(After(1000005, receipt, Variant(Record(1, -1))).AsBool());
    EXPECT_EQ(Verifications(), 0u);
}

TEST_P(AuditEntriesTest, UnAuditEarlyEndsAndUnknownClasses) {
    fx_.Exec("delete from t_RP_SystemProfile where FKey='FARCheckAfterAudit'");
    const int bill = OtherBill(100);
    const int receipt = Receipt(100, bill);
    const std::string row = "FType=5 and FBillID=" + std::to_string(receipt);

    // Each of these three calls returns true yet leaves FStatus at 0: a level of false, a level of
    // 1, and class 1000027, which is the class Note stores.
    EXPECT_TRUE(After(1000005, receipt, Variant(Record(1, false))).AsBool());
    EXPECT_TRUE(After(1000005, receipt, Variant(Record(1, 1))).AsBool()); // only -1 or true passes the level
    EXPECT_TRUE(After(1000027, receipt, Variant(Record(1, -1))).AsBool());
    EXPECT_EQ(Field("t_RP_Contact", "FStatus", row), "0");

    // A Null level does audit the receipt, setting bit 1.
    ASSERT_TRUE(After(1000005, receipt, Variant(Record(1, Variant::Null()))).AsBool());
    EXPECT_EQ(Field("t_RP_Contact", "FStatus&1", row), "1");
    // The journal is cleared so the later count covers only the mode 2 call.
    suite::CallJournal::Clear();
    // Keeps only bit 1 of every status and restores the remaining amounts, so mode 2 starts from a
    // receipt that is audited but not matched.
    fx_.Exec("update t_RP_Contact set FStatus=FStatus & 1, FRemainAmount=FAmount, FRemainAmountFor=FAmountFor");
    // Mode 2 un-audits: FStatus returns to 0 and no verification runs.
    EXPECT_TRUE(After(1000005, receipt, Variant(Record(2, -1))).AsBool());
    EXPECT_EQ(Field("t_RP_Contact", "FStatus", row), "0");
    EXPECT_EQ(Verifications(), 0u);
}

TEST_P(AuditEntriesTest, MissingRecordKeys) {
    struct Case {
        Variant record;
        const char* text;
    };

    // Bill id 1 is never created; each case must stop at the missing-argument check. The
    // description is compared as exact text, including its surrounding spaces.
    const Case cases[] = {{Variant(), " 缺少参数:dctBillCheckRecord "},
                          {Variant(Record(Variant(), -1)), " 缺少参数:FMode "},
                          {Variant(Record(1, Variant())), " 缺少参数:OverBusinessCheck "}};
    for (const Case& c : cases) {
        auto e = AfterFails(1000005, 1, c.record);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Number(), err::kMissingArgument);
        EXPECT_EQ(e->Source(), "Quenda.RPAudit.AfterMultiCheck");
        EXPECT_EQ(e->Description(), c.text);
    }
}

// While SaveCheckByNumber is switched to fail, AfterMultiCheck raises kInvalidCall. The receipt
// stays un-audited and no balance rows exist, so the audit is undone together with its
// verification.
TEST_P(AuditEntriesTest, FailedVerificationIsError5AndRollsTheAuditBack) {
    fx_.Exec("delete from t_RP_SystemProfile where FKey='FARCheckAfterAudit'");
    const int bill = OtherBill(100);
    const int receipt = Receipt(100, bill);
    suite::FailSwitch fail("RecvMatch.NewBillCheck", "SaveCheckByNumber");
    auto e = AfterFails(1000005, receipt, Variant(Record(1, -1)));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kInvalidCall);
    EXPECT_EQ(e->Source(), "Quenda.RPAudit.AfterMultiCheck");
    EXPECT_EQ(Field("t_RP_Contact", "FStatus", "FType=5 and FBillID=" + std::to_string(receipt)), "0");
    EXPECT_EQ(fx_.Count("t_RP_ContactBal"), 0);
}

// When the sales credit rules answer false, AfterMultiCheck returns false instead of throwing, and
// the bill's status stays 0.
TEST_P(AuditEntriesTest, RefusedCreditCheckIsReportedAsFailure) {
    const int bill = OtherBill(100);
    suite::SalesCreditRules rules;
    rules.checkAnswer = false;
    suite::ScopedSalesCreditRules scoped(rules);
    EXPECT_FALSE(After(1000021, bill, Variant(Record(1, -1))).AsBool());
    EXPECT_EQ(Field("t_RP_Contact", "FStatus", "FType=1 and FRPBillID=" + std::to_string(bill)), "0");
}

// A note is looked up by BillType 105, SubBillType 3 and its exact number. An unmatched number
// returns 0 and creates no receipt; a match creates a receipt and links it; a cancel removes it
// again.
TEST_P(AuditEntriesTest, CheckBillIOFindsTheNoteByTypeAndNumber) {
    const int note = Note(400, 1, "N'7");
    auto props = NewDictionary();
    props->Let("BillType", 105);
    props->Let("SubBillType", 3);
    props->Let("BillNo", "N-404");
    EXPECT_EQ(CheckBillIO(props), 0);
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 0);

    props->Let("BillNo", "N'7"); // a quote in the number is a character of it
    const int32_t receipt = CheckBillIO(props);
    EXPECT_GT(receipt, 0);
    EXPECT_EQ(Field("t_RP_Bill", "FReceiveBillID", "FBillID=" + std::to_string(note)), std::to_string(receipt));
    EXPECT_EQ(CheckBillIO(props, true), 0);
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 0);

    struct Case {
        const char* key;
        Variant value;
        const char* text;
    };

    const Case cases[] = {{"BillType", Variant(0), " 缺少参数BillType:105－应收票据 "},
                          {"SubBillType", Variant(0), " 缺少参数SubBillType:应收票据类型 "},
                          {"BillNo", Variant(""), " 缺少参数BillNo:票据号码 "}};
    for (const Case& c : cases) {
        // Each case edits a copy, so props keeps its valid values for the next case. A zero or an
        // empty value counts as missing.
        auto p = props->Copy();
        p->Let(c.key, c.value);
        try {
            CheckBillIO(p);
            // Reached only if CheckBillIO did not throw.
            ADD_FAILURE() << c.key;
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), err::kMissingArgument);
            EXPECT_EQ(e.Source(), "Quenda.RPAudit.CheckBillIO");
            EXPECT_EQ(e.Description(), c.text);
        }
    }
}

} // namespace
} // namespace quenda::test

namespace quenda::test {
namespace {

// What the verification takes is what both rows still have open: a receipt larger than the bill stays open
// for the rest, and is matched in part.
TEST_P(AuditEntriesTest, VerificationTakesWhatBothRowsHaveOpen) {
    fx_.Exec("delete from t_RP_SystemProfile where FKey='FARCheckAfterAudit'");

    struct Case {
        double bill, receipt;
        const char* billRow;    // status/remain
        const char* receiptRow; // status/remain
        const char* checkStatus;
    };

    // Case 1: bill 500, receipt 300 leaves the bill at 1/200 (500-300), closes the receipt, and
    // gives check status 2. Case 2: bill 500, receipt 700 closes the bill, leaves the receipt at
    // 1/200 (700-500), and gives check status 1.
    const Case cases[] = {{500, 300, "1/200", "5/0", "2"}, {500, 700, "5/0", "1/200", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receipt);
        const int bill = OtherBill(c.bill);
        const int receipt = Receipt(c.receipt, bill);
        // The receipt's settlement rows are set to the full receipt amount, so in both cases the
        // amount settled equals the receipt amount.
        fx_.Exec("update t_rp_ARBillOfSH set FSettleAmount=" + std::to_string(c.receipt) +
                 ", FSettleAmountFor=" + std::to_string(c.receipt) + " where FBillID=" + std::to_string(receipt));
        // In every case the bill is audited before the receipt.
        ASSERT_EQ(Check(1000021, bill, false), 1);
        EXPECT_TRUE(After(1000005, receipt, Variant(Record(1, -1))).AsBool());
        EXPECT_EQ(Values("t_RP_Contact", "FStatus, FRemainAmount", "FType=1 and FRPBillID=" + std::to_string(bill)),
                  c.billRow);
        EXPECT_EQ(Values("t_RP_Contact", "FStatus, FRemainAmount", "FType=5 and FBillID=" + std::to_string(receipt)),
                  c.receiptRow);
        EXPECT_EQ(Field("t_RP_NewReceiveBill", "FCheckStatus", "FBillID=" + std::to_string(receipt)), c.checkStatus);
    }
}

// One instance per engine, each named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, AuditEntriesTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

} // namespace
} // namespace quenda::test

// The ledger check on a small ledger made by the real saves, audits (with their posting) and verification: it
// reports the ledger clean, finds one planted difference of each kind and nothing else, and leaves the
// database file as it was.
#include "reports/LedgerCheck.h"

#include "audit/AuditFixture.h"
#include "fixtures/BillScenario.h"
#include "fixtures/EveryTable.h"

#include <fstream>
#include <functional>
#include <sstream>

namespace quenda::test {
namespace {

// Class ids passed to Check when auditing the receivable and payable other bills, receipts and
// payments.
constexpr int kOtherReceivable = 1000021;
constexpr int kOtherPayable = 1000022;
constexpr int kReceiptClass = 1000005;
constexpr int kPaymentClass = 1000016;

class LedgerCheckTest : public AuditTest, public ::testing::WithParamInterface<Engine> {
protected:
    // The ledger is built in dependency order. A receivable bill of 500 and a payable bill of 300
    // are audited. A receipt of 200 is saved against bill A and audited, then a payment of 100 is
    // audited. Bill A's open amount thus becomes 300.
    LedgerCheckTest() : AuditTest(GetParam()) {
        billA_ = OtherBill(500, 1);
        EXPECT_EQ(Check(kOtherReceivable, billA_, false), 1);
        billB_ = OtherBill(300, 0);
        EXPECT_EQ(Check(kOtherPayable, billB_, false, 1, false), 1);
        receipt_ = Receipt(200, billA_);
        EXPECT_EQ(Check(kReceiptClass, receipt_, false), 1);
        // If auditing the receipt made no verification, one is saved by the receipt's bill id, so
        // a verification exists either way.
        if (fx_.Count("t_RP_NewCheckInfo") == 0) {
            auto check = NewDictionary();
            check->Let("FBillID", receipt_);
            check->Let("FChecker", 1);
            host::Args args{Variant(fx_.Dsn()), Variant(check)};
            host::CreateObject("RecvMatch.NewBillCheck")->Call("SaveCheckByNumber", args);
        }
        payment_ = Payment(100);
        EXPECT_EQ(Check(kPaymentClass, payment_, false, 1, false), 1);
        // The sales order line the receipt settles, as the multi-bill save's write-back leaves it.
        fx_.Insert("SEOrder", {{"FInterID", 71}, {"FBillNo", "SO-71"}, {"FCurrencyID", 1}, {"FExchangeRate", 1.0}});
        fx_.Insert("SEOrderEntry", {{"FInterID", 71},
                                    {"FEntryID", 1},
                                    {"FAllAmount", 1000},
                                    {"FReceiveAmountFor_Commit", 200},
                                    {"FReceiveAmount_Commit", 200}});
        fx_.Exec("update t_rp_ARBillOfSH set FOrderInterID=71, FOrderEntryID=1 where FBillID=" +
                 std::to_string(receipt_));
        // Documents saved but not audited: they count in no balance.
        waitingBill_ = OtherBill(40, 1);
        waitingReceipt_ = Receipt(30);
    }

    // Numbers FK-1, FK-2 and so on keep payments distinct. The save returns the new bill's id.
    int Payment(double amount) {
        auto p = PaymentBag("FK-" + std::to_string(++number_), amount);
        p->Let("FCustomer", kSupplier);
        host::Args args{Variant(fx_.Dsn()), Variant(p), Variant(), Variant()};
        return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveReceiveBill", args));
    }

    std::string ContactId(const std::string& where) { return Field("t_RP_Contact", "FID", where); }

    // What the database holds: on the embedded engine the file's bytes after every committed change has
    // reached it (a check must not even rewrite a page), on the server every table's rows.
    std::string FileBytes() {
        // On a server engine, every table's rows serve as the snapshot.
        if (GetParam() != Engine::SQLite) {
            std::string all;
            for (const auto& [table, rows] : EveryTable(fx_))
                all += table + "\n" + rows + "\n";
            return all;
        }
        // TRUNCATE copies the write-ahead log into the main file and empties it. The file's bytes
        // then hold every committed change, and a page the check rewrote would show.
        fx_.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        std::ifstream in(fx_.Path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // An unknown kind throws, failing the test with that kind's name.
    static const reports::DifferenceGroup& GroupOf(const reports::CheckReport& report, const std::string& kind) {
        for (const auto& group : report.groups) {
            if (group.kind == kind)
                return group;
        }
        throw std::runtime_error("no group " + kind);
    }

    // Null or empty values read as "null" and a missing field reads as "<absent>". An expectation
    // can therefore tell an empty field apart from an omitted one.
    static std::string FieldText(const reports::Difference& d, const std::string& name) {
        for (const auto& [field, value] : d.fields) {
            if (field == name)
                return value.IsNull() || value.IsEmpty() ? "null" : CStr(value);
        }
        return "<absent>";
    }

    // Field names are joined by commas in the order the report gives them, so tests can pin which
    // columns a difference lists.
    static std::string Names(const reports::Difference& d) {
        std::string names;
        for (const auto& [field, value] : d.fields)
            names += (names.empty() ? "" : ",") + field;
        return names;
    }

    int billA_ = 0, billB_ = 0, receipt_ = 0, payment_ = 0, waitingBill_ = 0, waitingReceipt_ = 0;
};

TEST_P(LedgerCheckTest, LedgerMadeByTheSavesIsCleanAndTheCheckChangesNothing) {
    // Preconditions: the receipt was verified, bill A's open amount is 500 - 200 = 300, and
    // balance rows exist.
    ASSERT_GT(fx_.Count("t_RP_NewCheckInfo"), 0) << "the receipt was verified against the bill";
    ASSERT_EQ(Field("t_RP_Contact", "FRemainAmount", "FType=1 and FRPBillID=" + std::to_string(billA_)), "300");
    ASSERT_GT(fx_.Count("t_RP_ContactBal"), 0);
    const std::string before = FileBytes();
    std::vector<std::string> progress;
    // The callback collects each progress line the check reports.
    reports::CheckReport report =
            reports::CheckLedger(fx_.Dsn(), [&](const std::string& line) { progress.push_back(line); });
    for (const auto& group : report.groups) {
        EXPECT_TRUE(group.items.empty()) << group.kind << ": " << group.items.size() << ", first "
                                         << Names(group.items.front());
    }
    EXPECT_TRUE(report.Clean());
    EXPECT_TRUE(report.notes.empty());
    // One group is reported per check kind, even when a group is empty.
    EXPECT_EQ(report.groups.size(), reports::CheckKinds().size());
    EXPECT_GE(progress.size(), 7u);
    // The snapshot is compared again, so a check that wrote anything, even unchanged data, fails.
    EXPECT_EQ(FileBytes(), before);
}

TEST_P(LedgerCheckTest, FindsEachPlantedDifferenceAndNothingElse) {
    const std::string customer = std::to_string(kCustomer);
    const std::string paymentRow = ContactId("FType=6 and FBillID=" + std::to_string(payment_));
    const std::string billBRow = ContactId("FType=2 and FRPBillID=" + std::to_string(billB_));
    const std::string waitingReceiptRow = ContactId("FType=5 and FBillID=" + std::to_string(waitingReceipt_));
    ASSERT_FALSE(paymentRow.empty());
    ASSERT_FALSE(billBRow.empty());

    // Seven plants, one of each kind. The balance is raised by 1. The payment's open amount is set
    // to 90 against its 100. Bill B's plan remainder is lowered to 295 against its 300. The order
    // line's commit is raised to 250 against the linked 200. A contract line of 70 is added with
    // nothing linked to it. The waiting bill's contact is deleted, and the waiting receipt's bill
    // is deleted.
    const std::string balanceRow = "FRP=1 and FYear=2026 and FPeriod=12 and FCustomer=" + customer;
    ASSERT_EQ(fx_.Count("t_RP_ContactBal", balanceRow), 1);
    fx_.Exec("update t_RP_ContactBal set FEndBalance=FEndBalance+1 where " + balanceRow);
    fx_.Exec("update t_RP_Contact set FRemainAmount=90, FRemainAmountFor=90 where FID=" + paymentRow);
    fx_.Exec("update t_rp_plan_ap set FRemainAmount=FRemainAmount-5 where FOrgID=" + billBRow);
    fx_.Exec("update SEOrderEntry set FReceiveAmountFor_Commit=250 where FInterID=71");
    fx_.Insert("t_RPContractEntry", {{"FEntryID", 81}, {"FContractID", 8}, {"FIndex", 1}, {"FReceiveAmountFor", 70}});
    fx_.Exec("delete from t_RP_Contact where FType=1 and FRPBillID=" + std::to_string(waitingBill_));
    fx_.Exec("delete from t_RP_NewReceiveBill where FBillID=" + std::to_string(waitingReceipt_));

    const std::string before = FileBytes();
    reports::CheckReport report = reports::CheckLedger(fx_.Dsn());
    EXPECT_EQ(FileBytes(), before);

    struct Expected {
        const char* kind;
        std::vector<std::pair<std::string, std::string>> fields; // each must hold; the first ones locate it
    };

    const Expected expected[] = {
            {"balance", {{"FYear", "2026"}, {"FPeriod", "12"}, {"FRP", "1"}, {"FCustomer", customer}}},
            {"contact-open", {{"FID", paymentRow}, {"FRemainAmount", "90"}, {"FExpectedRemainAmount", "100"}}},
            {"plan-open", {{"FID", billBRow}, {"FRemainAmount", "300"}, {"FPlanRemainAmount", "295"}}},
            {"order-line",
             {{"FTable", "SEOrderEntry"},
              {"FInterID", "71"},
              {"FEntryID", "1"},
              {"FReceiveAmountFor_Commit", "250"},
              {"FLinkedAmountFor", "200"}}},
            {"contract-line", {{"FEntryID", "81"}, {"FReceiveAmountFor", "70"}, {"FLinkedReceiveAmountFor", "0"}}},
            {"bill-without-contact", {{"FTable", "t_RP_ARPBill"}, {"FBillID", std::to_string(waitingBill_)}}},
            {"contact-without-bill",
             {{"FID", waitingReceiptRow}, {"FType", "5"}, {"FDocumentID", std::to_string(waitingReceipt_)}}},
    };
    // Exactly seven differences, one per plant, so nothing unplanted is reported.
    EXPECT_EQ(report.Count(), std::size(expected));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.kind);
        const auto& group = GroupOf(report, e.kind);
        ASSERT_EQ(group.items.size(), 1u);
        const auto& found = group.items.front();
        for (const auto& [name, value] : e.fields) {
            EXPECT_EQ(FieldText(found, name), value) << name << " in " << Names(found);
        }
    }
    // The changed balance row: one column off by one, and only that column reported.
    const auto& balance = GroupOf(report, "balance").items.front();
    // The key columns come first, then the one changed column as a stored and a rebuilt value,
    // differing by the planted 1.
    EXPECT_EQ(Names(balance),
              "FYear,FPeriod,FRP,FCustomer,FDepartment,FEmployee,FCurrencyID,FAccountID,FEndBalance_stored,"
              "FEndBalance_rebuilt");
    EXPECT_EQ(CDbl(Variant(FieldText(balance, "FEndBalance_stored"))) -
                      CDbl(Variant(FieldText(balance, "FEndBalance_rebuilt"))),
              1.0);
}

TEST_P(LedgerCheckTest, SideWithoutPeriodsIsNotedAndSkipped) {
    // With no current year on the payable side, that side has no periods. Its planted +1 goes
    // unreported, and a single note mentions the payable side instead.
    SetProfile("FAPCurYear", "0");
    fx_.Exec("update t_RP_ContactBal set FEndBalance=FEndBalance+1 where FRP=0");
    reports::CheckReport report = reports::CheckLedger(fx_.Dsn());
    EXPECT_TRUE(report.Clean());
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_NE(report.notes[0].find("payable"), std::string::npos) << report.notes[0];
}

INSTANTIATE_TEST_SUITE_P(Engines, LedgerCheckTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

} // namespace
} // namespace quenda::test

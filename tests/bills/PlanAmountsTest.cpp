// Plan rows of a contact: replaced by a bill save, deleted by several keys, settled by a verification in
// due-date order and given back latest first.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

// Contact 300 is on the receivable side (FRP 1) with 200 in all, split by SetUp into two
// instalments of 100 due a month apart. Every test starts from those two open rows.
class PlanAmountsTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        fx_.Insert("t_RP_Contact", {{"FID", 300},
                                    {"FRP", 1},
                                    {"FType", 1},
                                    {"FNumber", "QT-300"},
                                    {"FCustomer", 11},
                                    {"FAmount", 200},
                                    {"FAmountFor", 200}});
        Plan(300, "2024-06-30", 100, 100);
        Plan(300, "2024-07-31", 100, 100);
    }

    // Writes a fully open instalment whose remaining amounts equal its amounts. FRP is always 1,
    // even when the row goes to t_rp_plan_ap.
    void Plan(int orgId, const char* date, double amount, double amountFor, const char* table = "t_rp_plan_ar") {
        fx_.Insert(table, {{"FOrgID", orgId},
                           {"FDate", date},
                           {"FAmount", amount},
                           {"FAmountFor", amountFor},
                           {"FRemainAmount", amount},
                           {"FRemainAmountFor", amountFor},
                           {"FRP", 1}});
    }

    // Args is taken by value, so putting the fixture's DSN in front leaves the caller's list as it
    // was.
    Variant Call(const std::string& method, host::Args args) {
        args.insert(args.begin(), Variant(fx_.Dsn()));
        return host::CreateObject("Quenda.NewBillUpdate")->Call(method, args);
    }

    // The same bag drives UpdateRPDetail and UnUpdateRPDetail: contact 300, the check id, both
    // amounts as currency through CCur, and a fixed check date that the detail query of the
    // due-date test matches on.
    void Verify(const std::string& method, int checkId, double amount, double amountFor) {
        auto props = NewDictionary();
        props->Let("FContactID", 300);
        props->Let("FID", checkId);
        props->Let("FCheckAmount", CCur(Variant(amount)));
        props->Let("FCheckAmountFor", CCur(Variant(amountFor)));
        props->Let("FCheckDate", Variant(MakeDate(2024, 6, 15)));
        Call(method, {Variant(props)});
    }

    // "remain base/remain bill" of the row due on a date.
    std::string Remaining(const char* date) {
        // Cells joins the two columns with "/", giving for example "100/100" for an untouched row.
        return fx_.Cells("select FRemainAmount, FRemainAmountFor from t_rp_plan_ar where FOrgID=300 and "
                        "FDate='" +
                        std::string(date) + "'");
    }

    // An empty FRPDate reads as "none", so expectations can say that no instalment is left due.
    std::string RPDate() {
        const std::string date = fx_.Cells("select FRPDate from t_RP_Contact where FID=300");
        return date.empty() ? "none" : date;
    }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(PlanAmountsTest, VerificationSettlesInstalmentsInDueDateOrder) {
    struct Case {
        double amount;
        const char* first;
        const char* second;
        std::vector<std::string> details; // "due/begin/remaining" in bill currency
        const char* rpDate;
    };

    // Worked example for 150: the first instalment takes 100 and drops to 0, the second takes the
    // other 50 and keeps 50, and the contact's due date moves to the second. For 30 only the first
    // is touched (100 - 30 = 70); it gets the one detail row and stays the date due. For 200 both
    // are settled and no date is left.
    const Case cases[] = {
            {150, "0/0", "50/50", {"2024-06-30/100/0", "2024-07-31/100/50"}, "2024-07-31"},
            // Exactly the first instalment: the second, untouched, is the next one due and gets a detail row.
            {100, "0/0", "100/100", {"2024-06-30/100/0", "2024-07-31/100/100"}, "2024-07-31"},
            {200, "0/0", "0/0", {"2024-06-30/100/0", "2024-07-31/100/0"}, "none"},
            {30, "70/70", "100/100", {"2024-06-30/100/70"}, "2024-06-30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        // The cases share one fixture, so each starts by reopening both instalments, clearing the
        // due date and dropping the previous case's detail rows.
        fx_.Exec("update t_rp_plan_ar set FRemainAmount=FAmount, FRemainAmountFor=FAmountFor");
        fx_.Exec("update t_RP_Contact set FRPDate=null");
        fx_.Exec("delete from t_rp_checkdetail");
        Verify("UpdateRPDetail", 9, c.amount, c.amount);
        EXPECT_EQ(Remaining("2024-06-30"), c.first);
        EXPECT_EQ(Remaining("2024-07-31"), c.second);
        EXPECT_EQ(RPDate(), c.rpDate);
        std::vector<std::string> details;
        // Columns are joined by "/" and rows by "|", ordered by due date like each case's details.
        auto rows = fx_.Cells("select FARDate, FBegAmountFor, FRemainAmountFor from t_rp_checkdetail where FCheckID=9"
                             " and FContactID=300 and FCheckDate='2024-06-15' order by FARDate",
                             "/", "|");
        std::string expected;
        for (const auto& d : c.details)
            expected += (expected.empty() ? "" : "|") + d;
        EXPECT_EQ(rows, expected);
    }
}

TEST_P(PlanAmountsTest, TakingAVerificationBackRestoresLatestFirstAndShiftsLaterVerifications) {
    // Check 9 settles 150, leaving the instalments at 0 and 50.
    Verify("UpdateRPDetail", 9, 150, 150);
    // A later verification of the same contact, and one of another contact.
    fx_.Insert("t_rp_checkdetail", {{"FCheckID", 12},
                                    {"FContactID", 300},
                                    {"FBegAmount", 50},
                                    {"FBegAmountFor", 50},
                                    {"FRemainAmount", 20},
                                    {"FRemainAmountFor", 20}});
    fx_.Insert("t_rp_checkdetail", {{"FCheckID", 12},
                                    {"FContactID", 301},
                                    {"FBegAmount", 50},
                                    {"FBegAmountFor", 50},
                                    {"FRemainAmount", 20},
                                    {"FRemainAmountFor", 20}});

    // Taking check 9 back reopens both instalments in full and moves the due date back to the
    // first. The later check 12 of the same contact is shifted by the 150 given back: begin 50 +
    // 150 = 200 and remaining 20 + 150 = 170, while contact 301's row keeps its 50.
    Verify("UnUpdateRPDetail", 9, 150, 150);
    EXPECT_EQ(Remaining("2024-06-30"), "100/100");
    EXPECT_EQ(Remaining("2024-07-31"), "100/100");
    EXPECT_EQ(RPDate(), "2024-06-30");
    EXPECT_EQ(fx_.Count("t_rp_checkdetail", "FCheckID=9"), 0);
    EXPECT_EQ(fx_.Cells("select FBegAmount, FBegAmountFor, FRemainAmount, FRemainAmountFor "
                       "from t_rp_checkdetail where FCheckID=12 and FContactID=300"),
              "200/200/170/170");
    EXPECT_EQ(fx_.Count("t_rp_checkdetail", "FContactID=301 and FBegAmount=50"), 1);
}

TEST_P(PlanAmountsTest, PartialTakeBackGivesTheLatestSettledInstalmentItsShare) {
    // After 150 the instalments stand at 0 and 50. Taking back 30 goes to the later one only (50 +
    // 30 = 80), and the first stays settled, so the second is still the one due.
    Verify("UpdateRPDetail", 9, 150, 150);
    Verify("UnUpdateRPDetail", 10, 30, 30);
    EXPECT_EQ(Remaining("2024-06-30"), "0/0");
    EXPECT_EQ(Remaining("2024-07-31"), "80/80");
    EXPECT_EQ(RPDate(), "2024-07-31");
}

TEST_P(PlanAmountsTest, BaseAmountsFollowTheirOwnRowsWhenTheyDifferFromBillCurrency) {
    // Base amounts become 700 per row while bill amounts stay 100. Verifying 1050 base against 150
    // bill settles the first row in both (700/100), then takes 350 base and 50 bill from the
    // second, leaving 350/50. Taking the check back restores 700/100 on both.
    fx_.Exec("update t_rp_plan_ar set FAmount=700, FRemainAmount=700");
    Verify("UpdateRPDetail", 9, 1050, 150);
    EXPECT_EQ(Remaining("2024-06-30"), "0/0");
    EXPECT_EQ(Remaining("2024-07-31"), "350/50");
    Verify("UnUpdateRPDetail", 9, 1050, 150);
    EXPECT_EQ(Remaining("2024-06-30"), "700/100");
    EXPECT_EQ(Remaining("2024-07-31"), "700/100");
}

TEST_P(PlanAmountsTest, PayableContactsAndUnknownContactsUseThePayablePlan) {
    // With FRP 0 the check settles the payable plan (100 - 40 = 60) and the receivable row stays
    // at 100. Once the contact row is deleted, the take-back still goes to the payable plan and
    // restores 100.
    fx_.Exec("update t_RP_Contact set FRP=0");
    Plan(300, "2024-08-31", 100, 100, "t_rp_plan_ap");
    Verify("UpdateRPDetail", 9, 40, 40);
    EXPECT_EQ(fx_.Scalar("select FRemainAmountFor from t_rp_plan_ap where FOrgID=300"), "60");
    EXPECT_EQ(Remaining("2024-06-30"), "100/100");
    fx_.Exec("delete from t_RP_Contact");
    Verify("UnUpdateRPDetail", 9, 40, 40);
    EXPECT_EQ(fx_.Scalar("select FRemainAmountFor from t_rp_plan_ap where FOrgID=300"), "100");
}

TEST_P(PlanAmountsTest, SaveReplacesTheContactsPlanAndGivesRowsWithoutSideTheSideOfTheCall) {
    // Payable rows of contacts 300 and 301 exist before the save, to show which ones it replaces.
    Plan(300, "2024-05-31", 1, 1, "t_rp_plan_ap");
    Plan(301, "2024-05-31", 1, 1, "t_rp_plan_ap");

    struct Case {
        bool arp;
        const char* table;
        int side;
    };

    // The first case replaces contact 300's one payable row, and the second replaces its two
    // receivable rows from SetUp. Each case leaves exactly the two saved entries, numbered 1 and 2
    // in the order given, and their FRP comes from the call because the entries carry none.
    for (const auto& c : {Case{false, "t_rp_plan_ap", 0}, Case{true, "t_rp_plan_ar", 1}}) {
        SCOPED_TRACE(c.table);
        auto vect = NewVector();
        for (const char* date : {"2024-09-30", "2024-10-31"}) {
            auto entry = NewDictionary();
            entry->Let("FDate", date);
            entry->Let("FAmount", CCur(Variant(60.5)));
            entry->Let("FAmountFor", CCur(Variant(60.5)));
            entry->Let("FRemainAmount", CCur(Variant(60.5)));
            entry->Let("FRemainAmountFor", CCur(Variant(60.5)));
            entry->Let("FBillID", 44);
            vect->Add(Variant(entry));
        }
        Call("SaveRPDetail", {Variant(vect), Variant(300), Variant(c.arp)});
        const std::string where = "FOrgID=300 and FBillID=44 and FRP=" + std::to_string(c.side);
        EXPECT_EQ(fx_.Count(c.table, "FOrgID=300"), 2);
        EXPECT_EQ(fx_.Cells(std::string("select FEntryID, FDate from ") + c.table + " where " + where +
                                   " order by FEntryID",
                           ":", ","),
                  "1:2024-09-30,2:2024-10-31");
    }
    EXPECT_EQ(fx_.Count("t_rp_plan_ap", "FOrgID=301"), 1) << "other contacts keep their plans";
}

TEST_P(PlanAmountsTest, DeleteRemovesThePlanRowsThatItsKeyNames) {
    // Contact 400: an opening row (FBegID 40); 401: an invoice row made here (invoice 41); 402: the same
    // invoice imported; 403: an other bill (FRPBillID 43).
    fx_.Insert("t_RP_Contact",
               {{"FID", 400}, {"FRP", 1}, {"FType", 13}, {"FNumber", "B"}, {"FBegID", 40}, {"FIsInit", 1}});
    fx_.Insert("t_RP_Contact", {{"FID", 401}, {"FRP", 1}, {"FType", 3}, {"FNumber", "I"}, {"FInvoiceID", 41}});
    fx_.Insert("t_RP_Contact",
               {{"FID", 402}, {"FRP", 1}, {"FType", 3}, {"FNumber", "J"}, {"FInvoiceID", 41}, {"FZ8Import", 1}});
    fx_.Insert("t_RP_Contact", {{"FID", 403}, {"FRP", 0}, {"FType", 2}, {"FNumber", "O"}, {"FRPBillID", 43}});

    struct Case {
        int iType;
        int id;
        std::vector<int> gone;
    };

    // iType 0 deletes by contact id, 1 by opening key, 2 by invoice and 3 by other-bill id.
    // Invoice 41 names both 401 and 402, but only 401 is expected gone, not the imported 402.
    const Case cases[] = {{0, 300, {300}}, {1, 40, {400}}, {2, 41, {401}}, {3, 43, {403}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iType);
        // Each case refills both plan tables with one row per contact, so every contact starts
        // with two rows.
        fx_.Exec("delete from t_rp_plan_ar");
        fx_.Exec("delete from t_rp_plan_ap");
        for (int org : {300, 400, 401, 402, 403}) {
            Plan(org, "2024-06-30", 1, 1, "t_rp_plan_ar");
            Plan(org, "2024-06-30", 1, 1, "t_rp_plan_ap");
        }
        Call("DeleteRPDetail", {Variant(c.iType), Variant(c.id)});
        for (int org : {300, 400, 401, 402, 403}) {
            bool gone = std::find(c.gone.begin(), c.gone.end(), org) != c.gone.end();
            // The invoice key deletes from the plan of the call's side only.
            long long expected = !gone ? 2 : (c.iType == 2 ? 1 : 0);
            EXPECT_EQ(fx_.Count("t_rp_plan_ar", "FOrgID=" + std::to_string(org)) +
                              fx_.Count("t_rp_plan_ap", "FOrgID=" + std::to_string(org)),
                      expected)
                    << org;
        }
    }
}

TEST_P(PlanAmountsTest, BadArgumentsAreRefusedAndDeleteNothing) {
    // iType 7 lies outside the values 0 to 3 used above and is refused with kInvalidArgument. A
    // null vector for the save is kMissingArgument. Each error names the called method in its
    // source.
    try {
        Call("DeleteRPDetail", {Variant(7), Variant(300)});
        ADD_FAILURE() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kInvalidArgument);
        EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate.DeleteRPDetail");
    }
    try {
        Call("SaveRPDetail", {Variant::Null(), Variant(300), Variant(true)});
        ADD_FAILURE() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kMissingArgument);
        EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate.SaveRPDetail");
    }
    // SetUp's two receivable rows of contact 300 remain, so neither refused call deleted or
    // replaced anything.
    EXPECT_EQ(fx_.Count("t_rp_plan_ar", "FOrgID=300"), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, PlanAmountsTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

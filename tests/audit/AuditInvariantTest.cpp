// Whatever sequence of saves, audits and un-audits led to them, the balances equal what a rebuild from the
// contact rows gives.
#include "audit/AuditFixture.h"

#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace quenda::test {
namespace {

// Each case runs on a seed and an engine.
class AuditInvariantTest : public AuditTest, public ::testing::WithParamInterface<std::tuple<unsigned, Engine>> {
protected:
    // The engine is the tuple's second element; the first element, the seed, initialises random_.
    AuditInvariantTest() : AuditTest(std::get<1>(GetParam())) {}

    struct Bill {
        int classId;
        int id;
        bool receivable;
        bool audited = false;
    };

    // Returns a value uniform in 0..n-1, so n must be at least 1. The caller picks a bill only
    // once bills is non-empty.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Every balance row holding something, as text.
    std::string Balances() {
        // All-zero rows are left out, so a rebuild that adds or drops empty rows still compares
        // equal.
        return fx_.Cells(
                "select FRP, FYear, FPeriod, FCustomer, FAccountID, FCurrencyID, FBeginBalance, FDebit, FCredit,"
                " FYtdDebit, FYtdCredit, FEndBalance from t_RP_ContactBal where FBeginBalance<>0 or FDebit<>0"
                " or FCredit<>0 or FYtdDebit<>0 or FYtdCredit<>0 or FEndBalance<>0"
                " order by FRP, FYear, FPeriod, FCustomer, FAccountID, FCurrencyID, FDepartment, FEmployee",
                "/", ";");
    }

    // Recalculates balances for period 12 of 2026 only. receivable picks the side, so the test
    // runs it for both sides.
    void Rebuild(bool receivable) {
        auto props = NewDictionary();
        props->Let("StartYear", 2026);
        props->Let("StartPeriod", 12);
        props->Let("EndYear", 2026);
        props->Let("EndPeriod", 12);
        host::Args args{Variant(fx_.Dsn()), Variant(receivable), Variant(props)};
        host::CreateObject("Quenda.NewBalUpdate")->Call("ReCalBal", args);
    }

    std::mt19937 random_{std::get<0>(GetParam())};
};

TEST_P(AuditInvariantTest, BalancesEqualARebuildAfterRandomSavesAuditsAndUnAudits) {
    std::vector<Bill> bills;
    for (int step = 0; step < 40; ++step) {
        // The first step always adds a bill. After that, actions 0 and 1 out of 5 add a bill and
        // the rest toggle an existing bill's audit.
        const int action = bills.empty() ? 0 : Pick(5);
        if (action <= 1) {
            // The amount lies between 10.00 and 918.99; for example, picks of 250 and 37 give
            // 260.37.
            const double amount = 10 + Pick(900) + Pick(100) / 100.0;
            const int kind = Pick(3);
            if (kind == 0)
                bills.push_back({1000021, OtherBill(amount, 1), true});
            else if (kind == 1)
                bills.push_back({1000022, OtherBill(amount, 0), false});
            else
                bills.push_back({1000005, Receipt(amount), true});
            if (Pick(4) == 0) {
                // A bill left behind in the previous period: the audit moves it into the current one.
                const Bill& b = bills.back();
                fx_.Exec("update t_RP_Contact set FYear=2026, FPeriod=11 where " +
                         std::string(b.classId == 1000005 ? "FType=5 and FBillID=" : "FType in (1,2) and FRPBillID=") +
                         std::to_string(b.id));
            }
            continue;
        }
        // An audited bill is passed cancel true and so gets un-audited, while an unaudited bill
        // gets audited; every call must return 1.
        Bill& b = bills[Pick(static_cast<int>(bills.size()))];
        SCOPED_TRACE("step " + std::to_string(step) + " class " + std::to_string(b.classId) + " bill " +
                     std::to_string(b.id));
        ASSERT_EQ(Check(b.classId, b.id, b.audited, 1, b.receivable), 1);
        b.audited = !b.audited;
    }
    const std::string posted = Balances();
    // The balances after posting must be non-empty, or the comparison with the rebuild would match
    // trivially.
    ASSERT_FALSE(posted.empty());
    Rebuild(true);
    Rebuild(false);
    EXPECT_EQ(Balances(), posted);

    // And the closing balances are the audited contact rows.
    EXPECT_EQ(fx_.Scalar("select coalesce(sum(FEndBalance),0) from t_RP_ContactBal where FRP=1"),
              fx_.Scalar("select coalesce(sum(case when FType=1 then FAmount else -FAmount end),0) from t_RP_Contact "
                         "where FRP=1 and (FStatus & 1)=1"));
}

// Runs seeds 1, 2, 3 and 17 on every engine, with names such as Seed17_ followed by EngineName.
INSTANTIATE_TEST_SUITE_P(Seeds,
                         AuditInvariantTest,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 17u), ::testing::ValuesIn(AllEngines())),
                         [](const auto& info) {
                             return "Seed" + std::to_string(std::get<0>(info.param)) + "_" +
                                    EngineName(std::get<1>(info.param));
                         });

} // namespace
} // namespace quenda::test

// The balances are a function of the ledger: whatever sequence of saves, posts and un-posts led to them, they
// equal what a rebuild from the ledger rows gives, for every partner, currency, account and period.
#include "audit/BalanceFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <tuple>

namespace quenda::test {
namespace {

// A document of the random ledger and how it is posted and un-posted.
struct Posted {
    int kind = 0; // posting kind
    int id = 0;   // what Post reads it by
    bool receivable = true;
    bool z8Import = false;
    bool recovery = false; // a bad-debt receipt: posted as receipt and as recovery
    bool adjustment = false;
    bool posted = false;
    std::string contactWhere; // its contact row, for the audit bit
};

std::string SeedAndEngine(const ::testing::TestParamInfo<std::tuple<unsigned, Engine>>& info) {
    return "Seed" + std::to_string(std::get<0>(info.param)) + "_" + EngineName(std::get<1>(info.param));
}

// Each case runs on a seed and an engine.
class InvariantTest : public BalanceTest, public ::testing::WithParamInterface<std::tuple<unsigned, Engine>> {
protected:
    InvariantTest() : BalanceTest(std::get<1>(GetParam())), random_(std::get<0>(GetParam())) {
        // The ledger spans a year end: first period 2023/11, current period 2024/3.
        SetUse(2023, 11);
        SetCurrent(2024, 3);
    }

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Periods from the first through the one after the current: documents of that one wait for it. Only
    // documents whose posting waits may take it (see the note on rows after the current period below).
    Doc RandomDoc(bool receivable, bool mayBeLater = true) {
        static const std::pair<int, int> kPeriods[] = {{2023, 11}, {2023, 12}, {2024, 1},
                                                       {2024, 2},  {2024, 3},  {2024, 4}};
        auto [year, period] = kPeriods[Pick(mayBeLater ? 6 : 5)];
        Doc d;
        d.partner = receivable ? (Pick(2) ? kCustomer : kCustomer2) : (Pick(2) ? kSupplier : kSupplier2);
        d.year = year;
        d.period = period;
        d.currency = Pick(3) == 0 ? 2 : 1;
        d.amountFor = 5 + Pick(400) + Pick(100) / 100.0;
        d.amount = d.currency == 1 ? d.amountFor : d.amountFor * 7;
        d.account = Pick(4) == 0 ? (receivable ? 1221 : 2241) : 0;
        d.department = Pick(3) == 0 ? 301 : 0;
        d.employee = Pick(4) == 0 ? 401 : 0;
        return d;
    }

    // Saves a random document; most are audited and posted at once, some wait unaudited.
    void SaveOne() {
        bool receivable = Pick(2) == 0;
        int kind = Pick(9);
        bool badDebt = receivable && (kind == 3 || kind == 4) && Pick(4) == 0;
        // Recoveries and exchange adjustments are posted whatever their period, and balance rows after the
        // current period lie outside every rebuild; so they stay within it here.
        Doc d = RandomDoc(receivable, kind < 7 && !badDebt);
        Posted p;
        p.receivable = receivable;
        switch (kind) {
        case 0:
            if (receivable) {
                d.style = Pick(5) == 0 ? 100 : 0;
                p.z8Import = Pick(4) == 0;
                p.kind = 3;
                p.id = SalesInvoice(d, p.z8Import ? 1 : 0);
                p.contactWhere = "FType=3 and FInvoiceID=" + std::to_string(p.id);
            } else {
                d.style = Pick(5) == 0 ? 251 : 0;
                p.kind = 4;
                p.id = PurchaseInvoice(d);
                p.contactWhere = "FType=4 and FInvoiceID=" + std::to_string(p.id);
            }
            break;
        case 1:
        case 2:
            p.kind = 6;
            p.id = OtherBill(receivable, d);
            p.contactWhere = "FType in (1,2) and FRPBillID=" + std::to_string(p.id);
            break;
        case 3:
        case 4:
            d.pre = Pick(4) == 0 ? -1 : 0;
            d.isBad = badDebt ? 1 : 0;
            p.kind = 7;
            p.id = ReceiptBill(receivable, d);
            p.recovery = d.isBad == 1;
            if (p.recovery)
                Recovery(p.id, 3 + Pick(20), 3 + Pick(20));
            p.contactWhere = "FType in (5,6) and FBillID=" + std::to_string(p.id);
            break;
        case 5:
            p.kind = receivable ? 8 : 9;
            p.id = LedgerRow(p.kind, receivable, d);
            p.contactWhere = "FID=" + std::to_string(p.id);
            break;
        case 6:
            p.kind = Pick(2) ? 9 : 101;
            p.id = LedgerRow(p.kind, receivable, d);
            p.contactWhere = "FID=" + std::to_string(p.id);
            break;
        default:
            p.kind = 102;
            p.adjustment = true;
            p.id = Adjustment(receivable, d, Pick(2) ? 1 : -1);
            break;
        }
        if (!p.adjustment)
            fx_.Exec("update t_RP_Contact set FStatus=0 where " + p.contactWhere);
        docs_.push_back(p);
        if (p.adjustment || Pick(5) != 0)
            Audit(docs_.back(), true);
    }

    // Audits (posts) or withdraws the audit (un-posts) as the audit of a bill does.
    void Audit(Posted& p, bool post) {
        if (p.posted == post)
            return;
        if (!p.adjustment)
            fx_.Exec(std::string("update t_RP_Contact set FStatus=") + (post ? "FStatus | 1" : "FStatus & 254") +
                     " where " + p.contactWhere);
        Post(p.kind, p.id, post, p.receivable, false, p.z8Import);
        if (p.recovery)
            Post(100, p.id, post, p.receivable);
        p.posted = post;
    }

    // An exchange adjustment that is taken back is deleted.
    void Withdraw(Posted& p) {
        Audit(p, false);
        if (p.adjustment) {
            fx_.Exec("delete from t_rp_adjustaccount where FAdjustID=" + std::to_string(p.id));
            p.adjustment = false;
            p.kind = 0;
        }
    }

    void RunSequence(int steps) {
        // Opening rows of both sides, posted into the first period.
        for (bool receivable : {true, false}) {
            for (int i = 0; i < 2; ++i) {
                Doc d = RandomDoc(receivable);
                d.year = 2023;
                d.period = 10;
                int type = (receivable ? 13 : 14) + (Pick(3) == 0 ? 2 : 0);
                OpeningRow(type, receivable, d, d.amount + Pick(50), Pick(30), Pick(2) == 0);
            }
            Post(11, 0, true, receivable);
        }
        for (int step = 0; step < steps; ++step) {
            int action = Pick(10);
            if (action < 6 || docs_.empty()) {
                SaveOne();
                continue;
            }
            Posted& p = docs_[static_cast<size_t>(Pick(static_cast<int>(docs_.size())))];
            if (p.kind == 0)
                continue;
            // An exchange adjustment has no audit of its own: it counts while it exists.
            if (action < 8 && !p.adjustment)
                Audit(p, !p.posted);
            else
                Withdraw(p);
        }
    }

    std::mt19937 random_;
    std::vector<Posted> docs_;
};

TEST_P(InvariantTest, BalancesEqualARebuildFromTheLedger) {
    RunSequence(45);
    Balances posted = Snapshot();
    ASSERT_FALSE(posted.empty());
    ASSERT_EQ(DuplicateKeys(), 0);

    // Each rebuild first spoils balances of its range: a rebuild must not depend on what it replaces.
    const std::string wholeRange = "FPeriod in (12, 2)";
    const std::string from2024 = "FYear=2024 and FPeriod in (1, 2)";

    struct Rebuild {
        const char* name;
        std::string spoil;
        std::function<void()> run;
    };

    const Rebuild rebuilds[] = {
            {"ReCalBal of both sides", wholeRange,
             [&] {
                 ReCalBal(true, Range(2023, 11, 2024, 3));
                 ReCalBal(false, Range(2023, 11, 2024, 3));
             }},
            {"again", wholeRange,
             [&] {
                 ReCalBal(true, Range(2023, 11, 2024, 3));
                 ReCalBal(false, Range(2023, 11, 2024, 3));
             }},
            {"ReCalBalEx of both sides", wholeRange,
             [&] {
                 ReCalBalEx(true, Range(2023, 11, 2024, 3));
                 ReCalBalEx(false, Range(2023, 11, 2024, 3));
             }},
            {"from a later period, ending before the current one", from2024,
             [&] {
                 ReCalBal(true, Range(2024, 1, 2024, 2));
                 ReCalBalEx(false, Range(2023, 12, 2024, 1));
             }},
            {"one partner at a time", wholeRange,
             [&] {
                 ReCalBal(true, Range(2023, 1, 2024, 3, kCustomer));
                 ReCalBalEx(true, Range(2023, 11, 2024, 3, kCustomer2));
                 ReCalBal(false, Range(2023, 11, 2024, 9, kSupplier));
                 ReCalBalEx(false, Range(2023, 12, 2024, 3, kSupplier2));
             }},
    };
    for (const Rebuild& r : rebuilds) {
        SCOPED_TRACE(r.name);
        fx_.Exec("update t_RP_ContactBal set FEndBalance=FEndBalance+1, FYtdDebit=FYtdDebit-2 where " + r.spoil);
        r.run();
        EXPECT_EQ(DuplicateKeys(), 0);
        Balances rebuilt = Snapshot();
        for (const auto& [key, values] : rebuilt) {
            if (!posted.count(key)) {
                ADD_FAILURE() << "unexpected " << std::get<0>(key) << "/" << std::get<1>(key) << " side "
                              << std::get<2>(key) << " partner " << std::get<3>(key) << ": " << values;
            }
        }
        for (const auto& [key, values] : posted) {
            auto it = rebuilt.find(key);
            if (it == rebuilt.end()) {
                ADD_FAILURE() << "missing " << std::get<0>(key) << "/" << std::get<1>(key) << " partner "
                              << std::get<3>(key) << ": " << values;
            } else {
                EXPECT_EQ(it->second, values)
                        << std::get<0>(key) << "/" << std::get<1>(key) << " partner " << std::get<3>(key)
                        << " currency " << std::get<6>(key) << " account " << std::get<7>(key);
            }
        }
        EXPECT_EQ(fx_.Count("t_RP_Contact", "(FStatus & 128)=128"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds,
                         InvariantTest,
                         ::testing::Combine(::testing::Values(1u, 7u, 2024u, 90210u),
                                            ::testing::ValuesIn(AllEngines())),
                         SeedAndEngine);

// A rebuild of one partner touches no balance of another.
class IsolationTest : public InvariantTest {};

TEST_P(IsolationTest, RebuildOfOnePartnerChangesNoOtherPartner) {
    RunSequence(30);
    for (bool ex : {false, true}) {
        for (int partner : {kCustomer, kSupplier}) {
            bool receivable = partner == kCustomer;
            fx_.Exec("update t_RP_ContactBal set FEndBalance=FEndBalance+1 where FPeriod=1");
            Balances before = Snapshot();
            ex ? ReCalBalEx(receivable, Range(2023, 11, 2024, 3, partner))
               : ReCalBal(receivable, Range(2023, 11, 2024, 3, partner));
            Balances after = Snapshot();
            for (const auto& [key, values] : before) {
                if (std::get<3>(key) == partner)
                    continue;
                auto it = after.find(key);
                ASSERT_NE(it, after.end());
                EXPECT_EQ(it->second, values);
            }
            for (const auto& [key, values] : after) {
                if (std::get<3>(key) != partner) {
                    EXPECT_TRUE(before.count(key)) << "new row of partner " << std::get<3>(key);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds,
                         IsolationTest,
                         ::testing::Combine(::testing::Values(3u, 11u), ::testing::ValuesIn(AllEngines())),
                         SeedAndEngine);

} // namespace
} // namespace quenda::test

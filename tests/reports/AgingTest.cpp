// Aging of open items: the totals are the open amounts of the contact ledger whatever the instalments say,
// the buckets meet at their edges as named, and the service method takes its arguments as the command does.
#include "reports/Aging.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "db/Recordset.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace quenda::test {
namespace {

using reports::AgingOptions;

// Turns a date serial into date-only text, used both in inserted rows and in SQL literals.
std::string Date(int serial) {
    return FormatDateOnly(DateValue{static_cast<double>(serial)});
}

// The report date. Every age below is kAsOf minus a row's date or due date.
const int kAsOf = static_cast<int>(MakeDate(2026, 12, 31).serial);

class AgingTest : public ::testing::TestWithParam<Engine> {
protected:
    // Partners 11 to 13 take item class 1 and partners 21 and 22 class 8. These match the
    // receivable and payable partners the random test picks.
    AgingTest() {
        for (int id : {11, 12, 13, 21, 22}) {
            fx_.Insert("t_Item", {{"FItemID", id},
                                  {"FItemClassID", id < 20 ? 1 : 8},
                                  {"FNumber", "P" + std::to_string(id)},
                                  {"FName", "Partner " + std::to_string(id)}});
        }
    }

    // A row is open for its whole amount (remaining equals amount). A remainFor of 0 means "same
    // as remain". FRPDate stays null unless given. number_ gives each row a distinct number N1,
    // N2, and so on.
    int Contact(int type,
                int rp,
                int partner,
                int dateSerial,
                double remain,
                double remainFor = 0,
                int currency = 1,
                const char* rpDate = nullptr,
                int department = 0) {
        return static_cast<int>(fx_.InsertReturningId(
                "t_RP_Contact", {{"FType", type},
                                 {"FRP", rp},
                                 {"FNumber", "N" + std::to_string(++number_)},
                                 {"FCustomer", partner},
                                 {"FDepartment", department},
                                 {"FCurrencyID", currency},
                                 {"FDate", Date(dateSerial)},
                                 {"FRPDate", rpDate == nullptr ? DbFixture::Cell() : DbFixture::Cell(rpDate)},
                                 {"FAmount", remain},
                                 {"FAmountFor", remainFor == 0 ? remain : remainFor},
                                 {"FRemainAmount", remain},
                                 {"FRemainAmountFor", remainFor == 0 ? remain : remainFor}}));
    }

    void Plan(int rp, int contact, int dueSerial, double remain) {
        // rp 1 writes to the receivable plan table and anything else to the payable one. FOrgID
        // ties each instalment to its contact row's id.
        fx_.Insert(rp == 1 ? "t_rp_plan_ar" : "t_rp_plan_ap", {{"FOrgID", contact},
                                                               {"FDate", Date(dueSerial)},
                                                               {"FRP", rp},
                                                               {"FAmount", remain},
                                                               {"FAmountFor", remain},
                                                               {"FRemainAmount", remain},
                                                               {"FRemainAmountFor", remain}});
    }

    reports::AgingReport Run(bool receivable,
                             std::vector<int32_t> limits = {30, 60, 90},
                             bool bill = false,
                             const std::string& by = "customer") {
        // The report is always taken as of kAsOf. The default limits 30, 60 and 90 give the five
        // buckets that BucketEdgesAndDueDates names.
        AgingOptions o;
        o.receivable = receivable;
        o.asOf = DateValue{static_cast<double>(kAsOf)};
        o.limits = std::move(limits);
        o.billCurrency = bill;
        o.by = by;
        return reports::Aging(fx_.Dsn(), o);
    }

    // The open amounts of the ledger itself, in ten-thousandths: receipts and payments and the reducing kinds
    // count negative; rows after the date do not count.
    std::map<int, long long> LedgerOpen(int rp, bool bill) {
        // The base or bill-currency remaining column is chosen to match the report's billCurrency
        // option.
        const std::string column = bill ? "FRemainAmountFor" : "FRemainAmount";
        auto rs = host::CreateObject("Quenda.NewBillInfo")
                          ->Call("ExeSQL",
                                 host::Args{Variant(fx_.Dsn()),
                                            Variant("select FCustomer, sum(case when FType in "
                                                    "(5,6,8,9,15,16,101) then -" +
                                                    column + " else " + column +
                                                    " end) as FOpen from t_RP_Contact where FRP=" + std::to_string(rp) +
                                                    " and FDate<='" + Date(kAsOf) + "' group by FCustomer")});
        std::map<int, long long> open;
        auto recordset = rs.As<db::Recordset>();
        // Partners whose signed open amounts net to zero are left out, as the random test also
        // drops them from its own sums.
        for (; !recordset->IsEOF(); recordset->MoveNext()) {
            long long scaled = CCur(recordset->Value("FOpen")).scaled;
            if (scaled != 0)
                open[LongOrZero(recordset->Value("FCustomer"))] = scaled;
        }
        return open;
    }

    DbFixture fx_{true, GetParam()};
    int number_ = 0;
};

TEST_P(AgingTest, TotalsAreTheLedgersOpenAmountsOnRandomLedgers) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        // Each seed starts from empty ledger and plan tables, so the seeds do not add up.
        fx_.Exec("delete from t_RP_Contact; delete from t_rp_plan_ar; delete from t_rp_plan_ap");
        std::mt19937 random(seed);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        // All 13 kinds are drawn by pick(13). Some are among the negative kinds LedgerOpen counts
        // (5, 6, 8, 9, 15, 101) and some are not.
        static const int kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 15, 101};
        // One commit for the ledger, not one per row, where each commit is a file's sync.
        const bool embedded = GetParam() == Engine::SQLite;
        if (embedded)
            fx_.Exec("BEGIN");
        // 60 rows per seed, spread over both sides.
        for (int i = 0; i < 60; ++i) {
            const int rp = pick(2);
            // Receivable rows go to partners 11 to 13 and payable rows to 21 or 22.
            const int partner = rp == 1 ? 11 + pick(3) : 21 + pick(2);
            const int date = kAsOf - 200 + pick(230); // some after the date
            // Amounts run from -999.99 to 999.99 in cents, both signs.
            const double remain = (pick(2) ? 1 : -1) * (pick(100000) / 100.0);
            // About one row in three is in currency 2, with a foreign amount unrelated to the base
            // amount. Base and bill-currency totals therefore differ.
            const int currency = pick(3) == 0 ? 2 : 1;
            const double remainFor = currency == 1 ? remain : (pick(50000) / 100.0);
            // About a third of rows have a fixed due date, which ages them apart from their own
            // date.
            const char* rpDate = pick(3) == 0 ? "2026-10-15" : nullptr;
            const int id = Contact(kTypes[pick(13)], rp, partner, date, remain, remainFor, currency, rpDate);
            // Instalments that cover the open amount, part of it, or more than it.
            for (int n = pick(4); n > 0; --n)
                Plan(rp, id, date + 30 * n, (pick(40000) - 10000) / 100.0);
        }
        if (embedded)
            fx_.Exec("COMMIT");
        for (bool bill : {false, true}) {
            for (int rp : {1, 0}) {
                SCOPED_TRACE(std::string(bill ? "bill" : "base") + (rp ? " ar" : " ap"));
                // These limits differ from the defaults, so the totals are tested on other bucket
                // edges too.
                auto report = Run(rp == 1, {15, 45, 100}, bill);
                std::map<int, long long> byPartner;
                long long bucketSum = 0;
                // Each line's buckets must add up to its total. Totals are summed per partner
                // because a bill-currency report can split one partner over several lines.
                for (const auto& line : report.lines) {
                    long long sum = 0;
                    for (const auto& amount : line.buckets)
                        sum += amount.scaled;
                    EXPECT_EQ(sum, line.total.scaled) << line.itemId;
                    byPartner[line.itemId] += line.total.scaled;
                }
                // Zero-net partners are dropped, the same way LedgerOpen drops them.
                for (auto it = byPartner.begin(); it != byPartner.end();)
                    it = it->second == 0 ? byPartner.erase(it) : std::next(it);
                for (const auto& amount : report.totals)
                    bucketSum += amount.scaled;
                EXPECT_EQ(byPartner, LedgerOpen(rp, bill));
                // The report's bucket totals must add up to its grand total.
                EXPECT_EQ(bucketSum, report.total.scaled);
            }
        }
    }
}

TEST_P(AgingTest, BucketEdgesAndDueDates) {
    // Ages 0, 1, 30, 31, 60, 61, 90, 91 and -5 (not yet due): each bucket's edges.
    const std::pair<int, const char*> ages[] = {{0, "current"}, {-5, "current"}, {1, "1-30"},
                                                {30, "1-30"},   {31, "31-60"},   {60, "31-60"},
                                                {61, "61-90"},  {90, "61-90"},   {91, "over 90"}};
    // Each age gets a fresh ledger holding one receivable row of 100. Ages of 0 or more date the
    // row that many days back. Age -5 dates it on kAsOf and sets its due date 5 days later.
    for (const auto& [age, bucket] : ages) {
        SCOPED_TRACE(age);
        fx_.Exec("delete from t_RP_Contact; delete from t_rp_plan_ar");
        // Not yet due: dated on the day, due later.
        Contact(1, 1, 11, std::min(kAsOf, kAsOf - age), 100, 0, 1, age < 0 ? Date(kAsOf - age).c_str() : nullptr);
        auto report = Run(true);
        ASSERT_EQ(report.bucketNames, (std::vector<std::string>{"current", "1-30", "31-60", "61-90", "over 90"}));
        ASSERT_EQ(report.lines.size(), 1u);
        for (size_t i = 0; i < report.bucketNames.size(); ++i) {
            // 100 in ten-thousandths is 1000000, and it must fall in the named bucket only.
            EXPECT_EQ(report.lines[0].buckets[i].scaled, report.bucketNames[i] == bucket ? 1000000 : 0)
                    << report.bucketNames[i];
        }
    }

    // Instalments age by their own due dates, the rest of the open amount by the row's due date (FRPDate);
    // a receipt lowers what is open; a row dated after the date is left out.
    fx_.Exec("delete from t_RP_Contact; delete from t_rp_plan_ar");
    // The invoice of 500 is dated 100 days back and due 45 days back. Instalments of 120, due 95
    // days back, and 80, due in 10 days, leave 300 aged by FRPDate.
    const int invoice = Contact(3, 1, 12, kAsOf - 100, 500, 0, 1, Date(kAsOf - 45).c_str());
    Plan(1, invoice, kAsOf - 95, 120); // over 90
    Plan(1, invoice, kAsOf + 10, 80);  // current
    Contact(5, 1, 12, kAsOf - 3, 150); // receipt: 1-30, negative
    Contact(1, 1, 12, kAsOf + 1, 999); // after the date
    // Totals: 80 current, -150 receipt, 300 in 31-60 and 120 over 90, which sum to 350. The 999
    // row dated after kAsOf is left out.
    auto report = Run(true);
    ASSERT_EQ(report.lines.size(), 1u);
    const auto& line = report.lines[0];
    EXPECT_EQ(line.itemId, 12);
    EXPECT_EQ(line.number, "P12");
    EXPECT_EQ(line.name, "Partner 12");
    const long long expected[] = {80, -150, 300, 0, 120}; // the 300 the plan leaves, due 45 days ago
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(line.buckets[i].scaled, expected[i] * 10000) << report.bucketNames[i];
    EXPECT_EQ(line.total.scaled, 350 * 10000);
}

TEST_P(AgingTest, GroupsByDepartmentAndByCurrency) {
    // Partner 11 in department 301 has 100. Partner 12 has 700 base (100 in currency 2) in
    // department 301, and 50 in department 0.
    Contact(1, 1, 11, kAsOf - 10, 100, 0, 1, nullptr, 301);
    Contact(1, 1, 12, kAsOf - 10, 700, 100, 2, nullptr, 301);
    Contact(1, 1, 12, kAsOf - 10, 50, 0, 1, nullptr, 0);
    // Department lines are ordered by id: department 0 with 50, then department 301 with 100 + 700
    // = 800.
    auto byDepartment = Run(true, {30}, false, "department");
    ASSERT_EQ(byDepartment.lines.size(), 2u);
    EXPECT_EQ(byDepartment.lines[0].itemId, 0);
    EXPECT_EQ(byDepartment.lines[1].itemId, 301);
    EXPECT_EQ(byDepartment.lines[1].total.scaled, 800 * 10000);
    // By bill currency the lines split by partner and currency. Partner 12's currency-2 line
    // totals its foreign 100.
    auto byCurrency = Run(true, {30}, true);
    ASSERT_EQ(byCurrency.lines.size(), 3u); // 11/1, 12/1, 12/2
    EXPECT_EQ(byCurrency.lines[2].currencyId, 2);
    EXPECT_EQ(byCurrency.lines[2].total.scaled, 100 * 10000);
}

TEST_P(AgingTest, ServiceMethodTakesTheCommandsArgumentsAndRefusesBadOnes) {
    Contact(1, 1, 11, kAsOf - 40, 100);
    // Arguments: side as "ar", as-of date as text, limits as a comma list. A row 40 days old lands
    // in 31-60.
    host::Args args{Variant(fx_.Dsn()), Variant("ar"), Variant("2026-12-31"), Variant("30,60")};
    auto result = host::CreateObject("Quenda.Reports")->Call("Aging", args).As<Dictionary>();
    ASSERT_TRUE(result);
    // Totals come back as a dictionary keyed by bucket name, plus "total".
    auto totals = result->Get("totals").As<Dictionary>();
    ASSERT_TRUE(totals);
    EXPECT_EQ(CCur(totals->Get("31-60")).scaled, 100 * 10000);
    EXPECT_EQ(CCur(totals->Get("total")).scaled, 100 * 10000);

    // In order: an unknown side, a missing date, an unparseable date, descending limits, a
    // non-numeric limit, an unknown grouping and an unknown currency option.
    const std::vector<host::Args> bad = {
            {Variant(fx_.Dsn()), Variant("xx"), Variant("2026-12-31")},
            {Variant(fx_.Dsn()), Variant("ar"), Variant()},
            {Variant(fx_.Dsn()), Variant("ar"), Variant("yesterday")},
            {Variant(fx_.Dsn()), Variant("ar"), Variant("2026-12-31"), Variant("60,30")},
            {Variant(fx_.Dsn()), Variant("ar"), Variant("2026-12-31"), Variant("30,x")},
            {Variant(fx_.Dsn()), Variant("ar"), Variant("2026-12-31"), Variant(), Variant("region")},
            {Variant(fx_.Dsn()), Variant("ar"), Variant("2026-12-31"), Variant(), Variant(), Variant("euro")},
    };
    // Each bad call must raise ComError with this method as its source. An accepted call records a
    // failure naming its side argument.
    for (auto call : bad) {
        try {
            host::CreateObject("Quenda.Reports")->Call("Aging", call);
            ADD_FAILURE() << "accepted: " << CStr(call[1]);
        } catch (const ComError& e) {
            EXPECT_EQ(e.Source(), "Quenda.Reports.Aging") << e.Description();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, AgingTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

} // namespace
} // namespace quenda::test

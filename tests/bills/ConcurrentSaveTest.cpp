// Clients saving bills into one database at the same time, each on its own thread and so on its own
// transaction and database session: the save lock makes them take turns, so both succeed and no row is lost,
// and of two clients saving the same number exactly one wins.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quenda {
namespace {

// Parameterised fixture: each test runs once per engine from test::AllEngines(), and gtest builds
// a new fixture, and so a new DbFixture, for every test.
class ConcurrentSaveTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // Item 11 goes into both t_Item (item class 1) and t_Organization, because every bill from
    // Receipt names it as FCustomer.
    void SetUp() override {
        fx_.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 1}, {"FNumber", "C011"}, {"FName", "Acme"}});
        fx_.Insert("t_Organization", {{"FItemID", 11}});
    }

    // Builds a new receipt bill: FBillID 0, customer 11, currency 1 at rate 1, every amount 10.
    // Only FNumber changes from call to call, so two clients given the same number hand in
    // identical bills.
    static DictionaryPtr Receipt(const std::string& number) {
        auto p = NewDictionary();
        p->Let("FBillID", 0);
        p->Let("FRP", 1);
        p->Let("FPre", 0);
        p->Let("FNumber", number);
        p->Let("FDate", "2026-12-10");
        p->Let("FCustomer", 11);
        p->Let("FCurrencyID", 1);
        p->Let("FExchangeRate", 1.0);
        p->Let("FAmount", 10);
        p->Let("FAmountFor", 10);
        p->Let("FSettleAmount", 10);
        p->Let("FSettleAmountFor", 10);
        p->Let("FReceiveAmount", 10);
        p->Let("FReceiveAmountFor", 10);
        p->Let("FReceiveCyID", 1);
        p->Let("FSettleCyID", 1);
        return p;
    }

    // One client: saves the bills of the given numbers one by one and counts its failures by error number.
    static void
    Client(const std::string& dsn, const std::vector<std::string>& numbers, std::map<int32_t, int>& errors) {
        for (const auto& number : numbers) {
            try {
                // Each save creates its own Quenda.NewBillUpdate object and calls SaveReceiveBill
                // with three arguments: the DSN, the bill and an empty vector.
                host::Args args{Variant(dsn), Variant(Receipt(number)), Variant(NewVector())};
                host::CreateObject("Quenda.NewBillUpdate")->Call("SaveReceiveBill", args);
            } catch (const ComError& e) {
                // Only ComError is caught. Any other exception leaves the thread function, and
                // std::thread then calls std::terminate. Only this client's thread writes to its
                // map, and the test reads the map only after join.
                ++errors[e.Number()];
            }
        }
    }

    // Numbers are counted from 1. For example, Numbers("A-", 3) gives A-1, A-2, A-3, and a count
    // of 0 or less gives an empty list.
    static std::vector<std::string> Numbers(const std::string& prefix, int count) {
        std::vector<std::string> numbers;
        for (int i = 1; i <= count; ++i)
            numbers.push_back(prefix + std::to_string(i));
        return numbers;
    }

    // Each client is given this fixture's Dsn(), so all threads reach the same database, each
    // through its own session.
    test::DbFixture fx_{true, GetParam()};
};

TEST_P(ConcurrentSaveTest, TwoClientsSavingTwoHundredBillsEachLoseNothing) {
    const std::string dsn = fx_.Dsn();
    std::map<int32_t, int> errorsA;
    std::map<int32_t, int> errorsB;
    // std::thread copies dsn and the number list into the thread. std::ref makes the client write
    // into errorsA here rather than into a copy of it.
    std::thread a(Client, dsn, Numbers("A-", 200), std::ref(errorsA));
    std::thread b(Client, dsn, Numbers("B-", 200), std::ref(errorsB));
    // Both joins come before any check, so the maps and tables are read only after both clients
    // have finished.
    a.join();
    b.join();
    EXPECT_TRUE(errorsA.empty());
    EXPECT_TRUE(errorsB.empty());
    // The A- and B- prefixes never collide, so 2 × 200 = 400 rows is expected, and any smaller
    // count is a lost bill. Each receipt also adds one FType 5 contact row and one t_rp_ARBillOfSH
    // row.
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 400);
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FType=5"), 400);
    EXPECT_EQ(fx_.Count("t_rp_ARBillOfSH"), 400);
    // Every contact row belongs to its own bill.
    EXPECT_EQ(fx_.Count("t_RP_Contact c", "FType=5 and exists (select 1 from t_RP_NewReceiveBill b where "
                                          "b.FBillID=c.FBillID and b.FNumber=c.FNumber)"),
              400);
}

TEST_P(ConcurrentSaveTest, OfTwoClientsSavingTheSameNumbersExactlyOneWinsEach) {
    const std::string dsn = fx_.Dsn();
    std::map<int32_t, int> errorsA;
    std::map<int32_t, int> errorsB;
    // Both clients get the same list, S-1 to S-50, so every number is raced.
    std::thread a(Client, dsn, Numbers("S-", 50), std::ref(errorsA));
    std::thread b(Client, dsn, Numbers("S-", 50), std::ref(errorsB));
    a.join();
    b.join();
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 50);
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FType=5"), 50);
    EXPECT_EQ(fx_.Count("t_rp_ARBillOfSH"), 50);
    // Each number is stored once, so together the clients fail exactly 50 times. For example, A
    // may lose 30 and B may lose 20.
    EXPECT_EQ(errorsA[err::kRowExists] + errorsB[err::kRowExists], 50);
    // size() equals count(kRowExists) only when the map is empty or holds just that one key, so
    // any other error number fails the test.
    EXPECT_EQ(errorsA.size(), errorsA.count(err::kRowExists));
    EXPECT_EQ(errorsB.size(), errorsB.count(err::kRowExists));
}

TEST_P(ConcurrentSaveTest, EightClientsSavingAtOnceStoreEveryBillOnceWithItsContactRow) {
    const std::string dsn = fx_.Dsn();
    // The vector is sized before any thread starts, so the references passed with std::ref stay
    // valid.
    std::vector<std::map<int32_t, int>> errors(8);
    std::vector<std::thread> clients;
    // The prefixes C0- to C7- with 25 numbers each give 8 × 25 = 200 distinct bills.
    for (int c = 0; c < 8; ++c)
        clients.emplace_back(Client, dsn, Numbers("C" + std::to_string(c) + "-", 25), std::ref(errors[c]));
    for (auto& client : clients)
        client.join();
    for (const auto& e : errors)
        EXPECT_TRUE(e.empty());
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), 200);
    EXPECT_EQ(fx_.Count("t_RP_Contact c", "FType=5 and exists (select 1 from t_RP_NewReceiveBill b where "
                                          "b.FBillID=c.FBillID and b.FNumber=c.FNumber)"),
              200);
}

// Names each instantiation after its engine, so test names show which database failed.
INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentSaveTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

/*
 * Tests RoundAmount's decimal rounding and its errors, then several ledger lookups run against a
 * database fixture on each engine: currency scale, item class, a contact's account by bill class,
 * new bill numbers and cashier bill ids. RoundAmount's cases need no database. The lookup tests
 * use CallJournal to check which services were called and with which arguments. FailSwitch and
 * FailCreation make a service call or the creation of its object fail for one scope. The
 * StatementLog counter shows whether any statement ran.
 */
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "db/StatementLog.h"
#include "host/Registry.h"
#include "host/Transaction.h"
#include "ledger/Globals.h"
#include "ledger/LedgerTest.h"
#include "suite/StandIn.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quenda {
namespace {

using test::TestDataSource;

// Each case rounds half away from zero on the decimal digits as written, not on the binary value.
// Null and Empty both give 0. Strings with spaces, currency values and integers are accepted.
// Values up to about 9e14 keep their cents.
TEST(RoundAmount, RoundsOnDecimalDigits) {
    struct Case {
        Variant value;
        int scale;
        double expected;
    };

    const Case cases[] = {
            {Variant::Null(), 2, 0},
            {Variant(), 2, 0},
            {Variant(0.0), 2, 0},
            {Variant(2.675), 2, 2.68}, // stored as 2.67499999...: still away from zero
            {Variant(2.665), 2, 2.67},
            {Variant(-2.665), 2, -2.67},
            {Variant(0.125), 2, 0.13},
            {Variant(-0.125), 2, -0.13},
            {Variant(1.005), 2, 1.01},   // naive binary rounding gives 1.00
            {Variant(1.23456), 2, 1.23}, // more decimals: rounded as they are
            {Variant(1.00451), 2, 1.0},
            {Variant(1.0049), 2, 1.0},
            {Variant(9.995), 2, 10.0}, // the carry runs into the whole part
            {Variant(2.5), 0, 3},
            {Variant(3.5), 0, 4},
            {Variant(-2.5), 0, -3},
            {Variant(2.6), 2, 2.6},
            {Variant(0.0125), 3, 0.013},
            {Variant(0.00005), 4, 0.0001}, // written "5E-05"
            {Variant(0.00015), 3, 0.0},
            {Variant(-0.004), 2, 0.0}, // no negative zero
            {Variant("2.675"), 2, 2.68},
            {Variant(" -1.005 "), 2, -1.01},
            {Variant(Currency::FromScaled(26750)), 2, 2.68},
            {Variant(int32_t{1234}), 2, 1234},
            {Variant(123456789012.345), 2, 123456789012.35},
            {Variant(-98765432109.875), 2, -98765432109.88},
            {Variant(99999999999999.5), 0, 100000000000000.0},
            {Variant(922337203685477.0), 2, 922337203685477.0},
            {Variant(1.23456789), 6, 1.234568},
    };
    // Null is printed as the text "Null" because CStr is not applied to Null itself.
    for (const Case& c : cases) {
        EXPECT_EQ(RoundAmount(c.value, c.scale), c.expected)
                << CStr(c.value.IsNull() ? Variant("Null") : c.value) << " to " << c.scale;
    }
    // EXPECT_EQ treats -0.0 as equal to 0.0, so only signbit can show that rounding -0.004 drops
    // the sign.
    EXPECT_FALSE(std::signbit(RoundAmount(Variant(-0.004), 2)));
}

TEST(RoundAmount, RefusesWhatIsNoAmount) {
    struct Case {
        Variant value;
        int scale;
        int32_t error;
    };

    // 922337203685477 is accepted at scale 2 in the case above, while 922337203685479 overflows
    // even at scale 0. A negative scale is an invalid call, and a non-numeric string is a type
    // mismatch.
    const Case cases[] = {
            {Variant(1e15), 2, err::kOverflow}, // beyond the money range: an error, never a silent 0
            {Variant(-1e15), 2, err::kOverflow},     {Variant(922337203685479.0), 0, err::kOverflow},
            {Variant("abc"), 2, err::kTypeMismatch}, {Variant(1.5), -1, err::kInvalidCall},
    };
    // ADD_FAILURE only runs when RoundAmount returns instead of throwing. A ComError with the
    // wrong number fails through the EXPECT_EQ in the catch.
    for (const Case& c : cases) {
        try {
            RoundAmount(c.value, c.scale);
            ADD_FAILURE() << CStr(c.value);
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), c.error) << CStr(c.value);
        }
    }
}

class LookupsTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // The journal is global, so clearing it keeps the call counts of one test apart from the next.
    void SetUp() override { suite::CallJournal::Clear(); }

    // The counter is process-wide, so tests compare a before and after value rather than an
    // absolute count.
    uint64_t Statements() const { return db::StatementLog::Instance().Statements(); }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(LookupsTest, CurrencyScale) {
    fx_.Insert("t_Currency", {{"FCurrencyID", 4}, {"FNumber", "KWD"}, {"FName", "Dinar"}, {"FScale", 3}});
    fx_.Insert("t_Currency", {{"FCurrencyID", 5}, {"FNumber", "XXX"}, {"FName", "None"}, {"FScale", nullptr}});
    TestDataSource ds(fx_.Dsn());

    struct Case {
        int id;
        int scale;
    };

    // Ids 4 and 5 are inserted above. The null scale of id 5 and the unknown id 9 both fall back
    // to 2.
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{3, 0}, Case{4, 3}, Case{5, 2}, Case{9, 2}})
        EXPECT_EQ(GetCurrencyScale(ds, c.id), c.scale) << c.id;
}

TEST_P(LookupsTest, ItemClass) {
    fx_.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 8}, {"FNumber", "S01"}, {"FName", "Supplier"}});
    TestDataSource ds(fx_.Dsn());
    auto connection = ds.Get().Connection();
    EXPECT_EQ(GetItemClassID(connection, 11), 8);
    EXPECT_EQ(GetItemClassID(connection, 12), 0);
    // A null connection is only safe here because id 0 returns before any statement is run.
    EXPECT_EQ(GetItemClassID(nullptr, 0), 0); // id 0 is answered without a statement
}

TEST_P(LookupsTest, ContactAccountByBillClassAndContactKind) {
    fx_.Insert("t_Organization", {{"FItemID", 11},
                                  {"FARAccountID", 1122},
                                  {"FPreAcctID", 2203},
                                  {"FAPAccountID", 2202},
                                  {"FPreAPAcctID", 1124}});
    fx_.Insert("t_Organization", {{"FItemID", 12}, {"FARAccountID", nullptr}});
    fx_.Insert("t_Supplier", {{"FItemID", 21},
                              {"FARAccountID", 1131},
                              {"FPreARAcctID", 1123},
                              {"FPreAcctID", 1151},
                              {"FAPAccountID", 2202}});
    TestDataSource ds(fx_.Dsn());

    struct Case {
        int classTypeId, itemClassId, itemId;
        int account;
    };

    // Class 1 reads t_Organization and class 8 reads t_Supplier, so supplier id 11 under class 8
    // finds nothing. A null account, an unknown item, item id 0 and bill class 1000021 all give 0.
    const Case cases[] = {
            {1000005, 1, 11, 1122}, {1000014, 1, 11, 2203}, {1000015, 1, 11, 1122}, {1000016, 1, 11, 2202},
            {1000017, 1, 11, 2202}, {1000018, 1, 11, 1124}, {1000005, 8, 21, 1131}, {1000014, 8, 21, 1123},
            {1000018, 8, 21, 1151}, {1000016, 8, 21, 2202}, {1000021, 1, 11, 0},    {1000005, 1, 12, 0},
            {1000005, 1, 99, 0},    {1000005, 8, 11, 0},    {1000005, 1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetContactAccountID(ds, c.classTypeId, c.itemClassId, c.itemId), c.account)
                << c.classTypeId << " " << c.itemClassId << " " << c.itemId;
    }
    const uint64_t before = Statements();
    // The statement counter must stay the same, which proves that item class 2 is rejected before
    // any query.
    EXPECT_EQ(GetContactAccountID(ds, 1000005, 2, 11), 0); // a department has no account: nothing is read
    EXPECT_EQ(Statements(), before);
}

TEST_P(LookupsTest, NewBillNumbersAreNewOnEveryCallAndEmptyOnFailure) {
    const std::string dsn = fx_.Dsn();
    // Each bill class has its own counter and prefix. Consecutive calls give consecutive numbers.
    EXPECT_EQ(GetNewBillNo(dsn, "1000021"), "QTYS000001");
    EXPECT_EQ(GetNewBillNo(dsn, "1000021"), "QTYS000002");
    EXPECT_EQ(GetNewBillNo(dsn, "1000022"), "QTYF000001");
    auto calls = suite::CallJournal::Calls("ClassMeta.ClassInfo", "GetBillNo");
    ASSERT_EQ(calls.size(), 3u);
    // GetBillNo receives the connection string, the class as text, an empty string and the flags
    // false and true.
    EXPECT_EQ(calls[0].args,
              (host::Args{Variant(dsn), Variant("1000021"), Variant(""), Variant(false), Variant(true)}));
    {
        // A failing GetBillNo call, a failing object creation and a database that cannot be opened
        // each give an empty number rather than an error.
        suite::FailSwitch fail("ClassMeta.ClassInfo", "GetBillNo");
        EXPECT_EQ(GetNewBillNo(dsn, "1000021"), "");
    }
    {
        host::Registry::FailCreation fail("ClassMeta.ClassInfo");
        EXPECT_EQ(GetNewBillNo(dsn, "1000021"), "");
    }
    EXPECT_EQ(GetNewBillNo("ConnectString={Provider=SQLite;Data Source=/nonexistent.db}", "1000021"), "");
    // The counter runs in the caller's transaction: a rolled-back save gives its number back.
    {
        // The scope ends without a commit, so number 3 is taken and then returned, and the next
        // call gets 3 again.
        host::TransactionScope scope;
        EXPECT_EQ(GetNewBillNo(dsn, "1000021"), "QTYS000003");
    }
    EXPECT_EQ(GetNewBillNo(dsn, "1000021"), "QTYS000003");
}

TEST_P(LookupsTest, CashierBillIdByTheNotesOldOrCurrentTypeAndNumber) {
    const std::string dsn = fx_.Dsn();
    const int id =
            static_cast<int>(fx_.InsertReturningId("cn_Bill", {{"FArAp", 1}, {"FBillTypeID", 41}, {"FNumber", "N1"}}));
    auto bag = [](std::initializer_list<std::pair<const char*, Variant>> entries) {
        auto d = NewDictionary();
        for (const auto& [k, v] : entries)
            d->Let(k, v);
        return d;
    };
    // The first call sends 1 and the second sends 2 as the second argument, following the bool.
    // The second call asks for the old number N0 instead of N2, as calls[1] shows. A bill type
    // given as the text "3" still finds the note.
    EXPECT_EQ(GetCashierBillID(dsn, true, *bag({{"FBillType", 1}, {"FBillNo", "N1"}, {"FOldBillType", 3}})), id);
    EXPECT_EQ(GetCashierBillID(dsn, false, *bag({{"FBillType", 2}, {"FBillNo", "N2"}, {"FOldBillNo", "N0"}})), 0);
    EXPECT_EQ(GetCashierBillID(dsn, true, *bag({{"FBillType", "3"}, {"FBillNo", "N1"}})), id);
    auto calls = suite::CallJournal::Calls("CashNotes.BillInfo", "GetIDByNumber");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].args, (host::Args{Variant(dsn), Variant(1), Variant(41), Variant("N1")}));
    EXPECT_EQ(calls[1].args, (host::Args{Variant(dsn), Variant(2), Variant(40), Variant("N0")}));
    // A bag that names no note asks nothing.
    EXPECT_EQ(GetCashierBillID(dsn, true, *bag({{"FBillType", 3}})), 0);
    EXPECT_EQ(GetCashierBillID(dsn, true, *bag({{"FBillNo", "N1"}})), 0);
    EXPECT_EQ(suite::CallJournal::Calls("CashNotes.BillInfo").size(), 3u);
    // The register's failures reach the caller.
    suite::FailSwitch fail("CashNotes.BillInfo");
    EXPECT_THROW(GetCashierBillID(dsn, true, *bag({{"FBillType", 1}, {"FBillNo", "N1"}})), ComError);
}

// Each instance is named after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, LookupsTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

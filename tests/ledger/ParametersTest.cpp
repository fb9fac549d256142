/*
 * Checks the ledger's parameter readers against a small set of profile rows on every engine.
 * GetSystemProfile and GetARPProfileValue choose a table by category or connection and fall back
 * to a default. GetSystemParameter maps a name through kSystemParameters and SideKey.
 * ProfileNumber and ProfileIsOn turn stored text into numbers and switches, and the subsystem
 * predicates read SubID from the data source's properties. Each test builds a TestDataSource from
 * the fixture's properties, so the reads go through the same path a public class takes.
 */
#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "ledger/Globals.h"
#include "ledger/LedgerTest.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

using test::TestDataSource;

// Only the parameter rows each case needs: the module's rows stored under "arp" and "Arp", and a suite row
// under "arp" that the module's category must not reach.
class ParametersTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        // The three module rows carry the category in three letter cases, so the cases below show
        // that an upper-case ARP request matches whatever case is stored.
        fx_.Insert("t_RP_SystemProfile", {{"FCategory", "arp"}, {"FKey", "FDelMyDoc"}, {"FValue", "0"}});
        fx_.Insert("t_RP_SystemProfile", {{"FCategory", "Arp"}, {"FKey", "FARCurYear"}, {"FValue", "2024"}});
        // A stored NULL value, later read with a default to show that the default does not replace
        // it.
        fx_.Insert("t_RP_SystemProfile", {{"FCategory", "ARP"}, {"FKey", "FNullValue"}, {"FValue", nullptr}});
        // Same category spelling, but in the suite's table: only the lower-case category reaches
        // it, as the X case shows.
        fx_.Insert("t_SystemProfile", {{"FCategory", "arp"}, {"FKey", "X"}, {"FValue", "9"}});
        fx_.Insert("t_SystemProfile", {{"FCategory", "IC"}, {"FKey", "CurrentYear"}, {"FValue", "2025"}});
    }

    // Built with false; every row the cases read is inserted in SetUp or in the test itself.
    test::DbFixture fx_{false, GetParam()};
};

TEST_P(ParametersTest, GetSystemProfileByCategoryAndDefault) {
    TestDataSource ds(fx_.Dsn());

    struct Case {
        const char* key;
        const char* category;
        Variant defaultValue;
        const char* expected;
    };

    // An absent row with an empty default reads as "0", while a given default is returned as it
    // is.
    const Case cases[] = {
            {"FDelMyDoc", "ARP", Variant(), "0"},        // stored under "arp"
            {"FARCurYear", "ARP", Variant(), "2024"},    // stored under "Arp"
            {"Missing", "ARP", Variant(), "0"},          // absent, no default
            {"Missing", "ARP", Variant("1"), "1"},       // absent, default given
            {"X", "arp", Variant(), "9"},                // lower-case category: the suite's table
            {"FARCurYear", "arp", Variant(), "0"},       // ... which does not hold the module's rows
            {"FDelMyDoc", "IC", Variant("7"), "7"},      // another category never reads the module's table
            {"CurrentYear", "IC", Variant("1"), "2025"}, // a stored row wins over the default
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetSystemProfile(ds, c.key, c.category, c.defaultValue), Variant(c.expected))
                << c.key << " / " << c.category;
    }
    // A stored NULL comes back as NULL even though a default is given, so the default applies only
    // to a missing row.
    EXPECT_TRUE(GetSystemProfile(ds, "FNullValue", "ARP", Variant("1")).IsNull());
}

TEST_P(ParametersTest, GetARPProfileValueOnTheCallersConnection) {
    TestDataSource ds(fx_.Dsn());
    // Reads on the connection the data source hands out, not through the data source itself.
    auto connection = ds.Get().Connection();
    EXPECT_EQ(GetARPProfileValue(connection, "FARCurYear", ""), Variant("2024"));
    EXPECT_EQ(GetARPProfileValue(connection, "Missing", ""), Variant("0"));
    EXPECT_EQ(GetARPProfileValue(connection, "Missing", "1"), Variant("1"));
    // A quote in a key stays inside the text it is compared with.
    EXPECT_EQ(GetARPProfileValue(connection, "X' or FKey<>'", "5"), Variant("5"));
    // With no connection there is nothing to read from, and the result is empty: neither the
    // default nor "0".
    EXPECT_TRUE(GetARPProfileValue(nullptr, "FARCurYear", "1").IsEmpty());
}

TEST_P(ParametersTest, IsInitFinishedReadsTheSidesFlag) {
    TestDataSource ds(fx_.Dsn());
    EXPECT_FALSE(IsInitFinished(ds, true)); // no row: default "0"
    // Sets the receivable side's finished flag in category ARP.
    fx_.Insert("t_RP_SystemProfile", {{"FCategory", "ARP"}, {"FKey", "FFinishInitAR"}, {"FValue", "1"}});
    EXPECT_TRUE(IsInitFinished(ds, true));
    // The payable side reads its own key, which is never inserted, so the receivable flag does not
    // carry over to it.
    EXPECT_FALSE(IsInitFinished(ds, false));
}

TEST_P(ParametersTest, TheParameterTableChoosesNameCategoryAndDefault) {
    TestDataSource ds(fx_.Dsn());
    // SideKey swaps the FAR/FAP prefix toward the requested side (true for receivable) and leaves
    // a key without a side unchanged.
    EXPECT_EQ(SideKey("FARCurYear", false), "FAPCurYear");
    EXPECT_EQ(SideKey("FAPCurYear", true), "FARCurYear");
    EXPECT_EQ(SideKey("FDelMyDoc", false), "FDelMyDoc");
    // On the receivable side the key stays FARCurYear and is read from the module's rows.
    EXPECT_EQ(GetSystemParameter(ds, "FARCurYear", true), Variant("2024"));
    EXPECT_EQ(GetSystemParameter(ds, "FARCurYear", false), Variant("0")); // FAPCurYear absent, default "0"
    EXPECT_EQ(GetSystemParameter(ds, "FARSyncCn", true), Variant("1"));   // absent, default "1"
    EXPECT_EQ(GetSystemParameter(ds, "CurrentYear"), Variant("2025"));    // category IC
    fx_.Insert("t_SystemProfile", {{"FCategory", "IC"}, {"FKey", "CreditEnable"}, {"FValue", "1"}});
    EXPECT_EQ(GetSystemParameter(ds, "CreditEnable"), Variant("1")); // any category
    // A name missing from kSystemParameters is refused with kInvalidCall rather than read with a
    // default.
    try {
        GetSystemParameter(ds, "FNoSuchKey");
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kInvalidCall);
    }
    // Every side-dependent pair names itself from both ends.
    for (const SystemParameter& p : kSystemParameters) {
        EXPECT_EQ(SideKey(p.apKey, true), p.arKey);
        EXPECT_EQ(SideKey(p.arKey, false), p.apKey);
    }
}

// ProfileNumber takes the leading digits after spaces and drops trailing text (" 12abc" is 12). It
// gives 0 for text without digits, for "True" and for Null. ProfileIsOn is true for a nonzero
// number and for "True", and a boolean true reads as the number -1.
TEST(ProfileValues, ReadAsNumbersAndSwitches) {
    struct Case {
        Variant value;
        double number;
        bool on;
    };

    const Case cases[] = {
            {Variant("1"), 1, true},       {Variant("0"), 0, false},       {Variant("2024"), 2024, true},
            {Variant(" 12abc"), 12, true}, {Variant(""), 0, false},        {Variant("abc"), 0, false},
            {Variant("True"), 0, true},    {Variant("false"), 0, false},   {Variant::Null(), 0, false},
            {Variant(), 0, false},         {Variant(int32_t{3}), 3, true}, {Variant(true), -1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileNumber(c.value), c.number);
        EXPECT_EQ(ProfileIsOn(c.value), c.on);
    }
}

TEST(SubsystemPredicates, FromSubIdInAnyLetterCase) {
    // Not parameterized: one fixture serves every case, and only the SubID passed to Dsn changes.
    test::DbFixture fx(false);

    struct Case {
        const char* subId;
        bool receivable, rp, extended;
    };

    // Letter case does not matter. Receivable holds for ear, AR and xs; RP for ear, EAP, AR, ap,
    // SUPER and It; extended for ear and EAP only. gl and an empty SubID satisfy none.
    const Case cases[] = {
            {"ear", true, true, true},  {"EAP", false, true, true},  {"AR", true, true, false},
            {"ap", false, true, false}, {"xs", true, false, false},  {"SUPER", false, true, false},
            {"It", false, true, false}, {"gl", false, false, false}, {"", false, false, false},
    };
    for (const Case& c : cases) {
        TestDataSource ds(fx.Dsn(1, "chs", c.subId));
        EXPECT_EQ(IsReceivableSide(ds), c.receivable) << c.subId;
        EXPECT_EQ(IsRPSubSystem(ds), c.rp) << c.subId;
        EXPECT_EQ(IsExtendedSubSystem(ds), c.extended) << c.subId;
        // UsesItemTables is true for each SubID in the table, the empty one included.
        EXPECT_TRUE(UsesItemTables(ds));
    }
    // Properties with the SubID item cut out, so reading it has to fail.
    TestDataSource missing(test::WithoutSubId(fx.Dsn()));
    // The casts give the three names one function-pointer type, so the braced list can be deduced.
    for (auto predicate : {static_cast<bool (*)(const CDataSource&)>(&IsReceivableSide),
                           static_cast<bool (*)(const CDataSource&)>(&IsRPSubSystem),
                           static_cast<bool (*)(const CDataSource&)>(&IsExtendedSubSystem)}) {
        try {
            predicate(missing);
            FAIL();
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), err::kInvalidCall);
            // The error's source is the property parser itself, not the predicate that asked for
            // SubID.
            EXPECT_EQ(e.Source(), "CParse.GetProperty");
        }
    }
}

// Runs every ParametersTest once per engine from AllEngines, naming each instance after its
// engine.
INSTANTIATE_TEST_SUITE_P(Engines, ParametersTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

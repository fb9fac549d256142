#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "host/Transaction.h"
#include "ledger/SysEnums.h"
#include "suite/StandIn.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace quenda {
namespace {

class StandInsTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // Without this, journal entries from earlier tests would break the exact call count checked in
    // the calendar test.
    void SetUp() override { suite::CallJournal::Clear(); }

    Variant Call(const char* component, const char* member, host::Args args) {
        return host::CreateObject(component)->Call(member, args);
    }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(StandInsTest, SecurityGrantsByUserGroupObjectAndMask) {
    fx_.Insert("t_User", {{"FUserID", 5}, {"FName", "restricted"}, {"FDataVokeType", 0}, {"FPrimaryGroup", 7}});
    fx_.Insert("t_Group", {{"FGroupID", 7}, {"FUserID", 5}});
    // Group 7 holds mask 0x20000 on receipt object 4 only; user 5 holds its own grant on type 111
    // for object 0.
    fx_.Insert("zs_UserRight", {{"FUserID", 7}, {"FObjectType", 101}, {"FObjectID", 4}, {"FRightMask", 0x20000}});
    fx_.Insert("zs_UserRight",
               {{"FUserID", 5}, {"FObjectType", 111}, {"FObjectID", 0}, {"FRightMask", 0x200000 | 0x10000}});
    // In the administrators group, but unknown to the users table: no rights at all.
    fx_.Insert("t_Group", {{"FGroupID", 1000}, {"FUserID", 98}});

    struct Case {
        int user, type, object, mask;
        bool granted;
    };

    const Case cases[] = {
            {1, 101, 4, 0x800000, true}, // the administrator holds every right
            {1, 110, 9, 0x7FFFFFFF, true},
            {2, 101, 4, 0x200000, true},  // the clerk views receipts
            {2, 101, 4, 0x800000, false}, // but does not audit them
            {5, 101, 4, 0x20000, true},   // through group 7, on object 4 only
            {5, 101, 2, 0x20000, false},
            {5, 111, 9, 0x200000 | 0x10000, true},  // object 0 grants every object of the type
            {5, 111, 9, 0x200000 | 0x20000, false}, // every bit of the mask is needed
            {99, 101, 4, 0x200000, false},          // an unknown user
            {98, 101, 4, 0x200000, false},
    };
    for (const Case& c : cases) {
        // The sixth argument becomes the `Source` of the denial error, which the catch below
        // checks.
        host::Args args{Variant(fx_.Dsn(c.user)), Variant(c.type), Variant(c.object),
                        Variant(c.mask),          Variant(true),   Variant("Quenda.Test.Check")};
        if (c.granted) {
            EXPECT_NO_THROW(Call("SuiteCore.SecurityInfo", "AccessCheck", args)) << c.user << " " << c.mask;
            continue;
        }
        // A denial must raise `kAccessDenied` from the given source, and a call that returns
        // normally counts as a failure.
        try {
            Call("SuiteCore.SecurityInfo", "AccessCheck", args);
            ADD_FAILURE() << c.user << " " << c.mask;
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), kAccessDenied);
            EXPECT_EQ(e.Source(), "Quenda.Test.Check");
        }
    }
    EXPECT_EQ(Call("SuiteCore.SecurityInfo", "GetCurrentUserID", {Variant(fx_.Dsn(5))}), Variant(5));
    EXPECT_EQ(Call("SuiteCore.SecurityInfo", "IsAdministrator", {Variant(fx_.Dsn(1))}), Variant(true));
    // User 98 belongs to group 1000 but has no row in `t_User`, so the check answers false.
    EXPECT_EQ(Call("SuiteCore.SecurityInfo", "IsAdministrator", {Variant(fx_.Dsn(98))}), Variant(false));
}

TEST_P(StandInsTest, CalendarAnswersByDayAndRefusesDatesOutsideIt) {
    struct Case {
        Variant date;
        int year, period;
    };

    // Both a date string with a time of day and a `Date` value resolve to their calendar period;
    // 2027 shows that the calendar reaches that far ahead.
    const Case cases[] = {{Variant("2024-03-01"), 2024, 3},
                          {Variant("2024-03-31 23:59:59"), 2024, 3},
                          {Variant(MakeDate(2025, 12, 31, 12)), 2025, 12},
                          {Variant("2027-01-01"), 2027, 1}};
    for (const Case& c : cases) {
        host::Args args{Variant(fx_.Dsn()), c.date, Variant()};
        // The year comes back as the result, and the period is written into the third argument in
        // place.
        EXPECT_EQ(host::CreateObject("FiscalPeriods.PeriodDate")->Call("GetPeriod", args), Variant(c.year));
        EXPECT_EQ(args[2], Variant(c.period));
    }
    // The journal keeps the arguments as they came in, before the output was written.
    auto calls = suite::CallJournal::Calls("fiscalperiods.perioddate", "GetPeriod");
    // Four entries, one for each case above; the component is keyed in lower case.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].args[2].IsEmpty());

    // 2023-12-31 falls before the calendar and raises.
    EXPECT_THROW(Call("FiscalPeriods.PeriodDate", "GetPeriod", {Variant(fx_.Dsn()), Variant("2023-12-31")}), ComError);
    host::Args range{Variant(fx_.Dsn()), Variant(2), Variant(2024), Variant(), Variant()};
    // Period 2 of 2024 ends on the 29th because 2024 is a leap year.
    host::CreateObject("FiscalPeriods.PeriodDate")->Call("GetPeriodStartEnd", range);
    EXPECT_EQ(FormatDateOnly(CDate(range[3])), "2024-02-01");
    EXPECT_EQ(FormatDateOnly(CDate(range[4])), "2024-02-29");
}

// Inside a transaction the checks read on its session and see its own uncommitted grants and withdrawals,
// however often the same check was answered before.
TEST_P(StandInsTest, SecurityInsideATransactionSeesItsOwnWrites) {
    // User 5 starts in group 7, and no group right exists yet.
    fx_.Insert("t_User", {{"FUserID", 5}, {"FName", "restricted"}, {"FDataVokeType", 0}, {"FPrimaryGroup", 7}});
    fx_.Insert("t_Group", {{"FGroupID", 7}, {"FUserID", 5}});
    const std::string dsn = fx_.Dsn(5);
    // Reports whether `AccessCheck` passes on an instance created in `scope`; a refusal must be
    // `kAccessDenied`.
    auto granted = [&](host::TransactionScope& scope) {
        host::Args args{Variant(dsn), Variant(101), Variant(4), Variant(0x20000), Variant(true), Variant("T")};
        try {
            scope.CreateInstance("SuiteCore.SecurityInfo")->Call("AccessCheck", args);
            return true;
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), kAccessDenied);
            return false;
        }
    };
    {
        host::TransactionScope scope;
        // This connection is opened while the scope is active, and its writes are undone when the
        // scope ends without `Complete`.
        db::Connection cn;
        cn.Open(suite::ParseProps(Variant(dsn)).ConStr());
        EXPECT_FALSE(granted(scope));
        // Asking twice shows that a repeated check is read again and not answered from the earlier
        // result.
        EXPECT_FALSE(granted(scope));
        // 131072 is 0x20000, the mask being checked, granted to group 7.
        cn.Execute("insert into zs_UserRight(FUserID,FObjectType,FObjectID,FRightMask) values (7,101,4,131072)");
        EXPECT_TRUE(granted(scope));
        EXPECT_TRUE(granted(scope));
        // Removing the membership withdraws the group's right, even though the right row remains.
        cn.Execute("delete from t_Group where FUserID=5");
        EXPECT_FALSE(granted(scope));
        cn.Execute("insert into t_Group(FGroupID,FUserID) values (7,5)");
        EXPECT_TRUE(granted(scope));
        // With the user row gone, the check is refused even though the membership was restored.
        cn.Execute("delete from t_User where FUserID=5");
        EXPECT_FALSE(granted(scope));
    } // rolled back
    host::TransactionScope scope;
    // A fresh scope sees none of the rolled-back grants.
    EXPECT_FALSE(granted(scope));
}

TEST_P(StandInsTest, NumbersAreNewOnEveryCall) {
    const Variant dsn(fx_.Dsn());
    // Each call advances the counter for class type 1000005, so the second call gets SKD000002.
    EXPECT_EQ(Call("ClassMeta.ClassInfo", "GetBillNo", {dsn, Variant("1000005"), Variant(""), false, true}),
              Variant("SKD000001"));
    EXPECT_EQ(Call("ClassMeta.ClassInfo", "GetBillNo", {dsn, Variant("1000005")}), Variant("SKD000002"));
    // Type 1000099 has its own counter and gives a number with no prefix.
    EXPECT_EQ(Call("ClassMeta.ClassInfo", "GetBillNo", {dsn, Variant("1000099")}), Variant("000001"));
    // `BillNumber` counts apart from `GetBillNo`: type 24 starts again at SKD000001 even after two
    // `GetBillNo` numbers.
    EXPECT_EQ(Call("RecvSetup.SystemProfile", "BillNumber", {dsn, Variant(24)}), Variant("SKD000001"));
    EXPECT_EQ(Call("RecvSetup.SystemProfile", "BillNumber", {dsn, Variant(46)}), Variant("YFK000001"));
    EXPECT_EQ(Call("RecvSetup.SystemProfile", "BillNumber", {dsn, Variant(24)}), Variant("SKD000002"));
}

TEST_P(StandInsTest, NumbersStayDistinctAcrossThreads) {
    const std::string dsn = fx_.Dsn();
    std::vector<std::string> numbers[2];
    auto take = [&](std::vector<std::string>& out) {
        // Each thread takes 15 numbers, 30 in all.
        for (int i = 0; i < 15; ++i) {
            host::Args args{Variant(dsn), Variant("1000021")};
            out.push_back(CStr(host::CreateObject("ClassMeta.ClassInfo")->Call("GetBillNo", args)));
        }
    };
    std::thread a(take, std::ref(numbers[0]));
    std::thread b(take, std::ref(numbers[1]));
    a.join();
    b.join();
    std::set<std::string> all(numbers[0].begin(), numbers[0].end());
    all.insert(numbers[1].begin(), numbers[1].end());
    // Thirty distinct values mean neither thread received a number the other also got.
    EXPECT_EQ(all.size(), 30u);
}

TEST_P(StandInsTest, ClassStampsAndSettingsList) {
    fx_.Insert("zs_ClassStamp", {{"FClassTypeID", 1000021}, {"FTimeStamp", "2024-05-01 10:00:00"}});
    const Variant dsn(fx_.Dsn());
    // The class type id can be passed as a number or as text; a type with no stamp row answers an
    // empty string.
    EXPECT_EQ(Call("ClassMeta.ClassInfo", "GetClassTypeTimeStamp", {dsn, Variant(1000021)}),
              Variant("2024-05-01 10:00:00"));
    EXPECT_EQ(Call("ClassMeta.ClassInfo", "GetClassTypeTimeStamp", {dsn, Variant("1000022")}), Variant(""));

    fx_.Insert("t_RP_SystemProfile", {{"FCategory", "arp"}, {"FKey", "FItemClassAR1001"}, {"FValue", "1"}});
    // The second row's `FKey` fails the `like` filter below, so only the AR key is listed.
    fx_.Insert("t_RP_SystemProfile", {{"FCategory", "ARP"}, {"FKey", "FItemClassAP1002"}, {"FValue", "1"}});
    auto list = Call("RecvSetup.SystemProfile", "GetList", {dsn, Variant(" FKey like 'FItemClassAR%' ")})
                        .As<db::Recordset>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->RecordCount(), 1);
    EXPECT_EQ(list->Value("FKey"), Variant("FItemClassAR1001"));
    auto all = Call("RecvSetup.SystemProfile", "GetList", {dsn}).As<db::Recordset>();
    // The unfiltered list holds more than the two rows inserted here.
    EXPECT_GT(all->RecordCount(), 2);
}

TEST_P(StandInsTest, TextDateAndCashierLookups) {
    auto builder = host::CreateObject("TextKit.StringBuilder");
    // The null piece adds nothing and the number 2 is appended as its text.
    for (Variant piece : {Variant("select 1"), Variant::Null(), Variant(" union select "), Variant(2)})
        builder->Call("Append", host::Args{piece});
    EXPECT_EQ(builder->Call("StringValue", host::Args{}), Variant("select 1 union select 2"));

    // The time of day is dropped and only the date is kept.
    EXPECT_EQ(Call("Locale.DateTimeFormatInfo", "Z8DateFormat", {Variant("2024-03-05 10:30:00")}),
              Variant("2024-03-05"));

    const int id =
            static_cast<int>(fx_.InsertReturningId("cn_Bill", {{"FArAp", 2}, {"FBillTypeID", 40}, {"FNumber", "P-7"}}));
    const Variant dsn(fx_.Dsn());
    EXPECT_EQ(Call("CashNotes.BillInfo", "GetIDByNumber", {dsn, Variant(2), Variant(40), Variant("P-7")}), Variant(id));
    // The same bill number on the other `FArAp` side is not found and answers 0.
    EXPECT_EQ(Call("CashNotes.BillInfo", "GetIDByNumber", {dsn, Variant(1), Variant(40), Variant("P-7")}), Variant(0));
    // A number carrying quotes and an always-true clause finds no bill, so the text is matched
    // only as a value.
    EXPECT_EQ(Call("CashNotes.BillInfo", "GetIDByNumber", {dsn, Variant(2), Variant(40), Variant("P-7' or '1'='1")}),
              Variant(0));
}

TEST_P(StandInsTest, FailSwitchRaisesOrAnswersForItsLifeOnly) {
    const Variant dsn(fx_.Dsn());
    {
        // The switch affects only `IsAdministrator`, and only while `fail` is alive.
        suite::FailSwitch fail("SuiteCore.SecurityInfo", "IsAdministrator");
        try {
            Call("SuiteCore.SecurityInfo", "IsAdministrator", {dsn});
            FAIL();
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), err::kFail);
            // The source joins the component and member names.
            EXPECT_EQ(e.Source(), "SuiteCore.SecurityInfo.IsAdministrator");
        }
        // Other members answer as usual.
        EXPECT_EQ(Call("SuiteCore.SecurityInfo", "GetCurrentUserID", {dsn}), Variant(1));
    }
    {
        ClearPendingError();
        // An empty member name covers every member; given an answer, the switch returns it and
        // leaves `kFail` pending instead of raising.
        suite::FailSwitch answer("ClassMeta.ClassInfo", "", Variant(""));
        EXPECT_EQ(Call("ClassMeta.ClassInfo", "GetBillNo", {dsn, Variant("1000005")}), Variant(""));
        EXPECT_EQ(PendingError().number, err::kFail);
    }
    EXPECT_EQ(Call("SuiteCore.SecurityInfo", "IsAdministrator", {dsn}), Variant(true));
    // The switched call advanced no counter, so the first real number is still SKD000001.
    EXPECT_EQ(Call("ClassMeta.ClassInfo", "GetBillNo", {dsn, Variant("1000005")}), Variant("SKD000001"));
    try {
        // An unknown member raises `kNoSuchMember`.
        Call("TextKit.StringBuilder", "Prepend", {Variant("x")});
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kNoSuchMember);
    }
}

// Names each instance after its engine so a failure shows which database it ran on.
INSTANTIATE_TEST_SUITE_P(Engines, StandInsTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

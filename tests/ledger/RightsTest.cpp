/*
 * Checks the ledger's rights procedures on every engine. It covers AccessCheck and the security
 * queries for a clerk and the administrator, and the data-right filters that GetItemRightFilter
 * and GetCurrencyRightFilter return as SQL text. SetUp adds a restricted user with a right on one
 * of three customers. Contact adds t_RP_Contact rows, Filter builds a filter as a given user and
 * side, and Rows runs it against those rows. A filter is either a where clause starting with " and
 * " or a join starting with " inner join (", and most tests check that both forms keep the same
 * rows.
 */
#include "core/ComError.h"
#include "core/Convert.h"
#include "db/Connection.h"
#include "host/Transaction.h"
#include "ledger/Globals.h"
#include "ledger/LedgerTest.h"

#include <gtest/gtest.h>

#include <set>

namespace quenda {
namespace {

using test::TestDataSource;

constexpr int kRestricted = 5; // FDataVokeType 3: data rights apply; member of group 7

class RightsTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        // The restricted user belongs to groups 7 and 0, so group rights can be tested for both.
        fx_.Insert("t_User", {{"FUserID", kRestricted},
                              {"FName", "restricted"},
                              {"FDataVokeType", 3},
                              {"FPrimaryGroup", 7},
                              {"FEmpID", 0}});
        fx_.Insert("t_Group", {{"FGroupID", 7}, {"FUserID", kRestricted}});
        fx_.Insert("t_Group", {{"FGroupID", 0}, {"FUserID", kRestricted}});
        // Customers 01, 01.001 and 02; the user may see 01.
        fx_.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 1}, {"FNumber", "01"}, {"FName", "North"}});
        fx_.Insert("t_Item", {{"FItemID", 12}, {"FItemClassID", 1}, {"FNumber", "01.001"}, {"FName", "North 1"}});
        fx_.Insert("t_Item", {{"FItemID", 13}, {"FItemClassID", 1}, {"FNumber", "02"}, {"FName", "South"}});
        // The user's only own right: item 11 under type 1.
        fx_.Insert("t_ItemRight", {{"FItemID", 11}, {"FTypeID", 1}, {"FUserID", kRestricted}});
    }

    // A contact row per (customer, department, employee, currency).
    void Contact(int customer, int department = 0, int employee = 0, int currency = 1) {
        fx_.Insert("t_RP_Contact", {{"FCustomer", customer},
                                    {"FDepartment", department},
                                    {"FEmployee", employee},
                                    {"FCurrencyID", currency},
                                    {"FRP", 1},
                                    {"FType", 5}});
    }

    // Runs a statement over the contact rows with a filter and gives back the chosen column of what it returned.
    std::set<int> Rows(const std::string& column, const std::string& joinPart, const std::string& wherePart) {
        TestDataSource ds(fx_.Dsn());
        auto connection = ds.Get().Connection();
        // The leading "where 1=1" lets a where-form filter that starts with " and " be appended as
        // it is. A join-form filter goes in joinPart, between the table and the where.
        auto rs = connection->Execute("select r." + column + " from t_RP_Contact r " + joinPart + " where 1=1 " +
                                      wherePart);
        std::set<int> values;
        for (; !rs->IsEOF(); rs->MoveNext())
            values.insert(CLng(rs->Value(0)));
        return values;
    }

    // Builds the filter on alias r as the given user and SubID. The defaults are the restricted
    // user on the ar side, not vendor, owner 0.
    std::string Filter(int typeId,
                       bool join,
                       const char* subId = "ar",
                       bool vendor = false,
                       int owner = 0,
                       int user = kRestricted) {
        TestDataSource ds(fx_.Dsn(user, "chs", subId));
        return GetItemRightFilter(ds, typeId, "r", vendor, owner, join);
    }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(RightsTest, AccessCheckRefusesWithTheServicesErrorAndLetsTheAdministratorPass) {
    // User 2 is the clerk and user 1 the administrator.
    TestDataSource clerk(fx_.Dsn(2));
    TestDataSource admin(fx_.Dsn(1));
    // The clerk may view and add receipts, but not audit them.
    EXPECT_NO_THROW(AccessCheck(clerk, objtype::kReceivable, objid::kReceiptBill, right::kView,
                                "Quenda.NewBillInfo.GetRPBill"));
    try {
        // The refusal carries kAccessDenied, the source name the caller passed in, and a
        // description that names the user.
        AccessCheck(clerk, objtype::kReceivable, objid::kReceiptBill, right::kAudit, "Quenda.RPAudit.CheckBill");
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), kAccessDenied);
        EXPECT_EQ(e.Source(), "Quenda.RPAudit.CheckBill");
        EXPECT_NE(e.Description().find("clerk"), std::string::npos);
    }
    EXPECT_NO_THROW(AccessCheck(admin, objtype::kPayable, objid::kNote, right::kAudit, "Quenda.RPAudit.CheckBill"));
    // Within a transaction the service is created inside it and answers alike.
    host::TransactionScope scope;
    // The scope stays open to the end of the test, so both checks below run inside it.
    EXPECT_THROW(AccessCheck(clerk, objtype::kPayableInit, objid::kInvoice, right::kModify, "x"), ComError);
    EXPECT_NO_THROW(AccessCheck(admin, objtype::kPayableInit, objid::kInvoice, right::kModify, "x"));
}

TEST_P(RightsTest, UserAndAdministratorThroughTheSecurityService) {
    EXPECT_EQ(GetCurrentUserID(TestDataSource(fx_.Dsn(kRestricted))), kRestricted);
    EXPECT_TRUE(IsAdministrator(TestDataSource(fx_.Dsn(1))));
    EXPECT_FALSE(IsAdministrator(TestDataSource(fx_.Dsn(2))));
}

TEST_P(RightsTest, DataRightsApplyByTheUsersVokeType) {
    struct Case {
        const char* voke;
        bool free;
    };

    // Among these values the odd ones (1, 3, 5, 7) put the user under data rights, while 0, 2, 4,
    // 8 and NULL leave him free. Both filters are empty exactly when he is free.
    const Case cases[] = {{"0", true},  {"1", false}, {"2", true}, {"3", false},  {"4", true},
                          {"5", false}, {"7", false}, {"8", true}, {"NULL", true}};
    for (const Case& c : cases) {
        // The update names user 5, which is kRestricted.
        fx_.Exec(std::string("update t_User set FDataVokeType=") + c.voke + " where FUserID=5");
        TestDataSource ds(fx_.Dsn(kRestricted));
        EXPECT_EQ(IsDataRightFree(ds), c.free);
        EXPECT_EQ(GetItemRightFilter(ds, itemtype::kCustomer, "r", false, 0, false).empty(), c.free);
        EXPECT_EQ(GetCurrencyRightFilter(ds, "r").empty(), c.free);
    }
    // A user the users table does not know is free of data rights.
    EXPECT_TRUE(IsDataRightFree(TestDataSource(fx_.Dsn(99))));
}

TEST_P(RightsTest, NoFilterForTheAdministratorOtherTypesOrABlankAlias) {
    // The administrator (user 1) gets no filter for any of these types, in either form and on
    // either side.
    for (int type : {1, 2, 3, 8, -1}) {
        for (bool join : {false, true}) {
            for (const char* side : {"ar", "ap"})
                EXPECT_EQ(Filter(type, join, side, false, 0, 1), "") << type;
        }
    }
    // For the restricted user, type 5 in where form and types 0 and 7 in join form give no filter.
    EXPECT_EQ(Filter(5, false), "");
    EXPECT_EQ(Filter(0, true), "");
    EXPECT_EQ(Filter(7, true), "");                  // the join form of an unhandled type has no column to join on
    EXPECT_EQ(Filter(1, false, "ar", false, 2), ""); // nor does an owner choice other than 0 and 1
    TestDataSource ds(fx_.Dsn(kRestricted));
    // An alias of only spaces, like an empty alias, yields no filter.
    EXPECT_EQ(GetItemRightFilter(ds, 1, "  ", false, 0, false), "");
    EXPECT_EQ(GetCurrencyRightFilter(ds, ""), "");
}

TEST_P(RightsTest, HierarchicalRightsReachTheItemsNumberedBelow) {
    Contact(11);
    Contact(12);
    Contact(13);
    // Only 11 is granted, and 01.001 is not reached yet.
    EXPECT_EQ(Rows("FCustomer", "", Filter(1, false)), (std::set<int>{11}));
    EXPECT_EQ(Rows("FCustomer", Filter(1, true), ""), (std::set<int>{11}));
    // A class right with value 4 lets the right on 01 reach 01.001, whose number lies below it; 02
    // stays out.
    fx_.Insert("t_UserItemClassRight", {{"FUserID", kRestricted}, {"FItemClassID", 1}, {"FUserItemClassRight", 4}});
    EXPECT_EQ(Rows("FCustomer", "", Filter(1, false)), (std::set<int>{11, 12}));
    EXPECT_EQ(Rows("FCustomer", Filter(1, true), ""), (std::set<int>{11, 12}));
    // Another flag than bit 4 does not extend the right.
    fx_.Exec("update t_UserItemClassRight set FUserItemClassRight=3");
    EXPECT_EQ(Rows("FCustomer", "", Filter(1, false)), (std::set<int>{11}));
}

TEST_P(RightsTest, GroupRightsCountButGroupZeroDoesNot) {
    Contact(11);
    Contact(12);
    Contact(13);
    // Group 7's right on 13 counts for its member, while group 0's right on 12 does not.
    fx_.Insert("t_ItemRight", {{"FItemID", 13}, {"FTypeID", 1}, {"FUserID", 7}});
    fx_.Insert("t_ItemRight", {{"FItemID", 12}, {"FTypeID", 1}, {"FUserID", 0}});
    // The user's own right and his group's right on one item must not double a joined row.
    fx_.Insert("t_ItemRight", {{"FItemID", 11}, {"FTypeID", 1}, {"FUserID", 7}});
    EXPECT_EQ(Rows("FCustomer", "", Filter(1, false)), (std::set<int>{11, 13}));
    TestDataSource ds(fx_.Dsn());
    // Counting the joined rows shows 11 only once, although both the user and group 7 hold its
    // right: 2 rows, 11 and 13.
    auto rs = ds.Get().Connection()->Execute("select count(*) as n from t_RP_Contact r " + Filter(1, true));
    EXPECT_EQ(CLng(rs->Value("n")), 2);
}

TEST_P(RightsTest, JoinFormKeepsRowsWithoutDepartmentWhateverTheDealTableHolds) {
    fx_.Insert("t_ItemRight", {{"FItemID", 21}, {"FTypeID", 2}, {"FUserID", kRestricted}});
    // Departments 0 and -1 are kept whatever the rights say; 21 is granted and 22 is not.
    Contact(11, 0);
    Contact(11, 21);
    Contact(11, 22);
    Contact(11, -1);
    const std::string join = Filter(2, true);
    EXPECT_NE(join.find(" rt3 on rt3.FItemID=r.FDepartment "), std::string::npos) << join;
    EXPECT_EQ(Rows("FDepartment", join, ""), (std::set<int>{-1, 0, 21}));
    EXPECT_EQ(Rows("FDepartment", "", Filter(2, false)), (std::set<int>{-1, 0, 21}));
    // Emptying t_RPBillDeal does not change what the join form keeps.
    fx_.Exec("delete from t_RPBillDeal");
    EXPECT_EQ(Rows("FDepartment", Filter(2, true), ""), (std::set<int>{-1, 0, 21}));
}

TEST_P(RightsTest, EmployeeRightsLimitTheEmployeeColumn) {
    fx_.Insert("t_ItemRight", {{"FItemID", 31}, {"FTypeID", 3}, {"FUserID", kRestricted}});
    // Employee 0 is kept; 31 is granted and 32 is not.
    Contact(11, 0, 31);
    Contact(11, 0, 32);
    Contact(11, 0, 0);
    const std::string join = Filter(3, true);
    EXPECT_NE(join.find(" rt4 on rt4.FItemID=r.FEmployee "), std::string::npos) << join;
    EXPECT_EQ(Rows("FEmployee", join, ""), (std::set<int>{0, 31}));
    EXPECT_EQ(Rows("FEmployee", "", Filter(3, false)), (std::set<int>{0, 31}));
}

TEST_P(RightsTest, ColumnByVendorFlagSideAndOwnerChoice) {
    struct Case {
        int type;
        bool join;
        const char* subId;
        bool vendor;
        int owner;
        const char* expected;
    };

    // The vendor flag picks FVendor only on the ap side; otherwise the column is FCustomer. Owner
    // choice 1 without that vendor column switches to FShower, or FForeHander when FShower is not
    // positive. Type 3 uses FSalerGroup on ar and xs and FEmployee on ap, and type 2 uses
    // FDepartment. Join aliases follow the type: rt2 for 1, rt9 for 8, rt4 for 3.
    const Case cases[] = {
            {1, false, "ap", true, 0, " and  r.FVendor in("},
            {8, false, "ap", true, 1, " and  r.FVendor in("},
            {1, false, "ar", true, 0, " and  r.FCustomer in("},
            {8, false, "ap", false, 0, " and  r.FCustomer in("},
            {1, false, "ar", false, 1, " and  (case when r.FShower>0 then r.FShower else r.FForeHander end) in("},
            {3, false, "ar", true, 0, " and (r.FSalerGroup in ("},
            {3, false, "ap", true, 0, " and (r.FEmployee in ("},
            {2, false, "ap", true, 0, " and (r.FDepartment in ("},
            {1, true, "ap", true, 0, " rt2 on rt2.FItemID=r.FVendor "},
            {8, true, "ar", false, 0, " rt9 on rt9.FItemID=r.FCustomer "},
            {1, true, "ar", false, 1, " rt2 on rt2.FItemID=r.FShower "},
            {3, true, "xs", true, 0, " rt4 on rt4.FItemID=r.FSalerGroup "},
    };
    for (const Case& c : cases) {
        std::string filter = Filter(c.type, c.join, c.subId, c.vendor, c.owner);
        EXPECT_NE(filter.find(c.expected), std::string::npos) << filter;
        // Every filter starts with its form's prefix, and the next line checks that no ##tAlias##
        // placeholder is left in it.
        EXPECT_EQ(filter.rfind(c.join ? " inner join (" : " and ", 0), 0u) << filter;
        EXPECT_EQ(filter.find("##tAlias##"), std::string::npos);
    }
}

TEST_P(RightsTest, ContactsOfTheSideIncludeTheItemClassesOfTheSettings) {
    // Settings named FItemClassAR or FItemClassAP followed by an id add that item class to the
    // side's contact types.
    fx_.Insert("t_RP_SystemProfile", {{"FCategory", "ARP"}, {"FKey", "FItemClassAR1001"}, {"FValue", "1"}});
    fx_.Insert("t_RP_SystemProfile", {{"FCategory", "ARP"}, {"FKey", "FItemClassAP1002"}, {"FValue", "1"}});
    fx_.Insert("t_ItemRight", {{"FItemID", 14}, {"FTypeID", 1001}, {"FUserID", kRestricted}});
    fx_.Insert("t_ItemRight", {{"FItemID", 15}, {"FTypeID", 1002}, {"FUserID", kRestricted}});
    Contact(11);
    Contact(13);
    Contact(14);
    Contact(15);
    const std::string receivable = Filter(-1, false, "ar");
    // Type -1 on ar covers types 1, 8, 2 and 3 plus 1001 from the setting, so contact 14 joins 11
    // while 15 (class 1002) stays out. The ap side takes 1002 and contact 15 instead.
    EXPECT_NE(receivable.find("FTypeID in(1,8,2,3,1001 ) "), std::string::npos) << receivable;
    EXPECT_EQ(Rows("FCustomer", "", receivable), (std::set<int>{11, 14}));
    EXPECT_EQ(Rows("FCustomer", Filter(-1, true, "ap"), ""), (std::set<int>{11, 15}));
    EXPECT_NE(Filter(-1, true, "ap").find(" rt0 on rt0.FItemID=r.FCustomer "), std::string::npos);
    // A setting whose key names no item class cannot reach a statement.
    fx_.Insert("t_RP_SystemProfile", {{"FCategory", "ARP"}, {"FKey", "FItemClassAR1) or (1=1"}, {"FValue", "1"}});
    // Building the filter throws ComError instead.
    EXPECT_THROW(Filter(-1, false, "ar"), ComError);
}

TEST_P(RightsTest, CurrencyFilterShowsTheBaseCurrencyAndThePrimaryGroupsCurrencies) {
    // Group 7, the user's primary group, holds a type 120 right on currency 3.
    fx_.Insert("t_ItemRight", {{"FItemID", 3}, {"FTypeID", 120}, {"FUserID", 7}});
    Contact(11, 0, 0, 1);
    Contact(11, 0, 0, 2);
    Contact(11, 0, 0, 3);
    TestDataSource ds(fx_.Dsn(kRestricted));
    const std::string filter = GetCurrencyRightFilter(ds, "r");
    EXPECT_EQ(filter.rfind(" AND r.FCurrencyID in(", 0), 0u) << filter;
    // Currency 1 is shown without any right, 3 through the group, and 2 not at all.
    EXPECT_EQ(Rows("FCurrencyID", "", filter), (std::set<int>{1, 3}));
    // With no primary group, only currency 1 remains.
    fx_.Exec("update t_User set FPrimaryGroup=NULL where FUserID=5");
    EXPECT_EQ(Rows("FCurrencyID", "", GetCurrencyRightFilter(ds, "r")), (std::set<int>{1}));
    // The administrator gets no currency filter.
    EXPECT_EQ(GetCurrencyRightFilter(TestDataSource(fx_.Dsn(1)), "r"), "");
}

// Instantiated once per engine and named after it.
INSTANTIATE_TEST_SUITE_P(Engines, RightsTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

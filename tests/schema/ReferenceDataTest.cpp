/*
 * Checks the reference rows in a ScratchDatabase. Each test builds its own database and queries it
 * with Count(table, where), where an empty or omitted filter counts every row, and with
 * Scalar(sql), which returns the first cell as text. The checks cover the parameter rows the
 * module reads, the current period and the monthly calendar, the data type rows, and rows that
 * statements count on. They also check that account references resolve, the two users and their
 * right masks, and, after LoadDemoData, that the demo rows point at existing master rows and that
 * the contract totals add up.
 */
#include "schema/Schema.h"
#include "schema/ScratchDatabase.h"

#include <gtest/gtest.h>

#include <string>

namespace quenda::schema {
namespace {

// Each key must appear exactly once, so a duplicated parameter row fails just like a missing one.
TEST(ReferenceDataTest, EveryParameterTheModuleReadsIsSet) {
    ScratchDatabase db;
    const char* arpKeys[] = {"FARCurYear",
                             "FAPCurYear",
                             "FARCurPeriod",
                             "FAPCurPeriod",
                             "FARUseYear",
                             "FAPUseYear",
                             "FARUsePeriod",
                             "FAPUsePeriod",
                             "FFinishInitAR",
                             "FFinishInitAP",
                             "FDelMyDoc",
                             "FARSyncCn",
                             "FAPSyncCn",
                             "FARUncheckFormer",
                             "FAPUncheckFormer",
                             "FARCheckNeedAudit",
                             "FAPCheckNeedAudit",
                             "FArpNoNewModity",
                             "FARContractAmountExcess",
                             "FAPContractAmountExcess",
                             "FCheckerNotPreparer",
                             "FSameChecker",
                             "FCheckAccount",
                             "FARCheckAfterAudit",
                             "FAPCheckAfterAudit",
                             "FARAccountID",
                             "FAPAccountID",
                             "FARNoteAcctID",
                             "FAPNoteAcctID",
                             "FARPreAcctID",
                             "FAPPreAcctID",
                             "FTAXAcctID",
                             "FTAXAcctIDAP",
                             "ARMaxAmountControl",
                             "APMaxAmountControl",
                             "FFinishBadPrepare"};
    for (const char* key : arpKeys) {
        // The category is compared through UPPER, so it matches however its case is stored. The
        // key is compared as written.
        EXPECT_EQ(db.Count("t_RP_SystemProfile", std::string("UPPER(FCategory)='ARP' AND FKey='") + key + "'"), 1)
                << key;
    }

    struct Suite {
        const char* category;
        const char* key;
    };

    // Parameters the wider suite reads from t_SystemProfile, each matched on both its category and
    // its key.
    const Suite suiteKeys[] = {
            {"GL", "PeriodCount"},   {"IC", "CurrentYear"},           {"IC", "CurrentPeriod"},
            {"IC", "BillDiscount"},  {"IC", "POPaymentExcessAmt"},    {"IC_SUBC", "SubPOPaymentExcessAmt"},
            {"ARAP", "FRaiseError"}, {"General", "CompanyYHAccount"}, {"General", "CompanyBankAccout"}};
    for (const Suite& s : suiteKeys) {
        EXPECT_EQ(db.Count("t_SystemProfile", std::string("FCategory='") + s.category + "' AND FKey='" + s.key + "'"),
                  1)
                << s.key;
    }
    // CreditEnable is matched by key alone, so exactly one row in any category satisfies it.
    EXPECT_EQ(db.Count("t_SystemProfile", "FKey='CreditEnable'"), 1);
}

TEST(ReferenceDataTest, TheCompanyRunsInPeriodTwelveOf2026WithOpeningBalancesDone) {
    ScratchDatabase db;
    // Reads an ARP parameter by key alone, as text; an absent key gives "".
    auto arp = [&](const char* key) {
        return db.Scalar(std::string("SELECT FValue FROM t_RP_SystemProfile WHERE FKey='") + key + "'");
    };
    // Year and period are joined so one comparison checks both: "2026" + "/" + "12".
    EXPECT_EQ(arp("FARCurYear") + "/" + arp("FARCurPeriod"), "2026/12");
    EXPECT_EQ(arp("FAPCurYear") + "/" + arp("FAPCurPeriod"), "2026/12");
    // Both flags are concatenated: "1" + "1" gives "11". A result of "10" would mean only the AR
    // side was finished.
    EXPECT_EQ(arp("FFinishInitAR") + arp("FFinishInitAP"), "11");
    EXPECT_EQ(db.Scalar("SELECT FValue FROM t_SystemProfile WHERE FCategory='GL' AND FKey='PeriodCount'"), "12");
    // The calendar's last period agrees with the GL PeriodCount of 12.
    EXPECT_EQ(db.Scalar("SELECT max(FPeriod) FROM t_PeriodDate"), "12");
}

TEST(ReferenceDataTest, CalendarIsMonthlyWithoutGapsFrom2024To2027) {
    ScratchDatabase db;
    // Four years of twelve months each: 4 * 12 = 48 rows.
    EXPECT_EQ(db.Count("t_PeriodDate"), 48);
    // The dates are ISO text, so min and max order them by date. The continuity check below pairs
    // each period with the next by a running month number, FYear*12+FPeriod, e.g. 2024/12 gives
    // 24300 and 2025/1 gives 24301, so year boundaries pair up as well.
    EXPECT_EQ(db.Scalar("SELECT min(FStartDate) || ' ' || max(FEndDate) FROM t_PeriodDate"), "2024-01-01 2027-12-31");
    // Each period starts the day after the previous one ends.
    EXPECT_EQ(db.Count("t_PeriodDate a JOIN t_PeriodDate b ON b.FYear * 12 + b.FPeriod = a.FYear * 12 + a.FPeriod + 1",
                       "date(a.FEndDate, '+1 day') <> b.FStartDate"),
              0);
    // No period may end before it starts. Together with the continuity check, the 48 months tile
    // the four years.
    EXPECT_EQ(db.Count("t_PeriodDate", "FStartDate > FEndDate"), 0);
}

// For each listed code there must be exactly one row, with both FActualType and FBindType filled
// in.
TEST(ReferenceDataTest, DataTypesCoverEveryCodeTheCommandBuilderDeclares) {
    ScratchDatabase db;
    for (int code : {2, 3, 4, 5, 6, 7, 11, 14, 16, 20, 128, 129, 131, 133, 134, 135, 200, 201, 202, 204, 205}) {
        EXPECT_EQ(db.Count("t_DataTypeInfo", "FDataType=" + std::to_string(code) +
                                                     " AND FActualType IS NOT NULL AND "
                                                     "FBindType IS NOT NULL"),
                  1)
                << code;
    }
    // Texts up to the largest size the module declares go through.
    EXPECT_EQ(db.Count("t_DataTypeInfo", "FDataType=200 AND (FMaxPrecision IS NULL OR FMaxPrecision >= 255)"), 1);
}

// Counts must match exactly, so surplus rows fail as well as missing ones. An empty filter counts
// the whole table.
TEST(ReferenceDataTest, RowsThatStatementsCountOnExist) {
    ScratchDatabase db;

    struct Case {
        const char* table;
        const char* where;
        long long count;
    };

    const Case cases[] = {
            {"t_rp_LockTable", "", 1},
            {"t_RPBillDeal", "", 8},
            {"t_Currency", "FCurrencyID=1 AND FScale=2 AND FOperator='*' AND FExchangeRate=1", 1},
            {"t_Currency", "FNumber='USD' AND FOperator='*' AND FExchangeRate>1", 1},
            {"t_rp_billtype", "FID IN (1000005,1000014,1000015,1000016,1000017,1000018,1000021,1000022)", 8},
            {"t_RP_SystemEnum", "FType=11 AND FName IN ('进项税金转出','应收票据扣息')", 2},
            {"t_ItemClass", "FItemClassID IN (1,2,3,4,8)", 5},
            {"ICBillNo", "FBillID IN (75,76,80,86)", 4},
    };
    // The table and the filter are printed so a failing case can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(db.Count(c.table, c.where), c.count) << c.table << " " << c.where;
}

// Each query counts rows whose account reference has no t_Account row. Scalar returns text, so the
// expected value is "0".
TEST(ReferenceDataTest, AccountsNamedByParametersAndBillClassesExist) {
    ScratchDatabase db;
    // Parameters are picked by key pattern: any key containing AcctID, or ending in AccountID.
    // FValue is cast to INTEGER before it is compared with FAccountID. Accounts with FDetailID 0
    // have no detail and are left out.
    const char* orphans[] = {
            "SELECT count(*) FROM t_RP_SystemProfile WHERE (FKey LIKE '%AcctID%' OR FKey LIKE '%AccountID')"
            " AND CAST(FValue AS INTEGER) NOT IN (SELECT FAccountID FROM t_Account)",
            "SELECT count(*) FROM t_rp_billtype WHERE FAccountID NOT IN (SELECT FAccountID FROM t_Account)",
            "SELECT count(*) FROM t_settle WHERE FAcctID NOT IN (SELECT FAccountID FROM t_Account)",
            "SELECT count(*) FROM t_Account WHERE FDetailID <> 0 AND FDetailID NOT IN (SELECT FDetailID FROM t_ItemDetailV)",
    };
    for (const char* sql : orphans)
        EXPECT_EQ(db.Scalar(sql), "0") << sql;
}

TEST(ReferenceDataTest, AdministratorAndClerk) {
    ScratchDatabase db;
    // Exactly two users, rendered as id:name pairs.
    EXPECT_EQ(db.Scalar("SELECT group_concat(FUserID || ':' || FName, ' ') FROM t_User"), "1:administrator 2:clerk");
    // No user may have this id.
    EXPECT_EQ(db.Count("t_User", "FUserID=16394"), 0);
    // The administrator holds every right bit on every object type; the clerk may not audit (0x800000).
    EXPECT_EQ(db.Count("zs_UserRight", "FUserID=1 AND FObjectID=0 AND FRightMask & 0x7FFFFFFF = 0x7FFFFFFF"), 4);
    // The clerk's row for object type 101 must carry every bit of the 0x630000 mask.
    EXPECT_EQ(db.Count("zs_UserRight", "FUserID=2 AND FObjectType=101 AND FRightMask & 0x630000 = 0x630000"), 1);
    // No row of the clerk's may hold the audit bit.
    EXPECT_EQ(db.Count("zs_UserRight", "FUserID=2 AND FRightMask & 0x800000 <> 0"), 0);
    EXPECT_EQ(db.Count("t_Group", "FGroupID=1000"), 1);
}

// The ScratchDatabase holds reference data only. The demo rows are loaded through a second
// connection opened on the same file via Path(), and that connection is closed before db runs its
// checks.
TEST(ReferenceDataTest, DemoCompanyHangsTogether) {
    ScratchDatabase db;
    sqlite3* raw = nullptr;
    // ASSERT ends the test if the file cannot be opened, before LoadDemoData receives a null
    // handle.
    ASSERT_EQ(sqlite3_open(db.Path().c_str(), &raw), SQLITE_OK);
    LoadDemoData(raw);
    sqlite3_close(raw);
    // Each item-backed table must have a t_Item row of its own class (1 organizations, 8
    // suppliers, 2 departments, 3 employees, 4 IC items), and classes 1 and 8 are also checked in
    // the other direction. Entry rows need their headers. A contract's total must equal the sum
    // over its entries and the sum over its scheme.
    const char* orphans[] = {
            "SELECT count(*) FROM t_Organization o LEFT JOIN t_Item i ON i.FItemID=o.FItemID AND i.FItemClassID=1"
            " WHERE i.FItemID IS NULL",
            "SELECT count(*) FROM t_Supplier s LEFT JOIN t_Item i ON i.FItemID=s.FItemID AND i.FItemClassID=8"
            " WHERE i.FItemID IS NULL",
            "SELECT count(*) FROM t_department d LEFT JOIN t_Item i ON i.FItemID=d.FItemID AND i.FItemClassID=2"
            " WHERE i.FItemID IS NULL",
            "SELECT count(*) FROM t_Emp e LEFT JOIN t_Item i ON i.FItemID=e.FItemID AND i.FItemClassID=3"
            " WHERE i.FItemID IS NULL",
            "SELECT count(*) FROM t_ICItem c LEFT JOIN t_Item i ON i.FItemID=c.FItemID AND i.FItemClassID=4"
            " WHERE i.FItemID IS NULL",
            "SELECT count(*) FROM t_Item i WHERE i.FItemClassID=1 AND i.FItemID NOT IN (SELECT FItemID FROM t_Organization)",
            "SELECT count(*) FROM t_Item i WHERE i.FItemClassID=8 AND i.FItemID NOT IN (SELECT FItemID FROM t_Supplier)",
            "SELECT count(*) FROM t_ICItem WHERE FUnitID NOT IN (SELECT FMeasureUnitID FROM t_MeasureUnit)",
            "SELECT count(*) FROM SEOrderEntry WHERE FInterID NOT IN (SELECT FInterID FROM SEOrder)",
            "SELECT count(*) FROM POOrderEntry WHERE FInterID NOT IN (SELECT FInterID FROM POOrder)",
            "SELECT count(*) FROM t_RPContractEntry WHERE FContractID NOT IN (SELECT FContractID FROM t_RPContract)",
            "SELECT count(*) FROM t_RPContract WHERE FCustomer NOT IN (SELECT FItemID FROM t_Organization)",
            "SELECT count(*) FROM t_RPContract c WHERE FTotalAmountFor <>"
            " (SELECT sum(FAmountIncludeTaxFor) FROM t_RPContractEntry e WHERE e.FContractID=c.FContractID)",
            "SELECT count(*) FROM t_RPContract c WHERE FTotalAmountFor <>"
            " (SELECT sum(FAmountFor) FROM t_RPContractScheme s WHERE s.FContractID=c.FContractID)",
    };
    for (const char* sql : orphans)
        EXPECT_EQ(db.Scalar(sql), "0") << sql;
    // Exactly one sales order, one purchase order and one contract.
    EXPECT_EQ(db.Count("SEOrder"), 1);
    EXPECT_EQ(db.Count("POOrder"), 1);
    EXPECT_EQ(db.Count("t_RPContract"), 1);
}

} // namespace
} // namespace quenda::schema

// Statements that would run untranslated, or translated naively, but compute something else than on
// SQL Server: each runs here on a real SQLite database and its result is checked.
#include "TsqlTestSupport.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

using Rows = std::vector<std::string>;

// gtest builds a new fixture object for each TEST_F, so every test gets a fresh test::Database and
// updates or deletes in one test never reach another. Text columns are declared COLLATE NOCASE, so
// their comparisons ignore case.
class Execution : public ::testing::Test {
protected:
    void SetUp() override {
        // Pins getdate() so that the datediff case in DateRangesKeepMidnight has a fixed answer.
        SetFixedNow("2024-03-15 10:20:30");
        // Some dates are stored with a time and some without, and bill 4 has a NULL FBillNo. This
        // gives the date, ordering and NULL tests an edge row each.
        db_.Exec(R"(
            CREATE TABLE t_item (FItemID INTEGER PRIMARY KEY, FNumber VARCHAR(30) COLLATE NOCASE,
                                 FName NVARCHAR(80) COLLATE NOCASE, FModel NVARCHAR(80) COLLATE NOCASE);
            CREATE TABLE t_MeasureUnit (FMeasureUnitID INTEGER PRIMARY KEY, FName NVARCHAR(80) COLLATE NOCASE,
                                        FCoefficient DECIMAL(28,10));
            CREATE TABLE ICSaleEntry (FInterID INTEGER, FEntryID INTEGER, FItemID INTEGER, FUnitID INTEGER,
                                      FAuxQty DECIMAL(28,10), FQty DECIMAL(28,10), FAmount MONEY);
            CREATE TABLE t_rp_bill (FBillID INTEGER PRIMARY KEY, FType INTEGER, FBillNo VARCHAR(30) COLLATE NOCASE,
                                    FFincDate DATETIME, FAmount MONEY, FStatus INTEGER, FNote NVARCHAR(255));
            CREATE TABLE t_rpContractScheme (FContractID INTEGER, FEntryID INTEGER, FReceiveAmountFor MONEY);
            CREATE TABLE t_rp_ContractPlanReceive (FContractID INTEGER, FSchemeEntryID INTEGER, FBillID INTEGER,
                                                   FBillType INTEGER, FAmountFor MONEY);
            CREATE TABLE t_rp_PayApplyBill (FBillID INTEGER PRIMARY KEY, FCurrencyID INTEGER,
                                            FApproveAmountFor MONEY, FApproveAmount MONEY, FExchangerate FLOAT);
            CREATE TABLE t_Currency (FCurrencyID INTEGER PRIMARY KEY, FOperator VARCHAR(1));
            CREATE TABLE t_rp_plan (FDetailID INTEGER PRIMARY KEY, FRemainAmount MONEY, FRemainAmountFor MONEY);
            INSERT INTO t_item VALUES (1, 'A01', 'Bolt', 'M6'), (2, 'a02', 'Nut', NULL), (3, 'B01', 'Washer', 'W');
            INSERT INTO t_MeasureUnit VALUES (1, 'pcs', 4);
            INSERT INTO ICSaleEntry VALUES (10, 1, 1, 1, 2, 10, 7.0), (10, 2, 2, 1, 1.5, 6, 3.5);
            INSERT INTO t_rp_bill VALUES (1, 5, 'N-1', '2024-01-05', 100, 1, NULL),
                                         (2, 5, 'n-2', '2024-01-31 18:00:00', 50, 0, 'x'),
                                         (3, 6, 'N-3', '2024-02-01', 25, 3, NULL),
                                         (4, 6, NULL, '2024-01-04 23:59:59', 10, 2, NULL);
            INSERT INTO t_rpContractScheme VALUES (1, 1, 100), (1, 2, 100), (2, 1, 100);
            INSERT INTO t_rp_ContractPlanReceive VALUES (1, 1, 7, 3, 30), (1, 2, 7, 3, 20), (1, 2, 7, 3, 5),
                                                        (2, 1, 8, 3, 40);
            INSERT INTO t_Currency VALUES (1, '*'), (2, '/');
            INSERT INTO t_rp_PayApplyBill VALUES (9, 1, 100, 0, 6.5), (10, 2, 100, 0, 2);
            INSERT INTO t_rp_plan VALUES (1, 0.3, 0.3);
        )");
    }

    void TearDown() override { SetFixedNow(""); }

    test::Database db_;
};

// In T-SQL, name=expr in a select list names the column, so FType=0 yields a column called FType
// holding 0.
TEST_F(Execution, SelectListAliasIsAValueNotAComparison) {
    EXPECT_EQ(db_.Run("select FBillID, FType=0 from t_rp_bill where FBillID<3 order by FBillID"), (Rows{"1|0", "2|0"}));
}

TEST_F(Execution, StringPlusConcatenates) {
    // The expected rows show both conversions. The DECIMAL(28,10) value 2 becomes 2.0000000000
    // through convert. Item 2's NULL model becomes '' through isnull, which leaves two spaces in
    // 'Nut  1.5000000000pcs'.
    EXPECT_EQ(db_.Run("select i.FName+' '+isnull(i.FModel,'')+' '+convert(varchar(25),d.FAuxQty)+u.FName from "
                      "ICSaleEntry d join t_item i on d.FItemID=i.FItemID join t_MeasureUnit u on "
                      "d.FUnitID=u.FMeasureUnitID order by d.FEntryID"),
              (Rows{"Bolt M6 2.0000000000pcs", "Nut  1.5000000000pcs"}));
    EXPECT_EQ(db_.Run("select FNumber+ ' - ' + FName as FName from t_item where FItemID=1"), Rows{"A01 - Bolt"});
    EXPECT_EQ(db_.Run("select convert(nvarchar(255),FBillNo) + '第' + convert(nvarchar(10),FBillID) from t_rp_bill "
                      "where FBillID=2"),
              Rows{"n-2第2"});
}

TEST_F(Execution, JoinedUpdateChangesOnlyTheJoinedRows) {
    // Two statements run in one batch. Contract 1 entry 1 loses 30 (100 to 70). Entry 2 loses 20+5
    // (100 to 75). Contract 2 keeps 100 because its only receipt has FBillID 8, and the delete
    // then leaves just that row.
    db_.Run(" update t_rpContractScheme set FReceiveAmountFor = t1.FReceiveAmountFor - t2.FReceiveAmountFor \r\n"
            " From t_rpContractScheme t1, \r\n (select FContractID,FSchemeEntryID,sum(FAmountFor) FReceiveAmountFor "
            "from t_rp_ContractPlanReceive where FBillID=7 and FBillType = 3 group by FContractID,FSchemeEntryID ) "
            "t2 \r\n where t1.FContractID=t2.FContractID and t1.FEntryID=t2.FSchemeEntryID \r\n"
            " delete t_rp_ContractPlanReceive where FBillID = 7 and FBillType = 3");
    EXPECT_EQ(db_.Run("select FContractID, FEntryID, FReceiveAmountFor from t_rpContractScheme order by 1, 2"),
              (Rows{"1|1|70", "1|2|75", "2|1|100"}));
    EXPECT_EQ(db_.Run("select count(*) from t_rp_ContractPlanReceive"), Rows{"1"});

    // Bill 9 uses currency 1, whose operator is '*', so 100 * 6.5 = 650. Bill 10 is outside the
    // WHERE and keeps 0.
    db_.Run("update t_rp_PayApplyBill  \r\nset FApproveAmount=case b.FOperator when '*' then FApproveAmountFor * "
            "a.FExchangerate \r\nelse  FApproveAmountFor/a.FExchangerate end \r\nfrom t_rp_PayApplyBill a\r\njoin "
            "t_Currency b on a.FCurrencyID=b.FCurrencyID \r\nwhere a.FBillID=9");
    EXPECT_EQ(db_.Run("select FBillID, FApproveAmount from t_rp_PayApplyBill order by 1"), (Rows{"9|650", "10|0"}));
}

TEST_F(Execution, DeleteWithJoinRemovesOnlyMatchedRows) {
    // The rows of entry 2 (amounts 20 and 5) match the join and are deleted. Entry 1's rows, 30
    // and 40, stay.
    db_.Run("delete p from t_rp_ContractPlanReceive p join t_rpContractScheme s on s.FContractID=p.FContractID and "
            "s.FEntryID=p.FSchemeEntryID where s.FEntryID=2");
    EXPECT_EQ(db_.Run("select FSchemeEntryID, FAmountFor from t_rp_ContractPlanReceive order by 1, 2"),
              (Rows{"1|30", "1|40"}));
}

// Bill 1 is stored as '2024-01-05' with no time and must still equal midnight. So it falls inside
// the BETWEEN but fails the strict > below. Bill 4, at 23:59:59 the day before, stays out of every
// range.
TEST_F(Execution, DateRangesKeepMidnight) {
    EXPECT_EQ(db_.Run("select FBillID from t_rp_bill where FFincDate Between '2024-01-05 00:00:00' And '2024-01-31 "
                      "23:59:59' order by 1"),
              (Rows{"1", "2"}));
    EXPECT_EQ(db_.Run("select FBillID from t_rp_bill where FFincDate >= '2024-01-05' and FFincDate < '2024-02-01' "
                      "order by 1"),
              (Rows{"1", "2"}));
    EXPECT_EQ(db_.Run("select FBillID from t_rp_bill where FFincDate > '2024-01-05' order by 1"), (Rows{"2", "3"}));
    EXPECT_EQ(db_.Run("select FBillID from t_rp_bill where FFincDate = '2024-02-01 00:00:00.000'"), Rows{"3"});
    // With now fixed at 2024-03-15, bill 1 is 70 days old and bill 4 is 71, while bills 2 and 3
    // are 44 and 43. So only 1 and 4 pass.
    EXPECT_EQ(db_.Run("select FBillID from t_rp_bill where datediff(day, FFincDate, getdate()) > 60 order by 1"),
              (Rows{"1", "4"}));
}

// Subtracting 0.1 and then 0.2 from 0.3 in binary doubles leaves a tiny remainder. The test
// expects both MONEY columns to compare equal to exactly zero afterwards.
TEST_F(Execution, MoneyReachesExactlyZero) {
    db_.Run(" update t_rp_plan set FRemainAmount=FRemainAmount-(0.1) , FRemainAmountFor=FRemainAmountFor-(0.1) "
            "where FDetailID=1");
    db_.Run(" update t_rp_plan set FRemainAmount=FRemainAmount-(0.2) , FRemainAmountFor=FRemainAmountFor-(0.2) "
            "where FDetailID=1");
    EXPECT_EQ(db_.Run("select count(*) from t_rp_plan where FRemainAmountFor<>0"), Rows{"0"});
    EXPECT_EQ(db_.Run("select count(*) from t_rp_plan where FRemainAmount=0"), Rows{"1"});
}

// Bill 4's NULL FBillNo sorts first, and the others follow ignoring case (N-1, n-2, N-3).
// Descending by FNote puts bill 2's 'x' first and the NULL notes last, with ties ordered by
// FBillID.
TEST_F(Execution, NullsSortFirstAscendingAndLastDescending) {
    EXPECT_EQ(db_.Run("select FBillID from t_rp_bill order by FBillNo"), (Rows{"4", "1", "2", "3"}));
    EXPECT_EQ(db_.Run("select FBillID from t_rp_bill order by FNote desc, FBillID"), (Rows{"2", "1", "3", "4"}));
}

TEST_F(Execution, TextEqualityIgnoresCase) {
    // 'BOLT' matches the stored 'Bolt' only because comparison ignores case. Compared by raw bytes
    // in the next query, 'B01' <= 'a99Z' would hold and item 3 would be returned too.
    EXPECT_EQ(db_.Run("select FItemID from t_item where FName='BOLT'"), Rows{"1"});
    // The "Z" upper bound of a number range relies on case-insensitive order.
    EXPECT_EQ(db_.Run("select FItemID from t_item where isnull(FNumber,'')>='A01' and FNumber<='a99Z' order by 1"),
              (Rows{"1", "2"}));
}

TEST_F(Execution, DivisionKeepsSqlServerTypes) {
    // Integer division stays integral, as on SQL Server: 7/2 gives 3 and bill 3's ID over 2 gives
    // 1. In the next query, FAmount 7 over 2 must give 3.5, and FQty 10 over coefficient 4 must
    // give 2.5.
    EXPECT_EQ(db_.Run("select 7/2, FBillID/2 from t_rp_bill where FBillID=3"), Rows{"3|1"});
    // FAmount 7.0 and FQty 10 are stored as integers by their MONEY and DECIMAL columns.
    EXPECT_EQ(db_.Run("select FAmount/2, sum(FQty/c.FCoefficient) from ICSaleEntry e join t_MeasureUnit c on "
                      "e.FUnitID=c.FMeasureUnitID where FEntryID=1"),
              Rows{"3.5|2.5"});
    // The average of IDs 1 to 4 is 2.5, but SQL Server averages integers as integers, so 2 is
    // expected.
    EXPECT_EQ(db_.Run("select avg(FBillID) from t_rp_bill"), Rows{"2"});
}

TEST_F(Execution, BitwiseOperatorsRankWithPlusAndMinus) {
    // SQL Server ranks & with +, so FStatus & 1 + 2 is (1 & 1) + 2 = 3 for bill 1. SQLite's own
    // precedence would give 1 & 3 = 1.
    EXPECT_EQ(db_.Run("select FStatus & 1 + 2 from t_rp_bill where FBillID=1"), Rows{"3"});
    // Only the odd statuses gain 128: bill 1 (1) becomes 129 and bill 3 (3) becomes 131.
    db_.Run("update t_rp_bill set FStatus=FStatus | 128 where (FStatus & 1)=1");
    EXPECT_EQ(db_.Run("select FBillID, FStatus from t_rp_bill where FStatus & 128 = 128 order by 1"),
              (Rows{"1|129", "3|131"}));
}

TEST_F(Execution, TempTableAndTopInSubquery) {
    // #DiffData is a T-SQL temporary table name, created, filled, read and dropped in one batch.
    // Its two rows sum to 2.5 + 0.25 = 2.75.
    EXPECT_EQ(db_.Run("Create Table #DiffData(FEntryID int,FAmountFor Decimal(28,10));\r\n"
                      "Insert into #DiffData(FEntryID,FAmountFor) Values(1,2.5);\r\n"
                      "Insert into #DiffData(FEntryID,FAmountFor) Values(1,0.25);\r\n"
                      "select FEntryID, sum(FAmountFor) from #DiffData group by FEntryID; drop table #DiffData"),
              Rows{"1|2.75"});
    // TOP 1 inside a scalar subquery. The type 5 bills are 1 and 2; ordered by ID descending, bill
    // 2 comes first, so the value is n-2.
    EXPECT_EQ(db_.Run("select FItemID, (select top 1 b.FBillNo from t_rp_bill b where b.FType=5 order by b.FBillID "
                      "desc) from t_item where FItemID=1"),
              Rows{"1|n-2"});
}

TEST_F(Execution, InsertSelectRoundsMoney) {
    // An INSERT without INTO, fed by a SELECT. 10.0/3 lands in a MONEY column and is read back as
    // 3.3333, with four decimal places.
    db_.Run("insert t_rp_plan(FDetailID, FRemainAmount, FRemainAmountFor) select 2, 0.3-0.1-0.2, 10.0/3");
    EXPECT_EQ(db_.Run("select FRemainAmount = 0, FRemainAmountFor from t_rp_plan where FDetailID=2"), Rows{"0|3.3333"});
}

} // namespace
} // namespace quenda::db::tsql

// Write-backs to source bills: order lines' received totals, link commits onto contract entries with their
// limits and edit differences, the contract limit marks of a save's link structure, and link counters.
#include "ledger/WriteBack.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "fixtures/MultiBill.h"
#include "ledger/LedgerTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quenda {
namespace {

// Every test runs once per engine from test::AllEngines. fx_ is built from GetParam(), and ds_
// connects to the DSN that fx_ gives.
class OrderWriteBackTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // All three orders are in currency 1 at rate 1, so local and order amounts agree unless a test
    // changes the head. FAllAmount is the line total that the refusal tests measure the commit
    // against.
    void SetUp() override {
        fx_.Insert("SEOrder", {{"FInterID", 700}, {"FBillNo", "SO-700"}, {"FCurrencyID", 1}, {"FExchangeRate", 1}});
        fx_.Insert("SEOrderEntry", {{"FInterID", 700}, {"FEntryID", 1}, {"FAllAmount", 1000}});
        fx_.Insert("POOrder", {{"FInterID", 800}, {"FBillNo", "PO-800"}, {"FCurrencyID", 1}, {"FExchangeRate", 1}});
        fx_.Insert("POOrderEntry", {{"FInterID", 800}, {"FEntryID", 1}, {"FAllAmount", 1000}});
        fx_.Insert("POOrderEntry", {{"FInterID", 800}, {"FEntryID", 2}, {"FAllAmount", 100}});
        fx_.Insert("ICSubContract",
                   {{"FInterID", 900}, {"FBillNo", "WW-900"}, {"FCurrencyID", 1}, {"FExchangeRate", 1}});
        // This line total of 100 is below the 210 that a default bill settles, so any write-back
        // to it goes over.
        fx_.Insert("ICSubContractEntry", {{"FInterID", 900}, {"FEntryID", 1}, {"FAllAmount", 100}});
    }

    // A bill with one settlement line of 200 (+10 discount) against an order line.
    void Bill(int id,
              int cls,
              int order,
              int line,
              int orderType = 0,
              int currency = 1,
              double settleFor = 200,
              double settle = 200) {
        // The head carries the class and currency, and the single settlement row names the order
        // and line. With the defaults the row settles 200 plus a discount of 10, so a '+'
        // write-back moves 210 into both commit columns.
        fx_.Insert("t_RP_NewReceiveBill",
                   {{"FBillID", id}, {"FClassTypeID", cls}, {"FSubSystemID", 0}, {"FCurrencyID", currency}});
        // The last order test changes FClassID_SRC from 1000000 to -81 and the line is then
        // skipped, so this value must stay as it is for a write-back to happen.
        fx_.Insert("t_rp_ARBillOfSH", {{"FBillID", id},
                                       {"FOrderInterID", order},
                                       {"FOrderEntryID", line},
                                       {"FOrderType", orderType},
                                       {"FClassID_SRC", 1000000},
                                       {"FSettleAmountFor", settleFor},
                                       {"FSettleAmount", settle},
                                       {"FDiscountFor", 10},
                                       {"FDiscount", 10}});
    }

    // Reads one commit column of one order line as a number. std::stod throws on text that is not
    // a number. FReceiveAmountFor_Commit is the column converted at the order's rate, as the
    // currency test shows.
    double Commit(const std::string& table, int order, int line, const char* column = "FReceiveAmountFor_Commit") {
        return std::stod(fx_.Scalar(std::string("select ") + column + " from " + table + " where FInterID=" +
                                    std::to_string(order) + " and FEntryID=" + std::to_string(line)));
    }

    // ds_ is initialised from fx_.Dsn(), and members are initialised in declaration order, so fx_
    // must stay declared first.
    test::DbFixture fx_{true, GetParam()};
    test::TestDataSource ds_{fx_.Dsn()};
};

TEST_P(OrderWriteBackTest, ReceiptAddsAndTakesBackSettledAmountWithDiscount) {
    Bill(10, 1000005, 700, 1);
    // '+' adds 200 + 10 = 210 to both the converted and the local commit column.
    WriteOrderCommit(ds_, 1000005, 10, "+", true);
    EXPECT_EQ(Commit("SEOrderEntry", 700, 1), 210);
    EXPECT_EQ(Commit("SEOrderEntry", 700, 1, "FReceiveAmount_Commit"), 210);
    // '-' takes the same 210 back, so an add followed by a subtract leaves the line at 0.
    WriteOrderCommit(ds_, 1000005, 10, "-", true);
    EXPECT_EQ(Commit("SEOrderEntry", 700, 1), 0);
}

TEST_P(OrderWriteBackTest, AdvanceClassesReverseTheOperator) {
    struct Case {
        int cls;
        const char* op;
        const char* table;
        int order;
        double expected;
    };

    // Classes 1000015 and 1000017 invert the operator: '+' subtracts 210 and '-' adds it. 1000015
    // acts on SEOrderEntry and 1000017 on POOrderEntry.
    const Case cases[] = {{1000015, "+", "SEOrderEntry", 700, -210},
                          {1000015, "-", "SEOrderEntry", 700, 210},
                          {1000017, "+", "POOrderEntry", 800, -210},
                          {1000017, "-", "POOrderEntry", 800, 210}};
    // ++id gives bills 21 to 24, so each case has its own bill and the bills of earlier cases are
    // not written back again.
    int id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cls) + c.op);
        // Both order tables are reset, so each expected value is the effect of that case's bill
        // alone.
        fx_.Exec("update SEOrderEntry set FReceiveAmountFor_Commit=0");
        fx_.Exec("update POOrderEntry set FReceiveAmountFor_Commit=0");
        Bill(++id, c.cls, c.order, 1);
        WriteOrderCommit(ds_, c.cls, id, c.op, false);
        EXPECT_EQ(Commit(c.table, c.order, 1), c.expected);
    }
}

TEST_P(OrderWriteBackTest, OtherCurrencyConvertsLocalAmountAtTheOrdersRate) {
    // The order moves to currency 2 at rate 7, while the bill stays in currency 1.
    fx_.Exec("update SEOrder set FCurrencyID=2, FExchangeRate=7");
    Bill(10, 1000005, 700, 1, 0, 1, 700, 700); // bill in currency 1: (700 + 10) / 7
    WriteOrderCommit(ds_, 1000005, 10, "+", false);
    // (700 + 10) / 7 ≈ 101.4286 is not exact in binary, so the value is compared within 0.0001.
    EXPECT_NEAR(Commit("SEOrderEntry", 700, 1), 710.0 / 7, 0.0001);
    // The local column gets the unconverted 710.
    EXPECT_EQ(Commit("SEOrderEntry", 700, 1, "FReceiveAmount_Commit"), 710);
}

TEST_P(OrderWriteBackTest, PurchaseOrderOverItsTotalIsRefusedOnlyWhenExcessIsNotAllowed) {
    struct Case {
        const char* parameter; // nullptr: no row
        bool refused;
    };

    // With no row or with '1' the line may go over its total; only '0' refuses.
    const Case cases[] = {{nullptr, false}, {"1", false}, {"0", true}};
    int id = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter ? c.parameter : "absent");
        // The row is removed first, so each case starts from exactly the parameter state it names,
        // including no row at all.
        fx_.Exec("delete from t_SystemProfile where FKey='POPaymentExcessAmt'");
        if (c.parameter)
            fx_.Insert("t_SystemProfile",
                       {{"FCategory", "IC"}, {"FKey", "POPaymentExcessAmt"}, {"FValue", c.parameter}});
        // The line starts at 900 against its total of 1000, and the bill's 210 takes it to 1110,
        // which is over.
        fx_.Exec("update POOrderEntry set FReceiveAmountFor_Commit=900");
        Bill(++id, 1000016, 800, 1);
        if (!c.refused) {
            WriteOrderCommit(ds_, 1000016, id, "+", true);
            EXPECT_EQ(Commit("POOrderEntry", 800, 1), 1110);
            continue;
        }
        try {
            WriteOrderCommit(ds_, 1000016, id, "+", true);
            // Reached only if no ComError was thrown.
            FAIL() << "no refusal";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), 5);
            EXPECT_EQ(e.Source(), "Globals.WriteOrderCommit");
            EXPECT_EQ(e.Description(), "采购订单PO-800第1行执行金额不允许超过订单的价税合计!");
        }
    }
}

TEST_P(OrderWriteBackTest, SubcontractOrderIsJudgedByItsOwnParameterBeforeAnyUpdate) {
    fx_.Exec("update t_SystemProfile set FValue='1' where FKey='POPaymentExcessAmt'");
    // Order type 1007105 makes order 900 be looked up in ICSubContract, whose line total is 100.
    Bill(10, 1000016, 900, 1, 1007105);
    try {
        // POPaymentExcessAmt does not govern this order, so 210 over a total of 100 is refused.
        WriteOrderCommit(ds_, 1000016, 10, "+", true);
        FAIL() << "no refusal";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), 5);
        EXPECT_EQ(e.Description(), "被关联的订单WW-900第1行的付款关联金额超过最大可钩稽数值！");
    }
    // The refusal comes before any update: the line's commit is still 0.
    EXPECT_EQ(Commit("ICSubContractEntry", 900, 1), 0);
    // Only SubPOPaymentExcessAmt lets the ICSubContract line go over.
    fx_.Exec("update t_SystemProfile set FValue='1' where FKey='SubPOPaymentExcessAmt'");
    WriteOrderCommit(ds_, 1000016, 10, "+", true);
    // 210 goes to the converted column, while the local column stays 0 for this order.
    EXPECT_EQ(Commit("ICSubContractEntry", 900, 1), 210);
    EXPECT_EQ(Commit("ICSubContractEntry", 900, 1, "FReceiveAmount_Commit"), 0);
}

TEST_P(OrderWriteBackTest, NothingChangesForBillIdZeroOtherClassesOrDirectOrderLines) {
    Bill(10, 1000005, 700, 1);
    // Bill id 0 makes the call do nothing.
    WriteOrderCommit(ds_, 1000005, 0, "+", false);
    // Class 1000021 is not one that this write-back acts on.
    WriteOrderCommit(ds_, 1000021, 10, "+", false);
    // After this update the bill's settlement row is skipped even for class 1000005.
    fx_.Exec("update t_rp_ARBillOfSH set FClassID_SRC=-81");
    WriteOrderCommit(ds_, 1000005, 10, "+", false);
    EXPECT_EQ(Commit("SEOrderEntry", 700, 1), 0);
}

// ---- Link commits ----

class LinkCommitTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        // Payable contract entries are written back from payment bills' settlement entries.
        fx_.Insert("ICClassLinkCommit", {{"FSRCClsTypID", 1000020},
                                         {"FDstClsTypID", 1000016},
                                         {"FCheckKey", "FAmountIncludeTaxFor"},
                                         {"FCommitKey", "FReceiveAmountFor"}});
        // The destination field FAmountFor_Entry feeds the source field, and FISCheck 1 makes the
        // link subject to the limit check.
        fx_.Insert("ICClassLinkEntry", {{"FSourClassTypeID", 1000020},
                                        {"FDestClassTypeID", 1000016},
                                        {"FSourFKey", "FAmountIncludeTaxFor"},
                                        {"FDestFKey", "FAmountFor_Entry"},
                                        {"FISCheck", 1}});
        // The caption 关联金额 is the field name that the over-limit message shows. Type 106 with
        // scale 2 and precision 19 is the type that GetSqlTypeText turns into Decimal(19,2).
        fx_.Insert("ICClassTableInfo", {{"FClassTypeID", 1000016},
                                        {"FKey", "FAmountFor_Entry"},
                                        {"FTableName", "t_rp_arbillofsh"},
                                        {"FFieldName", "FAmountFor_Entry"},
                                        {"FPage", 3},
                                        {"FValueType", 106},
                                        {"FPrec", 19},
                                        {"FScale", 2},
                                        {"FCaption_CHS", "关联金额"}});
        fx_.Insert("ICClassTableInfo", {{"FClassTypeID", 1000020},
                                        {"FKey", "FReceiveAmountFor"},
                                        {"FTableName", "t_RpContractEntry"},
                                        {"FFieldName", "FReceiveAmountFor"}});
        fx_.Insert("ICClassTableInfo", {{"FClassTypeID", 1000020},
                                        {"FKey", "FAmountIncludeTaxFor"},
                                        {"FTableName", "t_RpContractEntry"},
                                        {"FFieldName", "FAmountIncludeTaxFor"},
                                        {"FScale", 2}});
        // The keys of class 1000020 locate contract entries by FContractID and FEntryID. The class
        // name 应付合同 appears in the over-limit message.
        fx_.Insert("ICClassType", {{"FID", 1000020},
                                   {"FPrimaryKey", "FContractID"},
                                   {"FEPrimaryKey", "FEntryID"},
                                   {"FName_CHS", "应付合同"}});
        fx_.Insert(
                "ICClassType",
                {{"FID", 1000016}, {"FPrimaryKey", "FBillID"}, {"FEPrimaryKey", "FEntryID"}, {"FIndexKey", "FIndex"}});
        fx_.Insert("ICClassLink", {{"FSourClassTypeID", 1000020},
                                   {"FDestClassTypeID", 1000016},
                                   {"FSRCIDKey", "FID_SRC"},
                                   {"FSRCEntryIDKey", "FEntryID_SRC"},
                                   {"FSRCClassIDKey", "FClassID_SRC"}});
        // Contract 60 has entry 501 with a limit (FAmountIncludeTaxFor) of 1000 and nothing
        // received yet.
        fx_.Insert("t_RPContract", {{"FContractID", 60}, {"FContractNo", "HT-60"}});
        fx_.Insert("t_RPContractEntry",
                   {{"FEntryID", 501}, {"FContractID", 60}, {"FIndex", 1}, {"FAmountIncludeTaxFor", 1000}});
        // Settlement row 71 of bill 10 points to contract entry 501 through FContractEntryID and
        // carries 300 to commit.
        fx_.Insert("t_rp_ARBillOfSH", {{"FEntryID", 71},
                                       {"FBillID", 10},
                                       {"FIndex", 1},
                                       {"FClassID_SRC", 1000003},
                                       {"FContractEntryID", 501},
                                       {"FAmountFor_Entry", 300}});
    }

    // The bag names pair 1000020 → 1000016, bill 10 and its entry ids as one comma-separated text.
    // FOperate is '+' or '-'. The keys' letter case is kept as it stands.
    DictionaryPtr Params(const char* op) {
        auto p = NewDictionary();
        p->Let("FLanguageID", "chs");
        p->Let("FSourClassTypeid", 1000020);
        p->Let("FDestclassTypeid", 1000016);
        p->Let("FInterID", 10);
        p->Let("FBillEntryID", "71");
        p->Let("FOperate", op);
        return p;
    }

    // Reads the amount committed so far on contract entry 501.
    double Received() {
        return std::stod(fx_.Scalar("select FReceiveAmountFor from t_RPContractEntry where FEntryID=501"));
    }

    test::DbFixture fx_{true, GetParam()};
    test::TestDataSource ds_{fx_.Dsn()};
};

TEST_P(LinkCommitTest, AddsAndSubtractsTheLinkedFieldOnTheSourceEntry) {
    // No bill structures are passed, so entry 71's stored 300 is added to entry 501.
    auto rules = ExecLinkCommit(ds_, *Params("+"), Variant(), Variant(), Variant(), Variant(), true);
    EXPECT_EQ(rules->RecordCount(), 1);
    // The returned rule row gives FContractEntryID as the source entry key, not the FEntryID_SRC
    // stored in ICClassLink.
    EXPECT_EQ(CStr(rules->Value("FSRCEntryIDKey")), "FContractEntryID");
    EXPECT_EQ(Received(), 300);
    // '-' takes the 300 back.
    ExecLinkCommit(ds_, *Params("-"), Variant(), Variant(), Variant(), Variant(), true);
    EXPECT_EQ(Received(), 0);
}

TEST_P(LinkCommitTest, PairWithoutRulesChangesNothing) {
    auto p = Params("+");
    // 1000018 has no commit rule with 1000020, so the rule set is empty and entry 501 stays at 0.
    p->Let("FDestclassTypeid", 1000018);
    auto rules = ExecLinkCommit(ds_, *p, Variant(), Variant(), Variant(), Variant(), true);
    EXPECT_EQ(rules->RecordCount(), 0);
    EXPECT_EQ(Received(), 0);
}

TEST_P(LinkCommitTest, AnEditAddsOnlyTheDifferences) {
    // Row 1: stored, 100 -> 80. Row 2: stored, unchanged (no old value). Row 3: points to a contract class.
    fx_.Insert("t_rp_ARBillOfSH", {{"FEntryID", 72},
                                   {"FBillID", 10},
                                   {"FIndex", 2},
                                   {"FClassID_SRC", 1000003},
                                   {"FContractEntryID", 501},
                                   {"FAmountFor_Entry", 50}});
    // The bill's structures for class 1000016, bill 10. Field maps FEntryID3 to column FEntryID on
    // page 3, where the settlement rows are.
    test::MultiBill bill(1000016, 10, false);
    bill.Field("FEntryID3", "FEntryID", 3);
    int r1 = bill.AddRow(3);
    bill.Cell(3, r1, "FEntryID3", 71).Cell(3, r1, "FContractEntryID", 501).Cell(3, r1, "FClassID_SRC", 1000003);
    // The last argument is the old value: row 1 goes from 100 to 80, a difference of -20.
    bill.Cell(3, r1, "FAmountFor_Entry", 80, Variant(100));
    int r2 = bill.AddRow(3);
    bill.Cell(3, r2, "FEntryID3", 72).Cell(3, r2, "FContractEntryID", 501).Cell(3, r2, "FClassID_SRC", 1000003);
    // With no old value, row 2 adds 0 although it carries 50.
    bill.Cell(3, r2, "FAmountFor_Entry", 50);
    int r3 = bill.AddRow(3);
    // Row 3's FClassID_SRC is 1000020 itself, so the row is left out and its 999 over 0 adds
    // nothing.
    bill.Cell(3, r3, "FEntryID3", 73).Cell(3, r3, "FContractEntryID", 501).Cell(3, r3, "FClassID_SRC", 1000020);
    bill.Cell(3, r3, "FAmountFor_Entry", 999, Variant(0));
    // The entry starts at 150 and should end at 150 - 20 + 0 = 130.
    fx_.Exec("update t_RPContractEntry set FReceiveAmountFor=150 where FEntryID=501");

    auto p = Params("+");
    p->Let("FBillEntryID", "71,72,73");
    ExecLinkCommit(ds_, *p, Variant(bill.ClassType()), Variant(bill.ClassTypeEntry()), Variant(bill.TableInfo()),
                   Variant(bill.Data()), true);
    EXPECT_EQ(Received(), 130);
}

TEST_P(LinkCommitTest, ExceededLimitNamesLineCaptionAndSourceClassUnlessExcessIsAllowed) {
    struct Case {
        const char* parameter;
        bool checkFlag;
        bool refused;
    };

    // '0' with the check flag refuses; '1' allows the excess; without the check flag no limit is
    // applied even under '0'.
    const Case cases[] = {{"0", true, true}, {"1", true, false}, {"0", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + (c.checkFlag ? " checked" : " unchecked"));
        // Each case starts at 900, and adding entry 71's 300 gives 1200 against the limit of 1000.
        fx_.Exec("update t_RPContractEntry set FReceiveAmountFor=900");
        fx_.Exec(std::string("update t_RP_SystemProfile set FValue='") + c.parameter +
                 "' where FKey='FAPContractAmountExcess'");
        try {
            ExecLinkCommit(ds_, *Params("+"), Variant(), Variant(), Variant(), Variant(), c.checkFlag);
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(Received(), 1200);
        } catch (const ComError& e) {
            EXPECT_TRUE(c.refused);
            EXPECT_EQ(e.Number(), 5);
            EXPECT_EQ(e.Source(), "Globals.ExecLinkCommit");
            EXPECT_EQ(e.Description(), "第1行字段[关联金额]的数值超过应付合同最大可钩稽数值！");
        }
    }
}

TEST(GetSqlTypeText, EveryNumericFieldTypeGetsAColumnType) {
    // The arguments are field type, scale and precision, in that order. Each result starts with a
    // space.
    EXPECT_EQ(GetSqlTypeText(106, 2, 19), " Decimal(19,2)");
    EXPECT_EQ(GetSqlTypeText(56, 0, 0), " int");
    EXPECT_EQ(GetSqlTypeText(62, 0, 0), " float");
    EXPECT_EQ(GetSqlTypeText(60, 0, 0), " money");
    // An unknown type still gets some column type text.
    EXPECT_FALSE(GetSqlTypeText(999, 0, 0).empty());
}

class ContractCommitLimitTest : public ::testing::TestWithParam<test::Engine> {};

TEST_P(ContractCommitLimitTest, MarksTheSidesContractCommitsWithExemptKeysNeverLimited) {
    test::DbFixture fx(true, GetParam());
    test::TestDataSource ds(fx.Dsn());
    // SetContractCommitLimit writes FIsLimit into the structure it is given, so each check builds
    // a fresh one. The path is "1000020" → Commit → Commit1 (FPayApplyAmount) and Commit2
    // (FReceiveAmount).
    auto build = [] {
        auto commit = NewDictionary();
        auto c1 = NewDictionary();
        c1->Let("FCommitKey", "FPayApplyAmount");
        auto c2 = NewDictionary();
        c2->Let("FCommitKey", "FReceiveAmount");
        commit->Let("Commit1", c1);
        commit->Let("Commit2", c2);
        auto entry = NewDictionary();
        entry->Let("Commit", commit);
        auto link = NewDictionary();
        link->Let("1000020", entry);
        return link;
    };
    // Walks the same path down to CommitK.
    auto item = [](const DictionaryPtr& link, int k) {
        return link->Get("1000020").As<Dictionary>()->Get("Commit").As<Dictionary>()->Get("Commit" + std::to_string(k));
    };
    auto link = build();
    // With the default profile, FPayApplyAmount is marked 0 and FReceiveAmount is marked 1.
    SetContractCommitLimit(false, Variant(link), ds);
    EXPECT_EQ(CLng(item(link, 1).As<Dictionary>()->Get("FIsLimit")), 0);
    EXPECT_EQ(CLng(item(link, 2).As<Dictionary>()->Get("FIsLimit")), 1);

    // Once FAPContractAmountExcess is '1', FReceiveAmount is marked 0 too.
    fx.Exec("update t_RP_SystemProfile set FValue='1' where FKey='FAPContractAmountExcess'");
    link = build();
    SetContractCommitLimit(false, Variant(link), ds);
    EXPECT_EQ(CLng(item(link, 2).As<Dictionary>()->Get("FIsLimit")), 0);

    link = build();
    // With the first argument true, no FIsLimit key is written at all.
    SetContractCommitLimit(true, Variant(link), ds);
    EXPECT_FALSE(item(link, 2).As<Dictionary>()->Exists("FIsLimit"));
}

// ---- Link counters ----

class UpdateFlagTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        // Payment bill 10's settlement rows point to the heads of a source class (1000021) and to the
        // entries of another (1000022); the source head tables keep their counters as the suite's do.
        fx_.Exec("create table zt_HeadWithFlag (FInterID int, FConnectFlag int, FChildren int)");
        fx_.Exec("create table zt_HeadWithChildren (FInterID int, FChildren int)");
        fx_.Exec("create table zt_EntryOfChildren (FInterID int, FEntryID int)");
        fx_.Exec("create table zt_HeadWithout (FInterID int)");
        // The bill class 1000016 has its head at page 1 and its settlement rows at page 3, the
        // destination page of every link.
        fx_.Insert("ICClassType", {{"FID", 1000016}, {"FPrimaryKey", "FBillID"}, {"FEPrimaryKey", "FEntryID"}});
        fx_.Insert("ICClassTypeEntry", {{"FParentID", 1000016}, {"FIndex", 1}, {"FTableName", "t_rp_newreceivebill"}});
        fx_.Insert("ICClassTypeEntry", {{"FParentID", 1000016}, {"FIndex", 3}, {"FTableName", "t_rp_arbillofsh"}});
        Source(1000021, "zt_HeadWithFlag", 1);
        Source(1000022, "zt_HeadWithChildren", 2);
        // Class 1000022 has its entries at page 2, its link's source page, so its settlement rows
        // point to entries 91 and 92 of head 9.
        fx_.Insert("ICClassTypeEntry", {{"FParentID", 1000022}, {"FIndex", 2}, {"FTableName", "zt_EntryOfChildren"}});
        Source(1000023, "zt_HeadWithout", 1);
        // Head 7 starts at FConnectFlag 2 and head 8 at 0; both have FChildren 5. Head 9 has
        // FChildren 3.
        fx_.Exec("insert into zt_HeadWithFlag values (7, 2, 5), (8, 0, 5)");
        fx_.Exec("insert into zt_HeadWithChildren values (9, 3)");
        fx_.Exec("insert into zt_EntryOfChildren values (9, 91), (9, 92)");
        fx_.Exec("insert into zt_HeadWithout values (7)");
        // Head 7 of 1000021 is linked twice, head 8 once, head 9 of 1000022 through two entries,
        // and head 7 of 1000023 once.
        Settle(7, 0, 1000021);
        Settle(7, 0, 1000021);
        Settle(8, 0, 1000021);
        Settle(9, 91, 1000022);
        Settle(9, 92, 1000022);
        Settle(7, 0, 1000023);
    }

    // Registers class cls with its head table at page 1. It adds a checked link from sourcePage to
    // page 3 of 1000016, whose key columns are the FID_SRC, FEntryID_SRC and FClassID_SRC that
    // Settle fills.
    void Source(int cls, const char* head, int sourcePage) {
        fx_.Insert("ICClassType", {{"FID", cls}, {"FPrimaryKey", "FInterID"}, {"FEPrimaryKey", "FEntryID"}});
        fx_.Insert("ICClassTypeEntry", {{"FParentID", cls}, {"FIndex", 1}, {"FTableName", head}});
        fx_.Insert("ICClassLinkEntry", {{"FSourClassTypeID", cls},
                                        {"FDestClassTypeID", 1000016},
                                        {"FISCheck", 1},
                                        {"FSourPage", sourcePage},
                                        {"FDestPage", 3}});
        fx_.Insert("ICClassLink", {{"FSourClassTypeID", cls},
                                   {"FDestClassTypeID", 1000016},
                                   {"FAllowCopy", 0},
                                   {"FRemark", ""},
                                   {"FSRCIDKey", "FID_SRC"},
                                   {"FSRCEntryIDKey", "FEntryID_SRC"},
                                   {"FSRCClassIDKey", "FClassID_SRC"}});
    }

    // One settlement row of bill 10 pointing to head source of class cls. sourceEntry is 0 for
    // links to a head.
    void Settle(int source, int sourceEntry, int cls) {
        fx_.Insert("t_rp_ARBillOfSH",
                   {{"FBillID", 10}, {"FID_SRC", source}, {"FEntryID_SRC", sourceEntry}, {"FClassID_SRC", cls}});
    }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(UpdateFlagTest, LowersEachLinkedSourceOnceAndNeverBelowZero) {
    test::TestDataSource ds(fx_.Dsn());
    // UpdateFlag works on a connection rather than on the data source.
    auto cn = ds.Get().Connection();
    UpdateFlag(cn, 10, 1000016, "-");
    // Two rows point to head 7: one decrement. A counter at 0 stays there; FChildren is left when
    // FConnectFlag is kept.
    EXPECT_EQ(fx_.Cells("select FConnectFlag, FChildren from zt_HeadWithFlag order by FInterID", "/", ","), "1/5,0/5");
    // An entry link counts the head once too.
    EXPECT_EQ(fx_.Scalar("select FChildren from zt_HeadWithChildren"), "2");
    // The head without counters is still there.
    EXPECT_EQ(fx_.Count("zt_HeadWithout"), 1);
    // No rules for the class: nothing runs.
    EXPECT_NO_THROW(UpdateFlag(cn, 10, 1000005, "-"));
    // Still 2, so the second call did not lower head 9 again.
    EXPECT_EQ(fx_.Scalar("select FChildren from zt_HeadWithChildren"), "2");
}

// Each suite is named per engine by test::EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, OrderWriteBackTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

INSTANTIATE_TEST_SUITE_P(Engines, LinkCommitTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

INSTANTIATE_TEST_SUITE_P(Engines, UpdateFlagTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

// ContractCommitLimitTest builds its fixture inside the test, so the suite needs only the
// parameter.
INSTANTIATE_TEST_SUITE_P(Engines,
                         ContractCommitLimitTest,
                         ::testing::ValuesIn(test::AllEngines()),
                         [](const auto& info) { return test::EngineName(info.param); });

} // namespace
} // namespace quenda

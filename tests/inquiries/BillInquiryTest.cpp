// Scenarios of the bill inquiries on a small ledger: two customers, a supplier, two departments; other
// bills, receipts that settle several documents, contact rows and plans.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "db/Recordset.h"
#include "fixtures/Fixture.h"
#include "frame/PublicClass.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenda {
namespace {

using Cell = test::DbFixture::Cell;

// Fixture for the bill inquiries, run once per database engine. SetUp seeds fx_ with items, other
// bills, plans and receipts. Call prepends a DSN for the chosen user and sub-system and invokes a
// fresh Quenda.NewBillInfo object. List and Column turn a result into the values the cases
// compare.
class BillInquiryTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // The item ids are what the bill rows reference through FCustomer and FDepartment. The numbers
    // (C001, D02, E01 ...) are what the filters in the cases compare against.
    void SetUp() override {
        for (auto [id, cls, number, name] : {std::tuple{101, 1, "C001", "Acme"}, std::tuple{102, 1, "C002", "Bolt"},
                                             std::tuple{201, 8, "S001", "Supply"}, std::tuple{301, 2, "D01", "Sales"},
                                             std::tuple{302, 2, "D02", "Export"}, std::tuple{401, 3, "E01", "Li"}}) {
            fx_.Insert("t_Item", {{"FItemID", id}, {"FItemClassID", cls}, {"FNumber", number}, {"FName", name}});
        }
        // Other bills: B1 and B2 receivable, B3 deleted, B4 payable.
        OtherBill(1, 1, 101, 301, 100, "QTYS001", 0);
        OtherBill(2, 1, 102, 302, 50, "QTYS002", 0);
        OtherBill(3, 1, 101, 301, 70, "QTYS003", 1);
        OtherBill(4, 0, 201, 301, 40, "QTYF001", 0);
        // Two receivable plan rows for org 1, each 50 and fully open. The day comes from i + 1, so
        // the loop must stay under nine rows to keep the date well formed.
        for (int i = 0; i < 2; ++i) {
            fx_.Insert("t_rp_plan_ar", {{"FOrgID", 1},
                                        {"FRP", 1},
                                        {"FDate", "2026-06-0" + std::to_string(i + 1)},
                                        {"FAmount", 50},
                                        {"FAmountFor", 50},
                                        {"FRemainAmount", 50},
                                        {"FRemainAmountFor", 50}});
        }
        // Receipt 11 settles two documents; receipt 12 one.
        Receipt(11, 101, 301, 300, "SK001", 2);
        Receipt(12, 102, 302, 50, "SK002", 1);
    }

    // Writes a bill header and a contact row that share the same id. The date is built as
    // "2026-05-0" plus the id, so ids must be single digits. rp 1 marks the receivable side; any
    // other value marks the payable side.
    void OtherBill(int id, int rp, int customer, int dept, int amount, const char* number, int deleted) {
        fx_.Insert("t_RP_ARPBill", {{"FBillID", id},
                                    {"FRP", rp},
                                    {"FYear", 2026},
                                    {"FPeriod", 5},
                                    {"FDate", "2026-05-0" + std::to_string(id)},
                                    {"FNumber", number},
                                    {"FCustomer", customer},
                                    {"FDepartment", dept},
                                    {"FCurrencyID", 1},
                                    {"FAmount", amount},
                                    {"FAmountFor", amount},
                                    {"FPreparer", 2},
                                    {"FBillType", 995},
                                    {"FDelete", deleted}});
        // The contact mirrors the bill with its whole amount still open. FType is 1 for receivable
        // and 2 otherwise, and FRPBillID points back at the header.
        fx_.Insert("t_RP_Contact", {{"FID", id},
                                    {"FRP", rp},
                                    {"FType", rp == 1 ? 1 : 2},
                                    {"FRPBillID", id},
                                    {"FYear", 2026},
                                    {"FPeriod", 5},
                                    {"FDate", "2026-05-0" + std::to_string(id)},
                                    {"FNumber", number},
                                    {"FCustomer", customer},
                                    {"FDepartment", dept},
                                    {"FCurrencyID", 1},
                                    {"FAmount", amount},
                                    {"FAmountFor", amount},
                                    {"FRemainAmount", amount},
                                    {"FRemainAmountFor", amount}});
    }

    // Writes a receipt header, its settlement entries and a contact row of type 5. All three use
    // the receipt's id.
    void Receipt(int id, int customer, int dept, int amount, const char* number, int entries) {
        fx_.Insert("t_RP_NewReceiveBill", {{"FBillID", id},
                                           {"FRP", 1},
                                           {"FYear", 2026},
                                           {"FPeriod", 5},
                                           {"FDate", "2026-05-20"},
                                           {"FNumber", number},
                                           {"FCustomer", customer},
                                           {"FDepartment", dept},
                                           {"FCurrencyID", 1},
                                           {"FAmount", amount},
                                           {"FAmountFor", amount},
                                           {"FSettleAmountFor", amount},
                                           {"FSettleDiscountFor", 0},
                                           {"FPreparer", 2},
                                           {"FBillType", 1000}});
        // Each entry settles amount / entries with integer division, so 300 over 2 gives 150 each.
        // An amount not divisible by the entry count loses the remainder, for example 301 over 2
        // also gives 150.
        for (int i = 0; i < entries; ++i) {
            fx_.Insert("t_rp_ARBillOfSH", {{"FBillID", id},
                                           {"FID", i + 1},
                                           {"FReceiveCyID", 1},
                                           {"FSettleCyID", 1},
                                           {"FSettleAmountFor", amount / entries},
                                           {"FReceiveExchangeRate", 1}});
        }
        // The receipt's contact starts with nothing remaining. Tests that need an open receipt
        // must raise FRemainAmount themselves, as the settlement test does for id 11.
        fx_.Insert("t_RP_Contact", {{"FID", id},
                                    {"FRP", 1},
                                    {"FType", 5},
                                    {"FBillID", id},
                                    {"FYear", 2026},
                                    {"FPeriod", 5},
                                    {"FDate", "2026-05-20"},
                                    {"FNumber", number},
                                    {"FCustomer", customer},
                                    {"FCurrencyID", 1},
                                    {"FAmount", amount},
                                    {"FBillType", 1000},
                                    {"FAmountFor", amount},
                                    {"FRemainAmount", 0},
                                    {"FRemainAmountFor", 0}});
    }

    // The DSN becomes the first argument ahead of the method's own arguments. It defaults to user
    // 1 and sub-system "ar". A ComError thrown by the object reaches the caller unchanged, which
    // is what the EXPECT_THROW cases rely on.
    Variant Call(const std::string& method, host::Args args, int user = 1, const std::string& subId = "ar") {
        args.insert(args.begin(), Variant(fx_.Dsn(user, "chs", subId)));
        return host::CreateObject("Quenda.NewBillInfo")->Call(method, args);
    }

    // A result that is not a recordset fails the current test, but the empty pointer is still
    // returned.
    db::RecordsetPtr List(const std::string& method, host::Args args, int user = 1) {
        auto rs = Call(method, std::move(args), user).As<db::Recordset>();
        EXPECT_TRUE(rs);
        return rs;
    }

    // Walks from the first record to EOF, so the cursor ends past the last row. Callers call
    // MoveFirst before reading single values afterwards.
    static std::vector<std::string> Column(db::Recordset& rs, const char* field) {
        std::vector<std::string> values;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
            values.push_back(TextOrEmpty(rs.Value(field)));
        return values;
    }

    // The names (in lower case: the database may spell a table's column its own way) of the fields after the
    // table's own columns.
    static std::vector<std::string> TrailingFields(const db::Recordset& rs, const std::string& firstAdded) {
        std::vector<std::string> names;
        bool on = false;
        for (const auto& f : rs.Fields()) {
            // Once a name equals firstAdded (ignoring case), on stays true, so that field and
            // every later one are collected. If no field matches, the result is empty.
            on = on || EqualsNoCase(f.name, firstAdded);
            if (on)
                names.push_back(FoldAscii(f.name));
        }
        return names;
    }

    // Member initialisers run before SetUp, so the fixture database exists when SetUp seeds it.
    test::DbFixture fx_{true, GetParam()};
};

// With true the list shows only receivable bills that are not deleted. QTYS003 has FDelete 1 and
// QTYS001 sorts first by default.
TEST_P(BillInquiryTest, OtherBillListHasItsColumnsSideDeleteFlagAndDefaultOrder) {
    auto rs = List("GetRPBill", {Variant(true)});
    EXPECT_EQ(Column(*rs, "FNumber"), (std::vector<std::string>{"QTYS001", "QTYS002"}));
    EXPECT_EQ(TrailingFields(*rs, "FCurrencyName"),
              (std::vector<std::string>{"fcurrencyname",     "fcurrencynumber", "fcontractname",   "fcontractno1",
                                        "faccountname",      "fcustomername",   "fcustomernumber", "fdepartmentname",
                                        "fdepartmentnumber", "femployeename",   "femployeenumber", "fpreparername",
                                        "fcheckername",      "fvchnumber",      "fremainamount",   "fremainamountfor",
                                        "fvchgroupid",       "fdetailcount",    "fbilltypename",   "fid"}));
    rs->MoveFirst();
    EXPECT_EQ(CLng(rs->Value("FDetailCount")), 2);
    EXPECT_EQ(CStr(rs->Value("FCustomerNumber")), "C001");
    EXPECT_EQ(CStr(rs->Value("FEmployeeName")), ""); // no employee: empty, not null
    EXPECT_EQ(CStr(rs->Value("FPreparerName")), "clerk");
    EXPECT_EQ(CStr(rs->Value("FCheckerName")), "");

    // false switches to the payable side, where only the supplier's bill QTYS001... QTYS001...
    // QTYS001
    auto payable = List("GetRPBill", {Variant(false)});
    EXPECT_EQ(Column(*payable, "FNumber"), (std::vector<std::string>{"QTYF001"}));
    // An empty filter followed by an order clause: the clause replaces the default order, so the
    // numbers come back descending.
    auto sorted = List("GetRPBill", {Variant(true), Variant(""), Variant("r.FNumber desc")});
    EXPECT_EQ(Column(*sorted, "FNumber"), (std::vector<std::string>{"QTYS002", "QTYS001"}));
}

TEST_P(BillInquiryTest, FilterOnNumbersIsRewrittenExactlyInLowerCase) {
    struct Case {
        const char* filter;
        bool fails;
        std::vector<std::string> numbers;
        double sum;
    };

    // The accepted filters use the lower-case aliases of the list's joined columns. A blank filter
    // counts as no filter, giving both bills and 100 + 50 = 150.
    const Case cases[] = {
            {"r.fcustomernumber='C001'", false, {"QTYS001"}, 100},
            {"r.fdepartmentnumber='D02'", false, {"QTYS002"}, 50},
            {"r.femployeenumber='E01'", false, {}, 0},
            {"   ", false, {"QTYS001", "QTYS002"}, 150},
            // Not the forms' spelling: the list has no such column, so the database refuses it.
            {"R.FCustomerNumber='C001'", true, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        if (c.fails) {
            EXPECT_THROW(Call("GetRPBill", {Variant(true), Variant(c.filter)}), ComError);
            continue;
        }
        auto rs = List("GetRPBill", {Variant(true), Variant(c.filter)});
        EXPECT_EQ(Column(*rs, "FNumber"), c.numbers);
        auto sum = List("GetRPBillSum", {Variant(true), Variant(c.filter)});
        // A filter that matches nothing can give a null sum. NullToDefault turns it into 0 so the
        // E01 case compares with 0.
        EXPECT_DOUBLE_EQ(CDbl(NullToDefault(sum->Value("FAmount"), 0)), c.sum);
    }
}

// Receipt 11's two settlement entries each produce a row, so SK001 appears twice while the sum
// takes each header once.
TEST_P(BillInquiryTest, ReceiptListHasARowPerSettlementButTheSumCountsEachReceiptOnce) {
    auto rs = List("GetReceiveBill", {Variant(true)});
    EXPECT_EQ(Column(*rs, "FNumber"), (std::vector<std::string>{"SK001", "SK001", "SK002"}));
    // The list's leading column is FContactAccountID. The table's own columns follow it, and
    // FContractName starts the joined ones.
    EXPECT_EQ(rs->FieldAt(0).name, "FContactAccountID");
    auto trailing = TrailingFields(*rs, "FContractName");
    EXPECT_EQ(trailing, (std::vector<std::string>{"fcontractname", "fcontractno1", "freceiveexchangerate"}));
    rs->MoveFirst();
    EXPECT_EQ(CStr(rs->Value("FBillTypeName")), "收款单");

    auto sum = List("GetReceiveBillSum", {Variant(true)});
    EXPECT_DOUBLE_EQ(CDbl(sum->Value("FAmount")), 350);
    EXPECT_DOUBLE_EQ(CDbl(sum->Value("FAmountFor")), 350);
    EXPECT_DOUBLE_EQ(CDbl(sum->Value("FSettleAmountFor")), 350);
    // Filtering on C001 keeps only receipt 11, so the sum is 300 and not 2 × 300 for its two entry
    // rows.
    auto one = List("GetReceiveBillSum", {Variant(true), Variant("r.fcustomernumber='C001'")});
    EXPECT_DOUBLE_EQ(CDbl(one->Value("FAmount")), 300);
}

TEST_P(BillInquiryTest, FilterOnTheBillTypeNumberDropsReceiptsWithoutAType) {
    // With FBillType 0 receipt 12 finds no bill type, so its type name comes back empty instead of
    // the row being dropped.
    fx_.Exec("update t_RP_NewReceiveBill set FBillType=0 where FBillID=12");
    auto all = List("GetReceiveBill", {Variant(true)});
    EXPECT_EQ(Column(*all, "FBillTypeName"), (std::vector<std::string>{"收款单", "收款单", ""}));
    // like '%' matches any non-null text, so a filter on the type number removes the receipt whose
    // type number is null.
    auto typed = List("GetReceiveBill", {Variant(true), Variant("e.FNumber like '%'")});
    EXPECT_EQ(Column(*typed, "FNumber"), (std::vector<std::string>{"SK001", "SK001"}));
}

TEST_P(BillInquiryTest, DataRightsHideTheBillsOfOtherDepartmentsAndNotFromTheAdministrator) {
    // User 3 may see both customers but only department D01.
    fx_.Insert("t_User", {{"FUserID", 3}, {"FName", "restricted"}, {"FDataVokeType", 1}, {"FPrimaryGroup", 1001}});
    fx_.Insert("t_Group", {{"FGroupID", 1001}, {"FUserID", 3}});
    fx_.Insert("zs_UserRight", {{"FUserID", 3}, {"FObjectType", 101}, {"FObjectID", 0}, {"FRightMask", 2097152}});
    // Both customers are granted with type 1, but only department 301 (D01) with type 2. Bills of
    // D02 therefore stay hidden from user 3.
    for (int customer : {101, 102})
        fx_.Insert("t_ItemRight", {{"FItemID", customer}, {"FTypeID", 1}, {"FUserID", 3}});
    fx_.Insert("t_ItemRight", {{"FItemID", 301}, {"FTypeID", 2}, {"FUserID", 3}});

    struct Case {
        const char* method;
        int user;
        std::vector<std::string> numbers;
    };

    // User 3 loses QTYS002 and SK002, both in department 302. User 1 sees every row.
    const Case cases[] = {
            {"GetRPBill", 3, {"QTYS001"}},
            {"GetRPBill", 1, {"QTYS001", "QTYS002"}},
            {"GetReceiveBill", 3, {"SK001", "SK001"}},
            {"GetReceiveBill", 1, {"SK001", "SK001", "SK002"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " user " + std::to_string(c.user));
        auto rs = List(c.method, {Variant(true)}, c.user);
        EXPECT_EQ(Column(*rs, "FNumber"), c.numbers);
    }
    // The restriction also applies to the sum: only QTYS001's 100 is counted for user 3.
    auto sum = List("GetRPBillSum", {Variant(true)}, 3);
    EXPECT_DOUBLE_EQ(CDbl(sum->Value("FAmount")), 100);
}

TEST_P(BillInquiryTest, ListsAskForTheListRightAndARefusalReachesTheCaller) {
    // User 4 holds no function right at all.
    fx_.Insert("t_User", {{"FUserID", 4}, {"FName", "nobody"}, {"FDataVokeType", 0}});

    struct Case {
        const char* method;
        const char* subId;
        bool refused;
    };

    // For a user without function rights, GetRPBill is refused under "ar" and "AP" but allowed
    // under "GL". GetReceiveBill and GetARBillForRP are refused even under "GL".
    const Case cases[] = {
            {"GetRPBill", "ar", true},      {"GetRPBill", "AP", true},      {"GetRPBill", "GL", false},
            {"GetReceiveBill", "GL", true}, {"GetARBillForRP", "GL", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.subId);
        host::Args args{Variant(true)};
        // GetARBillForRP takes a second argument, so the case supplies 1 after the side flag.
        if (std::string(c.method) == "GetARBillForRP")
            args.push_back(Variant(1));
        if (c.refused)
            EXPECT_THROW(Call(c.method, args, 4, c.subId), ComError);
        else
            EXPECT_NO_THROW(Call(c.method, args, 4, c.subId));
    }
}

TEST_P(BillInquiryTest, ContactLedgerLeavesOutCancelledRows) {
    // FStatus 17 on contact 2 removes QTYS002 from the ledger. QTYS003 stays, because the deleted
    // flag lives on its bill and not on its contact row.
    fx_.Exec("update t_RP_Contact set FStatus=17 where FID=2");
    auto rs = List("GetContact", {Variant(true), Variant("r.FType=1")});
    EXPECT_EQ(Column(*rs, "FNumber"), (std::vector<std::string>{"QTYS001", "QTYS003"}));
    EXPECT_EQ(TrailingFields(*rs, "FCustomerName"),
              (std::vector<std::string>{"fcustomername", "fdepartmentname", "femployeename", "fgroupname", "fvchnumber",
                                        "fcurrencyname"}));
}

TEST_P(BillInquiryTest, OpenRowsForSettlementLessWhatUnverifiedReceiptsTake) {
    // Contact 1 (remaining 100) is settled 60 + 40 discount by receipt 50.
    fx_.Exec("delete from t_rp_ARBillOfSH");
    fx_.Insert("t_RP_NewReceiveBill", {{"FBillID", 50}, {"FRP", 1}, {"FStatus", 1}, {"FCustomer", 101}});
    // Entry FID 1 settles 60 plus 40 discount against contact 1. 60 + 40 = 100 is exactly that
    // contact's remainder, so nothing is left while the receipt is unverified.
    fx_.Insert("t_rp_ARBillOfSH", {{"FBillID", 50},
                                   {"FID", 1},
                                   {"FSettleAmount", 60},
                                   {"FSettleAmountFor", 60},
                                   {"FDiscount", 40},
                                   {"FDiscountFor", 40}});
    // Contact 20 belongs to customer 102 and has a negative remainder of -20. Its number contains
    // a quote.
    fx_.Insert("t_RP_Contact", {{"FID", 20},
                                {"FRP", 1},
                                {"FType", 1},
                                {"FDate", "2026-05-30"},
                                {"FNumber", "AR'20"},
                                {"FCustomer", 102},
                                {"FCurrencyID", 1},
                                {"FRemainAmount", -20},
                                {"FRemainAmountFor", -20}});

    struct Case {
        int receiptStatus;
        bool negative;
        const char* number;
        std::vector<std::string> ids;
    };

    const Case cases[] = {
            {1, false, "", {"2", "3", "20"}},      // 1 is used up by the unverified receipt
            {5, false, "", {"1", "2", "3", "20"}}, // verified: the row shows its full remainder
            {1, true, "", {"20"}},                 // only negative remainders
            {5, false, "AR'20", {"20"}},           // a quote in the number is only part of the number
            {5, false, "x' or '1'='1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.receiptStatus) + " " + c.number);
        // The receipt's status is reset on every case, so each case sees only its own status.
        fx_.Exec("update t_RP_NewReceiveBill set FStatus=" + std::to_string(c.receiptStatus) + " where FBillID=50");
        auto rs =
                List("GetARBillForRP", {Variant(true), Variant(1), Variant(0), Variant(c.negative), Variant(c.number)});
        EXPECT_EQ(Column(*rs, "FID"), c.ids);
        // With the receipt verified and no other filter, the first row is contact 1 showing its
        // full 100.
        if (c.receiptStatus == 5 && !c.negative && std::string(c.number).empty()) {
            rs->MoveFirst();
            EXPECT_DOUBLE_EQ(CDbl(rs->Value("FRemainAmountFor")), 100);
        }
    }
    // The seventh argument true asks for receipts. Their contact rows were seeded with nothing
    // remaining, so the list is empty.
    auto receipts = List("GetARBillForRP", {Variant(true), Variant(1), Variant(0), Variant(false), Variant(""),
                                            Variant(""), Variant(true)});
    EXPECT_EQ(Column(*receipts, "FNumber"), std::vector<std::string>{}); // receipts have nothing open
    // Giving contact 11 a remainder of 10 makes receipt SK001 open. With 101 as the third argument
    // it is the one row returned.
    fx_.Exec("update t_RP_Contact set FRemainAmount=10, FRemainAmountFor=10 where FID=11");
    receipts = List("GetARBillForRP",
                    {Variant(true), Variant(1), Variant(101), Variant(false), Variant(""), Variant(""), Variant(true)});
    EXPECT_EQ(Column(*receipts, "FBillTypeName"), std::vector<std::string>{"收款单"});
}

TEST_P(BillInquiryTest, DetailRowsOfAReceiptAndPlans) {
    // The two entries of receipt 11 come back as the numbers of bills 1 and 2.
    auto sh = List("GetARBillOfSH", {Variant(11)});
    EXPECT_EQ(Column(*sh, "FNumber"), (std::vector<std::string>{"QTYS001", "QTYS002"}));
    // Serials are inserted as 2 then 1, and the expected 2, 1 shows the result is not sorted
    // ascending by serial.
    for (int entry : {2, 1})
        fx_.Insert("t_rp_Exchange", {{"FBillID", 11}, {"FSerial", entry}});
    EXPECT_EQ(Column(*List("GetExchange", {Variant(11)}), "FSerial"), (std::vector<std::string>{"2", "1"}));
    for (int line : {3, 1})
        fx_.Insert("t_rp_arbillofsh_icitem",
                   {{"FBillID", 11}, {"FInvoiceID", 500}, {"FType", 3}, {"FItemEntryID", line}});
    fx_.Insert("t_rp_arbillofsh_icitem", {{"FBillID", 11}, {"FInvoiceID", 500}, {"FType", 4}, {"FItemEntryID", 2}});
    EXPECT_EQ(Column(*List("GetARBillCheckItem", {Variant(11), Variant(3), Variant(500)}), "FItemEntryID"),
              (std::vector<std::string>{"1", "3"}));
    fx_.Insert("t_rp_plan_ap", {{"FOrgID", 1}, {"FRP", 0}, {"FDate", "2026-07-01"}, {"FRemainAmountFor", 5}});
    // Contact 30 carries invoice 77 and FZ8Import 1. The plan row with FOrgID 30 belongs to it,
    // and type 2 looks it up through org 77.
    fx_.Insert("t_RP_Contact",
               {{"FID", 30}, {"FRP", 1}, {"FType", 3}, {"FInvoiceID", 77}, {"FZ8Import", 1}, {"FBegID", 0}});
    fx_.Insert("t_rp_plan_ar", {{"FOrgID", 30}, {"FRP", 1}, {"FDate", "2026-08-01"}, {"FRemainAmountFor", 9}});

    struct Case {
        int type;
        int org;
        bool z8;
        size_t rows;
    };

    // Type 2 with org 77 returns the contact's plan row only when the last flag is true. With
    // false it returns nothing.
    const Case cases[] = {{0, 1, false, 3}, {3, 1, false, 3}, {2, 77, true, 1}, {2, 77, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto rs = List("GetRPDetail", {Variant(c.type), Variant(c.org), Variant(true), Variant(c.z8)});
        EXPECT_EQ(static_cast<size_t>(rs->RecordCount()), c.rows);
    }
    // FStatus 16 on contact 30 hides its plan even with the flag set.
    fx_.Exec("update t_RP_Contact set FStatus=16 where FID=30");
    EXPECT_EQ(List("GetRPDetail", {Variant(2), Variant(77), Variant(true), Variant(true)})->RecordCount(), 0);
    // Type 9 is not accepted by GetRPDetail and raises a ComError.
    EXPECT_THROW(Call("GetRPDetail", {Variant(9), Variant(1)}), ComError);
}

TEST_P(BillInquiryTest, ImportedDocumentStatusAndExistence) {
    fx_.Insert("ICPurchase", {{"FInterID", 7}, {"FPOStyle", 251}, {"FArApStatus", 4}});
    fx_.Insert("ICPurchase", {{"FInterID", 8}, {"FPOStyle", 251}, {"FArApStatus", 5}});
    fx_.Insert("ICPurchase", {{"FInterID", 9}, {"FPOStyle", 0}, {"FArApStatus", 4}});
    fx_.Insert("ICSale", {{"FInterID", 7}, {"FSaleStyle", 20298}, {"FArApStatus", 5}});
    fx_.Insert("t_RP_ARPBill", {{"FBillID", 60}, {"FRP", 1}, {"FSource", 8}, {"FSourceID", 9}, {"FStatus", 1}});
    fx_.Insert("t_RP_Contact", {{"FID", 40}, {"FRP", 0}, {"FType", 4}, {"FZ8Import", 1}, {"FInvoiceID", 7}});

    struct Case {
        int tranType;
        int id;
        int status;
        bool exists;
    };

    // Pairs of transaction type and id, each with the status and existence the two methods must
    // report. The ICPurchase rows differ only in style and FArApStatus.
    const Case cases[] = {{75, 7, 0, true},  {76, 8, 1, false}, {75, 9, 4, false}, {86, 7, 1, false},
                          {77, 9, 0, false}, {78, 9, 1, true},  {80, 99, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tranType) + "/" + std::to_string(c.id));
        EXPECT_EQ(CLng(Call("GetBillStatus", {Variant(c.tranType), Variant(c.id)})), c.status);
        EXPECT_EQ(CBool(Call("ExistCheck", {Variant(c.tranType), Variant(c.id)})), c.exists);
    }
    // Transaction type 79 is rejected the same way by both methods. The error carries
    // kBusinessRule and a source made of the class and method name.
    for (const char* method : {"ExistCheck", "GetBillStatus"}) {
        try {
            Call(method, {Variant(79), Variant(1)});
            FAIL() << method;
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), err::kBusinessRule);
            EXPECT_EQ(e.Source(), std::string("Quenda.NewBillInfo.") + method);
            EXPECT_EQ(e.Description(), "无效单据类型");
        }
    }
}

TEST_P(BillInquiryTest, VoucherAccountsByLineKind) {
    // Customer 101 has FARAccountID 0, so type 3 falls back to the system profile's 1122.
    fx_.Insert("t_Organization", {{"FItemID", 101}, {"FARAccountID", 0}, {"FPreAcctID", 2203}});
    fx_.Insert("t_Supplier", {{"FItemID", 201}, {"FAPAccountID", 2202}, {"FPreAcctID", 1123}});
    // The existing profile key is deleted first, so exactly one FARAccountID row holds 1122.
    fx_.Exec("delete from t_RP_SystemProfile where FKey='FARAccountID'");
    fx_.Insert("t_RP_SystemProfile", {{"FCategory", "ARP"}, {"FKey", "FARAccountID"}, {"FValue", "1122"}});
    // Settlement 9 has account -1, and id 2 has no settlement row. Both type 7 cases return no
    // row, as does the unknown type 99, without an error.
    fx_.Insert("t_settle", {{"FItemID", 9}, {"FName", "none"}, {"FAcctID", -1}});

    struct Case {
        int type;
        int para;
        int cls;
        int account; // 0: no row
    };

    // Type 4 takes the supplier's FPreAcctID (1123) and type 5 its FAPAccountID (2202). Type 2
    // returns the passed account 1221 itself.
    const Case cases[] = {{3, 101, 1, 1122}, {4, 201, 8, 1123}, {5, 201, 8, 2202}, {2, 1221, 0, 1221},
                          {7, 9, 0, 0},      {7, 2, 0, 0},      {99, 1, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto rs = List("GetVouchACC", {Variant(c.type), Variant(c.para), Variant(c.cls)});
        if (c.account == 0) {
            EXPECT_EQ(rs->RecordCount(), 0);
        } else {
            ASSERT_EQ(rs->RecordCount(), 1);
            EXPECT_EQ(CLng(rs->Value("FAccountID")), c.account);
            // Without a voucher template argument, FKey comes back empty.
            EXPECT_EQ(CStr(rs->Value("FKey")), "");
        }
    }
    fx_.Insert("ICVoucherTAudit", {{"FInterID", 5}, {"FEntryID", 1}, {"FItemClassID", 1}, {"FFieldName", "FCustomer"}});
    // A template dictionary with FInterID 5 and FEntryID 1 makes FKey come from the matching
    // ICVoucherTAudit row's FFieldName.
    auto tpl = NewDictionary();
    tpl->Let("FInterID", 5);
    tpl->Let("FEntryID", 1);
    auto rs = List("GetVouchACC", {Variant(2), Variant(1122), Variant(0), Variant(tpl)});
    EXPECT_EQ(CStr(rs->Value("FKey")), "FCustomer");
}

TEST_P(BillInquiryTest, ItemDetailsAreAnEmptyBagOnAnyError) {
    auto dict = Call("GetItemDetailInfo", {Variant(101)}).As<Dictionary>();
    ASSERT_TRUE(dict);
    EXPECT_EQ(CStr(dict->Get("FItemName")), "Acme");
    EXPECT_EQ(CStr(dict->Get("FItemClassName")), "客户");
    // An unknown item id and a non-numeric id both yield an empty dictionary instead of an error.
    for (host::Args args : {host::Args{Variant(999)}, host::Args{Variant("not a number")}}) {
        auto empty = Call("GetItemDetailInfo", args).As<Dictionary>();
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->Count(), 0);
    }
    // Calling the object directly with a malformed connection string, which repeats a key, still
    // yields an empty dictionary rather than a ComError.
    auto bad = host::CreateObject("Quenda.NewBillInfo")->Call("GetItemDetailInfo", {Variant("x=1;x=2"), Variant(1)});
    ASSERT_TRUE(bad.As<Dictionary>());
    EXPECT_EQ(bad.As<Dictionary>()->Count(), 0);
}

TEST_P(BillInquiryTest, ItemClassesOfSubClassesAndDocuments) {
    // GetSubItemClass maps 8 to 1008, or back to 8 when the second argument is 1. GetItemClass
    // maps 1001 to 1 and rejects 5.
    EXPECT_EQ(CLng(Call("GetItemClass", {Variant(1001)})), 1);
    EXPECT_EQ(CLng(Call("GetSubItemClass", {Variant(8)})), 1008);
    EXPECT_EQ(CLng(Call("GetSubItemClass", {Variant(8), Variant(1)})), 8);
    EXPECT_THROW(Call("GetItemClass", {Variant(5)}), ComError);
    fx_.Insert("ICSale", {{"FInterID", 3}, {"FSubItemClassID", 1001}});
    // With transaction type 80, id 3 is read from ICSale, whose subclass 1001 gives 1. With type 0
    // the id itself is the subclass.
    EXPECT_EQ(CLng(Call("GetItemClassBF", {Variant(80), Variant(3)})), 1);
    EXPECT_EQ(CLng(Call("GetItemClassBF", {Variant(0), Variant(1008)})), 8);
    // Unlike GetItemClass, an unknown class 5 gives 0 here. Type 12 is refused.
    EXPECT_EQ(CLng(Call("GetItemClassBF", {Variant(0), Variant(5)})), 0);
    EXPECT_THROW(Call("GetItemClassBF", {Variant(12), Variant(3)}), ComError);
}

TEST_P(BillInquiryTest, PriceComesFromThePricingRoutine) {
    fx_.Insert("Com_Item", {{"FItemID", 501}, {"FNumber1", "P501"}});
    fx_.Insert("Com_Item", {{"FItemID", 502}});
    // P501 has a general price of 12.5 with rate 0.1, and a price of 11 for customer 101. Customer
    // 102 falls back to the general row.
    fx_.Insert("zs_Price", {{"FNumber", "P501"}, {"FPrice", 12.5}, {"FDiscountRate", 0.1}});
    fx_.Insert("zs_Price", {{"FNumber", "P501"}, {"FCustomerID", 101}, {"FPrice", 11}, {"FDiscountRate", 0}});
    // Builds the request dictionary for one item and customer on a fixed date with quantity 2 and
    // unit 0, and returns the answer dictionary.
    auto ask = [&](int item, int customer) {
        auto dct = NewDictionary();
        dct->Let("ItemID", item);
        dct->Let("CustID", customer);
        dct->Let("Date", "2026-05-01");
        dct->Let("AuxQty", 2);
        dct->Let("UnitID", 0);
        return Call("GetComPriceInfo", {Variant(dct)}).As<Dictionary>();
    };
    auto any = ask(501, 102);
    EXPECT_DOUBLE_EQ(CDbl(any->Get("AuxPrice")), 12.5);
    EXPECT_DOUBLE_EQ(CDbl(any->Get("DisCount")), 0.1);
    EXPECT_DOUBLE_EQ(CDbl(ask(501, 101)->Get("AuxPrice")), 11);
    try {
        // Item 502 has no FNumber1 and so no price row. The call fails with number -5.
        ask(502, 0);
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), -5);
        EXPECT_EQ(e.Description(), "物料未找到");
    }
}

TEST_P(BillInquiryTest, CallerValuesInFormSettingsAndVouchersAreOnlyValues) {
    fx_.Insert("ICClassUserProfile", {{"FUserID", 2}, {"FSection", "BillSet1000005"}, {"FKey", "CopyFieldValue"}});

    struct Case {
        const char* billId;
        Variant userId;
        int rows; // -1: refused
    };

    // The user id matches whether given as text or as a number. A bill id containing a quote is
    // compared literally and finds no row. A user id that is not a plain number is refused.
    const Case cases[] = {{"1000005", Variant("2"), 1},
                          {"1000005", Variant(2), 1},
                          {"1000005' or '1'='1", Variant("2"), 0},
                          {"1000005", Variant("2 or 1=1"), -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.billId);
        if (c.rows < 0) {
            EXPECT_THROW(Call("GetConNewProcFiguration", {Variant(c.billId), c.userId}), ComError);
        } else {
            EXPECT_EQ(List("GetConNewProcFiguration", {Variant(c.billId), c.userId})->RecordCount(), c.rows);
        }
    }
    fx_.Insert("t_Voucher", {{"FVoucherID", 3}, {"FNumber", 12}, {"FGroupID", 1}, {"FYear", 2026}, {"FPeriod", 5}});
    auto group = List("GetVouchGroup", {Variant(3)});
    EXPECT_EQ(CStr(group->Value("Fname")), "记");
    // GetVouchData runs the select text it is given and returns its rows, here the one voucher
    // inserted above.
    EXPECT_EQ(List("GetVouchData", {Variant("select FNumber from t_Voucher")})->RecordCount(), 1);
}

// A separate suite without the ledger seeding, so every method runs against the fixture's base
// data only.
class BillInquiryMethods : public ::testing::TestWithParam<test::Engine> {};

TEST_P(BillInquiryMethods, EveryMethodOfTheInquiryClassesIsBuilt) {
    test::DbFixture fx{true, GetParam()};
    // Only entries of the two inquiry classes are checked. Each must be marked built, and a call
    // may fail for its arguments, but never with kNotImplemented.
    for (const auto& m : MethodMap()) {
        if (m.className != "NewBillInfo" && m.className != "BillInfo")
            continue;
        SCOPED_TRACE(m.method);
        EXPECT_TRUE(m.built);
        try {
            // Every method gets the same DSN-plus-true arguments. Methods whose arguments differ
            // may throw, which the catch tolerates.
            host::CreateObject("Quenda." + m.className)->Call(m.method, host::Args{Variant(fx.Dsn()), Variant(true)});
        } catch (const ComError& e) {
            EXPECT_NE(e.Number(), err::kNotImplemented);
        }
    }
}

// One instance per engine from AllEngines, named by EngineName so failures show which database
// ran.
INSTANTIATE_TEST_SUITE_P(Engines, BillInquiryTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

INSTANTIATE_TEST_SUITE_P(Engines, BillInquiryMethods, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

// Scenarios of the invoice inquiries on a few invoices saved as the invoice forms save them: the lists and
// journals with their columns, order, kinds and origins; sums and counts; an invoice's entries and what of
// them is still open to verification; opening invoices; kinds, discounts, numbers, free items; output rows.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "db/Recordset.h"
#include "fixtures/Fixture.h"
#include "fixtures/InvoiceScenario.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenda {
namespace {

using Strings = std::vector<std::string>;

// A Null becomes the text "NULL", so expected columns can list missing values next to CStr
// renderings of real ones.
std::string Text(const Variant& v) {
    return v.IsNull() ? "NULL" : CStr(v);
}

// Field names are returned in the recordset's column order, so comparisons also check that order.
Strings Fields(const db::Recordset& rs) {
    Strings names;
    for (const auto& f : rs.Fields())
        names.push_back(f.name);
    return names;
}

// One column of every row, in the recordset's order, as text.
Strings Column(db::Recordset& rs, const std::string& name) {
    Strings values;
    // Rewinds first, so earlier reads of the same recordset don't matter, and leaves the cursor at
    // EOF.
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        values.push_back(Text(rs.Value(name)));
    return values;
}

// Parameterized by engine. SetUp adds the invoice base data after fx_ is built, so each test
// starts with the same partners, items and units.
class InvoiceInquiryTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override { test::InsertInvoiceBaseData(fx_); }

    // An empty dsn means the fixture's default. Tests pass fx_.Dsn(user, language, sub-system) to
    // act as another user, language or sub-system.
    Variant Call(const std::string& method, host::Args args, const std::string& dsn = "") {
        args.insert(args.begin(), Variant(dsn.empty() ? fx_.Dsn() : dsn));
        return host::CreateObject("Quenda.RPInvoiceInfo")->Call(method, args);
    }

    // Records a failure naming the method when the result is not a recordset, but still returns
    // the pointer it got.
    db::RecordsetPtr Rows(const std::string& method, host::Args args, const std::string& dsn = "") {
        auto rs = Call(method, std::move(args), dsn).As<db::Recordset>();
        EXPECT_TRUE(rs) << method;
        return rs;
    }

    // GetList (arp, FInvoiceID, bListMain, strFilter, strSort, intType, bImport, bJournal)
    db::RecordsetPtr List(bool arp,
                          const Variant& id = Variant(),
                          const std::string& filter = "",
                          const std::string& sort = "",
                          int intType = 0,
                          const Variant& imported = Variant(),
                          bool journal = false,
                          const std::string& dsn = "") {
        // bListMain is always false here; the other arguments follow the order in the comment
        // above.
        return Rows("GetList",
                    {Variant(arp), id, Variant(false), Variant(filter), Variant(sort), Variant(intType), imported,
                     Variant(journal)},
                    dsn);
    }

    // Saves a sales invoice of the given kind and date the way the invoice form does, and returns
    // the new invoice ID.
    int32_t Sales(int type, const char* date, const std::vector<DictionaryPtr>& entries) {
        auto head = test::InvoiceHead(true, type);
        head->Let("FDate", date);
        return test::SaveInvoice(fx_, head, entries);
    }

    // Only a ComError is caught and returned; any other exception still leaves the test.
    static std::optional<ComError> Fails(const std::function<void()>& call) {
        try {
            call();
        } catch (const ComError& e) {
            return e;
        }
        return std::nullopt;
    }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(InvoiceInquiryTest, SalesListOrdersByDatePartnerKindAndNumberAndSelectsOneInvoiceByOrigin) {
    // a is dated the 12th with kind 1, b the 10th with kind 3, and c the 10th with kind 1. Sorted
    // by date, then partner and kind, they come as c, b, a, all after inventory invoice 900 dated
    // the 1st.
    const int32_t a = Sales(1, "2026-12-12", {test::InvoiceEntry(501, 1, 100, 17)});
    const int32_t b = Sales(3, "2026-12-10", {test::InvoiceEntry(501, 1, 100, 17)});
    const int32_t c = Sales(1, "2026-12-10", {test::InvoiceEntry(502, 1, 50, 8.5)});
    // An invoice of the inventory module's own.
    fx_.Insert("ICSale", {{"FInterID", 900},
                          {"FBillNO", "IC-900"},
                          {"FDate", "2026-12-01"},
                          {"FTranType", 86},
                          {"FClassTypeID", 1000000},
                          {"FCustID", 11},
                          {"FCurrencyID", 1},
                          {"FSubSystemID", 0}});
    const auto id = [](int32_t v) { return std::to_string(v); };

    auto all = List(true);
    EXPECT_EQ(Column(*all, "FInvoiceID"), (Strings{"900", id(c), id(b), id(a)}));
    // Only the row written straight into ICSale is flagged imported; the three saved through the
    // form show 0.
    EXPECT_EQ(Column(*all, "FImport"), (Strings{"1", "0", "0", "0"}));
    // intType 3 keeps only kind 3 invoices, which leaves b.
    EXPECT_EQ(Column(*List(true, Variant(), "", "", 3), "FInvoiceID"), Strings{id(b)});
    // The caller's filter and sort go in as given, in the list's own alias.
    EXPECT_EQ(Column(*List(true, Variant(), "a.FInvoiceID<>" + id(b) + " and a.FCustomerName='Acme'",
                           "a.FInvoiceID desc"),
                     "FInvoiceID"),
              (Strings{"900", id(c), id(a)}));

    // With an invoice ID given, bImport must match the invoice's origin for the row to be found.
    struct Case {
        int32_t invoice;
        bool imported;
        size_t rows;
    };

    // c comes from the module, so it is found only with false; 900 is imported, so it is found
    // only with true.
    for (const Case& k : {Case{c, false, 1}, Case{c, true, 0}, Case{900, true, 1}, Case{900, false, 0}}) {
        SCOPED_TRACE(std::to_string(k.invoice) + (k.imported ? " imported" : " of the module"));
        EXPECT_EQ(List(true, Variant(k.invoice), "", "", 0, Variant(k.imported))->RecordCount(), k.rows);
    }
    // An invoice ID without bImport is refused with kMissingArgument, and the description names
    // the parameter.
    auto error = Fails([&] { List(true, Variant(c)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Number(), err::kMissingArgument);
    EXPECT_EQ(error->Source(), "Quenda.RPInvoiceInfo.GetList");
    EXPECT_EQ(error->Description(), "Missing Interface Parameter:bImport");
}

TEST_P(InvoiceInquiryTest, PurchaseListOfAnExtendedUserShowsKindsFiveToEightAsOneAndTwo) {
    // Three purchase invoices of kinds 1, 5 and 7, saved in that order so sorting by a.FInvoiceID
    // keeps that order.
    for (int type : {1, 5, 7}) {
        auto head = test::InvoiceHead(false, type);
        test::SaveInvoice(fx_, head, {test::InvoiceEntry(501, 1, 100, 17)});
    }

    struct Case {
        const char* subId;
        int intType;
        Strings types;
    };

    // Under sub-system "eap", intType 1 returns all three with kinds 5 and 7 shown as 1. Under
    // "ap", the kinds are shown unchanged and intType 5 selects only kind 5.
    for (const Case& k : {Case{"eap", 1, {"1", "1", "1"}}, Case{"ap", 1, {"1"}}, Case{"ap", 5, {"5"}},
                          Case{"ap", 0, {"1", "5", "7"}}}) {
        SCOPED_TRACE(std::string(k.subId) + " " + std::to_string(k.intType));
        auto rs = List(false, Variant(), "", "a.FInvoiceID", k.intType, Variant(), false, fx_.Dsn(1, "chs", k.subId));
        EXPECT_EQ(Column(*rs, "FType"), k.types);
    }

    // Columns that both the list and the journal start with, in order. Each form then appends its
    // own columns.
    const Strings common{"FInvoiceID",      "FNumber",       "FType",         "FDate",         "FVoucherID",
                         "FExplanation",    "FCurrencyID",   "FExchangeRate", "FVendor",       "FTotalExpenseFor",
                         "FTotalAmountFor", "FOffsetTaxFor", "FYear",         "FPeriod",       "FStatus",
                         "FOldBillNo",      "FDepartment",   "FEmployee",     "FInterestRate", "FChecker",
                         "FImport"};
    Strings list = common;
    for (const char* f :
         {"FCurrencyName",     "FCurrencyNumber",  "FVendorName",     "FVendorNumber", "FPreparerName",
          "FcheckerName",      "FRemainAmountFor", "FItemClassID",    "FVchNumber",    "FDepartmentName",
          "FDepartmentNumber", "FEmployeeName",    "FEmployeeNumber", "FPreparer",     "FFreeItem1",
          "FFreeItem2",        "FRegion",          "FFincdate",       "FTaskID",       "FResourceID"})
        list.push_back(f);
    Strings journal = common;
    for (const char* f : {"FCurrencyName",     "FCurrencyNumber", "FOperator",       "FVendorName",
                          "FVendorNumber",     "FPreparerName",   "FcheckerName",    "FRemainAmountFor",
                          "FContactAmountFor", "FVchNumber",      "FDepartmentName", "FDepartmentNumber",
                          "FEmployeeName",     "FEmployeeNumber", "FProductName",    "FProductNumber",
                          "FProductModel",     "funitname",       "FQuantity",       "FPriceFor",
                          "FAmountFor",        "FTaxRate",        "FTaxFor",         "FItemTLAmountFor",
                          "FItemFexplanation", "FGroupID",        "FBank",           "FTaxID",
                          "faddress",          "fphone",          "FTTaxFor",        "FPreparer",
                          "FEntryID",          "FFreeItem1",      "FFreeItem2",      "FRegion",
                          "FFincdate",         "FICStatus"})
        journal.push_back(f);
    const std::string eap = fx_.Dsn(1, "chs", "eap");
    auto folded = List(false, Variant(), "", "", 0, Variant(), false, eap);
    // The count is asserted first, so the index loop never reads past the recordset's fields.
    // Names are compared case-insensitively because the expected list mixes cases, such as
    // "FcheckerName".
    ASSERT_EQ(folded->FieldCount(), static_cast<int>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_TRUE(EqualsNoCase(folded->FieldAt(static_cast<int>(i)).name, list[i])) << i << " " << list[i];
    auto entries = List(false, Variant(), "", "", 0, Variant(), true, eap);
    ASSERT_EQ(entries->FieldCount(), static_cast<int>(journal.size()));
    for (size_t i = 0; i < journal.size(); ++i)
        EXPECT_TRUE(EqualsNoCase(entries->FieldAt(static_cast<int>(i)).name, journal[i])) << i << " " << journal[i];
    // The journal has one row per entry; each of the three invoices has one entry in unit "pcs".
    EXPECT_EQ(Column(*entries, "funitname"), (Strings{"pcs", "pcs", "pcs"}));
}

TEST_P(InvoiceInquiryTest, AnyListPutsInvoicesWithoutCurrencyIntoTheBaseCurrency) {
    // A sales invoice with no currency and a purchase invoice with currency 0, written straight
    // into the inventory tables.
    fx_.Exec("insert into ICSale (FInterID, FBillNO, FCustID, FCurrencyID, FSubSystemID) values (1, 'A', 11, null, 0)");
    fx_.Exec(
            "insert into ICPurchase (FInterID, FBillNO, FSupplyID, FCurrencyID, FSubSystemID) values (1, 'B', 21, 0, 0)");
    // Even with a filter that selects nothing, the sales list sets ICSale's currency to 1 and
    // leaves ICPurchase untouched. Only the purchase list then fixes ICPurchase.
    EXPECT_EQ(List(true, Variant(), "1=0")->RecordCount(), 0);
    EXPECT_EQ(fx_.Scalar("select FCurrencyID from ICSale"), "1");
    EXPECT_EQ(fx_.Scalar("select FCurrencyID from ICPurchase"), "0");
    EXPECT_EQ(List(false, Variant(), "1=0")->RecordCount(), 0);
    EXPECT_EQ(fx_.Scalar("select FCurrencyID from ICPurchase"), "1");
}

TEST_P(InvoiceInquiryTest, JournalSumsAndCountLeaveOutCancelledInvoices) {
    // kept has entries 2 x 501 for 100 plus 17 and 1 x 502 for 50 plus 8.5. Its sums are 150, 25.5
    // and 175.5.
    const int32_t kept =
            Sales(1, "2026-12-10", {test::InvoiceEntry(501, 2, 100, 17), test::InvoiceEntry(502, 1, 50, 8.5)});
    const int32_t cancelled = Sales(1, "2026-12-11", {test::InvoiceEntry(501, 1, 10, 1.7)});
    // Status 16 on the contact row marks the second invoice as cancelled.
    fx_.Exec("update t_RP_Contact set FStatus=16 where FType=3 and FInvoiceID=" + std::to_string(cancelled));

    auto journal = List(true, Variant(), "", "a.FEntryID", 0, Variant(), true);
    // The journal leaves out the cancelled invoice's entry, so only kept's two entries remain, in
    // FEntryID order.
    EXPECT_EQ(Column(*journal, "FInvoiceID"), (Strings{std::to_string(kept), std::to_string(kept)}));
    EXPECT_EQ(Column(*journal, "FProductNumber"), (Strings{"P501", "P502"}));
    EXPECT_EQ(List(true)->RecordCount(), 2); // the invoice list still shows it

    // Arguments are arp, filter and intType. The three sums cover kept only, matching the figures
    // traced above.
    auto sum = Rows("GetListSum", {Variant(true), Variant(""), Variant(1)});
    EXPECT_EQ(Fields(*sum), (Strings{"FAmountFor", "FTaxFor", "FItemTLAmountFor"}));
    EXPECT_DOUBLE_EQ(CDbl(sum->Value("FAmountFor")), 150);
    EXPECT_DOUBLE_EQ(CDbl(sum->Value("FTaxFor")), 25.5);
    EXPECT_DOUBLE_EQ(CDbl(sum->Value("FItemTLAmountFor")), 175.5);

    // The count is of invoices, not entries, so filtering on P502 still gives 1. intType 3 gives 0
    // because kept is kind 1, and purchases have no rows.
    EXPECT_EQ(CLng(Call("GetInvoiceCount", {Variant(true), Variant(""), Variant(0)})), 1);
    EXPECT_EQ(CLng(Call("GetInvoiceCount", {Variant(true), Variant(""), Variant(3)})), 0);
    EXPECT_EQ(CLng(Call("GetInvoiceCount", {Variant(true), Variant("a.FProductNumber='P502'"), Variant(0)})), 1);
    EXPECT_EQ(CLng(Call("GetInvoiceCount", {Variant(false), Variant(""), Variant(0)})), 0);
}

TEST_P(InvoiceInquiryTest, PurchaseSumsLeaveTheExpenseOfImportedInvoicesOutOfTheExpenseOnly) {
    // An imported invoice (expense 10, amount 100) and one of the module (expense 5, amount 50).
    for (auto [id, sub, expense, cost] : {std::tuple{1, 0, 10, 110}, std::tuple{2, 1, 5, 55}}) {
        fx_.Insert("ICPurchase", {{"FInterID", id},
                                  {"FBillNO", "CG" + std::to_string(id)},
                                  {"FTranType", 604},
                                  {"FClassTypeID", 1000004},
                                  {"FSupplyID", 21},
                                  {"FCurrencyID", 1},
                                  {"FSubSystemID", sub},
                                  {"FTotalExpenseFor", expense},
                                  {"FTotalCostFor", cost},
                                  {"FOffsetTaxFor", 1}});
        fx_.Insert("ICPurchaseEntry", {{"FInterID", id},
                                       {"FEntryID", 1},
                                       {"FItemID", 501},
                                       {"FUnitID", 601},
                                       {"FAuxQty", 1},
                                       {"FAmount", cost - expense},
                                       {"FTaxAmount", 2},
                                       {"FAmountIncludeTax", cost - expense + 2}});
    }

    struct Case {
        const char* filter;
        std::vector<double> sums; // FTotalCostFor .. FItemTLAmountFor
    };

    // Unfiltered: cost 110+55=165, amount 150, expense 5 (only invoice 2's, the 10 of invoice 1 is
    // left out), offset 2, tax 4, and 150+4=154. Invoice 1 alone has expense 0. A filter that
    // matches nothing still gives one row of zeros.
    for (const Case& k : {Case{"", {165, 150, 5, 2, 150, 4, 154}},
                          Case{"a.FInvoiceID=1", {110, 100, 0, 1, 100, 2, 102}}, Case{"1=0", {0, 0, 0, 0, 0, 0, 0}}}) {
        SCOPED_TRACE(k.filter);
        auto rs = Rows("GetListSum", {Variant(false), Variant(k.filter), Variant(0)});
        ASSERT_EQ(Fields(*rs), (Strings{"FTotalCostFor", "FTotalAmountFor", "FTotalExpensefor", "FOffsetTaxFor",
                                        "FAmountFor", "FTaxFor", "FItemTLAmountFor"}));
        ASSERT_EQ(rs->RecordCount(), 1);
        for (int i = 0; i < 7; ++i) {
            // Each sum must be 0 rather than Null when no row matches.
            ASSERT_FALSE(rs->Value(i).IsNull()) << i;
            EXPECT_DOUBLE_EQ(CDbl(rs->Value(i)), k.sums[i]) << rs->FieldAt(i).name;
        }
    }
    // Both purchase rows have FTranType 604, which the kind test below reports as kind 3, so both
    // count under intType 3.
    EXPECT_EQ(CLng(Call("GetInvoiceCount", {Variant(false), Variant(""), Variant(3)})), 2);
}

TEST_P(InvoiceInquiryTest, DetailShowsTheEntriesAndTheCheckShowsWhatRemainsToVerify) {
    // checkKinds are the two check types that count against this side's entries; otherKind is a
    // check type of the other side.
    struct Side {
        bool arp;
        int checkKinds[2];
        int otherKind;
    };

    for (const Side& side : {Side{true, {1, 3}, 2}, Side{false, {2, 4}, 1}}) {
        SCOPED_TRACE(side.arp ? "sales" : "purchases");
        auto head = test::InvoiceHead(side.arp, 1);
        const int32_t id = test::SaveInvoice(
                fx_, head, {test::InvoiceEntry(501, 10, 100, 17), test::InvoiceEntry(502, 10, 100, 17)});
        const std::string inv = std::to_string(id);

        auto detail = Rows("GetDetail", {Variant(side.arp), Variant(id), Variant(false)});
        Strings columns{"FProductID",
                        "FUnitID",
                        "FQuantity",
                        "FPriceFor",
                        "FEntryID",
                        "FAmountFor",
                        "FTaxFor",
                        "FTaxRate",
                        "FAmountIncludeTaxFor",
                        "FBusinessDiscountRate",
                        "FBusinessDiscountFor",
                        "FExplanation",
                        "fproductnumber",
                        "FProductName",
                        "FProductModel",
                        "FUnitGroupID",
                        "FModel",
                        "FPriceDecimal",
                        "FQtyDecimal",
                        "funitname"};
        // Only the sales detail has the extra funit column, placed between funitname and
        // FUnitNumber.
        if (side.arp)
            columns.push_back("funit");
        for (const char* c : {"FUnitNumber", "FFreeItem1", "FFreeItem2", "FBatchNo", "FScale", "FAuxPropName",
                              "FAuxPropNumber", "FAuxPropID", "FAuxTaxPrice"})
            columns.push_back(c);
        EXPECT_EQ(Fields(*detail), columns);
        EXPECT_EQ(Column(*detail, "fproductnumber"), (Strings{"P501", "P502"}));
        // Product 501 has model M8 and product 502 has none, shown as Null.
        EXPECT_EQ(Column(*detail, "FProductModel"), (Strings{"M8", "NULL"}));
        EXPECT_EQ(Column(*detail, "FAmountFor"), (Strings{"100", "100"}));
        EXPECT_EQ(Column(*detail, "FTaxFor"), (Strings{"17", "17"}));
        EXPECT_EQ(Column(*detail, "FAmountIncludeTaxFor"), (Strings{"117", "117"}));
        EXPECT_EQ(Column(*detail, "funitname"), (Strings{"pcs", "pcs"}));
        EXPECT_EQ(Column(*detail, "FScale"), (Strings{"2", "2"}));
        // With the third argument true, the same invoice yields no rows.
        EXPECT_EQ(Rows("GetDetail", {Variant(side.arp), Variant(id), Variant(true)})->RecordCount(), 0);

        // Entry 1 is verified in full; entry 2 for 4 pieces and 40 in two checks; a check of the other side
        // does not count.
        for (auto [kind, entry, qty, amount] :
             {std::tuple{side.checkKinds[0], 1, 10, 117}, std::tuple{side.checkKinds[1], 2, 3, 30},
              std::tuple{side.checkKinds[0], 2, 1, 10}, std::tuple{side.otherKind, 2, 5, 50}}) {
            fx_.Insert("t_rp_CheckEntry", {{"FType", kind},
                                           {"FInvoiceID", id},
                                           {"FEntryID", entry},
                                           {"FCheckQuantity", qty},
                                           {"FCheckAmountFor", amount}});
        }
        auto open = Rows("GetDetailCheck", {Variant(side.arp), Variant(id), Variant(false)});
        // Only entry 2 stays open: 10 - 4 = 6 pieces and 117 - 40 = 77 remain. The check form has
        // no FAuxPropID column.
        ASSERT_EQ(open->RecordCount(), 1);
        EXPECT_EQ(Text(open->Value("FEntryID")), "2");
        EXPECT_DOUBLE_EQ(CDbl(open->Value("FCheckQuantity")), 4);
        EXPECT_DOUBLE_EQ(CDbl(open->Value("FRemainQuantity")), 6);
        EXPECT_DOUBLE_EQ(CDbl(open->Value("FRemainAmountFor")), 77);
        EXPECT_EQ(open->FieldIndex("FAuxPropID"), -1);
        // Both sides run on the same fixture, so the checks are cleared before the purchase side
        // adds its own.
        fx_.Exec("delete from t_rp_CheckEntry");
    }
}

TEST_P(InvoiceInquiryTest, OpeningInvoiceEntriesAndWhatRemainsOfThem) {
    fx_.Insert("t_rp_begdata", {{"FInterID", 1}, {"FID", 7}, {"FGroupID", 3}, {"FRP", 1}});
    // Opening invoice 7 has entries 1 and 2 with quantity 10, and entry 3 with quantity 0.
    for (auto [detail, qty] : {std::tuple{1, 10}, std::tuple{2, 10}, std::tuple{3, 0}}) {
        fx_.Insert("t_rp_BegDataEntry", {{"FInvoiceID", 7},
                                         {"FInterID", 7},
                                         {"FDetailID", detail},
                                         {"FProductID", 501},
                                         {"FUnitID", 601},
                                         {"FQuantity", qty},
                                         {"FAmountFor", 100},
                                         {"FTaxFor", 17},
                                         {"FAmountIncludeTaxFor", 117}});
    }
    // The opening row is in yen, a currency without decimals.
    fx_.Insert("t_RP_Contact",
               {{"FRP", 1}, {"FType", 13}, {"FIsInit", 1}, {"FBegID", 7}, {"FCustomer", 11}, {"FCurrencyID", 3}});

    auto entries = Rows("GetBegDetail", {Variant(true), Variant(7)});
    // Entry 3, with zero quantity, is left out. The group comes from the t_rp_begdata row, and the
    // scale of 0 follows from the row's currency 3.
    EXPECT_EQ(Column(*entries, "FEntryID"), (Strings{"1", "2"}));
    EXPECT_EQ(Column(*entries, "FGroupID"), (Strings{"3", "3"}));
    EXPECT_EQ(Column(*entries, "FScale"), (Strings{"0", "0"}));
    EXPECT_EQ(Column(*entries, "funit"), (Strings{"pcs", "pcs"}));
    // The opening contact row has FRP 1, so the purchase side finds nothing.
    EXPECT_EQ(Rows("GetBegDetail", {Variant(false), Variant(7)})->RecordCount(), 0);

    for (auto [kind, entry, qty, amount] :
         {std::tuple{21, 1, 10, 117}, std::tuple{22, 2, 4, 40}, std::tuple{1, 2, 6, 77}}) {
        fx_.Insert("t_rp_CheckEntry", {{"FType", kind},
                                       {"FInvoiceID", 7},
                                       {"FEntryID", entry},
                                       {"FCheckQuantity", qty},
                                       {"FCheckAmountFor", amount}});
    }
    auto open = Rows("GetBegDetailCheck", {Variant(true), Variant(7)});
    ASSERT_EQ(open->RecordCount(), 1);
    EXPECT_EQ(Text(open->Value("FEntryID")), "2");
    EXPECT_DOUBLE_EQ(CDbl(open->Value("FRemainQuantity")), 6);
    EXPECT_DOUBLE_EQ(CDbl(open->Value("FRemainAmountFor")), 77);
}

TEST_P(InvoiceInquiryTest, KindsDiscountsAndNumbersOfSingleInvoices) {
    // Sales rows as ID, FClassTypeID, FTranType and FDiscount. Only invoice 2 has a discount,
    // 12.5.
    for (auto [id, cls, tran, discount] : {std::tuple{1, 1007140, 602, 0.0}, std::tuple{2, 1000000, 601, 12.5},
                                           std::tuple{3, 1000000, 86, 0.0}, std::tuple{4, 1000002, 602, 0.0}}) {
        fx_.Insert("ICSale", {{"FInterID", id}, {"FClassTypeID", cls}, {"FTranType", tran}, {"FDiscount", discount}});
    }
    for (auto [id, tran] : {std::tuple{1, 76}, std::tuple{2, 604}, std::tuple{3, 603}})
        fx_.Insert("ICPurchase", {{"FInterID", id}, {"FTranType", tran}, {"FDiscount", 3}});

    struct Case {
        bool arp;
        int id;
        int invoiceType;
        std::optional<int> detailType;
    };

    // Sales invoice 1 has class 1007140, so GetInvoiceType gives 9 while GetDetailType still gives
    // 3 for transaction type 602. For purchases, 604 maps to 3, and 76 and 603 map to 1.
    for (const Case& k : {Case{true, 1, 9, 3}, Case{true, 2, 1, 1}, Case{true, 3, 1, 1}, Case{true, 4, 3, 3},
                          Case{false, 1, 1, 1}, Case{false, 2, 3, 3}, Case{false, 3, 1, 1}}) {
        SCOPED_TRACE(std::to_string(k.arp) + " " + std::to_string(k.id));
        EXPECT_EQ(CLng(Call("GetInvoiceType", {Variant(k.id), Variant(k.arp), Variant(false)})), k.invoiceType);
        auto type = Rows("GetDetailType", {Variant(k.arp), Variant(k.id)});
        ASSERT_EQ(type->RecordCount(), 1);
        EXPECT_EQ(CLng(type->Value("ftype")), *k.detailType);
    }
    for (const char* lang : {"chs", "en"}) {
        auto error = Fails([&] {
            // Invoice 99 does not exist. The error text follows the language of the DSN.
            Call("GetInvoiceType", {Variant(99), Variant(true), Variant(false)}, fx_.Dsn(1, lang));
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Number(), err::kNoRecord);
        EXPECT_EQ(error->Source(), "Quenda.RPInvoiceInfo.GetInvoiceType");
        EXPECT_EQ(error->Description(), std::string(lang) == "en" ? "No record" : "没有记录");
    }

    EXPECT_DOUBLE_EQ(CDbl(Call("GetDiscount", {Variant(2), Variant(true)})), 12.5);
    EXPECT_DOUBLE_EQ(CDbl(Call("GetDiscount", {Variant(2), Variant(false)})), 3);
    // A missing invoice gives a discount of 0 instead of an error.
    EXPECT_DOUBLE_EQ(CDbl(Call("GetDiscount", {Variant(99), Variant(true)})), 0);

    // A number with a quote is compared as the text it is.
    fx_.Insert("t_RP_Contact", {{"FType", 3}, {"FRP", 1}, {"FInvoiceID", 2}, {"FNumber", "XS'01"}, {"FStatus", 1}});
    // The lookup matches the number including its quote, and returns only FInvoiceID and FStatus.
    auto found = Rows("ExistCheck", {Variant(true), Variant("XS'01")});
    EXPECT_EQ(Fields(*found), (Strings{"FInvoiceID", "FStatus"}));
    ASSERT_EQ(found->RecordCount(), 1);
    EXPECT_EQ(Text(found->Value("FInvoiceID")), "2");
    EXPECT_EQ(Text(found->Value("FStatus")), "1");
    EXPECT_EQ(Rows("ExistCheck", {Variant(false), Variant("XS'01")})->RecordCount(), 0);
    // This text is matched as a literal number, so it finds no row rather than widening the match.
    EXPECT_EQ(Rows("ExistCheck", {Variant(true), Variant("XS' or '1'='1")})->RecordCount(), 0);
}

TEST_P(InvoiceInquiryTest, FreeItemsOfOneBillKindShownOrNot) {
    // Bill kind 1 has F1 shown and F2 hidden; kind 2 has F1 shown.
    for (auto [kind, field, show] : {std::tuple{1, "F1", 1}, std::tuple{1, "F2", 0}, std::tuple{2, "F1", 1}})
        fx_.Insert("t_rp_BillFreeItem", {{"FBillType", kind}, {"FHead", 1}, {"FFieldName", field}, {"FShow", show}});

    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Variant>> props;
        size_t rows;
    };

    // Each dictionary key narrows the rows. No keys gives all 3, kind 1 gives 2, kind 1 with FShow
    // true gives F1 alone, and FShow 0 gives only the hidden F2.
    const Case cases[] = {{"all", {}, 3},
                          {"kind 1", {{"FBillType", Variant(1)}}, 2},
                          {"kind 1 shown", {{"FBillType", Variant(1)}, {"FShow", Variant(true)}}, 1},
                          {"hidden", {{"FShow", Variant(0)}}, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto props = NewDictionary();
        for (const auto& [key, value] : k.props)
            props->Let(key, value);
        EXPECT_EQ(Rows("GetFreeItem", {Variant(props)})->RecordCount(), k.rows);
    }
}

TEST_P(InvoiceInquiryTest, OutputRowsOfSalesInvoicesCarryTheirAmountsWithAndWithoutTax) {
    // Customer 11 gets tax number, bank, account, address and phone, so the head row can show
    // them.
    fx_.Exec("update t_Organization set FTaxNum='TX-11', FBank='Bank', FAccount='001', FAddress='Road 1', FPhone='555'"
             " where FItemID=11");
    const int32_t general =
            Sales(1, "2026-12-10", {test::InvoiceEntry(501, 2, 100, 17), test::InvoiceEntry(502, 1, 100, 17)});
    const int32_t vat = Sales(3, "2026-12-10", {test::InvoiceEntry(501, 1, 100, 17)});
    const int32_t kind5 = Sales(5, "2026-12-10", {test::InvoiceEntry(501, 1, 100, 17)});
    // An inventory invoice with transaction type 86, which the output head must leave out.
    fx_.Insert("ICSale",
               {{"FInterID", 900}, {"FTranType", 86}, {"FCustID", 11}, {"FCurrencyID", 1}, {"FSubSystemID", 0}});

    auto head = Rows("GetOutputInvoiceHead", {Variant("")});
    EXPECT_EQ(Fields(*head), (Strings{"FInvoiceID",
                                      "FNumber",
                                      "FType",
                                      "FDate",
                                      "FExplanation",
                                      "FExchangeRate",
                                      "FDepartment",
                                      "FSalerGroup",
                                      "FCurrencyName",
                                      "FScale",
                                      "FDepartmentName",
                                      "FEmployeeName",
                                      "FBillerName",
                                      "FCheckerName",
                                      "FCustomerName",
                                      "FCustomerNumber",
                                      "FShortNumber",
                                      "FTaxID",
                                      "FBank",
                                      "FAccount",
                                      "FAddress",
                                      "FPhone",
                                      "FAmountIncludeTaxFor"}));
    // The filter narrows the returned recordset in place. general's two entries of 117 add up to
    // 234.
    head->SetFilter("FInvoiceID=" + std::to_string(general));
    EXPECT_EQ(Text(head->Value("FType")), "1");
    EXPECT_EQ(Text(head->Value("FCustomerName")), "Acme");
    EXPECT_EQ(Text(head->Value("FTaxID")), "TX-11");
    EXPECT_DOUBLE_EQ(CDbl(head->Value("FAmountIncludeTaxFor")), 234);
    for (int32_t id : {vat, kind5}) {
        head->SetFilter("FInvoiceID=" + std::to_string(id));
        ASSERT_EQ(head->RecordCount(), 1);
        EXPECT_DOUBLE_EQ(CDbl(head->Value("FAmountIncludeTaxFor")), 117) << id;
    }
    // Clearing the filter brings back all three saved invoices; 900 is not among them.
    head->SetFilter("");
    EXPECT_EQ(head->RecordCount(), 3); // not the inventory module's own
    // The filter argument refers to the sales table by alias s, and FTranType 602 matches exactly
    // one of the three.
    EXPECT_EQ(Rows("GetOutputInvoiceHead", {Variant("s.FTranType=602")})->RecordCount(), 1);

    for (int32_t id : {general, vat, kind5}) {
        SCOPED_TRACE(id);
        auto entries = Rows("GetOutputInvoiceEntry", {Variant(id)});
        EXPECT_EQ(Column(*entries, "FAmountFor")[0], "100");
        EXPECT_EQ(Column(*entries, "FTaxAmount")[0], "17");
        EXPECT_EQ(Column(*entries, "FNumber")[0], "P501");
        EXPECT_EQ(Column(*entries, "FUnitName")[0], "pcs");
        // The entry discount shows 0 until the IC BillDiscount profile value is set below.
        EXPECT_EQ(Column(*entries, "FEntryDisCount")[0], "0");
    }
    auto two = Rows("GetOutputInvoiceEntry", {Variant(general)});
    EXPECT_EQ(Fields(*two), (Strings{"FAuxTaxPrice", "FQuantity", "FPriceFor", "FBusinessDiscountRate", "FTaxRate",
                                     "FAmountFor", "FTaxAmount", "FEntryDisCount", "FAmtDiscount", "FAmountIncludeTax",
                                     "FCoefficient", "FUnitName", "FNumber", "FName", "FModel", "FShortNumber"}));
    EXPECT_EQ(Column(*two, "FQuantity"), (Strings{"2", "1"}));
    // With discounts on the inventory bills the entry's own discount shows.
    fx_.Exec("update ICSaleEntry set FEntryDisCount=3");
    // With BillDiscount set to '1', the entries' own FEntryDisCount of 3 appears in place of 0.
    fx_.Exec("update t_SystemProfile set FValue='1' where FCategory='IC' and FKey='BillDiscount'");
    EXPECT_EQ(Column(*Rows("GetOutputInvoiceEntry", {Variant(general)}), "FEntryDisCount"), (Strings{"3", "3"}));
}

TEST_P(InvoiceInquiryTest, DataRightsHideOtherCustomersAndCurrenciesAndTheListRightIsAsked) {
    // A second customer, 12, who is not covered by user 3's item right.
    fx_.Insert("t_Item", {{"FItemID", 12}, {"FItemClassID", 1}, {"FNumber", "C012"}, {"FName", "Bolt Co"}});
    fx_.Insert("t_Organization", {{"FItemID", 12}});
    const int32_t mine = Sales(1, "2026-12-10", {test::InvoiceEntry(501, 1, 100, 17)});
    auto other = test::InvoiceHead(true, 1);
    other->Let("FCustomer", 12);
    test::SaveInvoice(fx_, other, {test::InvoiceEntry(501, 1, 10, 1.7)});
    // A third sales invoice for customer 11, with amount 1 in a currency other than the base one.
    test::SaveInvoice(fx_, test::InvoiceHead(true, 1, 2, 7.1), {test::InvoiceEntry(501, 1, 1, 0.17)});
    // User 3 may see customer 11 only, in no currency but the base one; user 4 holds no function right.
    fx_.Insert("t_User", {{"FUserID", 3}, {"FName", "restricted"}, {"FDataVokeType", 1}, {"FPrimaryGroup", 1001}});
    fx_.Insert("t_Group", {{"FGroupID", 1001}, {"FUserID", 3}});
    fx_.Insert("zs_UserRight", {{"FUserID", 3}, {"FObjectType", 101}, {"FObjectID", 0}, {"FRightMask", 2097152}});
    fx_.Insert("t_ItemRight", {{"FItemID", 11}, {"FTypeID", 1}, {"FUserID", 3}});
    fx_.Insert("t_User", {{"FUserID", 4}, {"FName", "nobody"}, {"FDataVokeType", 0}});

    // The default user sees all three invoices.
    EXPECT_EQ(List(true)->RecordCount(), 3);
    const std::string restricted = fx_.Dsn(3);
    // User 3 sees only mine: customer 12 falls to the item right, and the third invoice falls to
    // the currency right.
    EXPECT_EQ(Column(*List(true, Variant(), "", "", 0, Variant(), false, restricted), "FInvoiceID"),
              Strings{std::to_string(mine)});
    EXPECT_EQ(List(true, Variant(), "", "", 0, Variant(), true, restricted)->RecordCount(), 1);
    // The sums and the count know no currency right.
    EXPECT_EQ(CLng(Call("GetInvoiceCount", {Variant(true), Variant(""), Variant(0)}, restricted)), 2);
    auto sum = Rows("GetListSum", {Variant(true), Variant(""), Variant(0)}, restricted);
    EXPECT_DOUBLE_EQ(CDbl(sum->Value("FAmountFor")), 101);
    // User 4 holds no list right, so the list call throws.
    auto refused = Fails([&] { List(true, Variant(), "", "", 0, Variant(), false, fx_.Dsn(4)); });
    EXPECT_TRUE(refused);
}

// Every method of the class answers, none with "not implemented".
TEST_P(InvoiceInquiryTest, EveryMethodIsBuilt) {
    // One saved invoice gives the ID-based calls a real row. Every method is then called with the
    // fewest arguments this test passes, and any ComError fails the test with its number and
    // description.
    const int32_t id = Sales(1, "2026-12-10", {test::InvoiceEntry(501, 1, 100, 17)});
    auto ids = NewVector();
    ids->Add(Variant(id));
    const std::vector<std::pair<const char*, host::Args>> calls{
            {"GetList", {Variant(true)}},
            {"GetListSum", {Variant(true)}},
            {"GetInvoiceCount", {Variant(false)}},
            {"GetDetail", {Variant(true), Variant(id), Variant(false)}},
            {"GetDetailCheck", {Variant(true), Variant(id), Variant(false)}},
            {"GetDetailType", {Variant(true), Variant(id)}},
            {"GetBegDetail", {Variant(true), Variant(1)}},
            {"GetBegDetailCheck", {Variant(false), Variant(1)}},
            {"GetFreeItem", {Variant(NewDictionary())}},
            {"GetInvoiceType", {Variant(id), Variant(true), Variant(false)}},
            {"GetOutputInvoiceHead", {}},
            {"GetOutputInvoiceEntry", {Variant(id)}},
            {"ExistCheck", {Variant(true), Variant("X")}},
            {"GetDiscount", {Variant(id), Variant(true)}},
            {"GetVchTemplate", {Variant(true), Variant(ids)}},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        auto error = Fails([&] { Call(call.first, call.second); });
        EXPECT_FALSE(error) << error->Number() << " " << error->Description();
    }
    // Fifteen calls, so dropping one from the list shows here.
    EXPECT_EQ(calls.size(), 15u);
}

// One instantiation per engine, named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, InvoiceInquiryTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

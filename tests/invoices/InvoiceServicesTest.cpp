// The services the invoice forms call around the save: series numbers previewed and taken, suite bill numbers,
// free-item definitions (only the free-item columns, only the listed types, no caller text in a statement) and
// the posting of imported invoices.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/EveryTable.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <string>

namespace quenda {
namespace {

// Calls the invoice services one at a time against a fixture database, once per engine.
class InvoiceServicesTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // args is taken by value, so the DSN is prepended to a copy that Call owns.
    Variant Call(const char* method, host::Args args) {
        args.insert(args.begin(), Variant(fx_.Dsn()));
        return host::CreateObject("Quenda.RPInvoice")->Call(method, args);
    }

    // Builds a free-item definition with caption Colour and tab index 3. The tests compare those
    // two values against the stored row.
    static DictionaryPtr FreeItem(int billType, int head, const char* field, int dataType, int length, int show) {
        auto d = NewDictionary();
        d->Let("FBillType", billType);
        d->Let("FHead", head);
        d->Let("FFieldName", field);
        d->Let("FCaption", "Colour");
        d->Let("FDataType", dataType);
        d->Let("FLength", length);
        d->Let("FDecimal", 0);
        d->Let("FMustInput", 0);
        d->Let("FShow", show);
        d->Let("FHelpContext", "");
        d->Let("FTabIndex", 3);
        return d;
    }

    static VectorPtr One(const DictionaryPtr& d) {
        auto v = NewVector();
        v->Add(Variant(d));
        return v;
    }

    // Writes an existing definition straight into the table with caption Free, type 8, length 255,
    // hidden. The field text comes only from the tests' own literals.
    void Definition(int billType, int head, const char* field) {
        fx_.Exec(
                "insert into t_rp_BillFreeItem (FBillType,FHead,FFieldName,FCaption,FDataType,FLength,FShow) values (" +
                std::to_string(billType) + "," + std::to_string(head) + ",'" + field + "','Free',8,255,0)");
    }

    test::DbFixture fx_{true, GetParam()};
};

// The counter starts at 41 in each case. A preview returns 42 and leaves 41; taking the number
// returns 42 and stores 42.
TEST_P(InvoiceServicesTest, SeriesNumberPreviewedAndTaken) {
    struct Case {
        const char* prefix; // SQL text of the prefix column
        const char* format;
        bool save;
        const char* number;
        const char* counterAfter;
    };

    const Case cases[] = {
            {"'INV'", "'0000'", false, "INV0042", "41"},
            {"'INV'", "'0000'", true, "INV0042", "42"},
            {"NULL", "'  '", false, "42", "41"},
            {"NULL", "NULL", true, "42", "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + "/" + c.format + (c.save ? " taken" : " previewed"));
        fx_.Exec(std::string("update ICBillNo set FCurNo=41, FPreLetter=") + c.prefix + ", FFormat=" + c.format +
                 " where FBillID=86");
        EXPECT_EQ(CStr(Call("GetICBillNo", {Variant(86), Variant(c.save)})), c.number);
        EXPECT_EQ(fx_.Scalar("select FCurNo from ICBillNo where FBillID=86"), c.counterAfter);
    }
    // The suffix follows the counter; a series without a row gives no number and changes nothing.
    fx_.Exec("update ICBillNo set FCurNo=41, FPreLetter='A', FFormat='000', FSufLetter='-Z' where FBillID=86");
    // Prefix A, then 42 padded to 042, then suffix -Z: A042-Z.
    EXPECT_EQ(CStr(Call("GetICBillNo", {Variant(86), Variant(false)})), "A042-Z");
    const auto before = test::EveryTable(fx_);
    // Series 99 has no row, so the result is empty and nothing is written, even though taking was
    // asked for.
    EXPECT_EQ(CStr(Call("GetICBillNo", {Variant(99), Variant(true)})), "");
    EXPECT_EQ(test::EveryTable(fx_), before);
}

TEST_P(InvoiceServicesTest, SuiteBillNumberAdvancesOnlyWhenTaken) {
    // A preview with no counter row gives 000001 and creates no row. The first take gives 000001,
    // the next take 000002. A preview then shows 000003 without taking it.
    EXPECT_EQ(CStr(Call("GetComBillNo", {Variant("OTHER"), Variant(false)})), "000001");
    EXPECT_EQ(fx_.Count("zs_BillNumber", "FCounter='ComBill' and FKey='OTHER'"), 0);
    EXPECT_EQ(CStr(Call("GetComBillNo", {Variant("OTHER"), Variant(true)})), "000001");
    EXPECT_EQ(CStr(Call("GetComBillNo", {Variant("OTHER"), Variant(true)})), "000002");
    EXPECT_EQ(CStr(Call("GetComBillNo", {Variant("OTHER"), Variant(false)})), "000003");
    // A type with a quote in it is a type like any other, not statement text.
    EXPECT_EQ(CStr(Call("GetComBillNo", {Variant("O'Neil');drop table ICSale;--"), Variant(true)})), "000001");
    // Quotes are doubled in this SQL literal so that it matches the key as stored.
    EXPECT_EQ(fx_.Count("zs_BillNumber", "FCounter='ComBill' and FKey='O''Neil'');drop table ICSale;--'"), 1);
    EXPECT_EQ(fx_.Count("ICSale"), 0);
}

// The hidden definition for type 1, head 1 takes the new caption, length and tab index. The call
// returns 0.
TEST_P(InvoiceServicesTest, FreeItemShownOffUpdatesItsDefinitionOnly) {
    Definition(1, 1, "FFreeItem1");
    auto item = FreeItem(1, 1, "FFreeItem1", 8, 40, 0);
    EXPECT_EQ(CLng(Call("SaveFreeItem", {Variant(One(item))})), 0);
    EXPECT_EQ(fx_.Rows("select FCaption, FLength, FTabIndex from t_rp_BillFreeItem"), "Colour/40/3");
    // A definition that is not there is not made.
    EXPECT_EQ(CLng(Call("SaveFreeItem", {Variant(One(FreeItem(3, 0, "FFreeItem2", 8, 40, 0)))})), 0);
    EXPECT_EQ(fx_.Count("t_rp_BillFreeItem"), 1);
}

// In every case a sound first item is paired with a bad second one, so a refusal must also undo
// the first. The descriptions are compared with their spaces on both sides.
TEST_P(InvoiceServicesTest, FreeItemRefusalsWriteNothing) {
    Definition(1, 1, "FFreeItem1");

    struct Case {
        const char* name;
        int billType;
        const char* field;
        int dataType;
        int length;
        const char* text;
    };

    const Case cases[] = {
            {"another column", 1, "FBillNo", 2, 0, " Invalid value: FFieldName "},
            {"a name carrying a statement", 1, "FFreeItem1 int; drop table ICSale", 2, 0,
             " Invalid value: FFieldName "},
            {"a bill type with no table", 5, "FFreeItem1", 2, 0, " Invalid value: FBillType "},
            {"an unlisted data type", 1, "FFreeItem1", 99, 0, " Invalid value: FDataType "},
            {"a text without length", 1, "FFreeItem1", 8, 0, " Invalid value: FLength "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first item is sound: it must not be written either when a later one is refused.
        auto items = One(FreeItem(1, 1, "FFreeItem1", 8, 40, 0));
        items->Add(Variant(FreeItem(c.billType, 1, c.field, c.dataType, c.length, 1)));
        const auto before = test::EveryTable(fx_);
        try {
            Call("SaveFreeItem", {Variant(items)});
            ADD_FAILURE() << "accepted";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), err::kInvalidArgument);
            EXPECT_EQ(e.Description(), c.text);
        }
        EXPECT_EQ(test::EveryTable(fx_), before);
    }
    // A field name is refused even for a definition that changes no column.
    const auto before = test::EveryTable(fx_);
    // FNote is not a free-item column, so the call is refused before any column change is tried.
    EXPECT_THROW(Call("SaveFreeItem", {Variant(One(FreeItem(1, 1, "FNote", 8, 40, 0)))}), ComError);
    EXPECT_EQ(test::EveryTable(fx_), before);
}

TEST_P(InvoiceServicesTest, ColumnChangeTheDatabaseCannotMakeTakesBackTheDefinitions) {
    // The embedded database cannot retype a column: the change fails, and the definition written before it
    // in the same call goes back with it.
    Definition(1, 1, "FFreeItem1");
    Definition(3, 0, "FFreeItem2");
    // FFreeItem2 stays hidden and is written first. FFreeItem1 is then shown as text of length 40,
    // which needs a column change.
    auto items = One(FreeItem(3, 0, "FFreeItem2", 8, 40, 0));
    items->Add(Variant(FreeItem(1, 1, "FFreeItem1", 8, 40, 1)));
    const auto before = test::EveryTable(fx_);
    EXPECT_THROW(Call("SaveFreeItem", {Variant(items)}), ComError);
    EXPECT_EQ(test::EveryTable(fx_), before);
}

// The imported sales entries add up to 60 + 40 = 100. The imported purchase carries FTotalCost 80.
TEST_P(InvoiceServicesTest, ImportedInvoicesArePostedOnce) {
    fx_.Exec("insert into ICSale (FInterID,FBillNo,FCustID,FDate,FYear,FPeriod,FCurrencyID,FExchangeRate,"
             "FClassTypeID,FTranType) values (40,'IMP-40',11,'2026-12-03',2026,12,1,1,1000000,601)");
    fx_.Exec("insert into ICSaleEntry (FInterID,FEntryID,FAmount,FStdAmount) values (40,1,60,60),(40,2,40,40)");
    fx_.Exec("insert into ICPurchase (FInterID,FBillNo,FSupplyID,FDate,FYear,FPeriod,FCurrencyID,FExchangeRate,"
             "FTotalCost,FTotalCostFor) values (41,'IMP-41',21,'2026-12-03',2026,12,1,1,80,80)");
    Call("PostImportInv", {});
    // The sales invoice is posted as contact type 3 with amount and remainder 100, import flag 1
    // and status 0.
    EXPECT_EQ(fx_.Rows("select FType, FCustomer, FAmount, FRemainAmount, FZ8Import, "
                       "FStatus from t_RP_Contact where FInvoiceID=40"),
              "3/11/100/100/1/0");
    EXPECT_EQ(fx_.Rows("select FType, FCustomer, FAmount, FZ8Import from t_RP_Contact where "
                       "FInvoiceID=41"),
              "4/21/80/1");
    const auto before = test::EveryTable(fx_);
    // A second posting finds both invoices already posted and writes nothing.
    Call("PostImportInv", {});
    EXPECT_EQ(test::EveryTable(fx_), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, InvoiceServicesTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

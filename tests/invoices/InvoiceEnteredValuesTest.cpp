// An invoice save refuses rates outside the money range and a currency or partner that does not exist,
// naming the key, before anything is written.
#include "core/ComError.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/BillScenario.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <string>

namespace quenda {
namespace {

// A sales invoice head that saves as it stands. Customer 11 is in item class 1, currency 1 is at
// rate 1.0, and the totals of 117 match OneEntry. Each case overrides exactly one key.
DictionaryPtr SalesHead() {
    auto h = NewDictionary();
    h->Let("FRP", 1);
    h->Let("FType", 1);
    h->Let("FNumber", "");
    h->Let("FDate", "2026-12-10");
    h->Let("FCustomer", 11);
    h->Let("FItemClassID", 1);
    h->Let("FCurrencyID", 1);
    h->Let("FExchangeRate", 1.0);
    h->Let("FAmountIncludeTax", 117);
    h->Let("FAmountIncludeTaxFor", 117);
    h->Let("FPreparer", 1);
    return h;
}

// One entry for product 501 with amount 100 and tax 17 at rate 0.17, making 117. The same figures
// go in the foreign-currency and base columns.
VectorPtr OneEntry() {
    auto e = NewDictionary();
    for (auto [k, v] : std::initializer_list<std::pair<const char*, Variant>>{{"FProductID", 501},
                                                                              {"FUnitID", 0},
                                                                              {"FQuantity", 1},
                                                                              {"FPriceFor", 117},
                                                                              {"FTaxRate", 0.17},
                                                                              {"FAmountFor", 100},
                                                                              {"FAmount", 100},
                                                                              {"FTaxFor", 17},
                                                                              {"FTax", 17},
                                                                              {"FAmountIncludeTaxFor", 117},
                                                                              {"FAmountIncludeTax", 117}})
        e->Let(k, v);
    auto v = NewVector();
    v->Add(Variant(e));
    return v;
}

// One fixture serves every case, so the zero counts after each refusal also show that no earlier
// refused case wrote anything.
TEST(InvoiceEnteredValuesTest, InvoicesRefuseValuesTheyCannotStore) {
    test::DbFixture fx;
    test::InsertPartners(fx);
    // Product 501 is inserted so the entry refers to an existing item. Only the changed head key
    // can then cause the refusal.
    fx.Insert("t_Item", {{"FItemID", 501}, {"FItemClassID", 4}, {"FNumber", "P501"}, {"FName", "Bolt"}});

    struct Case {
        const char* key;
        Variant value;
        int32_t number;
        const char* description; // a part of it
    };

    // "-1e400" is passed as text whose value overflows a double; the expected message repeats it
    // as given. Currency 999 does not exist, and partner 21 is not an item of class 1.
    const Case cases[] = {
            {"FExchangeRate", Variant(1e300), err::kOutOfRange, "FExchangeRate 1E+300 is out of the money range"},
            {"FAdjustExchangeRate", Variant("-1e400"), err::kOutOfRange, "FAdjustExchangeRate -1e400"},
            {"FCurrencyID", Variant(int32_t{999}), err::kMissingArgument, "FCurrencyID 999 is no currency"},
            {"FCustomer", Variant(int32_t{21}), err::kMissingArgument, "FCustomer 21 is no item of class 1"},
    };
    auto save = [&](const DictionaryPtr& head) {
        // The Save arguments are the DSN, the head, the entry vector and two empty Variants.
        host::Args args{Variant(fx.Dsn()), Variant(head), Variant(OneEntry()), Variant(), Variant()};
        host::CreateObject("Quenda.RPInvoice")->Call("Save", args);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto head = SalesHead();
        head->Let(c.key, c.value);
        // The helper returns the thrown ComError, or nothing if the call succeeded.
        auto error = test::Fails([&] { save(head); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->Number(), c.number) << error->Description();
        EXPECT_NE(error->Description().find(c.description), std::string::npos) << error->Description();
        EXPECT_EQ(fx.Count("t_RP_Contact"), 0);
        EXPECT_EQ(fx.Count("ICSaleEntry"), 0);
    }
    // The unchanged head then saves one FType 3 contact row. This shows the earlier refusals came
    // from the altered key alone.
    save(SalesHead());
    EXPECT_EQ(fx.Count("t_RP_Contact", "FType=3"), 1);
}

} // namespace
} // namespace quenda

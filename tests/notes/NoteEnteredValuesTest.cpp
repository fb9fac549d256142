// A note save refuses amounts and rates outside the money range and a currency that does not exist, naming
// the key, before anything is written.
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

// Builds a note whose values all pass the save; each case below changes one key of a fresh copy.
DictionaryPtr FormNote() {
    auto p = NewDictionary();
    p->Let("FBillID", 0);
    p->Let("FRP", 1);
    p->Let("FBillType", 3);
    p->Let("FBillNo", "F-9");
    p->Let("FCurrencyID", 1);
    p->Let("FExchangeRate", 1.0);
    p->Let("FNowValueFor", 800);
    p->Let("FNowValue", 800);
    p->Let("FSignDate", "2026-12-01");
    p->Let("FDueDate", "2027-03-01");
    p->Let("FAnaItem", 11);
    p->Let("FItemClassID", 1);
    p->Let("FShowerName", "Acme");
    p->Let("FPreparer", 1);
    return p;
}

TEST(NoteEnteredValuesTest, NotesRefuseValuesTheyCannotStore) {
    test::DbFixture fx;
    test::InsertPartners(fx);

    struct Case {
        const char* key;
        Variant value;
        int32_t number;
        const char* description; // a part of it
    };

    // Values come both as numbers and as strings, and keys absent from FormNote (FNowRate,
    // FComingValue) are added, so keys the form never filled are checked too. The tab in "x\ty" is
    // expected to appear as "?" in the description.
    const Case cases[] = {
            {"FExchangeRate", Variant(1e300), err::kOutOfRange, "FExchangeRate 1E+300 is out of the money range"},
            {"FNowValueFor", Variant("1e400"), err::kOutOfRange, "FNowValueFor 1e400 is out of the money range"},
            {"FNowRate", Variant(-1e300), err::kOutOfRange, "FNowRate"},
            {"FComingValue", Variant("x\ty"), err::kBadDsnOrType, "FComingValue \"x?y\" is no number"},
            {"FCurrencyID", Variant(int32_t{999}), err::kMissingArgument, "FCurrencyID 999 is no currency"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A new dictionary per case keeps earlier overrides from leaking into later cases.
        auto props = FormNote();
        props->Let(c.key, c.value);
        // The save must throw; Fails hands back the error so its number and description can be
        // checked.
        auto error = test::Fails([&] {
            host::Args args{Variant(fx.Dsn()), Variant(props), Variant(), Variant()};
            host::CreateObject("Quenda.RPBillUpdate")->Call("Save", args);
        });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->Number(), c.number) << error->Description();
        EXPECT_NE(error->Description().find(c.description), std::string::npos) << error->Description();
        // A refused save leaves the table empty, which is also why the final valid save must give
        // a count of exactly one.
        EXPECT_EQ(fx.Count("t_RP_Bill"), 0);
    }
    // The same note with its own values is saved.
    host::Args args{Variant(fx.Dsn()), Variant(FormNote()), Variant(), Variant()};
    // Saving the unchanged form shows the refusals came from the overridden keys alone.
    host::CreateObject("Quenda.RPBillUpdate")->Call("Save", args);
    EXPECT_EQ(fx.Count("t_RP_Bill"), 1);
}

} // namespace
} // namespace quenda

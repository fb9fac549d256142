/*
 * Tests the ledger's bill-field helpers. GetBillFieldData finds a field's definition through the
 * table-info map, builds the cell key from its tab index and key, and looks in the page's data: a
 * dictionary for a single-record page, a vector of rows otherwise. The other tests cover
 * BillFieldCellKey's key format, GetLanguageColumn's column names, IsInArray's comparison and
 * RecordToDictionary on the current record.
 */
#include "db/Recordset.h"
#include "ledger/Globals.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

// Later pairs with the same key overwrite earlier ones through Let.
DictionaryPtr Bag(std::initializer_list<std::pair<const char*, Variant>> entries) {
    auto d = NewDictionary();
    for (const auto& [k, v] : entries)
        d->Let(k, v);
    return d;
}

// Wraps a value under FFLD, which is the key the lookups read back from a cell.
DictionaryPtr Cell(Variant value) {
    return Bag({{"FFLD", std::move(value)}});
}

// One header field on single-record page 1, one entry field on page 3 with two rows.
class BillFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The page and tab index come in as an int, an int16 and the string "3", so the lookup
        // must convert them. FQty3 maps to the key FQty, so its cell is _0012_FQty, not a name
        // built from FQty3.
        tableInfo_ = Bag({{"Map", Variant(Bag({{"FAmount", "def1"}, {"FQty3", "def2"}, {"FLost", "def3"}}))},
                          {"def1", Variant(Bag({{"FKey", "FAmount"}, {"FTabIndex", 7}, {"FPage", 1}}))},
                          {"def2", Variant(Bag({{"FKey", "FQty"}, {"FTabIndex", int16_t{12}}, {"FPage", "3"}}))},
                          {"def3", Variant(Bag({{"FKey", "FLost"}, {"FTabIndex", 1}, {"FPage", 2}}))}});
        // Three entries give the page kinds: the first has type 0 and the others type 1.
        entries_ = NewVector();
        entries_->Add(Variant(Bag({{"FEntryType", 0}})));
        entries_->Add(Variant(Bag({{"FEntryType", 1}})));
        entries_->Add(Variant(Bag({{"FEntryType", 1}})));
        auto rows = NewVector();
        rows->Add(Variant(Bag({{"_0012_FQty", Variant(Cell(10))}})));
        rows->Add(Variant(Bag({{"_0012_FQty", Variant(Cell(20))}})));
        // Page 2 is in the map through FLost but has no data here.
        data_ = Bag({{"Page1", Variant(Bag({{"_0007_FAmount", Variant(Cell(500))}}))}, {"Page3", Variant(rows)}});
    }

    DictionaryPtr Lookup(const char* key, int row) {
        return GetBillFieldData(key, Variant(tableInfo_), Variant(entries_), Variant(data_), row);
    }

    DictionaryPtr tableInfo_;
    VectorPtr entries_;
    DictionaryPtr data_;
};

TEST_F(BillFieldsTest, FindsTheCellOfAField) {
    struct Case {
        const char* key;
        int row;
        Variant value; // Empty: no cell
    };

    const Case cases[] = {
            {"FAmount", 5, Variant(500)},                              // single-record page: the row does not matter
            {"famount", -1, Variant(500)}, {"FQty3", -1, Variant(10)}, // -1 is the first row
            {"FQty3", 1, Variant(10)},     {"FQty3", 2, Variant(20)},  {"FQty3", 3, Variant()}, // no such row
            {"FLost", 1, Variant()},   // its page holds no data
            {"Missing", 1, Variant()}, // not in the map
    };
    for (const Case& c : cases) {
        DictionaryPtr cell = Lookup(c.key, c.row);
        if (c.value.IsEmpty()) {
            EXPECT_EQ(cell, nullptr) << c.key << " " << c.row;
        } else {
            ASSERT_NE(cell, nullptr) << c.key << " " << c.row;
            EXPECT_EQ(cell->Get("FFLD"), c.value) << c.key << " " << c.row;
        }
    }
    // Without page 3's rows, or with missing table info or an entry list that is not a vector, the
    // lookup gives null instead of throwing.
    data_->Remove("Page3");
    EXPECT_EQ(Lookup("FQty3", 1), nullptr);
    EXPECT_EQ(GetBillFieldData("FAmount", Variant(), Variant(entries_), Variant(data_), 1), nullptr);
    EXPECT_EQ(GetBillFieldData("FAmount", Variant(tableInfo_), Variant("x"), Variant(data_), 1), nullptr);
}

TEST_F(BillFieldsTest, TheCellIsSharedWithTheBill) {
    // The returned cell is the same dictionary object held in the bill data, so writing through it
    // changes the bill.
    Lookup("FQty3", 2)->Let("FFLD", 25);
    auto rows = data_->Get("Page3").As<Vector>();
    EXPECT_EQ(rows->Item(2).As<Dictionary>()->Get("_0012_FQty").As<Dictionary>()->Get("FFLD"), Variant(25));
}

TEST(BillFieldCellKey, TabIndexInFourDigits) {
    // The tab index is zero-padded to four digits between underscores.
    EXPECT_EQ(BillFieldCellKey(7, "FCustomer"), "_0007_FCustomer");
    EXPECT_EQ(BillFieldCellKey(123, "FQty"), "_0123_FQty");
    EXPECT_EQ(BillFieldCellKey(4567, "FAmount"), "_4567_FAmount");
}

TEST(LanguageColumn, ByLanguageCode) {
    struct Case {
        const char* language;
        bool simplified, alias;
        const char* expected;
    };

    // Language codes match without regard to case, and an empty code acts as chs. chs gets its
    // suffix only when simplified is true, and an unknown code keeps the base name. The alias flag
    // adds " as FName".
    const Case cases[] = {
            {"cht", false, false, "FName_CHT"},      {"ChT", true, true, "FName_CHT as FName"},
            {"EN", true, true, "FName_EN as FName"}, {"en", false, false, "FName_EN"},
            {"chs", true, false, "FName_CHS"},       {"chs", false, false, "FName"},
            {"", true, true, "FName_CHS as FName"},  {"jp", false, true, "FName as FName"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetLanguageColumn("FName", c.language, c.simplified, c.alias), c.expected) << c.language;
}

TEST(IsInArray, ComparesAsTheEqualsOperatorDoes) {
    auto list = NewVector();
    for (Variant v : {Variant(int16_t{3}), Variant("abc"), Variant(2.5), Variant::Null()})
        list->Add(v);

    struct Case {
        Variant value;
        bool found;
    };

    // The int16 3 matches 3, 3.0 and "3", but "ABC" does not match "abc". Null is never found even
    // though the list holds Null, and Empty is not found either. The currency value matches 2.5.
    const Case cases[] = {
            {Variant(3), true},      {Variant(3.0), true},
            {Variant("3"), true},    {Variant("abc"), true},
            {Variant("ABC"), false}, {Variant(2.5), true},
            {Variant(4), false},     {Variant::Null(), false},
            {Variant(), false},      {Variant(Currency::FromScaled(25000)), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInArray(c.value, *list), c.found);
    // An empty list finds nothing.
    EXPECT_FALSE(IsInArray(Variant(1), std::vector<Variant>{}));
}

TEST(RecordToDictionary, TheCurrentRowByFieldName) {
    db::Recordset rs;
    rs.AppendField("FID", VarType::Long);
    rs.AppendField("FName", VarType::String);
    rs.Open();
    rs.AddNew();
    rs.SetValue("FID", 1);
    rs.SetValue("FName", "first");
    rs.Update();
    rs.AddNew();
    rs.SetValue("FID", 2);
    rs.SetValue("FName", Variant::Null());
    rs.Update();
    rs.MoveFirst();
    rs.MoveNext();
    // The recordset has been moved to its second row, so the bag holds FID 2. Keys match without
    // regard to case ("fid"), and a Null field stays Null.
    auto bag = RecordToDictionary(rs);
    ASSERT_EQ(bag->Count(), 2);
    EXPECT_EQ(bag->Name(1), "FID");
    EXPECT_EQ(bag->Get("fid"), Variant(2));
    EXPECT_TRUE(bag->Get("FName").IsNull());
}

} // namespace
} // namespace quenda

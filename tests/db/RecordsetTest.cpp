/*
 * Tests Recordset on its own, with no database. Sample builds a four-row recordset in memory, and
 * the tests exercise filter expressions, cursor movement, reads at BOF and EOF, and a recordset
 * assembled field by field. Each filter case starts from a fresh Sample. RecordCount and
 * navigation see only the rows that pass the current filter, and an empty filter shows every row
 * again.
 */
#include "db/Recordset.h"

#include "core/ComError.h"
#include "core/Convert.h"

#include <gtest/gtest.h>

namespace quenda::db {
namespace {

// FType is 6 in two rows and 5 in two, one FUnTreadID and one FName are null, and FRemainAmountFor
// mixes Currency values with a double near zero. Currency{15000} is the only amount the >=1.5 case
// counts.
Recordset Sample() {
    std::vector<FieldInfo> fields = {{"FType", VarType::Long, 0},
                                     {"FUnTreadID", VarType::Long, 0},
                                     {"FRemainAmountFor", VarType::Currency, 0},
                                     {"FName", VarType::String, 0}};
    std::vector<std::vector<Variant>> rows = {
            {Variant(6), Variant(0), Variant(Currency{0}), Variant("Acme")},
            {Variant(6), Variant(3), Variant(Currency{15000}), Variant("acme two")},
            {Variant(5), Variant(0), Variant(Currency{-1}), Variant::Null()},
            {Variant(5), Variant::Null(), Variant(0.3 - 0.1 - 0.2), Variant("O'Brien")},
    };
    return Recordset(std::move(fields), std::move(rows));
}

TEST(Recordset, FiltersLikeTheClientCursor) {
    struct Case {
        const char* filter;
        int count;
    };

    // The case ftype = 5 or FType=6 and FUnTreadID=3 gives 3 because And binds tighter than Or,
    // matching the two FType 5 rows plus the second row. Field names and string values compare
    // without regard to case, like uses * as its wildcard, and = Null and <> Null test for null.
    const Case cases[] = {
            {"FRemainAmountFor<>0", 2}, // binary residue of a double amount does not count as a remainder
            {"FType=6 And FUnTreadID=0", 1},
            {"ftype = 5 or FType=6 and FUnTreadID=3", 3},
            {"(FType=5 Or FType=6) And FUnTreadID=0", 2},
            {"FName='ACME'", 1},
            {"FName='O''Brien'", 1},
            {"FName like 'acme*'", 2},
            {"FName = Null", 1},
            {"FUnTreadID<>Null", 3},
            {"FRemainAmountFor>=1.5", 1},
            {"", 4},
    };
    for (const auto& c : cases) {
        Recordset rs = Sample();
        rs.SetFilter(c.filter);
        EXPECT_EQ(rs.RecordCount(), c.count) << c.filter;
        // Filter gives back the text exactly as it was set, including the empty string.
        EXPECT_EQ(rs.Filter(), c.filter);
    }
    Recordset rs = Sample();
    // An unknown field, a malformed operator and a dangling And are each refused with ComError.
    EXPECT_THROW(rs.SetFilter("FNope=1"), ComError);
    EXPECT_THROW(rs.SetFilter("FType=="), ComError);
    EXPECT_THROW(rs.SetFilter("FType=1 And"), ComError);
}

TEST(Recordset, NavigationAndReadingAtEndOfData) {
    Recordset rs = Sample();
    rs.SetFilter("FType=6 And FUnTreadID=0");
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.Value("fname"), Variant("Acme")); // names ignore case
    EXPECT_EQ(rs.Value(0), Variant(6));
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    // At EOF reading any field throws, and so does reading an unknown name.
    EXPECT_THROW(rs.Value("FName"), ComError);
    EXPECT_THROW(rs.Value("FNoSuchField"), ComError);
    // Clearing the filter and moving to the first row walks all four rows.
    rs.SetFilter("");
    rs.MoveFirst();
    int seen = 0;
    for (; !rs.IsEOF(); rs.MoveNext())
        ++seen;
    EXPECT_EQ(seen, 4);

    // With no rows the recordset is at BOF and EOF at once, and a read throws.
    Recordset empty({{"a", VarType::Long, 0}}, {});
    EXPECT_TRUE(empty.IsEOF());
    EXPECT_TRUE(empty.IsBOF());
    EXPECT_THROW(empty.Value("a"), ComError);
}

// Built in the order AppendField, Open, AddNew, SetValue, Update. MoveFirst then positions the
// cursor on the stored row so it can be read back.
TEST(Recordset, BuiltByHand) {
    Recordset rs;
    rs.AppendField("FTotalCostFor", VarType::Double);
    rs.AppendField("FTotalCost", VarType::Double);
    rs.Open();
    rs.AddNew();
    rs.SetValue("FTotalCostFor", Variant(12.5));
    rs.SetValue("FTotalCost", Variant(0.0));
    rs.Update();
    ASSERT_EQ(rs.RecordCount(), 1);
    rs.MoveFirst();
    EXPECT_EQ(rs.Value("FTotalCostFor"), Variant(12.5));
}

} // namespace
} // namespace quenda::db

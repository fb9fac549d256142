/*
 * Tests the ordered, case-insensitive Dictionary, the bounded Vector, and helpers beside them:
 * positional text formatting, character counting, error-number formatting and the pending-error
 * guard. The dictionary tests check 1-based positions and lookups after replacement, removal, copy
 * and clear; the large test replays the same operations on a plain vector of pairs and requires
 * both to agree.
 */
#include "core/Dictionary.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace quenda {
namespace {

TEST(Dictionary, KeepsInsertionOrderAndIgnoresKeyCase) {
    Dictionary d;
    d.Let("FBillID", 1);
    d.Let("FAmount", 2.5);
    d.Let("fbillid", 7); // same key, other spelling: replaced in place
    ASSERT_EQ(d.Count(), 2);
    // A replaced key keeps its first spelling and its position; only the value changes.
    EXPECT_EQ(d.Name(1), "FBillID");
    EXPECT_EQ(d.GetVector(1), Variant(7));
    EXPECT_EQ(d.Name(2), "FAmount");
    Variant out;
    EXPECT_TRUE(d.Lookup("FAMOUNT", &out));
    EXPECT_EQ(out, Variant(2.5));
    EXPECT_FALSE(d.Lookup("FNone"));
    EXPECT_TRUE(d.Get("FNone").IsEmpty());
    EXPECT_EQ(d.Count(), 2); // reading an absent key adds nothing
    EXPECT_EQ(d.GetValue("FNone", Variant("dflt")), Variant("dflt"));
    EXPECT_THROW(d.Name(3), ComError);
}

TEST(Dictionary, RemoveKeepsPositionsConsistent) {
    Dictionary d;
    for (const char* k : {"a", "b", "c", "d"})
        d.Let(k, k);
    // Removal matches keys regardless of case and ignores an absent key; later entries move up one
    // position, so c becomes second.
    d.Remove("B");
    d.Remove("zz");
    ASSERT_EQ(d.Count(), 3);
    EXPECT_EQ(d.Name(2), "c");
    EXPECT_EQ(d.Get("d"), Variant("d"));
    // A key added again after removal goes to the end, not back to its old place.
    d.Let("b", "again");
    EXPECT_EQ(d.Name(4), "b");
    // The copy is independent: clearing the original leaves its four entries and case-insensitive
    // lookup intact.
    auto copy = d.Copy();
    d.Clear();
    EXPECT_EQ(d.Count(), 0);
    EXPECT_EQ(copy->Count(), 4);
    EXPECT_EQ(copy->Get("C"), Variant("c"));
}

// A bag of a table's width and more, grown, shrunk and copied, answers as a plain ordered list of its keys
// would: the index never loses a key, finds a removed one, or confuses two that differ beyond case.
TEST(Dictionary, ManyKeysGrowShrinkAndCopyLikeAnOrderedList) {
    Dictionary d;
    std::vector<std::pair<std::string, int>> expected;
    auto name = [](int i) {
        // Long and short keys, and pairs that differ in one character past the eighth.
        return (i % 3 == 0 ? "FColumnNumber_" : "F") + std::to_string(i);
    };
    // Linear search by folded spelling, the reference the dictionary's index must agree with; -1
    // when absent.
    auto find = [&](std::string_view key) {
        for (size_t i = 0; i < expected.size(); ++i) {
            if (FoldAscii(expected[i].first) == FoldAscii(key))
                return static_cast<int>(i);
        }
        return -1;
    };
    for (int i = 0; i < 300; ++i) {
        d.Let(name(i), i);
        expected.emplace_back(name(i), i);
        // Every seventh step removes the key added three steps earlier, alternating its own and
        // its folded spelling: i = 6 removes name(3) as written, i = 13 removes the folded
        // name(10).
        if (i % 7 == 6) {
            const std::string gone = name(i - 3);
            d.Remove(i % 2 == 0 ? gone : FoldAscii(gone));
            expected.erase(expected.begin() + find(gone));
        }
        // Every eleventh step writes name(i / 2) in upper case: a present key keeps its spelling
        // and takes -i, while a removed one is appended with the upper spelling, as at i = 77 for
        // name(38), removed at i = 41.
        if (i % 11 == 0) {
            std::string upper = name(i / 2);
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            d.Let(upper, -i);
            if (int at = find(upper); at >= 0) {
                expected[static_cast<size_t>(at)].second = -i;
            } else {
                expected.emplace_back(upper, -i);
            }
        }
    }
    auto copy = d.Copy();
    // Written after the copy, so only d counts it and the copy must not see it.
    d.Let("FAfterCopy", 1);
    for (const Dictionary* bag : {&d, copy.get()}) {
        const int extra = bag == &d ? 1 : 0;
        ASSERT_EQ(bag->Count(), static_cast<int>(expected.size()) + extra);
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(bag->Name(static_cast<int>(i) + 1), expected[i].first);
            EXPECT_EQ(bag->Get(FoldAscii(expected[i].first)), Variant(expected[i].second)) << expected[i].first;
        }
        for (int i = 0; i < 300; ++i)
            EXPECT_EQ(bag->Exists(name(i)), find(name(i)) >= 0) << name(i);
        EXPECT_FALSE(bag->Exists("FColumnNumber_9x"));
    }
    EXPECT_FALSE(copy->Exists("FAfterCopy"));
}

TEST(Vector, KeepsItsBounds) {
    Vector v;
    EXPECT_EQ(v.LowerBound(), 1);
    EXPECT_EQ(v.UpperBound(), 0);
    v.Add(10);
    v.Add(NewDictionary());
    EXPECT_EQ(v.UpperBound(), 2);
    EXPECT_EQ(v.Item(1), Variant(10));
    EXPECT_TRUE(v.Item(2).As<Dictionary>() != nullptr);
    v.SetItem(1, "x");
    EXPECT_EQ(v.Item(1), Variant("x"));
    try {
        v.Item(0);
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kSubscriptOutOfRange);
    }
    Vector zero(0);
    zero.Add(1);
    // With a lower bound of 0 the first added item sits at index 0 and UpperBound stays 0.
    EXPECT_EQ(zero.UpperBound(), 0);
    EXPECT_EQ(zero.Item(0), Variant(1));
}

TEST(GlobalFunctions, FormatTextLengthAndDefault) {
    // %3 has no argument and stays as written, and %10 is read as the tenth argument, not %1
    // followed by 0.
    EXPECT_EQ(FormatText("%1 of %2, %1 again; %3 stays", {Variant("a"), Variant(2)}), "a of 2, a again; %3 stays");
    EXPECT_EQ(FormatText("%10 and %1", {Variant(1), Variant(2), Variant(3), Variant(4), Variant(5), Variant(6),
                                        Variant(7), Variant(8), Variant(9), Variant("ten")}),
              "ten and 1");
    EXPECT_EQ(TextLength(""), 0);
    EXPECT_EQ(TextLength("abc"), 3);
    EXPECT_EQ(TextLength("单据"), 2); // characters, not bytes
    EXPECT_EQ(ValueOrDefault(Variant::Null(), Variant(0)), Variant(0));
}

TEST(ErrorNumber, FormatsTheSystemBlockInHex) {
    EXPECT_EQ(FormatErrorNumber(err::kMissingArgument), "0x80044043");
    EXPECT_EQ(FormatErrorNumber(109), "109");
}

TEST(PendingError, GuardRestoresTheError) {
    // The pending error is shared state: the guard saves it, so clearing it inside the scope is
    // undone when the guard is destroyed, and the final clear keeps it from reaching later tests.
    SetPendingError(ComError(err::kBusinessRule, "src", "desc"));
    {
        PendingErrorGuard guard;
        ClearPendingError();
        EXPECT_FALSE(PendingError().IsSet());
    }
    EXPECT_EQ(PendingError().number, err::kBusinessRule);
    EXPECT_EQ(PendingError().description, "desc");
    ClearPendingError();
}

} // namespace
} // namespace quenda

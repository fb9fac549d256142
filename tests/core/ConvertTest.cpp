/*
 * Tests the Variant conversion functions against fixed expectations: rounding and range checks of
 * the integer and currency conversions, the text form of numbers, currency, booleans and dates,
 * parsing of booleans, doubles and dates, the limits of the date serial range, the leading-number
 * parse of Val, and Null handling. Errors are checked through ErrorOf, which turns a thrown
 * ComError into its number so each failing case compares one integer.
 */
#include "core/Convert.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quenda {
namespace {

// Returns the number of a ComError thrown by f, or 0 when f returns normally; exceptions of any
// other type propagate out of the test.
int32_t ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ComError& e) {
        return e.Number();
    }
    return 0;
}

TEST(Convert, CLngRoundsHalfToEvenAndChecksRange) {
    struct Case {
        Variant in;
        int32_t out;
    };

    // Ties round to the even integer (2.5 to 2, 3.5 to 4, negatives alike), strings are trimmed
    // before parsing, True gives -1 and Empty gives 0; Currency holds ten-thousandths, so 25000 is
    // 2.5 and goes to 2 while -25001 is -2.5001 and goes to -3.
    const Case cases[] = {
            {Variant(2.5), 2},
            {Variant(3.5), 4},
            {Variant(-2.5), -2},
            {Variant(-3.5), -4},
            {Variant(2.4999), 2},
            {Variant(2.5001), 3},
            {Variant("12.5"), 12},
            {Variant(" 7 "), 7},
            {Variant(true), -1},
            {Variant(), 0},
            {Variant(Currency{25000}), 2},
            {Variant(Currency{35000}), 4},
            {Variant(Currency{-25001}), -3},
            {Variant(2147483647.4), 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLng(c.in), c.out) << CStr(c.in);
    // 2147483647.5 is a tie whose even neighbour 2147483648 is one past the Long maximum, so it
    // overflows while 2147483647.4 still fits.
    EXPECT_EQ(ErrorOf([] { CLng(Variant(2147483647.5)); }), err::kOverflow);
    EXPECT_EQ(ErrorOf([] { CLng(Variant("abc")); }), err::kTypeMismatch);
    EXPECT_EQ(ErrorOf([] { CLng(Variant("")); }), err::kTypeMismatch);
    EXPECT_EQ(ErrorOf([] { CLng(Variant::Null()); }), err::kInvalidUseOfNull);
    EXPECT_EQ(CInt(Variant(32767.4)), 32767);
    EXPECT_EQ(ErrorOf([] { CInt(Variant(32768)); }), err::kOverflow);
    // -0.5 is a tie between -1 and 0, and half-to-even picks 0.
    EXPECT_EQ(CInt(Variant(-0.5)), 0);
}

TEST(Convert, CCurIsExactToFourPlaces) {
    struct Case {
        Variant in;
        int64_t scaled;
    };

    // Scaled values are the amount times 10000; 2.675 and 0.1 + 0.2 come out as their decimal
    // values although the doubles are inexact, and ties at the fifth decimal go to the even digit:
    // 1.23455 up to 12346, 1.23445 down to 12344, "-0.00015" (-1.5 units) to -2, "-0.00005" (-0.5
    // units) to 0.
    const Case cases[] = {
            {Variant(2.675), 26750},        {Variant(1.005), 10050},
            {Variant(0.1 + 0.2), 3000},     {Variant(1.23456), 12346},
            {Variant(1.23455), 12346},      {Variant(1.23445), 12344}, // half to even at the fifth place
            {Variant("1.234549"), 12345},   {Variant("-0.00005"), 0},
            {Variant("-0.00015"), -2},      {Variant("922337203685477.5807"), INT64_MAX},
            {Variant(int32_t{-7}), -70000}, {Variant("12"), 120000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCur(c.in).scaled, c.scaled) << CStr(c.in);
    // A string past the Currency range is reported as a type mismatch, while a double past it
    // overflows.
    EXPECT_EQ(ErrorOf([] { CCur(Variant("922337203685478")); }), err::kTypeMismatch);
    EXPECT_EQ(ErrorOf([] { CCur(Variant(1e300)); }), err::kOverflow);
    EXPECT_EQ(ErrorOf([] { CCur(Variant("1.2.3")); }), err::kTypeMismatch);
}

TEST(Convert, CStrGivesFifteenSignificantDigits) {
    struct Case {
        Variant in;
        const char* out;
    };

    // Doubles keep at most 15 significant digits, so 0.1 + 0.2 prints as 0.3 and a 16-digit
    // integer switches to E notation; 0.0001 stays fixed but 0.00001 becomes 1E-05. Currency drops
    // trailing zeros, and a date at midnight prints without its time.
    const Case cases[] = {
            {Variant(0.1), "0.1"},
            {Variant(0.1 + 0.2), "0.3"},
            {Variant(1.0 / 3), "0.333333333333333"},
            {Variant(123456789012345.0), "123456789012345"},
            {Variant(1234567890123456.0), "1.23456789012346E+15"},
            {Variant(0.0001), "0.0001"},
            {Variant(0.00001), "1E-05"},
            {Variant(-2.5), "-2.5"},
            {Variant(100.0), "100"},
            {Variant(Currency{125000}), "12.5"},
            {Variant(Currency{-1}), "-0.0001"},
            {Variant(true), "True"},
            {Variant(), ""},
            {Variant(MakeDate(2026, 5, 1)), "2026-05-01"},
            {Variant(MakeDate(2026, 5, 1, 13, 4, 5)), "2026-05-01 13:04:05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CStr(c.in), c.out);
    EXPECT_EQ(ErrorOf([] { CStr(Variant::Null()); }), err::kInvalidUseOfNull);
}

TEST(Convert, CBoolCDblCDate) {
    EXPECT_TRUE(CBool(Variant("True")));
    EXPECT_FALSE(CBool(Variant("false")));
    EXPECT_TRUE(CBool(Variant("-1")));
    EXPECT_FALSE(CBool(Variant(0.0)));
    EXPECT_EQ(ErrorOf([] { CBool(Variant("yes")); }), err::kTypeMismatch);
    EXPECT_DOUBLE_EQ(CDbl(Variant("1e3")), 1000);
    EXPECT_DOUBLE_EQ(CDbl(Variant(Currency{12345})), 1.2345);
    EXPECT_EQ(ErrorOf([] { CDbl(Variant("inf")); }), err::kTypeMismatch);
    EXPECT_EQ(ErrorOf([] { CDbl(Variant("1e400")); }), err::kOverflow);
    EXPECT_EQ(ErrorOf([] { CDbl(Variant("-1e400")); }), err::kOverflow);

    EXPECT_EQ(CDate(Variant("2026-02-28")).serial, MakeDate(2026, 2, 28).serial);
    EXPECT_EQ(CDate(Variant("2026/2/28 10:30")).serial, MakeDate(2026, 2, 28, 10, 30).serial);
    EXPECT_EQ(CDate(Variant("20260228")).serial, MakeDate(2026, 2, 28).serial);
    // A day past the month's end is a type mismatch, not a roll-over into the next month.
    EXPECT_EQ(ErrorOf([] { CDate(Variant("2026-02-30")); }), err::kTypeMismatch);
    EXPECT_EQ(ErrorOf([] { CDate(Variant("soon")); }), err::kTypeMismatch);
    // Serial numbers agree with the classic epoch.
    EXPECT_EQ(MakeDate(1899, 12, 30).serial, 0);
    EXPECT_EQ(MakeDate(1900, 1, 1).serial, 2);
    EXPECT_EQ(MakeDate(2000, 1, 1).serial, 36526);
    EXPECT_EQ(FormatDateCanonical(MakeDate(1899, 12, 29, 6)), "1899-12-29 06:00:00");
}

TEST(Convert, DatesOutsideTheDateTypesRangeOverflow) {
    EXPECT_EQ(FormatDateCanonical(MakeDate(100, 1, 1, 23, 59, 59)), "0100-01-01 23:59:59");
    EXPECT_EQ(FormatDateCanonical(MakeDate(9999, 12, 31, 23, 59, 59)), "9999-12-31 23:59:59");
    // Each serial here lies outside the span whose two ends format above, along with the int64
    // extremes, infinities and NaN; ToCivil, FormatDateCanonical and CDate must all report
    // overflow for every one of them.
    const double serials[] = {-657435.0,
                              2958466.0,
                              -9.2233720368547758e18,
                              9.2233720368547758e18,
                              1e300,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (double serial : serials) {
        SCOPED_TRACE(serial);
        EXPECT_EQ(ErrorOf([serial] { ToCivil(DateValue{serial}); }), err::kOverflow);
        EXPECT_EQ(ErrorOf([serial] { FormatDateCanonical(DateValue{serial}); }), err::kOverflow);
        EXPECT_EQ(ErrorOf([serial] { CDate(Variant(serial)); }), err::kOverflow);
    }
    EXPECT_EQ(ErrorOf([] { CDate(Variant::FromInt64(std::numeric_limits<int64_t>::min())); }), err::kOverflow);
}

TEST(Convert, ValTakesTheLeadingNumber) {
    struct Case {
        const char* in;
        double out;
    };

    // Val reads as far as a number goes: blanks inside are skipped, so " 1 2 3" is 123, "&H1F" is
    // read as hex 31, an "e" with no exponent is dropped, and "12-5" stops at the minus.
    const Case cases[] = {{"12abc", 12}, {"abc", 0},   {"", 0},   {" 1 2 3", 123}, {"-3.5e2x", -350}, {".5", 0.5},
                          {"1e", 1},     {"&H1F", 31}, {"+7", 7}, {"1.2.3", 1.2},  {"-", 0},          {"12-5", 12}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Val(c.in), c.out) << c.in;
}

TEST(Convert, NullToDefaultKeepsEmpty) {
    // Only Null is replaced by the default; Empty comes back unchanged.
    EXPECT_EQ(NullToDefault(Variant::Null(), Variant(0)), Variant(0));
    EXPECT_TRUE(NullToDefault(Variant(), Variant(0)).IsEmpty());
    EXPECT_EQ(NullToDefault(Variant("x"), Variant(0)), Variant("x"));
    EXPECT_TRUE(IsNull(Variant::Null()));
    EXPECT_FALSE(IsNull(Variant()));
}

} // namespace
} // namespace quenda

/*
 * Runs SQLite expressions, written as the translation writes them, on a real test::Database. It
 * checks the value each custom function returns, as text, with NULL shown as "NULL". The clock is
 * pinned for the whole parameterized suite, so getdate() and the date cases have fixed answers.
 * Separate tests check that bad input raises std::runtime_error, that double-quoted text is not
 * read as a value, and that the real clock prints canonical text.
 */
#include "TsqlTestSupport.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

struct ValueCase {
    const char* expression; // SQLite text, as the translation writes it
    const char* expected;   // the value as text, "NULL" for NULL
};

class Functions : public ::testing::TestWithParam<ValueCase> {
protected:
    // Static, so the clock is pinned once before the suite's first case and released after its
    // last, while each case still gets its own db_.
    static void SetUpTestSuite() { SetFixedNow("2024-03-15 10:20:30"); }

    static void TearDownTestSuite() { SetFixedNow(""); }

    test::Database db_;
};

TEST_P(Functions, ComputeAsSqlServer) {
    // Each expression is wrapped in a select and must yield exactly one row.
    const auto rows = db_.Query(std::string("select ") + GetParam().expression);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], GetParam().expected) << GetParam().expression;
}

// datediff counts boundaries crossed, not time elapsed. One second before midnight to midnight is
// 1 day, Dec 31 to Jan 1 is 1 month, and Saturday to Sunday is 1 week. Adding a month to Jan 31
// clamps to Feb 29, and a fractional count truncates (2.9 days adds 2). A result at midnight
// prints as a date alone. days_between rounds the day count: 31 days and 10 hours give 31, while
// 31 and a half days give 32. tsql_datetime(1) gives 1900-01-02.
INSTANTIATE_TEST_SUITE_P(
        Dates,
        Functions,
        ::testing::Values(
                ValueCase{"getdate()", "2024-03-15 10:20:30"},
                ValueCase{"datediff('day', '2024-03-14 23:59:59', '2024-03-15')", "1"},
                ValueCase{"datediff('month', '2023-12-31', '2024-01-01')", "1"},
                ValueCase{"datediff('year', '2024-12-31', '2023-01-01')", "-1"},
                ValueCase{"datediff('hour', '2024-03-15 10:59:59', '2024-03-15 11:00:00')", "1"},
                ValueCase{"datediff('week', '2024-03-16', '2024-03-17')", "1"}, // Saturday to Sunday
                ValueCase{"dateadd('day', 30, '2024-02-01')", "2024-03-02"},
                ValueCase{"dateadd('month', 1, '2024-01-31 08:00:00')", "2024-02-29 08:00:00"},
                ValueCase{"dateadd('year', 1, '2024-02-29')", "2025-02-28"},
                ValueCase{"dateadd('hour', -10, '2024-03-15 10:00:00')", "2024-03-15"},
                ValueCase{"dateadd('day', 2.9, '2024-03-15')", "2024-03-17"},
                ValueCase{"datepart('weekday', '2024-03-17')", "1"},
                ValueCase{"datepart('week', '2024-01-07')", "2"},
                ValueCase{"datepart('quarter', '2024-08-01')", "3"},
                ValueCase{"year('2024-03-15 10:00:00') || '/' || month('2024-03-15') || '/' || day('2024-03-15')",
                          "2024/3/15"},
                ValueCase{"tsql_datetime('20240315')", "2024-03-15"},
                ValueCase{"tsql_datetime('2024/03/15 07:05')", "2024-03-15 07:05:00"},
                ValueCase{"tsql_datetime('2024-03-15T07:05:00.250')", "2024-03-15 07:05:00.250"},
                ValueCase{"tsql_datetime(1)", "1900-01-02"},
                ValueCase{"tsql_date('2024-03-15 07:05:00')", "2024-03-15"},
                ValueCase{"tsql_datestr('2024-03-05 07:08:09', 120, 30)", "2024-03-05 07:08:09"},
                ValueCase{"tsql_datestr('2024-03-05', 121, 30)", "2024-03-05 00:00:00.000"},
                ValueCase{"tsql_datestr('2024-03-05', 112, 30)", "20240305"},
                ValueCase{"tsql_datestr('2024-03-05 07:08:09', 120, 10)", "2024-03-05"},
                ValueCase{"days_between('2024-02-13', '2024-03-15 10:20:30')", "31"},
                ValueCase{"days_between('2024-02-13', '2024-03-15 12:00:00')", "32"},
                ValueCase{"add_days('2024-02-13', 30)", "2024-03-14"},
                ValueCase{"datediff('day', NULL, '2024-01-01')", "NULL"}));

// len drops trailing spaces but keeps leading ones and counts characters, so '  第一 ' has length 4.
// charindex ignores case and also counts characters. substring positions before 1 use up length:
// start 0 with length 2 covers positions 0 and 1, giving 'a'. tsql_str pads fixed decimals and
// uses exponent form for -1. It returns * when a number does not fit the length, and it cuts text
// to the length.
INSTANTIATE_TEST_SUITE_P(Texts,
                         Functions,
                         ::testing::Values(ValueCase{"len('abc  ')", "3"},
                                           ValueCase{"len('  第一 ')", "4"},
                                           ValueCase{"len(12345)", "5"},
                                           ValueCase{"charindex('B', 'abcb')", "2"},
                                           ValueCase{"charindex('b', 'abcb', 3)", "4"},
                                           ValueCase{"charindex('x', 'abc')", "0"},
                                           ValueCase{"charindex('一', '第一')", "2"},
                                           ValueCase{"substring('abcdef', 2, 3)", "bcd"},
                                           ValueCase{"substring('abc', 0, 2)", "a"},
                                           ValueCase{"substring('abc', -1, 3)", "a"},
                                           ValueCase{"substring('第一二', 2, 5)", "一二"},
                                           ValueCase{"tsql_left('第一二', 2) || tsql_right('abc', 2)", "第一bc"},
                                           ValueCase{"tsql_left('ab', 5)", "ab"},
                                           ValueCase{"tsql_str(2.0, 25, -2)", "2"},
                                           ValueCase{"tsql_str(2.5, 25, -2)", "2.5"},
                                           ValueCase{"tsql_str(12, 30, 2)", "12.00"},
                                           ValueCase{"tsql_str(3.14159, 30, 10)", "3.1415900000"},
                                           ValueCase{"tsql_str(1234567.0, 30, -1)", "1.23457e+006"},
                                           ValueCase{"tsql_str(12345, 3, 0)", "*"},
                                           ValueCase{"tsql_str('abcdef', 3, -2)", "abc"},
                                           ValueCase{"tsql_str(NULL, 3, -2)", "NULL"}));

// LIKE ignores case and supports [a-c], [^a-c] and ESCAPE. TSQL_CI ignores case and trailing
// spaces in =, and orders case-insensitively, so 'abd' > 'ABC'.
INSTANTIATE_TEST_SUITE_P(LikeAndCollation,
                         Functions,
                         ::testing::Values(ValueCase{"'FItemClassAR1' like 'fitemclassar%'", "1"},
                                           ValueCase{"'B12' like '[a-c]1_'", "1"},
                                           ValueCase{"'D12' like '[a-c]1_'", "0"},
                                           ValueCase{"'D12' like '[^a-c]%'", "1"},
                                           ValueCase{"'50%' like '50!%' escape '!'", "1"},
                                           ValueCase{"'第一' like '第%'", "1"},
                                           ValueCase{"'abc ' = 'ABC' collate TSQL_CI", "1"},
                                           ValueCase{"'abd' > 'ABC' collate TSQL_CI", "1"}));

TEST(FunctionsErrors, BadDatesAndLengthsFail) {
    test::Database db;
    // Each call must raise an error. The inputs cover an unparsable or impossible date, a negative
    // length, and counts that move a date beyond the valid range, including counts at the limits
    // of a 64-bit integer.
    for (const char* sql :
         {"select dateadd('day', 1, 'tomorrow')", "select tsql_datetime('2024-02-30')",
          "select substring('abc', 1, -1)", "select tsql_left('abc', -1)",
          // Out of the range of dates, in every part, without overflowing on the way.
          "select tsql_datetime(1e300)", "select tsql_datetime(-9223372036854775808)",
          "select dateadd('day', 9223372036854775807, '2024-01-01')",
          "select dateadd('second', -9223372036854775807, '2024-01-01')", "select dateadd('year', 8000, '2024-01-01')",
          "select dateadd('hour', 1, 1e18)", "select datediff('day', -1e300, '2024-01-01')"}) {
        EXPECT_THROW(db.Query(sql), std::runtime_error) << sql;
    }
}

TEST(FunctionsSession, DoubleQuotedTextIsAlwaysAName) {
    test::Database db;
    db.Exec("CREATE TABLE t (a INTEGER)");
    // "nosuch" is not a column of t, so the query must fail rather than return the text as a
    // value.
    EXPECT_THROW(db.Query("select \"nosuch\" from t"), std::runtime_error);
}

TEST(FunctionsClock, RealClockGivesCanonicalText) {
    SetFixedNow("");
    test::Database db;
    const auto rows = db.Query("select getdate()");
    ASSERT_EQ(rows.size(), 1u);
    // 10 characters is a date alone, as at exact midnight; 19 is a date and time to the second;
    // any other length fails.
    EXPECT_TRUE(rows[0].size() == 10 || rows[0].size() == 19) << rows[0];
}

} // namespace
} // namespace quenda::db::tsql

/*
 * Checks that date-like text literals are rewritten only where they meet a DATETIME column, a date
 * function or a convert to datetime. Each case translates one statement through Texts against a
 * fixed schema and compares the single output text byte for byte. Midnight values become the bare
 * date, and other times lose only a ".000" fraction. The same texts compared with VARCHAR or
 * NVARCHAR columns, or standing untyped, keep their full form.
 */
#include "TsqlTestSupport.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

using test::MapSchema;
using test::Texts;

// The input is the T-SQL statement, and expected is the exact translated text.
struct DateCase {
    const char* input;
    const char* expected;
};

// Column types are keyed "table.column". Which literals count as dates depends entirely on these
// types: FBillNo and FExplanation being text is what keeps the second group of cases unchanged.
// The cases also expect the aliases P, b and c and the spelling FFincdate to resolve to these
// entries.
const MapSchema& Schema() {
    static const MapSchema schema{{"t_rp_bill.FFincDate", "DATETIME"},     {"t_rp_bill.FDate", "DATETIME"},
                                  {"t_rp_bill.FBillNo", "VARCHAR(255)"},   {"t_rp_bill.FExplanation", "NVARCHAR(255)"},
                                  {"t_rp_bill.FBillID", "INTEGER"},        {"t_rp_contact.FDate", "DATETIME"},
                                  {"t_rp_contact.FNumber", "VARCHAR(255)"}};
    return schema;
}

class DateLiteralCases : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateLiteralCases, RewrittenOnlyWhereTheyMeetADate) {
    // Every case is a single statement, so exactly one output text is required before comparing.
    const std::vector<std::string> texts = Texts(GetParam().input, &Schema());
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0], GetParam().expected);
}

// Insert values follow their column by position, so FBillNo keeps the full text while FDate gets
// the date form. The datediff unit day becomes the string 'day', and a literal compared with
// getdate() counts as a date. convert(datetime, ...) becomes tsql_datetime, and
// convert(varchar(30), ...) becomes tsql_str(..., 30, -2). The N prefix is dropped even where the
// text itself stays. In the join case, c.FNumber remains text although the join compares dates.
INSTANTIATE_TEST_SUITE_P(
        DateColumnsAndFunctions,
        DateLiteralCases,
        ::testing::Values(
                // Midnight literals become the stored form of a date; other times lose only ".000".
                DateCase{"select FBillID from t_rp_bill P where P.FFincdate  Between '2024-01-05 00:00:00' And "
                         "'2024-01-31 23:59:59'",
                         "select FBillID from t_rp_bill P where P.FFincdate  Between '2024-01-05' And '2024-01-31 "
                         "23:59:59'"},
                DateCase{"select FBillID from t_rp_bill where FDate >= '2024-01-05 00:00:00.000' and FDate < "
                         "'2024-01-05 08:30:00.000'",
                         "select FBillID from t_rp_bill where FDate >= '2024-01-05' and FDate < '2024-01-05 "
                         "08:30:00'"},
                DateCase{"select FBillID from t_rp_bill where FDate = '2024-01-05T00:00:00' or '2024-01-05 "
                         "10:11:12' = FDate",
                         "select FBillID from t_rp_bill where FDate = '2024-01-05' or '2024-01-05 10:11:12' = FDate"},
                DateCase{"select FBillID from t_rp_bill b where b.FDate in ('2024-01-05T00:00:00', '2024-01-06 "
                         "00:00:00')",
                         "select FBillID from t_rp_bill b where b.FDate in ('2024-01-05', '2024-01-06')"},
                DateCase{"update t_rp_bill set FDate = '2024-01-05 00:00:00' where FBillID = 1",
                         "update t_rp_bill set FDate = '2024-01-05' where FBillID = 1"},
                DateCase{"insert into t_rp_bill (FBillNo, FDate) values ('2024-01-05 00:00:00', '2024-01-05 "
                         "00:00:00')",
                         "insert into t_rp_bill (FBillNo, FDate) values ('2024-01-05 00:00:00', '2024-01-05')"},
                DateCase{"select datediff(day, '2024-01-05T00:00:00', FDate) from t_rp_bill where getdate() > "
                         "'2024-01-05 00:00:00'",
                         "select datediff('day', '2024-01-05', FDate) from t_rp_bill where getdate() > '2024-01-05'"},
                DateCase{"select FBillID from t_rp_bill where FDate < convert(datetime, '2024-01-05 00:00:00.000')",
                         "select FBillID from t_rp_bill where FDate < tsql_datetime('2024-01-05')"},
                // Texts meeting text columns, or nothing typed, stay byte for byte.
                DateCase{"select FBillID from t_rp_bill where FBillNo = '2026-12-05 00:00:00'",
                         "select FBillID from t_rp_bill where FBillNo = '2026-12-05 00:00:00'"},
                DateCase{"select FBillID from t_rp_bill where FBillNo = N'2026-12-05T10:11:12' or FExplanation in "
                         "('2026-12-05 00:00:00.000')",
                         "select FBillID from t_rp_bill where FBillNo = '2026-12-05T10:11:12' or FExplanation in "
                         "('2026-12-05 00:00:00.000')"},
                DateCase{"select c.FNumber from t_rp_bill b join t_rp_contact c on c.FDate = b.FDate where "
                         "c.FNumber between '2026-12-05 00:00:00' and '2026-12-06 00:00:00'",
                         "select c.FNumber from t_rp_bill b join t_rp_contact c on c.FDate = b.FDate where "
                         "c.FNumber between '2026-12-05 00:00:00' and '2026-12-06 00:00:00'"},
                DateCase{"update t_rp_bill set FBillNo = '2026-12-05T00:00:00' where FDate = '2026-12-05 00:00:00'",
                         "update t_rp_bill set FBillNo = '2026-12-05T00:00:00' where FDate = '2026-12-05'"},
                DateCase{"insert into t_rp_bill (FBillNo, FExplanation) values ('2026-12-05 00:00:00', "
                         "'2026-12-05T10:11:12')",
                         "insert into t_rp_bill (FBillNo, FExplanation) values ('2026-12-05 00:00:00', "
                         "'2026-12-05T10:11:12')"},
                DateCase{"select '2026-12-05 00:00:00', convert(varchar(30), '2026-12-05 00:00:00')",
                         "select '2026-12-05 00:00:00', tsql_str('2026-12-05 00:00:00', 30, -2)"}));

} // namespace
} // namespace quenda::db::tsql

#pragma once
// Dates as the embedded engine stores them: canonical text, "yyyy-mm-dd" at midnight and
// "yyyy-mm-dd hh:mm:ss" (".fff" when there are milliseconds) otherwise, so that text order is time order
// and a date-only literal equals a stored midnight.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenda::db::tsql {

struct Moment {
    int64_t day = 0; // days since 1970-01-01
    int64_t ms = 0;  // milliseconds since midnight, 0 .. 86'399'999

    int64_t TotalMs() const { return day * 86'400'000 + ms; }

    static Moment FromTotalMs(int64_t total);
};

struct Civil {
    int year = 1970;
    int month = 1;
    int day = 1;
};

int64_t DaysFromCivil(int year, int month, int day);
Civil CivilFromDays(int64_t days);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Reads yyyy-mm-dd, yyyy/mm/dd, yyyy.mm.dd or yyyymmdd, optionally followed by " hh:mm[:ss[.fff]]" (or
// "T..."). Out-of-range fields fail.
std::optional<Moment> ParseDateText(std::string_view text);
// SQL Server's reading of a number as a date: days since 1900-01-01, the fraction being the time.
Moment MomentFromSqlServerDays(double days);

std::string CanonicalText(const Moment& m);
// The text of CONVERT(varchar, date, style) for the styles the translation accepts.
std::string StyledText(const Moment& m, int style);

} // namespace quenda::db::tsql

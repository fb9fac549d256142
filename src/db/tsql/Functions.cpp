// SQL functions and the collation that translated statements rely on, with SQL Server's meaning.
#include "db/tsql/DateText.h"
#include "db/tsql/Postgres.h"
#include "db/tsql/Rewrite.h"
#include "db/tsql/Token.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::db::tsql {

namespace {

// Guards FixedNow, which GETDATE reads and SetFixedNow writes, possibly from different threads.
std::mutex& NowMutex() {
    static std::mutex m;
    return m;
}

// When not empty, the moment GETDATE returns instead of the clock.
std::string& FixedNow() {
    static std::string value;
    return value;
}

// ---- text helpers (UTF-8 code points) ---------------------------------------------------------------

std::string_view TextOf(sqlite3_value* v) {
    // SQLite gives a null pointer for a NULL value, which becomes an empty view. The byte count is
    // read after the text so that it measures the UTF-8 form.
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p == nullptr ? std::string_view() : std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

// Byte offsets of each code point, plus the end.
std::vector<std::size_t> CodePoints(std::string_view s) {
    // A byte with top bits 10 continues a code point; every other byte starts one. For "aé" (61 C3
    // A9) this gives {0, 1, 3}, so size() - 1 is the character count and at[n] is where character
    // n+1 starts.
    std::vector<std::size_t> at;
    at.reserve(s.size() + 1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            at.push_back(i);
        }
    }
    at.push_back(s.size());
    return at;
}

// Reads one UTF-8 sequence at i and advances i past it; a sequence cut off by the end of the text
// stops there.
uint32_t Decode(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i++]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    while (extra-- > 0 && i < s.size()) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

// Folds ASCII letters only; other letters compare by code point.
uint32_t Fold(uint32_t c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, because the view often points into a temporary
// string.
void ResultText(sqlite3_context* ctx, std::string_view s) {
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

bool AnyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            return true;
        }
    }
    return false;
}

// ---- dates ------------------------------------------------------------------------------------------

const char* kBadDate = "Conversion failed when converting date and/or time from character string.";

const char* kDateOverflow = "Arithmetic overflow error converting expression to data type datetime.";

// Days from 1900-01-01 that a datetime can hold (years 1 to 9999, wider than SQL Server's own), so that
// the conversions to milliseconds stay far inside 64 bits.
constexpr double kMaxSqlServerDays = 3'700'000.0;

// The value as a moment; false after reporting an error on ctx.
bool ReadMoment(sqlite3_context* ctx, sqlite3_value* v, Moment& out) {
    // A number is a SQL Server day count from 1900-01-01, with the fraction as time of day; any
    // other value is parsed as date text. NaN fails the negated comparison, so it is reported as
    // an overflow.
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        const double days = sqlite3_value_double(v);
        if (!(std::fabs(days) <= kMaxSqlServerDays)) {
            sqlite3_result_error(ctx, kDateOverflow, -1);
            return false;
        }
        out = MomentFromSqlServerDays(days);
        return true;
    }
    default: {
        const auto m = ParseDateText(TextOf(v));
        if (!m) {
            sqlite3_result_error(ctx, kBadDate, -1);
            return false;
        }
        out = *m;
        return true;
    }
    }
}

// Results outside years 1 to 9999 are an error rather than text that could not be read back.
void ResultMoment(sqlite3_context* ctx, const Moment& m) {
    static const int64_t kFirstDay = DaysFromCivil(1, 1, 1);
    static const int64_t kLastDay = DaysFromCivil(9999, 12, 31);
    if (m.day < kFirstDay || m.day > kLastDay) {
        sqlite3_result_error(ctx, kDateOverflow, -1);
        return;
    }
    ResultText(ctx, CanonicalText(m));
}

// A fixed moment that does not parse falls back to the clock. The clock is read in local time to
// whole seconds.
Moment Now() {
    {
        std::lock_guard lock(NowMutex());
        if (!FixedNow().empty()) {
            if (auto m = ParseDateText(FixedNow())) {
                return *m;
            }
        }
    }
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return Moment{DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                  ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * int64_t{1000}};
}

// Lowercased, so the comparisons below accept any letter case in the quoted date part.
std::string PartOf(sqlite3_value* v) {
    return Lower(TextOf(v));
}

// Rounds toward negative infinity, so FloorDiv(-1, 7) is -1 rather than 0, and days and times
// before the epoch fall into the right unit.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Sunday-based week number counted from 1970-01-01 (a Thursday).
int64_t WeekIndex(int64_t day) {
    // The +4 puts week boundaries on Sundays: Sunday 1969-12-28 (day -4) gives 0, and Sunday
    // 1970-01-04 (day 3) gives 1.
    return FloorDiv(day + 4, 7);
}

// Counts months from year 0, adds the step, splits the total back with floor division, then clamps
// the day to the new month's length; the time of day is kept. For example, January 31 plus one
// month becomes February 28, or February 29 in a leap year.
Moment AddMonths(const Moment& m, int64_t months) {
    const Civil c = CivilFromDays(m.day);
    const int64_t total = static_cast<int64_t>(c.year) * 12 + (c.month - 1) + months;
    const int year = static_cast<int>(FloorDiv(total, 12));
    const int month = static_cast<int>(total - static_cast<int64_t>(year) * 12) + 1;
    const int day = std::min(c.day, DaysInMonth(year, month));
    return Moment{DaysFromCivil(year, month, day), m.ms};
}

void GetDate(sqlite3_context* ctx, int, sqlite3_value**) {
    ResultMoment(ctx, Now());
}

// Argument 0 is the date part, 1 the start and 2 the end; the result is positive when the end is
// later.
void DateDiff(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    Moment a;
    Moment b;
    if (!ReadMoment(ctx, argv[1], a) || !ReadMoment(ctx, argv[2], b)) {
        return;
    }
    const std::string part = PartOf(argv[0]);
    const Civil ca = CivilFromDays(a.day);
    const Civil cb = CivilFromDays(b.day);
    int64_t result = 0;
    // SQL Server counts the boundaries of the part crossed between the two values.
    if (part == "year") {
        result = cb.year - ca.year;
    } else if (part == "quarter") {
        // Quarters are numbered year*4 + (month-1)/3, so 2023-12-31 to 2024-01-01 crosses one
        // quarter.
        result = (cb.year * 4 + (cb.month - 1) / 3) - (ca.year * 4 + (ca.month - 1) / 3);
    } else if (part == "month") {
        result = (cb.year * 12 + cb.month) - (ca.year * 12 + ca.month);
    } else if (part == "day" || part == "dayofyear" || part == "weekday") {
        // dayofyear and weekday count days, as day does.
        result = b.day - a.day;
    } else if (part == "week") {
        // Counts Sunday boundaries: from a Saturday to the next day gives 1.
        result = WeekIndex(b.day) - WeekIndex(a.day);
    } else if (part == "hour") {
        // Whole hours since the epoch, floored, so 10:59 to 11:00 counts 1.
        result = FloorDiv(b.TotalMs(), 3'600'000) - FloorDiv(a.TotalMs(), 3'600'000);
    } else if (part == "minute") {
        result = FloorDiv(b.TotalMs(), 60'000) - FloorDiv(a.TotalMs(), 60'000);
    } else if (part == "second") {
        result = FloorDiv(b.TotalMs(), 1000) - FloorDiv(a.TotalMs(), 1000);
    } else {
        sqlite3_result_error(ctx, ("datediff: unknown date part " + part).c_str(), -1);
        return;
    }
    sqlite3_result_int64(ctx, result);
}

// Argument 0 is the date part, 1 the number to add and 2 the date.
void DateAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    Moment m;
    if (!ReadMoment(ctx, argv[2], m)) {
        return;
    }
    const std::string part = PartOf(argv[0]);
    const int64_t n = sqlite3_value_int64(argv[1]); // SQL Server drops the fraction of the number
    // No date is more than 10^7 days from another; a larger step in any part overflows (and would
    // overflow the arithmetic below).
    if (n > 400'000'000'000 || n < -400'000'000'000 ||
        ((part == "year" || part == "quarter" || part == "month" || part == "day" || part == "dayofyear" ||
          part == "weekday" || part == "week") &&
         (n > 10'000'000 || n < -10'000'000))) {
        sqlite3_result_error(ctx, kDateOverflow, -1);
        return;
    }
    // Years and quarters go through AddMonths, so February 29 plus one year gives February 28.
    if (part == "year") {
        m = AddMonths(m, n * 12);
    } else if (part == "quarter") {
        m = AddMonths(m, n * 3);
    } else if (part == "month") {
        m = AddMonths(m, n);
    } else if (part == "day" || part == "dayofyear" || part == "weekday") {
        // A day step that leaves years 1 to 9999 is reported by ResultMoment.
        m.day += n;
    } else if (part == "week") {
        m.day += n * 7;
    } else if (part == "hour") {
        // FromTotalMs carries hours past midnight into the day count.
        m = Moment::FromTotalMs(m.TotalMs() + n * 3'600'000);
    } else if (part == "minute") {
        m = Moment::FromTotalMs(m.TotalMs() + n * 60'000);
    } else if (part == "second") {
        m = Moment::FromTotalMs(m.TotalMs() + n * 1000);
    } else {
        sqlite3_result_error(ctx, ("dateadd: unknown date part " + part).c_str(), -1);
        return;
    }
    ResultMoment(ctx, m);
}

// Sets ok to false for an unknown part, so that the caller can report it.
int64_t DatePartValue(const std::string& part, const Moment& m, bool& ok) {
    const Civil c = CivilFromDays(m.day);
    const int64_t dayOfYear = m.day - DaysFromCivil(c.year, 1, 1) + 1;
    ok = true;
    if (part == "year") {
        return c.year;
    }
    if (part == "quarter") {
        return (c.month - 1) / 3 + 1;
    }
    if (part == "month") {
        return c.month;
    }
    if (part == "day") {
        return c.day;
    }
    if (part == "dayofyear") {
        return dayOfYear;
    }
    if (part == "weekday") {
        // Weekday with Sunday as 1 and Saturday as 7: day 0, a Thursday, gives (0+4) mod 7 + 1 =
        // 5.
        return FloorDiv(m.day + 4, 7) * 7 == m.day + 4 ? 1 : (m.day + 4) - FloorDiv(m.day + 4, 7) * 7 + 1;
    }
    if (part == "week") {
        // Week 1 is the Sunday-based week that holds January 1. If January 1 is a Saturday, Sunday
        // January 2 is already week 2.
        return WeekIndex(m.day) - WeekIndex(DaysFromCivil(c.year, 1, 1)) + 1;
    }
    if (part == "hour") {
        // m.ms is the time within the day, so hours range from 0 to 23.
        return m.ms / 3'600'000;
    }
    if (part == "minute") {
        return m.ms / 60'000 % 60;
    }
    if (part == "second") {
        return m.ms / 1000 % 60;
    }
    ok = false;
    return 0;
}

void DatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    Moment m;
    if (!ReadMoment(ctx, argv[1], m)) {
        return;
    }
    bool ok = false;
    const std::string part = PartOf(argv[0]);
    const int64_t value = DatePartValue(part, m, ok);
    if (!ok) {
        sqlite3_result_error(ctx, ("datepart: unknown date part " + part).c_str(), -1);
        return;
    }
    sqlite3_result_int64(ctx, value);
}

// kPart picks the field: 0 year, 1 month, 2 day, for YEAR, MONTH and DAY.
template <int kPart>
void CivilPart(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    Moment m;
    if (!ReadMoment(ctx, argv[0], m)) {
        return;
    }
    const Civil c = CivilFromDays(m.day);
    sqlite3_result_int(ctx, kPart == 0 ? c.year : kPart == 1 ? c.month : c.day);
}

// Normalises a day count or date text to canonical text, reporting text that is no date.
void ToDateTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    Moment m;
    if (ReadMoment(ctx, argv[0], m)) {
        ResultMoment(ctx, m);
    }
}

// Keeps the day and drops the time of day.
void ToDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    Moment m;
    if (ReadMoment(ctx, argv[0], m)) {
        m.ms = 0;
        ResultMoment(ctx, m);
    }
}

// Whole days from a to b, rounded as SQL Server converts a datetime difference to int.
void DaysBetween(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    Moment a;
    Moment b;
    if (!ReadMoment(ctx, argv[0], a) || !ReadMoment(ctx, argv[1], b)) {
        return;
    }
    // floor(x + 0.5) rounds halves upward: 1.5 days gives 2, and -1.5 gives -1.
    const double days = static_cast<double>(b.TotalMs() - a.TotalMs()) / 86'400'000.0;
    sqlite3_result_int64(ctx, static_cast<int64_t>(std::floor(days + 0.5)));
}

// The second argument is in days and may have a fraction; it is rounded to the nearest
// millisecond, so 0.5 adds 43,200,000 ms.
void AddDays(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    Moment m;
    if (!ReadMoment(ctx, argv[0], m)) {
        return;
    }
    const double days = sqlite3_value_double(argv[1]);
    if (!(std::fabs(days) <= 2 * kMaxSqlServerDays)) {
        sqlite3_result_error(ctx, kDateOverflow, -1);
        return;
    }
    ResultMoment(ctx, Moment::FromTotalMs(m.TotalMs() + static_cast<int64_t>(std::llround(days * 86'400'000.0))));
}

// ---- text functions ---------------------------------------------------------------------------------

// LEN: characters without the trailing blanks.
void Len(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Minus one for the end offset that CodePoints appends, so "ab  " gives 2.
    sqlite3_result_int64(ctx, static_cast<int64_t>(CodePoints(TrimRight(TextOf(argv[0]))).size() - 1));
}

// CHARINDEX(find, text[, start]): 1-based position, 0 when absent; letter case ignored, as in the default
// collation.
void CharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string find = Lower(TextOf(argv[0]));
    const std::string text = Lower(TextOf(argv[1]));
    const std::vector<std::size_t> at = CodePoints(text);
    int64_t start = argc > 2 ? sqlite3_value_int64(argv[2]) : 1;
    if (start < 1) {
        start = 1;
    }
    // An empty search text, or a start past the last character, finds nothing.
    if (find.empty() || static_cast<std::size_t>(start) > at.size() - 1) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    // The byte search starts at the code point numbered start. The loop below turns the byte
    // offset back into a 1-based character position, so CHARINDEX('b', 'abc') finds byte 1 and
    // returns 2.
    const std::size_t pos = text.find(find, at[static_cast<std::size_t>(start - 1)]);
    if (pos == std::string::npos) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    int64_t index = 0;
    while (at[static_cast<std::size_t>(index)] < pos) {
        ++index;
    }
    sqlite3_result_int64(ctx, index + 1);
}

// SUBSTRING(text, start, length) as SQL Server reads it: positions start .. start+length-1, clipped to
// the text (SQLite counts a negative start from the end instead).
void Substring(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string_view text = TextOf(argv[0]);
    const std::vector<std::size_t> at = CodePoints(text);
    const auto count = static_cast<int64_t>(at.size() - 1);
    const int64_t start = sqlite3_value_int64(argv[1]);
    const int64_t length = sqlite3_value_int64(argv[2]);
    if (length < 0) {
        sqlite3_result_error(ctx, "Invalid length parameter passed to the substring function.", -1);
        return;
    }
    // Positions are clipped to the text: SUBSTRING('abcdef', -1, 4) keeps positions 1 to 2, giving
    // "ab".
    const int64_t first = std::max<int64_t>(start, 1);
    const int64_t last = std::min<int64_t>(start + length - 1, count);
    if (last < first) {
        ResultText(ctx, "");
        return;
    }
    const std::size_t b = at[static_cast<std::size_t>(first - 1)];
    // at[last] is the end of character number last, because at holds start offsets plus the end.
    const std::size_t e = at[static_cast<std::size_t>(last)];
    ResultText(ctx, text.substr(b, e - b));
}

template <bool kLeft>
void LeftRight(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string_view text = TextOf(argv[0]);
    const std::vector<std::size_t> at = CodePoints(text);
    const auto count = static_cast<int64_t>(at.size() - 1);
    const int64_t n = sqlite3_value_int64(argv[1]);
    if (n < 0) {
        sqlite3_result_error(ctx,
                             kLeft ? "Invalid length parameter passed to the left function."
                                   : "Invalid length parameter passed to the right function.",
                             -1);
        return;
    }
    // A count larger than the text keeps it all. For RIGHT('abc', 2), count - keep is 1, so "bc"
    // remains.
    const int64_t keep = std::min(n, count);
    if (kLeft) {
        ResultText(ctx, text.substr(0, at[static_cast<std::size_t>(keep)]));
    } else {
        ResultText(ctx, text.substr(at[static_cast<std::size_t>(count - keep)]));
    }
}

// A length of zero or less means no limit; otherwise the text is cut to that many code points.
std::string Truncated(std::string_view text, int64_t length) {
    if (length <= 0) {
        return std::string(text);
    }
    const std::vector<std::size_t> at = CodePoints(text);
    if (static_cast<int64_t>(at.size() - 1) <= length) {
        return std::string(text);
    }
    return std::string(text.substr(0, at[static_cast<std::size_t>(length)]));
}

// SQL Server writes a float with up to 6 significant digits and a three-digit exponent.
std::string FloatText(double x) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.6g", x);
    std::string out = buffer;
    const std::size_t e = out.find('e');
    // A two-digit exponent is widened to three: "1e+20" becomes "1e+020", while "1e+100" stays as
    // it is.
    if (e != std::string::npos && out.size() - e == 4) {
        out = out.substr(0, e + 2) + "0" + out.substr(e + 2);
    }
    return out;
}

// format > 0 writes that many decimals, and -1 writes the float form. An integer otherwise uses
// its plain digits; a double with format 0 has no decimals. For -2, an integral double below 1e15
// prints without a fraction (3.0 gives "3"), and anything else prints with 15 significant digits.
std::string NumberText(sqlite3_value* v, int format) {
    if (sqlite3_value_type(v) == SQLITE_INTEGER) {
        const int64_t i = sqlite3_value_int64(v);
        if (format > 0) {
            char buffer[48];
            std::snprintf(buffer, sizeof buffer, "%.*f", format, static_cast<double>(i));
            return buffer;
        }
        if (format == -1) {
            return FloatText(static_cast<double>(i));
        }
        return std::to_string(i);
    }
    const double x = sqlite3_value_double(v);
    char buffer[64];
    if (format >= 0) {
        std::snprintf(buffer, sizeof buffer, "%.*f", format, x);
        return buffer;
    }
    if (format == -1) {
        return FloatText(x);
    }
    if (x == std::floor(x) && std::fabs(x) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", x);
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.15g", x);
    return buffer;
}

// tsql_str(value, length, format): CONVERT(varchar(length), value). format: decimals for money (2) and
// decimal(p,s) (s), -1 for float, -2 when the type is not known.
void Str(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Without a length, 30 characters; without a format, -2, the unknown type.
    const int64_t length = argc > 1 ? sqlite3_value_int64(argv[1]) : 30;
    const int format = argc > 2 ? sqlite3_value_int(argv[2]) : -2;
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        const std::string text = NumberText(argv[0], format);
        // A number that does not fit is written as "*", as SQL Server does for int to char.
        ResultText(ctx, length > 0 && static_cast<int64_t>(text.size()) > length ? "*" : text);
        return;
    }
    ResultText(ctx, Truncated(TextOf(argv[0]), length));
}

// tsql_datestr(value, style, length): CONVERT(varchar(length), value, style) of a date.
void DateStr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const int style = sqlite3_value_int(argv[1]);
    const int64_t length = sqlite3_value_int64(argv[2]);
    // Date text is parsed so that the style can apply to it.
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
        const auto m = ParseDateText(TextOf(argv[0]));
        // Text that is no date is converted as text; the style applies to dates only.
        ResultText(ctx, Truncated(m ? StyledText(*m, style) : std::string(TextOf(argv[0])), length));
        return;
    }
    Moment m;
    if (ReadMoment(ctx, argv[0], m)) {
        ResultText(ctx, Truncated(StyledText(m, style), length));
    }
}

// LIKE with SQL Server's patterns: % _ [set] [^set] [a-z], letter case ignored, optional ESCAPE.
bool Like(std::string_view p, std::size_t pi, std::string_view s, std::size_t si, uint32_t escape) {
    // Recursive matcher over byte offsets pi in the pattern and si in the text. The sentinel
    // escape 0xFFFFFFFF lies above any value Decode returns, so it never matches.
    while (pi < p.size()) {
        std::size_t next = pi;
        const uint32_t pc = Decode(p, next);
        // The escape character makes the next pattern character literal, compared without case. An
        // escape at the very end of the pattern is an ordinary character.
        if (pc == escape && next < p.size()) {
            std::size_t after = next;
            const uint32_t literal = Decode(p, after);
            if (si >= s.size() || Fold(Decode(s, si)) != Fold(literal)) {
                return false;
            }
            pi = after;
            continue;
        }
        // A run of % acts as one; a trailing % matches the rest. Otherwise each code-point
        // boundary of the text, including its end, is tried for the rest of the pattern.
        if (pc == '%') {
            while (next < p.size() && p[next] == '%') {
                ++next;
            }
            if (next == p.size()) {
                return true;
            }
            for (std::size_t k = si; k <= s.size(); ++k) {
                if ((k == s.size() || (static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) &&
                    Like(p, next, s, k, escape)) {
                    return true;
                }
            }
            return false;
        }
        if (si >= s.size()) {
            return false;
        }
        const uint32_t sc = Fold(Decode(s, si));
        if (pc == '_') {
            pi = next;
            continue;
        }
        // The close is searched from next + 1, so a "]" right after "[" is a member of the set.
        // Without a close, "[" is compared as an ordinary character.
        if (pc == '[') {
            const std::size_t close = p.find(']', next + 1);
            if (close != std::string_view::npos) {
                std::size_t k = next;
                bool negate = false;
                if (k < close && p[k] == '^') {
                    negate = true;
                    ++k;
                }
                bool matched = false;
                while (k < close) {
                    const uint32_t lo = Fold(Decode(p, k));
                    uint32_t hi = lo;
                    // A range compares folded ends, so [a-c] matches "B".
                    if (k + 1 < close && p[k] == '-') {
                        ++k;
                        hi = Fold(Decode(p, k));
                    }
                    matched = matched || (sc >= lo && sc <= hi);
                }
                // A plain set needs a match, and a ^ set needs none.
                if (matched == negate) {
                    return false;
                }
                pi = close + 1;
                continue;
            }
        }
        if (Fold(pc) != sc) {
            return false;
        }
        pi = next;
    }
    // A match needs the pattern and the text to run out together.
    return si == s.size();
}

// SQLite calls like(pattern, text) for "text LIKE pattern", so argument 0 is the pattern. An
// ESCAPE text must be exactly one code point.
void LikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    uint32_t escape = 0xFFFFFFFF;
    if (argc > 2) {
        const std::string_view e = TextOf(argv[2]);
        std::size_t i = 0;
        if (e.empty() || (Decode(e, i), i != e.size())) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        i = 0;
        escape = Decode(e, i);
    }
    sqlite3_result_int(ctx, Like(TextOf(argv[0]), 0, TextOf(argv[1]), 0, escape) ? 1 : 0);
}

// SQL Server's default collation: letters compare without regard to case and trailing blanks do not
// count.
int CompareCi(void*, int n1, const void* p1, int n2, const void* p2) {
    // Trailing spaces are dropped and ASCII letters folded byte by byte, so "abc " equals "ABC".
    // When one text is a prefix of the other, the shorter sorts first.
    std::string_view a = TrimRight(std::string_view(static_cast<const char*>(p1), static_cast<std::size_t>(n1)));
    std::string_view b = TrimRight(std::string_view(static_cast<const char*>(p2), static_cast<std::size_t>(n2)));
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        x = static_cast<unsigned char>(Fold(x));
        y = static_cast<unsigned char>(Fold(y));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

struct FunctionDef {
    const char* name;
    int args;
    bool deterministic;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

// A name listed with two or more argument counts is registered once per count, and SQLite picks
// the entry by count. getdate is not deterministic, because its value changes between calls.
constexpr FunctionDef kFunctions[] = {
        {"getdate", 0, false, GetDate},
        {"len", 1, true, Len},
        {"charindex", 2, true, CharIndex},
        {"charindex", 3, true, CharIndex},
        {"substring", 3, true, Substring},
        {"tsql_left", 2, true, LeftRight<true>},
        {"tsql_right", 2, true, LeftRight<false>},
        {"datediff", 3, true, DateDiff},
        {"dateadd", 3, true, DateAdd},
        {"datepart", 2, true, DatePart},
        {"year", 1, true, CivilPart<0>},
        {"month", 1, true, CivilPart<1>},
        {"day", 1, true, CivilPart<2>},
        {"tsql_str", 1, true, Str},
        {"tsql_str", 2, true, Str},
        {"tsql_str", 3, true, Str},
        {"tsql_datestr", 3, true, DateStr},
        {"tsql_datetime", 1, true, ToDateTime},
        {"tsql_date", 1, true, ToDate},
        {"days_between", 2, true, DaysBetween},
        {"add_days", 2, true, AddDays},
        {"like", 2, true, LikeFunction},
        {"like", 3, true, LikeFunction},
};

} // namespace

// Registers everything on one connection and throws std::runtime_error if SQLite refuses any of
// it. Translated statements need this to have run on their connection.
void RegisterFunctions(sqlite3* db) {
    // "name" is a name in SQL Server's text; SQLite would otherwise take a "name" it cannot resolve for a
    // quoted text, and a misspelt column would compare with its own name instead of failing.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    for (const FunctionDef& f : kFunctions) {
        const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        const int rc = sqlite3_create_function_v2(db, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            throw std::runtime_error(std::string("cannot register SQL function ") + f.name + ": " + sqlite3_errmsg(db));
        }
    }
    // The case-insensitive, blank-ignoring comparison is registered under the name TSQL_CI.
    if (sqlite3_create_collation_v2(db, "TSQL_CI", SQLITE_UTF8, nullptr, CompareCi, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("cannot register collation TSQL_CI: ") + sqlite3_errmsg(db));
    }
}

// Returns a copy taken under the lock; the text is empty when the clock is in use.
std::string FixedNowText() {
    std::lock_guard lock(NowMutex());
    return FixedNow();
}

// An empty text returns GETDATE to the clock, and so does a text that ParseDateText rejects when
// it is read.
void SetFixedNow(std::string canonicalDateTime) {
    std::lock_guard lock(NowMutex());
    FixedNow() = std::move(canonicalDateTime);
}

} // namespace quenda::db::tsql

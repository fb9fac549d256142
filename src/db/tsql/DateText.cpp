/*
 * Converts between calendar dates, day counts and text. A Moment holds a day count plus
 * milliseconds within that day. DaysFromCivil and CivilFromDays map between the two forms, and day
 * 0 is DaysFromCivil(1970, 1, 1). ParseDateText reads the accepted date and time layouts into a
 * Moment, and MomentFromSqlServerDays turns a fractional day count into one. CanonicalText and
 * StyledText write a Moment back out as text.
 */
#include "db/tsql/DateText.h"

#include <cmath>
#include <cstdio>

namespace quenda::db::tsql {

// Floors toward negative days, so ms always ends up in [0, 86'400'000). A total of -1 gives day -1
// and ms 86'399'999.
Moment Moment::FromTotalMs(int64_t total) {
    int64_t day = total / 86'400'000;
    int64_t ms = total % 86'400'000;
    if (ms < 0) {
        ms += 86'400'000;
        --day;
    }
    return Moment{day, ms};
}

// Days from the civil calendar, valid for the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls last in its year. `era` is a floored division by 400 years.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Traced for (1970, 1, 1): y is 1969, era 4, yoe 369, mp 10, doy 306 and doe 135080. Then 4 *
    // 146097 + 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

Civil CivilFromDays(int64_t days) {
    // Inverts DaysFromCivil: shifts back to the March-based count, then floors by 146097-day eras
    // so negative inputs work.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp 0 to 9 are March to December. Values 10 and 11 are January and February, which add one to
    // the year below.
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return Civil{year, month, day};
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month must be 1 to 12 for the table index. ParseDateText checks the month before calling
    // this.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

namespace {

// Reads exactly `count` digits with no sign. A run past the end or any non-digit fails and leaves
// `out` unchanged.
bool Digits(std::string_view s, std::size_t at, std::size_t count, int& out) {
    if (at + count > s.size()) {
        return false;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
        value = value * 10 + (s[i] - '0');
    }
    out = value;
    return true;
}

// Strips only spaces and tabs.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace

std::optional<Moment> ParseDateText(std::string_view text) {
    const std::string_view s = Trim(text);
    int year = 0;
    int month = 0;
    int day = 0;
    std::size_t at = 0;
    // The separated form needs the same separator at positions 4 and 7, so yyyy-mm-dd, yyyy/mm/dd
    // and yyyy.mm.dd pass but mixed separators do not.
    if (s.size() >= 10 && (s[4] == '-' || s[4] == '/' || s[4] == '.') && s[7] == s[4]) {
        if (!Digits(s, 0, 4, year) || !Digits(s, 5, 2, month) || !Digits(s, 8, 2, day)) {
            return std::nullopt;
        }
        at = 10;
    } else if (s.size() >= 8 && Digits(s, 0, 4, year) && Digits(s, 4, 2, month) && Digits(s, 6, 2, day) &&
               (s.size() == 8 || s[8] == ' ' || s[8] == 'T')) {
        // The compact form is eight digits followed by the end, a space or T.
        at = 8;
    } else {
        return std::nullopt;
    }
    // The month is tested first, so DaysInMonth never sees an out-of-range month. Day 29 of month
    // 2 passes only in a leap year.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return std::nullopt;
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millis = 0;
    if (at < s.size()) {
        // A time follows a single space or T, and further spaces are allowed after it.
        if (s[at] != ' ' && s[at] != 'T') {
            return std::nullopt;
        }
        ++at;
        while (at < s.size() && s[at] == ' ') {
            ++at;
        }
        // hh:mm is required. The `at + 2 >= s.size()` test keeps the colon's index inside the
        // text.
        if (!Digits(s, at, 2, hour) || at + 2 >= s.size() || s[at + 2] != ':' || !Digits(s, at + 3, 2, minute)) {
            return std::nullopt;
        }
        at += 5;
        if (at < s.size() && s[at] == ':') {
            if (!Digits(s, at + 1, 2, second)) {
                return std::nullopt;
            }
            at += 3;
            if (at < s.size() && s[at] == '.') {
                ++at;
                // Fraction digits are weighted 100, 10, 1 and then 0, so .5 gives 500 ms and .1234
                // gives 123 ms. Digits past the third are read and dropped.
                int scale = 100;
                while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
                    millis += (s[at] - '0') * scale;
                    scale /= 10;
                    ++at;
                }
            }
        }
        // Leftover characters or an hour of 24 or more fail. Input with only a date skips this
        // block and yields midnight.
        if (at != s.size() || hour > 23 || minute > 59 || second > 59) {
            return std::nullopt;
        }
    }
    return Moment{DaysFromCivil(year, month, day), ((hour * 60 + minute) * 60 + second) * int64_t{1000} + millis};
}

Moment MomentFromSqlServerDays(double days) {
    // Whole days count from DaysFromCivil(1900, 1, 1), and the fraction becomes milliseconds
    // rounded to the nearest. For example, 1.5 gives one day after that base plus 43'200'000 ms,
    // which is noon.
    const double ms = std::round(days * 86'400'000.0);
    return Moment::FromTotalMs(DaysFromCivil(1900, 1, 1) * 86'400'000 + static_cast<int64_t>(ms));
}

std::string CanonicalText(const Moment& m) {
    const Civil c = CivilFromDays(m.day);
    char buffer[40];
    // Midnight writes only the date. Other times are written to the second, with .mmm added only
    // when the milliseconds are nonzero: ms 45'000'500 gives 12:30:00.500.
    if (m.ms == 0) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
        return buffer;
    }
    const int64_t seconds = m.ms / 1000;
    const int millis = static_cast<int>(m.ms % 1000);
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    std::string out = buffer;
    if (millis != 0) {
        std::snprintf(buffer, sizeof buffer, ".%03d", millis);
        out += buffer;
    }
    return out;
}

// Each known style writes one fixed layout from the same fields. Any other style falls back to
// CanonicalText.
std::string StyledText(const Moment& m, int style) {
    const Civil c = CivilFromDays(m.day);
    const int64_t seconds = m.ms / 1000;
    const int hour = static_cast<int>(seconds / 3600);
    const int minute = static_cast<int>(seconds / 60 % 60);
    const int second = static_cast<int>(seconds % 60);
    const int millis = static_cast<int>(m.ms % 1000);
    char buffer[48];
    switch (style) {
    case 23:
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
        break;
    case 102:
        std::snprintf(buffer, sizeof buffer, "%04d.%02d.%02d", c.year, c.month, c.day);
        break;
    case 111:
        std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", c.year, c.month, c.day);
        break;
    case 112:
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", c.year, c.month, c.day);
        break;
    case 108:
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hour, minute, second);
        break;
    case 20:
    case 120:
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, hour, minute,
                      second);
        break;
    case 21:
    case 121:
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.year, c.month, c.day, hour, minute,
                      second, millis);
        break;
    case 126:
        // Style 126 leaves out the fraction when the milliseconds are zero.
        if (millis != 0) {
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", c.year, c.month, c.day, hour,
                          minute, second, millis);
        } else {
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, hour, minute,
                          second);
        }
        break;
    default:
        return CanonicalText(m);
    }
    return buffer;
}

} // namespace quenda::db::tsql

/*
 * Converts Variant values to whole numbers, doubles, fixed-point Currency, text, booleans and
 * dates by loose-typing rules, raising ComError for a type mismatch, an overflow or a Null. Dates
 * are serial days counted from 1899-12-30, with the time of day as the fraction; MakeDate and
 * ToCivil translate between serials and civil fields through day counts from 1970-01-01. Text goes
 * through ParseNumber, ParseCurrency or ParseDate, which return nullopt on rejection so that each
 * caller picks its own error. The OrZero and OrEmpty helpers map Empty and Null to defaults before
 * converting, and the Format routines write doubles, currency and dates in one fixed form.
 */
#include "core/Convert.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace quenda {
namespace {

// Each thrower is noreturn, which lets the conversion switches below end a case with the call
// alone, with no return or break.
[[noreturn]] void TypeMismatch() {
    throw ComError(err::kTypeMismatch, "Quenda", "Type mismatch");
}

[[noreturn]] void Overflow() {
    throw ComError(err::kOverflow, "Quenda", "Overflow");
}

[[noreturn]] void InvalidNull() {
    throw ComError(err::kInvalidUseOfNull, "Quenda", "Invalid use of Null");
}

// The blanks the conversions from text skip around a number.
constexpr std::string_view kNumberBlanks = " \t\r\n";

std::string_view Trim(std::string_view text) {
    return TrimText(text, kNumberBlanks);
}

// A whole text that is a number (blanks around allowed), as the conversions from text accept it.
std::optional<double> ParseNumber(std::string_view text) {
    // Blanks are trimmed first, so text made only of blanks is rejected like empty text.
    text = Trim(text);
    if (text.empty())
        return std::nullopt;
    // strtod needs a terminated string, so the view is copied.
    std::string copy(text);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // Any character strtod did not read rejects the whole text, so "12abc" gives nullopt rather
    // than 12.
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    // strtod takes "inf", "nan" and hexadecimal floats: the classic rules do not.
    for (char c : copy) {
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' ||
              c == 'E')) {
            return std::nullopt;
        }
    }
    return value;
}

// Counts days from 1970-01-01 by treating March as the first month, so that the leap day falls at
// the end of each shifted year, and by grouping years into 400-year eras of 146097 days. For
// example, (1970, 1, 1) becomes year 1969, month 1 and gives 0.
int64_t DaysFromCivil(int y, int m, int d) {
    // January and February belong to the previous shifted year.
    y -= m <= 2 ? 1 : 0;
    // Floors the division for negative years, since C++ division truncates toward zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the shifted year: March is month 0, and (153 * month + 2) / 5 gives the day on which
    // each month starts.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468; // days since 1970-01-01
}

// Inverse of DaysFromCivil: it shifts back to the March-based era count, then recovers the year of
// the era, the day of the year and the month. For example, z = 0 gives 1970-01-01.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The three subtractions remove the leap days, so that dividing by 365 gives the year within
    // the era.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so 10 and 11 are January and February, and the year step below
    // adds one back for them.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

constexpr int64_t kEpochOffset = 25569; // days from 1899-12-30 to 1970-01-01

// The range of the classic date type, 100-01-01 to 9999-12-31 (before 1899-12-30 the time of day counts
// away from zero, so the first day reaches down to -657434.99...). Outside it the civil conversion would
// overflow its integers.
constexpr double kBeforeFirstSerial = -657435.0;
constexpr double kPastLastSerial = 2958466.0;

// Both bounds are exclusive, and the negated test also rejects NaN, because every comparison with
// NaN is false.
DateValue CheckedDate(DateValue date) {
    if (!(date.serial > kBeforeFirstSerial && date.serial < kPastLastSerial))
        Overflow();
    return date;
}

// Applies the Gregorian leap rule: 1900 has 28 February days and 2000 has 29. Its only caller
// checks that m is 1 to 12 before calling it.
int DaysInMonth(int y, int m) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return kDays[static_cast<size_t>(m - 1)];
}

// Rounds half to even before the range check, so 2.5 gives 2, and 32767.5 overflows for CInt
// because it rounds to 32768. NaN is caught first because it would pass both comparisons.
int64_t ToWholeChecked(double value, int64_t low, int64_t high) {
    if (std::isnan(value))
        Overflow();
    double rounded = RoundHalfEven(value);
    if (rounded < static_cast<double>(low) || rounded > static_cast<double>(high))
        Overflow();
    return static_cast<int64_t>(rounded);
}

// Shared by CLng and CInt, which pass their own type's limits, so one switch serves both widths.
int64_t ToWhole(const Variant& value, int64_t low, int64_t high) {
    switch (value.Type()) {
    case VarType::Empty:
        return 0;
    case VarType::Null:
        InvalidNull();
    case VarType::Boolean:
        // True converts to -1, the classic all-bits-set boolean.
        return value.AsBool() ? -1 : 0;
    case VarType::Integer:
        return value.AsInteger();
    // A Long is range-checked, so a Long above 32767 overflows CInt.
    case VarType::Long: {
        int64_t v = value.AsLong();
        if (v < low || v > high)
            Overflow();
        return v;
    }
    case VarType::Double:
        return ToWholeChecked(value.AsDouble(), low, high);
    case VarType::Currency: {
        // Exact half-to-even on the scaled integer.
        int64_t s = value.AsCurrency().scaled;
        // Truncating division leaves the remainder with the sign of s, so the two tests handle
        // each sign. At four decimal places, s = 25000 gives q = 2 and r = 5000; q is even, so it
        // stays 2. s = -35000 gives q = -3 and r = -5000, and q becomes -4.
        int64_t q = s / Currency::kScale, r = s % Currency::kScale;
        if (r > 5000 || (r == 5000 && (q % 2 != 0)))
            ++q;
        if (r < -5000 || (r == -5000 && (q % 2 != 0)))
            --q;
        if (q < low || q > high)
            Overflow();
        return q;
    }
    case VarType::Date:
        return ToWholeChecked(value.AsDate().serial, low, high);
    case VarType::String: {
        auto number = ParseNumber(value.AsString());
        if (!number)
            TypeMismatch();
        return ToWholeChecked(*number, low, high);
    }
    case VarType::Object:
        TypeMismatch();
    }
    // Reached only for a type the switch does not list, so every path ends in a return or a throw.
    TypeMismatch();
}

} // namespace

// Works from the floor so that negatives round correctly. For -2.5 the floor is -3 and diff is
// 0.5; -3 is odd, so the result is -2. For 3.5 the result is 4.
double RoundHalfEven(double value) {
    double floor = std::floor(value);
    double diff = value - floor;
    if (diff > 0.5)
        return floor + 1;
    if (diff < 0.5)
        return floor;
    // fmod keeps the sign, so an odd negative floor gives -1, which is why only zero is tested.
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

int32_t CLng(const Variant& value) {
    // ToWhole has already checked the range, so the narrowing cast keeps the value.
    return static_cast<int32_t>(
            ToWhole(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int16_t CInt(const Variant& value) {
    return static_cast<int16_t>(
            ToWhole(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Unlike the whole-number conversions, this one does no rounding: a Date gives its serial, and
// True gives -1.
double CDbl(const Variant& value) {
    switch (value.Type()) {
    case VarType::Empty:
        return 0;
    case VarType::Null:
        InvalidNull();
    case VarType::Boolean:
        return value.AsBool() ? -1 : 0;
    case VarType::Integer:
        return value.AsInteger();
    case VarType::Long:
        return value.AsLong();
    case VarType::Double:
        return value.AsDouble();
    case VarType::Currency:
        return value.AsCurrency().ToDouble();
    case VarType::Date:
        return value.AsDate().serial;
    case VarType::String: {
        auto number = ParseNumber(value.AsString());
        if (!number)
            TypeMismatch();
        // "1e400" is a number too large for a double, not infinity.
        if (!std::isfinite(*number))
            Overflow();
        return *number;
    }
    case VarType::Object:
        TypeMismatch();
    }
    TypeMismatch();
}

Currency CCur(const Variant& value) {
    // The int64 maximum read as an amount with four decimal places; a larger magnitude cannot fit
    // the scaled integer.
    constexpr double kLimit = 922337203685477.5807;
    switch (value.Type()) {
    case VarType::Currency:
        return value.AsCurrency();
    case VarType::String: {
        // Text is parsed decimally into the scaled integer, never through a double.
        auto parsed = ParseCurrency(value.AsString());
        if (!parsed)
            TypeMismatch();
        return *parsed;
    }
    case VarType::Double: {
        double v = value.AsDouble();
        if (std::isnan(v) || std::fabs(v) > kLimit)
            Overflow();
        // Through the shortest decimal text of the double, so that 2.675 is taken as written, not as
        // 2.67499999... in binary.
        char buffer[64];
        // Without a precision, to_chars writes the shortest digits that read back to the same
        // double, for example "2.675". ParseCurrency then rounds any fifth decimal exactly.
        // Infinity has already failed the limit check above.
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
        if (ec != std::errc())
            Overflow();
        auto parsed = ParseCurrency(std::string_view(buffer, static_cast<size_t>(end - buffer)));
        if (!parsed)
            Overflow();
        return *parsed;
    }
    // Every other type goes through CDbl, which raises for Null and Object, and is then scaled and
    // rounded half to even.
    default: {
        double v = CDbl(value);
        if (std::fabs(v) > kLimit)
            Overflow();
        return Currency{static_cast<int64_t>(RoundHalfEven(v * Currency::kScale))};
    }
    }
}

// Reads a decimal amount digit by digit into the scaled integer, so no binary rounding enters.
// Digits after the fourth decimal only decide rounding: the fifth is the rounding digit, and any
// later non-zero digit breaks a tie. Returns nullopt for a second point, any other non-digit, no
// digits at all, or a magnitude over the int64 maximum.
std::optional<Currency> ParseCurrency(std::string_view text) {
    text = Trim(text);
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    // Only one leading sign is taken; a second one fails later as a non-digit.
    if (text.front() == '-' || text.front() == '+') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Exponent forms go through double: they do not occur in amounts written as text.
    if (text.find_first_of("eE") != std::string_view::npos) {
        auto number = ParseNumber(text);
        if (!number)
            return std::nullopt;
        // Passes through CCur's Double case, so "1e3" becomes 1000 by the shortest-text route.
        return CCur(Variant(negative ? -*number : *number));
    }
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t whole = 0;
    int fractionDigits = 0;
    bool sawDigit = false, sawPoint = false;
    // -1 means no fifth decimal has been seen.
    int roundDigit = -1;
    bool stickyNonZero = false;
    for (char c : text) {
        if (c == '.') {
            if (sawPoint)
                return std::nullopt;
            sawPoint = true;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        sawDigit = true;
        int digit = c - '0';
        // The whole digits and the first four fraction digits all join one integer: "12.34"
        // accumulates 1234 with fractionDigits at 2.
        if (!sawPoint || fractionDigits < 4) {
            // Checks before multiplying, rejecting the digit if whole * 10 + digit would pass the
            // int64 maximum.
            if (whole > (kMax - static_cast<uint64_t>(digit)) / 10)
                return std::nullopt;
            whole = whole * 10 + static_cast<uint64_t>(digit);
            if (sawPoint)
                ++fractionDigits;
        } else if (roundDigit < 0) {
            roundDigit = digit;
        } else if (digit != 0) {
            stickyNonZero = true;
        }
    }
    if (!sawDigit)
        return std::nullopt;
    // Pads to four decimals: 1234 from "12.34" becomes 123400.
    for (; fractionDigits < 4; ++fractionDigits) {
        if (whole > kMax / 10)
            return std::nullopt;
        whole *= 10;
    }
    // Half to even on the fifth decimal. "0.00005" leaves 0, because 0 is even. "0.00015" rounds 1
    // up to 2. "0.000051" rounds up because of the later non-zero digit.
    if (roundDigit > 5 || (roundDigit == 5 && (stickyNonZero || whole % 2 != 0)))
        ++whole;
    // Rounding up can step one past the maximum; that case is caught here.
    if (whole > kMax)
        return std::nullopt;
    auto scaled = static_cast<int64_t>(whole);
    return Currency{negative ? -scaled : scaled};
}

std::string FormatCurrency(Currency value) {
    int64_t s = value.scaled;
    bool negative = s < 0;
    // The magnitude is taken as -(s + 1) + 1 so that negating the int64 minimum does not overflow.
    uint64_t magnitude = negative ? static_cast<uint64_t>(-(s + 1)) + 1 : static_cast<uint64_t>(s);
    uint64_t whole = magnitude / Currency::kScale, fraction = magnitude % Currency::kScale;
    std::string text = (negative ? "-" : "") + std::to_string(whole);
    if (fraction != 0) {
        char digits[8];
        // Writes four zero-padded digits and then drops trailing zeros. Scaled 12500 prints
        // "1.25", and a whole amount gets no point.
        std::snprintf(digits, sizeof digits, "%04llu", static_cast<unsigned long long>(fraction));
        std::string f(digits);
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        text += "." + f;
    }
    return text;
}

// Writes 15 significant digits, with %G switching to exponent form for very large or very small
// values. For example, 0.1 prints "0.1", and 1e-5 prints "1E-05" once the mantissa zeros are
// stripped.
std::string FormatDouble(double value) {
    // Negative zero also compares equal to 0, so it prints "0", not "-0".
    if (value == 0)
        return "0";
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string text(buffer);
    // "%G" writes the exponent with at least two digits and a sign, as the classic form does ("1E-05"),
    // but keeps trailing zeros of the mantissa in some libraries: strip them.
    auto e = text.find('E');
    std::string mantissa = e == std::string::npos ? text : text.substr(0, e);
    std::string exponent = e == std::string::npos ? "" : text.substr(e);
    // Only a mantissa with a point is stripped, so "100" keeps its zeros.
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0')
            mantissa.pop_back();
        if (mantissa.back() == '.')
            mantissa.pop_back();
    }
    return mantissa + exponent;
}

std::string CStr(const Variant& value) {
    switch (value.Type()) {
    case VarType::Empty:
        return "";
    case VarType::Null:
        InvalidNull();
    case VarType::Boolean:
        return value.AsBool() ? "True" : "False";
    case VarType::Integer:
        return std::to_string(value.AsInteger());
    case VarType::Long:
        return std::to_string(value.AsLong());
    case VarType::Double:
        return FormatDouble(value.AsDouble());
    case VarType::Currency:
        return FormatCurrency(value.AsCurrency());
    case VarType::Date: {
        DateValue d = value.AsDate();
        CivilTime t = ToCivil(d);
        // A date whose day, after rounding to the second, is 1899-12-30 shows only its time, so
        // 0.5 prints "12:00:00". Serial 0 itself falls through and prints the date.
        if (t.year == 1899 && t.month == 12 && t.day == 30 && d.serial != 0) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.hour, t.minute, t.second);
            return buffer;
        }
        return FormatDateCanonical(d);
    }
    case VarType::String:
        return value.AsString();
    case VarType::Object:
        TypeMismatch();
    }
    TypeMismatch();
}

// Trimmed text accepts "true" or "false" in any case, or else any number, with non-zero meaning
// true. Other types go through CDbl, so the Date serial 0 is False.
bool CBool(const Variant& value) {
    switch (value.Type()) {
    case VarType::Empty:
        return false;
    case VarType::Null:
        InvalidNull();
    case VarType::Boolean:
        return value.AsBool();
    case VarType::String: {
        std::string_view text = Trim(value.AsString());
        if (EqualsNoCase(text, "true"))
            return true;
        if (EqualsNoCase(text, "false"))
            return false;
        auto number = ParseNumber(text);
        if (!number)
            TypeMismatch();
        return *number != 0;
    }
    case VarType::Object:
        TypeMismatch();
    default:
        return CDbl(value) != 0;
    }
}

// The serial is the days from 1899-12-30 plus the day fraction: 1970-01-01 at 12:00 is 25569.5.
// The fields are not range-checked here.
DateValue MakeDate(int year, int month, int day, int hour, int minute, int second) {
    double days = static_cast<double>(DaysFromCivil(year, month, day) + kEpochOffset);
    double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the fraction counts away from zero, as the classic serial does.
    return DateValue{days >= 0 ? days + time : days - time};
}

// Splits the serial into whole days, truncated toward zero, and an absolute fraction, which
// matches how MakeDate counts times away from zero. Out-of-range serials raise Overflow through
// CheckedDate.
CivilTime ToCivil(DateValue date) {
    double serial = CheckedDate(date).serial;
    double days = std::trunc(serial);
    double fraction = std::fabs(serial - days);
    auto seconds = static_cast<int64_t>(std::llround(fraction * 86400.0));
    // The fraction is rounded to the nearest second, so 0.999999999 gives 86400 seconds. That is
    // carried to 00:00:00 of the next day, counted away from zero.
    if (seconds >= 86400) {
        seconds -= 86400;
        days += serial >= 0 ? 1 : -1;
    }
    CivilTime t{};
    CivilFromDays(static_cast<int64_t>(days) - kEpochOffset, t.year, t.month, t.day);
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    return t;
}

// Accepts "YYYYMMDD", or a four-digit year followed by one separator, "-" or "/", used twice, with
// one- or two-digit month and day. A time hh:mm[:ss[.fraction]] may follow after spaces or a "T".
// The fraction of a second is read and dropped.
std::optional<DateValue> ParseDate(std::string_view text) {
    text = Trim(text);
    // Reads at most maxDigits digits into out and reports whether any were read; it never accepts
    // a sign.
    auto number = [&](size_t& pos, size_t maxDigits, int& out) {
        size_t start = pos;
        out = 0;
        while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
            out = out * 10 + (text[pos] - '0');
            ++pos;
        }
        return pos > start;
    };
    int y = 0, m = 0, d = 0, hh = 0, mi = 0, ss = 0;
    size_t pos = 0;
    // Eight bare digits are the compact form, as in "19700101".
    if (text.size() == 8 && text.find_first_not_of("0123456789") == std::string_view::npos) {
        y = std::atoi(std::string(text.substr(0, 4)).c_str());
        m = std::atoi(std::string(text.substr(4, 2)).c_str());
        d = std::atoi(std::string(text.substr(6, 2)).c_str());
    } else {
        // pos must be 4, so exactly four year digits are required, and "999-1-1" fails.
        if (!number(pos, 4, y) || pos != 4)
            return std::nullopt;
        if (pos >= text.size() || (text[pos] != '-' && text[pos] != '/'))
            return std::nullopt;
        // The first separator must appear again, so "1970-01/01" fails.
        char sep = text[pos++];
        if (!number(pos, 2, m))
            return std::nullopt;
        if (pos >= text.size() || text[pos] != sep)
            return std::nullopt;
        ++pos;
        if (!number(pos, 2, d))
            return std::nullopt;
        if (pos < text.size()) {
            if (text[pos] != ' ' && text[pos] != 'T')
                return std::nullopt;
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T'))
                ++pos;
            if (!number(pos, 2, hh) || pos >= text.size() || text[pos] != ':')
                return std::nullopt;
            ++pos;
            if (!number(pos, 2, mi))
                return std::nullopt;
            if (pos < text.size() && text[pos] == ':') {
                ++pos;
                if (!number(pos, 2, ss))
                    return std::nullopt;
                if (pos < text.size() && text[pos] == '.') {
                    ++pos;
                    int fraction = 0;
                    // The fraction of a second is read only to skip it.
                    if (!number(pos, 9, fraction))
                        return std::nullopt;
                }
            }
            // Anything left after the time rejects the text.
            if (pos != text.size())
                return std::nullopt;
        }
    }
    // Runs after both forms. The fields never hold a sign, so only upper bounds are tested for the
    // time. Years below 100 fail, and the month check comes before DaysInMonth, which needs a
    // valid month.
    if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m) || hh > 23 || mi > 59 || ss > 59 || y < 100) {
        return std::nullopt;
    }
    return MakeDate(y, m, d, hh, mi, ss);
}

bool IsBlank(const Variant& value) {
    return value.IsEmpty() || value.IsNull();
}

// The OrZero helpers treat Empty and Null alike and never raise for them, but a String still goes
// through the strict conversion and can raise Type mismatch.
bool BoolOrFalse(const Variant& value) {
    return !IsBlank(value) && CBool(value);
}

int32_t LongOrZero(const Variant& value) {
    return IsBlank(value) ? 0 : CLng(value);
}

double DoubleOrZero(const Variant& value) {
    return IsBlank(value) ? 0 : CDbl(value);
}

Currency MoneyOrZero(const Variant& value) {
    return IsBlank(value) ? Currency{} : CCur(value);
}

std::string TextOrEmpty(const Variant& value) {
    return IsBlank(value) ? std::string() : CStr(value);
}

namespace {

// Writes `value` with at least `width` digits, zeros in front.
char* PutDigits(char* out, int value, int width) {
    // Collects digits in reverse, then writes the padding zeros and copies the digits forward; the
    // do-while writes "0" for a value of zero.
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i)
        *out++ = '0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// "YYYY-MM-DD", and " hh:mm:ss" after it with `time`; every date is written so, and the saves write several
// per bill, so this is done by hand. A year outside 0-9999 is written as the C library writes it.
std::string FormatCivil(const CivilTime& t, bool time) {
    char buffer[48];
    // Years outside 0 to 9999 would not fit the hand-written four-digit form, so snprintf writes
    // them instead.
    if (t.year < 0 || t.year > 9999) {
        if (time) {
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                          t.minute, t.second);
        } else {
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.year, t.month, t.day);
        }
        return buffer;
    }
    char* out = PutDigits(buffer, t.year, 4);
    *out++ = '-';
    out = PutDigits(out, t.month, 2);
    *out++ = '-';
    out = PutDigits(out, t.day, 2);
    if (time) {
        *out++ = ' ';
        out = PutDigits(out, t.hour, 2);
        *out++ = ':';
        out = PutDigits(out, t.minute, 2);
        *out++ = ':';
        out = PutDigits(out, t.second, 2);
    }
    // The string is built from the written range, so no terminator is needed.
    return std::string(buffer, out);
}

} // namespace

std::string FormatDateOnly(DateValue date) {
    return FormatCivil(ToCivil(date), false);
}

std::string FormatDateCanonical(DateValue date) {
    CivilTime t = ToCivil(date);
    // The time is added only when it is non-zero to the second, so midnight prints as the date
    // alone.
    return FormatCivil(t, t.hour != 0 || t.minute != 0 || t.second != 0);
}

DateValue Now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Uses POSIX localtime_r for local time, to whole seconds.
    localtime_r(&now, &local);
    return MakeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

DateValue Today() {
    // Truncation drops the time fraction, giving the serial of the current day.
    return DateValue{std::trunc(Now().serial)};
}

// Text is parsed only as a date, so the text "25569" fails the date format, while the Double 25569
// becomes 1970-01-01. Other types go through CDbl, so Empty gives serial 0.
DateValue CDate(const Variant& value) {
    switch (value.Type()) {
    case VarType::Date:
        return value.AsDate();
    case VarType::Null:
        InvalidNull();
    case VarType::String: {
        auto date = ParseDate(value.AsString());
        if (!date)
            TypeMismatch();
        return *date;
    }
    case VarType::Object:
        TypeMismatch();
    default:
        return CheckedDate(DateValue{CDbl(value)});
    }
}

// Never raises. It reads the longest numeric prefix once blanks are removed and returns 0 when
// there is none, so "abc" gives 0 and "12abc" gives 12.
double Val(std::string_view text) {
    // Blanks anywhere are skipped, as the classic Val does ("1 2" is 12).
    std::string compact;
    for (char c : text) {
        if (kNumberBlanks.find(c) == std::string_view::npos)
            compact.push_back(c);
    }
    // "&H" is followed by hex digits, so "&HFF" gives 255; no sign is read in this form.
    if (compact.size() > 2 && compact[0] == '&' && (compact[1] == 'H' || compact[1] == 'h')) {
        size_t pos = 2;
        int64_t v = 0;
        while (pos < compact.size() && std::isxdigit(static_cast<unsigned char>(compact[pos]))) {
            char c = compact[pos++];
            v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
            // Stops once the value exceeds 0xFFFFFFFF, so at most one extra digit is taken. The
            // value is returned unsigned.
            if (v > 0xFFFFFFFFLL)
                break;
        }
        return static_cast<double>(v);
    }
    size_t pos = 0;
    if (pos < compact.size() && (compact[pos] == '-' || compact[pos] == '+'))
        ++pos;
    size_t digitsStart = pos;
    while (pos < compact.size() && std::isdigit(static_cast<unsigned char>(compact[pos])))
        ++pos;
    if (pos < compact.size() && compact[pos] == '.') {
        ++pos;
        while (pos < compact.size() && std::isdigit(static_cast<unsigned char>(compact[pos])))
            ++pos;
    }
    // A sign alone, or a point with no digits, gives 0.
    if (pos == digitsStart || (pos == digitsStart + 1 && compact[digitsStart] == '.'))
        return 0;
    size_t mantissaEnd = pos;
    // "D" is accepted as an exponent letter and rewritten to "e" for strtod, so "1D3" gives 1000.
    // An exponent letter with no digits is left out, so "5e" gives 5.
    if (pos < compact.size() &&
        (compact[pos] == 'e' || compact[pos] == 'E' || compact[pos] == 'd' || compact[pos] == 'D')) {
        size_t e = pos + 1;
        if (e < compact.size() && (compact[e] == '-' || compact[e] == '+'))
            ++e;
        size_t expDigits = e;
        while (e < compact.size() && std::isdigit(static_cast<unsigned char>(compact[e])))
            ++e;
        if (e > expDigits) {
            compact[pos] = 'e';
            mantissaEnd = e;
        }
    }
    // strtod sees only the checked prefix of sign, digits, point and exponent.
    return std::strtod(compact.substr(0, mantissaEnd).c_str(), nullptr);
}

bool IsNull(const Variant& value) {
    return value.IsNull();
}

// Only Null is replaced; Empty is returned as it is.
Variant NullToDefault(const Variant& value, const Variant& defaultValue) {
    return value.IsNull() ? defaultValue : value;
}

} // namespace quenda

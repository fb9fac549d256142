#pragma once
// The classic conversion rules. Failures raise the host language's own errors:
// 13 type mismatch, 6 overflow, 94 invalid use of Null.
#include "core/Variant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenda {

int32_t CLng(const Variant& value); // round half to even; overflow outside 32 bits
int16_t CInt(const Variant& value); // round half to even; overflow outside 16 bits
double CDbl(const Variant& value);
Currency CCur(const Variant& value);    // exact to four places, half to even
std::string CStr(const Variant& value); // up to 15 significant digits; Null raises 94
bool CBool(const Variant& value);
DateValue CDate(const Variant& value);
double Val(std::string_view text); // the leading numeric part, 0 when there is none
bool IsNull(const Variant& value);
// The value, or the default when it is Null (Empty is kept, as the library does).
Variant NullToDefault(const Variant& value, const Variant& defaultValue);

// Rounds half to even to a whole number (the rule CLng and CInt use).
double RoundHalfEven(double value);

// Dates.
DateValue MakeDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

struct CivilTime {
    int year, month, day, hour, minute, second;
};

// Raises overflow (6) for a date outside 100-01-01 .. 9999-12-31, as CDate of such a number does.
CivilTime ToCivil(DateValue date);
// "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss[.fff]]", "yyyy/mm/dd..." and "yyyymmdd"; nullopt when it is no date.
std::optional<DateValue> ParseDate(std::string_view text);
// "yyyy-mm-dd" at midnight, "yyyy-mm-dd hh:mm:ss" otherwise: the form dates take in statements and storage.
std::string FormatDateCanonical(DateValue date);
std::string FormatDateOnly(DateValue date); // "yyyy-mm-dd"

// A value that is missing: Empty or Null.
bool IsBlank(const Variant& value);
bool IsBlank(char) = delete; // a character would silently become a Variant
// Values that may be missing (Empty or Null), as stored rows and callers' bags have them: a missing value
// reads as 0 or "", anything else converts as CLng, CDbl, CCur and CStr do (and fails as they do).
int32_t LongOrZero(const Variant& value);
double DoubleOrZero(const Variant& value);
Currency MoneyOrZero(const Variant& value);
std::string TextOrEmpty(const Variant& value);
bool BoolOrFalse(const Variant& value);
DateValue Today();
DateValue Now();

// Currency to text with up to four decimals, trailing zeros removed ("12.5", "-0.0001", "3").
std::string FormatCurrency(Currency value);
// Exact decimal text to Currency, half to even at the fifth decimal; nullopt when it is no number.
std::optional<Currency> ParseCurrency(std::string_view text);
// Number to text as CStr does: up to 15 significant digits, "1E-05" and "1E+15" forms outside that range.
std::string FormatDouble(double value);

} // namespace quenda

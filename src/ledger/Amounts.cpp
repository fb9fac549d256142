// Rounding of amounts on their decimal digits, and the scale of a currency.
#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "ledger/Globals.h"
#include "ledger/Internal.h"

#include <charconv>
#include <cmath>

namespace quenda {
namespace {

// The largest magnitude an amount may have: the money type's range.
constexpr double kMoneyLimit = 922337203685478.0;

// A number in plain decimal notation: sign, integer digits, fraction digits (no trailing zeros).
struct DecimalDigits {
    bool negative = false;
    std::string integer = "0";
    std::string fraction;
};

// Expands the text a number is written as ("-2.675", "1E-05", "1.5E+14", "12") into plain digits.
DecimalDigits Expand(std::string_view text) {
    DecimalDigits d;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        d.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int exponent = 0;
    if (auto e = text.find_first_of("eE"); e != std::string_view::npos) {
        std::string_view exp = text.substr(e + 1);
        if (!exp.empty() && exp.front() == '+')
            exp.remove_prefix(1);
        std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
        text = text.substr(0, e);
    }
    std::string digits;
    int point = -1;
    for (char c : text) {
        if (c == '.')
            point = static_cast<int>(digits.size());
        else
            digits.push_back(c);
    }
    if (point < 0)
        point = static_cast<int>(digits.size());
    point += exponent;
    if (point <= 0) {
        d.integer = "0";
        d.fraction = std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        d.integer = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        d.integer = digits.substr(0, static_cast<size_t>(point));
        d.fraction = digits.substr(static_cast<size_t>(point));
    }
    size_t firstNonZero = d.integer.find_first_not_of('0');
    d.integer = firstNonZero == std::string::npos ? "0" : d.integer.substr(firstNonZero);
    while (!d.fraction.empty() && d.fraction.back() == '0')
        d.fraction.pop_back();
    return d;
}

// Adds one unit in the last place of a digit string; returns it one digit longer when the carry runs out.
void Increment(std::string& digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

// The value as the host language writes it: up to 15 significant digits, exact for money.
std::string NumberText(const Variant& value) {
    if (value.Type() == VarType::Currency)
        return CStr(value);
    double number = CDbl(value);
    if (!std::isfinite(number) || std::fabs(number) > kMoneyLimit)
        throw ComError(err::kOverflow, "Quenda", "Overflow");
    return FormatDouble(number);
}

} // namespace

double RoundAmount(const Variant& value, int32_t scale) {
    if (scale < 0)
        throw ComError(err::kInvalidCall, "Quenda", "Invalid procedure call or argument");
    if (value.IsNull() || value.IsEmpty())
        return 0;
    DecimalDigits d = Expand(NumberText(value));
    const auto keep = static_cast<size_t>(scale);
    // A value written with at most one decimal beyond the scale gets a trailing 1 after it, so that a 5 in
    // that place rounds away from zero however the binary form lies (2.675 is stored as 2.67499999...).
    if (!d.fraction.empty() && d.fraction.size() <= keep + 1) {
        d.fraction.resize(keep + 1, '0');
        d.fraction.push_back('1');
    }
    std::string kept = d.integer + d.fraction.substr(0, std::min(keep, d.fraction.size()));
    kept.append(keep - std::min(keep, d.fraction.size()), '0');
    if (d.fraction.size() > keep) {
        std::string_view rest = std::string_view(d.fraction).substr(keep);
        bool up = rest.front() > '5';
        if (rest.front() == '5') {
            bool beyond = rest.find_first_not_of('0', 1) != std::string_view::npos;
            up = beyond || (kept.back() - '0') % 2 == 1;
        }
        if (up)
            Increment(kept);
    }
    std::string text = d.negative ? "-" : "";
    text += kept.substr(0, kept.size() - keep);
    if (keep > 0)
        text += "." + kept.substr(kept.size() - keep);
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result == 0 ? 0.0 : result; // never a negative zero
}

int32_t GetCurrencyScale(const CDataSource& ds, int32_t currencyId) {
    if (currencyId == 0)
        return 2;
    auto connection = ds.UnCommittedConnection();
    auto rs = connection->Execute(" select FScale from t_Currency Where FCurrencyID=" + SqlNumber(currencyId));
    if (rs->IsEOF() || rs->Value("FScale").IsNull())
        return 2;
    return CLng(rs->Value("FScale"));
}

} // namespace quenda

/*
 * Checks caller-entered values before a save writes them, and raises a ComError that names the
 * offending key instead of storing the value. CheckMoneyRange converts each listed value to a
 * double and compares it with a fixed bound. The three existence checks each build a one-row query
 * from the id and the table, and run it through CheckRowExists. That helper reads the answer
 * through Connection::ExecuteKept and refuses the key when no row comes back.
 */
#include "frame/EnteredValues.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"

#include <cmath>
#include <string>

namespace quenda {
namespace {

// A value passes when its magnitude is at most this bound; only a larger magnitude is refused,
// because the test is strict.
constexpr double kMoneyLimit = 922337203685477.5807;

[[noreturn]] void Refuse(int32_t number, std::string_view source, std::string_view key, const std::string& why) {
    throw ComError(number, std::string(source), "Invalid parameter: " + std::string(key) + " " + why);
}

// Example: a 50-character value is shown as its first 40 characters plus "...". A value that CStr
// cannot convert is shown as "?", so building the message never raises a second error.
std::string Shown(const Variant& value) {
    try {
        std::string text = CStr(value);
        if (text.size() > 40)
            text = text.substr(0, 40) + "...";
        // The caller's text goes into a message: no control characters.
        for (char& c : text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        }
        return text;
    } catch (const ComError&) {
        return "?";
    }
}

// Reference rows: the answer is kept for the transaction's later checks (see Connection::ExecuteKept).
void CheckRowExists(db::Connection& connection,
                    std::string_view table,
                    const std::string& sql,
                    const Dictionary& bag,
                    std::string_view key,
                    std::string_view source,
                    const char* what) {
    // The id is read again with LongOf only to build the message; the message reads "<id> is no
    // <what>".
    if (connection.ExecuteKept(table, sql)->IsEOF())
        Refuse(err::kMissingArgument, source, key, std::to_string(LongOf(bag, key)) + " is no " + what);
}

} // namespace

void CheckMoneyRange(const Dictionary& bag, std::initializer_list<std::string_view> keys, std::string_view source) {
    for (std::string_view key : keys) {
        const Variant& value = bag.Get(key);
        // Empty and blank values are left to the column's default, so they skip both the number
        // check and the range check.
        if (IsBlank(value) || (value.IsString() && value.AsString().empty()))
            continue;
        double number = 0;
        try {
            number = value.Type() == VarType::Currency ? value.AsCurrency().ToDouble() : CDbl(value);
        } catch (const ComError& e) {
            // An overflow error is not refused here. It sets the number to HUGE_VAL, which then
            // fails the range test below, so "1e400" is reported as out of range rather than as no
            // number. A type mismatch is raised as kBadDsnOrType, and any other error keeps its
            // own number.
            if (e.Number() != err::kOverflow)
                Refuse(e.Number() == err::kTypeMismatch ? err::kBadDsnOrType : e.Number(), source, key,
                       "\"" + Shown(value) + "\" is no number");
            number = HUGE_VAL;
        }
        // NaN and infinity fail isfinite. Example: 1e20 exceeds the bound and is refused with
        // kOutOfRange.
        if (!std::isfinite(number) || std::fabs(number) > kMoneyLimit)
            Refuse(err::kOutOfRange, source, key, Shown(value) + " is out of the money range");
    }
}

void CheckCurrencyExists(db::Connection& connection,
                         const Dictionary& bag,
                         std::string_view key,
                         std::string_view source) {
    const int32_t id = LongOf(bag, key);
    // An id of 0 or below means no reference and is not looked up.
    if (id > 0) {
        CheckRowExists(connection, "t_Currency",
                       "select FCurrencyID from t_Currency where FCurrencyID=" + SqlNumber(id), bag, key, source,
                       "currency");
    }
}

void CheckItemExists(db::Connection& connection,
                     const Dictionary& bag,
                     std::string_view key,
                     int32_t itemClassId,
                     std::string_view source) {
    const int32_t id = LongOf(bag, key);
    if (id > 0) {
        // The class text passed as c_str belongs to a temporary that lives until the end of the
        // full expression, so it stays valid while CheckRowExists builds its message.
        CheckRowExists(connection, "t_Item",
                       "select FItemID from t_Item where FItemID=" + SqlNumber(id) +
                               " and FItemClassID=" + SqlNumber(itemClassId),
                       bag, key, source, ("item of class " + std::to_string(itemClassId)).c_str());
    }
}

void CheckAccountExists(db::Connection& connection,
                        const Dictionary& bag,
                        std::string_view key,
                        std::string_view source) {
    const int32_t id = LongOf(bag, key);
    if (id > 0) {
        CheckRowExists(connection, "t_Account", "select FAccountID from t_Account where FAccountID=" + SqlNumber(id),
                       bag, key, source, "account");
    }
}

} // namespace quenda

/*
 * Turns values into the literal text of SQL statements, quoting text and dates, and joins finished
 * statements into one batch.
 */
#include "core/SqlValues.h"

#include "core/Convert.h"

namespace quenda {

std::string SqlNumber(int64_t value) {
    return std::to_string(value);
}

std::string SqlMoney(Currency value) {
    return FormatCurrency(value);
}

std::string SqlMoney(const Variant& value) {
    // A blank value is written as the default Currency. Anything else converts as CCur does.
    return SqlMoney(IsBlank(value) ? Currency{} : CCur(value));
}

std::string SqlText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('\'');
    for (char c : text) {
        // A quote is doubled, so O'Neil becomes 'O''Neil'.
        if (c == '\'')
            out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string SqlDate(DateValue date) {
    return SqlText(FormatDateOnly(date));
}

std::string SqlDateOrNull(const Variant& value) {
    // A blank value becomes the unquoted keyword null.
    return IsBlank(value) ? std::string("null") : SqlDate(CDate(value));
}

std::string JoinStatements(const std::vector<std::string>& statements) {
    std::string text;
    for (const std::string& statement : statements) {
        // Lines are separated by CRLF with none after the last, and an empty list gives "".
        if (!text.empty())
            text += "\r\n";
        text += statement;
    }
    return text;
}

} // namespace quenda

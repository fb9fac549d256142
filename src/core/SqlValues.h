#pragma once
// Values as they appear in statement text. Business code composes the SQL Server text of its statements;
// every value it puts into that text goes through one of these, so that a reader sees at a glance that no
// value can change what a statement does: numbers and dates are rendered by the program, texts are quoted
// with their quotes doubled, and names of tables and columns come only from the program's constants.
// Caller filter and sort fragments, and whole caller statements, are the interface and are not values.
#include "core/Variant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenda {

// A whole number: 42, -7.
std::string SqlNumber(int64_t value);

// Money, exact, with at most four decimals and no trailing zeros: 12.5, -3, 0.0001.
std::string SqlMoney(Currency value);
// The same of a value that may be missing: Empty and Null are 0.
std::string SqlMoney(const Variant& value);

// A quoted text with its quotes doubled: it's -> 'it''s'.
std::string SqlText(std::string_view text);

// A date as a quoted literal of its day: '2026-12-05'.
std::string SqlDate(DateValue date);
// The same of a value that may be missing: Empty and Null are null.
std::string SqlDateOrNull(const Variant& value);

// Statements joined into one batch, one a line (CR LF between them, as the suite's batches are written).
std::string JoinStatements(const std::vector<std::string>& statements);

// A table or column name. It can only be made from a constant of the program, never from a value that
// arrives at run time, so a name never needs quoting.
class SqlName {
public:
    consteval SqlName(const char* text) : text_(text) {} // NOLINT(google-explicit-constructor)

    std::string_view Text() const { return text_; }

    operator std::string_view() const { return text_; } // NOLINT(google-explicit-constructor)

private:
    std::string_view text_;
};

} // namespace quenda

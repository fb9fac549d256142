/*
 * Rewrites date-looking string literals into canonical date text, but only where the statement's
 * context makes them dates. CanonicalDateLiterals walks the significant tokens and, for each
 * string that LiteralIsDate accepts, asks DateContext::AtDate whether it meets a date. AtDate
 * checks comparison neighbours, BETWEEN bounds, IN lists, date-function and CONVERT/CAST
 * arguments, and INSERT ... VALUES rows. A column's type comes from Scopes, or from the schema for
 * INSERT. Accepted literals are replaced through Edits, and the token list comes back unchanged
 * when nothing matched.
 */
#include "db/tsql/DateLiterals.h"

#include "db/tsql/Lexical.h"
#include "db/tsql/Literals.h"
#include "db/tsql/Scopes.h"
#include "db/tsql/TokenView.h"

#include <optional>
#include <string>

namespace quenda::db::tsql {

namespace {

// Returns false for a position past the end, so AtDate can probe k + 1 without bounding it first.
bool IsComparison(const SigView& v, std::size_t k) {
    if (k >= v.size() || v[k].kind != TokenKind::Symbol) {
        return false;
    }
    const std::string& t = v[k].text;
    return t == "=" || t == "<" || t == ">" || t == "<>" || t == "<=" || t == ">=" || t == "!=" || t == "!<" ||
           t == "!>";
}

// Only these four type names count as dates here.
bool IsDateTypeName(const SigView& v, std::size_t k) {
    return v.IsWord(k, "datetime") || v.IsWord(k, "smalldatetime") || v.IsWord(k, "datetime2") || v.IsWord(k, "date");
}

class DateContext {
public:
    DateContext(const SigView& v, const SchemaInfo* schema, std::string_view statement)
        : v_(v), schema_(schema), scopes_(v, schema, statement) {}

    // Whether the literal at k meets a date.
    bool AtDate(std::size_t k) const {
        // Literal on the right of a comparison, as in `x.d >= 'lit'`: the operator sits at k - 1
        // and the operand ends at k - 2.
        if (k > 0 && IsComparison(v_, k - 1) && k >= 2 && OperandEndingAt(k - 2)) {
            return true;
        }
        // Literal on the left, as in `'lit' < d`: the operand starts two tokens after it.
        if (IsComparison(v_, k + 1) && OperandStartingAt(k + 2)) {
            return true;
        }
        // x BETWEEN 'a' AND 'b'
        if (k >= 2 && v_.IsWord(k - 1, "BETWEEN")) {
            return OperandEndingAt(k - 2);
        }
        // Second bound of a BETWEEN: 'b' at k, AND at k - 1, 'a' at k - 2, BETWEEN at k - 3, and
        // the operand ending at k - 4.
        if (k >= 4 && v_.IsWord(k - 1, "AND") && v_.IsWord(k - 3, "BETWEEN")) {
            return OperandEndingAt(k - 4);
        }
        const std::size_t open = EnclosingOpen(k);
        if (open == kNoPos || open == 0) {
            return false;
        }
        // x IN ('a', 'b')
        if (v_.IsWord(open - 1, "IN")) {
            // Every literal in the list counts, whatever its place, because EnclosingOpen returns
            // the list's own "(".
            return open >= 2 && OperandEndingAt(open - 2);
        }
        if (DateFunctionArgument(open)) {
            return true;
        }
        // Otherwise the literal may be one value of an INSERT row.
        return InsertedIntoDate(open, k);
    }

private:
    // A column of a date type, or a date function's result, whose last token is at k.
    bool OperandEndingAt(std::size_t k) const {
        // A parenthesised operand counts only as a call to a date-returning function named just
        // before its "(".
        if (v_.IsSymbol(k, ")")) {
            const std::size_t open = v_.Open(k);
            return open > 0 && ReturnsDate(open - 1);
        }
        // A name right after a "." with no name before that dot is rejected.
        if (!v_[k].IsName() || (k > 0 && v_.IsSymbol(k - 1, ".") && (k < 2 || !v_[k - 2].IsName()))) {
            return false;
        }
        std::size_t first = k;
        // Walks back over a dotted run such as a.b.c, so `first` lands on its first part.
        while (first >= 2 && v_.IsSymbol(first - 1, ".") && v_[first - 2].IsName()) {
            first -= 2;
        }
        return ColumnIsDate(first, k);
    }

    bool OperandStartingAt(std::size_t k) const {
        if (k >= v_.size() || !v_[k].IsName()) {
            return false;
        }
        if (v_.IsSymbol(k + 1, "(")) {
            return ReturnsDate(k);
        }
        std::size_t last = k;
        while (v_.IsSymbol(last + 1, ".") && last + 2 < v_.size() && v_[last + 2].IsName()) {
            last += 2;
        }
        // A dotted name followed by "(" is a qualified function call, not a column.
        if (v_.IsSymbol(last + 1, "(")) {
            return false;
        }
        return ColumnIsDate(k, last);
    }

    // The name run [first, last]: the last two parts are the qualifier and the column.
    bool ColumnIsDate(std::size_t first, std::size_t last) const {
        // The qualifier is the part just before the column: for a.b.c it is b, and it is empty for
        // a bare name.
        const std::string qualifier = last == first ? std::string() : NameValue(v_[last - 2]);
        return ClassOf(scopes_.ColumnType(first, qualifier, NameValue(v_[last]))) == SqlType::DateTime;
    }

    // Whether the function named at k (followed by its parenthesis) yields a date.
    bool ReturnsDate(std::size_t k) const {
        const Token& t = v_[k];
        // Apart from these four functions, only a CONVERT or CAST to a date type counts.
        if (t.IsWord("getdate") || t.IsWord("getutcdate") || t.IsWord("sysdatetime") || t.IsWord("dateadd")) {
            return true;
        }
        return DateConversion(k + 1);
    }

    // CONVERT(datetime, ...) or CAST(... AS datetime) whose "(" is at open.
    bool DateConversion(std::size_t open) const {
        if (open == 0 || !v_.IsSymbol(open, "(")) {
            return false;
        }
        if (v_.IsWord(open - 1, "CONVERT")) {
            return IsDateTypeName(v_, open + 1);
        }
        if (v_.IsWord(open - 1, "CAST")) {
            const std::size_t close = v_.Close(open);
            // The CAST target must be the last token before ")", with AS just before it.
            return close >= 2 && v_.IsWord(close - 2, "AS") && IsDateTypeName(v_, close - 1);
        }
        return false;
    }

    // AtDate calls this only with open > 0. Any literal inside these calls counts, whatever
    // argument it is.
    bool DateFunctionArgument(std::size_t open) const {
        const Token& f = v_[open - 1];
        return f.IsWord("datediff") || f.IsWord("dateadd") || f.IsWord("datepart") || f.IsWord("datename") ||
               f.IsWord("year") || f.IsWord("month") || f.IsWord("day") || DateConversion(open);
    }

    // The "(" around k, or kNoPos at the top level.
    std::size_t EnclosingOpen(std::size_t k) const {
        // A ")" makes the walk jump to its "(", so closed groups before k are skipped. In f(a,
        // (b), 'x'), the walk from 'x' passes (b) and returns the "(" of f.
        std::size_t j = k;
        while (j > 0) {
            --j;
            if (v_.IsSymbol(j, ")")) {
                j = v_.Open(j);
            } else if (v_.IsSymbol(j, "(")) {
                return j;
            }
        }
        return kNoPos;
    }

    // INSERT [INTO] table (columns) VALUES (...), (...): the literal at k of the row whose "(" is at open.
    bool InsertedIntoDate(std::size_t open, std::size_t k) const {
        // Needs a schema and a statement whose first token is INSERT.
        if (schema_ == nullptr || !v_.IsWord(0, "INSERT")) {
            return false;
        }
        std::size_t row = open;
        // Steps back over earlier rows joined by "),", so `row` ends on the first row's "(".
        while (row > 0 && v_.IsSymbol(row - 1, ",") && row >= 2 && v_.IsSymbol(row - 2, ")")) {
            row = v_.Open(row - 2);
        }
        if (row == 0 || !v_.IsWord(row - 1, "VALUES")) {
            return false;
        }
        // The table name starts at 1, or at 2 after INTO. For a dotted name, `table` moves to its
        // last part, and that part alone is passed to ColumnType.
        std::size_t table = v_.IsWord(1, "INTO") ? 2 : 1;
        if (table >= v_.size() || !v_[table].IsName()) {
            return false;
        }
        while (v_.IsSymbol(table + 1, ".") && table + 2 < v_.size() && v_[table + 2].IsName()) {
            table += 2;
        }
        const std::size_t columns = table + 1;
        // An explicit column list is required, and its ")" must sit right before VALUES.
        if (!v_.IsSymbol(columns, "(") || v_.Close(columns) + 1 != row - 1) {
            return false;
        }
        // Counts the commas before k at the row's own level, skipping nested groups. For VALUES
        // (1, f(2, 3), 'x'), the literal 'x' is item 2.
        std::size_t item = 0;
        for (std::size_t j = open + 1; j < k; ++j) {
            if (v_.IsSymbol(j, "(")) {
                j = v_.Close(j);
            } else if (v_.IsSymbol(j, ",")) {
                ++item;
            }
        }
        // Takes the item-th name of the column list.
        std::size_t n = 0;
        for (std::size_t j = columns + 1; j < v_.Close(columns); ++j) {
            if (v_.IsSymbol(j, ",")) {
                ++n;
            } else if (n == item && v_[j].IsName()) {
                return ClassOf(schema_->ColumnType(NameValue(v_[table]), NameValue(v_[j]))) == SqlType::DateTime;
            }
        }
        return false;
    }

    const SigView& v_;
    const SchemaInfo* schema_;
    Scopes scopes_;
};

} // namespace

Tokens CanonicalDateLiterals(Tokens tokens, const SchemaInfo* schema, std::string_view statement) {
    const SigView v(tokens, statement);
    Edits edits(tokens);
    // Built only on the first date-looking literal, so a statement without one never builds
    // Scopes.
    std::optional<DateContext> context;
    for (std::size_t k = 0; k < v.size(); ++k) {
        const Token& t = v[k];
        if (t.kind != TokenKind::String || !LiteralIsDate(t)) {
            continue;
        }
        if (!context) {
            context.emplace(v, schema, statement);
        }
        if (context->AtDate(k)) {
            // v.Index maps the significant position back to its index in `tokens`, and the
            // canonical date is quoted again as text.
            edits.Replace(v.Index(k), QuoteText(LiteralDate(t)));
        }
    }
    return edits.Empty() ? std::move(tokens) : edits.Apply(std::move(tokens));
}

} // namespace quenda::db::tsql

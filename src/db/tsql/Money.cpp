/*
 * Wraps values assigned to columns with a declared scale in round(value, scale), in UPDATE ... SET
 * items, INSERT ... VALUES rows and the SELECT lists of INSERT ... SELECT. ReadTable finds the
 * target table, Items splits the assignments, rows or select lists into comma-separated token
 * ranges, and each range goes with its column name to Rounder::Assign. Assign asks the schema for
 * the declared type and its scale, and skips literals that already fit. Otherwise it records a
 * wrap in the shared Edits, which are applied to the tokens once at the end. Positions are SigView
 * indices, mapped back to raw tokens through Index only when an edit is made.
 */
#include "db/tsql/Money.h"

#include "db/tsql/Literals.h"
#include "db/tsql/Scopes.h"
#include "db/tsql/TokenView.h"

#include <vector>

namespace quenda::db::tsql {

namespace {

using RangeList = std::vector<std::pair<std::size_t, std::size_t>>;

// The comma-separated items of [b, e) at that level.
RangeList Items(const SigView& v, std::size_t b, std::size_t e, bool stopAtClause) {
    // Each parenthesised group is jumped over through Close, so commas inside calls or subqueries
    // never split an item; for example a, f(b, c), d gives three ranges.
    RangeList out;
    std::size_t start = b;
    std::size_t k = b;
    for (; k < e; ++k) {
        if (v.IsSymbol(k, "(")) {
            k = v.Close(k);
        } else if (v.IsSymbol(k, ",")) {
            out.emplace_back(start, k);
            start = k + 1;
        } else if (stopAtClause && (v.IsWord(k, "FROM") || v.IsWord(k, "WHERE") || v.IsWord(k, "UNION") ||
                                    v.IsWord(k, "EXCEPT") || v.IsWord(k, "INTERSECT") || v.IsWord(k, "GROUP") ||
                                    v.IsWord(k, "ORDER") || v.IsWord(k, "HAVING") || v.IsWord(k, "LIMIT"))) {
            // With stopAtClause the list ends at the first clause keyword at this level, so FROM
            // and what follows never join the last item.
            break;
        }
    }
    // The last item, with no comma after it, is kept here; an empty range, as after a trailing
    // comma or when b equals e, is not.
    if (start < k) {
        out.emplace_back(start, k);
    }
    return out;
}

// A literal that the column keeps as it is: NULL, or a number with no more decimals than the scale.
bool FitsAsIs(const SigView& v, std::size_t b, std::size_t e, int scale) {
    if (e == b + 1 && v.IsWord(b, "NULL")) {
        return true;
    }
    // A sign before a single number is skipped, so -1.25 is judged as 1.25.
    if (e == b + 2 && (v.IsSymbol(b, "-") || v.IsSymbol(b, "+"))) {
        ++b;
    }
    // Anything but one number token, such as an expression, a string or a parameter, does not fit
    // and will be rounded.
    if (e != b + 1 || v[b].kind != TokenKind::Number) {
        return false;
    }
    return LiteralDecimalsAtMost(v[b], scale);
}

// The expression part of a select item, without its alias.
std::size_t ItemExpressionEnd(const SigView& v, std::size_t b, std::size_t e) {
    // For "expr AS alias" the range ends before AS; at least one expression token must come before
    // AS.
    if (e >= b + 3 && v.IsWord(e - 2, "AS")) {
        return e - 2;
    }
    // A trailing bare name counts as an alias only when the token before it can end an expression.
    // For "price p" the result is e - 1, while "a.b" or the single-token item "price" keeps e.
    if (e >= b + 2 && v[e - 1].IsName() && !v.IsWord(e - 1, "END") && !v.IsWord(e - 1, "NULL")) {
        const Token& before = v[e - 2];
        if (before.IsSymbol(")") || before.kind == TokenKind::String || before.kind == TokenKind::Number ||
            before.kind == TokenKind::Param || before.IsWord("END") ||
            (before.IsName() && !before.IsWord("SELECT") && !before.IsWord("DISTINCT"))) {
            return e - 1;
        }
    }
    return e;
}

// Holds the view, schema and edit list shared by every assignment of one statement; Assign is
// called once per value range.
class Rounder {
public:
    Rounder(const SigView& v, const SchemaInfo* schema, Edits& edits) : v_(v), schema_(schema), edits_(edits) {}

    void Assign(const std::string& table, const std::string& column, std::size_t b, std::size_t e) {
        if (b >= e) {
            return;
        }
        // An unknown table or column gives an empty declared type.
        const std::string declared = schema_->ColumnType(table, column);
        const int scale = ScaleOf(declared);
        if (scale < 0 || FitsAsIs(v_, b, e, scale)) {
            return;
        }
        // Wraps the range from its first to its last significant token; with a scale of 2, x + y
        // becomes round(x + y, 2).
        edits_.Wrap(v_.Index(b), v_.Index(e - 1), "round(", ", " + std::to_string(scale) + ")");
    }

private:
    const SigView& v_;
    const SchemaInfo* schema_;
    Edits& edits_;
};

// Keeps only the last part of a dotted name such as dbo.Accounts and leaves k on the first token
// after it. Returns "" when k is not at a name.
std::string ReadTable(const SigView& v, std::size_t& k) {
    std::string table;
    while (k < v.size() && (v[k].IsName() || v[k].kind == TokenKind::TempName)) {
        table = NameValue(v[k]);
        ++k;
        if (!v.IsSymbol(k, ".")) {
            break;
        }
        ++k;
    }
    return table;
}

} // namespace

Tokens RoundMoneyAssignments(Tokens tokens, const SchemaInfo* schema, std::string_view statement) {
    // Without a schema no column type is known, so the tokens come back unchanged.
    if (schema == nullptr) {
        return tokens;
    }
    const SigView v(tokens, statement);
    Edits edits(tokens);
    Rounder rounder(v, schema, edits);
    if (v.IsWord(0, "UPDATE")) {
        std::size_t k = 1;
        const std::string table = ReadTable(v, k);
        // Skips a table alias or anything else up to SET.
        while (k < v.size() && !v.IsWord(k, "SET")) {
            ++k;
        }
        // The assignment list ends at the first FROM or WHERE outside parentheses, so a WHERE
        // inside a subquery value does not cut it short.
        std::size_t end = k + 1;
        while (end < v.size() && !v.IsWord(end, "FROM") && !v.IsWord(end, "WHERE")) {
            end = v.IsSymbol(end, "(") ? v.Close(end) + 1 : end + 1;
        }
        for (auto [b, e] : Items(v, k + 1, end, false)) {
            // Only items of the form name = value are rounded; there must be a value after the =.
            if (e > b + 2 && v[b].IsName() && v.IsSymbol(b + 1, "=")) {
                rounder.Assign(table, NameValue(v[b]), b + 2, e);
            }
        }
    } else if (v.IsWord(0, "INSERT")) {
        std::size_t k = v.IsWord(1, "INTO") ? 2 : 1;
        const std::string table = ReadTable(v, k);
        if (!v.IsSymbol(k, "(")) {
            return tokens; // no column list: the values cannot be matched to columns
        }
        std::vector<std::string> columns;
        for (auto [b, e] : Items(v, k + 1, v.Close(k), false)) {
            // A column item that is not a single name keeps its place with an empty name, so later
            // values still line up.
            columns.push_back(e == b + 1 ? NameValue(v[b]) : std::string());
        }
        k = v.Close(k) + 1;
        if (v.IsWord(k, "VALUES")) {
            ++k;
            while (v.IsSymbol(k, "(")) {
                const std::size_t close = v.Close(k);
                const RangeList values = Items(v, k + 1, close, false);
                // Values or columns beyond the shorter of the two lists are ignored.
                for (std::size_t n = 0; n < values.size() && n < columns.size(); ++n) {
                    rounder.Assign(table, columns[n], values[n].first, values[n].second);
                }
                k = close + 1;
                // Each row of VALUES (...), (...) is matched in turn; the loop stops at the first
                // row not followed by a comma.
                if (!v.IsSymbol(k, ",")) {
                    break;
                }
                ++k;
            }
        } else {
            // Each SELECT at this level (every branch of a UNION) fills the columns in order.
            for (; k < v.size(); ++k) {
                // Parenthesised groups are skipped, so a SELECT inside a subquery never fills the
                // target columns.
                if (v.IsSymbol(k, "(")) {
                    k = v.Close(k);
                    continue;
                }
                if (!v.IsWord(k, "SELECT")) {
                    continue;
                }
                std::size_t first = k + 1;
                if (v.IsWord(first, "DISTINCT") || v.IsWord(first, "ALL")) {
                    ++first;
                }
                const RangeList items = Items(v, first, v.size(), true);
                for (std::size_t n = 0; n < items.size() && n < columns.size(); ++n) {
                    const auto [b, e] = items[n];
                    // After a * item the positions of later items are unknown, so matching stops.
                    if (v.IsSymbol(e - 1, "*")) {
                        break;
                    }
                    rounder.Assign(table, columns[n], b, ItemExpressionEnd(v, b, e));
                }
            }
        }
    }
    // All wraps are applied in one step, after every range has been examined.
    return edits.Apply(std::move(tokens));
}

} // namespace quenda::db::tsql

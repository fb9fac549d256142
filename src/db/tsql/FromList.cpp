/*
 * Parses a FROM clause from a token view into FromItem records, one per table reference. Each item
 * is a table name, possibly dotted, or a parenthesised derived table, followed by an optional
 * alias and, for keyword joins, an ON condition. The condition runs until the next join keyword or
 * the end of the clause. ReadJoin reads the separator between items, and EndsFromList decides
 * where the clause stops. On a shape it does not know, strict mode throws; lax mode sets end back
 * to begin.
 */
#include "db/tsql/FromList.h"

#include "db/tsql/Rewrite.h"

#include <array>

namespace quenda::db::tsql {

namespace {

// Any of these words at item level stops the list, so the clause that follows is never read as
// another item.
const WordSet kClauseEnd{"WHERE",  "GROUP", "HAVING", "ORDER", "UNION",  "EXCEPT", "INTERSECT",
                         "OPTION", "LIMIT", "FOR",    "SET",   "VALUES", "SELECT"};
// Words that can follow a table reference but are never its alias. They also keep a keyword from
// being read as a table name, so in "FROM t WHERE" WHERE is not taken as an alias.
const WordSet kNotAlias{"ON",    "JOIN",  "INNER", "LEFT",   "RIGHT",  "FULL",   "CROSS",     "OUTER",
                        "WHERE", "GROUP", "ORDER", "HAVING", "UNION",  "EXCEPT", "INTERSECT", "OPTION",
                        "LIMIT", "WITH",  "SET",   "FOR",    "SELECT", "VALUES"};

// The join keyword run at k and its kind; returns the position after it, or k when there is none.
std::size_t ReadJoin(const SigView& v, std::size_t k, FromItem::Join& join) {
    if (v.IsSymbol(k, ",")) {
        join = FromItem::Join::Comma;
        return k + 1;
    }
    if (v.IsWord(k, "JOIN")) {
        join = FromItem::Join::Inner;
        return k + 1;
    }
    if (v.IsWord(k, "INNER") && v.IsWord(k + 1, "JOIN")) {
        join = FromItem::Join::Inner;
        return k + 2;
    }
    if (v.IsWord(k, "CROSS") && v.IsWord(k + 1, "JOIN")) {
        join = FromItem::Join::Cross;
        return k + 2;
    }
    // LEFT, RIGHT or FULL followed by "(" is a function call such as LEFT(x, 3) inside an ON
    // condition, not a join. OUTER is optional, but JOIN must follow.
    for (auto [word, kind] : {std::pair{"LEFT", FromItem::Join::Left}, std::pair{"RIGHT", FromItem::Join::Right},
                              std::pair{"FULL", FromItem::Join::Full}}) {
        if (v.IsWord(k, word) && !v.IsSymbol(k + 1, "(")) {
            std::size_t j = k + 1;
            if (v.IsWord(j, "OUTER")) {
                ++j;
            }
            if (v.IsWord(j, "JOIN")) {
                join = kind;
                return j + 1;
            }
        }
    }
    // Returning k unchanged is how callers detect that no join starts here.
    return k;
}

} // namespace

bool EndsFromList(const SigView& v, std::size_t k) {
    return k >= v.size() || v.IsSymbol(k, ")") || v.IsSymbol(k, ";") || (k < v.size() && kClauseEnd.Contains(v[k]));
}

std::vector<FromItem>
ParseFromList(const SigView& v, std::size_t begin, bool strict, std::size_t& end, std::string_view statement) {
    std::vector<FromItem> items;
    // In lax mode, end == begin marks the failure even though items may already hold the entries
    // parsed before it.
    auto fail = [&](const char* construct) -> std::vector<FromItem> {
        if (strict) {
            throw TranslationError(construct, std::string(statement));
        }
        end = begin;
        return items;
    };
    std::size_t k = begin;
    FromItem::Join join = FromItem::Join::First;
    while (true) {
        FromItem item;
        item.join = join;
        item.refBegin = k;
        // A derived table is skipped whole through its matching parenthesis, and its table stays
        // empty.
        if (v.IsSymbol(k, "(")) {
            k = v.Close(k) + 1;
        } else if (k < v.size() && (v[k].IsName() || v[k].kind == TokenKind::TempName) && !kNotAlias.Contains(v[k])) {
            item.table = NameValue(v[k]);
            ++k;
            // Only the last part of a dotted name is kept, so db.dbo.Orders gives "Orders"; each
            // further part moves k by two.
            while (v.IsSymbol(k, ".") && k + 1 < v.size() && v[k + 1].IsName()) {
                item.table = NameValue(v[k + 1]);
                k += 2;
            }
            if (v.IsSymbol(k, "(")) {
                return fail("table-valued function in FROM");
            }
        } else {
            return fail("FROM clause");
        }
        item.refEnd = k;
        if (v.IsWord(k, "AS")) {
            ++k;
        }
        // For "Orders o JOIN" the alias is "o"; for "Orders JOIN" there is none, because JOIN is
        // in kNotAlias.
        if (k < v.size() && v[k].IsName() && !kNotAlias.Contains(v[k])) {
            item.alias = NameValue(v[k]);
            ++k;
        }
        if (v.IsWord(k, "ON")) {
            if (item.join == FromItem::Join::First || item.join == FromItem::Join::Comma ||
                item.join == FromItem::Join::Cross) {
                return fail("ON without JOIN");
            }
            ++k;
            item.onBegin = k;
            FromItem::Join next;
            // The ON condition runs until the clause ends or a join keyword starts the next item.
            // Parenthesised groups are skipped whole, so joins inside subqueries do not end it.
            // For "a JOIN b ON a.id = b.id LEFT JOIN c ON ..." it stops at LEFT.
            while (!EndsFromList(v, k) && ReadJoin(v, k, next) == k) {
                k = v.IsSymbol(k, "(") ? v.Close(k) + 1 : k + 1;
            }
            item.onEnd = k;
        } else if (item.join != FromItem::Join::First && item.join != FromItem::Join::Comma &&
                   item.join != FromItem::Join::Cross) {
            return fail("JOIN without ON");
        }
        item.end = k;
        items.push_back(std::move(item));
        if (EndsFromList(v, k)) {
            end = k;
            return items;
        }
        // After an item only a comma or a join keyword may follow; anything else is an unknown
        // shape.
        const std::size_t after = ReadJoin(v, k, join);
        if (after == k) {
            return fail("FROM clause");
        }
        k = after;
    }
}

} // namespace quenda::db::tsql

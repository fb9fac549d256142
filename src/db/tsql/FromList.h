#pragma once
// The items of a FROM clause: table or derived table, alias, join kind and ON condition.
#include "db/tsql/TokenView.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quenda::db::tsql {

struct FromItem {
    enum class Join { First, Comma, Inner, Left, Right, Full, Cross };
    Join join = Join::First;
    std::size_t refBegin = 0; // view positions of the table name or the parenthesised derived table
    std::size_t refEnd = 0;
    std::size_t end = 0;     // after the alias (and the ON condition, when there is one)
    std::string table;       // the name as written, last part only ("" for a derived table)
    std::string alias;       // as written, "" when none
    std::size_t onBegin = 0; // the ON condition, without ON; onBegin == onEnd when there is none
    std::size_t onEnd = 0;

    // The name the rest of the statement uses for this item.
    const std::string& Name() const { return alias.empty() ? table : alias; }
};

// Whether a word ends the FROM clause of its level (WHERE, GROUP, ORDER, ...).
bool EndsFromList(const SigView& v, std::size_t k);

// Reads FROM items from view position `begin` (after FROM) up to the end of the clause. Strict parsing
// raises TranslationError on a shape it does not know; otherwise it returns the items read so far.
// `end` receives the position after the clause.
std::vector<FromItem>
ParseFromList(const SigView& v, std::size_t begin, bool strict, std::size_t& end, std::string_view statement);

} // namespace quenda::db::tsql

#pragma once
// Which table a column reference belongs to, for rules whose result depends on a column's declared type.
#include "db/tsql/Rewrite.h"
#include "db/tsql/TokenView.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::db::tsql {

// What a rule needs to know of a value's type.
enum class SqlType { Unknown, Null, Int, Decimal, Text, DateTime };

// The class of a declared type ("MONEY" -> Decimal, "NVARCHAR(80)" -> Text, ...).
SqlType ClassOf(std::string_view declaredType);
// Decimal places kept by a declared type: MONEY 4, DECIMAL(p,s) s; -1 for other types.
int ScaleOf(std::string_view declaredType);

// The table items visible at each position of a statement: one scope per SELECT (per branch of a
// UNION), UPDATE, DELETE or INSERT level, nested like the statement's subqueries.
class Scopes {
public:
    Scopes(const SigView& v, const SchemaInfo* schema, std::string_view statement);

    // Declared type of the column q.column (or column, when q is empty) at view position k, or "".
    std::string ColumnType(std::size_t k, std::string_view qualifier, std::string_view column) const;

private:
    struct Item {
        std::string name;        // alias, or the table name when there is no alias
        std::string table;       // "" for a derived table
        std::size_t derived = 0; // a derived table: the view position of its "("
    };

    struct Scope {
        int parent = -1;
        std::vector<Item> items;
    };

    // The type of a column of a derived table, through the select item that names it: a column, or an
    // aggregate of one (sum(FAmountFor) FReceiveAmountFor).
    std::string DerivedColumnType(std::size_t open, std::string_view column) const;

    // Scopes are built at the first lookup: many statements need none.
    void Build(std::size_t begin, std::size_t end, int parent) const;
    void BuildSegment(std::size_t begin, std::size_t end, int parent) const;

    const SigView& v_;
    const SchemaInfo* schema_;
    std::string_view statement_;
    mutable bool built_ = false;
    mutable std::vector<Scope> scopes_;
    mutable std::vector<int> scopeOf_;
    // Derived tables whose columns are being looked up: a name not found inside one is looked for in the
    // scopes around it, where the derived table itself is an item again.
    mutable std::vector<std::size_t> resolving_;
};

} // namespace quenda::db::tsql

/*
 * Resolves a column reference in a tokenized statement to its declared type, and reduces a
 * declared type to a class and a scale. On the first ColumnType call, Build and BuildSegment lay
 * out a tree of scopes, one per UNION branch and per parenthesized group, each listing its DML
 * target and FROM items, and fill scopeOf_ with each view position's scope. ColumnType climbs from
 * a position's scope through the parents. For a derived table it calls DerivedColumnType, which
 * finds the select item naming the column and calls ColumnType again inside the subquery; the
 * shared resolving_ stack stops that from looping.
 */
#include "db/tsql/Scopes.h"

#include "db/tsql/FromList.h"

#include <algorithm>
#include <cstdlib>

namespace quenda::db::tsql {

namespace {

bool StartsWith(const std::string& upper, std::string_view prefix) {
    return upper.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// The first match decides. CHAR, TEXT or CLOB anywhere makes "NVARCHAR(80)" Text before any later
// test runs. A DATE, SMALLDATETIME or TIME prefix gives DateTime. INT anywhere, or exactly BIT,
// gives Int, so BIGINT is Int too. The money and numeric prefixes give Decimal.
SqlType ClassOf(std::string_view declaredType) {
    const std::string t = Upper(declaredType);
    if (t.empty()) {
        return SqlType::Unknown;
    }
    if (t.find("CHAR") != std::string::npos || t.find("TEXT") != std::string::npos ||
        t.find("CLOB") != std::string::npos) {
        return SqlType::Text;
    }
    if (StartsWith(t, "DATE") || StartsWith(t, "SMALLDATETIME") || StartsWith(t, "TIME")) {
        return SqlType::DateTime;
    }
    if (t.find("INT") != std::string::npos || t == "BIT") {
        return SqlType::Int;
    }
    if (StartsWith(t, "MONEY") || StartsWith(t, "SMALLMONEY") || StartsWith(t, "DECIMAL") || StartsWith(t, "NUMERIC") ||
        StartsWith(t, "FLOAT") || StartsWith(t, "REAL") || StartsWith(t, "DOUBLE")) {
        return SqlType::Decimal;
    }
    return SqlType::Unknown;
}

// DECIMAL(18,2) gives atoi("2)") = 2, because atoi skips leading blanks and stops at ")".
// DECIMAL(18), which has no comma, gives 0.
int ScaleOf(std::string_view declaredType) {
    const std::string t = Upper(declaredType);
    if (StartsWith(t, "MONEY") || StartsWith(t, "SMALLMONEY")) {
        return 4;
    }
    if (StartsWith(t, "DECIMAL") || StartsWith(t, "NUMERIC")) {
        const std::size_t comma = t.find(',');
        if (comma == std::string::npos) {
            return 0;
        }
        return std::atoi(t.c_str() + comma + 1);
    }
    return -1;
}

Scopes::Scopes(const SigView& v, const SchemaInfo* schema, std::string_view statement)
    : v_(v), schema_(schema), statement_(statement) {}

// Gives each UNION, EXCEPT or INTERSECT branch of this level a sibling scope under parent,
// skipping groups in parentheses via Close. The operator token itself lies in no segment, so its
// scopeOf_ entry stays -1 and a lookup there searches no scope.
void Scopes::Build(std::size_t begin, std::size_t end, int parent) const {
    std::size_t segment = begin;
    for (std::size_t k = begin; k < end; ++k) {
        if (v_.IsSymbol(k, "(")) {
            k = v_.Close(k);
        } else if (v_.IsWord(k, "UNION") || v_.IsWord(k, "EXCEPT") || v_.IsWord(k, "INTERSECT")) {
            BuildSegment(segment, k, parent);
            segment = k + 1;
        }
    }
    BuildSegment(segment, end, parent);
}

// The scope is reached through its index id, never through a reference, because the nested Build
// calls push onto scopes_ and may reallocate it.
void Scopes::BuildSegment(std::size_t begin, std::size_t end, int parent) const {
    const int id = static_cast<int>(scopes_.size());
    scopes_.push_back(Scope{parent, {}});
    // In a dotted chain such as db.dbo.T only the last part is the table. Only an explicit AS
    // alias renames it.
    auto addName = [&](std::size_t k) {
        if (k < end && (v_[k].IsName() || v_[k].kind == TokenKind::TempName)) {
            std::size_t j = k;
            std::string table = NameValue(v_[j]);
            while (v_.IsSymbol(j + 1, ".") && j + 2 < end && v_[j + 2].IsName()) {
                j += 2;
                table = NameValue(v_[j]);
            }
            std::string name = table;
            if (v_.IsWord(j + 1, "AS") && j + 2 < end && v_[j + 2].IsName()) {
                name = NameValue(v_[j + 2]);
            }
            scopes_[static_cast<std::size_t>(id)].items.push_back(Item{name, table});
        }
    };
    // The DML target of this level. (An INSERT target is not visible to the SELECT that fills it.)
    if (v_.IsWord(begin, "UPDATE")) {
        addName(begin + 1);
    } else if (v_.IsWord(begin, "DELETE")) {
        addName(v_.IsWord(begin + 1, "FROM") ? begin + 2 : begin + 1);
    }
    for (std::size_t k = begin; k < end; ++k) {
        scopeOf_[k] = id;
        if (v_.IsSymbol(k, "(")) {
            const std::size_t close = v_.Close(k);
            scopeOf_[close] = id;
            Build(k + 1, close, id);
            k = close;
        } else if (v_.IsWord(k, "FROM")) {
            // The scan goes on token by token instead of jumping to fromEnd, so a subquery inside
            // the FROM list still becomes a child scope. A derived table, whose table is empty,
            // keeps refBegin for DerivedColumnType.
            std::size_t fromEnd = k + 1;
            for (const FromItem& item : ParseFromList(v_, k + 1, false, fromEnd, statement_)) {
                scopes_[static_cast<std::size_t>(id)].items.push_back(
                        Item{item.Name(), item.table, item.table.empty() ? item.refBegin : 0});
            }
        }
    }
}

std::string Scopes::DerivedColumnType(std::size_t open, std::string_view column) const {
    if (!v_.IsSymbol(open, "(") || !v_.IsWord(open + 1, "SELECT")) {
        return {};
    }
    // A repeated open is met when the lookup inside a derived table climbs back to the scope that
    // lists it. It returns "" and ends the recursion; Pop undoes the push on every return.
    if (std::find(resolving_.begin(), resolving_.end(), open) != resolving_.end()) {
        return {};
    }
    resolving_.push_back(open);

    struct Pop {
        std::vector<std::size_t>& stack;

        ~Pop() { stack.pop_back(); }
    } pop{resolving_};

    const std::size_t close = v_.Close(open);
    std::size_t b = open + 2;
    if (v_.IsWord(b, "DISTINCT") || v_.IsWord(b, "ALL")) {
        ++b;
    }
    // A name chain q.c or c in [b, e): its qualifier and column, or false.
    auto nameChain = [this](std::size_t b, std::size_t e, std::string_view& q, std::string_view& c) {
        if (e == b + 1 && v_[b].kind == TokenKind::Word) {
            q = {};
            c = v_[b].text;
            return true;
        }
        if (e == b + 3 && v_[b].kind == TokenKind::Word && v_.IsSymbol(b + 1, ".") &&
            v_[b + 2].kind == TokenKind::Word) {
            q = v_[b].text;
            c = v_[b + 2].text;
            return true;
        }
        return false;
    };
    for (std::size_t k = b; k <= close; ++k) {
        if (v_.IsSymbol(k, "(")) {
            k = v_.Close(k);
            continue;
        }
        if (!(k == close || v_.IsSymbol(k, ",") || v_.IsWord(k, "FROM"))) {
            continue;
        }
        // The item [b, k): expression, then an optional [AS] alias.
        std::size_t exprEnd = k;
        std::string_view name;
        // A trailing word is an alias when AS, ")" or another word comes before it. "sum(x) total"
        // and "t.a b" are aliased; "t.a" is not, since "." precedes a.
        if (k >= b + 2 && v_[k - 1].kind == TokenKind::Word &&
            (v_.IsWord(k - 2, "AS") || v_.IsSymbol(k - 2, ")") || v_[k - 2].kind == TokenKind::Word)) {
            name = v_[k - 1].text;
            exprEnd = v_.IsWord(k - 2, "AS") ? k - 2 : k - 1;
        }
        std::string_view q;
        std::string_view c;
        const bool plain = nameChain(b, exprEnd, q, c);
        if (name.empty() && plain) {
            name = c;
        }
        if (IEquals(name, column)) {
            if (plain) {
                return ColumnType(b, q, c);
            }
            // An aggregate of a column keeps its type.
            if (exprEnd > b + 3 && v_.IsSymbol(b + 1, "(") && v_.Close(b + 1) == exprEnd - 1 &&
                (v_.IsWord(b, "sum") || v_.IsWord(b, "min") || v_.IsWord(b, "max") || v_.IsWord(b, "abs")) &&
                nameChain(b + 2, exprEnd - 1, q, c)) {
                return ColumnType(b + 2, q, c);
            }
            return {};
        }
        if (k == close || v_.IsWord(k, "FROM")) {
            break;
        }
        b = k + 1;
    }
    return {};
}

// A qualifier takes the first item, innermost scope first, whose name equals it; with no such item
// it is read as a table name. An unqualified column takes the first non-empty type in item order,
// so a DML target, added before the FROM items, wins within its scope.
std::string Scopes::ColumnType(std::size_t k, std::string_view qualifier, std::string_view column) const {
    if (schema_ == nullptr || k >= v_.size()) {
        return {};
    }
    if (!built_) {
        built_ = true;
        scopeOf_.assign(v_.size(), -1);
        Build(0, v_.size(), -1);
    }
    if (!qualifier.empty()) {
        for (int s = scopeOf_[k]; s >= 0; s = scopes_[static_cast<std::size_t>(s)].parent) {
            for (const Item& item : scopes_[static_cast<std::size_t>(s)].items) {
                if (IEquals(item.name, qualifier)) {
                    return item.table.empty() ? DerivedColumnType(item.derived, column)
                                              : schema_->ColumnType(item.table, column);
                }
            }
        }
        return schema_->ColumnType(qualifier, column);
    }
    for (int s = scopeOf_[k]; s >= 0; s = scopes_[static_cast<std::size_t>(s)].parent) {
        for (const Item& item : scopes_[static_cast<std::size_t>(s)].items) {
            std::string type = item.table.empty() ? DerivedColumnType(item.derived, column)
                                                  : schema_->ColumnType(item.table, column);
            if (!type.empty()) {
                return type;
            }
        }
    }
    return {};
}

} // namespace quenda::db::tsql

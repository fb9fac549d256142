#include "db/tsql/Lexical.h"
#include "db/tsql/Literals.h"
#include "db/tsql/Rewrite.h"
#include "db/tsql/Token.h"

#include <sqlite3.h>

#include <algorithm>

namespace quenda::db::tsql {

// Only A-Z are folded, and a name that is a prefix of another sorts first; Foo and FOO compare as
// equivalent.
bool SqliteSchemaInfo::NameLess::operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i];
        char y = b[i];
        x = x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x;
        y = y >= 'A' && y <= 'Z' ? static_cast<char>(y - 'A' + 'a') : y;
        if (x != y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
    }
    return a.size() < b.size();
}

SqliteSchemaInfo::SqliteSchemaInfo(sqlite3* db) : db_(db) {}

SqliteSchemaInfo::Columns SqliteSchemaInfo::Load(std::string_view table) const {
    Columns columns;
    sqlite3_stmt* stmt = nullptr;
    // A failed prepare yields no columns, and ColumnType then treats the table as not found.
    if (sqlite3_prepare_v2(db_, "SELECT name, type FROM pragma_table_info(?1)", -1, &stmt, nullptr) != SQLITE_OK) {
        return columns;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, and the length is passed because a string_view
    // need not end in a null.
    sqlite3_bind_text(stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        if (name != nullptr) {
            // A null type becomes "". Names equal under case folding keep the first row, since
            // emplace does not overwrite.
            columns.emplace(name, type != nullptr ? type : "");
        }
    }
    sqlite3_finalize(stmt);
    return columns;
}

std::string SqliteSchemaInfo::ColumnType(std::string_view table, std::string_view column) const {
    // The lock is held through the load, so two threads missing the same table load and store it
    // only once.
    std::lock_guard lock(mutex_);
    auto it = cache_.find(table);
    if (it == cache_.end()) {
        Columns columns = Load(table);
        // Temporary tables of a batch come and go; a table not found may be created later.
        const bool temporary =
                table.size() >= kTempPrefix.size() && IEquals(table.substr(0, kTempPrefix.size()), kTempPrefix);
        // Such a table is answered from the columns just loaded without storing them. The
        // statement is marked not cacheable, permanently for a temporary table and for now for a
        // missing one.
        if (columns.empty() || temporary) {
            if (temporary) {
                NotCacheable("temporary table");
            } else {
                NotCacheableForNow("table not found");
            }
            auto found = columns.find(column);
            return found == columns.end() ? std::string() : found->second;
        }
        it = cache_.emplace(std::string(table), std::move(columns)).first;
    }
    auto found = it->second.find(column);
    return found == it->second.end() ? std::string() : found->second;
}

void SqliteSchemaInfo::Invalidate() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

} // namespace quenda::db::tsql

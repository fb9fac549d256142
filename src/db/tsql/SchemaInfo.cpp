#include "db/tsql/Lexical.h"
#include "db/tsql/Rewrite.h"
#include "db/tsql/Token.h"

#include <sqlite3.h>

namespace quenda::db::tsql {

SqliteSchemaInfo::SqliteSchemaInfo(sqlite3* db) : db_(db) {}

SqliteSchemaInfo::Columns SqliteSchemaInfo::Load(const std::string& table) const {
    Columns columns;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT name, type FROM pragma_table_info(?1)", -1, &stmt, nullptr) != SQLITE_OK) {
        return columns;
    }
    sqlite3_bind_text(stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        if (name != nullptr) {
            columns[Lower(name)] = type != nullptr ? type : "";
        }
    }
    sqlite3_finalize(stmt);
    return columns;
}

std::string SqliteSchemaInfo::ColumnType(std::string_view table, std::string_view column) const {
    const std::string key = Lower(table);
    std::lock_guard lock(mutex_);
    auto it = cache_.find(key);
    if (it == cache_.end()) {
        Columns columns = Load(key);
        const bool temporary = key.rfind(kTempPrefix, 0) == 0;
        if (columns.empty() || temporary) {
            auto found = columns.find(Lower(column));
            return found == columns.end() ? std::string() : found->second;
        }
        it = cache_.emplace(key, std::move(columns)).first;
    }
    auto found = it->second.find(Lower(column));
    return found == it->second.end() ? std::string() : found->second;
}

void SqliteSchemaInfo::Invalidate() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

} // namespace quenda::db::tsql

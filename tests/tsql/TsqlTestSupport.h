#pragma once
// Helpers shared by the translation tests: running one rule on a text, a schema held in a map, and an
// in-memory SQLite database with the translation's functions.
#include "db/tsql/Rewrite.h"
#include "db/tsql/Token.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::db::tsql::test {

using Rule = Tokens (*)(Tokens, std::string_view);

inline std::string Apply(Rule rule, std::string_view sql) {
    return Render(rule(Tokenize(sql), sql));
}

// Declared types by "table.column", as the schema would declare them.
class MapSchema : public SchemaInfo {
public:
    MapSchema(std::initializer_list<std::pair<const std::string, std::string>> types) {
        for (const auto& [key, type] : types) {
            types_[Lower(key)] = type;
        }
    }

    std::string ColumnType(std::string_view table, std::string_view column) const override {
        auto it = types_.find(Lower(std::string(table) + "." + std::string(column)));
        return it == types_.end() ? std::string() : it->second;
    }

private:
    std::map<std::string, std::string> types_;
};

// The texts of the translated statements, or the construct of the error.
inline std::vector<std::string> Texts(std::string_view sql, const SchemaInfo* schema = nullptr) {
    std::vector<std::string> out;
    for (const Statement& s : Rewrite(sql, Target::SQLite, schema)) {
        out.push_back(s.kind == Statement::Kind::Sql ? s.text : "CALL " + s.procName);
    }
    return out;
}

// An in-memory database with the translation's functions, a schema-aware translator and a runner.
class Database {
public:
    Database() {
        sqlite3_open(":memory:", &db_);
        RegisterFunctions(db_);
        schema_ = std::make_unique<SqliteSchemaInfo>(db_);
    }

    ~Database() {
        schema_.reset();
        sqlite3_close(db_);
    }

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }

    const SchemaInfo* schema() const { return schema_.get(); }

    // Runs SQLite text as it is (schema and fixture rows).
    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error != nullptr ? error : "";
            sqlite3_free(error);
            throw std::runtime_error(message + " in: " + sql);
        }
    }

    // Runs one statement of SQLite text; returns its rows, each row as its values joined by "|" (NULL as
    // "NULL").
    std::vector<std::string> Query(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
        }
        int rc = 0;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (c > 0) {
                    row += "|";
                }
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                row += text == nullptr ? "NULL" : text;
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) {
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
        }
        return rows;
    }

    // Translates a SQL Server batch with the database's schema and runs it; returns the rows of the last
    // statement that yields rows.
    std::vector<std::string> Run(std::string_view tsql) {
        std::vector<std::string> rows;
        for (const Statement& s : Rewrite(tsql, Target::SQLite, schema_.get())) {
            if (s.kind != Statement::Kind::Sql) {
                throw std::runtime_error("procedure call in a test batch");
            }
            std::vector<std::string> result = Query(s.text);
            if (s.returnsRows) {
                rows = std::move(result);
            }
        }
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<SqliteSchemaInfo> schema_;
};

} // namespace quenda::db::tsql::test

#pragma once
#include "db/Session.h"
#include "db/tsql/Cache.h"

#include <memory>
#include <string>

struct sqlite3;

namespace quenda::db {

// The embedded engine. WAL mode and a busy timeout let another process read while a save runs and make
// concurrent writers wait their turn instead of failing.
class SqliteSession : public Session {
public:
    explicit SqliteSession(const std::string& connectString);
    ~SqliteSession() override;

    std::string_view Engine() const override { return "SQLite"; }

    bool Translates() const override { return true; }

    tsql::Target Target() const override { return tsql::Target::SQLite; }

    const tsql::SchemaInfo* Schema() const override { return schema_.get(); }

    tsql::TranslationCache* Cache() const override { return cache_.get(); }

    StatementResult Run(const std::string& text, const std::vector<Variant>& params) override;

    sqlite3* Handle() const { return db_; }

protected:
    void BeginWrite() override;
    void CommitWrite() override;
    void RollbackWrite() override;

private:
    void Exec(const char* sql);
    [[noreturn]] void Fail(int code, const std::string& text);
    sqlite3* db_ = nullptr;
    std::unique_ptr<tsql::SqliteSchemaInfo> schema_;
    std::unique_ptr<tsql::TranslationCache> cache_;
};

// The value type a column declared with this type reads as ("MONEY" is Currency, "DATETIME" a Date...).
VarType VarTypeOfDeclared(std::string_view declaredType);

} // namespace quenda::db

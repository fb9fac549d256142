#pragma once
// The server engine, on libpq. Every session runs READ COMMITTED; inside a host transaction each statement
// runs under a savepoint, so that a statement the server refuses leaves the transaction usable, as a
// failed statement does on SQL Server.
#include "db/Session.h"
#include "db/tsql/Cache.h"

#include <map>
#include <memory>
#include <string>

struct pg_conn;

namespace quenda::db {

// Declared types read from the server's catalog, in the names the translation knows ("INTEGER", "MONEY"
// for numeric(19,4), "DATETIME", "VARCHAR(n)" ...), cached per table.
class PgSchemaInfo : public tsql::SchemaInfo {
public:
    explicit PgSchemaInfo(pg_conn* conn) : conn_(conn) {}

    std::string ColumnType(std::string_view table, std::string_view column) const override;
    void Invalidate();

private:
    pg_conn* conn_;
    mutable std::map<std::string, std::map<std::string, std::string>> cache_; // folded names
};

class PgSession : public Session {
public:
    explicit PgSession(const std::string& connectString);
    ~PgSession() override;

    std::string_view Engine() const override { return "PostgreSQL"; }

    bool Translates() const override { return true; }

    tsql::Target Target() const override { return tsql::Target::PostgreSQL; }

    const tsql::SchemaInfo* Schema() const override { return schema_.get(); }

    tsql::TranslationCache* Cache() const override { return cache_.get(); }

    StatementResult Run(const std::string& text, const std::vector<Variant>& params) override;

    // Runs text of the server's own dialect without translation or savepoint (set-up scripts).
    void ExecScript(const std::string& sql);

protected:
    void BeginWrite() override;
    void CommitWrite() override;
    void RollbackWrite() override;

private:
    void Command(const char* sql);
    void InstallSupport();
    [[noreturn]] void Fail(const std::string& message, const std::string& sqlState, const std::string& text);
    std::string Clean(std::string message) const; // the message without the password

    pg_conn* conn_ = nullptr;
    std::string password_;
    bool inTransaction_ = false;
    std::string sentNow_; // the test clock the server was last given
    std::unique_ptr<PgSchemaInfo> schema_;
    std::unique_ptr<tsql::TranslationCache> cache_;
};

// The functions and operators the translated text relies on, created in the database when missing (a
// script of the server's own dialect).
const std::string& PgSupportScript();

} // namespace quenda::db

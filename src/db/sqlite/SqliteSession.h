#pragma once
#include "db/Session.h"
#include "db/tsql/Cache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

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

    // From the statement's shape, prepared once per session, with its literals bound as parameters.
    StatementResult Run(const tsql::Statement& statement, const std::vector<Variant>& params) override;

    std::optional<int64_t> LastInsertedKey(std::string_view table, std::string_view column) override;

    sqlite3* Handle() const { return db_; }

    // Prepared statements kept on this session.
    std::size_t PreparedCount() const;

protected:
    void BeginWrite() override;
    void CommitWrite() override;
    void RollbackWrite() override;
    std::optional<int64_t> OthersCommits() override;

private:
    int StepKept(sqlite3_stmt*& stmt, const char* sql);
    void Exec(const char* sql);
    int Bind(sqlite3_stmt* stmt, int index, const Variant& value);
    int BindLiteral(sqlite3_stmt* stmt, int index, std::string_view literal);
    void Step(sqlite3_stmt* stmt, const std::string& text, StatementResult& result);
    sqlite3_stmt* Prepared(const tsql::Statement& statement);
    StatementResult RunKept(const tsql::Statement& statement, sqlite3_stmt* stmt, const std::vector<Variant>& params);
    void ForgetSchema();
    void ForgetPrepared();

    static constexpr std::size_t kMaxPrepared = 1024;
    static constexpr int64_t kDefaultCacheKiB = 65536;
    static constexpr int64_t kMaxCacheKiB = int64_t{16} * 1024 * 1024;
    [[noreturn]] void Fail(int code, const std::string& text);
    sqlite3* db_ = nullptr;
    std::unique_ptr<tsql::SqliteSchemaInfo> schema_;
    std::unique_ptr<tsql::TranslationCache> cache_;
    std::unordered_map<std::string, sqlite3_stmt*> prepared_; // by shape; null: the shape runs as text
    std::string preparedKey_;                                 // kept large across statements
    sqlite3_stmt* realOf_ = nullptr;                          // reads a decimal literal as the engine does
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* dataVersion_ = nullptr;
    std::unordered_map<std::string, bool> rowidColumns_; // table and column, folded: whether it is the row id
};

// The value type a column declared with this type reads as ("MONEY" is Currency, "DATETIME" a Date...).
VarType VarTypeOfDeclared(std::string_view declaredType);

} // namespace quenda::db

#pragma once
// Translation of the SQL Server text that the business code writes into the dialect of an embedded or
// server engine. Production engines (SQL Server, Oracle) receive the text unchanged and never come here.
#include <sqlite3.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::db::tsql {

enum class Target { SQLite, PostgreSQL };

// Declared column types, as the schema writes them in SQLite DDL: "INTEGER", "SMALLINT", "BIT", "MONEY",
// "FLOAT", "DATETIME", "VARCHAR(n)", "NVARCHAR(n)", "TEXT", "DECIMAL(p,s)". Case-insensitive.
class SchemaInfo {
public:
    virtual ~SchemaInfo() = default;
    // Declared type of table.column, or "" when the table or column is unknown. Names case-insensitive.
    virtual std::string ColumnType(std::string_view table, std::string_view column) const = 0;
};

// Reads declared types from a live SQLite connection (pragma table_info), cached per table; safe to keep
// per session. Tables that are not found are not cached, so a table created later is seen; temporary
// tables of the translation (tt_...) are never cached because a batch may drop and create them again.
class SqliteSchemaInfo : public SchemaInfo {
public:
    explicit SqliteSchemaInfo(sqlite3* db);
    std::string ColumnType(std::string_view table, std::string_view column) const override;
    // Forgets every cached table, for callers that change the schema (ALTER TABLE) on the session.
    void Invalidate();

private:
    // Names compared without regard to ASCII letter case, found by string_view without a copy.
    struct NameLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    using Columns = std::map<std::string, std::string, NameLess>; // column name -> declared type
    Columns Load(std::string_view table) const;

    sqlite3* db_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Columns, NameLess> cache_; // table name -> columns
};

struct ProcArg {
    enum class Kind { Number, Text, Null, Variable }; // Variable: @name (an output target)
    Kind kind = Kind::Null;
    std::string text;    // the literal value (Text: unquoted, quotes undoubled; Number: as written)
    std::string name;    // for named arguments "@p = value": "@p", else ""
    bool output = false; // "OUTPUT"/"OUT" after the argument
};

struct Statement {
    enum class Kind { Sql, Call };
    Kind kind = Kind::Sql;
    std::string text;          // Sql: the SQLite text to prepare
    int paramCount = 0;        // number of ? placeholders in text, in order of the original batch
    bool returnsRows = false;  // true for SELECT (and anything that yields a result set)
    std::string procName;      // Call: procedure name as written (EXEC name ... or a bare name at batch start)
    std::vector<ProcArg> args; // Call
    // Set for a statement of a kept shape: its text with the literals the engine may take as parameters
    // written as ?, and per ? of that text in order the literal's token text, or "" for a ? of the caller's.
    // Sessions keep their prepared statements on it.
    std::string shapeText;
    std::vector<std::string> shapeLiterals;
};

// Thrown for a construct that cannot be translated soundly; what() names the construct and quotes the
// statement.
class TranslationError : public std::runtime_error {
public:
    TranslationError(std::string construct, std::string statement);

    const std::string& Construct() const { return construct_; }

    const std::string& Statement() const { return statement_; }

private:
    std::string construct_;
    std::string statement_;
};

// Splits a SQL Server batch into statements and translates each for the target. Blank input, or input
// made only of dropped statements (SET NOCOUNT ON and the like), yields no statement.
std::vector<Statement> Rewrite(std::string_view sql, Target target, const SchemaInfo* schema);

class TranslationCache; // Cache.h

// The same, through a session's cache of translations (none: translated afresh).
std::vector<Statement> Rewrite(std::string_view sql, Target target, const SchemaInfo* schema, TranslationCache* cache);

// Translated statements shared read-only between the cache and its callers.
using SharedStatements = std::shared_ptr<const std::vector<Statement>>;
SharedStatements RewriteShared(std::string_view sql, Target target, const SchemaInfo* schema, TranslationCache* cache);

// Registers on a SQLite session every SQL function and collation the translated text relies on.
void RegisterFunctions(sqlite3* db);

// Test clock for getdate(): a fixed "yyyy-mm-dd hh:mm:ss" text, or "" for the real local clock.
// Process-wide.
void SetFixedNow(std::string canonicalDateTime);

} // namespace quenda::db::tsql

#pragma once
// The suite schema as the declarative source in schema/*.qs describes it, free of any engine's
// notions, so that each engine's DDL is one rendering function over it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::schema {

enum class ColumnType { Int, SmallInt, Bit, Money, Float, DateTime, VarChar, NVarChar, Text };

struct Column {
    std::string name;
    ColumnType type = ColumnType::Int;
    int size = 0;            // declared length of VarChar and NVarChar
    bool identity = false;   // the database generates the value on insert
    bool primaryKey = false; // single-column key supplied by the writer
    bool notNull = false;
    std::optional<std::string> defaultValue; // a literal as written: 0, 1.5, 'text'
    std::string mirrorOf;                    // computed as a copy of that column of the same row

    bool IsText() const {
        return type == ColumnType::VarChar || type == ColumnType::NVarChar || type == ColumnType::Text;
    }
};

struct Index {
    std::vector<std::string> columns;
    bool unique = false;
};

struct Table {
    std::string name;
    std::vector<Column> columns;
    std::vector<std::string> primaryKey; // a key of several columns; single keys sit on the column
    std::vector<Index> indexes;
    std::string origin; // "file:line" of its definition, for messages

    // Column names compare without regard to ASCII case, as the suite's statements spell them freely.
    const Column* Find(std::string_view column) const;
    const Column* Identity() const;
};

struct Model {
    std::vector<Table> tables;

    const Table* Find(std::string_view table) const;
};

bool SameName(std::string_view a, std::string_view b);

// Parses one source file and appends its tables to the model. Throws std::runtime_error naming the
// file and line of the first fault; a table defined twice (in any letter case) is a fault.
void ParseModel(std::string_view text, std::string_view fileName, Model& model);

// Every *.qs file embedded from schema/, in file-name order, parsed once per process.
const Model& SuiteModel();

// "CREATE TABLE ..." and "CREATE INDEX ..." statements for SQLite, without trailing semicolons.
std::vector<std::string> RenderSqliteTable(const Table& table);

// The same for PostgreSQL: numeric(19,4) money, timestamp(3), smallint bits, text without regard to case
// (the collation tsql_ci, which the server session creates), identity keys.
std::vector<std::string> RenderPostgresTable(const Table& table);

} // namespace quenda::schema

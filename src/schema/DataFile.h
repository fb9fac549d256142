#pragma once
// Rows of reference and demo data kept as text in schema/*.qd:
//
//   table t_Currency
//   FCurrencyID | FNumber | FName  | FScale | FExchangeRate | FOperator
//   1           | RMB     | 人民币 | 2      | 1             | *
//
// A header line of column names follows each "table" line; every later line until the next "table"
// is one row. Cells are trimmed; NULL is the null value; a text cell may be quoted ('' is the empty
// text, 'NULL' the word). Each value is converted to its column's declared type and bound as a
// parameter, so the same file loads into any engine.
#include "schema/Model.h"

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace quenda::schema {

// Inserts every row of the file; throws std::runtime_error naming file, line and the fault.
// Returns the number of rows inserted per table, in the order the file names them.
std::vector<std::pair<std::string, long long>>
LoadDataFile(sqlite3* db, const Model& model, std::string_view text, std::string_view fileName);

// Executes a script of several statements one by one (SQLite's own prepare takes one at a time);
// throws std::runtime_error with the database's message and the failing statement.
void ExecScript(sqlite3* db, std::string_view script);

// The statements of a script, split at semicolons outside quotes and comments, trimmed, empty ones dropped.
std::vector<std::string> SplitStatements(std::string_view script);

} // namespace quenda::schema

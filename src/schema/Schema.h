#pragma once
// The suite's database as far as Quenda relies on it: tables and views, reference data and a small
// demo company, from the declarative sources embedded from schema/.
#include "core/Variant.h"

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

namespace quenda::schema {

// DDL of every table and view, one script.
std::string RenderSqlite();

// DDL of every table for PostgreSQL, one statement per item, without semicolons; the views follow as
// SQL Server text for the caller to translate (ViewStatements).
std::vector<std::string> PostgresTableStatements();

// The views' statements as written for the embedded engine, one per item.
std::vector<std::string> ViewStatements();

// Runs one statement of the server's own dialect with $n parameters.
using ServerRunner = std::function<void(const std::string& sql, const std::vector<Variant>& params)>;
// The server's statements for one view's text.
using ViewTranslator = std::function<std::vector<std::string>(const std::string& view)>;

// Creates the tables and views on a PostgreSQL database and copies the reference data and the demo
// company as asked, built by the same loaders as an embedded file; identity generators continue after the
// copied keys. The caller holds the transaction. Returns the number of rows copied.
long long BuildServerDatabase(const ServerRunner& run,
                              const ViewTranslator& translate,
                              bool withReferenceData,
                              bool withDemoData);

// Runs that script; throws std::runtime_error with the failing statement.
void CreateSchema(sqlite3* db);

// Data types, parameters, periods, currencies, bill types, lock rows, chart of accounts, users and rights.
void LoadReferenceData(sqlite3* db);

// The demo company: customers, suppliers, departments, employees, items, orders and a contract.
void LoadDemoData(sqlite3* db);

// Creates an embedded database file with schema, reference and demo data. Refuses an existing file
// unless force (then replaces it); the file is built aside and moved into place, so a failure leaves
// whatever was there untouched. Returns a short report of what was created.
std::string InitDatabase(const std::string& file, bool force);

// Every table and view of the source (for tests and tools).
std::vector<std::string> TableNames();
std::vector<std::string> ViewNames();

} // namespace quenda::schema

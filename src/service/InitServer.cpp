#include "service/InitServer.h"

#include "core/Convert.h"
#include "db/Session.h"
#include "db/tsql/Rewrite.h"
#include "frame/CParse.h"
#include "schema/Schema.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace quenda::service {
namespace {

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

long long CountOf(db::Session& session, const std::string& sql) {
    db::StatementResult r = session.Run(sql, {});
    if (!r.rows || r.rows->RecordCount() == 0)
        return 0;
    return std::stoll(CStr(r.rows->Rows()[0][0]));
}

// Rows of one table of the built reference database, copied with parameters.
long long CopyTable(sqlite3* source, db::Session& target, const std::string& table) {
    sqlite3_stmt* stmt = nullptr;
    const std::string select = "SELECT * FROM " + table;
    if (sqlite3_prepare_v2(source, select.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot read ") + table + ": " + sqlite3_errmsg(source));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
    const int columns = sqlite3_column_count(stmt);
    std::string insert = "INSERT INTO " + table + " (";
    std::string values;
    for (int c = 0; c < columns; ++c) {
        insert += std::string(c > 0 ? ", " : "") + sqlite3_column_name(stmt, c);
        values += std::string(c > 0 ? ", $" : "$") + std::to_string(c + 1);
    }
    insert += ") OVERRIDING SYSTEM VALUE VALUES (" + values + ")";
    long long rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<Variant> params;
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_NULL:
                params.emplace_back(Variant::Null());
                break;
            case SQLITE_INTEGER:
                params.emplace_back(Variant::FromInt64(sqlite3_column_int64(stmt, c)));
                break;
            case SQLITE_FLOAT:
                params.emplace_back(sqlite3_column_double(stmt, c));
                break;
            default:
                params.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
                break;
            }
        }
        target.Run(insert, params);
        ++rows;
    }
    return rows;
}

} // namespace

std::string InitServerDatabase(const std::string& sDsn, bool force) {
    CParse parser;
    parser.ParseString(sDsn);
    const std::string connectString = parser.ConStr();
    db::SessionPtr session = db::OpenSession(connectString);
    if (session->Target() != db::tsql::Target::PostgreSQL || !session->Translates())
        throw std::runtime_error("init-db --dsn makes a server database; use init-db FILE for an embedded one");
    db::Session& s = *session;

    const long long existing = CountOf(s, "SELECT count(*) FROM information_schema.tables"
                                          " WHERE table_schema = current_schema()");
    if (existing > 0 && !force) {
        throw std::runtime_error("the database already holds " + std::to_string(existing) +
                                 " tables; not changed (use --force to replace the schema's tables)");
    }
    // The reference and demo rows, built once in memory by the same loaders as an embedded file.
    sqlite3* raw = nullptr;
    if (sqlite3_open(":memory:", &raw) != SQLITE_OK) {
        sqlite3_close(raw);
        throw std::runtime_error("cannot open a scratch database");
    }
    std::unique_ptr<sqlite3, DbCloser> scratch(raw);
    schema::CreateSchema(scratch.get());
    schema::LoadReferenceData(scratch.get());
    schema::LoadDemoData(scratch.get());

    s.Run("BEGIN", {});
    try {
        if (force) {
            for (const std::string& view : schema::ViewNames())
                s.Run("DROP VIEW IF EXISTS " + view + " CASCADE", {});
            for (const std::string& table : schema::TableNames())
                s.Run("DROP TABLE IF EXISTS " + table + " CASCADE", {});
        }
        for (const std::string& statement : schema::PostgresTableStatements())
            s.Run(statement, {});
        for (const std::string& view : schema::ViewStatements()) {
            for (const db::tsql::Statement& translated : db::tsql::Rewrite(view, db::tsql::Target::PostgreSQL, nullptr))
                s.Run(translated.text, {});
        }
        long long total = 0;
        std::string report;
        for (const std::string& table : schema::TableNames()) {
            const long long rows = CopyTable(scratch.get(), s, table);
            total += rows;
        }
        // Identity columns continue after the copied keys.
        s.Run("DO $$ DECLARE r record; BEGIN FOR r IN SELECT table_name, column_name FROM information_schema.columns"
              " WHERE table_schema = current_schema() AND is_identity = 'YES' LOOP"
              " EXECUTE format('SELECT setval(pg_get_serial_sequence(%L, %L), COALESCE(max(%I), 0) + 1, false)"
              " FROM %I', r.table_name, r.column_name, r.column_name, r.table_name); END LOOP; END $$",
              {});
        s.Run("COMMIT", {});
        return "Created " + std::to_string(schema::TableNames().size()) + " tables and " +
               std::to_string(schema::ViewNames().size()) + " views with " + std::to_string(total) +
               " rows of reference and demo data on the server.\n";
    } catch (...) {
        try {
            s.Run("ROLLBACK", {});
        } catch (...) { // the failure that brought us here is the one to report
        }
        throw;
    }
}

} // namespace quenda::service

/*
 * Prepares a PostgreSQL server database for the system. It parses sDsn into a connect string,
 * opens a session, and accepts only a PostgreSQL session that translates. It counts the tables
 * already in the current schema. Then, inside one explicit BEGIN/COMMIT, it can drop the schema's
 * views and tables, and lets schema::BuildServerDatabase drive creation through two callbacks: one
 * runs each statement on the session, the other rewrites a view's text into PostgreSQL statements.
 * Any failure rolls back and rethrows the original exception.
 */
#include "service/InitServer.h"

#include "core/Convert.h"
#include "db/Session.h"
#include "db/tsql/Rewrite.h"
#include "frame/CParse.h"
#include "schema/Schema.h"

#include <memory>
#include <stdexcept>

namespace quenda::service {
namespace {

// Reads a scalar count from the first column of the first row, through CStr and stoll. A statement
// that returns no recordset or no rows counts as 0, not as an error.
long long CountOf(db::Session& session, const std::string& sql) {
    db::StatementResult r = session.Run(sql, {});
    if (!r.rows || r.rows->RecordCount() == 0)
        return 0;
    return std::stoll(CStr(r.rows->Rows()[0][0]));
}

} // namespace

std::string InitServerDatabase(const std::string& sDsn, bool force) {
    CParse parser;
    parser.ParseString(sDsn);
    const std::string connectString = parser.ConStr();
    db::SessionPtr session = db::OpenSession(connectString);
    // Any other target or session is refused before anything is read or written, and the message
    // points to the embedded init-db FILE path.
    if (session->Target() != db::tsql::Target::PostgreSQL || !session->Translates())
        throw std::runtime_error("init-db --dsn makes a server database; use init-db FILE for an embedded one");
    db::Session& s = *session;

    const long long existing = CountOf(s, "SELECT count(*) FROM information_schema.tables"
                                          " WHERE table_schema = current_schema()");
    // existing counts every table in the current schema, not only the schema's own, so any table
    // at all blocks a run without force.
    if (existing > 0 && !force) {
        throw std::runtime_error("the database already holds " + std::to_string(existing) +
                                 " tables; not changed (use --force to replace the schema's tables)");
    }
    s.Run("BEGIN", {});
    try {
        // Views are dropped before tables, and CASCADE also removes dependent objects. On an empty
        // schema the IF EXISTS drops do nothing, so force is harmless there.
        if (force) {
            for (const std::string& view : schema::ViewNames())
                s.Run("DROP VIEW IF EXISTS " + view + " CASCADE", {});
            for (const std::string& table : schema::TableNames())
                s.Run("DROP TABLE IF EXISTS " + table + " CASCADE", {});
        }
        // total is the row count that BuildServerDatabase returns, used only in the report. The
        // view callback can turn one view definition into several statements, and each rewritten
        // statement's text is returned in order.
        const long long total = schema::BuildServerDatabase(
                [&](const std::string& sql, const std::vector<Variant>& params) { s.Run(sql, params); },
                [](const std::string& view) {
                    std::vector<std::string> out;
                    for (const auto& statement : db::tsql::Rewrite(view, db::tsql::Target::PostgreSQL, nullptr))
                        out.push_back(statement.text);
                    return out;
                },
                true, true);
        s.Run("COMMIT", {});
        return "Created " + std::to_string(schema::TableNames().size()) + " tables and " +
               std::to_string(schema::ViewNames().size()) + " views with " + std::to_string(total) +
               " rows of reference and demo data on the server.\n";
    } catch (...) {
        // The inner try keeps a failing ROLLBACK from replacing the exception in flight; the bare
        // throw then rethrows that original exception.
        try {
            s.Run("ROLLBACK", {});
        } catch (...) { // the failure that brought us here is the one to report
        }
        throw;
    }
}

} // namespace quenda::service

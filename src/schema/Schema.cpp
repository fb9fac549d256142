/*
 * Builds the suite's database from the embedded sources: the model's tables rendered as SQLite or
 * PostgreSQL DDL, the views script, and the reference and demo data files loaded through
 * LoadDataFile. CreateSchema and the data loads each run inside a savepoint, so a failure undoes
 * only their own work, whether or not the caller has a transaction open. BuildServerDatabase fills
 * an in-memory SQLite database with those same loaders. It then sends the tables, the translated
 * views and every row to the server through the caller's runner. InitDatabase builds a file under
 * a temporary name beside the target, reports its row counts, and links or renames it into place.
 */
#include "schema/Schema.h"

#include "core/Embedded.h"
#include "schema/DataFile.h"
#include "schema/Model.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace quenda::schema {

namespace {

constexpr const char* kViewsFile = "views.sqlite.sql";
constexpr const char* kReferenceFile = "reference.qd";
constexpr const char* kDemoFile = "demo.qd";

// An embedded file that is present but empty cannot be told apart from a missing one here, so it
// also throws.
std::string_view EmbeddedFile(const char* name) {
    std::string_view text = embedded::Find(embedded::schema(), name);
    if (text.empty())
        throw std::runtime_error(std::string("schema file missing from the program: ") + name);
    return text;
}

// The message comes from sqlite3_exec's own error text, or from the connection when there is none.
// It is freed before the throw, and the failing SQL follows it after a newline.
void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error != nullptr ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw std::runtime_error(std::string(message) + "\n" + sql);
    }
}

// Runs work inside a savepoint, so that it is all or nothing whether or not the caller holds a transaction.
template <typename Work>
void Atomically(sqlite3* db, Work&& work) {
    Exec(db, "SAVEPOINT quenda_schema");
    try {
        work();
    } catch (...) {
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow it.
        // Errors from this cleanup are ignored, so that the original exception is the one
        // rethrown.
        sqlite3_exec(db, "ROLLBACK TO quenda_schema; RELEASE quenda_schema", nullptr, nullptr, nullptr);
        throw;
    }
    Exec(db, "RELEASE quenda_schema");
}

// Statements are kept in model order, and each table's own statements stay together.
std::vector<std::string> TableStatements() {
    std::vector<std::string> statements;
    for (const Table& table : SuiteModel().tables) {
        for (std::string& statement : RenderSqliteTable(table))
            statements.push_back(std::move(statement));
    }
    return statements;
}

void LoadFile(sqlite3* db, const char* name) {
    // The data file is read against the suite model inside one savepoint, so a row that fails
    // leaves none of that file's rows behind.
    Atomically(db, [&] { LoadDataFile(db, SuiteModel(), EmbeddedFile(name), name); });
}

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// Returns 0 when the prepare or the step fails, so a failure looks like an empty table.
// InitDatabase then leaves that table out of its listing.
long long CountRows(sqlite3* db, const std::string& table) {
    std::string sql = "SELECT count(*) FROM " + table;
    sqlite3_stmt* statement = nullptr;
    long long count = 0;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return count;
}

// Removes the file together with SQLite's side files. Errors are ignored, so files that do not
// exist are not a problem.
void RemoveDatabaseFiles(const std::filesystem::path& file) {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::remove(file.string() + suffix, ignored);
    }
}

// Rows of one table of the built reference database, copied with parameters.
long long CopyTable(sqlite3* source, const ServerRunner& run, const std::string& table) {
    sqlite3_stmt* stmt = nullptr;
    const std::string select = "SELECT * FROM " + table;
    if (sqlite3_prepare_v2(source, select.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot read ") + table + ": " + sqlite3_errmsg(source));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
    // The column list comes from SELECT *, so the insert names the source columns in their order,
    // with positional placeholders. For three columns a, b and c this gives "(a, b, c) ... VALUES
    // ($1, $2, $3)".
    const int columns = sqlite3_column_count(stmt);
    std::string insert = "INSERT INTO " + table + " (";
    std::string values;
    for (int c = 0; c < columns; ++c) {
        insert += std::string(c > 0 ? ", " : "") + sqlite3_column_name(stmt, c);
        values += std::string(c > 0 ? ", $" : "$") + std::to_string(c + 1);
    }
    // OVERRIDING SYSTEM VALUE lets PostgreSQL accept the copied keys in identity columns instead
    // of generating new ones.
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
            // Text, and any other storage class, is passed as a string of exactly column_bytes
            // bytes, so embedded NUL bytes are kept.
            default:
                params.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
                break;
            }
        }
        run(insert, params);
        ++rows;
    }
    return rows;
}

} // namespace

// Each table statement and each view statement is written with a semicolon and a blank line after
// it, below a single header comment.
std::string RenderSqlite() {
    std::string script =
            "-- Quenda suite schema for SQLite, generated from schema/*.qs and " + std::string(kViewsFile) + "\n\n";
    for (const std::string& statement : TableStatements())
        script += statement + ";\n\n";
    for (const std::string& statement : SplitStatements(EmbeddedFile(kViewsFile)))
        script += statement + ";\n\n";
    return script;
}

std::vector<std::string> PostgresTableStatements() {
    std::vector<std::string> statements;
    for (const Table& table : SuiteModel().tables) {
        for (std::string& statement : RenderPostgresTable(table))
            statements.push_back(std::move(statement));
    }
    return statements;
}

std::vector<std::string> ViewStatements() {
    return SplitStatements(EmbeddedFile(kViewsFile));
}

long long BuildServerDatabase(const ServerRunner& run,
                              const ViewTranslator& translate,
                              bool withReferenceData,
                              bool withDemoData) {
    // The scratch database lives only in memory. It is filled by the same CreateSchema and loaders
    // as an embedded file, so the server receives the same rows.
    sqlite3* raw = nullptr;
    if (sqlite3_open(":memory:", &raw) != SQLITE_OK) {
        sqlite3_close(raw);
        throw std::runtime_error("cannot open a scratch database");
    }
    std::unique_ptr<sqlite3, DbCloser> scratch(raw);
    CreateSchema(scratch.get());
    if (withReferenceData)
        LoadReferenceData(scratch.get());
    if (withDemoData)
        LoadDemoData(scratch.get());
    // Tables are created before the views, which read from them. One view's text may become
    // several server statements.
    for (const std::string& statement : PostgresTableStatements())
        run(statement, {});
    for (const std::string& view : ViewStatements()) {
        for (const std::string& statement : translate(view))
            run(statement, {});
    }
    // Rows are copied only after all tables and views exist. The DO block below then moves each
    // identity sequence of the current schema to max(key)+1 with is_called false. A largest key of
    // 42 makes 43 the next generated value, and an empty table starts at 1.
    long long total = 0;
    for (const std::string& table : TableNames())
        total += CopyTable(scratch.get(), run, table);
    // Identity columns continue after the copied keys.
    run("DO $$ DECLARE r record; BEGIN FOR r IN SELECT table_name, column_name FROM information_schema.columns"
        " WHERE table_schema = current_schema() AND is_identity = 'YES' LOOP"
        " EXECUTE format('SELECT setval(pg_get_serial_sequence(%L, %L), COALESCE(max(%I), 0) + 1, false)"
        " FROM %I', r.table_name, r.column_name, r.column_name, r.table_name); END LOOP; END $$",
        {});
    return total;
}

void CreateSchema(sqlite3* db) {
    // Table DDL runs before the views script, and both sit in one savepoint, so a failing view
    // also removes the tables.
    Atomically(db, [&] {
        for (const std::string& statement : TableStatements())
            ExecScript(db, statement);
        ExecScript(db, EmbeddedFile(kViewsFile));
    });
}

void LoadReferenceData(sqlite3* db) {
    LoadFile(db, kReferenceFile);
}

void LoadDemoData(sqlite3* db) {
    LoadFile(db, kDemoFile);
}

// Names follow the model's order, which is the file-name order of the sources.
std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    for (const Table& table : SuiteModel().tables)
        names.push_back(table.name);
    return names;
}

std::vector<std::string> ViewNames() {
    std::vector<std::string> names;
    for (const std::string& statement : SplitStatements(EmbeddedFile(kViewsFile))) {
        // "CREATE VIEW name AS ..." in any letter case and spacing.
        std::vector<std::string> words;
        size_t i = 0;
        // Reads at most the first three whitespace-separated words. A statement with fewer words,
        // or whose first two words are not "create view", adds no name.
        while (words.size() < 3 && i < statement.size()) {
            while (i < statement.size() && std::isspace(static_cast<unsigned char>(statement[i])))
                ++i;
            size_t start = i;
            while (i < statement.size() && !std::isspace(static_cast<unsigned char>(statement[i])))
                ++i;
            words.push_back(statement.substr(start, i - start));
        }
        if (words.size() == 3 && SameName(words[0], "create") && SameName(words[1], "view"))
            names.push_back(words[2]);
    }
    return names;
}

std::string InitDatabase(const std::string& file, bool force) {
    namespace fs = std::filesystem;
    const fs::path target(file);
    if (file.empty())
        throw std::runtime_error("no database file named");
    std::error_code error;
    // symlink_status makes a symlink count as existing even when its target does not exist.
    if (fs::exists(fs::symlink_status(target, error)) && !force) {
        throw std::runtime_error("database file '" + file +
                                 "' already exists; not overwritten (use --force to replace it)");
    }
    if (force && fs::is_directory(target, error)) {
        throw std::runtime_error("'" + file + "' is a directory, not a database file");
    }
    // Built beside the target and moved into place, so a half-built file is never seen under its name.
    const fs::path building(file + ".building-" + std::to_string(::getpid()));
    // Clears files that an earlier run with the same process id may have left under the building
    // name.
    RemoveDatabaseFiles(building);
    std::string report;
    try {
        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(building.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            std::string message = raw != nullptr ? sqlite3_errmsg(raw) : "out of memory";
            sqlite3_close(raw);
            throw std::runtime_error("cannot create '" + building.string() + "': " + message);
        }
        std::unique_ptr<sqlite3, DbCloser> db(raw);
        // One transaction wraps the schema and both data loads, so their savepoints nest inside it
        // and everything is committed at once.
        Exec(db.get(), "BEGIN");
        CreateSchema(db.get());
        LoadReferenceData(db.get());
        LoadDemoData(db.get());
        Exec(db.get(), "COMMIT");

        const std::vector<std::string> tables = TableNames();
        const std::vector<std::string> views = ViewNames();
        std::string rows;
        long long total = 0;
        for (const std::string& table : tables) {
            long long count = CountRows(db.get(), table);
            // Empty tables are left out of the listing but still count toward the number of
            // tables.
            if (count == 0)
                continue;
            total += count;
            // Pads each name to 28 columns, with at least one space. "items" gets 23 spaces before
            // its count; a name of 28 or more characters gets one.
            rows += "  " + table + std::string(table.size() < 28 ? 28 - table.size() : 1, ' ') + std::to_string(count) +
                    "\n";
        }
        report = "Created " + file + ": " + std::to_string(tables.size()) + " tables, " + std::to_string(views.size()) +
                 " views, " + std::to_string(total) + " rows.\nRows per table:\n" + rows;
    } catch (...) {
        // Any failure deletes the partial files and rethrows, leaving the target as it was.
        RemoveDatabaseFiles(building);
        throw;
    }
    std::error_code placeError;
    // With force, rename replaces the old file in one step, after its side files are removed.
    if (force) {
        // A journal left by the replaced file would be replayed against the new one.
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            fs::remove(file + suffix, error);
        fs::rename(building, target, placeError);
    } else if (::link(building.c_str(), target.c_str()) != 0) {
        // link() refuses an existing name, so a file that appeared meanwhile is still not overwritten.
        placeError = std::error_code(errno, std::generic_category());
        // Falls back to rename only when the error was not EEXIST and the target is still absent.
        if (placeError != std::errc::file_exists && !fs::exists(fs::symlink_status(target, error))) {
            // A file system without hard links: the plain move, after the check above.
            placeError.clear();
            fs::rename(building, target, placeError);
        }
    }
    // After a successful link, the building name is a second name for the new file, so it is
    // removed here. After a rename nothing is left, and this only clears side files.
    RemoveDatabaseFiles(building);
    if (placeError == std::errc::file_exists) {
        throw std::runtime_error("database file '" + file +
                                 "' already exists; not overwritten (use --force to replace it)");
    }
    if (placeError)
        throw std::runtime_error("cannot place the database at '" + file + "': " + placeError.message());
    return report;
}

} // namespace quenda::schema

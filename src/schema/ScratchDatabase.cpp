/*
 * Gives tests throwaway SQLite files. A process-wide TemplateStore builds at most one template per
 * variant in a private temporary folder: the schema alone, or the schema with reference data. Each
 * ScratchDatabase copies the matching template to a fresh numbered path. The connection opens
 * lazily on the first Db() call, and the destructor closes it and deletes the file with its side
 * files. Insert builds a parameterized INSERT from a row of name/value cells, while Count and
 * Scalar read back single values.
 */
#include "schema/ScratchDatabase.h"

#include "schema/Model.h"
#include "schema/Schema.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace quenda::schema {

namespace {

// The per-process folder with the two template files; removed when the process ends normally.
class TemplateStore {
public:
    // Runs only for the static store, at normal process exit, and removes every template and
    // scratch file still in the folder.
    ~TemplateStore() {
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    // The counter is bumped under the mutex, so concurrent callers get distinct names:
    // db-1.sqlite, db-2.sqlite and so on.
    std::string NewPath() {
        std::lock_guard lock(mutex_);
        EnsureFolder();
        return (folder_ / ("db-" + std::to_string(++counter_) + ".sqlite")).string();
    }

    // Each template is built on the first call for its variant, while the lock is held, so other
    // callers wait for it. If Build throws, path stays empty and the next call tries again.
    const std::string& Template(bool withReferenceData) {
        std::lock_guard lock(mutex_);
        EnsureFolder();
        std::string& path = withReferenceData ? withReference_ : bare_;
        if (path.empty()) {
            std::string file =
                    (folder_ / (withReferenceData ? "template-reference.sqlite" : "template-bare.sqlite")).string();
            Build(file, withReferenceData);
            path = file;
        }
        return path;
    }

private:
    void EnsureFolder() {
        if (!folder_.empty())
            return;
        std::string pattern = (std::filesystem::temp_directory_path() / "quenda-db-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and creates a new directory that only the owner can
        // access.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder for scratch databases");
        folder_ = pattern;
    }

    // The schema and optional reference data are written in one transaction. If anything throws,
    // closing the connection rolls that transaction back.
    static void Build(const std::string& file, bool withReferenceData) {
        sqlite3* raw = nullptr;
        if (sqlite3_open(file.c_str(), &raw) != SQLITE_OK) {
            sqlite3_close(raw);
            throw std::runtime_error("cannot create template database " + file);
        }
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        CreateSchema(raw);
        if (withReferenceData)
            LoadReferenceData(raw);
        if (sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot commit template database " + file);
        }
    }

    std::mutex mutex_;
    std::filesystem::path folder_;
    std::string withReference_;
    std::string bare_;
    long long counter_ = 0;
};

// A function-local static is built on its first use, and C++ guarantees that this initialization
// happens once even across threads.
TemplateStore& Store() {
    static TemplateStore store;
    return store;
}

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

Statement Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(raw);
        throw std::runtime_error(message + "\n" + sql);
    }
    return Statement(raw);
}

} // namespace

ScratchDatabase::ScratchDatabase(bool withReferenceData) {
    // The template is fetched first, and may be built by this call. A fresh path is taken only
    // after that, and no connection is opened yet.
    const std::string& source = Store().Template(withReferenceData);
    path_ = Store().NewPath();
    std::filesystem::copy_file(source, path_);
}

ScratchDatabase::~ScratchDatabase() {
    // sqlite3_close accepts a null handle, so a database that was never opened is handled here
    // too.
    sqlite3_close(db_);
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(path_ + suffix, ignored);
}

sqlite3* ScratchDatabase::Db() {
    std::lock_guard lock(openMutex_);
    if (db_ == nullptr) {
        // FULLMUTEX serializes use of this one connection across threads. No CREATE flag is given,
        // so the copied file must already exist.
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
            // sqlite3_open_v2 usually returns a handle even when it fails, so its message is read
            // before the handle is closed.
            std::string message = sqlite3_errmsg(db_);
            sqlite3_close(db_);
            db_ = nullptr;
            throw std::runtime_error("cannot open " + path_ + ": " + message);
        }
        // The code under test writes through its own connections; wait for them rather than fail.
        sqlite3_busy_timeout(db_, 10000);
    }
    return db_;
}

void ScratchDatabase::Insert(const std::string& table, const Row& row) {
    if (row.empty())
        throw std::invalid_argument("a row needs at least one column: " + table);
    std::string sql = "INSERT INTO " + table + " (";
    std::string values;
    // Table and column names are joined into the SQL text, and the values are bound by position.
    // For example, {{"id",1},{"name","x"}} gives "INSERT INTO t (id, name) VALUES (?, ?)".
    for (size_t i = 0; i < row.size(); ++i) {
        sql += (i ? ", " : "") + row[i].first;
        values += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + values + ")";
    Statement statement = Prepare(Db(), sql);
    for (size_t i = 0; i < row.size(); ++i) {
        int index = static_cast<int>(i) + 1;
        const Cell& cell = row[i].second;
        if (const auto* number = std::get_if<long long>(&cell)) {
            sqlite3_bind_int64(statement.get(), index, *number);
        } else if (const auto* real = std::get_if<double>(&cell)) {
            sqlite3_bind_double(statement.get(), index, *real);
        } else if (const auto* text = std::get_if<std::string>(&cell)) {
            sqlite3_bind_text(statement.get(), index, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement.get(), index);
        }
    }
    // A single step has to finish with DONE. A constraint failure, for example, is reported with
    // the connection's message and the SQL.
    if (sqlite3_step(statement.get()) != SQLITE_DONE) {
        throw std::runtime_error(std::string(sqlite3_errmsg(Db())) + "\n" + sql);
    }
}

long long ScratchDatabase::InsertReturningId(const std::string& table, const Row& row) {
    const Table* described = SuiteModel().Find(table);
    // The model check runs before anything is written, so a table without an identity column
    // throws without inserting a row.
    if (described == nullptr || described->Identity() == nullptr) {
        throw std::invalid_argument("table " + table + " has no generated key");
    }
    Insert(table, row);
    // Returns the last insert rowid of this shared connection.
    return sqlite3_last_insert_rowid(Db());
}

void ScratchDatabase::Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error != nullptr ? error : sqlite3_errmsg(Db());
        sqlite3_free(error);
        throw std::runtime_error(message + "\n" + sql);
    }
}

long long ScratchDatabase::Count(const std::string& table, const std::string& where) {
    std::string sql = "SELECT count(*) FROM " + table;
    // The where text is appended as written. count(*) always returns one row, so Scalar hands back
    // digits for stoll to read.
    if (!where.empty())
        sql += " WHERE " + where;
    return std::stoll(Scalar(sql));
}

// Returns the first column of the first row as text. It also returns "" when there is no row or
// the value is NULL, so those two cases look the same.
std::string ScratchDatabase::Scalar(const std::string& sql) {
    Statement statement = Prepare(Db(), sql);
    int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE)
        return "";
    if (rc != SQLITE_ROW)
        throw std::runtime_error(std::string(sqlite3_errmsg(Db())) + "\n" + sql);
    const unsigned char* text = sqlite3_column_text(statement.get(), 0);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

} // namespace quenda::schema

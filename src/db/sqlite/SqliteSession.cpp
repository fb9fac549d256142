#include "db/sqlite/SqliteSession.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "db/tsql/Lexical.h"

#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace quenda::db {
namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// True for a statement after which the declared types the translation read may no longer hold: ALTER,
// CREATE and DROP of anything but the translation's own temporary tables, which are read afresh each time.
// Most statements stop at their first word.
bool ChangesSchema(std::string_view sql) {
    std::size_t i = 0;
    auto next = [&] {
        tsql::Token t;
        while (i < sql.size()) {
            const std::size_t end = tsql::NextToken(sql, i, t.kind);
            t.text.assign(sql.substr(i, end - i));
            i = end;
            if (!t.IsTrivia())
                return t;
        }
        return tsql::Token{};
    };
    try {
        const tsql::Token verb = next();
        if (verb.IsWord("ALTER"))
            return true;
        if (!verb.IsWord("CREATE") && !verb.IsWord("DROP"))
            return false;
        const tsql::Token what = next();
        if (what.IsWord("TEMP") || what.IsWord("TEMPORARY"))
            return false;
        if (!what.IsWord("TABLE"))
            return true;
        tsql::Token name = next();
        while (name.IsWord("IF") || name.IsWord("NOT") || name.IsWord("EXISTS"))
            name = next();
        const std::string_view prefix = tsql::kTempPrefix;
        return name.kind != tsql::TokenKind::Word ||
               !EqualsNoCase(std::string_view(name.text).substr(0, prefix.size()), prefix);
    } catch (const tsql::TranslationError&) {
        return true; // text the tokenizer cannot read: forgetting costs only time
    }
}

// A column without a declared type (VarType::Empty), or whose stored value does not fit its declared type,
// reads as what SQLite stored.
Variant ReadColumn(sqlite3_stmt* stmt, int column, VarType declared) {
    int storage = sqlite3_column_type(stmt, column);
    if (storage == SQLITE_NULL)
        return Variant::Null();
    auto text = [&] {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                           static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
    };
    switch (declared) {
    case VarType::Currency:
        if (storage == SQLITE_INTEGER)
            return Variant(Currency{sqlite3_column_int64(stmt, column) * Currency::kScale});
        if (storage == SQLITE_FLOAT)
            return Variant(CCur(Variant(sqlite3_column_double(stmt, column))));
        if (auto c = ParseCurrency(text()))
            return Variant(*c);
        return Variant(text());
    case VarType::Date:
        if (storage == SQLITE_TEXT) {
            std::string t = text();
            if (auto d = ParseDate(t))
                return Variant(*d);
            return Variant(t);
        }
        return Variant(DateValue{sqlite3_column_double(stmt, column)});
    case VarType::Boolean:
        if (storage == SQLITE_TEXT)
            return Variant(text());
        return Variant(sqlite3_column_double(stmt, column) != 0);
    case VarType::Integer: {
        if (storage != SQLITE_INTEGER)
            break;
        int64_t v = sqlite3_column_int64(stmt, column);
        if (v >= -32768 && v <= 32767)
            return Variant(static_cast<int16_t>(v));
        return Variant::FromInt64(v);
    }
    case VarType::Long:
        if (storage != SQLITE_INTEGER)
            break;
        return Variant::FromInt64(sqlite3_column_int64(stmt, column));
    case VarType::Double:
        if (storage == SQLITE_TEXT)
            break;
        return Variant(sqlite3_column_double(stmt, column));
    default:
        break;
    }
    switch (storage) {
    case SQLITE_INTEGER:
        return Variant::FromInt64(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return Variant(sqlite3_column_double(stmt, column));
    default:
        return Variant(text());
    }
}

} // namespace

VarType VarTypeOfDeclared(std::string_view declaredType) {
    std::string t = Upper(declaredType);
    if (t.empty())
        return VarType::Empty;
    if (t.find("MONEY") != std::string::npos)
        return VarType::Currency;
    if (t.find("DATE") != std::string::npos || t.find("TIME") != std::string::npos)
        return VarType::Date;
    if (t.rfind("BIT", 0) == 0 || t.rfind("BOOL", 0) == 0)
        return VarType::Boolean;
    if (t.find("SMALLINT") != std::string::npos || t.find("TINYINT") != std::string::npos)
        return VarType::Integer;
    if (t.find("INT") != std::string::npos)
        return VarType::Long;
    if (t.find("CHAR") != std::string::npos || t.find("TEXT") != std::string::npos ||
        t.find("CLOB") != std::string::npos) {
        return VarType::String;
    }
    if (t.find("FLOA") != std::string::npos || t.find("REAL") != std::string::npos ||
        t.find("DOUB") != std::string::npos || t.find("DEC") != std::string::npos ||
        t.find("NUMERIC") != std::string::npos) {
        return VarType::Double;
    }
    return VarType::Empty;
}

namespace {

// SQLite counts every allocation under a process-wide lock unless told otherwise before its first use; the
// counts (sqlite3_memory_used, a soft heap limit) are never read here, and the lock costs a few per cent of
// every statement. Done while the program's statics are built, before any connection exists; should SQLite
// already be in use the call is refused and nothing changes.
[[maybe_unused]] const bool kNoMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

} // namespace

SqliteSession::SqliteSession(const std::string& connectString) {
    SetConnectString(connectString);
    std::string path = ConnectStringItem(connectString, "Data Source");
    if (path.empty()) {
        throw ComError(err::kDbConnection, "Quenda.SQLite", "The connection string names no \"Data Source\" file");
    }
    // The suite's database exists before the system runs: never create an empty one by accident.
    if (path != ":memory:" && !std::filesystem::exists(path)) {
        throw ComError(err::kDbConnection, "Quenda.SQLite",
                       "Cannot open the database \"" + path + "\": the file does not exist");
    }
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw ComError(err::kDbConnection, "Quenda.SQLite", "Cannot open the database \"" + path + "\": " + message);
    }
    const std::string timeout = ConnectStringItem(connectString, "Busy Timeout");
    int timeoutMs = 60000;
    if (!timeout.empty()) {
        // A misspelt number must not turn into 0 ms, which would fail every save that meets a lock.
        const auto [end, error] = std::from_chars(timeout.data(), timeout.data() + timeout.size(), timeoutMs);
        if (error != std::errc() || end != timeout.data() + timeout.size() || timeoutMs < 0) {
            sqlite3_close(db_);
            db_ = nullptr;
            throw ComError(err::kDbConnection, "Quenda.SQLite",
                           "The connection string's Busy Timeout is \"" + timeout +
                                   "\": it must be a whole number of milliseconds");
        }
    }
    sqlite3_busy_timeout(db_, timeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    // Committed means durable: with FULL the log is synced at every commit. NORMAL syncs only at
    // checkpoints, so a power loss or a crash of the operating system can lose the last commits (never
    // corrupt the file); a connect string asks for it with Synchronous=Normal.
    const std::string synchronous = ConnectStringItem(connectString, "Synchronous");
    const char* syncPragma = "PRAGMA synchronous=FULL";
    if (EqualsNoCase(synchronous, "Normal")) {
        syncPragma = "PRAGMA synchronous=NORMAL";
    } else if (!synchronous.empty() && !EqualsNoCase(synchronous, "Full")) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw ComError(err::kDbConnection, "Quenda.SQLite",
                       "The connection string's Synchronous is \"" + synchronous + "\": it must be Full or Normal");
    }
    // Pages kept in memory, in KiB. SQLite's own 2 MiB let a rebuild of a large ledger read and spill the
    // same pages over and over; memory is taken only as pages are used, so an ordinary save costs no more.
    const std::string cacheSize = ConnectStringItem(connectString, "Cache Size");
    int64_t cacheKiB = kDefaultCacheKiB;
    if (!cacheSize.empty()) {
        const auto [end, ec] = std::from_chars(cacheSize.data(), cacheSize.data() + cacheSize.size(), cacheKiB);
        if (ec != std::errc() || end != cacheSize.data() + cacheSize.size() || cacheKiB < 1 ||
            cacheKiB > kMaxCacheKiB) {
            sqlite3_close(db_);
            db_ = nullptr;
            throw ComError(err::kDbConnection, "Quenda.SQLite",
                           "The connection string's Cache Size is \"" + cacheSize +
                                   "\": it must be a number of KiB from 1 to " + std::to_string(kMaxCacheKiB));
        }
    }
    const std::string cachePragma = "PRAGMA cache_size=-" + std::to_string(cacheKiB);
    try {
        // Setting the journal mode can meet another connection opening or closing the log at that moment, a
        // lock SQLite does not wait for through the busy handler: wait for it as long as for any other lock.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int rc = SQLITE_BUSY;
        while ((rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr)) != SQLITE_OK &&
               (rc & 0xff) == SQLITE_BUSY && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (rc != SQLITE_OK)
            Exec("PRAGMA journal_mode=WAL"); // fails again, with the session's own error text
        Exec(syncPragma);
        Exec(cachePragma.c_str());
        tsql::RegisterFunctions(db_);
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
    schema_ = std::make_unique<tsql::SqliteSchemaInfo>(db_);
    cache_ = std::make_unique<tsql::TranslationCache>();
}

SqliteSession::~SqliteSession() {
    schema_.reset();
    ForgetPrepared();
    sqlite3_finalize(realOf_);
    sqlite3_finalize(begin_);
    sqlite3_finalize(commit_);
    sqlite3_finalize(dataVersion_);
    if (db_ != nullptr)
        sqlite3_close_v2(db_);
}

void SqliteSession::Fail(int code, const std::string& text) {
    int base = code & 0xFF;
    int32_t number = base == SQLITE_CONSTRAINT ? err::kDbIntegrity
                     : (base == SQLITE_BUSY || base == SQLITE_LOCKED || base == SQLITE_IOERR ||
                        base == SQLITE_CANTOPEN || base == SQLITE_FULL)
                             ? err::kDbConnection
                             : err::kDbError;
    std::string message = sqlite3_errmsg(db_);
    throw ComError(number, "Quenda.SQLite", message + " (SQLite error " + std::to_string(code) + ") in: " + text);
}

void SqliteSession::Exec(const char* sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error != nullptr ? error : "error";
        sqlite3_free(error);
        throw ComError(err::kDbError, "Quenda.SQLite", message + " in: " + sql);
    }
}

std::optional<int64_t> SqliteSession::LastInsertedKey(std::string_view table, std::string_view column) {
    std::string key = FoldAscii(table) + '\n' + FoldAscii(column);
    auto known = rowidColumns_.find(key);
    if (known == rowidColumns_.end()) {
        // Only a single-column INTEGER PRIMARY KEY of a table with row ids is the row id itself.
        static const char* const kQuery =
                "SELECT (SELECT count(*) FROM pragma_table_info(?1) WHERE pk>0)=1"
                " AND EXISTS(SELECT 1 FROM pragma_table_info(?1) WHERE pk=1 AND name=?2 COLLATE NOCASE"
                " AND upper(type)='INTEGER')"
                " AND NOT EXISTS(SELECT 1 FROM pragma_table_list WHERE name=?1 COLLATE NOCASE AND wr)";
        sqlite3_stmt* stmt = nullptr;
        bool isRowid = false;
        if (sqlite3_prepare_v2(db_, kQuery, -1, &stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, column.data(), static_cast<int>(column.size()), SQLITE_TRANSIENT);
            isRowid = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) != 0;
        }
        sqlite3_finalize(stmt);
        known = rowidColumns_.emplace(std::move(key), isRowid).first;
    }
    if (!known->second)
        return std::nullopt;
    return sqlite3_last_insert_rowid(db_);
}

// Every write transaction begins and commits: both statements are prepared once per session.
int SqliteSession::StepKept(sqlite3_stmt*& stmt, const char* sql) {
    if (stmt == nullptr) {
        int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void SqliteSession::BeginWrite() {
    int rc = StepKept(begin_, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        Fail(rc, "BEGIN IMMEDIATE");
}

void SqliteSession::CommitWrite() {
    int rc = StepKept(commit_, "COMMIT");
    if (rc != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        Fail(rc, "COMMIT");
    }
}

// SQLite counts the commits of other connections and processes, never this one's own: its own writes
// reach the kept reads through Written.
std::optional<int64_t> SqliteSession::OthersCommits() {
    if (dataVersion_ == nullptr &&
        sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &dataVersion_, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    std::optional<int64_t> version;
    if (sqlite3_step(dataVersion_) == SQLITE_ROW)
        version = sqlite3_column_int64(dataVersion_, 0);
    sqlite3_reset(dataVersion_);
    return version;
}

void SqliteSession::RollbackWrite() {
    if (sqlite3_get_autocommit(db_) == 0)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

int SqliteSession::Bind(sqlite3_stmt* stmt, int i, const Variant& v) {
    switch (v.Type()) {
    case VarType::Empty:
    case VarType::Null:
        return sqlite3_bind_null(stmt, i);
    case VarType::Boolean:
        return sqlite3_bind_int(stmt, i, v.AsBool() ? 1 : 0);
    case VarType::Integer:
        return sqlite3_bind_int(stmt, i, v.AsInteger());
    case VarType::Long:
        return sqlite3_bind_int(stmt, i, v.AsLong());
    case VarType::Double:
        return sqlite3_bind_double(stmt, i, v.AsDouble());
    case VarType::Currency: {
        // Whole amounts stay integers so that they compare exactly with integer columns and literals.
        Currency c = v.AsCurrency();
        return c.scaled % Currency::kScale == 0 ? sqlite3_bind_int64(stmt, i, c.scaled / Currency::kScale)
                                                : sqlite3_bind_double(stmt, i, c.ToDouble());
    }
    case VarType::Date: {
        std::string d = FormatDateCanonical(v.AsDate());
        return sqlite3_bind_text(stmt, i, d.c_str(), static_cast<int>(d.size()), SQLITE_TRANSIENT);
    }
    case VarType::String:
        return sqlite3_bind_text(stmt, i, v.AsString().c_str(), static_cast<int>(v.AsString().size()),
                                 SQLITE_TRANSIENT);
    case VarType::Object:
        throw ComError(err::kTypeMismatch, "Quenda.SQLite", "An object cannot be a parameter value");
    }
    return SQLITE_MISUSE;
}

int SqliteSession::BindLiteral(sqlite3_stmt* stmt, int i, std::string_view literal) {
    if (literal[0] == 'N' || literal[0] == 'n')
        literal.remove_prefix(1);
    if (literal[0] == '\'') {
        std::string value;
        value.reserve(literal.size());
        for (std::size_t k = 1; k + 1 < literal.size(); ++k) {
            value += literal[k];
            if (literal[k] == '\'')
                ++k; // a doubled quote
        }
        return sqlite3_bind_text(stmt, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    if (literal.find('.') == std::string_view::npos) {
        int64_t value = 0;
        std::from_chars(literal.data(), literal.data() + literal.size(), value);
        return sqlite3_bind_int64(stmt, i, value);
    }
    // The engine's own reading of the number, which the text of a decimal gets when written inline.
    if (realOf_ == nullptr) {
        int rc = sqlite3_prepare_v2(db_, "SELECT CAST(?1 AS REAL)", -1, &realOf_, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    sqlite3_bind_text(realOf_, 1, literal.data(), static_cast<int>(literal.size()), SQLITE_STATIC);
    int rc = sqlite3_step(realOf_);
    const double value = sqlite3_column_double(realOf_, 0);
    sqlite3_reset(realOf_);
    sqlite3_clear_bindings(realOf_);
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
    return sqlite3_bind_double(stmt, i, value);
}

void SqliteSession::Step(sqlite3_stmt* stmt, const std::string& text, StatementResult& result) {
    int rc = SQLITE_OK;
    int columns = sqlite3_column_count(stmt);
    if (columns > 0) {
        std::vector<FieldInfo> fields(static_cast<size_t>(columns));
        std::vector<VarType> declared(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            fields[static_cast<size_t>(c)].name = sqlite3_column_name(stmt, c);
            const char* decl = sqlite3_column_decltype(stmt, c);
            declared[static_cast<size_t>(c)] = decl != nullptr ? VarTypeOfDeclared(decl) : VarType::Empty;
            fields[static_cast<size_t>(c)].type = declared[static_cast<size_t>(c)];
        }
        std::vector<std::vector<Variant>> rows;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<Variant> row;
            row.reserve(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                row.push_back(ReadColumn(stmt, c, declared[static_cast<size_t>(c)]));
                auto& field = fields[static_cast<size_t>(c)];
                if (field.type == VarType::Empty && !row.back().IsNull())
                    field.type = row.back().Type();
            }
            rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            Fail(rc, text);
        for (auto& field : fields) {
            if (field.type == VarType::Empty)
                field.type = VarType::String;
        }
        if (!result.rows)
            result.rows = std::make_shared<Recordset>(std::move(fields), std::move(rows));
    } else {
        rc = sqlite3_step(stmt);
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE)
            Fail(rc, text);
        result.rowsAffected = sqlite3_changes64(db_);
    }
}

StatementResult SqliteSession::Run(const std::string& text, const std::vector<Variant>& params) {
    StatementResult result;
    const char* tail = text.c_str();
    const char* end = text.c_str() + text.size();
    size_t nextParam = 0;
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &stmt, &tail);
        if (rc != SQLITE_OK)
            Fail(rc, text);
        if (stmt == nullptr)
            break; // only blanks or comments were left

        struct Finalizer {
            sqlite3_stmt* s;

            ~Finalizer() { sqlite3_finalize(s); }
        } finalizer{stmt};

        int paramCount = sqlite3_bind_parameter_count(stmt);
        for (int i = 1; i <= paramCount; ++i) {
            if (nextParam >= params.size()) {
                throw ComError(err::kDbError, "Quenda.SQLite",
                               "No value given for one or more required parameters in: " + text);
            }
            rc = Bind(stmt, i, params[nextParam++]);
            if (rc != SQLITE_OK)
                Fail(rc, text);
        }
        Step(stmt, text, result);
        if (sqlite3_column_count(stmt) == 0 && ChangesSchema(sqlite3_sql(stmt)))
            ForgetSchema();
    }
    return result;
}

void SqliteSession::ForgetSchema() {
    // Translations and prepared statements kept on this session were made with the declarations before.
    schema_->Invalidate();
    cache_->Clear();
    rowidColumns_.clear();
    ForgetPrepared();
    ForgetReads();
}

std::size_t SqliteSession::PreparedCount() const {
    std::size_t count = 0;
    for (const auto& [shape, stmt] : prepared_)
        count += stmt != nullptr ? 1 : 0;
    return count;
}

void SqliteSession::ForgetPrepared() {
    for (auto& [shape, stmt] : prepared_)
        sqlite3_finalize(stmt);
    prepared_.clear();
}

namespace {

bool OnlyBlanks(const char* tail) {
    for (; tail != nullptr && *tail != '\0'; ++tail) {
        if (*tail != ';' && std::isspace(static_cast<unsigned char>(*tail)) == 0)
            return false;
    }
    return true;
}

bool SameColumns(sqlite3_stmt* a, sqlite3_stmt* b) {
    const int columns = sqlite3_column_count(a);
    if (columns != sqlite3_column_count(b) || sqlite3_stmt_readonly(a) != sqlite3_stmt_readonly(b))
        return false;
    for (int c = 0; c < columns; ++c) {
        const char* da = sqlite3_column_decltype(a, c);
        const char* db = sqlite3_column_decltype(b, c);
        if (std::strcmp(sqlite3_column_name(a, c), sqlite3_column_name(b, c)) != 0 ||
            (da == nullptr) != (db == nullptr) || (da != nullptr && std::strcmp(da, db) != 0)) {
            return false;
        }
    }
    return true;
}

bool SameResult(const StatementResult& a, const StatementResult& b) {
    if (a.rowsAffected != b.rowsAffected || (a.rows == nullptr) != (b.rows == nullptr))
        return false;
    if (a.rows == nullptr)
        return true;
    const auto& fa = a.rows->Fields();
    const auto& fb = b.rows->Fields();
    if (fa.size() != fb.size())
        return false;
    for (std::size_t c = 0; c < fa.size(); ++c) {
        if (fa[c].name != fb[c].name || fa[c].type != fb[c].type)
            return false;
    }
    return a.rows->Rows() == b.rows->Rows();
}

} // namespace

sqlite3_stmt* SqliteSession::Prepared(const tsql::Statement& statement) {
    // Keyed on the shape and on which of its parameters are literals: a caller's ? and a literal in the same
    // place name a result column differently.
    std::string& key = preparedKey_;
    key.assign(statement.shapeText);
    key += '\0';
    for (const std::string& literal : statement.shapeLiterals)
        key += literal.empty() ? 'P' : 'L';
    auto it = prepared_.find(key);
    if (it != prepared_.end())
        return it->second;
    if (prepared_.size() >= kMaxPrepared)
        ForgetPrepared();
    // A shape is kept only if the engine reads it as one statement with the parameters expected and the
    // same result columns as its text; else (a literal where the engine takes no parameter, a column named
    // after its expression) the shape runs as text every time.
    sqlite3_stmt* shape = nullptr;
    const char* tail = nullptr;
    std::size_t own = 0;
    for (const std::string& literal : statement.shapeLiterals)
        own += literal.empty() ? 1 : 0;
    bool ok = sqlite3_prepare_v2(db_, statement.shapeText.c_str(), static_cast<int>(statement.shapeText.size()), &shape,
                                 &tail) == SQLITE_OK &&
              shape != nullptr && OnlyBlanks(tail) &&
              sqlite3_bind_parameter_count(shape) == static_cast<int>(statement.shapeLiterals.size());
    if (ok) {
        sqlite3_stmt* text = nullptr;
        ok = sqlite3_prepare_v2(db_, statement.text.c_str(), static_cast<int>(statement.text.size()), &text, &tail) ==
                     SQLITE_OK &&
             text != nullptr && OnlyBlanks(tail) && sqlite3_bind_parameter_count(text) == static_cast<int>(own) &&
             SameColumns(shape, text);
        sqlite3_finalize(text);
    }
    if (!ok) {
        sqlite3_finalize(shape);
        shape = nullptr;
    }
    prepared_.emplace(key, shape);
    return shape;
}

StatementResult
SqliteSession::RunKept(const tsql::Statement& statement, sqlite3_stmt* stmt, const std::vector<Variant>& params) {
    struct Reset {
        sqlite3_stmt* s;

        // Reset at once: a statement left open would hold its read snapshot and block a later DROP.
        ~Reset() {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    } reset{stmt};

    std::size_t nextParam = 0;
    for (std::size_t i = 0; i < statement.shapeLiterals.size(); ++i) {
        const std::string& literal = statement.shapeLiterals[i];
        int rc = 0;
        if (literal.empty()) {
            if (nextParam >= params.size()) {
                throw ComError(err::kDbError, "Quenda.SQLite",
                               "No value given for one or more required parameters in: " + statement.text);
            }
            rc = Bind(stmt, static_cast<int>(i + 1), params[nextParam++]);
        } else {
            rc = BindLiteral(stmt, static_cast<int>(i + 1), literal);
        }
        if (rc != SQLITE_OK)
            Fail(rc, statement.text);
    }
    StatementResult result;
    Step(stmt, statement.text, result);
    return result;
}

StatementResult SqliteSession::Run(const tsql::Statement& statement, const std::vector<Variant>& params) {
    const auto mode = tsql::TranslationCache::CurrentMode();
    if (statement.shapeText.empty() || mode == tsql::TranslationCache::Mode::Off)
        return Run(statement.text, params);
    sqlite3_stmt* stmt = Prepared(statement);
    if (stmt == nullptr)
        return Run(statement.text, params);
    if (mode != tsql::TranslationCache::Mode::Verify)
        return RunKept(statement, stmt, params);

    // Both ways inside a savepoint, the first undone: the kept statement must give what its text gives.
    auto undo = [this](bool release) {
        sqlite3_exec(db_, "ROLLBACK TO quenda_verify", nullptr, nullptr, nullptr);
        if (release)
            sqlite3_exec(db_, "RELEASE quenda_verify", nullptr, nullptr, nullptr);
    };
    Exec("SAVEPOINT quenda_verify");
    StatementResult plain;
    StatementResult kept;
    try {
        plain = Run(statement.text, params);
        undo(false);
        kept = RunKept(statement, stmt, params);
    } catch (...) {
        undo(true);
        throw;
    }
    Exec("RELEASE quenda_verify");
    if (!SameResult(plain, kept)) {
        throw ComError(err::kDbError, "Quenda.SQLite",
                       "A kept prepared statement gave another result than its text: " + statement.text);
    }
    return kept;
}

namespace {

const EngineRegistration kSqliteEngine("SQLite", [](const std::string& connectString) -> SessionPtr {
    return std::make_shared<SqliteSession>(connectString);
});

} // namespace

} // namespace quenda::db

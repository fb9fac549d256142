#include "db/sqlite/SqliteSession.h"

#include "db/tsql/Lexical.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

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
    std::string timeout = ConnectStringItem(connectString, "Busy Timeout");
    sqlite3_busy_timeout(db_, timeout.empty() ? 60000 : std::atoi(timeout.c_str()));
    sqlite3_extended_result_codes(db_, 1);
    try {
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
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

void SqliteSession::BeginWrite() {
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Fail(rc, "BEGIN IMMEDIATE");
}

void SqliteSession::CommitWrite() {
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        Fail(rc, "COMMIT");
    }
}

void SqliteSession::RollbackWrite() {
    if (sqlite3_get_autocommit(db_) == 0)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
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
            const Variant& v = params[nextParam++];
            switch (v.Type()) {
            case VarType::Empty:
            case VarType::Null:
                rc = sqlite3_bind_null(stmt, i);
                break;
            case VarType::Boolean:
                rc = sqlite3_bind_int(stmt, i, v.AsBool() ? 1 : 0);
                break;
            case VarType::Integer:
                rc = sqlite3_bind_int(stmt, i, v.AsInteger());
                break;
            case VarType::Long:
                rc = sqlite3_bind_int(stmt, i, v.AsLong());
                break;
            case VarType::Double:
                rc = sqlite3_bind_double(stmt, i, v.AsDouble());
                break;
            case VarType::Currency: {
                // Whole amounts stay integers so that they compare exactly with integer columns and literals.
                Currency c = v.AsCurrency();
                rc = c.scaled % Currency::kScale == 0 ? sqlite3_bind_int64(stmt, i, c.scaled / Currency::kScale)
                                                      : sqlite3_bind_double(stmt, i, c.ToDouble());
                break;
            }
            case VarType::Date: {
                std::string d = FormatDateCanonical(v.AsDate());
                rc = sqlite3_bind_text(stmt, i, d.c_str(), static_cast<int>(d.size()), SQLITE_TRANSIENT);
                break;
            }
            case VarType::String:
                rc = sqlite3_bind_text(stmt, i, v.AsString().c_str(), static_cast<int>(v.AsString().size()),
                                       SQLITE_TRANSIENT);
                break;
            case VarType::Object:
                throw ComError(err::kTypeMismatch, "Quenda.SQLite", "An object cannot be a parameter value");
            }
            if (rc != SQLITE_OK)
                Fail(rc, text);
        }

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
            if (ChangesSchema(sqlite3_sql(stmt))) {
                // Translations kept on this session were made with the declared types before the change.
                schema_->Invalidate();
                cache_->Clear();
            }
        }
    }
    return result;
}

namespace {

const EngineRegistration kSqliteEngine("SQLite", [](const std::string& connectString) -> SessionPtr {
    return std::make_shared<SqliteSession>(connectString);
});

} // namespace

} // namespace quenda::db

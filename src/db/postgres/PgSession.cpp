/*
 * Runs sessions on a PostgreSQL server through libpq and turns its text results into the program's
 * recordsets and variants. The constructor connects with the connect string's items, fixes session
 * settings and installs support functions once per database. Run sends the test clock, binds every
 * parameter as text and, while a write transaction is open, wraps the statement in a savepoint. It
 * then maps columns to VarTypes and restores the names' spellings. PgSchemaInfo answers column
 * types in SQL Server terms, cached per table until a CREATE, DROP or ALTER clears it and the
 * translation cache.
 */
#include "db/postgres/PgSession.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "db/tsql/Postgres.h"

#include <libpq-fe.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <unordered_map>

namespace quenda::db {
namespace {

constexpr const char* kSource = "Quenda.PostgreSQL";

// Type oids of the server's built-in types.
constexpr Oid kBool = 16;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kDate = 1082;
constexpr Oid kTimestamp = 1114;
constexpr Oid kTimestampTz = 1184;
constexpr Oid kNumeric = 1700;

// numeric(19,4) is the schema's money; its type modifier is ((precision << 16) | scale) + 4.
constexpr int kMoneyModifier = ((19 << 16) | 4) + 4;

// Numeric counts as Currency only when the modifier is exactly 1245192 ((19 << 16 = 1245184) | 4,
// plus 4). So numeric(18,4) reads as Double, and so does a numeric with no modifier (-1). Oids not
// listed, such as text and varchar, read as String.
VarType TypeOf(Oid type, int modifier) {
    switch (type) {
    case kBool:
        return VarType::Boolean;
    case kInt2:
        return VarType::Integer;
    case kInt4:
    case kInt8:
    case kOid:
        return VarType::Long;
    case kFloat4:
    case kFloat8:
        return VarType::Double;
    case kNumeric:
        return modifier == kMoneyModifier ? VarType::Currency : VarType::Double;
    case kDate:
    case kTimestamp:
    case kTimestampTz:
        return VarType::Date;
    default:
        return VarType::String;
    }
}

// Parses libpq's text format. A boolean is true only for "t". A number that from_chars cannot
// parse stays 0, and Integer keeps only the low 16 bits. A Currency or Date text that does not
// parse is returned as a String rather than failing.
Variant ReadValue(const char* text, int length, VarType type) {
    const std::string_view s(text, static_cast<std::size_t>(length));
    switch (type) {
    case VarType::Boolean:
        return Variant(s == "t");
    case VarType::Integer:
    case VarType::Long: {
        int64_t v = 0;
        std::from_chars(s.data(), s.data() + s.size(), v);
        if (type == VarType::Integer)
            return Variant(static_cast<int16_t>(v));
        return Variant::FromInt64(v);
    }
    case VarType::Double:
        // libpq values end in a null character, so strtod stops at the value's end.
        return Variant(std::strtod(text, nullptr));
    case VarType::Currency:
        if (auto c = ParseCurrency(s))
            return Variant(*c);
        return Variant(std::string(s));
    case VarType::Date:
        if (auto d = ParseDate(s))
            return Variant(*d);
        return Variant(std::string(s));
    default:
        return Variant(std::string(s));
    }
}

// A parameter as text the server reads for the type the statement gives the place.
std::optional<std::string> ParamText(const Variant& v) {
    // A null result becomes a null pointer in Run, which libpq sends as SQL NULL.
    switch (v.Type()) {
    case VarType::Empty:
    case VarType::Null:
        return std::nullopt;
    case VarType::Boolean:
        return std::string(v.AsBool() ? "1" : "0");
    case VarType::Integer:
        return std::to_string(v.AsInteger());
    case VarType::Long:
        return std::to_string(v.AsLong());
    case VarType::Double: {
        char buffer[32];
        // to_chars writes the shortest text that reads back as the same double.
        auto r = std::to_chars(buffer, buffer + sizeof buffer, v.AsDouble());
        return std::string(buffer, r.ptr);
    }
    case VarType::Currency: {
        const Currency c = v.AsCurrency();
        // Whole amounts go as integers, which an integer column takes as SQL Server would.
        if (c.scaled % Currency::kScale == 0)
            return std::to_string(c.scaled / Currency::kScale);
        // Both parts are taken without sign and the minus is written once in front. Truncating
        // division makes the whole and fraction of a negative amount both negative, and an amount
        // between -1 and 0 has whole part 0, which would otherwise lose its minus. The fraction is
        // padded on the left to four digits.
        const int64_t whole = c.scaled / Currency::kScale;
        int64_t fraction = c.scaled % Currency::kScale;
        std::string sign = c.scaled < 0 ? "-" : "";
        fraction = fraction < 0 ? -fraction : fraction;
        std::string f = std::to_string(fraction);
        return sign + std::to_string(whole < 0 ? -whole : whole) + "." + std::string(4 - f.size(), '0') + f;
    }
    case VarType::Date:
        return FormatDateCanonical(v.AsDate());
    case VarType::String:
        return v.AsString();
    case VarType::Object:
        throw ComError(err::kTypeMismatch, kSource, "An object cannot be a parameter value");
    }
    // A type not listed in the switch is sent as NULL.
    return std::nullopt;
}

// The server folds the names of unquoted columns and aliases to lower case; SQL Server gives them as
// the statement spells them. The first spelling of each name in the text, outside quoted texts.
std::unordered_map<std::string, std::string> Spellings(std::string_view text) {
    // Example: for "SELECT CustName AS Total FROM t", the map holds "custname" → "CustName" and
    // "total" → "Total". Keywords and table names are kept too, but they only matter if a column
    // comes back under that name.
    std::unordered_map<std::string, std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'') {
            // A doubled quote inside a literal is skipped as a pair ('it''s' is one literal). A
            // lone quote ends it, and the ++i below steps past that closing quote.
            for (++i; i < text.size(); ++i) {
                if (text[i] == '\'' && !(i + 1 < text.size() && text[i + 1] == '\'')) {
                    break;
                }
                if (text[i] == '\'') {
                    ++i;
                }
            }
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const std::size_t b = i;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) {
                ++i;
            }
            const std::string_view word = text.substr(b, i - b);
            // emplace leaves an existing key alone, so the first spelling in the text wins.
            out.emplace(FoldAscii(word), std::string(word));
        } else {
            ++i;
        }
    }
    return out;
}

// Owns one PGresult, so it is cleared on every return and on every throw through the enclosing
// scope.
struct Result {
    PGresult* r;

    ~Result() { PQclear(r); }
};

std::string Fold(std::string_view s) {
    return FoldAscii(s);
}

} // namespace

// Queries information_schema once per table, by the folded name, since the server stores unquoted
// names in lower case. It maps each column to a SQL Server declared type: numeric(19,4) becomes
// MONEY, any other numeric DECIMAL(p,s), every timestamp kind and date DATETIME. A failed query or
// a table with no columns returns an empty string and caches nothing, so a later call asks again.
// An unknown column also gives an empty string.
std::string PgSchemaInfo::ColumnType(std::string_view table, std::string_view column) const {
    const std::string key = Fold(table);
    auto found = cache_.find(key);
    if (found == cache_.end()) {
        std::map<std::string, std::string> columns;
        const char* values[1] = {key.c_str()};
        Result r{PQexecParams(conn_,
                              "SELECT column_name, data_type, character_maximum_length, numeric_precision,"
                              " numeric_scale FROM information_schema.columns WHERE table_name = $1"
                              " AND table_schema = ANY (current_schemas(true))",
                              1, nullptr, values, nullptr, nullptr, 0)};
        if (PQresultStatus(r.r) != PGRES_TUPLES_OK)
            return {};
        for (int i = 0; i < PQntuples(r.r); ++i) {
            const std::string type = PQgetvalue(r.r, i, 1);
            std::string declared;
            if (type == "integer" || type == "bigint") {
                declared = "INTEGER";
            } else if (type == "smallint") {
                declared = "SMALLINT";
            } else if (type == "double precision" || type == "real") {
                declared = "FLOAT";
            } else if (type == "numeric") {
                const std::string p = PQgetvalue(r.r, i, 3);
                const std::string s = PQgetvalue(r.r, i, 4);
                declared = p == "19" && s == "4" ? "MONEY" : "DECIMAL(" + p + "," + s + ")";
            } else if (type.rfind("timestamp", 0) == 0 || type == "date") {
                declared = "DATETIME";
            } else if (type == "character varying") {
                declared = "VARCHAR(" + std::string(PQgetvalue(r.r, i, 2)) + ")";
            } else {
                declared = "TEXT";
            }
            columns.emplace(Fold(PQgetvalue(r.r, i, 0)), declared);
        }
        if (columns.empty())
            return {};
        found = cache_.emplace(key, std::move(columns)).first;
    }
    auto c = found->second.find(Fold(column));
    return c == found->second.end() ? std::string() : c->second;
}

void PgSchemaInfo::Invalidate() {
    cache_.clear();
}

// The password is kept so that Clean can mask it in error messages. Only the items the connect
// string gives are passed to libpq. application_name is always added.
PgSession::PgSession(const std::string& connectString) {
    SetConnectString(connectString);
    password_ = ConnectStringItem(connectString, "Password");
    // Keys the connect string leaves out take libpq's defaults (environment, service file, local socket).
    const std::pair<const char*, const char*> kKeys[] = {
            {"host", "Host"}, {"port", "Port"}, {"dbname", "Database"}, {"user", "User ID"}, {"password", "Password"}};
    std::vector<std::string> values;
    std::vector<const char*> keywords;
    for (const auto& [keyword, item] : kKeys) {
        std::string value = ConnectStringItem(connectString, item);
        if (!value.empty()) {
            keywords.push_back(keyword);
            values.push_back(std::move(value));
        }
    }
    keywords.push_back("application_name");
    values.emplace_back("quenda");
    // Pointers are taken only once values is complete, since growing values could move the
    // strings' buffers.
    std::vector<const char*> valuePointers;
    valuePointers.reserve(values.size() + 1);
    for (const auto& v : values)
        valuePointers.push_back(v.c_str());
    // libpq reads both arrays up to a null entry. Passing 0 as expand_dbname keeps a database name
    // from being read as a connection string.
    keywords.push_back(nullptr);
    valuePointers.push_back(nullptr);
    conn_ = PQconnectdbParams(keywords.data(), valuePointers.data(), 0);
    // A null connection means libpq could not allocate one. Trailing newlines are trimmed, and the
    // password is masked before the message is thrown.
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
        std::string message = conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory";
        PQfinish(conn_);
        conn_ = nullptr;
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        throw ComError(err::kDbConnection, kSource, "Cannot connect to the database server: " + Clean(message));
    }
    // Notices (a DROP ... IF EXISTS that found nothing) are not errors; they stay off the process's streams.
    PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
    // A throwing constructor runs no destructor, so the connection is closed here before the error
    // is rethrown.
    try {
        Command("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED");
        Command("SET client_encoding = 'UTF8'");
        Command("SET DateStyle = 'ISO, YMD'");
        // Quoted texts keep their backslashes, as on SQL Server.
        Command("SET standard_conforming_strings = on");
        InstallSupport();
    } catch (...) {
        PQfinish(conn_);
        conn_ = nullptr;
        throw;
    }
    // Both are created only once the connection is fully set up.
    schema_ = std::make_unique<PgSchemaInfo>(conn_);
    cache_ = std::make_unique<tsql::TranslationCache>();
}

PgSession::~PgSession() {
    // The schema object was given conn_ and queries through it, so it goes before the connection
    // is finished.
    schema_.reset();
    if (conn_ != nullptr)
        PQfinish(conn_);
}

// Replaces each occurrence of the connect string's password with **** in a server message. Without
// a password the message is returned unchanged.
std::string PgSession::Clean(std::string message) const {
    if (password_.empty())
        return message;
    for (std::size_t at = message.find(password_); at != std::string::npos; at = message.find(password_, at))
        message.replace(at, password_.size(), "****");
    return message;
}

// Always throws. SQLSTATE class 23 (for example 23505, a unique violation) becomes kDbIntegrity,
// class 08 becomes kDbConnection, and anything else becomes kDbError. A connection-class error, or
// a connection that is no longer OK, marks the session unhealthy so the pool does not take it
// back.
void PgSession::Fail(const std::string& message, const std::string& sqlState, const std::string& text) {
    const int32_t number = sqlState.rfind("23", 0) == 0   ? err::kDbIntegrity
                           : sqlState.rfind("08", 0) == 0 ? err::kDbConnection
                                                          : err::kDbError;
    if (number == err::kDbConnection || PQstatus(conn_) != CONNECTION_OK)
        MarkUnhealthy();
    std::string m = message;
    while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
        m.pop_back();
    throw ComError(number, kSource, Clean(m + " (SQLSTATE " + sqlState + ") in: " + text));
}

// Runs text without parameters and also accepts a result with rows, so SELECT-based commands such
// as pg_advisory_xact_lock pass.
void PgSession::Command(const char* sql) {
    Result r{PQexec(conn_, sql)};
    const ExecStatusType status = PQresultStatus(r.r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(r.r, PG_DIAG_SQLSTATE);
        Fail(PQerrorMessage(conn_), state != nullptr ? state : "", sql);
    }
}

void PgSession::ExecScript(const std::string& sql) {
    Command(sql.c_str());
}

// Does nothing when the marker function quenda_support_v3 exists. Otherwise the script runs inside
// a transaction holding an advisory transaction lock, which the server releases at COMMIT or
// ROLLBACK, so sessions installing at the same moment run one at a time.
void PgSession::InstallSupport() {
    {
        Result r{PQexec(conn_, "SELECT 1 FROM pg_proc WHERE proname = 'quenda_support_v3'")};
        if (PQresultStatus(r.r) == PGRES_TUPLES_OK && PQntuples(r.r) > 0)
            return;
    }
    // Sessions opening at once on a fresh database install the functions one after another.
    Command("BEGIN");
    try {
        Command("SELECT pg_advisory_xact_lock(7321001)");
        Command(PgSupportScript().c_str());
        Command("COMMIT");
    } catch (...) {
        PQexec(conn_, "ROLLBACK");
        throw;
    }
}

StatementResult PgSession::Run(const std::string& text, const std::vector<Variant>& params) {
    // The process's test clock, when one is set, is what getdate() reads on the server too.
    const std::string now = tsql::FixedNowText();
    // The clock text is sent only when it differs from what this session last sent. set_config
    // with false sets it for the session, so it survives commits.
    if (now != sentNow_) {
        const char* values[1] = {now.c_str()};
        Result r{PQexecParams(conn_, "SELECT set_config('quenda.fixed_now', $1, false)", 1, nullptr, values, nullptr,
                              nullptr, 0)};
        sentNow_ = now;
    }
    std::vector<std::optional<std::string>> texts;
    texts.reserve(params.size());
    for (const auto& p : params)
        texts.push_back(ParamText(p));
    std::vector<const char*> values;
    values.reserve(texts.size());
    for (const auto& t : texts)
        values.push_back(t ? t->c_str() : nullptr);
    // On PostgreSQL a failed statement aborts the whole transaction. Rolling back to this
    // savepoint keeps the host transaction usable after an error, as on SQL Server.
    if (inTransaction_)
        Command("SAVEPOINT quenda_statement");
    Result r{PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                          nullptr, 0)};
    const ExecStatusType status = PQresultStatus(r.r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(r.r, PG_DIAG_SQLSTATE);
        const std::string message = PQresultErrorMessage(r.r);
        // The rollback is tried only while the connection is up, and Fail throws, so the RELEASE
        // below runs only after success.
        if (inTransaction_ && PQstatus(conn_) == CONNECTION_OK)
            PQclear(PQexec(conn_, "ROLLBACK TO SAVEPOINT quenda_statement"));
        Fail(message, state != nullptr ? state : "", text);
    }
    if (inTransaction_)
        Command("RELEASE SAVEPOINT quenda_statement");
    StatementResult result;
    // The server folds unquoted names to lower case, so each column takes its spelling from the
    // statement when the text has one. For example, custname becomes CustName. A name not found in
    // the text, such as ?column?, stays as the server gave it.
    if (status == PGRES_TUPLES_OK) {
        const int columns = PQnfields(r.r);
        std::vector<FieldInfo> fields(static_cast<std::size_t>(columns));
        const auto spellings = Spellings(text);
        for (int c = 0; c < columns; ++c) {
            auto& f = fields[static_cast<std::size_t>(c)];
            f.name = PQfname(r.r, c);
            if (auto known = spellings.find(f.name); known != spellings.end()) {
                f.name = known->second;
            }
            f.type = TypeOf(PQftype(r.r, c), PQfmod(r.r, c));
        }
        std::vector<std::vector<Variant>> rows;
        const int count = PQntuples(r.r);
        rows.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            std::vector<Variant> row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(r.r, i, c)) {
                    row.push_back(Variant::Null());
                } else {
                    row.push_back(ReadValue(PQgetvalue(r.r, i, c), PQgetlength(r.r, i, c),
                                            fields[static_cast<std::size_t>(c)].type));
                }
            }
            rows.push_back(std::move(row));
        }
        result.rows = std::make_shared<Recordset>(std::move(fields), std::move(rows));
    } else {
        // A command without a count gives an empty string, which is read as 0. A result with rows
        // leaves rowsAffected at -1.
        const char* tuples = PQcmdTuples(r.r);
        result.rowsAffected = tuples != nullptr && *tuples != '\0' ? std::atoll(tuples) : 0;
        // A statement whose first letters are CREATE, DROP or ALTER, in any case, clears the
        // cached column types and the translations that were made with them.
        const std::string_view head = std::string_view(text).substr(0, 6);
        if (EqualsNoCase(head, "CREATE") || EqualsNoCase(head.substr(0, 4), "DROP") ||
            EqualsNoCase(head.substr(0, 5), "ALTER")) {
            schema_->Invalidate();
            cache_->Clear();
        }
    }
    return result;
}

// The flag is set only after BEGIN succeeds, so a failed BEGIN does not make Run use savepoints.
void PgSession::BeginWrite() {
    Command("BEGIN ISOLATION LEVEL READ COMMITTED");
    inTransaction_ = true;
}

// The flag is cleared before COMMIT, so a failing COMMIT still leaves later statements without
// savepoints.
void PgSession::CommitWrite() {
    inTransaction_ = false;
    Command("COMMIT");
}

// ROLLBACK is sent only when libpq reports that a transaction is open or failed. An idle
// connection has nothing to undo.
void PgSession::RollbackWrite() {
    inTransaction_ = false;
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
        Command("ROLLBACK");
}

namespace {
// Registered by a static object before main, so OpenSession finds this engine by the provider name
// "PostgreSQL".
const EngineRegistration kPostgresEngine("PostgreSQL", [](const std::string& connectString) -> SessionPtr {
    return std::make_shared<PgSession>(connectString);
});
} // namespace

} // namespace quenda::db

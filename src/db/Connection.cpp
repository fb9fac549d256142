/*
 * Runs the system's SQL text and its stored procedures on a session. The session comes from the
 * thread's current broker when there is one and from the process-wide pool otherwise. Execute
 * turns the text into statements: a translating session rewrites it, and any other session takes
 * it whole as one statement. Plain statements then run on the session, with the caller's values
 * cut into one slice per statement. A call statement runs a C++ procedure found in the name-keyed
 * table, on a handle that shares this session. Each failure is recorded in errors_ before it is
 * thrown on.
 */
#include "db/Connection.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "db/StatementLog.h"

#include <map>
#include <mutex>

namespace quenda::db {
namespace {

// Only one leading "dbo." is dropped, and only after folding: "dbo.dbo.p_x" keeps one prefix.
std::string FoldName(std::string_view name) {
    std::string folded = FoldAscii(name);
    if (folded.rfind("dbo.", 0) == 0)
        folded.erase(0, 4);
    return folded;
}

// Register and Find may be called from any thread, so the mutex guards every access to the map.
struct ProcedureTable {
    std::mutex mutex;
    std::map<std::string, Procedure> byName;
};

// A function-local static is built on first use, so registrations made by static objects in other
// files find it ready whatever their order of initialisation.
ProcedureTable& Table() {
    static ProcedureTable table;
    return table;
}

// Turns a literal argument of a translated call into a value. A variable argument has no value
// here and comes through as Null.
Variant ArgValue(const tsql::ProcArg& arg) {
    switch (arg.kind) {
    case tsql::ProcArg::Kind::Null:
        return Variant::Null();
    case tsql::ProcArg::Kind::Text:
        return Variant(arg.text);
    case tsql::ProcArg::Kind::Variable:
        return Variant::Null();
    case tsql::ProcArg::Kind::Number: {
        // Text with no '.', 'e' or 'E' is tried as a 64-bit integer: "42" gives an int64.
        // std::stoll throws on "99999999999999999999", so that text falls through to a double like
        // "1.5" does.
        if (arg.text.find_first_of(".eE") == std::string::npos) {
            try {
                return Variant::FromInt64(std::stoll(arg.text));
            } catch (const std::exception&) {
            }
        }
        return Variant(CDbl(Variant(arg.text)));
    }
    }
    // Reached only when kind holds a value outside the enumeration.
    return Variant::Null();
}

} // namespace

// A later registration under the same folded name replaces the earlier one.
void Procedures::Register(std::string name, Procedure procedure) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    table.byName[FoldName(name)] = std::move(procedure);
}

// std::map keeps node addresses stable when other names are inserted, so the pointer can be used
// after the lock is released.
const Procedure* Procedures::Find(std::string_view name) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.byName.find(FoldName(name));
    return it == table.byName.end() ? nullptr : &it->second;
}

// A destructor must not throw, so any failure to close is dropped here.
Connection::~Connection() {
    try {
        Close();
    } catch (...) {
    }
}

// Closes any earlier session first, so reopening hands a pooled session back. A broker's session
// belongs to the host transaction and is marked not pooled, so Close never gives it to the pool.
void Connection::Open(const std::string& connectString) {
    Close();
    errors_.clear();
    try {
        if (SessionBroker* broker = CurrentBroker()) {
            session_ = broker->Acquire(connectString);
            pooled_ = false;
        } else {
            session_ = SessionPool::Instance().Take(connectString);
            pooled_ = true;
        }
    } catch (const ComError& e) {
        // The failure is recorded with SQLSTATE "08001" and thrown on. connectString_ changes only
        // when a session was obtained.
        errors_.push_back(ErrorItem{e.Number(), e.Source(), e.Description(), 0, "08001", false});
        throw;
    }
    connectString_ = connectString;
}

// The new handle never returns the session to the pool, because its owner still uses it.
// keepErrors_ makes every Execute on the handle append to the error list instead of clearing it,
// so RunCall can collect what all the procedure's statements left.
std::shared_ptr<Connection> Connection::Sharing(const Connection& other) {
    other.CheckOpen();
    auto connection = std::make_shared<Connection>();
    connection->session_ = other.session_;
    connection->pooled_ = false;
    connection->keepErrors_ = true;
    connection->connectString_ = other.connectString_;
    return connection;
}

// Only a pooled session goes back to the pool, and Give may still drop it if it is unhealthy or
// enlisted.
void Connection::Close() {
    if (!session_)
        return;
    SessionPtr session = std::move(session_);
    session_.reset();
    if (pooled_)
        SessionPool::Instance().Give(std::move(session));
    pooled_ = false;
}

void Connection::CheckOpen() const {
    if (!session_) {
        throw ComError(err::kDbConnection, "Quenda.Connection", "Operation is not allowed when the object is closed.");
    }
}

// Returns 0 when closed; session ids are counted from 1.
uint64_t Connection::SessionId() const {
    return session_ ? session_->Id() : 0;
}

std::optional<int64_t> Connection::LastInsertedKey(std::string_view table, std::string_view column) const {
    CheckOpen();
    return session_->LastInsertedKey(table, column);
}

// The column is absent when the catalogue gives an empty type.
std::optional<bool> Connection::HasColumn(std::string_view table, std::string_view column) const {
    CheckOpen();
    const tsql::SchemaInfo* schema = session_->Translates() ? session_->Schema() : nullptr;
    if (schema == nullptr)
        return std::nullopt;
    return !schema->ColumnType(table, column).empty();
}

ReadMemo* Connection::Memo() const {
    return session_ ? session_->Memo() : nullptr;
}

std::string Connection::DbmsName() const {
    CheckOpen();
    return std::string(session_->Engine());
}

void Connection::AddMessage(std::string text) {
    errors_.push_back(ErrorItem{0, "Quenda.Connection", std::move(text), 0, "01000", true});
}

void Connection::Raise(int32_t number, std::string source, std::string description) {
    errors_.push_back(ErrorItem{number, source, description, 0, "42000", false});
    throw ComError(number, std::move(source), std::move(description));
}

RecordsetPtr Connection::Execute(std::string_view sql, int64_t* rowsAffected) {
    static const std::vector<Variant> kNone;
    return Execute(sql, kNone, rowsAffected);
}

// A procedure's handle keeps its list across statements; every other handle starts each execution
// with an empty list.
RecordsetPtr Connection::Execute(std::string_view sql, const std::vector<Variant>& params, int64_t* rowsAffected) {
    if (!keepErrors_)
        errors_.clear();
    CheckOpen();
    // The engine reads statement text up to a NUL character: a value holding one would be cut short (or
    // make the statement fail with a syntax error). Values are bound as parameters whole; in the text a
    // NUL is refused before anything of the batch runs.
    if (sql.find('\0') != std::string_view::npos) {
        Raise(err::kInvalidArg, "Quenda.Connection",
              "A text in the statement holds a NUL character (code 0), which a statement cannot carry: the "
              "statement was not run");
    }
    // Translation may give several statements for one batch, or a call statement where the text
    // executes a procedure.
    tsql::SharedStatements statements;
    if (session_->Translates()) {
        try {
            statements = tsql::RewriteShared(sql, session_->Target(), session_->Schema(), session_->Cache());
        } catch (const tsql::TranslationError& e) {
            Raise(err::kDbError, "Quenda.Connection",
                  "The statement cannot run on " + std::string(session_->Engine()) + ": " + e.what());
        }
    } else {
        // Untranslated text is one statement that takes every value given.
        tsql::Statement s;
        s.text = std::string(sql);
        s.paramCount = static_cast<int>(params.size());
        statements = std::make_shared<const std::vector<tsql::Statement>>(1, std::move(s));
    }

    RecordsetPtr result;
    // Stays -1 when no statement without rows reports a count.
    int64_t affected = -1;
    size_t nextParam = 0;
    try {
        for (const tsql::Statement& statement : *statements) {
            // A call's arguments are literals in the text and never take values from params.
            if (statement.kind == tsql::Statement::Kind::Call) {
                std::vector<ProcParam> callParams;
                for (const auto& arg : statement.args) {
                    ProcParam p;
                    p.name = arg.name;
                    p.value = ArgValue(arg);
                    p.direction = arg.output ? ProcParam::Direction::InputOutput : ProcParam::Direction::Input;
                    callParams.push_back(std::move(p));
                }
                RecordsetPtr rows = RunCall(statement.procName, callParams);
                // A call's rows become the result only if nothing earlier gave one and the
                // recordset is open with fields.
                if (!result && rows && rows->IsOpen() && rows->FieldCount() > 0)
                    result = rows;
                continue;
            }
            // Values are handed out in order. With 3 values and statements needing 2 and 1, the
            // first gets values 0–1 and the second gets value 2. The count is checked before
            // anything of the statement runs.
            auto count = static_cast<size_t>(statement.paramCount);
            if (nextParam + count > params.size()) {
                Raise(err::kDbError, "Quenda.Connection", "No value given for one or more required parameters.");
            }
            // A batch of one statement (nearly every call) takes the caller's values as they are.
            std::vector<Variant> part;
            if (nextParam != 0 || count != params.size()) {
                part.assign(params.begin() + static_cast<std::ptrdiff_t>(nextParam),
                            params.begin() + static_cast<std::ptrdiff_t>(nextParam + count));
            }
            const std::vector<Variant>& slice = nextParam == 0 && count == params.size() ? params : part;
            nextParam += count;
            // A statement without rows may write, so the session starts its write and learns the
            // text before it runs.
            if (!statement.returnsRows) {
                session_->BeforeWrite();
                session_->Written(statement.text);
            }
            StatementResult r = session_->Run(statement, slice);
            StatementLog::Instance().Record(session_->Id(), sql, statement.text, r.rowsAffected, slice);
            if (!statement.shapeText.empty())
                StatementLog::Instance().RecordShape(statement.shapeText, statement.shapeLiterals);
            if (r.rows && !result)
                result = r.rows;
            // The count of the last statement without rows that reported one wins.
            if (!r.rows && r.rowsAffected >= 0)
                affected = r.rowsAffected;
        }
    } catch (const ComError& e) {
        // Records any failure of the batch, including one raised above, and throws it on.
        errors_.push_back(ErrorItem{e.Number(), e.Source(), e.Description(), 0, "42000", false});
        throw;
    }
    if (rowsAffected != nullptr)
        *rowsAffected = affected;
    return result ? result : Recordset::Closed();
}

// Returns a fresh Recordset built from copies of the kept fields and rows, so a caller's filter or
// cursor never touches the kept copy.
RecordsetPtr Connection::ExecuteKept(std::string_view table, const std::string& sql) {
    ReadMemo* memo = Memo();
    if (memo == nullptr)
        return Execute(sql);
    std::string key = "\x1frows\x1f" + sql;
    if (const ReadMemo::Result* kept = memo->FindResult(key)) {
        if (!keepErrors_)
            errors_.clear();
        return std::make_shared<Recordset>(kept->fields, kept->rows);
    }
    RecordsetPtr rs = Execute(sql);
    // A closed result, or one of 17 rows or more, is returned without being kept.
    constexpr int kMaxKeptRows = 16;
    if (!rs->IsOpen() || rs->RecordCount() > kMaxKeptRows)
        return rs;
    // A result just read has no filter: its rows are all it shows.
    ReadMemo::Result result{rs->Fields(), rs->Rows()};
    memo->KeepResult(std::move(key), table, std::move(result));
    return rs;
}

// Unknown names raise before anything is written. Reads are forgotten first because the procedure
// may change any table.
RecordsetPtr Connection::RunCall(const std::string& name, std::vector<ProcParam>& params) {
    const Procedure* procedure = Procedures::Find(name);
    if (procedure == nullptr) {
        Raise(err::kDbError, "Quenda.Connection", "Could not find stored procedure '" + name + "'.");
    }
    session_->BeforeWrite();
    // A procedure may write any table.
    session_->ForgetReads();
    auto shared = Sharing(*this);
    RecordsetPtr rows = (*procedure)(*shared, params);
    // Messages are copied only after the procedure returns; when it throws, its handle's messages
    // are not carried over.
    StatementLog::Instance().Record(session_->Id(), "exec " + name, "exec " + name, -1, {}, true);
    // Messages the procedure left on its handle belong to this execution.
    for (auto& item : shared->errors_)
        errors_.push_back(item);
    return rows;
}

RecordsetPtr Connection::CallProcedure(std::string_view name, std::vector<ProcParam>& params) {
    errors_.clear();
    CheckOpen();
    try {
        return RunCall(std::string(name), params);
    } catch (const ComError& e) {
        // Raise has already recorded an error with the same description, so it is not recorded
        // twice.
        if (errors_.empty() || errors_.back().description != e.Description()) {
            errors_.push_back(ErrorItem{e.Number(), e.Source(), e.Description(), 0, "42000", false});
        }
        throw;
    }
}

} // namespace quenda::db

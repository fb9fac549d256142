#pragma once
// One physical database session. Logical connections (Connection) are handles on a session; within a
// host transaction every handle of the same connect string shares one session, so the transaction's
// objects see each other's writes, never lock each other out, and commit or roll back together.
#include "core/Variant.h"
#include "db/Recordset.h"
#include "db/tsql/Rewrite.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::db {

struct StatementResult {
    RecordsetPtr rows; // set when the statement produced a result set
    int64_t rowsAffected = -1;
};

// Reference rows (parameters, the calendar, rights) read in host transactions, so that a call reading the
// same row again does not go to the database. An entry is forgotten as soon as the session writes the table
// it came from, so a transaction always sees its own changes, and all are forgotten on a rollback. Where the
// engine can tell that no other connection has committed since, they outlive the transaction; otherwise
// they last for one.
class ReadMemo {
public:
    // A read's whole result: its columns and its rows.
    struct Result {
        std::vector<FieldInfo> fields;
        std::vector<std::vector<Variant>> rows;
    };

    // The values kept under `key`, or null.
    const std::vector<Variant>* Find(std::string_view key) const;
    void Keep(std::string key, std::string_view table, std::vector<Variant> values);
    // The result kept under `key`, or null.
    const Result* FindResult(std::string_view key) const;
    void KeepResult(std::string key, std::string_view table, Result result);
    // Forgets what came from a table the statement names (any statement that may write).
    void Written(std::string_view statement);
    void Clear();

    bool Empty() const { return entries_.empty(); }

    std::size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        std::string table; // folded
        std::vector<Variant> values;
        std::shared_ptr<const Result> result;
    };

    Entry& Put(std::string key, std::string_view table);

    std::map<std::string, Entry, std::less<>> entries_;
    // The distinct tables of the entries, folded, and a bit per length of theirs below 64 (bit 0: a longer
    // one), so that most words of a statement are passed over by their length alone.
    std::vector<std::string> tables_;
    uint64_t lengths_ = 0;
};

class Session {
public:
    Session();
    virtual ~Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    uint64_t Id() const { return id_; }

    const std::string& ConnectString() const { return connectString_; }

    virtual std::string_view Engine() const = 0; // "SQLite", "PostgreSQL", "ODBC"
    // Whether the system's SQL Server text must be translated for this engine, and for which target.
    virtual bool Translates() const = 0;

    virtual tsql::Target Target() const { return tsql::Target::SQLite; }

    virtual const tsql::SchemaInfo* Schema() const { return nullptr; }

    // Translations kept for this session's statements (none when the session does not translate).
    virtual tsql::TranslationCache* Cache() const { return nullptr; }

    // The key the session's last insert generated in `column` of `table`, where the engine can tell it
    // (a column that is the engine's own row number); none otherwise.
    virtual std::optional<int64_t> LastInsertedKey(std::string_view table, std::string_view column) {
        (void)table;
        (void)column;
        return std::nullopt;
    }

    // Runs one statement of the engine's own dialect with positional parameters. Errors raise ComError.
    virtual StatementResult Run(const std::string& text, const std::vector<Variant>& params) = 0;

    // Runs one translated statement. An engine that keeps prepared statements may run it from its shape
    // (the literals bound as parameters) with the same result as its text.
    virtual StatementResult Run(const tsql::Statement& statement, const std::vector<Variant>& params) {
        return Run(statement.text, params);
    }

    // Transaction control by the host. A session enlisted in a host transaction starts its write
    // transaction lazily, at the first statement that writes: reads before it see committed data (the
    // READ COMMITTED the system asks for) and a reader never takes the write lock.
    void Enlist() {
        enlisted_ = true;
        memoChecked_ = false;
    }

    bool Enlisted() const { return enlisted_; }

    void BeforeWrite();
    void Commit();
    void Rollback();

    // False once a failure left the session unusable; such a session is not returned to the pool.
    bool Healthy() const { return healthy_; }

    // Reads kept for the host transactions this session is enlisted in; null outside one. The first call in
    // a transaction forgets them if another connection has committed since they were read.
    ReadMemo* Memo();

    // Every statement that may write passes here, enlisted or not, so that no kept read outlives a change.
    void Written(std::string_view statement) { memo_.Written(statement); }

    void ForgetReads() { memo_.Clear(); }

protected:
    virtual void BeginWrite() = 0;
    virtual void CommitWrite() = 0;
    virtual void RollbackWrite() = 0;

    void SetConnectString(std::string text) { connectString_ = std::move(text); }

    // A number that changes whenever another connection commits to the database, and only then; none when
    // the engine cannot tell, and then kept reads last for one transaction.
    virtual std::optional<int64_t> OthersCommits() { return std::nullopt; }

    void MarkUnhealthy() { healthy_ = false; }

private:
    uint64_t id_;
    std::string connectString_;
    bool enlisted_ = false;
    bool writing_ = false;
    bool healthy_ = true;
    // Bills of many dates each leave a calendar answer: past this many, the kept reads start afresh.
    static constexpr std::size_t kMaxKeptReads = 4096;
    bool memoChecked_ = false; // in the current host transaction
    std::optional<int64_t> memoVersion_;
    ReadMemo memo_;
};

using SessionPtr = std::shared_ptr<Session>;

// Opens a new physical session for a connect string ("Provider=SQLite;Data Source=FILE", ...), through
// the engine registered for its provider.
SessionPtr OpenSession(const std::string& connectString);

// Database engines register themselves by provider name (compared without regard to case), so that this
// layer names none of them and a new engine needs no edit here. Registration happens from static objects
// before main; a second registration of the same provider replaces the first.
using SessionFactory = SessionPtr (*)(const std::string& connectString);

void RegisterEngine(std::string_view provider, SessionFactory factory);

struct EngineRegistration {
    EngineRegistration(std::string_view provider, SessionFactory factory) { RegisterEngine(provider, factory); }
};

// Where a logical connection gets its session: the host's transaction on this thread, when there is
// one; otherwise the process-wide pool.
class SessionBroker {
public:
    virtual ~SessionBroker() = default;
    virtual SessionPtr Acquire(const std::string& connectString) = 0;
};

SessionBroker* CurrentBroker();

class BrokerScope {
public:
    explicit BrokerScope(SessionBroker* broker);
    ~BrokerScope();
    BrokerScope(const BrokerScope&) = delete;
    BrokerScope& operator=(const BrokerScope&) = delete;

private:
    SessionBroker* previous_;
};

// Sessions outside transactions are pooled per connect string, as the platform's provider pooled them.
class SessionPool {
public:
    static SessionPool& Instance();
    SessionPtr Take(const std::string& connectString);
    void Give(SessionPtr session);
    void Clear();

private:
    struct Impl;
    SessionPool();
    std::shared_ptr<Impl> impl_;
};

// Key/value items of a connect string ("Provider=SQLite;Data Source=x.db"); keys without regard to case.
std::string ConnectStringItem(std::string_view connectString, std::string_view key);

} // namespace quenda::db

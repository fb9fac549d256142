#pragma once
// A logical connection: the platform's connection object as the system uses it. Within a host transaction
// it is a handle on the transaction's session; outside one it takes a pooled session.
#include "db/Procedures.h"
#include "db/Recordset.h"
#include "db/Session.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::db {

// One item of the connection's error list: errors and the warnings that did not stop a batch.
struct ErrorItem {
    int32_t number = 0;
    std::string source;
    std::string description;
    int32_t nativeError = 0;
    std::string sqlState;
    bool informational = false;
};

class Connection : public Object {
public:
    Connection() = default;
    ~Connection() override;

    std::string_view TypeName() const override { return "Connection"; }

    // Opens with the connect string (user and password come inside it, as the system passes them empty).
    void Open(const std::string& connectString);
    // A handle on the same session as another connection (stored procedures run on their caller's session).
    static std::shared_ptr<Connection> Sharing(const Connection& other);
    void Close();

    bool IsOpen() const { return session_ != nullptr; }

    // Runs a statement or a batch of the system's SQL Server text. The result is the first result set of
    // the batch (a closed recordset when there is none); rowsAffected gets the count of the last statement
    // that changed rows. `params` fill the ? placeholders in order.
    RecordsetPtr Execute(std::string_view sql, int64_t* rowsAffected = nullptr);
    RecordsetPtr Execute(std::string_view sql, const std::vector<Variant>& params, int64_t* rowsAffected = nullptr);
    // A read of reference rows in one table (a currency, an item, a bill type by its key): inside a host
    // transaction its result is kept on the session's read memo and given again for the same text, until the
    // memo forgets it (see ReadMemo); outside one it runs every time. For small results only: a read of
    // more rows is not kept.
    RecordsetPtr ExecuteKept(std::string_view table, const std::string& sql);
    // Calls a stored procedure with typed parameters; outputs and the return value come back in params.
    RecordsetPtr CallProcedure(std::string_view name, std::vector<ProcParam>& params);

    // The errors and messages of the last execution.
    std::vector<ErrorItem>& Errors() { return errors_; }

    // Adds an informational message, as a batch's PRINT would; the suite's stored procedures use it.
    void AddMessage(std::string text);

    // "SQLite", "PostgreSQL", or the ODBC engine's own name.
    std::string DbmsName() const;

    const std::string& ConnectString() const { return connectString_; }

    uint64_t SessionId() const;

    // The key the last insert on this connection's session generated in `column` of `table`, when the
    // engine can say it for that column; none otherwise (the caller then finds the row again by its key).
    std::optional<int64_t> LastInsertedKey(std::string_view table, std::string_view column) const;

    // Whether a table has a column, from the catalogue of an engine whose statements are translated; none
    // for the engines that take the suite's text unchanged, where a statement asks the catalogue itself.
    std::optional<bool> HasColumn(std::string_view table, std::string_view column) const;

    // The reads kept for the host transaction the connection's session serves; null outside a transaction.
    ReadMemo* Memo() const;

    // Settings the system makes on every connection; kept for the record, they change nothing here:
    // every result is fetched to the client and no statement times out.
    int CursorLocation = 3;
    int CommandTimeout = 0;

private:
    [[noreturn]] void Raise(int32_t number, std::string source, std::string description);
    void CheckOpen() const;
    RecordsetPtr RunCall(const std::string& name, std::vector<ProcParam>& params);
    SessionPtr session_;
    bool pooled_ = false;
    bool keepErrors_ = false; // a procedure's handle collects the messages of all its statements
    std::string connectString_;
    std::vector<ErrorItem> errors_;
};

using ConnectionPtr = std::shared_ptr<Connection>;

} // namespace quenda::db

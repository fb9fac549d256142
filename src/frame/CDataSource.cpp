/*
 * Opens database connections from the parser's connect string. On destruction it runs an optional
 * process-wide end hook.
 */
#include "frame/CDataSource.h"

#include <atomic>

namespace quenda {
namespace {
std::atomic<void (*)()> gEndHook{nullptr};
}

void SetDataSourceEndHook(void (*hook)()) {
    gEndHook = hook;
}

CDataSource::~CDataSource() {
    // The hook is shared by every data source; whatever it throws is swallowed so that the
    // destructor does not throw.
    if (auto hook = gEndHook.load()) {
        try {
            hook();
        } catch (...) {
        }
    }
}

db::ConnectionPtr CDataSource::Open() const {
    auto connection = std::make_shared<db::Connection>();
    connection->Open(ConnectString());
    return connection;
}

db::ConnectionPtr CDataSource::Connection() const {
    auto connection = Open();
    connection->Execute("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
    connection->CursorLocation = 3;
    connection->CommandTimeout = 0;
    return connection;
}

db::ConnectionPtr CDataSource::UnCommittedConnection() const {
    auto connection = Open();
    connection->CursorLocation = 3;
    connection->CommandTimeout = 0;
    // The isolation level is set after the cursor and timeout properties, in the reverse order to
    // Connection().
    connection->Execute("SET TRANSACTION ISOLATION LEVEL READ UnCOMMITTED");
    return connection;
}

} // namespace quenda

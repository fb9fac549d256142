#pragma once
// The JSON-RPC service's configuration file:
//
//   {"listen": "127.0.0.1:8765", "threads": 4, "max_request_bytes": 1048576,
//    "read_timeout_ms": 5000, "request_timeout_ms": 30000, "idle_timeout_ms": 5000,
//    "max_queued": 64, "max_connections": 512,
//    "databases": {"demo": "demo.db",
//                  "ledger": "ConnectString={Provider=PostgreSQL;Host=db1;Database=ledger;User ID=q;Password=...};
//                             DBMS Name=PostgreSQL;DBMS Version=15"},
//    "synchronous": "full",
//    "tokens": [{"sha256": "<64 hex digits>", "user_id": 1, "user_name": "administrator",
//                "language": "en", "database": "demo"}]}
//
// The databases a request may reach are named here and nowhere else; each token stands for one user on
// one database, and the sDsn of its calls is built from this file alone. "synchronous": "normal" trades
// durability for speed: a power loss or an operating-system crash can lose the last committed calls.
#include "service/Json.h"
#include "service/Tokens.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::service {

struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = 8765;
};

// "HOST:PORT", with an IPv6 host in brackets ("[::1]:8765"); port 0 takes any free port.
ListenAddress ParseListenAddress(const std::string& text);
// True for names and addresses that only this machine can reach.
bool IsLoopbackHost(const std::string& host);

struct ServiceUser {
    TokenHash tokenHash{};
    int userId = 0;
    std::string userName;
    std::string language;
    std::string subId;
    std::string database;
    std::string dsn; // built at load time from the fields above; never logged, never sent
};

struct ServiceConfig {
    static constexpr int kMaxThreads = 256;

    ListenAddress listen;
    int threads = 4;
    size_t maxRequestBytes = 1 << 20;
    int readTimeoutMs = 5000;                     // one read of a request waits no longer
    int requestTimeoutMs = 30000;                 // a request arrives whole within this, or its connection is closed
    int idleTimeoutMs = 5000;                     // a connection without a request is closed after this
    size_t maxQueued = 64;                        // requests waiting for a thread; more get HTTP 503
    size_t maxConnections = 512;                  // connections open at once; more get HTTP 503
    std::map<std::string, std::string> databases; // name to absolute file path, or a server's ConnectString
    std::map<std::string, std::string> servers;   // the databases on a server: name to DBMS Version
    std::string synchronous;                      // "full" or "normal"; empty: the engine's durable default
    std::vector<ServiceUser> users;
};

// Relative database paths are taken from baseDir, the configuration file's folder. Throws std::runtime_error
// naming the offending entry; a database file must exist (the service never creates one). A database on a
// PostgreSQL server is given by an sDsn; its user items (UserID, UserName, LANGUAGE, SubID) come from the
// tokens, and "synchronous" does not apply to it (the server keeps its durable default).
ServiceConfig ParseServiceConfig(const Json& json, const std::filesystem::path& baseDir);
ServiceConfig LoadServiceConfig(const std::filesystem::path& file);

// The user a request's Authorization header value stands for; nullptr for a missing or unknown token.
// Every configured hash is compared, in constant time, whatever matched before.
const ServiceUser* Authenticate(const ServiceConfig& config, std::string_view authorization);

// A text bound for a client or the log with what the configuration keeps from token holders put out of it:
// every sDsn becomes <sDsn>, a database file, and a server database's host and name, become <its name>.
std::string Scrub(const ServiceConfig& config, std::string text);

} // namespace quenda::service

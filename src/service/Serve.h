#pragma once
// quenda serve: JSON-RPC 2.0 over HTTP, one method per Quenda.Class.Method.
//
//   POST /rpc   Authorization: Bearer <token>
//   {"jsonrpc": "2.0", "id": 1, "method": "Quenda.NewBillInfo.ExeSQL", "params": ["select 1 as a"]}
//
// params are the method's arguments after sDsn, by position; the server builds sDsn from the token's user
// and database in the configuration. The result is {"result": ..., "args": [...]}, args being the arguments
// as they stand after the call (by-reference changes show), as quenda call prints it. A call's error comes
// back as a JSON-RPC error {"code": -32000, "message": description, "data": {number, source, description}}.
// A batch (a JSON array) is refused with -32600: each call is a transaction of its own, and a batch would
// look like one transaction without being one.
#include "service/Json.h"
#include "service/ServiceConfig.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quenda::service {

namespace rpc {
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kCallError = -32000;       // the called method raised an error: data carries it
constexpr int kUnauthorized = -32001;    // with HTTP 401
constexpr int kBusy = -32002;            // with HTTP 503: no room for the request now; try again shortly
constexpr int kMaxDepth = kMaxJsonDepth; // nesting of a request; deeper ones are refused before any recursion
} // namespace rpc

// One request's answer, and what the request log says about it.
struct RpcReply {
    int status = 200;          // HTTP status; 204 for a notification
    std::string body;          // empty for a notification
    std::string method;        // as the request named it; empty when it was not read
    std::optional<int> userId; // set once the token was recognised
    std::string outcome;       // "ok", "error=0x80004001" (a call's error) or "error=-32601" (a JSON-RPC one)
    std::string detail;        // for the log only: what an internal error said
};

// The protocol without the network: authenticates, reads the request, calls through the host.
// Thread-safe; each call runs on the calling thread as a transaction of its own.
class RpcService {
public:
    static constexpr const char* kPath = "/rpc";

    explicit RpcService(const ServiceConfig& config) : config_(config) {}

    RpcReply Handle(std::string_view authorization, std::string_view body) const;

private:
    // A valid request object from here on: errors now are the method's, and a notification hears none.
    RpcReply
    Call(const ServiceUser& user, RpcReply reply, const Json& id, const std::string& method, const Json* params) const;

    // An error's text as a caller may see it: configured databases by name instead of their paths.
    std::string Scrub(std::string text) const;

    const ServiceConfig& config_;
};

using LogSink = std::function<void(const std::string& line)>;

// The HTTP side: cpp-httplib on a pool of config.threads threads, bodies bounded by config.maxRequestBytes,
// slow, idle and surplus connections kept from the others by the timeouts and bounds of Connections.h.
// Logs one line per request (never the token, never the sDsn); to stderr unless a sink is given.
class HttpService {
public:
    explicit HttpService(ServiceConfig config, LogSink log = {});
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Binds the configured address and returns the port (the one the system chose when the port is 0).
    int Bind();
    // Serves until Stop(); returns at once if Stop() came first.
    void Run();
    // From any thread, also before Run() has started accepting.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct ServeOptions {
    std::string configFile;
    std::string listen; // overrides the configuration's when set
    int threads = 0;    // overrides the configuration's when set
};

// quenda serve: runs until SIGINT or SIGTERM.
int RunServe(const ServeOptions& options);
// quenda hash-token: the hash of a token (from the argument, or from standard input when it is empty),
// or with `generate` a new token and its hash.
int RunHashToken(const std::string& token, bool generate);

} // namespace quenda::service

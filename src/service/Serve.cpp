/*
 * Serves host classes as JSON-RPC 2.0 methods over HTTP, and turns tokens into the hashes the
 * configuration holds. RpcService checks the bearer token and then the request, in that order,
 * then splits Quenda.Class.Method, prepends the user's sDsn to the params and calls through the
 * host registry. HttpService puts cpp-httplib in front of it: it authenticates before reading any
 * body, bounds the body while reading it and logs one line per request. It shares a mutex and four
 * flags between Run and Stop so that a stop arriving from any thread is never lost. RunServe sets
 * the signal mask, binds, and serves until SIGINT or SIGTERM.
 */
#include "service/Serve.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "host/Registry.h"
#include "service/Connections.h"
#include "service/Discover.h"
#include "service/Json.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <httplib.h>
#include <iostream>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace quenda::service {
namespace {

// The class name keeps this prefix, e.g. Quenda.NewBillInfo, and that is the name looked up in the
// registry.
constexpr std::string_view kMethodPrefix = "Quenda.";
// 16 characters is the shortest token hash-token accepts.
constexpr size_t kMinTokenLength = 16;

Json ErrorObject(int code, const std::string& message, const Json* data = nullptr) {
    Json error{{"code", code}, {"message", message}};
    if (data != nullptr)
        error["data"] = *data;
    return error;
}

std::string ErrorBody(const Json& id, const Json& error) {
    return DumpJson(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", error}});
}

// Takes the reply by value so that the status, userId and method already set stay in the answer
// and the log. The outcome records the JSON-RPC code, e.g. error=-32600.
RpcReply Refuse(RpcReply reply, const Json& id, int code, const std::string& message) {
    reply.body = ErrorBody(id, ErrorObject(code, message));
    reply.outcome = "error=" + std::to_string(code);
    return reply;
}

// Objects, arrays and booleans are refused as ids.
bool ValidId(const Json& id) {
    return id.is_null() || id.is_string() || id.is_number();
}

// Caller-chosen text in a log line: no line breaks or control characters, bounded length; a field
// without spaces stays one word for whoever splits the line.
std::string LogField(std::string_view text, bool spaces = false) {
    // Each control character, and each space unless `spaces` is set, becomes ?. So "a b\n" logs as
    // a?b?. Text over 120 characters is cut and marked with ..., and empty text logs as -.
    constexpr size_t kMax = 120;
    std::string out;
    for (char c : text.substr(0, kMax)) {
        auto u = static_cast<unsigned char>(c);
        out += u < 0x20 || u == 0x7f || (c == ' ' && !spaces) ? '?' : c;
    }
    if (text.size() > kMax)
        out += "...";
    return out.empty() ? "-" : out;
}

std::string Timestamp() {
    // gmtime_r is used because log lines are written from several pool threads at once.
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace

// Authentication comes before parsing, so an unknown caller learns nothing about its body. Errors
// before the id is read answer with a null id. An exception while authenticating answers 500 and
// keeps its text for the log only.
RpcReply RpcService::Handle(std::string_view authorization, std::string_view body) const {
    RpcReply reply;
    const ServiceUser* user = nullptr;
    try {
        user = Authenticate(config_, authorization);
    } catch (const std::exception& e) {
        reply.status = 500;
        reply.detail = e.what();
        return Refuse(reply, nullptr, rpc::kInternalError, "Internal error");
    }
    if (user == nullptr) {
        reply.status = 401;
        return Refuse(reply, nullptr, rpc::kUnauthorized,
                      authorization.empty() ? "Authorization required: send Authorization: Bearer <token>"
                                            : "The bearer token is not recognised");
    }
    // Set as soon as the token is known, so that every later refusal is logged with the user.
    reply.userId = user->userId;

    Json request;
    try {
        // A body nested deeper than kMaxDepth throws JsonTooDeep rather than a parse error, and is
        // answered as an invalid request.
        request = ParseBounded(body);
    } catch (const Json::exception& e) {
        return Refuse(reply, nullptr, rpc::kParseError, std::string("Parse error: ") + e.what());
    } catch (const JsonTooDeep&) {
        return Refuse(reply, nullptr, rpc::kInvalidRequest,
                      "The request is nested deeper than " + std::to_string(rpc::kMaxDepth) + " levels");
    }
    if (request.is_array()) {
        return Refuse(reply, nullptr, rpc::kInvalidRequest,
                      "Batch requests are not supported: send one call per request (each is a transaction of its "
                      "own)");
    }
    if (!request.is_object())
        return Refuse(reply, nullptr, rpc::kInvalidRequest, "The request must be a JSON-RPC 2.0 request object");

    auto idIt = request.find("id");
    // Only a missing id makes a notification; "id": null still gets an answer.
    bool notification = idIt == request.end();
    if (!notification && !ValidId(*idIt))
        return Refuse(reply, nullptr, rpc::kInvalidRequest, "\"id\" must be a string, a number or null");
    Json id = notification ? Json(nullptr) : *idIt;

    auto version = request.find("jsonrpc");
    if (version == request.end() || !version->is_string() || version->get<std::string>() != "2.0")
        return Refuse(reply, id, rpc::kInvalidRequest, "\"jsonrpc\" must be \"2.0\"");
    auto methodIt = request.find("method");
    if (methodIt == request.end() || !methodIt->is_string())
        return Refuse(reply, id, rpc::kInvalidRequest, "\"method\" must be a string");
    std::string method = methodIt->get<std::string>();
    reply.method = method;

    const Json* params = nullptr;
    // An object passes here but is refused in Call for every method except discovery.
    if (auto p = request.find("params"); p != request.end()) {
        if (!p->is_array() && !p->is_object())
            return Refuse(reply, id, rpc::kInvalidRequest, "\"params\" must be an array");
        params = &*p;
    }
    reply = Call(*user, reply, id, method, params);
    // The call has already run and any changes it made stand; only the answer is dropped.
    if (notification) {
        // A notification gets no answer, whatever came of it.
        reply.status = 204;
        reply.body.clear();
    }
    return reply;
}

std::string RpcService::Scrub(std::string text) const {
    return service::Scrub(config_, std::move(text));
}

RpcReply RpcService::Call(
        const ServiceUser& user, RpcReply reply, const Json& id, const std::string& method, const Json* params) const {
    // Discovery is answered before params are checked, so it ignores whatever params came.
    if (method == kDiscoverMethod) {
        reply.body = DumpJson(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", DiscoverDocument()}});
        reply.outcome = "ok";
        return reply;
    }
    if (params != nullptr && params->is_object()) {
        return Refuse(reply, id, rpc::kInvalidParams,
                      "\"params\" must be an array: the method's arguments after sDsn, by position");
    }
    // Only the public classes: the stand-ins of the suite's other components are not for callers.
    std::string_view rest = std::string_view(method);
    size_t dot = std::string_view::npos;
    // For Quenda.NewBillInfo.ExeSQL, rest is NewBillInfo.ExeSQL and dot is 11. That gives the
    // class Quenda.NewBillInfo (substr 0, 7 + 11) and the method ExeSQL. No prefix, Quenda..X,
    // Quenda.A. and Quenda.A.B.C are all refused.
    if (rest.starts_with(kMethodPrefix)) {
        rest.remove_prefix(kMethodPrefix.size());
        dot = rest.find('.');
    }
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size() ||
        rest.find('.', dot + 1) != std::string_view::npos) {
        return Refuse(reply, id, rpc::kMethodNotFound, "Method not found: the methods are Quenda.Class.Method");
    }
    std::string className = method.substr(0, kMethodPrefix.size() + dot);
    std::string methodName(rest.substr(dot + 1));
    if (!host::Registry::Instance().IsRegistered(className))
        return Refuse(reply, id, rpc::kMethodNotFound, "Method not found: no class " + className);

    try {
        host::Args args;
        // sDsn always comes from the token's user and goes first, so a caller can neither supply
        // nor choose it. The params follow by position.
        args.emplace_back(user.dsn);
        try {
            if (params != nullptr) {
                for (const auto& param : *params)
                    args.push_back(FromJson(param));
            }
        } catch (const ComError& e) {
            // A param FromJson cannot convert is the caller's fault, so it is answered as invalid
            // params, not as a call error.
            return Refuse(reply, id, rpc::kInvalidParams, "Invalid params: " + e.Description());
        }
        auto object = host::CreateObject(className);
        Variant result = object->Call(methodName, args);
        Json after = Json::array();
        // Index 0 is skipped, so the sDsn is never sent back. The rest show any by-reference
        // changes the method made.
        for (size_t i = 1; i < args.size(); ++i)
            after.push_back(ToJson(args[i]));
        Json answer{{"result", ToJson(result)}, {"args", std::move(after)}};
        reply.body = DumpJson(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(answer)}});
        reply.outcome = "ok";
    } catch (const ComError& raised) {
        // Token holders see a database by its configured name, never where its file lies.
        const ComError e(raised.Number(), raised.Source(), Scrub(raised.Description()));
        Json data = ErrorJson(e);
        // The host's own answer for a method the class lacks, as against a 438 from deeper inside the call.
        bool noSuchMethod = e.Number() == err::kNoSuchMember && EqualsNoCase(e.Source(), className);
        Json error = noSuchMethod ? ErrorObject(rpc::kMethodNotFound, "Method not found: " + e.Description(), &data)
                                  : ErrorObject(rpc::kCallError, e.Description(), &data);
        reply.body = ErrorBody(id, error);
        // The outcome carries the host error number, as FormatErrorNumber formats it, not the
        // JSON-RPC code.
        reply.outcome = "error=" + FormatErrorNumber(e.Number());
    } catch (const std::exception& e) {
        // The exception's text goes only to the log through detail; the caller sees just Internal
        // error.
        reply.detail = e.what();
        reply = Refuse(reply, id, rpc::kInternalError, "Internal error");
    } catch (...) {
        reply = Refuse(reply, id, rpc::kInternalError, "Internal error");
    }
    return reply;
}

// rpc holds a reference to config. It is declared after config, so config is built first and
// outlives it.
struct HttpService::Impl {
    ServiceConfig config;
    RpcService rpc{config};
    LogSink log;
    GuardedServer server;
    std::mutex mutex;
    // These flags are read and written only under mutex. Together they let Run and Stop agree on
    // whether the accept loop has started, ended or been stopped.
    bool stopRequested = false;
    bool running = false;
    bool done = false;
    bool stopIssued = false;

    explicit Impl(ServiceConfig c, LogSink sink)
        : config(std::move(c)), log(std::move(sink)), server(Limits(config), [this](const std::string& remote) {
              RpcReply logged;
              logged.outcome = "error=" + std::to_string(rpc::kBusy);
              Log(remote, 503, logged, "-");
              return ErrorBody(nullptr, ErrorObject(rpc::kBusy, "The service is busy: try again shortly"));
          }) {}

    static ConnectionLimits Limits(const ServiceConfig& config) {
        ConnectionLimits limits;
        limits.threads = static_cast<size_t>(config.threads);
        limits.readTimeout = std::chrono::milliseconds(config.readTimeoutMs);
        limits.requestTimeout = std::chrono::milliseconds(config.requestTimeoutMs);
        limits.idleTimeout = std::chrono::milliseconds(config.idleTimeoutMs);
        limits.maxQueued = config.maxQueued;
        limits.maxConnections = config.maxConnections;
        return limits;
    }

    void Log(const std::string& remote, int status, const RpcReply& reply, const std::string& duration) {
        // An internal error's text could quote the connection string or the file; the log gets neither.
        const std::string detail = Scrub(config, reply.detail);
        std::string line = Timestamp() + " " + LogField(remote) + " " + std::to_string(status) +
                           " user=" + (reply.userId ? std::to_string(*reply.userId) : "-") +
                           " method=" + LogField(reply.method) + " " + duration + " " + reply.outcome;
        if (!detail.empty())
            line += " (" + LogField(detail, true) + ")";
        if (log) {
            log(line);
        } else {
            static std::mutex stderrMutex;
            std::lock_guard lock(stderrMutex);
            line += "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        }
    }
};

HttpService::HttpService(ServiceConfig config, LogSink log)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(log))) {
    auto& server = impl_->server;
    Impl* impl = impl_.get();
    // Bounds the declared lengths the library checks itself; the handler below also bounds chunked
    // bodies.
    server.set_payload_max_length(impl->config.maxRequestBytes);

    // The body is read here, not by the library: an unknown caller's body is never read, and the size bound
    // holds while reading, whatever the encoding (the library bounds a declared length only, not chunks).
    server.Post(RpcService::kPath, [impl](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        auto start = std::chrono::steady_clock::now();
        const std::string authorization = req.get_header_value("Authorization");
        bool known = false;
        try {
            // The same check Handle makes, repeated here only to decide whether the body is read
            // at all.
            known = Authenticate(impl->config, authorization) != nullptr;
        } catch (const std::exception&) {
            known = false; // Handle answers with the same failure
        }
        RpcReply reply;
        if (!known) {
            // Handle is given an empty body and answers 401, or 500 if authentication threw. The
            // unread body is still on the connection, so the connection is closed instead of
            // reused.
            reply = impl->rpc.Handle(authorization, {});
            res.set_header("Connection", "close");
        } else {
            std::string body;
            const size_t max = impl->config.maxRequestBytes;
            // A declared length over the bound is refused before anything is read.
            bool tooLarge = req.get_header_value<uint64_t>("Content-Length") > max;
            bool whole = false;
            if (!tooLarge) {
                // The reader stops at the first chunk that would pass the bound. With a bound of
                // 1000 and 600 bytes held, a 500-byte chunk makes 1100, so reading stops and the
                // request is answered 413.
                whole = reader([&](const char* data, size_t length) {
                    if (body.size() + length > max) {
                        tooLarge = true;
                        return false;
                    }
                    body.append(data, length);
                    return true;
                });
            }
            // The read failed without passing the bound: 408 if the request timeout ran out,
            // otherwise malformed HTTP.
            if (!tooLarge && !whole) {
                bool late = RequestTimedOut();
                reply.status = late ? 408 : 400;
                reply.body =
                        ErrorBody(nullptr, ErrorObject(rpc::kInvalidRequest, late ? "The request did not arrive in time"
                                                                                  : "Bad HTTP request"));
                reply.outcome = late ? "error=408" : "error=400";
                res.set_header("Connection", "close");
            } else if (tooLarge) {
                reply.status = 413;
                reply.body =
                        ErrorBody(nullptr, ErrorObject(rpc::kInvalidRequest,
                                                       "The request is larger than " + std::to_string(max) + " bytes"));
                reply.outcome = "error=413";
                res.set_header("Connection", "close");
            } else {
                reply = impl->rpc.Handle(authorization, body);
            }
        }
        // Measured before the response is written, so the logged time covers handling only.
        std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        res.status = reply.status;
        if (reply.status == 401)
            res.set_header("WWW-Authenticate", "Bearer realm=\"quenda\"");
        // A notification's empty body leaves the response without content.
        if (!reply.body.empty())
            res.set_content(reply.body, "application/json");
        char duration[32] = {};
        // One decimal of milliseconds: 12.34 logs as 12.3ms.
        std::snprintf(duration, sizeof duration, "%.1fms", elapsed.count());
        impl->Log(req.remote_addr, reply.status, reply, duration);
    });

    // Requests that never reach the handler: too large, another path or verb, unreadable HTTP.
    server.set_error_handler(
            httplib::Server::HandlerWithResponse([impl](const httplib::Request& req, httplib::Response& res) {
                // Requests the library refused itself get a JSON-RPC body here, mapped from their
                // status: 413, 404 or 405, 500, or any other as a bad request.
                if (!res.body.empty())
                    return httplib::Server::HandlerResponse::Unhandled; // the handler's own JSON-RPC answer
                std::string message;
                int code = rpc::kInvalidRequest;
                switch (res.status) {
                case 413:
                    message = "The request is larger than " + std::to_string(impl->config.maxRequestBytes) + " bytes";
                    break;
                case 404:
                case 405:
                    message = std::string("Not found: POST JSON-RPC 2.0 requests to ") + RpcService::kPath;
                    break;
                case 500:
                    code = rpc::kInternalError;
                    message = "Internal error";
                    break;
                default:
                    message = "Bad HTTP request";
                    break;
                }
                res.set_content(ErrorBody(nullptr, ErrorObject(code, message)), "application/json");
                RpcReply logged;
                logged.outcome = "error=" + std::to_string(res.status);
                impl->Log(req.remote_addr, res.status, logged, "-");
                return httplib::Server::HandlerResponse::Handled;
            }));

    // Without this the library would echo the exception's text to the caller in a header.
    server.set_exception_handler([impl](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        // Exceptions escaping the handler are answered 500 with the generic message, and only
        // their status is logged.
        res.status = 500;
        res.set_content(ErrorBody(nullptr, ErrorObject(rpc::kInternalError, "Internal error")), "application/json");
        RpcReply logged;
        logged.outcome = "error=500";
        impl->Log(req.remote_addr, 500, logged, "-");
    });
}

HttpService::~HttpService() {
    // Stops a server still running on another thread before Impl and its server are destroyed.
    Stop();
}

int HttpService::Bind() {
    const auto& listen = impl_->config.listen;
    int port = listen.port;
    bool bound = false;
    // Port 0 lets the system choose, and the chosen port is returned. The error message shows the
    // configured port, which is 0 in that case.
    if (port == 0) {
        port = impl_->server.bind_to_any_port(listen.host);
        bound = port > 0;
    } else {
        bound = impl_->server.bind_to_port(listen.host, port);
    }
    if (!bound) {
        throw std::runtime_error("cannot listen on " + listen.host + ":" + std::to_string(listen.port) +
                                 " (address in use, or not an address of this machine)");
    }
    return port;
}

void HttpService::Run() {
    {
        // Taken under the same mutex as Stop, so either Run sees stopRequested and never starts,
        // or Stop sees running and waits for the loop.
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopRequested)
            return;
        impl_->running = true;
    }
    // Blocks until the server is stopped.
    impl_->server.listen_after_bind();
    std::lock_guard lock(impl_->mutex);
    impl_->running = false;
    impl_->done = true;
}

void HttpService::Stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopRequested = true;
        // When Run has not started, setting stopRequested is enough: Run will return at once.
        if (!impl_->running)
            return;
    }
    // The library ignores stop() until its accept loop has started; wait for that, or for the loop to end.
    for (;;) {
        {
            std::lock_guard lock(impl_->mutex);
            if (impl_->done || impl_->stopIssued)
                return;
            // The library has started accepting, so stop() now takes effect.
            if (impl_->server.is_running()) {
                // Once only: a second stop() while the loop winds down would find its socket gone.
                impl_->stopIssued = true;
                impl_->server.stop();
                return;
            }
        }
        // Polls every millisecond until the loop starts or Run ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int RunServe(const ServeOptions& options) {
    ServiceConfig config = LoadServiceConfig(options.configFile);
    // Command-line values override the configuration; a threads value of 0 or below keeps the
    // configured count.
    if (!options.listen.empty())
        config.listen = ParseListenAddress(options.listen);
    if (options.threads > 0)
        config.threads = options.threads;
    const std::string host = config.listen.host;
    const int threads = config.threads;
    if (config.users.empty())
        std::cerr << "quenda serve: warning: no tokens are configured, so every request will be refused\n";
    if (!IsLoopbackHost(host)) {
        std::cerr << "quenda serve: warning: listening on " << host
                  << ", which other machines can reach; requests and their bearer tokens travel as plain HTTP, "
                     "so put a TLS-terminating proxy in front\n";
    }

    // Signals are taken by one thread with sigwait, so stopping never runs inside a signal handler; the
    // mask is set before any thread starts so that the pool's threads inherit it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigset_t previous;
    // The previous mask is kept so it can be restored on every way out of this function.
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    // Ignoring SIGPIPE makes a write to a socket the client has closed return an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    HttpService service(std::move(config));
    int port = 0;
    try {
        port = service.Bind();
    } catch (...) {
        // Bind failed: the mask is restored before the error propagates.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    // An IPv6 host is shown in brackets, so ::1 prints as [::1].
    std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::cerr << "quenda serve: listening on http://" << shownHost << ":" << port << RpcService::kPath << " with "
              << threads << (threads == 1 ? " thread" : " threads") << std::endl;

    std::atomic<bool> signalled{false};
    std::thread waiter([&] {
        int signal = 0;
        // SIGINT and SIGTERM are blocked, so they arrive here rather than through a handler.
        sigwait(&signals, &signal);
        signalled = true;
        service.Stop();
    });
    service.Run();
    // Run ended for another reason and the waiter is still in sigwait. A directed SIGTERM wakes it
    // so it can be joined; its Stop then returns at once.
    if (!signalled)
        pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::cerr << "quenda serve: stopped" << std::endl;
    return 0;
}

// With generate, prints a new token and its hex SHA-256 hash; otherwise prints the hash of the
// given token.
int RunHashToken(const std::string& token, bool generate) {
    if (generate) {
        std::string fresh = GenerateToken();
        std::cout << "token  " << fresh << "\nsha256 " << ToHex(HashToken(fresh)) << "\n";
        return 0;
    }
    std::string text = token;
    if (text.empty()) {
        // From standard input, so that the token stays out of the shell history and the process list.
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
    }
    const std::string header = "Bearer " + text;
    // The token must come back unchanged from a bearer header, so a token the server could never
    // read is refused. "ab cd" fails this check.
    auto bearer = BearerToken(header);
    if (!bearer || *bearer != text) {
        std::cerr << "quenda hash-token: a token is one word of visible characters\n";
        return 1;
    }
    // A 15-character token is refused here; 16 passes.
    if (text.size() < kMinTokenLength) {
        // The hash is unsalted: a short token could be found again from a copy of the configuration.
        std::cerr << "quenda hash-token: a token needs at least " << kMinTokenLength
                  << " characters; quenda hash-token --generate makes a strong one\n";
        return 1;
    }
    // The printed hex hash is what the configuration stores for the token's user.
    std::cout << ToHex(HashToken(text)) << "\n";
    return 0;
}

} // namespace quenda::service

#pragma once
// The service's connections, kept from starving one another.
//
// A connection takes a worker only while a request of it is being read, handled and answered: connections
// waiting for their first or next request wait in one polling thread, and are closed once idle for
// idleTimeout. Each request must arrive whole within requestTimeout, and no single read may wait longer
// than readTimeout, so a client sending one byte now and then holds a worker for requestTimeout at most.
// Connections with a request ready wait for a worker in a queue of maxQueued; beyond that, and beyond
// maxConnections open at once, a connection is answered 503 at once and closed.
#include <chrono>
#include <cstddef>
#include <functional>
#include <httplib.h>
#include <memory>
#include <string>

namespace quenda::service {

struct ConnectionLimits {
    size_t threads = 4;
    std::chrono::milliseconds readTimeout{5000};
    std::chrono::milliseconds requestTimeout{30000};
    std::chrono::milliseconds idleTimeout{5000};
    size_t maxQueued = 64;
    size_t maxConnections = 512;
};

// Called for each connection refused for want of room, with the peer's address, before it is closed;
// returns the JSON body of the 503 answer.
using RefusalSink = std::function<std::string(const std::string& remote)>;

// True while a handler runs for a request whose reading ran out of time (its deadline or one read's wait).
bool RequestTimedOut();

class GuardedServer : public httplib::Server {
public:
    GuardedServer(ConnectionLimits limits, RefusalSink refusal);

    struct Connection;
    // One request of the connection, read and answered on the calling thread; false when the connection
    // is to be closed.
    bool ServeOne(Connection& connection);
    // Answers 503 without waiting for anything, and closes.
    void Refuse(Connection& connection);

    const ConnectionLimits& Limits() const { return limits_; }

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits limits_;
    RefusalSink refusal_;
};

} // namespace quenda::service

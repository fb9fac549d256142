/*
 * Serves HTTP connections so that idle or slow clients cannot hold worker threads. GuardedServer
 * makes the library's task queue a ConnectionQueue, whose enqueue uses the thread-local
 * tHandedOver to take each accepted socket from process_and_close_socket instead of serving it.
 * Idle connections sit in waiting_, polled by one watcher thread. Connections with bytes to read
 * move to ready_, where a fixed set of workers each run ServeOne for one request at a time,
 * reading through DeadlineStream. One mutex guards waiting_, ready_, open_ and stopping_, and a
 * pipe wakes the watcher whenever waiting_ gains a connection.
 */
#include "service/Connections.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quenda::service {

using Clock = std::chrono::steady_clock;

// State kept between requests. Bytes received but not yet parsed carry over to the next request.
// served counts requests toward the keep-alive limit, and idleUntil is when the watcher closes the
// connection if nothing arrives.
struct GuardedServer::Connection {
    socket_t sock = INVALID_SOCKET;
    std::string pending; // read from the socket, not yet taken by a request
    size_t served = 0;
    Clock::time_point idleUntil;
};

namespace {

// Set by DeadlineStream when a read runs out of time, and cleared before and after each
// process_request in ServeOne. A handler running on this thread therefore sees only its own
// request's state.
thread_local bool tTimedOut = false;
// Set while the accept loop hands over a connection: the library's own task only tells us its socket.
thread_local socket_t* tHandedOver = nullptr;

void CloseSocket(socket_t sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

// Converts the time left into poll's millisecond timeout. A time already passed gives 0, so poll
// returns at once, and anything longer is cut to one hour, which keeps the value inside an int.
// For example, 1500 ms left gives 1500, and 2 hours left gives 3600000.
int WaitMs(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

// Waits for the socket to become readable or writable until the given time; false when it did not.
bool WaitFor(socket_t sock, short events, Clock::time_point until) {
    // poll is retried on EINTR with the timeout recomputed from the same fixed end, so signals
    // never stretch the wait. A timeout (n == 0) or any other error gives false.
    for (;;) {
        pollfd p{sock, events, 0};
        int n = ::poll(&p, 1, WaitMs(until));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// Formats the address that getpeername or getsockname gives for the socket. On a failed call, or
// an address family other than IPv4 or IPv6, it returns an empty text with port 0, because text
// starts zeroed.
std::string Address(int (*get)(int, sockaddr*, socklen_t*), socket_t sock, int& port) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    port = 0;
    if (get(sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    return text;
}

// A request's reads, each bounded by the read timeout and all of them by the request's deadline.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(GuardedServer::Connection& connection,
                   const ConnectionLimits& limits,
                   std::function<bool()> stopping)
        : connection_(connection), limits_(limits), deadline_(Clock::now() + limits.requestTimeout),
          stopping_(std::move(stopping)) {}

    // Bytes left over from an earlier recv count as readable without touching the socket.
    bool is_readable() const override { return !connection_.pending.empty() || WaitReadable(); }

    bool is_writable() const override { return WaitFor(connection_.sock, POLLOUT, Clock::now() + limits_.readTimeout); }

    // Serves the parser from pending first. Only when pending is empty does it wait and recv up to
    // 4096 bytes into it. Bytes beyond the size asked stay in pending and may be the start of a
    // pipelined next request, which is how Work finds a request ready without polling. For
    // example, asking for 1 byte after a recv of 300 returns 1 and leaves 299. It returns -1 on
    // timeout or stop, 0 when the peer closed, and recv's error otherwise.
    ssize_t read(char* ptr, size_t size) override {
        if (connection_.pending.empty()) {
            if (!WaitReadable())
                return -1;
            char buffer[4096];
            ssize_t n = 0;
            do {
                n = ::recv(connection_.sock, buffer, sizeof buffer, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            connection_.pending.assign(buffer, static_cast<size_t>(n));
        }
        size_t taken = std::min(size, connection_.pending.size());
        std::memcpy(ptr, connection_.pending.data(), taken);
        connection_.pending.erase(0, taken);
        return static_cast<ssize_t>(taken);
    }

    // Waits up to readTimeout for room, then makes one send. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of SIGPIPE, and a partial count is returned as is.
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable())
            return -1;
        ssize_t n = 0;
        do {
            n = ::send(connection_.sock, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = Address(::getpeername, connection_.sock, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = Address(::getsockname, connection_.sock, port);
    }

    socket_t socket() const override { return connection_.sock; }

private:
    // The wait ends at whichever comes first: the request's deadline or readTimeout from now. With
    // readTimeout 5 s and requestTimeout 30 s, a request already 28 s old may wait only 2 s more.
    // A stop returns false without setting tTimedOut, so only a real timeout is reported.
    bool WaitReadable() const {
        auto until = std::min(deadline_, Clock::now() + limits_.readTimeout);
        // In slices, so that stopping the service need not wait for a slow client's deadline.
        constexpr auto kSlice = std::chrono::milliseconds(200);
        for (;;) {
            if (stopping_())
                return false;
            auto now = Clock::now();
            if (now >= until)
                break;
            if (WaitFor(connection_.sock, POLLIN, std::min(until, now + kSlice)))
                return true;
        }
        tTimedOut = true;
        return false;
    }

    // A reference into the connection, which outlives this stream: the stream lives only for one
    // ServeOne call.
    GuardedServer::Connection& connection_;
    const ConnectionLimits& limits_;
    Clock::time_point deadline_;
    std::function<bool()> stopping_;
};

using ConnectionPtr = std::unique_ptr<GuardedServer::Connection>;

// The library's task queue, holding connections instead of tasks: see Connections.h.
class ConnectionQueue : public httplib::TaskQueue {
public:
    // The pipe is non-blocking, so Wake never blocks on a full pipe and the watcher's drain loop
    // ends once the pipe is empty. The threads start only after the pipe exists, so a failure here
    // leaves no thread running.
    explicit ConnectionQueue(GuardedServer& server) : server_(server), limits_(server.Limits()) {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("quenda serve: cannot create a pipe");
        for (size_t i = 0; i < limits_.threads; ++i)
            workers_.emplace_back([this] { Work(); });
        watcher_ = std::thread([this] { Watch(); });
    }

    // Closes only the pipe. The threads must already have been joined by shutdown, since
    // destroying a joinable std::thread terminates the program.
    ~ConnectionQueue() override {
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    // Called on the library's accept thread with a task that would process the socket. Running the
    // task with tHandedOver set makes process_and_close_socket only record the socket. The socket
    // then becomes a Connection with a fresh idle deadline in waiting_. If maxConnections are
    // already open, it gets an immediate 503 instead.
    void enqueue(std::function<void()> fn) override {
        socket_t sock = INVALID_SOCKET;
        tHandedOver = &sock;
        fn();
        tHandedOver = nullptr;
        if (sock == INVALID_SOCKET)
            return; // served there and then: the server was not ours to hand over
        auto connection = std::make_unique<GuardedServer::Connection>();
        connection->sock = sock;
        connection->idleUntil = Clock::now() + limits_.idleTimeout;
        std::unique_lock lock(mutex_);
        // open_ counts each connection from here until Close or a refusal lowers it, whether it is
        // waiting, ready or being served.
        if (open_ >= limits_.maxConnections) {
            lock.unlock();
            server_.Refuse(*connection);
            return;
        }
        ++open_;
        waiting_.push_back(std::move(connection));
        lock.unlock();
        Wake();
    }

    // stopping_ is set under the mutex so every worker and the watcher see it, then both kinds of
    // thread are woken. They are joined before the leftover connections are closed, so no thread
    // still holds one. A worker in the middle of a request closes its own connection once it sees
    // stopping_.
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_cv_.notify_all();
        Wake();
        for (auto& t : workers_)
            t.join();
        watcher_.join();
        for (auto& c : waiting_)
            CloseSocket(c->sock);
        for (auto& c : ready_)
            CloseSocket(c->sock);
        waiting_.clear();
        ready_.clear();
    }

private:
    // One byte makes the watcher's poll return so it rebuilds its poll set with new arrivals. When
    // the pipe is full the write simply fails, which is harmless because unread bytes already mean
    // a wake is pending.
    void Wake() {
        char byte = 1;
        [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
    }

    // The socket is closed outside the lock; only the count changes under it.
    void Close(ConnectionPtr connection) {
        CloseSocket(connection->sock);
        std::lock_guard lock(mutex_);
        --open_;
    }

    // Moves a connection with a request to read to the workers, or refuses it when they are all taken
    // and the queue is full. Called with the mutex held; returns a connection to refuse.
    ConnectionPtr MakeReady(ConnectionPtr connection) {
        // maxQueued bounds ready_ alone. With maxQueued 64 and 64 connections ready, the 65th
        // comes back to the caller, which refuses it after releasing the mutex.
        if (ready_.size() >= limits_.maxQueued)
            return connection;
        ready_.push_back(std::move(connection));
        ready_cv_.notify_one();
        return nullptr;
    }

    // Each pass takes one connection from ready_ and serves exactly one request. The connection is
    // then closed, put back into ready_ if pipelined bytes remain, or returned to waiting_ with a
    // new idle deadline. A slow client therefore keeps a worker for at most one request.
    void Work() {
        for (;;) {
            ConnectionPtr connection;
            {
                std::unique_lock lock(mutex_);
                ready_cv_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
                // On stop a worker leaves even while ready_ still holds connections; shutdown
                // closes those after the join.
                if (stopping_)
                    return;
                connection = std::move(ready_.front());
                ready_.pop_front();
            }
            if (!server_.ServeOne(*connection)) {
                Close(std::move(connection));
                continue;
            }
            connection->idleUntil = Clock::now() + limits_.idleTimeout;
            ConnectionPtr refused;
            bool stop = false;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    stop = true;
                    refused = std::move(connection);
                } else if (!connection->pending.empty()) {
                    // The next request came with this one: it is ready already.
                    refused = MakeReady(std::move(connection));
                } else {
                    waiting_.push_back(std::move(connection));
                }
            }
            if (stop) {
                Close(std::move(refused));
            } else if (refused) {
                server_.Refuse(*refused);
                std::lock_guard lock(mutex_);
                --open_;
            }
            // Wakes the watcher after every outcome, so a connection returned to waiting_ is
            // polled on the next pass.
            Wake();
        }
    }

    // One thread polls the wake pipe and every waiting socket. Its timeout runs until the earliest
    // idle deadline, capped at one hour. Raw pointers are gathered under the lock and polled
    // without it, and the connections they point to stay in waiting_ because no other thread
    // removes them.
    void Watch() {
        std::vector<pollfd> polled;
        std::vector<GuardedServer::Connection*> watched;
        for (;;) {
            // Entry 0 is always the pipe, so watched[i] pairs with polled[i + 1].
            polled.assign(1, pollfd{wake_[0], POLLIN, 0});
            watched.clear();
            auto until = Clock::now() + std::chrono::hours(1);
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
                for (auto& c : waiting_) {
                    polled.push_back(pollfd{c->sock, POLLIN, 0});
                    watched.push_back(c.get());
                    until = std::min(until, c->idleUntil);
                }
            }
            int n = ::poll(polled.data(), polled.size(), WaitMs(until));
            // After a poll error other than EINTR it sleeps 10 ms so the loop does not spin. The
            // revents stay 0 as built, so nothing moves on that pass.
            if (n < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Reads the pipe until it is empty, so any number of wakes collapse into one pass.
            if (polled[0].revents != 0) {
                char drain[64];
                while (::read(wake_[0], drain, sizeof drain) > 0) {
                }
            }
            // Only this thread takes connections out of waiting_: the pointers polled are still there.
            std::vector<ConnectionPtr> refused;
            std::vector<ConnectionPtr> expired;
            auto now = Clock::now();
            {
                std::lock_guard lock(mutex_);
                for (size_t i = 0; i < watched.size(); ++i) {
                    // Any revents counts as readable, hang-up and error included. Such a
                    // connection goes to a worker, whose read then fails or returns 0, and the
                    // worker closes it.
                    bool readable = polled[i + 1].revents != 0;
                    // A readable socket is never expired, even when its deadline has already
                    // passed.
                    bool idle = !readable && watched[i]->idleUntil <= now;
                    if (!readable && !idle)
                        continue;
                    auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                           [&](const ConnectionPtr& c) { return c.get() == watched[i]; });
                    ConnectionPtr connection = std::move(*it);
                    waiting_.erase(it);
                    if (idle) {
                        expired.push_back(std::move(connection));
                    } else if (auto back = MakeReady(std::move(connection))) {
                        refused.push_back(std::move(back));
                    }
                }
            }
            // Closing and refusing happen after the lock is released, so their system calls never
            // hold up other threads.
            for (auto& c : expired)
                Close(std::move(c));
            for (auto& c : refused) {
                server_.Refuse(*c);
                std::lock_guard lock(mutex_);
                --open_;
            }
        }
    }

    GuardedServer& server_;
    const ConnectionLimits& limits_;
    std::mutex mutex_;
    std::condition_variable ready_cv_;
    std::list<ConnectionPtr> waiting_;
    std::deque<ConnectionPtr> ready_;
    size_t open_ = 0;
    bool stopping_ = false;
    int wake_[2] = {-1, -1};
    std::vector<std::thread> workers_;
    std::thread watcher_;
};

} // namespace

// Reads this thread's flag, so it is meaningful only on the thread running the request's handler.
bool RequestTimedOut() {
    return tTimedOut;
}

GuardedServer::GuardedServer(ConnectionLimits limits, RefusalSink refusal)
    : limits_(limits), refusal_(std::move(refusal)) {
    // The library builds its task queue from this factory, so every accepted socket passes through
    // ConnectionQueue::enqueue.
    new_task_queue = [this] { return new ConnectionQueue(*this); };
}

// When called inside ConnectionQueue::enqueue, which sets tHandedOver on that thread, it only
// records the socket for the queue. Otherwise it serves requests on the calling thread until
// ServeOne says to stop, then closes the socket.
bool GuardedServer::process_and_close_socket(socket_t sock) {
    if (tHandedOver != nullptr) {
        *tHandedOver = sock;
        return true;
    }
    Connection connection;
    connection.sock = sock;
    while (ServeOne(connection)) {
    }
    CloseSocket(sock);
    return true;
}

// Returns false at once once the listening socket is invalid, and the stream's stopping check uses
// the same test to cut waits short. Example: with a keep-alive limit of 5, the fifth request gets
// lastOne, is answered as the last one, and ServeOne returns false. The same happens when
// process_request fails or marks the connection closed.
bool GuardedServer::ServeOne(Connection& connection) {
    if (svr_sock_ == INVALID_SOCKET)
        return false;
    DeadlineStream stream(connection, limits_, [this] { return svr_sock_ == INVALID_SOCKET; });
    bool lastOne = ++connection.served >= keep_alive_max_count_;
    bool closed = false;
    tTimedOut = false;
    bool ok = process_request(stream, lastOne, closed, nullptr);
    tTimedOut = false;
    return ok && !closed && !lastOne;
}

void GuardedServer::Refuse(Connection& connection) {
    // What the client sent so far is taken, so that closing does not reset the connection before the
    // answer is read; nothing here waits.
    char buffer[4096];
    // At most 16 non-blocking reads of 4096 bytes (64 KiB). The loop stops at the first read that
    // finds nothing.
    for (int i = 0; i < 16 && ::recv(connection.sock, buffer, sizeof buffer, MSG_DONTWAIT) > 0; ++i) {
    }
    int port = 0;
    // The body comes from the refusal sink, which is given the peer's address; without a sink the
    // body is "{}".
    std::string body = refusal_ ? refusal_(Address(::getpeername, connection.sock, port)) : std::string("{}");
    std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + body;
    // A single non-blocking send puts in as much of the answer as the socket buffer takes; nothing
    // waits for the rest.
    [[maybe_unused]] auto n = ::send(connection.sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection.sock, SHUT_WR);
    ::close(connection.sock);
    // The caller only drops the Connection afterwards, so the socket is marked invalid once
    // closed.
    connection.sock = INVALID_SOCKET;
}

} // namespace quenda::service

#pragma once
// A host transaction: the votes of its objects, and one database session per connect string behind every
// connection its objects open.
#include "db/Session.h"
#include "host/Component.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quenda::host {

enum class Vote { kCommit, kAbort };

class Transaction : public db::SessionBroker, public std::enable_shared_from_this<Transaction> {
public:
    Transaction() = default;
    ~Transaction() override;

    db::SessionPtr Acquire(const std::string& connectString) override;
    void CastVote(uint64_t objectId, Vote vote);
    bool Doomed() const;
    // Commits when `succeeded` and no object's final vote is abort; otherwise rolls every session back.
    // Returns whether it committed. A failed commit rolls back and raises.
    bool Complete(bool succeeded);

    bool Completed() const { return completed_; }

private:
    mutable std::mutex mutex_;
    std::map<uint64_t, Vote> votes_; // kept after the voting object is gone
    std::map<std::string, db::SessionPtr> sessions_;
    bool completed_ = false;
};

// The transaction the calling thread's current call runs in, or null.
std::shared_ptr<Transaction> CurrentTransaction();

// Makes `txn` the calling thread's transaction for a scope (connections opened in it enlist).
class CallScope {
public:
    explicit CallScope(std::shared_ptr<Transaction> txn);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    std::shared_ptr<Transaction> previousTxn_;
    db::BrokerScope broker_;
};

// A transaction opened by an outside caller (the multi-bill framework, tests), spanning several calls:
// objects created through it join it, and the caller's own connections opened while it is alive enlist.
class TransactionScope {
public:
    TransactionScope();
    ~TransactionScope(); // rolls back unless completed
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

    ComponentPtr CreateInstance(std::string_view creationName);
    void SetAbort();
    // Ends the transaction; returns whether it committed.
    bool Complete();

    const std::shared_ptr<Transaction>& Txn() const { return txn_; }

private:
    std::shared_ptr<Transaction> txn_;
    std::unique_ptr<CallScope> scope_;
    uint64_t callerId_;
};

} // namespace quenda::host

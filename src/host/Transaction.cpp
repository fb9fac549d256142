/*
 * Tracks a host transaction's votes and its enlisted database sessions, one per connect string,
 * and ties a transaction to the calling thread through a thread_local pointer. CallScope saves and
 * restores that pointer and holds a db::BrokerScope on the transaction, so scopes must nest.
 * TransactionScope creates a transaction, enters a CallScope for it and leaves that scope before
 * completing. Complete runs once, commits or rolls back every session and hands back to the pool
 * the sessions nobody else holds.
 */
#include "host/Transaction.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "host/Registry.h"

#include <atomic>

namespace quenda::host {
namespace {
thread_local std::shared_ptr<Transaction> tCurrent;
// Caller ids start at 2^62 and count up; each TransactionScope takes one as its voter id in
// votes_.
std::atomic<uint64_t> gNextCallerId{1ULL << 62};
} // namespace

Transaction::~Transaction() {
    if (!completed_) {
        try {
            // A destructor must not throw, so a failure here is dropped.
            Complete(false);
        } catch (...) {
        }
    }
}

db::SessionPtr Transaction::Acquire(const std::string& connectString) {
    std::lock_guard lock(mutex_);
    if (completed_) {
        throw ComError(err::kDbConnection, "Quenda.Host", "The transaction has already completed");
    }
    auto it = sessions_.find(connectString);
    // A second Acquire with the same connect string returns the same session, already enlisted.
    if (it != sessions_.end())
        return it->second;
    db::SessionPtr session = db::SessionPool::Instance().Take(connectString);
    session->Enlist();
    sessions_.emplace(connectString, session);
    return session;
}

void Transaction::CastVote(uint64_t objectId, Vote vote) {
    std::lock_guard lock(mutex_);
    // A later vote under the same id replaces the earlier one; Doomed sees only final votes.
    votes_[objectId] = vote;
}

bool Transaction::Doomed() const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, vote] : votes_) {
        if (vote == Vote::kAbort)
            return true;
    }
    return false;
}

bool Transaction::Complete(bool succeeded) {
    std::map<std::string, db::SessionPtr> sessions;
    // Doomed takes mutex_ itself, so it is called before this method locks the non-recursive
    // mutex.
    bool commit = succeeded && !Doomed();
    {
        std::lock_guard lock(mutex_);
        if (completed_)
            return false;
        completed_ = true;
        // The sessions are moved out so the lock is released before any session is called.
        sessions.swap(sessions_);
    }
    std::exception_ptr failure;
    for (auto& [text, session] : sessions) {
        // After the first failed commit the rest roll back: with three sessions and the second
        // failing, the first stays committed, the second and third roll back, then the failure is
        // rethrown.
        if (commit && !failure) {
            try {
                session->Commit();
            } catch (...) {
                failure = std::current_exception();
                session->Rollback();
            }
        } else {
            session->Rollback();
        }
        // A session still held by a connection somebody forgot to close is not handed to another caller.
        if (session.use_count() == 1)
            db::SessionPool::Instance().Give(std::move(session));
    }
    if (failure)
        std::rethrow_exception(failure);
    return commit;
}

std::shared_ptr<Transaction> CurrentTransaction() {
    return tCurrent;
}

CallScope::CallScope(std::shared_ptr<Transaction> txn) : previousTxn_(tCurrent), broker_(txn.get()) {
    tCurrent = std::move(txn);
}

CallScope::~CallScope() {
    tCurrent = std::move(previousTxn_);
}

TransactionScope::TransactionScope()
    : txn_(std::make_shared<Transaction>()), scope_(std::make_unique<CallScope>(txn_)),
      callerId_(gNextCallerId.fetch_add(1)) {}

TransactionScope::~TransactionScope() {
    // The scope ends first, so the thread's previous transaction is back before the rollback.
    scope_.reset();
    if (!txn_->Completed()) {
        try {
            txn_->Complete(false);
        } catch (...) {
        }
    }
}

ComponentPtr TransactionScope::CreateInstance(std::string_view creationName) {
    return Registry::Instance().Create(creationName, txn_);
}

void TransactionScope::SetAbort() {
    txn_->CastVote(callerId_, Vote::kAbort);
}

bool TransactionScope::Complete() {
    scope_.reset();
    return txn_->Complete(true);
}

} // namespace quenda::host

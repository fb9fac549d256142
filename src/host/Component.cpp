#include "host/Component.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "host/Registry.h"
#include "host/Transaction.h"

#include <atomic>

namespace quenda::host {
namespace {
std::atomic<uint64_t> gNextObjectId{1};
}

Component::Component() : id_(gNextObjectId.fetch_add(1)) {}

Variant& Arg(Args& args, size_t index) {
    if (args.size() <= index)
        args.resize(index + 1);
    return args[index];
}

void NoSuchMethod(std::string_view creationName, std::string_view method) {
    throw ComError(err::kNoSuchMember, std::string(creationName),
                   "Object doesn't support this property or method: " + std::string(method));
}

Variant Component::Call(std::string_view method, Args& args) {
    // Methods hold references to earlier arguments while Arg fills in left-out later ones; room for every
    // position up front means filling in never moves the arguments already read.
    if (args.capacity() < kArgSlots)
        args.reserve(kArgSlots);
    // Keep the object alive for the whole call even if the caller drops its reference inside it.
    auto self = std::static_pointer_cast<Component>(shared_from_this());
    if (txn_) {
        CallScope scope(txn_);
        return Dispatch(method, args);
    }
    switch (mode_) {
    case TransactionMode::kRequires: {
        auto txn = std::make_shared<Transaction>();
        txn_ = txn;
        Variant result;
        try {
            CallScope scope(txn);
            result = Dispatch(method, args);
        } catch (...) {
            txn_.reset();
            txn->Complete(false);
            throw;
        }
        txn_.reset();
        txn->Complete(true);
        return result;
    }
    case TransactionMode::kNone: {
        CallScope scope(nullptr);
        return Dispatch(method, args);
    }
    case TransactionMode::kJoinsAmbient:
        break;
    }
    return Dispatch(method, args);
}

void Component::SetComplete() {
    if (auto txn = txn_ ? txn_ : (mode_ == TransactionMode::kJoinsAmbient ? CurrentTransaction() : nullptr)) {
        txn->CastVote(id_, Vote::kCommit);
    }
}

void Component::SetAbort() {
    if (auto txn = txn_ ? txn_ : (mode_ == TransactionMode::kJoinsAmbient ? CurrentTransaction() : nullptr)) {
        txn->CastVote(id_, Vote::kAbort);
    }
}

ComponentPtr Component::CreateInstance(std::string_view creationName) {
    auto txn = txn_ ? txn_ : CurrentTransaction();
    return Registry::Instance().Create(creationName, txn);
}

ComponentPtr Component::CreateObject(std::string_view creationName) {
    return Registry::Instance().Create(creationName, nullptr);
}

} // namespace quenda::host

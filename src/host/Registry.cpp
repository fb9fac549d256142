/*
 * Keeps the process-wide table from creation names to factories and transaction modes behind one
 * mutex. Entries are keyed by the FoldAscii form of a name, and each entry remembers the name as
 * it was registered. Create copies the entry under the lock, runs the factory outside it, then
 * stamps the object with the registered name, the mode and any transaction it joins. Override and
 * FailCreation are scoped guards on the singleton's table: the first swaps a factory in and
 * restores or erases it when destroyed, and the second makes Create raise for a name until it
 * dies.
 */
#include "host/Registry.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "host/Transaction.h"

#include <map>
#include <mutex>
#include <set>

namespace quenda::host {
namespace {} // namespace

struct Registry::Impl {
    struct Entry {
        std::string name;
        Factory factory;
        TransactionMode mode;
    };

    mutable std::mutex mutex;
    std::map<std::string, Entry> entries; // folded name
    // Folded names that Create refuses while a FailCreation guard holds them, whether or not an
    // entry exists.
    std::set<std::string> failing;
};

Registry::Registry() : impl_(std::make_shared<Impl>()) {}

Registry& Registry::Instance() {
    static Registry registry;
    return registry;
}

void Registry::Register(std::string creationName, Factory factory, TransactionMode mode) {
    std::lock_guard lock(impl_->mutex);
    std::string folded = FoldAscii(creationName);
    // operator[] overwrites any earlier registration under the same folded name, so the last
    // Register wins and its spelling is the one kept.
    impl_->entries[folded] = Impl::Entry{std::move(creationName), std::move(factory), mode};
}

bool Registry::IsRegistered(std::string_view creationName) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->entries.count(FoldAscii(creationName)) != 0;
}

std::vector<std::string> Registry::Names() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> names;
    // Ordered by folded key but reported in the spelling each entry was registered with.
    for (const auto& [folded, entry] : impl_->entries)
        names.push_back(entry.name);
    return names;
}

ComponentPtr Registry::Create(std::string_view creationName, const std::shared_ptr<Transaction>& txn) {
    Impl::Entry entry;
    {
        std::lock_guard lock(impl_->mutex);
        std::string folded = FoldAscii(creationName);
        auto it = impl_->entries.find(folded);
        if (it == impl_->entries.end() || impl_->failing.count(folded) != 0) {
            throw ComError(err::kCannotCreate, std::string(creationName),
                           "ActiveX component can't create object: " + std::string(creationName));
        }
        // The entry is copied so the factory runs after the lock is released; a factory that
        // itself calls Create or Register would otherwise block on this non-recursive mutex.
        entry = it->second;
    }
    ComponentPtr object = entry.factory();
    object->creationName_ = entry.name;
    object->mode_ = entry.mode;
    if (txn) {
        object->txn_ = txn;
        object->joined_ = true;
    }
    return object;
}

Registry::Override::Override(std::string creationName, Factory factory) : name_(std::move(creationName)) {
    auto& impl = *Registry::Instance().impl_;
    std::lock_guard lock(impl.mutex);
    // operator[] makes a blank entry for an unregistered name; its empty name marks that case, and
    // the destructor then erases the whole entry.
    auto& entry = impl.entries[FoldAscii(name_)];
    previous_ = entry.factory;
    if (entry.name.empty()) {
        entry.name = name_;
        entry.mode = TransactionMode::kNone;
    }
    entry.factory = std::move(factory);
}

Registry::Override::~Override() {
    auto& impl = *Registry::Instance().impl_;
    std::lock_guard lock(impl.mutex);
    if (previous_) {
        // Only the factory is restored; the name and mode stay as they are. Nested guards on one
        // name must end in reverse order to restore the first factory.
        impl.entries[FoldAscii(name_)].factory = previous_;
    } else {
        impl.entries.erase(FoldAscii(name_));
    }
}

Registry::FailCreation::FailCreation(std::string creationName) : name_(std::move(creationName)) {
    auto& impl = *Registry::Instance().impl_;
    std::lock_guard lock(impl.mutex);
    // A set holds the mark, so two guards on one name share it and whichever is destroyed first
    // clears it for both.
    impl.failing.insert(FoldAscii(name_));
}

Registry::FailCreation::~FailCreation() {
    auto& impl = *Registry::Instance().impl_;
    std::lock_guard lock(impl.mutex);
    impl.failing.erase(FoldAscii(name_));
}

ComponentPtr CreateObject(std::string_view creationName) {
    return Registry::Instance().Create(creationName, nullptr);
}

} // namespace quenda::host

#pragma once
// Objects created by creation name and called by method name, inside a transaction the host manages.
#include "core/Text.h"
#include "core/Variant.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenda::host {

using Args = std::vector<Variant>;
// More positions than any method of the class tables takes.
inline constexpr size_t kArgSlots = 32;

// How an object's calls relate to transactions when it was created plainly (outside any transaction).
enum class TransactionMode {
    kRequires,     // the public classes: an outermost call starts a transaction and completes it on return
    kNone,         // read-only services: their connections use sessions of their own, outside any transaction
    kJoinsAmbient, // services that write for their caller: they use the calling thread's transaction
};

class Transaction;
class Component;
using ComponentPtr = std::shared_ptr<Component>;

class Component : public Object {
public:
    Component();

    std::string_view TypeName() const override { return "Component"; }

    const std::string& CreationName() const { return creationName_; }

    uint64_t ObjectId() const { return id_; }

    // Calls a method by name. Arguments are passed by reference: changes the method makes show in args.
    // Optional trailing arguments may be left out.
    Variant Call(std::string_view method, Args& args);

    Variant Call(std::string_view method, Args&& args) { return Call(method, args); }

protected:
    virtual Variant Dispatch(std::string_view method, Args& args) = 0;

    // Transaction votes. A later vote replaces an earlier one; an object that never votes is neutral.
    void SetComplete();
    void SetAbort();
    // Creates an object that joins this object's transaction (its votes count, its connections enlist).
    ComponentPtr CreateInstance(std::string_view creationName);
    // Creates an object outside any transaction.
    static ComponentPtr CreateObject(std::string_view creationName);

private:
    friend class Registry;
    friend class TransactionScope;
    std::string creationName_;
    uint64_t id_;
    TransactionMode mode_ = TransactionMode::kNone;
    std::shared_ptr<Transaction> txn_;
    bool joined_ = false; // created within a transaction: never completes it
};

// Method lookup by name without regard to letter case, for Dispatch implementations.
template <class T>
class MethodTable {
public:
    using Method = Variant (T::*)(Args&);

    MethodTable(std::initializer_list<std::pair<std::string_view, Method>> methods) {
        for (const auto& [name, method] : methods)
            methods_.emplace_back(std::string(name), method);
    }

    // Runs on every call: compares in place rather than folding a copy of the name.
    Method Find(std::string_view name) const {
        for (const auto& [n, m] : methods_) {
            if (EqualsNoCase(n, name))
                return m;
        }
        return nullptr;
    }

private:
    std::vector<std::pair<std::string, Method>> methods_;
};

// The argument at a position (0-based), extending the list with Empty for a left-out optional argument.
Variant& Arg(Args& args, size_t index);
// Raises 438, the host's answer for a method the object does not have.
[[noreturn]] void NoSuchMethod(std::string_view creationName, std::string_view method);

} // namespace quenda::host

#pragma once
// Creation names to factories: the fourteen public classes and every stand-in of the suite.
#include "host/Component.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quenda::host {

using Factory = std::function<ComponentPtr()>;

class Registry {
public:
    static Registry& Instance();
    void Register(std::string creationName, Factory factory, TransactionMode mode);
    bool IsRegistered(std::string_view creationName) const;
    // Creates an object; within `txn` when it is set. Unknown names, and names told to fail, raise 429.
    ComponentPtr Create(std::string_view creationName, const std::shared_ptr<Transaction>& txn);
    std::vector<std::string> Names() const;

    // For tests: replace a registration for the life of the returned guard, or make creation fail.
    class Override {
    public:
        Override(std::string creationName, Factory factory);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        std::string name_;
        Factory previous_;
    };

    class FailCreation {
    public:
        explicit FailCreation(std::string creationName);
        ~FailCreation();
        FailCreation(const FailCreation&) = delete;
        FailCreation& operator=(const FailCreation&) = delete;

    private:
        std::string name_;
    };

private:
    struct Impl;
    Registry();
    std::shared_ptr<Impl> impl_;
};

// Registers T under a creation name from a static object.
template <class T>
struct ClassRegistration {
    ClassRegistration(std::string creationName, TransactionMode mode) {
        Registry::Instance().Register(
                std::move(creationName), [] { return std::make_shared<T>(); }, mode);
    }
};

// Creates an object outside any transaction, as a client form does.
ComponentPtr CreateObject(std::string_view creationName);

} // namespace quenda::host

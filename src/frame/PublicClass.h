#pragma once
// The frame every public class shares: the per-call parser and data source, and the methods that later
// work fills in.
#include "frame/CDataSource.h"
#include "frame/CParse.h"
#include "host/Component.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenda {

class PublicClass;
// A method of a public class: a function of the object and the arguments after which the caller sees any
// change made to them. Methods are registered by class and name from the source file that implements them,
// so that a large class is split by concern without one file listing everything.
using MethodFn = Variant (*)(PublicClass& self, host::Args& args);

struct MethodRegistration {
    MethodRegistration(std::string_view className,
                       std::string_view method,
                       MethodFn fn,
                       // Where the registration stands, for the method map (builtins rather than
                       // std::source_location, which the clang of the lint step lacks).
                       const char* file = __builtin_FILE(),
                       unsigned line = __builtin_LINE());
};

// One public method as the method map lists it: every method of a class's table, built or not.
struct MethodEntry {
    std::string className; // "NewBillUpdate"
    std::string method;    // spelt as the class's table spells it
    bool built = false;
    std::string file; // the source that registers it, from src/ ("src/bills/ReceiveBillSave.cpp")
    unsigned line = 0;
};

// Every method of every public class the host can create, class by class in creation-name order and
// each class in the order of its table.
std::vector<MethodEntry> MethodMap();

// Registrations that name no method of their class's table, as "Class.Method": a misspelt registration
// would otherwise leave the method unbuilt without a word.
std::vector<std::string> StrayRegistrations();

class PublicClass : public host::Component {
public:
    ~PublicClass() override;

    // The frame as the methods use it.
    void InitEnv(const Variant& sDsn) { InitClassDataEnv(sDsn); }

    CDataSource& Data() const { return *dataSource_; }

    const CParse& Parser() const { return *parser_; }

    void VoteCommit() { SetComplete(); }

    void VoteAbort() { SetAbort(); }

    // A collaborator within this object's transaction, or a plain object outside it.
    host::ComponentPtr NewInstance(std::string_view creationName) { return CreateInstance(creationName); }

    static host::ComponentPtr NewObject(std::string_view creationName) { return CreateObject(creationName); }

    std::string SourceOf(std::string_view method) const { return Source(method); }

    const std::string& ClassName() const { return className_; }

    // The class's method table: every public method, built or not.
    const std::vector<std::string>& MethodTable() const { return methods_; }

protected:
    PublicClass(std::string className, std::initializer_list<std::string_view> methods);
    // Dispatches to the registered methods of the class; unbuilt ones raise E_NOTIMPL.
    Variant Dispatch(std::string_view method, host::Args& args) override;

    // Builds the per-call data source from sDsn; a string that does not parse raises 0x80044044 "ParseString".
    void InitClassDataEnv(const Variant& sDsn);
    // "Quenda.<Class>.<Method>", the source of the method's errors.
    std::string Source(std::string_view method) const;
    // A method of the class that is not built yet raises E_NOTIMPL; an unknown name raises 438.
    [[noreturn]] void Unbuilt(std::string_view method) const;

    std::shared_ptr<const CParse> parser_;
    std::shared_ptr<CDataSource> dataSource_;

private:
    std::string className_;
    std::vector<std::string> methods_;
};

} // namespace quenda

/*
 * Implements the shared frame of the public classes: a process-wide map of method registrations,
 * dispatch by class and method name, and the per-call parser and data source. MethodRegistration
 * objects fill the map, keyed by the case-folded "class.method". Dispatch looks each call up in
 * that map. MethodMap and StrayRegistrations create every registered object to compare its method
 * table with the map.
 */
#include "frame/PublicClass.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "host/Registry.h"

#include <map>

namespace quenda {
namespace {

struct Registered {
    MethodFn fn;
    std::string name; // "Class.Method" as registered
    std::string file;
    unsigned line;
};

std::map<std::string, Registered>& Methods() {
    // The map is a function-local static, so registrations made by static initializers in other
    // files find it constructed whatever the initialization order. Keys are case-folded, so
    // lookups ignore letter case.
    static std::map<std::string, Registered> methods; // "class.method", folded
    return methods;
}

// The compiler names a source by the path it was given; the map shows it from the project's src/.
std::string ProjectPath(std::string_view path) {
    // The last "/src/" is used. Example: "/home/b/proj/src/bills/A.cpp" becomes "src/bills/A.cpp",
    // and a path without "/src/" is kept whole.
    auto at = path.rfind("/src/");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

} // namespace

MethodRegistration::MethodRegistration(
        std::string_view className, std::string_view method, MethodFn fn, const char* file, unsigned line) {
    // Registering the same class and method twice, in any letter case, keeps only the later
    // registration.
    Methods()[FoldAscii(className) + "." + FoldAscii(method)] = {fn, std::string(className) + "." + std::string(method),
                                                                 ProjectPath(file), line};
}

Variant PublicClass::Dispatch(std::string_view method, host::Args& args) {
    auto& methods = Methods();
    auto it = methods.find(FoldAscii(className_) + "." + FoldAscii(method));
    if (it != methods.end())
        return it->second.fn(*this, args);
    // A miss ends in Unbuilt, which always raises, so no value is returned here.
    Unbuilt(method);
}

std::vector<MethodEntry> MethodMap() {
    std::vector<MethodEntry> map;
    for (const std::string& name : host::Registry::Instance().Names()) {
        // Every registered name is created outside any transaction. Objects that are not
        // PublicClass are skipped.
        auto object = std::dynamic_pointer_cast<PublicClass>(host::Registry::Instance().Create(name, nullptr));
        if (!object)
            continue;
        for (const std::string& method : object->MethodTable()) {
            MethodEntry entry;
            entry.className = object->ClassName();
            entry.method = method;
            auto it = Methods().find(FoldAscii(entry.className) + "." + FoldAscii(method));
            if (it != Methods().end()) {
                entry.built = true;
                entry.file = it->second.file;
                entry.line = it->second.line;
            }
            map.push_back(std::move(entry));
        }
    }
    return map;
}

std::vector<std::string> StrayRegistrations() {
    std::map<std::string, bool> known;
    for (const MethodEntry& entry : MethodMap())
        known[FoldAscii(entry.className) + "." + FoldAscii(entry.method)] = true;
    std::vector<std::string> stray;
    for (const auto& [key, registered] : Methods()) {
        // Each registration is reported under the spelling it was registered with, not the folded
        // key.
        if (!known.count(key))
            stray.push_back(registered.name);
    }
    return stray;
}

PublicClass::PublicClass(std::string className, std::initializer_list<std::string_view> methods)
    : className_(std::move(className)) {
    for (auto m : methods)
        methods_.emplace_back(m);
}

PublicClass::~PublicClass() {
    // The data source goes first: it still reads its parser while it ends.
    dataSource_.reset();
    parser_.reset();
}

void PublicClass::InitClassDataEnv(const Variant& sDsn) {
    // A Null sDsn is parsed as empty text. Each call replaces the parser and builds a fresh data
    // source, so the previous pair is released.
    parser_ = CParse::Shared(sDsn.IsNull() ? std::string() : CStr(sDsn));
    if (!parser_) {
        throw ComError(err::kBadDsnOrType, "ParseString", "");
    }
    dataSource_ = std::make_shared<CDataSource>();
    dataSource_->SetParseObject(parser_);
}

std::string PublicClass::Source(std::string_view method) const {
    // Example: class "NewBillUpdate" and method "Save" give "Quenda.NewBillUpdate.Save".
    return "Quenda." + className_ + "." + std::string(method);
}

void PublicClass::Unbuilt(std::string_view method) const {
    for (const auto& m : methods_) {
        if (EqualsNoCase(m, method)) {
            // The source uses the table's spelling of the method, not the caller's.
            throw ComError(err::kNotImplemented, Source(m), "not implemented");
        }
    }
    host::NoSuchMethod("Quenda." + className_, method);
}

} // namespace quenda

#include "frame/PublicClass.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"

#include <map>

namespace quenda {
namespace {

std::string Fold(std::string_view text) {
    return FoldAscii(text);
}

std::map<std::string, MethodFn>& Methods() {
    static std::map<std::string, MethodFn> methods; // "class.method", folded
    return methods;
}

} // namespace

MethodRegistration::MethodRegistration(std::string_view className, std::string_view method, MethodFn fn) {
    Methods()[Fold(className) + "." + Fold(method)] = fn;
}

Variant PublicClass::Dispatch(std::string_view method, host::Args& args) {
    auto& methods = Methods();
    auto it = methods.find(Fold(className_) + "." + Fold(method));
    if (it != methods.end())
        return it->second(*this, args);
    Unbuilt(method);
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
    parser_ = std::make_shared<CParse>();
    if (!parser_->ParseString(sDsn.IsNull() ? std::string() : CStr(sDsn))) {
        throw ComError(err::kBadDsnOrType, "ParseString", "");
    }
    dataSource_ = std::make_shared<CDataSource>();
    dataSource_->SetParseObject(parser_);
}

std::string PublicClass::Source(std::string_view method) const {
    return "Quenda." + className_ + "." + std::string(method);
}

void PublicClass::Unbuilt(std::string_view method) const {
    for (const auto& m : methods_) {
        if (EqualsNoCase(m, method)) {
            throw ComError(err::kNotImplemented, Source(m), "not implemented");
        }
    }
    host::NoSuchMethod("Quenda." + className_, method);
}

} // namespace quenda

#include "frame/PublicClass.h"

#include "frame/ComError.h"
#include "frame/Convert.h"
#include "frame/ErrorNumbers.h"

namespace quenda {

PublicClass::PublicClass(std::string className, std::initializer_list<std::string_view> methods)
    : className_(std::move(className)) {
  for (auto m : methods) methods_.emplace_back(m);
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
    if (m.size() == method.size() &&
        std::equal(m.begin(), m.end(), method.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      throw ComError(err::kNotImplemented, Source(m), "not implemented");
    }
  }
  host::NoSuchMethod("Quenda." + className_, method);
}

}  // namespace quenda

#pragma once
// The frame every public class shares: the per-call parser and data source, and the methods that later
// work fills in.
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/CDataSource.h"
#include "frame/CParse.h"
#include "host/Component.h"

namespace quenda {

class PublicClass : public host::Component {
 public:
  ~PublicClass() override;

 protected:
  PublicClass(std::string className, std::initializer_list<std::string_view> methods);

  // Builds the per-call data source from sDsn; a string that does not parse raises 0x80044044 "ParseString".
  void InitClassDataEnv(const Variant& sDsn);
  // "Quenda.<Class>.<Method>", the source of the method's errors.
  std::string Source(std::string_view method) const;
  // A method of the class that is not built yet raises E_NOTIMPL; an unknown name raises 438.
  [[noreturn]] void Unbuilt(std::string_view method) const;
  const std::string& ClassName() const { return className_; }

  std::shared_ptr<CParse> parser_;
  std::shared_ptr<CDataSource> dataSource_;

 private:
  std::string className_;
  std::vector<std::string> methods_;
};

// Dispatch through a method table, falling back to Unbuilt.
#define QUENDA_DISPATCH(Class, ...)                                              \
  Variant Class::Dispatch(std::string_view method, host::Args& args) {           \
    static const host::MethodTable<Class> kMethods{__VA_ARGS__};                 \
    if (auto m = kMethods.Find(method)) return (this->*m)(args);                 \
    Unbuilt(method);                                                             \
  }

}  // namespace quenda

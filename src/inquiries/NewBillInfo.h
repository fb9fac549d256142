#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class NewBillInfo : public PublicClass {
 public:
  NewBillInfo();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;

 private:
  Variant ExeSQL(host::Args& args);
  Variant ExeSQL2(host::Args& args);
};

}  // namespace quenda

#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class BillInfo : public PublicClass {
 public:
  BillInfo();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class RPBillInfo : public PublicClass {
 public:
  RPBillInfo();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

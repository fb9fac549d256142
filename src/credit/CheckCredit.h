#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class CheckCredit : public PublicClass {
 public:
  CheckCredit();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

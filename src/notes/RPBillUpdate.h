#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class RPBillUpdate : public PublicClass {
 public:
  RPBillUpdate();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

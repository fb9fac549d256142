#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class RPAudit : public PublicClass {
 public:
  RPAudit();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class RPInvoice : public PublicClass {
 public:
  RPInvoice();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class RPInvoiceInfo : public PublicClass {
 public:
  RPInvoiceInfo();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

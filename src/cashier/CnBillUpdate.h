#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class CnBillUpdate : public PublicClass {
 public:
  CnBillUpdate();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class BillUpdate : public PublicClass {
 public:
  BillUpdate();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

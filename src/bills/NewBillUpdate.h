#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class NewBillUpdate : public PublicClass {
 public:
  NewBillUpdate();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

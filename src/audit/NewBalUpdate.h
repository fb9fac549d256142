#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class NewBalUpdate : public PublicClass {
 public:
  NewBalUpdate();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

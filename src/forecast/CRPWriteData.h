#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class CRPWriteData : public PublicClass {
 public:
  CRPWriteData();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

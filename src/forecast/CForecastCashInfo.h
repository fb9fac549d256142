#pragma once
#include "frame/PublicClass.h"

namespace quenda {

class CForecastCashInfo : public PublicClass {
 public:
  CForecastCashInfo();

 protected:
  Variant Dispatch(std::string_view method, host::Args& args) override;
};

}  // namespace quenda

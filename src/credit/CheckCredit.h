#pragma once
// Quenda.CheckCredit: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   CheckCredit  CreditCheck.cpp
//   GetDisc      CreditCheck.cpp
#include "frame/PublicClass.h"

namespace quenda {

class CheckCredit : public PublicClass {
public:
    CheckCredit();
};

} // namespace quenda

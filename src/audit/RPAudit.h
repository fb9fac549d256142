#pragma once
// Quenda.RPAudit: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   CheckBill        CheckBill.cpp
//   CheckBillIO      CheckBillEntries.cpp
//   AfterMultiCheck  CheckBillEntries.cpp
#include "frame/PublicClass.h"

namespace quenda {

// Its methods are registered by the source files that implement them (MethodRegistration).
class RPAudit : public PublicClass {
public:
    RPAudit();
};

} // namespace quenda

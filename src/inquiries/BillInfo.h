#pragma once
// Quenda.BillInfo: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   GetBillDetail  BillInfo.cpp
//   GetBillHead    BillInfo.cpp
#include "frame/PublicClass.h"

namespace quenda {

class BillInfo : public PublicClass {
public:
    BillInfo();
};

} // namespace quenda

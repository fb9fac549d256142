#pragma once
// Quenda.BillUpdate: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   SaveByVoucher          not implemented
//   DeleteVoucher          not implemented
//   UpdateVoucherInfo      not implemented
//   UpdateVoucherTemplate  not implemented
//   HookInvoke             not implemented
#include "frame/PublicClass.h"

namespace quenda {

class BillUpdate : public PublicClass {
public:
    BillUpdate();
};

} // namespace quenda

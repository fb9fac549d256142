#pragma once
// Quenda.BillUpdate: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   SaveByVoucher          VoucherSave.cpp
//   DeleteVoucher          VoucherSave.cpp
//   UpdateVoucherInfo      VoucherInfo.cpp
//   UpdateVoucherTemplate  VoucherInfo.cpp
//   HookInvoke             VoucherInfo.cpp
#include "frame/PublicClass.h"

namespace quenda {

class BillUpdate : public PublicClass {
public:
    BillUpdate();
};

} // namespace quenda

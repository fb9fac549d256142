#pragma once
// Quenda.RPBillInfo: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   GetBillInfo        not implemented
//   GetDetail          not implemented
//   GetHead            not implemented
//   GetList            not implemented
//   GetListSum         not implemented
//   GetListFore        not implemented
//   GetVchTemplate     not implemented
//   GetPreVchTemplate  not implemented
//   GetRpt             not implemented
//   GetRptSum          not implemented
#include "frame/PublicClass.h"

namespace quenda {

class RPBillInfo : public PublicClass {
public:
    RPBillInfo();
};

} // namespace quenda

#pragma once
// Quenda.NewBillInfo: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   ExeSQL                   NewBillInfo.cpp
//   ExeSQL2                  NewBillInfo.cpp
//   GetARBillCheckItem       not implemented
//   GetConNewProcFiguration  not implemented
//   GetRPDetail              not implemented
//   GetARBillOfSH            not implemented
//   GetExchange              not implemented
//   GetItemClass             not implemented
//   GetSubItemClass          not implemented
//   GetItemClassBF           not implemented
//   GetARBillForRP           not implemented
//   GetContact               not implemented
//   GetRPBill                not implemented
//   GetRPBillSum             not implemented
//   GetReceiveBill           not implemented
//   GetReceiveBillSum        not implemented
//   GetVouchData             not implemented
//   GetVouchGroup            not implemented
//   GetVouchACC              not implemented
//   GetItemDetailInfo        not implemented
//   GetBillStatus            not implemented
//   ExistCheck               not implemented
//   GetComPriceInfo          not implemented
#include "frame/PublicClass.h"

namespace quenda {

class NewBillInfo : public PublicClass {
public:
    NewBillInfo();
};

} // namespace quenda

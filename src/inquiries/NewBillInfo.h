#pragma once
// Quenda.NewBillInfo: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   ExeSQL                   NewBillInfo.cpp
//   ExeSQL2                  NewBillInfo.cpp
//   GetARBillCheckItem       BillDetails.cpp
//   GetConNewProcFiguration  BillDetails.cpp
//   GetRPDetail              BillDetails.cpp
//   GetARBillOfSH            BillDetails.cpp
//   GetExchange              BillDetails.cpp
//   GetItemClass             BillDetails.cpp
//   GetSubItemClass          BillDetails.cpp
//   GetItemClassBF           BillDetails.cpp
//   GetARBillForRP           BillLists.cpp
//   GetContact               BillLists.cpp
//   GetRPBill                BillLists.cpp
//   GetRPBillSum             BillLists.cpp
//   GetReceiveBill           BillLists.cpp
//   GetReceiveBillSum        BillLists.cpp
//   GetVouchData             BillDetails.cpp
//   GetVouchGroup            BillDetails.cpp
//   GetVouchACC              BillDetails.cpp
//   GetItemDetailInfo        BillDetails.cpp
//   GetBillStatus            BillDetails.cpp
//   ExistCheck               BillDetails.cpp
//   GetComPriceInfo          BillDetails.cpp
#include "frame/PublicClass.h"

namespace quenda {

class NewBillInfo : public PublicClass {
public:
    NewBillInfo();
};

} // namespace quenda

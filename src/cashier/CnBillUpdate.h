#pragma once
// Quenda.CnBillUpdate: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   SendBill       CashierExchange.cpp
//   UnSendBill     CashierExchange.cpp
//   ConfirmBill    CashierExchange.cpp
//   UnConfirmBill  CashierExchange.cpp
#include "frame/PublicClass.h"

namespace quenda {

class CnBillUpdate : public PublicClass {
public:
    CnBillUpdate();
};

} // namespace quenda

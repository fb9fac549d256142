#pragma once
// Quenda.CnBillUpdate: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   SendBill       not implemented
//   UnSendBill     not implemented
//   ConfirmBill    not implemented
//   UnConfirmBill  not implemented
#include "frame/PublicClass.h"

namespace quenda {

class CnBillUpdate : public PublicClass {
public:
    CnBillUpdate();
};

} // namespace quenda

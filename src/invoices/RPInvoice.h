#pragma once
// Quenda.RPInvoice: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   Save           not implemented
//   Delete         not implemented
//   AfterDelete    not implemented
//   SaveFreeItem   not implemented
//   PostImportInv  not implemented
//   GetICBillNo    not implemented
//   GetComBillNo   not implemented
#include "frame/PublicClass.h"

namespace quenda {

class RPInvoice : public PublicClass {
public:
    RPInvoice();
};

} // namespace quenda

#pragma once
// Quenda.RPInvoiceInfo: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   GetList                not implemented
//   GetListSum             not implemented
//   GetInvoiceCount        not implemented
//   GetDetail              not implemented
//   GetDetailCheck         not implemented
//   GetDetailType          not implemented
//   GetBegDetail           not implemented
//   GetBegDetailCheck      not implemented
//   GetFreeItem            not implemented
//   GetInvoiceType         not implemented
//   GetOutputInvoiceHead   not implemented
//   GetOutputInvoiceEntry  not implemented
//   ExistCheck             not implemented
//   GetDiscount            not implemented
//   GetVchTemplate         not implemented
#include "frame/PublicClass.h"

namespace quenda {

class RPInvoiceInfo : public PublicClass {
public:
    RPInvoiceInfo();
};

} // namespace quenda

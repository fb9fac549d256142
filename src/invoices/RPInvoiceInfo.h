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

#include <cstdint>
#include <map>

namespace quenda {

class RPInvoiceInfo : public PublicClass {
public:
    RPInvoiceInfo();

    // Whether an account keeps its balances per item, as the ledger's account service last answered for this
    // object: one voucher template asks about the same few accounts for every invoice.
    std::map<int32_t, bool>& ItemAccounts() { return itemAccounts_; }

private:
    std::map<int32_t, bool> itemAccounts_;
};

} // namespace quenda

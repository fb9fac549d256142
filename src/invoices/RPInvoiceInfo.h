#pragma once
// Quenda.RPInvoiceInfo: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   GetList                InvoiceInquiries.cpp
//   GetListSum             InvoiceInquiries.cpp
//   GetInvoiceCount        InvoiceInquiries.cpp
//   GetDetail              InvoiceInquiries.cpp
//   GetDetailCheck         InvoiceInquiries.cpp
//   GetDetailType          InvoiceInquiries.cpp
//   GetBegDetail           InvoiceInquiries.cpp
//   GetBegDetailCheck      InvoiceInquiries.cpp
//   GetFreeItem            InvoiceInquiries.cpp
//   GetInvoiceType         InvoiceInquiries.cpp
//   GetOutputInvoiceHead   InvoiceInquiries.cpp
//   GetOutputInvoiceEntry  InvoiceInquiries.cpp
//   ExistCheck             InvoiceInquiries.cpp
//   GetDiscount            InvoiceInquiries.cpp
//   GetVchTemplate         InvoiceVouchers.cpp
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

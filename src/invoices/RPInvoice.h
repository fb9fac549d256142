#pragma once
// Quenda.RPInvoice: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   Save           InvoiceSave.cpp
//   Delete         InvoiceDeletion.cpp
//   AfterDelete    InvoiceDeletion.cpp
//   SaveFreeItem   InvoiceNumbering.cpp
//   PostImportInv  InvoiceNumbering.cpp
//   GetICBillNo    InvoiceNumbering.cpp
//   GetComBillNo   InvoiceNumbering.cpp
#include "frame/PublicClass.h"

namespace quenda {

class RPInvoice : public PublicClass {
public:
    RPInvoice();
};

} // namespace quenda

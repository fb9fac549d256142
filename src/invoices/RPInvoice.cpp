/*
 * Registers Quenda.RPInvoice with the host so that it requires a transaction, and hands
 * PublicClass the class name and the seven method names it exposes.
 */
#include "invoices/RPInvoice.h"

#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<RPInvoice> kRegistration("Quenda.RPInvoice", host::TransactionMode::kRequires);
} // namespace

RPInvoice::RPInvoice()
    : PublicClass("RPInvoice",
                  {"Save", "Delete", "AfterDelete", "SaveFreeItem", "PostImportInv", "GetICBillNo", "GetComBillNo"}) {}

} // namespace quenda

/*
 * Registers Quenda.RPInvoiceInfo with the host so that it requires a transaction, and gives its
 * PublicClass base the class name and fifteen method names. Each object also carries the
 * per-account map its header declares, which lives as long as that object.
 */
#include "invoices/RPInvoiceInfo.h"

#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<RPInvoiceInfo> kRegistration("Quenda.RPInvoiceInfo", host::TransactionMode::kRequires);
} // namespace

RPInvoiceInfo::RPInvoiceInfo()
    : PublicClass("RPInvoiceInfo",
                  {"GetList", "GetListSum", "GetInvoiceCount", "GetDetail", "GetDetailCheck", "GetDetailType",
                   "GetBegDetail", "GetBegDetailCheck", "GetFreeItem", "GetInvoiceType", "GetOutputInvoiceHead",
                   "GetOutputInvoiceEntry", "ExistCheck", "GetDiscount", "GetVchTemplate"}) {}

} // namespace quenda

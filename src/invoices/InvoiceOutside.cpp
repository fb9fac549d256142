// The completion of an invoice an outside system sends: not built yet, so such an invoice is refused before
// anything is written rather than saved with ids it does not carry.
#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "invoices/InvoiceCommon.h"

namespace quenda::invoices {

void ValidateInvoiceData(PublicClass&, db::Connection&, Dictionary&, Vector&, const std::string&) {
    throw ComError(err::kNotImplemented, "Quenda.RPInvoice.ValidateInvoiceData",
                   "Invoices of outside systems cannot be completed yet");
}

} // namespace quenda::invoices

/*
 * Registers RPAudit under its host name as a class that requires a transaction, listing its three
 * method names.
 */
#include "audit/RPAudit.h"

#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<RPAudit> kRegistration("Quenda.RPAudit", host::TransactionMode::kRequires);
} // namespace

RPAudit::RPAudit() : PublicClass("RPAudit", {"CheckBill", "CheckBillIO", "AfterMultiCheck"}) {}

} // namespace quenda

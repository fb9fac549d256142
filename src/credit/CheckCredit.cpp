/*
 * Registers Quenda.CheckCredit as a class requiring a transaction, with the methods CheckCredit
 * and GetDisc.
 */
#include "credit/CheckCredit.h"

#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<CheckCredit> kRegistration("Quenda.CheckCredit", host::TransactionMode::kRequires);
} // namespace

CheckCredit::CheckCredit() : PublicClass("CheckCredit", {"CheckCredit", "GetDisc"}) {}

} // namespace quenda

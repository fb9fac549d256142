/*
 * Registers NewBalUpdate under its host name as a class that requires a transaction, listing its
 * three method names.
 */
#include "audit/NewBalUpdate.h"

#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<NewBalUpdate> kRegistration("Quenda.NewBalUpdate", host::TransactionMode::kRequires);
} // namespace

NewBalUpdate::NewBalUpdate() : PublicClass("NewBalUpdate", {"Post", "ReCalBal", "ReCalBalEx"}) {}

} // namespace quenda

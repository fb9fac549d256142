/*
 * Registers CnBillUpdate under its public name as needing a transaction, with its four public
 * method names.
 */
#include "cashier/CnBillUpdate.h"

#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<CnBillUpdate> kRegistration("Quenda.CnBillUpdate", host::TransactionMode::kRequires);
} // namespace

CnBillUpdate::CnBillUpdate()
    : PublicClass("CnBillUpdate", {"SendBill", "UnSendBill", "ConfirmBill", "UnConfirmBill"}) {}

} // namespace quenda

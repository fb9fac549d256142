/*
 * Registers the BillUpdate class with the host as "Quenda.BillUpdate" in transaction mode
 * kRequires, and lists the five method names it answers.
 */
#include "voucher/BillUpdate.h"

#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<BillUpdate> kRegistration("Quenda.BillUpdate", host::TransactionMode::kRequires);
} // namespace

BillUpdate::BillUpdate()
    : PublicClass("BillUpdate",
                  {"SaveByVoucher", "DeleteVoucher", "UpdateVoucherInfo", "UpdateVoucherTemplate", "HookInvoke"}) {}

} // namespace quenda

/*
 * Registers Quenda.RPBillUpdate with the host under a mode that requires a transaction, and
 * constructs it as a public class that answers to fifteen method names, from Save through
 * GetYearPeriod.
 */
#include "notes/RPBillUpdate.h"

#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<RPBillUpdate> kRegistration("Quenda.RPBillUpdate", host::TransactionMode::kRequires);
} // namespace

RPBillUpdate::RPBillUpdate()
    : PublicClass("RPBillUpdate",
                  {"Save", "SaveBillInfo", "Check", "Delete", "DeleteBillInfo", "DeleteInitBillInfo",
                   "DeleteInit4BillInfo", "SaveUnEndorseBill", "Untread", "IsInitUntread", "CopyBill", "BeforeSave",
                   "AfterSave", "BeforeDel", "GetYearPeriod"}) {}

} // namespace quenda

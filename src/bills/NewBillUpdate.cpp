/*
 * Registers the NewBillUpdate class with the host as Quenda.NewBillUpdate, with a transaction
 * required on each call. The constructor gives the class the fixed list of method names it answers
 * to. Each name's body is bound through a MethodRegistration that uses the same class and method
 * name.
 */
#include "bills/NewBillUpdate.h"

#include "host/Registry.h"

namespace quenda {
namespace {
// A namespace-scope object, so registration happens during static initialization, before any call
// reaches the class.
const host::ClassRegistration<NewBillUpdate> kRegistration("Quenda.NewBillUpdate", host::TransactionMode::kRequires);
} // namespace

// Names here must match the MethodRegistration names exactly; a listed name with no bound body
// raises "not implemented".
NewBillUpdate::NewBillUpdate()
    : PublicClass("NewBillUpdate",
                  {"SaveReceiveBill",
                   "SaveContact",
                   "SaveRPBill",
                   "DeleteRPBill",
                   "DeleteReceiveBill",
                   "BeforDeleteRPBill",
                   "DeleteBill",
                   "BeforeDel",
                   "AfterDel",
                   "WritePlanReceiveAmt",
                   "DelPlanReceiveAmt",
                   "SaveRPDetail",
                   "DeleteRPDetail",
                   "UpdateRPDetail",
                   "UnUpdateRPDetail",
                   "WriteOrderReceiveAmt",
                   "SaveReceiveBillCheck",
                   "SaveReceiveBillCheckEntry",
                   "CopyBill",
                   "BeforeSave",
                   "AfterSave",
                   "BeginSave",
                   "EndSave",
                   "SetBillAccount",
                   "UpdateAfterEditContract",
                   "Cancel_Invoice"}) {}

} // namespace quenda

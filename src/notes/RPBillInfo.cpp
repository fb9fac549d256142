/*
 * Registers Quenda.RPBillInfo with the host under a mode that requires a transaction, and
 * constructs it as a public class that answers to ten method names.
 */
#include "notes/RPBillInfo.h"

#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<RPBillInfo> kRegistration("Quenda.RPBillInfo", host::TransactionMode::kRequires);
} // namespace

RPBillInfo::RPBillInfo()
    : PublicClass("RPBillInfo",
                  {"GetBillInfo", "GetDetail", "GetHead", "GetList", "GetListSum", "GetListFore", "GetVchTemplate",
                   "GetPreVchTemplate", "GetRpt", "GetRptSum"}) {}

} // namespace quenda

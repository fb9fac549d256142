#include "inquiries/BillInfo.h"

#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<BillInfo> kRegistration("Quenda.BillInfo", host::TransactionMode::kRequires);
} // namespace

BillInfo::BillInfo() : PublicClass("BillInfo", {"GetBillDetail", "GetBillHead"}) {}

} // namespace quenda

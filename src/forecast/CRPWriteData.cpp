/*
 * Registers Quenda.CRPWriteData with a required transaction and builds the class with its single
 * method, HookInvoke.
 */
#include "forecast/CRPWriteData.h"

#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<CRPWriteData> kRegistration("Quenda.CRPWriteData", host::TransactionMode::kRequires);
} // namespace

CRPWriteData::CRPWriteData() : PublicClass("CRPWriteData", {"HookInvoke"}) {}

} // namespace quenda

/*
 * Registers the class under its program name with a required transaction and builds it with its
 * single method name, GetCashForecastInfo.
 */
#include "forecast/CForecastCashInfo.h"

#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<CForecastCashInfo> kRegistration("Quenda.CForecastCashInfo",
                                                               host::TransactionMode::kRequires);
} // namespace

CForecastCashInfo::CForecastCashInfo() : PublicClass("CForecastCashInfo", {"GetCashForecastInfo"}) {}

} // namespace quenda

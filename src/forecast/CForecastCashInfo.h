#pragma once
// Quenda.CForecastCashInfo: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   GetCashForecastInfo  CashForecast.cpp
#include "frame/PublicClass.h"

namespace quenda {

class CForecastCashInfo : public PublicClass {
public:
    CForecastCashInfo();
};

} // namespace quenda

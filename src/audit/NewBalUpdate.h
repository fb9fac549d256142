#pragma once
// Quenda.NewBalUpdate: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   Post        BalancePosting.cpp
//   ReCalBal    BalanceRebuild.cpp
//   ReCalBalEx  BalanceRebuild.cpp
#include "frame/PublicClass.h"

namespace quenda {

class NewBalUpdate : public PublicClass {
public:
    NewBalUpdate();
};

} // namespace quenda

#pragma once
// Quenda.CRPWriteData: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   HookInvoke  HookInvoke.cpp
#include "frame/PublicClass.h"

namespace quenda {

class CRPWriteData : public PublicClass {
public:
    CRPWriteData();
};

} // namespace quenda

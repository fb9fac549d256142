#pragma once
#include "frame/PublicClass.h"

namespace quenda {

// Its methods are registered by the source files that implement them (MethodRegistration).
class RPInvoice : public PublicClass {
public:
    RPInvoice();
};

} // namespace quenda

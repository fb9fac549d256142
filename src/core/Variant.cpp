/*
 * Names each VarType, counts Boolean, Integer, Long, Double and Currency as numeric, and builds
 * Variants from 64-bit whole numbers, which the header's generic integer constructor routes here.
 */
#include "core/Variant.h"

#include <limits>

namespace quenda {

std::string_view VarTypeName(VarType type) {
    switch (type) {
    case VarType::Empty:
        return "Empty";
    case VarType::Null:
        return "Null";
    case VarType::Boolean:
        return "Boolean";
    case VarType::Integer:
        return "Integer";
    case VarType::Long:
        return "Long";
    case VarType::Double:
        return "Double";
    case VarType::Currency:
        return "Currency";
    case VarType::Date:
        return "Date";
    case VarType::String:
        return "String";
    case VarType::Object:
        return "Object";
    }
    return "Unknown";
}

Variant Variant::FromInt64(int64_t value) {
    // Example: 2147483647 stays a Long; 2147483648 becomes a Double, and magnitudes beyond 2^53
    // lose their lowest digits.
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
        return Variant(static_cast<int32_t>(value));
    }
    return Variant(static_cast<double>(value));
}

bool Variant::IsNumeric() const {
    switch (Type()) {
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double:
    case VarType::Currency:
        return true;
    default:
        return false;
    }
}

} // namespace quenda

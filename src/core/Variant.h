#pragma once
// The value every argument, field and bag entry carries, with the host language's classic
// conversion rules kept in one place (Convert.h).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace quenda {

// Anything held by reference inside a Variant: Dictionary, Vector, Recordset, components.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    virtual std::string_view TypeName() const = 0;
};

using ObjectPtr = std::shared_ptr<Object>;

enum class VarType : uint8_t { Empty, Null, Boolean, Integer, Long, Double, Currency, Date, String, Object };
std::string_view VarTypeName(VarType type);

// Exact fixed-point money: the value times 10^4.
struct Currency {
    int64_t scaled = 0;
    static constexpr int64_t kScale = 10000;

    static Currency FromScaled(int64_t value) { return Currency{value}; }

    double ToDouble() const { return static_cast<double>(scaled) / kScale; }

    friend bool operator==(Currency a, Currency b) { return a.scaled == b.scaled; }
};

// A date as days since 1899-12-30, the fraction being the time of day.
struct DateValue {
    double serial = 0;

    friend bool operator==(DateValue a, DateValue b) { return a.serial == b.serial; }
};

class Variant {
public:
    struct NullTag {
        friend bool operator==(NullTag, NullTag) { return true; }
    };

    Variant() = default;

    Variant(bool value) : value_(value) {} // NOLINT(google-explicit-constructor)

    Variant(int16_t value) : value_(value) {} // NOLINT(google-explicit-constructor)

    Variant(int32_t value) : value_(value) {} // NOLINT(google-explicit-constructor)

    Variant(double value) : value_(value) {} // NOLINT(google-explicit-constructor)

    Variant(Currency value) : value_(value) {} // NOLINT(google-explicit-constructor)

    Variant(DateValue value) : value_(value) {} // NOLINT(google-explicit-constructor)

    Variant(std::string value) : value_(std::move(value)) {} // NOLINT(google-explicit-constructor)

    Variant(std::string_view value) : value_(std::string(value)) {} // NOLINT(google-explicit-constructor)

    Variant(const char* value) : value_(std::string(value)) {} // NOLINT(google-explicit-constructor)

    template <typename T, typename = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Variant(std::shared_ptr<T> object) // NOLINT(google-explicit-constructor)
        : value_(std::static_pointer_cast<Object>(std::move(object))) {}

    // Other whole numbers become a Long when they fit, otherwise a Double.
    template <typename T,
              typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          !std::is_same_v<T, int16_t> && !std::is_same_v<T, int32_t>>>
    Variant(T value) : Variant(FromInt64(static_cast<int64_t>(value))) {} // NOLINT(google-explicit-constructor)

    static Variant FromInt64(int64_t value);

    static Variant Null() {
        Variant v;
        v.value_ = NullTag{};
        return v;
    }

    VarType Type() const { return static_cast<VarType>(value_.index()); }

    bool IsEmpty() const { return Type() == VarType::Empty; }

    bool IsNull() const { return Type() == VarType::Null; }

    bool IsObject() const { return Type() == VarType::Object; }

    bool IsNumeric() const; // Boolean, Integer, Long, Double, Currency

    bool IsString() const { return Type() == VarType::String; }

    // Direct access: the caller has checked Type().
    bool AsBool() const { return std::get<bool>(value_); }

    int16_t AsInteger() const { return std::get<int16_t>(value_); }

    int32_t AsLong() const { return std::get<int32_t>(value_); }

    double AsDouble() const { return std::get<double>(value_); }

    Currency AsCurrency() const { return std::get<Currency>(value_); }

    DateValue AsDate() const { return std::get<DateValue>(value_); }

    const std::string& AsString() const { return std::get<std::string>(value_); }

    const ObjectPtr& AsObject() const { return std::get<ObjectPtr>(value_); }

    // The object as T, or null when this is not an object of that type.
    template <typename T>
    std::shared_ptr<T> As() const {
        if (!IsObject())
            return nullptr;
        return std::dynamic_pointer_cast<T>(AsObject());
    }

    // Same type and same value; objects by identity.
    friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

private:
    std::variant<std::monostate, NullTag, bool, int16_t, int32_t, double, Currency, DateValue, std::string, ObjectPtr>
            value_;
};

} // namespace quenda

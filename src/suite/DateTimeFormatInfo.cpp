// Stand-in of the suite's date formatter: Z8DateFormat writes a date as the statements of SQL Server take it
// inside quotes, "yyyy-mm-dd" (the callers add the quotes).
#include "core/Convert.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

namespace quenda::suite {
namespace {

class DateTimeFormatInfo : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<DateTimeFormatInfo> kMethods{
                {"Z8DateFormat", &DateTimeFormatInfo::Z8DateFormat}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    Variant Z8DateFormat(host::Args& args) { return Variant(FormatDateOnly(CDate(host::Arg(args, 0)))); }
};

const host::ClassRegistration<DateTimeFormatInfo> kRegistration("Locale.DateTimeFormatInfo",
                                                                host::TransactionMode::kNone);

} // namespace
} // namespace quenda::suite

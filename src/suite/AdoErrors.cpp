// Stand-in of the suite's database-error checker: decides whether one item of a connection's error list is a
// real error or only a warning or informational message that did not stop the batch.
//
// The item arrives as a bag of the error object's properties: Number, Source, Description, NativeError,
// SQLState. Not an error: number 0 (a message, as PRINT leaves), or an SQLSTATE of class "00" (success) or
// "01" (warning, "01000" being the general informational message). Everything else is an error.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "host/Registry.h"

namespace quenda::suite {
namespace {

class CheckADOError : public host::Component {
protected:
    Variant Dispatch(std::string_view method, host::Args& args) override {
        static const host::MethodTable<CheckADOError> kMethods{{"IsError", &CheckADOError::IsError}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    Variant IsError(host::Args& args) {
        auto item = host::Arg(args, 0).As<Dictionary>();
        if (!item)
            throw ComError(err::kTypeMismatch, "AdoErrors.CheckADOError.IsError", "The argument is no error item");
        int32_t number = CLng(NullToDefault(item->Get("Number"), Variant(int32_t{0})));
        const Variant& stateValue = item->Get("SQLState");
        std::string state = stateValue.IsEmpty() || stateValue.IsNull() ? std::string() : CStr(stateValue);
        if (number == 0)
            return Variant(false);
        std::string stateClass = state.substr(0, 2);
        return Variant(stateClass != "00" && stateClass != "01");
    }
};

const host::ClassRegistration<CheckADOError> kRegistration("AdoErrors.CheckADOError", host::TransactionMode::kNone);

} // namespace
} // namespace quenda::suite

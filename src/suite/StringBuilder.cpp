// Stand-in of the suite's text builder: appends pieces and hands back the joined text.
#include "core/Convert.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

namespace quenda::suite {
namespace {

// Each instance keeps its own text, which grows across calls and is never cleared.
class StringBuilder : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<StringBuilder> kMethods{{"Append", &StringBuilder::Append},
                                                               {"StringValue", &StringBuilder::StringValue}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // Null pieces are skipped and any other piece is appended as CStr gives it; for example,
    // Append "ab" and then 12 gives ab12.
    Variant Append(host::Args& args) {
        const Variant& piece = host::Arg(args, 0);
        if (!piece.IsNull())
            text_ += CStr(piece);
        return {};
    }

    // Returns the text built so far and leaves it in place.
    Variant StringValue(host::Args&) { return Variant(text_); }

    std::string text_;
};

const host::ClassRegistration<StringBuilder> kRegistration("TextKit.StringBuilder", host::TransactionMode::kNone);

} // namespace
} // namespace quenda::suite

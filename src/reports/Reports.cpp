// Quenda.Reports: the reports beyond the fourteen classes, callable like them (quenda serve offers
// Quenda.Reports.Aging). It reads only, so it runs outside any transaction.
//
//   Aging(sDsn, side "ar" | "ap", asOf date, [buckets "30,60,90"], [by "customer" | "department" | "employee"],
//         [currency "base" | "bill"])  -> the report as a Dictionary (AgingToDictionary)
#include "reports/Reports.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "host/Registry.h"
#include "reports/Aging.h"

namespace quenda::reports {
namespace {

// Blank gives the fallback unchanged; any other value is trimmed and ASCII-folded, so " AR "
// matches "ar".
std::string Text(const Variant& value, const std::string& fallback) {
    return IsBlank(value) ? fallback : FoldAscii(TrimText(CStr(value)));
}

class Reports : public host::Component {
protected:
    Variant Dispatch(std::string_view method, host::Args& args) override {
        if (EqualsNoCase(method, "Aging"))
            return AgingMethod(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    Variant AgingMethod(host::Args& args) {
        const std::string source = "Quenda.Reports.Aging";
        AgingOptions options;
        // Arguments are positional: 0 the DSN, 1 side, 2 asOf, 3 buckets, 4 by, 5 currency; a bad
        // side, date or currency throws before the report runs.
        const std::string side = Text(host::Arg(args, 1), "");
        if (side != "ar" && side != "ap")
            throw ComError(err::kInvalidArg, source, "side must be \"ar\" or \"ap\"");
        options.receivable = side == "ar";
        const Variant& asOf = host::Arg(args, 2);
        if (IsBlank(asOf))
            throw ComError(err::kMissingArgument, source, " Missing value: asOf ");
        try {
            options.asOf = CDate(asOf);
        } catch (const ComError&) {
            throw ComError(err::kInvalidArg, source, "asOf is not a date: " + TextOrEmpty(asOf));
        }
        const Variant& buckets = host::Arg(args, 3);
        if (!IsBlank(buckets)) {
            // Buckets come either as an array, whose items, each converted with LongOrZero,
            // replace the limits, or as text such as "30,60,90" handed to ParseLimits.
            if (auto list = buckets.As<Vector>()) {
                options.limits.clear();
                for (const auto& item : list->Items())
                    options.limits.push_back(LongOrZero(item));
            } else {
                options.limits = ParseLimits(CStr(buckets));
            }
        }
        // Only trimmed and folded here; the grouping name is not checked against the allowed ones.
        options.by = Text(host::Arg(args, 4), "customer");
        const std::string currency = Text(host::Arg(args, 5), "base");
        if (currency != "base" && currency != "bill")
            throw ComError(err::kInvalidArg, source, "currency must be \"base\" or \"bill\"");
        options.billCurrency = currency == "bill";
        // The DSN is read with CStr rather than Text, so its case and spaces are kept.
        return Variant(AgingToDictionary(Aging(CStr(host::Arg(args, 0)), options), options));
    }
};

const host::ClassRegistration<Reports> kRegistration(kReportsClass, host::TransactionMode::kNone);

} // namespace
} // namespace quenda::reports

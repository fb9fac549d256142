// Stand-in of the suite's coding rules, on the "CodeRule" counters of zs_BillNumber keyed by the rule id.
// CreateCodeRuleID tells the next number of a rule without taking it; SaveCodeRuleValue records that the
// number was used, so a number shown but never stored is handed out again.
#include "core/Convert.h"
#include "db/Connection.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

#include <string>

namespace quenda::suite {
namespace {

class RuleView : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<RuleView> kMethods{{"CreateCodeRuleID", &RuleView::CreateCodeRuleID}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // CreateCodeRuleID(sDsn, rule id by reference, option text, count).
    Variant CreateCodeRuleID(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        return Variant(PeekCounterNumber(props.ConStr(), "CodeRule", std::to_string(CLng(host::Arg(args, 1)))));
    }
};

class RuleEdit : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<RuleEdit> kMethods{{"SaveCodeRuleValue", &RuleEdit::SaveCodeRuleValue}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // SaveCodeRuleValue(sDsn, rule id by reference).
    Variant SaveCodeRuleValue(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        NextCounterNumber(props.ConStr(), "CodeRule", std::to_string(CLng(host::Arg(args, 1))));
        return Variant(true);
    }
};

const host::ClassRegistration<RuleView> kViewRegistration("NumberRules.RuleView", host::TransactionMode::kJoinsAmbient);
const host::ClassRegistration<RuleEdit> kEditRegistration("NumberRules.RuleEdit", host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite

// Stand-in of the suite's numbering rules as the invoice save uses them: a rule's next number is previewed
// by RuleView.CreateCodeRuleID and taken by RuleEdit.SaveCodeRuleValue. Each rule keeps its counter in
// zs_BillNumber (counter "CodeRule", keyed by the rule id).
#include "core/Convert.h"
#include "db/Connection.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

#include <cstdio>

namespace quenda::suite {
namespace {

std::string RuleNumber(const std::string& connectString, int32_t rule, bool take) {
    db::Connection connection;
    connection.Open(connectString);
    const std::vector<Variant> where{Variant("CodeRule"), Variant(std::to_string(rule))};
    if (take)
        return NextCounterNumber(connectString, "CodeRule", std::to_string(rule));
    auto rs = connection.Execute("select FPrefix,FLength,FCurNo from zs_BillNumber where FCounter=? and FKey=?", where);
    std::string prefix;
    int length = 6;
    long long current = 0;
    if (!rs->IsEOF()) {
        prefix = TextOrEmpty(rs->Value("FPrefix"));
        length = IsBlank(rs->Value("FLength")) ? 6 : CLng(rs->Value("FLength"));
        current = static_cast<long long>(DoubleOrZero(rs->Value("FCurNo")));
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*lld", length < 0 ? 0 : (length > 20 ? 20 : length), current + 1);
    return prefix + digits;
}

class RuleView : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        if (method == "CreateCodeRuleID") {
            // CreateCodeRuleID(props, rule id, option, flag): the number the rule would give next.
            return Variant(RuleNumber(ParseProps(host::Arg(args, 0)).ConStr(), CLng(host::Arg(args, 1)), false));
        }
        host::NoSuchMethod(CreationName(), method);
    }
};

class RuleEdit : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        if (method == "SaveCodeRuleValue") {
            // SaveCodeRuleValue(props, rule id): the rule's number is taken, and the next one comes up.
            RuleNumber(ParseProps(host::Arg(args, 0)).ConStr(), CLng(host::Arg(args, 1)), true);
            return Variant();
        }
        host::NoSuchMethod(CreationName(), method);
    }
};

// Both join the caller's transaction: the counter moves with the save that takes the number.
const host::ClassRegistration<RuleView> kRuleView("NumberRules.RuleView", host::TransactionMode::kJoinsAmbient);
const host::ClassRegistration<RuleEdit> kRuleEdit("NumberRules.RuleEdit", host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite

// Stand-in of the suite's period-end rate adjustment: a bill whose rate has been adjusted at a period end is a
// row of zs_AdjustRateMark (FKind: 1/2 other bill, 3/4 invoice, 5/6 receipt or payment bill).
#include "core/Convert.h"
#include "db/Connection.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

namespace quenda::suite {
namespace {

class AdjustRateInfo : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<AdjustRateInfo> kMethods{{"ExistAdjustRate", &AdjustRateInfo::ExistAdjustRate}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // ExistAdjustRate(sDsn, bill id, kind, option): whether the bill carries an adjustment.
    Variant ExistAdjustRate(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        db::Connection cn;
        cn.Open(props.ConStr());
        auto rs = cn.Execute("select 1 from zs_AdjustRateMark where FKind=? and FBillID=?",
                             {Variant(CLng(host::Arg(args, 2))), Variant(CLng(host::Arg(args, 1)))});
        return Variant(!rs->IsEOF());
    }
};

// Read-only, but it must see the rows of the caller's transaction.
const host::ClassRegistration<AdjustRateInfo> kRegistration("RateAdjust.AdjustRateInfo",
                                                            host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite

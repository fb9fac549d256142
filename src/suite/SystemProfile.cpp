// Stand-in of the receivables settings component: its settings are the module's ARP parameters, and its
// receipt and payment bill numbers come from the coding-rule counters of zs_BillNumber (counter "CodeRule",
// keyed by the number kind: 24/44 receipt and payment, 25/45 refunds, 26/46 advances), the series the
// suite's coding rules keep for those bills.
#include "core/Convert.h"
#include "db/Connection.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

namespace quenda::suite {
namespace {

class SystemProfile : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<SystemProfile> kMethods{{"GetList", &SystemProfile::GetList},
                                                               {"BillNumber", &SystemProfile::BillNumber}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // GetList(props, strFilter): the ARP settings as a recordset; strFilter is a condition of the caller's
    // own, added as given.
    Variant GetList(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        const Variant& filter = host::Arg(args, 1);
        std::string sql = "select * from t_RP_SystemProfile where UPPER(FCategory)='ARP'";
        if (filter.IsString() && filter.AsString().find_first_not_of(' ') != std::string::npos)
            sql += " and" + filter.AsString();
        db::Connection connection;
        connection.Open(props.ConStr());
        return Variant(connection.Execute(sql));
    }

    // BillNumber(props, number kind): a new receipt or payment bill number.
    Variant BillNumber(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        return Variant(NextCounterNumber(props.ConStr(), "CodeRule", std::to_string(CLng(host::Arg(args, 1)))));
    }
};

// Joins the caller's transaction: BillNumber advances a counter (see ClassInfo for why).
const host::ClassRegistration<SystemProfile> kRegistration("RecvSetup.SystemProfile",
                                                           host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite

// Stand-in of the module setup's item service: an account is deleted when the chart no longer holds it, and an
// employee belongs to the department t_Emp gives.
#include "core/Convert.h"
#include "db/Connection.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

namespace quenda::suite {
namespace {

class ItemInfo : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<ItemInfo> kMethods{{"IsAcctDeleted", &ItemInfo::IsAcctDeleted},
                                                          {"GetDeptOfEmp", &ItemInfo::GetDeptOfEmp}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // IsAcctDeleted(sDsn, account id): true when t_Account has no such account.
    Variant IsAcctDeleted(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        db::Connection cn;
        cn.Open(props.ConStr());
        auto rs = cn.Execute("select 1 from t_Account where FAccountID=?", {Variant(CLng(host::Arg(args, 1)))});
        return Variant(rs->IsEOF());
    }

    // GetDeptOfEmp(sDsn, employee id): the employee's department, 0 when none is known.
    Variant GetDeptOfEmp(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        db::Connection cn;
        cn.Open(props.ConStr());
        auto rs = cn.Execute("select FDepartmentID from t_Emp where FItemID=?", {Variant(CLng(host::Arg(args, 1)))});
        return Variant(rs->IsEOF() || rs->Value(0).IsNull() ? 0 : CLng(rs->Value(0)));
    }
};

const host::ClassRegistration<ItemInfo> kRegistration("RecvSetup.ItemInfo", host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite

// Stand-in of the ledger's account service: an account keeps its balances per item of an item class when its
// detail (t_Account.FDetailID) names that class in t_ItemDetailV, as the ledger's chart stores it.
#include "core/Convert.h"
#include "db/Connection.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

namespace quenda::suite {
namespace {

class AccountItemInfo : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<AccountItemInfo> kMethods{{"ExistenceCheck", &AccountItemInfo::ExistenceCheck}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // ExistenceCheck(props, account id, item class id): how many of the account's detail classes are that
    // class; 0 when the account keeps no balances per item of it.
    Variant ExistenceCheck(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        db::Connection connection;
        connection.Open(props.ConStr());
        auto rs =
                connection.Execute("select count(*) FCount from t_Account t1 inner join t_ItemDetailV t2"
                                   " on t1.FDetailID=t2.FDetailID where t1.FAccountID=? and t2.FItemClassID=?",
                                   {Variant(LongOrZero(host::Arg(args, 1))), Variant(LongOrZero(host::Arg(args, 2)))});
        return Variant(rs->IsEOF() ? 0 : LongOrZero(rs->Value("FCount")));
    }
};

// Read-only, but it must see the accounts of the caller's transaction.
const host::ClassRegistration<AccountItemInfo> kRegistration("LedgerAccount.AccountItemInfo",
                                                             host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite

// Stand-in of the suite's security service. Function rights are rows of zs_UserRight: the bits of FRightMask
// granted to a user, or to a group the user belongs to, on one object of an object type (FObjectID 0: every
// object of the type). Members of the administrators group hold every right; a user the users table does
// not know holds none.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/SqlValues.h"
#include "db/Connection.h"
#include "frame/Messages.h"
#include "host/Registry.h"
#include "ledger/SysEnums.h"
#include "suite/StandIn.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quenda::suite {
namespace {

constexpr int32_t kAdministratorsGroup = 1000;

class SecurityInfo : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<SecurityInfo> kMethods{{"AccessCheck", &SecurityInfo::AccessCheck},
                                                              {"GetCurrentUserID", &SecurityInfo::GetCurrentUserID},
                                                              {"IsAdministrator", &SecurityInfo::IsAdministrator}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // What a user holds: membership of the administrators group, and the rights granted on an object from his
    // own rows and his groups' rows (a user the users table does not know holds none).
    struct Holding {
        bool administrator = false;
        int32_t granted = 0;
    };

    // Within a transaction the answer is kept until the transaction writes the users, groups or rights, so that
    // repeated checks of one save read them once.
    // Without `rights` only the membership is read (and kept).
    static Holding Held(db::Connection& connection, int32_t user, bool rights, int32_t objectType, int32_t objectId) {
        db::ReadMemo* memo = connection.Memo();
        const std::string key = std::string(rights ? "SuiteCore.SecurityInfo\x1f" : "SuiteCore.SecurityInfo\x1fm\x1f") +
                                std::to_string(user) + '/' + std::to_string(objectType) + '/' +
                                std::to_string(objectId);
        if (memo != nullptr) {
            const std::vector<Variant>* kept = memo->Find(key);
            if (kept != nullptr && memo->Find(key + "\x1fu") != nullptr && memo->Find(key + "\x1fg") != nullptr)
                return Holding{CBool((*kept)[0]), CLng((*kept)[1])};
        }
        const std::string u = SqlNumber(user);
        Holding holding;
        auto admin = connection.Execute(
                "select count(*) as n from t_User u inner join t_Group g on g.FUserID=u.FUserID where u.FUserID=" + u +
                " and g.FGroupID=" + SqlNumber(kAdministratorsGroup));
        holding.administrator = CLng(admin->Value("n")) > 0;
        // An administrator holds every right: his rows are not read; nor are they for the membership alone.
        if (!holding.administrator && rights) {
            auto rs = connection.Execute(
                    "select r.FRightMask from zs_UserRight r where r.FObjectType=" + SqlNumber(objectType) +
                    " and r.FObjectID in (0," + SqlNumber(objectId) + ") and (r.FUserID=" + u +
                    " or r.FUserID in (select FGroupID from t_Group where FUserID=" + u +
                    ")) and exists (select 1 from t_User where FUserID=" + u + ")");
            for (; !rs->IsEOF(); rs->MoveNext()) {
                if (!rs->Value("FRightMask").IsNull())
                    holding.granted |= CLng(rs->Value("FRightMask"));
            }
        }
        if (memo != nullptr) {
            memo->Keep(key, "zs_UserRight", {Variant(holding.administrator), Variant(holding.granted)});
            memo->Keep(key + "\x1fu", "t_User", {});
            memo->Keep(key + "\x1fg", "t_Group", {});
        }
        return holding;
    }

    Variant AccessCheck(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        const int32_t user = props.UserID();
        const int32_t objectType = CLng(host::Arg(args, 1));
        const int32_t objectId = CLng(host::Arg(args, 2));
        const int32_t mask = CLng(host::Arg(args, 3));
        db::Connection connection;
        connection.Open(props.ConStr());
        const Holding holding = Held(connection, user, true, objectType, objectId);
        if (holding.administrator || (holding.granted & mask) == mask)
            return {};
        std::string caller = host::Arg(args, 5).IsString() ? host::Arg(args, 5).AsString() : std::string();
        char maskText[16];
        std::snprintf(maskText, sizeof maskText, "0x%X", static_cast<unsigned>(mask));
        std::string userName = props.HasProperty("UserName") ? props.UserName() : std::to_string(user);
        throw ComError(kAccessDenied, caller.empty() ? CreationName() + ".AccessCheck" : caller,
                       FormatMessage("用户“%1”没有此项操作的权限（对象类型 %2，对象 %3，权限 %4）", props.LanguageID(),
                                     {Variant(userName), Variant(objectType), Variant(objectId), Variant(maskText)}));
    }

    Variant GetCurrentUserID(host::Args& args) { return Variant(ParseProps(host::Arg(args, 0)).UserID()); }

    Variant IsAdministrator(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        db::Connection connection;
        connection.Open(props.ConStr());
        return Variant(Held(connection, props.UserID(), false, 0, 0).administrator);
    }
};

// Read-only: within a transaction it reads on the transaction's session, outside one on a session of its own.
const host::ClassRegistration<SecurityInfo> kRegistration("SuiteCore.SecurityInfo", host::TransactionMode::kNone);

} // namespace
} // namespace quenda::suite

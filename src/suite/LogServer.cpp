// Stand-in of the suite's log server: one row of zs_LogServer per business action recorded, saying who did
// what from where. It writes within its caller's transaction, so a record stands or falls with the action it
// describes. The caller's property text is read for the user and the database, and never stored: its
// connect string can carry a password.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "db/Connection.h"
#include "frame/CParse.h"
#include "host/Registry.h"

namespace quenda::suite {
namespace {

class LogServer : public host::Component {
protected:
    Variant Dispatch(std::string_view method, host::Args& args) override {
        static const host::MethodTable<LogServer> kMethods{{"WriteLog", &LogServer::WriteLog}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    static Variant TextOrNull(const Variant& value) {
        return value.IsEmpty() || value.IsNull() ? Variant::Null() : Variant(CStr(value));
    }

    // WriteLog(sDsn, function code, level, description, sMachineName, sIPAddress)
    Variant WriteLog(host::Args& args) {
        CParse parser;
        if (!parser.ParseString(CStr(host::Arg(args, 0))))
            throw ComError(err::kBadDsnOrType, "SuiteCore.LogServer.WriteLog", "The property text does not parse");
        Variant userName = parser.HasProperty("UserName") ? Variant(parser.UserName()) : Variant::Null();
        db::Connection cn;
        cn.Open(parser.ConStr());
        cn.Execute("INSERT INTO zs_LogServer (FUserID, FUserName, FFunction, FLevel, FText, FMachine, FIP, FTime) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   {Variant(parser.UserID()), userName, TextOrNull(host::Arg(args, 1)),
                    Variant(CInt(NullToDefault(host::Arg(args, 2), Variant(int16_t{0})))),
                    TextOrNull(host::Arg(args, 3)), TextOrNull(host::Arg(args, 4)), TextOrNull(host::Arg(args, 5)),
                    Variant(Now())});
        return {};
    }
};

const host::ClassRegistration<LogServer> kRegistration("SuiteCore.LogServer", host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite

// Stand-in of the suite's bill class metadata: new bill numbers per class from the counters of zs_BillNumber
// (counter "ClassBillNo", keyed by the class type id), and the time stamps of class definitions
// (zs_ClassStamp).
//
// It joins the calling thread's transaction: on SQLite a counter advanced on a session of its own would wait
// for the caller's write lock. A number is therefore given back when the caller's transaction rolls back; the
// callers look for a free number anyway.
#include "core/Convert.h"
#include "core/SqlValues.h"
#include "db/Connection.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

namespace quenda::suite {
namespace {

class ClassInfo : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<ClassInfo> kMethods{
                {"GetBillNo", &ClassInfo::GetBillNo}, {"GetClassTypeTimeStamp", &ClassInfo::GetClassTypeTimeStamp}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // GetBillNo(sDsn, class type id as text, option, flag, flag): a number no earlier call returned.
    Variant GetBillNo(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        return Variant(NextCounterNumber(props.ConStr(), "ClassBillNo", CStr(host::Arg(args, 1))));
    }

    // GetClassTypeTimeStamp(sDsn, class type id): the stamp text; "" for a class that has none.
    Variant GetClassTypeTimeStamp(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        db::Connection connection;
        connection.Open(props.ConStr());
        auto rs = connection.Execute("select FTimeStamp from zs_ClassStamp where FClassTypeID=" +
                                     SqlNumber(CLng(host::Arg(args, 1))));
        if (rs->IsEOF() || rs->Value("FTimeStamp").IsNull())
            return Variant("");
        return Variant(CStr(rs->Value("FTimeStamp")));
    }
};

const host::ClassRegistration<ClassInfo> kRegistration("ClassMeta.ClassInfo", host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite

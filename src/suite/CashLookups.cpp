// Stand-in of the cashier register's look-up: the register is cn_Bill, one row per note with its side
// (FArAp: 1 receivable, 2 payable), cashier bill type and number.
//
// It joins the calling thread's transaction although it only reads: a note the same transaction has just
// handed to the register must be found.
#include "core/Convert.h"
#include "db/Connection.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

namespace quenda::suite {
namespace {

class BillInfo : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<BillInfo> kMethods{{"GetIDByNumber", &BillInfo::GetIDByNumber}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // GetIDByNumber(sDsn, side code, cashier bill type, number): the register's id; 0 when it has no such note.
    Variant GetIDByNumber(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        db::Connection connection;
        connection.Open(props.ConStr());
        auto rs = connection.Execute("select FID from cn_Bill where FArAp=? and FBillTypeID=? and FNumber=?",
                                     {Variant(CLng(host::Arg(args, 1))), Variant(CLng(host::Arg(args, 2))),
                                      Variant(CStr(host::Arg(args, 3)))});
        if (rs->IsEOF())
            return Variant(0);
        return Variant(CLng(rs->Value("FID")));
    }
};

const host::ClassRegistration<BillInfo> kRegistration("CashNotes.BillInfo", host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite

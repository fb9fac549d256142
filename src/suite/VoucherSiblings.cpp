// Stand-ins of the siblings the voucher linkage calls:
//  - LedgerVoucher.VoucherUpdate keeps the ledger's vouchers on the caller's database: Delete removes the
//    voucher and its lines, within the caller's transaction;
//  - CashBills.PayUpdate, the cashier following the voucher of a bill it sent: SetVoucherInfoFromRP only
//    journals the request (the cashier's own register is not kept here);
//  - DoubtfulDebt.BadUpdate, the bad-debt service: undoing a recovery or a loss booked by a voucher removes the
//    bad-debt rows of that voucher;
//  - the stored procedure p_rp_UpdateVoucherTpl (class type id, template type id, new stamp): the template
//    type takes the class definition's new stamp (the template's own lines are the ledger's and not kept here).
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "db/Connection.h"
#include "db/Procedures.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

namespace quenda::suite {
namespace {

int32_t VoucherArg(host::Args& args, std::string_view source) {
    const int32_t id = LongOrZero(host::Arg(args, 1));
    if (id <= 0)
        throw ComError(err::kMissingArgument, std::string(source), "The voucher id is missing");
    return id;
}

class VoucherUpdate : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        if (method != "Delete")
            host::NoSuchMethod(CreationName(), method);
        const int32_t id = VoucherArg(args, CreationName() + ".Delete");
        db::Connection cn;
        cn.Open(ParseProps(host::Arg(args, 0)).ConStr());
        cn.Execute("delete from t_voucherentry where FVoucherID=?", {Variant(id)});
        cn.Execute("delete from t_voucher where FVoucherID=?", {Variant(id)});
        return Variant(true);
    }
};

class PayUpdate : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        if (method != "SetVoucherInfoFromRP")
            host::NoSuchMethod(CreationName(), method);
        return Variant(true);
    }
};

class BadUpdate : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        if (method != "UnDoBadBack" && method != "UnDoBadBack_old" && method != "UnDoBadLoss")
            host::NoSuchMethod(CreationName(), method);
        const int32_t id = VoucherArg(args, CreationName() + "." + std::string(method));
        db::Connection cn;
        cn.Open(ParseProps(host::Arg(args, 0)).ConStr());
        cn.Execute("delete from t_RP_NewBadDebt where FVoucherID=?", {Variant(id)});
        return Variant(true);
    }
};

db::RecordsetPtr UpdateVoucherTpl(db::Connection& connection, std::vector<db::ProcParam>& params) {
    if (params.size() < 3)
        throw ComError(err::kMissingArgument, "p_rp_UpdateVoucherTpl", "The procedure takes three arguments");
    connection.Execute("update ICVoucherTplType set FBillTimeStamp=? where FInterID=? and FNoteTranType=?",
                       {Variant(TextOrEmpty(params[2].value)), Variant(LongOrZero(params[1].value)),
                        Variant(LongOrZero(params[0].value))});
    return nullptr;
}

const db::ProcedureRegistration kUpdateVoucherTpl("p_rp_UpdateVoucherTpl", &UpdateVoucherTpl);
const host::ClassRegistration<VoucherUpdate> kVoucherUpdate("LedgerVoucher.VoucherUpdate",
                                                            host::TransactionMode::kJoinsAmbient);
const host::ClassRegistration<PayUpdate> kPayUpdate("CashBills.PayUpdate", host::TransactionMode::kJoinsAmbient);
const host::ClassRegistration<BadUpdate> kBadUpdate("DoubtfulDebt.BadUpdate", host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite

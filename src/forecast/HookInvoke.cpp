// The business-event hook of the module: when the inventory module writes an invoice, the amounts the
// invoice commits against its orders and contract plans follow it.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "frame/PublicClass.h"
#include "ledger/Globals.h"

#include <string>
#include <vector>

namespace quenda {
namespace {

// Compared against the first argument; any other event id does no work and still votes commit.
constexpr int32_t kInvoiceWritten = 300009;

// A missing, Empty or Null entry gives the default.
Variant ParamOr(const Dictionary& params, std::string_view key, const Variant& defaultValue) {
    Variant value;
    if (!params.Lookup(key, &value) || value.IsEmpty() || value.IsNull())
        return defaultValue;
    return value;
}

Variant HookInvoke(PublicClass& self, host::Args& args) {
    auto params = host::Arg(args, 1).As<Dictionary>();
    // A new dictionary is put back into the arguments, so the error fields written below always
    // reach the caller.
    if (!params) {
        params = NewDictionary();
        host::Arg(args, 1) = params;
    }
    try {
        const int32_t eventId = CLng(NullToDefault(host::Arg(args, 0), 0));
        const std::string sDsn = CStr(ParamOr(*params, "sDsn", ""));
        const Variant tranType = ParamOr(*params, "DestTranType", 0);
        const int32_t billId = CLng(ParamOr(*params, "DestBillInterID", 0));
        const bool takingBack = CLng(ParamOr(*params, "StoreSwitch", 0)) != 0;

        self.InitEnv(Variant(sDsn));
        // Connection() opens a new connection on each call, so this one is opened and closed at
        // once before any work.
        self.Data().Connection()->Close();

        // Only the invoice-written event with one of these four transaction types updates orders
        // and plans.
        if (eventId == kInvoiceWritten &&
            IsInArray(tranType, std::vector<Variant>{Variant(75), Variant(76), Variant(80), Variant(86)})) {
            const double type = CDbl(tranType);
            auto props = NewDictionary();
            // FType is 3 for types 80 and 86, and 4 for 75 and 76.
            props->Let("FType", type == 80 || type == 86 ? 3 : 4);
            props->Let("FInterID", billId);
            auto ledger = self.NewInstance("Quenda.NewBillUpdate");
            // A non-zero StoreSwitch takes the amounts back: "-" for orders, and DelPlanReceiveAmt
            // instead of WritePlanReceiveAmt for plans.
            host::Args orders{Variant(sDsn), Variant(props), Variant(takingBack ? "-" : "+")};
            ledger->Call("WriteOrderReceiveAmt", orders);
            host::Args plans{Variant(sDsn), Variant(props)};
            ledger->Call(takingBack ? "DelPlanReceiveAmt" : "WritePlanReceiveAmt", plans);
        }
        self.VoteCommit();
        return Variant(int32_t{1});
    } catch (const ComError& e) {
        params->Let("ErrCode", e.Number());
        params->Let("ErrSource", "Quenda.HookInvoke");
        params->Let("ErrDescription", e.Description());
        self.VoteAbort();
        throw ComError(-100000, "[Quenda.CRPWriteData.HookInvoke]", e.Description());
    }
}

const MethodRegistration kHookInvoke("CRPWriteData", "HookInvoke", &HookInvoke);

} // namespace
} // namespace quenda

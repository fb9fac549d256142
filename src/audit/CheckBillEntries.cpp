// The ways into the bill audit for callers other than the bill forms: the approval workflow's AfterMultiCheck,
// which audits a bill once its approval has passed the business level and then verifies an audited receipt or
// payment bill at once, and CheckBillIO, which audits a note named by its type and number.
#include "audit/AuditServices.h"
#include "audit/RPAudit.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "frame/Messages.h"
#include "host/Registry.h"
#include "ledger/Globals.h"

#include <string>

namespace quenda {
namespace {

constexpr const char* kAfterSource = "Quenda.RPAudit.AfterMultiCheck";
constexpr const char* kIoSource = "Quenda.RPAudit.CheckBillIO";

bool IsReceiptClass(int32_t classId) {
    switch (classId) {
    case 1000005:
    case 1000014:
    case 1000015:
    case 1000034:
    case 1000016:
    case 1000017:
    case 1000018:
    case 1000036:
        return true;
    default:
        return false;
    }
}

// The approval has passed the business level when the flag reads true as the workflow writes it: a Boolean
// true, the whole number -1, or Null; any other value (false, 0, 1, ...) is not.
bool OverBusinessLevel(const Variant& value) {
    if (value.IsNull())
        return true;
    if (value.Type() == VarType::Boolean)
        return value.AsBool();
    if (value.IsEmpty())
        return false;
    try {
        return CLng(value) == -1;
    } catch (const ComError&) {
        return false;
    }
}

Variant AfterMultiCheckRun(PublicClass& self, host::Args& args) {
    self.InitEnv(host::Arg(args, 0));
    const std::string lang = self.Parser().LanguageID();
    auto cn = self.Data().Connection();
    const int32_t classId = CLng(NullToDefault(host::Arg(args, 1), Variant(int32_t{0})));
    const int32_t billId = CLng(NullToDefault(host::Arg(args, 2), Variant(int32_t{0})));
    auto record = host::Arg(args, 5).As<Dictionary>();
    if (!record)
        RaiseError(err::kMissingArgument, kAfterSource, " 缺少参数:dctBillCheckRecord ", lang);
    if (!record->Exists("FMode"))
        RaiseError(err::kMissingArgument, kAfterSource, " 缺少参数:FMode ", lang);
    if (!record->Exists("OverBusinessLevel"))
        RaiseError(err::kMissingArgument, kAfterSource, " 缺少参数:OverBusinessCheck ", lang);
    const Variant mode = record->Get("FMode");
    const bool cancel = !IsBlank(mode) && CDbl(mode) == 2;

    if (OverBusinessLevel(record->Get("OverBusinessLevel"))) {
        int32_t kind = 0;
        bool receivable = false;
        if (audit::AuditKindOfClass(classId, kind, receivable) && kind != 5) {
            auto request = NewDictionary();
            request->Let("BatchCheck", false);
            request->Let("FClassTypeID", classId);
            host::Args check{host::Arg(args, 0),  Variant(kind),   Variant(billId), Variant(self.Parser().UserID()),
                             Variant(receivable), Variant(cancel), Variant(),       Variant(),
                             Variant(),           Variant(),       Variant(request)};
            const int32_t result = CLng(self.NewInstance("Quenda.RPAudit")->Call("CheckBill", check));
            if (result == 0) {
                // The audit ended without its commit vote (its credit check refused): the whole transaction
                // rolls back, and the workflow must not record an audit that did not happen.
                self.VoteAbort();
                return Variant(false);
            }
            if (IsReceiptClass(classId) && !cancel && classId != 1000014 && classId != 1000018) {
                auto rs = cn->Execute(std::string(" select FValue from t_rp_systemprofile where FKey='") +
                                      (receivable ? "FARCheckAfterAudit" : "FAPCheckAfterAudit") + "'");
                const bool verify = rs->IsEOF() || ProfileIsOn(rs->Value("FValue"));
                if (verify) {
                    auto hx = NewDictionary();
                    hx->Let("sDsn", host::Arg(args, 0));
                    hx->Let("lbillid", billId);
                    audit::AutoHeXiao(self, *cn, *hx, receivable);
                }
            }
        }
    }
    cn->Close();
    self.VoteCommit();
    return Variant(true);
}

Variant AfterMultiCheck(PublicClass& self, host::Args& args) {
    try {
        return AfterMultiCheckRun(self, args);
    } catch (const ComError& e) {
        self.VoteAbort();
        throw ComError(e.Number(), kAfterSource, e.Description());
    }
}

Variant CheckBillIO(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const std::string lang = self.Parser().LanguageID();
    auto props = host::Arg(args, 3).As<Dictionary>();
    if (!props)
        props = NewDictionary();
    const Variant billType = NullToDefault(props->Get("BillType"), Variant(int32_t{0}));
    const Variant subType = NullToDefault(props->Get("SubBillType"), Variant(int32_t{0}));
    const Variant billNo = NullToDefault(props->Get("BillNo"), Variant(std::string()));
    if (CDbl(billType) == 0)
        RaiseError(err::kMissingArgument, kIoSource, " 缺少参数BillType:105－应收票据 ", lang);
    if (CDbl(subType) == 0)
        RaiseError(err::kMissingArgument, kIoSource, " 缺少参数SubBillType:应收票据类型 ", lang);
    if (CStr(billNo).empty())
        RaiseError(err::kMissingArgument, kIoSource, " 缺少参数BillNo:票据号码 ", lang);

    auto cn = self.Data().Connection();
    // The note number is the caller's text: it is bound, never composed into the statement.
    auto rs = cn->Execute("select FBillID from t_rp_bill where FBillType=" + std::to_string(CLng(subType)) +
                                  " and FBillNo=?",
                          {Variant(CStr(billNo))});
    const int32_t noteId = rs->IsEOF() || IsBlank(rs->Value("FBillID")) ? 0 : CLng(rs->Value("FBillID"));
    cn->Close();
    Variant result(int32_t{0});
    if (noteId > 0) {
        host::Args check{host::Arg(args, 0),  Variant(int32_t{105}), Variant(noteId),
                         Variant(int32_t{0}), host::Arg(args, 1),    host::Arg(args, 2)};
        result = self.NewInstance("Quenda.RPAudit")->Call("CheckBill", check);
    }
    self.VoteCommit();
    return result;
}

const MethodRegistration kAfterMultiCheck("RPAudit", "AfterMultiCheck", &AfterMultiCheck);
const MethodRegistration kCheckBillIO("RPAudit", "CheckBillIO", &CheckBillIO);

} // namespace
} // namespace quenda

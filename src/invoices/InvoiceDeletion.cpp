// The deletion of a sales or purchase invoice. A module invoice lives in the inventory module's invoice tables
// with a contact row of this module (FZ8Import 0): Delete takes its plan and inventory rows, AfterDelete its
// contact row. An imported invoice belongs to the inventory module, which deletes it there; this module drops
// only what it holds for it. The multi-bill framework calls Delete as a pure check (lngBillType -1) before
// its own deletion and AfterDelete after it.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/DbMetadata.h"
#include "frame/Messages.h"
#include "frame/PublicClass.h"
#include "ledger/Globals.h"

#include <string>

namespace quenda::invoices {
namespace {

constexpr const char* kDeleteSource = "Quenda.RPInvoice.Delete";
constexpr const char* kContactSource = "Quenda.NewBillUpdate.SaveContact";
constexpr const char* kCrLf = "\r\n";

int32_t LongArg(host::Args& args, size_t index) {
    return LongOrZero(host::Arg(args, index));
}

bool BoolArg(host::Args& args, size_t index) {
    const Variant& v = host::Arg(args, index);
    return BoolOrFalse(v);
}

// (sDsn, BillID, arp, bZ8Import = False, lngBillType = 0)
Variant Delete(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const CDataSource& ds = self.Data();
    const std::string lang = self.Parser().LanguageID();
    const int32_t billId = LongArg(args, 1);
    const bool sales = BoolArg(args, 2);
    const bool imported = BoolArg(args, 3);
    const int32_t billType = LongArg(args, 4);
    const std::string id = SqlNumber(billId);
    const std::string type = SqlNumber(sales ? 3 : 4);

    if (!imported)
        AccessCheck(ds, sales ? objtype::kReceivable : objtype::kPayable, 1, right::kDelete, "RPInvoiceUpdate.Delete");
    if (billId == 0)
        RaiseError(err::kMissingArgument, kDeleteSource, " 缺少发票ID,删除失败。 ", lang);

    auto cn = ds.Connection();
    const std::string contactWhere =
            " where FType=" + type + " and FInvoiceID=" + id + " and FZ8Import=" + SqlNumber(imported ? 1 : 0);
    auto rs = cn->Execute(" select FInvoiceType,FStatus,FID,FPreparer,FInvoiceID,FRPBillID from t_rp_contact " +
                          contactWhere);
    if (rs->IsEOF()) {
        if (imported) {
            cn->Close();
            self.VoteCommit();
            return Variant(-1);
        }
        RaiseError(err::kRecordDeleted, kContactSource, " 记录丢失。 ", lang);
    }
    const int32_t status = LongOrZero(rs->Value("FStatus"));
    const int32_t invoiceType = LongOrZero(rs->Value("FInvoiceType"));
    if (status & 1)
        RaiseError(err::kAlreadyAudited, kDeleteSource, " 单据已经被审核。 ", lang);
    if (status & 2)
        RaiseError(err::kBillHasVoucher, kDeleteSource, "单据已生成凭证。 ", lang);
    if ((status & 4) && invoiceType != 3 && invoiceType != 4)
        RaiseError(err::kAlreadyVerified, kDeleteSource, " 单据已经被核销。 ", lang);
    if (status & 8)
        RaiseError(err::kBadDebt, kDeleteSource, " 单据已成为坏帐。 ", lang);

    if (!imported && ProfileIsOn(GetSystemProfile(ds, "FDelMyDoc", profile::kArp, "1")) &&
        LongOrZero(rs->Value("FPreparer")) != self.Parser().UserID())
        RaiseError(err::kBusinessRule, kDeleteSource, "只允许修改、删除本人录入的单据", lang);

    const int32_t invoiceId = LongOrZero(rs->Value("FInvoiceID"));
    const int32_t rpBillId = LongOrZero(rs->Value("FRPBillID"));
    const int32_t sourceId = invoiceId > 0 ? invoiceId : (rpBillId > 0 ? rpBillId : 0);
    auto linked = cn->Execute(
            std::string(" select count(*) from t_rp_arbillofsh ") +
            (sales ? " where FClassID_SRC in(1000000,1000002) " : " where FClassID_SRC in(1000003,1000004) ") +
            " and FID_SRC=" + SqlNumber(sourceId));
    if (!linked->IsEOF() && LongOrZero(linked->Value(0)) > 0) {
        RaiseError(err::kReferencedByReceipt, kDeleteSource,
                   sales ? "收款单录入时已经对应该发票，不能删除" : "付款单录入时已经对应该发票，不能删除", lang);
    }

    if (billType == 1 && imported && !sales) {
        auto other = cn->Execute("select FBillID from t_rp_arpbill where FSourceID=" + id + " and FSource in(4,8)");
        const int32_t otherId = other->IsEOF() ? 0 : LongOrZero(other->Value("FBillID"));
        if (otherId > 0) {
            host::Args call{host::Arg(args, 0), Variant(otherId), Variant(sales)};
            self.NewInstance("Quenda.NewBillUpdate")->Call("DeleteRPBill", call);
        }
    }

    const std::string plan = sales ? "t_rp_plan_ar" : "t_rp_plan_ap";
    std::string batch;
    if (imported) {
        batch = " delete from " + plan + " where FOrgID in (select FID from t_rp_contact " + contactWhere + ");" +
                " delete from t_rp_contact " + contactWhere;
    } else if (billType != -1) {
        batch = " delete from " + plan + " where FOrgID in (select FID from t_rp_contact " + contactWhere + ");" +
                (sales ? " delete from  ICSale where FInterID=" : " delete from  ICPurchase where FInterID=") + id +
                ";" +
                (sales ? " delete from  ICSaleEntry  where FInterID="
                       : " delete from  ICPurchaseEntry  where FInterID=") +
                id;
    }
    if (!batch.empty()) {
        if (ds.IsOracle())
            batch = std::string(" Begin ") + kCrLf + batch + ";" + kCrLf + " End;";
        cn->Execute(batch);
        HasADOError(*cn, true);
    }
    cn->Close();
    self.VoteCommit();
    return Variant(1);
}

// (sDsn, BillID, arp, bZ8Import = False, lngBillType = 0)
Variant AfterDelete(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const int32_t billId = LongArg(args, 1);
    const bool sales = BoolArg(args, 2);
    const bool imported = BoolArg(args, 3);
    if (!imported) {
        auto cn = self.Data().Connection();
        // The plan rows go with their contact row: when the framework deleted the invoice itself, Delete ran
        // as a check only and they would otherwise stay behind without an owner.
        cn->Execute(std::string(" delete from ") + (sales ? "t_rp_plan_ar" : "t_rp_plan_ap") +
                    " where FOrgID in (select FID from t_rp_contact where FType=" + SqlNumber(sales ? 3 : 4) +
                    " and FInvoiceID=" + SqlNumber(billId) + " and FZ8Import=0)");
        cn->Execute(std::string(" delete from  t_RP_Contact where ") +
                    (sales ? " FType=3 and FInvoiceID=" : " FType=4 and FInvoiceID= ") + SqlNumber(billId) +
                    " and FZ8Import=0 ");
        HasADOError(*cn, true);
        cn->Close();
    }
    self.VoteCommit();
    return Variant(1);
}

const MethodRegistration kDelete("RPInvoice", "Delete", &Delete);
const MethodRegistration kAfterDelete("RPInvoice", "AfterDelete", &AfterDelete);

} // namespace
} // namespace quenda::invoices

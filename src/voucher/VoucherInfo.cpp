// BillUpdate.UpdateVoucherInfo, UpdateVoucherTemplate and HookInvoke: one document bound to a voucher, moved to
// another or released; a voucher template refreshed when the class definition of its bill kind has changed;
// and the suite's event entry that hands a template's document list to SaveByVoucher.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/Messages.h"
#include "host/Registry.h"
#include "ledger/Globals.h"
#include "voucher/BillUpdate.h"

#include <string>
#include <vector>

namespace quenda {
namespace {

// Error source of UpdateVoucherInfo; the ARP and argument checks below report under it.
constexpr const char* kInfoSource = "Quenda.BillUpdate.UpdateVoucherInfo";

// Binds one document (FBillType, FBillID) to voucher FVchID, or releases it when FVchID is 0.
// args[0] sets up the environment and args[1] is the property dictionary. Voting abort first means
// that any throw before the final VoteCommit leaves the transaction aborted.
Variant UpdateVoucherInfo(PublicClass& self, host::Args& args) {
    // 1.
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const std::string lang = self.Parser().LanguageID();
    // 2.
    auto props = host::Arg(args, 1).As<Dictionary>();
    // Only the presence of ARP is checked here; its value may be false, which selects the payable
    // side further down.
    if (!props)
        throw ComError(err::kMissingArgument, kInfoSource, " Missing Parameter Infomation of props ");
    if (!props->Lookup("ARP"))
        throw ComError(err::kMissingArgument, kInfoSource, " Missing Parameter:ARP ");
    // 3.
    auto number = [&](const char* key) { return LongOrZero(props->GetValue(key, Variant(0))); };
    const int32_t type = number("FBillType");
    const int32_t bill = number("FBillID");
    const int32_t vch = number("FVchID");
    const int32_t old = number("FOldVchID");
    const int32_t group = number("FGroupID");
    const bool arp = CBool(props->Get("ARP"));
    if (type == 0)
        throw ComError(err::kMissingArgument, kInfoSource, " Missing Parameter:FBillType ");
    if (bill == 0)
        throw ComError(err::kMissingArgument, kInfoSource, " Missing Parameter:FBillID ");
    // With neither a new nor an old voucher there is nothing to bind or release, so the call is
    // refused as a business rule.
    if (vch == 0 && old == 0)
        RaiseError(err::kBusinessRule, kInfoSource, "请输入凭证号!", lang);
    // 4.
    auto cn = self.Data().Connection();
    const std::string T = SqlNumber(type), B = SqlNumber(bill), V = SqlNumber(vch), G = SqlNumber(group);
    // The link row of the old voucher is removed first so that step 6 can insert the new one.
    // Moving a document from voucher 8 to voucher 9 therefore leaves only the row (9, T, B).
    if (old > 0)
        cn->Execute(" delete from t_RPVoucherAndBill where FBillType= " + T + " and FBillID=" + B);
    // 5.
    const std::string mark = vch > 0 ? " FStatus=FStatus | 2 " : " FStatus=FStatus & 253 ";
    std::vector<std::string> batch;
    // Each type family names its document table and its contact rows. ARP picks ICSale with
    // contact FType 3 over ICPurchase with FType 4. Other types, such as 7, get no update here and
    // only the link row of step 6.
    if (type == 1 || type == 2 || type == 5 || type == 6) {
        batch.push_back(std::string(arp ? " update ICSale " : " update ICPurchase ") + " set FVchInterID=" + V + "," +
                        (vch > 0 ? " FArApStatus=FArApStatus | 2 " : " FArApStatus=FArApStatus & 253 ") +
                        " where FInterID=" + B);
        batch.push_back(" update t_RP_Contact set  FVoucherID=" + V + ", FGroupID=" + G + "," + mark +
                        " where FInvoiceID=" + B + " and FType=" + (arp ? "3" : "4") + " and FZ8Import=0 ");
    } else if (type == 3 || type == 10 || type == 16) {
        batch.push_back(std::string(" update t_rp_newreceivebill set ") +
                        (vch > 0 ? " FStatus=FStatus | 2," : " FStatus=FStatus & 253,") + " FVoucherID=" + V +
                        ", FGroupID=" + G + " where FBillID=" + B);
        batch.push_back(" update t_RP_Contact  set FVoucherID=" + V + ", FGroupID=" + G + "," + mark +
                        " where FBillID=" + B + " and FType in(5,6) ");
    } else if (type == 4) {
        batch.push_back(" update t_rp_arpbill set  FVoucherID=" + V + ", FGroupID=" + G + "," + mark +
                        " where FBillID=" + B);
        batch.push_back(" update t_rp_contact set  FVoucherID=" + V + ", FGroupID=" + G + "," + mark +
                        " where FRPBillID=" + B + " and FType in(1,2) ");
    }
    // 6.
    if (vch > 0)
        batch.push_back(" Insert into  t_RPVoucherAndBill(FVoucherID,FBillType,FBillID)  values(" + V + "," + T + "," +
                        B + ")");
    // 7.
    if (!batch.empty())
        cn->Execute(JoinStatements(batch));
    // The connection is released before the commit vote is cast.
    cn.reset();
    self.VoteCommit();
    return Variant(0);
}

// Refreshes a voucher template when the stored timestamp of its class type differs from the
// current one. args[1] is the template id, and args[2] receives the class type. On success it
// returns false and casts no vote; a ComError votes abort and is rethrown.
Variant UpdateVoucherTemplate(PublicClass& self, host::Args& args) {
    try {
        self.InitEnv(host::Arg(args, 0));
        auto cn = self.Data().Connection();
        const int32_t tpl = LongOrZero(host::Arg(args, 1));
        auto rs = cn->Execute("select FNoteTranType,FBillTimeStamp from ICVoucherTplType\r\nwhere FInterID=" +
                              SqlNumber(tpl));
        // A template id with no row, including 0, ends here with kRecordDeleted and an empty
        // source that the catch below fills in.
        if (rs->IsEOF())
            throw ComError(err::kRecordDeleted, "", "The voucher template type does not exist");
        const int32_t classType = LongOrZero(rs->Value("FNoteTranType"));
        const std::string stored = TextOrEmpty(rs->Value("FBillTimeStamp"));
        // The class type is written back into the caller's argument whether or not a refresh
        // follows.
        host::Arg(args, 2) = Variant(classType);
        // With a class type of 0 or less there is no timestamp to compare, and the template is
        // left as it is.
        if (classType > 0) {
            host::Args call{host::Arg(args, 0), Variant(classType)};
            const std::string stamp =
                    TextOrEmpty(self.NewInstance("ClassMeta.ClassInfo")->Call("GetClassTypeTimeStamp", call));
            // Any difference triggers the procedure. For example, a stored empty stamp and a
            // non-empty current stamp refresh the template.
            if (stamp != stored)
                cn->Execute("exec p_rp_UpdateVoucherTpl " + SqlNumber(classType) + "," + SqlNumber(tpl) + "," +
                            SqlText(stamp));
        }
        return Variant(false);
    } catch (const ComError& e) {
        self.VoteAbort();
        // The source becomes "Quenda.BillUpdate.UpdateVoucherTemplate" followed by the inner
        // source, so the missing-template error carries just this prefix.
        throw ComError(e.Number(), "Quenda.BillUpdate.UpdateVoucherTemplate" + e.Source(), e.Description());
    }
}

// Event entry that forwards a template's document list to SaveByVoucher. It acts only in the RP
// subsystem and only when BillInfo is a dictionary. It returns false only when the voucher
// VchInterID has no row, and true otherwise, including when nothing was done.
Variant HookInvoke(PublicClass& self, host::Args& args) {
    // 1.
    self.VoteAbort();
    auto params = host::Arg(args, 1).As<Dictionary>();
    if (!params)
        throw ComError(err::kMissingArgument, "Quenda.BillUpdate.HookInvoke", " Missing Parameter:dictParams ");
    const Variant sDsn = params->Get("sDsn");
    self.InitEnv(sDsn);
    bool result = true;
    // 2.
    auto info = params->Get("BillInfo").As<Dictionary>();
    // The voucher's group comes from t_voucher because the event supplies only the voucher id.
    if (IsRPSubSystem(self.Parser()) && info) {
        const int32_t voucher = LongOrZero(params->Get("VchInterID"));
        auto rs = self.Data().Connection()->Execute("select fgroupid from t_voucher where FVoucherID=" +
                                                    SqlNumber(voucher));
        if (rs->IsEOF()) {
            result = false;
        } else {
            // The order follows SaveByVoucher's arguments: environment, voucher, group, an unused
            // slot, the bill list, the side, the template flag set to true (so list ids are
            // mapped), and the user.
            host::Args save{sDsn,
                            Variant(voucher),
                            Variant(LongOrZero(rs->Value("fgroupid"))),
                            Variant(0),
                            info->Get("BillObj"),
                            Variant(IsReceivableSide(self.Parser())),
                            Variant(true),
                            Variant(self.Parser().UserID())};
            self.Call("SaveByVoucher", save);
        }
    }
    // 4.
    self.VoteCommit();
    return Variant(result);
}

// These registrations attach the functions above to the names listed in the BillUpdate
// constructor.
const MethodRegistration kUpdateVoucherInfo("BillUpdate", "UpdateVoucherInfo", &UpdateVoucherInfo);
const MethodRegistration kUpdateVoucherTemplate("BillUpdate", "UpdateVoucherTemplate", &UpdateVoucherTemplate);
const MethodRegistration kHookInvoke("BillUpdate", "HookInvoke", &HookInvoke);

} // namespace
} // namespace quenda

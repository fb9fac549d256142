// Three small jobs outside any bill save: another receivable/payable account put on a set of bills (with the
// audited ones moved in the period balances), the open balances of a contract recomputed after it was
// edited, and an inventory-module invoice's contact row marked cancelled or restored.
#include "bills/BillSaveCommon.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/Messages.h"
#include "ledger/Globals.h"

#include <string>
#include <vector>

namespace quenda::bills {
namespace {

constexpr const char* kSetAccountSource = "Quenda.NewBillUpdate.SetBillAccount";
constexpr const char* kCancelCheckSource = "Quenda.newBillUpdate.Cancel_Invoice";
constexpr const char* kCancelSource = "Quenda.NewBillUpdate.Cancel_Invoice";
constexpr const char* kEditContractSource = "Quenda.NewBillUpdate.UpdateAfterEditContract";

bool FlagOf(const Dictionary* bag, std::string_view key) {
    if (bag == nullptr)
        return false;
    const Variant v = bag->Get(key);
    return BoolOrFalse(v);
}

// One class group: how its account is written, which column keys its bills, how its audited bills are found
// and under which kind and side they are posted.
struct AccountGroup {
    std::string update;
    const char* key = "";
    const char* statusQuery = nullptr; // none: the group is not posted bill by bill
    int32_t postKind = 0;
    bool receivable = true;
};

bool PickGroup(int32_t cls, const std::string& account, const std::string& account1, AccountGroup& g) {
    auto in = [cls](std::initializer_list<int32_t> ids) {
        for (int32_t id : ids) {
            if (id == cls)
                return true;
        }
        return false;
    };
    if (in({1000000, 1000002, 1000033})) {
        g = {" update ICSale set FCussentAcctID=" + account, "FinterID",
             " select (case when FSubSystemID=1 then 0 else 1 end) as FZ8Import,FArapStatus as FStatus,FinterID from "
             "ICSale ",
             3, true};
    } else if (in({1000003, 1000004, 1000037})) {
        g = {" update ICPurchase set FCussentAcctID=" + account, "FinterID",
             " select (case when FSubSystemID=1 then 0 else 1 end) as FZ8Import,FArapStatus as FStatus,FinterID from "
             "ICPurchase ",
             4, false};
    } else if (in({1000005, 1000014, 1000015, 1000016, 1000017, 1000018})) {
        // Settlement entries made from a source document take the bill's account, the others the second one.
        g = {" update t_rp_arbillofsh set FAccountID=(case when fid_src>0 then " + account + " else " + account1 +
                     "  end)    ",
             "FBillID", " select 0 as FZ8Import,FStatus,FBillID from t_rp_NewReceiveBill ", 7, cls <= 1000015};
    } else if (in({1000021, 1000022})) {
        g = {" update t_rp_arpbill set FAccountID=" + account, "FBillID",
             " select 0 as FZ8Import,FStatus,FBillID from t_rp_arpbill ", 6, cls == 1000021};
    } else if (in({1000500, 1000501, 1000502, 1000503, 1000510, 1000511, 1000520, 1000521})) {
        g = {" update t_rp_begdata set FAccountID=" + account, "FinterID", nullptr, 0, true};
    } else {
        return false;
    }
    return true;
}

struct AuditedBill {
    int32_t id = 0;
    bool z8Import = false;
};

void Post(PublicClass& self, const Variant& sDsn, const AccountGroup& g, const AuditedBill& bill, bool post) {
    host::Args args{sDsn,           Variant(g.postKind),   Variant(bill.id), Variant(post), Variant(g.receivable),
                    Variant(false), Variant(bill.z8Import)};
    self.NewInstance("Quenda.NewBalUpdate")->Call("Post", args);
}

// (sDsn, lClasstypeID, vectBillID, dctAccount, dctExt in/out) -> 0
Variant SetBillAccount(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const Variant sDsn = host::Arg(args, 0);
    const int32_t cls = IsBlank(host::Arg(args, 1)) ? 0 : CLng(host::Arg(args, 1));
    auto ext = host::Arg(args, 4).As<Dictionary>();
    const bool checkAccount = FlagOf(ext.get(), "CheckAccount");
    const bool init = FlagOf(ext.get(), "Init");
    auto account = host::Arg(args, 3).As<Dictionary>();
    const std::string account0 = SqlNumber(account ? LongOf(*account, "AccountID") : 0);
    const std::string account1 = SqlNumber(account ? LongOf(*account, "AccountID1") : 0);

    AccountGroup g;
    if (!PickGroup(cls, account0, account1, g))
        throw ComError(err::kInvalidArgument, kSetAccountSource, " Invalid value: lClasstypeID ");

    // Ids reach the statement only as whole numbers.
    std::string list;
    if (auto ids = host::Arg(args, 2).As<Vector>()) {
        for (const auto& item : ids->Items())
            list += (list.empty() ? "" : ",") + SqlNumber(CLng(item));
    }
    if (list.empty()) {
        self.VoteCommit();
        return Variant(int32_t{0});
    }
    const std::string where = std::string(" where ") + g.key + " in(" + list + " ) ";

    auto connection = self.Data().Connection();
    // Posting reads the account from the bill's rows, so an audited bill leaves the balances of its old
    // account before the account changes and enters those of the new one after.
    std::vector<AuditedBill> audited;
    if (checkAccount && !init && g.statusQuery != nullptr) {
        auto rs = connection->Execute(g.statusQuery + where);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            if ((StoredLong(*rs, "FStatus") & 1) == 0)
                continue;
            audited.push_back({StoredLong(*rs, g.key), StoredLong(*rs, "FZ8Import") != 0});
        }
    }
    for (const auto& bill : audited)
        Post(self, sDsn, g, bill, false);
    connection->Execute(g.update + where);
    for (const auto& bill : audited)
        Post(self, sDsn, g, bill, true);
    connection->Close();
    self.VoteCommit();
    return Variant(int32_t{0});
}

// (sDsn, lngBillID): the contract's not-yet-invoiced and not-yet-received balances from its totals.
Variant UpdateAfterEditContract(PublicClass& self, host::Args& args) {
    db::ConnectionPtr connection;
    try {
        self.InitEnv(host::Arg(args, 0));
        const std::string c = SqlNumber(IsBlank(host::Arg(args, 1)) ? 0 : CLng(host::Arg(args, 1)));
        connection = self.Data().Connection();
        connection->Execute(std::string("update a set  a.FUnInvoice_AmountFor = a.FTotalAmountFor - "
                                        "a.FInvoiceAmtFor_Relative,") +
                            " a.FUnInvoice_Amount = a.FTotalAmount - a.FInvoiceAmt_Relative," +
                            " a.FInitUnInvoiceAmountFor=a.FTotalAmountFor-a.FInitInvoiceAmountFor," +
                            " a.FInitUnInvoiceAmount=a.FTotalAmount-a.FInitInvoiceAmount," +
                            " a.FInitUnReceiveAmountFor=a.FTotalAmountFor-a.FInitReceiveAmoutFor," +
                            " a.FInitUnReceiveAmount=a.FTotalAmount-a.FInitReceiveAmount" + " from t_RPcontract a" +
                            " where a.FContractID=" + c);
        // The received quantity of a contract line is not kept: all of it counts as not yet received.
        connection->Execute(
                std::string("update a set ") + " a.FUnInvoice_Qty=a.FQuantity_Base-a.FInvoiceQty_Relative," +
                " a.FUnInvoice_Amount=a.FAmountIncludeTax-a.FInvoiceAmt_Relative," +
                " a.FUnInvoice_AmountFor=a.FAmountIncludeTaxFor-a.FInvoiceAmtFor_Relative," +
                " a.FUnReceive_Qty=a.FQuantity_Base-0," + " a.FUnReceive_Amount=a.FAmountIncludeTax-a.FReceiveAmount," +
                " a.FUnReceive_AmountFor=a.FAmountIncludeTaxFor-a.FReceiveAmountFor," +
                " a.FInitUnInvoiceQty=a.FQuantity_Base-a.FInitInvoiceQty," +
                " a.FInitUnInvoiceAmtFor=a.FAmountIncludeTaxFor-FInitInvoiceAmtFor," +
                " a.FInitUnInvoiceAmt=a.FAmountIncludeTax-a.FInitInvoiceAmt," +
                " a.FInitUnReceiveQty=a.FQuantity_Base-a.FInitReceiveQty," +
                " a.FInitUnReceiveAmtFor=a.FAmountIncludeTaxFor-a.FInitReceiveAmtFor," +
                " a.FInitUnReceiveAmt = a.FAmountIncludeTax - a.FInitReceiveAmt" + " from t_RPcontractEntry a" +
                " Where a.FContractID = " + c);
        connection->Close();
        self.VoteCommit();
        return Variant();
    } catch (const ComError& e) {
        // The abort vote undoes the change; the caller is told too, not left to find the rollback.
        if (connection && connection->IsOpen())
            connection->Close();
        self.VoteAbort();
        throw ComError(e.Number(), e.Source().empty() ? kEditContractSource : e.Source(), e.Description(), e.HelpFile(),
                       e.HelpContext());
    }
}

// (sDsn, FInvoiceID, bUndoCancel = false, bSale = false) -> 1 done, 0 no such invoice row
Variant Cancel_Invoice(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const std::string lang = self.Parser().LanguageID();
    const int32_t invoiceId = IsBlank(host::Arg(args, 1)) ? 0 : CLng(host::Arg(args, 1));
    const bool undo = BoolOrFalse(host::Arg(args, 2));
    const bool sale = BoolOrFalse(host::Arg(args, 3));
    if (invoiceId == 0)
        throw ComError(err::kMissingArgument, kCancelCheckSource, " Missing Parameter: FInvoiceID ");
    const std::string row =
            " where FInvoiceID=" + SqlNumber(invoiceId) + " and FZ8Import=1 and FType=" + SqlNumber(sale ? 3 : 4);

    auto connection = self.Data().Connection();
    if (undo) {
        connection->Execute("update t_rp_contact set Fstatus=FStatus & 239 " + row);
        connection->Close();
        self.VoteCommit();
        return Variant(int32_t{1});
    }
    auto rs = connection->Execute("select FInvoicetype,fstatus from t_rp_contact" + row);
    if (rs->IsEOF()) {
        connection->Close();
        self.VoteCommit();
        return Variant(int32_t{0});
    }
    const int32_t status = StoredLong(*rs, "fstatus");
    const int32_t invoiceType = StoredLong(*rs, "FInvoicetype");
    if (status & 1)
        RaiseError(err::kAlreadyAudited, kCancelSource, "单据已经审核，不能作废 ", lang);
    if (status & 2)
        RaiseError(err::kBillHasVoucher, kCancelSource, "单据已经做帐，不能作废 ", lang);
    // An invoice settled on issue is born verified; that alone does not hold it.
    if (invoiceType != 3 && invoiceType != 4 && (status & 4))
        RaiseError(err::kAlreadyVerified, kCancelSource, "单据已经核销，不能作废 ", lang);
    if (status & 8)
        RaiseError(err::kAlreadyVerified, kCancelSource, "该单已经成为坏帐，不能作废", lang);
    connection->Execute("update t_rp_contact set Fstatus=FStatus | 16 " + row);
    connection->Close();
    self.VoteCommit();
    return Variant(int32_t{1});
}

const MethodRegistration kSetBillAccount("NewBillUpdate", "SetBillAccount", &SetBillAccount);
const MethodRegistration kUpdateAfterEditContract("NewBillUpdate", "UpdateAfterEditContract", &UpdateAfterEditContract);
const MethodRegistration kCancel_Invoice("NewBillUpdate", "Cancel_Invoice", &Cancel_Invoice);

} // namespace
} // namespace quenda::bills

// Deletion of receipt and payment bills and of other receivable and payable bills. The forms and other
// components delete a bill directly (DeleteReceiveBill, DeleteRPBill); an outside system deletes what it
// sent by its own id (DeleteBill). The multi-bill framework deletes a bill's rows itself and calls BeforeDel
// and AfterDel around that, which take back what the bill had written elsewhere: order and contract amounts,
// customer credit, its contact row, its contract receipt plan shares.
//
// A bill made by another action (a note, a transfer, an offset) goes only through that action, and a bill
// that is audited, carries a voucher, is verified or is settled by a receipt stays. The direct operations
// have no handler: each refusal leaves with the source the forms have always shown for it.
#include "bills/BillSaveCommon.h"
#include "bills/SourceAmounts.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/DbMetadata.h"
#include "frame/Messages.h"
#include "ledger/Globals.h"
#include "ledger/WriteBack.h"

#include <string>
#include <vector>

namespace quenda::bills {
namespace {

// Deletes receipt and payment bills and other receivable and payable bills, and registers each
// entry point under NewBillUpdate at the end. DeleteReceiveBill and DeleteOtherBill follow the
// same steps: read the bill joined to its contact row, refuse by FSource, refuse by the FStatus
// bit flags, apply the preparer rule, then run one batch of deletes on the same connection.
// DeleteBill turns an outside id into an internal bill id and calls one of those entry points on a
// new component instance. BeforeDel takes back contract and order amounts, updates credit, then
// calls the per-type delete in its framework form; AfterDel removes plan shares or calls the
// invoice component's after-delete. Every entry point except AfterDel votes abort first and
// commits only at its end, so any exception leaves the vote at abort.
constexpr const char* kDeleteReceiptSource = "Quenda.NewBillUpdate.DeleteReceiveBill";
constexpr const char* kDeleteRPSource = "Quenda.NewBillUpdate.DeleteRPBill";
constexpr const char* kContactSource = "Quenda.NewBillUpdate.SaveContact";
constexpr const char* kPreparerSource = "Quenda.NewBillUpdate.BeforeDeleteRPBill";
constexpr const char* kDeleteBillSource = "Quenda.NewBillUpdate.DeleteBill";
constexpr const char* kBeforeDelSource = "Quenda.NewBillUpdate.BeforeDel";
constexpr const char* kAfterDelSource = "Quenda.NewBillUpdate.AfterDel";
constexpr const char* kCrLf = "\r\n";
// The number the framework has always shown for a bill of a closed period.
constexpr int32_t kEarlierPeriod = 10;

// A blank argument yields defaultValue and is not passed through CLng, so an omitted iPre or
// iNewBill reads as 0.
int32_t LongArg(host::Args& args, size_t index, int32_t defaultValue = 0) {
    const Variant& v = host::Arg(args, index);
    return IsBlank(v) ? defaultValue : CLng(v);
}

// Used for the arp argument; true selects the receivable object type, tables and messages, and
// false selects the payable ones.
bool BoolArg(host::Args& args, size_t index) {
    const Variant& v = host::Arg(args, index);
    return BoolOrFalse(v);
}

bool IsSalesInvoice(int32_t cls) {
    return cls == 1000000 || cls == 1000002;
}

bool IsPurchaseInvoice(int32_t cls) {
    return cls == 1000003 || cls == 1000004 || cls == 1000029 || cls == 1000030;
}

// Accepts 1000005 and the range 1000014 to 1000018, six ids in all; BeforeDel's switch maps each
// of them to the arp and iPre it passes to DeleteReceiveBill.
bool IsReceiptOrPayment(int32_t cls) {
    return cls == 1000005 || (cls >= 1000014 && cls <= 1000018);
}

// Both ids lie inside IsReceiptOrPayment's range. BeforeDel gives them FOperate "+" and negates
// their positive source-linked entries.
bool IsAdvance(int32_t cls) {
    return cls == 1000015 || cls == 1000017;
}

// With FDelMyDoc on, a bill is deleted only by the user who entered it.
void GuardPreparer(const CDataSource& ds, const Variant& preparer, const std::string& lang) {
    if (!ProfileIsOn(GetSystemParameter(ds, "FDelMyDoc")))
        return;
    // A blank preparer becomes 0, so such a bill passes only when UserID() is also 0.
    const int32_t maker = IsBlank(preparer) ? 0 : CLng(preparer);
    if (maker != ds.ParseObject()->UserID())
        RaiseError(err::kBusinessRule, kPreparerSource, "只允许修改、删除本人录入的单据", lang);
}

// ---- DeleteReceiveBill ----

// (sDsn, BillID, arp, iPre = 0, iNewBill = 0)
Variant DeleteReceiveBill(PublicClass& self, host::Args& args) {
    // Voting abort before anything else means every refusal thrown below leaves the work marked
    // for rollback; only the VoteCommit at the end overrides it.
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const CDataSource& ds = self.Data();
    const std::string lang = self.Parser().LanguageID();
    const int32_t billId = LongArg(args, 1);
    const bool receivable = BoolArg(args, 2);
    const int32_t pre = LongArg(args, 3);
    const int32_t newBill = LongArg(args, 4);

    // The object id follows iPre: 0 gives 4, -1 gives 5, and any other value, such as 1, gives 8.
    AccessCheck(ds, receivable ? objtype::kReceivable : objtype::kPayable,
                pre == 0    ? 4
                : pre == -1 ? 5
                            : 8,
                right::kDelete, "DeleteReceiveBill");
    // Checked after the rights check, so a caller without delete right gets the rights error even
    // when BillID is 0.
    if (billId == 0)
        throw ComError(err::kMissingArgument, kDeleteReceiptSource, "Missing BillID ");

    auto connection = ds.Connection();
    // Joins the bill to its contact rows of type 5 or 6. A missing bill and a missing contact row
    // both give no row, and both are reported as deleted.
    auto rs = connection->Execute(
            std::string(" select r.FSource,c.FStatus,r.FPreparer from t_rp_NewReceiveBill r,t_rp_contact c ") +
            " where r.FBillID=" + SqlNumber(billId) + " and r.FBillID=c.FBillID " + " and c.FType in(5,6) ");
    if (rs->IsEOF())
        throw ComError(err::kRecordDeleted, kDeleteReceiptSource, "Original Record has been deleted ");

    // Each listed source value refuses with its own message. Any other value, including 0, goes on
    // to the status checks.
    switch (StoredLong(*rs, "FSource")) {
    case 1:
        RaiseError(err::kFromNoteEndorse, kDeleteReceiptSource, "应收票据背书生成的单据不能在此删除", lang);
    case 3:
        RaiseError(err::kFromNoteAudit, kDeleteReceiptSource, "票据审核生成的单据不能在此删除", lang);
    case 8:
        RaiseError(err::kBusinessRule, kDeleteReceiptSource, "转销单据不允许删除。", lang);
    case 10:
        RaiseError(err::kBusinessRule, kDeleteReceiptSource, "预收冲预付生成的退款单不允许删除。", lang);
    case 11:
        RaiseError(err::kBusinessRule, kDeleteReceiptSource, "收款冲付款生成的退款单不允许删除。", lang);
    default:
        break;
    }
    // FStatus is a bit set and each bit is tested on its own. A status of 3 is refused by the
    // first test, so its message names the audit.
    const int32_t status = StoredLong(*rs, "FStatus");
    if (status & 1)
        RaiseError(err::kAlreadyAudited, kDeleteReceiptSource, " 单据已经被审核。 ", lang);
    if (status & 2)
        RaiseError(err::kBillHasVoucher, kDeleteReceiptSource, "单据已经生成凭证。 ", lang);
    if (status & 4)
        RaiseError(err::kAlreadyVerified, kDeleteReceiptSource, "单据已经被核销。", lang);
    // Runs after every status check, so the preparer rule only decides for bills that passed them
    // all.
    GuardPreparer(ds, rs->Value("FPreparer"), lang);

    const std::string id = SqlNumber(billId);
    std::string batch;
    // BeforeDel passes iNewBill 1, which skips the bill, exchange and settlement tables and leaves
    // the batch with only the contact delete.
    if (newBill == 0) {
        batch = " delete from t_RP_NewReceiveBill where FBillID =" + id + " ; " +
                " delete from t_rp_Exchange where FBillID=" + id + " ; " +
                " delete from t_rp_ARBillOfSH where FBillID=" + id + " ; ";
    }
    // Appended to the optional bill deletes so that all of them run in a single Execute.
    batch += " delete from t_RP_Contact where FBillID=" + id + " and FRPBillID=0 and FType in(5,6) ";
    connection->Execute(batch);
    HasADOError(*connection, true);
    connection->Close();
    self.VoteCommit();
    return Variant();
}

// ---- DeleteRPBill and BeforDeleteRPBill ----

// The checks both share; `beforeDel` is the framework's variant, which only removes the contact row.
void DeleteOtherBill(PublicClass& self, host::Args& args, bool beforeDel) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const CDataSource& ds = self.Data();
    const std::string lang = self.Parser().LanguageID();
    const int32_t billId = LongArg(args, 1);
    const bool receivable = BoolArg(args, 2);
    // Read once and used twice: it decides whether rights are checked at all, and whether sources
    // 4 and 8 are refused.
    const bool rpSubSystem = IsRPSubSystem(ds);

    if (rpSubSystem) {
        // The framework variant asks for modify right and the direct delete asks for delete right.
        AccessCheck(ds, receivable ? objtype::kReceivable : objtype::kPayable, objid::kOtherBill,
                    beforeDel ? right::kModify : right::kDelete, "DeleteBill");
    }
    if (billId == 0)
        throw ComError(err::kMissingArgument, kDeleteRPSource, " Missing BillID,Cann't delete bill ");

    auto connection = ds.Connection();
    const std::string id = SqlNumber(billId);
    // The selects differ in columns: the framework variant needs FPreparer for the preparer rule,
    // and the direct delete needs FInvoiceType for the verified check. Unlike the receipt query,
    // this join is on c.FRPBillID.
    auto rs = connection->Execute(
            std::string(
                    beforeDel
                            ? " select r.FSource,c.FStatus,c.FID,r.FPreparer from t_rp_arpbill r,t_rp_contact c "
                            : " select c.FInvoiceType,r.FSource,c.FStatus,c.FID from t_rp_arpbill r,t_rp_contact c ") +
            " where r.FBillID=" + id + " and r.FBillID=c.FRPBillID " + " and c.FType in(1,2) ");
    if (rs->IsEOF())
        throw ComError(err::kRecordDeleted, kDeleteRPSource, "Original Record has been deleted ");

    // Sources -1, 1, 2 and 3 are refused in every case. Sources 4 and 8 are refused only inside
    // the subsystem; otherwise they go on to the status checks.
    switch (StoredLong(*rs, "FSource")) {
    case -1:
        RaiseError(err::kBusinessRule, kDeleteRPSource,
                   receivable ? "期初应收票据退票生成的其他应收单不能在此删除"
                              : "期初应付票据退票生成的其他应付单不能在此删除",
                   lang);
    case 1:
        RaiseError(err::kFromNoteTransfer, kDeleteRPSource, "应收票据转出生成的其他应收单不能在此删除", lang);
    case 2:
        RaiseError(err::kFromTransfer, kDeleteRPSource,
                   receivable ? " 应收款转销生成的其他应收单不能在此删除" : " 应付款转销生成的其他应付单不能在此删除",
                   lang);
    case 3:
        RaiseError(err::kFromTransfer, kDeleteRPSource, " 应收票据背书生成的其他应收单不能在此删除 ", lang);
    case 4:
    case 8:
        if (rpSubSystem) {
            RaiseError(err::kBusinessRule, kDeleteRPSource,
                       receivable ? " 业务系统发票分配费用生成的其他应收单不能在此删除 "
                                  : " 业务系统发票分配费用生成的其他应付单不能在此删除 ",
                       lang);
        }
        break;
    default:
        break;
    }

    const int32_t status = StoredLong(*rs, "FStatus");
    // The bill's name is translated once and put in front of each status message that refuse
    // builds.
    const std::string name = TranslateMessage(receivable ? "其他应收单" : "其他应付单", lang);
    auto refuse = [&](int32_t number, const char* source, const char* reason) {
        throw ComError(number, source, name + TranslateMessage(reason, lang));
    };
    // The framework variant did not select FInvoiceType, so it uses 0. That makes the verified
    // check below apply to it without exception.
    const int32_t invoiceType = beforeDel ? 0 : StoredLong(*rs, "FInvoiceType");
    if (status & 1)
        refuse(err::kAlreadyAudited, kDeleteReceiptSource, "已经被审核。");
    if (status & 2)
        refuse(err::kBillHasVoucher, kDeleteReceiptSource, beforeDel ? "已生成凭证。 " : "已生成凭证。");
    // Example: a direct delete with status 4 and FInvoiceType 3 makes the condition false, so the
    // bill goes on. The same status reached through BeforDeleteRPBill is refused.
    if ((status & 4) && (beforeDel || (invoiceType != 3 && invoiceType != 4)))
        refuse(err::kAlreadyVerified, kContactSource, beforeDel ? "已经被核销。 " : "已经被核销。");
    // Bit 8 is checked only here; the receipt path tests bits 1, 2 and 4 only.
    if (status & 8)
        refuse(err::kBadDebt, kContactSource, beforeDel ? "已经成为坏帐。 " : "已经成为坏帐。");
    if (beforeDel)
        GuardPreparer(ds, rs->Value("FPreparer"), lang);

    // A bill that a receipt or payment bill names as the source of a settlement entry stays.
    const int32_t contactId = StoredLong(*rs, "FID");
    // The inner select takes the contact row's FInvoiceID if it is positive, else FRPBillID if
    // positive, else 0. The outer select counts settlement rows whose source class is 1000021 or
    // 1000022 with that source id.
    auto linked = connection->Execute(
            " select count(*) from t_rp_arbillofsh where FClassID_SRC in(1000021,1000022) and FID_SRC=(SELECT ( case "
            "when FInvoiceID>0 then FInvoiceID when FRPBillID>0 then FRPBillID else 0 end) from t_rp_contact where "
            "fid=" +
            SqlNumber(contactId) + ") ");
    // A NULL count is read as 0; any positive count refuses the delete.
    if (!linked->IsEOF() && CLng(NullToDefault(linked->Value(0), 0)) > 0) {
        RaiseError(err::kReferencedByReceipt, kDeleteRPSource,
                   receivable ? "收款单或退款单录入时已经对应该单据，不能删除"
                              : "付款单或退款单录入时已经对应该单据，不能删除",
                   lang);
    }

    std::string batch;
    if (!beforeDel) {
        // Plan rows are found through the contact row's FID, so this delete must come before the
        // contact delete at the end of the batch. If the order were reversed, the subselect would
        // find nothing and the plan rows would stay.
        batch = std::string(" delete from ") + (receivable ? "t_rp_plan_ar" : "t_rp_plan_ap") +
                " where FOrgID=" + "(select FID from t_rp_contact " + " where FRPBillID=" + id + ")" + ";" +
                " delete from t_RP_ARPBill where FBillID =" + id + " ; " +
                // The entries go with their bill: left behind they would still point to contracts and sources.
                " delete from t_rp_arpbillEntry where FBillID =" + id + " ; ";
    }
    // This delete always runs, so BeforDeleteRPBill removes only the contact row and leaves the
    // bill and its entries to the framework.
    batch += " delete from t_RP_Contact where FRPBillID=" + id + " and FType in(1,2) ";
    // For Oracle the statements are wrapped in a Begin ... End block so the semicolon-separated
    // batch runs as one call. The added ";" ends the last statement inside the block.
    if (ds.IsOracle())
        batch = std::string(" Begin ") + kCrLf + batch + ";" + kCrLf + " End;";
    connection->Execute(batch);
    // Only the direct delete checks the connection for errors after the batch.
    if (!beforeDel)
        HasADOError(*connection, true);
    connection->Close();
    self.VoteCommit();
}

// (sDsn, BillID, arp)
Variant DeleteRPBill(PublicClass& self, host::Args& args) {
    DeleteOtherBill(self, args, false);
    return Variant();
}

// (sDsn, BillID, arp)
Variant BeforDeleteRPBill(PublicClass& self, host::Args& args) {
    DeleteOtherBill(self, args, true);
    return Variant();
}

// ---- DeleteBill ----

// (sDsn, arp, dict {BillType, BillID}): the bills an outside system sent, found by the outside system's id.
Variant DeleteBill(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const CDataSource& ds = self.Data();
    const std::string lang = self.Parser().LanguageID();
    const bool receivable = BoolArg(args, 1);
    auto dict = host::Arg(args, 2).As<Dictionary>();
    // Without a dictionary both values read 0, and the checks below refuse the call.
    const int32_t billType = dict ? LongOf(*dict, "BillType") : 0;
    const int32_t outsideId = dict ? LongOf(*dict, "BillID") : 0;
    if (billType == 0)
        RaiseError(err::kMissingArgument, kDeleteBillSource, " 缺少参数BillType:1-其他应收应付单，5-收付款单据 ", lang);
    if (outsideId == 0)
        RaiseError(err::kMissingArgument, kDeleteBillSource, " 缺少参数BillID:单据内部ID ", lang);

    std::string sql;
    // Type 1 finds other bills with FSource 7 and type 5 finds receipt bills with FSource 9, both
    // matched on FSourceID. Type 3 finds the invoice header by FOuterID in the sales or purchase
    // table, chosen by arp.
    switch (billType) {
    case 1:
        sql = " select FBillID from t_rp_arpbill where FSource=" + SqlNumber(7) +
              " and FSourceID=" + SqlNumber(outsideId);
        break;
    case 5:
        // FPre is read as well, because DeleteReceiveBill's rights check depends on iPre.
        sql = " select FBillID,FPre from t_rp_newreceivebill where FSource=" + SqlNumber(9) +
              " and FSourceID=" + SqlNumber(outsideId);
        break;
    case 3:
        sql = std::string(" select FinterID as FInvoiceID from ") + (receivable ? "ICSale" : "ICPurchase") +
              " where FOuterID=" + SqlNumber(outsideId);
        break;
    default:
        RaiseError(err::kBusinessRule, kDeleteBillSource,
                   " 无效的单据类型BillType:1-其他应收应付单，5-收付款单据,3-发票 ", lang);
    }
    auto connection = ds.Connection();
    auto rs = connection->Execute(sql);
    // Only the first row found is used, even if the outside id matches several bills.
    if (rs->IsEOF())
        RaiseError(err::kBusinessRule, kDeleteBillSource, " 找不到相应的单据,可能已经被其它用户删除 ", lang);
    const Variant sDsn = host::Arg(args, 0);
    if (billType == 1) {
        // The id is copied into the arguments before Close. The delete then runs on a fresh
        // component instance, which sets up its own environment from sDsn.
        host::Args call{sDsn, Variant(StoredLong(*rs, "FBillID")), Variant(receivable)};
        connection->Close();
        self.NewInstance("Quenda.NewBillUpdate")->Call("DeleteRPBill", call);
    } else if (billType == 5) {
        host::Args call{sDsn, Variant(StoredLong(*rs, "FBillID")), Variant(receivable),
                        Variant(StoredLong(*rs, "FPre"))};
        connection->Close();
        // No iNewBill is passed, so it defaults to 0 and the bill tables are deleted together with
        // the contact row.
        self.NewInstance("Quenda.NewBillUpdate")->Call("DeleteReceiveBill", call);
    } else {
        host::Args call{sDsn, Variant(StoredLong(*rs, "FInvoiceID")), Variant(receivable)};
        connection->Close();
        // Invoices go to the invoice component's Delete with three arguments, where BeforeDel
        // passes five.
        self.NewInstance("Quenda.RPInvoice")->Call("Delete", call);
    }
    self.VoteCommit();
    return Variant();
}

// ---- BeforeDel ----

// What an invoice (or other bill) added to the invoiced amounts of the contract lines its entries point to,
// taken off again. Entries made from a contract itself are the contract's own and are left alone.
std::string InvoiceContractTakeBack(int32_t cls, const std::string& id) {
    // Any class that IsSalesInvoice does not accept reads the purchase tables.
    const bool sales = IsSalesInvoice(cls);
    // For class 1000000 or 1000003 the amounts come from the FStdAmount and FAmount columns; for
    // other classes they come from the columns that include tax. The auxiliary quantity is FQty
    // divided by the unit's coefficient: 24 with a coefficient of 12 takes 2 off
    // FInvoiceQty_Relative.
    const std::vector<std::string> lines{
            "  Update t1 set t1.FInvoiceAmt_Relative=t1.FInvoiceAmt_Relative-t2.FAmount,",
            " t1.FInvoiceAmtFor_Relative = t1.FInvoiceAmtFor_Relative - (t2.FAmountFor),",
            " t1.FInvoiceQty_Relative = t1.FInvoiceQty_Relative - (t2.FAuxQty),",
            " t1.FInvoiceQty_Relative_Base = t1.FInvoiceQty_Relative_Base - (t2.FQty)",
            " From t_RpContractEntry t1 ",
            " inner join ",
            " (select FContractEntryID,Sum(case when b.FClassTypeID=1000000 or b.FClassTypeID=1000003 then "
            "a.FStdAmount else FStdAmountincludetax end) FAmount,",
            " Sum(case when b.FClassTypeID=1000000 or b.FClassTypeID=1000003 then a.FAmount else a.FAmountincludetax "
            "end) FAmountFor, ",
            " sum(FQty/c.FCoefficient) FAuxQty,sum(FQty) FQty",
            std::string(" from ") + (sales ? "ICSaleEntry" : "ICPurchaseEntry") + " a INNER JOIN " +
                    (sales ? "ICSale" : "ICPurchase") + " b ON a.FinterID=b.FinterID ",
            " inner join t_MeasureUnit c on a.FUnitID=c.FMeasureUnitid ",
            " where a.FinterID=" + id,
            " and FContractEntryID>0 And FClassID_SRC not in(0,1000019,1000020,1000550,1000551) group by "
            "FContractEntryID ) t2 on t1.FEntryID=t2.FContractEntryID"};
    return JoinStatements(lines);
}

// Reduces only the two amount columns, summed from t_rp_arpbillEntry. It excludes the same source
// classes as the invoice take-back.
std::string OtherBillContractTakeBack(const std::string& id) {
    const std::vector<std::string> lines{
            "Update t1 set t1.FInvoiceAmt_Relative=t1.FInvoiceAmt_Relative-t2.FAmount,",
            "t1.FInvoiceAmtFor_Relative = t1.FInvoiceAmtFor_Relative - (t2.FAmountFor)",
            " From t_RpContractEntry t1 ",
            " inner join ",
            " (select FContractEntryID,Sum(a.FAmount) FAmount,",
            " Sum(a.FamountFor) FAmountFor",
            " from t_rp_arpbillEntry a INNER JOIN t_rp_arpbill b ON a.FBillID=b.FBillID ",
            " where a.FBillID=" + id,
            " and a.FContractEntryID>0 And a.FClassID_SRC not in(0,1000019,1000020,1000550,1000551) group by "
            "FContractEntryID ) t2 on t1.FEntryID=t2.FContractEntryID"};
    return JoinStatements(lines);
}

// The customer's credit follows the deletion; a refusal of the credit service stops it.
void DeletionCredit(PublicClass& self,
                    const std::string& sDsn,
                    int32_t cls,
                    int32_t billId,
                    const Variant& classType,
                    const std::string& lang) {
    // The same bag is built twice, once for AdjustCredit and once for CheckCredit. The two differ
    // only in DoSwitch versus ClientCheck.
    auto bag = NewDictionary();
    bag->Let("sDsn", sDsn);
    bag->Let("BillSource", 1);
    bag->Let("TranType", cls);
    bag->Let("ActType", 2);
    bag->Let("FinterID", billId);
    bag->Let("DoSwitch", 1);
    host::Args adjust{Variant(bag)};
    const Variant adjusted =
            self.NewInstance(self.Parser().GetQvObjectName("SalesCredit.SetData"))->Call("AdjustCredit", adjust);
    // A blank result counts as success. Only an explicit false stops the deletion, and the pending
    // error's description is appended to the message.
    if (!IsBlank(adjusted) && !CBool(adjusted)) {
        throw ComError(err::kCreditUpdateFailed, kBeforeDelSource,
                       TranslateMessage("信用数据更新失败,错误原因:", lang) + PendingError().description);
    }

    // A ReCheck of 1 in the class type's CustomDictionary skips the credit check after the
    // adjustment. A missing dictionary or a blank ReCheck goes on to the check.
    if (auto type = classType.As<Dictionary>()) {
        if (auto custom = type->Get("CustomDictionary").As<Dictionary>()) {
            const Variant reCheck = custom->Get("ReCheck");
            if (!IsBlank(reCheck) && CDbl(reCheck) == 1)
                return;
        }
    }
    auto check = NewDictionary();
    check->Let("sDsn", sDsn);
    check->Let("BillSource", 1);
    check->Let("TranType", cls);
    check->Let("ActType", 2);
    check->Let("FinterID", billId);
    check->Let("ClientCheck", 0);
    auto result = NewDictionary();
    host::Args call{Variant(check), Variant(result)};
    const Variant ok =
            self.NewInstance(self.Parser().GetQvObjectName("SalesCredit.GetData"))->Call("CheckCredit", call);
    // On refusal, the result dictionary filled by CheckCredit is packed into a NetPacket and sent
    // Base64-encoded after the "CreditError:" prefix.
    if (!IsBlank(ok) && !CBool(ok)) {
        auto packet = PublicClass::NewObject("NetPacket.Packet");
        host::Args set{call[1]};
        packet->Call("Dictionary", set);
        host::Args none;
        throw ComError(err::kBusinessRule, kAfterDelSource, "CreditError:" + CStr(packet->Call("Base64Data", none)));
    }
}

// (sDsn, nClassID, dctClassType, lngInterID, nEntryIndex = 1)
Variant BeforeDel(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const CDataSource& ds = self.Data();
    const std::string lang = self.Parser().LanguageID();
    const std::string sDsn = CStr(host::Arg(args, 0));
    const int32_t cls = LongArg(args, 1);
    const Variant classType = host::Arg(args, 2);
    const int32_t billId = LongArg(args, 3);
    const std::string id = SqlNumber(billId);
    auto connection = ds.Connection();

    // Only the receipt and payment-application branches use this dictionary, each after setting
    // FOperate.
    auto commit = NewDictionary();
    commit->Let("FLanguageID", lang);
    commit->Let("FDestclassTypeid", cls);
    commit->Let("FInterID", billId);
    commit->Let("FSQLWhere", "");

    // The refusal needs both conditions: FARUncheckFormer is off for this side, and the bill lies
    // before the current period.
    if (!ProfileIsOn(GetSystemParameter(ds, "FARUncheckFormer", IsReceivableSide(ds))) &&
        IsBeforeCurrentPeriod(ds, cls, billId)) {
        RaiseError(kEarlierPeriod, kBeforeDelSource, "不能删除以前期间的单据!", lang);
    }

    // Only these four invoice classes reverse contract amounts. Classes 1000029 and 1000030 pass
    // IsPurchaseInvoice and are still deleted below, but they skip this take-back. In each branch
    // the excess check runs after the write-back, on the updated amounts.
    if (cls == 1000000 || cls == 1000002 || cls == 1000003 || cls == 1000004) {
        connection->Execute(InvoiceContractTakeBack(cls, id));
        IsExcessAmtOfCon(ds, cls, billId, "");
    } else if (IsReceiptOrPayment(cls)) {
        // Receipt and payment bills write back to orders with "-". The contract write-back uses
        // "+" for the two advance classes and "-" for the rest.
        commit->Let("FOperate", IsAdvance(cls) ? "+" : "-");
        WriteOrderCommit(ds, cls, billId, "-", true);
        IsExcessAmtOfOrder(ds, cls, billId, "");
        WriteContractCommit(ds, *commit, Variant(), Variant(), Variant(), Variant(), CommitMode::kAddLimited);
        IsExcessAmtOfCon(ds, cls, billId, "");
    } else if (cls == 1000021 || cls == 1000022) {
        connection->Execute(OtherBillContractTakeBack(id));
        IsExcessAmtOfCon(ds, cls, billId, "");
    } else if (cls == classtype::kPaymentApplication) {
        commit->Let("FOperate", "-");
        WriteContractCommit(ds, *commit, Variant(), Variant(), Variant(), Variant(), CommitMode::kNothing);
    }

    // Credit is updated only for these six classes. It comes after the amount take-backs and
    // before the per-type delete below.
    if (cls == 1000000 || cls == 1000002 || cls == 1000005 || cls == 1000014 || cls == 1000015 || cls == 1000021)
        DeletionCredit(self, sDsn, cls, billId, classType, lang);

    const Variant dsn = host::Arg(args, 0);
    if (IsSalesInvoice(cls) || IsPurchaseInvoice(cls)) {
        // AfterDel passes the same five arguments to AfterDelete for the same classes.
        host::Args call{dsn, Variant(billId), Variant(IsSalesInvoice(cls)), Variant(false), Variant(-1)};
        self.NewInstance("Quenda.RPInvoice")->Call("Delete", call);
    } else if (IsReceiptOrPayment(cls)) {
        // Example: class 1000017 gives arp false and iPre -1, so DeleteReceiveBill checks payable
        // rights with object id 5. Class 1000005 keeps true and 0.
        bool receivable = true;
        int32_t pre = 0;
        switch (cls) {
        case 1000014:
            pre = 1;
            break;
        case 1000015:
            pre = -1;
            break;
        case 1000016:
            receivable = false;
            break;
        case 1000017:
            receivable = false;
            pre = -1;
            break;
        case 1000018:
            receivable = false;
            pre = 1;
            break;
        default:
            break;
        }
        // iNewBill 1 makes DeleteReceiveBill remove only the contact row and leave the bill's rows
        // to the framework.
        host::Args call{dsn, Variant(billId), Variant(receivable), Variant(pre), Variant(1)};
        self.NewInstance("Quenda.NewBillUpdate")->Call("DeleteReceiveBill", call);
    } else if (cls == 1000021 || cls == 1000022) {
        // 1000021 is taken as receivable and 1000022 as payable.
        host::Args call{dsn, Variant(billId), Variant(cls == 1000021)};
        self.NewInstance("Quenda.NewBillUpdate")->Call("BeforDeleteRPBill", call);
    }

    // An advance bill keeps its source-linked entries positive; the framework's own take-back of the links
    // expects them with the sign they had on the form.
    if (IsAdvance(cls)) {
        // Example: an FAmountFor_Entry of 500 becomes -500. An entry that is already negative
        // fails FAmountfor_entry>0 and stays as it is.
        connection->Execute(
                std::string(
                        "Update t_rp_arbillofsh set FAmountfor_Entry=-FAmountFor_Entry,FAmount_Entry=-FAmount_Entry,"
                        "FSettleQuantity=-FSettleQuantity") +
                " where FClassID_SRC<>0 and fid_src>0 and FAmountfor_entry>0 and fclassid_src not in (1000005, 1000014, "
                "1000016, 1000018,1000510, 1000511)" +
                " and FBillID=" + id);
    }
    connection->Close();
    self.VoteCommit();
    return Variant();
}

// ---- AfterDel ----

// (sDsn, nClassID, dctClassType in/out, lngInterID, nEntryIndex = 1)
Variant AfterDel(PublicClass& self, host::Args& args) {
    // Unlike the other entry points, this one does not vote abort first. It votes abort only when
    // a ComError is caught, then rethrows with its own source and keeps the number, description
    // and help.
    try {
        self.InitEnv(host::Arg(args, 0));
        const Variant dsn = host::Arg(args, 0);
        auto type = host::Arg(args, 2).As<Dictionary>();
        // The class comes from FID in the class type dictionary, not from nClassID. With no
        // dictionary the class is 0 and nothing is done.
        const int32_t cls = type ? LongOf(*type, "FID") : 0;
        const int32_t billId = LongArg(args, 3);
        if (IsReceiptOrPayment(cls)) {
            auto bag = NewDictionary();
            bag->Let("FInterID", billId);
            // FType 5 covers 1000005, 1000014 and 1000015; FType 6 covers 1000016 to 1000018.
            // These are the two contact types that DeleteReceiveBill removes.
            bag->Let("FType", (cls == 1000005 || cls == 1000014 || cls == 1000015) ? 5 : 6);
            host::Args call{dsn, Variant(bag)};
            self.NewInstance("Quenda.NewBillUpdate")->Call("DelPlanReceiveAmt", call);
        } else if (IsSalesInvoice(cls) || IsPurchaseInvoice(cls)) {
            host::Args call{dsn, Variant(billId), Variant(IsSalesInvoice(cls)), Variant(false), Variant(-1)};
            self.NewInstance("Quenda.RPInvoice")->Call("AfterDelete", call);
        }
        self.VoteCommit();
        return Variant();
    } catch (const ComError& e) {
        self.VoteAbort();
        throw ComError(e.Number(), "Quenda.NewBillUpdate:AfterDel", e.Description(), e.HelpFile(), e.HelpContext());
    }
}

// DeleteBill and BeforeDel call these names through NewInstance, so a registered name must match
// the string those calls use, including BeforDeleteRPBill as spelled.
const MethodRegistration kDeleteReceiveBill("NewBillUpdate", "DeleteReceiveBill", &DeleteReceiveBill);
const MethodRegistration kDeleteRPBill("NewBillUpdate", "DeleteRPBill", &DeleteRPBill);
const MethodRegistration kBeforDeleteRPBill("NewBillUpdate", "BeforDeleteRPBill", &BeforDeleteRPBill);
const MethodRegistration kDeleteBill("NewBillUpdate", "DeleteBill", &DeleteBill);
const MethodRegistration kBeforeDel("NewBillUpdate", "BeforeDel", &BeforeDel);
const MethodRegistration kAfterDel("NewBillUpdate", "AfterDel", &AfterDel);

} // namespace
} // namespace quenda::bills

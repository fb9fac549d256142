// RPBillUpdate.Delete, BeforeDel, DeleteBillInfo, DeleteInitBillInfo and DeleteInit4BillInfo: the undo of a
// note. A note not yet audited is deleted; a deal on a note is cancelled with the ledger bill it made, and
// the note goes back to the state it had before the deal; the return or endorsement state of an opening note
// is cancelled. Every refusal is raised before anything is written, and everything written (the credit data
// included) belongs to the caller's transaction, so a later failure takes it all back.
#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/Messages.h"
#include "host/Registry.h"
#include "ledger/Globals.h"
#include "notes/NoteDeals.h"

#include <string>
#include <vector>

namespace quenda::notes {
namespace {

// Each constant below is used as the source of the errors its functions raise, so one function's
// failures are reported under one name.
constexpr const char* kDeleteSource = "Quenda.RPBillUpdate.Delete";
constexpr const char* kDealSource = "Quenda.RPBillUpdate.DeleteBillInfo";
constexpr const char* kRightSource = "Quenda.RPBillUpdate.IsInitUntread";
constexpr const char* kPlainSource = "Quenda.RPBillUpdate";
constexpr const char* kCrLf = "\r\n";
// These are the deal kinds DeleteBillInfo takes. The two endorsement kinds carry the same numbers
// as the note states kNoteEndorsed and kNoteUnEndorsed, which the status update near the end
// writes back.
constexpr int32_t kEndorse = 2, kTransfer = 3, kDiscount = 4, kSettle = 5, kUnEndorse = 9;

// The receivable side reads the profile FARSyncCn and the payable side reads FAPSyncCn. The result
// decides whether deletes and cancelled deals are relayed to the cashier register.
bool SyncOn(const CDataSource& ds, bool arp) {
    return ProfileIsOn(GetSystemProfile(ds, arp ? "FARSyncCn" : "FAPSyncCn", profile::kArp, "1"));
}

// This is an existence test: it is true as soon as the query yields one row, so callers pass
// "select 1" queries and never read the row.
bool Found(db::Connection& cn, const std::string& sql) {
    return !cn.Execute(sql)->IsEOF();
}

// One batch of statements; on Oracle an anonymous block.
std::string Batch(const CDataSource& ds, const std::vector<std::string>& statements) {
    // Each statement gets its own ";" and CRLF. For example, {"a","b"} gives "a;\r\nb;\r\n", and
    // on Oracle it gives " Begin \r\na;\r\nb;\r\n\r\n End;". That lets a single Execute run the
    // whole list.
    std::string text;
    for (const auto& s : statements)
        text += s + ";" + kCrLf;
    if (ds.IsOracle())
        text = std::string(" Begin ") + kCrLf + text + kCrLf + " End;";
    return text;
}

// The cashier register's keys of a note ("类型" 0 is a kind 4 note) become the module's kind and number.
void MapCashierKeys(Dictionary& p) {
    // A missing "类型" reads as 0 through LongIn's default, so it also maps to kind 4. Every other
    // value maps to 3. The register's "汇票号码" is copied unchanged as the number.
    p.Let("FBillType", LongIn(p, "类型") == 0 ? 4 : 3);
    p.Let("FBillNo", p.Get("汇票号码"));
}

// The arguments are the DSN, the side flag (receivable when true) and the props bag. VoteAbort
// comes first so that every throw below leaves an abort vote. VoteCommit is reached only on the
// return paths.
Variant Delete(PublicClass& self, host::Args& args) {
    // 1.
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const std::string lang = self.Parser().LanguageID();
    const Variant sDsn = host::Arg(args, 0);
    const bool arp = CBool(host::Arg(args, 1));
    auto props = host::Arg(args, 2).As<Dictionary>();
    if (!props)
        throw ComError(err::kMissingArgument, kDeleteSource, "Missing parameter Props ");
    Dictionary& p = *props;
    const CDataSource& ds = self.Data();
    const bool sync = SyncOn(ds, arp);
    // A Null FCaller counts as "ar". The caller is compared case-folded, and only "cn" marks a
    // call made by the cashier register.
    const std::string caller = FoldAscii(TextOrEmpty(NullToDefault(p.Get("FCaller"), Variant("ar"))));
    const bool fromCashier = caller == "cn";
    // A missing FIsInit reads as 0, so only an explicit 1 treats the note as an opening note. That
    // choice picks both the access check and whether the row is deleted here.
    const bool opening = LongIn(p, "FIsInit") == 1;

    // 2.
    if (fromCashier && !sync) {
        self.VoteCommit();
        return Variant();
    }
    if (fromCashier) {
        MapCashierKeys(p);
    } else {
        // Opening notes are checked for the modify right on the opening object with the invoice
        // id. Other notes need the delete right on the note object.
        AccessCheck(ds,
                    opening ? (arp ? objtype::kReceivableInit : objtype::kPayableInit)
                            : (arp ? objtype::kReceivable : objtype::kPayable),
                    opening ? objid::kInvoice : objid::kNote, opening ? right::kModify : right::kDelete, kDeleteSource);
    }

    // 4.-6. The note of this side only: the other side may keep a note of the same kind and number. Its guards
    // come before the cashier register is asked to delete its copy, so a refused note stays in both places.
    auto cn = ds.Connection();
    // The side filter writes FRP=1 for the receivable side and 0 for the payable side.
    auto rs = cn->Execute(
            " select FBillID,FStatus from t_rp_bill where  FBillType=" + SqlNumber(LongIn(p, "FBillType")) +
            " and  FBillNo=" + SqlText(TextOrEmpty(p.Get("FBillNo"))) + " and FRP=" + SqlNumber(arp ? 1 : 0));
    if (rs->IsEOF()) {
        // A register delete for a note this module never had is not an error: the register's own
        // copy is already gone.
        if (fromCashier) {
            self.VoteCommit();
            return Variant();
        }
        RaiseError(err::kRecordDeleted, kDeleteSource, "记录丢失 ", lang);
    }
    // An opening note is not refused on its status here. A regular note with any state above 0 is
    // refused, whether it is audited or carries a deal.
    if (!opening && WholeOrZero(rs->Value("FStatus")) > 0)
        RaiseError(err::kAlreadyAudited, kDeleteSource, "票据已经审核 ", lang);
    const int32_t billId = WholeOrZero(rs->Value("FBillID"));
    // The id is written back into the props bag the caller handed in.
    p.Let("BillID", billId);
    if (billId == 0)
        throw ComError(err::kMissingArgument, kDeleteSource, "Missing BillID ,Delete Failure! ");

    // 3. The register's copy; the register deletes the module's note through a "cn" call of its own.
    if (!fromCashier && sync) {
        // An id above 0 means the register holds a copy under this note's kind and number. The
        // props bag has just received BillID for this lookup.
        const int32_t cashierId = GetCashierBillID(CStr(sDsn), arp, p);
        if (cashierId > 0) {
            if (Found(*cn, "Select 1 from cn_Bill Where FVoucherID>0 and  FID=" + SqlNumber(cashierId)))
                RaiseError(err::kBillHasVoucher, kDeleteSource, "现金系统对应票据已经生成凭证，不能删除! ", lang);
            host::Args del{sDsn, Variant(cashierId)};
            // The register's DeleteBill comes back into Delete with FCaller "cn". That nested call
            // deletes the module's row, because it passes through the fromCashier branch above.
            self.NewInstance("CashNotes.BillUpdate")->Call("DeleteBill", del);
        }
    }

    // 7.
    if (opening || fromCashier)
        cn->Execute(" delete from t_RP_Bill where FBillID=" + SqlNumber(billId));
    self.VoteCommit();
    return Variant();
}

// Arguments 0, 1 and 3 are read as the DSN, the class id and the note id. This hook casts no vote
// of its own; the Delete it calls votes for itself.
Variant BeforeDel(PublicClass& self, host::Args& args) {
    self.InitEnv(host::Arg(args, 0));
    const std::string lang = self.Parser().LanguageID();
    const Variant sDsn = host::Arg(args, 0);
    const int32_t classId = CLng(host::Arg(args, 1));
    const int32_t billId = CLng(host::Arg(args, 3));
    const CDataSource& ds = self.Data();
    auto cn = ds.Connection();

    // 1.
    auto note = cn->Execute("Select * from t_rp_bill where fBillid=" + SqlNumber(billId));
    // A missing note reads as preparer 0. With FDelMyDoc on, the note is then refused for every
    // user whose id is not 0.
    const int32_t preparer = note->IsEOF() ? 0 : WholeOrZero(note->Value("FPreparer"));
    if (ProfileIsOn(GetSystemProfile(ds, "FDelMyDoc", profile::kArp, "1")) && preparer != self.Parser().UserID())
        RaiseError(err::kBusinessRule, "Quenda.RPBillUpdate.BeforeDeleteRPBill", "只允许修改、删除本人录入的单据",
                   lang);

    // 2.
    if (classId == 1000027 || classId == 1000028) {
        auto rs = cn->Execute(" Select FBillType,FBillNo,FStatus from t_RP_Bill where FBillID= " + SqlNumber(billId));
        if (!rs->IsEOF()) {
            const int32_t status = WholeOrZero(rs->Value("FStatus"));
            if (status == 1)
                RaiseError(err::kAlreadyAudited, kDeleteSource, "票据已经审核，不能删除! ", lang);
            if (status > 1)
                RaiseError(err::kAlreadyAudited, kDeleteSource, "该票据已经处理，不能删除! ", lang);
        }
        // The bag is built even when the row is missing. Its kind and number are then Empty, which
        // Delete reads as kind 0 and number "", so its lookup fails with the record-missing error.
        auto bag = NewDictionary();
        bag->Let("BillID", billId);
        bag->Let("FBillType", rs->IsEOF() ? Variant() : rs->Value("FBillType"));
        bag->Let("FBillNo", rs->IsEOF() ? Variant() : rs->Value("FBillNo"));
        host::Args del{sDsn, Variant(classId == 1000027), Variant(bag)};
        Delete(self, del);
    }

    // 3.
    if (classId == 1000530 || classId == 1000531) {
        if (ProfileIsOn(
                    GetSystemProfile(ds, classId == 1000530 ? "FFinishInitAR" : "FFinishInitAP", profile::kArp, "0")))
            RaiseError(err::kBusinessRule, kDeleteSource, "已经结束初始化，不能删除期初票据! ", lang);
    }
    return Variant();
}

// Statements deleting a payment bill (kind 1) or an other bill (kind 2) made by a deal.
void DeleteLedgerBill(std::vector<std::string>& batch, int32_t kind, const std::string& bill, bool withEntries) {
    if (kind == 1) {
        batch.push_back(" delete from t_rp_newreceivebill Where  FBillID=" + bill);
        batch.push_back(" delete from t_rp_arbillofsh Where  FBillID=" + bill);
        // The exchange entry the payment bill's save wrote goes with it, or it would stay behind an absent bill.
        batch.push_back(" delete from t_rp_Exchange Where  FBillID=" + bill);
        batch.push_back(" delete from t_RP_Contact  where FBillID=" + bill + " and   FRPBillID=0 and FType in(5,6) ");
        return;
    }
    batch.push_back(" delete from t_rp_arpbill Where  FBillID=" + bill);
    if (withEntries)
        batch.push_back(" delete from t_rp_arpbillEntry Where  FBillID=" + bill);
    batch.push_back(" delete from t_rp_plan_ar where FOrgID in (select FID from t_rp_contact where FRPBillID=" + bill +
                    " and FType in (1,2))");
    batch.push_back(" delete from t_rp_plan_ap where FOrgID in (select FID from t_rp_contact where FRPBillID=" + bill +
                    " and FType in (1,2))");
    batch.push_back(" delete from t_RP_Contact  where FRPBillID=" + bill + " and FType in (1,2)");
}

// The arguments are the DSN, the deal kind, the note id, the opening flag (nonzero means opening)
// and the side flag. Opening notes are checked against the opening object.
Variant DeleteBillInfo(PublicClass& self, host::Args& args) {
    // 1.
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const std::string lang = self.Parser().LanguageID();
    const Variant sDsn = host::Arg(args, 0);
    const int32_t billType = CLng(host::Arg(args, 1));
    const int32_t noteId = CLng(host::Arg(args, 2));
    const bool opening = CLng(host::Arg(args, 3)) != 0;
    const bool arp = CBool(host::Arg(args, 4));
    const CDataSource& ds = self.Data();
    AccessCheck(ds,
                opening ? (arp ? objtype::kReceivableInit : objtype::kPayableInit)
                        : (arp ? objtype::kReceivable : objtype::kPayable),
                objid::kNote, opening ? 0x40000 : 512, kRightSource);
    const bool sync = SyncOn(ds, arp);
    auto cn = ds.Connection();
    const std::string note = SqlNumber(noteId);

    // 2.
    if (billType >= kNoteReturned) {
        throw ComError(err::kBusinessRule, kDealSource,
                       TranslateMessage("取消作废流程：", lang) + kCrLf +
                               TranslateMessage("1.手工删除相关退票凭证", lang) + kCrLf +
                               TranslateMessage("2.反核销该单据的核销记录", lang));
    }
    std::string sql;
    // For endorsements and un-endorsements, only the active row is read. That row is the deal
    // being cancelled.
    switch (billType) {
    case kEndorse:
    case kUnEndorse:
        sql = " select FVoucherID,FBillType,FRPBillID,FDate,FEndorseID from  t_RP_Bill_Endorse  where FBillID=" + note +
              " and FActive=1 ";
        break;
    case kTransfer:
        sql = " select FVoucherID,FRPBillID  from  t_RP_Bill_Transfer  where FBillID=" + note;
        break;
    case kDiscount:
        sql = " select FVoucherID  from  t_RP_Bill_Discount  where FBillID=" + note;
        break;
    case kSettle:
        sql = " select FVoucherID  from  t_RP_Bill_Settle  where FBillID=" + note;
        break;
    default:
        // Kinds 0, 1 and 6 to 8 end here, so the later switches only ever meet the four valid deal
        // kinds.
        throw ComError(err::kNoteActionInvalid, kDealSource, "Invalid Bill Deal Type");
    }
    auto row = cn->Execute(sql);
    // 3.
    if (row->IsEOF())
        RaiseError(err::kNoteCancelledByOther, kPlainSource, "该票据处理可能已被其它用户取消", lang);
    if (WholeOrZero(row->Value("FVoucherID")) > 0)
        RaiseError(err::kVoucherGenerated, kPlainSource, "已经生成凭证", lang);
    const bool endorseRow = billType == kEndorse || billType == kUnEndorse;
    // Discount and settle rows carry no ledger bill, so billId stays 0 and bill is "0". The ledger
    // deletes below are never reached for those kinds.
    const int32_t billId = (endorseRow || billType == kTransfer) ? WholeOrZero(row->Value("FRPBillID")) : 0;
    const int32_t kind = endorseRow ? WholeOrZero(row->Value("FBillType")) : 0;
    // FEndorseID names the FDetailID of the endorsement row that this deal replaced. That row is
    // reactivated when the deal is undone.
    const int32_t endorseId = endorseRow ? WholeOrZero(row->Value("FEndorseID")) : 0;
    const Variant dealDate = endorseRow ? row->Value("FDate") : Variant();
    const std::string bill = SqlNumber(billId);

    // 4.-6. Guards and link tests, all before anything is written.
    if (billType == kEndorse && kind == 1 &&
        Found(*cn, " select 1 from t_rp_newreceivebill r  Where r.FStatus > 0  and  r.FBillID=" + bill))
        RaiseError(err::kBillProcessed, kDealSource, "付款单已经处理，不能取消背书", lang);
    if (billType == kEndorse && kind == 2 &&
        Found(*cn, " select 1 from t_rp_arpbill r  Where r.FStatus > 0  and  r.FBillID=" + bill))
        RaiseError(err::kBillProcessed, kDealSource, "应收单已经处理，不能取消背书", lang);
    if (billType == kTransfer &&
        Found(*cn, " select 1 from t_rp_arpbill r  Where r.FStatus > 0  and  r.FBillID=" + bill))
        throw ComError(err::kBillCheckedOrAudited, kDealSource, "Bill has been Checked or Audited ");
    // An un-endorsement with no stored date skips this period check.
    if (billType == kUnEndorse && !IsBlank(dealDate) &&
        CDate(dealDate).serial < GetPeriodStartDate(ds, arp, 0, 0).serial)
        RaiseError(err::kBusinessRule, kDealSource, "背书退回发生在以前期间，不能取消操作。", lang);
    if (billType == kEndorse && kind == 1 &&
        Found(*cn, "Select 1 From t_rp_arbillofsh Where FClassID_SRC<>0 and  FBillID=" + bill))
        RaiseError(err::kBusinessRule, kDealSource, "票据对应的单据存在关联关系,请先删除关联关系后,再继续操作!", lang);
    if (((billType == kEndorse && kind == 2) || billType == kTransfer) &&
        Found(*cn, "Select 1 From t_rp_arpbillEntry Where FClassID_SRC<>0 and  FBillID=" + bill))
        RaiseError(err::kBusinessRule, kDealSource, "票据对应的单据存在关联关系,请先删除关联关系后,再继续操作!", lang);
    // This is read before the batch deletes the active rows. Afterwards the answer would no longer
    // be visible.
    const bool unEndorseActive =
            Found(*cn, " select 1 from t_RP_Bill_Endorse  Where FActive =1 and FType=2 and  FBillID=" + note);

    // 5.
    UpdateCredit(self, sDsn, billType % 10 == 2 ? 1 : 2, noteId, 0);

    // 6.
    std::vector<std::string> batch;
    // An endorsement whose ledger kind is neither 1 nor 2 deletes no ledger bill, only the deal
    // row and the state.
    if (billType == kEndorse && (kind == 1 || kind == 2))
        DeleteLedgerBill(batch, kind, bill, true);
    if (billType == kTransfer)
        DeleteLedgerBill(batch, 2, bill, true);
    if (billType == kUnEndorse && billId > 0) {
        // The verification types searched are (5,6) for a payment bill and (1,2) for an other
        // bill. These are the same contact types that DeleteLedgerBill removes for each kind.
        auto check = cn->Execute(" select FID,FRP from t_RP_NewCheckInfo  Where  FBillID=" + bill + " and FType in" +
                                 (kind == 1 ? "(5,6)" : "(1,2)"));
        if (!check->IsEOF()) {
            auto item = NewDictionary();
            item->Let("FID", check->Value("FID"));
            auto items = NewVector();
            items->Add(Variant(item));
            // The first matching row's FID goes into a one-item list. The side passed to UnDoCheck
            // comes from that row's FRP, not from this call's side flag.
            host::Args undo{sDsn, Variant(items), Variant(WholeOrZero(check->Value("FRP")) == 1), Variant(0)};
            self.NewInstance(self.Parser().GetQvObjectName("RecvMatch.NewBillCheck"))->Call("UnDoCheck", undo);
        }
        // The red bill was audited and so posted into the period balances: its audit is withdrawn before it is
        // deleted, so the balances lose its amounts with it.
        if (kind == 1 || kind == 2) {
            const bool audited = Found(
                    *cn, std::string(kind == 1 ? " select 1 from t_rp_newreceivebill" : " select 1 from t_rp_arpbill") +
                                 " where FStatus>0 and FBillID=" + bill);
            if (audited) {
                // UnDoCheck and CheckBill run at once, while the delete statements only wait in
                // the batch. The verification and the audit are therefore withdrawn before the
                // rows disappear.
                host::Args audit{sDsn,
                                 Variant(kind == 1 ? 7 : 6),
                                 Variant(billId),
                                 Variant(self.Parser().UserID()),
                                 Variant(kind == 2),
                                 Variant(true),
                                 Variant(false),
                                 Variant(0),
                                 Variant(false),
                                 Variant(false),
                                 Variant(),
                                 Variant(),
                                 Variant(true)};
                self.NewInstance("Quenda.RPAudit")->Call("CheckBill", audit);
            }
            DeleteLedgerBill(batch, kind, bill, true);
        }
    }
    // The default branch handles kSettle only, since every other kind was rejected above.
    switch (billType) {
    case kEndorse:
    case kUnEndorse:
        batch.push_back(" delete from t_RP_Bill_Endorse where  FActive=1 and FBillID=" + note);
        break;
    case kTransfer:
        batch.push_back(" delete from t_RP_Bill_Transfer where FBillID=" + note);
        break;
    case kDiscount:
        batch.push_back(" delete from t_RP_Bill_Discount where FBillID=" + note);
        break;
    default:
        batch.push_back(" delete from t_RP_Bill_Settle where FBillID=" + note);
        break;
    }
    // With a replaced endorsement, the old row becomes active again. Cancelling an endorsement
    // leaves state 9, and cancelling an un-endorsement leaves state 2. For example, with
    // FEndorseID 7, row 7 becomes active in both cases.
    if (endorseRow && endorseId >= 1) {
        batch.push_back(" update t_RP_Bill_Endorse set FActive=1 Where FDetailID=" + SqlNumber(endorseId));
        batch.push_back(" update t_rp_bill set FStatus=" + SqlNumber(billType == kUnEndorse ? 2 : 9) +
                        " where FBillID=" + note);
    } else {
        // Without a replaced row, the state is 9 if an active un-endorsement row was seen before
        // the batch, and 1 otherwise.
        batch.push_back(" update t_rp_bill set FStatus=" + SqlNumber(unEndorseActive ? 9 : 1) +
                        " where FBillID=" + note);
    }

    // 7.
    cn->Execute(Batch(ds, batch));
    // The note is read again after the batch. This confirms it still exists and supplies the kind
    // and number the register lookup needs.
    auto stored = cn->Execute("select FBillType,FBillNo from t_rp_bill where fbillid=" + note);
    if (stored->IsEOF())
        throw ComError(err::kRecordDeleted, kDealSource, "Record missing");

    // 8.
    if (!opening && sync && (billType == kEndorse || billType == kDiscount || billType == kSettle)) {
        auto keys = NewDictionary();
        keys->Let("FBillType", stored->Value("FBillType"));
        keys->Let("FBillNo", stored->Value("FBillNo"));
        const int32_t cashierId = GetCashierBillID(CStr(sDsn), arp, *keys);
        if (cashierId > 0) {
            // The register is given the DSN, its own id for the note and the current user's name.
            host::Args call{sDsn, Variant(cashierId), Variant(self.Parser().UserName())};
            self.NewInstance("CashNotes.BillUpdate")
                    ->Call(billType == kEndorse    ? "DeleteEndorse"
                           : billType == kDiscount ? "DeleteDiscount"
                                                   : "UnArrive",
                           call);
        }
    }

    // 9.
    self.VoteCommit();
    return Variant();
}

// The return of an opening note is cancelled with the other bill it made.
Variant DeleteInitBillInfo(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const std::string lang = self.Parser().LanguageID();
    const Variant sDsn = host::Arg(args, 0);
    const int32_t billType = CLng(host::Arg(args, 1));
    const int32_t noteId = CLng(host::Arg(args, 2));
    const bool arp = CBool(host::Arg(args, 3));
    const CDataSource& ds = self.Data();
    AccessCheck(ds, arp ? objtype::kReceivable : objtype::kPayable, objid::kNote, 512, kRightSource);
    auto cn = ds.Connection();
    const std::string note = SqlNumber(noteId);

    // The other bill made by the return is the one whose FSource is -1 and whose FSourceID is this
    // note.
    auto rs = cn->Execute(" select FVoucherID,FStatus from  t_RP_ARPBill where FSource=-1 and FSourceID=" + note);
    if (rs->IsEOF())
        RaiseError(err::kBusinessRule, kPlainSource, "对应的单据可能已被其它用户取消，不能取消退票！", lang);
    if (WholeOrZero(rs->Value("FStatus")) > 0)
        RaiseError(err::kBusinessRule, kPlainSource, "对应的单据已经审核，不能取消退票！", lang);
    if (WholeOrZero(rs->Value("FVoucherID")) > 0)
        RaiseError(err::kBusinessRule, kPlainSource, "对应的单据已经生成凭证，不能取消退票！", lang);

    // The credit call comes after the three refusals, so a refused cancel never reaches the credit
    // service.
    UpdateCredit(self, sDsn, billType % 10 == 2 ? 1 : 2, noteId, 0);

    // The other bill's plan rows go with it, found through its contact row before that row is deleted.
    const std::string ofBill = "(select FBillID from t_rp_ARPBill where FSource=-1 and FSourceID=" + note + ")";
    // State 12 is a returned endorsed note (2 plus 10), so it goes back to 2. Any other state goes
    // back to 1, and the return date is cleared either way.
    cn->Execute(Batch(
            ds, {" UPDATE  t_rp_bill SET FStatus=" + SqlNumber(billType == 12 ? 2 : 1) +
                         ",FUntreadDate=Null WHERE  FBillID=" + note,
                 " delete from t_rp_plan_ar where FOrgID in (select FID from t_rp_contact where FType in (1,2) and "
                 "FRPBillID in " +
                         ofBill + ")",
                 " delete from t_rp_plan_ap where FOrgID in (select FID from t_rp_contact where FType in (1,2) and "
                 "FRPBillID in " +
                         ofBill + ")",
                 " delete from t_rp_arpbillEntry where FBillID in " + ofBill,
                 "delete from t_rp_contact where FType in (1,2) and FRPBillID =" + ofBill,
                 " delete from t_RP_ARPBill  where FSource=-1 and FSourceID=" + note}));
    if (cn->Execute("select FBillType,FBillNo from t_rp_bill where fbillid=" + note)->IsEOF())
        throw ComError(err::kRecordDeleted, kDealSource, "Record missing");
    self.VoteCommit();
    return Variant();
}

// The arguments match DeleteInitBillInfo. The note must exist before the credit call. It then goes
// back to state 1 and loses its active endorsement rows.
Variant DeleteInit4BillInfo(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const Variant sDsn = host::Arg(args, 0);
    const int32_t billType = CLng(host::Arg(args, 1));
    const int32_t noteId = CLng(host::Arg(args, 2));
    const bool arp = CBool(host::Arg(args, 3));
    const CDataSource& ds = self.Data();
    AccessCheck(ds, arp ? objtype::kReceivable : objtype::kPayable, objid::kNote, 512, kRightSource);
    auto cn = ds.Connection();
    const std::string note = SqlNumber(noteId);
    if (cn->Execute("select FBillType,FBillNo from t_rp_bill where fbillid=" + note)->IsEOF())
        throw ComError(err::kRecordDeleted, kDealSource, "Record missing");
    UpdateCredit(self, sDsn, billType % 10 == 2 ? 1 : 2, noteId, 0);
    cn->Execute(Batch(ds, {" UPDATE  t_rp_bill SET FStatus=1,FUntreadDate=Null WHERE  FBillID=" + note,
                           " delete from t_rp_bill_endorse  where  FActive=1 and FBillID=" + note}));
    self.VoteCommit();
    return Variant();
}

// Each object pairs a method name of RPBillUpdate with the function that serves it.
const MethodRegistration kDelete("RPBillUpdate", "Delete", &Delete);
const MethodRegistration kBeforeDel("RPBillUpdate", "BeforeDel", &BeforeDel);
const MethodRegistration kDeleteBillInfo("RPBillUpdate", "DeleteBillInfo", &DeleteBillInfo);
const MethodRegistration kDeleteInitBillInfo("RPBillUpdate", "DeleteInitBillInfo", &DeleteInitBillInfo);
const MethodRegistration kDeleteInit4BillInfo("RPBillUpdate", "DeleteInit4BillInfo", &DeleteInit4BillInfo);

} // namespace
} // namespace quenda::notes

// RPBillUpdate.SaveUnEndorseBill: an endorsed receivable note comes back from the party it was endorsed to.
// The bill the endorsement made in the ledger (a payment bill to a supplier, or an other receivable bill) is
// cancelled by a red bill of the opposite amount, audited and verified against it; an un-endorsement row
// joins the note's endorsement chain as its one active row, and the note is marked un-endorsed (9).
#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/Messages.h"
#include "host/Registry.h"
#include "ledger/Globals.h"
#include "notes/NoteDeals.h"

#include <string>

namespace quenda::notes {
namespace {

// Prefixed to the source of every error that leaves SaveUnEndorseBill, so the caller sees which
// method the failure passed through.
constexpr const char* kSource = "Quenda.RPBillUpdate.SaveUndorseRPBill";
constexpr const char* kCrLf = "\r\n";

// Holds the state of one call. Run fills lang_, sDsn_, props_, noteId_ and cn_ before any private
// helper reads them, so the helpers must only be called from Run.
class UnEndorse {
public:
    UnEndorse(PublicClass& self, host::Args& args) : self_(self), args_(args) {}

    void Run() {
        // 1.
        self_.VoteAbort();
        self_.InitEnv(host::Arg(args_, 0));
        lang_ = self_.Parser().LanguageID();
        sDsn_ = host::Arg(args_, 0);
        // props_ is shared by every helper and is also written by them: UserID here, FRedBillID
        // after a red bill is saved. Later steps rely on values that earlier steps stored.
        props_ = host::Arg(args_, 1).As<Dictionary>();
        if (!props_)
            throw ComError(err::kMissingArgument, "Quenda.RPBillUpdate.SaveUnEndorseBill", "Missing parameter Props ");
        const CDataSource& ds = self_.Data();
        AccessCheck(ds, objtype::kReceivable, objid::kNote, 8, "RPBillInfo_GetBillInfo");

        // 2.
        Dictionary& p = *props_;
        p.Let("UserID", self_.Parser().UserID());
        // The date is reduced to a day once here, so the red bill, its check and the new
        // endorsement row all carry the same date.
        p.Let("FUnEndorseDate", DayOf(p.Get("FUnEndorseDate")));
        noteId_ = LongIn(p, "FBillID");
        cn_ = ds.Connection();
        // The guard runs before anything is written, so a rejected note leaves no red bill behind.
        GuardNote();

        // 3. The linked bill and its red bill.
        std::string redNumber, checkNo;
        // Link type 2 reads the bill from t_rp_ArpBill with its entry, and type 1 reads it from
        // t_rp_newReceiveBill. Any other value raises a business-rule error, and no red bill is
        // made.
        const int32_t linkType = LongIn(p, "FLinkBillType");
        const std::string link = SqlNumber(LongIn(p, "FLinkBillID"));
        if (linkType == 2) {
            auto rs = cn_->Execute(
                    std::string("select A.*,B.FName as FCurrencyName,C.FDetailID,C.FEntryID,C.FContractNo,"
                                "C.FContractEntryID,C.FOrderNo,C.FOrderEntryID ") +
                    kCrLf + " from t_rp_ArpBill A inner join t_RP_ARPBillentry C on A.FBillID=C.FBillID " + kCrLf +
                    " left join t_Currency B On A.FCurrencyID=B.FCurrencyID" + " where A.FBillID=" + link);
            if (rs->IsEOF())
                throw ComError(err::kRecordDeleted, kSource, "Record missing");
            // The save stores the red bill's id in FRedBillID, which CheckUnEndorseBill reads
            // next, so these two calls must stay in this order.
            redNumber = SaveUnEndorseRPBill(*RecordToDictionary(*rs));
            checkNo = CheckUnEndorseBill(true);
        } else if (linkType == 1) {
            auto rs = cn_->Execute(
                    std::string("select A.*,B.FName as FCurrencyName,C.FEntryID,C.FContractNo,C.FContractEntryID,"
                                "C.FOrderNo,C.FOrderEntryID,C.FDiscount,C.FDiscountFor ") +
                    kCrLf + " from t_rp_newReceiveBill A inner join t_rp_arbillofsh C on A.FBillID=C.FBillID " + kCrLf +
                    " left join t_Currency B On A.FCurrencyID=B.FCurrencyID" + " where A.FBillID=" + link);
            if (rs->IsEOF())
                throw ComError(err::kRecordDeleted, kSource, "Record missing");
            redNumber = SaveUnEndorseReceiveBill(*RecordToDictionary(*rs));
            // Without a red bill (the payable side's opening balances are not finished) there is nothing to
            // verify.
            if (LongIn(p, "FRedBillID") > 0)
                checkNo = CheckUnEndorseBill(false);
        } else {
            RaiseError(err::kBusinessRule, kSource, "背书－转其他的票据不提供票据背书退回功能。", lang_);
        }
        // A dictionary passed as argument 2 is filled in place; otherwise a new one replaces
        // argument 2. FBillNo is empty when no receive bill was made, and FCheckNo is empty when
        // no check was found.
        if (auto ret = host::Arg(args_, 2).As<Dictionary>()) {
            ret->Let("FBillNo", redNumber);
            ret->Let("FCheckNo", checkNo);
        } else {
            auto made = NewDictionary();
            made->Let("FBillNo", redNumber);
            made->Let("FCheckNo", checkNo);
            host::Arg(args_, 2) = Variant(made);
        }

        // 4.-7.
        WriteUnEndorseRow();
        cn_->Execute(" update t_RP_Bill set FStatus=9 where FBillID=" + SqlNumber(noteId_));
        UpdateCredit(self_, sDsn_, 2, noteId_, 1);
        self_.VoteCommit();
    }

private:
    // Only the note's active endorsement can come back, and only once: a second call would make a second red
    // bill for the same endorsement.
    void GuardNote() {
        // A missing note throws a record-deleted error. A null status is treated like any status
        // other than endorsed.
        auto note = cn_->Execute("select FStatus from t_rp_bill where FBillID=" + SqlNumber(noteId_));
        if (note->IsEOF())
            throw ComError(err::kRecordDeleted, kSource, "Record missing");
        if (note->Value("FStatus").IsNull() || CLng(note->Value("FStatus")) != kNoteEndorsed)
            RaiseError(err::kBusinessRule, kSource, "票据当前状态不能进行此项处理！", lang_);
        // Only an active endorsement row (FType=1) with the caller's FEndorseID passes. After one
        // un-endorsement, every row of the note is inactive except the new FType=2 row, so a
        // repeated call fails here.
        auto active = cn_->Execute("select 1 from t_rp_bill_endorse where FActive=1 and FType=1 and FBillID=" +
                                   SqlNumber(noteId_) + " and FDetailID=" + SqlNumber(LongIn(*props_, "FEndorseID")));
        if (active->IsEOF())
            RaiseError(err::kNoteCancelledByOther, kSource, "该票据处理可能已被其它用户取消", lang_);
    }

    // The fixed text is translated into the user's language, and the original note number from
    // props is appended; a blank number adds nothing.
    std::string Explanation() const {
        return TranslateMessage("应收票据背书退回，对应原单号：", lang_) + TextOrEmpty(props_->Get("FBillNo"));
    }

    // CheckBill takes its arguments by position: data source, bill type, red bill id, user, the
    // arp flag, eight empty slots, and true last.
    void Audit(int32_t billType, int32_t redId, bool arp) {
        host::Args args{sDsn_,        Variant(billType), Variant(redId), props_->Get("UserID"),
                        Variant(arp), Variant(),         Variant(),      Variant(),
                        Variant(),    Variant(),         Variant(),      Variant(),
                        Variant(true)};
        self_.NewInstance("Quenda.RPAudit")->Call("CheckBill", args);
    }

    std::string SaveUnEndorseRPBill(const Dictionary& src) {
        const Dictionary& p = *props_;
        const Variant date = p.Get("FUnEndorseDate");
        auto head = NewDictionary();
        // The red bill's number comes from the number sequence of the linked bill's class type.
        head->Let("FNumber", GetNewBillNo(CStr(sDsn_), std::to_string(LongIn(src, "FClassTypeID"))));
        head->Let("FBillID", 0);
        head->Let("FRP", 1);
        head->Let("FDate", date);
        head->Let("FRPDate", date);
        head->Let("FFincDate", date);
        // These fields are copied unchanged, so the red bill carries the same partner, period and
        // contract data as the bill it cancels.
        for (const char* key :
             {"FYear", "FPeriod", "FCustomer", "FDepartment", "FEmployee", "FCurrencyID", "FClassTypeID", "FAccountID",
              "FItemClassID", "FContractEntryID", "FContractNo", "FOrderNo", "FOrderEntryID"})
            head->Let(key, src.Get(key));
        head->Let("FPreparer", p.Get("UserID"));
        head->Let("FExchangeRate", src.Get("FExchangerate"));
        head->Let("FSource", 13);
        // Negation makes the red bill cancel the linked one. For example, a source FAmount of
        // 1,000.00 gives -1,000.00 here.
        head->Let("FAmountFor", Negated(MoneyIn(src, "FAmountFor")));
        head->Let("FAmount", Negated(MoneyIn(src, "FAmount")));
        head->Let("FExplanation", Explanation());
        head->Let("FBillType", 970);
        // These source fields tie the red bill to the note and to the exact bill and entry it
        // reverses.
        head->Let("FSourceID", noteId_);
        head->Let("FClassID_SRC", src.Get("FClassTypeID"));
        head->Let("FID_SRC", src.Get("FBillID"));
        head->Let("FEntryID_SRC", src.Get("FDetailID"));
        head->Let("FBillNo_SRC", src.Get("FNumber"));
        // A single plan row covers the whole red amount, and its remaining amount equals the
        // amount because nothing is settled yet.
        auto plan = NewDictionary();
        plan->Let("FDate", date);
        plan->Let("FAmount", head->Get("FAmount"));
        plan->Let("FAmountFor", head->Get("FAmountFor"));
        plan->Let("FRemainAmount", head->Get("FAmount"));
        plan->Let("FRemainAmountFor", head->Get("FAmountFor"));
        auto plans = NewVector();
        plans->Add(Variant(plan));
        host::Args args{sDsn_, Variant(head), Variant(plans)};
        const int32_t redId = CLng(self_.NewInstance("Quenda.NewBillUpdate")->Call("SaveRPBill", args));
        props_->Let("FRedBillID", redId);
        Audit(6, redId, true);
        return TextOrEmpty(head->Get("FNumber"));
    }

    std::string SaveUnEndorseReceiveBill(const Dictionary& src) {
        const Dictionary& p = *props_;
        // When this profile value is "0", no bill is saved and FRedBillID stays unset; Run checks
        // that field before verifying.
        if (TextOrEmpty(GetSystemProfile(self_.Data(), "FFinishInitAP", profile::kArp)) == "0")
            return {};
        auto head = NewDictionary();
        head->Let("FNumber", GetNewBillNo(CStr(sDsn_), "1000017"));
        head->Let("FBillID", 0);
        head->Let("FRP", 0);
        head->Let("FDate", p.Get("FUnEndorseDate"));
        for (const char* key : {"FYear", "FPeriod", "FItemClassID", "FCustomer", "FDepartment", "FEmployee",
                                "FCurrencyID", "FContractEntryID", "FContractNo", "FOrderNo", "FOrderEntryID"})
            head->Let(key, src.Get(key));
        head->Let("FPreparer", p.Get("UserID"));
        head->Let("FExchangeRate", src.Get("FExchangerate"));
        head->Let("FClassTypeID", 1000017);
        head->Let("FPre", -1);
        head->Let("FSource", 13);
        head->Let("FSourceID", noteId_);
        head->Let("FBillType", 1001);
        // Discounts and the receive and settle amounts below are copied from the source with their
        // sign unchanged; only FAmount and FAmountFor are negated.
        head->Let("FsettleDiscount", MoneyIn(src, "FDiscount"));
        head->Let("FSettleDiscountFor", MoneyIn(src, "FDiscountFor"));
        head->Let("FAmountFor", Negated(MoneyIn(src, "FAmountFor")));
        head->Let("FAmount", Negated(MoneyIn(src, "FAmount")));
        head->Let("FSettle", 0);
        head->Let("FExplanation", Explanation());
        head->Let("freceiveamount", MoneyIn(src, "FReceiveAmount"));
        head->Let("FSettleAmount", MoneyIn(src, "FReceiveAmount"));
        head->Let("freceiveamountfor", MoneyIn(src, "freceiveamountfor"));
        head->Let("FSettleAmountFor", MoneyIn(src, "freceiveamountfor"));
        head->Let("FSettleCyID", src.Get("FCurrencyID"));
        head->Let("FReceiveCyID", src.Get("FCurrencyID"));
        head->Let("FContactAccountID", 0);
        head->Let("FClassID_SRC", src.Get("FClassTypeID"));
        head->Let("FID_SRC", src.Get("FBillID"));
        head->Let("FEntryID_SRC", src.Get("FEntryID"));
        head->Let("FBillNo_SRC", src.Get("FNumber"));
        // A single entry carries the negated totals as both the settle and the exchange amounts,
        // in the source bill's currency.
        auto entry = NewDictionary();
        entry->Let("FEntryID", 1);
        entry->Let("FSettleAmount", head->Get("FAmount"));
        entry->Let("FExchangeAmount", head->Get("FAmount"));
        entry->Let("FSettleAmountFor", head->Get("FAmountFor"));
        entry->Let("FExchangeAmountFor", head->Get("FAmountFor"));
        entry->Let("FSettleCyID", src.Get("FCurrencyID"));
        entry->Let("FExchangeCyID", src.Get("FCurrencyID"));
        auto entries = NewVector();
        entries->Add(Variant(entry));
        host::Args args{sDsn_, Variant(head), Variant(entries)};
        const int32_t redId = CLng(self_.NewInstance("Quenda.NewBillUpdate")->Call("SaveReceiveBill", args));
        props_->Let("FRedBillID", redId);
        Audit(7, redId, false);
        return TextOrEmpty(head->Get("FNumber"));
    }

    std::string CheckUnEndorseBill(bool receivable) {
        const Dictionary& p = *props_;
        auto check = NewDictionary();
        check->Let("FBCheckFor", "True");
        check->Let("FBillID", p.Get("FRedBillID"));
        check->Let("FCheckDate", p.Get("FUnEndorseDate"));
        check->Let("IsAdjustDate", false);
        check->Let("FChecker", p.Get("UserID"));
        check->Let("FCheckManer", 3);
        // Check type is 0 on the receivable path, or when props' linkFClassTypeID is 1000016;
        // otherwise it is 1. For example, a receive-bill path with any other class type gets 1.
        check->Let("FCheckType", receivable || LongIn(p, "linkFClassTypeID") == 1000016 ? 0 : 1);
        check->Let("FRP", receivable ? "1" : "0");
        check->Let("FRed", receivable ? 2 : 0);
        host::Args args{sDsn_, Variant(check)};
        self_.NewInstance(self_.Parser().GetQvObjectName("RecvMatch.NewBillCheck"))->Call("SaveCheckByNumber", args);
        // The check record is found by the red bill id within an FType family: 1 or 2 on the
        // receivable path, 5 or 6 otherwise. Only the first row returned is used.
        auto rs = cn_->Execute(" select isnull(FID,0) as FID from t_RP_NewCheckInfo where FBillID=" +
                               SqlNumber(LongIn(p, "FRedBillID")) +
                               (receivable ? " and FType in (1,2)" : " and FType in (5,6)"));
        // If no check record exists, nothing is flagged and the check number is empty.
        if (rs->IsEOF())
            return {};
        const std::string id = TextOrEmpty(rs->Value("FID"));
        cn_->Execute("UPDATE t_RP_NewCheckInfo SET FUnEndorse=1 WHERE FID=" + SqlNumber(CLng(rs->Value("FID"))));
        return id;
    }

    void WriteUnEndorseRow() {
        const Dictionary& p = *props_;
        // Every endorsement row of the note is deactivated before the insert, so the row written
        // below is the note's only active one.
        cn_->Execute("Update t_rp_bill_endorse set FActive=0 where FBillID=" + SqlNumber(noteId_));
        // The endorsement being returned provides the partner, currency, account and amount for
        // the new row.
        auto rs =
                cn_->Execute(" select * from t_rp_bill_endorse where FDetailID=" + SqlNumber(LongIn(p, "FEndorseID")));
        auto row = NewDictionary();
        row->Let("FBillID", noteId_);
        row->Let("FDate", p.Get("FUnEndorseDate"));
        // If that endorsement row is missing, the new row carries only the note, date and
        // caller-supplied values.
        if (!rs->IsEOF()) {
            for (const char* key : {"FCustomer", "FCurrencyID", "FExchangerate", "FAccountID", "FBillType"})
                row->Let(key, rs->Value(key));
            // The endorsed amount is stored negated; a blank amount becomes zero.
            row->Let("FAmount", Negated(IsBlank(rs->Value("FAmount")) ? Currency{} : CCur(rs->Value("FAmount"))));
        }
        row->Let("FBenefit", MoneyIn(p, "FBenefit"));
        row->Let("FExpense", MoneyIn(p, "FExpense"));
        row->Let("FVoucherID", 0);
        row->Let("FRPBillID", LongIn(p, "FRedBillID"));
        row->Let("FEndorseID", LongIn(p, "FEndorseID"));
        row->Let("FType", 2);
        row->Let("FActive", 1);
        GetEndorseCommand(self_, row, cn_)->ExecInsert();
    }

    PublicClass& self_;
    host::Args& args_;
    std::string lang_;
    Variant sDsn_;
    DictionaryPtr props_;
    int32_t noteId_ = 0;
    db::ConnectionPtr cn_;
};

// Any ComError makes the wrapper vote abort and rethrow it with kSource prefixed to its source.
// The empty return value means results reach the caller only through argument 2.
Variant SaveUnEndorseBill(PublicClass& self, host::Args& args) {
    try {
        UnEndorse(self, args).Run();
    } catch (const ComError& e) {
        self.VoteAbort();
        throw ComError(e.Number(), kSource + e.Source(), e.Description());
    }
    return Variant();
}

const MethodRegistration kSaveUnEndorseBill("RPBillUpdate", "SaveUnEndorseBill", &SaveUnEndorseBill);

} // namespace
} // namespace quenda::notes

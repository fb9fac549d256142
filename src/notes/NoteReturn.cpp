// RPBillUpdate.Untread and IsInitUntread: a note that is not honoured is returned. Every receipt or payment
// bill the note paid gets a red bill of the opposite amount; the bill and its red bill are verified against
// each other in one verification, and the note's state moves up by 10. An opening note has no such bills: an
// other receivable or payable bill takes its amount back into the ledger instead.
//
// ABillID is the link list of the note inquiry: two rows of four, numbered from 0. Row 0 holds the linked
// bills in columns 0 to 2 and the note in column 3; row 1 the kind of each link (0 the bill of the note's
// audit, 1 a payment bill of an endorsement, 2 an other bill of an endorsement, which is not returned). It
// arrives as a Vector of two Vectors, each read from its own lower bound.
#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/Messages.h"
#include "host/Registry.h"
#include "ledger/Globals.h"
#include "notes/NoteDeals.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace quenda::notes {
namespace {

// The error sources: Untread's own, IsInitUntread's own, and those given to the verification and
// red-bill errors.
constexpr const char* kUntreadSource = "Quenda.RPBillUpdate.Untread";
constexpr const char* kInitSource = "Quenda.RPBillUpdate.IsInitUntread";
constexpr const char* kCheckSource = "RecvMatch.NewBillCheck.SaveCheck";
constexpr const char* kRedSource = "RecvMatch.NewBillCheck.NewReceiveBill";
// This is the same mask GetBillInfo checks for its returned-notes kind, on the side the caller
// gives.
constexpr int32_t kReturnRight = 32;

// The note's status after a return: the status it had plus 10, an un-endorsed note (9) becomes 11.
const char* kReturnedStatus = "(case FStatus when 9 then 11 else FStatus+10 end)";

// Element (row, column) of the link list, both numbered from 0.
int32_t LinkAt(const Variant& links, int row, int column) {
    // A non-Vector argument, a non-Vector row, or an out-of-range row or column all read as 0,
    // which callers treat as no link. Indices count from each Vector's own lower bound, so column
    // 0 of a row based at 1 is its first element.
    auto rows = links.As<Vector>();
    if (!rows || row >= rows->Count())
        return 0;
    auto cells = rows->Item(rows->LowerBound() + row).As<Vector>();
    if (!cells || column >= cells->Count())
        return 0;
    return WholeOrZero(cells->Item(cells->LowerBound() + column));
}

// The partner's account on a side, 0 when none or when the chart no longer holds it.
int32_t PartnerAccount(PublicClass& self, const Variant& sDsn, db::Connection& cn, int32_t partner, int32_t side) {
    // Side 1 reads the customer's receivable account from t_organization, side 2 the supplier's
    // payable account from t_supplier, and side 0 skips the lookup. An unknown partner gives 0.
    if (side == 0)
        return 0;
    auto rs = cn.Execute(
            side == 1 ? "Select FArAccountid as FAccountID from t_organization where FItemID=" + SqlNumber(partner)
                      : "Select FApAccountid as FAccountID from t_supplier where FItemID=" + SqlNumber(partner));
    int32_t account = rs->IsEOF() ? 0 : WholeOrZero(rs->Value("FAccountID"));
    // An account that RecvSetup.ItemInfo reports as deleted counts as none, so callers fall back
    // to their own account lookups.
    if (account != 0) {
        host::Args args{sDsn, Variant(account)};
        if (CBool(self.NewInstance("RecvSetup.ItemInfo")->Call("IsAcctDeleted", args)))
            account = 0;
    }
    return account;
}

// Holds the state of one Untread call. Run fills the members that the private helpers ContactOf,
// BookingPeriod, SaveUntreadReceiveBills and Verify read, so Run is the only entry.
class NoteReturn {
public:
    // Keeps references to the caller's object and arguments, so a NoteReturn must not outlive the
    // call that made it.
    NoteReturn(PublicClass& self, host::Args& args) : self_(self), args_(args) {}

    Variant Run() {
        // 1.
        self_.VoteAbort();
        // VoteAbort is set before any work and VoteCommit only at the very end, so any throw on
        // the way leaves the vote at abort.
        self_.InitEnv(host::Arg(args_, 0));
        lang_ = self_.Parser().LanguageID();
        sDsn_ = host::Arg(args_, 0);
        // The bag is the third argument here, and the link list is the second.
        idict_ = host::Arg(args_, 2).As<Dictionary>();
        if (!idict_)
            throw ComError(err::kMissingArgument, kUntreadSource, "Missing parameter idict ");
        const CDataSource& ds = self_.Data();
        cn_ = ds.Connection();
        // A missing or null ARP reads as false, the payable side, which also picks the object for
        // the right check.
        receivable_ = CBool(NullToDefault(idict_->Get("ARP"), Variant(false)));
        AccessCheck(ds, receivable_ ? objtype::kReceivable : objtype::kPayable, objid::kNote, kReturnRight,
                    kUntreadSource);

        // 2. The return runs after every save that took the lock, so the verification id and the remaining
        // amounts read below stay valid until commit.
        cn_->Execute("Update t_rp_LockTable SET FInterID=-FInterID ");

        // 3.
        auto next = cn_->Execute(" select isnull(max(FID),0)+1 FID from t_rp_newcheckinfo ");
        // max over the whole table yields one row even when the table is empty, so this branch
        // only guards against an empty recordset.
        if (next->IsEOF()) {
            throw ComError(err::kRecordDeleted, kUntreadSource,
                           "Source SQL:select isnull(max(FID),0)+1 FID from t_rp_newcheckinfo ");
        }
        checkId_ = WholeOrZero(next->Value("FID"));

        // 4. The note and its partner's account, on the note's own side.
        const Variant links = host::Arg(args_, 1);
        // The note's id sits in row 0, column 3.
        noteId_ = LinkAt(links, 0, 3);
        auto note = cn_->Execute("select FAnaItem,FBillNo,FShower,FForeHander from t_rp_bill where FBillID=" +
                                 SqlNumber(noteId_));
        int32_t account = 0;
        // A missing note leaves noteNo_ empty and the account 0. The explanations then carry no
        // number, and step 6 takes the account from its fallbacks.
        if (!note->IsEOF()) {
            noteNo_ = TextOrEmpty(note->Value("FBillNo"));
            account = PartnerAccount(self_, sDsn_, *cn_, WholeOrZero(note->Value("FAnaItem")), receivable_ ? 1 : 2);
        }

        // 5. Every linked bill must be audited first, when the side asks for it; nothing is written before.
        std::vector<int> returned;
        // Only bills in columns 0 to 2 of row 0 whose kind is 0 or 1 are returned; kind 2 and
        // empty columns are skipped. For example, bills {15, 0, 22} with kinds {0, 0, 2} return
        // only column 0.
        for (int j = 0; j < 3; ++j) {
            const int32_t kind = LinkAt(links, 1, j);
            if (LinkAt(links, 0, j) != 0 && (kind == 0 || kind == 1))
                returned.push_back(j);
        }
        // A linked bill needs an audit when its side's profile value is "1" (the default when the
        // profile is unset) and its contact FStatus is 0 or below. All linked bills are counted
        // before a single error is raised; ContactOf throws first if a bill has no contact row of
        // type 5 or 6.
        int unaudited = 0;
        for (int j : returned) {
            auto row = ContactOf(LinkAt(links, 0, j));
            const bool rowReceivable = LongIn(*row, "FRP") == 1;
            const Variant need =
                    GetSystemProfile(ds, rowReceivable ? "FARCheckNeedAudit" : "FAPCheckNeedAudit", profile::kArp, "1");
            if (TextOrEmpty(need) == "1" && LongIn(*row, "FStatus") <= 0)
                ++unaudited;
        }
        if (unaudited > 0)
            RaiseError(err::kBusinessRule, kUntreadSource, "对应单据未审核，不能退票！", lang_);

        // 6.
        for (int j : returned) {
            const int32_t billId = LinkAt(links, 0, j);
            const int32_t kind = LinkAt(links, 1, j);
            auto row = ContactOf(billId);
            const bool rowReceivable = LongIn(*row, "FRP") == 1;
            auto item = NewDictionary();
            item->Let("FContactID", row->Get("FID"));
            // The item is the linked bill's verification row. It checks off the bill's whole
            // remaining amount and leaves it nothing remaining, with FTransfer and FOpposite both
            // 0.
            item->Let("FTransfer", 0);
            item->Let("FOpposite", 0);
            item->Let("FCheckDate", DayOf(idict_->Get("FUntreadDate")));
            item->Let("FChecker", self_.Parser().UserID());
            for (const char* key : {"FItemClassID", "FCustomer", "FDepartment", "FEmployee", "FType", "FBillID",
                                    "FCurrencyID", "FExchangerate"})
                item->Let(key, row->Get(key));
            item->Let(
                    "FExplanation",
                    TranslateMessage(receivable_ ? "应收票据退票，对应原单号：" : "应付票据退票，对应原单号：", lang_) +
                            noteNo_);
            item->Let("FCheckType", 0);
            item->Let("FCheckManer", 1);
            item->Let("FCheckAmountFor", MoneyIn(*row, "FRemainAmountFor"));
            item->Let("FCheckAmount", MoneyIn(*row, "FRemainAmount"));
            item->Let("FRemainAmountFor", Currency{});
            item->Let("FRemainAmount", Currency{});
            item->Let("FDue", 1);
            // Class types 1000015 and 1000017 are set per side of the linked bill. The same texts
            // number the red bill in SaveUntreadReceiveBills.
            item->Let("FClassTypeID", rowReceivable ? 1000015 : 1000017);
            item->Let("FUnTread", 1);
            item->Let("FRP", rowReceivable ? 1 : 0);

            // For kind 0 the account falls back from the partner's, to the bill's own
            // t_rp_arbillofsh account, to the class type's default. Because account outlives the
            // loop, the first nonzero value found is kept for every later linked bill of this
            // call.
            if (kind == 0) {
                if (account == 0) {
                    auto rs = cn_->Execute("select FAccountid from t_rp_arbillofsh where Fbillid=" + SqlNumber(billId));
                    account = rs->IsEOF() ? 0 : WholeOrZero(rs->Value("FAccountid"));
                }
                if (account == 0) {
                    auto rs = cn_->Execute("select FAccountid from t_rp_billtype where Fid=" +
                                           SqlNumber(LongIn(*item, "FClassTypeID")));
                    account = rs->IsEOF() ? 0 : WholeOrZero(rs->Value("FAccountid"));
                }
                item->Let("FContactAccountID", account);
            } else {
                auto rs = cn_->Execute("select * from t_rp_bill_endorse where FActive=1 and frpbillid=" +
                                       SqlNumber(billId));
                item->Let("FContactAccountID", rs->IsEOF() ? 0 : WholeOrZero(rs->Value("FAccountID")));
            }

            int32_t year = 0, period = 0;
            BookingPeriod(rowReceivable, year, period);
            // SaveUntreadReceiveBills reads the first item and appends the red bill's item. The
            // Vector then holds two entries for Verify: the linked bill, then its red bill.
            auto items = NewVector();
            items->Add(Variant(item));
            SaveUntreadReceiveBills(*items, rowReceivable, year, period);
            // Both entries pass the linked bill's id. The note update in Verify runs twice, but
            // the FStatus<10 test leaves the notes unchanged on the second pass.
            for (const auto& entry : items->Items())
                Verify(*entry.As<Dictionary>(), billId);
        }

        // 7.
        if (LongIn(*idict_, "Fstatus") == 2 && LongIn(*idict_, "FIsInit") == 1) {
            host::Args args{sDsn_, Variant(idict_)};
            self_.NewInstance("Quenda.RPBillUpdate")->Call("IsInitUntread", args);
        }

        // 8.-9.
        UpdateCredit(self_, sDsn_, 3, noteId_, 1);
        // The vote turns to commit, and true is returned, only after every linked bill has been
        // returned and the credit updated.
        self_.VoteCommit();
        return Variant(true);
    }

private:
    // Reads the bill's contact row of type 5 or 6 into a Dictionary. A bill without one ends the
    // whole return with an error.
    DictionaryPtr ContactOf(int32_t billId) {
        auto rs = cn_->Execute("select * from t_rp_contact where Fbillid=" + SqlNumber(billId) + " and FType in (5,6)");
        if (rs->IsEOF())
            throw ComError(err::kRecordDeleted, kUntreadSource, "ReceiveBill not exist ");
        return RecordToDictionary(*rs);
    }

    // The current period of the row's side, or the caller's period when that is later.
    void BookingPeriod(bool receivable, int32_t& year, int32_t& period) {
        // Periods are compared as year*n+period, with n from GetMaxPeriod. With n=12, year 5
        // period 1 gives 61, which is later than year 4 period 12 at 60, so the caller's period
        // wins; an absent caller year reads as 0 and never wins.
        const CDataSource& ds = self_.Data();
        year = static_cast<int32_t>(
                ProfileNumber(GetSystemProfile(ds, receivable ? "FARCurYear" : "FAPCurYear", profile::kArp)));
        period = static_cast<int32_t>(
                ProfileNumber(GetSystemProfile(ds, receivable ? "FARCurPeriod" : "FAPCurPeriod", profile::kArp)));
        const int32_t givenYear = LongIn(*idict_, "FYear");
        const int32_t givenPeriod = LongIn(*idict_, "FPeriod");
        const int64_t n = GetMaxPeriod(ds);
        if (givenYear * n + givenPeriod > year * n + period) {
            year = givenYear;
            period = givenPeriod;
        }
    }

    // The red bill of one linked bill, audited, and its item appended to the list.
    void SaveUntreadReceiveBills(Vector& items, bool receivable, int32_t year, int32_t period) {
        // Only the first item of the list is read, which is the linked bill's item.
        const Dictionary& item = *items.Item(items.LowerBound()).As<Dictionary>();
        auto head = NewDictionary();
        head->Let("FNumber", GetNewBillNo(CStr(sDsn_), receivable ? "1000015" : "1000017"));
        head->Let("FBillID", 0);
        head->Let("FRP", receivable ? 1 : 0);
        head->Let("FDate", item.Get("FCheckDate"));
        head->Let("FYear", year);
        head->Let("FPeriod", period);
        // The bill save books a bill by its financial date: a later period given by the caller is reached by
        // dating the books on that period's first day.
        const DateValue start = GetPeriodStartDate(self_.Data(), receivable, year, period);
        // The serial comparison sets the financial date to the period's first day only when the
        // return date falls before it. A return dated inside or after the period leaves FFincDate
        // unset.
        const DateValue returned = CDate(item.Get("FCheckDate"));
        if (returned.serial < start.serial)
            head->Let("FFincDate", FormatDateOnly(start));
        for (const char* key : {"FItemClassID", "FCustomer", "FDepartment", "FEmployee", "FCurrencyID", "FExplanation",
                                "FClassTypeID", "FContactAccountID"})
            head->Let(key, item.Get(key));
        head->Let("FPreparer", item.Get("FChecker"));
        head->Let("FExchangeRate", item.Get("FExchangerate"));
        // The red bill points back to the linked bill's contact row through FSource 6 and
        // FSourceID.
        head->Let("FSource", 6);
        head->Let("FSourceID", item.Get("FContactID"));
        head->Let("FBillType", receivable ? 982 : 981);
        head->Let("FPre", -1);
        // The bill amounts are negated, while the receive and settle amounts stay positive. A
        // remaining 1,000.00 gives FAmountFor -1,000.00 and freceiveamountfor 1,000.00.
        head->Let("FAmountFor", Negated(MoneyIn(item, "FCheckAmountFor")));
        head->Let("FAmount", Negated(MoneyIn(item, "FCheckAmount")));
        head->Let("FSettle", 0);
        head->Let("FReceiveCyID", item.Get("FCurrencyID"));
        head->Let("FSettleCyID", item.Get("FCurrencyID"));
        head->Let("freceiveamount", MoneyIn(item, "FCheckAmount"));
        head->Let("FSettleAmount", MoneyIn(item, "FCheckAmount"));
        head->Let("freceiveamountfor", MoneyIn(item, "FCheckAmountFor"));
        head->Let("FSettleAmountFor", MoneyIn(item, "FCheckAmountFor"));
        // The discount, contract and order columns are copied from the linked bill's own
        // t_rp_arbillofsh row when it has one.
        auto entry = cn_->Execute(" select FContractNo,FContractEntryID,FOrderNo,FOrderEntryID,FDiscount,FDiscountFor "
                                  "from t_rp_arbillofsh where FBillID=" +
                                  SqlNumber(LongIn(item, "FBillID")));
        if (!entry->IsEOF()) {
            head->Let("FsettleDiscount", entry->Value("FDiscount"));
            head->Let("FSettleDiscountFor", entry->Value("FDiscountFor"));
            for (const char* key : {"FContractEntryID", "FContractNo", "FOrderNo", "FOrderEntryID"})
                head->Let(key, entry->Value(key));
        }
        // The red bill is saved with an empty entry Vector and false as the sixth argument. An id
        // of 0 means the save produced no bill, and the return stops there.
        host::Args save{sDsn_, Variant(head), Variant(NewVector()), Variant(), Variant(), Variant(false)};
        const int32_t redId = CLng(self_.NewInstance("Quenda.NewBillUpdate")->Call("SaveReceiveBill", save));
        if (redId == 0)
            throw ComError(err::kInvalidArgument, kRedSource, "Insert ReceiveBill failure ");
        // The red bill is audited at once through RPAudit.CheckBill with 7, its id and the current
        // user. The lookup that follows needs its contact row of type 5 or 6 and raises an error
        // without it.
        host::Args audit{sDsn_,
                         Variant(7),
                         Variant(redId),
                         Variant(self_.Parser().UserID()),
                         Variant(receivable),
                         Variant(),
                         Variant(),
                         Variant(),
                         Variant(false),
                         Variant(),
                         Variant(),
                         Variant(),
                         Variant(true)};
        self_.NewInstance("Quenda.RPAudit")->Call("CheckBill", audit);
        auto contact =
                cn_->Execute(" select FID from t_rp_contact where FBillID=" + SqlNumber(redId) + " and FType in (5,6)");
        if (contact->IsEOF())
            throw ComError(err::kRecordDeleted, kRedSource, "ReceiveBill not exist ");
        // The red bill's verification row checks off its whole negated amount, dated like the red
        // bill, and names the red bill as both FBillID and FUnTreadID.
        auto red = NewDictionary();
        red->Let("FContactID", contact->Value("FID"));
        red->Let("FTransfer", 0);
        red->Let("FOpposite", 0);
        red->Let("FCheckDate", head->Get("FDate"));
        for (const char* key : {"FItemClassID", "FCustomer", "FDepartment", "FEmployee"})
            red->Let(key, head->Get(key));
        // FType 5 for receivable and 6 for payable, the two types ContactOf and the lookup above
        // accept.
        red->Let("FType", receivable ? 5 : 6);
        red->Let("FExplanation", TranslateMessage("票据作废", lang_));
        red->Let("FChecker", head->Get("FPreparer"));
        red->Let("FCheckAmountFor", head->Get("FAmountFor"));
        red->Let("FCheckAmount", head->Get("FAmount"));
        red->Let("FRemainAmountFor", Currency{});
        red->Let("FRemainAmount", Currency{});
        red->Let("FDue", 1);
        red->Let("FCurrencyID", head->Get("FCurrencyID"));
        red->Let("FExchangeRate", head->Get("FExchangeRate"));
        red->Let("FARToAR", 0);
        red->Let("FCheckManer", 1);
        red->Let("FUnTread", 1);
        red->Let("FUnTreadID", redId);
        red->Let("FBillID", redId);
        red->Let("FRP", receivable ? 1 : 0);
        items.Add(Variant(red));
    }

    // One row of the verification, written only while the ledger row still has what it is matched with.
    void Verify(Dictionary& item, int32_t linkedBill) {
        const std::string contact = SqlNumber(LongIn(item, "FContactID"));
        if (LongIn(item, "FOpposite") != 50 && LongIn(item, "FOpposite") != 60) {
            auto rs = cn_->Execute(" select FRemainAmountFor,FRemainamount from t_rp_contact where FID=" + contact);
            if (rs->IsEOF())
                throw ComError(err::kRecordDeleted, kCheckSource, "Record Missing ");
            const int64_t remain =
                    IsBlank(rs->Value("FRemainAmountFor")) ? 0 : CCur(rs->Value("FRemainAmountFor")).scaled;
            const int64_t check = MoneyIn(item, "FCheckAmountFor").scaled;
            // The check must have the remain's sign and not exceed it in size. Remain 500 with
            // check 600 fails, remain -500 with check -500 passes, and remain 0 with any nonzero
            // check fails.
            if ((remain < 0 && check > 0) || (remain > 0 && check < 0) || std::llabs(remain) < std::llabs(check))
                RaiseError(err::kStaleVerification, kCheckSource, "非法核销数据：该单据余额小于待核销金额，请刷新!",
                           lang_);
            // The before-amounts are kept on the item and written below as the check amounts of
            // the bill's t_rp_arbillofsh row.
            item.Let("FRemainBefore", Variant(Currency::FromScaled(remain)));
            item.Let("FRemainBeforeBase", IsBlank(rs->Value("FRemainamount"))
                                                  ? Variant(Currency{})
                                                  : Variant(CCur(rs->Value("FRemainamount"))));
        }
        // Every row of this return takes the same id, checkId_, set once in Run.
        item.Let("FID", checkId_);
        // The item is copied entry by entry into a fresh Dictionary, which GetCheckInfoCommand
        // then inserts as a verification row.
        auto row = DictionaryPtr(NewDictionary());
        for (const auto& [key, value] : item.Entries())
            row->Let(key, value);
        GetCheckInfoCommand(self_, row, cn_)->ExecInsert();
        const std::string ofContact = "(select FBillID from t_rp_contact  where FID=" + contact + ")";
        // The four statements run as one batch. The receive bill and its t_rp_arbillofsh row are
        // marked checked with nothing remaining, and the contact row takes the item's due flag and
        // remaining amounts. Then every note that the linked bill received with status below 10
        // moves up by 10 and takes the check date as its return date.
        cn_->Execute(JoinStatements({
                " update t_rp_newreceivebill set FStatus=FStatus | 4 ,FCheckStatus=1 where FBillID=" + ofContact,
                " update t_rp_arbillofsh set FRemainAmount=0,FRemainamountfor=0,FCheckAmountfor=" +
                        SqlMoney(item.Get("FRemainBefore")) +
                        ",FCheckAmount=" + SqlMoney(item.Get("FRemainBeforeBase")) + " where FBillID=" + ofContact,
                " update t_RP_Contact  set FDue=" + SqlNumber(LongIn(item, "FDue")) +
                        ", FRemainAmount=" + SqlMoney(item.Get("FRemainAmount")) + ", FRemainAmountFor=" +
                        SqlMoney(item.Get("FRemainAmountFor")) + ", FStatus=FStatus | 4 where FID=" + contact,
                std::string(" update t_rp_bill set FStatus=") + kReturnedStatus +
                        ",FUnTreadDate=" + SqlDate(CDate(item.Get("FCheckDate"))) +
                        " where FReceiveBillID= " + SqlNumber(linkedBill) + " and FStatus<10",
        }));
    }

    PublicClass& self_;
    host::Args& args_;
    std::string lang_;
    Variant sDsn_;
    DictionaryPtr idict_;
    bool receivable_ = true;
    int32_t checkId_ = 0;
    int32_t noteId_ = 0;
    std::string noteNo_;
    db::ConnectionPtr cn_;
};

// Each call builds a fresh NoteReturn, so no state carries over from one return to the next.
Variant Untread(PublicClass& self, host::Args& args) {
    return NoteReturn(self, args).Run();
}

// The return of an opening note: an other bill of the side takes the note's amount back.
Variant IsInitUntread(PublicClass& self, host::Args& args) {
    // As in Run, the vote is set to abort first and turns to commit only after every write.
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const std::string lang = self.Parser().LanguageID();
    const Variant sDsn = host::Arg(args, 0);
    // The bag is the second argument here, which is where Run passes it when it calls this method
    // for an opening note.
    auto idict = host::Arg(args, 1).As<Dictionary>();
    if (!idict)
        throw ComError(err::kMissingArgument, kInitSource, "Missing parameter idict ");
    const CDataSource& ds = self.Data();
    const bool receivable = CBool(NullToDefault(idict->Get("ARP"), Variant(false)));
    AccessCheck(ds, receivable ? objtype::kReceivable : objtype::kPayable, objid::kNote, kReturnRight, kInitSource);

    auto cn = ds.Connection();
    const int32_t noteId = LongIn(*idict, "FBillID");
    auto note = cn->Execute(" select FItemClassID,FAnaItem,FBillType,FBillNo,FSignDate,FDueDate,FShower,FForeHander,"
                            "FDeptID,FEmpID from t_rp_bill where FBillID=" +
                            SqlNumber(noteId));
    if (note->IsEOF())
        throw ComError(err::kRecordDeleted, "Quenda.RPBillUpdate.SaveBillInfo", "Record missing");
    // The note's own dates, number, employee, department and analysis item overwrite those keys of
    // the bag before the other bill is built from it.
    idict->Let("FSignDate", DayOf(note->Value("FSignDate")));
    idict->Let("FDueDate", DayOf(note->Value("FDueDate")));
    idict->Let("FBillNo", note->Value("FBillNo"));
    idict->Let("FEmpID", WholeOrZero(note->Value("FEmpID")));
    idict->Let("FDeptID", WholeOrZero(note->Value("FDeptID")));
    idict->Let("FCustomer", note->Value("FAnaItem"));
    const int32_t itemClass = WholeOrZero(note->Value("FItemClassID"));
    // Item class 1 reads the partner's receivable account, 8 the payable one, and any other class
    // none. The side is chosen by the note's item class, not by ARP.
    idict->Let("FContactAccountID", PartnerAccount(self, sDsn, *cn, WholeOrZero(note->Value("FAnaItem")),
                                                   itemClass == 1   ? 1
                                                   : itemClass == 8 ? 2
                                                                    : 0));

    // The other bill.
    const std::string date = DayOf(idict->Get("FUntreadDate"));
    int32_t year = 0, period = 0;
    // The period of the other bill is the one GetBillPeriod gives for the return date on the side,
    // not the caller's.
    GetBillPeriod(ds, receivable, Variant(date), year, period);
    auto head = NewDictionary();
    head->Let("FNumber", GetNewBillNo(CStr(sDsn), receivable ? "1000021" : "1000022"));
    head->Let("FBillID", 0);
    head->Let("FRP", receivable ? 1 : 0);
    head->Let("FDate", date);
    head->Let("FFincDate", date);
    head->Let("FRPDate", idict->Get("FDueDate"));
    head->Let("FYear", year);
    head->Let("FPeriod", period);
    for (const char* key : {"FCustomer", "FCurrencyID", "FClassTypeID", "FAmountFor", "FAmount", "FItemClassID"})
        head->Let(key, idict->Get(key));
    // With no department but an employee, the employee's department from RecvSetup.ItemInfo is
    // used.
    int32_t department = LongIn(*idict, "FDeptID");
    const int32_t employee = LongIn(*idict, "FEmpID");
    if (department == 0 && employee != 0) {
        host::Args args2{sDsn, Variant(employee)};
        department = WholeOrZero(self.NewInstance("RecvSetup.ItemInfo")->Call("GetDeptOfEmp", args2));
    }
    head->Let("FDepartment", department);
    head->Let("FEmployee", employee);
    head->Let("FPreparer", idict->Get("UserID"));
    head->Let("FExchangeRate", idict->Get("FExchangerate"));
    head->Let("FSource", -1);
    head->Let("FExplanation",
              TranslateMessage(receivable ? "期初应收票据退票，对应原单号：" : "期初应付票据退票，对应原单号：", lang) +
                      TextOrEmpty(idict->Get("FBillNo")));
    head->Let("FBillType", receivable ? 980 : 979);
    // The partner's account set above is used, or the class type's default account when that is 0.
    int32_t account = LongIn(*idict, "FContactAccountID");
    if (account == 0) {
        auto rs = cn->Execute("select FAccountid from t_rp_billtype where Fid=" +
                              SqlNumber(LongIn(*idict, "FClassTypeID")));
        account = rs->IsEOF() ? 0 : WholeOrZero(rs->Value("FAccountid"));
    }
    head->Let("FAccountID", account);
    head->Let("FSourceID", noteId);
    // One plan row, due on the note's due date, carries the whole amount with all of it still
    // remaining.
    auto plan = NewDictionary();
    plan->Let("FDate", idict->Get("FDueDate"));
    plan->Let("FAmount", idict->Get("FAmount"));
    plan->Let("FAmountFor", idict->Get("FAmountFor"));
    plan->Let("FRemainAmount", idict->Get("FAmount"));
    plan->Let("FRemainAmountFor", idict->Get("FAmountFor"));
    auto plans = NewVector();
    plans->Add(Variant(plan));
    host::Args save{sDsn, Variant(head), Variant(plans)};
    // The id that SaveRPBill returns for the new other bill is stored in the bag as FRPBillID.
    idict->Let("FRPBillID", CLng(self.NewInstance("Quenda.NewBillUpdate")->Call("SaveRPBill", save)));

    // The same rule as an ordinary return: an un-endorsed note (9) becomes 11, not 19.
    cn->Execute(std::string(" update t_rp_bill set FStatus=") + kReturnedStatus + " ,FUntreadDate=" +
                SqlDate(CDate(Variant(date))) + " where FBillID= " + SqlNumber(noteId) + " and FStatus<10");
    UpdateCredit(self, sDsn, 3, noteId, 0);
    self.VoteCommit();
    return Variant(true);
}

// Registers both returns under the RPBillUpdate class. Run reaches IsInitUntread through this
// registered name.
const MethodRegistration kUntread("RPBillUpdate", "Untread", &Untread);
const MethodRegistration kIsInitUntread("RPBillUpdate", "IsInitUntread", &IsInitUntread);

} // namespace
} // namespace quenda::notes

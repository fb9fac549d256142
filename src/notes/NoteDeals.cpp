// RPBillUpdate.SaveBillInfo: the deals of a stored note. A receivable note is endorsed over to a third party,
// transferred into an ordinary receivable of a customer or discounted at a bank; any note is settled at
// maturity. Each deal is a row of its own table and a new state of the note; an endorsement that pays a
// supplier or becomes a receivable, and a transfer, also make a bill of the ledger through NewBillUpdate.
// The whole deal is one transaction: the ledger bill, the row, the state, the cashier's register and the
// credit data are written together or not at all.
#include "notes/NoteDeals.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/Messages.h"
#include "host/Registry.h"
#include "ledger/Globals.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quenda {
namespace notes {

// Converts a foreign amount to the base currency. Op "*" multiplies by the rate; any other op,
// empty included, divides, and a zero rate gives 0 instead of dividing. For example, 100 at rate
// 6.5 gives 650 with "*", about 15.38 with "/", and 0 with "/" and rate 0.
Currency BaseAmount(Currency amountFor, double rate, const std::string& op) {
    const double v = amountFor.ToDouble();
    return CCur(Variant(op == "*" ? v * rate : (rate != 0 ? v / rate : 0.0)));
}

// Builds a request dictionary with BillSource 1 and ActType 11, plus the caller's detail type,
// switch and note id. It passes the request to AdjustCredit on the object the parser names for
// "SalesCredit.SetData". A thrown error and a false answer both come back as a ComError with this
// function's source, its message prefixed by the translated text.
void UpdateCredit(PublicClass& self, const Variant& sDsn, int32_t detailActType, int32_t noteId, int32_t doSwitch) {
    const std::string lang = self.Parser().LanguageID();
    auto request = NewDictionary();
    request->Let("sDsn", sDsn);
    request->Let("BillSource", 1);
    request->Let("ActType", 11);
    request->Let("DetailActType", detailActType);
    request->Let("DoSwitch", doSwitch);
    request->Let("FInterID", noteId);
    host::Args args{Variant(request)};
    constexpr const char* kCreditSource = "Quenda.RPBillUpdate:UpdateCredit";
    bool answer = false;
    try {
        // Cleared first, so that a false answer reports the description this call left rather than
        // one from an earlier call.
        ClearPendingError();
        answer = CBool(
                self.NewInstance(self.Parser().GetQvObjectName("SalesCredit.SetData"))->Call("AdjustCredit", args));
    } catch (const ComError& e) {
        // Keeps the callee's error number but replaces the source and adds the translated prefix
        // to the description.
        throw ComError(e.Number(), kCreditSource,
                       TranslateMessage("信用数据更新失败,错误原因:", lang) + e.Description());
    }
    // A false answer without an exception raises kCreditUpdateFailed with the pending error's
    // description.
    if (!answer) {
        throw ComError(err::kCreditUpdateFailed, kCreditSource,
                       TranslateMessage("信用数据更新失败,错误原因:", lang) + PendingError().description);
    }
}

namespace {

// Type codes handed to DescribField. Only the kVarChar columns carry a size; all the others pass
// 0.
constexpr int32_t kSmallInt = 2, kInt = 3, kFloat = 5, kMoney = 6, kDate = 7, kVarChar = 200;

// One field description of a deal table: its name, its type code and its size.
struct Column {
    const char* name;
    int32_t type;
    int32_t size;
};

// Every table builder goes through this. It starts the builder with the parser's props string,
// binds it to the table, the props dictionary and the connection, and then describes each column
// in array order. N is deduced from the array, so a column list needs no separate count.
template <size_t N>
std::unique_ptr<CommandBuilder> MakeCommand(PublicClass& self,
                                            const char* table,
                                            const Column (&columns)[N],
                                            const DictionaryPtr& props,
                                            const db::ConnectionPtr& cn) {
    auto cb = std::make_unique<CommandBuilder>();
    cb->InitClassDataEnv(self.Parser().PropsString());
    cb->Create(table, props, cn);
    for (const auto& c : columns)
        cb->DescribField(c.name, c.type, c.size, false);
    return cb;
}

} // namespace

// The endorsement row also carries FEndorseID, FType and FActive, the chain fields that Endorse
// and FindActiveEndorsement put into the props.
std::unique_ptr<CommandBuilder>
GetEndorseCommand(PublicClass& self, const DictionaryPtr& props, const db::ConnectionPtr& cn) {
    static constexpr Column kColumns[] = {
            {"FBillID", kInt, 0},     {"FDate", kDate, 0},          {"FCustomer", kInt, 0},
            {"FCurrencyID", kInt, 0}, {"FExchangerate", kFloat, 0}, {"FAmount", kMoney, 0},
            {"FBenefit", kMoney, 0},  {"FExpense", kMoney, 0},      {"FAccountID", kInt, 0},
            {"FVoucherID", kInt, 0},  {"FRPBillID", kInt, 0},       {"FBillType", kSmallInt, 0},
            {"FEndorseID", kInt, 0},  {"FType", kSmallInt, 0},      {"FActive", kSmallInt, 0}};
    return MakeCommand(self, "t_RP_Bill_Endorse", kColumns, props, cn);
}

// The transfer's amount column is FExportAmount; SaveNoteRPBill reads the same key for a
// transfer's ledger bill.
std::unique_ptr<CommandBuilder>
GetTransferCommand(PublicClass& self, const DictionaryPtr& props, const db::ConnectionPtr& cn) {
    static constexpr Column kColumns[] = {{"FBillID", kInt, 0},         {"FDate", kDate, 0},
                                          {"FCurrencyID", kInt, 0},     {"FExchangerate", kFloat, 0},
                                          {"FExportAmount", kMoney, 0}, {"FBenefit", kMoney, 0},
                                          {"FExpense", kMoney, 0},      {"FVoucherID", kInt, 0},
                                          {"FCustomer", kInt, 0},       {"FRPBillID", kInt, 0}};
    return MakeCommand(self, "t_RP_Bill_Transfer", kColumns, props, cn);
}

// FBank is the only text column here, 50 wide.
std::unique_ptr<CommandBuilder>
GetDiscountCommand(PublicClass& self, const DictionaryPtr& props, const db::ConnectionPtr& cn) {
    static constexpr Column kColumns[] = {
            {"FBillID", kInt, 0},         {"FDate", kDate, 0},          {"FBank", kVarChar, 50},
            {"FCurrencyID", kInt, 0},     {"FExchangerate", kFloat, 0}, {"FDiscountAmount", kMoney, 0},
            {"FDiscountRate", kFloat, 0}, {"FAdjustDay", kInt, 0},      {"FBenefit", kMoney, 0},
            {"FExpense", kMoney, 0},      {"FAccountID", kInt, 0},      {"FVoucherID", kInt, 0}};
    return MakeCommand(self, "t_RP_Bill_Discount", kColumns, props, cn);
}

// A settle row keeps both the foreign amount (FAmountFor) and the base amount (FAmount).
std::unique_ptr<CommandBuilder>
GetSettleCommand(PublicClass& self, const DictionaryPtr& props, const db::ConnectionPtr& cn) {
    static constexpr Column kColumns[] = {
            {"FBillID", kInt, 0},      {"FDate", kDate, 0},    {"FCurrencyID", kInt, 0}, {"FExchangerate", kFloat, 0},
            {"FAmountFor", kMoney, 0}, {"FAmount", kMoney, 0}, {"FBenefit", kMoney, 0},  {"FExpense", kMoney, 0},
            {"FAccountID", kInt, 0},   {"FVoucherID", kInt, 0}};
    return MakeCommand(self, "t_RP_Bill_Settle", kColumns, props, cn);
}

// Describes the 29 columns of t_RP_NewCheckInfo; FExplanation is the only text column, 255 wide.
std::unique_ptr<CommandBuilder>
GetCheckInfoCommand(PublicClass& self, const DictionaryPtr& props, const db::ConnectionPtr& cn) {
    static constexpr Column kColumns[] = {{"FID", kInt, 0},
                                          {"FTransfer", kSmallInt, 0},
                                          {"FTransferID", kInt, 0},
                                          {"FContactID", kInt, 0},
                                          {"FCheckDate", kDate, 0},
                                          {"FChecker", kInt, 0},
                                          {"FCheckType", kInt, 0},
                                          {"FCheckManer", kInt, 0},
                                          {"FType", kInt, 0},
                                          {"FBillID", kInt, 0},
                                          {"FItemClassID", kInt, 0},
                                          {"FCustomer", kInt, 0},
                                          {"FDepartment", kInt, 0},
                                          {"FEmployee", kInt, 0},
                                          {"FExplanation", kVarChar, 255},
                                          {"FCheckAmount", kMoney, 0},
                                          {"FCheckAmountFor", kMoney, 0},
                                          {"FRemainAmount", kMoney, 0},
                                          {"FRemainAmountFor", kMoney, 0},
                                          {"FCurrencyID", kInt, 0},
                                          {"FExchangeRate", kFloat, 0},
                                          {"FDiscount", kMoney, 0},
                                          {"FDiscountFor", kMoney, 0},
                                          {"FVoucherID", kInt, 0},
                                          {"FRP", kSmallInt, 0},
                                          {"FARToAR", kSmallInt, 0},
                                          {"FZXID", kInt, 0},
                                          {"FUnTread", kSmallInt, 0},
                                          {"FUnTreadID", kInt, 0}};
    return MakeCommand(self, "t_RP_NewCheckInfo", kColumns, props, cn);
}

namespace {

// The source of every error NoteDeal raises.
constexpr const char* kSource = "Quenda.RPBillUpdate.SaveBillInfo";
// The deal kinds. The same value is written as the note's FStatus when a deal is new, and
// GuardState compares it against that status when a deal is changed.
constexpr int32_t kEndorse = 2, kTransfer = 3, kDiscount = 4, kSettle = 5;

// Holds the state of one call. Run fills the fields in order, so cn_, noteId_, newDeal_, props_
// and cashier_ are set before the private steps read them. It keeps references to the host object
// and the arguments, so it lives only as long as SaveBillInfo. Credit is adjusted with detail type
// 1 for an endorsement and 2 for every other deal.
class NoteDeal {
public:
    NoteDeal(PublicClass& self, host::Args& args) : self_(self), args_(args) {}

    Variant Run() {
        // 1.
        self_.VoteAbort();
        // Argument 0 serves both as the environment and as the data source name passed on to other
        // objects.
        self_.InitEnv(host::Arg(args_, 0));
        lang_ = self_.Parser().LanguageID();
        sDsn_ = host::Arg(args_, 0);
        props_ = host::Arg(args_, 1).As<Dictionary>();
        // Without the props dictionary there are no deal values to read or write.
        if (!props_)
            throw ComError(err::kMissingArgument, kSource, "Missing parameter Props ");
        // Argument 2 is the deal kind. Argument 3 chooses the side: true is receivable, false
        // payable.
        billType_ = CLng(host::Arg(args_, 2));
        arp_ = CBool(host::Arg(args_, 3));
        // A kind without a deal table would leave nothing to write: refused before anything is read.
        if (billType_ < kEndorse || billType_ > kSettle)
            throw ComError(err::kNoteActionInvalid, kSource, "Invalid Bill Deal Type");
        Dictionary& p = *props_;
        const CDataSource& ds = self_.Data();

        // 2. Rights.
        switch (billType_) {
        // Endorse, transfer and discount are checked against the receivable side whatever arp_
        // says, each with its own right bit; only settle follows arp_.
        case kEndorse:
            AccessCheck(ds, objtype::kReceivable, objid::kNote, 0x2000000, "RPBillUpdate_Save");
            break;
        case kTransfer:
            AccessCheck(ds, objtype::kReceivable, objid::kNote, 0x4000000, "RPBillUpdate_Save");
            break;
        case kDiscount:
            AccessCheck(ds, objtype::kReceivable, objid::kNote, 0x8000000, "RPBillUpdate_Save");
            break;
        // Because of the range check above, only kSettle reaches this case.
        default:
            AccessCheck(ds, arp_ ? objtype::kReceivable : objtype::kPayable, objid::kNote,
                        arp_ ? 0x10000000 : 0x2000000, "Quenda.RPBillUpdate.Save");
            break;
        }

        // 3.
        const bool sync = ProfileIsOn(GetSystemProfile(ds, arp_ ? "FARSyncCn" : "FAPSyncCn", profile::kArp, "1"));

        // 4. The note.
        cn_ = ds.Connection();
        noteId_ = LongIn(p, "FBillID");
        auto note = cn_->Execute(" select FAnaItem,FBillType,FBillNo,FFincDate,FSignDate,FDueDate,FShower,FForeHander,"
                                 "FStatus from t_rp_bill where FBillID=" +
                                 SqlNumber(noteId_));
        // A note deleted since it was opened stops the deal before anything is written.
        if (note->IsEOF())
            throw ComError(err::kRecordDeleted, kSource, "Record missing");
        // Only the exact text "New" makes a new deal; any other or missing EditMode means a
        // change.
        newDeal_ = TextOrEmpty(p.Get("EditMode")) == "New";
        // Checked before anything is written, so a refusal leaves no partial deal.
        GuardState(WholeOrZero(note->Value("FStatus")));
        // Filled with the note's type and number, the keys TellCashier uses to find the cashier's
        // copy of the note.
        cashier_ = NewDictionary();
        cashier_->Let("FBillType", note->Value("FBillType"));
        cashier_->Let("FBillNo", note->Value("FBillNo"));
        // The note's stored dates replace any the caller sent. CheckDiscountDate and
        // SaveNoteRPBill read these values.
        p.Let("FSignDate", DayOf(note->Value("FSignDate")));
        p.Let("FDueDate", DayOf(note->Value("FDueDate")));
        p.Let("FFincDate", DayOf(note->Value("FFincDate")));
        p.Let("FBillNo", note->Value("FBillNo"));

        // 5. The party and its account.
        const int32_t party = billType_ == kTransfer && p.Exists("FCustomer") ? LongIn(p, "FCustomer")
                                                                              : WholeOrZero(note->Value("FAnaItem"));
        // A transfer with FCustomer uses that party; every other deal uses the note's FAnaItem.
        // Only detail items match, and no match gives class 0.
        auto item =
                cn_->Execute("select Isnull(FItemClassID,0) FItemClassid from t_item where FDetail =1  And FItemid= " +
                             SqlNumber(party));
        const int32_t itemClass = item->IsEOF() ? 0 : WholeOrZero(item->Value("FItemClassid"));
        // Reset first, so a value sent by the caller survives only if the lookup below replaces
        // it.
        p.Let("FContactAccountID", 0);
        // Only classes 1 and 8 have an account looked up: class 1 reads the receivable account of
        // t_organization and class 8 the payable account of t_supplier. Any other class keeps 0.
        if (itemClass == 1 || itemClass == 8) {
            auto acct = cn_->Execute(std::string(itemClass == 1 ? "Select FArAccountid FAccountID from t_organization"
                                                                : "Select FApAccountid FAccountID from t_supplier") +
                                     " where FItemID=" + SqlNumber(party));
            if (!acct->IsEOF())
                p.Let("FContactAccountID", WholeOrZero(acct->Value("FAccountID")));
        }
        cashier_->Let("FContactAccountID", p.Get("FContactAccountID"));

        // 6.-9. The deal's own rules, its ledger bill and its writer.
        Variant result = Variant(std::string());
        std::unique_ptr<CommandBuilder> cb;
        std::string changeFilter;
        // Each case runs the deal's own checks and ledger work before it makes the builder, so
        // FRPBillID, FBillType and the chain fields are already in the props. It also picks the
        // filter a change will use.
        switch (billType_) {
        case kEndorse:
            result = Endorse();
            cb = GetEndorseCommand(self_, props_, cn_);
            // activeEndorsement_ is set only when FindActiveEndorsement ran, that is, for a
            // change; a new deal never uses this filter.
            changeFilter = " FDetailID = " + SqlNumber(activeEndorsement_);
            break;
        case kTransfer:
            result = Transfer();
            cb = GetTransferCommand(self_, props_, cn_);
            // Targets the note's latest transfer row, the one with the highest FDetailID.
            changeFilter = LatestRowFilter("t_RP_Bill_Transfer");
            break;
        case kDiscount:
            CheckDiscountDate();
            cb = GetDiscountCommand(self_, props_, cn_);
            changeFilter = LatestRowFilter("t_RP_Bill_Discount");
            break;
        default:
            cb = GetSettleCommand(self_, props_, cn_);
            // Settle rows are matched by note only, so a change updates every settle row of the
            // note.
            changeFilter = " FBillID = " + SqlNumber(noteId_);
            break;
        }

        // 10. Write. A change touches the deal it changes, never the note's older rows.
        if (newDeal_) {
            // Inserts the row, then moves the note's FStatus to the deal kind. That status is what
            // GuardState compares on the next change.
            cb->ExecInsert();
            cn_->Execute(" update t_RP_Bill set FStatus=" + SqlNumber(billType_) +
                         " where FBillID=" + SqlNumber(noteId_));
        } else {
            // A change updates only the rows the filter picked.
            cb->SetFilter(changeFilter);
            cb->ExecUpdate();
        }

        // 11. The cashier's register.
        if (sync)
            TellCashier();

        // 12.
        UpdateCredit(self_, sDsn_, billType_ == kEndorse ? 1 : 2, noteId_, 1);

        // 13.
        self_.VoteCommit();
        // Reached only when every step above returned without raising.
        return result;
    }

private:
    // A new deal needs a note that is audited and not yet disposed of (or back from an endorsement); a change
    // needs the note to be in the state of the deal being changed. Anything else would overwrite the state
    // of a note that has already been endorsed, settled or returned.
    void GuardState(int32_t status) {
        // A new deal needs status kNoteAudited or kNoteUnEndorsed; a change needs the status to
        // equal the deal kind. For example, changing a discount (4) passes while the note is at 4
        // and is refused once it is at 5.
        const bool allowed = newDeal_ ? status == kNoteAudited || status == kNoteUnEndorsed : status == billType_;
        if (!allowed)
            RaiseError(err::kBusinessRule, kSource, "票据当前状态不能进行此项处理！", lang_);
    }

    // Passes when FCustomer is above 0. englishText picks the fixed English message used by a
    // transfer; an endorsement gets the translated one.
    void RequireParty(bool englishText) {
        if (LongIn(*props_, "FCustomer") > 0)
            return;
        if (englishText)
            throw ComError(err::kMissingArgument, kSource, "Please Input Customer ");
        RaiseError(err::kMissingArgument, kSource, "请输入往来单位 ", lang_);
    }

    // The ledger bill of a changed deal may be changed only while nobody has audited or verified it.
    void RefuseProcessedBill(const char* table, int32_t number, const char* text) {
        // Looks for the deal's ledger bill (FRPBillID) in the given table with FStatus above 0.
        // The error number and text come from the caller.
        auto rs = cn_->Execute(std::string(" select 1 from ") + table +
                               " where FBillID=" + SqlNumber(LongIn(*props_, "FRPBillID")) + " and FStatus>0 ");
        if (!rs->IsEOF())
            throw ComError(number, kSource, text);
    }

    // FAPDebt or FOffsetPay makes a payment-side bill; FARDebt makes an other receivable bill.
    // When both kinds of flag are set, both bills are made, and the result and FRPBillID come from
    // the later SaveNoteRPBill.
    Variant Endorse() {
        Dictionary& p = *props_;
        // An endorsement's FAccountID, when sent, becomes the contact account of its ledger bill.
        if (p.Exists("FAccountID"))
            p.Let("FContactAccountID", p.Get("FAccountID"));
        // On a change, the active row is found first; this sets activeEndorsement_ for the filter
        // and puts the row's chain fields into the props.
        if (!newDeal_)
            FindActiveEndorsement();
        Variant result = Variant(std::string());
        if (LongIn(p, "FAPDebt") == 1 || LongIn(p, "FOffsetPay") == 1) {
            RequireParty(false);
            if (newDeal_) {
                result = SaveEndorseReceiveBill(true);
            } else {
                RefuseProcessedBill("t_rp_newreceivebill", err::kBillProcessed,
                                    "ARPBill has been Checked or Audited,cann't update ");
                SaveEndorseReceiveBill(false);
            }
        }
        if (LongIn(p, "FARDebt") == 1) {
            RequireParty(false);
            if (newDeal_) {
                result = SaveNoteRPBill(true, true);
            } else {
                RefuseProcessedBill("t_rp_arpbill", err::kBillCheckedOrAudited,
                                    "Bill has been Checked or Audited,cann't update ");
                SaveNoteRPBill(false, true);
            }
        }
        if (newDeal_) {
            // The new row follows the un-endorsement that brought the note back, if any, and is the note's only
            // active row.
            p.Let("FEndorseID", 0);
            p.Let("FType", 1);
            p.Let("FActive", 1);
            // An active un-endorsement row (FType 2) becomes the predecessor of the new row.
            auto back =
                    cn_->Execute("select FDetailID from t_rp_bill_endorse where FActive=1 and FType=2 and FBillID=" +
                                 SqlNumber(noteId_));
            if (!back->IsEOF())
                p.Let("FEndorseID", back->Value("FDetailID"));
            // Every endorsement row of the note is made inactive before the insert in Run, so the
            // inserted row with FActive 1 is the only active one.
            cn_->Execute("Update t_rp_bill_endorse set FActive=0 where FBillID=" + SqlNumber(noteId_));
        }
        return result;
    }

    // A changed endorsement is the note's active endorsement row; it stays what it is in the chain.
    void FindActiveEndorsement() {
        // A change needs an active FType 1 row; having none means the deal was cancelled
        // elsewhere, and kNoteCancelledByOther is raised.
        auto rs = cn_->Execute("select FDetailID,FEndorseID from t_rp_bill_endorse where FActive=1 and FType=1 and "
                               "FBillID=" +
                               SqlNumber(noteId_));
        if (rs->IsEOF())
            RaiseError(err::kNoteCancelledByOther, kSource, "该票据处理可能已被其它用户取消", lang_);
        activeEndorsement_ = WholeOrZero(rs->Value("FDetailID"));
        // The props take the row's existing FEndorseID, so the update keeps its place in the
        // chain.
        props_->Let("FEndorseID", WholeOrZero(rs->Value("FEndorseID")));
        props_->Let("FType", 1);
        props_->Let("FActive", 1);
    }

    // Requires a party (English message). A new transfer returns its ledger bill number; a change
    // returns an empty string.
    Variant Transfer() {
        RequireParty(true);
        if (newDeal_)
            return SaveNoteRPBill(true, false);
        RefuseProcessedBill("t_rp_arpbill", err::kBillCheckedOrAudited,
                            "Bill has been Checked or Audited,cann't update ");
        SaveNoteRPBill(false, false);
        return Variant(std::string());
    }

    // On a change, an id of 0 means the deal's row is gone and raises kNoteCancelledByOther. A new
    // deal accepts 0 because its filter is never used.
    std::string LatestRowFilter(const char* table) {
        auto rs = cn_->Execute(std::string("select max(FDetailID) as FDetailID from ") + table +
                               " where FBillID=" + SqlNumber(noteId_));
        const int32_t id = rs->IsEOF() ? 0 : WholeOrZero(rs->Value("FDetailID"));
        if (!newDeal_ && id == 0)
            RaiseError(err::kNoteCancelledByOther, kSource, "该票据处理可能已被其它用户取消", lang_);
        return " FDetailID = " + SqlNumber(id);
    }

    // Compares whole days, the floor of the date serial. The date is required, may not be before
    // FFincDate and must be strictly before FDueDate. For example, financed on the 1st and due on
    // the 30th, a discount on the 1st passes and one on the 30th is refused. A blank financial or
    // due date skips its check.
    void CheckDiscountDate() {
        const Dictionary& p = *props_;
        const auto day = [](const Variant& v) { return std::floor(CDate(v).serial); };
        const Variant date = p.Get("FDate");
        const bool bad = IsBlank(date) || (!IsBlank(p.Get("FFincDate")) && day(date) < day(p.Get("FFincDate"))) ||
                         (!IsBlank(p.Get("FDueDate")) && day(date) >= day(p.Get("FDueDate")));
        if (bad)
            RaiseError(err::kBusinessRule, kSource, "贴现日期必须大于等于财务日期，小于到期日期！", lang_);
    }

    // Uses FExchangeRate, or 1 when it is blank, with FOperator. A blank rate leaves the amount
    // unchanged whatever the operator.
    Currency AmountOf(Currency amountFor) const {
        const Dictionary& p = *props_;
        const double rate = IsBlank(p.Get("FExchangeRate")) ? 1.0 : CDbl(p.Get("FExchangeRate"));
        return BaseAmount(amountFor, rate, TextOrEmpty(p.Get("FOperator")));
    }

    // Uses the UserID from the props when present, else the parser's user.
    int32_t UserOf() const { return props_->Exists("UserID") ? LongIn(*props_, "UserID") : self_.Parser().UserID(); }

    // The endorsement pays a supplier: a payment bill on the payable side.
    Variant SaveEndorseReceiveBill(bool create) {
        // Makes or changes the ledger bill of an endorsement that pays a supplier.
        const CDataSource& ds = self_.Data();
        Dictionary& p = *props_;
        // While the profile FFinishInitAP is "0", nothing is made or changed: FRPBillID stays as
        // it was and the result is empty.
        if (TextOrEmpty(GetSystemProfile(ds, "FFinishInitAP", profile::kArp)) == "0")
            return Variant(std::string());
        const std::string date = DayOf(p.Get("FDate"));
        if (!create) {
            // The head and its ledger row move together, so that the ledger never shows the old party.
            const std::string set = " set FCustomer=" + SqlNumber(LongIn(p, "FCustomer")) +
                                    ", FItemClassID=" + SqlNumber(LongIn(p, "FItemClassID")) +
                                    ", FDate=" + SqlDate(CDate(Variant(date)));
            // The existing ledger bill is the one whose id is kept in the props.
            const std::string bill = SqlNumber(LongIn(p, "FRPBillID"));
            cn_->Execute(" update t_rp_newreceivebill" + set + " where FBillID=" + bill);
            // The contact rows of this bill are matched by FBillID and FType 5 or 6.
            cn_->Execute(" update t_RP_Contact" + set + " where FBillID=" + bill + " and FType in (5,6)");
            return Variant(std::string());
        }
        // The offset flag picks the number series ("1000016" or "1000018") and FPre (0 or 1).
        const bool offset = LongIn(p, "FOffsetPay") == 1;
        const Currency amountFor = MoneyIn(p, "FAmount");
        const Currency amount = AmountOf(amountFor);
        int32_t year = 0, period = 0;
        // The period is taken on the opposite side from the note, !arp_, the same side FRP marks
        // below.
        GetBillPeriod(ds, !arp_, Variant(date), year, period);
        auto head = NewDictionary();
        head->Let("FNumber", GetNewBillNo(CStr(sDsn_), offset ? "1000016" : "1000018"));
        head->Let("FBillID", 0);
        head->Let("FRP", arp_ ? 0 : 1);
        head->Let("FDate", date);
        head->Let("FYear", year);
        head->Let("FPeriod", period);
        for (const char* key : {"FItemClassID", "FCustomer", "FCurrencyID", "FClassTypeID"})
            head->Let(key, p.Get(key));
        head->Let("FDepartment", LongIn(p, "FDeptID"));
        head->Let("FEmployee", LongIn(p, "FEmpID"));
        head->Let("FPreparer", UserOf());
        head->Let("FExchangeRate", p.Get("FExchangerate"));
        head->Let("FPre", offset ? 0 : 1);
        head->Let("FSource", 1);
        head->Let("FSourceID", noteId_);
        head->Let("FBillType", 996);
        head->Let("FAmountFor", amountFor);
        head->Let("FAmount", amount);
        head->Let("FSettle", 4);
        head->Let("FExplanation",
                  TranslateMessage("应收票据背书，对应原单号：", lang_) + TextOrEmpty(p.Get("FBillNo")));
        // The received and settled totals both equal the full amount, in both currencies, and so
        // does the single entry.
        head->Let("freceiveamount", amount);
        head->Let("FSettleAmount", amount);
        head->Let("freceiveamountfor", amountFor);
        head->Let("FSettleAmountFor", amountFor);
        head->Let("FSettleCyID", p.Get("FCurrencyID"));
        head->Let("FReceiveCyID", p.Get("FCurrencyID"));
        head->Let("FContactAccountID", p.Get("FContactAccountID"));
        auto entry = NewDictionary();
        entry->Let("FEntryID", 1);
        entry->Let("FSettleAmount", amount);
        entry->Let("FExchangeAmount", amount);
        entry->Let("FSettleAmountFor", amountFor);
        entry->Let("FExchangeAmountFor", amountFor);
        entry->Let("FSettleCyID", p.Get("FCurrencyID"));
        entry->Let("FExchangeCyID", p.Get("FCurrencyID"));
        auto entries = NewVector();
        entries->Add(Variant(entry));
        host::Args args{sDsn_, Variant(head), Variant(entries)};
        // The new id is kept in the props, where a later change finds it through FRPBillID.
        p.Let("FRPBillID", CLng(self_.NewInstance("Quenda.NewBillUpdate")->Call("SaveReceiveBill", args)));
        p.Let("FBillType", 1); // the kind of the linked bill, kept on the endorsement row
        return head->Get("FNumber");
    }

    // An other receivable bill for an endorsement or a transfer.
    Variant SaveNoteRPBill(bool create, bool endorsement) {
        // Makes or changes the other receivable bill of an endorsement or a transfer.
        const CDataSource& ds = self_.Data();
        Dictionary& p = *props_;
        const std::string date = DayOf(p.Get("FDate"));
        // The bill is booked on the deal's date, never before the current period.
        const DateValue periodStart = GetPeriodStartDate(ds, arp_, 0, 0);
        const DateValue dealDay = CDate(Variant(date));
        const std::string fincDate = FormatDateOnly(dealDay.serial < periodStart.serial ? periodStart : dealDay);
        int32_t year = 0, period = 0;
        // Year and period follow the booking date on the note's own side.
        GetBillPeriod(ds, arp_, Variant(fincDate), year, period);
        if (!create) {
            // The deal's date (not the note's issue date) with its period, on the head and its ledger row alike.
            const std::string bill = SqlNumber(LongIn(p, "FRPBillID"));
            const std::string set = " set FCustomer=" + SqlNumber(LongIn(p, "FCustomer")) +
                                    ", FItemClassID=" + SqlNumber(LongIn(p, "FItemClassID")) +
                                    ", FDate=" + SqlDate(dealDay) + ", FFincDate=" + SqlDate(CDate(Variant(fincDate))) +
                                    ", FYear=" + SqlNumber(year) + ", FPeriod=" + SqlNumber(period);
            cn_->Execute(" update t_rp_arpbill" + set + " where FBillID=" + bill);
            // The ledger rows of this bill are matched by FRPBillID and FType 1 or 2, unlike the
            // payment bill's FBillID with 5 or 6.
            cn_->Execute(" update t_RP_Contact" + set + " where FRPBillID=" + bill + " and FType in (1,2)");
            return Variant(std::string());
        }
        // An endorsement reads FAmount; a transfer reads FExportAmount.
        const Currency amountFor = MoneyIn(p, endorsement ? "FAmount" : "FExportAmount");
        const Currency amount = AmountOf(amountFor);
        auto head = NewDictionary();
        head->Let("FNumber", GetNewBillNo(CStr(sDsn_), "1000021"));
        head->Let("FBillID", 0);
        head->Let("FRP", arp_ ? 1 : 0);
        head->Let("FDate", date);
        // The bill falls due on the note's due date.
        head->Let("FRPDate", p.Get("FDueDate"));
        head->Let("FFincDate", fincDate);
        head->Let("FYear", year);
        head->Let("FPeriod", period);
        for (const char* key : {"FCustomer", "FCurrencyID", "FClassTypeID", "FItemClassID"})
            head->Let(key, p.Get(key));
        head->Let("FDepartment", LongIn(p, "FDeptID"));
        head->Let("FEmployee", LongIn(p, "FEmpID"));
        head->Let("FPreparer", UserOf());
        head->Let("FExchangeRate", p.Get("FExchangerate"));
        // Falls back to the account of the bill type FClassTypeID names, and to 0 when neither
        // source has one.
        int32_t account = LongIn(p, "FContactAccountID");
        if (account == 0 && p.Exists("FClassTypeID")) {
            auto rs = cn_->Execute("select FAccountid from t_rp_billtype where Fid=" +
                                   SqlNumber(LongIn(p, "FClassTypeID")));
            account = rs->IsEOF() ? 0 : WholeOrZero(rs->Value("FAccountid"));
        }
        head->Let("FAccountID", account);
        // FSource is 3 for an endorsement and 1 for a transfer.
        head->Let("FSource", endorsement ? 3 : 1);
        head->Let("FAmountFor", amountFor);
        head->Let("FExplanation",
                  TranslateMessage(endorsement ? "应收票据背书，对应原单号：" : "应收票据转出，对应原单号：", lang_) +
                          TextOrEmpty(p.Get("FBillNo")));
        head->Let("FBillType", endorsement ? 989 : 993);
        head->Let("FSourceID", noteId_);
        head->Let("FAmount", amount);
        // One collection plan on the due date; its remaining amount equals the full amount.
        auto plan = NewDictionary();
        plan->Let("FDate", p.Get("FDueDate"));
        plan->Let("FAmount", amount);
        plan->Let("FAmountFor", amountFor);
        plan->Let("FRemainAmount", amount);
        plan->Let("FRemainAmountFor", amountFor);
        auto plans = NewVector();
        plans->Add(Variant(plan));
        host::Args args{sDsn_, Variant(head), Variant(plans)};
        p.Let("FRPBillID", CLng(self_.NewInstance("Quenda.NewBillUpdate")->Call("SaveRPBill", args)));
        // A transfer leaves FBillType untouched.
        if (endorsement)
            p.Let("FBillType", 2); // the kind of the linked bill, kept on the endorsement row
        return head->Get("FNumber");
    }

    // Finds the cashier's bill by note type and number. An id of 0 or below does nothing. A
    // discount calls Update, a settlement SetArrive and an endorsement UpdateEndorse; a transfer
    // calls nothing.
    void TellCashier() {
        const Dictionary& p = *props_;
        const int32_t id = GetCashierBillID(CStr(sDsn_), arp_, *cashier_);
        cashier_->Let("FBillID", id);
        if (id <= 0)
            return;
        const std::string user = self_.Parser().UserName();
        auto cashNotes = self_.NewInstance("CashNotes.BillUpdate");
        if (billType_ == kDiscount) {
            cashier_->Let("FDiscountRate", p.Get("FDiscountRate"));
            cashier_->Let("FDiscountDate", p.Get("FDate"));
            cashier_->Let("FAdjustDay", p.Get("FAdjustDay"));
            cashier_->Let("FBenefit", p.Get("FBenefit"));
            cashier_->Let("FPreparer", user);
            // The cashier's amount comes from FDiscountAmount1, not from FDiscountAmount, which
            // the discount row stores.
            cashier_->Let("FAmount", p.Get("FDiscountAmount1"));
            cashier_->Let("FID", id);
            host::Args args{sDsn_, Variant(2), Variant(cashier_)};
            cashNotes->Call("Update", args);
        } else if (billType_ == kSettle) {
            host::Args args{sDsn_, Variant(id), Variant(user)};
            cashNotes->Call("SetArrive", args);
        } else if (billType_ == kEndorse) {
            cashier_->Let("FbName1", p.Get("FCustomerName"));
            cashier_->Let("FbName2", "");
            cashier_->Let("FbName3", "");
            cashier_->Let("farap", 1);
            host::Args args{sDsn_, Variant(cashier_), Variant(user)};
            cashNotes->Call("UpdateEndorse", args);
        }
    }

    PublicClass& self_;
    host::Args& args_;
    std::string lang_;
    Variant sDsn_;
    DictionaryPtr props_;
    DictionaryPtr cashier_;
    // One of kEndorse to kSettle once Run has passed its range check.
    int32_t billType_ = 0;
    // True for the receivable side, false for the payable side.
    bool arp_ = true;
    // False when an existing deal is being changed.
    bool newDeal_ = true;
    int32_t noteId_ = 0;
    // The FDetailID of the active endorsement being changed; it stays 0 otherwise.
    int32_t activeEndorsement_ = 0;
    db::ConnectionPtr cn_;
};

// Builds a fresh NoteDeal for each call, so no state carries from one call to the next.
Variant SaveBillInfo(PublicClass& self, host::Args& args) {
    return NoteDeal(self, args).Run();
}

// Binds SaveBillInfo to the names "RPBillUpdate" and "SaveBillInfo".
const MethodRegistration kSaveBillInfo("RPBillUpdate", "SaveBillInfo", &SaveBillInfo);

} // namespace
} // namespace notes
} // namespace quenda

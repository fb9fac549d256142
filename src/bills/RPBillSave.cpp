// Other receivable and payable bills: the save of a bill with its entries, its contact-ledger row and its
// plan (due-date) rows. Besides the bill form, note components and outside systems save such bills; an
// outside system gives codes and names instead of ids, and withdraws a bill by sending it with amount 0.
//
// The save has no error handler of its own: each check raises with the source that the bill form has always
// shown for it, and the abort vote cast on entry rolls everything back.
#include "bills/BillSaveCommon.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/EnteredValues.h"
#include "frame/Messages.h"
#include "ledger/Globals.h"

#include <cstdlib>

namespace quenda::bills {
namespace {

constexpr const char* kSaveSource = "Quenda.NewBillUpdate.SaveRPBill";
constexpr const char* kCheckSource = "Quenda.newBillUpdate.SaveRPBill";
constexpr const char* kContactSource = "Quenda.NewBillUpdate.SaveContact";
// The guards below raise with these delete, receipt and contact sources, not with the save's own.
constexpr const char* kDeleteSource = "Quenda.NewBillUpdate.DeleteRPBill";
constexpr const char* kDeleteReceiptSource = "Quenda.NewBillUpdate.DeleteReceiveBill";
constexpr const char* kReceiptSource = "Quenda.NewBillUpdate.SaveReceiveBill";
constexpr const char* kValidateSource = "Quenda.NewBillUpdate.ValidateRPData";
constexpr const char* kCrLf = "\r\n";

// How often a taken number is replaced by a new one before the save gives up: a numbering service that keeps
// handing out taken numbers would otherwise hold the save lock for ever.
constexpr int kNumberAttempts = 100;
// Raised by FindFreeNumber when no free number can be had.
constexpr const char* kDuplicateNumber = "单据未能正确保存，原因如下：单据号码有重复，请重新输入单据号码！";

// Null or blank values and empty strings both count as empty.
bool IsEmptyText(const Variant& value) {
    return IsBlank(value) || (value.IsString() && value.AsString().empty());
}

// One object serves one SaveRPBill call, and Run drives its steps in a fixed order. The steps
// share the arguments, the connection and the property dictionary props_. props_ is edited in
// place and written in turn as the header, the default entry and the contact row.
class RPBillSave {
public:
    RPBillSave(PublicClass& self, host::Args& args) : self_(self), args_(args) {}

    // Returns the saved bill's id, or 0 when an outside bill is skipped or withdrawn.
    Variant Run() {
        // Voted first, so every throw below rolls back; each early return votes commit itself.
        self_.VoteAbort();
        self_.InitEnv(host::Arg(args_, 0));
        lang_ = self_.Parser().LanguageID();
        const CDataSource& ds = self_.Data();
        // Number of periods in a year, passed to every PeriodOrder comparison.
        n_ = GetMaxPeriod(ds);
        connection_ = ds.Connection();

        props_ = BagArg(args_, 1);
        Dictionary& p = *props_;
        if (IsBlank(p.Get("FRP")))
            throw ComError(err::kMissingArgument, kSaveSource, " Missing Required value: FRP ");
        // A Boolean true arrives as -1; the absolute value stores it as 1, and any nonzero FRP
        // means receivable.
        p.Let("FRP", std::abs(LongOf(p, "FRP")));
        receivable_ = LongOf(p, "FRP") != 0;
        // Only FForeign exactly 1 marks an outside bill; such bills skip the access check and take
        // the ValidateRPData path.
        foreign_ = LongOf(p, "FForeign") == 1;

        if (foreign_) {
            if (ProfileNumber(GetSystemProfile(ds, receivable_ ? "FFinishInitAR" : "FFinishInitAP", profile::kArp,
                                               "0")) == 0) {
                // Outside systems may send bills before the module has finished its opening balances; they are
                // not saved, and only the logistics interface is told so when the suite asks for it.
                if (LongOf(p, "Z8WuLiu") == 1 && ProfileIsOn(GetSystemProfile(ds, "FRaiseError", profile::kArap))) {
                    throw ComError(err::kSaveCheckFailed, kContactSource,
                                   TranslateMessage("应收应付系统还未结束初始化，不能保存其他应收(付)单", lang_) +
                                           kCrLf + TranslateMessage("解决办法:1.启用应收应付系统并结束初始化", lang_) +
                                           kCrLf + TranslateMessage("         2.或者到系统设置里去掉该选项  ", lang_));
                }
                // Committed with nothing written, so the outside caller gets 0 instead of an
                // error.
                self_.VoteCommit();
                return Variant(0);
            }
        } else {
            // A positive FBillID is an edit and needs the modify right; otherwise the add right is
            // needed.
            AccessCheck(ds, receivable_ ? objtype::kReceivable : objtype::kPayable, objid::kOtherBill,
                        LongOf(p, "FBillID") > 0 ? right::kModify : right::kAdd, "NewBillUpdate.SaveRPBill");
        }

        curYear_ = CLng(Variant(ProfileNumber(GetSystemParameter(ds, "FARCurYear", receivable_))));
        curPeriod_ = CLng(Variant(ProfileNumber(GetSystemParameter(ds, "FARCurPeriod", receivable_))));
        // Taken before the number search and the writes, so both run under the lock.
        TakeSaveLock(*connection_);

        // Before any of them is used: a rate of 1e300 is a number, but no amount multiplied by it is money.
        CheckMoneyRange(
                p,
                {"FAmount", "FAmountFor", "FRemainAmount", "FRemainAmountFor", "FExchangeRate", "FAdjustExchangeRate"},
                kCheckSource);

        if (foreign_) {
            // A false result has already voted commit inside ValidateRPData.
            if (!ValidateRPData())
                return Variant(0);
            if (MoneyOf(p, "FAmountFor").scaled == 0) {
                // Amount 0 withdraws the bill the outside system sent before.
                if (LongOf(p, "FBillID") != 0) {
                    // A second instance runs the delete with the bill id and the side.
                    host::Args args{host::Arg(args_, 0), Variant(LongOf(p, "FBillID")), Variant(receivable_)};
                    self_.NewInstance("Quenda.NewBillUpdate")->Call("DeleteRPBill", args);
                }
                self_.VoteCommit();
                return Variant(0);
            }
        }

        // Must run before any write: it fills defaults and sets plan_ and entries_, which the
        // writers use.
        CheckRPBillData();
        const int32_t billId = LongOf(p, "FBillID");
        // Only new bills search for a free number; an existing bill keeps its number and has its
        // origin checked instead.
        if (billId > 0)
            GuardOrigin(billId);
        else
            FindFreeNumber();
        StoredPeriod stored;
        if (billId > 0)
            stored = GuardStatus(billId);
        const bool noNewModity = ProfileIsOn(GetSystemProfile(ds, "FArpNoNewModity", profile::kArp, "1"));
        SetPeriod(billId, stored, noNewModity);
        if (billId > 0)
            GuardTransfer(billId);

        // Applied before the header, a default entry and the contact row copy the amounts. A
        // default plan row was already built in CheckRPBillData from the amounts as given.
        RoundBillAmounts(*connection_, p);
        p.Let("FClassTypeID", receivable_ ? classtype::kOtherReceivableBill : classtype::kOtherPayableBill);
        // The order matters: the header gives the id that entries, contact and plan rows carry,
        // and the contact row's id becomes the plan rows' FOrgID.
        const int32_t id = WriteHeader(billId);
        WriteEntries(id);
        const int32_t contactId = WriteContact(id);
        WritePlan(id, contactId);
        SettleExpense();

        connection_->Close();
        self_.VoteCommit();
        return Variant(id);
    }

private:
    // The outside interface: codes and names become ids; false when the bill is not to be saved.
    bool ValidateRPData() {
        Dictionary& p = *props_;
        // FIndustry 1 marks an expense bill, which must name its expense invoice.
        const bool expense = LongOf(p, "FIndustry") == 1;
        if (expense && !p.Exists("FInvoiceID"))
            throw ComError(err::kMissingArgument, kSaveSource, " Missing value: FInvoiceID ");
        ResolveOutsideKeys(self_, *connection_, p, receivable_, kSaveSource, lang_);

        if (!p.Exists("FCurrencyID"))
            throw ComError(err::kMissingArgument, kSaveSource, " Missing value: FCurrencyID ");
        // When Z8WuLiu is 0, the base amount is recomputed from the foreign amount and rate. A
        // rate and operator given in the properties win over the currency's own, and a currency
        // that is not found leaves FAmount as given.
        if (LongOf(p, "Z8WuLiu") == 0) {
            if (p.Exists("FOperator") && p.Exists("FExchangeRate")) {
                p.Let("FAmount", ConvertToBase(MoneyOf(p, "FAmountFor"), DoubleOf(p, "FExchangeRate"),
                                               TextOf(p, "FOperator"), kSaveSource));
            } else {
                auto rs = connection_->Execute("select FOperator,FExchangeRate from t_currency where FCurrencyID=" +
                                               SqlNumber(LongOf(p, "FCurrencyID")));
                if (!rs->IsEOF()) {
                    // A nonzero rate from the caller is kept; only a zero one takes the currency's
                    // rate.
                    if (DoubleOf(p, "FExchangeRate") == 0)
                        p.Let("FExchangeRate",
                              IsBlank(rs->Value("FExchangeRate")) ? Variant(0.0) : rs->Value("FExchangeRate"));
                    const std::string op =
                            IsBlank(rs->Value("FOperator")) ? std::string() : CStr(rs->Value("FOperator"));
                    p.Let("FAmount",
                          ConvertToBase(MoneyOf(p, "FAmountFor"), DoubleOf(p, "FExchangeRate"), op, kSaveSource));
                }
            }
        }
        // FRemainAmount decides for both remainders: if it is absent, a given FRemainAmountFor is
        // replaced as well.
        if (!p.Exists("FRemainAmount")) {
            p.Let("FRemainAmount", p.Get("FAmount"));
            p.Let("FRemainAmountFor", p.Get("FAmountFor"));
        }

        const int32_t invoiceId = LongOf(p, "FInvoiceID");
        // An expense bill is found by its invoice (FSource 8 for receivable, 4 for payable), or
        // else by its bill id. Finding none makes it a new bill.
        if (expense && (invoiceId > 0 || LongOf(p, "FBillID") > 0)) {
            std::string sql = " select FBillID,FStatus,FSourceID from t_rp_arpbill ";
            if (invoiceId > 0)
                sql += " where FSourceID=" + SqlNumber(invoiceId) + " and   FSource= " + (receivable_ ? "8" : "4");
            else
                sql += " where FBillID=" + SqlNumber(LongOf(p, "FBillID"));
            auto rs = connection_->Execute(sql);
            if (rs->IsEOF()) {
                p.Let("FBillID", 0);
            } else {
                // Bit 1 of FStatus is the bit GuardStatus reports as audited.
                if (StoredLong(*rs, "FStatus") & 1)
                    RaiseError(err::kExpenseInvoiceLocked, kValidateSource, "该应付单已经审核，不能修改费用发票",
                               lang_);
                p.Let("FBillID", StoredLong(*rs, "FBillID"));
                // Found by bill id, the bill keeps the invoice it was already linked to.
                if (invoiceId <= 0)
                    p.Let("FInvoiceID", StoredLong(*rs, "FSourceID"));
            }
            p.Let("FSource", receivable_ ? 8 : 4);
            p.Let("FBillType", receivable_ ? 995 : 990);
            p.Let("FSourceID", LongOf(p, "FInvoiceID"));
            if (LongOf(p, "FInvoiceID") > 0) {
                // The expense's own account, when one is found, replaces FAccountID.
                auto acct = connection_->Execute("select fcussentacctid from icexpenses where FinterID=" +
                                                 SqlNumber(LongOf(p, "FInvoiceID")));
                if (!acct->IsEOF())
                    p.Let("FAccountID", acct->Value("fcussentacctid"));
            }
        }

        // FCASE 1 marks a bill made from another bill (FSource 7, keyed by FOrgBillID). Status
        // bits 1, 2 and 4 of the existing bill each refuse the edit.
        if (LongOf(p, "FCASE") == 1) {
            auto rs = connection_->Execute(" select FBillID,fstatus from t_rp_arpbill  where FSourceID=" +
                                           SqlNumber(LongOf(p, "FOrgBillID")) + " and   FSource=7");
            if (rs->IsEOF()) {
                p.Let("FBillID", 0);
            } else {
                const int32_t status = StoredLong(*rs, "fstatus");
                if (status & 1)
                    RaiseError(err::kBusinessRule, kValidateSource, "该单据已经审核,不能修改", lang_);
                if (status & 2)
                    RaiseError(err::kBusinessRule, kValidateSource, "该单据已经生成凭证,不能修改", lang_);
                if (status & 4)
                    RaiseError(err::kBusinessRule, kValidateSource, "该单据已经核销,不能修改", lang_);
                p.Let("FBillID", StoredLong(*rs, "FBillID"));
            }
            p.Let("FSource", 7);
            p.Let("FSourceID", LongOf(p, "FOrgBillID"));
            const std::string typeName = TextOf(p, "FBillTypeName");
            // These two named bill types take FBillType from the FType 11 enumeration by name;
            // other names keep the FBillType given.
            if (typeName == "进项税金转出" || typeName == "应收票据扣息") {
                auto type = connection_->Execute(" select FItemID from t_rp_systemenum where FType=11 and FName=" +
                                                 SqlText(typeName));
                if (!type->IsEOF())
                    p.Let("FBillType", type->Value("FItemID"));
            }
        }
        if (!p.Exists("FBillID"))
            p.Let("FBillID", 0);

        if (LongOf(p, "FBillID") == 0) {
            if (expense && (!p.Exists("FYear") || !p.Exists("FPeriod"))) {
                // An expense belongs to the period of its purchase invoice; without the invoice's row there is
                // nothing to book it against yet.
                auto rs =
                        connection_->Execute(" select FYear,FPeriod from t_rp_contact  where FZ8Import=1  and FType=4 "
                                             " and FInvoiceID=" +
                                             SqlNumber(LongOf(p, "FInvoiceID")));
                if (rs->IsEOF()) {
                    self_.VoteCommit();
                    // Run returns 0 on this result without saving anything.
                    return false;
                }
                p.Let("FYear", rs->Value("FYear"));
                p.Let("FPeriod", rs->Value("FPeriod"));
            }
            if (!p.Exists("FNumber")) {
                // A numbering failure leaves the bill without a number, which the header check refuses.
                std::string number = GetNewBillNo(self_.Parser().PropsString(), ClassTypeText());
                if (!number.empty())
                    p.Let("FNumber", number);
            }
        }
        return true;
    }

    // Refuses incomplete bills and fills the defaults the writers rely on; every refusal raises
    // through missing, which never returns.
    void CheckRPBillData() {
        Dictionary& p = *props_;
        auto missing = [](const char* text) { throw ComError(err::kMissingArgument, kCheckSource, text); };
        if (!p.Exists("FBillID"))
            missing(" Missing value: FBillID ");
        if (LongOf(p, "FCustomer") <= 0)
            missing(" Missing value: FCustomer ");
        // An absent item class is looked up from the customer, and must then be positive.
        if (!p.Exists("FItemClassID"))
            p.Let("FItemClassID", GetItemClassID(connection_, LongOf(p, "FCustomer")));
        if (LongOf(p, "FItemClassID") <= 0)
            missing(" Missing value: FItemClassID ");
        // Only a new bill needs FNumber; FindFreeNumber starts its search from it.
        if (LongOf(p, "FBillID") <= 0 && !p.Exists("FNumber"))
            missing("Missing parameter FNumber ");
        if (!p.Exists("FDate"))
            missing("Missing parameter FDate ");
        // Refused only when both amounts are 0; one nonzero amount is enough here.
        if (MoneyOf(p, "FAmount").scaled == 0 && MoneyOf(p, "FAmountFor").scaled == 0)
            missing("Missing parameter FAmountFor ");
        if (LongOf(p, "FCurrencyID") <= 0)
            missing("Missing or Invalid parameter: FCurrencyID ");
        if (DoubleOf(p, "FExchangeRate") <= 0)
            missing("Missing or Invalid parameter: FExchangeRate ");
        // A currency, partner or account that does not exist would be stored and break every report on it.
        CheckCurrencyExists(*connection_, p, "FCurrencyID", kCheckSource);
        CheckItemExists(*connection_, p, "FCustomer", LongOf(p, "FItemClassID"), kCheckSource);
        CheckAccountExists(*connection_, p, "FAccountID", kCheckSource);
        CheckAccountExists(*connection_, p, "FAccountID2", kCheckSource);

        // FDate is normalized to date-only text first, so the FRPDate and Ffincdate defaults
        // copied from it match it.
        p.Let("FDate", FormatDateOnly(DateOf(p, "FDate")));
        if (!p.Exists("FRPDate"))
            p.Let("FRPDate", p.Get("FDate"));
        if (!p.Exists("Ffincdate"))
            p.Let("Ffincdate", p.Get("FDate"));
        ClearNegativeDepartmentAndEmployee(p);
        CompleteRateAndFinancialDate(p, kSaveSource, lang_);
        if (!p.Exists("FRemainAmountFor"))
            p.Let("FRemainAmountFor", p.Get("FAmountFor"));
        if (!p.Exists("FRemainAmount"))
            p.Let("FRemainAmount", p.Get("FAmount"));

        // Arguments 2 and 4 hold the plan and entry vectors; argument 3 is the dictionary that
        // receives NewBillNo.
        plan_ = EntriesArg(args_, 2, "Plan", kSaveSource);
        entries_ = EntriesArg(args_, 4, "Entry", kSaveSource);
        // Without plan rows, the bill gets one due row for its whole amount, on its settlement
        // date or on its date when none is given.
        if (plan_->Count() == 0) {
            auto due = NewDictionary();
            due->Let("FDate", IsBlank(p.Get("FSettleDate")) ? p.Get("FDate") : p.Get("FSettleDate"));
            due->Let("FAmount", p.Get("FAmount"));
            due->Let("FAmountFor", p.Get("FAmountFor"));
            due->Let("FRemainAmount", p.Get("FRemainAmount"));
            due->Let("FRemainAmountFor", p.Get("FRemainAmountFor"));
            plan_->Add(Variant(due));
        }
    }

    // Bills made from notes keep the amount, currency and rate the note gave them.
    void GuardOrigin(int32_t billId) {
        const Dictionary& p = *props_;
        auto rs = connection_->Execute("select FAmountFor,FCurrencyID,FExchangerate,FSource from t_rp_arpbill where "
                                       "FBillID=" +
                                       SqlNumber(billId));
        if (rs->IsEOF())
            return;
        const int32_t source = StoredLong(*rs, "FSource");
        // Only FSource 1 and 3 are guarded; a bill that is not found, or of another source,
        // passes.
        if (source != 1 && source != 3)
            return;
        // Amounts are compared rounded to 2 places, so a difference below a cent passes. The rate
        // is compared exactly, with a blank stored rate read as 0.
        const bool changed = RoundTo2(p.Get("FAmountFor")) != RoundTo2(rs->Value("FAmountFor")) ||
                             LongOf(p, "FCurrencyID") != StoredLong(*rs, "FCurrencyID") ||
                             DoubleOf(p, "FExchangeRate") !=
                                     (IsBlank(rs->Value("FExchangerate")) ? 0 : CDbl(rs->Value("FExchangerate")));
        if (changed) {
            RaiseError(err::kBusinessRule, kSaveSource,
                       source == 1 ? "票据转出生成单据的金额、币别和汇率不能修改!"
                                   : "票据背书生成单据的金额、币别和汇率不能修改!",
                       lang_);
        }
    }

    // The bill-type code given to the numbering service for each side; 1000022 also limits
    // SettleExpense's updates.
    std::string ClassTypeText() const { return receivable_ ? "1000021" : "1000022"; }

    // A taken number is no error here: the bill gets the next free number, and the caller learns it.
    void FindFreeNumber() {
        Dictionary& p = *props_;
        bool replaced = false;
        // Each pass tests the current number and swaps a taken one for a new one. Only passes 0 to
        // 99 fetch a new number, so a 101st taken number, or an empty one from the service, raises
        // kDuplicateNumber.
        for (int attempt = 0;; ++attempt) {
            auto rs = connection_->Execute(
                    " select FNumber from t_rp_Arpbill  where FNumber=" + SqlText(TextOf(p, "FNumber")) + " ");
            if (rs->IsEOF())
                break;
            std::string number =
                    attempt < kNumberAttempts ? GetNewBillNo(self_.Parser().PropsString(), ClassTypeText()) : "";
            if (number.empty())
                RaiseError(err::kRowExists, kSaveSource, kDuplicateNumber, lang_);
            p.Let("FNumber", number);
            replaced = true;
        }
        // The caller learns the replacement through NewBillNo in argument 3, and only when that
        // argument is a dictionary.
        if (replaced) {
            if (auto dictReturn = host::Arg(args_, 3).As<Dictionary>())
                dictReturn->Let("NewBillNo", p.Get("FNumber"));
        }
    }

    // Reads the bill's contact row (FType 1 or 2). It refuses the edit when the row is missing or
    // when status bit 1, 2, 4 or 8 is set, each with its own error. The row's year and period are
    // returned for SetPeriod.
    StoredPeriod GuardStatus(int32_t billId) {
        auto rs = connection_->Execute(" select c.FStatus,c.FYear,c.FPeriod from t_rp_contact c where c.FRPBillID=" +
                                       SqlNumber(billId) + " and c.FType in(1,2) ");
        if (rs->IsEOF())
            RaiseError(err::kRecordDeleted, kDeleteSource, " 单据可能被删除。 ", lang_);
        const int32_t status = StoredLong(*rs, "FStatus");
        if (status & 1)
            RaiseError(err::kAlreadyAudited, kDeleteReceiptSource, "单据已经被审核。 ", lang_);
        if (status & 2)
            RaiseError(err::kBillHasVoucher, kDeleteReceiptSource, "单据已经生成凭证。 ", lang_);
        if (status & 4)
            RaiseError(err::kAlreadyVerified, kContactSource, " 单据已经被核销。 ", lang_);
        if (status & 8)
            RaiseError(err::kBadDebt, kContactSource, " 单据已经成为坏帐。 ", lang_);
        return StoredPeriod{StoredLong(*rs, "FYear"), StoredLong(*rs, "FPeriod")};
    }

    // Outside bills get their period here; form bills leave it to ApplyPeriodRule, with the stored
    // period and the FArpNoNewModity profile.
    void SetPeriod(int32_t billId, StoredPeriod stored, bool noNewModity) {
        Dictionary& p = *props_;
        const CDataSource& ds = self_.Data();
        const int64_t current = PeriodOrder(curYear_, curPeriod_, n_);
        if (foreign_) {
            // Outside bills follow the inventory module's period, as the invoices they come with do.
            const int32_t icYear = CLng(Variant(ProfileNumber(GetSystemProfile(ds, "CurrentYear", profile::kIc))));
            const int32_t icPeriod = CLng(Variant(ProfileNumber(GetSystemProfile(ds, "CurrentPeriod", profile::kIc))));
            int32_t year = 0;
            const int32_t period = GetPeriodOfDate(ds, p.Get("FDate"), year);
            // A date before the inventory module's current period is booked in that period, with
            // the financial date at the period's start. Otherwise the date's own period is used
            // and FFincDate equals FDate.
            if (PeriodOrder(year, period, n_) < PeriodOrder(icYear, icPeriod, n_)) {
                p.Let("FYear", icYear);
                p.Let("FPeriod", icPeriod);
                p.Let("FFincDate", FormatDateOnly(GetPeriodStartDate(ds, receivable_, icYear, icPeriod)));
            } else {
                p.Let("FYear", year);
                p.Let("FPeriod", period);
                p.Let("FFincDate", p.Get("FDate"));
            }
            // Whichever period results must not lie before this side's current period.
            if (PeriodOrder(LongOf(p, "FYear"), LongOf(p, "FPeriod"), n_) < current) {
                RaiseError(err::kBusinessRule, kContactSource,
                           receivable_ ? "应收系统期间大于销售系统期间,不能保存发票!"
                                       : "应付系统期间大于采购系统期间,不能保存发票!",
                           lang_);
            }
            auto rs = connection_->Execute("select FOperator from t_currency where fCurrencyid=" +
                                           SqlNumber(LongOf(p, "fCurrencyid")));
            // For a currency whose operator is /, FAdjustExchangeRate is the reciprocal of the
            // rate rounded to 2 places: a rate of 4 gives 0.25.
            if (!rs->IsEOF() && !IsBlank(rs->Value("FOperator")) && CStr(rs->Value("FOperator")) == "/")
                p.Let("FAdjustExchangeRate", RoundAmount(Variant(1.0 / DoubleOf(p, "FExchangeRate")), 2));
            return;
        }
        ApplyPeriodRule(ds, p, receivable_, billId, stored, curYear_, curPeriod_, n_, noNewModity, false,
                        kReceiptSource, lang_);
    }

    // A bill made by a receivable-to-receivable transfer keeps the transferred amount.
    void GuardTransfer(int32_t billId) {
        // The transfer is the newcheckinfo row with FZXID equal to this bill and FARToAR 1.
        // FAmount must equal its FCheckAmount exactly, with a blank amount counting as 0.
        auto rs = connection_->Execute(" select FCheckAmount from t_rp_newcheckinfo where  FZXID=" + SqlNumber(billId) +
                                       " and FARToAR=1 ");
        if (rs->IsEOF())
            return;
        const Currency transferred = IsBlank(rs->Value("FCheckAmount")) ? Currency{} : CCur(rs->Value("FCheckAmount"));
        if (MoneyOf(*props_, "FAmount") != transferred)
            throw ComError(err::kFromTransfer, kDeleteSource, " TransferBill cann't be deleted or updated ");
    }

    int32_t WriteHeader(int32_t billId) {
        const int32_t id = WriteBillHeader(self_, connection_, "t_RP_ARPBill", &DescribeRPBill, props_, billId);
        // props_ leaves here with FID 1 for an existing bill and 0 for a new one, and carries it
        // into SaveContact.
        props_->Let("FID", int32_t{billId > 0 ? 1 : 0});
        return id;
    }

    // The entries are replaced whole. Every entry is stored under the saved bill, also those a caller passed
    // for a bill that had no id yet.
    void WriteEntries(int32_t id) {
        const Dictionary& p = *props_;
        // Without entries, one entry is built from the header with the whole amount open and
        // nothing checked. It copies the header's source, contract and order keys.
        if (entries_->Count() == 0) {
            auto e = NewDictionary();
            e->Let("FBillID", id);
            e->Let("FEntryID", 1);
            e->Let("FAmount", p.Get("FAmount"));
            e->Let("FAmountFor", p.Get("FAmountFor"));
            e->Let("FRemainAmount", p.Get("FAmount"));
            e->Let("FRemainAmountFor", p.Get("FAmountFor"));
            e->Let("FCheckAmount", 0);
            e->Let("FCheckAmountFor", 0);
            for (const char* key : {"FClassID_SRC", "FID_SRC", "FEntryID_SRC", "FContractEntryID", "FOrderEntryID"})
                e->Let(key, LongOf(p, key));
            for (const char* key : {"FBillNo_SRC", "FContractNo", "FOrderNo"})
                e->Let(key, TextOf(p, key));
            entries_->Add(Variant(e));
        }
        // The delete runs after any default entry is built and before any insert, so old and new
        // entries never mix.
        connection_->Execute(" delete from t_rp_arpbillEntry where FBillID=" + SqlNumber(id));
        for (const auto& item : entries_->Items()) {
            auto entry = item.As<Dictionary>();
            entry->Let("FBillID", id);
            // A blank order number is stored as empty text and a blank order entry id as 0.
            if (IsEmptyText(entry->Get("FOrderNo")))
                entry->Let("FOrderNo", "");
            if (IsEmptyText(entry->Get("FOrderEntryID")))
                entry->Let("FOrderEntryID", 0);
            InsertRow(self_, connection_, "t_rp_arpbillEntry", &DescribeRPBillEntry, entry);
        }
    }

    // Turns the header dictionary into the contact row: FType 1 for receivable or 2 for payable,
    // linked by FRPBillID. FBillID and FInvoiceID are cleared and the remainders reset to the full
    // amounts, whatever the caller sent. SaveContact's result is returned as the contact id.
    int32_t WriteContact(int32_t id) {
        Dictionary& p = *props_;
        p.Let("FType", int32_t{receivable_ ? 1 : 2});
        p.Let("FBillID", 0);
        p.Let("FRPBillID", id);
        p.Let("FInvoiceID", 0);
        p.Let("FRemainAmount", p.Get("FAmount"));
        p.Let("FRemainAmountFor", p.Get("FAmountFor"));
        // The bill's cash-discount terms are a text; the ledger's column of that name is an amount.
        p.Remove("FCashDiscount");
        // ledger_ is created here and reused by WritePlan, so WritePlan must run after this.
        ledger_ = self_.NewInstance("Quenda.NewBillUpdate");
        host::Args args{host::Arg(args_, 0), Variant(props_)};
        return CLng(ledger_->Call("SaveContact", args));
    }

    void WritePlan(int32_t id, int32_t contactId) {
        const Dictionary& p = *props_;
        // An outside bill with one due date is due on its settlement date, when it gives one.
        if (foreign_ && plan_->Count() == 1 && !IsBlank(p.Get("FSettleDate")))
            plan_->Item(plan_->LowerBound()).As<Dictionary>()->Let("FDate", p.Get("FSettleDate"));
        // Each due row is tied to the bill and side. SaveRPDetail then clears the contact's plan
        // rows on that side and inserts these, with the contact id as FOrgID.
        for (const auto& item : plan_->Items()) {
            auto due = item.As<Dictionary>();
            due->Let("FBillID", id);
            due->Let("FRP", p.Get("FRP"));
        }
        host::Args args{host::Arg(args_, 0), Variant(plan_), Variant(contactId), p.Get("FRP")};
        ledger_->Call("SaveRPDetail", args);
    }

    // A purchase expense settled on issue leaves every other payable bill of that expense fully verified.
    void SettleExpense() {
        const Dictionary& p = *props_;
        const int32_t transType = LongOf(p, "FTransType");
        // Only payable bills (FRp 0) with FSPStyle 251 and transaction type 77 or 78 take part.
        if (LongOf(p, "FRp") != 0 || LongOf(p, "FSPStyle") != 251 || (transType != 77 && transType != 78))
            return;
        const std::string expense = SqlNumber(LongOf(p, "FSourceIDofExpense"));
        // Two UPDATE ... FROM statements joined by line breaks: the first settles the entries, the
        // second the headers. Each nullptr slot takes a WHERE on FSourceIDofExpense, through the
        // joined header b in the first and on header a in the second.
        const char* lines[] = {" UPDATE a",
                               " SET a.FcheckAmount=a.FAmount,a.FCheckAmountFor=a.FAmountFor,",
                               " a.FRemainAmount=0,a.FRemainAmountFor=0,a.FremainQty=0",
                               " FROM t_rp_Arpbillentry a join t_rp_Arpbill b on a.FBillId=b.FBillID ",
                               nullptr,
                               " and  b.FClassTypeID=1000022 ",
                               " Update a",
                               " SET a.FcheckAmount=a.FAmount,a.FCheckAmountFor=a.FAmountFor,",
                               " a.FRemainAmount=0,a.FRemainAmountFor=0,a.FCheckstatus=1",
                               " FROM t_rp_Arpbill a",
                               nullptr,
                               " and  a.FClassTypeID=1000022"};
        std::string batch;
        bool second = false;
        for (const char* line : lines) {
            if (!batch.empty())
                batch += kCrLf;
            if (line == nullptr) {
                // Example with FSourceIDofExpense 12: the first slot becomes " where  b.FSourceID
                // = 12", the second " WHERE a.FSourceID= 12".
                batch += (second ? " WHERE a.FSourceID= " : " where  b.FSourceID = ") + expense;
                second = true;
            } else {
                batch += line;
            }
        }
        connection_->Execute(batch);
    }

    PublicClass& self_;
    host::Args& args_;
    std::string lang_;
    // Overwritten in Run by GetMaxPeriod before any period comparison.
    int32_t n_ = 12;
    db::ConnectionPtr connection_;
    DictionaryPtr props_;
    VectorPtr plan_;
    VectorPtr entries_;
    host::ComponentPtr ledger_; // the second instance that writes the contact and plan rows
    // Set in Run from FRP; it chooses access rights, the class type, the numbering code and the
    // side's messages and period settings.
    bool receivable_ = true;
    bool foreign_ = false;
    int32_t curYear_ = 0;
    int32_t curPeriod_ = 0;
};

// A fresh RPBillSave per call, so no state carries over from one save to the next.
Variant SaveRPBill(PublicClass& self, host::Args& args) {
    return RPBillSave(self, args).Run();
}

const MethodRegistration kSaveRPBill("NewBillUpdate", "SaveRPBill", &SaveRPBill);

} // namespace
} // namespace quenda::bills

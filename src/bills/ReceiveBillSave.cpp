// Receipt and payment bills (with refunds and advances): the save of a bill with its exchange and
// settlement entries, its contact-ledger row and the partner's last receipt. All saves of bills run one
// after another behind the lock table, which is taken before anything stored is read.
#include "bills/BillSaveCommon.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "frame/EnteredValues.h"
#include "frame/Messages.h"
#include "ledger/Globals.h"

#include <map>

namespace quenda::bills {
namespace {

// The caller name handed to AccessCheck with every rights check made by this save.
constexpr const char* kCallerName = "Quenda.NewBillUpdate.SaveReceiveBill";

// FPre: 0 an ordinary bill, 1 an advance, -1 a refund (see the class type ids).
constexpr int32_t kOrdinary = 0;
// A refund is the only negative FPre, so CheckRights can separate it from the other two kinds with
// pre_ >= 0.
constexpr int32_t kRefund = -1;
constexpr int32_t kAdvance = 1;

// Picks the class type from the side and FPre. The default branch serves refunds, because
// CheckArguments has already rejected any FPre other than 0, 1 or -1. For example, the payment
// side with FPre 1 gives kAdvancePaymentBill. Run calls this only when the caller sent no
// FClassTypeID.
int32_t ReceiptClassType(bool receivable, int32_t pre) {
    switch (pre) {
    case kOrdinary:
        return receivable ? classtype::kReceiptBill : classtype::kPaymentBill;
    case kAdvance:
        return receivable ? classtype::kAdvanceReceiptBill : classtype::kAdvancePaymentBill;
    default:
        return receivable ? classtype::kRefundReceiptBill : classtype::kRefundPaymentBill;
    }
}

// The number kind of the suite's coding rules for a new receipt or payment bill.
int32_t NumberKind(bool receivable, int32_t pre) {
    // Example: the payment side with a refund (FPre -1) gives 46. ValidateReceiveData passes the
    // kind to BillNumber, and only for a new bill that came in without FNumber.
    switch (pre) {
    case kOrdinary:
        return receivable ? 24 : 44;
    case kAdvance:
        return receivable ? 25 : 45;
    default:
        return receivable ? 26 : 46;
    }
}

// One save of one receipt or payment bill. Each step of Run fills the fields that later steps
// read: props_, the side, FPre, the connection, the exchange and settlement entries and the
// current year and period. The steps must therefore run in the order Run gives them.
class ReceiptSave {
public:
    // Holds references to the caller's object and argument list, so an instance must not outlive
    // the call. SaveReceiveBillCheck is the caller that passes checkForm true.
    ReceiptSave(PublicClass& self, host::Args& args, bool checkForm)
        : self_(self), args_(args), checkForm_(checkForm), source_(self.SourceOf("SaveReceiveBill")) {}

    // Votes abort first, so any exit before the final VoteCommit leaves the transaction aborted.
    // Arguments and rights are checked before a connection is opened. The lock is taken before
    // anything stored is read. The header is written before the contact, exchange and settlement
    // rows, because each of them needs the id it returns.
    Variant Run() {
        self_.VoteAbort();
        try {
            self_.InitEnv(host::Arg(args_, 0));
            lang_ = self_.Parser().LanguageID();
            CheckArguments();
            CheckRights();
            // The profile's default is "1", so when the profile has no value, bills of closed
            // periods count as protected.
            noNewModity_ = ProfileIsOn(GetSystemProfile(self_.Data(), "FArpNoNewModity", profile::kArp, "1"));

            connection_ = self_.Data().Connection();
            // Every read and write of stored bills from here on runs behind the save lock, one
            // save after another.
            TakeSaveLock(*connection_);
            // A class type that the caller sent is kept as it is; only a missing one is derived.
            if (!props_->Exists("FClassTypeID"))
                props_->Let("FClassTypeID", ReceiptClassType(receivable_, pre_));
            exchange_ = EntriesArg(args_, 2, "Vect", source_);
            CheckEnteredValues();
            // Only an outside-interface bill (FForeign 1) has codes resolved and form defaults
            // filled in. Any other caller must send FBillID, FNumber and the amounts itself, or
            // CheckReceiveBillData rejects the bill.
            if (LongOf(*props_, "FForeign") == 1)
                ValidateReceiveData();
            CheckReceiveBillData();
            // Runs after the header checks. The default entry is built from the header, so it gets
            // the completed rate and the defaulted amounts.
            TakeSettlementEntries();
            CheckSettlementRates();

            // The current year and period are read for the side being saved and later handed to
            // ApplyPeriodRule.
            curYear_ = CLng(Variant(ProfileNumber(GetSystemParameter(self_.Data(), "FARCurYear", receivable_))));
            curPeriod_ = CLng(Variant(ProfileNumber(GetSystemParameter(self_.Data(), "FARCurPeriod", receivable_))));
            const int32_t billId = LongOf(*props_, "FBillID");
            // Refunds skip the guard on bills made from notes and transfers.
            if (billId > 0 && pre_ != kRefund)
                GuardOrigin(billId);
            GuardStatusAndPeriod(billId);

            // RoundBillAmounts returns the scale that RoundReceiveAmounts then rounds the
            // remaining base amounts to.
            RoundReceiveAmounts(RoundBillAmounts(*connection_, *props_));
            // WriteHeader also sets props_ FID, which WriteContact then passes on to SaveContact.
            const int32_t id = WriteHeader(billId);
            WriteContact(id);
            UpdateLastReceipt();
            WriteExchange(id);
            WriteSettlement(id);

            connection_->Close();
            self_.VoteCommit();
            return Variant(id);
        } catch (const ComError& e) {
            Abandon();
            throw ComError(e.Number(), kReceiptSaveSource, e.Description(), e.HelpFile(), e.HelpContext());
        } catch (...) {
            // Any other exception passes through unchanged, after the abort vote and the close.
            Abandon();
            throw;
        }
    }

private:
    // Errors raised before the connection is opened leave connection_ null, so only an opened
    // connection is closed.
    void Abandon() {
        self_.VoteAbort();
        if (connection_)
            connection_->Close();
    }

    // A blank FRP is always an error. FPre is required only for outside-interface bills. An FPre
    // outside 0, 1 and -1 raises kInvalidArgument with an English text that is not translated.
    void CheckArguments() {
        props_ = BagArg(args_, 1);
        if (IsBlank(props_->Get("FRP")))
            RaiseError(err::kMissingArgument, source_, " 缺少参数:FRP ", lang_);
        if (LongOf(*props_, "FForeign") == 1 && !props_->Exists("FPre"))
            RaiseError(err::kMissingArgument, source_, " 缺少参数:FPre ", lang_);
        // Any nonzero FRP counts as the receipt side. For example, -1 is stored back as 1.
        receivable_ = LongOf(*props_, "FRP") != 0;
        // A Boolean True from a client is the receipt side; the bill keeps the side as 1 or 0.
        props_->Let("FRP", int32_t{receivable_ ? 1 : 0});
        pre_ = LongOf(*props_, "FPre");
        if (pre_ != kOrdinary && pre_ != kRefund && pre_ != kAdvance)
            throw ComError(err::kInvalidArgument, source_, " Invalid value: FPre ");
        // Only the bill form can take the cashier path; the check form never does.
        cnSend_ = !checkForm_ && LongOf(*props_, "FCnSend") == 1;
    }

    // The check form always checks rights. The bill form skips the check only when argument 5 is
    // given and false. For example, the bill form with FPre 1 and FBillID 0 checks kAdd on
    // kAdvanceBill. The check form maps both ordinary bills and advances to kReceiptBill.
    void CheckRights() {
        bool check = true;
        if (!checkForm_) {
            const Variant& bCheckAccess = host::Arg(args_, 5);
            check = IsBlank(bCheckAccess) || CBool(bCheckAccess);
        }
        if (!check)
            return;
        int32_t object = objid::kReceiptBill;
        if (checkForm_)
            object = pre_ >= 0 ? objid::kReceiptBill : objid::kRefundBill;
        else if (pre_ == kRefund)
            object = objid::kRefundBill;
        else if (pre_ == kAdvance)
            object = objid::kAdvanceBill;
        AccessCheck(self_.Data(), receivable_ ? objtype::kReceivable : objtype::kPayable, object,
                    LongOf(*props_, "FBillID") > 0 ? right::kModify : right::kAdd, kCallerName);
    }

    // The outside interface gives codes and names; they become ids, and what the bill form would fill in
    // is filled in.
    void ValidateReceiveData() {
        Dictionary& p = *props_;
        // Codes and names from the outside interface become ids before any of them is used below.
        ResolveOutsideKeys(self_, *connection_, p, receivable_, source_, lang_);

        if (!p.Exists("FCurrencyID"))
            throw ComError(err::kMissingArgument, source_, " Missing value: FCurrencyID ");
        // When both an operator and a rate are given, the base amount is converted from FAmountFor
        // with them. Otherwise both come from the currency's row. If no such row exists, FAmount
        // and FExchangeRate stay as sent.
        if (p.Exists("FOperator") && p.Exists("FExchangeRate")) {
            p.Let("FAmount", ConvertToBase(MoneyOf(p, "FAmountFor"), DoubleOf(p, "FExchangeRate"),
                                           TextOf(p, "FOperator"), source_));
        } else {
            auto rs = connection_->Execute("select FOperator,FExchangeRate from t_currency where FCurrencyID=" +
                                           SqlNumber(LongOf(p, "FCurrencyID")));
            if (!rs->IsEOF()) {
                // A blank stored rate becomes 0, which the rate check in CheckReceiveBillData then
                // rejects.
                const double rate = IsBlank(rs->Value("FExchangeRate")) ? 0 : CDbl(rs->Value("FExchangeRate"));
                const std::string op = IsBlank(rs->Value("FOperator")) ? std::string() : CStr(rs->Value("FOperator"));
                p.Let("FAmount", ConvertToBase(MoneyOf(p, "FAmountFor"), rate, op, source_));
                p.Let("FExchangeRate", rate);
            }
        }
        // The remaining amounts are copied only when FRemainAmount is absent. WriteContact resets
        // both of them to the full amounts anyway.
        if (!p.Exists("FRemainAmount")) {
            p.Let("FRemainAmount", p.Get("FAmount"));
            p.Let("FRemainAmountFor", p.Get("FAmountFor"));
        }

        // With FCASE 1 the bill is the one whose FSourceID is FOrgBillID and whose FSource is 9.
        // This overrides any FBillID that was sent. If no such bill exists, a new one is made. A
        // stored bill with status bit 1, 2 or 4 set cannot be changed.
        if (LongOf(p, "FCASE") == 1) {
            auto rs = connection_->Execute(" select FBillID,fstatus from t_rp_NewReceiveBill  where FSourceID=" +
                                           SqlNumber(LongOf(p, "FOrgBillID")) + " and   FSource=9");
            if (rs->IsEOF()) {
                p.Let("FBillID", 0);
            } else {
                const int32_t status = StoredLong(*rs, "fstatus");
                if (status & 1)
                    RaiseError(err::kBusinessRule, source_, "该单据已经审核,不能修改", lang_);
                if (status & 2)
                    RaiseError(err::kBusinessRule, source_, "该单据已经生成凭证,不能修改", lang_);
                if (status & 4)
                    RaiseError(err::kBusinessRule, source_, "该单据已经核销,不能修改", lang_);
                p.Let("FBillID", StoredLong(*rs, "FBillID"));
            }
            p.Let("FSource", 9);
            p.Let("FSourceID", LongOf(p, "FOrgBillID"));
            p.Let("FBillType", receivable_ ? 1000 : 998);
        }
        if (!p.Exists("FBillID"))
            p.Let("FBillID", 0);

        // Numbering and form defaults apply only to new bills. A stored bill keeps the values it
        // already has.
        if (LongOf(p, "FBillID") == 0) {
            if (!p.Exists("FNumber")) {
                host::Args args{host::Arg(args_, 0), Variant(NumberKind(receivable_, pre_))};
                p.Let("FNumber", self_.NewInstance("RecvSetup.SystemProfile")->Call("BillNumber", args));
            }
            // byDefault fills only keys that are absent, so every value the caller sent wins.
            auto byDefault = [&p](const char* key, const Variant& value) {
                if (!p.Exists(key))
                    p.Let(key, value);
            };
            byDefault("freceiveamount", p.Get("FAmount"));
            byDefault("freceiveamountfor", p.Get("FAmountFor"));
            byDefault("FSettleCyID", p.Get("FCurrencyID"));
            // This reads freceiveamount, which the line two above may just have filled, so the
            // order of these defaults matters.
            byDefault("FSettleAmount", p.Get("freceiveamount"));
            byDefault("FSettleAmountFor", p.Get("freceiveamountfor"));
            byDefault("FReceiveCyID", p.Get("FCurrencyID"));
        }

        // A bill with no exchange entries gets one entry, numbered 1, that carries the header's
        // amounts and currency.
        if (exchange_->Count() == 0) {
            auto entry = NewDictionary();
            entry->Let("FEntryID", 1);
            entry->Let("FSettleAmount", p.Get("FAmount"));
            entry->Let("FSettleAmountFor", p.Get("FAmountFor"));
            entry->Let("FSettleCyID", p.Get("FCurrencyID"));
            exchange_->Add(Variant(entry));
        }
    }

    // Before any of them is used: a rate of 1e300 is a number, but no amount multiplied by it is money.
    void CheckEnteredValues() {
        // Runs before ValidateReceiveData converts any amount with the rate. A rate that
        // ValidateReceiveData later takes from the currency table is not checked here.
        CheckMoneyRange(*props_,
                        {"FAmount", "FAmountFor", "FRemainAmount", "FRemainAmountFor", "FReceiveAmount",
                         "FReceiveAmountFor", "FSettleAmount", "FSettleAmountFor", "FSettleDiscount",
                         "FSettleDiscountFor", "FExchangeRate", "FAdjustExchangeRate"},
                        source_);
        // For exchange entries, only the rate is checked.
        for (const Variant& entry : exchange_->Items())
            CheckMoneyRange(*entry.As<Dictionary>(), {"FExchangeRate"}, source_);
    }

    // Runs after TakeSettlementEntries, so the default entry built from the header is checked as
    // well. With no settlement entries there is nothing to check.
    void CheckSettlementRates() {
        if (!settlement_)
            return;
        for (const Variant& entry : settlement_->Items())
            CheckMoneyRange(*entry.As<Dictionary>(), {"FReceiveExchangeRate", "FSettleExchangeRate"}, source_);
    }

    // Header checks and defaults; the English texts are the interface's own and are not translated.
    void CheckReceiveBillData() {
        Dictionary& p = *props_;
        // These errors carry no language, so their texts are never translated.
        auto missing = [this](const char* text) { throw ComError(err::kMissingArgument, source_, text); };
        if (!p.Exists("FBillID"))
            missing(" Missing value: FBillID ");
        if (!p.Exists("FItemClassID"))
            p.Let("FItemClassID", GetItemClassID(connection_, LongOf(p, "FCustomer")));
        if (LongOf(p, "FItemClassID") <= 0)
            missing(" Missing value: FItemClassID ");
        if (!p.Exists("FNumber"))
            missing("Missing parameter FNumber ");
        if (!p.Exists("FDate"))
            missing("Missing parameter FDate ");
        // An amount pair is rejected only when both halves are zero. For example, FAmount 0 with
        // FAmountFor 100 passes.
        if (MoneyOf(p, "FAmount").scaled == 0 && MoneyOf(p, "FAmountFor").scaled == 0)
            missing("Missing parameter FAmountFor ");
        if (MoneyOf(p, "FSettleAmount").scaled == 0 && MoneyOf(p, "FSettleAmountFor").scaled == 0)
            missing("Missing parameter FSettleAmountFor ");
        if (MoneyOf(p, "FReceiveAmount").scaled == 0 && MoneyOf(p, "FReceiveAmountFor").scaled == 0)
            missing("Missing parameter FReceiveAmountFor ");
        if (LongOf(p, "FCurrencyID") <= 0)
            missing("Missing or Invalid parameter: FCurrencyID ");
        if (DoubleOf(p, "FExchangeRate") <= 0)
            missing("Missing or Invalid parameter: FExchangeRate ");
        // A currency, partner or account that does not exist would be stored and break every report on it.
        for (const char* key : {"FCurrencyID", "FSettleCyID", "FReceiveCyID"})
            CheckCurrencyExists(*connection_, p, key, source_);
        CheckItemExists(*connection_, p, "FCustomer", LongOf(p, "FItemClassID"), source_);
        CheckAccountExists(*connection_, p, "FAccountID", source_);

        // The date is cut to a date only, and the financial date defaults to that value.
        p.Let("FDate", FormatDateOnly(DateOf(p, "FDate")));
        if (!p.Exists("FfincDate"))
            p.Let("FfincDate", p.Get("FDate"));
        ClearNegativeDepartmentAndEmployee(p);
        if (!p.Exists("FSettle"))
            p.Let("FSettle", -1);
        CompleteRateAndFinancialDate(p, source_, lang_);
    }

    // The bill form's settlement entries; a bill saved without any settles as one entry made from its
    // header. The check form makes none: its entries always name the contact rows they settle.
    void TakeSettlementEntries() {
        // The check form takes settlement entries only when argument 3 is not blank. Otherwise
        // settlement_ stays null: WriteSettlement then only deletes the old rows, and the contact
        // row gets FCheckType 0.
        if (checkForm_) {
            if (!IsBlank(host::Arg(args_, 3)))
                settlement_ = EntriesArg(args_, 3, "vectArbill", source_);
            return;
        }
        settlement_ = EntriesArg(args_, 3, "vectArbill", source_);
        // Entries the caller sent are used as given; no default entry is added to them.
        if (settlement_->Count() > 0)
            return;
        const Dictionary& p = *props_;
        auto e = NewDictionary();
        e->Let("FReceiveCyID", p.Get("FCurrencyID"));
        e->Let("FReceiveAmount", MoneyOf(p, "FReceiveAmount"));
        e->Let("FReceiveAmountFor", MoneyOf(p, "FReceiveAmountFor"));
        e->Let("FReceiveExchangeRate", p.Get("FExchangeRate"));
        e->Let("FSettleCyID", p.Get("FCurrencyID"));
        e->Let("FSettleAmountFor", MoneyOf(p, "FSettleAmountFor"));
        e->Let("FSettleAmount", MoneyOf(p, "FSettleAmount"));
        e->Let("FSettleExchangeRate", p.Get("FExchangeRate"));
        const Currency discountFor = MoneyOf(p, "FsettleDiscountFor");
        const Currency discount = MoneyOf(p, "FsettleDiscount");
        e->Let("FDiscountFor", discountFor);
        e->Let("FDiscount", discount);
        for (const char* key : {"FClassID_SRC", "FID_SRC", "FEntryID_SRC", "FContractEntryID", "FOrderEntryID"})
            e->Let(key, LongOf(p, key));
        for (const char* key : {"FBillNo_SRC", "FContractNo", "FOrderNo"})
            e->Let(key, TextOf(p, key));
        // An entry's amount is the settled amount plus the discount. For example, a settled amount
        // of 95.00 with a discount of 5.00 gives an entry amount of 100.00, and the same remaining
        // amount.
        const Currency entryFor{MoneyOf(p, "FSettleAmountFor").scaled + discountFor.scaled};
        const Currency entry{MoneyOf(p, "FSettleAmount").scaled + discount.scaled};
        e->Let("FAmountFor_Entry", entryFor);
        e->Let("FRemainAmountFor", entryFor);
        e->Let("FAmount_Entry", entry);
        e->Let("FRemainAmount", entry);
        // The account comes from FContactAccountID first. If that is zero, the bill type's account
        // is used, and if neither gives one, the account is 0.
        int32_t account = LongOf(p, "FContactAccountID");
        if (account == 0 && p.Exists("FClassTypeID")) {
            auto rs = connection_->ExecuteKept("t_rp_billtype", "select FAccountid from t_rp_billtype where Fid=" +
                                                                        SqlNumber(LongOf(p, "FClassTypeID")));
            account = rs->IsEOF() ? 0 : StoredLong(*rs, "FAccountid");
        }
        e->Let("FAccountID", account);
        settlement_->Add(Variant(e));
    }

    // Bills made from notes and transfers keep what their origin fixed.
    void GuardOrigin(int32_t billId) {
        // If no stored bill is found, the guard passes silently. CheckReceiptStatus later fails if
        // the contact row is missing.
        const Dictionary& p = *props_;
        auto rs = connection_->Execute(
                "select FAmountFor,FCurrencyID,FExchangerate,FSource,FCustomer from t_rp_newreceivebill where FBillID=" +
                SqlNumber(billId));
        if (rs->IsEOF())
            return;
        // Foreign amounts are compared after rounding to two places; the rate is compared exactly.
        const bool moneyChanged = RoundTo2(p.Get("FAmountFor")) != RoundTo2(rs->Value("FAmountFor")) ||
                                  LongOf(p, "FCurrencyID") != StoredLong(*rs, "FCurrencyID") ||
                                  DoubleOf(p, "FExchangeRate") !=
                                          (IsBlank(rs->Value("FExchangerate")) ? 0 : CDbl(rs->Value("FExchangerate")));
        // Only stored sources 1, 3 and 8 restrict changes. Source 3 also fixes the partner and a
        // contract number that is already stored, and it rejects a change only when both the given
        // and the stored contract numbers are non-blank.
        switch (StoredLong(*rs, "FSource")) {
        case 1:
            if (moneyChanged)
                RaiseError(err::kBusinessRule, source_, "票据背书生成单据的金额、币别和汇率不能修改!", lang_);
            break;
        case 3: {
            if (moneyChanged)
                RaiseError(err::kBusinessRule, source_, "票据审核生成单据的金额、币别和汇率不能修改!", lang_);
            if (LongOf(p, "FCustomer") != StoredLong(*rs, "FCustomer")) {
                RaiseError(err::kBusinessRule, source_,
                           receivable_ ? "票据审核生成单据的客户不能修改!" : "票据审核生成单据的供应商不能修改!",
                           lang_);
            }
            const std::string given = Trimmed(TextOf(p, "FContractNo"));
            if (!given.empty()) {
                auto note = connection_->Execute("select FContractNo from t_rp_bill where FReceiveBillID=" +
                                                 SqlNumber(billId));
                const std::string stored = note->IsEOF() || IsBlank(note->Value("FContractNo"))
                                                   ? ""
                                                   : Trimmed(CStr(note->Value("FContractNo")));
                if (!stored.empty() && stored != given)
                    RaiseError(err::kBusinessRule, source_, "票据审核生成收付款单据的合同号不允许修改!", lang_);
            }
            break;
        }
        case 8:
            if (moneyChanged)
                RaiseError(err::kBusinessRule, source_, "转销生成单据的金额、币别和汇率不能修改!", lang_);
            break;
        default:
            break;
        }
    }

    // The status check runs only for stored bills that are not on the cashier path. Otherwise
    // stored keeps its default value. The maximum period is fetched only when the no-change rule
    // applies; when it does not, 0 is passed.
    void GuardStatusAndPeriod(int32_t billId) {
        Dictionary& p = *props_;
        StoredPeriod stored;
        if (billId > 0 && !cnSend_)
            stored = CheckReceiptStatus(*connection_, billId, lang_);

        const CDataSource& ds = self_.Data();
        const bool noNewModity = !cnSend_ && noNewModity_;
        ApplyPeriodRule(ds, p, receivable_, billId, stored, curYear_, curPeriod_, noNewModity ? GetMaxPeriod(ds) : 0,
                        noNewModity, checkForm_, source_, lang_);
    }

    // The receipt's other base amounts, to the base currency's decimals.
    void RoundReceiveAmounts(int32_t scale) {
        // Only nonzero amounts are rounded, so a zero or missing amount is left alone.
        auto round = [scale](Dictionary& bag, std::initializer_list<const char*> keys) {
            for (const char* key : keys) {
                if (MoneyOf(bag, key).scaled != 0)
                    bag.Let(key, CCur(Variant(RoundAmount(bag.Get(key), scale))));
            }
        };
        // Rounds the header's base amounts, then those of each exchange entry, then those of each
        // settlement entry.
        round(*props_, {"FAmount", "FReceiveAmount", "FDiscountAmount", "FSettleAmount", "FSettleDiscount"});
        for (const auto& item : exchange_->Items())
            round(*item.As<Dictionary>(), {"FSettleAmount", "FExchangeAmount", "FExchangeExpense"});
        if (settlement_) {
            for (const auto& item : settlement_->Items())
                round(*item.As<Dictionary>(), {"FReceiveAmount", "FSettleAmount", "FDiscount"});
        }
    }

    int32_t WriteHeader(int32_t billId) {
        // WriteBillHeader returns the id the bill is stored under, which the later rows and the
        // return value of Run use.
        const int32_t id =
                WriteBillHeader(self_, connection_, "t_RP_NewReceiveBill", &DescribeReceiveBill, props_, billId);
        // A bill coming back from the cashier has no contact row yet.
        props_->Let("FID", int32_t{billId > 0 && !cnSend_ ? 1 : 0});
        return id;
    }

    // The bill's own properties become the contact row. FType is 5 for receipts and 6 for
    // payments, the types that CheckReceiptStatus reads. The remaining amounts are reset to the
    // full amounts on every save.
    void WriteContact(int32_t id) {
        Dictionary& p = *props_;
        p.Let("FType", int32_t{receivable_ ? 5 : 6});
        // The bill's cash-discount terms are a text; the ledger's column of that name is an amount.
        p.Remove("FCashDiscount");
        p.Let("FBillID", id);
        p.Let("FRemainAmount", p.Get("FAmount"));
        p.Let("FRemainAmountFor", p.Get("FAmountFor"));
        p.Let("FRPDate", FormatDateOnly(Today()));
        // For the check form only an entry at index 1 or above counts. For example, a single entry
        // at index 0 gives FCheckType 0.
        const bool settles = settlement_ && (checkForm_ ? settlement_->UpperBound() > 0 : settlement_->Count() > 0);
        p.Let("FCheckType", int32_t{settles ? 3 : 0});
        host::Args args{host::Arg(args_, 0), Variant(props_)};
        // The contact row is saved through a new instance of this same component, which receives
        // props_ with every change made above.
        self_.NewInstance("Quenda.NewBillUpdate")->Call("SaveContact", args);
    }

    // The partner's last receipt follows the latest saved bill, whatever its date; refunds do not count.
    void UpdateLastReceipt() {
        // Refunds never change the partner's last receipt.
        if (pre_ == kRefund)
            return;
        const Dictionary& p = *props_;
        // The item class defaults to 1. Class 1 updates t_organization and class 8 updates
        // t_supplier; for any other class nothing is updated.
        const int32_t itemClass = LongOf(p, "FItemClassID", 1);
        const char* table = itemClass == 1   ? " update t_organization "
                            : itemClass == 8 ? " update t_supplier "
                                             : nullptr;
        if (table == nullptr)
            return;
        connection_->Execute(std::string(table) + " set FLastReceiveDate='" + FormatDateOnly(DateOf(p, "FDate")) + "'" +
                             ", FLastRPAmount=" + SqlMoney(MoneyOf(p, "FAmount")) +
                             " where FItemID=" + SqlNumber(LongOf(p, "FCustomer")));
    }

    void WriteExchange(int32_t id) {
        // The old exchange rows are deleted and all of them are written again.
        connection_->Execute(" delete from t_rp_exchange where FBillID=" + SqlNumber(id));
        for (int i = exchange_->LowerBound(); i <= exchange_->UpperBound(); ++i) {
            auto entry = exchange_->Item(i).As<Dictionary>();
            // Numbering starts at 1 whatever the array's lower bound is. For example, bounds 0 to
            // 2 give 1, 2 and 3.
            const int32_t position = i - exchange_->LowerBound() + 1;
            entry->Let("FBillID", id);
            entry->Let("FIndex", position);
            entry->Let("FSerial", position);
            InsertRow(self_, connection_, "t_rp_Exchange", &DescribeExchange, entry);
        }
    }

    // Each entry is named by its own currencies; an entry without them takes the header's. (Naming every
    // entry after the header's currencies would misname the entries of a bill settled in several.)
    void NameCurrency(Dictionary& entry, const char* idKey, const char* nameKey) {
        // Both currency ids blank is an error. Each name is looked up once per save and cached. A
        // currency that is not found is cached as empty, so it is not looked up again and its
        // entry gets no name.
        const Variant& own = entry.Get(idKey);
        const Variant& header = props_->Get(idKey);
        if (IsBlank(own) && IsBlank(header))
            throw ComError(err::kMissingArgument, source_, std::string(" Missing value: ") + idKey + " ");
        const int32_t currency = CLng(IsBlank(own) ? header : own);
        auto cached = currencyNames_.find(currency);
        if (cached == currencyNames_.end()) {
            bool found = false;
            std::string name = CurrencyName(*connection_, currency, found);
            cached = currencyNames_.emplace(currency, found ? Variant(name) : Variant()).first;
        }
        if (!cached->second.IsEmpty())
            entry.Let(nameKey, cached->second);
    }

    void WriteSettlement(int32_t id) {
        // The old settlement rows are deleted even when there are no entries to write.
        connection_->Execute(" delete from t_rp_arbillofsh where FBillID=" + SqlNumber(id));
        if (!settlement_)
            return;
        for (int i = settlement_->LowerBound(); i <= settlement_->UpperBound(); ++i) {
            auto entry = settlement_->Item(i).As<Dictionary>();
            entry->Let("FBillID", id);
            // The check form stores the raw array index, as SaveReceiveBillCheckEntry does. The
            // bill form numbers its entries from 1.
            entry->Let("FIndex", checkForm_ ? i : i - settlement_->LowerBound() + 1);
            NameCurrency(*entry, "FReceiveCyID", "FReceiveCyName");
            NameCurrency(*entry, "FSettleCyID", "FSettleCyName");
            if (checkForm_) {
                const char* typeName = nullptr;
                // Types 1 to 4 and 11 to 14 get a translated type name; any other type gets none.
                switch (LongOf(*entry, "FType")) {
                case 1:
                case 11:
                    typeName = "其他应收单";
                    break;
                case 2:
                case 12:
                    typeName = "其他应付单";
                    break;
                case 3:
                case 13:
                    typeName = "销售发票";
                    break;
                case 4:
                case 14:
                    typeName = "采购发票";
                    break;
                default:
                    break;
                }
                if (typeName != nullptr)
                    entry->Let("FTypeName", TranslateMessage(typeName, lang_));
                bool found = false;
                // The entry's FID names the contact row whose number it shows.
                std::string number = ContactNumber(*connection_, LongOf(*entry, "FID"), found);
                if (found)
                    entry->Let("FNumber", number);
            }
            InsertRow(self_, connection_, "t_rp_ARBillOfSH", &DescribeARBillOfSH, entry);
        }
    }

    PublicClass& self_;
    host::Args& args_;
    const bool checkForm_;
    const std::string source_;
    std::string lang_;
    DictionaryPtr props_;
    VectorPtr exchange_;
    VectorPtr settlement_; // none: the check form was given no settlement entries
    db::ConnectionPtr connection_;
    bool receivable_ = true;
    int32_t pre_ = 0;
    bool cnSend_ = false;
    bool noNewModity_ = true;
    int32_t curYear_ = 0;
    int32_t curPeriod_ = 0;
    // Currency names by currency id; an empty value marks a currency that was not found.
    std::map<int32_t, Variant> currencyNames_;
};

Variant SaveReceiveBill(PublicClass& self, host::Args& args) {
    return SaveReceipt(self, args, false);
}

const MethodRegistration kSaveReceiveBill("NewBillUpdate", "SaveReceiveBill", &SaveReceiveBill);

} // namespace

// Shared by both forms: SaveReceiveBillCheck passes true, SaveReceiveBill passes false.
Variant SaveReceipt(PublicClass& self, host::Args& args, bool checkForm) {
    return ReceiptSave(self, args, checkForm).Run();
}

// Reads the bill's contact row of type 5 or 6. A missing row raises the record-deleted error. The
// status bits are tested in the order 1, 2, 4, so a bill with status 3 reports that it is audited.
// Returns the row's year and period.
StoredPeriod CheckReceiptStatus(db::Connection& connection, int32_t billId, const std::string& lang) {
    auto rs = connection.Execute(" select FStatus,FYear,FPeriod from t_rp_contact where FBillID=" + SqlNumber(billId) +
                                 " and FType in(5,6) ");
    if (rs->IsEOF())
        RaiseError(err::kRecordDeleted, kReceiptSaveSource, " 记录可能被删除。 ", lang);
    const int32_t status = StoredLong(*rs, "FStatus");
    if (status & 1)
        RaiseError(err::kAlreadyAudited, kReceiptSaveSource, " 单据已经被审核。 ", lang);
    if (status & 2)
        RaiseError(err::kBillHasVoucher, kReceiptSaveSource, " 单据已经生成凭证。 ", lang);
    if (status & 4)
        RaiseError(err::kAlreadyVerified, kReceiptSaveSource, " 单据已经被核销。", lang);
    return StoredPeriod{StoredLong(*rs, "FYear"), StoredLong(*rs, "FPeriod")};
}

// found reports whether the row exists. An existing row with a blank number returns an empty
// string with found true, so callers then store an empty FNumber.
std::string ContactNumber(db::Connection& connection, int32_t contactId, bool& found) {
    auto rs = connection.Execute(" select FNumber from t_rp_contact where FID=" + SqlNumber(contactId));
    found = !rs->IsEOF();
    return found && !IsBlank(rs->Value("FNumber")) ? CStr(rs->Value("FNumber")) : std::string();
}

} // namespace quenda::bills

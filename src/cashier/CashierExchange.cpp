// CnBillUpdate: the cashier module's receipts and payments enter the receivable/payable ledger here. A sent
// bill is completed into a receipt, payment, advance or refund bill (class, side, period, settlement entries,
// contact row); money paid against a payment application is written back to the order lines and the linked
// source entries. A bill that cannot be completed on its own waits unconfirmed for ConfirmBill; UnConfirmBill
// and UnSendBill take a bill back out again.
#include "cashier/CnBillUpdate.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/DbMetadata.h"
#include "frame/Messages.h"
#include "frame/OperationLog.h"
#include "host/Registry.h"
#include "ledger/Globals.h"
#include "ledger/WriteBack.h"

#include <string>
#include <vector>

namespace quenda {
namespace {

// Used only as the separator between fragments of the order write-back SQL, so it changes the
// layout of the statement text and never its meaning.
constexpr const char* kCrLf = "\r\n";

// Every amount read in this file goes through this one wrapper, so the way a blank or odd field is
// turned into money is decided in one place for all the sums below.
Currency Money(const Variant& v) {
    return MoneyOrZero(v);
}

// Adds the scaled integers directly, so sums over many entries carry no floating-point rounding
// and the difference computed in SettlementEntries is exact.
Currency Plus(Currency a, Currency b) {
    return Currency::FromScaled(a.scaled + b.scaled);
}

// Negates the scaled value; used to flip the gross amounts of negative bills and of refunds with a
// positive foreign amount.
Currency Minus(Currency a) {
    return Currency::FromScaled(-a.scaled);
}

// Only these two classes reverse the sign of the order and link write-backs, and only they have
// their write-backs undone in UnSend.
bool IsAdvanceRefundClass(int32_t cls) {
    return cls == 1000015 || cls == 1000017;
}

// Class, side and advance flag of a completed bill by pay type and the side it is given; pay type 3 (a
// refund) lands on the side opposite to the one given.
struct BillKind {
    int32_t classTypeId;
    int32_t rp;
    int32_t pre;
};

// Worked cases: pay type 1 with frp true gives class 1000005 on side 1 with pre 0; pay type 3 with
// frp true gives 1000017 on side 0 with pre -1. Any pay type other than 1 or 2 takes the default
// branch, so Send lets only 1 to 3 through before calling.
BillKind KindOf(int32_t payType, bool frp) {
    switch (payType) {
    case 1:
        return frp ? BillKind{1000005, 1, 0} : BillKind{1000016, 0, 0};
    case 2:
        return frp ? BillKind{1000014, 1, 1} : BillKind{1000018, 0, 1};
    default:
        return frp ? BillKind{1000017, 0, -1} : BillKind{1000015, 1, -1};
    }
}

// A bill-currency amount in base currency: an empty operator counts as "*" and a rate not above 0 as 1.
Currency ToBaseAmount(const std::string& op, double rate, Currency amount, int32_t scale) {
    // A rate of 0 or below becomes 1, so a "/" currency with no rate returns the amount unchanged
    // instead of dividing by zero.
    if (rate <= 0)
        rate = 1;
    // Example: op "*", rate 6.5 and amount 100 give 650; op "/" with the same rate and 650 give
    // 100. Either result is rounded to the given scale before it becomes Currency.
    const double value = (op.empty() || op == "*") ? amount.ToDouble() * rate : amount.ToDouble() / rate;
    return CCur(Variant(RoundAmount(Variant(value), scale)));
}

// One instance serves one exported call. The constructor takes the environment from argument 0,
// and each public method sets billId_ and cn_ before any private helper runs, because all of the
// helpers read those two fields.
class CashierCall {
public:
    // Argument 0 is the data source name. It goes to InitEnv and is also kept in sDsn_, which is
    // forwarded to every other component this class calls.
    CashierCall(PublicClass& self, host::Args& args) : self_(self), args_(args) {
        self_.InitEnv(host::Arg(args_, 0));
        sDsn_ = host::Arg(args_, 0);
        lang_ = self_.Parser().LanguageID();
    }

    // Argument 1 is the bill id. A value read as 0 raises a missing-argument error that carries
    // the caller's source and message text.
    int32_t BillIdArg(std::string_view source, std::string_view missingText) {
        const int32_t id = LongOrZero(host::Arg(args_, 1));
        if (id == 0)
            RaiseError(err::kMissingArgument, std::string(source), missingText, lang_);
        return id;
    }

    // Checks the sent bill, then completes it in one of three ways chosen by FCnSource and the
    // FRP/FRP_cn sides. Settlement accounts are set afterwards on every completing path.
    void Send(int32_t billId) {
        cn_ = self_.Data().Connection();
        billId_ = billId;
        // The left joins keep the bill row even when no pay application is linked. Only the first
        // row returned is read.
        auto rs = cn_->Execute(
                std::string("select r.FCnSource,p.FPayType,r.FSubSystemID,r.FRP_cn,r.FRP,"
                            "r.FTransDate_CN,r.FAmount_CN") +
                " from t_Rp_newreceivebill r left join  t_rp_cash_relation b on r.FBillID=b.FPayBillID " +
                " left join t_rp_PayApplyBill p on b.FApplyBillID = p.FBillID WHERE r.FBillID=" + SqlNumber(billId));
        if (rs->IsEOF())
            RaiseError(err::kRecordDeleted, "", "记录不存在", lang_);
        const int32_t cnSource = LongOrZero(rs->Value("FCnSource"));
        const int32_t payType = LongOrZero(rs->Value("FPayType"));
        const Variant rpCn = rs->Value("FRP_cn");
        const int32_t rp = LongOrZero(rs->Value("FRP"));
        const Variant transDate = rs->Value("FTransDate_CN");
        const Variant amountCn = rs->Value("FAmount_CN");
        // The settlement date may not fall before the first day of the current period. Both sides
        // are formatted as dates, so any time of day is ignored.
        if (!IsBlank(transDate)) {
            const DateValue start = GetPeriodStartDate(self_.Data(), rp != 0, 0, 0);
            if (FormatDateOnly(CDate(transDate)) < FormatDateOnly(start))
                RaiseError(err::kBusinessRule, "", "结算日期小于应收应付系统当前期间第一天", lang_);
        }
        // A negative cash amount is refused before anything is written.
        if (!IsBlank(amountCn) && Money(amountCn).scaled < 0)
            RaiseError(err::kBusinessRule, "", "不能发送金额小于0的单据到应收应付系统", lang_);
        // A blank FRP_cn, or any side other than 0 or 1, ends the call without writing anything,
        // so the bill stays as it was sent.
        if (IsBlank(rpCn))
            return;
        const int32_t side = CLng(rpCn);
        if (side != 0 && side != 1)
            return;

        // Bills from source 1 are completed from their pay application, with settlement entries.
        // Pay types outside 1 to 3 return without completing the bill.
        if (cnSource == 1) {
            if (payType < 1 || payType > 3)
                return;
            const BillKind kind = CreateReceiveBill(payType, false, true);
            // The confirm flag is written only after SaveReceiveBill succeeds, so a failed save
            // leaves the bill unconfirmed when the transaction aborts.
            SetConfirm(1);
            // Only pay type 1 adds plan receive amounts; UnConfirm removes them again through
            // DeletePlanAmounts.
            if (payType == 1)
                WritePlanAmounts();
            // The write-back goes under the class the bill was completed as, so that taking the bill back
            // under that same class undoes it on the same order lines.
            WriteOrders(kind.classTypeId, "+");
            WriteLinkCommit(kind.classTypeId, "+");
        } else if (rp == side) {
            CreateReceiveBill(3, rp != 0, false);
            SetConfirm(1);
        } else {
            // Otherwise the bill is only marked unconfirmed and waits for ConfirmBill to choose
            // its pay type and side.
            SetConfirm(0);
        }
        // Runs on all three branches. Its SQL only touches this bill when the bill has FRP 0 and
        // FConfirm 1, so an unconfirmed bill is left unchanged.
        SettlementAccounts();
        // The credit service is called only for source 3 bills on cashier side 0.
        if (cnSource == 3 && side == 0)
            UpdateCredit(1);
    }

    // Argument 2 must be a dictionary holding FPayType (1 or 2) and ARP. A null ARP counts as
    // false and picks the side through KindOf. No settlement lines and no order write-back are
    // made here.
    void Confirm(int32_t billId) {
        billId_ = billId;
        auto dict = host::Arg(args_, 2).As<Dictionary>();
        if (!dict)
            RaiseError(err::kMissingArgument, "", " 缺少参数:dict ", lang_);
        if (!dict->Exists("FPayType"))
            RaiseError(err::kMissingArgument, "", " 缺少参数:FPayType(确认单据类型) ", lang_);
        if (!dict->Exists("ARP"))
            RaiseError(err::kMissingArgument, "", " 缺少参数:ARP(系统标志)", lang_);
        const int32_t payType = LongOrZero(dict->Get("FPayType"));
        if (payType != 1 && payType != 2)
            RaiseError(err::kMissingArgument, "", " 参数错误:FPayType(应该为1或2)", lang_);
        cn_ = self_.Data().Connection();
        CreateReceiveBill(payType, CBool(NullToDefault(dict->Get("ARP"), false)), false);
        SetConfirm(1);
        UpdateCredit(1);
    }

    // Undoes a confirmation in a fixed order: checks, credit, order and link write-backs under the
    // stored class, flags, plan amounts, and finally the rows and the confirm flag.
    void UnConfirm(int32_t billId) {
        billId_ = billId;
        cn_ = self_.Data().Connection();
        auto rs = cn_->Execute("select FStatus,FConfirm,FClassTypeID from t_rp_newReceiveBill where FBillID=" +
                               SqlNumber(billId));
        if (rs->IsEOF())
            RaiseError(err::kRecordDeleted, "", "记录不存在", lang_);
        const int32_t status = LongOrZero(rs->Value("FStatus"));
        const int32_t cls = LongOrZero(rs->Value("FClassTypeID"));
        // Status bits 1, 2 and 4 each refuse with their own message, checked in that order, so an
        // audited bill reports the audit even if it also has a voucher.
        if (LongOrZero(rs->Value("FConfirm")) != 1)
            RaiseError(err::kBusinessRule, "", "单据还未处于确认状态,不能反确认!", lang_);
        if (status & 1)
            RaiseError(err::kBusinessRule, "", " 单据已经被审核。 ", lang_);
        if (status & 2)
            RaiseError(err::kBusinessRule, "", "单据已经生成凭证。 ", lang_);
        if (status & 4)
            RaiseError(err::kBusinessRule, "", "单据已经被核销。", lang_);
        // The credit is reversed first; if the service refuses, this raises before any ledger row
        // changes, and Run votes abort.
        UpdateCredit(0);
        WriteOrders(cls, "-");
        WriteLinkCommit(cls, "-");
        UpdateFlag(cn_, billId, cls, "-");
        // Plan amounts are deleted only when at least one settlement entry carries a contract
        // entry id.
        auto lines = cn_->Execute("select FContractEntryID from t_rp_arbillofsh where FBillID=" + SqlNumber(billId) +
                                  " and FContractEntryID>0");
        if (!lines->IsEOF())
            DeletePlanAmounts();
        // The deletions and the confirm reset go in one batch, after which the connection's error
        // state is checked.
        cn_->Execute(JoinStatements(
                {DeleteRows(), " update t_Rp_newreceivebill set Fconfirm=0 where FBillID= " + SqlNumber(billId)}));
        HasADOError(*cn_, true);
    }

    // Takes back a bill that is sent but not confirmed. It refuses a confirmed bill and raises
    // distinct error numbers for the audited, voucher and verified status bits.
    void UnSend(int32_t billId) {
        billId_ = billId;
        cn_ = self_.Data().Connection();
        auto rs = cn_->Execute("select FStatus,FConfirm,FRP,FPre,FClassTypeID from t_rp_newReceiveBill where FBillID=" +
                               SqlNumber(billId));
        if (rs->IsEOF())
            RaiseError(err::kRecordDeleted, "", "记录不存在", lang_);
        const int32_t status = LongOrZero(rs->Value("FStatus"));
        const int32_t cls = LongOrZero(rs->Value("FClassTypeID"));
        if (LongOrZero(rs->Value("FConfirm")) == 1)
            RaiseError(err::kBusinessRule, "", "单据已经处于确认状态,不能反发送!", lang_);
        if (status & 1)
            RaiseError(err::kAlreadyAudited, "", " 单据已经被审核。 ", lang_);
        if (status & 2)
            RaiseError(err::kBillHasVoucher, "", "单据已经生成凭证。 ", lang_);
        if (status & 4)
            RaiseError(err::kAlreadyVerified, "", "单据已经被核销。", lang_);
        // Write-backs are undone here only for the two classes IsAdvanceRefundClass accepts, each
        // under the stored class, so the reversed sign matches what Send wrote.
        if (IsAdvanceRefundClass(cls)) {
            WriteOrders(cls, "-");
            WriteLinkCommit(cls, "-");
            UpdateFlag(cn_, billId, cls, "-");
        }
        // A pre of -1 marks a bill completed as pay type 3, which KindOf put on the opposite side.
        // FRP is flipped back (1 becomes 0, anything else becomes 1) and the ledger rows are
        // deleted. Bills with any other pre keep their rows.
        if (LongOrZero(rs->Value("FPre")) == -1) {
            UpdateCredit(0);
            cn_->Execute(JoinStatements(
                    {" update t_rp_newReceiveBill set FRP=" + SqlNumber(LongOrZero(rs->Value("FRP")) == 1 ? 0 : 1) +
                             " where FBillID=" + SqlNumber(billId),
                     DeleteRows()}));
            HasADOError(*cn_, true);
        }
    }

private:
    // Only builds the statement text; UnConfirm and UnSend join it into their own batches. Only
    // contact rows of types 5 and 6 are removed.
    std::string DeleteRows() const {
        const std::string id = SqlNumber(billId_);
        return JoinStatements({" delete from t_rp_contact where FType in(5,6) and FBillID=" + id,
                               " delete from t_rp_arbillofsh where  FBillID=" + id,
                               " delete from t_rp_exchange where  FBillID=" + id});
    }

    // Runs at once against billId_, outside any batch, so the flag follows whatever the earlier
    // steps of the same transaction wrote.
    void SetConfirm(int32_t value) {
        cn_->Execute(" update t_Rp_newreceivebill set Fconfirm=" + SqlNumber(value) +
                     " where FBillID= " + SqlNumber(billId_));
    }

    // The application-line order write-back runs first, then the shared WriteOrderCommit for the
    // same bill. Both get the same class and sign, with checking on.
    void WriteOrders(int32_t cls, const char* op) {
        WriteOrderCommitByBillID(cls, op, true);
        WriteOrderCommit(self_.Data(), cls, billId_, op, true);
    }

    // The bag is the argument set WritePlanReceiveAmt reads. FType 6 and the bill id here must
    // match what DeletePlanAmounts passes, so the delete finds the same plan rows.
    void WritePlanAmounts() {
        auto bag = NewDictionary();
        bag->Let("FLanguageID", lang_);
        bag->Let("FDestclassTypeid", 1000016);
        bag->Let("FType", 6);
        bag->Let("FInterID", billId_);
        bag->Let("FSQLWhere", "");
        bag->Let("FOperate", "+");
        host::Args call{sDsn_, Variant(bag)};
        self_.NewInstance("Quenda.NewBillUpdate")->Call("WritePlanReceiveAmt", call);
    }

    void DeletePlanAmounts() {
        auto bag = NewDictionary();
        bag->Let("FInterID", billId_);
        bag->Let("FType", 6);
        host::Args call{sDsn_, Variant(bag)};
        self_.NewInstance("Quenda.NewBillUpdate")->Call("DelPlanReceiveAmt", call);
    }

    // The sales credit service follows the bill. A refusal or failure of the service raises, so that the
    // bill does not change while the partner's credit data stay as they were.
    void UpdateCredit(int32_t doSwitch) {
        // BillSource, ActType and DoSwitch select the credit adjustment. DoSwitch is 1 on send or
        // confirm and 0 when a bill is taken back.
        auto request = NewDictionary();
        request->Let("sDsn", sDsn_);
        request->Let("BillSource", 1);
        request->Let("ActType", 12);
        request->Let("DoSwitch", doSwitch);
        request->Let("FInterID", billId_);
        host::Args args{Variant(request)};
        constexpr const char* kCreditSource = "Quenda.CnBillUpdate:UpdateCredit";
        bool answer = false;
        try {
            // Clearing first makes sure the pending error read after a false answer belongs to
            // this call and not to an earlier one.
            ClearPendingError();
            answer = CBool(self_.NewInstance(self_.Parser().GetQvObjectName("SalesCredit.SetData"))
                                   ->Call("AdjustCredit", args));
        } catch (const ComError& e) {
            // A service error is raised again with this class as its source and a translated
            // prefix, keeping its number so callers can still tell errors apart.
            throw ComError(e.Number(), kCreditSource,
                           TranslateMessage("信用数据更新失败,错误原因:", lang_) + e.Description());
        }
        // A false answer without an exception raises the credit-update error, carrying the pending
        // error's description.
        if (!answer)
            throw ComError(err::kCreditUpdateFailed, kCreditSource,
                           TranslateMessage("信用数据更新失败,错误原因:", lang_) + PendingError().description);
    }

    // Settlement entries of a confirmed payment take the account of the document they settle.
    void SettlementAccounts() {
        // Three updates, one per source table: purchase invoices matched by bill number, ledger
        // bills matched by FNumber, and opening data. Each one touches only rows whose source
        // exists in its table, so an unmatched row keeps its account. If a source matched in more
        // than one table, the later update would win.
        const std::string id = SqlNumber(billId_);
        const std::string mine = " and t1.FBillID in (select FBillID from t_rp_newreceivebill where FRP=0 and "
                                 "FConfirm=1 and FBillID=" +
                                 id + ")";
        cn_->Execute(JoinStatements(
                {"update t_rp_arbillofsh set FAccountID=(select t2.FCussentAcctID from icpurchase t2 where "
                 "t2.FClassTypeID=t_rp_arbillofsh.FClassid_SRC and t2.FBillNo=t_rp_arbillofsh.FBillNo_SRC) "
                 "where FBillID=" +
                         id +
                         " and exists(select 1 from icpurchase t2 where "
                         "t2.FClassTypeID=t_rp_arbillofsh.FClassid_SRC and t2.FBillNo=t_rp_arbillofsh.FBillNo_SRC) "
                         "and exists(select 1 from t_rp_newreceivebill t1 where t1.FBillID=t_rp_arbillofsh.FBillID" +
                         mine + ")",
                 "update t_rp_arbillofsh set FAccountID=(select t2.FAccountID from t_rp_ARPBill t2 where "
                 "t2.FClassTypeID=t_rp_arbillofsh.FClassid_SRC and t2.FNumber=t_rp_arbillofsh.FBillNo_SRC) "
                 "where FBillID=" +
                         id +
                         " and exists(select 1 from t_rp_ARPBill t2 where "
                         "t2.FClassTypeID=t_rp_arbillofsh.FClassid_SRC and t2.FNumber=t_rp_arbillofsh.FBillNo_SRC) "
                         "and exists(select 1 from t_rp_newreceivebill t1 where t1.FBillID=t_rp_arbillofsh.FBillID" +
                         mine + ")",
                 "update t_rp_arbillofsh set FAccountID=(select t2.FAccountID from t_rp_BegData t2 where "
                 "t2.FClassTypeID=t_rp_arbillofsh.FClassid_SRC and t2.FBillNo=t_rp_arbillofsh.FBillNo_SRC) "
                 "where FBillID=" +
                         id +
                         " and exists(select 1 from t_rp_BegData t2 where "
                         "t2.FClassTypeID=t_rp_arbillofsh.FClassid_SRC and t2.FBillNo=t_rp_arbillofsh.FBillNo_SRC) "
                         "and exists(select 1 from t_rp_newreceivebill t1 where t1.FBillID=t_rp_arbillofsh.FBillID" +
                         mine + ")"}));
    }

    // Completes the bill in place: it refuses while the side's ledger is still initialising,
    // builds the head from the stored row, one exchange row and optional settlement entries, saves
    // through SaveReceiveBill, and returns the kind so Send can write back under the same class.
    BillKind CreateReceiveBill(int32_t payType, bool frp, bool withLines) {
        const BillKind kind = KindOf(payType, frp);
        const bool receivable = kind.rp == 1;
        const CDataSource& ds = self_.Data();
        // Only the profile text "0" refuses; any other value lets the bill through.
        if (TextOrEmpty(GetSystemProfile(ds, receivable ? "FFinishInitAR" : "FFinishInitAP", "ARP")) == "0")
            RaiseError(err::kBusinessRule, "", receivable ? "应收系统还未结束初始化!" : "应付系统还未结束初始化!",
                       lang_);
        auto rs = cn_->Execute("select * from t_rp_NewReceiveBill where FBillID=" + SqlNumber(billId_));
        if (rs->IsEOF())
            throw ComError(err::kRecordDeleted, "", "Record missing");
        auto row = RecordToDictionary(*rs);
        const Dictionary& r = *row;

        auto head = NewDictionary();
        Dictionary& h = *head;
        h.Let("FNumber", r.Get("FNumber"));
        h.Let("FClassTypeID", kind.classTypeId);
        h.Let("FRP", kind.rp);
        h.Let("FPre", kind.pre);
        h.Let("FBillID", billId_);
        h.Let("FCnSend", 1);
        // Year and period come from the ledger profile of the side KindOf chose, and are used both
        // on the head and in the date check below.
        const int32_t year = LongOrZero(GetSystemProfile(ds, receivable ? "FARCurYear" : "FAPCurYear", "ARP"));
        const int32_t period = LongOrZero(GetSystemProfile(ds, receivable ? "FARCurPeriod" : "FAPCurPeriod", "ARP"));
        h.Let("FYear", year);
        h.Let("FPeriod", period);
        h.Let("FDate", r.Get("FDate"));
        const Variant transDate = r.Get("FTransDate_CN");
        // The date check is repeated here against the chosen period, so bills completed through
        // ConfirmBill, which skips Send's check, are checked too.
        if (!IsBlank(transDate) &&
            FormatDateOnly(CDate(transDate)) < FormatDateOnly(GetPeriodStartDate(ds, receivable, year, period)))
            RaiseError(err::kBusinessRule, "", "结算日期小于应收应付系统当前期间第一天", lang_);
        h.Let("FFincDate", transDate);
        h.Let("FItemClassID", r.Get("FItemClassID"));
        h.Let("FCustomer", r.Get("FCustomer"));
        h.Let("FCurrencyID", r.Get("FCurrencyID"));
        h.Let("FExchangeRate", r.Get("FExchangerate"));
        h.Let("FPreparer", self_.Parser().UserID());
        h.Let("FSource", 12);
        h.Let("FSourceID", 0);
        // Only pay type 1 gets a bill type: 1000 on the receivable side and 998 on the payable
        // side. The other pay types get 0.
        h.Let("FBillType", payType == 1 ? (receivable ? 1000 : 998) : 0);

        const Currency cash = Money(r.Get("FAmount_CN"));
        const Currency cashFor = Money(r.Get("FAmountFor_CN"));
        const Currency discount = Money(r.Get("FSettleDiscount"));
        const Currency discountFor = Money(r.Get("FSettleDiscountFor"));
        // The sign is taken from the base cash amount alone and applied to the foreign gross as
        // well. Example: cash -100 with discount 5 gives -(-95) = 95; cash 100 with discount 5
        // gives 105.
        const bool negative = cash.scaled < 0;
        const Currency grossFor = negative ? Minus(Plus(cashFor, discountFor)) : Plus(cashFor, discountFor);
        const Currency gross = negative ? Minus(Plus(cash, discount)) : Plus(cash, discount);
        h.Let("FAmountFor", grossFor);
        h.Let("FAmount", gross);
        h.Let("FsettleDiscountFor", discountFor);
        h.Let("FDiscountAmountFor", discountFor);
        h.Let("FsettleDiscount", discount);
        h.Let("FDiscountAmount", discount);

        const int32_t customer = LongOrZero(r.Get("FCustomer"));
        const int32_t itemClass = LongOrZero(r.Get("FItemClassID"));
        int32_t department = 0, employee = 0;
        // Department and employee are looked up only for item classes 1 and 8, in t_organization
        // or t_supplier. Any other class, or a missing partner, leaves both at 0.
        if (itemClass == 1 || itemClass == 8) {
            auto p = cn_->Execute(std::string("select FDepartment,FEmployee from ") +
                                  (itemClass == 1 ? "t_organization" : "t_supplier") +
                                  " where FItemID=" + SqlNumber(customer));
            if (!p->IsEOF()) {
                department = LongOrZero(p->Value("FDepartment"));
                employee = LongOrZero(p->Value("FEmployee"));
            }
        }
        h.Let("FDepartment", department);
        h.Let("FEmployee", employee);
        h.Let("FSettle", r.Get("fsettle"));
        // The translated prefix always stands first; a non-empty cashier purpose follows it after
        // a comma.
        std::string explanation = TranslateMessage("现金系统传递", lang_);
        const std::string purpose = TextOrEmpty(r.Get("FPurpose_CN"));
        if (!purpose.empty())
            explanation += "," + purpose;
        h.Let("FExplanation", explanation);

        // The received amounts follow the sign of the foreign cash. Example: cashFor -50 and cash
        // -325 give 50 and 325. Settle amounts then copy them.
        const bool negativeFor = cashFor.scaled < 0;
        h.Let("freceiveamount", negativeFor ? Minus(cash) : cash);
        h.Let("freceiveamountfor", negativeFor ? Minus(cashFor) : cashFor);
        h.Let("FSettleCyID", r.Get("FCurrencyID"));
        h.Let("FReceiveCyID", r.Get("FCurrencyID"));
        h.Let("FSettleAmount", h.Get("freceiveamount"));
        h.Let("FSettleAmountFor", h.Get("freceiveamountfor"));

        // An account of 0 skips the deleted-account check. An account that the item-info component
        // reports as deleted is stored as 0.
        int32_t account = GetContactAccountID(ds, kind.classTypeId, itemClass, customer);
        if (account != 0) {
            host::Args args{sDsn_, Variant(account)};
            if (CBool(self_.NewInstance("RecvSetup.ItemInfo")->Call("IsAcctDeleted", args)))
                account = 0;
        }
        h.Let("FContactAccountID", account);

        // The single exchange row copies FAmount and FAmountFor before the refund override below,
        // so for a refund it keeps the earlier sign.
        auto exchange = NewDictionary();
        exchange->Let("FSettleAmount", h.Get("FSettleAmount"));
        exchange->Let("FSettleAmountFor", h.Get("FSettleAmountFor"));
        exchange->Let("FSettleCyID", h.Get("FSettleCyID"));
        exchange->Let("FExchangeAmount", h.Get("FAmount"));
        exchange->Let("FExchangeAmountFor", h.Get("FAmountFor"));
        exchange->Let("FExchangeCyID", h.Get("FCurrencyID"));
        auto exchanges = NewVector();
        exchanges->Add(Variant(exchange));

        // A refund with positive foreign cash carries negative gross amounts. Example: cashFor 100
        // and discountFor 0 give FAmountFor -100.
        if (cashFor.scaled > 0 && kind.pre == -1) {
            h.Let("FAmountFor", Minus(Plus(cashFor, discountFor)));
            h.Let("FAmount", Minus(Plus(cash, discount)));
        }
        // At creation the whole amount is still open, so the remaining amounts equal the gross.
        h.Let("FRemainAmountFor", h.Get("FAmountFor"));
        h.Let("FRemainAmount", h.Get("FAmount"));

        Variant settlement;
        // Without lines an empty Variant is passed as the settlement argument. With lines the
        // entries may rewrite the head's amounts, so they are built before the save.
        if (withLines)
            settlement = Variant(SettlementEntries(h, r));

        host::Args call{sDsn_, Variant(head), Variant(exchanges), settlement};
        self_.NewInstance("Quenda.NewBillUpdate")->Call("SaveReceiveBill", call);
        // The bill save keeps its own column list, which does not carry the cashier's sent mark.
        cn_->Execute("update t_rp_NewReceiveBill set FCnSend=1 where FBillID=" + SqlNumber(billId_));
        return kind;
    }

    // One settlement entry per application line, in base currency at the bill's rate. The last entry takes
    // the rounding difference to the bill's base amount, and the head then carries the sums of the entries
    // as corrected, so that head and entries agree.
    VectorPtr SettlementEntries(Dictionary& h, const Dictionary& r) {
        // The entry account comes from the bill type of the completed class, or 0 when the class
        // has no bill-type row.
        const CDataSource& ds = self_.Data();
        const int32_t cls = LongOrZero(h.Get("FClassTypeID"));
        auto acct = cn_->Execute("select FAccountid from t_rp_billtype where Fid=" + SqlNumber(cls));
        const int32_t account = acct->IsEOF() ? 0 : LongOrZero(acct->Value("FAccountid"));
        auto cur = cn_->Execute("select FOperator from t_currency where FCurrencyID=" +
                                SqlNumber(LongOrZero(r.Get("FCurrencyID"))));
        // A missing or blank currency operator falls back to "*", which matches the default in
        // ToBaseAmount.
        std::string op = cur->IsEOF() ? std::string() : std::string(TrimText(TextOrEmpty(cur->Value("FOperator"))));
        if (op.empty())
            op = "*";
        const int32_t scale = GetCurrencyScale(ds, 1);
        const double rate = DoubleOrZero(h.Get("FExchangeRate"));

        // Only bills from source classes 1006001 or 1000040 produce lines. Ordering by entry id
        // fixes which entry is first, for the discount, and which is last, for the rounding.
        auto lines = cn_->Execute(std::string("select t1.FSettleDiscountFor,t1.FSettleDiscount,t1.FAmount_CN,t3.* from "
                                              "t_rp_newreceivebill t1 ") +
                                  " inner join t_rp_cash_relation t9 on t1.FBillID=t9.FPayBillID " +
                                  " inner join t_rp_PayApplyBill t2 on t9.FApplyBillID=t2.FBillID" +
                                  " inner join t_rp_PayApplyBillEntry t3 on  t2.FBillID=t3.FBillID" +
                                  " where t1.FClassID_SRC in (1006001,1000040) and t1.FBillID=" + SqlNumber(billId_) +
                                  " order by t3.FEntryID");
        auto entries = NewVector();
        std::vector<DictionaryPtr> made;
        Currency target{};
        for (bool first = true; !lines->IsEOF(); lines->MoveNext(), first = false) {
            auto line = RecordToDictionary(*lines);
            const Dictionary& l = *line;
            // The discount and cash come from the bill row repeated on every joined line, so
            // overwriting target on each line leaves it at the bill's base gross.
            target = Plus(Money(l.Get("FSettleDiscount")), Money(l.Get("FAmount_CN")));
            auto e = NewDictionary();
            const Currency settleFor = Money(l.Get("FApplyAmountFor"));
            const Currency settle = ToBaseAmount(op, rate, settleFor, scale);
            // The bill's discount is repeated on every line but is given only to the first entry,
            // so it is counted once in the sums.
            const Currency discFor = first ? Money(l.Get("FSettleDiscountFor")) : Currency{};
            const Currency disc = first ? ToBaseAmount(op, rate, discFor, scale) : Currency{};
            e->Let("FReceiveCyID", h.Get("FCurrencyID"));
            e->Let("FSettleCyID", h.Get("FCurrencyID"));
            e->Let("FReceiveAmountFor", settleFor);
            e->Let("FSettleAmountFor", settleFor);
            e->Let("FReceiveAmount", settle);
            e->Let("FSettleAmount", settle);
            e->Let("FReceiveExchangeRate", h.Get("FExchangeRate"));
            e->Let("FSettleExchangeRate", h.Get("FExchangeRate"));
            e->Let("FSettleQuantity", l.Get("FApplyQuantity"));
            e->Let("FRemainQty", l.Get("FApplyQuantity"));
            e->Let("FDiscountFor", discFor);
            e->Let("FDiscount", disc);
            e->Let("FAmountFor_Entry", Plus(discFor, settleFor));
            e->Let("fremainamountfor", Plus(discFor, settleFor));
            e->Let("FAmount_Entry", Plus(disc, settle));
            e->Let("fremainamount", Plus(disc, settle));
            e->Let("FAccountID", account);
            e->Let("fcontractno", TextOrEmpty(l.Get("FContractNo")));
            e->Let("FOrderNo", TextOrEmpty(l.Get("FOrderNo")));
            for (const char* key : {"FID_SRC", "FBillNo_SRC", "FEntryID_SRC", "FClassID_SRC", "FContractEntryID",
                                    "FOrderEntryID", "FOrderInterID", "FOrderType", "FItemID", "FUnitID", "FQuantity"})
                e->Let(key, l.Get(key));
            e->Let("FTaxPrice", l.Get("FTaxPriceFor"));
            e->Let("FAmountFor_SRC", l.Get("FAmountFor"));
            const double src = DoubleOrZero(l.Get("FAmountFor"));
            // The source amount in base currency stays an unrounded double. With "/" and a rate of
            // 0 it becomes 0.
            e->Let("FAmount_SRC", op == "*" ? src * rate : (rate != 0 ? src / rate : 0.0));
            made.push_back(e);
        }
        // With no application lines an empty vector comes back and the head keeps the amounts
        // CreateReceiveBill set.
        if (made.empty())
            return entries;

        Currency sumEntry{};
        for (const auto& e : made)
            sumEntry = Plus(sumEntry, Money(e->Get("FAmount_Entry")));
        // Example: a target of 100.00 against three entries of 33.33 gives a diff of 0.01, which
        // is added to the last entry's four base-currency columns, making it 33.34. Foreign
        // amounts are not touched.
        const int64_t diff = target.scaled - sumEntry.scaled;
        if (diff != 0) {
            Dictionary& last = *made.back();
            for (const char* key : {"FReceiveAmount", "FSettleAmount", "FAmount_Entry", "fremainamount"})
                last.Let(key, Currency::FromScaled(Money(last.Get(key)).scaled + diff));
        }

        Currency amountFor{}, receive{}, receiveFor{}, settleFor{}, settle{};
        for (const auto& e : made) {
            amountFor = Plus(amountFor, Money(e->Get("FAmountFor_Entry")));
            receive = Plus(receive, Money(e->Get("FReceiveAmount")));
            receiveFor = Plus(receiveFor, Money(e->Get("FReceiveAmountFor")));
            settleFor = Plus(settleFor, Money(e->Get("FSettleAmountFor")));
            settle = Plus(settle, Money(e->Get("FSettleAmount")));
            entries->Add(Variant(e));
        }
        // After the correction the entries' FAmount_Entry add up to target, so the head's FAmount
        // equals their sum.
        h.Let("FAmountFor", amountFor);
        h.Let("FAmount", target);
        h.Let("freceiveamount", receive);
        h.Let("freceiveamountFor", receiveFor);
        h.Let("FSettleAmountFor", settleFor);
        h.Let("FSettleAmount", settle);
        return entries;
    }

    // The settled amounts of the application lines on the order lines they pay (purchase or sales orders
    // named by -71/-81 lines of a cashier bill).
    void WriteOrderCommitByBillID(int32_t cls, std::string op, bool check) {
        // Every exit is logged: 0 on the early returns and on success, 1 when an error is raised
        // again.
        const int32_t log = LogStart("Quenda.CnBillUpdate.WriteOrderCommitByBillID");
        try {
            // A bill id of 0 or any class outside this list returns without touching order lines.
            const bool settling =
                    cls == 1000005 || cls == 1000016 || cls == 1000014 || cls == 1000018 || IsAdvanceRefundClass(cls);
            if (billId_ == 0 || !settling) {
                LogEnd(log, 0);
                return;
            }
            const std::string id = SqlNumber(billId_);
            // It goes on only if the bill has lines from sources -71 or -81 with order ids set and
            // the bill's subsystem is 1.
            auto any = cn_->Execute(
                    std::string("select 1 from t_rp_arbillofsh t1 inner join t_rp_newreceivebill t2 on "
                                "t1.FBillID=t2.FBillid ") +
                    " where t1.FOrderInterID >0 and t1.FOrderEntryID>0 and t2.FSubSystemID=1 and t1.fClassID_Src in "
                    "(-71,-81) " +
                    " and t1.fbillid=" + id);
            if (any->IsEOF()) {
                LogEnd(log, 0);
                return;
            }
            bool refuseExcess = false;
            if (check) {
                auto p = cn_->Execute(
                        "select fvalue from t_systemprofile Where FCategory='IC' and FKey='POPaymentExcessAmt'");
                // The excess check is on when the IC profile is missing or is not switched on;
                // when the profile is on, excess payment is allowed.
                refuseExcess = p->IsEOF() || !ProfileIsOn(p->Value(0));
            }
            // The two advance and refund classes reverse the sign. Example: UnSend of class
            // 1000015 passes "-", and the order lines receive "+".
            if (IsAdvanceRefundClass(cls))
                op = op == "-" ? "+" : "-";
            const bool purchase = cls == 1000016 || cls == 1000018 || cls == 1000017;

            std::string dest;
            // Sums per order line. The foreign amount is settle plus discount when the bill and
            // the order share a currency; otherwise the base amount is divided by the order's
            // exchange rate.
            dest += std::string(" inner join ( Select Sum(case when t2.FCurrencyID=t3.FCurrencyID then "
                                "t1.FSettleAmountFor+t1.FDiscountFor") +
                    kCrLf + " else (t1.FSettleAmount+t1.FDiscount)/t3.FExchangeRate end) as FReceiveAmountFor," +
                    kCrLf + " Sum(t1.FSettleAmount+t1.FDiscount) as FReceiveAmount,t1.FOrderInterID,t1.FOrderEntryID " +
                    kCrLf + " From t_rp_arbillofsh t1 inner join t_rp_newreceivebill t2 on t1.FBillID=t2.FBillID " +
                    kCrLf +
                    (purchase ? " inner join POOrder t3 on t1.FOrderInterID=t3.FInterID "
                              : " inner join SEOrder t3 on t1.FOrderInterID=t3.FInterID ") +
                    kCrLf + " Where t1.FOrderInterID>0 and t1.FOrderEntryID>0 and t1.FBillID=" + id + kCrLf +
                    " Group by t1.FOrderInterID,t1.FOrderEntryID ) Dest " + kCrLf +
                    " On Src.FinterID=Dest.FOrderInterID and Src.FEntryID=Dest.FOrderEntryID ";

            // The first over-paid purchase order line is read on the values before the update; the refusal
            // rolls the whole call back.
            if (refuseExcess && purchase) {
                // The check applies the same sign as the update, so it finds the line whose total
                // would be passed before anything is written. The first such line by order and
                // entry raises error 5, naming its bill number and entry.
                auto over = cn_->Execute(std::string("select Head.FBillNo,Src.FEntryID From POOrderEntry Src ") +
                                         " inner join POOrder Head on Src.FInterID=Head.FInterID" + dest +
                                         " Where Src.FAllAmount<Src.FReceiveAmountFor_Commit" + op +
                                         "Dest.FReceiveamountFor order by Src.FInterID,Src.FEntryID");
                if (!over->IsEOF()) {
                    const std::string info = TextOrEmpty(over->Value("FBillNo")) + TranslateMessage("第", lang_) +
                                             TextOrEmpty(over->Value("FEntryID"));
                    throw ComError(
                            5, "",
                            FormatMessage("采购订单%1行执行金额不允许超过订单的价税合计!", lang_, {Variant(info)}));
                }
            }
            // The update applies the same per-line sums and sign to both the foreign and base
            // commit columns.
            cn_->Execute(std::string(" Update Src Set Src.FReceiveAmountFor_Commit=Src.FReceiveAmountFor_Commit") + op +
                         "Dest.FReceiveamountFor," + kCrLf + " Src.FReceiveAmount_Commit=Src.FReceiveAmount_Commit" +
                         op + "Dest.FReceiveamount" + kCrLf +
                         (purchase ? " From POOrderEntry Src " : " From SEOrderEntry Src ") + dest);
            LogEnd(log, 0);
        } catch (const ComError& e) {
            LogEnd(log, 1);
            throw ComError(e.Number(), "Quenda.cnBillUpdate.WriteOrderCommitByBillID", e.Description());
        }
    }

    // The linked fields of the entries' source documents, by the suite's link rules; advance and refund
    // bills take the opposite sign on sources that are not receipts or payments themselves.
    void WriteLinkCommit(int32_t cls, const std::string& op) {
        // First each entry with a source class and source entry id above 0 is written back through
        // the link rules, then the contract entries are written once as a list.
        const std::string id = SqlNumber(billId_);
        const std::string opposite = op == "-" ? "+" : "-";
        auto bag = NewDictionary();
        bag->Let("FLanguageID", lang_);
        bag->Let("FDestclassTypeid", 1000016);
        bag->Let("FInterID", billId_);
        bag->Let("FOperate", op);
        auto rs = cn_->Execute(std::string(" select t1.FClassID_SRC,t1.FEntryid,t2.FClassTypeID as "
                                           "FDestClassTypeID from t_rp_arbillofsh t1 left join t_rp_newreceivebill "
                                           "t2 on t1.FBillid=t2.FBillID ") +
                               " where t1.fclassid_src>0 and t1.fentryid_src>0 and t1.fbillid=" + id +
                               " order by t1.FClassID_SRC,t1.FEntryID");
        for (; !rs->IsEOF(); rs->MoveNext()) {
            const int32_t source = LongOrZero(rs->Value("FClassID_SRC"));
            bag->Let("FSourClassTypeid", source);
            bag->Let("FBillEntryID", LongOrZero(rs->Value("FEntryid")));
            // The destination class is read from the stored bill on each row, replacing the
            // 1000016 set above.
            bag->Let("FDestclassTypeid", LongOrZero(rs->Value("FDestClassTypeID")));
            // For the advance and refund classes, sources in this list keep the given sign and all
            // other sources get the opposite one. For other classes FOperate stays as first set.
            if (IsAdvanceRefundClass(cls)) {
                const bool same = source == 1000005 || source == 1000014 || source == 1000016 || source == 1000018 ||
                                  source == 1000510 || source == 1000511;
                bag->Let("FOperate", same ? op : opposite);
            }
            // The rules are read again per entry: the shared link write-back takes no rule set from its caller.
            ExecLinkCommit(self_.Data(), *bag, Variant(), Variant(), Variant(), Variant(), true);
        }
        // Contract-linked entries are collected except those from the four listed source classes.
        // Grouping removes duplicate entry ids, giving a list such as "3,7".
        auto contract = cn_->Execute(
                "select FEntryID from t_rp_arbillofsh where FClassID_SRC not in (1000019,1000020,1000550,1000551) "
                "and FContractEntryid>0 and fbillid=" +
                id + " Group by FEntryID");
        std::string list;
        for (; !contract->IsEOF(); contract->MoveNext())
            list += (list.empty() ? "" : ",") + SqlNumber(LongOrZero(contract->Value(0)));
        // Without contract-linked entries the contract write-back is skipped.
        if (list.empty())
            return;
        // The contract source class depends on the bill class, the destination becomes the bill's
        // own class, and the advance and refund classes again write with the opposite sign.
        bag->Let("FSourClassTypeid", (cls == 1000005 || cls == 1000014 || cls == 1000015) ? 1000019 : 1000020);
        bag->Let("FDestclassTypeid", cls);
        bag->Let("FBillEntryID", list);
        bag->Let("FOperate", IsAdvanceRefundClass(cls) ? opposite : op);
        ExecLinkCommit(self_.Data(), *bag, Variant(), Variant(), Variant(), Variant(), true);
    }

    // Both references point into the exported call, so an instance must not outlive it; each one
    // lives only inside the lambda Run executes.
    PublicClass& self_;
    host::Args& args_;
    Variant sDsn_;
    std::string lang_;
    // Stays 0 until a public method sets it; WriteOrderCommitByBillID treats 0 as nothing to do.
    int32_t billId_ = 0;
    db::ConnectionPtr cn_;
};

// Votes abort before the body, so any exception leaves the transaction aborted; commit is voted
// only after the body returns, and the result is always 1. ComErrors are raised again with the
// method's source and their own number.
template <typename Body>
Variant Run(PublicClass& self, std::string_view method, Body body) {
    const std::string source = "Quenda.CnBillUpdate." + std::string(method);
    try {
        self.VoteAbort();
        body();
        self.VoteCommit();
        return Variant(int32_t{1});
    } catch (const ComError& e) {
        self.VoteAbort();
        throw ComError(e.Number(), source, e.Description());
    }
}

// Only SendBill and ConfirmBill refuse a missing id. UnConfirmBill and UnSendBill take argument 1
// as read, and an id with no stored bill raises record-deleted.
Variant SendBill(PublicClass& self, host::Args& args) {
    return Run(self, "SendBill", [&] {
        CashierCall call(self, args);
        call.Send(call.BillIdArg("Quenda.CnBillUpdate.SendBill", " 缺少参数BillID:单据内部ID "));
    });
}

Variant ConfirmBill(PublicClass& self, host::Args& args) {
    return Run(self, "ConfirmBill", [&] {
        CashierCall call(self, args);
        call.Confirm(call.BillIdArg("Quenda.CnBillUpdate.ConfirmBill", " 缺少参数:BillID(单据内部ID)"));
    });
}

Variant UnConfirmBill(PublicClass& self, host::Args& args) {
    return Run(self, "UnConfirmBill", [&] {
        CashierCall call(self, args);
        call.UnConfirm(LongOrZero(host::Arg(args, 1)));
    });
}

Variant UnSendBill(PublicClass& self, host::Args& args) {
    return Run(self, "UnSendBill", [&] {
        CashierCall call(self, args);
        call.UnSend(LongOrZero(host::Arg(args, 1)));
    });
}

// Static registration binds each exported name of CnBillUpdate to its function when the module
// loads.
const MethodRegistration kSendBill("CnBillUpdate", "SendBill", &SendBill);
const MethodRegistration kUnSendBill("CnBillUpdate", "UnSendBill", &UnSendBill);
const MethodRegistration kConfirmBill("CnBillUpdate", "ConfirmBill", &ConfirmBill);
const MethodRegistration kUnConfirmBill("CnBillUpdate", "UnConfirmBill", &UnConfirmBill);

} // namespace
} // namespace quenda

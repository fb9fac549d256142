// The receipt or payment bill that the audit of a note makes, and the automatic verification of an audited
// receipt or payment bill by the suite's verification component.
#include "audit/AuditServices.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "frame/Messages.h"
#include "host/Registry.h"
#include "ledger/Globals.h"

#include <cmath>
#include <string>

namespace quenda::audit {
namespace {

// Error source reported when making the bill from a note fails.
constexpr const char* kCreateSource = "Quenda.RPAudit.CreateReceiveBill";
// Error source that wraps every failure of the automatic verification.
constexpr const char* kAutoSource = "Quenda.RPAudit.AutoHeXiao";

} // namespace

// Reads the note row, fills a bag of receipt or payment bill fields from it and hands the bag to
// Quenda.NewBillUpdate's SaveReceiveBill; the long that save returns is this function's result.
// receivable picks a receipt over a payment bill, and a nonzero lOpt picks the advance kind.
int32_t CreateReceiveBill(PublicClass& self,
                          const Variant& sDsn,
                          int32_t noteId,
                          bool receivable,
                          int32_t userId,
                          int32_t lOpt,
                          int32_t itemClassId) {
    const CDataSource& ds = self.Data();
    const std::string lang = self.Parser().LanguageID();
    auto cn = ds.Connection();

    // The four class types: receivable with lOpt 0 gives kReceiptBill, receivable with lOpt 5
    // gives kAdvanceReceiptBill, and payable gives the two payment counterparts.
    const int32_t classType = receivable ? (lOpt != 0 ? classtype::kAdvanceReceiptBill : classtype::kReceiptBill)
                                         : (lOpt != 0 ? classtype::kAdvancePaymentBill : classtype::kPaymentBill);
    // The number is drawn for the class type before the note is read, so a missing note raises
    // after it was drawn.
    const std::string number = GetNewBillNo(CStr(sDsn), std::to_string(classType), "", false, true);

    // FNowValue is rounded to the scale of currency 1 and FNowValueFor to the note's own currency
    // scale; the company's bank and account come from the general system profile as subqueries.
    auto note = cn->Execute(
            " select FAnaItem,FAccount,FBank,FRP,FYear,FPeriod,Round(FNowValue,(select FScale from t_Currency where "
            "FCurrencyID=1)) as FNowValue,Round(FNowValueFor,FScale) as "
            "FNowValueFor,FFincDate,FDeptID,FEmpID,FItemClassID,"
            " FShower,FPreparer,FBillNo,t_rp_bill.FCurrencyID,t_rp_bill.FExchangeRate,FSignDate,FForeHander,FContractNo "
            ",(Select FValue From t_SystemProfile Where FCategory = 'General' And FKey = 'CompanyYHAccount') as "
            "FCompanyYHAccount "
            ",(Select FValue From t_SystemProfile Where FCategory = 'General' And FKey = 'CompanyBankAccout') as "
            "FCompanyBankAcct "
            " from t_rp_bill inner join t_Currency t1 on t_rp_bill.FCurrencyID=t1.FCurrencyID where FBillID=" +
            std::to_string(noteId));
    // A deleted note raises kRecordDeleted, passing the session language with the message.
    if (note->IsEOF())
        RaiseError(err::kRecordDeleted, kCreateSource, "原记录被删除", lang);

    // A note booked into a closed period makes a bill of the current period; its date stays the note's.
    int32_t year = 0, period = 0;
    // GetBillPeriod writes the year and period into the two locals.
    GetBillPeriod(ds, receivable, note->Value("FFincDate"), year, period, 0, 0, false);

    const int32_t currencyId = LongOrZero(note->Value("FCurrencyID"));
    // A blank financial date becomes an empty string for both FDate and FfincDate.
    const std::string fincDate =
            IsBlank(note->Value("FFincDate")) ? std::string() : FormatDateOnly(CDate(note->Value("FFincDate")));
    // The amounts come rounded by the statement; rounding again on the stored scales keeps them exact money.
    const double amount = RoundAmount(note->Value("FNowValue"), GetCurrencyScale(ds, 1));
    const double amountFor = RoundAmount(note->Value("FNowValueFor"), GetCurrencyScale(ds, currencyId));
    const int32_t customer = LongOrZero(note->Value("FAnaItem"));
    const std::string noteNo = TextOrEmpty(note->Value("FBillNo"));

    auto p = NewDictionary();
    p->Let("FNumber", number);
    p->Let("FBillID", 0);
    p->Let("FRP", receivable ? 1 : 0);
    p->Let("FDate", fincDate);
    p->Let("FfincDate", fincDate);
    p->Let("FYear", year);
    p->Let("FPeriod", period);
    p->Let("FDepartment", LongOrZero(note->Value("FDeptID")));
    p->Let("FEmployee", LongOrZero(note->Value("FEmpID")));
    p->Let("FItemClassID", LongOrZero(note->Value("FItemClassID")));
    p->Let("FIsNote", true);
    p->Let("FPre", lOpt != 0 ? 1 : 0);
    p->Let("FClassTypeID", classType);
    p->Let("FChecker", 0);
    p->Let("ForgNumber", noteNo);
    p->Let("FContractNo", TextOrEmpty(note->Value("FContractNo")));
    p->Let("FCustomer", customer);
    p->Let("FPreparer", userId);
    p->Let("FCurrencyID", currencyId);
    // A blank exchange rate is stored as 1.0.
    p->Let("FExchangeRate", IsBlank(note->Value("FExchangeRate")) ? 1.0 : CDbl(note->Value("FExchangeRate")));
    p->Let("FAmount", CCur(Variant(amount)));
    p->Let("FAmountFor", CCur(Variant(amountFor)));
    p->Let("FSettle", 4);
    p->Let("FExplanation", TranslateMessage(receivable ? "收到应收票据" : "开出应付票据", lang) + "-" + noteNo);
    p->Let("fsource", 3);
    p->Let("fsourceid", noteId);
    // Bill type 1000 marks a receipt from a receivable note, 998 a payment for a payable one.
    p->Let("FBillType", receivable ? 1000 : 998);
    // Received and settled amounts equal the full note amount in both currencies, so the bill
    // settles the whole note.
    p->Let("freceiveamount", CCur(Variant(amount)));
    p->Let("FSettleAmount", CCur(Variant(amount)));
    p->Let("freceiveamountfor", CCur(Variant(amountFor)));
    p->Let("FSettleAmountFor", CCur(Variant(amountFor)));
    p->Let("FSettleCyID", currencyId);
    p->Let("FReceiveCyID", currencyId);

    const std::string noteAccount = TextOrEmpty(note->Value("FAccount"));
    const std::string noteBank = TextOrEmpty(note->Value("FBank"));
    const std::string companyBank = TextOrEmpty(note->Value("FCompanyYHAccount"));
    const std::string companyAccount = TextOrEmpty(note->Value("FCompanyBankAcct"));
    // The side decides which party pays: for a receivable note the note's account and bank pay
    // into the company's, and for a payable note the company's pay into the note's.
    p->Let("FBankAcct_Pay", receivable ? noteAccount : companyAccount);
    p->Let("FRPBank_Pay", receivable ? noteBank : companyBank);
    p->Let("FRPBank", receivable ? companyBank : noteBank);
    p->Let("FBankAcct", receivable ? companyAccount : noteAccount);

    // The contact account: the partner's own, unless it has been deleted; else the bill class's default.
    const bool supplierTable = receivable ? itemClassId == 8 : itemClassId != 1;
    auto partner = cn->Execute(std::string("Select FArAccountid,FApAccountid,FPreacctid from ") +
                               (supplierTable ? "t_supplier" : "t_organization") +
                               " where FItemID=" + std::to_string(customer));
    int32_t account = 0;
    if (!partner->IsEOF()) {
        // An advance bill takes FPreacctid whichever the side; otherwise the receivable or payable
        // account column is used.
        account = LongOrZero(partner->Value(lOpt != 0 ? "FPreacctid" : receivable ? "FArAccountID" : "FAPAccountID"));
    }
    if (account != 0) {
        host::Args args{sDsn, Variant(static_cast<double>(account))};
        // A deleted account is dropped, which sends the lookup on to the class default below.
        if (CBool(self.NewInstance("RecvSetup.ItemInfo")->Call("IsAcctDeleted", args)))
            account = 0;
    }
    if (account == 0) {
        // A class without a row of its own has no default: the bill is made without an account, as it is
        // when the default is Null.
        auto rs = cn->Execute("select FAccountid,* from t_rp_billtype where Fid=" + std::to_string(classType));
        account = rs->IsEOF() ? 0 : LongOrZero(rs->Value("FAccountid"));
    }
    p->Let("FContactAccountID", account);

    // Arguments of the save: the DSN, the field bag, an empty vector, two Empty values and false.
    host::Args args{sDsn, Variant(p), Variant(NewVector()), Variant(), Variant(), Variant(false)};
    return CLng(self.NewInstance("Quenda.NewBillUpdate")->Call("SaveReceiveBill", args));
}

// Verifies a just-audited receipt or payment bill through RecvMatch.NewBillCheck's
// SaveCheckByNumber, but only when the bill has settlement rows made from a source document.
void AutoHeXiao(PublicClass& self, db::Connection& connection, const Dictionary& request, bool receivable) {
    try {
        const Variant sDsn = NullToDefault(request.Get("sDsn"), Variant(std::string()));
        const int32_t billId = LongOrZero(request.Get("lbillid"));
        // Joins the bill to its settlement rows; rows without a source (fid_src 0) or with one of
        // the listed source classes find nothing, and the bill is left alone.
        auto rs = connection.Execute(
                "Select t1.FCheckStatus,t1.FFincDate from t_rp_newreceivebill t1 inner join t_rp_arbillofsh t2 on "
                "t1.fbillid=t2.fbillid where t2.fbillid=" +
                std::to_string(billId) +
                " and t2.fid_src>0 and t2.fclassid_src not in (-71, -81, 1000550, 1000551, 1000019, 1000020)");
        // A bill with FCheckStatus 2 is skipped as well as one with no qualifying row.
        if (rs->IsEOF() || LongOrZero(rs->Value("FCheckStatus")) == 2)
            return;
        auto check = NewDictionary();
        check->Let("FCheckType", 0);
        check->Let("FCheckManer", 3);
        check->Let("FBCheckFor", true);
        check->Let("FRP", receivable ? 1 : 0);
        // The check date is the bill's financial date, or Null when that is blank.
        check->Let("FCheckDate",
                   IsBlank(rs->Value("FFincDate")) ? Variant::Null() : Variant(CDate(rs->Value("FFincDate"))));
        // The current session user is recorded as checker.
        check->Let("FChecker", self.Parser().UserID());
        check->Let("FBillID", billId);
        host::Args args{sDsn, Variant(check)};
        // The class name is resolved through the parser's GetQvObjectName before the object is
        // made.
        PublicClass::NewObject(self.Parser().GetQvObjectName("RecvMatch.NewBillCheck"))
                ->Call("SaveCheckByNumber", args);
    } catch (const ComError& e) {
        // Both kinds of failure are rethrown as kInvalidCall under the AutoHeXiao source; only the
        // description is kept, not the original number.
        throw ComError(err::kInvalidCall, kAutoSource, e.Description());
    } catch (const std::exception& e) {
        throw ComError(err::kInvalidCall, kAutoSource, e.what());
    }
}

} // namespace quenda::audit

// CheckCredit.CheckCredit and GetDisc: whether a sales document may go ahead under the customer's and the
// salesman's credit settings (amount limit and credit term), and the cash-discount rate for a number of days.
//
// The employee on a bill is an employee item id; every employee lookup here takes that id (users of the
// employee are reached through t_user.FEmpID), so the limit, the exposure, the terms and the overdue bills all
// speak of the same person. A partner without a term row has no term to exceed, and only bills still open
// count as overdue.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "credit/CheckCredit.h"
#include "frame/Messages.h"
#include "frame/OperationLog.h"
#include "host/Registry.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace quenda {
namespace {

// CheckCreditMethod rethrows every ComError from the check under this error number.
constexpr int32_t kCreditServiceError = -1111;
// Item-class ids: they select a partner's t_Credit rows through FItemClassID and choose between
// the customer and the employee form of each query.
constexpr int kCustomer = 1;
constexpr int kEmployee = 3;
// Used both inside statement text and between the lines of the result message.
constexpr const char* kCrLf = "\r\n";

// Exposure keys and their view columns (bill-currency and base-currency forms).
struct ExposureColumn {
    const char* key;
    const char* forColumn;
    const char* baseColumn;
};

// Ten of the twelve exposure amounts; GetCreditAmounts adds CheckCash and UnCheckCash from sales
// bills. A view row in the bill currency adds its forColumn, and any other row adds its baseColumn
// divided by the bill rate.
constexpr ExposureColumn kViewColumns[] = {
        {"Check", "FARCheckAmountFor", "FARCheckAmount"},
        {"CheckReceipt", "FRECheckAmountFor", "FRECheckAmount"},
        {"UnCheck", "FARUNCheckAmountFor", "FARUNCheckAmount"},
        {"UnCheckReceipt", "FREUNCheckAmountFor", "FREUNCheckAmount"},
        {"CheckRebund", "FARCheckReBundAmountFor", "FARCheckReBundAmount"},
        {"UnCheckRebund", "FARUnCheckRebundAmountFor", "FARUnCheckRebundAmount"},
        {"CheckBund", "FARCheckBundAmountFor", "FARCheckBundAmount"},
        {"UnCheckBund", "FARUnCheckBundAmountFor", "FARUnCheckBundAmount"},
        {"CheckPrebund", "FARCheckPrebundAmountFor", "FARCheckPrebundAmount"},
        {"UnCheckPrebund", "FARUnCheckPrebundAmountFor", "FARUnCheckPrebundAmount"},
};

// "#,###.00", as the customer text shows amounts.
std::string Grouped(double value) {
    // Example: -1234567.891 prints as 1234567.89 from its absolute value, gains a comma wherever
    // the digits left are a multiple of three, giving 1,234,567, and comes back as -1,234,567.89.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", std::fabs(value));
    std::string digits(buf);
    const size_t dot = digits.find('.');
    std::string whole = digits.substr(0, dot);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += ',';
        grouped += whole[i];
    }
    // A zero whole part is dropped, as the pattern drops it: 0.5 becomes .50.
    if (grouped == "0")
        grouped.clear();
    return (value < 0 ? "-" : "") + grouped + digits.substr(dot);
}

// A partner's limit row: storedAmount and currencyName as stored, and billCurrencyAmount converted
// to the bill currency for comparison with the exposure.
struct Limit {
    double billCurrencyAmount = 0;
    std::string currencyName;
    double storedAmount = 0;
};

// Filled only by GetCreditExposure: b is the bill amount when the formula includes it, r is the
// net of the selected balance terms, and e is their sum, which is tested against the limit.
struct Exposure {
    double e = 0, r = 0, b = 0;
};

// One credit check for one call. Run fills the bill currency, name, rate and amount first;
// GetCreditLimit, GetCreditAmounts and GetCreditExposure read those members, so they hold only
// after step 2 of Run.
class Check {
public:
    Check(PublicClass& self, host::Args& args) : self_(self), args_(args) {}

    // Argument 0 is the environment, 2 the document type and 4 the bill dictionary. The result
    // dictionary is written to argument 3, and the return value says whether every enabled check
    // passed. A ComError from a query without its own catch ends Run early.
    bool Run() {
        self_.InitEnv(host::Arg(args_, 0));
        lang_ = self_.Parser().LanguageID();
        const int32_t tranType = LongOrZero(host::Arg(args_, 2));
        bill_ = host::Arg(args_, 4).As<Dictionary>();
        // Without a bill there is nothing to check, so the call fails before any query.
        if (!bill_)
            throw ComError(err::kMissingArgument, "CheckCredit", "DicBill");
        cn_ = self_.Data().Connection();

        // 1. The credit option of the document type.
        int32_t object = 0, range = 0, control = 1;
        std::string password;
        {
            auto rs = cn_->Execute("Select * from t_CreditOption Where FBillType = " + SqlNumber(tranType));
            if (!rs->IsEOF()) {
                object = LongOrZero(rs->Value("FCreditObject"));
                range = LongOrZero(rs->Value("FCreditRange"));
                control = LongOrZero(rs->Value("FCreditControl"));
                password = TextOrEmpty(rs->Value("FPassworld"));
            }
        }
        // 2. The bill currency.
        billCurrency_ = LongOrZero(bill_->Get("FCurrencyID"));
        {
            auto rs = cn_->Execute("Select * From t_Currency where FCurrencyID=" + SqlNumber(billCurrency_));
            if (!rs->IsEOF()) {
                bill_->Let("FCurrencyName", TextOrEmpty(rs->Value("FName")));
                // A rate whose operator is not * is stored the other way round, so it is inverted
                // in place in the caller's bill: 8 becomes 0.125. The bill dictionary keeps this
                // change and the new FCurrencyName.
                if (TrimText(TextOrEmpty(rs->Value("FOperator"))) != "*") {
                    const double rate = DoubleOrZero(bill_->Get("FExchangeRate"));
                    if (rate != 0)
                        bill_->Let("FExchangeRate", 1.0 / rate);
                }
            }
        }
        billCurrencyName_ = TextOrEmpty(bill_->Get("FCurrencyName"));
        billRate_ = DoubleOrZero(bill_->Get("FExchangeRate"));
        // A zero rate, whether none was given or none was found, counts as 1 so that divisions by
        // billRate_ stay finite.
        if (billRate_ == 0)
            billRate_ = 1;
        billAmount_ = DoubleOrZero(bill_->Get("FAmountFor"));
        // 3. The exposure formula.
        int32_t formula = 0;
        {
            auto rs = cn_->Execute("Select * From t_CreditFormula");
            if (rs->IsEOF()) {
                // An empty formula table gives 112, which is bits 0x40, 0x20 and 0x10: the
                // exposure is the bill amount plus checked receivables and checked cash sales,
                // less checked receipts.
                formula = 112;
            } else {
                // Every row is read and the last one with FCreditType 1 wins; if no row has that
                // type, the formula stays 0 and every exposure comes out 0.
                for (; !rs->IsEOF(); rs->MoveNext())
                    if (LongOrZero(rs->Value("FCreditType")) == 1)
                        formula = LongOrZero(rs->Value("FCreditValue"));
            }
        }

        bool passed = true;
        // Bits of ReturnCreditType: 128 customer managed, 64 customer over limit, 16 customer
        // overdue, 8 employee managed, 4 employee over limit, 1 employee overdue.
        int32_t flags = 0;
        // Each stays Null unless its check fails.
        Variant custAmounts = Variant::Null(), empAmounts = Variant::Null();
        Variant custBills = Variant::Null(), empBills = Variant::Null();

        // 4. The customer.
        const int32_t customer = LongOrZero(bill_->Get("FCustomer"));
        // Bit 2 of FCreditObject enables the customer and bit 1 the employee; bit 4 of
        // FCreditRange enables the amount limit and bit 2 the credit term.
        if ((object & 2) != 0 && IsCreditManaged(kCustomer, customer)) {
            flags |= 128;
            if ((range & 4) != 0) {
                // When there is no limit row, or the limit query fails, the amount check is
                // skipped without failing.
                if (auto limit = GetCreditLimit(kCustomer, customer)) {
                    const Exposure x = GetCreditExposure(kCustomer, customer, formula);
                    // Reaching the limit already fails: a limit of 10000 against an exposure of
                    // 10000 fails.
                    if (x.e >= limit->billCurrencyAmount) {
                        flags |= 64;
                        passed = false;
                        custAmounts = Variant(ResultAmounts(*limit, x, true));
                    }
                }
            }
            if ((range & 2) != 0) {
                if (auto terms = GetCreditTerms(kCustomer, customer)) {
                    // Only a non-null vector, which means at least one overdue bill, fails the
                    // term check.
                    if (auto bills = GetAllOverCreditTimeBill(kCustomer, customer, terms->first, terms->second)) {
                        flags |= 16;
                        passed = false;
                        custBills = Variant(bills);
                    }
                }
            }
        }
        // 5. The employee.
        const int32_t employee = LongOrZero(bill_->Get("FEmployee"));
        if ((object & 1) != 0 && IsCreditManaged(kEmployee, employee)) {
            flags |= 8;
            if ((range & 4) != 0) {
                if (auto limit = GetCreditLimit(kEmployee, employee)) {
                    const Exposure x = GetCreditExposure(kEmployee, employee, formula);
                    if (x.e >= limit->billCurrencyAmount) {
                        // Bit 8 is already set above, so this adds bit 4.
                        flags |= 4 | 8;
                        passed = false;
                        empAmounts = Variant(ResultAmounts(*limit, x, false));
                    }
                }
            }
            if ((range & 2) != 0) {
                if (auto terms = GetCreditTerms(kEmployee, employee)) {
                    if (auto bills = GetAllOverCreditTimeBill(kEmployee, employee, terms->first, terms->second)) {
                        flags |= 1;
                        passed = false;
                        empBills = Variant(bills);
                    }
                }
            }
        }

        // 6.
        auto result = NewDictionary();
        result->Let("ReturnCreditType", flags);
        result->Let("dicCustRetrunAmount", custAmounts);
        result->Let("dicEmpRetrunAmount", empAmounts);
        result->Let("vecCustOverTimeBill", custBills);
        result->Let("vecEmpOverTimeBill", empBills);
        // The over-quantity entries are always Null here.
        result->Let("vecCustOverQtyItem", Variant::Null());
        result->Let("vecEmpOverQtyItem", Variant::Null());
        result->Let("CreditCtlType", control);
        result->Let("strConfirmPwd", password);
        // The detail goes back through argument 3; the return value carries only the pass flag.
        host::Arg(args_, 3) = Variant(result);
        return passed;
    }

    // Empty when InitEnv failed before the language was read.
    const std::string& Language() const { return lang_; }

private:
    std::string T(std::string_view text) const { return TranslateMessage(text, lang_); }

    // A customer counts when its t_Organization row has FIsCreditMgr 1. An employee counts only
    // when it also has at least one t_user row, and id 0 never matches. Query errors are not
    // caught here and end the whole check.
    bool IsCreditManaged(int kind, int32_t id) {
        const std::string sql =
                kind == kCustomer
                        ? "Select * From t_Organization Where FIsCreditMgr =1 And FItemID = " + SqlNumber(id)
                        : std::string("Select * From t_Emp t1,t_user t2 Where t1.FItemID =t2.FEmpID ") + kCrLf +
                                  " And t2.FEmpID <> 0 And t1.FIsCreditMgr =1 And t2.FEmpID= " + SqlNumber(id);
        return !cn_->Execute(sql)->IsEOF();
    }

    // Reads the partner's FType 0 row of t_Credit. When its currency differs from the bill's, the
    // amount goes through the limit currency's rate and back through the bill rate: 1000 at rate 7
    // with a bill rate of 1 gives 7000.
    std::optional<Limit> GetCreditLimit(int kind, int32_t id) {
        try {
            auto rs = cn_->Execute("Select t1.FAmount,t1.FCurrencyID,t2.FName,t2.FExchangeRate From t_Credit t1 "
                                   "left join t_Currency t2 on t1.FCurrencyID=t2.FCurrencyID Where t1.FItemClassID=" +
                                   SqlNumber(kind) + " And t1.FItemID=" + SqlNumber(id) + " And t1.FType=0");
            if (rs->IsEOF())
                return std::nullopt;
            Limit limit;
            limit.storedAmount = DoubleOrZero(rs->Value("FAmount"));
            limit.currencyName = TextOrEmpty(rs->Value("FName"));
            limit.billCurrencyAmount =
                    LongOrZero(rs->Value("FCurrencyID")) == billCurrency_
                            ? limit.storedAmount
                            : limit.storedAmount * DoubleOrZero(rs->Value("FExchangeRate")) / billRate_;
            return limit;
        } catch (const ComError&) {
            // A failed query is treated as no limit.
            return std::nullopt;
        }
    }

    // The twelve exposure amounts of the partner in the bill currency.
    std::optional<std::map<std::string, double>> GetCreditAmounts(int kind, int32_t id) {
        try {
            // All twelve keys start at 0, so a partner without rows has zero amounts and
            // GetCreditExposure finds every key.
            std::map<std::string, double> amounts;
            for (const auto& c : kViewColumns)
                amounts[c.key] = 0;
            amounts["CheckCash"] = 0;
            amounts["UnCheckCash"] = 0;
            const std::string users = "(select FUserID from t_user where FEmpID=" + SqlNumber(id) + ")";
            auto rs =
                    cn_->Execute(kind == kCustomer ? "Select * From vw_AR_Credit_CUST Where FCustomer=" + SqlNumber(id)
                                                   : "Select * From vw_AR_Credit_EMP Where FEmployee in " + users);
            for (; !rs->IsEOF(); rs->MoveNext()) {
                const bool same = LongOrZero(rs->Value("FCurrencyID")) == billCurrency_;
                for (const auto& c : kViewColumns)
                    amounts[c.key] += same ? DoubleOrZero(rs->Value(c.forColumn))
                                           : DoubleOrZero(rs->Value(c.baseColumn)) / billRate_;
            }
            // Cash sales (FSaleStyle 100, not cancelled) are summed twice. Audited bills, which
            // have a checker and a positive status, go into CheckCash; unaudited ones, with no
            // checker and status 0, go into UnCheckCash.
            for (const bool audited : {true, false}) {
                const std::string sql =
                        std::string("Select t1.FCurrencyID,t1.FTranType,round(sum(t2.FAmount),2) as FWithTax,"
                                    "round(sum(t2.FAmount-t2.FTaxAmount),2) as FWithoutTax,"
                                    "isnull(max(t1.FExchangeRate),1) as FRate ") +
                        "From ICSale t1 inner join ICSaleEntry t2 on t1.FInterID=t2.FInterID " +
                        "Where t1.FSaleStyle=100 And t1.FCancellation=0 And " +
                        (audited ? "isnull(t1.FCheckerID,0)<>0 And t1.FStatus>0"
                                 : "isnull(t1.FCheckerID,0)=0 And t1.FStatus=0") +
                        (kind == kCustomer ? " And t1.FCustID=" : " And t1.FEmpID=") + SqlNumber(id) +
                        " Group by t1.FCurrencyID,t1.FTranType";
                auto cash = cn_->Execute(sql);
                for (; !cash->IsEOF(); cash->MoveNext()) {
                    // Transaction type 80 counts with tax and others count without it: 113 with
                    // tax and 100 without gives 113 for type 80 and 100 otherwise.
                    const double amountFor = LongOrZero(cash->Value("FTranType")) == 80
                                                     ? DoubleOrZero(cash->Value("FWithTax"))
                                                     : DoubleOrZero(cash->Value("FWithoutTax"));
                    // The base amount is rounded to cents before the bill-rate division: 100 at
                    // rate 6.8 gives 680.00, which adds about 97.14 with a bill rate of 7.
                    const double base = std::round(amountFor * DoubleOrZero(cash->Value("FRate")) * 100) / 100;
                    amounts[audited ? "CheckCash" : "UnCheckCash"] +=
                            LongOrZero(cash->Value("FCurrencyID")) == billCurrency_ ? amountFor : base / billRate_;
                }
            }
            return amounts;
        } catch (const ComError&) {
            // Any query error gives no amounts, which makes the exposure zero.
            return std::nullopt;
        }
    }

    // Each bit of f switches one term on. 0x20 adds Check and CheckCash, 0x10 subtracts
    // CheckReceipt and 0x8 subtracts CheckCash. 0x4 adds UnCheck and UnCheckCash, while 0x2 and
    // 0x1 subtract UnCheckReceipt and UnCheckCash. Each bit from 0x80 to 0x1000 subtracts one note
    // amount, and 0x40 adds the bill.
    Exposure GetCreditExposure(int kind, int32_t id, int32_t f) {
        Exposure x;
        auto amounts = GetCreditAmounts(kind, id);
        if (!amounts)
            return x;
        auto& a = *amounts;
        auto term = [&](int32_t bit, const char* key) { return (f & bit) != 0 ? a[key] : 0.0; };
        x.b = (f & 0x40) != 0 ? billAmount_ : 0.0;
        const double checked =
                term(0x20, "Check") + term(0x20, "CheckCash") - term(0x10, "CheckReceipt") - term(0x8, "CheckCash");
        const double unchecked = term(0x4, "UnCheck") + term(0x4, "UnCheckCash") - term(0x2, "UnCheckReceipt") -
                                 term(0x1, "UnCheckCash");
        const double notes = term(0x80, "CheckRebund") + term(0x100, "UnCheckRebund") + term(0x200, "CheckBund") +
                             term(0x400, "UnCheckBund") + term(0x800, "CheckPrebund") + term(0x1000, "UnCheckPrebund");
        // Example with f 112: Check 5000, CheckCash 1000, CheckReceipt 2000 and a bill of 800 give
        // r 4000 and e 4800.
        x.r = checked + unchecked - notes;
        x.e = x.b + x.r;
        return x;
    }

    // Days and discount rate of the partner's longest credit term; none when the partner has no term row.
    std::optional<std::pair<int32_t, double>> GetCreditTerms(int kind, int32_t id) {
        // Query errors are not caught here and end the whole check; a term of 0 days still counts
        // as a term.
        auto rs = cn_->Execute("Select top 1 FCreditTime,FDiscountRate From t_Credit Where FType=1 And FItemClassID=" +
                               SqlNumber(kind) + " And FItemID=" + SqlNumber(id) + " Order by FCreditTime desc");
        if (rs->IsEOF())
            return std::nullopt;
        return std::make_pair(LongOrZero(rs->Value("FCreditTime")), DoubleOrZero(rs->Value("FDiscountRate")));
    }

    // Returns a vector of a header of 1-based column positions, the captions, a format dictionary
    // marking each column 0 or 1, and one row per overdue bill. It returns null when no bill is
    // overdue or a query fails, and logs the call with end code 0 or 1.
    VectorPtr GetAllOverCreditTimeBill(int kind, int32_t id, int32_t days, double rate) {
        const int32_t log = LogStart("Quenda.CheckCredit.GetAllOverCreditTimeBill");
        try {
            const DateValue now = Now();
            // Rows up to the day before the term ends; the exact moment is tested below.
            const std::string before = SqlDate(DateValue{std::floor(now.serial) - days + 1});
            const std::string partner = SqlNumber(id);
            std::string invoices =
                    std::string("Select t1.FBillNo,t1.FDate,t4.FName as FCurrencyName,") +
                    "sum(case when t1.FTranType=80 then t2.FAmount+t2.FTaxAmount else t2.FAmount end) as FAmount " +
                    "From ICSale t1 inner join ICSaleEntry t2 on t1.FInterID=t2.FInterID " +
                    "inner join t_RP_Contact t3 on t3.FInvoiceID=t1.FInterID And t3.FZ8Import=1 And t3.FRP=1 " +
                    "left join t_Currency t4 on t4.FCurrencyID=t1.FCurrencyID " +
                    "Where t1.FCancellation=0 And t1.FDate<" + before +
                    " And ((t1.FHookInterID=0 And isnull(t1.FCheckerID,0)=0) Or (isnull(t1.FCheckerID,0)<>0 And "
                    "exists(select 1 from ICHookrelations h where h.FHooktype=1 And h.FEquityhook=0 And h.FIBTag=0 "
                    "And h.FGroupno=t1.FHookInterID And h.FIBInterID=t1.FInterID)))" +
                    (kind == kCustomer ? " And t3.FCustomer=" + partner + " And t3.FRemainAmountFor<>0"
                                       : " And t1.FBillerID in (select FUserID from t_user where FEmpID=" + partner +
                                                 " And FEmpID<>0) And (t3.FStatus & 4)=0") +
                    " Group by t1.FInterID,t1.FBillNo,t1.FDate,t4.FName";
            // Module bills still open: settled or cancelled bills are not overdue.
            std::string moduleBills =
                    std::string(
                            "Select c1.FNumber as FBillNo,c1.FDate,t4.FName as FCurrencyName,c1.FAmountFor as "
                            "FAmount From t_RP_Contact c1 left join t_Currency t4 on t4.FCurrencyID=c1.FCurrencyID ") +
                    "Where c1.FType in (1,11,3,13) And c1.FZ8Import=0 And c1.FRemainAmountFor<>0 And (c1.FStatus & 16)=0"
                    " And c1.FDate<" +
                    before + (kind == kCustomer ? " And c1.FCustomer=" : " And c1.FEmployee=") + partner;
            // Both selects return FBillNo, FDate, FCurrencyName and FAmount in that order, as
            // union all requires.
            auto rs = cn_->Execute(invoices + " union all " + moduleBills);

            auto vec = NewVector();
            auto header = NewDictionary();
            const char* keys[] = {"FBillNo",        "FDate",       "FCurrencyName",
                                  "FAmount",        "FCreditTime", "FCashDistCountRate",
                                  "FOverCreditTime"};
            for (int i = 0; i < 7; ++i)
                header->Let(keys[i], i + 1);
            vec->Add(Variant(header));
            auto captions = NewDictionary();
            const char* texts[] = {"单据号码", "日期", "币别", "金额", "信用期", "现金折扣", "超出信用天数"};
            // Captions are translated and prefixed with $.
            for (int i = 0; i < 7; ++i)
                captions->Let(keys[i], "$" + T(texts[i]));
            vec->Add(Variant(captions));
            auto format = NewDictionary();
            format->Let("FBillNo", 0);
            format->Let("FDate", 0);
            format->Let("FCurrencyName", 0);
            format->Let("FAmount", 1);
            format->Let("FAmountData", 1);
            format->Let("FCreditTime", 1);
            format->Let("FCashDistCountRate", 1);
            format->Let("FOverCreditTime", 1);
            vec->Add(Variant(format));
            bool found = false;
            for (; !rs->IsEOF(); rs->MoveNext()) {
                const DateValue date = CDate(rs->Value("FDate"));
                // Continuing the example: a bill of day 45970 at midnight is 0.6 days over and
                // kept, while one of day 45970 at 21:36 is 0.3 days short and skipped.
                const double over = now.serial - (date.serial + days);
                if (over < 0)
                    continue;
                auto row = NewDictionary();
                row->Let("FBillNo", rs->Value("FBillNo"));
                row->Let("FDate", rs->Value("FDate"));
                row->Let("FCurrencyName", rs->Value("FCurrencyName"));
                row->Let("FAmount", rs->Value("FAmount"));
                row->Let("FCreditTime", days);
                row->Let("FCashDistCountRate", rate);
                // Whole days, rounded as the database converts a time span to a number.
                row->Let("FOverCreditTime", static_cast<int32_t>(std::floor(over + 0.5)));
                vec->Add(Variant(row));
                found = true;
            }
            LogEnd(log, 0);
            // The header rows alone do not count as a result.
            return found ? vec : nullptr;
        } catch (const ComError&) {
            // The error is swallowed, so a failed lookup reads as no overdue bills.
            LogEnd(log, 1);
            return nullptr;
        }
    }

    // over is never negative, since this runs only when the exposure has reached the limit. The
    // limit is reported in its own currency and the other amounts in the bill currency.
    DictionaryPtr ResultAmounts(const Limit& limit, const Exposure& x, bool customer) {
        auto d = NewDictionary();
        const double over = x.e - limit.billCurrencyAmount;
        d->Let("FCreditAmount", limit.storedAmount);
        d->Let("FCreditCyName", limit.currencyName);
        d->Let("unReceiptAmount", x.r);
        d->Let("unReceiptCyName", billCurrencyName_);
        d->Let("curBillAmount", x.b);
        d->Let("curBillCyName", billCurrencyName_);
        d->Let("OverCreditAmount", over);
        // Customer amounts use the #,###.00 grouping, and employee amounts use FormatDouble.
        auto num = [&](double v) { return customer ? Grouped(v) : FormatDouble(v); };
        const std::string cy = billCurrencyName_;
        // Apart from the opening label, the customer and employee texts differ only in the amount
        // format and the space before two of the brackets.
        std::string text = T(customer ? "当前客户" : "当前职员") + ": " + kCrLf + T("信用额度") + " [ " +
                           num(limit.storedAmount) + T(" ]，") + T("币别") + " [ " + limit.currencyName + T(" ]；") +
                           kCrLf + T("应收款余额") + (customer ? "[ " : " [ ") + num(x.r) + T(" ]，") + T("币别") +
                           " [ " + cy + T(" ]；") + kCrLf + T("当前单据金额") + " [ " + num(x.b) + T(" ]，") +
                           T("币别") + (customer ? " [ " : "[ ") + cy + T(" ]；") + kCrLf + T("超出信用额度") + " [ " +
                           num(over) + T(" ]，") + T("币别") + " [ " + cy + T(" ]。");
        d->Let("ResultString", text);
        return d;
    }

    PublicClass& self_;
    host::Args& args_;
    std::string lang_;
    DictionaryPtr bill_;
    db::ConnectionPtr cn_;
    int32_t billCurrency_ = 0;
    std::string billCurrencyName_;
    double billRate_ = 1;
    double billAmount_ = 0;
};

// Votes commit whenever the check ran, whatever its outcome, and returns whether it passed. Any
// ComError votes abort and is rethrown under kCreditServiceError with the original description
// appended.
Variant CheckCreditMethod(PublicClass& self, host::Args& args) {
    Check check(self, args);
    try {
        const bool passed = check.Run();
        self.VoteCommit();
        return Variant(passed);
    } catch (const ComError& e) {
        self.VoteAbort();
        const std::string& lang = check.Language();
        throw ComError(kCreditServiceError, TranslateMessage("信用检查中间层服务", lang) + "::CheckCredit",
                       TranslateMessage(" 返回代码", lang) + ": 0; " + TranslateMessage("错误信息", lang) + ":" +
                               e.Description());
    }
}

// Argument 1 is a number of days and argument 2 an item id. The rate comes from the shortest term
// of at least that many days, so with terms of 30 and 60 days a request for 45 gets the 60-day
// rate. When there is no such term, the rate is 0.
Variant GetDisc(PublicClass& self, host::Args& args) {
    // Commit is voted before the query, so a failing query raises without an abort vote.
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    auto rs = self.Data().Connection()->Execute(
            "select top 1 FDiscountRate from t_Credit where FItemID=" + SqlNumber(LongOrZero(host::Arg(args, 2))) +
            " and FCreditTime>=" + SqlNumber(LongOrZero(host::Arg(args, 1))) + " order by FCreditTime");
    if (rs->IsEOF())
        return Variant(0.0);
    return Variant(DoubleOrZero(rs->Value("FDiscountRate")));
}

// Static registrations bind both functions to the CheckCredit class under their method names.
const MethodRegistration kCheckCredit("CheckCredit", "CheckCredit", &CheckCreditMethod);
const MethodRegistration kGetDisc("CheckCredit", "GetDisc", &GetDisc);

} // namespace
} // namespace quenda

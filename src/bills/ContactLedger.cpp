// The contact ledger t_RP_Contact: one row for every document that creates or settles a receivable or a
// payable. SaveContact is its one writer. Every bill save ends by calling it with a bag that describes the
// row; it also carries the import of invoices made in the inventory module, for which it builds the row
// itself, moves the invoice into the right period, sets its settlement fields and writes its single plan row.
#include "bills/BillSaveCommon.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "db/Connection.h"
#include "frame/CommandBuilder.h"
#include "frame/Messages.h"
#include "frame/PublicClass.h"
#include "ledger/Globals.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace quenda {
namespace {

// The lines of the statement batch and of multi-line error texts are joined with CR LF.
constexpr const char* kCrLf = "\r\n";
// The source of every error this file raises. SaveContact also rethrows errors from deeper calls
// under this source.
constexpr const char* kSource = "Quenda.NewBillUpdate:SaveContact";

// Status bits of a contact row.
constexpr int32_t kAudited = 1;
// Each flag is its own bit, so one status holds any mix of them. For example, 1|4 = 5 is an
// audited, verified row. GuardUpdate tests each bit on its own.
constexpr int32_t kVoucherMade = 2;
constexpr int32_t kVerified = 4;
constexpr int32_t kBadDebt = 8;

// ---- Reading the bag ----

// A value read as a number, absent and Null reading as 0 and texts by their leading number.
double Num(const Dictionary& bag, std::string_view key) {
    // Unlike CDbl, text that is not wholly a number does not fail here. For example, "12abc" gives
    // 12. Flags such as FRP, FImport and FIsInit all pass through here, so a flag sent as the text
    // "1" still reads as 1.
    const Variant& v = bag.Get(key);
    if (v.IsEmpty() || v.IsNull())
        return 0;
    if (v.IsString())
        return Val(v.AsString());
    return CDbl(v);
}

// "yyyy-mm-dd" of a date, or Null when there is none.
Variant DateText(const Variant& value) {
    // Only blank values give Null. Any other value must convert through CDate, which raises for
    // text that is no date.
    return !IsBlank(value) ? Variant(FormatDateOnly(CDate(value))) : Variant::Null();
}

// 11 to 16 are the opening rows of kinds 1 to 6.
int32_t ContactKind(int32_t type) {
    // Example: 13 gives 3. Any value outside 11 to 16 passes unchanged, so 7 stays 7.
    // RowCondition, GuardUpdate and SaveRow route their cases on this result.
    return type >= 11 && type <= 16 ? type - 10 : type;
}

// ---- Errors ----

[[noreturn]] void Fail(int32_t number, std::string_view chineseText, const std::string& language) {
    // TranslateMessage turns the text into the caller's language before it is thrown with this
    // file's source.
    throw ComError(number, kSource, TranslateMessage(chineseText, language));
}

// Carries the same error number as the missing-argument failures in BillSaveCommon.cpp, but always
// with this file's source and the key's name framed in spaces.
[[noreturn]] void Missing(std::string_view key) {
    throw ComError(err::kMissingArgument, kSource, " Missing value: " + std::string(key) + " ");
}

// ---- The plan row of an imported invoice ----

const char* PlanTable(const Dictionary& bag) {
    // Any nonzero FRP, positive or negative, picks the receivable plan table. Only 0 picks the
    // payable one.
    return Num(bag, "FRP") != 0 ? "t_rp_plan_ar" : "t_rp_plan_ap";
}

// FRP is stored as its absolute value, so -1 and 1 both write 1. orgId is the contact row's FID.
// SaveRow passes 0 before the row exists and then points FOrgID at the new row with an update.
// Amounts come straight from the bag through SqlMoney, and a blank FSettleDate goes in as Null.
std::string PlanRowInsert(const Dictionary& bag, int32_t orgId) {
    return std::string(" insert into ") + PlanTable(bag) + "(FOrgID,FDate,FAmount,FAmountFor," +
           " FRemainAmount,FRemainAmountFor,FRP,FinterID) values(" + SqlNumber(orgId) + "," +
           SqlDateOrNull(bag.Get("FSettleDate")) + "," + SqlMoney(bag.Get("FAmount")) + "," +
           SqlMoney(bag.Get("FAmountFor")) + "," + SqlMoney(bag.Get("FRemainAmount")) + "," +
           SqlMoney(bag.Get("FRemainAmountFor")) + "," + SqlNumber(static_cast<int32_t>(std::abs(Num(bag, "FRP")))) +
           "," + SqlNumber(LongOf(bag, "FinterID")) + ")";
}

// ---- The business-system invoice import ----

struct Env {
    // self gives access to the data source and the parser. The connection is held both as the
    // shared pointer, which the CommandBuilder and GetItemClassID take, and as a reference for
    // direct statements.
    PublicClass& self;
    db::ConnectionPtr connectionPtr;
    db::Connection& connection;
    // The parser's LanguageID, passed to every translated failure.
    std::string language;
    int32_t periodsPerYear = 12; // read for an import only
    // Selects the Begin ... End wrapper SaveRow puts around the two statements that replace a plan
    // row.
    bool oracle = false;
};

// Only the first row is read. No row at all reads as off.
bool FirstValueIsOn(db::Connection& connection, const std::string& sql) {
    auto rs = connection.Execute(sql);
    return !rs->IsEOF() && ProfileIsOn(rs->Value("FValue"));
}

// The keys the import cannot do without.
void CheckContactImportProps(const Dictionary& props) {
    // Keys are checked in the listed order, so the first missing one is reported. FinterID must
    // also be above 0, and a value of 0 or below is reported as missing.
    for (const char* key : {"FType", "FinterID", "FRP", "FAmountFor", "FID"}) {
        if (!props.Exists(key))
            Missing(key);
        if (std::string_view(key) == "FinterID" && Num(props, key) <= 0)
            Missing(key);
    }
}

// Builds the contact bag of an inventory invoice, after moving the invoice into its period and setting its
// settlement fields. Returns null when the import ends here without writing (and with a commit vote).
DictionaryPtr ImportInvoice(Env& env, Dictionary& props, bool fullImport) {
    auto& cn = env.connection;
    const CDataSource& ds = env.self.Data();
    const bool receivable = Num(props, "FRP") != 0;

    // A module that has not finished its opening balances takes no invoices from the business system.
    if (!FirstValueIsOn(cn, std::string("Select FValue From t_RP_SystemProfile Where UPPER(FCategory) = 'ARP' ") +
                                    " And FKey ='" + (receivable ? "FFinishInitAR" : "FFinishInitAP") + "'")) {
        // A second profile decides the outcome when the opening balances are not finished. With
        // FRaiseError on, the save fails with a three-line text. With it off, nullptr makes
        // SaveContact close the connection and vote commit without writing.
        if (FirstValueIsOn(cn, "Select FValue From t_SystemProfile Where FCategory ='ARAP' And FKey ='FRaiseError' ")) {
            throw ComError(err::kSaveCheckFailed, kSource,
                           TranslateMessage("应收应付系统还未结束初始化，业务系统发票不能保存", env.language) + kCrLf +
                                   TranslateMessage("解决办法:1.启用应收应付系统并结束初始化", env.language) + kCrLf +
                                   TranslateMessage("         2.或者到系统设置里去掉该选项  ", env.language));
        }
        return nullptr;
    }

    // The required keys are checked only after the opening-balance gate. A module that is not
    // ready ends without complaining about missing keys.
    CheckContactImportProps(props);
    const int32_t type = LongOf(props, "FType");
    const int32_t interId = LongOf(props, "FinterID");
    // The inventory invoice head for the side: ICSale for receivables, ICPurchase for payables.
    // Its entries live in the matching *Entry table.
    const std::string invoiceTable = receivable ? "ICSale" : "ICPurchase";

    // The invoice's number is a caller's text: it enters the statement quoted, its quotes doubled.
    const Variant billNo = props.GetValue("FBillNo", Variant(""));
    // An invoice whose type and number match a row of t_Rp_begdata is refused.
    if (!cn.Execute(" select 1 from t_Rp_begdata  where FType=" + SqlNumber(type) +
                    " and FBillNo=" + SqlText(billNo.IsNull() ? std::string() : CStr(billNo)))
                 ->IsEOF()) {
        Fail(err::kInvoiceRepeatsOpening, "发票号码与期初发票重复", env.language);
    }

    // An FID above 0 means an earlier import is expected. If no imported contact row exists for
    // the invoice, FID is reset to 0 so SaveRow inserts. If the row is audited, the import ends
    // with nothing written. Otherwise FID stays and SaveRow updates the row.
    if (Num(props, "FID") > 0) {
        auto rs = cn.Execute("select FStatus from t_rp_contact where FInvoiceID=" + SqlNumber(interId) +
                             " and FType=" + SqlNumber(type) + " and FZ8Import=1");
        if (rs->IsEOF()) {
            props.Let("FID", 0);
        } else if (LongOrZero(rs->Value("FStatus")) & kAudited) {
            // An audited row stays as it is; a later import of its invoice changes nothing.
            return nullptr;
        }
    }

    auto c = NewDictionary();
    // A caller-given year and period, both above 0, are used as they are, and the invoice head is
    // not touched here.
    int32_t year = LongOf(props, "FYear");
    int32_t period = LongOf(props, "FPeriod");
    if (year > 0 && period > 0) {
        c->Let("FYear", year);
        c->Let("FPeriod", period);
    } else {
        // Otherwise the period comes from FDate and is compared with the inventory module's
        // current period as year×periodsPerYear+period. With 12 periods, year Y period 3 orders
        // after year Y-1 period 12 and before year Y period 5.
        const int32_t icYear = static_cast<int32_t>(ProfileNumber(GetSystemProfile(ds, "CurrentYear", "IC")));
        const int32_t icPeriod = static_cast<int32_t>(ProfileNumber(GetSystemProfile(ds, "CurrentPeriod", "IC")));
        year = 0;
        period = GetPeriodOfDate(ds, props.Get("FDate"), year);
        const int32_t n = env.periodsPerYear;
        if (year * n + period < icYear * n + icPeriod) {
            // An invoice dated in a closed period of the inventory module is booked into its current period.
            year = icYear;
            period = icPeriod;
            // The invoice's financial date becomes the first day of that period, and its year and
            // period are updated to match, so the head and the contact row agree.
            DateValue start = GetPeriodStartDate(ds, receivable, year, period);
            cn.Execute(" update " + invoiceTable + " set FFincDate=" + SqlDate(start) + "," +
                       " FYear=" + SqlNumber(year) + "," + " FPeriod=" + SqlNumber(period) +
                       " where FinterID=" + SqlNumber(interId));
        } else {
            // An invoice in the current or a later period keeps its own date as its financial
            // date.
            cn.Execute(" update " + invoiceTable + " set FFincDate=FDate, " + " FYear=" + SqlNumber(year) + "," +
                       " FPeriod=" + SqlNumber(period) + " where FinterID=" + SqlNumber(interId));
        }
        c->Let("FYear", year);
        c->Let("FPeriod", period);
    }

    {
        // The contact module's own current period on this side must not be after the invoice's
        // period. For example, if the module is in period 5 and the invoice falls in period 4 of
        // the same year, the save fails.
        const auto side =
                receivable ? std::pair{"FARCurYear", "FARCurPeriod"} : std::pair{"FAPCurYear", "FAPCurPeriod"};
        const int32_t curYear = static_cast<int32_t>(ProfileNumber(GetSystemProfile(ds, side.first, "ARP")));
        const int32_t curPeriod = static_cast<int32_t>(ProfileNumber(GetSystemProfile(ds, side.second, "ARP")));
        const int32_t n = env.periodsPerYear;
        if (year * n + period < curYear * n + curPeriod) {
            Fail(err::kBusinessRule,
                 receivable ? "应收系统期间大于销售系统期间,不能保存发票!"
                            : "应付系统期间大于采购系统期间,不能保存发票!",
                 env.language);
        }
    }

    // Settlement fields of the invoice's entries and head.
    const int32_t spStyle = LongOf(props, "FSPStyle");
    // For these style values the entries are written as fully checked, with nothing remaining. For
    // any other style the whole amount is left as remaining.
    const bool settledOnIssue = receivable ? (spStyle == 100 || spStyle == 20298) : spStyle == 251;
    const std::string id = SqlNumber(interId);
    const std::string entryTable = receivable ? "ICSaleEntry" : "ICPurchaseEntry";
    // When the head's FClassTypeID equals netClass, the entry amounts are taken from the columns
    // without tax. Otherwise they are taken from the columns including tax.
    const std::string netClass = receivable ? "1000000" : "1000003";
    // The statements are collected as lines and sent in one Execute. The entry update and the head
    // update therefore go to the database as one batch.
    std::vector<std::string> lines{"Update e"};
    if (settledOnIssue) {
        lines.push_back("   SET e.FCheckAmount=(case h.FClassTypeID when " + netClass +
                        " then e.FStdAmount else e.FStdAmountincludetax end),");
        lines.push_back("       e.FCheckAmountFor=(case h.FClassTypeID when " + netClass +
                        " then e.FAmount else e.FAmountincludetax end),");
        lines.push_back(
                "       e.FRemainAmount=0,e.FRemainAmountFor=0,e.FCheckQty=e.FAuxQty,FRemainQty=0,e.FClassID_SRC="
                "e.FSourceTranType");
    } else {
        lines.push_back("   SET e.FRemainAmount=(case h.FClassTypeID when " + netClass +
                        " then e.FStdAmount else e.FStdAmountincludetax end),");
        lines.push_back("       e.FRemainAmountFor=(case h.FClassTypeID when " + netClass +
                        " then e.FAmount else e.FAmountincludetax end),");
        lines.push_back("       e.FRemainQty=e.FAuxQty,e.FClassID_SRC=e.FSourceTranType");
    }
    lines.push_back("from " + entryTable + " e join " + invoiceTable + " h on e.FinterID=h.FinterID");
    lines.push_back("Where e.FinterID = " + id);
    // A full import sets the head's adjustment rate from the currency's operator: the reciprocal
    // when the operator is "/", so rate 0.125 gives 8, and the rate itself otherwise. The check
    // status and FArapStatus follow the same style values as the entries.
    if (fullImport) {
        lines.push_back("Update t1");
        lines.push_back("    set t1.FAdjustExchangeRate=case when t2.FOperator='/' then 1/t1.FExchangerate else "
                        "t1.FExchangerate end, ");
        if (receivable) {
            lines.push_back(" t1.FCheckStatus=(case t1.FSaleStyle when 100 then 1 when 20298 then 1 else 0 end), ");
            lines.push_back(" t1.FArapStatus=(case t1.FSaleStyle when 100 then 4 when 20298 then 4 else 0 end) ");
            lines.push_back("from ICSale t1");
        } else {
            lines.push_back(
                    "        t1.FCheckStatus=(case t1.FPoStyle when 251 then 1 else 0 end),t1.FArapStatus=(case "
                    "t1.FPoStyle when 251 then 4 else 0 end)");
            lines.push_back("from ICPurchase t1");
        }
        lines.push_back("    inner join t_Currency t2 on t1.FCurrencyID=t2.FCurrencyID");
        lines.push_back((receivable ? "where FinterID = " : "where t1.FinterID = ") + id);
    } else if (receivable) {
        lines.push_back(" update ICSale set FAdjustExchangeRate=FExchangerate,FCheckStatus=(case FSaleStyle when 100 "
                        "then 1 else 0 end),");
        lines.push_back(" FArapStatus=(case FSaleStyle when 100 then 4 else 0 end) where FinterID = " + id);
    } else {
        lines.push_back("update ICPurchase set FAdjustExchangeRate=FExchangerate,FCheckStatus=(case FPoStyle when 251 "
                        "then 1 else 0 end), ");
        lines.push_back("       FArapStatus=(case FPoStyle when 251 then 4 else 0 end) where FinterID = " + id);
    }
    // The first line gets no separator, and each later line is preceded by CR LF.
    std::string batch;
    for (const auto& line : lines)
        batch += (batch.empty() ? "" : kCrLf) + line;
    cn.Execute(batch);

    // Rate and base amount.
    const Variant& currencyValue = props.Get("FCurrencyID");
    // A blank currency id is taken as 1. There the base amount equals the bill amount and the rate
    // is 1.
    const int32_t currencyId = !IsBlank(currencyValue) ? LongOrZero(currencyValue) : 1;
    const Currency amountFor = CCur(NullToDefault(props.Get("FAmountFor"), 0));
    if (currencyId == 1) {
        c->Let("FAmount", amountFor);
        c->Let("FExchangeRate", 1.0);
    } else {
        double rate = 0;
        std::string op = "*";
        // A caller's FExchangeRate is used with the "*" operator. Only when no rate is given are
        // the rate and the operator read from t_Currency, and an unknown currency leaves the rate
        // at 0.
        if (props.Exists("FExchangeRate")) {
            rate = Num(props, "FExchangeRate");
        } else {
            auto rs = cn.Execute(" select FExchangeRate,FOperator from t_Currency  where FCurrencyID=" +
                                 SqlNumber(currencyId));
            if (!rs->IsEOF()) {
                rate = CDbl(NullToDefault(rs->Value("FExchangeRate"), 0));
                op = CStr(NullToDefault(rs->Value("FOperator"), "*"));
            }
        }
        // A caller's FAmount wins over any computed one. Example: 100 at rate 7 gives 700 with "*"
        // and about 14.29 with any other operator. A rate of 0 raises on the dividing path, while
        // the multiplying path gives 0.
        if (props.Exists("FAmount")) {
            c->Let("FAmount", CCur(NullToDefault(props.Get("FAmount"), 0)));
        } else if (op == "*") {
            c->Let("FAmount", CCur(Variant(amountFor.ToDouble() * rate)));
        } else {
            if (rate == 0)
                throw ComError(err::kInvalidArgument, kSource, " Invalid value: FExchangeRate ");
            c->Let("FAmount", CCur(Variant(amountFor.ToDouble() / rate)));
        }
        c->Let("FExchangeRate", rate);
    }

    // The new row starts wholly unsettled: its remaining amounts equal the full amounts. SaveRow
    // sets them to zero when the invoice type is 3 or 4.
    c->Let("FAmountFor", amountFor);
    c->Let("FRemainAmountFor", amountFor);
    c->Let("FRemainAmount", c->Get("FAmount"));
    c->Let("FRP", props.Get("FRP"));
    c->Let("FType", props.Get("FType"));
    c->Let("FID", props.Get("FID"));
    c->Let("FDate", DateText(props.Get("FDate")));
    c->Let("FRPDate", DateText(props.Get("FDate")));
    c->Let("FNumber", billNo);
    // Absent keys become 0 rather than staying absent, so the builder writes a 0 into these
    // columns.
    auto orZero = [&](std::string_view key) { return props.Exists(key) ? props.Get(key) : Variant(0); };
    c->Let("FCustomer", orZero("FCustID"));
    c->Let("FDepartment", orZero("FDeptID"));
    c->Let("FEmployee", orZero("FEmpID"));
    // The invoice id goes into FInvoiceID, which RowCondition and GuardUpdate use to find the row.
    // It also goes into FinterID, which PlanRowInsert and SaveRow's plan update read.
    c->Let("FInvoiceID", orZero("FinterID"));
    c->Let("FinterID", orZero("FinterID"));
    c->Let("FInterestRate", orZero("FInterestRate"));
    c->Let("FPreparer", orZero("FPreparer"));
    c->Let("FSPStyle", orZero("FSPStyle"));
    c->Let("FCurrencyID", currencyId);
    c->Let("FExplanation", props.Exists("FExplanation") ? props.Get("FExplanation") : Variant(""));
    c->Let("FSettleDate", DateText(props.Get("FSettleDate")));
    // Without a caller's financial date, the date just written to the invoice head above is read
    // back.
    if (props.Exists("FFincDate")) {
        c->Let("FFincDate", props.Get("FFincDate"));
    } else {
        auto rs = cn.Execute(" select FFincDate from   " + invoiceTable + " where FinterID=" + id);
        if (!rs->IsEOF() && !IsBlank(rs->Value("FFincDate")))
            c->Let("FFincDate", rs->Value("FFincDate"));
    }
    if (props.Exists("FContractNo"))
        c->Let("FContractNo", props.Get("FContractNo"));
    // FZ8Import 1 is what the FID check above and RowCondition's import term match on. That ties
    // later imports of the same invoice to this row.
    c->Let("FZ8Import", 1);
    c->Let("FImport", 1);
    c->Let("FBillType", props.Exists("FBillType") ? props.Get("FBillType") : Variant(1));

    // props is emptied once the new bag is built. SaveContact saves the returned bag, and the
    // caller's dictionary no longer holds the invoice keys.
    props.Clear();
    return c;
}

// ---- The row ----

// The condition that finds a document's stored row, by its kind.
std::string RowCondition(const Dictionary& bag, bool opening) {
    // Opening rows are found by FBegID alone, whatever their type. Otherwise the key column
    // follows the kind: FRPBillID for kinds 1 and 2, FInvoiceID plus the absolute FImport for 3, 4
    // and 7, and FBillID for 5 and 6. Type 13, for example, is kind 3 and uses FInvoiceID but
    // keeps FType 13 in the condition.
    const int32_t type = LongOf(bag, "FType");
    if (opening)
        return " FBegID=" + SqlNumber(LongOf(bag, "FID"));
    switch (ContactKind(type)) {
    case 1:
    case 2:
        return " FRPBillID =" + SqlNumber(LongOf(bag, "FRPBillID")) + " and FType=" + SqlNumber(type);
    case 3:
    case 4:
    case 7:
        return " FInvoiceID=" + SqlNumber(LongOf(bag, "FInvoiceID")) + " and FType=" + SqlNumber(type) +
               " and FZ8Import=" + SqlNumber(static_cast<int32_t>(std::abs(Num(bag, "FImport"))));
    case 5:
    case 6:
        return " FBillID=" + SqlNumber(LongOf(bag, "FBillID")) + " and FType=" + SqlNumber(type);
    default:
        // A kind this ledger does not locate: an update without a condition would rewrite every row.
        throw ComError(err::kInvalidArgument, kSource, " Invalid value: FType ");
    }
}

// The stored row must still be open to change: not audited, no voucher, not verified, no bad debt, and not
// yet taken as the source of a receipt or payment.
void GuardUpdate(Env& env, Dictionary& bag) {
    // Reads the stored row by the same key columns as RowCondition. Kinds 1 and 2 also join the
    // bill table to read its fsource.
    auto& cn = env.connection;
    const int32_t type = LongOf(bag, "FType");
    const int32_t kind = ContactKind(type);
    std::string sql;
    switch (kind) {
    case 1:
    case 2:
        sql = " select c.FInvoiceType,c.FStatus,r.fsource,c.FID from t_rp_contact c join t_rp_arpbill r on "
              "c.frpbillid=r.fbillid   " +
              std::string(" where c.FRPBillID =") + SqlNumber(LongOf(bag, "FRPBillID")) +
              " and c.FType=" + SqlNumber(type);
        break;
    case 3:
    case 4:
    case 7:
        sql = " select FInvoiceType,FStatus,FID from t_rp_contact  " + std::string(" where FInvoiceID=") +
              SqlNumber(LongOf(bag, "FInvoiceID")) + " and FType=" + SqlNumber(type);
        break;
    case 5:
    case 6:
        sql = " select FInvoiceType,FStatus,FID from t_rp_contact  " + std::string(" where FBillID=") +
              SqlNumber(LongOf(bag, "FBillID")) + " and FType=" + SqlNumber(type);
        break;
    default:
        throw ComError(err::kInvalidArgument, kSource, " Invalid value: FType ");
    }
    auto rs = cn.Execute(sql);
    // No stored row under the key means the row is gone, so the update is refused.
    if (rs->IsEOF())
        Fail(err::kRecordDeleted, " 没找到记录。 ", env.language);

    const int32_t storedStatus = LongOrZero(rs->Value("FStatus"));
    const Variant storedType = rs->Value("FInvoiceType");
    const int32_t storedInvoiceType = LongOrZero(storedType);
    const int32_t storedId = LongOrZero(rs->Value("FID"));
    const int32_t source = (kind == 1 || kind == 2) ? LongOrZero(rs->Value("fsource")) : 0;

    // The stored status stands: a caller cannot clear a bit by passing its own.
    int32_t status = storedStatus;
    // When the caller gave no invoice type, the stored one is used, so the status rule below sees
    // the row's own type.
    if (!bag.Exists("FInvoiceType"))
        bag.Let("FInvoiceType", storedType);
    const int32_t invoiceType = LongOf(bag, "FInvoiceType");
    // Invoice type 3 or 4 sets the verified bit. Any other type clears it and keeps the audited,
    // voucher and bad-debt bits. For example, stored 5 with type 1 becomes 1.
    if (invoiceType == 3 || invoiceType == 4)
        status |= kVerified;
    else if (status & kVerified)
        status &= kAudited | kVoucherMade | kBadDebt;
    bag.Let("FStatus", static_cast<int16_t>(status));

    // An imported row may change while audited or while it has a voucher. Kinds 1 and 2 whose
    // source has bit 4 or 8 set may also change while audited. The verified bit blocks the change
    // unless the stored invoice type is 3 or 4, and the bad-debt bit blocks it in every case.
    const bool imported = Num(bag, "FImport") != 0;
    if ((storedStatus & kAudited) && !imported && !((kind == 1 || kind == 2) && (source & (4 | 8))))
        Fail(err::kAlreadyAudited, "单据已经被审核。 ", env.language);
    if ((storedStatus & kVoucherMade) && !imported)
        Fail(err::kBillHasVoucher, "单据已经生成凭证 ", env.language);
    if ((storedStatus & kVerified) && storedInvoiceType != 3 && storedInvoiceType != 4)
        Fail(err::kAlreadyVerified, " 单据已经被核销。 ", env.language);
    if (storedStatus & kBadDebt)
        Fail(err::kBadDebt, " 单据已被做坏帐。 ", env.language);

    // Counts the settlement entries whose source is this row's document, and any count above 0
    // refuses the change. The subquery takes the id column for the kind from the stored contact
    // row. Kinds 5 and 6 skip the check when FPre is -1, and kind 7 has no check.
    std::string link;
    switch (kind) {
    case 1:
    case 2:
        link = " select count(*) from t_rp_arbillofsh where FClassID_SRC in(1000021,1000022) and FID_SRC=(SELECT "
               "FRPBillID  from t_rp_contact where fid=";
        break;
    case 3:
        link = " select count(*) from t_rp_arbillofsh where FClassID_SRC in(1000000,1000002) and FID_SRC=(SELECT "
               "FInvoiceID from t_rp_contact where fid=";
        break;
    case 4:
        link = " select count(*) from t_rp_arbillofsh where FClassID_SRC in(1000003,1000004) and FID_SRC=(SELECT "
               "FInvoiceID from t_rp_contact where fid=";
        break;
    case 5:
    case 6:
        if (Num(bag, "FPre") != -1) {
            link = " select count(*) from t_rp_arbillofsh where FClassID_SRC in(1000014,1000005,1000016,1000018) and "
                   "FID_SRC=(SELECT FBillID from t_rp_contact    where fid=";
        }
        break;
    default:
        break;
    }
    if (!link.empty()) {
        // storedId is the stored row's FID, which closes the subquery's parenthesis.
        auto count = cn.Execute(link + SqlNumber(storedId) + ") ");
        if (!count->IsEOF() && LongOrZero(count->Value(0)) > 0) {
            Fail(err::kReferencedByReceipt,
                 Num(bag, "FRP") != 0 ? "收款单或退款单录入时已经关联该单据，不能修改"
                                      : "付款单或退款单录入时已经关联该单据，不能修改",
                 env.language);
        }
    }
}

void DescribeContactColumns(CommandBuilder& cb) {
    // Unlike the layouts in BillSaveCommon.cpp, the types here are given as plain numbers and
    // passed with the array's length. Sizes are set only for the text columns.
    static constexpr ColumnLayout kColumns[] = {{"FID", 3, 0},
                                                {"FYear", 3, 0},
                                                {"FPeriod", 3, 0},
                                                {"FRP", 2, 0},
                                                {"FType", 2, 0},
                                                {"FDate", 7, 0},
                                                {"FFincDate", 7, 0},
                                                {"FNumber", 200, 255},
                                                {"FCustomer", 3, 0},
                                                {"FItemClassID", 3, 0},
                                                {"FDepartment", 3, 0},
                                                {"FEmployee", 3, 0},
                                                {"FCurrencyID", 3, 0},
                                                {"FExchangeRate", 5, 0},
                                                {"FAmount", 6, 0},
                                                {"FAmountFor", 6, 0},
                                                {"FRemainAmount", 6, 0},
                                                {"FRemainAmountFor", 6, 0},
                                                {"FInvoiceID", 3, 0},
                                                {"FRPBillID", 3, 0},
                                                {"FBillID", 3, 0},
                                                {"FBegID", 3, 0},
                                                {"FBussinessDiscount", 6, 0},
                                                {"FCashDiscount", 6, 0},
                                                {"FRPDate", 7, 0},
                                                {"FSuperDays", 3, 0},
                                                {"FDirectSale", 2, 0},
                                                {"FSaleBackAmount", 6, 0},
                                                {"FSaleBackAmountFor", 6, 0},
                                                {"FDue", 2, 0},
                                                {"FIsBad", 2, 0},
                                                {"FBadReason", 200, 50},
                                                {"FVoucherID", 3, 0},
                                                {"FGroupID", 3, 0},
                                                {"FIsInit", 2, 0},
                                                {"FStatus", 2, 0},
                                                {"FPost", 2, 0},
                                                {"FPre", 2, 0},
                                                {"FContractNo", 200, 255},
                                                {"FZ8Import", 2, 0},
                                                {"FInterestRate", 5, 0},
                                                {"FCheckType", 2, 0},
                                                {"FBillType", 3, 0},
                                                {"finvoicetype", 2, 0},
                                                {"FExplanation", 200, 255},
                                                {"FPreparer", 3, 0}};
    cb.DescribeLayout(kColumns, std::size(kColumns));
}

// The last trade of the customer or supplier never moves backwards.
void RecordLastTrade(db::Connection& cn, const Dictionary& bag) {
    // The item class defaults to 1 when absent. Only classes 1 and 8 have a table, so other
    // classes and a blank FDate return without writing. The count looks for a stored last-trade
    // date later than this one, and the date and FAmount are written only when there is none.
    // Dates compare as yyyy-mm-dd texts.
    const int32_t itemClass = bag.Exists("FItemClassID") ? LongOf(bag, "FItemClassID") : 1;
    const char* table = itemClass == 1 ? "t_organization" : itemClass == 8 ? "t_supplier" : nullptr;
    if (table == nullptr || IsBlank(bag.Get("FDate")))
        return;
    const std::string date = FormatDateOnly(CDate(bag.Get("FDate")));
    const std::string customer = SqlNumber(LongOf(bag, "FCustomer"));
    auto rs = cn.Execute(std::string(" select count(*) from  ") + table + " where FLastTradeDate>" + SqlText(date) +
                         " and FItemID=" + customer);
    if (!rs->IsEOF() && LongOrZero(rs->Value(0)) == 0) {
        cn.Execute(std::string(" update ") + table + " " + " set " + " FLastTradeDate=" + SqlText(date) + "," +
                   " FLastTradeAmount=" + SqlMoney(bag.Get("FAmount")) + " where FItemID=" + customer);
    }
}

// Fills derived keys, guards an update, rounds, and then inserts or updates through the builder.
// On a full import it also keeps the plan row in step. Returns the contact row's FID, or 0 when an
// update finds no row afterwards.
int32_t SaveRow(Env& env, Dictionary& bag, bool fullImport) {
    auto& cn = env.connection;
    if (!bag.Exists("FType"))
        Missing("FType");
    if (!bag.Exists("FRP"))
        Missing("FRP");
    const int32_t type = LongOf(bag, "FType");
    const int32_t kind = ContactKind(type);
    const bool receivable = Num(bag, "FRP") != 0;
    const bool opening = Num(bag, "FIsInit") != 0;

    // GetItemClassID derives the class from the customer id. The check below requires the result
    // to be above 0.
    if (!bag.Exists("FItemClassID"))
        bag.Let("FItemClassID", GetItemClassID(env.connectionPtr, LongOf(bag, "FCustomer")));

    // Applies only to types 1 to 4 and the opening types 13 and 14, and only when the caller gave
    // no invoice type. Opening rows get 1 or 2, and rows with an expense id get 5 or 6. Rows with
    // a style get 3 or 4 for the fully-settled style values and 1 or 2 otherwise. A row that
    // matches none of these keeps no FInvoiceType.
    if (!bag.Exists("FInvoiceType") && (type == 1 || type == 2 || type == 3 || type == 4 || type == 13 || type == 14)) {
        if (opening) {
            bag.Let("FInvoiceType", receivable ? 1 : 2);
        } else if (Num(bag, "FExpenseID") > 0) {
            bag.Let("FInvoiceType", receivable ? 5 : 6);
        } else if (Num(bag, "FSPStyle") > 0) {
            const double style = Num(bag, "FSPStyle");
            if (receivable)
                bag.Let("FInvoiceType", style == 100 || style == 20298 ? 3 : 1);
            else
                bag.Let("FInvoiceType", style == 251 ? 4 : 2);
        }
    }
    // Rows of invoice type 3 or 4 are stored fully settled: the remaining amounts are 0, and the
    // verified bit is added to any status given.
    auto bornVerified = [&] {
        const int32_t invoiceType = LongOf(bag, "FInvoiceType");
        return invoiceType == 3 || invoiceType == 4;
    };
    if (bornVerified()) {
        bag.Let("FRemainAmountFor", Currency{});
        bag.Let("FRemainAmount", Currency{});
        bag.Let("FStatus", static_cast<int16_t>(LongOf(bag, "FStatus") | kVerified));
    }

    // The financial date defaults to the document date. Both go into the row through
    // DescribeContactColumns.
    if (!bag.Exists("FFincDate"))
        bag.Let("FFincDate", bag.Get("FDate"));

    // A nonzero FIsNote lets a row be saved without a customer. The item class is required in
    // every case.
    if (Num(bag, "FIsNote") == 0 && Num(bag, "FCustomer") <= 0)
        Missing("FCustomer");
    if (Num(bag, "FItemClassID") <= 0)
        Missing("FItemClassID");

    // An FID above 0 means update. Opening rows skip GuardUpdate and are found by FBegID instead.
    const bool update = Num(bag, "FID") > 0;
    if (update && !opening)
        GuardUpdate(env, bag);

    // Rounding runs unless bFinishConvertAmount is true, which RoundBillAmounts sets after
    // rounding a bill's own amounts.
    const Variant& finished = bag.Get("bFinishConvertAmount");
    if (finished.IsEmpty() || finished.IsNull() || !CBool(finished))
        bills::RoundToCurrencyScales(cn, bag);

    CommandBuilder cb;
    cb.InitClassDataEnv(env.self.Parser().PropsString());
    cb.Create("t_RP_Contact", bag.Copy(), env.connectionPtr);
    DescribeContactColumns(cb);
    // The key is the database's to give, and a caller's FID (a flag, or the opening-data id) never
    // reaches the column.
    cb.Fields()->Remove("FID");

    int32_t result = 0;
    // plan and sideFlag are read from the bag before any write, and sideFlag is the absolute FRP,
    // the same value PlanRowInsert stores.
    const char* plan = PlanTable(bag);
    const int32_t sideFlag = static_cast<int32_t>(std::abs(Num(bag, "FRP")));
    if (!update) {
        // A full import writes the plan row first, with FOrgID 0. After the contact row is
        // inserted, the plan row is pointed at the new FID. FinterID is checked again before that
        // update.
        if (fullImport)
            cn.Execute(PlanRowInsert(bag, 0));
        // The result is the new row's FID, read with LongOrZero so a blank result gives 0.
        result = LongOrZero(cb.ExecInsertObject("FID", std::vector<std::string>{"FType", "FNumber"}, 1, 1));
        if (fullImport) {
            if (LongOf(bag, "FinterID") <= 0)
                Missing("FinterID");
            cn.Execute(std::string(" update ") + plan + " set FOrgID=" + SqlNumber(result) +
                       " where FIsinit=0 and FinterID=" + SqlNumber(LongOf(bag, "FinterID")) +
                       " and FRP=" + SqlNumber(sideFlag));
        }
    } else {
        // When a non-opening invoice row is updated with FBillID present but Null, FBillID becomes
        // 0 in both the bag and the builder's fields. Lookup finds only keys that exist.
        if (!opening && (kind == 3 || kind == 4 || kind == 7)) {
            Variant billId;
            if (bag.Lookup("FBillID", &billId) && billId.IsNull()) {
                bag.Let("FBillID", 0);
                cb.Fields()->Let("FBillID", 0);
            }
        }
        // The same condition filters the update and then reads the FID back. An update that
        // matched no row therefore returns 0 and leaves the plan row alone.
        const std::string condition = RowCondition(bag, opening);
        cb.SetFilter(condition);
        cb.ExecUpdate();
        auto rs = cn.Execute("select FID from t_rp_contact where " + condition);
        result = rs->IsEOF() ? 0 : LongOrZero(rs->Value("FID"));
        if (fullImport && result > 0) {
            // The plan row is replaced: it is deleted by FOrgID and inserted again with the
            // current amounts, both in one Execute. When oracle is set, the pair is wrapped in a
            // Begin ... End block.
            std::string command = std::string(" delete from ") + plan + "  where FOrgID=" + SqlNumber(result) + ";" +
                                  PlanRowInsert(bag, result);
            if (env.oracle)
                command = std::string(" Begin ") + kCrLf + command + ";" + kCrLf + " End;";
            cn.Execute(command);
        }
    }

    // Only non-opening rows of kinds 1 to 4 and 7 touch the last trade. Kinds 5 and 6 and opening
    // rows never do.
    if (!opening && (kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 7))
        RecordLastTrade(cn, bag);
    return result;
}

// The bag is argument 1, after InitEnv takes argument 0. Every path shown closes the connection
// and votes: commit on success, including an import that ends early, and abort on a ComError. A
// ComError is rethrown under this file's source, keeping its number, text and help.
Variant SaveContact(PublicClass& self, host::Args& args) {
    db::ConnectionPtr connection;
    try {
        self.InitEnv(host::Arg(args, 0));
        auto props = host::Arg(args, 1).As<Dictionary>();
        if (!props)
            Missing("Props");
        connection = self.Data().Connection();
        Env env{self, connection, *connection, self.Parser().LanguageID()};
        env.oracle = self.Data().IsOracle();

        // fullImport holds only when ArApCaller is 0 and FImport is exactly 1. FSmImport 1 also
        // goes through ImportInvoice, but without the full form of the head update and without
        // plan rows.
        const bool fullImport = Num(*props, "ArApCaller") == 0 && Num(*props, "FImport") == 1;
        DictionaryPtr bag = props;
        if (fullImport || Num(*props, "FSmImport") == 1) {
            // Only the import compares periods; the bill saves, which end here with every bill, need not read
            // the calendar.
            env.periodsPerYear = GetMaxPeriod(self.Data());
            bag = ImportInvoice(env, *props, fullImport);
            if (!bag) {
                connection->Close();
                self.VoteCommit();
                return Variant(int32_t{0});
            }
        }
        int32_t result = SaveRow(env, *bag, fullImport);
        connection->Close();
        self.VoteCommit();
        return Variant(result);
    } catch (const ComError& e) {
        self.VoteAbort();
        if (connection)
            connection->Close();
        throw ComError(e.Number(), kSource, e.Description(), e.HelpFile(), e.HelpContext());
    }
}

// Registers SaveContact under the class NewBillUpdate and the method SaveContact, the same names
// kSource carries.
const MethodRegistration kSaveContact("NewBillUpdate", "SaveContact", &SaveContact);

} // namespace
} // namespace quenda

/*
 * Runs consistency checks over the receivable and payable ledger and gathers each mismatch into a
 * CheckReport, one group per kind from CheckKinds. CheckLedger opens one connection inside a
 * transaction scope. It checks each side's balances by copying them into a temporary table,
 * rebuilding them through Quenda.NewBalUpdate and comparing the two. It then runs SQL comparisons
 * of contact rows, instalment plans, order lines, contract lines and bill pairs. Each check adds
 * one Difference per offending row to its group, through Collect or its own loop, and the scope is
 * aborted at the end.
 */
#include "reports/LedgerCheck.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "db/Connection.h"
#include "frame/CParse.h"
#include "host/Transaction.h"

#include <array>
#include <cmath>
#include <map>

namespace quenda::reports {
namespace {

// Stored amounts have four places; sums of them may carry the floating error of the engine's arithmetic.
constexpr const char* kTolerance = "0.00005";
// Amounts converted into an order's currency were each rounded to four places when they were written back.
constexpr const char* kConvertedTolerance = "0.005";

// Columns that identify one balance row; stored and rebuilt rows are matched on all eight.
constexpr std::array<const char*, 8> kBalanceKey = {"FYear",       "FPeriod",   "FRP",         "FCustomer",
                                                    "FDepartment", "FEmployee", "FCurrencyID", "FAccountID"};
// Every amount column of a balance row; each is summed and compared on its own.
constexpr std::array<const char*, 12> kBalanceAmounts = {
        "FBeginBalanceFor", "FBeginBalance", "FDebitFor",     "FDebit",     "FCreditFor",     "FCredit",
        "FYtdDebitFor",     "FYtdDebit",     "FYtdCreditFor", "FYtdCredit", "FEndBalanceFor", "FEndBalance"};
// Name of the copy table; CheckBalances creates, fills, reads and drops it on the one connection.
constexpr const char* kBalanceCopy = "#QuendaCheckBalance";

// SQL condition true when the two expressions, nulls read as 0, differ by more than the tolerance:
// 10.00004 against 10 counts as equal under the default, 10.0001 does not.
std::string Differs(const std::string& a, const std::string& b, const char* tolerance = kTolerance) {
    return "abs(isnull(" + a + ",0)-isnull(" + b + ",0))>" + tolerance;
}

// CheckLedger creates every group up front from CheckKinds, so a kind not in that list raises an
// invalid-argument error instead of adding a group.
DifferenceGroup& Group(CheckReport& report, std::string_view kind) {
    for (auto& group : report.groups) {
        if (group.kind == kind)
            return group;
    }
    throw ComError(err::kInvalidArg, "Quenda.Reports.Check", "unknown kind " + std::string(kind));
}

// Every row of the statement is one difference, every column one field of it.
void Collect(db::Connection& cn, const std::string& sql, DifferenceGroup& group) {
    // Fields follow the statement's column order, so the select list decides what a difference
    // shows.
    auto rs = cn.Execute(sql);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        Difference d;
        for (int i = 0; i < rs->FieldCount(); ++i)
            d.fields.emplace_back(rs->FieldAt(i).name, rs->Value(i));
        group.items.push_back(std::move(d));
    }
}

// One side's periods from its profile, from the first period in use to the current one, and
// whether a rebuild can run (with the reason when not).
struct SidePeriods {
    bool usable = false;
    std::string why;
    int32_t useYear = 0, usePeriod = 0, curYear = 0, curPeriod = 0;
};

// Reads the side's five profile keys in one query. Keys are case-folded when stored and looked up,
// so a key in other case still matches; values go through Val, and a missing key reads as 0
// because the map inserts it.
SidePeriods ReadSide(db::Connection& cn, bool receivable) {
    const std::string p = receivable ? "FAR" : "FAP";
    auto rs =
            cn.Execute("select FKey, FValue from t_RP_SystemProfile where UPPER(FCategory) = 'ARP' and FKey in (" +
                       SqlText(p + "CurYear") + "," + SqlText(p + "CurPeriod") + "," + SqlText(p + "UseYear") + "," +
                       SqlText(p + "UsePeriod") + "," + SqlText(receivable ? "FFinishInitAR" : "FFinishInitAP") + ")");
    std::map<std::string, int32_t> values;
    for (; !rs->IsEOF(); rs->MoveNext())
        values[FoldAscii(TextOrEmpty(rs->Value("FKey")))] = static_cast<int32_t>(Val(TextOrEmpty(rs->Value("FValue"))));
    auto get = [&](const std::string& key) { return values[FoldAscii(key)]; };
    SidePeriods side;
    side.curYear = get(p + "CurYear");
    side.curPeriod = get(p + "CurPeriod");
    side.useYear = get(p + "UseYear");
    side.usePeriod = get(p + "UsePeriod");
    // The four period values are tested first, so their reason wins over an unfinished opening.
    if (side.curYear == 0 || side.curPeriod == 0 || side.useYear == 0 || side.usePeriod == 0) {
        side.why = "its current period or its first period is not set";
    } else if (get(receivable ? "FFinishInitAR" : "FFinishInitAP") == 0) {
        side.why = "its opening balances are not finished";
    } else {
        side.usable = true;
    }
    return side;
}

// Inclusive range from the first period in use to the current one: first year 1 period 4 and
// current year 2 period 2 keep year 1 periods 4 and up and year 2 periods 1 to 2, and drop year 1
// period 3 and year 2 period 3.
std::string PeriodRange(const SidePeriods& s) {
    return "(FYear>" + SqlNumber(s.useYear) + " or (FYear=" + SqlNumber(s.useYear) +
           " and FPeriod>=" + SqlNumber(s.usePeriod) + ")) and (FYear<" + SqlNumber(s.curYear) +
           " or (FYear=" + SqlNumber(s.curYear) + " and FPeriod<=" + SqlNumber(s.curPeriod) + "))";
}

// Comma-separated names, each with the prefix; used for select lists, group by and order by.
std::string Join(const auto& names, const std::string& prefix = "") {
    std::string out;
    for (const char* name : names)
        out += (out.empty() ? "" : ",") + prefix + name;
    return out;
}

// The side's balances as stored, a rebuild through NewBalUpdate.ReCalBalEx in the same transaction, and the
// keys whose amounts differ. The caller's transaction is rolled back afterwards.
void CheckBalances(const std::string& sDsn,
                   db::Connection& cn,
                   host::TransactionScope& scope,
                   bool receivable,
                   CheckReport& report,
                   const CheckProgress& progress) {
    const std::string sideName = receivable ? "receivable" : "payable";
    // A side that cannot be rebuilt gets a note in report.notes and adds nothing to any group.
    SidePeriods side = ReadSide(cn, receivable);
    if (!side.usable) {
        report.notes.push_back("The " + sideName + " balances were not checked: " + side.why + ".");
        return;
    }
    // One side and period filter bounds both the copy and the rebuilt rows, so rows outside the
    // range are never compared.
    const std::string range = " where FRP=" + SqlNumber(receivable ? 1 : 0) + " and " + PeriodRange(side);
    const std::string columns = Join(kBalanceKey) + "," + Join(kBalanceAmounts);
    // Keys become int and amounts decimal(28,4), four places like the stored amounts; the closing
    // parenthesis follows the last amount, found by comparing with the array's last pointer.
    std::string create = "create table " + std::string(kBalanceCopy) + " (";
    for (const char* key : kBalanceKey)
        create += std::string(key) + " int,";
    for (const char* amount : kBalanceAmounts)
        create += std::string(amount) + " decimal(28,4)" + (amount == kBalanceAmounts.back() ? ")" : ",");
    cn.Execute(create);
    // The copy must be taken before ReCalBalEx runs, because the comparison reads the rebuilt rows
    // from t_RP_ContactBal; copied afterwards, the rebuild would be compared with itself.
    cn.Execute("insert into " + std::string(kBalanceCopy) + " (" + columns + ") select " + columns +
               " from t_RP_ContactBal" + range);

    if (progress) {
        progress("balances of the " + sideName + " side: rebuilding " + std::to_string(side.useYear) + "/" +
                 std::to_string(side.usePeriod) + ".." + std::to_string(side.curYear) + "/" +
                 std::to_string(side.curPeriod) + " (rolled back afterwards)");
    }
    // The rebuild covers the same period range as the copy.
    auto props = NewDictionary();
    props->Let("StartYear", side.useYear);
    props->Let("StartPeriod", side.usePeriod);
    props->Let("EndYear", side.curYear);
    props->Let("EndPeriod", side.curPeriod);
    props->Let("CustomerID", 0);
    host::Args args{Variant(sDsn), Variant(receivable), Variant(props)};
    // The instance comes from the scope, so its work belongs to the transaction that CheckLedger
    // aborts at the end.
    scope.CreateInstance("Quenda.NewBalUpdate")->Call("ReCalBalEx", args);

    std::string sums;
    std::string having;
    // For each amount, S<amount> sums the copy and R<amount> the rebuild, and the having clause
    // keeps a key when any amount's copy minus rebuild exceeds the tolerance. Example: stored
    // FDebit 100 and rebuilt 90 give 10, so the key is reported; a key on one side only compares
    // against 0.
    for (const char* amount : kBalanceAmounts) {
        const std::string a = amount;
        sums += ",sum(case when FWhich=0 then " + a + " else 0 end) as S" + a + ",sum(case when FWhich=1 then " + a +
                " else 0 end) as R" + a;
        having += std::string(having.empty() ? "" : " or ") + "abs(sum(case when FWhich=0 then " + a + " else -" + a +
                  " end))>" + kTolerance;
    }
    // Copy and rebuild are stacked with FWhich 0 and 1 and grouped by the full key, giving one row
    // per key in key order.
    auto rs = cn.Execute("select " + Join(kBalanceKey) + sums + " from (select 0 as FWhich," + columns + " from " +
                         kBalanceCopy + " union all select 1 as FWhich," + columns + " from t_RP_ContactBal" + range +
                         ") t group by " + Join(kBalanceKey) + " having " + having + " order by " + Join(kBalanceKey));
    auto& group = Group(report, "balance");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        Difference d;
        for (const char* key : kBalanceKey)
            d.fields.emplace_back(key, Variant(LongOrZero(rs->Value(key))));
        for (const char* amount : kBalanceAmounts) {
            // Within a reported key, only amounts whose Currency values differ are listed, each as
            // a stored and rebuilt pair after the key fields.
            Currency stored = CCur(Variant(DoubleOrZero(rs->Value(std::string("S") + amount))));
            Currency rebuilt = CCur(Variant(DoubleOrZero(rs->Value(std::string("R") + amount))));
            if (stored == rebuilt)
                continue;
            d.fields.emplace_back(std::string(amount) + "_stored", Variant(stored));
            d.fields.emplace_back(std::string(amount) + "_rebuilt", Variant(rebuilt));
        }
        group.items.push_back(std::move(d));
    }
    cn.Execute("drop table " + std::string(kBalanceCopy));
}

// Compares each non-opening contact row of kinds 1 to 7 with its amount less the sum of its rows
// in t_RP_NewCheckInfo, in both amount columns; a row whose FInvoiceType is 3 or 4 is expected to
// have 0 open. Example: amount 500 with 200 and 100 checked expects 200 open.
void CheckContactOpen(db::Connection& cn, CheckReport& report) {
    Collect(cn,
            "select * from (select c.FID,c.FType,c.FRP,c.FNumber,c.FAmount,c.FAmountFor,c.FRemainAmount,"
            "c.FRemainAmountFor,"
            "case when isnull(c.FInvoiceType,0) in (3,4) then 0 else isnull(c.FAmount,0)-isnull(v.FCheckAmount,0) end"
            " as FExpectedRemainAmount,"
            "case when isnull(c.FInvoiceType,0) in (3,4) then 0 else isnull(c.FAmountFor,0)-isnull(v.FCheckAmountFor,0)"
            " end as FExpectedRemainAmountFor"
            " from t_RP_Contact c left join (select FContactID,sum(FCheckAmount) as FCheckAmount,"
            "sum(FCheckAmountFor) as FCheckAmountFor from t_RP_NewCheckInfo group by FContactID) v"
            " on v.FContactID=c.FID where isnull(c.FIsInit,0)=0 and c.FType between 1 and 7) t where " +
                    Differs("FRemainAmount", "FExpectedRemainAmount") + " or " +
                    Differs("FRemainAmountFor", "FExpectedRemainAmountFor") + " order by FID",
            Group(report, "contact-open"));
}

// Each side's instalments are summed per contact row and compared with the row's open amounts in
// both columns; FRP 1 goes with the receivable plans, any other FRP, null included, with the
// payable ones. Rows without a plan drop out of the inner join.
void CheckPlans(db::Connection& cn, CheckReport& report) {
    auto side = [](const char* table, const char* rp) {
        return std::string(
                       "select c.FID,c.FType,c.FRP,c.FNumber,c.FRemainAmount,c.FRemainAmountFor,"
                       "p.FPlanRemainAmount,p.FPlanRemainAmountFor from t_RP_Contact c inner join (select FOrgID,"
                       "sum(FRemainAmount) as FPlanRemainAmount,sum(FRemainAmountFor) as FPlanRemainAmountFor from ") +
               table + " group by FOrgID) p on p.FOrgID=c.FID where " + rp + " and (" +
               Differs("c.FRemainAmount", "p.FPlanRemainAmount") + " or " +
               Differs("c.FRemainAmountFor", "p.FPlanRemainAmountFor") + ")";
    };
    Collect(cn,
            side("t_rp_plan_ar", "c.FRP=1") + " union all " + side("t_rp_plan_ap", "isnull(c.FRP,0)<>1") +
                    " order by FID",
            Group(report, "plan-open"));
}

// One kind of order line: the settlement entries of the bills that write it back, and the invoices settled
// on issue that do, summed per line, against what the line holds.
struct OrderKind {
    // Order line table whose committed received totals are compared.
    const char* entryTable;
    // Order head; its currency and FExchangeRate turn linked amounts into the order's currency.
    const char* headTable;
    const char* billClasses;  // receipt or payment classes that settle it
    const char* entryType;    // condition on the settlement entry's FOrderType
    const char* invoiceEntry; // invoices settled on issue
    const char* invoiceHead;
    // invoiceCondition and the two invoice amounts are SQL fragments over OrderLineStatement's
    // aliases: invoice entry t1, invoice head t2, order head t3.
    const char* invoiceCondition;
    const char* invoiceAmountFor;
    const char* invoiceAmount;
    bool baseToo; // the line also keeps a local-currency total
};

// Builds one statement per kind: linked gathers every signed amount pointing at an order line, and
// the outer query sums them per line and keeps lines whose committed totals differ.
std::string OrderLineStatement(const OrderKind& k) {
    // Bills of classes 1000015 and 1000017 count negative.
    const std::string sign = "(case when t2.FClassTypeID in (1000015,1000017) then -1 else 1 end)";
    // Settlements count with their discount; when the bill's currency is not the order's, the base
    // amount is divided by the order's rate, so base 700 at rate 7 gives 100. Invoices convert by
    // their rate over the order's, each null read as 1. Entries from source classes -71 and -81,
    // or without an order line, are left out.
    std::string linked =
            "select t1.FOrderInterID,t1.FOrderEntryID," + sign +
            "*(case when t2.FCurrencyID=t3.FCurrencyID then isnull(t1.FSettleAmountFor,0)+isnull(t1.FDiscountFor,0)"
            " else (isnull(t1.FSettleAmount,0)+isnull(t1.FDiscount,0))/t3.FExchangeRate end) as FAmountFor," +
            sign +
            "*(isnull(t1.FSettleAmount,0)+isnull(t1.FDiscount,0)) as FAmount"
            " from t_rp_arbillofsh t1 inner join t_RP_NewReceiveBill t2 on t1.FBillID=t2.FBillID inner join " +
            k.headTable +
            " t3 on t1.FOrderInterID=t3.FInterID where t1.FOrderInterID>0 and t1.FOrderEntryID>0"
            " and isnull(t1.FClassID_SRC,0) not in (-71,-81) and t2.FClassTypeID in (" +
            k.billClasses + ") and " + k.entryType + " union all select t1.FOrderInterID,t1.FOrderEntryID,(" +
            k.invoiceAmountFor + ")*isnull(t2.FExchangeRate,1)/isnull(t3.FExchangeRate,1)," + k.invoiceAmount +
            " from " + k.invoiceEntry + " t1 inner join " + k.invoiceHead +
            " t2 on t1.FInterID=t2.FInterID inner join " + k.headTable +
            " t3 on t1.FOrderInterID=t3.FInterID where t1.FOrderInterID>0 and " + k.invoiceCondition;
    // The order-currency total gets the wider tolerance because each converted amount was rounded
    // when written back; the base total, where kept, gets the normal one.
    std::string differs = Differs("s.FReceiveAmountFor_Commit", "d.FAmountFor", kConvertedTolerance);
    if (k.baseToo)
        differs += " or " + Differs("s.FReceiveAmount_Commit", "d.FAmount");
    // The left join keeps lines with nothing linked; their linked totals read as 0, so a line with
    // a committed total but no entries is reported.
    return std::string("select '") + k.entryTable +
           "' as FTable,s.FInterID,s.FEntryID,h.FBillNo,s.FReceiveAmountFor_Commit,isnull(d.FAmountFor,0) as "
           "FLinkedAmountFor" +
           (k.baseToo ? ",s.FReceiveAmount_Commit,isnull(d.FAmount,0) as FLinkedAmount" : "") + " from " +
           k.entryTable + " s inner join " + k.headTable +
           " h on s.FInterID=h.FInterID left join (select FOrderInterID,FOrderEntryID,sum(FAmountFor) as FAmountFor,"
           "sum(FAmount) as FAmount from (" +
           linked +
           ") u group by FOrderInterID,FOrderEntryID) d on d.FOrderInterID=s.FInterID and d.FOrderEntryID=s.FEntryID"
           " where " +
           differs + " order by s.FInterID,s.FEntryID";
}

// Sales orders, purchase orders and subcontract orders. The last two share bill classes and
// invoices and split on FOrderType 1007105; subcontract lines keep no base total, so their base
// amount is the constant 0 and only the order-currency total is compared.
void CheckOrders(db::Connection& cn, CheckReport& report) {
    static const OrderKind kKinds[] = {
            {"SEOrderEntry", "SEOrder", "1000005,1000014,1000015", "1=1", "ICSaleEntry", "ICSale",
             "t2.FTranType in (80,86) and t2.FSaleStyle in (20298,100)",
             "case t2.FTranType when 80 then t1.FAmountIncludeTax when 86 then t1.FAmount else 0 end",
             "case t2.FTranType when 80 then t1.FStdAmountIncludeTax when 86 then t1.FStdAmount else 0 end", true},
            {"POOrderEntry", "POOrder", "1000016,1000017,1000018", "isnull(t1.FOrderType,0)<>1007105",
             "ICPurchaseEntry", "ICPurchase",
             "t2.FTranType in (75,76) and t2.FPOStyle=251 and isnull(t1.FOrderType,0)<>1007105",
             "case t2.FTranType when 75 then t1.FAmountIncludeTax when 76 then t1.FAmount else 0 end",
             "case t2.FTranType when 75 then t1.FStdAmountIncludeTax when 76 then t1.FStdAmount else 0 end", true},
            {"ICSubContractEntry", "ICSubContract", "1000016,1000017,1000018", "t1.FOrderType=1007105",
             "ICPurchaseEntry", "ICPurchase", "t2.FTranType in (75,76) and t2.FPOStyle=251 and t1.FOrderType=1007105",
             "case t2.FTranType when 75 then t1.FAmountIncludeTax when 76 then t1.FAmount else 0 end", "0", false},
    };
    // All three kinds report into the one order-line group; FTable tells which table each row came
    // from.
    for (const auto& kind : kKinds)
        Collect(cn, OrderLineStatement(kind), Group(report, "order-line"));
}

// A contract line's received total must equal its opening received amount plus the settlement
// entries pointing at it, and its invoiced total its opening invoiced amount plus the bill, sale
// and purchase invoice entries pointing at it; with none linked, only the opening amounts count.
void CheckContracts(db::Connection& cn, CheckReport& report) {
    Collect(cn,
            "select * from (select e.FEntryID,e.FContractID,e.FIndex,e.FReceiveAmountFor,"
            "isnull(e.FInitReceiveAmtFor,0)+isnull(r.FAmountFor,0) as FLinkedReceiveAmountFor,"
            "e.FInvoiceAmtFor_Relative,isnull(e.FInitInvoiceAmtFor,0)+isnull(i.FAmountFor,0) as FLinkedInvoiceAmtFor"
            " from t_RPContractEntry e"
            " left join (select FContractEntryID,sum(FSettleAmountFor) as FAmountFor from t_rp_arbillofsh"
            " where FContractEntryID>0 group by FContractEntryID) r on r.FContractEntryID=e.FEntryID"
            " left join (select FContractEntryID,sum(FAmountFor) as FAmountFor from ("
            "select FContractEntryID,FAmountFor from t_rp_arpbillEntry where FContractEntryID>0"
            " union all select FContractEntryID,FAmountIncludeTax from ICSaleEntry where FContractEntryID>0"
            " union all select FContractEntryID,FAmountIncludeTax from ICPurchaseEntry where FContractEntryID>0"
            ") u group by FContractEntryID) i on i.FContractEntryID=e.FEntryID) t where " +
                    Differs("FReceiveAmountFor", "FLinkedReceiveAmountFor") + " or " +
                    Differs("FInvoiceAmtFor_Relative", "FLinkedInvoiceAmtFor") + " order by FEntryID",
            Group(report, "contract-line"));
}

// First lists receipt or payment bills without a contact row of kind 5 or 6 and other bills
// without one of kind 1 or 2; then contact rows whose bill, invoice or opening row is gone.
void CheckPairs(db::Connection& cn, CheckReport& report) {
    Collect(cn,
            "select 't_RP_NewReceiveBill' as FTable,b.FBillID,b.FNumber,b.FRP from t_RP_NewReceiveBill b"
            " where not exists (select 1 from t_RP_Contact c where c.FBillID=b.FBillID and c.FType in (5,6))"
            " union all select 't_RP_ARPBill' as FTable,b.FBillID,b.FNumber,b.FRP from t_RP_ARPBill b"
            " where not exists (select 1 from t_RP_Contact c where c.FRPBillID=b.FBillID and c.FType in (1,2))"
            " order by FTable,FBillID",
            Group(report, "bill-without-contact"));
    // Shared leading columns keep the five unioned selects aligned; each adds its document id as
    // FDocumentID, and opening rows are checked against t_rp_begdata rather than by kind.
    const std::string head = "select c.FID,c.FType,c.FRP,c.FNumber,";
    Collect(cn,
            head +
                    "c.FRPBillID as FDocumentID from t_RP_Contact c where isnull(c.FIsInit,0)=0 and c.FType in (1,2)"
                    " and not exists (select 1 from t_RP_ARPBill b where b.FBillID=c.FRPBillID) union all " +
                    head +
                    "c.FBillID as FDocumentID from t_RP_Contact c where isnull(c.FIsInit,0)=0 and c.FType in (5,6)"
                    " and not exists (select 1 from t_RP_NewReceiveBill b where b.FBillID=c.FBillID) union all " +
                    head +
                    "c.FInvoiceID as FDocumentID from t_RP_Contact c where isnull(c.FIsInit,0)=0 and c.FType=3"
                    " and not exists (select 1 from ICSale s where s.FInterID=c.FInvoiceID) union all " +
                    head +
                    "c.FInvoiceID as FDocumentID from t_RP_Contact c where isnull(c.FIsInit,0)=0 and c.FType=4"
                    " and not exists (select 1 from ICPurchase s where s.FInterID=c.FInvoiceID) union all " +
                    head +
                    "c.FBegID as FDocumentID from t_RP_Contact c where isnull(c.FIsInit,0)=1"
                    " and not exists (select 1 from t_rp_begdata b where b.FInterID=c.FBegID) order by FID",
            Group(report, "contact-without-bill"));
}

} // namespace

// This order fixes the order of groups in each report, and these strings are the kinds Group looks
// up.
const std::vector<std::pair<std::string_view, std::string_view>>& CheckKinds() {
    static const std::vector<std::pair<std::string_view, std::string_view>> kinds{
            {"balance", "period balance rows that differ from a rebuild of the side's periods"},
            {"contact-open", "contact rows whose open amount is not their amount less the standing verifications"},
            {"plan-open", "instalment plans whose open total is not their contact row's open amount"},
            {"order-line", "order lines whose received total is not the sum of the entries that point at them"},
            {"contract-line",
             "contract lines whose received or invoiced total is not the sum of the entries that point at them"},
            {"bill-without-contact", "receipt, payment and other bills without their contact row"},
            {"contact-without-bill", "contact rows whose bill, invoice or opening row is gone"},
    };
    return kinds;
}

// True when no group holds a difference; notes about sides left unchecked do not count.
bool CheckReport::Clean() const {
    return Count() == 0;
}

size_t CheckReport::Count() const {
    size_t n = 0;
    for (const auto& group : groups)
        n += group.items.size();
    return n;
}

CheckReport CheckLedger(const std::string& sDsn, const CheckProgress& progress) {
    CParse parser;
    // A DSN the parser refuses raises before the scope or the connection exists.
    if (!parser.ParseString(sDsn))
        throw ComError(err::kBadDsnOrType, "ParseString", "");
    CheckReport report;
    // Every group is in the report before any check runs, so a kind with no differences still
    // appears, empty, with its description.
    for (const auto& [kind, description] : CheckKinds())
        report.groups.push_back({std::string(kind), std::string(description), {}});

    // Everything below runs in one transaction that is never completed: the rebuild of the balances and the
    // copy they are compared with vanish with it.
    host::TransactionScope scope;
    db::Connection cn;
    cn.Open(parser.ConStr());
    // step passes a line to the optional progress callback, then runs the check; CheckBalances
    // reports its own progress, only for sides it rebuilds.
    auto step = [&](const std::string& line, auto&& run) {
        if (progress)
            progress(line);
        run();
    };
    // Receivable first, then payable, both before the other checks on the same connection.
    for (bool receivable : {true, false})
        CheckBalances(sDsn, cn, scope, receivable, report, progress);
    step("contact rows: open amounts against verifications", [&] { CheckContactOpen(cn, report); });
    step("instalment plans: open totals against their contact rows", [&] { CheckPlans(cn, report); });
    step("order lines: received totals against settlement entries", [&] { CheckOrders(cn, report); });
    step("contract lines: received and invoiced totals against entries", [&] { CheckContracts(cn, report); });
    step("bills and contact rows: each with the other", [&] { CheckPairs(cn, report); });
    // The connection is closed first; SetAbort then keeps the transaction, and with it the
    // rebuild, from completing.
    cn.Close();
    scope.SetAbort();
    return report;
}

} // namespace quenda::reports

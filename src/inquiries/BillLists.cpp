// The list and sum inquiries of the module's forms: other receivable and payable bills, receipt and payment
// bills, the contact ledger, and the open contact rows a receipt or payment bill may settle.
//
// The caller's filter and sort texts are the forms' interface and go into the statements as given; every
// value the inquiries compose themselves is rendered through the statement-value helpers.
#include "core/Convert.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "db/Recordset.h"
#include "frame/OperationLog.h"
#include "frame/PublicClass.h"
#include "ledger/Globals.h"

#include <string>

namespace quenda {
namespace {

// The object numbers passed to AccessCheck for the receivable side and the payable side, and the
// right checked with them.
constexpr int32_t kReceivableObject = 101;
constexpr int32_t kPayableObject = 111;
constexpr int32_t kListRight = 0x200000;

// A blank value becomes 0; anything else goes through CLng.
int32_t Whole(const Variant& value) {
    return IsBlank(value) ? 0 : CLng(value);
}

// Compared with FRP by equality: "1" for the receivable side, "0" for the payable side.
std::string Side(bool arp) {
    return arp ? "1" : "0";
}

// The search resumes after the inserted text, so a replacement never gets rewritten again.
// Replacing "a" with "ab" in "aa" gives "abab".
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The forms filter on the numbers of the partner, department and employee by the names of the list's
// columns; the statement has them in the joined item rows. The forms write those names in lower case,
// so the rewrite is exact about letter case.
std::string RewrittenFilter(const std::string& filter) {
    std::string text = ReplaceAll(filter, "r.fcustomernumber", "i1.fnumber");
    text = ReplaceAll(std::move(text), "r.fdepartmentnumber", "i2.fnumber");
    text = ReplaceAll(std::move(text), "r.femployeenumber", "i3.fnumber");
    // A blank filter adds nothing. Otherwise "r.fcustomernumber='01'" becomes " and
    // (i1.fnumber='01') ".
    if (TrimText(text).empty())
        return "";
    return " and (" + text + ") ";
}

// The data-right joins of the partner, department and employee, empty for a user without data rights.
std::string RightJoins(const CDataSource& ds) {
    // The last argument is true here, where BillInfo.cpp passes false. The result sits among the
    // joins, ahead of the where clause.
    return GetItemRightFilter(ds, itemtype::kContacts, "r", false, 0, true) +
           GetItemRightFilter(ds, itemtype::kDepartment, "r", false, 0, true) +
           GetItemRightFilter(ds, itemtype::kEmployee, "r", false, 0, true);
}

// The list and the sum share this from and where text, so the totals cover exactly the listed
// rows. The inner joins drop bills that lack a currency, customer, preparer or contact row.
std::string GetRPBillClause(const CDataSource& ds, bool arp, const std::string& filter) {
    std::string sql = " from t_RP_ARPBill r"
                      " inner join t_Currency c on r.FCurrencyID=c.FCurrencyID"
                      " inner join t_item i1 on r.FCustomer=i1.FItemID"
                      " inner join t_user u1 on r.FPreparer=u1.FUserID"
                      " inner join t_rp_contact ct on r.FBillID=ct.FRPBillID"
                      " left join t_rp_systemenum e on r.FBillType=e.FItemID"
                      " left join t_account a on r.FAccountID=a.FAccountID"
                      " left join t_RPContract s on r.FContractID=s.FContractID"
                      " left join t_item i2 on r.FDepartment=i2.FItemID"
                      " left join t_item i3 on r.FEmployee=i3.FItemID"
                      " left join t_user u2 on r.FChecker=u2.FUserID"
                      " left join t_Voucher v on r.FVoucherID=v.FVoucherID";
    sql += RightJoins(ds);
    // Bills with a nonzero FDelete are left out. The contact row must be of type 1 for the
    // receivable side and type 2 for the payable side.
    sql += " where r.FDelete=0  and r.FRP=" + Side(arp) + " and ct.FType =" + (arp ? "1" : "2");
    // The currency right filter and the rewritten caller filter come after the fixed conditions.
    // Each one starts with its own connective.
    sql += GetCurrencyRightFilter(ds, "r");
    sql += RewrittenFilter(filter);
    return sql;
}

// The inner join to t_rp_arbillofsh gives one row per settlement entry of a bill. withCompany adds
// the company view that the list reads p columns from. The sum passes false because it selects
// only r.FBillID.
std::string GetReceiveBillClause(const CDataSource& ds, bool arp, const std::string& filter, bool withCompany) {
    std::string sql = " from t_RP_NewReceiveBill r"
                      " inner join t_rp_arbillofsh r2 on r.FBillID=r2.FBillID"
                      " inner join t_rp_contact ct on r.FBillID=ct.FBillID"
                      " inner join t_currency c on r.FCurrencyID=c.FCurrencyID"
                      " inner join t_item i1 on r.FCustomer=i1.FItemID"
                      " inner join t_user u1 on r.FPreparer=u1.FUserID";
    sql += RightJoins(ds);
    // A filter on the bill type's number keeps only bills that have a type.
    sql += filter.find("e.FNumber") != std::string::npos ? " inner join" : " left join";
    sql += " t_rp_systemenum e on r.FBillType=e.FItemID"
           " left join t_account a on r.FAccountID=a.FAccountID"
           " left join t_settle s on r.FSettle=s.FItemID"
           " left join t_item i2 on r.FDepartment=i2.FItemID"
           " left join t_item i3 on r.FEmployee=i3.FItemID"
           " left join t_user u2 on r.FChecker=u2.FUserID";
    if (withCompany)
        sql += " left join vw_rp_companyinfo p on r.FCustomer=p.FItemID";
    sql += " left join t_Voucher v on r.FVoucherID=v.FVoucherID"
           " left join t_RPContract ht on r.FContractID=ht.FContractID";
    // Contact rows of type 5 on the receivable side and type 6 on the payable side.
    sql += " where r.FDelete=0  and r.FRP=" + Side(arp) + " and ct.FType =" + (arp ? "5" : "6");
    sql += GetCurrencyRightFilter(ds, "r");
    sql += RewrittenFilter(filter);
    return sql;
}

// A sort made only of blanks falls back to the given default order.
std::string OrderBy(const std::string& sort, std::string_view fallback) {
    return " order by " + (TrimText(sort).empty() ? std::string(fallback) : sort);
}

// Names of the people and items a list shows; '' where the joined row is missing.
constexpr const char* kPeopleColumns = ", isnull(a.FName,'') as FAccountName, isnull(i1.FName,'') as FCustomerName,"
                                       " isnull(i1.FNumber,'') as FCustomerNumber";
// The checker's name is '' whenever r.fchecker is 0 or below, even if a user row matches.
constexpr const char* kStaffColumns =
        ", isnull(i2.FName,'') as FDepartmentName, isnull(i2.FNumber,'') as FDepartmentNumber,"
        " isnull(i3.FName,'') as FEmployeeName, isnull(i3.FNumber,'') as FEmployeeNumber,"
        " isnull(u1.FName,'') as FPreparerName,"
        " (case when r.fchecker<=0 then '' else isnull(u2.FName,'') end) as FCheckerName";

Variant GetRPBill(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const bool arp = BoolOrFalse(host::Arg(args, 1));
    const std::string filter = TextOrEmpty(host::Arg(args, 2));
    const std::string sort = TextOrEmpty(host::Arg(args, 3));
    const CDataSource& ds = self.Data();
    // The access check runs only when IsRPSubSystem is true for the data source. It passes kind 2
    // and names the method.
    if (IsRPSubSystem(ds))
        AccessCheck(ds, arp ? kReceivableObject : kPayableObject, 2, kListRight, "GetRPBill");

    std::string sql = "select r.*, c.FName as FCurrencyName, c.FNumber as FCurrencyNumber,"
                      " isnull(s.FContractName,'') as FContractName, isnull(s.FContractNo,'') as FContractNo1";
    sql += kPeopleColumns;
    sql += kStaffColumns;
    // FDetailCount counts the plan rows, in t_rp_plan_ar or t_rp_plan_ap by side, whose forgid is
    // the contact row's FID.
    sql += std::string(", isnull(v.FNumber,0) as FVchNumber, ct.fremainamount, ct.fremainamountfor,"
                       " v.FGroupID as FVchGroupID,"
                       " (select count(*) from ") +
           (arp ? "t_rp_plan_ar" : "t_rp_plan_ap") +
           " pl where pl.forgid=ct.fid) as FDetailCount, e.FName as FBillTypeName, ct.FID";
    sql += GetRPBillClause(ds, arp, filter);
    sql += OrderBy(sort, "r.FYear,r.FPeriod,r.FDate,r.FNumber");
    // The list reads through UnCommittedConnection; the sum below uses Connection.
    return ds.UnCommittedConnection()->Execute(sql);
}

// Makes no access check and reads no sort argument. The result is a single row of sums.
Variant GetRPBillSum(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const bool arp = BoolOrFalse(host::Arg(args, 1));
    const std::string filter = TextOrEmpty(host::Arg(args, 2));
    const CDataSource& ds = self.Data();
    return ds.Connection()->Execute("select sum(r.FAmountFor) as FAmountFor, sum(r.FAmount) as FAmount" +
                                    GetRPBillClause(ds, arp, filter));
}

// Gives the kind passed to AccessCheck: iPre 0 gives 4, iPre -1 gives 5, and any other value gives
// 8.
int32_t ReceiveBillKind(int32_t iPre) {
    if (iPre == 0)
        return 4;
    return iPre == -1 ? 5 : 8;
}

Variant GetReceiveBill(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const bool arp = BoolOrFalse(host::Arg(args, 1));
    const std::string filter = TextOrEmpty(host::Arg(args, 2));
    const std::string sort = TextOrEmpty(host::Arg(args, 3));
    const int32_t iPre = Whole(host::Arg(args, 4));
    const CDataSource& ds = self.Data();
    // Unlike GetRPBill, this check runs whatever IsRPSubSystem would say.
    AccessCheck(ds, arp ? kReceivableObject : kPayableObject, ReceiveBillKind(iPre), kListRight,
                "NewBillInfo.GetReceiveBill");

    std::string sql = "select r2.FAccountID as FContactAccountID, r.*, c.FName as FCurrencyName,"
                      " c.FNumber as FCurrencyNumber, ct.FCheckType, ct.fremainamount, ct.fremainamountfor,"
                      " e.FName as FBillTypeName, s.FNumber as FSettleNumber, v.FGroupID as FVchGroupID,"
                      " isnull(v.FNumber,0) as FVchNumber, isnull(p.FARAccountID,0) as FARAccountID,"
                      " isnull(p.FAPAccountID,0) as FAPAccountID, p.FAddress, p.FPhone, p.FAccount, p.FBank,"
                      " p.FTaxID, isnull(s.fname,'') as FSettleName";
    sql += kPeopleColumns;
    sql += ", isnull(i1.FShortNumber,'') as FCustShortNumber";
    sql += kStaffColumns;
    sql += ", isnull(ht.FContractName,'') as FContractName, isnull(ht.FContractNo,'') as FContractNo1,"
           " (select top 1 x.FReceiveExchangeRate from t_rp_arbillofsh x where x.FBillID=r.FBillID)"
           " as FReceiveExchangeRate";
    sql += GetReceiveBillClause(ds, arp, filter, true);
    sql += OrderBy(sort, "r.FYear,r.FPeriod,r.FDate,r.FNumber");
    return ds.UnCommittedConnection()->Execute(sql);
}

// The list has a row per settlement entry, so a bill that settles several documents appears several times
// in it; its head amounts are summed once per bill.
Variant GetReceiveBillSum(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const bool arp = BoolOrFalse(host::Arg(args, 1));
    const std::string filter = TextOrEmpty(host::Arg(args, 2));
    const CDataSource& ds = self.Data();
    // The IN subquery makes each bill count once. A bill of 100 with three settlement entries adds
    // 100 to FAmountFor, not 300.
    return ds.Connection()->Execute(
            "select sum(b.FAmountFor) as FAmountFor, sum(b.FAmount) as FAmount,"
            " sum(b.FSettleAmountFor) as FSettleAmountFor, sum(b.FSettleDiscountFor) as FSettleDiscountFor"
            " from t_RP_NewReceiveBill b where b.FBillID in (select r.FBillID" +
            GetReceiveBillClause(ds, arp, filter, false) + ")");
}

Variant GetContact(PublicClass& self, host::Args& args) {
    // Logs by hand: LogEnd gets 0 on success and 1 on any exception. The exception is then
    // rethrown unchanged.
    const int32_t log = LogStart("Quenda.NewBillInfo.GetContact");
    try {
        self.VoteCommit();
        self.InitEnv(host::Arg(args, 0));
        const bool arp = BoolOrFalse(host::Arg(args, 1));
        const std::string filter = TextOrEmpty(host::Arg(args, 2));
        const std::string sort = TextOrEmpty(host::Arg(args, 3));
        std::string sql = "select r.*, isnull(i1.FName,'') as FCustomerName, isnull(i2.FName,'') as FDepartmentName,"
                          " isnull(i3.FName,'') as FEmployeeName, isnull(g.FName,'') as FGroupName,"
                          " isnull(v.FNumber,0) as FVchNumber, c.FName as FCurrencyName"
                          " from t_RP_Contact r"
                          " left join t_item i1 on r.FCustomer=i1.FItemID"
                          " left join t_item i2 on r.FDepartment=i2.FItemID"
                          " left join t_item i3 on r.FEmployee=i3.FItemID"
                          " left join t_Currency c on r.FCurrencyID=c.FCurrencyID"
                          " left join t_VoucherGroup g on r.FGroupID=g.FGroupID"
                          " left join t_Voucher v on r.FVoucherID=v.FVoucherID"
                          " where r.FRP=" +
                          Side(arp) + " and ((r.Fstatus & 16)=0)";
        // Unlike the bill lists, this filter is not rewritten and may name only the columns joined
        // here.
        if (!TrimText(filter).empty())
            sql += " and (" + filter + ") ";
        sql += OrderBy(sort, "r.FYear,r.FPeriod,r.FDate");
        Variant result = self.Data().Connection()->Execute(sql);
        LogEnd(log, 0);
        return result;
    } catch (...) {
        LogEnd(log, 1);
        throw;
    }
}

// GetARBillForRP (sDsn, arp, CurrencyID, CustomerID, bNegative, Number, FltSql, bReceiveBill)
Variant GetARBillForRP(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const bool arp = BoolOrFalse(host::Arg(args, 1));
    const int32_t currencyId = Whole(host::Arg(args, 2));
    const int32_t customerId = Whole(host::Arg(args, 3));
    const bool negative = BoolOrFalse(host::Arg(args, 4));
    const std::string number = TextOrEmpty(host::Arg(args, 5));
    const std::string fltSql = TextOrEmpty(host::Arg(args, 6));
    const bool receiveBill = BoolOrFalse(host::Arg(args, 7));
    const CDataSource& ds = self.Data();
    // The access check uses kind 2, as GetRPBill does, whatever receiveBill is.
    AccessCheck(ds, arp ? kReceivableObject : kPayableObject, 2, kListRight, "GetARBillForRP");

    std::string sql = "select c.FID, c.FType, c.FDate, c.frpdate, c.FNumber, c.FAmount, c.FAmountFor,";
    if (receiveBill) {
        // For receipt and payment bills the stored remaining amounts are shown as they are,
        // together with FPre.
        sql += " c.FRemainAmount, c.FRemainAmountFor, c.FPre,";
    } else {
        // What receipt and payment bills not yet verified already settle is no longer open.
        sql += " (c.FRemainAmount-isnull(k.FsetAmt,0)) FRemainAmount,"
               " (c.FRemainAmountFor-isnull(k.FsetAmtFor,0)) FRemainAmountFor,";
    }
    sql += " e.FName FCustomerName, c.FCurrencyID, c.FCheckType, c.FInvoiceID, c.FZ8Import, c.FIsInit,"
           " c.FExchangeRate, c.FStatus, c.FExplanation fnote, d.FName FCurrencyName, c.FContractNo,"
           " f.FName FDepartmentName, g.FName FEmployeeName,";
    if (receiveBill)
        sql += " s.FName FBillTypeName,";
    sql += " c.FDepartment, c.FEmployee, o.FBillNo FOrderNumber"
           " from t_rp_contact c"
           " inner join t_currency d on c.FCurrencyID=d.FCurrencyID"
           " inner join t_item e on c.FCustomer=e.FItemID"
           " left join t_item f on c.FDepartment=f.FItemID"
           " left join t_item g on c.FEmployee=g.FItemID";
    // Sales or purchase invoices by side, joined only for rows with FZ8Import=1. The order number
    // comes through the invoice's FOrderInterID.
    sql += arp ? " left join ICSale ic" : " left join ICPurchase ic";
    sql += " on c.FInvoiceID=ic.FInterID and c.FZ8Import=1";
    sql += arp ? " left join SEOrder o" : " left join POOrder o";
    sql += " on ic.FOrderInterID=o.FInterID";
    if (receiveBill) {
        sql += " left join t_rp_SystemEnum s on c.fbilltype=s.FItemID";
    } else {
        // For each contact row, sums the settled and discount amounts of bill entries whose bill
        // has status bit 4 clear.
        sql += " left join (select r.fid, sum(r.FSettleAmountFor+r.FDiscountFor) FsetAmtFor,"
               " sum(r.FSettleAmount+r.FDiscount) FsetAmt"
               " from t_rp_ARBillOfSH r inner join t_rp_newreceivebill b on r.fbillid=b.fbillid"
               " where (b.fstatus & 4)=0 group by r.fid) k on k.fid=c.fid";
    }
    sql += " where 1=1";
    // negative has effect only when receiveBill is false. Otherwise the test is on a nonzero
    // stored remainder.
    sql += negative && !receiveBill ? " and c.FRemainAmountFor<0" : " and c.FRemainAmountFor<>0";
    sql += " and ((c.FStatus & 16)=0) and c.FRP=" + Side(arp);
    if (!receiveBill)
        sql += " and c.FCheckType in(0,1,3)";
    // The currency is always tested. A blank currency becomes 0.
    sql += " and c.FCurrencyID=" + SqlNumber(currencyId);
    if (!number.empty())
        sql += " and c.FNumber=" + SqlText(number);
    // fltSql is appended as given, after " and ".
    if (!fltSql.empty())
        sql += " and " + fltSql;
    if (receiveBill)
        sql += std::string(" and c.FType=") + (arp ? "5" : "6") + " and c.FPre>=0";
    else
        sql += arp ? " and c.FType in(1,3,11,13)" : " and c.FType in(2,4,12,14)";
    // A blank or non-positive customer ID leaves out the customer condition.
    if (customerId > 0)
        sql += " and c.FCustomer=" + SqlNumber(customerId);
    sql += " order by c.FDate,c.FNumber";

    auto rs = ds.Connection()->Execute(sql);
    // The stored remainder can be nonzero while the reduced one is 0. For example, 100 still open
    // with 100 settled by unverified bills gives 0. This recordset filter hides such rows.
    if (!negative && !receiveBill)
        rs->SetFilter("FRemainAmountFor<>0");
    return rs;
}

const MethodRegistration kGetRPBill("NewBillInfo", "GetRPBill", &GetRPBill);
const MethodRegistration kGetRPBillSum("NewBillInfo", "GetRPBillSum", &GetRPBillSum);
const MethodRegistration kGetReceiveBill("NewBillInfo", "GetReceiveBill", &GetReceiveBill);
const MethodRegistration kGetReceiveBillSum("NewBillInfo", "GetReceiveBillSum", &GetReceiveBillSum);
const MethodRegistration kGetContact("NewBillInfo", "GetContact", &GetContact);
const MethodRegistration kGetARBillForRP("NewBillInfo", "GetARBillForRP", &GetARBillForRP);

} // namespace
} // namespace quenda

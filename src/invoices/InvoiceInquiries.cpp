// The read-only inquiries of the invoice forms: invoice lists and journals with their sums and counts, the
// entries of an invoice (or of an opening invoice) and what of them is still open to verification, the kind
// and discount of an inventory invoice, the free item definitions, and the head and entries of a sales
// invoice for output.
//
// The caller's filter and sort texts are the forms' interface and go into the statements as given, in the
// statements' own aliases; every value the inquiries compose themselves is rendered through the
// statement-value helpers.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "db/Recordset.h"
#include "frame/Messages.h"
#include "frame/PublicClass.h"
#include "ledger/Globals.h"

#include <array>
#include <string>
#include <vector>

namespace quenda {
namespace {

constexpr int32_t kSalesObject = 101;
constexpr int32_t kPurchaseObject = 111;
constexpr int32_t kListRight = 0x200000;
constexpr int32_t kClassOfOutsideKind = 1007140;

// The condition of the invoice kinds a list, sum or count asks for; empty for no condition.
std::string KindCondition(int32_t intType, bool extendedList) {
    switch (intType) {
    case 1:
        return extendedList ? " and a.FType in(1,2,5,6,7,8) " : " and a.FType in(1,2) ";
    case 3:
        return " and a.FType in(3,4) ";
    case 5:
        return " and a.FType in(5,6) ";
    case 7:
        return " and a.FType in(7,8) ";
    default:
        return "";
    }
}

// The partner, department and employee rights of the current user over the rows of alias a: joins for a
// list, conditions for a sum or a count.
std::string RightsOf(const CDataSource& ds, bool joinForm) {
    return GetItemRightFilter(ds, itemtype::kContacts, "a", true, 0, joinForm) +
           GetItemRightFilter(ds, itemtype::kDepartment, "a", true, 0, joinForm) +
           GetItemRightFilter(ds, itemtype::kEmployee, "a", true, 0, joinForm);
}

// The purchase list's columns for an extended payable user, whose kinds 5 to 8 show as 1 and 2.
constexpr const char* kPurchaseCommonColumns =
        "a.FInvoiceID,a.FNumber,"
        "(case  when a.FType=5 or a.FType=7 then 1 when a.FType=6 or a.FType=8 then 2 else a.FType end) FType,"
        "a.FDate,a.FVoucherID,a.FExplanation,a.FCurrencyID,a.FExchangeRate,a.FVendor,a.FTotalExpenseFor,"
        "a.FTotalAmountFor,a.FOffsetTaxFor,a.FYear,a.FPeriod,a.FStatus,a.FOldBillNo,a.FDepartment,a.FEmployee,"
        "a.FInterestRate,a.FChecker,a.FImport,";
constexpr const char* kPurchaseListColumns =
        "a.FCurrencyName,a.FCurrencyNumber,a.FVendorName,a.FVendorNumber,a.FPreparerName,a.FcheckerName,"
        "a.FRemainAmountFor,a.FItemClassID,a.FVchNumber,a.FDepartmentName,a.FDepartmentNumber,a.FEmployeeName,"
        "a.FEmployeeNumber,a.FPreparer,a.FFreeItem1,a.FFreeItem2,a.FRegion,a.FFincdate,a.FTaskID,a.FResourceID";
constexpr const char* kPurchaseJournalColumns =
        "a.FCurrencyName,a.FCurrencyNumber,a.FOperator,a.FVendorName,a.FVendorNumber,a.FPreparerName,"
        "a.FcheckerName,a.FRemainAmountFor,a.FContactAmountFor,a.FVchNumber,a.FDepartmentName,a.FDepartmentNumber,"
        "a.FEmployeeName,a.FEmployeeNumber,a.FProductName,a.FProductNumber,a.FProductModel,a.funitname,a.FQuantity,"
        "a.FPriceFor,a.FAmountFor,a.FTaxRate,a.FTaxFor,a.FItemTLAmountFor,a.FItemFexplanation,a.FGroupID,a.FBank,"
        "a.FTaxID,a.faddress,a.fphone,a.FTTaxFor,a.FPreparer,a.FEntryID,a.FFreeItem1,a.FFreeItem2,a.FRegion,"
        "a.FFincdate,a.FICStatus";

// GetList (sDsn, arp, FInvoiceID, bListMain, strFilter, strSort, intType, bImport, bJournal)
Variant GetList(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const bool arp = BoolOrFalse(host::Arg(args, 1));
    const Variant invoiceId = host::Arg(args, 2);
    const std::string filter = TextOrEmpty(host::Arg(args, 4));
    const std::string sort = TextOrEmpty(host::Arg(args, 5));
    const int32_t intType = LongOrZero(host::Arg(args, 6));
    const Variant bImport = host::Arg(args, 7);
    const bool journal = BoolOrFalse(host::Arg(args, 8));
    const CDataSource& ds = self.Data();
    AccessCheck(ds, arp ? kSalesObject : kPurchaseObject, 1, kListRight, "RPInvoiceInfo.GetList");
    const bool extended = IsExtendedSubSystem(ds);

    std::string sql;
    if (arp) {
        sql = journal ? "select a.* from vw_rp_STJournal a" : "select a.* from vw_rp_STInvoice a";
    } else if (extended) {
        sql = std::string("select ") + kPurchaseCommonColumns +
              (journal ? kPurchaseJournalColumns : kPurchaseListColumns) +
              (journal ? " from vw_rp_ICJournal a" : " from vw_rp_ICPurBill a");
    } else {
        sql = journal ? "select a.* from vw_rp_ICJournal a" : "select a.* from vw_rp_ICPurBill a";
    }
    sql += RightsOf(ds, true);
    sql += " where 1=1";
    sql += KindCondition(intType, extended);
    if (!IsBlank(invoiceId)) {
        sql += " and a.FInvoiceID=" + SqlNumber(CLng(invoiceId));
        if (IsBlank(bImport))
            throw ComError(err::kMissingArgument, self.SourceOf("GetList"), "Missing Interface Parameter:bImport");
        sql += std::string(" and a.FImport=") + (CBool(bImport) ? "1" : "0");
    }
    if (journal)
        sql += " and a.Fstatus < 16 ";
    if (!TrimText(filter).empty())
        sql += " and (" + filter + ") ";
    sql += GetCurrencyRightFilter(ds, "a");
    sql += " order by ";
    if (!TrimText(sort).empty()) {
        sql += sort;
    } else {
        sql += arp ? "a.FDate, fcustomername,a.FType,a.FNumber" : "a.FDate, FVendorName,  a.FType,a.FNumber";
    }

    // Invoices the inventory module wrote without a currency are in the base currency; the lists join the
    // currency, so they are put right before every list.
    auto cn = ds.Connection();
    cn->Execute(arp ? " update ICSale set FCurrencyID=1 where ( FCurrencyID is null or FCurrencyID=0 ) "
                    : " update ICPurchase set FCurrencyID =1 where ( FCurrencyID is null or FCurrencyID=0 )");
    return cn->Execute(sql);
}

// The conditions of the sums and the count: kind, not cancelled, and the rights.
std::string SumConditions(const CDataSource& ds, int32_t intType, const std::string& filter, bool withFilter) {
    const std::string kind = KindCondition(intType, false);
    std::string where = kind.empty() ? " where 1=1 " : " where 1=1 " + kind;
    where += " and a.Fstatus < 16 ";
    if (withFilter && !TrimText(filter).empty())
        where += " and (" + filter + " ) ";
    return where + RightsOf(ds, false);
}

// GetListSum (sDsn, arp, strFilter, intType)
Variant GetListSum(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const bool arp = BoolOrFalse(host::Arg(args, 1));
    const std::string filter = TextOrEmpty(host::Arg(args, 2));
    const int32_t intType = LongOrZero(host::Arg(args, 3));
    const CDataSource& ds = self.Data();
    if (arp) {
        return ds.Connection()->Execute(
                " select sum(FAmountFor) FAmountFor,sum(FTaxFor) FTaxFor,sum(FItemTLAmountFor) FItemTLAmountFor"
                " from vw_rp_stjournal a" +
                SumConditions(ds, intType, filter, true));
    }

    // The purchase totals are per invoice, the entry amounts per entry: two statements, one row. An invoice
    // without an expense still counts its amount in the cost.
    std::string heads = " select sum(isnull(a.FTotalExpensefor,0)+isnull(a.FTotalAmountFor,0)) FTotalCostFor,"
                        " sum(a.FTotalAmountFor) FTotalAmountFor,"
                        " sum(case when a.FImport=1 then 0 else a.FTotalExpensefor end) FTotalExpensefor,"
                        " sum(a.FOffsetTaxFor) FOffsetTaxFor"
                        " from vw_rp_icpurbill a" +
                        SumConditions(ds, intType, filter, false);
    if (!TrimText(filter).empty())
        heads += " and a.FInvoiceID in(select FInvoiceID from vw_rp_ICJournal a where " + filter + " ) ";
    auto totals = ds.Connection()->Execute(heads);
    auto entries = ds.Connection()->Execute(
            " select sum(FAmountFor) FAmountFor,sum(FTaxFor) FTaxFor,sum(FItemTLAmountFor) FItemTLAmountFor"
            " from vw_rp_ICJournal a" +
            SumConditions(ds, intType, filter, true));

    static constexpr std::array<const char*, 7> kColumns{"FTotalCostFor",   "FTotalAmountFor", "FTotalExpensefor",
                                                         "FOffsetTaxFor",   "FAmountFor",      "FTaxFor",
                                                         "FItemTLAmountFor"};
    auto result = std::make_shared<db::Recordset>();
    for (const char* column : kColumns)
        result->AppendField(column, VarType::Double);
    result->Open();
    result->AddNew();
    for (size_t i = 0; i < kColumns.size(); ++i) {
        const db::Recordset& from = i < 4 ? *totals : *entries;
        result->SetValue(kColumns[i], Variant(from.IsEOF() ? 0.0 : DoubleOrZero(from.Value(kColumns[i]))));
    }
    result->Update();
    result->MoveFirst();
    return result;
}

// GetInvoiceCount (sDsn, arp, strFilter, intType): the invoices the journal of the same filter shows.
Variant GetInvoiceCount(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const bool arp = BoolOrFalse(host::Arg(args, 1));
    const std::string filter = TextOrEmpty(host::Arg(args, 2));
    const int32_t intType = LongOrZero(host::Arg(args, 3));
    const CDataSource& ds = self.Data();
    auto rs = ds.Connection()->Execute(std::string("select count(*) FCount from (select distinct a.finvoiceid,a.FImport"
                                                   " from ") +
                                       (arp ? "vw_rp_stjournal a" : "vw_rp_icjournal a") +
                                       SumConditions(ds, intType, filter, true) + ") x");
    return Variant(rs->IsEOF() ? 0 : LongOrZero(rs->Value("FCount")));
}

// The contact kinds of an invoice of the side: the invoice and its opening row.
const char* InvoiceContactKinds(bool arp) {
    return arp ? "(3,13)" : "(4,14)";
}

// The scale of the currency of an invoice's contact row, 0 when it has none.
std::string ScaleOfInvoice(bool arp, int32_t invoiceId, bool imported) {
    return "isnull((select max(cur.FScale) from t_rp_contact ct inner join t_Currency cur"
           " on ct.FCurrencyID=cur.FCurrencyID where ct.FInvoiceID=" +
           SqlNumber(invoiceId) + " and ct.FZ8Import=" + (imported ? "1" : "0") + " and ct.FType in" +
           InvoiceContactKinds(arp) + "),0) FScale";
}

// The entry columns shared by the detail and the open-to-verification detail of an invoice, over the entry
// view `e`, item b and unit c.
std::string DetailColumns(bool arp, const char* e) {
    const std::string x = e;
    std::string columns = x + ".FProductID," + x + ".FUnitID," + x + ".FQuantity," + x + ".FPriceFor," + x +
                          ".FEntryID," + x + ".FAmountFor," + x + ".FTaxFor," + x + ".FTaxRate," + x +
                          ".FAmountIncludeTaxFor," + x + ".FBusinessDiscountRate," + x + ".FBusinessDiscountFor," + x +
                          ".FExplanation,"
                          " b.FNumber fproductnumber,b.FName FProductName,b.FModel FProductModel,b.FUnitGroupID,"
                          " b.FModel,isnull(b.FPriceDecimal,0) FPriceDecimal,isnull(b.FQtyDecimal,0) FQtyDecimal,"
                          " c.FName funitname,";
    if (arp)
        columns += " c.FName funit,";
    columns += " c.FNumber FUnitNumber," + x + ".FFreeItem1," + x + ".FFreeItem2," + x + ".FBatchNo";
    return columns;
}

struct InvoiceRef {
    bool arp = false;
    int32_t id = 0;
    bool imported = false;
};

InvoiceRef ReadInvoiceRef(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    return InvoiceRef{BoolOrFalse(host::Arg(args, 1)), LongOrZero(host::Arg(args, 2)), BoolOrFalse(host::Arg(args, 3))};
}

// The entry view of the side with its alias, item and unit, for one invoice.
std::string DetailSource(const InvoiceRef& r, const char* e) {
    return std::string(" from ") + (r.arp ? "vw_rp_STInvoiceDetail " : "vw_rp_ICPurEntry ") + e +
           " left join t_ICItem b on " + e + ".FProductID=b.FItemID left join t_MeasureUnit c on " + e +
           ".FUnitID=c.FMeasureUnitID";
}

std::string DetailCondition(const InvoiceRef& r, const char* e) {
    return std::string(" where ") + e + ".FInvoiceID=" + SqlNumber(r.id) + " and " + e +
           ".FZ8Import=" + (r.imported ? "1" : "0");
}

// GetDetail (sDsn, arp, FInvoiceID, bZ8Import)
Variant GetDetail(PublicClass& self, host::Args& args) {
    const InvoiceRef r = ReadInvoiceRef(self, args);
    const char* e = r.arp ? "a" : "en";
    const std::string x = e;
    std::string sql = "select " + DetailColumns(r.arp, e) + "," + ScaleOfInvoice(r.arp, r.id, r.imported) +
                      ", p.FName FAuxPropName,p.FNumber FAuxPropNumber," + x + ".FAuxPropID," + x + ".FAuxTaxPrice";
    sql += DetailSource(r, e) + " left join t_item p on " + x + ".FAuxPropID=p.FItemID";
    sql += DetailCondition(r, e);
    return self.Data().Connection()->Execute(sql);
}

// What of the entries is verified (summed check rows, `k`) and what remains: only entries with a quantity
// left to verify.
std::string OpenToVerification(const std::string& inner) {
    return "select x.*, x.FQuantity-x.FCheckQuantity FRemainQuantity,"
           " x.FAmountIncludeTaxFor-x.FCheckAmountFor FRemainAmountFor from (" +
           inner + ") x where x.FQuantity-x.FCheckQuantity<>0";
}

std::string CheckSums(const char* kinds, int32_t invoiceId) {
    return " left join (select FInvoiceID,FEntryID,sum(FCheckQuantity) FCheckQuantity,"
           "sum(FCheckAmountFor) FCheckAmountFor from t_rp_CheckEntry where FType in" +
           std::string(kinds) + " and FInvoiceID=" + SqlNumber(invoiceId) + " group by FInvoiceID,FEntryID) k";
}

// GetDetailCheck (sDsn, arp, FInvoiceID, bZ8Import)
Variant GetDetailCheck(PublicClass& self, host::Args& args) {
    const InvoiceRef r = ReadInvoiceRef(self, args);
    const char* e = r.arp ? "a" : "en";
    const std::string x = e;
    std::string inner = "select " + DetailColumns(r.arp, e) + "," + ScaleOfInvoice(r.arp, r.id, r.imported) +
                        ", isnull(k.FCheckQuantity,0) FCheckQuantity, isnull(k.FCheckAmountFor,0) FCheckAmountFor";
    inner += DetailSource(r, e);
    inner += CheckSums(r.arp ? "(1,3)" : "(2,4)", r.id) + " on k.FEntryID=" + x + ".FEntryID";
    inner += DetailCondition(r, e) + " and " + x + ".FQuantity<>0";
    return self.Data().Connection()->Execute(OpenToVerification(inner));
}

// GetDetailType (sDsn, arp, FInvoiceID): 1 for an invoice with the tax in its amounts, 3 for a VAT invoice.
Variant GetDetailType(PublicClass& self, host::Args& args) {
    const InvoiceRef r = ReadInvoiceRef(self, args);
    const std::string sql =
            r.arp ? "select (case when FTranType=86 or FTranType=601 then 1 else 3 end) ftype from ICSale where FInterID="
                  : "select (case when FTranType=75 or FTranType=604 then 3 else 1 end) ftype from ICPurchase where "
                    "FInterID=";
    return self.Data().Connection()->Execute(sql + SqlNumber(r.id));
}

// The entries of an opening invoice with their opening head `d`, its contact row `a`, item b, unit c and the
// contact row's currency cur.
std::string OpeningColumns() {
    return "e.FProductID,e.FUnitID,e.FQuantity,d.FGroupID,e.FPriceFor,e.FdetailID FEntryID,e.FAmountFor,e.FTaxFor,"
           "e.FTaxRate,e.FAmountIncludeTaxFor,e.FBusinessDiscountRate,e.FBusinessDiscountFor,e.FExplanation,"
           "b.FNumber fproductnumber,b.FName FProductName,b.FPriceDecimal,b.FQtyDecimal,b.FModel FProductModel,"
           "b.FUnitGroupID,b.FModel,c.FName funitname,c.FName funit,c.FNumber FUnitNumber,e.FFreeItem1,e.FFreeItem2,"
           "e.FBatchNo";
}

std::string OpeningSource(bool arp, int32_t headId, const char* join, const std::string& moreJoins = "") {
    return std::string(" from t_rp_begdataentry e inner join t_Rp_begdata d on e.FInvoiceid=d.Fid"
                       " inner join t_rp_contact a on a.FBegID=d.FID and a.FIsInit=1 and a.FType in") +
           InvoiceContactKinds(arp) + " and a.Frp=" + (arp ? "1" : "0") + join +
           " t_ICItem b on e.FProductID=b.FItemID" + join + " t_MeasureUnit c on e.FUnitID=c.FMeasureUnitID" + join +
           " t_Currency cur on a.FCurrencyID=cur.FCurrencyID" + moreJoins + " where d.FID=" + SqlNumber(headId);
}

// GetBegDetail (sDsn, arp, FInvoiceID = the opening head's id)
Variant GetBegDetail(PublicClass& self, host::Args& args) {
    const InvoiceRef r = ReadInvoiceRef(self, args);
    return self.Data().Connection()->Execute("select " + OpeningColumns() + ",cur.FScale" +
                                             OpeningSource(r.arp, r.id, " inner join") + " and e.FQuantity>0");
}

// GetBegDetailCheck (sDsn, arp, FInvoiceID = the opening head's id)
Variant GetBegDetailCheck(PublicClass& self, host::Args& args) {
    const InvoiceRef r = ReadInvoiceRef(self, args);
    std::string inner = "select " + OpeningColumns() +
                        ",isnull(cur.FScale,0) FScale, isnull(k.FCheckQuantity,0) FCheckQuantity,"
                        " isnull(k.FCheckAmountFor,0) FCheckAmountFor";
    inner += OpeningSource(r.arp, r.id, " left join", CheckSums("(21,22)", r.id) + " on k.FEntryID=e.FDetailID");
    inner += " and e.FQuantity<>0";
    return self.Data().Connection()->Execute(OpenToVerification(inner));
}

// A number of a property bag as statement text: a switch given as True or False is 1 or 0.
std::string BagNumber(const Variant& value) {
    if (value.Type() == VarType::Boolean)
        return CBool(value) ? "1" : "0";
    return SqlNumber(LongOrZero(value));
}

// GetFreeItem (sDsn, Props): the free item definitions, of one bill kind and shown or not when asked.
Variant GetFreeItem(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    std::string sql = "select * from t_rp_billfreeitem where 1=1";
    if (auto props = host::Arg(args, 1).As<Dictionary>()) {
        if (props->Exists("FBillType"))
            sql += " and FBillType=" + BagNumber(props->Get("FBillType"));
        if (props->Exists("FShow"))
            sql += " and FShow=" + BagNumber(props->Get("FShow"));
    }
    return self.Data().Connection()->Execute(sql);
}

// GetInvoiceType (sDsn, InvoiceID, arp, bImport): 9 for an invoice of the outside kind, 1 with tax in its
// amounts, 3 a VAT invoice.
Variant GetInvoiceType(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const int32_t id = LongOrZero(host::Arg(args, 1));
    const bool arp = BoolOrFalse(host::Arg(args, 2));
    auto rs = self.Data().Connection()->Execute(std::string("select FTranType,FClassTypeID from ") +
                                                (arp ? "ICSale" : "ICPurchase") + " where FInterID=" + SqlNumber(id));
    if (rs->IsEOF())
        RaiseError(err::kNoRecord, self.SourceOf("GetInvoiceType"), "没有记录", self.Parser().LanguageID());
    if (LongOrZero(rs->Value("FClassTypeID")) == kClassOfOutsideKind)
        return Variant(int32_t{9});
    const int32_t tranType = LongOrZero(rs->Value("FTranType"));
    const bool general = tranType == 76 || tranType == 86 || tranType == 601 || tranType == 603;
    return Variant(int32_t{general ? 1 : 3});
}

// ExistCheck (sDsn, arp, sNumber): the invoices of the side with that number, with their status.
Variant ExistCheck(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const bool arp = BoolOrFalse(host::Arg(args, 1));
    const std::string number = TextOrEmpty(host::Arg(args, 2));
    return self.Data().Connection()->Execute(std::string("select FInvoiceID,FStatus from t_rp_contact where FType=") +
                                             (arp ? "3" : "4") + " and FNumber=" + SqlText(number));
}

// GetDiscount (sDsn, iInterID, bRP): the invoice's discount, 0 for an invoice that does not exist. It casts
// no vote.
Variant GetDiscount(PublicClass& self, host::Args& args) {
    self.InitEnv(host::Arg(args, 0));
    const int32_t id = LongOrZero(host::Arg(args, 1));
    const bool arp = BoolOrFalse(host::Arg(args, 2));
    auto rs = self.Data().Connection()->Execute(std::string("select FDiscount from ") +
                                                (arp ? "ICSale" : "ICPurchase") + " where FInterID=" + SqlNumber(id));
    return Variant(rs->IsEOF() ? 0.0 : DoubleOrZero(rs->Value("FDiscount")));
}

// The transaction types whose entry amounts (FAmount) include the tax: the general invoices of the
// inventory module (86) and of this module's kinds 1, 2 and 5 to 8. A VAT invoice (602) keeps the tax apart.
constexpr const char* kSalesTaxIncluded = "(86,601,605,606)";

std::string BuiltStatement(const std::vector<std::string>& lines) {
    auto builder = PublicClass::NewObject("TextKit.StringBuilder");
    for (const auto& line : lines)
        builder->Call("Append", {Variant(line)});
    return TextOrEmpty(builder->Call("StringValue", {}));
}

// GetOutputInvoiceHead (sDsn, sFilter): this module's sales invoices to customers, for output.
Variant GetOutputInvoiceHead(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const std::string filter = TextOrEmpty(host::Arg(args, 1));
    std::vector<std::string> lines{
            "select s.FInterID FInvoiceID,s.FBillNo FNumber,(case when s.FTranType=601 then 1 else 3 end) FType,",
            " s.FDate,s.FNote FExplanation,s.FExchangeRate FExchangeRate,s.FDeptID FDepartment,s.FEmpID FSalerGroup,",
            " cur.FName FCurrencyName,cur.FScale,dep.FName FDepartmentName,emp.FName FEmployeeName,",
            " bil.FName FBillerName,usr.FName FCheckerName,cus.FName FCustomerName,cus.FNumber FCustomerNumber,",
            " cus.FShortNumber,org.FTaxNum FTaxID,org.FBank,org.FAccount,org.FAddress,org.FPhone,",
            std::string(" (select isnull(sum(en.famount),0)+(case when s.FTranType in") + kSalesTaxIncluded +
                    " then 0 else isnull(sum(en.ftaxamount),0) end)"
                    " from ICSaleEntry en where en.FInterID=s.FInterID) FAmountIncludeTaxFor",
            " from ICSale s inner join t_item cus on s.FCustID=cus.FItemID",
            " inner join t_organization org on s.FCustID=org.FItemID",
            " inner join t_currency cur on s.FCurrencyID=cur.FCurrencyID",
            " left join t_item dep on s.FDeptID=dep.FItemID left join t_item emp on s.FEmpID=emp.FItemID",
            " left join t_item bil on s.finvoicer=bil.FItemID left join t_user usr on s.fcheckerid=usr.FUserID",
            " where s.FSubSystemID=1 and cus.FItemClassID=1"};
    if (!TrimText(filter).empty())
        lines.push_back(" and " + filter);
    return self.Data().Connection()->Execute(BuiltStatement(lines));
}

// GetOutputInvoiceEntry (sDsn, lngInvoiceID): the entries of one sales invoice, for output.
Variant GetOutputInvoiceEntry(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const int32_t id = LongOrZero(host::Arg(args, 1));
    const bool billDiscount = ProfileNumber(GetSystemProfile(self.Data(), "BillDiscount", "IC", Variant("0"))) == 1;
    const std::vector<std::string> lines{
            "select e.FAuxTaxPrice,e.FAuxQty FQuantity,e.FAuxPrice FPriceFor,e.FDiscountRate FBusinessDiscountRate,",
            std::string(" e.FTaxRate,(case when s.FTranType in") + kSalesTaxIncluded +
                    " then e.FAmount-e.FTaxAmount else e.FAmount end) FAmountFor,e.FTaxAmount,",
            billDiscount ? " e.FEntryDisCount," : " 0 FEntryDisCount,",
            " e.FAmtDiscount,e.FAmountIncludeTax,u.FCoefficient,u.FName FUnitName,",
            " i.FNumber,i.FName,i.FModel,i.FShortNumber",
            " from ICSaleEntry e inner join ICSale s on e.FInterID=s.FInterID",
            " inner join t_measureunit u on e.FUnitID=u.FMeasureUnitID inner join t_ICItem i on e.fitemid=i.FItemID",
            " where e.FInterID=" + SqlNumber(id) + " order by e.FEntryID"};
    return self.Data().Connection()->Execute(BuiltStatement(lines));
}

const MethodRegistration kGetList("RPInvoiceInfo", "GetList", &GetList);
const MethodRegistration kGetListSum("RPInvoiceInfo", "GetListSum", &GetListSum);
const MethodRegistration kGetInvoiceCount("RPInvoiceInfo", "GetInvoiceCount", &GetInvoiceCount);
const MethodRegistration kGetDetail("RPInvoiceInfo", "GetDetail", &GetDetail);
const MethodRegistration kGetDetailCheck("RPInvoiceInfo", "GetDetailCheck", &GetDetailCheck);
const MethodRegistration kGetDetailType("RPInvoiceInfo", "GetDetailType", &GetDetailType);
const MethodRegistration kGetBegDetail("RPInvoiceInfo", "GetBegDetail", &GetBegDetail);
const MethodRegistration kGetBegDetailCheck("RPInvoiceInfo", "GetBegDetailCheck", &GetBegDetailCheck);
const MethodRegistration kGetFreeItem("RPInvoiceInfo", "GetFreeItem", &GetFreeItem);
const MethodRegistration kGetInvoiceType("RPInvoiceInfo", "GetInvoiceType", &GetInvoiceType);
const MethodRegistration kGetOutputInvoiceHead("RPInvoiceInfo", "GetOutputInvoiceHead", &GetOutputInvoiceHead);
const MethodRegistration kGetOutputInvoiceEntry("RPInvoiceInfo", "GetOutputInvoiceEntry", &GetOutputInvoiceEntry);
const MethodRegistration kExistCheck("RPInvoiceInfo", "ExistCheck", &ExistCheck);
const MethodRegistration kGetDiscount("RPInvoiceInfo", "GetDiscount", &GetDiscount);

} // namespace
} // namespace quenda

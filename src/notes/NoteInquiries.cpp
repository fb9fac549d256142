// The read-only inquiries of the note forms: the note list of a side with its totals, one note's row and its
// previous holders, the deal rows of notes, the bills linked to a note, the returned notes that still wait
// for a voucher, the four deal reports over receivable notes and the field layout of a deal form.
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
#include "frame/OperationLog.h"
#include "frame/PublicClass.h"
#include "ledger/Globals.h"
#include "ledger/SysEnums.h"

#include <string>

namespace quenda {
namespace {

// The deal kinds of GetBillInfo.
constexpr int32_t kEndorsements = 2;
// GetBillInfo accepts kinds as the closed range from kEndorsements to kUnEndorsements. Kinds 6 and
// 8 pass that test as well, so a new kind outside 2 to 9 would also need the test widened.
constexpr int32_t kTransfers = 3;
constexpr int32_t kDiscounts = 4;
constexpr int32_t kSettlements = 5;
constexpr int32_t kLinkedBills = 6;
constexpr int32_t kReturnedNotes = 7;
constexpr int32_t kReturnedOpeningNotes = 8;
constexpr int32_t kUnEndorsements = 9;

// The deal kinds of the reports.
constexpr int32_t kEndorsementReport = 101;
// ReportKind accepts 101 to 104 as one contiguous range. ReportSource and GetRpt send 104, and any
// other kind that passes, to their settlement branch through their default case.
constexpr int32_t kDiscountReport = 102;
constexpr int32_t kTransferReport = 103;
constexpr int32_t kSettlementReport = 104;

// The opening-note right of the payable side is this mask, not the receivable side's 0x100000.
constexpr int32_t kOpeningNoteRight = 0x100000;
constexpr int32_t kOpeningNoteRightPayable = 1138576;

// Renders the arp flag as the literal compared with FRP columns. True gives 1 and false gives 0,
// so a receivable caller of GetBillInfo reads only rows with FRP=1.
const char* Side(bool arp) {
    return arp ? "1" : "0";
}

// A deal kind or report kind with no statement is refused as the bill inquiries refuse a bill type they do
// not know, rather than sent to the database empty.
[[noreturn]] void InvalidKind(const PublicClass& self, std::string_view method) {
    // The function is declared [[noreturn]], so RaiseError is relied on to leave by throwing. The
    // method name goes into the error source through SourceOf, and the message is raised in the
    // caller's language.
    RaiseError(err::kBusinessRule, self.SourceOf(method), "无效单据类型", self.Parser().LanguageID());
}

// A date of the filter bag at the start or the end of its day.
std::string DayBound(const Variant& value, const char* time) {
    // Only the date part of the value is kept, and the time text is appended before quoting. A day
    // D with " 23:59:59" becomes the quoted text of D at 23:59:59, so a Between range includes the
    // whole last day.
    return SqlText(FormatDateOnly(CDate(value)) + time);
}

// A value of a report bag compared with a date column: a date as its day, anything else as the text given.
std::string DateOrText(const Variant& value) {
    // Only a Variant whose type is Date is rendered as an SQL date. A typed date string is quoted
    // as text, and the database is left to compare it with the column.
    if (value.Type() == VarType::Date)
        return SqlDate(CDate(value));
    return SqlText(TextOrEmpty(value));
}

// Builds a std::string from TrimText's result so the caller holds the trimmed text. An empty
// result is what lets the callers skip a condition.
std::string Trimmed(const Variant& value) {
    return std::string(TrimText(TextOrEmpty(value)));
}

// The conditions of GetBillInfo's filter bag, each beginning with " and ".
std::string FilterConditions(const Dictionary& d, int32_t kind) {
    std::string where;
    // A range applies only when its lower key exists and is not blank. An upper key without a
    // lower one is ignored.
    auto range = [&](const char* fromKey, const char* toKey, const std::string& column) {
        const Variant from = d.GetValue(fromKey, Variant());
        if (!d.Exists(fromKey) || IsBlank(from))
            return;
        const Variant to = d.GetValue(toKey, Variant());
        where += " and " + column + " Between " + DayBound(from, " 00:00:00");
        // Without an upper day the range is open above.
        where += IsBlank(to) ? std::string(" And '9999-12-31 23:59:59'") : " And " + DayBound(to, " 23:59:59");
    };
    // The financial-date range always filters the note's own date P.FFincdate, whatever the kind.
    range("FFincDateFrom", "FFincDateto", "P.FFincdate");
    // For the two returned kinds the statements read the note p with no deal row b, so the
    // operation date becomes the note's return date. For the deal kinds it is the deal's own date
    // b.FDate.
    range("FOperateDateFrom", "FOperateDateTo",
          kind == kReturnedNotes || kind == kReturnedOpeningNotes ? "p.FUntreadDate" : "b.FDate");
    // Zero, negative and absent values add nothing, so 0 acts as "any" for these id fields. For
    // example, FBillType 3 adds " and P.FBillType=3".
    auto number = [&](const char* key, const char* column) {
        const int32_t value = LongOrZero(d.GetValue(key, Variant(int32_t{0})));
        if (value > 0)
            where += std::string(" and ") + column + "=" + SqlNumber(value);
    };
    number("FBillType", "P.FBillType");
    number("FCurrencyID", "P.FCurrencyID");
    number("FPreparer", "P.FPreparer");
    number("FChecker", "P.FChecker");
    number("FItemClassID", "P.FItemClassID");
    // Text bounds are quoted through SqlText and compared as strings under the database collation.
    // The customer bounds end with a line break; the department and employee bounds end with
    // nothing.
    auto bound = [&](const char* key, const char* condition, const char* end) {
        const std::string value = TextOrEmpty(d.GetValue(key, Variant(std::string())));
        if (!value.empty())
            where += std::string(condition) + SqlText(value) + end;
    };
    // isnull gives a note without a customer the empty number. Such a note fails any non-empty
    // lower bound, since '' >= 'A' is false, but passes any upper bound.
    bound("FCustomerFrom", " and isnull(i.FNumber,'')>=", "\r\n");
    bound("FCustomerTo", " and isnull(i.FNumber,'')<=", "\r\n");
    // Dept and Emp are the aliases that kNotePeople, and the explicit joins of the returned
    // opening notes, give to the note's department and employee. Every statement that takes these
    // conditions therefore has them.
    bound("FDepartmentFrom", " and Dept.FNumber>=", "");
    bound("FDepartmentTo", " and Dept.FNumber<=", "");
    bound("FEmployeeFrom", " and Emp.FNumber>=", "");
    bound("FEmployeeTo", " and Emp.FNumber<=", "");
    // The previous holder is read as trimmed text and passed through Val before the zero test.
    // Only a nonzero result adds a condition.
    const int32_t foreHander = static_cast<int32_t>(Val(Trimmed(d.GetValue("FForeHander", Variant(int32_t{0})))));
    if (foreHander != 0)
        where += " and P.FForeHander=" + SqlNumber(foreHander);
    // Bill numbers are trimmed before use, unlike the customer, department and employee bounds,
    // and are then compared as quoted text.
    const std::string noFrom = Trimmed(d.GetValue("FBillNumberFrom", Variant(std::string())));
    if (!noFrom.empty())
        where += " and P.FBillNo>=" + SqlText(noFrom);
    const std::string noTo = Trimmed(d.GetValue("FBillNumberTo", Variant(std::string())));
    if (!noTo.empty())
        where += " and P.FBillNo<=" + SqlText(noTo);
    return where;
}

// The base data of the note p that the deal lists share.
constexpr const char* kNotePeople = " left join t_item Emp on P.FEmpID=Emp.FItemID"
                                    " left join t_item Dept on P.FDeptID=Dept.FItemID"
                                    " left join t_item Cust on p.FShower=Cust.FItemID";
// Joins each deal row b to its note p and to the deal's currency. The inner joins drop a deal
// whose note or currency row is absent, and the deal statements append this right after their deal
// table, so b must be the deal alias.
constexpr const char* kDealNote = " inner join t_rp_bill p on b.FBillID=p.FBillID"
                                  " inner join t_Currency c on b.FCurrencyID=c.FCurrencyID";

// Three union branches are tagged by FType: 0 is the bill in the note's FReceiveBillID, 1 is an
// endorsement's bill joined by its contact FBillID (deal FBillType 1), and 2 is one joined by the
// contact's FRPBillID (deal FBillType 2). Only active endorsements with deal FType 1 count. Each
// row pairs a bill with a verification id FBID, which is null when the contact has none; group by
// and union drop repeated pairs.
std::string LinkedBills(int32_t billId, bool arp) {
    const std::string id = SqlNumber(billId);
    const std::string side = Side(arp);
    return "select t1.FReceiveBillID FReID,t3.fid FBID,FType=0 from t_rp_bill t1 Inner join t_rp_contact t2"
           " On t1.FReceiveBillID=t2.Fbillid Left join t_rp_newcheckinfo t3 On t2.fid=t3.fcontactid"
           " where t1.Fbillid=" +
           id + " and t1.FReceiveBillID<>0 and t1.frp=" + side +
           " group by t1.FReceiveBillID,t3.fid"
           " union "
           " select t2.FBillID FReID,t3.fid FBID,FType=1  from t_rp_bill t1 Inner join t_RP_Bill_Endorse t4 "
           " On t1.Fbillid=t4.Fbillid  Inner Join t_rp_contact t2  On  t4.FRPBillID=t2.Fbillid "
           " Left join t_rp_newcheckinfo t3  On  t2.fid=t3.fcontactid "
           " where t4.FActive=1 and t4.FType=1  and t4.FBillType=1 and t4.FRPBillID<>0 and t1.Fbillid=" +
           id + " and t1.frp=" + side +
           " group by t2.FBillID,t3.fid"
           " union "
           " select t2.FRPBillID FReID,t3.fid FBID,FType=2  from t_rp_bill t1 Inner join t_RP_Bill_Endorse t4 "
           " On t1.Fbillid=t4.Fbillid  Inner join  t_rp_contact t2  On t4.FRPBillID=t2.FRPBillID "
           " left join t_rp_newcheckinfo t3  on t2.fid=t3.fcontactid"
           " where t4.FActive=1 and t4.FType=1  and t4.FBillType=2 and t4.FRPBillID<>0 and t1.Fbillid=" +
           id + " and t1.frp=" + side + " group by t2.FRPBillID,t3.fid";
}

// GetBillInfo (sDsn, BillID, BillType, arp, strFilter, dictFilter, blnEndorseToARP)
Variant GetBillInfo(PublicClass& self, host::Args& args) {
    // The body runs inside Logged under the given name, so whatever escapes it passes through that
    // wrapper.
    return Logged("Quenda.RPBillInfo.GetBillInfo", [&]() -> Variant {
        self.VoteCommit();
        self.InitEnv(host::Arg(args, 0));
        const int32_t billId = LongOrZero(host::Arg(args, 1));
        const int32_t kind = LongOrZero(host::Arg(args, 2));
        const bool arp = BoolOrFalse(host::Arg(args, 3));
        const std::string filter = TextOrEmpty(host::Arg(args, 4));
        const Variant dictFilter = host::Arg(args, 5);
        // When this flag is true, the whole right check below is skipped, for every kind.
        const bool endorseToArp = BoolOrFalse(host::Arg(args, 6));
        // Kinds 6 and 8 pass this test but get no mask in the switch below, so they are read
        // without a right check.
        if (kind < kEndorsements || kind > kUnEndorsements)
            InvalidKind(self, "GetBillInfo");
        const CDataSource& ds = self.Data();

        // Endorsements, transfers, discounts and un-endorsements are checked against the
        // receivable object whatever arp says. Settlements and returned notes follow arp, and
        // settlements also switch their mask with it.
        if (!endorseToArp) {
            int32_t objectType = objtype::kReceivable;
            int32_t mask = 0;
            switch (kind) {
            case kEndorsements:
                mask = 0x2000000;
                break;
            case kTransfers:
                mask = 0x4000000;
                break;
            case kDiscounts:
                mask = 0x8000000;
                break;
            case kSettlements:
                objectType = arp ? objtype::kReceivable : objtype::kPayable;
                mask = arp ? 0x10000000 : 0x2000000;
                break;
            case kReturnedNotes:
                objectType = arp ? objtype::kReceivable : objtype::kPayable;
                mask = 32;
                break;
            case kUnEndorsements:
                mask = 8;
                break;
            default:
                break;
            }
            // The mask stays 0 only for kinds 6 and 8, which therefore skip AccessCheck.
            if (mask != 0)
                AccessCheck(ds, objectType, objid::kNote, mask, "RPBillInfo_GetBillInfo");
        }

        // The linked-bill list returns before the filter text and bag are read, so neither narrows
        // it, and its id is used even when it is 0.
        if (kind == kLinkedBills)
            return ds.UnCommittedConnection()->Execute(LinkedBills(billId, arp));

        // The caller's condition, then those of the bag; the bag's alone when the caller gives none.
        std::string conditions;
        // A filter of only spaces is dropped, so it leaves no dangling " and ". A real filter is
        // appended untrimmed and unparenthesised, in the aliases of the statement chosen below.
        if (!TrimText(filter).empty())
            conditions = " and " + filter;
        // A bag that is not a Dictionary is ignored, and only the caller's filter applies.
        if (auto bag = dictFilter.As<Dictionary>())
            conditions += FilterConditions(*bag, kind);
        const bool ofNote = kind == kReturnedNotes || kind == kReturnedOpeningNotes;
        // The returned kinds have no deal row, so the id restricts the note p; the deal kinds
        // restrict the deal's note column instead. For example, id 42 on a discount gives " and
        // b.FBillID=42", while 0 or below lists every row the other conditions allow.
        const std::string id = billId >= 1 ? (ofNote ? " and P.FBillID=" : " and b.FBillID=") + SqlNumber(billId) : "";
        const std::string side = Side(arp);

        std::string sql;
        switch (kind) {
        case kEndorsements:
        case kUnEndorsements:
            // One statement serves both kinds and tells them apart by the deal's FType: 1 for
            // endorsements, 2 for un-endorsements. This is the only deal list with a fixed order:
            // by the endorsee's item class, then number, with missing values sorting as 0 and ''.
            sql = "select b.*,c.FName FCurrencyName,c.FOperator,p.FBillNo,p.FAnaItem FShower,i2.FItemClassID,"
                  "i.FItemClassID FItemClassID2,isnull(i2.FName,'') FCustomerName,isnull(a.FName,'') FAccountName,"
                  "isnull(i2.FNumber,'') FCustomerNumber"
                  " from t_RP_Bill_Endorse b" +
                  std::string(kDealNote) +
                  " left join t_Item i2 on b.FCustomer=i2.FItemID left join t_Item i on p.FAnaItem=i.FItemID"
                  " left join t_Account a on b.FAccountID=a.FAccountID left join t_item s on p.FShower=s.FItemID"
                  " left join t_item qs on p.FForeHander=qs.FItemID" +
                  kNotePeople + " where b.FType = " + (kind == kEndorsements ? "1" : "2") + " and p.FRP=" + side + id +
                  conditions + " Order by  ISNULL(i2.FItemClassID,0),isnull(i2.FNumber,'') ";
            break;
        case kTransfers:
            // The partner's account columns come from t_organization on the receivable side and
            // from t_Supplier on the payable side. Both are joined on the deal's customer as alias
            // d.
            sql = "select b.*,c.FName FCurrencyName,c.FOperator,d.FARAccountID,d.FAPAccountID,d.FPreAcctID,p.FBillNo,"
                  "ii.FItemClassID,isnull(ii.FName,'') FCustomerName,isnull(ii.FNumber,'') FCustomerNumber,"
                  "p.FAnaItem FCustomer2,i.FNumber  FCustomerNumber2,i.FName FCustomerName2"
                  " from t_RP_Bill_Transfer b" +
                  std::string(kDealNote) + " left join " + (arp ? "t_organization" : "t_Supplier") +
                  " d on b.FCustomer=d.FItemID  left join t_item ii on b.FCustomer=ii.FItemID"
                  " left join t_item i on p.FAnaItem=i.FItemID left join t_item iii on p.FForeHander=iii.FItemID" +
                  kNotePeople + " where p.FRP=" + side + id + conditions;
            break;
        case kDiscounts:
            // The discount rows carry the note's current face value FNowValueFor and its previous
            // holder next to the deal's own columns.
            sql = "select b.*,c.FName FCurrencyName,c.FOperator,isnull(a.FName,'') FAccountName,"
                  "isnull(i.FNumber,'') FCustomerNumber,isnull(i.FName,'') FCustomerName,p.FAnaItem FCustomer,"
                  "p.FBillNo,p.FNowValueFor,p.FForeHander"
                  " from t_RP_Bill_Discount b" +
                  std::string(kDealNote) +
                  " left join t_Account a on b.FAccountID=a.FAccountID left join t_item i on p.FAnaItem=i.FItemID" +
                  kNotePeople + " where p.FRP=" + side + id + conditions;
            break;
        case kSettlements:
            // Settlements read the note's analysis item as FCustomer and join the previous holder
            // as ii, next to the deal's account name.
            sql = "select b.*,c.FName FCurrencyName,c.FOperator,p.FAnaItem FCustomer,p.FBillNo,p.FForeHander,"
                  "isnull(a.FName,'') FAccountName,i.FNumber FCustomerNumber,i.FName  FCustomerName"
                  " from t_RP_Bill_Settle b" +
                  std::string(kDealNote) +
                  " left join t_Account a on b.FAccountID=a.FAccountID left join t_item i on p.FAnaItem=i.FItemID"
                  " left join t_item ii on p.FForeHander=ii.FItemID" +
                  kNotePeople + " where p.FRP=" + side + id + conditions;
            break;
        case kReturnedNotes:
            // Lists notes with status 10 or more, the status a return reaches by adding 10, whose
            // receiving bill has a verification with no voucher yet (FVoucherid<=0). The inner
            // joins drop notes with FReceiveBillID 0, and each such verification yields its own
            // row with its date and id.
            sql = "select p.*,c.FName FCurrencyName,c.FOperator,p.FAnaItem FCustomer,n.FCheckDate,n.Fid FcheckId,"
                  "'' FAccountName,i.FNumber FCustomerNumber,i.FName   FCustomerName"
                  " from t_rp_bill p inner join t_Currency c on p.FCurrencyID=c.FCurrencyID"
                  " inner join t_rp_contact t on p.FReceiveBillID=t.Fbillid and p.FReceiveBillID>0"
                  " inner join t_rp_newcheckinfo n on t.Fid=n.FcontactID"
                  " left join t_item i on p.FAnaItem=i.FItemID left join t_item ii on p.FForeHander=ii.FItemID" +
                  std::string(kNotePeople) + " where p.FRP=" + side + "   and n.FVoucherid<=0 and p.FStatus>=10 " + id +
                  conditions;
            break;
        case kReturnedOpeningNotes:
            // An opening note's return is found through the other bill whose FSource is -1 and
            // whose FSourceID is the note, as IsInitUntread saves it. That bill's date stands as
            // the check date, and its voucher field decides whether the note still waits.
            sql = "select p.*,c.FName FCurrencyName,c.FOperator,p.FAnaItem FCustomer,'' FAccountName,"
                  "a.FDate as FCheckDate,i.FNumber FCustomerNumber,i.FName   FCustomerName"
                  " from t_rp_bill p  Inner join t_rp_ArpBill a On a.FSource=-1 And p.FBillID=a.FSourceID "
                  " inner join t_Currency c On p.FCurrencyID=c.FCurrencyID "
                  " left Join t_item i On p.FAnaItem=i.FItemID  left Join t_item ii On p.FForeHander=ii.FItemID"
                  " left join t_item Dept on P.FDeptID=Dept.FItemID left join t_item Emp on P.FEmpID=Emp.FItemID"
                  " left Join t_item Cust On p.FShower=Cust.FItemID"
                  " Where a.FVoucherid<=0   and p.FStatus>=10 and p.FRP=" +
                  side + id + conditions;
            break;
        // Every kind that passes the range check and is not 6 has a case above, so this default is
        // reached only if the range or the cases change.
        default:
            InvalidKind(self, "GetBillInfo");
        }
        return ds.UnCommittedConnection()->Execute(sql);
    });
}

// The notes of a side, as the list and its totals read them.
std::string ListSource(const CDataSource& ds, bool arp, const std::string& filter) {
    // The alias probes are matched against FoldAscii's result of the filter. A filter mentioning
    // i1.fnumber or i4.fnumber makes that join inner, so notes without that drawer or payer drop
    // out instead of passing with a null number.
    const std::string upper = FoldAscii(filter);
    auto join = [&](const char* probe) { return upper.find(probe) != std::string::npos ? " Inner" : " Left"; };
    std::string from = " from  t_RP_Bill b  ";
    from += join("i1.fnumber") + std::string(" join t_Item i1 On b.FShower=i1.FItemID ");
    from += " Left join t_item i2 On  b.FRealizer=i2.FItemID  Left join t_Item i3 On b.FForeHander=i3.FItemID ";
    from += join("i4.fnumber") + std::string(" join t_Item i4 On b.FPayer=i4.FItemID ");
    from += " Inner  join  t_RP_SystemEnum t On  b.FBillType=t.FItemID "
            " Inner join t_Currency c On b.FCurrencyID=c.FCurrencyID "
            " Left Join t_User i5 On b.FPreparer=i5.FUserID  Left Join t_User i6 On b.FChecker=i6.FUserID ";
    // Deleted notes are never listed. With arp true every nonzero FRP is taken; with arp false,
    // only FRP 0.
    from += " Where b.FDelete=0 ";
    from += arp ? " and b.FRP<>0 " : " and b.FRP=0 ";
    // The caller's filter is wrapped in parentheses, so an or inside it cannot escape the delete
    // and side conditions.
    if (!TrimText(filter).empty())
        from += " and ( " + filter + " ) ";
    // A note is the user's when its drawer (or, without one, its previous holder) is.
    from += GetItemRightFilter(ds, itemtype::kContacts, "b", false, 1, false);
    return from;
}

// GetList (sDsn, strFilter, arp, strSort)
Variant GetList(PublicClass& self, host::Args& args) {
    return Logged("Quenda.RPBillInfo.GetList", [&]() -> Variant {
        self.VoteCommit();
        self.InitEnv(host::Arg(args, 0));
        const std::string filter = TextOrEmpty(host::Arg(args, 1));
        const bool arp = BoolOrFalse(host::Arg(args, 2));
        const std::string sort = TextOrEmpty(host::Arg(args, 3));
        const CDataSource& ds = self.Data();
        constexpr const char* kCaller = "Quenda.RPBillInfo.GetList";
        // The opening-note right replaces the view right only when the filter contains the exact
        // text FIsInit=1. A filter written as FIsInit = 1 takes the view-right branch.
        if (filter.find("FIsInit=1") == std::string::npos) {
            AccessCheck(ds, arp ? objtype::kReceivable : objtype::kPayable, objid::kNote, right::kView, kCaller);
        } else {
            // Opening notes are checked against object id 1 of the side's init object, with the
            // side's opening-note mask.
            AccessCheck(ds, arp ? objtype::kReceivableInit : objtype::kPayableInit, 1,
                        arp ? kOpeningNoteRight : kOpeningNoteRightPayable, kCaller);
        }
        // Each of the four ...Name1 columns prefers the linked item's name when the id is above 0.
        // Otherwise it falls back to the name typed on the note.
        std::string sql =
                "select b.FBillID,b.FVoucherID,b.FStatus,t.FName FTypeName,b.FBillNo,b.FSignDate,"
                "c.FName FCurrencyName,b.FNowValueFor,b.FComingValueFor,b.FComingRate,b.FPayDays,b.FDueDate,"
                "i1.FName FShowerName,i3.FName FForeHanderName,i2.FName FRealizerName,i4.FName FPayerName,"
                "b.FRevokable,b.FSearchRight,b.FExchangerate,b.FBillType,b.FCurrencyID,b.FShower,b.FPayer,"
                "b.FRealizer,b.FForeHander,b.FPreparer,b.FChecker,i5.FName FPreparerName,b.FIsInit,"
                "isnull(i6.FName,'') FCheckerName,isnull(b.FPaySite,'') FPaySite,isnull(b.FShowSite,'') FShowSite,"
                "isnull(b.FNowRate,0) FNowRate,"
                "(case when b.FShower>0 then i1.FName else b.FShowerName end) FShowerName1,"
                "(case when b.FPayer>0 then i4.FName else b.FPayerName end) FPayerName1,"
                "(case when b.FForeHander>0 then i3.FName else b.FForeHanderName end) FForeHanderName1,"
                "(case when b.FRealizer>0 then i2.FName else b.FRealizerName end) FRealizerName1,"
                "b.FYear,b.FPeriod,c.FOperator,b.FFincDate,b.FContractNo";
        sql += ListSource(ds, arp, filter);
        sql += " order by ";
        // An empty or blank sort gives year, then period, then opening notes first within a
        // period. A given sort text is used exactly as written after "order by".
        sql += TrimText(sort).empty() ? std::string(" b.FYear,b.FPeriod,b.FIsinit desc ") : sort;
        return ds.UnCommittedConnection()->Execute(sql);
    });
}

// GetListSum (sDsn, strFilter, arp): the face and maturity values of the notes the list shows.
Variant GetListSum(PublicClass& self, host::Args& args) {
    return Logged("Quenda.RPBillInfo.GetListSum", [&]() -> Variant {
        self.VoteCommit();
        self.InitEnv(host::Arg(args, 0));
        const std::string filter = TextOrEmpty(host::Arg(args, 1));
        const bool arp = BoolOrFalse(host::Arg(args, 2));
        const CDataSource& ds = self.Data();
        // Shares ListSource with GetList, so the totals cover the same rows as the list. With no
        // matching note, SQL's sum returns one row of nulls rather than zeros.
        return ds.Connection()->Execute(" select sum(FNowValueFor) FNowValueFor,sum(FComingValueFor) FComingValueFor " +
                                        ListSource(ds, arp, filter));
    });
}

// GetListFore (sDsn, BillID): the previous holders of a note, in their order.
Variant GetListFore(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const int32_t billId = LongOrZero(host::Arg(args, 1));
    // Rows come in ascending FSerial. A note with no previous holders gives an empty recordset.
    return self.Data().Connection()->Execute(
            "select FSerial,FDate,FForeHanderName,FForeHander from t_rp_billfore where Fbillid=" + SqlNumber(billId) +
            " order by FSerial");
}

// GetDetail (sDsn, BillID): the note's row.
Variant GetDetail(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const int32_t billId = LongOrZero(host::Arg(args, 1));
    // A missing or non-numeric id reads as 0 through LongOrZero and gives an empty recordset
    // rather than an error.
    return self.Data().Connection()->Execute("select * from t_rp_bill where FBillID=" + SqlNumber(billId));
}

// GetHead (sDsn, BillID, arp): the field layout of a deal form, with the captions of the caller's language.
Variant GetHead(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const int32_t billId = LongOrZero(host::Arg(args, 1));
    // GetLanguageColumn supplies the FRowName expression for the caller's language. The statement
    // has no order by, so rows come in whatever order the database returns them.
    return self.Data().Connection()->Execute(
            "select FBillID,FRow," + GetLanguageColumn("FRowName", self.Parser().LanguageID(), false, true) +
            " ,FDataType,FMustInput,FFieldName,FHelpContext from t_RPBillDeal  where FBillID=" + SqlNumber(billId));
}

// The deals of one kind with their receivable notes, under the conditions of the report bag.
std::string ReportSource(int32_t anaType, const Variant& bag) {
    // Reads only notes with FRP=1 and status below 10. The caller's arp plays no part, and notes
    // already returned (status 10 or more) are left out.
    std::string from = " from t_rp_bill a  join t_RP_systemenum s on a.FBillType=s.FItemID "
                       " join t_currency c on a.FCurrencyID=c.FCurrencyID ";
    constexpr const char* kCustomer = " left join t_Item i2 on a.FAnaItem=i2.FItemID ";
    constexpr const char* kAccount = " left join t_account ac on e.FAccountID=ac.FAccountID ";
    // Endorsements and transfers inner-join the counterparty as ii, so a deal without one is
    // dropped. Endorsements also join the bill each endorsement produced, r for FBillType 1 and q
    // for FBillType 2, which GetRpt's FGenBillType and FGenBillNo read; transfers have no account
    // join ac.
    switch (anaType) {
    case kEndorsementReport:
        from += std::string(
                        " join t_rp_bill_endorse e on a.FBillID=e.FBillID join t_item ii on e.FCustomer=ii.FItemID ") +
                kCustomer + kAccount +
                " left join t_RP_NewReceiveBill r on e.FRPBillID=r.FBillID and e.FBillType=1 "
                " left join t_Rp_arpbill q on e.FRPBillID=q.FBillID and e.FBillType=2 ";
        break;
    case kDiscountReport:
        from += std::string(" join t_rp_bill_discount e on a.FBillID=e.FBillID ") + kCustomer + kAccount;
        break;
    case kTransferReport:
        from += std::string(" join t_rp_bill_transfer e on a.FBillID=e.FBillID "
                            " join t_Rp_arpbill q on e.FRPBillID=q.FBillID ") +
                kCustomer + " join t_item ii on e.FCustomer=ii.FItemID ";
        break;
    default:
        from += std::string(" join t_rp_bill_Settle e on a.FBillID=e.FBillID ") + kCustomer + kAccount;
        break;
    }
    // Each bag condition below is appended beginning with " and " and ending with a line break.
    from += " where a.FStatus<10  and  1=1 and a.FRP=1 ";
    auto d = bag.As<Dictionary>();
    // A missing bag, or one that is not a Dictionary, gives the unfiltered report.
    if (!d)
        return from;
    auto line = [&](const std::string& condition) { from += condition + "\r\n"; };
    // The default is -1, so an absent key adds nothing, while an item class of 0 is a real filter
    // here, unlike the zero-means-any numbers below.
    const int32_t itemClass = LongOrZero(d->GetValue("ItemClassID", Variant(int32_t{-1})));
    if (itemClass != -1)
        line(" and a.FItemClassID=" + SqlNumber(itemClass));
    // The upper bounds of the number ranges take in every number that begins with the bound.
    auto text = [&](const char* key, const char* condition, const char* suffix) {
        const std::string value = Trimmed(d->GetValue(key, Variant(std::string())));
        if (!value.empty())
            line(condition + SqlText(value + suffix));
    };
    auto number = [&](const char* key, const char* condition) {
        const int32_t value = LongOrZero(d->GetValue(key, Variant(int32_t{0})));
        if (value > 0)
            line(condition + SqlNumber(value));
    };
    // The key is read with an empty-text default, so a missing key and an empty text both add
    // nothing. A Date value is compared as its day; anything else is compared as quoted text.
    auto date = [&](const char* key, const char* condition) {
        const Variant value = d->GetValue(key, Variant(std::string()));
        if (!TextOrEmpty(value).empty())
            line(condition + DateOrText(value));
    };
    text("ShowerNumberFrom", " and i2.FNumber>=", "");
    // The Z suffix turns an upper bound of 1002 into '1002Z'. Under ASCII ordering 1002.01 then
    // passes, while the lower bound gets no suffix.
    text("ShowerNumberTo", " and i2.FNumber<=", "Z");
    number("ForeHander", " and a.FForeHander=");
    number("CurrencyID", " and a.FCurrencyID=");
    number("BillType", " and a.FBillType=");
    text("BillNoFrom", " and a.FBillNo>=", "");
    text("BillNoTo", " and a.FBillNo<=", "Z");
    // DateFrom and DateTo bound the note's financial date; FDateFrom and FDateTo bound the deal's
    // own date e.FDate.
    date("DateFrom", " and a.FFincDate>=");
    date("DateTo", " and a.FFincDate<=");
    date("FDateFrom", " and e.FDate>=");
    date("FDateTo", " and e.FDate<=");
    // Only the discount deal table is given a bank condition, e.FBank, so the bank key is ignored
    // for other kinds.
    if (anaType == kDiscountReport)
        text("bank", " and e.FBank=", "");
    return from;
}

int32_t ReportKind(PublicClass& self, const Variant& value, std::string_view method) {
    // Both report methods read the kind from their third argument, so GetRpt and GetRptSum refuse
    // the same values.
    const int32_t anaType = LongOrZero(value);
    if (anaType < kEndorsementReport || anaType > kSettlementReport)
        InvalidKind(self, method);
    return anaType;
}

// GetRpt (sDsn, arp, AnaType, dict): one row per deal of the kind, over receivable notes whatever arp says.
Variant GetRpt(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    // The second argument, arp, is never read; the report is always over receivable notes.
    const int32_t anaType = ReportKind(self, host::Arg(args, 2), "GetRpt");
    std::string sql = "select a.FFincDate,s.FName FBillTypeName,a.FBillNo,c.FName FCurrencyName,a.FSignDate,a.FBillID,"
                      "a.FNowValueFor,a.FNowValue,a.FNowRate,a.FShowerName,i2.FNumber,i2.Fname,"
                      "isnull(a.FForeHanderName,(select top 1 d.FForeHanderName from t_RP_BillFore d"
                      " where d.FBillID=a.FBillID  order by FSerial Desc)) as FForeHanderName,a.FDueDate";
    switch (anaType) {
    case kEndorsementReport:
        sql += ",e.FDate FEndorseDate,e.FAmount FEndorseAmount,ii.FName FEndorseName,e.FBenefit,e.FExpense,"
               "ac.FName FAccountName,"
               "(case when e.FBillType=1 and r.FPre=0 then 0 when r.FPre=1 then 1 when r.FPre=-1 then 2"
               " when e.FBillType=2 then 3 else 4 end) FGenBillType,"
               "(case when e.FBillType=1 then r.FNumber when e.FBillType=2 then q.FNumber else '' end) FGenBillNo";
        break;
    case kDiscountReport:
        sql += ",e.FDate FDiscountDate,e.FDiscountAmount,e.FBank,e.FBenefit,e.FExpense,ac.FName FAccountName,"
               "e.FDiscountRate";
        break;
    case kTransferReport:
        sql += ",e.FDate FTransferDate,e.FExportAmount,ii.FName FTransferName,e.FBenefit,e.FExpense,"
               "q.FNumber FTransferNumber";
        break;
    default:
        sql += ",e.FDate FSettleDate,e.FAmountFor FSettleAmountFor,e.FBenefit,e.FExpense,ac.FName FAccountName";
        break;
    }
    sql += ReportSource(anaType, host::Arg(args, 3));
    return self.Data().UnCommittedConnection()->Execute(sql);
}

// GetRptSum (sDsn, arp, AnaType, dict): the totals of the report's rows.
Variant GetRptSum(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const int32_t anaType = ReportKind(self, host::Arg(args, 2), "GetRptSum");
    // The amount column follows the same kind split as GetRpt, and ReportSource is built the same
    // way. The totals therefore cover exactly the report's rows.
    const char* amount = anaType == kEndorsementReport ? "sum(e.FAmount) FEndorseAmount"
                         : anaType == kDiscountReport  ? "sum(e.FDiscountAmount) FDiscountAmount"
                         : anaType == kTransferReport  ? "sum(e.FExportAmount) FExportAmount"
                                                       : "sum(e.FAmountFor) FAmountFor";
    const std::string sql = std::string(" select  sum(a.FNowValueFor) FNowValueFor,") + amount +
                            ", sum(e.FBenefit) FBenefit,sum(e.FExpense) FExpense  " +
                            ReportSource(anaType, host::Arg(args, 3));
    return self.Data().UnCommittedConnection()->Execute(sql);
}

// Registers each inquiry under the RPBillInfo class by its method name. As namespace-scope
// constants, they are constructed during static initialization.
const MethodRegistration kGetBillInfo("RPBillInfo", "GetBillInfo", &GetBillInfo);
const MethodRegistration kGetList("RPBillInfo", "GetList", &GetList);
const MethodRegistration kGetListSum("RPBillInfo", "GetListSum", &GetListSum);
const MethodRegistration kGetListFore("RPBillInfo", "GetListFore", &GetListFore);
const MethodRegistration kGetDetail("RPBillInfo", "GetDetail", &GetDetail);
const MethodRegistration kGetHead("RPBillInfo", "GetHead", &GetHead);
const MethodRegistration kGetRpt("RPBillInfo", "GetRpt", &GetRpt);
const MethodRegistration kGetRptSum("RPBillInfo", "GetRptSum", &GetRptSum);

} // namespace
} // namespace quenda

// The contract inquiries: lists of sales and purchase contracts, with or without their receipt and payment
// schedule, the sum of what is scheduled, and the schedule and detail lines of one contract.
#include "inquiries/BillInfo.h"

#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "frame/Messages.h"
#include "frame/OperationLog.h"
#include "host/Registry.h"
#include "ledger/Globals.h"

#include <string>

namespace quenda {
namespace {
// Makes the class known to the host under "Quenda.BillInfo", in the transaction mode that requires
// a transaction.
const host::ClassRegistration<BillInfo> kRegistration("Quenda.BillInfo", host::TransactionMode::kRequires);
} // namespace

// The two names given here are the methods the class exposes. The registrations at the end of the
// file bind each name to its function.
BillInfo::BillInfo() : PublicClass("BillInfo", {"GetBillDetail", "GetBillHead"}) {}

namespace {

// Raises the invalid-argument error with the method's source and the parser's language. It is
// marked noreturn, so the switch defaults that call it need no value of their own.
[[noreturn]] void InvalidType(const PublicClass& self, std::string_view method) {
    RaiseError(err::kInvalidArgument, self.SourceOf(method), "无效单据类型", self.Parser().LanguageID());
}

// Concatenates the partner, department and employee right filters on alias r. Every GetBillHead
// statement appends the result after its where clause. BillLists.cpp passes true as the last
// argument for its joins; here it is false.
std::string RightConditions(const CDataSource& ds) {
    return GetItemRightFilter(ds, itemtype::kContacts, "r", false, 0, false) +
           GetItemRightFilter(ds, itemtype::kDepartment, "r", false, 0, false) +
           GetItemRightFilter(ds, itemtype::kEmployee, "r", false, 0, false);
}

// GetBillHead (sDsn, arp, FBillType, strFilter, strSort, FBillID, intType)
Variant GetBillHead(PublicClass& self, host::Args& args) {
    // The whole body runs as a lambda inside Logged under the method's full name. Errors from
    // InvalidType or from the query leave through that call.
    return Logged("Quenda.BillInfo.GetBillHead", [&]() -> Variant {
        self.VoteCommit();
        // The data source name in argument 0 must reach InitEnv before self.Data() is read further
        // down.
        self.InitEnv(host::Arg(args, 0));
        const bool arp = BoolOrFalse(host::Arg(args, 1));
        // A blank type becomes 0. No case takes 0, so a blank type ends in InvalidType.
        const int32_t billType = IsBlank(host::Arg(args, 2)) ? 0 : CLng(host::Arg(args, 2));
        const std::string filter = TextOrEmpty(host::Arg(args, 3));
        const std::string sort = TextOrEmpty(host::Arg(args, 4));
        // Kept as a Variant so blankness can be tested. A blank contract lists every contract on
        // the chosen side.
        const Variant& contract = host::Arg(args, 5);
        const CDataSource& ds = self.Data();

        // A contract whose side is anything but 0 is a sales contract.
        std::string where = arp ? " where  r.FRP<>0 " : " where  r.FRP=0 ";
        if (!IsBlank(contract))
            where += " and r.FContractID=" + SqlNumber(CLng(contract));
        // A filter or sort made only of blanks counts as absent.
        const bool filtered = !TrimText(filter).empty();
        const bool sorted = !TrimText(sort).empty();

        std::string sql;
        switch (billType) {
        // Contract heads, each repeated once per schedule row. A contract with three schedule rows
        // gives three rows. The inner join drops contracts that have no schedule.
        case 5:
            sql = "select r.*, isnull(u.Fname,'') as FUserName, t.FName as FContractTypeName,"
                  " i1.FName as FCustomerName, i2.FName as FDepartmentName, i3.FName as FEmployeeName,"
                  " c.FName as FCurrencyName, s.FReceiveDate, s.FAmountFor"
                  " from t_RPContract r"
                  " inner join t_RP_SystemEnum t on r.FContractTypeID=t.FItemID"
                  " inner join t_Item i1 on r.FCustomer=i1.FItemID"
                  " inner join t_Currency c on r.FCurrencyID=c.FCurrencyID"
                  " inner join t_RPContractScheme s on r.FContractID=s.FContractID"
                  " left join t_Item i2 on r.FDepartment=i2.FItemID"
                  " left join t_Item i3 on r.FEmployee=i3.FItemID"
                  " left join t_user u on r.FXitemID=u.FUserID" +
                  where;
            // The filter is tested in a subquery over contract and schedule rows, so it may name r
            // or s columns. A contract passes if any of its schedule rows matches, and then all of
            // its schedule rows are listed.
            if (filtered) {
                sql += " and r.FContractID in(select r.FContractID from t_RPContract r,t_RPContractScheme s where"
                       " r.FContractID=s.FContractID and ( " +
                       filter + " ) ) ";
            }
            sql += RightConditions(ds);
            // Ties within the caller's order are broken by contract ID. With no sort given, rows
            // are grouped by customer.
            sql += sorted ? " order by " + sort + ",r.FContractID" : " order by r.FCustomer,r.FContractID";
            break;
        case 6:
            // One row that sums the scheduled FAmountFor of every matching schedule row. The
            // result is not sorted.
            sql = "select sum(s.FAmountFor) as FAmount from t_RPContract r"
                  " inner join t_RPContractScheme s on r.FContractID=s.FContractID"
                  " inner join t_Currency c on r.FCurrencyID=c.FCurrencyID"
                  " inner join t_RP_SystemEnum t on r.FContractTypeID=t.FItemID"
                  " left join t_Item i1 on r.FCustomer=i1.FItemID"
                  " left join t_Item i2 on r.FDepartment=i2.FItemID"
                  " left join t_Item i3 on r.FEmployee=i3.FItemID" +
                  where + RightConditions(ds);
            // This subquery also joins t_item as i1, so the filter may name the customer's item
            // columns besides r and s.
            if (filtered) {
                sql += " and r.FContractID in(select r.FContractID from t_RPContract r,t_RPContractScheme s,t_item i1 "
                       " where r.FContractID=s.FContractID and r.FCustomer=i1.FItemID  and ( " +
                       filter + " )) ";
            }
            break;
        case 11:
            // One row per contract, with no schedule. The filter goes straight into the where
            // clause, so it may name r, t, c or i1 columns. Without a sort the order is left to
            // the database.
            sql = "select r.*, t.FName as FContractTypeName, i1.FName as FCustomerName, c.FName as FCurrencyName"
                  " from t_RPContract r"
                  " inner join t_RP_SystemEnum t on r.FContractTypeID=t.FItemID"
                  " inner join t_Currency c on r.FCurrencyID=c.FCurrencyID"
                  " left join t_Item i1 on r.FCustomer=i1.FItemID" +
                  where;
            if (filtered)
                sql += " and ( " + filter + " ) ";
            sql += RightConditions(ds);
            if (sorted)
                sql += " order by " + sort;
            break;
        default:
            InvalidType(self, "GetBillHead");
        }
        return ds.Connection()->Execute(sql);
    });
}

// GetBillDetail (sDsn, arp, FBillType, FBillID, strFilter, strSort)
Variant GetBillDetail(PublicClass& self, host::Args& args) {
    return Logged("Quenda.BillInfo.GetBillDetail", [&]() -> Variant {
        self.VoteCommit();
        self.InitEnv(host::Arg(args, 0));
        // Argument 1 (arp) is not read. The contract ID alone picks the rows.
        const int32_t billType = IsBlank(host::Arg(args, 2)) ? 0 : CLng(host::Arg(args, 2));
        // A blank contract becomes 0 and is rendered as the number 0.
        const std::string contract = SqlNumber(IsBlank(host::Arg(args, 3)) ? 0 : CLng(host::Arg(args, 3)));
        std::string sql;
        switch (billType) {
        case 5:
            // The schedule rows of one contract, each with its currency name.
            sql = "select r.*, c.FName as FCurrencyName from t_RPContractScheme r"
                  " inner join t_Currency c on r.FCurrencyID=c.FCurrencyID where r.FContractID=" +
                  contract;
            break;
        case 6:
            // The detail lines of one contract. The inner joins leave out lines whose currency or
            // voucher group has no row.
            sql = "select r.*, c.FName as FCurrencyName, g.FName as FGroupName from t_RPContractDetail r"
                  " inner join t_Currency c on r.FCurrencyID=c.FCurrencyID"
                  " inner join t_VoucherGroup g on r.FGroupID=g.FGroupID where r.FContractID=" +
                  contract;
            break;
        default:
            InvalidType(self, "GetBillDetail");
        }
        return self.Data().Connection()->Execute(sql);
    });
}

const MethodRegistration kGetBillHead("BillInfo", "GetBillHead", &GetBillHead);
const MethodRegistration kGetBillDetail("BillInfo", "GetBillDetail", &GetBillDetail);

} // namespace
} // namespace quenda

// The suite's procedures around invoices: new ids of the inventory module's invoice tables (GetICMaxNum),
// the bill numbers of the suite's bill types (sp_COM_GetBillID, counter "ComBill" of zs_BillNumber), and
// the posting of invoices imported from the inventory module (sp_rp_PostInvoice).
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "db/Connection.h"
#include "db/Procedures.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quenda::suite {
namespace {

// GetICMaxNum(@TableName, @ID return): the next id of an invoice table. Only the invoice tables have ids
// from here; any other name is refused, so the name never becomes part of a statement it does not belong to.
db::RecordsetPtr GetICMaxNum(db::Connection& connection, std::vector<db::ProcParam>& params) {
    const std::string table = params.empty() ? std::string() : TextOrEmpty(params[0].value);
    std::string sql;
    if (EqualsNoCase(table, "ICSale") || EqualsNoCase(table, "ICPurchase")) {
        // Sales and purchase invoices share one id range, as the inventory module keeps it.
        sql = "select max(m) from (select max(FInterID) m from ICSale union all select max(FInterID) from ICPurchase) t";
    } else {
        throw ComError(err::kInvalidArgument, "GetICMaxNum", "Unknown table: " + table);
    }
    auto rs = connection.Execute(sql);
    const int32_t id = (rs->IsEOF() ? 0 : LongOrZero(rs->Value(0))) + 1;
    for (auto& p : params) {
        if (p.direction != db::ProcParam::Direction::Input)
            p.value = Variant(id);
    }
    return nullptr;
}

// sp_COM_GetBillID(type, NULL, 1, save): the next number of a suite bill type, advanced when save is 1.
db::RecordsetPtr GetComBillID(db::Connection& connection, std::vector<db::ProcParam>& params) {
    const std::string type = params.empty() ? std::string() : TextOrEmpty(params[0].value);
    const bool save = params.size() > 3 && LongOrZero(params[3].value) == 1;
    const std::vector<Variant> where{Variant("ComBill"), Variant(type)};
    auto rs = connection.Execute("select FPrefix,FLength,FCurNo from zs_BillNumber where FCounter=? and FKey=?", where);
    std::string prefix;
    int length = 6;
    long long current = 0;
    if (!rs->IsEOF()) {
        prefix = TextOrEmpty(rs->Value("FPrefix"));
        length = IsBlank(rs->Value("FLength")) ? 6 : CLng(rs->Value("FLength"));
        current = static_cast<long long>(DoubleOrZero(rs->Value("FCurNo")));
    }
    if (save) {
        if (rs->IsEOF())
            connection.Execute("insert into zs_BillNumber(FCounter,FKey,FPrefix,FLength,FCurNo) values(?,?,'',6,0)",
                               where);
        connection.Execute("update zs_BillNumber set FCurNo=isnull(FCurNo,0)+1 where FCounter=? and FKey=?", where);
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*lld", length < 0 ? 0 : (length > 20 ? 20 : length), current + 1);
    return connection.Execute("select ? as FBillNo", {Variant(prefix + digits)});
}

// sp_rp_PostInvoice: every inventory invoice that has no contact row yet gets one, kind 3 (sales) or 4
// (purchases), marked as imported (FZ8Import 1), with its whole amount still open.
db::RecordsetPtr PostInvoice(db::Connection& connection, std::vector<db::ProcParam>&) {
    connection.Execute(
            "insert into t_rp_contact (FType,FRP,FInvoiceID,FNumber,FCustomer,FItemClassID,FDate,FFincDate,FYear,"
            "FPeriod,FCurrencyID,FExchangeRate,FDepartment,FEmployee,FAmount,FAmountFor,FRemainAmount,"
            "FRemainAmountFor,FZ8Import,FStatus) "
            "select 3,1,h.FInterID,h.FBillNo,h.FCustID,isnull(h.FItemClassID,1),h.FDate,isnull(h.FFincDate,h.FDate),"
            "h.FYear,h.FPeriod,h.FCurrencyID,h.FExchangeRate,h.FDeptID,h.FEmpID,"
            "(select sum(case h.FClassTypeID when 1000000 then e.FStdAmount else e.FStdAmountIncludeTax end) from "
            "ICSaleEntry e where e.FInterID=h.FInterID),"
            "(select sum(case h.FClassTypeID when 1000000 then e.FAmount else e.FAmountIncludeTax end) from "
            "ICSaleEntry e where e.FInterID=h.FInterID),"
            "(select sum(case h.FClassTypeID when 1000000 then e.FStdAmount else e.FStdAmountIncludeTax end) from "
            "ICSaleEntry e where e.FInterID=h.FInterID),"
            "(select sum(case h.FClassTypeID when 1000000 then e.FAmount else e.FAmountIncludeTax end) from "
            "ICSaleEntry e where e.FInterID=h.FInterID),1,0 "
            "from ICSale h where not exists (select 1 from t_rp_contact c where c.FType=3 and c.FInvoiceID=h.FInterID)");
    connection.Execute(
            "insert into t_rp_contact (FType,FRP,FInvoiceID,FNumber,FCustomer,FItemClassID,FDate,FFincDate,FYear,"
            "FPeriod,FCurrencyID,FExchangeRate,FDepartment,FEmployee,FAmount,FAmountFor,FRemainAmount,"
            "FRemainAmountFor,FZ8Import,FStatus) "
            "select 4,0,h.FInterID,h.FBillNo,h.FSupplyID,isnull(h.FItemClassID,8),h.FDate,isnull(h.FFincDate,h.FDate),"
            "h.FYear,h.FPeriod,h.FCurrencyID,h.FExchangeRate,h.FDeptID,h.FEmpID,"
            "isnull(h.FTotalCost,0),isnull(h.FTotalCostFor,0),isnull(h.FTotalCost,0),isnull(h.FTotalCostFor,0),1,0 "
            "from ICPurchase h where not exists (select 1 from t_rp_contact c where c.FType=4 and c.FInvoiceID=h.FInterID)");
    return nullptr;
}

const db::ProcedureRegistration kGetICMaxNum("GetICMaxNum", &GetICMaxNum);
const db::ProcedureRegistration kGetComBillID("sp_COM_GetBillID", &GetComBillID);
const db::ProcedureRegistration kPostInvoice("sp_rp_PostInvoice", &PostInvoice);

} // namespace
} // namespace quenda::suite

// The received totals of order lines that receipt and payment bills settle.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Text.h"
#include "frame/Messages.h"
#include "frame/OperationLog.h"
#include "ledger/Globals.h"
#include "ledger/WriteBack.h"

#include <string>

namespace quenda {
namespace {

constexpr const char* kCrLf = "\r\n";
// Compared with the FOrderType of the bill's first settled order line to choose the subcontract
// path.
constexpr int32_t kSubcontractOrder = 1007105;

// Only these classes write back to orders; WriteOrderCommit returns early for any other.
bool IsOrderSettlingClass(int32_t classTypeId) {
    switch (classTypeId) {
    case 1000005:
    case 1000014:
    case 1000015:
    case 1000016:
    case 1000017:
    case 1000018:
        return true;
    default:
        return false;
    }
}

// The payable subset; the remaining settling classes are receivable and write to sales orders.
bool IsPayableClass(int32_t classTypeId) {
    return classTypeId == 1000016 || classTypeId == 1000017 || classTypeId == 1000018;
}

// Appends a piece and the line break that follows every piece of these statements.
void Line(std::string& text, std::string_view piece) {
    text += piece;
    text += kCrLf;
}

// The settled amounts of the bill per order line, in the order's currency and in local currency.
std::string DestTable(int32_t billId, bool subcontract, bool receivable) {
    // For each order line the bill settles, sums settle amount plus discount, converting to the
    // order currency when the currencies differ: local 100 at rate 6.5 gives about 15.38. The
    // closing ON clause refers to alias src, so callers must alias the order entry table Src.
    std::string t;
    Line(t, "inner Join");
    Line(t, "( Select Sum(case when t2.FCurrencyID=t3.FCurrencyID then t1.FSettleAmountFor+t1.FDiscountFor");
    Line(t, "else (t1.FSettleAmount+t1.FDiscount)/t3.FExchangeRate end) as FReceiveAmountFor,");
    Line(t, "Sum(t1.FSettleAmount+t1.FDiscount) as FReceiveAmount,t1.FOrderInterID,t1.FOrderEntryID ");
    Line(t, "From t_rp_arbillofsh t1  ");
    Line(t, "inner join t_rp_newreceivebill t2 on t1.FBillID=t2.FBillID ");
    Line(t, subcontract  ? "inner join ICSubContract t3 on t1.FOrderInterID=t3.FInterID "
            : receivable ? "inner join SEOrder t3 on t1.FOrderInterID=t3.FInterID "
                         : "inner join POOrder t3 on t1.FOrderInterID=t3.FInterID ");
    Line(t, "Where t1.FOrderInterID>0 and t1.FOrderEntryID>0 and t1.FBillID=" + std::to_string(billId));
    Line(t, "Group by t1.FOrderInterID,t1.FOrderEntryID ) Dest ");
    Line(t, " On src.FinterID=Dest.FOrderInterID and src.FEntryID=Dest.FOrderEntryID ");
    return t;
}

// The excess switch: on when the parameter is there and says that excess is not allowed.
bool ExcessRefused(db::Connection& connection, bool subcontract) {
    // With no parameter row, excess stays allowed.
    auto rs = connection.Execute(
            subcontract
                    ? "select fvalue from t_systemprofile Where FCategory='IC_SUBC' and FKey='SubPOPaymentExcessAmt'"
                    : "select fvalue from t_systemprofile Where FCategory='IC' and FKey='POPaymentExcessAmt'");
    return !rs->IsEOF() && !ProfileIsOn(rs->Value(0));
}

[[noreturn]] void RaiseOverReceived(const CDataSource& ds, std::string_view text, const std::vector<Variant>& values) {
    // Raised as error 5, with the message formatted in the data source's language.
    throw ComError(5, "", FormatMessage(text, ds.ParseObject()->LanguageID(), values));
}

void WriteSubcontract(const CDataSource& ds,
                      db::Connection& connection,
                      int32_t classTypeId,
                      int32_t billId,
                      const std::string& op,
                      bool refuseExcess) {
    const std::string dest = DestTable(billId, true, false);
    // Only payable classes are checked; any line whose new total would pass FAllAmount raises
    // before the update runs.
    if (refuseExcess && IsPayableClass(classTypeId)) {
        std::string sql;
        Line(sql, "SELECT Head.FBillNO,Src.FEntryID");
        Line(sql, " From ICSubContractEntry Src ");
        Line(sql, " inner join ICSubContract Head on Src.FInterID=Head.FInterID");
        sql += dest;
        // The op makes the test use the new total: FAllAmount 1000, committed 900 and this bill
        // 200 with "+" gives 1000 < 1100, which refuses.
        Line(sql, " WHERE Src.FAllAmount<Src.FReceiveAmountFor_Commit" + op + "Dest.FReceiveamountFor ");
        Line(sql, " order by Src.FInterID,Src.FEntryID");
        auto rs = connection.Execute(sql);
        if (!rs->IsEOF()) {
            RaiseOverReceived(ds, "被关联的订单%1第%2行的付款关联金额超过最大可钩稽数值！",
                              {rs->Value("FBillNO"), rs->Value("FEntryID")});
        }
    }
    std::string sql;
    Line(sql, " Update Src ");
    Line(sql, " Set Src.FReceiveAmountFor_Commit=Src.FReceiveAmountFor_Commit" + op + "Dest.FReceiveamountFor");
    Line(sql, " From ICSubContractEntry Src ");
    sql += dest;
    connection.Execute(sql);
}

void WriteSalesOrPurchase(const CDataSource& ds,
                          db::Connection& connection,
                          int32_t classTypeId,
                          int32_t billId,
                          const std::string& op,
                          bool refuseExcess) {
    // Receivable classes update sales orders unchecked; only payable classes with refusal on are
    // checked.
    const bool receivable = !IsPayableClass(classTypeId);
    const bool checked = !receivable && refuseExcess;
    const std::string dest = DestTable(billId, false, receivable);
    const std::string lang = ds.ParseObject()->LanguageID();
    const char* text = "采购订单%1行执行金额不允许超过订单的价税合计!";

    std::string update;
    Line(update, " Update Src ");
    Line(update, " Set Src.FReceiveAmountFor_Commit=Src.FReceiveAmountFor_Commit" + op + "Dest.FReceiveamountFor,");
    Line(update, "     Src.FReceiveAmount_Commit=Src.FReceiveAmount_Commit" + op + " Dest.FReceiveamount");

    // On native T-SQL a single batch updates the lines and collects the first offending line in
    // @CheckInfo during the same UPDATE.
    if (RunsNativeTsql(ds)) {
        std::string sql;
        Line(sql, "set nocount on ");
        Line(sql, " declare @CheckInfo nvarchar(500) ");
        Line(sql, " set @CheckInfo='' ");
        sql += update;
        if (receivable) {
            Line(sql, " From SEOrderEntry Src ");
        } else {
            if (checked) {
                // @CheckInfo is assigned only while it is still empty, so it keeps the first
                // over-limit line as bill number, the translated word, then entry id.
                Line(sql, "     ,@CheckInfo=case when @CheckInfo='' ");
                Line(sql, "Then ");
                Line(sql, "case when (Src.FAllAmount<Src.FReceiveAmountFor_Commit" + op + "Dest.FReceiveamountFor) ");
                Line(sql, "then ");
                Line(sql, "convert(nvarchar(255),Head.FBillNo) + '" + TranslateMessage("第", lang) +
                                  "' + convert(nvarchar(10),src.FEntryID) ");
                Line(sql, "else ");
                Line(sql, "@CheckInfo  ");
                Line(sql, "end ");
                Line(sql, "else ");
                Line(sql, "@CheckInfo ");
                Line(sql, "end  ");
            }
            Line(sql, " From POOrderEntry Src ");
            Line(sql, " inner join POOrder Head on Src.FInterID=Head.FInterID");
        }
        sql += dest;
        if (checked) {
            // The select runs only when a line was caught; otherwise the batch returns no open
            // recordset, hence the IsOpen test.
            Line(sql, " if len(@Checkinfo)>0 select @CheckInfo as FCheckInfo ");
            auto rs = connection.Execute(sql);
            if (rs->IsOpen() && !rs->IsEOF())
                RaiseOverReceived(ds, text, {rs->Value("FCheckInfo")});
        } else {
            connection.Execute(sql);
        }
        return;
    }

    // Engines without batch variables: the first offending line is read on the values before the update,
    // as the variable of the batch would have caught it, and the refusal follows the update.
    Variant checkInfo;
    // The check reads the first offending line in FInterID, FEntryID order before the update.
    if (checked) {
        std::string sql;
        Line(sql, "select top 1 Head.FBillNo,Src.FEntryID");
        Line(sql, " From POOrderEntry Src ");
        Line(sql, " inner join POOrder Head on Src.FInterID=Head.FInterID");
        sql += dest;
        Line(sql, " Where Src.FAllAmount<Src.FReceiveAmountFor_Commit" + op + "Dest.FReceiveamountFor ");
        Line(sql, " order by Src.FInterID,Src.FEntryID");
        auto rs = connection.Execute(sql);
        if (!rs->IsEOF())
            checkInfo =
                    Variant(CStr(rs->Value("FBillNo")) + TranslateMessage("第", lang) + CStr(rs->Value("FEntryID")));
    }
    // The update runs even when a line was caught; the refusal is raised only after it.
    std::string sql = update;
    Line(sql, receivable ? " From SEOrderEntry Src " : " From POOrderEntry Src ");
    sql += dest;
    connection.Execute(sql);
    if (!checkInfo.IsEmpty())
        RaiseOverReceived(ds, text, {checkInfo});
}

} // namespace

bool RunsNativeTsql(const CDataSource& ds) {
    const std::string dbms = ds.DBMSName();
    return EqualsNoCase(dbms, "Microsoft SQL Server") || EqualsNoCase(dbms, "SQL Server");
}

// Writes a receipt or payment bill's settled amounts back to its order lines; op is spliced into
// the SQL as the operator, and check enables the excess refusal.
void WriteOrderCommit(const CDataSource& ds, int32_t classTypeId, int32_t billId, std::string_view op, bool check) {
    const int32_t log = LogStart("Globals.WriteOrderCommit");
    try {
        auto connection = ds.Connection();
        // Bill id 0 and classes that settle no orders return at once, closing the connection.
        if (billId == 0 || !IsOrderSettlingClass(classTypeId)) {
            connection->Close();
            LogEnd(log, 0);
            return;
        }
        const std::string id = std::to_string(billId);
        const std::string head = "select t1.FOrderType,t1.FOrderInterID,t1.FOrderEntryID from t_rp_arbillofsh t1 "
                                 "inner join t_rp_newreceivebill t2 on t1.FBillID=t2.FBillid ";
        // The two halves differ only in the FSubSystemID test: one takes lines whose bill is not
        // from subsystem 1, the other lines whose bill is; both exclude the same source classes.
        auto orders = connection->Execute(
                head +
                " where t1.FOrderInterID >0 and t1.FOrderEntryID>0 and t1.FClassid_SRC not in (-71,-81) and "
                "t2.FSubSystemID<>1 " +
                " and t1.fbillid=" + id + " Union " + head +
                " where t1.FOrderInterID >0 and t1.FOrderEntryID>0 and t2.FSubSystemID=1 and t1.fClassID_Src not in "
                "(-71,-81) " +
                " and t1.fbillid=" + id);
        if (orders->IsEOF()) {
            connection->Close();
            LogEnd(log, 0);
            return;
        }
        // Only the first row's order type is read, and it decides the path for every line of the
        // bill.
        const bool subcontract = CLng(NullToDefault(orders->Value("FOrderType"), 0)) == kSubcontractOrder;
        const bool refuseExcess = check && ExcessRefused(*connection, subcontract);

        std::string effective(op);
        // These two classes reverse the op: "-" becomes "+", and anything else becomes "-".
        if (classTypeId == 1000015 || classTypeId == 1000017)
            effective = op == "-" ? "+" : "-";

        if (subcontract)
            WriteSubcontract(ds, *connection, classTypeId, billId, effective, refuseExcess);
        else
            WriteSalesOrPurchase(ds, *connection, classTypeId, billId, effective, refuseExcess);
        connection->Close();
        LogEnd(log, 0);
    } catch (const ComError& e) {
        LogEnd(log, 1);
        // The original error number is kept and only the source becomes this function.
        throw ComError(e.Number(), "Globals.WriteOrderCommit", e.Description());
    }
}

} // namespace quenda

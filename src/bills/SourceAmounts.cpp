// Amounts committed against source orders and contracts: invoices settled on issue write their orders
// (WriteOrderReceiveAmt), receipt, payment and pay-apply bills write their contracts through the link
// rules (WriteContractCommit), and the checks refuse an over-executed order or contract line.
#include "bills/SourceAmounts.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "db/Connection.h"
#include "frame/Messages.h"
#include "frame/OperationLog.h"
#include "frame/PublicClass.h"
#include "ledger/Globals.h"
#include "ledger/WriteBack.h"

#include <string>
#include <vector>

namespace quenda {
namespace bills {
namespace {

constexpr int32_t kSubcontractOrder = 1007105;
// FOrderType value that sends a purchase invoice's write-back to the subcontract order tables
// instead of the purchase order tables, and that picks the subcontract parameter in
// OrderExcessAllowed.
constexpr const char* kContractClasses = "(1000019,1000020,1000550,1000551)";

// Language id of the parse object. Refusal messages are formatted in this language.
std::string Language(const CDataSource& ds) {
    return ds.ParseObject()->LanguageID();
}

// Always throws. %1 and %2 in the text are filled from columns 0 and 1 of the row the recordset is
// on. Every caller selects the order or contract number first and the line (FEntryID or FIndex)
// second, so the message names the offending line.
[[noreturn]] void
Refuse(const CDataSource& ds, int32_t number, const char* source, std::string_view text, const db::Recordset& row) {
    throw ComError(number, source, FormatMessage(text, Language(ds), {row.Value(0), row.Value(1)}));
}

// The suite's order parameters say whether payments may exceed an order; a missing row allows it, as the
// order write-back reads it.
bool OrderExcessAllowed(db::Connection& connection, bool subcontract) {
    // The subcontract flag picks both the profile category and the key. Only the first row's value
    // is read.
    auto rs = connection.Execute(
            subcontract
                    ? "select FValue from t_SystemProfile Where FCategory='IC_SUBC' and Fkey='SubPOPaymentExcessAmt' "
                    : "select FValue from t_SystemProfile Where FCategory='IC' and Fkey='POPaymentExcessAmt' ");
    // IsEOF is tested first, so Value(0) is only read when a row exists; a missing row returns
    // true.
    return rs->IsEOF() || ProfileIsOn(rs->Value(0));
}

// The module's contract parameters: a missing row counts as 0, the excess refused.
bool ContractExcessAllowed(db::Connection& connection, bool receivable) {
    // The AR or AP key is spliced into the statement. A missing row, or a value whose
    // ProfileNumber is 0, refuses the excess; any other number allows it.
    auto rs = connection.Execute(std::string("select fvalue from t_rp_systemprofile where fkey='") +
                                 (receivable ? "FARContractAmountExcess" : "FAPContractAmountExcess") + "'");
    return !rs->IsEOF() && ProfileNumber(rs->Value(0)) != 0;
}

// Two class type ids. For these, WriteContractCommit lets the CommitMode decide the operator, and
// IsExcessAmtOfCon checks them through t_rp_arbillofsh rows.
bool IsAdvance(int32_t classTypeId) {
    return classTypeId == 1000015 || classTypeId == 1000017;
}

// Covers 1000005 and the inclusive range 1000014..1000018, six ids in all, including both
// IsAdvance ids.
bool IsReceiptOrPayment(int32_t classTypeId) {
    return classTypeId == 1000005 || (classTypeId >= 1000014 && classTypeId <= 1000018);
}

// Host-registered. Arg 0 sets up the environment, arg 1 must be a dictionary holding FInterID and
// FType, and arg 2 is the operator. It adds or subtracts one invoice's grouped line amounts on the
// committed receive amounts of the order lines it references. For purchase invoices it then
// refuses an order line whose total has passed its all-amount.
Variant WriteOrderReceiveAmt(PublicClass& self, host::Args& args) {
    const char* source = "Quenda.NewBillUpdate.WriteOrderReceiveAmt";
    const int32_t log = LogStart(source);
    try {
        // Voting abort first means any throw before the VoteCommit at the end leaves the
        // transaction voted to abort.
        self.VoteAbort();
        self.InitEnv(host::Arg(args, 0));
        auto props = host::Arg(args, 1).As<Dictionary>();
        if (!props)
            throw ComError(err::kMissingArgument, source, " Missing value: dctData ");
        // The operator is spliced into SQL, so only "-" or "+" can result. A null arg defaults to
        // "+", and any value other than "-" also adds.
        const std::string op = CStr(NullToDefault(host::Arg(args, 2), "+")) == "-" ? "-" : "+";
        const int32_t id = CLng(NullToDefault(props->Get("FInterID"), 0));
        // Only FType 4 takes the purchase path. A missing FType reads as 0, so it is treated as a
        // sales invoice.
        const bool purchase = CLng(NullToDefault(props->Get("FType"), 0)) == 4;
        auto connection = self.Data().Connection();

        // Stays 0 for sales invoices and for purchase invoices with no order-linked entry. Only
        // the first entry's FOrderType is used for the whole invoice.
        int32_t orderType = 0;
        if (purchase) {
            auto rs = connection->Execute(
                    "select FOrderType from ICPurchaseEntry Where FOrderInterID<>0 and FInterID=" + SqlNumber(id));
            if (!rs->IsEOF())
                orderType = CLng(NullToDefault(rs->Value(0), 0));
        }
        const bool subcontract = orderType == kSubcontractOrder;
        const bool salesInvoice = !purchase;

        std::vector<std::string> lines{" Update Src"};
        // Converts the invoice-currency amount into the order's currency: amount × invoice rate ÷
        // order head rate, with a null amount taken as 0 and null rates as 1. Example: 100 at an
        // invoice rate of 6.5 adds 100 to an order at rate 6.5, but adds 650 to an order at rate
        // 1.
        const std::string forLine =
                "       Set Src.FReceiveAmountFor_Commit=Src.FReceiveAmountFor_Commit " + op +
                " (IsNull(Dest.FCommitAmtFor, 0) * IsNull(Dest.FExchangeRate, 1) / IsNull(Head.FExchangeRate, 1)) ";
        // Subcontract lines only carry the foreign-currency column. The order tables also update
        // the local FReceiveAmount_Commit, which is why forLine gets a trailing comma there to
        // chain the second Set item.
        if (subcontract) {
            lines.push_back(forLine);
            lines.push_back(
                    " From ICSubContractEntry Src Inner Join ICSubContract Head On Src.FInterID=Head.FInterID ");
        } else {
            lines.push_back(forLine + ", ");
            lines.push_back("       Src.FReceiveAmount_Commit=Src.FReceiveAmount_Commit" + op +
                            "ISNull(Dest.FCommitAmt,0)");
            lines.push_back(salesInvoice
                                    ? " From SEOrderEntry Src Inner Join SEOrder Head On Src.FInterID=Head.FInterID "
                                    : " From POOrderEntry Src Inner Join POOrder Head On Src.FInterID=Head.FInterID ");
        }
        lines.push_back(" Inner Join  (");
        lines.push_back("            Select t1.FOrderInterID,t1.FOrderEntryID,t1.Fitemid,");
        // The transaction type decides which summed column counts. 80 (sales) or 75 (purchase)
        // take the tax-included sums, 86 or 76 take the tax-excluded sums, and any other type
        // contributes 0. Aggregating inside Case is valid because FTranType is in the Group by.
        if (salesInvoice) {
            lines.push_back("              (Case t2.FTranType  When 80 Then sum( t1.FAmountIncludeTax)  When 86 Then "
                            "sum( t1.FAmount) Else 0 End) as FCommitAmtFor,");
            lines.push_back(
                    "              (Case t2.FTranType  When 80 Then sum( t1.FStdAmountIncludeTax)  When 86 Then "
                    "sum( t1.FStdAmount) Else 0 End) as FCommitAmt,");
        } else {
            lines.push_back("              (Case t2.FTranType  When 75 Then sum( t1.FAmountIncludeTax)  When 76 Then "
                            "sum( t1.FAmount) Else 0  End) as FCommitAmtFor,");
            lines.push_back(
                    "              (Case t2.FTranType  When 75 Then sum( t1.FStdAmountIncludeTax)  When 76 Then "
                    "sum( t1.FStdAmount) Else 0  End) as FCommitAmt,");
        }
        lines.push_back("              t2.FExchangeRate");
        // The filters restrict the sum to this one invoice header and to entries linked to an
        // order (FOrderInterID>0), within the listed types and styles.
        if (salesInvoice) {
            lines.push_back("              From ICSaleEntry t1 left Join ICSale t2 On t1.FInterID=t2.FInterID ");
            lines.push_back("              Where t2.FTranType in (80,86) and t2.FSaleStyle in (20298,100) and "
                            "t1.FOrderInterID>0 and t2.FInterID= " +
                            SqlNumber(id));
        } else {
            lines.push_back(
                    "              From ICPurchaseEntry t1 left Join ICPurchase t2 On t1.FInterID=t2.FInterID ");
            lines.push_back("              Where t2.FTranType in (75,76) and t2.FPOStyle=251 and t1.FOrderInterID>0 "
                            "and t2.FInterID= " +
                            SqlNumber(id));
        }
        // t2 is a single header, so its type and rate are constant here. The grouping therefore
        // yields one Dest row per order head, order line and item.
        lines.push_back(
                "              Group by t1.FOrderInterID,t1.FOrderEntryID, t1.FItemID,t2.FTranType,t2.FExchangeRate ");
        // Order lines the invoice does not reference match no Dest row and are left unchanged.
        lines.push_back(" ) Dest on Dest.FOrderInterID = Src.FInterID ");
        lines.push_back(" and Dest.Fitemid = Src.Fitemid and Src.Fentryid = Dest.FOrderEntryID ");
        // An invoice with no order-linked entries updates nothing.
        connection->Execute(JoinStatements(lines));

        // Runs only for purchase invoices whose parameter forbids excess. It runs after the
        // update, so it compares the new committed total. ABS makes negative totals compare by
        // magnitude: an all-amount of -100 with a commit of -120 is refused.
        if (purchase && !OrderExcessAllowed(*connection, subcontract)) {
            std::vector<std::string> check{
                    subcontract ? " Select top 1 t2.FBillNo,t1.FEntryID From ICSubContractEntry t1  "
                                : " Select top 1 t2.FBillNo,t1.FEntryID From PoOrderEntry t1  ",
                    subcontract ? " left join ICSubContract t2  On t1.FInterID=t2.FInterID "
                                : " left join POOrder t2  On t1.FInterID=t2.FInterID ",
                    " Inner Join ICPurchaseEntry t3 On  t1.FinterID=t3.FOrderInterID and t1.FEntryID=t3.FOrderEntryID ",
                    " Where ABS(t1.fAllAmount)<ABS(t1.FReceiveAmountFor_Commit) and t3.FInterID= " + SqlNumber(id)};
            auto rs = connection->Execute(JoinStatements(check));
            // The first row found refuses. The throw reaches the catch below, which votes abort.
            if (!rs->IsEOF())
                Refuse(self.Data(), 10, source, "被关联的订单%1第%2行的付款关联金额超过最大可钩稽数值！", *rs);
        }
        connection->Close();
        self.VoteCommit();
        LogEnd(log, 0);
        return Variant(int32_t{0});
    } catch (const ComError& e) {
        self.VoteAbort();
        LogEnd(log, 1);
        throw ComError(e.Number(), source, e.Description());
    }
}

// A static registration binds the function to the "NewBillUpdate" object under this method name.
const MethodRegistration kWriteOrderReceiveAmt("NewBillUpdate", "WriteOrderReceiveAmt", &WriteOrderReceiveAmt);

// The invoice or other bill's entry table and key for the contract checks.
struct DocumentEntries {
    // Entry table searched for contract-linked rows.
    const char* table;
    // Column in that table matching the bill id.
    const char* key;
};

} // namespace

// Runs only for class types 1000016, 1000017 and 1000018 with a non-zero bill id. After the bill
// is saved, it refuses a purchase order line, linked through this bill's t_rp_arbillofsh rows,
// whose committed amount now exceeds its all-amount.
void CheckOrdExeAmtAfterSave(const CDataSource& ds, int32_t classTypeId, int32_t billId) {
    if (billId == 0 || (classTypeId != 1000016 && classTypeId != 1000017 && classTypeId != 1000018))
        return;
    const char* source = "Quenda.NewBillUpdate.CheckOrdExeAmtAfterSave";
    const int32_t log = LogStart(source);
    try {
        auto connection = ds.Connection();
        auto parameter = connection->Execute(
                "select fvalue from t_systemprofile Where FCategory='IC' and FKey='POPaymentExcessAmt'");
        // A missing parameter row skips the check, and so does a value ProfileIsOn accepts. Only
        // an existing row with the flag off enforces it.
        if (!parameter->IsEOF() && !ProfileIsOn(parameter->Value(0))) {
            // Existence probe: the bill must have a row with source class -71 or -81 linked to an
            // order line. Otherwise the join query below is not run.
            auto settles = connection->Execute("select 1 from t_rp_arbillofsh where FOrderInterID >0 and "
                                               "FOrderEntryID>0 and FClassid_SRC in (-71,-81) and fbillid=" +
                                               SqlNumber(billId));
            if (!settles->IsEOF()) {
                // Compares signed values and reports only the first offending line (top 1).
                auto rs = connection->Execute(JoinStatements(
                        {" Select top 1 Head.FBillNo,t1.FEntryID From POOrderEntry t1",
                         " Inner Join POOrder Head On t1.FInterID=Head.FInterID ",
                         " Inner join t_Rp_ArbillofSh t2 On t1.FinterID=t2.FOrderInterID and "
                         "t1.FEntryID=t2.FOrderEntryID ",
                         " Where  t1.FAllAmount<t1.FReceiveAmountFor_Commit and t2.FOrderInterID>0 and t2.FBillId= " +
                                 SqlNumber(billId)}));
                if (!rs->IsEOF())
                    Refuse(ds, 10, source, "被关联的订单%1第%2行的付款关联金额超过最大可钩稽数值！", *rs);
            }
        }
        connection->Close();
        LogEnd(log, 0);
    } catch (const ComError& e) {
        LogEnd(log, 1);
        throw ComError(e.Number(), source, e.Description());
    }
}

// Pre-check for class type 1000017 only. It refuses when adding this bill's entry amount to an
// order line's committed amount would exceed the line's all-amount. entryIds is spliced verbatim
// as a comma list; an empty string checks every entry of the bill.
void IsExcessAmtOfOrder(const CDataSource& ds, int32_t classTypeId, int32_t billId, const std::string& entryIds) {
    if (classTypeId != 1000017)
        return;
    auto connection = ds.Connection();
    // Used only as an existence probe for source class -71 rows carrying an order entry; its
    // columns are not read.
    auto entries = connection->Execute("select FOrderInterID,FOrderEntryID,FClassid_SRC,Fentryid,FIndex from "
                                       "t_rp_arbillofsh  where FOrderEntryID>0 and FClassid_SRC =-71 and fbillid=" +
                                       SqlNumber(billId));
    if (entries->IsEOF())
        return;
    auto parameter = connection->Execute(
            "select fvalue from t_systemprofile Where FCategory='IC' and FKey='POPaymentExcessAmt'");
    // A missing row or a non-zero value allows the excess; only a stored 0 enforces the check.
    if (parameter->IsEOF() || ProfileNumber(parameter->Value(0)) != 0)
        return;
    std::vector<std::string> lines{
            " Select t3.FBillNo,t1.FEntryID From POOrderEntry t1 ",
            " inner join t_rp_arbillofsh t2 on t1.FinterID=t2.FOrderInterID and t1.FEntryID=t2.FOrderEntryID ",
            " inner join POOrder t3 on t1.FInterID=t3.FInterID ",
            " Where t1.FAllAmount < t1.FReceiveAmountFor_Commit + t2.FAmountFor_entry And t2.FBillID = " +
                    SqlNumber(billId)};
    if (!entryIds.empty())
        lines.push_back("  and t2.FEntryID in (" + entryIds + ")");
    auto rs = connection->Execute(JoinStatements(lines));
    if (!rs->IsEOF())
        Refuse(ds, 5, "Quenda.NewBillUpdate.IsExcessAmtOfOrder", "采购订单%1第%2行金额超额执行！", *rs);
}

// Three families. IsAdvance ids are checked by amount through t_rp_arbillofsh. The four invoice
// ids are checked by quantity. The two other-bill ids are checked by amount through
// t_rp_arpbillEntry. Every other class returns without a check. Each family first consults
// ContractExcessAllowed.
void IsExcessAmtOfCon(const CDataSource& ds, int32_t classTypeId, int32_t billId, const std::string& entryIds) {
    const char* source = "Quenda.NewBillUpdate.IsExcessAmtOfCon";
    const std::string id = SqlNumber(billId);
    auto connection = ds.Connection();

    if (IsAdvance(classTypeId)) {
        auto entries = connection->Execute(
                std::string("select FContractEntryID,FClassid_SRC,Fentryid,FIndex from t_rp_arbillofsh  where "
                            "FContractEntryID>0 and FClassid_SRC  in ") +
                kContractClasses + " and fbillid=" + id);
        if (entries->IsEOF())
            return;
        // Only the first entry's source class decides the parameter: 1000019 or 1000550 reads the
        // AR key, anything else the AP key.
        const int32_t cls = CLng(NullToDefault(entries->Value("FClassid_SRC"), 0));
        if (ContractExcessAllowed(*connection, cls == 1000019 || cls == 1000550))
            return;
        // Refuses when the contract line's tax-included amount is below what it has received plus
        // this bill's line amount. entryIds narrows the check the same way as in
        // IsExcessAmtOfOrder.
        std::vector<std::string> lines{
                " Select t3.FContractNo,t1.FIndex From t_RpContractEntry t1 ",
                " inner join t_rp_arbillofsh t2 on t1.FEntryID=t2.FContractEntryID ",
                " inner join t_RpContract t3 on t1.FContractID=t3.FContractID ",
                " Where t1.FAmountIncludeTaxFor < t1.FReceiveAmountFor + t2.FAmountFor_entry And t2.FBillID = " + id};
        if (!entryIds.empty())
            lines.push_back("  and t2.FEntryID in (" + entryIds + ")");
        auto rs = connection->Execute(JoinStatements(lines));
        if (!rs->IsEOF())
            Refuse(ds, 5, source, "关联合同%1第%2行金额超额执行！", *rs);
        return;
    }

    const bool invoice =
            classTypeId == 1000000 || classTypeId == 1000002 || classTypeId == 1000003 || classTypeId == 1000004;
    const bool otherBill = classTypeId == 1000021 || classTypeId == 1000022;
    if (!invoice && !otherBill)
        return;
    // 1000000, 1000002 and 1000021 read the AR parameter; 1000003, 1000004 and 1000022 read the AP
    // one.
    const bool receivable = classTypeId == 1000000 || classTypeId == 1000002 || classTypeId == 1000021;
    if (ContractExcessAllowed(*connection, receivable))
        return;

    // Invoices are looked up in the sale or purchase entry table by FInterID; other bills in
    // t_rp_arpbillEntry by FBillID.
    DocumentEntries doc = invoice ? DocumentEntries{receivable ? "ICSaleEntry" : "ICPurchaseEntry", "FInterID"}
                                  : DocumentEntries{"t_rp_arpbillEntry", "FBillID"};
    // Finds any contract-linked entry whose source class is outside kContractClasses. If one
    // exists, the stored-total query runs for the whole bill instead of the per-bill summed query.
    auto indirect = connection->Execute(std::string("select 1 from ") + doc.table + " where " + doc.key + "=" + id +
                                        " and FContractEntryID>0 and FClassID_SRC not in " + kContractClasses);
    std::string sql;
    // Compares the stored relative invoice quantity against the line's base quantity and reports
    // the first line over it.
    if (invoice && !indirect->IsEOF()) {
        sql = JoinStatements({" Select  top 1 Head.FContractNo,t1.FIndex  from t_RpContractEntry t1 ",
                              "  inner join t_RpContract Head on t1.FContractID=Head.FContractID",
                              std::string("  Inner join ") + doc.table + " t2 on t1.FEntryID=t2.FContractEntryID ",
                              "  Where t1.FInvoiceQty_Relative_Base> t1.FQuantity_Base and t2.FinterID=" + id,
                              "        and t2.FContractEntryID>0 "});
    } else if (invoice) {
        // Sums this invoice's FQty per contract line. Example: base 100 and relative 130 with this
        // invoice at 20 gives 100 < 110, so it is refused; relative 115 gives 100 < 95, so it
        // passes.
        sql = JoinStatements(
                {" Select t3.FContractNo,t1.FIndex From t_RpContractEntry t1 ", " inner join  (",
                 "              Select FContractEntryID, sum(FQty/c.FCoefficient) FAuxQty,sum(FQty) FQty ",
                 std::string("              from ") + doc.table +
                         " a  inner join t_MeasureUnit c on a.FUnitID=c.FMeasureUnitid",
                 "              Where a.FinterID=" + id +
                         "              and FContractEntryID>0 And FClassID_SRC in(1000019,1000020,1000550,"
                         "1000551)",
                 "              Group by FContractEntryID ) t2 on t1.FEntryID=t2.FContractEntryID  inner join "
                 "t_RpContract t3 on t1.FContractID=t3.FContractID ",
                 " Where t1.FQuantity_Base < t1.FInvoiceQty_Relative_Base - t2.FQty "});
    } else if (!indirect->IsEOF()) {
        // Compares the stored relative invoice amount against the line's tax-included amount and
        // reports the first line over it.
        sql = JoinStatements(
                {" Select top 1  Head.FContractNo,  t1.FIndex  from t_RpContractEntry t1 ",
                 "  inner join t_RpContract Head on t1.FContractID=Head.FContractID",
                 "  Inner join t_rp_arpbillEntry t2 on t1.FEntryID=t2.FContractEntryID ",
                 "  Where t1.FInvoiceAmtFor_Relative> t1.FAmountIncludeTaxFor and t2.FContractEntryID>0 and "
                 "t2.FBillID=" +
                         id});
    } else {
        // Sums this bill's FamountFor per contract line. Example: tax-included 1000 and relative
        // 1200 with this bill at 150 gives 1000 < 1050, so it is refused; with this bill at 300 it
        // gives 900, which passes.
        sql = JoinStatements({" Select t3.FContractNo,t1.FIndex From t_RpContractEntry t1 ", " inner join ( ",
                              "             Select FContractEntryID,Sum(a.FamountFor) FAmountFor             From "
                              "t_rp_arpbillEntry a INNER JOIN t_rp_arpbill b ON a.FBillID=b.FBillID             Where "
                              "a.FBillID=" +
                                      id +
                                      "             and a.FContractEntryID>0 And a.FClassID_SRC  in "
                                      "(1000019,1000020,1000550,1000551) group by FContractEntryID ) t2 on "
                                      "t1.FEntryID=t2.FContractEntryID inner join t_RpContract t3 on "
                                      "t1.FContractID=t3.FContractID ",
                              " Where t1.FAmountIncludeTaxFor < t1.FInvoiceAmtFor_Relative - t2.FAmountFor "});
    }
    auto rs = connection->Execute(sql);
    if (!rs->IsEOF())
        Refuse(ds, 5, source, "合同%1第%2行超过可钩稽数值！", *rs);
}

// Acts for pay-apply bills (1000040) and for receipt or payment classes. It collects the bill's
// contract-linked entries whose source class is outside kContractClasses and fills entry ids into
// newly written structure rows. It then records FSourClassTypeid and FBillEntryID in commit and
// hands commit to ExecLinkCommit. The caller's commit dictionary is changed in place.
void WriteContractCommit(const CDataSource& ds,
                         Dictionary& commit,
                         const Variant& dctClassType,
                         const Variant& vctClassTypeEntry,
                         const Variant& dctTableInfo,
                         const Variant& dctData,
                         CommitMode mode) {
    const int32_t cls = CLng(NullToDefault(commit.Get("FDestclassTypeid"), 0));
    const bool payApply = cls == 1000040;
    if (!payApply && !IsReceiptOrPayment(cls))
        return;
    const std::string id = SqlNumber(CLng(NullToDefault(commit.Get("FInterID"), 0)));
    // FSQLWhere is appended after "fbillid=<id>", so it must be empty or begin with a connective
    // such as " and ".
    const std::string where = CStr(NullToDefault(commit.Get("FSQLWhere"), ""));
    std::string sql;
    if (payApply) {
        sql = std::string("select Fentryid,FIndex from t_rp_PayApplyBillEntry where FContractEntryID>0 and "
                          "FClassid_SRC not in ") +
              kContractClasses + " and fbillid=" + id;
        // Pay-apply always records 1000020. Receipts and payments record 1000019 for 1000005,
        // 1000014 and 1000015, and 1000020 for the rest.
        commit.Let("FSourClassTypeid", 1000020);
    } else {
        sql = std::string("select Fentryid,FIndex from t_rp_arbillofsh where FContractEntryID>0 and FClassid_SRC not "
                          "in ") +
              kContractClasses + " and fbillid=" + id;
        commit.Let("FSourClassTypeid", (cls == 1000005 || cls == 1000014 || cls == 1000015) ? 1000019 : 1000020);
    }
    // The hooks narrow the selection to the rows an edit deleted.
    sql += where;

    auto connection = ds.Connection();
    auto rs = connection->Execute(sql);
    std::string ids;
    // Without a data dictionary only the id list is built, and the structures are left alone.
    const bool withStructures = !dctData.IsEmpty() && !dctData.IsNull();
    // Pay-apply entries live on Page2, the others on Page3. Field names are tried with this suffix
    // first, then without it.
    const std::string page = payApply ? "2" : "3";
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const int32_t entryId = CLng(NullToDefault(rs->Value("Fentryid"), 0));
        // Builds the comma list later stored as FBillEntryID, for example "12,15".
        ids += (ids.empty() ? "" : ",") + SqlNumber(entryId);
        if (!withStructures)
            continue;
        // Rows the framework has just written carry no entry id yet; the stored row with the same line
        // number gives it. Its "before the edit" value is 0, which tells the difference walk that the row is
        // new in this edit.
        auto data = dctData.As<Dictionary>();
        auto rows = data ? data->Get("Page" + page).As<Vector>() : nullptr;
        if (!rows)
            continue;
        // Scans every structure row for each stored entry and matches on the line number (FIndex).
        for (int i = rows->LowerBound(); i <= rows->UpperBound(); ++i) {
            auto entryCell = GetBillFieldData("FEntryID" + page, dctTableInfo, vctClassTypeEntry, dctData, i);
            if (!entryCell)
                entryCell = GetBillFieldData("FEntryID", dctTableInfo, vctClassTypeEntry, dctData, i);
            auto indexCell = GetBillFieldData("FIndex" + page, dctTableInfo, vctClassTypeEntry, dctData, i);
            if (!indexCell)
                indexCell = GetBillFieldData("FIndex", dctTableInfo, vctClassTypeEntry, dctData, i);
            if (!entryCell || !indexCell)
                continue;
            const Variant& current = entryCell->Get("FFLD");
            // Treats empty, null, and any text whose Val is 0 (such as "0") as having no entry id
            // yet. A row filled for one stored entry is therefore skipped for later ones.
            const bool unset = current.IsEmpty() || current.IsNull() || Val(CStr(current)) == 0;
            if (unset && IsInArray(indexCell->Get("FFLD"), std::vector<Variant>{rs->Value("FIndex")})) {
                entryCell->Let("FFLD", entryId);
                entryCell->Let("FOLD", 0);
            }
        }
    }
    connection->Close();
    // When no entry matched, nothing is handed on. commit keeps only the FSourClassTypeid set
    // above.
    if (ids.empty())
        return;
    commit.Let("FBillEntryID", ids);

    // Limits are enforced unless an IsAdvance class comes with kAddUnlimited.
    bool enforce = true;
    Variant classType = dctClassType;
    Variant classTypeEntry = vctClassTypeEntry;
    Variant tableInfo = dctTableInfo;
    Variant data = dctData;
    // For IsAdvance classes the mode sets FOperate, and kNothing returns before any commit. Other
    // classes keep whatever FOperate commit already holds, and pass their structures through.
    if (IsAdvance(cls)) {
        switch (mode) {
        case CommitMode::kNothing:
            return;
        case CommitMode::kAddUnlimited:
            commit.Let("FOperate", "+");
            enforce = false;
            break;
        case CommitMode::kSubtractLimited:
            commit.Let("FOperate", "-");
            break;
        case CommitMode::kAddLimited:
            commit.Let("FOperate", "+");
            break;
        }
        // The chained assignment resets all four to empty Variants, so ExecLinkCommit receives no
        // structures for these classes.
        classType = classTypeEntry = tableInfo = data = Variant();
    }
    // Runs the link commit with the collected FBillEntryID list and the enforce flag chosen above.
    ExecLinkCommit(ds, commit, classType, classTypeEntry, tableInfo, data, enforce);
}

} // namespace bills
} // namespace quenda

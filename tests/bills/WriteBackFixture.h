/*
 * Saves bills through the multi-bill framework's own path so that tests can check what the
 * NewBillUpdate hooks write back. The fixture seeds one scratch database with a customer, a
 * supplier, a sales order, a purchase order, a contract line and the link rule for two receipt
 * classes. ReceiptBill builds the hook structures from a list of SettleLine rows. Save then runs
 * BeforeSave, FrameworkWrite and AfterSave inside one TransactionScope, and the same SettleLine
 * list drives both the structures and the direct SQL. OrderReceived and ContractReceived read the
 * committed amounts back afterwards. Exec sends each write through a new connection whenever a
 * transaction is current.
 */
#pragma once
// Bills saved the way the suite's multi-bill framework saves them: in one transaction, BeforeSave, the
// framework's own writing of the bill's rows, then AfterSave. A sales order, a purchase order, a receivable
// contract line and the link rule that writes receipts' linked amounts onto the contract line.
#include "core/ComError.h"
#include "core/Dictionary.h"
#include "db/Connection.h"
#include "fixtures/Fixture.h"
#include "fixtures/MultiBill.h"
#include "frame/CParse.h"
#include "host/Transaction.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quenda::test {

// One settlement row of a receipt or payment bill as the framework holds it.
struct SettleLine {
    // Only the first five values are required. Defaults give no contract line (0), source class
    // 1000000 and no previous amount, so a plain line is a new invoice-sourced row unless told
    // otherwise.
    SettleLine(int32_t entryId_,
               int32_t index_,
               int32_t order_,
               int32_t orderLine_,
               double amount_,
               int32_t contractEntry_ = 0,
               int32_t classSrc_ = 1000000,
               std::optional<double> oldAmount_ = std::nullopt)
        : entryId(entryId_), index(index_), order(order_), orderLine(orderLine_), amount(amount_),
          contractEntry(contractEntry_), classSrc(classSrc_), oldAmount(oldAmount_) {}

    // FrameworkWrite updates the stored row with this FEntryID when it is above 0. Otherwise it
    // inserts a new row for the bill.
    int32_t entryId; // 0: added in this edit
    int32_t index;
    // The order and its line reach the database only through FrameworkWrite's FOrderInterID and
    // FOrderEntryID. ReceiptBill does not put them into the hook structures.
    int32_t order;
    int32_t orderLine;
    // Given as a positive value. Both ReceiptBill's head totals and FrameworkWrite's stored
    // amounts negate it for the advance classes 1000015 and 1000017.
    double amount;
    int32_t contractEntry;
    int32_t classSrc;                // 1000000: from an invoice
    // When set, ReceiptBill hands it to the cell as its prior value, so the hooks see an edited
    // amount rather than a new one.
    std::optional<double> oldAmount; // the amount before the edit, when it changed
};

// Owns the DbFixture, and every helper writes to or reads from that one database.
class WriteBackFixture {
public:
    explicit WriteBackFixture(Engine engine = Engine::SQLite) : fx(true, engine) {
        fx.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 1}, {"FNumber", "C011"}, {"FName", "Acme"}});
        fx.Insert("t_Organization", {{"FItemID", 11}});
        fx.Insert("t_Item", {{"FItemID", 21}, {"FItemClassID", 8}, {"FNumber", "S021"}, {"FName", "Supply Co"}});
        fx.Insert("t_Supplier", {{"FItemID", 21}});
        fx.Insert("SEOrder", {{"FInterID", 700}, {"FBillNo", "SO-700"}, {"FCurrencyID", 1}, {"FExchangeRate", 1}});
        fx.Insert("SEOrderEntry", {{"FInterID", 700}, {"FEntryID", 1}, {"FItemID", 502}, {"FAllAmount", 1000}});
        fx.Insert("SEOrderEntry", {{"FInterID", 700}, {"FEntryID", 2}, {"FItemID", 503}, {"FAllAmount", 500}});
        fx.Insert("POOrder", {{"FInterID", 800}, {"FBillNo", "PO-800"}, {"FCurrencyID", 1}, {"FExchangeRate", 1}});
        fx.Insert("POOrderEntry", {{"FInterID", 800}, {"FEntryID", 1}, {"FItemID", 501}, {"FAllAmount", 1000}});
        fx.Insert("t_MeasureUnit",
                  {{"FMeasureUnitID", 90}, {"FNumber", "BOX"}, {"FName", "box"}, {"FCoefficient", 12}});
        fx.Insert("t_RPContract", {{"FContractID", 60}, {"FContractNo", "HT-60"}, {"FRP", 1}, {"FCustomer", 11}});
        fx.Insert("t_RPContractEntry", {{"FEntryID", 501},
                                        {"FContractID", 60},
                                        {"FIndex", 1},
                                        {"FUnitID", 90},
                                        {"FQuantity_Base", 120},
                                        {"FAmountIncludeTaxFor", 1000}});
        for (int dst : {1000005, 1000015})
            ReceiptRule(dst);
        fx.Insert("ICClassType", {{"FID", 1000019},
                                  {"FPrimaryKey", "FContractID"},
                                  {"FEPrimaryKey", "FEntryID"},
                                  {"FName_CHS", "应收合同"}});
    }

    // Receipts write their settlement rows' FAmountFor_Entry onto the contract line's received amount.
    void ReceiptRule(int dst) {
        // The commit link measures against the contract line's FAmountIncludeTaxFor and
        // accumulates into its FReceiveAmountFor.
        fx.Insert("ICClassLinkCommit", {{"FSRCClsTypID", 1000019},
                                        {"FDstClsTypID", dst},
                                        {"FCheckKey", "FAmountIncludeTaxFor"},
                                        {"FCommitKey", "FReceiveAmountFor"}});
        fx.Insert("ICClassLinkEntry", {{"FSourClassTypeID", 1000019},
                                       {"FDestClassTypeID", dst},
                                       {"FSourFKey", "FAmountIncludeTaxFor"},
                                       {"FDestFKey", "FAmountFor_Entry"},
                                       {"FISCheck", 1}});
        // Tells the framework that the destination's FAmountFor_Entry lives in t_rp_arbillofsh on
        // page 3, the page ReceiptBill fills.
        fx.Insert("ICClassTableInfo", {{"FClassTypeID", dst},
                                       {"FKey", "FAmountFor_Entry"},
                                       {"FTableName", "t_rp_arbillofsh"},
                                       {"FFieldName", "FAmountFor_Entry"},
                                       {"FPage", 3},
                                       {"FValueType", 106},
                                       {"FPrec", 19},
                                       {"FScale", 2},
                                       {"FCaption_CHS", "关联金额"}});
        // The source class's field rows belong to class 1000019 rather than to dst. Limiting them
        // to the 1000005 call inserts them exactly once even though the constructor calls this
        // method twice.
        if (dst == 1000005) {
            fx.Insert("ICClassTableInfo", {{"FClassTypeID", 1000019},
                                           {"FKey", "FReceiveAmountFor"},
                                           {"FTableName", "t_RpContractEntry"},
                                           {"FFieldName", "FReceiveAmountFor"}});
            fx.Insert("ICClassTableInfo", {{"FClassTypeID", 1000019},
                                           {"FKey", "FAmountIncludeTaxFor"},
                                           {"FTableName", "t_RpContractEntry"},
                                           {"FFieldName", "FAmountIncludeTaxFor"},
                                           {"FScale", 2}});
        }
        // The destination's own keys: FBillID for the head, FEntryID for rows, FIndex for the row
        // index.
        fx.Insert("ICClassType",
                  {{"FID", dst}, {"FPrimaryKey", "FBillID"}, {"FEPrimaryKey", "FEntryID"}, {"FIndexKey", "FIndex"}});
        // Names the destination columns that hold the source bill, source row and source class of
        // each linked row.
        fx.Insert("ICClassLink", {{"FSourClassTypeID", 1000019},
                                  {"FDestClassTypeID", dst},
                                  {"FSRCIDKey", "FID_SRC"},
                                  {"FSRCEntryIDKey", "FEntryID_SRC"},
                                  {"FSRCClassIDKey", "FClassID_SRC"}});
    }

    // The structures of a receipt or payment bill with its settlement rows.
    static MultiBill ReceiptBill(int32_t cls,
                                 int32_t billId,
                                 bool isNew,
                                 const std::vector<SettleLine>& lines,
                                 int32_t customer = 11,
                                 const char* date = "2026-12-10") {
        // isNew selects between a first save and an edit of a stored bill.
        MultiBill bill(cls, billId, isNew);
        // Page 3 keys are aliased to the plain FEntryID and FIndex names, since the rows below are
        // filled through the aliases.
        bill.Field("FEntryID3", "FEntryID", 3).Field("FIndex3", "FIndex", 3);
        double total = 0;
        for (const auto& l : lines)
            total += l.amount;
        // For example, two lines of 300 and 200 on class 1000015 give FPre -1 and FAmountFor -500,
        // while on class 1000005 they give FPre 0 and 500.
        const bool advance = cls == 1000015 || cls == 1000017;
        // A new bill carries an empty FBillID in its head, and an existing bill carries its
        // number.
        bill.Head("FBillID", isNew ? Variant("") : Variant(billId))
                .Head("FPre", advance ? -1 : 0)
                .Head("FAmountFor", advance ? -total : total)
                .Head("FAmount", advance ? -total : total)
                .Head("FDate", date)
                .Head("FFincDate", date)
                .Head("FNumber", "SK-" + std::to_string(billId))
                .Head("FCustomer", customer)
                .Head("FCurrencyID", 1)
                .Head("FExchangerate", 1);
        for (const auto& l : lines) {
            // AddRow returns the new row's index on page 3, and every Cell call for this line uses
            // that index.
            const int row = bill.AddRow(3);
            bill.Cell(3, row, "FEntryID3", l.entryId)
                    .Cell(3, row, "FIndex3", l.index)
                    .Cell(3, row, "FContractEntryID", l.contractEntry)
                    .Cell(3, row, "FClassID_SRC", l.classSrc);
            // Passing the old amount as a second value marks the cell as changed from it. Without
            // it the row carries only the current amount.
            if (l.oldAmount)
                bill.Cell(3, row, "FAmountFor_Entry", l.amount, Variant(*l.oldAmount));
            else
                bill.Cell(3, row, "FAmountFor_Entry", l.amount);
        }
        // Returned by value. Save needs a non-const MultiBill to build the hook arguments.
        return bill;
    }

    // The framework's own writing of a receipt or payment bill: the head, then the settlement rows (the
    // deleted ones go, the stored ones change, the added ones are inserted). An advance bill's amounts are
    // negative as its form keeps them.
    void FrameworkWrite(int32_t cls,
                        int32_t billId,
                        bool isNew,
                        const std::vector<SettleLine>& lines,
                        const std::vector<int32_t>& deleted,
                        int32_t customer = 11) {
        const bool advance = cls == 1000015 || cls == 1000017;
        // The same sign is applied to the head and to each row, e.g. -200 stored for a 200 line on
        // class 1000017.
        const double sign = advance ? -1 : 1;
        double total = 0;
        for (const auto& l : lines)
            total += l.amount;
        // Only a new bill inserts its head row, with FRP 1 for classes up to 1000015 and 0 above.
        // For example, 1000005 and 1000015 give 1, and 1000017 gives 0.
        if (isNew) {
            Exec("insert into t_RP_NewReceiveBill (FBillID,FClassTypeID,FRP,FPre,FCustomer,FCurrencyID,FExchangeRate,"
                 "FSubSystemID,FDate,FNumber) values (" +
                 std::to_string(billId) + "," + std::to_string(cls) + "," + (cls <= 1000015 ? "1" : "0") + "," +
                 (advance ? "-1" : "0") + "," + std::to_string(customer) + ",1,1,0,'2026-12-10','SK-" +
                 std::to_string(billId) + "')");
        }
        // Runs for new and stored bills alike, so an edit's head total follows the current lines.
        Exec("update t_RP_NewReceiveBill set FAmount=" + Num(sign * total) + ",FAmountFor=" + Num(sign * total) +
             " where FBillID=" + std::to_string(billId));
        // Deleted rows go before the updates and inserts, so a reused FEntryID can never be
        // touched twice.
        for (int32_t id : deleted)
            Exec("delete from t_rp_ARBillOfSH where FEntryID=" + std::to_string(id));
        for (const auto& l : lines) {
            const std::string a = Num(sign * l.amount);
            const std::string values =
                    "FSettleAmountFor=" + a + ",FSettleAmount=" + a + ",FAmountFor_Entry=" + a + ",FAmount_Entry=" + a +
                    ",FOrderInterID=" + std::to_string(l.order) + ",FOrderEntryID=" + std::to_string(l.orderLine) +
                    ",FContractEntryID=" + std::to_string(l.contractEntry) +
                    ",FClassID_SRC=" + std::to_string(l.classSrc) + ",FIndex=" + std::to_string(l.index);
            // A positive id updates that row in place, keeping its FEntryID.
            if (l.entryId > 0) {
                Exec("update t_rp_ARBillOfSH set " + values + " where FEntryID=" + std::to_string(l.entryId));
            } else {
                // The row is inserted with only its bill and zero discounts, then filled by
                // updating the highest FEntryID. This relies on the database assigning increasing
                // ids with no other insert in between.
                Exec("insert into t_rp_ARBillOfSH (FBillID,FDiscountFor,FDiscount) values (" + std::to_string(billId) +
                     ",0,0)");
                Exec("update t_rp_ARBillOfSH set " + values +
                     " where FEntryID=(select max(FEntryID) from t_rp_ARBillOfSH)");
            }
        }
    }

    // BeforeSave, the framework's writing and AfterSave in one transaction; a refusal rolls all of it back
    // and is raised again.
    void Save(MultiBill& bill,
              int32_t cls,
              int32_t billId,
              bool isNew,
              const std::vector<SettleLine>& lines,
              const std::vector<int32_t>& deleted = {}) {
        // The hook component is created through the scope, so the hooks and the Exec writes share
        // one transaction.
        host::TransactionScope scope;
        try {
            auto hooks = scope.CreateInstance("Quenda.NewBillUpdate");
            // The hook arguments are built separately for BeforeSave and for AfterSave, each from
            // the bill's state and the DSN at that moment.
            auto before = bill.HookArgs(fx.Dsn());
            hooks->Call("BeforeSave", before);
            FrameworkWrite(cls, billId, isNew, lines, deleted);
            auto after = bill.HookArgs(fx.Dsn());
            hooks->Call("AfterSave", after);
        } catch (...) {
            scope.SetAbort();
            scope.Complete();
            throw;
        }
        // A false Complete means the transaction was rolled back even though no call threw, and
        // the test sees that as an error.
        if (!scope.Complete())
            throw ComError(-1, "test", "the transaction did not commit");
    }

    // Defaults to the sales order table. Pass "POOrderEntry" to read a purchase order line.
    double OrderReceived(int32_t order, int32_t line, const char* table = "SEOrderEntry") {
        return std::stod(fx.Scalar(std::string("select FReceiveAmountFor_Commit from ") + table + " where FInterID=" +
                                   std::to_string(order) + " and FEntryID=" + std::to_string(line)));
    }

    double ContractReceived() {
        return std::stod(fx.Scalar("select FReceiveAmountFor from t_RPContractEntry where FEntryID=501"));
    }

    // Inside a transaction scope the connection enlists in it, as the framework's own writes do.
    void Exec(const std::string& sql) {
        // With a current transaction, each statement opens a new connection from the parsed DSN
        // and closes it after one statement. Otherwise the fixture's own connection runs it.
        if (host::CurrentTransaction()) {
            CParse parser;
            parser.ParseString(fx.Dsn());
            db::Connection cn;
            cn.Open(parser.ConStr());
            cn.Execute(sql);
            cn.Close();
        } else {
            fx.Exec(sql);
        }
    }

    // Fixed four decimals keep amounts exact in SQL text, e.g. -500 becomes "-500.0000".
    static std::string Num(double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", v);
        return text;
    }

    // Opened for the engine given to the constructor, with SQLite when none is given.
    DbFixture fx;
};

} // namespace quenda::test

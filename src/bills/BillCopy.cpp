// A new bill made from a stored one: receipt and payment bills, other bills and invoices. The copy is built
// as the forms build a new bill (a fresh number of the suite's numbering rule, the caller as preparer, the
// financial date moved into the open period) and saved through the ordinary save, so every check of a new
// bill applies. The number is taken only once the save succeeded.
//
// A copy is a new, unsettled document: its plan rows owe their whole amount whatever the copied bill's plan
// had already received.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/PublicClass.h"
#include "ledger/Globals.h"

#include <string>

namespace quenda::bills {
namespace {

// Error source given to every error this copy raises.
constexpr const char* kSource = "Quenda.NewBillUpdate.DeleteReceiveBill";

// Picks the numbering rule kind for the copy. Receipts (iType 2, 3, 6) depend on pre: 1 gives 25
// or 45, -1 gives 26 or 46, any other value gives 24 or 44. Other bills give 23 or 43. For
// invoices, types 3 and 4 give 22 or 42, types 5 and 6 give 55 and types 7 and 8 give 57 on either
// side, and all else gives 21 or 41. E.g. a receivable iType 12 invoice of type 3 gives 22.
int32_t NumberKind(int32_t iType, bool receivable, int32_t pre, int32_t invoiceType) {
    if (iType == 2 || iType == 3 || iType == 6) {
        if (pre == 1)
            return receivable ? 25 : 45;
        if (pre == -1)
            return receivable ? 26 : 46;
        return receivable ? 24 : 44;
    }
    if (iType == 4 || iType == 5)
        return receivable ? 23 : 43;
    if (invoiceType == 3 || invoiceType == 4)
        return receivable ? 22 : 42;
    if (invoiceType == 5 || invoiceType == 6)
        return 55;
    if (invoiceType == 7 || invoiceType == 8)
        return 57;
    return receivable ? 21 : 41;
}

// A stored value; Empty for a column the table or view does not have.
Variant Stored(const db::Recordset& rs, const char* field) {
    // FieldIndex below zero means the column is absent, so the same column lists serve tables and
    // views of different shapes.
    return rs.FieldIndex(field) < 0 ? Variant() : rs.Value(field);
}

// Copies each named column into the bag under its own name; absent columns go in as Empty.
void Take(Dictionary& bag, const db::Recordset& rs, std::initializer_list<const char*> fields) {
    for (const char* f : fields)
        bag.Let(f, Stored(rs, f));
}

// An absent column reaches DoubleOrZero as Empty.
double Figure(const db::Recordset& rs, const char* field) {
    return DoubleOrZero(Stored(rs, field));
}

// The plan rows of a contact row, each owing its whole amount again.
VectorPtr CopyPlan(db::Connection& cn, bool receivable, const std::string& contactCondition) {
    auto plan = NewVector();
    auto rs = cn.Execute(std::string("select * from ") + (receivable ? "t_rp_plan_ar" : "t_rp_plan_ap") +
                         " where FOrgID=(select fid from t_rp_contact where " + contactCondition + ")");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        auto row = NewDictionary();
        row->Let("FDate", rs->Value("FDate"));
        row->Let("FAmountFor", rs->Value("FAmountFor"));
        row->Let("FAmount", rs->Value("FAmount"));
        // Remaining amounts restart at the full amounts, whatever the copied plan had already
        // received.
        row->Let("FRemainAmountFor", rs->Value("FAmountFor"));
        row->Let("FRemainAmount", rs->Value("FAmount"));
        plan->Add(Variant(row));
    }
    return plan;
}

// (sDsn, BillID, arp, iType, iPre = 0)
Variant CopyBill(PublicClass& self, host::Args& args) {
    // The abort vote is cast first, so any throw before the final commit leaves the transaction
    // voted for rollback.
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const CDataSource& ds = self.Data();
    const Variant dsn = host::Arg(args, 0);
    const int32_t billId = LongOrZero(host::Arg(args, 1));
    const bool receivable = BoolOrFalse(host::Arg(args, 2));
    const int32_t iType = LongOrZero(host::Arg(args, 3));
    const int32_t iPre = LongOrZero(host::Arg(args, 4));
    // A zero or blank BillID raises before anything is read.
    if (billId == 0)
        throw ComError(err::kMissingArgument, kSource, "Missing BillID ");
    const bool receipt = iType == 2 || iType == 3 || iType == 6;
    const bool other = iType == 4 || iType == 5;
    const bool invoice = iType == 12;
    // Any iType other than 2, 3, 4, 5, 6 or 12 commits and returns 0 without reading anything.
    if (!receipt && !other && !invoice) {
        self.VoteCommit();
        return Variant(0);
    }

    auto cn = ds.Connection();
    const std::string id = SqlNumber(billId);
    // Financial dates before the open period's start, or blank ones, become that start: with a
    // period starting on the 1st, a stored date in the previous month becomes the 1st, while a
    // later date is kept.
    const DateValue periodStart = GetPeriodStartDate(ds, receivable, 0, 0);
    auto financialDate = [&](const Variant& stored) {
        if (IsBlank(stored) || CDate(stored).serial < periodStart.serial)
            return Variant(periodStart);
        return stored;
    };
    auto bag = NewDictionary();
    host::Args save;
    std::string saver;
    std::string method;
    int32_t kind = 0;

    if (receipt) {
        auto rs = cn->Execute("select * from t_RP_NewReceiveBill where FBillID=" + id);
        if (rs->IsEOF())
            throw ComError(err::kRecordDeleted, kSource, "Original Record has been deleted ");
        Take(*bag, *rs,
             {"FRP",
              "FBillType",
              "FDate",
              "FARNumber",
              "FItemClassID",
              "FCustomer",
              "FDepartment",
              "FEmployee",
              "FSettle",
              "FMulCy",
              "FSettleCyID",
              "FCurrencyID",
              "FExchangeRate",
              "FSettleAmountFor",
              "FSettleDiscountFor",
              "FAmountFor",
              "FAmount",
              "FSettleAmount",
              "FSettleDiscount",
              "FReceiveCyID",
              "FDiscountAmountFor",
              "FDiscountAmount",
              "FPre"});
        bag->Let("FFincDate", financialDate(rs->Value("FFincDate")));
        // The received amounts take the settled amounts.
        bag->Let("FReceiveAmountFor", rs->Value("FSettleAmountFor"));
        bag->Let("FReceiveAmount", rs->Value("FSettleAmount"));
        // The account is cleared and the explanation emptied rather than copied.
        bag->Let("FAccountID", 0);
        bag->Let("FExplanation", "");
        bag->Let("FBillID", 0);
        // The stored FPre chooses among the three receipt number kinds.
        kind = NumberKind(iType, receivable, LongOrZero(rs->Value("FPre")), 0);
        auto exchange = NewVector();
        // Exchange rows of the receipt are copied with their entry ids and passed to the save as
        // its third argument.
        auto ex = cn->Execute("select *  from t_rp_exchange where FBillID=" + id);
        for (; !ex->IsEOF(); ex->MoveNext()) {
            auto row = NewDictionary();
            Take(*row, *ex,
                 {"FEntryID", "FSettleAmountFor", "FExchangeRate", "FExchangeAmountFor", "FExchangeExpenseFor",
                  "FSettleCyID", "FSettleAmount", "FExchangeCyID", "FExchangeAmount", "FExchangeExpense"});
            exchange->Add(Variant(row));
        }
        save = host::Args{dsn, Variant(bag), Variant(exchange)};
        saver = "Quenda.NewBillUpdate";
        method = "SaveReceiveBill";
    } else if (other) {
        auto rs = cn->Execute("select * from t_rp_arpbill where FbillID=" + id);
        if (rs->IsEOF())
            throw ComError(err::kRecordDeleted, kSource, "Original Record has been deleted ");
        Take(*bag, *rs,
             {"FRP", "FBillType", "FDate", "FItemClassID", "FCustomer", "FDepartment", "FEmployee", "FAccountID",
              "FRPDate", "FCurrencyID", "FExchangeRate", "FAmountFor", "FInterestRate", "FExplanation", "FAmount"});
        bag->Let("FfincDate", financialDate(rs->Value("FFincDate")));
        bag->Let("FBillID", 0);
        kind = NumberKind(iType, receivable, 0, 0);
        // The plan rows are those of the bill's own contact row, not of an imported one.
        auto plan = CopyPlan(*cn, receivable, "FZ8Import=0 and  FRPBillID=" + id);
        save = host::Args{dsn, Variant(bag), Variant(plan)};
        saver = "Quenda.NewBillUpdate";
        method = "SaveRPBill";
    } else {
        // A nonzero iPre selects the imported invoice (FImport=1) instead of the module's own
        // (FImport=0).
        const bool imported = iPre != 0;
        auto rs = imported ? cn->Execute(std::string("select * from ") +
                                         (receivable ? "vw_rp_STInvoice" : "vw_rp_ICPurBill") +
                                         " where FImport=1 and FInvoiceID=" + id)
                           : cn->Execute(std::string("select * from ") +
                                         (receivable ? "vw_rp_STInvoice" : "vw_rp_ICPurBill") +
                                         " where FImport=0 and FInvoiceID=" + id);
        if (rs->IsEOF())
            throw ComError(err::kRecordDeleted, kSource, "Original Record has been deleted ");
        const int32_t currency = LongOrZero(rs->Value("FCurrencyID"));
        double r = 0;
        auto cur =
                cn->Execute("select FOperator,FExchangeRate from t_currency where FCurrencyID=" + SqlNumber(currency));
        // The currency table's rate becomes a multiplier: operator "*" with 8 gives r = 8, "/"
        // with 8 gives r = 0.125. A missing currency, a zero rate under "/" or any other operator
        // leaves r at 0.
        if (!cur->IsEOF()) {
            const std::string op = TextOrEmpty(cur->Value("FOperator"));
            const double rate = DoubleOrZero(cur->Value("FExchangeRate"));
            if (op == "*")
                r = rate;
            else if (op == "/" && rate != 0)
                r = 1 / rate;
        }
        // A stored type of zero or less becomes 1.
        const int32_t type = LongOrZero(rs->Value("FType")) > 0 ? LongOrZero(rs->Value("FType")) : 1;
        bag->Let("FImport", 0);
        bag->Let("OldInvoiceNo", "");
        bag->Let("FInvoiceID", 0);
        bag->Let("FChecker", 0);
        Take(*bag, *rs,
             {"FItemClassID", "FDate", "FCurrencyID", "FExchangeRate", "FInterestRate", "FExplanation", "FDepartment"});
        // A blank financial date falls back to the invoice date before being moved into the open
        // period.
        bag->Let("FfincDate",
                 financialDate(IsBlank(Stored(*rs, "FFincDate")) ? rs->Value("FDate") : Stored(*rs, "FFincDate")));
        // An imported invoice, or one without a due date, takes its invoice date as due date.
        bag->Let("FRPDate", imported || IsBlank(Stored(*rs, "FRPDate")) ? rs->Value("FDate") : Stored(*rs, "FRPDate"));
        bag->Let("FType", type);
        kind = NumberKind(iType, receivable, 0, type);
        auto money = [](double v) { return Variant(CCur(Variant(v))); };
        if (receivable) {
            bag->Let("FRP", true);
            bag->Let("FSaleType", 0);
            Take(*bag, *rs, {"FCustomer", "FSalerGroup", "FAmountIncludeTaxFor"});
            // Tax is summed from the detail view; no row gives zero tax.
            auto tax = cn->Execute("select sum(FTaxFor) FtaxFor from  vw_rp_stinvoicedetail where FZ8Import=" +
                                   SqlNumber(imported ? 1 : 0) + " and FInvoiceID=" + id);
            const double taxFor = tax->IsEOF() ? 0 : DoubleOrZero(tax->Value(0));
            const double totalFor = Figure(*rs, "FAmountIncludeTaxFor");
            // The module's own invoice keeps its rate in its head: its base amounts follow from it.
            const double factor = imported ? r : DoubleOrZero(rs->Value("FExchangeRate"));
            bag->Let("FTaxFor", money(taxFor));
            bag->Let("FAmountFor", money(totalFor - taxFor));
            bag->Let("FTax", money(factor * taxFor));
            bag->Let("FAmount", money(factor * (totalFor - taxFor)));
            bag->Let("FAmountIncludeTax", money(factor * totalFor));
            if (!imported)
                bag->Let("FInvoicer", Stored(*rs, "FInvoicer"));
        } else {
            bag->Let("FRP", false);
            bag->Let("FPurType", 0);
            bag->Let("FVendor", rs->Value("FVendor"));
            bag->Let("FEmployee", rs->Value("FEmployee"));
            const double amountFor = Figure(*rs, "FTotalAmountFor");
            const double expenseFor = Figure(*rs, "FTotalExpenseFor");
            const double taxFor = Figure(*rs, "FOffsetTaxFor");
            // The same factor as the receivable side: the currency table's multiplier for an
            // imported invoice, otherwise the head's rate.
            const double factor = imported ? r : DoubleOrZero(rs->Value("FExchangeRate"));
            bag->Let("FAmountFor", money(amountFor));
            bag->Let("FTaxFor", money(taxFor));
            bag->Let("FTotalAmountFor", money(amountFor));
            bag->Let("FTotalExpenseFor", money(expenseFor));
            bag->Let("FOffsetTaxFor", money(taxFor));
            bag->Let("FOffsetTax", money(factor * taxFor));
            bag->Let("FTax", money(factor * taxFor));
            bag->Let("FTotalExpense", money(factor * expenseFor));
            bag->Let("FTotalAmount", money(factor * amountFor));
            bag->Let("FAmount", money(factor * amountFor));
            // Total cost is amount plus expense: 100 and 5 with factor 2 give 105 and 210.
            bag->Let("FTotalCostFor", money(amountFor + expenseFor));
            bag->Let("FTotalCost", money(factor * (amountFor + expenseFor)));
        }

        VectorPtr plan;
        // An imported invoice has no stored plan, so one row on the invoice date owes its whole
        // total.
        if (imported) {
            plan = NewVector();
            auto row = NewDictionary();
            row->Let("FDate", rs->Value("FDate"));
            row->Let("FAmountFor", bag->Get(receivable ? "FAmountIncludeTaxFor" : "FTotalAmountFor"));
            row->Let("FAmount", receivable ? bag->Get("FAmountIncludeTax")
                                           : money(Figure(*rs, "FTotalAmountFor") * Figure(*rs, "FExchangeRate")));
            row->Let("FRemainAmountFor", row->Get("FAmountFor"));
            row->Let("FRemainAmount", row->Get("FAmount"));
            plan->Add(Variant(row));
        } else {
            // Contact rows of type 3 hold receivable invoices and type 4 payable ones.
            plan = CopyPlan(*cn, receivable,
                            "FZ8Import=0 and ftype=" + SqlNumber(receivable ? 3 : 4) + " and   FInvoiceID=" + id);
        }

        // The entries of the module's own invoices are in the inventory module's entry table; the views read
        // them back in this module's vocabulary for both kinds of invoice.
        auto entries = NewVector();
        // Entries are read in FEntryID order, so the copy keeps the original line order.
        auto en = cn->Execute(
                std::string("select * from ") + (receivable ? "vw_rp_stinvoicedetail" : "vw_rp_ICPurEntry") +
                " where FZ8Import=" + SqlNumber(imported ? 1 : 0) + " and FInvoiceID=" + id + " order by FEntryID");
        for (; !en->IsEOF(); en->MoveNext()) {
            auto e = NewDictionary();
            e->Let("IsValid", true);
            Take(*e, *en,
                 {"FProductID", "FUnitID", "FQuantity", "FBusinessDiscountRate", "FExplanation", "FPriceFor",
                  "FBusinessDiscountFor", "FAmountFor", "FTaxFor", "FAmountIncludeTaxFor"});
            e->Let("FTaxRate", DoubleOrZero(en->Value("FTaxRate")));
            e->Let("FBatchNo", TextOrEmpty(en->Value("FBatchNo")));
            // Each line's base amounts use the factor chosen for the head, so head and lines
            // convert alike.
            const double factor = imported ? r : DoubleOrZero(rs->Value("FExchangeRate"));
            e->Let("FAmountIncludeTax", money(factor * Figure(*en, "FAmountIncludeTaxFor")));
            // The base price is not rounded by money, unlike the other amounts.
            e->Let("FPrice", factor * Figure(*en, "FPriceFor"));
            e->Let("FBusinessDiscount", money(factor * Figure(*en, "FBusinessDiscountFor")));
            e->Let("FAmount", money(factor * Figure(*en, "FAmountFor")));
            e->Let("FTax", money(factor * Figure(*en, "FTaxFor")));
            entries->Add(Variant(e));
        }
        save = host::Args{dsn, Variant(bag), Variant(entries), Variant(plan)};
        saver = "Quenda.RPInvoice";
        method = "Save";
    }

    // The caller becomes preparer of every kind of copy.
    bag->Let("FPreparer", self.Parser().UserID());
    host::Args create{dsn, Variant(kind), Variant(""), Variant(1)};
    // CreateCodeRuleID proposes a number for the kind; it is not yet kept.
    bag->Let("FNumber", self.NewInstance("NumberRules.RuleView")->Call("CreateCodeRuleID", create));
    // The connection is closed before the save, which runs in its own component.
    cn->Close();

    // Only a positive id keeps the number through SaveCodeRuleValue; a failed or zero save returns
    // 0 and leaves the number unused.
    int32_t newId = LongOrZero(self.NewInstance(saver)->Call(method, save));
    if (newId > 0) {
        host::Args take{dsn, Variant(kind)};
        self.NewInstance("NumberRules.RuleEdit")->Call("SaveCodeRuleValue", take);
    } else {
        newId = 0;
    }
    // The commit vote comes only after the save returned, so a throwing save leaves the earlier
    // abort vote.
    self.VoteCommit();
    return Variant(newId);
}

// Registers CopyBill as a method of NewBillUpdate.
const MethodRegistration kCopyBill("NewBillUpdate", "CopyBill", &CopyBill);

} // namespace
} // namespace quenda::bills

// The completion of an invoice an outside system sends: it names its partner, department, employee,
// currency, preparer and items by code and name, and carries only the invoice-currency price and total of
// each entry. Codes become ids (missing partners, departments and employees are created in the base data),
// amounts, discounts and taxes are worked out per entry and summed into the head; the save then checks the
// completed invoice like any other. Every text of the outside system travels quoted.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/Messages.h"
#include "invoices/InvoiceCommon.h"
#include "ledger/TableLayout.h"

namespace quenda::invoices {
namespace {

constexpr const char* kSource = "Quenda.Invoice.Save";

bool Has(const Dictionary& bag, const char* key) {
    return bag.Exists(key);
}

Currency Money(double value) {
    return CCur(Variant(value));
}

} // namespace

// Works in place: it fills the head bag and each entry bag with ids, the preparer, the invoice
// number and all derived amounts, so that the save that follows can check them like a form-entered
// invoice. Presence is checked before anything is looked up, and the whole vector is scanned
// before any entry is used.
void ValidateInvoiceData(
        PublicClass& self, db::Connection& cn, Dictionary& h, Vector& entries, const std::string& lang) {
    // Each refusal raises a missing-argument error under this file's source, with the message in
    // the caller's language.
    auto missing = [&](const char* text) { RaiseError(err::kMissingArgument, kSource, text, lang); };
    if (!Has(h, "FRP"))
        missing("缺少参数FRP");
    if (!Has(h, "FType"))
        missing("缺少参数FType");
    if (!Has(h, "FDate"))
        missing("缺少参数FDate");
    // Each reference may come as an id or as a code; the code is resolved below only when the id
    // key is absent.
    if (!Has(h, "FCustomer") && !Has(h, "FCustomerNumber"))
        missing("缺少参数FCustomerNumber");
    if (!Has(h, "FCurrencyID") && !Has(h, "FCurrencyNumber"))
        missing("缺少参数FCurrencyNumber");
    // The current user becomes the preparer only when neither an id nor a name is sent, so the
    // name lookup further down runs only for a sent name.
    if (!Has(h, "FPreparer") && !Has(h, "FPreparerName"))
        h.Let("FPreparer", self.Parser().UserID());
    if (entries.Count() == 0)
        missing("缺少商品分录信息");
    for (int i = entries.LowerBound(); i <= entries.UpperBound(); ++i) {
        auto e = entries.Item(i).As<Dictionary>();
        if (!e)
            throw ComError(err::kInvalidArgument, kSource, " Invalid value: Detail ");
        for (const char* key : {"FQuantity", "FProductNumber", "FPriceFor", "FAmountIncludeTaxFor"}) {
            if (!Has(*e, key))
                missing((std::string("缺少参数") + key).c_str());
        }
    }

    // FType is read here but only checked for presence, so an empty value reads as 0.
    const bool sales = CBool(h.Get("FRP"));
    const int32_t type = LongOrZero(h.Get("FType"));
    // Presence of the key is what counts: a sent FCustomer of 0 skips the code lookup and goes
    // straight to creation below.
    if (!Has(h, "FCustomer"))
        h.Let("FCustomer", ExistingBaseItem(self, sales ? 1 : 8, h.Get("FCustomerNumber")));
    if (!Has(h, "FDepartment") && Has(h, "FDepartmentNumber"))
        h.Let("FDepartment", ExistingBaseItem(self, 2, h.Get("FDepartmentNumber")));
    if (!Has(h, "FEmployee") && Has(h, "FEmployeeNumber"))
        h.Let("FEmployee", ExistingBaseItem(self, 3, h.Get("FEmployeeNumber")));
    // A partner id not above zero means the code was not found in the base data; the partner is
    // then created from the sent name and code.
    if (LongOrZero(h.Get("FCustomer")) <= 0) {
        if (!Has(h, "FCustomerName"))
            missing("缺少参数FCustomerName");
        h.Let("FCustomer", CreateBaseItem(self, sales ? 1 : 8, h.Get("FCustomerName"), h.Get("FCustomerNumber")));
    }
    // Department and employee are created only when both code and name were sent and no positive
    // id was found.
    if (Has(h, "FDepartmentNumber") && Has(h, "FDepartmentName") && LongOrZero(h.Get("FDepartment")) <= 0)
        h.Let("FDepartment", CreateBaseItem(self, 2, h.Get("FDepartmentName"), h.Get("FDepartmentNumber")));
    if (Has(h, "FEmployeeNumber") && Has(h, "FEmployeeName") && LongOrZero(h.Get("FEmployee")) <= 0)
        h.Let("FEmployee", CreateBaseItem(self, 3, h.Get("FEmployeeName"), h.Get("FEmployeeNumber")));

    // The id is used when sent, otherwise the quoted code; the row supplies the id, the operator
    // and the rate used for every base-currency figure below.
    auto cur = cn.Execute(std::string(" select FCurrencyID,FOperator,FExchangeRate from t_currency ") +
                          (Has(h, "FCurrencyID") ? " where FCurrencyID=" + SqlNumber(LongOrZero(h.Get("FCurrencyID")))
                                                 : " where FNumber=" + SqlText(TextOf(h, "FCurrencyNumber"))));
    if (cur->IsEOF())
        missing("缺少参数FCurrencyID");
    h.Let("FCurrencyID", LongOrZero(cur->Value("FCurrencyID")));
    const double rate = DoubleOrZero(cur->Value("FExchangeRate"));
    h.Let("FExchangeRate", rate);
    // A zero rate is refused because base() divides by it when the operator is not "*".
    if (rate == 0)
        missing("缺少参数FExchangeRate");
    // With operator "*" and rate 6.5, an amount of 100 gives 650 in base currency; with any other
    // operator it gives 100 / 6.5.
    const bool multiply = TextOrEmpty(cur->Value("FOperator")) == "*";
    auto base = [&](double v) { return multiply ? v * rate : v / rate; };

    if (!Has(h, "FPreparer")) {
        auto user = cn.Execute(" select FUserID from t_user where  FName=" + SqlText(TextOf(h, "FPreparerName")));
        if (user->IsEOF())
            RaiseError(err::kMissingArgument, "Quenda.NewBillUpdate.SaveRPBill", "缺少参数FPreparerName", lang);
        h.Let("FPreparer", LongOrZero(user->Value("FUserID")));
    }

    if (Has(h, "FOrgBillID")) {
        // The outside system's id stays with the invoice, so that the same invoice sent again is found.
        h.Let("FOuterID", LongOrZero(h.Get("FOrgBillID")));
    }
    // The id found by FOuterID, or 0, is stored, and the save treats an id above zero as an update
    // of that invoice.
    if (!Has(h, "FInvoiceID")) {
        int32_t found = 0;
        if (Has(h, "FOrgBillID")) {
            auto rs = cn.Execute(std::string(" select FInterID from ") + (sales ? "ICSale" : "ICPurchase") +
                                 " where FOuterID=" + SqlNumber(LongOrZero(h.Get("FOrgBillID"))));
            if (!rs->IsEOF())
                found = LongOrZero(rs->Value("FInterID"));
        }
        h.Let("FInvoiceID", found);
    }
    // A new invoice without a number takes the next code of the numbering rule for its kind.
    if (!Has(h, "FNumber") && LongOrZero(h.Get("FInvoiceID")) == 0) {
        host::Args call{Variant(self.Parser().PropsString()), Variant(KindOf(sales, type).rule), Variant(""),
                        Variant(1)};
        h.Let("FNumber", self.NewInstance("NumberRules.RuleView")->Call("CreateCodeRuleID", call));
    } else if (!Has(h, "FNumber")) {
        // An invoice sent again keeps the number it was saved under.
        auto rs = cn.Execute(std::string(" select FBillNo from ") + (sales ? "ICSale" : "ICPurchase") +
                             " where FInterID=" + SqlNumber(LongOrZero(h.Get("FInvoiceID"))));
        if (!rs->IsEOF())
            h.Let("FNumber", rs->Value("FBillNo"));
    }

    // Totals are summed on the scaled integers of amounts already rounded by Money, so the head
    // equals the sum of its stored entries.
    Currency amount{}, tax{}, amountFor{}, taxFor{}, total{}, totalFor{};
    for (int i = entries.LowerBound(); i <= entries.UpperBound(); ++i) {
        Dictionary& e = *entries.Item(i).As<Dictionary>();
        auto item = cn.Execute(" select FItemID,FUnitID,FUnitGroupID from T_ICItem  where FNumber=" +
                               SqlText(TextOf(e, "FProductNumber")));
        if (item->IsEOF())
            RaiseError(err::kMissingArgument, "Quenda.Invoice.ValidateInvoiceData", "无效的物料代码", lang);
        e.Let("FProductID", LongOrZero(item->Value("FItemID")));
        e.Let("FUnitID", LongOrZero(item->Value("FUnitID")));
        const double c = DoubleOrZero(e.Get("FAddCostFor"));
        const double d = DoubleOrZero(e.Get("FBusinessDiscountRate"));
        const double r = DoubleOrZero(e.Get("FTaxRate"));
        const double t = DoubleOrZero(e.Get("FAmountIncludeTaxFor"));
        const double q = DoubleOrZero(e.Get("FQuantity"));
        // Here the sent price includes tax: price 117, rate 0.17, quantity 2 and discount 0.1 give
        // price 100, amount 180, discount 20 and tax 30.6.
        if (type != 7 && type != 8) {
            const double p = DoubleOrZero(e.Get("FPriceFor")) / (1 + r);
            e.Let("FPriceFor", p);
            e.Let("FAmountFor", Money(q * p * (1 - d)));
            e.Let("FBusinessDiscountFor", Money(q * p * d));
            e.Let("FTaxFor", Money(q * p * (1 - d) * r));
        } else {
            // For types 7 and 8 the total drives everything: total 1000, added cost 0 and rate 0.1
            // give amount 900 and tax 100; the discount is taken on that amount.
            const double a = (t - c) * (1 - r);
            e.Let("FAmountFor", Money(a));
            e.Let("FBusinessDiscountFor", Money(a * d));
            e.Let("FTaxFor", Money((t - c) - a));
        }
        // FPriceFor may have been replaced by its tax-free value above, so the base price follows
        // that value.
        e.Let("FPrice", base(DoubleOrZero(e.Get("FPriceFor"))));
        e.Let("FAmount", Money(base(DoubleOrZero(e.Get("FAmountFor")))));
        e.Let("FBusinessDiscount", Money(base(DoubleOrZero(e.Get("FBusinessDiscountFor")))));
        e.Let("FTax", Money(base(DoubleOrZero(e.Get("FTaxFor")))));
        e.Let("FAmountIncludeTax", Money(base(t)));
        if (Has(e, "FAddCostFor"))
            e.Let("FAddCost", Money(base(c)));
        amount.scaled += MoneyOrZero(e.Get("FAmount")).scaled;
        tax.scaled += MoneyOrZero(e.Get("FTax")).scaled;
        amountFor.scaled += MoneyOrZero(e.Get("FAmountFor")).scaled;
        taxFor.scaled += MoneyOrZero(e.Get("FTaxFor")).scaled;
        total.scaled += MoneyOrZero(e.Get("FAmountIncludeTax")).scaled;
        totalFor.scaled += MoneyOrZero(e.Get("FAmountIncludeTaxFor")).scaled;
    }
    h.Let("FAmount", amount);
    h.Let("FTax", tax);
    h.Let("FAmountFor", amountFor);
    h.Let("FTaxFor", taxFor);
    // A sales head keeps its totals in FAmountIncludeTax; a purchase head keeps them in
    // FTotalAmount and adds any sent expense to form FTotalCost.
    if (sales) {
        h.Let("FAmountIncludeTax", total);
        h.Let("FAmountIncludeTaxFor", totalFor);
    } else {
        h.Let("FTotalAmount", total);
        h.Let("FTotalAmountFor", totalFor);
        h.Let("FTotalCost", Currency{total.scaled + MoneyOrZero(h.Get("FTotalExpense")).scaled});
        h.Let("FTotalCostFor", Currency{totalFor.scaled + MoneyOrZero(h.Get("FTotalExpenseFor")).scaled});
    }
    // CheckValid copies these keys back into FContractNo, so the contract number survives under
    // either kind.
    if (Has(h, "FContractNo"))
        h.Let(sales ? "FSaleOrder" : "FOldBillNo", h.Get("FContractNo"));
    // The save reads the purchase partner from FVendor, so the resolved id is copied there.
    if (!sales && Has(h, "FCustomer"))
        h.Let("FVendor", h.Get("FCustomer"));
}

} // namespace quenda::invoices

// RPInvoiceInfo.GetVchTemplate: the lines of the accounting voucher of invoices saved in this module, for the
// suite's voucher generation to complete and post. A sales invoice debits the receivable with the amount with
// tax against revenue and tax credits; a purchase invoice debits stock, expense and tax against the payable.
//
// Whether an entry's FAmount holds the tax decides every amount here: the general kinds (1, 2, 5 to 8) keep
// the amount with tax in FAmount, the VAT kinds (3, 4) the amount without it. Every line is computed from the
// same entry amounts on that one rule, so the debits of an invoice equal its credits in both currencies.
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/SqlValues.h"
#include "db/Recordset.h"
#include "frame/Messages.h"
#include "frame/OperationLog.h"
#include "frame/PublicClass.h"
#include "invoices/RPInvoiceInfo.h"
#include "ledger/Globals.h"

#include <string>
#include <vector>

namespace quenda {
namespace {

// Builds the accounting voucher lines for one or more invoices from the database and returns them
// as one Vector. GetVchTemplate creates a Template once per call. Template picks its accounts from
// the voucher template or the ARP system profile, and then adds lines for each invoice id in the
// order given. Each invoice's head and entries are read from the sales or purchase tables, and all
// its lines are appended to the same shared Vector. The per-item check of the partner account is
// cached on the RPInvoiceInfo object.
constexpr const char* kSource = "Quenda.RPInvoiceInfo.GetVchTemplate";
constexpr int32_t kItemClassOfItems = 4;

// FAmount is taken without tax only for sales tran types 602 and 80 and purchase tran types 604
// and 75; any other tran type, zero included, counts as holding the tax.
bool AmountIncludesTax(bool sales, int32_t tranType) {
    return sales ? tranType != 602 && tranType != 80 : tranType != 604 && tranType != 75;
}

// Both helpers add or subtract the raw scaled integers, so no rounding happens between the entry
// amounts and the line amounts.
Currency Plus(Currency a, Currency b) {
    return Currency{a.scaled + b.scaled};
}

Currency Minus(Currency a, Currency b) {
    return Currency{a.scaled - b.scaled};
}

// A null or missing column value becomes zero through MoneyOrZero, so an absent tax or expense
// adds nothing.
Currency Money(const db::Recordset& rs, const char* column) {
    return MoneyOrZero(rs.Value(column));
}

// A template answers GetValue (key, 0): a Dictionary, or any component with that method. A value below 1
// means the template does not set that account.
int32_t TemplateAccount(const Variant& vchTemplate, const char* key) {
    Variant value;
    if (auto dictionary = vchTemplate.As<Dictionary>()) {
        value = dictionary->GetValue(key, Variant(int32_t{0}));
    } else if (auto component = vchTemplate.As<host::Component>()) {
        host::Args args{Variant(std::string(key)), Variant(int32_t{0})};
        value = component->Call("GetValue", args);
    } else {
        return 0;
    }
    // The template's number is truncated to an integer, so 12.9 gives account 12; a value of 0, a
    // blank value or no value at all gives 0.
    return static_cast<int32_t>(DoubleOrZero(value));
}

struct Accounts {
    int32_t receivable = 0; // R0
    int32_t payable = 0;    // P0
    int32_t tax = 0;        // T0
    int32_t sale = 0;       // the template's revenue account, 0 when not set
    int32_t stock = 0;      // the template's stock account, 0 when not set
};

// A template account of 1 or more wins; otherwise the number comes from the ARP system profile.
// The revenue and stock accounts have no profile fallback and stay 0 unless the template sets
// them.
Accounts DefaultAccounts(const CDataSource& ds, bool sales, const Variant& vchTemplate) {
    auto parameter = [&](const char* key) {
        return static_cast<int32_t>(ProfileNumber(GetSystemProfile(ds, key, "ARP")));
    };
    auto chosen = [&](const char* templateKey, const char* parameterKey) {
        const int32_t fromTemplate = TemplateAccount(vchTemplate, templateKey);
        return fromTemplate >= 1 ? fromTemplate : parameter(parameterKey);
    };
    Accounts a;
    a.receivable = chosen("FARAcctID", "FARAccountID");
    a.payable = chosen("FAPAcctID", "FAPAccountID");
    // The template key is the same for both kinds, but the profile key depends on the invoice
    // kind.
    a.tax = chosen("FTaxAcctID", sales ? "FTAXAcctID" : "FTAXAcctIDAP");
    a.sale = TemplateAccount(vchTemplate, "FSaleAcctID");
    a.stock = TemplateAccount(vchTemplate, "FStockAcctID");
    return a;
}

// What every line of one invoice carries: its currency and its partner, department and employee.
struct InvoiceHead {
    std::string text;
    Variant currencyId, exchangeRate;
    Variant itemClassId, customerId, customerNumber, customerName;
    Variant departmentId, departmentNumber, employeeId, employeeNumber;
    int32_t tranType = 0;
    // This stays -1 when the partner has no row in vw_RP_CompanyInfo, because the query wraps the
    // account in isnull.
    int32_t partnerAccount = -1;
};

// For every entry, withTax equals amount plus tax in each currency, whichever way FAmount was
// stored.
struct Entry {
    Variant itemId, itemNumber, unitId, unitNumber, unitName, unitGroupId;
    double quantity = 0, price = 0;
    std::string text;
    int32_t itemAccount = -1;
    Currency amountFor, amount;   // without tax
    Currency taxFor, tax;         // the tax
    Currency withTaxFor, withTax; // with tax
};

// This class collects the lines of several invoices into one Vector. Each Add appends to the lines
// already there, and a given Template reads only sales invoices or only purchase invoices.
class Template {
public:
    // The default accounts are resolved once here and then shared by every invoice added later.
    Template(RPInvoiceInfo& self, const Variant& sDsn, bool sales, const Variant& vchTemplate)
        : self_(self), sDsn_(sDsn), sales_(sales), lang_(self.Parser().LanguageID()),
          accounts_(DefaultAccounts(self.Data(), sales, vchTemplate)), cn_(self.Data().Connection()),
          lines_(NewVector()) {}

    void Add(int32_t invoiceId) {
        if (sales_) {
            AddSales(invoiceId);
        } else {
            AddPurchase(invoiceId);
        }
    }

    // The caller gets the shared Vector itself, so any lines added after this call also show up in
    // it.
    VectorPtr Lines() const { return lines_; }

private:
    // Whether an account keeps its balances per item; the ledger's account service answers once per account
    // for this object.
    bool IsItemAccount(int32_t account) {
        // Accounts below 1 are answered false without calling the service, and the answer is not
        // cached.
        if (account < 1)
            return false;
        auto& cache = self_.ItemAccounts();
        if (auto found = cache.find(account); found != cache.end())
            return found->second;
        auto service = self_.NewInstance("LedgerAccount.AccountItemInfo");
        host::Args args{sDsn_, Variant(account), Variant(kItemClassOfItems)};
        // A nonzero result from ExistenceCheck counts as a per-item account.
        const bool answer = DoubleOrZero(service->Call("ExistenceCheck", args)) != 0;
        cache.emplace(account, answer);
        return answer;
    }

    // The head of a module invoice, or nothing for an invoice this module did not make.
    bool ReadHead(int32_t invoiceId, InvoiceHead& h, db::RecordsetPtr& head) {
        const std::string id = SqlNumber(invoiceId);
        const std::string sql =
                sales_ ? "select s.FBillNo,s.FNote,s.FTranType,s.FCurrencyID,s.FExchangeRate,s.FCustID FPartner,"
                         " s.FDeptID,s.FEmpID,isnull(p.FARAccountID,-1) FPartnerAccount,"
                         " isnull(c.FItemClassID,s.FItemClassID) FItemClassID,c.FNumber FPartnerNumber,"
                         " c.FName FPartnerName,dp.FNumber FDepartmentNumber,em.FNumber FEmployeeNumber"
                         " from ICSale s left join vw_RP_CompanyInfo p on s.FCustID=p.FItemID"
                         " left join t_item c on s.FCustID=c.FItemID left join t_item dp on s.FDeptID=dp.FItemID"
                         " left join t_item em on s.FEmpID=em.FItemID"
                         " where s.FSubSystemID=1 and s.FInterID=" +
                                 id
                       : "select s.FBillNo,s.FNote,s.FTranType,s.FCurrencyID,s.FExchangeRate,s.FSupplyID FPartner,"
                         " s.FDeptID,s.FEmpID,isnull(p.FAPAccountID,-1) FPartnerAccount,"
                         " isnull(c.FItemClassID,s.FItemClassID) FItemClassID,c.FNumber FPartnerNumber,"
                         " c.FName FPartnerName,dp.FNumber FDepartmentNumber,em.FNumber FEmployeeNumber,"
                         " isnull(s.FOffsetTax,0) FOffsetTax,isnull(s.FOffsetTaxFor,0) FOffsetTaxFor,"
                         " isnull(s.FTotalExpense,0) FTotalExpense,isnull(s.FTotalExpenseFor,0) FTotalExpenseFor"
                         " from ICPurchase s left join vw_RP_CompanyInfo p on s.FSupplyID=p.FItemID"
                         " left join t_item c on s.FSupplyID=c.FItemID left join t_item dp on s.FDeptID=dp.FItemID"
                         " left join t_item em on s.FEmpID=em.FItemID"
                         " where s.FSubSystemID=1 and s.FInterID=" +
                                 id;
        // The whole recordset is passed back out because AddPurchase later reads the offset-tax
        // and expense columns from it. Only the purchase query selects those columns.
        head = cn_->Execute(sql);
        // The FSubSystemID=1 filter means an invoice from another subsystem gives no row here, the
        // same as a missing one.
        if (head->IsEOF())
            return false;
        const db::Recordset& rs = *head;
        // The explanation is the translated label, then the bill number, a space and the note. A
        // null note leaves a trailing space.
        h.text = TranslateMessage("发票号:", lang_) + TextOrEmpty(rs.Value("FBillNo")) + " " +
                 TextOrEmpty(rs.Value("FNote"));
        h.tranType = LongOrZero(rs.Value("FTranType"));
        h.currencyId = rs.Value("FCurrencyID");
        h.exchangeRate = rs.Value("FExchangeRate");
        h.itemClassId = rs.Value("FItemClassID");
        h.customerId = rs.Value("FPartner");
        h.customerNumber = rs.Value("FPartnerNumber");
        h.customerName = rs.Value("FPartnerName");
        h.departmentId = rs.Value("FDeptID");
        h.departmentNumber = rs.Value("FDepartmentNumber");
        h.employeeId = rs.Value("FEmpID");
        h.employeeNumber = rs.Value("FEmployeeNumber");
        h.partnerAccount = LongOrZero(rs.Value("FPartnerAccount"));
        return true;
    }

    // Entries come back ordered by entry and detail id, and that order decides which entry counts
    // as first for the receivable quantities and the purchase expense.
    std::vector<Entry> ReadEntries(int32_t invoiceId, int32_t tranType) {
        // An entry whose item is gone still has its amounts: it keeps its line, without an item account.
        auto rs = cn_->Execute(std::string("select d.FItemID,i.FNumber FItemNumber,i.FName,i.FModel,i.FUnitGroupID,") +
                               (sales_ ? "i.FSaleAcctID FItemAccount," : "i.FAcctID FItemAccount,") +
                               "d.FUnitID,u.FNumber FUnitNumber,u.FName FUnitName,d.FAuxQty,d.FAuxPrice,"
                               "d.FAmount,d.FStdAmount,d.FTaxAmount,d.FStdTaxAmount from " +
                               (sales_ ? "ICSaleEntry" : "ICPurchaseEntry") +
                               " d left join t_ICItem i on d.FItemID=i.FItemID"
                               " left join t_MeasureUnit u on d.FUnitID=u.FMeasureUnitID"
                               " where d.FInterID=" +
                               SqlNumber(invoiceId) + " order by d.FEntryID,d.FDetailID");
        // The tax rule is fixed once per invoice from the head's tran type, so all entries of an
        // invoice are split the same way.
        const bool included = AmountIncludesTax(sales_, tranType);
        std::vector<Entry> entries;
        for (; !rs->IsEOF(); rs->MoveNext()) {
            Entry e;
            e.itemId = rs->Value("FItemID");
            e.itemNumber = rs->Value("FItemNumber");
            e.unitId = rs->Value("FUnitID");
            e.unitNumber = rs->Value("FUnitNumber");
            e.unitName = rs->Value("FUnitName");
            e.unitGroupId = rs->Value("FUnitGroupID");
            e.quantity = DoubleOrZero(rs->Value("FAuxQty"));
            e.price = DoubleOrZero(rs->Value("FAuxPrice"));
            // A blank item account, such as the one left when the item row is gone, becomes -1.
            e.itemAccount = IsBlank(rs->Value("FItemAccount")) ? -1 : CLng(rs->Value("FItemAccount"));
            const Variant qty = rs->Value("FAuxQty");
            // The description joins the item name, model, quantity and unit name. A blank quantity
            // adds nothing, so that part ends up as two spaces.
            e.text = TextOrEmpty(rs->Value("FName")) + " " + TextOrEmpty(rs->Value("FModel")) + " " +
                     (IsBlank(qty) ? std::string() : CStr(qty)) + TextOrEmpty(rs->Value("FUnitName"));
            e.taxFor = Money(*rs, "FTaxAmount");
            e.tax = Money(*rs, "FStdTaxAmount");
            const Currency amountFor = Money(*rs, "FAmount");
            const Currency amount = Money(*rs, "FStdAmount");
            // Example: FAmount 113 and FTaxAmount 13 on a tax-including type give amountFor 100
            // and withTaxFor 113. On a tax-excluded type, FAmount 100 gives amountFor 100 and
            // withTaxFor 113.
            e.amountFor = included ? Minus(amountFor, e.taxFor) : amountFor;
            e.amount = included ? Minus(amount, e.tax) : amount;
            e.withTaxFor = Plus(e.amountFor, e.taxFor);
            e.withTax = Plus(e.amount, e.tax);
            entries.push_back(std::move(e));
        }
        return entries;
    }

    // FDC is 1 for a debit and 0 for a credit. Currency, rate, partner, department and employee
    // are copied from the head onto every line.
    DictionaryPtr Line(const InvoiceHead& h,
                       const std::string& text,
                       int32_t account,
                       bool debit,
                       Currency amount,
                       Currency amountFor) {
        auto line = NewDictionary();
        line->Let("FExplanation", text);
        line->Let("FAccountID", account);
        line->Let("FCurrencyID", h.currencyId);
        line->Let("FExchangeRate", h.exchangeRate);
        line->Let("FDC", debit ? 1 : 0);
        line->Let("FAmount", amount);
        line->Let("FAmountFor", amountFor);
        line->Let("FItemClassID", h.itemClassId);
        line->Let("CustomerID", h.customerId);
        line->Let("CustomerNumber", h.customerNumber);
        line->Let("CustomerName", h.customerName);
        line->Let("DepartmentID", h.departmentId);
        line->Let("DepartmentNumber", h.departmentNumber);
        line->Let("EmployeeID", h.employeeId);
        line->Let("EmployeeNumber", h.employeeNumber);
        return line;
    }

    // The entry's item, unit, quantity and price; the receivable of a whole sales invoice shows the unit,
    // quantity and price of its first entry, without the item.
    static void WithItem(Dictionary& line, const Entry& e, bool item = true) {
        if (item) {
            line.Let("FICItemID", e.itemId);
            line.Let("FICItemNumber", e.itemNumber);
        }
        line.Let("MeasureUnitID", e.unitId);
        line.Let("MeasureUnitNumber", e.unitNumber);
        line.Let("MeasureUnitName", e.unitName);
        line.Let("UnitGroupID", e.unitGroupId);
        line.Let("Quantity", e.quantity);
        line.Let("UnitPrice", e.price);
    }

    // Lines are stored in the order they are pushed, so the voucher order follows the order of
    // these calls.
    void Push(const DictionaryPtr& line) { lines_->Add(Variant(line)); }

    void AddSales(int32_t invoiceId) {
        InvoiceHead h;
        db::RecordsetPtr head;
        // An invoice the module did not make (or that is gone) has no receivable here: none of its lines.
        if (!ReadHead(invoiceId, h, head))
            return;
        // If the head query returns no row, no lines are added, and the entries are then never
        // read.
        const std::vector<Entry> entries = ReadEntries(invoiceId, h.tranType);
        Currency total, totalFor;
        for (const Entry& e : entries) {
            total = Plus(total, e.withTax);
            totalFor = Plus(totalFor, e.withTaxFor);
        }
        // A sales invoice whose partner is a supplier and has no account of its own falls back to
        // the payable default.
        int32_t account = h.partnerAccount;
        if (account <= 0)
            account = LongOrZero(h.itemClassId) == itemtype::kSupplier ? accounts_.payable : accounts_.receivable;
        // When the receivable keeps balances per item, each entry gets its own receivable debit.
        // Otherwise one debit for the whole invoice is pushed first.
        const bool perEntry = !entries.empty() && IsItemAccount(account);
        if (!perEntry) {
            // Example: two entries of 113 and 56.5 with tax give one debit of 169.5. That matches
            // the revenue credits of 100 and 50 plus the tax credits of 13 and 6.5.
            auto line = Line(h, h.text, account, true, total, totalFor);
            if (!entries.empty())
                WithItem(*line, entries.front(), false);
            Push(line);
        }
        const std::string taxText = TranslateMessage("应交税金", lang_);
        for (const Entry& e : entries) {
            if (perEntry) {
                auto line = Line(h, h.text, account, true, e.withTax, e.withTaxFor);
                WithItem(*line, e);
                Push(line);
            }
            // A revenue account set in the template overrides every entry's own item account.
            int32_t revenue = accounts_.sale >= 1 ? accounts_.sale : e.itemAccount;
            if (revenue == 0)
                revenue = accounts_.payable;
            auto line = Line(h, e.text, revenue, false, e.amount, e.amountFor);
            WithItem(*line, e);
            Push(line);
            // A tax credit is pushed for each entry, and only when its tax is nonzero in either
            // currency.
            if (e.tax.scaled != 0 || e.taxFor.scaled != 0)
                Push(Line(h, taxText, accounts_.tax, false, e.tax, e.taxFor));
        }
    }

    void AddPurchase(int32_t invoiceId) {
        InvoiceHead h;
        db::RecordsetPtr head;
        if (!ReadHead(invoiceId, h, head))
            return;
        // These columns exist only in the purchase head query.
        const Currency offsetTax = Money(*head, "FOffsetTax");
        const Currency offsetTaxFor = Money(*head, "FOffsetTaxFor");
        const Currency expense = Money(*head, "FTotalExpense");
        const Currency expenseFor = Money(*head, "FTotalExpenseFor");
        const std::vector<Entry> entries = ReadEntries(invoiceId, h.tranType);
        // The payable credit covers the expense plus every entry with tax.
        Currency total = expense, totalFor = expenseFor;
        for (const Entry& e : entries) {
            total = Plus(total, e.withTax);
            totalFor = Plus(totalFor, e.withTaxFor);
        }
        int32_t account = h.partnerAccount;
        if (account <= 0)
            account = LongOrZero(h.itemClassId) == itemtype::kCustomer ? accounts_.receivable : accounts_.payable;
        // The per-entry decision works as in AddSales, but here the partner account is credited.
        const bool perEntry = !entries.empty() && IsItemAccount(account);
        if (!perEntry)
            Push(Line(h, h.text, account, false, total, totalFor));
        // The expense less the tax that offsets it; that tax goes with the entries' tax below.
        const Currency netExpense = Minus(expense, offsetTax);
        const Currency netExpenseFor = Minus(expenseFor, offsetTaxFor);
        // The expense debit is left without an account and without an explanation, and it is
        // pushed only when it is nonzero.
        if (netExpense.scaled != 0 || netExpenseFor.scaled != 0)
            Push(Line(h, "", 0, true, netExpense, netExpenseFor));

        // The offset tax starts the tax total, so it is debited together with the entries' tax.
        // Example: expense 10 with offset tax 1 gives an expense debit of 9 and adds 1 to the tax
        // debit.
        Currency tax = offsetTax, taxFor = offsetTaxFor;
        bool first = true;
        for (const Entry& e : entries) {
            // A stock account set in the template overrides every entry's own item account.
            int32_t stock = accounts_.stock >= 1 ? accounts_.stock : e.itemAccount;
            if (stock <= 0)
                stock = accounts_.receivable;
            auto line = Line(h, e.text, stock, true, e.amount, e.amountFor);
            WithItem(*line, e);
            Push(line);
            if (perEntry) {
                // The first entry's payable carries the whole expense.
                auto payable = Line(h, h.text, account, false, first ? Plus(e.withTax, expense) : e.withTax,
                                    first ? Plus(e.withTaxFor, expenseFor) : e.withTaxFor);
                WithItem(*payable, e);
                Push(payable);
            }
            // The flag is cleared after every entry, whether or not per-entry payables are
            // written.
            first = false;
            tax = Plus(tax, e.tax);
            taxFor = Plus(taxFor, e.taxFor);
        }
        // The tax debit is a single line summed over the whole invoice, not one line per entry.
        if (tax.scaled != 0 || taxFor.scaled != 0)
            Push(Line(h, TranslateMessage("应交税金", lang_), accounts_.tax, true, tax, taxFor));
    }

    RPInvoiceInfo& self_;
    Variant sDsn_;
    bool sales_;
    std::string lang_;
    Accounts accounts_;
    db::ConnectionPtr cn_;
    VectorPtr lines_;
};

// GetVchTemplate (sDsn, arp, varInvoiceID, vchTemplate) -> Vector of voucher lines.
Variant GetVchTemplate(PublicClass& base, host::Args& args) {
    auto& self = static_cast<RPInvoiceInfo&>(base);
    const int32_t log = LogStart(kSource);
    try {
        // InitEnv runs before the Template is built, because the Template's constructor reads the
        // parser, the data source and the connection from self.
        self.VoteCommit();
        self.InitEnv(host::Arg(args, 0));
        const bool sales = BoolOrFalse(host::Arg(args, 1));
        const Variant ids = host::Arg(args, 2);
        Template vouchers(self, host::Arg(args, 0), sales, host::Arg(args, 3));
        // The loop runs from LowerBound to UpperBound inclusive. Each id is passed through
        // LongOrZero, and an invoice that is not found adds no lines.
        if (auto list = ids.As<Vector>()) {
            for (int i = list->LowerBound(); i <= list->UpperBound(); ++i)
                vouchers.Add(LongOrZero(list->Item(i)));
        } else if (!IsBlank(ids)) {
            vouchers.Add(LongOrZero(ids));
        }
        // The log is closed with status 0 on success. On any exception it is closed with status 1
        // and the exception is rethrown unchanged.
        LogEnd(log, 0);
        return Variant(vouchers.Lines());
    } catch (...) {
        LogEnd(log, 1);
        throw;
    }
}

// Binds this function to the GetVchTemplate method of RPInvoiceInfo when static objects are
// initialised.
const MethodRegistration kGetVchTemplate("RPInvoiceInfo", "GetVchTemplate", &GetVchTemplate);

} // namespace
} // namespace quenda

// The save of a sales or purchase invoice entered in this module. The document lives in the inventory
// module's invoice tables; this module adds its contact row and its plan rows through the contact ledger.
// An invoice the inventory module already holds (FImport) is only checked and handed to the contact ledger.
//
// The save has no error handler of its own: every refusal raises with the source the invoice form has always
// shown for it, and the abort vote cast on entry rolls everything back, numbers taken included.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "frame/CommandBuilder.h"
#include "frame/EnteredValues.h"
#include "frame/Messages.h"
#include "frame/PublicClass.h"
#include "invoices/InvoiceCommon.h"
#include "ledger/Globals.h"
#include "ledger/TableLayout.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace quenda::invoices {
namespace {
constexpr const char* kSaveSource = "Quenda.RPInvoice.Save";
constexpr const char* kInvoiceSaveSource = "Quenda.Invoice.Save";
constexpr const char* kCheckSource = "Quenda.Invoice.CheckValid";
constexpr const char* kRuleSource = "Quenda.RPinvoice.Save";
constexpr const char* kOpeningSource = "Quenda.RPInvoice.save";
// Raised instead of a message code when an entry names an item flagged as deleted; the text then
// carries the item's code and name.
constexpr int32_t kDeletedItem = err::Hr(0x961033FF);

// Gives the head table's columns their types for the command builder. Every kind gets the common
// list; sales add the customer columns, purchases the supplier and cost columns.
void DescribeHead(CommandBuilder& cb, bool sales) {
    static constexpr ColumnLayout kCommon[] = {
            {"FInterID", column::kInt, 0},
            {"FBillNO", column::kVarChar, 30},
            {"FDate", column::kDateTime, 0},
            {"FFincDate", column::kDateTime, 0},
            {"FItemClassID", column::kInt, 0},
            {"FClassTypeID", column::kInt, 0},
            {"FTranType", column::kInt, 0},
            {"FCurrencyID", column::kInt, 0},
            {"FExchangerate", column::kFloat, 0},
            {"FAdjustExchangeRate", column::kFloat, 0},
            {"FAccount", column::kVarChar, 255},
            {"FTaxNum", column::kVarChar, 255},
            {"FCompactNo", column::kVarChar, 30},
            {"FTaskID", column::kInt, 0},
            {"FResourceID", column::kInt, 0},
            {"FOrderID", column::kInt, 0},
            {"FNote", column::kVarChar, 255},
            {"FDeptID", column::kInt, 0},
            {"FEmpID", column::kInt, 0},
            {"FInvoicer", column::kInt, 0},
            {"FBillerID", column::kInt, 0},
            {"FSubSystemID", column::kInt, 0},
            {"FCompactID", column::kInt, 0},
            {"FContractID", column::kInt, 0},
            {"FVchInterID", column::kInt, 0},
            {"FYear", column::kInt, 0},
            {"FPeriod", column::kInt, 0},
            {"FArApStatus", column::kInt, 0},
            // The outside system's own id: a second sending of the same invoice is found by it.
            {"FOuterID", column::kInt, 0}};
    static constexpr ColumnLayout kSales[] = {
            {"FCustID", column::kInt, 0}, {"FInterestRate", column::kFloat, 0}, {"FSaleStyle", column::kInt, 0}};
    static constexpr ColumnLayout kPurchase[] = {
            {"FSupplyID", column::kInt, 0},       {"FYtdIntRate", column::kFloat, 0},
            {"FPOStyle", column::kInt, 0},        {"FTotalExpenseFor", column::kMoney, 0},
            {"FOffsetTaxFor", column::kMoney, 0}, {"FTotalCostFor", column::kMoney, 0},
            {"FTotalExpense", column::kMoney, 0}, {"FOffsetTax", column::kMoney, 0},
            {"FTotalCost", column::kMoney, 0}};
    DescribeColumns(cb, kCommon);
    if (sales)
        DescribeColumns(cb, kSales);
    else
        DescribeColumns(cb, kPurchase);
}

// The six discount columns are described only for a sales invoice while the BillDiscount profile
// is on, which RoundInvoiceAmounts reads before the entries are written.
void DescribeEntry(CommandBuilder& cb, bool sales, bool billDiscount) {
    static constexpr ColumnLayout kCommon[] = {{"FInterID", column::kInt, 0},
                                               {"FEntryID", column::kInt, 0},
                                               {"FItemID", column::kInt, 0},
                                               {"FAuxPropID", column::kInt, 0},
                                               {"FUnitID", column::kInt, 0},
                                               {"FAuxQty", column::kFloat, 0},
                                               {"FQty", column::kFloat, 0},
                                               {"FAuxTaxPrice", column::kFloat, 0},
                                               {"FAuxPrice", column::kFloat, 0},
                                               {"FTaxPrice", column::kFloat, 0},
                                               {"FPrice", column::kFloat, 0},
                                               {"FDiscountRate", column::kFloat, 0},
                                               {"FTaxRate", column::kFloat, 0},
                                               {"FAmount", column::kMoney, 0},
                                               {"FStdAmount", column::kMoney, 0},
                                               {"FAmountIncludeTax", column::kMoney, 0},
                                               {"FStdAmountIncludeTax", column::kMoney, 0},
                                               {"FTaxAmount", column::kMoney, 0},
                                               {"FStdTaxAmount", column::kMoney, 0},
                                               {"FNote", column::kVarChar, 255},
                                               {"FBatchNo", column::kVarChar, 255}};
    static constexpr ColumnLayout kDiscount[] = {
            {"FAllAmountExceptDisCount", column::kFloat, 0}, {"FStdAllAmountExceptDisCount", column::kFloat, 0},
            {"FAmountExceptDisCount", column::kFloat, 0},    {"FStdAmountExceptDisCount", column::kFloat, 0},
            {"FEntryDisCount", column::kFloat, 0},           {"FStdEntryDisCount", column::kFloat, 0}};
    DescribeColumns(cb, kCommon);
    if (sales && billDiscount)
        DescribeColumns(cb, kDiscount);
}

// A string of blanks counts as empty, so "  " reads as 0 through Num.
bool IsEmptyText(const Variant& value) {
    return IsBlank(value) || (value.IsString() && TrimText(value.AsString()).empty());
}

// A value of the bag as a number; absent, Null or empty reads as 0.
double Num(const Dictionary& bag, std::string_view key) {
    const Variant& v = bag.Get(key);
    return IsEmptyText(v) ? 0.0 : CDbl(v);
}

// Callers compare the results as text; a blank date gives empty text, which sorts before any date,
// so a blank financial date against a set invoice date is refused.
std::string DayText(const Variant& date) {
    return IsBlank(date) ? std::string() : FormatDateOnly(CDate(date));
}

// "0.00########": at least two decimals, at most ten.
double PriceFigure(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10f", value);
    return std::strtod(text, nullptr);
}

// Holds the state of one save call: Save builds it, runs it once, and the members carry the head,
// entries, plan and kind between the steps.
class InvoiceSave {
public:
    InvoiceSave(PublicClass& self, host::Args& args) : self_(self), args_(args) {}

    // Steps run in a fixed order: rounding before the checks, the checks (which also fill defaults
    // and the plan) before numbering and mapping, and the inventory rows before the contact row,
    // because each step reads what the earlier ones stored in the bags.
    Variant Run() {
        self_.VoteAbort();
        self_.InitEnv(host::Arg(args_, 0));
        lang_ = self_.Parser().LanguageID();
        const CDataSource& ds = self_.Data();

        head_ = host::Arg(args_, 1).As<Dictionary>();
        if (!head_ || !head_->Exists("FRP"))
            RaiseError(err::kMissingArgument, kInvoiceSaveSource, "缺少参数", lang_);
        Dictionary& h = *head_;
        sales_ = CBool(h.Get("FRP"));
        // FRP is written back as a plain boolean, so later readers see true or false whatever the
        // caller sent.
        h.Let("FRP", sales_);
        entries_ = host::Arg(args_, 2).As<Vector>();
        // A missing detail becomes an empty vector in the caller's argument, and CheckValid then
        // refuses it as missing entries.
        if (!entries_) {
            entries_ = NewVector();
            host::Arg(args_, 2) = Variant(entries_);
        }
        for (int i = entries_->LowerBound(); i <= entries_->UpperBound(); ++i) {
            if (!entries_->Item(i).As<Dictionary>())
                throw ComError(err::kInvalidArgument, kCheckSource, " Invalid value: Detail ");
        }
        // May still be null here; RoundInvoiceAmounts skips a null plan and CheckValid replaces it
        // with a single default row.
        plan_ = host::Arg(args_, 3).As<Vector>();

        // An invoice id above zero needs the modify right, otherwise the add right; this is
        // checked before a connection is opened.
        AccessCheck(ds, sales_ ? objtype::kReceivable : objtype::kPayable, 1,
                    Num(h, "FInvoiceID") > 0 ? right::kModify : right::kAdd, "Quenda.RPInvoiceUpdate.Save");
        // The profile defaults to "1" when unset, so the period guard applies unless it is turned
        // off.
        const bool periodGuard = ProfileIsOn(GetSystemProfile(ds, "FArpNoNewModity", profile::kArp, "1"));

        cn_ = ds.Connection();
        cn_->Execute("Update t_rp_LockTable SET FInterID=-FInterID ");

        // Before any of them is used: a rate of 1e300 is a number, but no amount multiplied by it is money.
        CheckMoneyRange(h, {"FExchangeRate", "FAdjustExchangeRate"}, kSaveSource);
        // Only a head marked FForeign = 1 is completed from codes first; others must already carry
        // ids and amounts.
        if (LongOrZero(h.Get("FForeign")) == 1) {
            ValidateInvoiceData(self_, *cn_, *head_, *entries_, lang_);
        }
        // An outside invoice sent again has found its stored id only now.
        const bool existing = Num(h, "FInvoiceID") > 0;
        // A blank FType reads as kind 1.
        type_ = IsEmptyText(h.Get("FType")) ? 1 : LongOrZero(h.Get("FType"));
        imported_ = Num(h, "FImport") != 0;

        // A new invoice draws a number when it has none or still shows OldInvoiceNo; an empty
        // result from the series leaves FNumber as sent.
        if (!existing && (TextOf(h, "FNumber").empty() || TextOf(h, "FNumber") == TextOf(h, "OldInvoiceNo"))) {
            const std::string number = NextInvoiceNumber(true);
            if (!number.empty())
                h.Let("FNumber", number);
        }
        RoundInvoiceAmounts();
        CheckValid();

        // Only a new invoice can collide with a stored number; an update keeps its own number.
        if (!existing)
            RenumberTaken();
        GuardOpeningNumber();
        // An imported invoice skips the deal limit and the period steps, so its FYear and FPeriod
        // stay as sent.
        if (!imported_) {
            GuardMaxDeal();
            SetPeriod(existing, periodGuard);
        }

        // Needs the defaults CheckValid set (FVendor, FSalerGroup, FContractNo) and sets the
        // FInterID that WriteInventoryTables uses.
        MapICInvoiceFields();
        int32_t id = 0;
        if (!imported_) {
            id = WriteInventoryTables(existing);
            if (sales_)
                OpenEntriesForSettlement(id);
        } else {
            // An imported invoice is not written to the inventory tables; its id is the FInterID
            // the caller sent, and FID 1 marks it as existing.
            id = LongOrZero(h.Get("FInterID"));
            h.Let("FID", 1);
        }

        // The head bag is rewritten in contact form here, after the inventory rows were written
        // from its inventory form.
        ToContactRow(id);
        for (int i = plan_->LowerBound(); i <= plan_->UpperBound(); ++i) {
            if (auto row = plan_->Item(i).As<Dictionary>())
                row->Let("FInterID", id);
        }
        // SaveContact's return value is passed on to SaveRPDetail with the plan rows, which now
        // carry the invoice id.
        host::Args contact{host::Arg(args_, 0), Variant(head_)};
        const Variant contactId = self_.NewInstance("Quenda.NewBillUpdate")->Call("SaveContact", contact);
        host::Args detail{host::Arg(args_, 0), Variant(plan_), contactId, Variant(sales_)};
        self_.NewInstance("Quenda.NewBillUpdate")->Call("SaveRPDetail", detail);

        // Nothing after the entry abort vote commits until here, so any raise on the way leaves
        // the whole save rolled back.
        cn_->Close();
        self_.VoteCommit();
        return Variant(id);
    }

private:
    // The next free number of the kind's series. A series without a row gives no number; it is not tried
    // again, since a number that stays empty would never become free.
    std::string NextInvoiceNumber(bool advance) {
        // Advances the series, reads its number and looks for it among contact rows of type 3 or
        // 4; a used number makes the loop advance again.
        const int32_t series = KindOf(sales_, type_).series;
        for (;;) {
            if (advance)
                AdvanceSeries(*cn_, series);
            const std::string number = SeriesNumber(*cn_, series, advance);
            if (number.empty())
                return number;
            auto rs = cn_->Execute("select 1 from t_rp_contact where FType=" + SqlNumber(sales_ ? 3 : 4) +
                                   " and FNumber=" + SqlText(number));
            if (rs->IsEOF())
                return number;
            if (!advance)
                return number; // a preview cannot move on without taking the number
        }
    }

    // Amounts are rounded to the scale of currency 1, or 2 decimals when that row or its FScale is
    // missing; zero and empty values are left as they are.
    void RoundInvoiceAmounts() {
        auto rs = cn_->Execute("select FScale from t_currency where FCurrencyID=1");
        const int32_t scale = rs->IsEOF() || IsBlank(rs->Value("FScale")) ? 2 : CLng(rs->Value("FScale"));
        auto round = [&](Dictionary& bag, const char* key) {
            const Variant& v = bag.Get(key);
            if (!IsEmptyText(v) && CDbl(v) != 0)
                bag.Let(key, RoundAmount(v, scale));
        };
        Dictionary& h = *head_;
        for (const char* key :
             {"FTax", "FAmount", "FAmountIncludeTax", "FOffsetTax", "FTotalCost", "FTotalExpense", "FTotalAmount"})
            round(h, key);
        if (plan_) {
            for (int i = plan_->LowerBound(); i <= plan_->UpperBound(); ++i) {
                if (auto row = plan_->Item(i).As<Dictionary>()) {
                    round(*row, "FAmount");
                    round(*row, "FRemainAmount");
                }
            }
        }
        // The profile is read here and kept for DescribeEntry, so the rounded discount columns and
        // the written ones agree.
        billDiscount_ = ProfileNumber(GetSystemProfile(self_.Data(), "BillDiscount", "IC", "0")) == 1;
        for (int i = entries_->LowerBound(); i <= entries_->UpperBound(); ++i) {
            auto e = entries_->Item(i).As<Dictionary>();
            for (const char* key : {"FBusinessDiscount", "FAmount", "FTax", "FAmountIncludeTax"})
                round(*e, key);
            if (billDiscount_) {
                round(*e, "FStdAllAmountExceptDisCount");
                round(*e, "FStdAmountExceptDisCount");
            }
        }
    }

    // Refuses an invalid head or entry and fills the defaults the later steps read; it may change
    // the entry totals and builds the plan when none was sent.
    void CheckValid() {
        Dictionary& h = *head_;
        const char* partnerKey = sales_ ? "FCustomer" : "FVendor";
        // The partner's item class is looked up from the partner id when the caller sent none.
        if (!h.Exists("FItemClassID"))
            h.Let("FItemClassID", GetItemClassID(cn_, LongOrZero(h.Get(partnerKey))));
        // A purchase is also refused when its FTotalCost is zero.
        if (Num(h, partnerKey) <= 0 || (!sales_ && Num(h, "FTotalCost") == 0))
            RaiseError(err::kMissingArgument, kSaveSource, "参数无效", lang_);
        if (Num(h, "FItemClassID") <= 0)
            RaiseError(err::kMissingArgument, kSaveSource, "参数无效", lang_);
        if (!h.Exists("FNumber"))
            RaiseError(err::kMissingArgument, kInvoiceSaveSource, "参数无效", lang_);
        // A currency or partner that does not exist would be stored and break every report on it.
        CheckCurrencyExists(*cn_, h, "FCurrencyID", kSaveSource);
        CheckItemExists(*cn_, h, partnerKey, LongOrZero(h.Get("FItemClassID")), kSaveSource);

        // Negative ids are stored as 0; absent keys stay absent.
        for (const char* key : {"FDepartment", "FEmployee", "FSalerGroup"}) {
            if (h.Exists(key) && Num(h, key) < 0)
                h.Let(key, 0);
        }
        if (!h.Exists("FRPDate"))
            h.Let("FRPDate", h.Get("FDate"));
        // When both keys are present, FOldBillNo is copied last and wins.
        if (h.Exists("FSaleOrder"))
            h.Let("FContractNo", h.Get("FSaleOrder"));
        if (h.Exists("FOldBillNo"))
            h.Let("FContractNo", h.Get("FOldBillNo"));
        if (!h.Exists("FSalerGroup"))
            h.Let("FSalerGroup", h.Exists("FEmployee") ? h.Get("FEmployee") : Variant(0));
        if (!h.Exists("FfincDate"))
            h.Let("FfincDate", h.Get("FDate"));
        if (!h.Exists("FAdjustExchangeRate"))
            h.Let("FAdjustExchangeRate", h.Get("FExchangeRate"));
        // A financial date before the invoice date is refused.
        if (DayText(h.Get("FfincDate")) < DayText(h.Get("FDate")))
            RaiseError(err::kBusinessRule, kSaveSource, "财务日期不能小于发票日期", lang_);

        if (entries_->Count() == 0)
            RaiseError(err::kMissingArgument, kCheckSource, "缺少商品分录信息", lang_);
        for (int i = entries_->LowerBound(); i <= entries_->UpperBound(); ++i) {
            Dictionary& e = *entries_->Item(i).As<Dictionary>();
            const int32_t item = LongOrZero(e.Get("FProductID"));
            if (item <= 0)
                RaiseError(err::kMissingArgument, kCheckSource, "缺少参数", lang_);
            // An entry naming a deleted item is refused with that item's code and name.
            auto rs = cn_->Execute("select FNumber,FName from t_item where fdeleted=1 and fitemid=" + SqlNumber(item));
            if (!rs->IsEOF()) {
                throw ComError(kDeletedItem, kCheckSource,
                               TranslateMessage("物料代码：", lang_) + TextOrEmpty(rs->Value("FNumber")) +
                                       TranslateMessage("  物料名称：", lang_) + TextOrEmpty(rs->Value("FName")));
            }
            if (Num(e, "FPriceFor") < 0)
                RaiseError(err::kMissingArgument, kCheckSource, "商品单价必须大于零 ", lang_);
            const double rate = Num(e, "FBusinessDiscountRate");
            if (rate < 0 || rate > 1)
                RaiseError(err::kMissingArgument, kCheckSource, "折扣率必须位于0至1之间", lang_);
            const Currency a = MoneyOrZero(e.Get("FAmountFor"));
            const Currency t = MoneyOrZero(e.Get("FAmountIncludeTaxFor"));
            const Currency x = MoneyOrZero(e.Get("FTaxFor"));
            const Currency c = MoneyOrZero(e.Get("FAddCostFor"));
            // Sizes are compared without sign: amount -100 with total -90 is refused, since 90 <
            // 100.
            if (std::llabs(t.scaled) < std::llabs(a.scaled))
                RaiseError(err::kInvalidArgument, kCheckSource, "金额不能大于价税合计", lang_);
            if (std::llabs(t.scaled) < std::llabs(x.scaled))
                RaiseError(err::kInvalidArgument, kCheckSource, "税额应该小于价税合计", lang_);
            // From type 3 up, an entry that carries tax must also carry a rate.
            if (type_ > 2 && x.scaled != 0 && Num(e, "FTaxRate") == 0)
                RaiseError(err::kInvalidArgument, kCheckSource, "请填入税率", lang_);
            // The total is rebuilt from its parts when they differ: amount 100, tax 17, no added
            // cost and total 118 give a total of 117, and the base total is summed the same way.
            const Currency sum{a.scaled + x.scaled + c.scaled};
            if (!(t == sum)) {
                e.Let("FAmountIncludeTaxFor", sum);
                e.Let("FAmountIncludeTax",
                      Currency{MoneyOrZero(e.Get("FAmount")).scaled + MoneyOrZero(e.Get("FTax")).scaled +
                               MoneyOrZero(e.Get("FAddCost")).scaled});
            }
        }

        // Without a plan, one row is built that makes the whole invoice total due on the invoice
        // date, and it is put back into the caller's argument.
        if (!plan_) {
            plan_ = NewVector();
            host::Arg(args_, 3) = Variant(plan_);
            auto row = NewDictionary();
            row->Let("FDate", h.Get("FDate"));
            row->Let("FRP", sales_ ? 1 : 0);
            const Variant amount = h.Get(sales_ ? "FAmountIncludeTax" : "FTotalCost");
            const Variant amountFor = h.Get(sales_ ? "FAmountIncludeTaxFor" : "FTotalCostFor");
            row->Let("FAmount", amount);
            row->Let("FRemainAmount", amount);
            row->Let("FAmountFor", amountFor);
            row->Let("FRemainAmountFor", amountFor);
            plan_->Add(Variant(row));
        }
    }

    bool NumberTaken(const std::string& number) {
        auto rs = cn_->Execute(std::string("select FType from ") + (sales_ ? "ICSale" : "ICPurchase") +
                               " where FBillNo=" + SqlText(number));
        return !rs->IsEOF();
    }

    // A new invoice whose number the inventory module already holds takes the next number of the suite's
    // numbering rule of the existing invoice's kind.
    void RenumberTaken() {
        Dictionary& h = *head_;
        const std::string number = TextOf(h, "FNumber");
        auto rs = cn_->Execute(std::string("select FType,FTranType from ") + (sales_ ? "ICSale" : "ICPurchase") +
                               " where FBillNo=" + SqlText(number));
        if (rs->IsEOF())
            return;
        // The stored row's kind; a row without one has it from its transaction type.
        const int32_t tran = LongOrZero(rs->Value("FTranType"));
        // Transaction types 602 and 604 give kind 3, 605 gives 5, 606 gives 7, and any other gives
        // 1.
        int32_t storedType = LongOrZero(rs->Value("FType"));
        if (storedType <= 0)
            storedType = (tran == 602 || tran == 604) ? 3 : tran == 605 ? 5 : tran == 606 ? 7 : 1;
        const int32_t rule = KindOf(sales_, storedType).rule;
        const Variant dsn = host::Arg(args_, 0);
        auto view = self_.NewInstance("NumberRules.RuleView");
        auto edit = self_.NewInstance("NumberRules.RuleEdit");
        auto create = [&] {
            host::Args call{dsn, Variant(rule), Variant(""), Variant(1)};
            return TextOrEmpty(view->Call("CreateCodeRuleID", call));
        };
        std::string current = create();
        while (NumberTaken(current)) {
            host::Args save{dsn, Variant(rule)};
            edit->Call("SaveCodeRuleValue", save);
            const std::string next = create();
            if (next == current)
                RaiseError(err::kBusinessRule, kRuleSource, "发票号码重复!请重新设置编码规则！", lang_);
            current = next;
        }
        host::Args save{dsn, Variant(rule)};
        edit->Call("SaveCodeRuleValue", save);
        h.Let("FNumber", current);
        if (auto ret = host::Arg(args_, 4).As<Dictionary>())
            ret->Let("NewBillNo", current);
    }

    // A number already used by an opening invoice of the same kind is refused.
    void GuardOpeningNumber() {
        auto rs = cn_->Execute("select 1 from t_Rp_begdata where FType=" + SqlNumber(sales_ ? 3 : 4) +
                               " and FBillNo=" + SqlText(TextOf(*head_, "FNumber")));
        if (!rs->IsEOF())
            RaiseError(err::kInvoiceRepeatsOpening, kOpeningSource, "发票号码与期初发票重复", lang_);
    }

    // Applies only when the profile for the kind is on; a partner without a row or with a limit of
    // 0 is not limited.
    void GuardMaxDeal() {
        Dictionary& h = *head_;
        const CDataSource& ds = self_.Data();
        if (!ProfileIsOn(GetSystemProfile(ds, sales_ ? "ARMaxAmountControl" : "APMaxAmountControl", profile::kArp)))
            return;
        auto rs = cn_->Execute("select FMaxDealAmount from vw_rp_companyinfo where FItemID=" +
                               SqlNumber(LongOrZero(h.Get(sales_ ? "FCustomer" : "FVendor"))));
        if (rs->IsEOF())
            return;
        const double limit = DoubleOrZero(rs->Value("FMaxDealAmount"));
        if (limit != 0 && Num(h, sales_ ? "FAmountIncludeTax" : "FTotalCost") > limit)
            RaiseError(err::kAmountTooLarge, kSaveSource, "超过最大交易额", lang_);
    }

    // Reads the current year and period and, for an update, the stored ones, then stores the year
    // and period that the financial date falls in.
    void SetPeriod(bool existing, bool periodGuard) {
        Dictionary& h = *head_;
        const CDataSource& ds = self_.Data();
        const int32_t curYear = CLng(Variant(ProfileNumber(GetSystemParameter(ds, "FARCurYear", sales_))));
        const int32_t curPeriod = CLng(Variant(ProfileNumber(GetSystemParameter(ds, "FARCurPeriod", sales_))));
        const int32_t n = GetMaxPeriod(ds);
        int32_t storedYear = 0;
        int32_t storedPeriod = 0;
        if (existing) {
            auto rs = cn_->Execute("select FYear,FPeriod from t_rp_contact where FType=" + SqlNumber(sales_ ? 3 : 4) +
                                   " and FInvoiceID=" + SqlNumber(LongOrZero(h.Get("FInvoiceID"))));
            if (rs->IsEOF())
                RaiseError(err::kRecordDeleted, kSaveSource, "记录不存在", lang_);
            storedYear = LongOrZero(rs->Value("FYear"));
            storedPeriod = LongOrZero(rs->Value("FPeriod"));
        }
        if (periodGuard) {
            // Periods are compared as year * n + period: with n = 12, year 10 period 12 gives 132
            // and year 11 period 1 gives 133, so the stored invoice is refused as from an earlier
            // period.
            if (existing &&
                static_cast<int64_t>(storedYear) * n + storedPeriod < static_cast<int64_t>(curYear) * n + curPeriod)
                RaiseError(err::kBusinessRule, kSaveSource, "不能修改以前期间单据", lang_);
            const DateValue first = GetPeriodStartDate(ds, sales_, curYear, curPeriod);
            if (DayText(h.Get("FfincDate")) < FormatDateOnly(first))
                RaiseError(err::kBusinessRule, kSaveSource, "财务日期不能小于当前期间第一天", lang_);
        }
        int32_t year = 0;
        int32_t period = 0;
        GetBillPeriod(ds, sales_, h.Get("FfincDate"), year, period, curYear, curPeriod);
        h.Let("FYear", year);
        h.Let("FPeriod", period);
    }

    void MapICInvoiceFields() {
        Dictionary& h = *head_;
        const InvoiceKind kind = KindOf(sales_, type_);
        // An update reuses FInvoiceID as FInterID; a new invoice draws the next inventory id from
        // GetICMaxNum; an imported one keeps the id it was sent with.
        if (Num(h, "FInvoiceID") > 0) {
            h.Let("FInterID", LongOrZero(h.Get("FInvoiceID")));
        } else if (!imported_) {
            std::vector<db::ProcParam> params{
                    {"@TableName", Variant(sales_ ? "ICSale" : "ICPurchase"), db::ProcParam::Direction::Input},
                    {"@ID", Variant(0), db::ProcParam::Direction::ReturnValue}};
            cn_->CallProcedure("GetICMaxNum", params);
            h.Let("FInterID", LongOrZero(params[1].value));
        }
        h.Let("FBillNo", h.Get("FNumber"));
        h.Let("FClassTypeID", kind.classTypeId);
        h.Let("FTranType", kind.tranType);
        if (sales_)
            h.Let("FCustID", h.Get("FCustomer"));
        else
            h.Let("FSupplyID", h.Get("FVendor"));
        h.Let("FCompactNo", h.Exists("FContractNo") ? h.Get("FContractNo") : Variant(""));
        h.Let("FNote", h.Exists("FExplanation") ? h.Get("FExplanation") : Variant(""));
        h.Let("FDeptID", LongOrZero(h.Get("FDepartment")));
        h.Let("FEmpID", LongOrZero(h.Get(sales_ ? "FSalerGroup" : "FEmployee")));
        if (h.Exists("FPreparer"))
            h.Let("FBillerID", h.Get("FPreparer"));
        // Both style values are set on every head; only the one in the kind's column list is
        // written.
        h.Let("FSaleStyle", 101);
        h.Let("FPOStyle", 252);
        h.Let("FSubSystemID", 1);
        if (h.Exists("FContractID"))
            h.Let("FCompactID", h.Get("FContractID"));

        // Kinds 3 and 4 carry tax-free entry prices; the others carry tax-inclusive ones.
        const bool withTax = !(type_ == 3 || type_ == 4);
        for (int i = entries_->LowerBound(); i <= entries_->UpperBound(); ++i) {
            Dictionary& e = *entries_->Item(i).As<Dictionary>();
            // Entry ids start at 1 whatever the vector's lower bound is.
            e.Let("FEntryID", i - entries_->LowerBound() + 1);
            e.Let("FItemID", e.Get("FProductID"));
            e.Let("FAuxQty", e.Get("FQuantity"));
            // The bag's rate is a fraction and is stored as a percentage: 0.17 becomes 17; an
            // absent or blank rate becomes 17.
            const double r = e.Exists("FTaxRate") && !IsEmptyText(e.Get("FTaxRate")) ? 100 * Num(e, "FTaxRate") : 17;
            e.Let("FTaxRate", r);
            if (withTax) {
                // FAmount is overwritten on the next lines, so its base value is kept here first.
                const Variant baseAmount = e.Get("FAmount");
                e.Let("FAuxTaxPrice", Num(e, "FPriceFor"));
                // A tax-inclusive price of 117 at 17 percent gives 100.
                e.Let("FAuxPrice", Num(e, "FPriceFor") / (1 + r / 100));
                e.Let("FAmount", e.Get("FAmountIncludeTaxFor"));
                e.Let("FStdAmount", e.Get("FAmountIncludeTax"));
                e.Let("FAmountIncludeTax", e.Get("FAmountFor"));
                e.Let("FStdAmountIncludeTax", baseAmount);
            } else {
                e.Let("FAuxPrice", Num(e, "FPriceFor"));
                e.Let("FAuxTaxPrice", (1 + r / 100) * Num(e, "FPriceFor"));
                e.Let("FStdAmount", e.Get("FAmount"));
                e.Let("FAmount", e.Get("FAmountFor"));
                e.Let("FStdAmountIncludeTax", e.Get("FAmountIncludeTax"));
                e.Let("FAmountIncludeTax", e.Get("FAmountIncludeTaxFor"));
            }
            e.Let("FTaxAmount", e.Get("FTaxFor"));
            e.Let("FStdTaxAmount", e.Get("FTax"));
            // Quantities and prices are moved to the base unit: 3 boxes with coefficient 12 give
            // quantity 36, and a box price of 120 gives 10; a missing or zero coefficient counts
            // as 1, so nothing is divided by zero.
            double coefficient = 1;
            auto rs = cn_->Execute("select FCoefficient from t_measureunit where FMeasureUnitID=" +
                                   SqlNumber(LongOrZero(e.Get("FUnitID"))));
            if (!rs->IsEOF() && DoubleOrZero(rs->Value("FCoefficient")) != 0)
                coefficient = DoubleOrZero(rs->Value("FCoefficient"));
            e.Let("FQty", Num(e, "FQuantity") * coefficient);
            e.Let("FTaxPrice", PriceFigure(Num(e, "FAuxTaxPrice") / coefficient));
            e.Let("FPrice", PriceFigure(Num(e, "FAuxPrice") / coefficient));
            e.Let("FDiscountRate", 100 * Num(e, "FBusinessDiscountRate"));
            e.Let("FNote", e.Exists("FExplanation") ? e.Get("FExplanation") : Variant(""));
        }
    }

    // Returns the inventory id. A new head is inserted and its id comes back from the insert; an
    // update rewrites the head row and replaces all entry rows. FID records which case it was, 0
    // for new and 1 for existing.
    int32_t WriteInventoryTables(bool existing) {
        Dictionary& h = *head_;
        const std::string props = self_.Parser().PropsString();
        CommandBuilder head;
        head.InitClassDataEnv(props);
        head.Create(sales_ ? "ICSale" : "ICPurchase", head_, cn_);
        DescribeHead(head, sales_);
        int32_t id = 0;
        if (!existing) {
            id = LongOrZero(head.ExecInsertObject("FInterID", {"FBillNo"}, 1, 1));
            h.Let("FID", 0);
        } else {
            id = LongOrZero(h.Get("FInterID"));
            head.SetFilter(" FInterID=" + SqlNumber(id));
            head.ExecUpdate();
            cn_->Execute(std::string(sales_ ? " delete from  ICSaleEntry where FInterID="
                                            : " delete from  ICPurchaseEntry where FInterID=") +
                         SqlNumber(id));
            h.Let("FID", 1);
        }
        for (int i = entries_->LowerBound(); i <= entries_->UpperBound(); ++i) {
            auto e = entries_->Item(i).As<Dictionary>();
            e->Let("FInterID", id);
            CommandBuilder entry;
            entry.InitClassDataEnv(props);
            entry.Create(sales_ ? "ICSaleEntry" : "ICPurchaseEntry", e, cn_);
            DescribeEntry(entry, sales_, billDiscount_);
            entry.ExecInsert();
        }
        return id;
    }

    // Only entries of this invoice that still show no remaining amount get the open amount: the
    // standard amount for class type 1000000, and the standard tax-inclusive amount for every
    // other.
    void OpenEntriesForSettlement(int32_t id) {
        cn_->Execute(JoinStatements(
                {"Update e",
                 " SET e.FRemainAmount=(case h.FClassTypeID when 1000000 then e.FStdAmount else "
                 "e.FStdAmountincludetax end),",
                 " e.FRemainAmountFor=(case h.FClassTypeID when 1000000 then e.FAmount else e.FAmountincludetax end),",
                 " e.FRemainQty=e.FAuxQty,", " e.FClassID_SRC = e.FSourceTranType ",
                 " from ICSaleEntry e join ICSale h on e.FinterID=h.FinterID ",
                 " Where e.FRemainAmount=0 and e.FinterID =" + SqlNumber(id)}));
    }

    // Turns the head into the contact row's form: sales become type 3 and purchases type 4, the
    // amount is the kind's total, and all of it is still open.
    void ToContactRow(int32_t id) {
        Dictionary& h = *head_;
        h.Let("FInvoiceID", id);
        h.Let("FImport", imported_ ? 1 : 0);
        // A missing source key becomes 0 instead of being copied as absent.
        auto orZero = [&](const char* key) { return h.Exists(key) ? h.Get(key) : Variant(0); };
        if (sales_) {
            h.Let("FRP", 1);
            h.Let("FType", 3);
            h.Let("FEmployee", h.Get("FEmpID"));
            h.Let("FAmount", h.Get("FAmountIncludeTax"));
            h.Let("FAmountFor", h.Get("FAmountIncludeTaxFor"));
            h.Remove("FCashDiscount");
            h.Let("FDirectSale", orZero("FSaleType"));
        } else {
            h.Let("FRP", 0);
            h.Let("FType", 4);
            h.Let("FCustomer", h.Get("FSupplyID"));
            h.Let("FAmount", h.Get("FTotalCost"));
            h.Let("FAmountFor", h.Get("FTotalCostFor"));
            h.Let("FDirectSale", orZero("FPurType"));
        }
        h.Let("FRemainAmount", h.Get("FAmount"));
        h.Let("FRemainAmountFor", h.Get("FAmountFor"));
    }

    PublicClass& self_;
    host::Args& args_;
    std::string lang_;
    db::ConnectionPtr cn_;
    DictionaryPtr head_;
    VectorPtr entries_;
    VectorPtr plan_;
    bool sales_ = true;
    bool imported_ = false;
    bool billDiscount_ = false;
    int32_t type_ = 1;
};

// (sDsn, Head, Detail, Plan, dictReturn)
Variant Save(PublicClass& self, host::Args& args) {
    return InvoiceSave(self, args).Run();
}

const MethodRegistration kSave("RPInvoice", "Save", &Save);

} // namespace
} // namespace quenda::invoices

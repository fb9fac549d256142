// The module's part of the suite's cash forecast: one statement, composed from the caller's formula lines,
// whose rows are the amounts expected in or out up to the horizon, per document. The caller runs it and
// spreads the rows over its own periods; nothing here touches the ledger.
//
// The caller's select-list text (FFormulaData) is the interface and goes in as given; the partner ids,
// classes, currency and the horizon are values and are rendered by the statement-value helpers.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "frame/Messages.h"
#include "frame/PublicClass.h"
#include "ledger/Globals.h"

#include <string>
#include <vector>

namespace quenda {
namespace {

// Source name for errors raised in this file; GetCashForecastInfo also appends it to the source of
// every ComError that passes through it.
constexpr const char* kSource = "Quenda.CForecastCashInfo.GetCashForecastInfo";

// What a formula line asks for, with the optional filters already rendered.
struct Line {
    int32_t billType = 0;
    std::string formula;
    // 0 keeps status 0 and 1 keeps status 1 and above; any other value adds no status filter in
    // StatusFilter. ContractBlock instead filters by equality for any value but 2.
    int32_t checkStatus = 2;
    // Set only when Compose's currency id is non-zero.
    std::string currency;       // " and a.FCurrencyID=n" or ""
    std::string itemClass;      // " and a.FItemClassID=n" or ""
    std::vector<int32_t> items; // partner ids; empty: any partner
};

// Values shared by every block of one call. Compose sets each of them once before any block is
// built.
struct Context {
    std::string horizon; // quoted date
    // Decimal places of the contract amount cast; Compose always overwrites this default.
    int32_t scale = 2;
    std::string language;
};

// Returns the line's value for a key, or throws a missing-argument error naming the key. Used for
// the three keys every line must carry.
const Variant& Required(const Dictionary& line, std::string_view key) {
    if (!line.Exists(key))
        throw ComError(err::kMissingArgument, "Quenda.CForecastCashInfo.FormulaLine",
                       " Missing value: " + std::string(key) + " ");
    return line.Get(key);
}

// Splits a comma list into ids, trimming each piece and skipping empty ones, so "5, ,7," gives
// {5,7} and "" gives none. The loop runs while start <= size so that a final piece after the last
// comma is still read.
std::vector<int32_t> PartnerIds(const std::string& list) {
    std::vector<int32_t> ids;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        std::string_view piece = TrimText(std::string_view(list).substr(start, comma - start));
        if (!piece.empty())
            ids.push_back(CLng(Variant(std::string(piece))));
        start = comma + 1;
    }
    return ids;
}

// Renders the ids as an in-list on the given column of alias a. For example, {5,7} on FCustomer
// gives " and a.FCustomer in(5,7)"; with no ids there is no filter.
std::string PartnerFilter(const Line& line, std::string_view column) {
    if (line.items.empty())
        return "";
    std::string list;
    for (int32_t id : line.items)
        list += (list.empty() ? "" : ",") + SqlNumber(id);
    return " and a." + std::string(column) + " in(" + list + ")";
}

std::string StatusFilter(const Line& line) {
    if (line.checkStatus == 0)
        return " and a.FStatus=0";
    if (line.checkStatus == 1)
        return " and a.FStatus>=1";
    return "";
}

// The columns every block opens with, in the order the caller reads them.
std::string Head(const Context& ctx,
                 const Line& line,
                 std::string_view date,
                 std::string_view id,
                 std::string_view caption,
                 int32_t kind,
                 std::string_view number) {
    // The caller's formula text, then seven named columns in a fixed order, so every block lines
    // up under union all. The block must alias its main table a and t_Item o. The trailing ", "
    // lets each block append its two amount columns.
    return "select " + line.formula + ", " + std::string(date) + " as FReceiveDate, " + std::string(id) +
           " as FInterID, " + SqlText(TranslateMessage(caption, ctx.language)) + " as FBillName, " + SqlNumber(kind) +
           " as FBillType, " + std::string(number) +
           " as FBillNo, o.FName as FARPDepartment,"
           " a.FCurrencyID as FCurrencyID, ";
}

std::string ContractBlock(const Context& ctx, const Line& line, bool receivable) {
    // The kind equals the billType that selects the block: 3 for receivable, 10 for payable.
    const int32_t kind = receivable ? 3 : 10;
    std::string sql = Head(ctx, line, "b.FReceiveDate", "a.FContractID", receivable ? "销售合同" : "采购合同", kind,
                           "a.FContractNo");
    const std::string decimal = "decimal(28," + SqlNumber(ctx.scale) + ")";
    // Open local amount per schedule line: the amount less the foreign amount received, converted
    // by the line's rate with the currency's operator. For example, with operator '*', FAmount
    // 1000 and 50 received at rate 2, this leaves 900.
    sql += "cast(case when t.FOperator='*' then sum(b.FAmount-b.FReceiveAmountFor*b.FExchangeRate)"
           " else sum(b.FAmount-b.FReceiveAmountFor/b.FExchangeRate) end as " +
           decimal + ") as FForecastAmount, sum(b.FAmountFor-b.FReceiveAmountFor) as FForecastAmountFor";
    // Money taken back from a contract without naming a schedule line reduces what its first line received.
    sql += " from t_rpcontract a inner join (select t1.FContractID, t1.FReceiveDate, t1.FIndex,"
           " case when isnull(t1.FExchangeRate,0)=0 then 1 else t1.FExchangeRate end as FExchangeRate,"
           " t1.FAmountFor, t1.FAmount, t1.FReceiveAmount,"
           " t1.FReceiveAmountFor+isnull(t2.FAmountFor,0) as FReceiveAmountFor"
           " from t_rpContractScheme t1 left join (select FContractID, sum(FAmountFor) as FAmountFor"
           " from t_rp_ContractPlanReceive where FSchemeEntryID=-1 and FAmountFor<0 group by FContractID) t2"
           " on t1.FContractID=t2.FContractID and t1.FIndex=1"
           " where t1.FAmountFor-(t1.FReceiveAmountFor+isnull(t2.FAmountFor,0))>0) b"
           " on a.FContractID=b.FContractID"
           " inner join t_Currency t on a.FCurrencyID=t.FCurrencyID"
           " inner join t_Item o on a.FCustomer=o.FItemID";
    // FRP picks the side: 1 for receivable contracts, 0 for payable ones.
    sql += std::string(" where a.FRP=") + (receivable ? "1" : "0");
    sql += line.currency;
    // Equality here, unlike StatusFilter, so checkStatus 1 keeps only contracts with status
    // exactly 1.
    if (line.checkStatus != 2)
        sql += " and a.FStatus = " + SqlNumber(line.checkStatus);
    // Status 2 is excluded whatever checkStatus asks for.
    sql += " and a.FStatus<>2";
    sql += PartnerFilter(line, "FCustomer");
    sql += line.itemClass;
    sql += " and b.FReceiveDate<=" + ctx.horizon;
    // t.FOperator is grouped because the amount case reads it outside the sums.
    sql += " group by a.FRP,b.FReceiveDate,a.FContractID,a.FContractNo,o.FName,t.FOperator,a.FCurrencyID";
    return sql;
}

// Invoices (invoice=true) and other bills from the open rows of their plans.
std::string PlanBlock(const Context& ctx, const Line& line, bool receivable, bool invoice) {
    // Kinds are 4/9 for invoices and 5/11 for other bills, receivable first. Each plan table and
    // type pair belongs to one side.
    int32_t kind = 0;
    const char* caption = nullptr;
    const char* types = nullptr;
    const char* id = nullptr;
    if (invoice) {
        kind = receivable ? 4 : 9;
        caption = receivable ? "销售发票" : "采购发票";
        types = receivable ? "(3,13)" : "(4,14)";
        id = "a.FInvoiceID";
    } else {
        kind = receivable ? 5 : 11;
        caption = receivable ? "其他应收单" : "其他应付单";
        types = receivable ? "(1,11)" : "(2,12)";
        id = "a.FRPBillID";
    }
    // Opening-balance rows (FIsInit=1) report FBegID as their id instead of the bill's own id.
    const std::string interId = std::string("case when a.FIsInit=1 then a.FBegID else ") + id + " end";
    std::string sql = Head(ctx, line, "b.FDate", interId, caption, kind, "a.FNumber");
    sql += "sum(b.FRemainAmount) as FForecastAmount, sum(b.FRemainAmountFor) as FForecastAmountFor";
    sql += std::string(" from t_rp_contact a inner join ") + (receivable ? "t_rp_plan_ar" : "t_rp_plan_ap") +
           " b on a.FID=b.FOrgID inner join t_Item o on a.FCustomer=o.FItemID";
    // Only plan rows with an open foreign amount are summed.
    sql += std::string(" where a.FType in") + types + " and b.FRemainAmountFor<>0";
    if (invoice) {
        // Invoices settled on issue are born verified; a cancelled invoice stays out whatever else its
        // status says (an audited cancelled one carries 17).
        sql += " and isnull(a.FInvoiceType,0) not in(3,4) and (a.FStatus & 16)=0";
    }
    sql += line.currency + StatusFilter(line) + PartnerFilter(line, "FCustomer") + line.itemClass;
    sql += " and b.FDate<=" + ctx.horizon;
    // FIsInit and FBegID are grouped because the id expression reads them.
    sql += std::string(" group by b.FDate,a.FIsInit,a.FBegID,") + id + ",a.FNumber,o.FName,a.FCurrencyID";
    return sql;
}

// Receipt, advance and refund bills (pre 0, 1, -1) of a side from their open settlement entries. Receipts
// and advances lower the forecast, refunds raise it; each counts only on its own side.
std::string ReceiveBlock(const Context& ctx, const Line& line, bool receivable, int32_t pre) {
    // Kinds 6/12 for receipts, 7/13 for advances and 8/14 for refunds; any pre other than 0 or 1
    // takes the refund branch.
    int32_t kind = 0;
    const char* caption = nullptr;
    if (pre == 0) {
        kind = receivable ? 6 : 12;
        caption = receivable ? "收款单" : "付款单";
    } else if (pre == 1) {
        kind = receivable ? 7 : 13;
        caption = receivable ? "预收单" : "预付单";
    } else {
        kind = receivable ? 8 : 14;
        caption = receivable ? "应收退款单" : "应付退款单";
    }
    std::string sql = Head(ctx, line, "a.FDate", "a.FBillID", caption, kind, "a.FNumber");
    // Only refunds keep their sign; receipts and advances are negated.
    sql += pre == -1 ? "sum(b.FRemainAmount) as FForecastAmount, sum(b.FRemainAmountFor) as FForecastAmountFor"
                     : "-1*sum(b.FRemainAmount) as FForecastAmount, -1*sum(b.FRemainAmountFor) as FForecastAmountFor";
    sql += " from t_rp_newreceivebill a inner join t_rp_arbillofsh b on a.FBillID=b.FBillID"
           " inner join t_Item o on a.FCustomer=o.FItemID"
           " where b.FRemainAmountFor<>0 and a.FPre=" +
           SqlNumber(pre) + " and a.FRP=" + (receivable ? "1" : "0");
    sql += line.currency + StatusFilter(line) + PartnerFilter(line, "FCustomer") + line.itemClass;
    sql += " and a.FDate<=" + ctx.horizon;
    sql += " group by a.FDate,a.FBillID,a.FNumber,o.FName,a.FCurrencyID";
    return sql;
}

// Advances of the opening data, which have no bill of their own.
std::string OpeningAdvanceBlock(const Context& ctx, const Line& line, bool receivable) {
    // Reuses the advance kinds 7/13, so these rows read as advances to the caller.
    std::string sql = Head(ctx, line, "a.FDate", "a.FInterID", receivable ? "预收单" : "预付单", receivable ? 7 : 13,
                           "a.FBillNo");
    sql += "-1*sum(b.FRemainAmount) as FForecastAmount, -1*sum(b.FRemainAmountFor) as FForecastAmountFor";
    sql += " from t_rp_BegData a inner join t_rp_BegDataEntry b on a.FInterID=b.FInterID"
           " inner join t_Item o on a.FComID=o.FItemID where b.FRemainAmountFor<>0";
    // Each side reads only its own FRP and class type id.
    sql += receivable ? " and a.FRP=1 and a.FClassTypeID=1000510" : " and a.FRP=0 and a.FClassTypeID=1000511";
    // No status filter here: opening data are taken whatever checkStatus says. The partner column
    // is FComID, not FCustomer.
    sql += line.currency + PartnerFilter(line, "FComID") + line.itemClass;
    sql += " and a.FDate<=" + ctx.horizon;
    sql += " group by a.FDate,a.FInterID,a.FBillNo,o.FName,a.FCurrencyID";
    return sql;
}

// Maps a line's billType to its blocks: one contract block for 3 or 10, up to six blocks for 4 or
// 9. Any other type yields no block, so that line adds nothing to the statement.
std::vector<std::string> Blocks(const Context& ctx, const Line& line) {
    switch (line.billType) {
    case 10:
        return {ContractBlock(ctx, line, false)};
    case 3:
        return {ContractBlock(ctx, line, true)};
    case 4:
    case 9: {
        // billType 4 is the receivable side and 9 the payable side; every block of the group gets
        // the same side.
        const bool receivable = line.billType == 4;
        std::vector<std::string> blocks{PlanBlock(ctx, line, receivable, true), PlanBlock(ctx, line, receivable, false),
                                        ReceiveBlock(ctx, line, receivable, 0), ReceiveBlock(ctx, line, receivable, 1)};
        // Opening advances count only when checkStatus is above 0, so a line asking for status 0
        // leaves them out.
        if (line.checkStatus > 0)
            blocks.push_back(OpeningAdvanceBlock(ctx, line, receivable));
        blocks.push_back(ReceiveBlock(ctx, line, receivable, -1));
        return blocks;
    }
    default:
        return {};
    }
}

Line ReadLine(const Variant& item, int32_t currencyId) {
    // Each item of vctFormula must be a Dictionary; anything else is a type mismatch.
    auto dict = item.As<Dictionary>();
    if (!dict)
        throw ComError(err::kTypeMismatch, "Quenda.CForecastCashInfo.FormulaLine", "A formula line is no Dictionary");
    Line line;
    line.billType = CLng(Required(*dict, "FBillType"));
    line.formula = CStr(Required(*dict, "FFormulaData"));
    line.checkStatus = CLng(Required(*dict, "FCheckStatus"));
    // Currency id 0 means any currency.
    if (currencyId != 0)
        line.currency = " and a.FCurrencyID=" + SqlNumber(currencyId);
    // A blank class id counts as 0; only ids of 1 and above add a filter.
    const int32_t itemClass = IsBlank(dict->Get("FItemClassID")) ? 0 : CLng(dict->Get("FItemClassID"));
    if (itemClass >= 1)
        line.itemClass = " and a.FItemClassID=" + SqlNumber(itemClass);
    line.items = PartnerIds(TextOrEmpty(dict->Get("FItemList")));
    return line;
}

std::string Compose(PublicClass& self, const Dictionary& parameter) {
    const Variant& currency = parameter.Get("lCurrencyID");
    // A missing lCurrencyID means currency 1, a blank one means 0 (no filter), and otherwise its
    // value is used.
    const int32_t currencyId = parameter.Exists("lCurrencyID") ? (IsBlank(currency) ? 0 : CLng(currency)) : 1;
    auto periods = parameter.Get("vctPeriod").As<Vector>();
    if (!periods || periods->Count() == 0)
        throw ComError(err::kMissingArgument, kSource, " Missing value: vctPeriod ");
    // Only the last period is read. Its FEndDate becomes the horizon that every block compares its
    // date against.
    auto last = periods->Item(periods->UpperBound()).As<Dictionary>();
    if (!last)
        throw ComError(err::kTypeMismatch, kSource, "A period is no Dictionary");
    Context ctx;
    ctx.horizon = SqlDate(CDate(last->Get("FEndDate")));
    // The contract cast uses the scale returned for 1, whatever lCurrencyID is.
    ctx.scale = GetCurrencyScale(self.Data(), 1);
    ctx.language = self.Parser().LanguageID();

    auto builder = PublicClass::NewObject("TextKit.StringBuilder");
    // A missing vctFormula, or one that is not a Vector, gives no blocks and so an empty result.
    if (auto formulas = parameter.Get("vctFormula").As<Vector>()) {
        for (int i = formulas->LowerBound(); i <= formulas->UpperBound(); ++i) {
            // Every block is followed by " union all ", so the text always ends with one that must
            // be cut off.
            for (const auto& block : Blocks(ctx, ReadLine(formulas->Item(i), currencyId)))
                builder->Call("Append", {Variant(block + " union all ")});
        }
    }
    // Trimming drops the final space. For example, one block B gives "B union all", and cutting
    // its last 9 characters leaves "B " before the order clause.
    const std::string text(TrimText(TextOrEmpty(builder->Call("StringValue", {}))));
    // Fewer than 9 characters means no block was appended; the method returns an empty string, not
    // a statement.
    if (text.size() < 9)
        return "";
    return text.substr(0, text.size() - 9) + " order by FBillType";
}

// GetCashForecastInfo (sDsn, dctParameter) -> the statement's text. Casts no vote.
Variant GetCashForecastInfo(PublicClass& self, host::Args& args) {
    try {
        // The environment is set up from sDsn before the parameter is checked.
        self.InitEnv(host::Arg(args, 0));
        auto parameter = host::Arg(args, 1).As<Dictionary>();
        if (!parameter)
            throw ComError(err::kMissingArgument, kSource, " Missing value: dctParameter ");
        return Compose(self, *parameter);
    } catch (const ComError& e) {
        // Keeps the number, description and help fields, and appends kSource to the source.
        // Exceptions other than ComError pass through unchanged.
        throw ComError(e.Number(), e.Source() + kSource, e.Description(), e.HelpFile(), e.HelpContext());
    }
}

// Binds GetCashForecastInfo to the class and method name that CForecastCashInfo lists.
const MethodRegistration kGetCashForecastInfo("CForecastCashInfo", "GetCashForecastInfo", &GetCashForecastInfo);

} // namespace
} // namespace quenda

/*
 * Computes an aging of one side's open contact amounts at a date, per partner, department or
 * employee and optionally per currency, and turns the result into the dictionary the service
 * answers. Aging checks its options and reads the side's open instalments into a map keyed by
 * contact row. It then walks the open contact rows and spreads each row's signed open amount over
 * buckets by due day. Last, it sums lines and totals and fetches item numbers and names in slices.
 * BucketNames and BucketOf share one numbering, so the name at index i labels the bucket BucketOf
 * returns as i; ParseLimits turns user text into limits Aging accepts.
 */
#include "reports/Aging.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "db/Connection.h"
#include "frame/CParse.h"

#include <cmath>
#include <map>
#include <tuple>

namespace quenda::reports {
namespace {

// Source named on the argument errors raised here; the DSN error names ParseString instead.
constexpr const char* kSource = "Quenda.Reports.Aging";

// Whole day number of a date serial, with the fraction dropped: 45000.75 and 45000.1 both give
// 45000, so any time on one date maps to the same day.
int64_t Day(DateValue date) {
    return static_cast<int64_t>(std::floor(date.serial));
}

// Kinds that lower what is open: receipts and payments (and their opening rows), and the reducing rows.
int Sign(int32_t type) {
    // Any other kind, including one not listed, counts positive.
    switch (type) {
    case 5:
    case 6:
    case 15:
    case 16:
    case 8:
    case 9:
    case 101:
        return -1;
    default:
        return 1;
    }
}

// One open instalment of a contact row's plan: its due day and what of it is still open, still
// unsigned until the row's kind is known.
struct Instalment {
    int64_t due = 0;
    Currency amount;
};

// The open amount of a row in the chosen currency; a blank date reads as the row's own date.
int64_t DueDay(const Variant& dueDate, int64_t fallback) {
    // Blank dates and values CDate cannot convert both fall back, so one bad date never stops the
    // report; Aging passes the as-of day for instalments (age 0, current) and the document day for
    // a row's due date.
    if (IsBlank(dueDate))
        return fallback;
    try {
        return Day(CDate(dueDate));
    } catch (const ComError&) {
        return fallback;
    }
}

} // namespace

std::vector<std::string> BucketNames(const std::vector<int32_t>& limits) {
    // Limits 30,60,90 give current, 1-30, 31-60, 61-90, over 90: always limits.size()+2 names, in
    // the order BucketOf numbers them.
    std::vector<std::string> names{"current"};
    int32_t from = 1;
    for (int32_t limit : limits) {
        names.push_back(std::to_string(from) + "-" + std::to_string(limit));
        from = limit + 1;
    }
    // With no limits the last name is "over 0"; Aging never builds that, since it requires at
    // least one limit.
    names.push_back("over " + std::to_string(limits.empty() ? 0 : limits.back()));
    return names;
}

// Relies on ascending limits: the first limit at or above the age wins. Age 45 with 30,60,90
// passes 30, stops at 60 and returns 2 (31-60); age 120 returns 4 (over 90); age 0 or below
// returns 0.
size_t BucketOf(int64_t ageDays, const std::vector<int32_t>& limits) {
    if (ageDays <= 0)
        return 0;
    for (size_t i = 0; i < limits.size(); ++i) {
        if (ageDays <= limits[i])
            return i + 1;
    }
    return limits.size() + 1;
}

std::vector<int32_t> ParseLimits(const std::string& text) {
    std::vector<int32_t> limits;
    std::string item;
    auto bad = [&] {
        throw ComError(err::kInvalidArg, kSource,
                       "The buckets must be ascending whole numbers of days above 0, such as 30,60,90: " + text);
    };
    // Runs one step past the end so the end of the text closes the last item as a comma would;
    // "30, 60,90" yields 30, 60, 90 after trimming.
    for (size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] != ',') {
            item += text[at];
            continue;
        }
        item = TrimText(item);
        // An empty item (empty text, doubled or trailing comma) or any sign, dot or letter is
        // rejected; six digits at most keeps stoi inside int32.
        if (item.empty() || item.size() > 6 || item.find_first_not_of("0123456789") != std::string::npos)
            bad();
        int32_t value = std::stoi(item);
        // Zero and anything not strictly above the previous limit fail, so 30,30 and 60,30 are
        // both refused.
        if (value <= 0 || (!limits.empty() && value <= limits.back()))
            bad();
        limits.push_back(value);
        item.clear();
    }
    if (limits.empty() || limits.size() > 24)
        bad();
    return limits;
}

// Checks the options itself, since callers may fill limits without ParseLimits; the ascending
// positive rule holds here too, without the 24-limit cap.
AgingReport Aging(const std::string& sDsn, const AgingOptions& options) {
    if (options.by != "customer" && options.by != "department" && options.by != "employee")
        throw ComError(err::kInvalidArg, kSource, "by must be customer, department or employee");
    if (options.limits.empty())
        throw ComError(err::kInvalidArg, kSource, "at least one bucket limit is needed");
    for (size_t i = 0; i < options.limits.size(); ++i) {
        if (options.limits[i] <= 0 || (i > 0 && options.limits[i] <= options.limits[i - 1]))
            throw ComError(err::kInvalidArg, kSource, "the bucket limits must be ascending whole numbers above 0");
    }
    CParse parser;
    if (!parser.ParseString(sDsn))
        throw ComError(err::kBadDsnOrType, "ParseString", "");
    db::Connection cn;
    cn.Open(parser.ConStr());

    // The grouping column follows by; the check above leaves only these three values.
    const std::string column = options.by == "customer"     ? "FCustomer"
                               : options.by == "department" ? "FDepartment"
                                                            : "FEmployee";
    // With billCurrency the row's own-currency open column is read, otherwise the base one; plans
    // and contact rows use the same choice.
    const std::string remain = options.billCurrency ? "FRemainAmountFor" : "FRemainAmount";
    const int64_t asOf = Day(options.asOf);
    // Rows dated on the date itself count, whatever time of day a row's date carries.
    const std::string where = " where c.FRP=" + SqlNumber(options.receivable ? 1 : 0) + " and c.FDate<" +
                              SqlDate(DateValue{static_cast<double>(asOf + 1)});

    // Open instalments per contact row id. Joining on the contact table with the same filter keeps
    // only rows of this side dated up to the date, the rows read below.
    std::map<int32_t, std::vector<Instalment>> plans;
    auto rs = cn.Execute(std::string("select p.FOrgID,p.FDate,p.") + remain + " as FOpen from " +
                         (options.receivable ? "t_rp_plan_ar" : "t_rp_plan_ap") +
                         " p inner join t_RP_Contact c on c.FID=p.FOrgID" + where + " and p." + remain + "<>0");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        plans[LongOrZero(rs->Value("FOrgID"))].push_back(
                {DueDay(rs->Value("FDate"), asOf), MoneyOrZero(rs->Value("FOpen"))});
    }

    AgingReport report;
    report.bucketNames = BucketNames(options.limits);
    const size_t n = report.bucketNames.size();
    // Keyed by item and currency so iteration sorts by item id, then currency; without
    // billCurrency the currency is always 0 and all of an item's currencies fall into one line.
    std::map<std::pair<int32_t, int32_t>, AgingLine> lines;
    // Age is the as-of day minus the due day: due 10 days before the date lands in 1-30 with the
    // default limits; due after it, in current.
    auto add = [&](AgingLine& line, int64_t due, int64_t scaled) {
        line.buckets[BucketOf(asOf - due, options.limits)].scaled += scaled;
    };
    rs = cn.Execute("select c.FID,c.FType,c." + column + " as FItem,c.FCurrencyID,c.FDate,c.FRPDate,c." + remain +
                    " as FOpen from t_RP_Contact c" + where + " and c." + remain + "<>0");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const int32_t id = LongOrZero(rs->Value("FID"));
        const int sign = Sign(LongOrZero(rs->Value("FType")));
        const int32_t currency = options.billCurrency ? LongOrZero(rs->Value("FCurrencyID")) : 0;
        AgingLine& line = lines[{LongOrZero(rs->Value("FItem")), currency}];
        // A fresh map entry has no buckets yet; filling it here gives every line n zero buckets
        // before the first add.
        if (line.buckets.empty()) {
            line.itemId = LongOrZero(rs->Value("FItem"));
            line.currencyId = currency;
            line.buckets.assign(n, Currency{});
        }
        const int64_t documentDay = DueDay(rs->Value("FDate"), asOf);
        int64_t open = MoneyOrZero(rs->Value("FOpen")).scaled;
        // Each instalment is aged at its own due day and taken from the row's open amount.
        // Example: open 1000 with instalments 600 and 300 leaves 100, aged by FRPDate; with no
        // plan the whole 1000 is.
        if (auto plan = plans.find(id); plan != plans.end()) {
            for (const Instalment& instalment : plan->second) {
                add(line, instalment.due, sign * instalment.amount.scaled);
                open -= instalment.amount.scaled;
            }
        }
        // Nothing more is added when the instalments covered the whole open amount.
        if (open != 0)
            add(line, DueDay(rs->Value("FRPDate"), documentDay), sign * open);
    }

    // Totals are summed in scaled units once all rows are in, so the grand total equals the sum of
    // the bucket totals.
    report.totals.assign(n, Currency{});
    std::map<int32_t, std::pair<std::string, std::string>> names;
    for (auto& [key, line] : lines) {
        for (size_t i = 0; i < n; ++i) {
            line.total.scaled += line.buckets[i].scaled;
            report.totals[i].scaled += line.buckets[i].scaled;
        }
        report.total.scaled += line.total.scaled;
        // Item 0 gets no lookup and keeps an empty number and name; other ids enter the map empty,
        // so an id missing from t_Item stays blank too.
        if (line.itemId > 0)
            names[line.itemId];
    }
    // Names in slices, so that a statement stays short whatever the number of partners.
    std::string ids;
    size_t inSlice = 0;
    // One IN query per slice of gathered ids, then the slice is reset; an empty slice sends
    // nothing.
    auto flush = [&] {
        if (ids.empty())
            return;
        auto items = cn.Execute("select FItemID,FNumber,FName from t_Item where FItemID in (" + ids + ")");
        for (; !items->IsEOF(); items->MoveNext()) {
            names[LongOrZero(items->Value("FItemID"))] = {TextOrEmpty(items->Value("FNumber")),
                                                          TextOrEmpty(items->Value("FName"))};
        }
        ids.clear();
        inSlice = 0;
    };
    for (const auto& [id, unused] : names) {
        ids += (ids.empty() ? "" : ",") + SqlNumber(id);
        // Each 500 ids send a query; the call after the loop sends the last partial slice.
        if (++inSlice == 500)
            flush();
    }
    flush();
    // Lines move out of the map in key order, giving report.lines sorted by item id, then
    // currency.
    for (auto& [key, line] : lines) {
        if (auto it = names.find(line.itemId); it != names.end())
            std::tie(line.number, line.name) = it->second;
        report.lines.push_back(std::move(line));
    }
    return report;
}

// Bucket names double as keys in each line and in totals, so both stay aligned with the buckets
// array; FCurrencyID appears only with billCurrency.
DictionaryPtr AgingToDictionary(const AgingReport& report, const AgingOptions& options) {
    auto out = NewDictionary();
    out->Let("side", options.receivable ? "ar" : "ap");
    out->Let("asOf", FormatDateOnly(options.asOf));
    out->Let("by", options.by);
    out->Let("currency", options.billCurrency ? "bill" : "base");
    auto buckets = NewVector();
    for (const auto& name : report.bucketNames)
        buckets->Add(Variant(name));
    out->Set("buckets", Variant(buckets));
    auto lines = NewVector();
    for (const auto& line : report.lines) {
        auto item = NewDictionary();
        item->Let("FItemID", line.itemId);
        item->Let("FNumber", line.number);
        item->Let("FName", line.name);
        if (options.billCurrency)
            item->Let("FCurrencyID", line.currencyId);
        for (size_t i = 0; i < report.bucketNames.size(); ++i)
            item->Let(report.bucketNames[i], line.buckets[i]);
        item->Let("total", line.total);
        lines->Add(Variant(item));
    }
    out->Set("lines", Variant(lines));
    auto totals = NewDictionary();
    for (size_t i = 0; i < report.bucketNames.size(); ++i)
        totals->Let(report.bucketNames[i], report.totals[i]);
    totals->Let("total", report.total);
    out->Set("totals", Variant(totals));
    return out;
}

} // namespace quenda::reports

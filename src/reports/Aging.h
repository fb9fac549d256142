#pragma once
// Aging of open items: what each partner (or department, or employee) still owes or is owed on a side, by
// how long it is overdue at a date.
//
// The open items are the side's contact rows dated on or before the date with an open amount. A row whose
// document has instalments is aged by the due date of each open instalment, for the instalment's open
// amount; whatever of the row's open amount the instalments do not cover is aged by the row's own due date
// (FRPDate, else FDate), as is the whole open amount of a row without instalments. So the totals are the
// open amounts of the contact ledger itself. Receipts and payments (kinds 5, 6 and their opening rows 15,
// 16) and the reducing kinds 8, 9 and 101 count negative: they lower what is open.
//
// Buckets for limits 30,60,90: "current" (not yet due: age 0 or less), "1-30", "31-60", "61-90", "over 90";
// the age is the number of days from the due date to the date.
#include "core/Dictionary.h"
#include "core/Variant.h"

#include <string>
#include <vector>

namespace quenda::reports {

struct AgingOptions {
    bool receivable = true;
    DateValue asOf{};
    std::vector<int32_t> limits{30, 60, 90}; // ascending, positive
    std::string by = "customer";             // customer | department | employee
    bool billCurrency = false;               // amounts in each row's own currency, one line per currency
};

struct AgingLine {
    int32_t itemId = 0; // partner, department or employee; 0 for rows without one
    std::string number;
    std::string name;
    int32_t currencyId = 0;        // with billCurrency only
    std::vector<Currency> buckets; // one per bucket name
    Currency total;
};

struct AgingReport {
    std::vector<std::string> bucketNames;
    std::vector<AgingLine> lines; // by item id, then currency
    std::vector<Currency> totals; // per bucket; with billCurrency a sum over currencies
    Currency total;
};

// Bucket names for ascending limits: "current", "1-30", ..., "over 90".
std::vector<std::string> BucketNames(const std::vector<int32_t>& limits);
// The bucket of an age in days.
size_t BucketOf(int64_t ageDays, const std::vector<int32_t>& limits);
// Parses "30,60,90"; raises 0x80070057 on anything but ascending positive whole numbers.
std::vector<int32_t> ParseLimits(const std::string& text);

AgingReport Aging(const std::string& sDsn, const AgingOptions& options);

// The report as the service answers it: {side, asOf, by, currency, buckets: [...], lines: [{FItemID, FNumber,
// FName, [FCurrencyID,] <bucket>: amount..., total}], totals: {<bucket>: amount..., total}}.
DictionaryPtr AgingToDictionary(const AgingReport& report, const AgingOptions& options);

} // namespace quenda::reports

#pragma once
// The statements that keep t_RP_ContactBal, one balance row per period and balance key, as the posting of
// single documents and the rebuild of a range write them. They are composed here, apart from the methods,
// so that their text (and the Oracle form of a batch) can be checked without a database.
#include "core/Variant.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quenda::audit {

// An accounting period. Periods are compared through year x N + period, N the periods of a year.
struct Period {
    int32_t year = 0;
    int32_t period = 0;

    friend bool operator==(const Period&, const Period&) = default;
};

inline int64_t Position(const Period& at, int32_t periodsPerYear) {
    return static_cast<int64_t>(at.year) * periodsPerYear + at.period;
}

// The period after `at` when a year has `periodCount` periods: after the last one comes period 1 of the
// next year. A count below 1 steps straight into the next year, so a walk always ends.
Period NextPeriod(const Period& at, int32_t periodCount);

// Everything of the balance key but the period.
struct BalanceKey {
    int32_t currencyId = 0;
    int32_t customer = 0;
    int32_t department = 0;
    int32_t employee = 0;
    int32_t rp = 0;
    int32_t accountId = 0;

    friend bool operator==(const BalanceKey&, const BalanceKey&) = default;
};

// Which columns a posting moves: the debit side (increases of what is open), the credit side, or, for an
// opening row, the opening balance with the year-to-date columns of both sides.
enum class Shape { kDebit, kCredit, kOpening };

// The change one posted row makes to its balance row. Values are signed as they are added.
struct BalanceDelta {
    Shape shape = Shape::kDebit;
    Currency beginFor, begin;
    Currency debitFor, debit;
    Currency creditFor, credit;
    Currency ytdDebitFor, ytdDebit;
    Currency ytdCreditFor, ytdCredit;
    Currency endFor, end;
};

// A document's movement: amounts already carry the posting sign (and a refund's negation).
BalanceDelta Movement(Shape shape, Currency amountFor, Currency amount);
// An opening row: opening and closing balance from the remaining amounts; this year's occurrence counts
// as a movement of the row's own side and its receipts as one of the other side, from the start of the year.
BalanceDelta Opening(Shape side,
                     Currency remainFor,
                     Currency remain,
                     Currency occurFor,
                     Currency occur,
                     Currency receiveFor,
                     Currency receive,
                     bool thisYear);
// The same delta with every amount negated (un-posting).
BalanceDelta Negated(const BalanceDelta& delta);

// Amounts as the statements write them: four decimals, and a "+" in front of a value that is not negative.
std::string FixedAmount(Currency value);
std::string SignedAmount(Currency value);

// The item class of a balance row whose source row has none: 2 when the partner is the department, 3 when it
// is the employee, else 1 on the receivable side and 8 on the payable side.
int32_t DerivedItemClass(const BalanceKey& key);

// " select 1 from t_RP_ContactBal where FYear=... and ... FAccountID =...": whether the row exists.
std::string ExistsQuery(const BalanceKey& key, const Period& at);
// The row of the period itself takes the whole delta.
std::string UpdateRow(const BalanceKey& key, const Period& at, const BalanceDelta& delta);
// A posting into an earlier period: the later periods of its year take the change of the opening and closing
// balances and of the year-to-date columns; the later years the change of the opening and closing balances.
std::string UpdateLaterPeriods(const BalanceKey& key, const Period& at, const BalanceDelta& delta);
std::string UpdateLaterYears(const BalanceKey& key, const Period& at, const BalanceDelta& delta);
std::string InsertRow(const BalanceKey& key, int32_t itemClassId, const Period& at, const BalanceDelta& delta);
// Every amount column of the row takes its part of the delta, whatever its shape.
std::string AddToRow(const BalanceKey& key, const Period& at, const BalanceDelta& delta);
// A row inserted into an earlier period is carried into each later period up to the current one: an
// existing later row is updated, a missing one inserted. Year-to-date columns move only within the year.
std::string CarryIntoExisting(const BalanceKey& key, const Period& at, const BalanceDelta& delta, bool sameYear);
std::string
CarryIntoNew(const BalanceKey& key, int32_t itemClassId, const Period& at, const BalanceDelta& delta, bool sameYear);
// The row a new period starts with when a posting carries its balance forward: the old ending balance as
// beginning and ending, the year-to-date sums only within the same year.
BalanceDelta Carried(const BalanceDelta& d, bool sameYear);

// Collects statements into batches joined by line breaks and runs each batch once its text would pass the
// limit, and the rest on Flush. On Oracle every batch is a block of its own, " Begin " ... " end ; ", with
// each statement closed by ";", including a batch that is cut because of its length.
class BatchRunner {
public:
    static constexpr size_t kLimit = 42768;
    using Executor = std::function<void(const std::string& batch)>;

    BatchRunner(bool oracle, Executor executor, size_t limit = kLimit);
    void Add(const std::string& statement);
    void Flush();

    size_t Pending() const { return statements_.size(); }

private:
    std::string Compose(const std::vector<std::string>& statements) const;
    // The length of a batch of `count` statements whose texts together measure textLength.
    size_t Measure(size_t count, size_t textLength) const;
    bool oracle_;
    Executor executor_;
    size_t limit_;
    std::vector<std::string> statements_;
    size_t length_ = 0; // the statements' own text
};

} // namespace quenda::audit

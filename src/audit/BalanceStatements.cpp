/*
 * Builds the SQL text that keeps the contact balance table and batches it for execution. Movement,
 * Opening, Negated and Carried turn a posting into a BalanceDelta of signed amounts. UpdateRow,
 * AddToRow, InsertRow and the carry and later-period builders turn a key, a period and that delta
 * into statements. Amounts are written through FixedAmount with four decimals. BatchRunner gathers
 * statements, measures each batch before an Add, and hands it to its executor once the next
 * statement would push it past the limit; Flush sends what is left.
 */
#include "audit/BalanceStatements.h"

#include "core/SqlValues.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace quenda::audit {
namespace {

// Every statement composed here names this table.
constexpr const char* kTable = "t_RP_ContactBal";
// Measure counts this separator as two characters, so the two must change together.
constexpr const char* kLineBreak = "\r\n";

Currency Neg(Currency value) {
    return Currency::FromScaled(-value.scaled);
}

Currency Zero() {
    return Currency{};
}

// The rest of the key after the period, as the update statements write it.
std::string KeyTail(const BalanceKey& key) {
    // Starts with " and " so it can follow the period condition; it matches the six key columns.
    return " and FCustomer=" + SqlNumber(key.customer) + " and FDepartment=" + SqlNumber(key.department) +
           " and FEmployee=" + SqlNumber(key.employee) + " and FCurrencyID=" + SqlNumber(key.currencyId) +
           " and FRP=" + SqlNumber(key.rp) + " and FAccountID=" + SqlNumber(key.accountId);
}

using Assignment = std::pair<const char*, Currency>;

// Writes increments such as " FDebit=FDebit+12.5000". SignedAmount supplies the sign, so a
// negative value reads "FDebit=FDebit-12.5000".
std::string Assignments(const std::vector<Assignment>& assignments) {
    std::string text;
    for (const auto& [column, value] : assignments) {
        if (!text.empty())
            text += ",";
        text += std::string(" ") + column + "=" + column + SignedAmount(value);
    }
    return text;
}

// The year-to-date columns a delta moves, bill currency first.
std::vector<Assignment> YearToDate(const BalanceDelta& d) {
    // A debit delta moves only the two debit columns and a credit delta only the two credit
    // columns. An opening delta leaves the switch and moves all four.
    switch (d.shape) {
    case Shape::kDebit:
        return {{"FYtdDebitFor", d.ytdDebitFor}, {"FYtdDebit", d.ytdDebit}};
    case Shape::kCredit:
        return {{"FYtdCreditFor", d.ytdCreditFor}, {"FYtdCredit", d.ytdCredit}};
    case Shape::kOpening:
        break;
    }
    return {{"FYtdDebitFor", d.ytdDebitFor},
            {"FYtdDebit", d.ytdDebit},
            {"FYtdCreditFor", d.ytdCreditFor},
            {"FYtdCredit", d.ytdCredit}};
}

std::string Update(const std::vector<Assignment>& assignments, const std::string& where) {
    return std::string(" update ") + kTable + " set " + Assignments(assignments) + where;
}

} // namespace

// With 12 periods, period 12 of a year gives period 1 of the next year, and period 3 gives period
// 4.
Period NextPeriod(const Period& at, int32_t periodCount) {
    if (at.period + 1 > periodCount)
        return Period{at.year + 1, 1};
    return Period{at.year, at.period + 1};
}

// kDebit and kOpening both take the debit branch. A credit lowers the ending balance, so a credit
// of 100 gives an end of -100 beside a credit of +100.
BalanceDelta Movement(Shape shape, Currency amountFor, Currency amount) {
    BalanceDelta d;
    d.shape = shape;
    if (shape == Shape::kCredit) {
        d.creditFor = amountFor;
        d.credit = amount;
        d.ytdCreditFor = amountFor;
        d.ytdCredit = amount;
        d.endFor = Neg(amountFor);
        d.end = Neg(amount);
    } else {
        d.debitFor = amountFor;
        d.debit = amount;
        d.ytdDebitFor = amountFor;
        d.ytdDebit = amount;
        d.endFor = amountFor;
        d.end = amount;
    }
    return d;
}

// The opening and closing balances are both the remaining amount, negated on the credit side.
// Receipts go to the other side's year-to-date columns whether or not thisYear is set.
BalanceDelta Opening(Shape side,
                     Currency remainFor,
                     Currency remain,
                     Currency occurFor,
                     Currency occur,
                     Currency receiveFor,
                     Currency receive,
                     bool thisYear) {
    BalanceDelta d;
    d.shape = Shape::kOpening;
    // Any side other than kCredit is treated as the debit side.
    bool credit = side == Shape::kCredit;
    d.beginFor = credit ? Neg(remainFor) : remainFor;
    d.begin = credit ? Neg(remain) : remain;
    d.endFor = d.beginFor;
    d.end = d.begin;
    // An occurrence from an earlier year is already in the opening balance, so it adds nothing to
    // this year's own side.
    Currency ownFor = thisYear ? occurFor : Zero();
    Currency own = thisYear ? occur : Zero();
    if (credit) {
        d.ytdCreditFor = ownFor;
        d.ytdCredit = own;
        d.ytdDebitFor = receiveFor;
        d.ytdDebit = receive;
    } else {
        d.ytdDebitFor = ownFor;
        d.ytdDebit = own;
        d.ytdCreditFor = receiveFor;
        d.ytdCredit = receive;
    }
    return d;
}

// Keeps the shape and negates all twelve amounts, so a delta added and then its negation added
// leaves a row unchanged.
BalanceDelta Negated(const BalanceDelta& delta) {
    BalanceDelta d = delta;
    for (Currency* c : {&d.beginFor, &d.begin, &d.debitFor, &d.debit, &d.creditFor, &d.credit, &d.ytdDebitFor,
                        &d.ytdDebit, &d.ytdCreditFor, &d.ytdCredit, &d.endFor, &d.end}) {
        *c = Neg(*c);
    }
    return d;
}

std::string FixedAmount(Currency value) {
    int64_t s = value.scaled;
    bool negative = s < 0;
    // Taking -(s+1) and then adding 1 gives the magnitude of the most negative value without
    // overflowing a signed number.
    uint64_t magnitude = negative ? static_cast<uint64_t>(-(s + 1)) + 1 : static_cast<uint64_t>(s);
    // Written by hand: a posting writes a dozen amounts per bill.
    char buffer[48];
    char* out = buffer;
    if (negative)
        *out++ = '-';
    // With a scale of 10000, scaled -12345 gives the whole part "1" after the sign.
    out = std::to_chars(out, buffer + sizeof buffer, magnitude / Currency::kScale).ptr;
    *out++ = '.';
    uint64_t fraction = magnitude % Currency::kScale;
    // The digits are filled right to left so leading zeros stay: a fraction of 5 becomes "0005",
    // and -12345 ends as "-1.2345".
    for (int i = 3; i >= 0; --i) {
        out[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    // The text ends after the four fraction digits.
    return std::string(buffer, out + 4);
}

std::string SignedAmount(Currency value) {
    // A negative value already starts with "-", so only other values need the "+" that an
    // increment expression requires.
    return value.scaled < 0 ? FixedAmount(value) : "+" + FixedAmount(value);
}

// The department test comes first, so a customer equal to both department and employee gives 2.
// Any rp other than 1 gives 8.
int32_t DerivedItemClass(const BalanceKey& key) {
    if (key.customer == key.department)
        return 2;
    if (key.customer == key.employee)
        return 3;
    return key.rp == 1 ? 1 : 8;
}

std::string ExistsQuery(const BalanceKey& key, const Period& at) {
    // Matches the period and all six key columns, and returns one row when the balance row is
    // present.
    return std::string(" select 1 from ") + kTable + " where " + " FYear=" + SqlNumber(at.year) + " and " +
           " FPeriod=" + SqlNumber(at.period) + " and " + " FCurrencyID=" + SqlNumber(key.currencyId) + " and " +
           " FCustomer=" + SqlNumber(key.customer) + " and " + " FDepartment=" + SqlNumber(key.department) + " and " +
           " FEmployee =" + SqlNumber(key.employee) + " and " + " FRP=" + SqlNumber(key.rp) + " and " +
           " FAccountID =" + SqlNumber(key.accountId);
}

// Each shape writes only the columns it moves. An opening delta writes begin, all four
// year-to-date columns and end.
std::string UpdateRow(const BalanceKey& key, const Period& at, const BalanceDelta& d) {
    std::vector<Assignment> set;
    switch (d.shape) {
    case Shape::kDebit:
        set = {{"FDebit", d.debit},          {"FDebitFor", d.debitFor},
               {"FYtdDebit", d.ytdDebit},    {"FYtdDebitFor", d.ytdDebitFor},
               {"FEndBalanceFor", d.endFor}, {"FEndBalance", d.end}};
        break;
    case Shape::kCredit:
        set = {{"FCredit", d.credit},        {"FCreditFor", d.creditFor},
               {"FYtdCredit", d.ytdCredit},  {"FYtdCreditFor", d.ytdCreditFor},
               {"FEndBalanceFor", d.endFor}, {"FEndBalance", d.end}};
        break;
    case Shape::kOpening:
        set = {{"FBeginBalanceFor", d.beginFor}};
        set.emplace_back("FBeginBalance", d.begin);
        for (const auto& a : YearToDate(d))
            set.push_back(a);
        set.emplace_back("FEndBalanceFor", d.endFor);
        set.emplace_back("FEndBalance", d.end);
        break;
    }
    return Update(set, " where FYear=" + SqlNumber(at.year) + " and FPeriod=" + SqlNumber(at.period) + KeyTail(key));
}

// All twelve columns are written whatever the shape; untouched ones add +0.0000.
std::string AddToRow(const BalanceKey& key, const Period& at, const BalanceDelta& d) {
    const std::vector<Assignment> set = {{"FBeginBalanceFor", d.beginFor},  {"FBeginBalance", d.begin},
                                         {"FDebitFor", d.debitFor},         {"FDebit", d.debit},
                                         {"FCreditFor", d.creditFor},       {"FCredit", d.credit},
                                         {"FYtdDebitFor", d.ytdDebitFor},   {"FYtdDebit", d.ytdDebit},
                                         {"FYtdCreditFor", d.ytdCreditFor}, {"FYtdCredit", d.ytdCredit},
                                         {"FEndBalanceFor", d.endFor},      {"FEndBalance", d.end}};
    return Update(set, " where FYear=" + SqlNumber(at.year) + " and FPeriod=" + SqlNumber(at.period) + KeyTail(key));
}

// A later period's opening balance moves by the change of the ending balance. FPeriod> limits this
// to the rest of the same year.
std::string UpdateLaterPeriods(const BalanceKey& key, const Period& at, const BalanceDelta& d) {
    std::vector<Assignment> set = {{"FBeginBalanceFor", d.endFor}, {"FBeginBalance", d.end}};
    for (const auto& a : YearToDate(d))
        set.push_back(a);
    set.emplace_back("FEndBalanceFor", d.endFor);
    set.emplace_back("FEndBalance", d.end);
    return Update(set, " where FYear=" + SqlNumber(at.year) + " and FPeriod>" + SqlNumber(at.period) + KeyTail(key));
}

// Year-to-date sums restart each year, so later years take only the opening and closing balances.
std::string UpdateLaterYears(const BalanceKey& key, const Period& at, const BalanceDelta& d) {
    std::vector<Assignment> set = {{"FBeginBalanceFor", d.endFor},
                                   {"FBeginBalance", d.end},
                                   {"FEndBalanceFor", d.endFor},
                                   {"FEndBalance", d.end}};
    return Update(set, " where FYear>" + SqlNumber(at.year) + KeyTail(key));
}

std::string InsertRow(const BalanceKey& key, int32_t itemClassId, const Period& at, const BalanceDelta& d) {
    // These 21 values must stay in the order of the column list below.
    std::vector<std::string> values = {
            SqlNumber(at.year),          SqlNumber(at.period),      SqlNumber(itemClassId),
            SqlNumber(key.customer),     SqlNumber(key.department), SqlNumber(key.employee),
            SqlNumber(key.accountId),    SqlNumber(key.currencyId), FixedAmount(d.beginFor),
            FixedAmount(d.debitFor),     FixedAmount(d.creditFor),  FixedAmount(d.ytdDebitFor),
            FixedAmount(d.ytdCreditFor), FixedAmount(d.endFor),     FixedAmount(d.begin),
            FixedAmount(d.debit),        FixedAmount(d.credit),     FixedAmount(d.ytdDebit),
            FixedAmount(d.ytdCredit),    FixedAmount(d.end),        SqlNumber(key.rp)};
    std::string text = std::string(" Insert into ") + kTable + "(FYear,FPeriod,FItemClassID,FCustomer,FDepartment," +
                       " FEmployee,FAccountID,FCurrencyID,FBeginBalanceFor," +
                       " FDebitFor,FCreditFor,FYtdDebitFor,FYtdCreditFor,FEndBalanceFor," +
                       " FBeginBalance,FDebit,FCredit,FYtdDebit,FYtdCredit,FEndBalance,FRP) " + " values(";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ",";
        text += values[i];
    }
    return text + ") ";
}

// Amounts sit in parentheses, so a negative value reads "+( -5.0000)". Across a year boundary the
// year-to-date columns are still written, but add zero.
std::string CarryIntoExisting(const BalanceKey& key, const Period& at, const BalanceDelta& d, bool sameYear) {
    std::string text = std::string(" update ") + kTable + " set FBeginBalanceFor=FBeginBalanceFor + ( " +
                       FixedAmount(d.endFor) + " )," + "     FBeginBalance=FBeginBalance+( " + FixedAmount(d.end) +
                       ")," + " FEndBalanceFor=FEndBalanceFor + ( " + FixedAmount(d.endFor) + " )," +
                       " FEndBalance=FEndBalance+( " + FixedAmount(d.end) + ")";
    for (const auto& [column, value] : YearToDate(d))
        text += std::string(", ") + column + "=" + column + "+( " + FixedAmount(sameYear ? value : Zero()) + ")";
    return text + " where FYear=" + SqlNumber(at.year) + " and FPeriod=" + SqlNumber(at.period) + KeyTail(key);
}

std::string
CarryIntoNew(const BalanceKey& key, int32_t itemClassId, const Period& at, const BalanceDelta& d, bool sameYear) {
    // The new row starts from the carried delta: opening equals closing, and there are no period
    // debits or credits.
    return InsertRow(key, itemClassId, at, Carried(d, sameYear));
}

// The period's own debit and credit stay zero, since that movement belongs to the original period.
BalanceDelta Carried(const BalanceDelta& d, bool sameYear) {
    BalanceDelta carried;
    carried.shape = d.shape;
    carried.beginFor = d.endFor;
    carried.begin = d.end;
    carried.endFor = d.endFor;
    carried.end = d.end;
    if (sameYear) {
        carried.ytdDebitFor = d.ytdDebitFor;
        carried.ytdDebit = d.ytdDebit;
        carried.ytdCreditFor = d.ytdCreditFor;
        carried.ytdCredit = d.ytdCredit;
    }
    return carried;
}

BatchRunner::BatchRunner(bool oracle, Executor executor, size_t limit)
    : oracle_(oracle), executor_(std::move(executor)), limit_(limit) {}

std::string BatchRunner::Compose(const std::vector<std::string>& statements) const {
    if (!oracle_)
        return JoinStatements(statements);
    // A PL/SQL block needs every statement closed, and every batch, also one cut for its length, framed.
    std::string text = " Begin ";
    for (const std::string& s : statements)
        text += kLineBreak + s + ";";
    return text + kLineBreak + " end ; ";
}

void BatchRunner::Add(const std::string& statement) {
    // The first statement of a batch is always accepted, even when it alone is longer than the
    // limit. With limit 100 and no Oracle, pending text of 60 plus a new 40 measures 100 + 2×2 =
    // 104, so the batch is flushed first.
    if (!statements_.empty() && Measure(statements_.size() + 1, length_ + statement.size()) > limit_)
        Flush();
    statements_.push_back(statement);
    length_ += statement.size();
}

size_t BatchRunner::Measure(size_t count, size_t textLength) const {
    // Joined by line breaks; on Oracle each statement also takes its line break and ";" inside the frame.
    if (oracle_)
        return textLength + count * 3 + std::string_view(" Begin ").size() + 2 + std::string_view(" end ; ").size();
    // From Add the count is at least 2, so count - 1 never wraps.
    return textLength + (count - 1) * 2;
}

void BatchRunner::Flush() {
    // An empty runner runs nothing.
    if (statements_.empty())
        return;
    std::vector<std::string> batch;
    // The runner is emptied and its length reset before the executor runs.
    batch.swap(statements_);
    length_ = 0;
    executor_(Compose(batch));
}

} // namespace quenda::audit

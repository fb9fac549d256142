// Stand-in of the suite's stored procedure p_rp_ReCalBalance: the database-side rebuild of the period balances
// (t_RP_ContactBal) of one side for a range of periods, for all partners ('%') or for one (its id as text).
//
//   exec p_rp_ReCalBalance StartYear, StartPeriod, EndYear, EndPeriod, RP (1 receivable, 0 payable), 'partner'
//
// Where NewBalUpdate.ReCalBal posts every ledger row again one by one, this works by sets: the movements of the
// range are summed per balance key and period in a few statements, the balances are run forward in memory
// and written back in multi-row inserts. It follows the same rules as the posting, so both rebuilds give the
// same balances:
//
//   - the range starts no earlier than the side's first period and always runs through the current period
//     (the later periods open with the range's closing balances, so they are rebuilt with it);
//   - the rows of the period before the start are carried in; year-to-date columns restart in period 1;
//   - audited ledger rows of the range are posted by kind: invoices, other bills (debit), receipt and payment
//     bills per settlement account (credit; FPre -1 negated), kinds 8 and 101 (negated debits), 9 (credit),
//     bad-debt recoveries of rows marked FIsBad, and the side's exchange adjustments (local currency);
//   - sales styles 100 and 20298 and purchase style 251 are settled on issue and not posted;
//   - from the side's first period the opening rows of the side (or of the one partner) are posted into it;
//   - the ledger rows keep their audited bit and count in the balances (FToBal 1); kinds 8, 9 and 101 are
//     marked posted, the others unposted, as a rebuild through NewBalUpdate leaves them.
//
// Documents whose own period lies outside the range (a bill moved after its ledger row was written) are left
// out: nothing of the range could hold them.
#include "audit/BalanceProgress.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "db/Connection.h"
#include "db/Procedures.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace quenda::suite {
namespace {

constexpr const char* kName = "p_rp_ReCalBalance";
constexpr size_t kRowsPerInsert = 200;

struct Period {
    int32_t year = 0;
    int32_t period = 0;

    friend auto operator<=>(const Period&, const Period&) = default;
};

// The balance key without the period.
struct Key {
    int32_t rp = 0, customer = 0, department = 0, employee = 0, currency = 0, account = 0;

    friend auto operator<=>(const Key&, const Key&) = default;
};

// Amounts in ten-thousandths, bill currency and local currency side by side.
struct Pair {
    int64_t forAmount = 0;
    int64_t local = 0;

    Pair& operator+=(const Pair& o) {
        forAmount += o.forAmount;
        local += o.local;
        return *this;
    }
};

Pair operator-(const Pair& a) {
    return Pair{-a.forAmount, -a.local};
}

Pair operator+(Pair a, const Pair& b) {
    return a += b;
}

Pair operator-(const Pair& a, const Pair& b) {
    return a + (-b);
}

// What one period of one key receives.
struct Movement {
    Pair begin, debit, credit, ytdDebit, ytdCredit;
    int32_t itemClass = 0;
};

struct Row {
    Pair begin, debit, credit, ytdDebit, ytdCredit, end;
    int32_t itemClass = 0;
};

int64_t Scaled(const db::Recordset& rs, std::string_view field) {
    const Variant& v = rs.Value(field);
    return v.IsNull() || v.IsEmpty() ? 0 : CCur(v).scaled;
}

Pair Amounts(const db::Recordset& rs, std::string_view forField, std::string_view localField) {
    return Pair{Scaled(rs, forField), Scaled(rs, localField)};
}

[[noreturn]] void Fail(int32_t number, const std::string& description) {
    throw ComError(number, kName, description);
}

std::string ArpValue(db::Connection& cn, const std::string& key) {
    auto rs =
            cn.Execute(" Select FValue From t_RP_SystemProfile Where UPPER(FCategory) = 'ARP' And FKey ='" + key + "'");
    if (rs->IsEOF() || rs->Value(0).IsNull())
        return "0";
    return CStr(rs->Value(0));
}

int32_t ArpWhole(db::Connection& cn, const std::string& key) {
    return static_cast<int32_t>(Val(ArpValue(cn, key)));
}

class Rebuild {
public:
    Rebuild(db::Connection& cn, std::vector<db::ProcParam>& params) : cn_(cn) { ReadArguments(params); }

    void Run();

private:
    void ReadArguments(std::vector<db::ProcParam>& params);
    void ReadParameters();
    std::string SideCondition(const std::string& alias) const;
    std::string RangeCondition(const std::string& alias) const;
    std::string DocumentRange(const std::string& alias) const;
    void CheckOpeningFinished();
    void ReadCarried();
    void ReadMovements();
    void ReadGroups(const std::string& sql, bool credit);
    void ReadAdjustments();
    void ReadOpening();
    void Add(const Key& key, const Period& at, const Movement& m);
    void WriteRows();
    void MarkLedger();
    void Report(std::string_view stage, int64_t done, int64_t total);

    Period Next(const Period& at) const {
        return at.period + 1 > periodCount_ ? Period{at.year + 1, 1} : Period{at.year, at.period + 1};
    }

    db::Connection& cn_;
    Period start_, end_, use_, current_;
    bool receivable_ = true;
    int32_t customer_ = 0; // 0: every partner of the side
    int32_t periodCount_ = 12;
    std::map<Key, Row> carried_;
    std::map<Key, std::map<Period, Movement>> movements_;
};

void Rebuild::ReadArguments(std::vector<db::ProcParam>& params) {
    if (params.size() < 6)
        Fail(err::kInvalidArgument, "p_rp_ReCalBalance expects StartYear, StartPeriod, EndYear, EndPeriod, RP "
                                    "and the partner ('%' or an id)");
    auto whole = [&](size_t i) { return CLng(NullToDefault(params[i].value, Variant(int32_t{0}))); };
    start_ = Period{whole(0), whole(1)};
    end_ = Period{whole(2), whole(3)};
    receivable_ = whole(4) != 0;
    std::string partner = params[5].value.IsNull() ? std::string() : CStr(params[5].value);
    if (partner == "%") {
        customer_ = 0;
    } else if (!partner.empty() && partner.size() < 10 &&
               std::all_of(partner.begin(), partner.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        customer_ = std::stoi(partner);
    } else {
        Fail(err::kInvalidArgument,
             "p_rp_ReCalBalance: the partner must be '%' or a partner id, not '" + partner + "'");
    }
}

void Rebuild::ReadParameters() {
    const char* ar[] = {"FARCurYear", "FARCurPeriod", "FARUseYear", "FARUsePeriod"};
    const char* ap[] = {"FAPCurYear", "FAPCurPeriod", "FAPUseYear", "FAPUsePeriod"};
    const char** keys = receivable_ ? ar : ap;
    current_ = Period{ArpWhole(cn_, keys[0]), ArpWhole(cn_, keys[1])};
    use_ = Period{ArpWhole(cn_, keys[2]), ArpWhole(cn_, keys[3])};
    auto rs = cn_.Execute("Select FValue From t_SystemProfile Where FCategory = 'GL' And FKey = 'PeriodCount'");
    periodCount_ = rs->IsEOF() || rs->Value(0).IsNull() ? 0 : static_cast<int32_t>(Val(CStr(rs->Value(0))));
    if (current_.year == 0 || current_.period == 0)
        Fail(err::kParametersNotSet, "系统参数还未设置");
}

std::string Rebuild::SideCondition(const std::string& alias) const {
    std::string text = alias + "FRP=" + (receivable_ ? "1" : "0");
    if (customer_ > 0)
        text += " and " + alias + "FCustomer=" + SqlNumber(customer_);
    return text;
}

// Rows from the start through the end period, by their own year and period.
std::string Rebuild::RangeCondition(const std::string& alias) const {
    return " and (" + alias + "FYear>" + SqlNumber(start_.year) + " or (" + alias + "FYear=" + SqlNumber(start_.year) +
           " and " + alias + "FPeriod>=" + SqlNumber(start_.period) + ")) and (" + alias + "FYear<" +
           SqlNumber(end_.year) + " or (" + alias + "FYear=" + SqlNumber(end_.year) + " and " + alias +
           "FPeriod<=" + SqlNumber(end_.period) + ")) ";
}

std::string Rebuild::DocumentRange(const std::string& alias) const {
    return RangeCondition(alias);
}

void Rebuild::Report(std::string_view stage, int64_t done, int64_t total) {
    ReportBalanceProgress(BalanceProgress{kName, stage, done, total, start_.year, start_.period});
}

void Rebuild::Run() {
    ReadParameters();
    if (start_ < use_)
        start_ = use_;
    end_ = current_;
    Report("start", 0, 0);
    CheckOpeningFinished();

    cn_.Execute(" delete from t_rp_contactbal where " + SideCondition("") + RangeCondition(""));
    Report("delete", 0, 0);
    ReadCarried();
    Report("carry", 0, 0);
    ReadMovements();
    if (start_ == use_) {
        ReadOpening();
        Report("opening", 0, 0);
    }
    WriteRows();
    MarkLedger();
}

// Posting requires the side's opening balances to be finished, as soon as there is anything to post.
void Rebuild::CheckOpeningFinished() {
    if (Val(ArpValue(cn_, receivable_ ? "FFinishInitAR" : "FFinishInitAP")) != 0)
        return;
    auto ledger = cn_.Execute(" select count(*) from t_rp_contact where (FStatus & 1)=1 and FIsInit=0 and "
                              "FType in (1,2,3,4,5,6,8,9,101) and " +
                              SideCondition("") + RangeCondition(""));
    auto adjustments =
            cn_.Execute(" select count(*) from t_rp_adjustaccount where " + SideCondition("") + RangeCondition(""));
    if (CLng(ledger->Value(0)) + CLng(adjustments->Value(0)) > 0)
        Fail(err::kOpeningNotFinished, "系统还未结束初始化");
}

void Rebuild::ReadCarried() {
    Period before = start_.period == 1 ? Period{start_.year - 1, periodCount_} : Period{start_.year, start_.period - 1};
    auto rs = cn_.Execute(" select * from t_rp_contactbal where " + SideCondition("") +
                          " and FYear=" + SqlNumber(before.year) + " and FPeriod=" + SqlNumber(before.period));
    for (; !rs->IsEOF(); rs->MoveNext()) {
        Key key{LongOrZero(rs->Value("FRP")),         LongOrZero(rs->Value("FCustomer")),
                LongOrZero(rs->Value("FDepartment")), LongOrZero(rs->Value("FEmployee")),
                LongOrZero(rs->Value("FCurrencyID")), LongOrZero(rs->Value("FAccountID"))};
        Row& row = carried_[key];
        row.end += Amounts(*rs, "FEndBalanceFor", "FEndBalance");
        // Year-to-date columns go on within the year only.
        if (start_.period != 1) {
            row.ytdDebit += Amounts(*rs, "FYtdDebitFor", "FYtdDebit");
            row.ytdCredit += Amounts(*rs, "FYtdCreditFor", "FYtdCredit");
        }
        row.itemClass = LongOrZero(rs->Value("FItemClassID"));
    }
}

void Rebuild::Add(const Key& key, const Period& at, const Movement& m) {
    Movement& into = movements_[key][at];
    into.begin += m.begin;
    into.debit += m.debit;
    into.credit += m.credit;
    into.ytdDebit += m.ytdDebit;
    into.ytdCredit += m.ytdCredit;
    if (into.itemClass == 0)
        into.itemClass = m.itemClass;
}

// A grouped statement gives FYear, FPeriod, FRP, FCustomer, FDepartment, FEmployee, FCurrencyID, FAccountID,
// FItemClassID and the sums FAmountFor, FAmount of one direction.
void Rebuild::ReadGroups(const std::string& sql, bool credit) {
    auto rs = cn_.Execute(sql);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        Key key{LongOrZero(rs->Value("FRP")),         LongOrZero(rs->Value("FCustomer")),
                LongOrZero(rs->Value("FDepartment")), LongOrZero(rs->Value("FEmployee")),
                LongOrZero(rs->Value("FCurrencyID")), LongOrZero(rs->Value("FAccountID"))};
        Period at{LongOrZero(rs->Value("FYear")), LongOrZero(rs->Value("FPeriod"))};
        if (at < start_ || end_ < at)
            continue;
        Movement m;
        Pair amount = Amounts(*rs, "FAmountFor", "FAmount");
        (credit ? m.credit : m.debit) = amount;
        (credit ? m.ytdCredit : m.ytdDebit) = amount;
        m.itemClass = LongOrZero(rs->Value("FItemClassID"));
        Add(key, at, m);
    }
}

void Rebuild::ReadMovements() {
    const std::string side = receivable_ ? "1" : "0";
    // The audited ledger rows of the range, as ReCalBal marks them.
    const std::string marked = " (c.FStatus & 1)=1 and c.FIsInit=0 and " + SideCondition("c.") + RangeCondition("c.");
    const std::string groupByContact =
            " group by c.FYear,c.FPeriod,c.FCustomer,c.FDepartment,c.FEmployee,c.FCurrencyID";

    ReadGroups(" select c.FYear,c.FPeriod,1 FRP,c.FCustomer,c.FDepartment,c.FEmployee,c.FCurrencyID,"
               "isnull(s.FCussentAcctID,0) FAccountID,max(i.FItemClassID) FItemClassID,"
               "sum(c.FAmountFor) FAmountFor,sum(c.FAmount) FAmount "
               " from t_rp_contact c join t_item i on c.FCustomer=i.FItemID "
               " join icsale s on c.FInvoiceID=s.FInterID "
               " where c.FType=3 and isnull(s.FSaleStyle,101) not in (100,20298) and " +
                       marked + groupByContact + ",isnull(s.FCussentAcctID,0)",
               false);
    ReadGroups(" select c.FYear,c.FPeriod,0 FRP,c.FCustomer,c.FDepartment,c.FEmployee,c.FCurrencyID,"
               "isnull(s.FCussentAcctID,0) FAccountID,max(i.FItemClassID) FItemClassID,"
               "sum(c.FAmountFor) FAmountFor,sum(c.FAmount) FAmount "
               " from t_rp_contact c join t_item i on c.FCustomer=i.FItemID "
               " join icpurchase s on c.FInvoiceID=s.FInterID "
               " where c.FType=4 and ((c.FStatus & 16) =0) and isnull(s.FPOStyle,252)<>251 and " +
                       marked + groupByContact + ",isnull(s.FCussentAcctID,0)",
               false);
    const std::string styleKept =
            receivable_ ? "isnull(f.FSaleStyle,0) not in (100,20298)" : "isnull(f.FPOStyle,0)<>251";
    ReadGroups(" select a.FYear,a.FPeriod," + side +
                       " FRP,a.FCustomer,a.FDepartment,a.FEmployee,a.FCurrencyID,isnull(a.FAccountID,0) FAccountID,"
                       "max(a.FItemClassID) FItemClassID,sum(a.FAmountFor) FAmountFor,sum(a.FAmount) FAmount "
                       " from t_rp_contact c join t_RP_ARPBill a on a.FBillID=c.FRPBillID "
                       " left join icexpenses f on f.finterid=a.fsourceid and a.fsource in(4,8) "
                       " where c.FType in (1,2) and " +
                       styleKept + " and " + marked + DocumentRange("a.") +
                       " group by a.FYear,a.FPeriod,a.FCustomer,a.FDepartment,a.FEmployee,a.FCurrencyID,"
                       "isnull(a.FAccountID,0)",
               false);
    ReadGroups(" select h.FYear,h.FPeriod," + side +
                       " FRP,h.FCustomer,h.FDepartment,h.FEmployee,h.FCurrencyID,isnull(e.FAccountID,0) FAccountID,"
                       "max(h.FItemClassID) FItemClassID,"
                       "sum(case when h.FPre=-1 then -(e.FSettleAmountFor+e.FDiscountFor) "
                       "else e.FSettleAmountFor+e.FDiscountFor end) FAmountFor,"
                       "sum(case when h.FPre=-1 then -(e.FSettleAmount+e.FDiscount) "
                       "else e.FSettleAmount+e.FDiscount end) FAmount "
                       " from t_rp_contact c join t_RP_NewReceiveBill h on h.FBillID=c.FBillID "
                       " join t_rp_arbillofsh e on h.FBillID=e.FBillID "
                       " where c.FType in (5,6) and " +
                       marked + DocumentRange("h.") +
                       " group by h.FYear,h.FPeriod,h.FCustomer,h.FDepartment,h.FEmployee,h.FCurrencyID,"
                       "isnull(e.FAccountID,0)",
               true);
    // Bad debts (kind 8) belong to the receivable side; kinds 8 and 101 lower what is open.
    if (receivable_) {
        ReadGroups(" select c.FYear,c.FPeriod,1 FRP,c.FCustomer,c.FDepartment,c.FEmployee,c.FCurrencyID,"
                   "isnull(c.FAccountID,0) FAccountID,max(c.FItemClassID) FItemClassID,"
                   "-sum(c.FAmountFor) FAmountFor,-sum(c.FAmount) FAmount from t_rp_contact c "
                   " where c.FType=8 and " +
                           marked + groupByContact + ",isnull(c.FAccountID,0)",
                   false);
    }
    ReadGroups(" select c.FYear,c.FPeriod,c.FRP,c.FCustomer,c.FDepartment,c.FEmployee,c.FCurrencyID,"
               "isnull(c.FAccountID,0) FAccountID,max(c.FItemClassID) FItemClassID,"
               "sum(c.FAmountFor) FAmountFor,sum(c.FAmount) FAmount from t_rp_contact c "
               " where c.FType=9 and " +
                       marked + groupByContact + ",c.FRP,isnull(c.FAccountID,0)",
               true);
    ReadGroups(" select c.FYear,c.FPeriod," + side +
                       " FRP,c.FCustomer,c.FDepartment,c.FEmployee,c.FCurrencyID,"
                       "isnull(c.FAccountID,0) FAccountID,max(c.FItemClassID) FItemClassID,"
                       "-sum(c.FAmountFor) FAmountFor,-sum(c.FAmount) FAmount from t_rp_contact c "
                       " where c.FType=101 and " +
                       marked + groupByContact + ",isnull(c.FAccountID,0)",
               false);
    // Recoveries of bad debts: the receipt bill with the id the marked row is posted by. Most ledgers hold
    // none, and finding the marked rows means reading every ledger row of the range.
    if (!cn_.Execute(" select top 1 1 from t_RP_NewBadDebt where FType=0")->IsEOF())
        ReadGroups(
                " select h.FYear,h.FPeriod," + side +
                        " FRP,h.FCustomer,h.FDepartment,h.FEmployee,h.FCurrencyID,isnull(h.FAccountID,0) FAccountID,"
                        "max(h.FItemClassID) FItemClassID,sum(d.FAmountFor) FAmountFor,sum(d.FAmount) FAmount "
                        " from t_rp_contact c "
                        " join t_RP_NewReceiveBill h on h.FBillID=(case when c.FType in (1,2) then c.FRPBillID "
                        "when c.FType in (3,4) then c.FInvoiceID when c.FType in (5,6) then c.FBillID else c.FID end) "
                        " join (select FReContactID,sum(FAmountFor) FAmountFor,sum(FAmount) FAmount "
                        "from t_RP_NewBadDebt where FType=0 group by FReContactID) d on d.FReContactID=h.FBillID "
                        " where isnull(c.FIsBad,0)=1 and c.FType in (1,2,3,4,5,6,8,9,101) and " +
                        marked +
                        " group by h.FYear,h.FPeriod,h.FCustomer,h.FDepartment,h.FEmployee,h.FCurrencyID,"
                        "isnull(h.FAccountID,0)",
                false);
    ReadAdjustments();
}

// Exchange adjustments move local currency only; without an account they raise what is open on either side.
void Rebuild::ReadAdjustments() {
    auto rs = cn_.Execute(" select FYear,FPeriod,FCustomer,isnull(FDepartment,0) FDepartment,"
                          "isnull(FEmployee,0) FEmployee,FCurrencyID,isnull(FAccountID,0) FAccountID,FAdjustAmount,FDC "
                          " from t_rp_adjustaccount where " +
                          SideCondition("") + RangeCondition(""));
    for (; !rs->IsEOF(); rs->MoveNext()) {
        Key key{receivable_ ? 1 : 0,
                LongOrZero(rs->Value("FCustomer")),
                LongOrZero(rs->Value("FDepartment")),
                LongOrZero(rs->Value("FEmployee")),
                LongOrZero(rs->Value("FCurrencyID")),
                LongOrZero(rs->Value("FAccountID"))};
        int32_t dc = key.account != 0 ? LongOrZero(rs->Value("FDC")) : (receivable_ ? 1 : -1);
        bool debit = receivable_ ? dc == 1 : dc != 1;
        Movement m;
        Pair amount{0, Scaled(*rs, "FAdjustAmount")};
        (debit ? m.debit : m.credit) = amount;
        (debit ? m.ytdDebit : m.ytdCredit) = amount;
        Add(key, Period{LongOrZero(rs->Value("FYear")), LongOrZero(rs->Value("FPeriod"))}, m);
    }
}

// The opening rows of the side (or of the partner), into the side's first period: opening balance from the
// remaining amounts, this year's occurrence as a movement of the row's own side, receipts as one of the other.
void Rebuild::ReadOpening() {
    auto rs = cn_.Execute(" select c.FCurrencyID,c.FCustomer,c.FDepartment,c.FEmployee,b.FAccountID,c.FItemClassID,"
                          "c.FType,b.FOccAmountFor,b.FOccAmount,b.FAmountFor,b.FAmount,b.FReceiveAmountFor,"
                          "b.FReceiveAmount,b.fthisyear "
                          " from t_RP_Contact c,t_rp_begdata b where c.FIsInit=1 and c.FBegID=b.FInterID and " +
                          SideCondition("c."));
    for (; !rs->IsEOF(); rs->MoveNext()) {
        Key key{receivable_ ? 1 : 0,
                LongOrZero(rs->Value("FCustomer")),
                LongOrZero(rs->Value("FDepartment")),
                LongOrZero(rs->Value("FEmployee")),
                LongOrZero(rs->Value("FCurrencyID")),
                LongOrZero(rs->Value("FAccountID"))};
        int32_t type = LongOrZero(rs->Value("FType"));
        bool credit = type == 5 || type == 6 || type == 15 || type == 16;
        const Variant& thisYearValue = rs->Value("fthisyear");
        bool thisYear = !thisYearValue.IsNull() && !thisYearValue.IsEmpty() && CBool(thisYearValue);
        Pair remain = Amounts(*rs, "FAmountFor", "FAmount");
        Pair occur = thisYear ? Amounts(*rs, "FOccAmountFor", "FOccAmount") : Pair{};
        Pair receive = Amounts(*rs, "FReceiveAmountFor", "FReceiveAmount");
        Movement m;
        m.begin = credit ? -remain : remain;
        m.ytdDebit = credit ? receive : occur;
        m.ytdCredit = credit ? occur : receive;
        m.itemClass = LongOrZero(rs->Value("FItemClassID"));
        Add(key, use_, m);
    }
}

int32_t DerivedItemClass(const Key& key) {
    if (key.customer == key.department)
        return 2;
    if (key.customer == key.employee)
        return 3;
    return key.rp == 1 ? 1 : 8;
}

// Runs every key from the start (or its first movement) through the current period and writes its rows.
void Rebuild::WriteRows() {
    std::vector<Key> keys;
    for (const auto& [key, row] : carried_)
        keys.push_back(key);
    for (const auto& [key, periods] : movements_) {
        if (!carried_.count(key))
            keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());

    // The rows go in multi-row inserts with their values bound: the text is the same for every full batch, so
    // it is translated and prepared once, and no amount is formatted and read back.
    constexpr size_t kColumns = 21;
    std::vector<Variant> values;
    values.reserve(kRowsPerInsert * kColumns);
    std::string fullBatchSql;
    int64_t written = 0;
    const int64_t step = ProgressStep(static_cast<int64_t>(keys.size()));
    auto insertText = [](size_t rows) {
        std::string sql = " insert into t_rp_contactbal(FYear,FPeriod,FRP,FCustomer,FDepartment,FEmployee,"
                          "FCurrencyID,FAccountID,FItemClassID,FBeginBalanceFor,FBeginBalance,FDebitFor,FDebit,"
                          "FCreditFor,FCredit,FYtdDebitFor,FYtdDebit,FYtdCreditFor,FYtdCredit,FEndBalanceFor,"
                          "FEndBalance) values ";
        for (size_t i = 0; i < rows; ++i)
            sql += i ? ",(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
        return sql;
    };
    auto flush = [&] {
        if (values.empty())
            return;
        const size_t rows = values.size() / kColumns;
        if (rows == kRowsPerInsert) {
            if (fullBatchSql.empty())
                fullBatchSql = insertText(kRowsPerInsert);
            cn_.Execute(fullBatchSql, values);
        } else {
            cn_.Execute(insertText(rows), values);
        }
        values.clear();
    };

    for (size_t k = 0; k < keys.size(); ++k) {
        const Key& key = keys[k];
        auto carried = carried_.find(key);
        bool hasRow = carried != carried_.end();
        Row state = hasRow ? carried->second : Row{};
        static const std::map<Period, Movement> kNone;
        auto found = movements_.find(key);
        const std::map<Period, Movement>& periods = found == movements_.end() ? kNone : found->second;
        Period previous =
                start_.period == 1 ? Period{start_.year - 1, periodCount_} : Period{start_.year, start_.period - 1};
        for (Period at = start_; !(end_ < at); at = Next(at)) {
            auto m = periods.find(at);
            if (!hasRow && m == periods.end())
                continue;
            Row row;
            Pair ytdDebit = hasRow && at.year == previous.year ? state.ytdDebit : Pair{};
            Pair ytdCredit = hasRow && at.year == previous.year ? state.ytdCredit : Pair{};
            Pair begin = hasRow ? state.end : Pair{};
            row.itemClass = state.itemClass;
            if (m != periods.end()) {
                const Movement& mv = m->second;
                begin += mv.begin;
                row.debit = mv.debit;
                row.credit = mv.credit;
                ytdDebit += mv.ytdDebit;
                ytdCredit += mv.ytdCredit;
                if (row.itemClass == 0)
                    row.itemClass = mv.itemClass;
            }
            if (row.itemClass == 0)
                row.itemClass = DerivedItemClass(key);
            row.begin = begin;
            row.ytdDebit = ytdDebit;
            row.ytdCredit = ytdCredit;
            row.end = begin + row.debit - row.credit;
            for (int32_t whole : {at.year, at.period, key.rp, key.customer, key.department, key.employee, key.currency,
                                  key.account, row.itemClass})
                values.emplace_back(whole);
            for (const Pair* pair : {&row.begin, &row.debit, &row.credit, &row.ytdDebit, &row.ytdCredit, &row.end}) {
                values.emplace_back(Currency{pair->forAmount});
                values.emplace_back(Currency{pair->local});
            }
            if (values.size() == kRowsPerInsert * kColumns)
                flush();
            state = row;
            hasRow = true;
            previous = at;
        }
        if (++written % step == 0 || written == static_cast<int64_t>(keys.size()))
            Report("write", written, static_cast<int64_t>(keys.size()));
    }
    flush();
    Report("finish", written, static_cast<int64_t>(keys.size()));
}

void Rebuild::MarkLedger() {
    cn_.Execute(" update t_rp_contact set FStatus=FStatus & 127,FToBal=1,"
                "FPost=(case when FType in (8,9,101) then 1 else 0 end) where (FStatus & 1)=1 and FIsInit=0 and " +
                SideCondition("") + RangeCondition("") +
                // Rows already marked so (a rebuild run again) are not written again.
                " and (FStatus<>(FStatus & 127) or isnull(FToBal,0)<>1 or "
                "isnull(FPost,-1)<>(case when FType in (8,9,101) then 1 else 0 end))");
    if (start_ == use_)
        cn_.Execute(" update t_rp_contact set FPost=1 where FIsInit=1 and " + SideCondition(""));
}

db::RecordsetPtr ReCalBalance(db::Connection& cn, std::vector<db::ProcParam>& params) {
    Rebuild(cn, params).Run();
    return nullptr;
}

const db::ProcedureRegistration kRegistration(kName, &ReCalBalance);

} // namespace
} // namespace quenda::suite

// NewBalUpdate.Post: adds one document's amounts to the period balances of t_RP_ContactBal when it is
// audited, takes them off again when the audit is withdrawn, and carries the change into the later periods.
// It also posts the opening rows of a side (kind 11), bad-debt records and exchange adjustments.
#include "audit/BalancePosting.h"

#include "audit/BalanceStatements.h"
#include "audit/NewBalUpdate.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/DbMetadata.h"
#include "frame/Messages.h"
#include "ledger/Globals.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quenda::audit {

// The balance rows of the keys a rebuild reached, as its postings changed them. A stored row keeps what the
// postings added to it; a row the postings created keeps its whole content.
class BalanceMirror {
public:
    // One stored or new period row of a key. inserted marks a row created in memory, written by
    // InsertRow with its whole value; changed marks a stored row whose value, starting at zero,
    // holds only the sum of what was added, written by AddToRow. A row both inserted and changed
    // is inserted once.
    struct Row {
        Period at;
        int32_t itemClass = 0;
        bool inserted = false;
        bool changed = false;
        BalanceDelta value;
    };

    // The rows of a key in period order, read at the key's first use; null for a key posted by statements.
    std::vector<Row>* RowsOf(db::Connection& cn, const BalanceKey& key) {
        // The six key fields order the map; a key is read from the database once and then served
        // from memory until WriteBack clears the map.
        const std::array<int32_t, 6> id{key.rp,         key.customer, key.currencyId,
                                        key.department, key.employee, key.accountId};
        auto it = keys_.find(id);
        if (it == keys_.end())
            it = keys_.emplace(id, Load(cn, key)).first;
        // A direct key stays with statements until the map is cleared: BalanceWriter gets null and
        // posts that key's rows by SQL.
        return it->second.direct ? nullptr : &it->second.rows;
    }

    // Rows are written key by key in period order: an inserted row as a full row, a changed stored
    // row as its added amounts; rows no posting touched write nothing.
    void WriteBack(BatchRunner& batch) {
        for (const auto& [id, entry] : keys_) {
            for (const Row& row : entry.rows) {
                if (row.inserted) {
                    batch.Add(InsertRow(entry.key, row.itemClass, row.at, row.value));
                } else if (row.changed) {
                    batch.Add(AddToRow(entry.key, row.at, row.value));
                }
            }
        }
        // After the flush the database holds every kept row, so the map is emptied and later uses
        // read their keys afresh.
        batch.Flush();
        keys_.clear();
    }

private:
    struct Entry {
        BalanceKey key;
        bool direct = false;
        std::vector<Row> rows;
    };

    // Only the periods and whether any amount is null are read; the amounts stay in the database,
    // since a stored row's value collects only additions.
    static Entry Load(db::Connection& cn, const BalanceKey& key) {
        static constexpr const char* kAmounts[] = {
                "FBeginBalanceFor", "FBeginBalance", "FDebitFor",     "FDebit",     "FCreditFor",     "FCredit",
                "FYtdDebitFor",     "FYtdDebit",     "FYtdCreditFor", "FYtdCredit", "FEndBalanceFor", "FEndBalance"};
        std::string sql = " select FYear,FPeriod";
        for (const char* column : kAmounts)
            sql += std::string(",") + column;
        sql += " from t_RP_ContactBal where FCustomer=" + SqlNumber(key.customer) +
               " and FDepartment=" + SqlNumber(key.department) + " and FEmployee=" + SqlNumber(key.employee) +
               " and FCurrencyID=" + SqlNumber(key.currencyId) + " and FRP=" + SqlNumber(key.rp) +
               " and FAccountID=" + SqlNumber(key.accountId) + " order by FYear,FPeriod";
        Entry entry;
        entry.key = key;
        auto rs = cn.Execute(sql);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            Row row;
            row.at = Period{LongOrZero(rs->Value("FYear")), LongOrZero(rs->Value("FPeriod"))};
            bool empty = false;
            // A null in any of the twelve amount columns makes the row empty.
            for (const char* column : kAmounts)
                empty = empty || rs->Value(column).IsNull();
            // An empty amount stays empty whatever is added to it, and two rows of one period both take each
            // change: statements keep those as they are.
            if (empty || (!entry.rows.empty() && entry.rows.back().at == row.at)) {
                // The rows read so far are dropped and the key is marked direct.
                entry.direct = true;
                entry.rows.clear();
                return entry;
            }
            entry.rows.push_back(row);
        }
        return entry;
    }

    // Keyed by rp, customer, currency, department, employee and account.
    std::map<std::array<int32_t, 6>, Entry> keys_;
};

} // namespace quenda::audit

namespace quenda {
namespace {

using audit::BalanceDelta;
using audit::BalanceKey;
using audit::Calendar;
using audit::Period;
using audit::Shape;

// Posting kinds (BillType).
constexpr int32_t kSalesInvoice = 3;
constexpr int32_t kPurchaseInvoice = 4;
constexpr int32_t kOtherBill = 6;
constexpr int32_t kReceiptBill = 7;
constexpr int32_t kBadDebt = 8;
constexpr int32_t kKind9 = 9;
constexpr int32_t kOpeningKind10 = 10;
constexpr int32_t kOpening = 11;
constexpr int32_t kBadDebtRecovery = 100;
constexpr int32_t kKind101 = 101;
constexpr int32_t kExchangeAdjustment = 102;

// Kinds 10 and 11 post into the side's first period, run batched, and skip the check that
// initialization has ended.
bool IsOpeningKind(int32_t kind) {
    return kind == kOpeningKind10 || kind == kOpening;
}

// Kinds whose rows dated after the current period wait: they are posted when their period comes.
bool WaitsForItsPeriod(int32_t kind) {
    // Kinds 3, 4, 6 to 9 and 101; kinds 10, 11, 100 and 102 post whatever their date. For example,
    // with period 4 current, a receipt bill row dated period 5 is left out.
    return kind == kSalesInvoice || kind == kPurchaseInvoice || (kind >= kOtherBill && kind <= kKind9) ||
           kind == kKind101;
}

// Works on the scaled integer, so negating loses nothing.
Currency Neg(Currency value) {
    return Currency::FromScaled(-value.scaled);
}

void AddTo(Currency& to, Currency value) {
    to.scaled += value.scaled;
}

// What the statements of BalanceStatements add to a row, applied to the row kept in memory.
void AddYearToDate(BalanceDelta& v, const BalanceDelta& d) {
    // A debit-shaped delta moves only the year-to-date debits, a credit-shaped one only the
    // credits, and an opening delta both.
    if (d.shape != Shape::kCredit) {
        AddTo(v.ytdDebitFor, d.ytdDebitFor);
        AddTo(v.ytdDebit, d.ytdDebit);
    }
    if (d.shape != Shape::kDebit) {
        AddTo(v.ytdCreditFor, d.ytdCreditFor);
        AddTo(v.ytdCredit, d.ytdCredit);
    }
}

// UpdateRow.
void AddToOwnRow(BalanceDelta& v, const BalanceDelta& d) {
    // Opening deltas change the beginning balance, debit and credit deltas their own columns;
    // every shape then moves the year-to-date and end balances.
    switch (d.shape) {
    case Shape::kDebit:
        AddTo(v.debit, d.debit);
        AddTo(v.debitFor, d.debitFor);
        break;
    case Shape::kCredit:
        AddTo(v.credit, d.credit);
        AddTo(v.creditFor, d.creditFor);
        break;
    case Shape::kOpening:
        AddTo(v.beginFor, d.beginFor);
        AddTo(v.begin, d.begin);
        break;
    }
    AddYearToDate(v, d);
    AddTo(v.endFor, d.endFor);
    AddTo(v.end, d.end);
}

// UpdateLaterPeriods and CarryIntoExisting within the year; UpdateLaterYears and CarryIntoExisting into a
// later year.
void AddToLaterRow(BalanceDelta& v, const BalanceDelta& d, bool sameYear) {
    // A change of an earlier period's end balance becomes a change of both beginning and end of
    // each later period. Year-to-date sums move only within the same year: a debit of 100 into
    // 2026 period 3 with 2027 period 2 current raises begin, end and year-to-date debit of 2026
    // periods 4 onward, but only begin and end in 2027.
    AddTo(v.beginFor, d.endFor);
    AddTo(v.begin, d.end);
    if (sameYear)
        AddYearToDate(v, d);
    AddTo(v.endFor, d.endFor);
    AddTo(v.end, d.end);
}

// One row of the source: where it goes, how much, and what may keep it out.
struct SourceRow {
    BalanceKey key;
    Period at;
    int32_t itemClassId = 0; // 0: derived from the key
    BalanceDelta delta;      // as posted (sign +1)
    bool skipped = false;    // a sale or purchase style that is settled on issue
};

// The posting of one call: the period balances it reads and writes, on the call's one connection.
class BalanceWriter {
public:
    // Both batch_ and each row's own batch run statements through Run, so every statement is
    // checked for errors on the one connection.
    BalanceWriter(PublicClass& self,
                  db::Connection& cn,
                  Period current,
                  bool batched,
                  Calendar& calendar,
                  audit::BalanceMirror* mirror)
        : self_(self), cn_(cn), current_(current), batched_(batched), oracle_(self.Data().IsOracle()),
          batch_(oracle_, [this](const std::string& text) { Run(text); }), calendar_(calendar), mirror_(mirror) {}

    // Posts (sign +1) or un-posts (sign -1) one row. Un-posting never creates a balance row.
    void Write(const SourceRow& row, bool post) {
        // Un-posting writes the negated delta through the same paths.
        BalanceDelta delta = post ? row.delta : audit::Negated(row.delta);
        // Batched (opening) postings never use the mirror; DocumentPoster::Post writes the kept
        // rows back before an opening kind runs.
        if (mirror_ != nullptr && !batched_) {
            if (auto* rows = mirror_->RowsOf(cn_, row.key)) {
                WriteKept(*rows, row, delta, post);
                return;
            }
        }
        // A row dated outside the current period must also change every later period.
        bool moved = !(row.at == current_);
        // In batched mode the previous row's insert may still wait in batch_, unseen by an Exists
        // query, so a row of the same key as the one before counts as existing. The opening query
        // orders its rows by key, so rows of one key follow each other: the first inserts, the
        // next ones update.
        bool exists = (batched_ && previous_ && *previous_ == row.key) || Exists(row.key, row.at);
        if (!exists && post && !batched_) {
            // Another client may be adding this key's first rows at this moment, unseen until it commits (READ
            // COMMITTED): wait for it behind the save lock, then look again, so a key never gets two rows.
            Run("Update t_rp_LockTable SET FinterID=FinterID ");
            exists = Exists(row.key, row.at);
        }
        previous_ = row.key;
        std::vector<std::string> statements;
        if (exists) {
            statements.push_back(audit::UpdateRow(row.key, row.at, delta));
            if (moved) {
                statements.push_back(audit::UpdateLaterPeriods(row.key, row.at, delta));
                statements.push_back(audit::UpdateLaterYears(row.key, row.at, delta));
            }
        } else if (post) {
            // An item class of 0 on the row is derived from the key.
            int32_t itemClass = row.itemClassId > 0 ? row.itemClassId : audit::DerivedItemClass(row.key);
            statements.push_back(audit::InsertRow(row.key, itemClass, row.at, delta));
            if (moved)
                CarryForward(row.key, itemClass, row.at, delta, statements);
        }
        // Only when un-posting a key with no row in that period.
        if (statements.empty())
            return;
        // Queued until the batch is flushed, at the latest by Finish.
        if (batched_) {
            for (const std::string& s : statements)
                batch_.Add(s);
            return;
        }
        // A row's statements run together, framed as a block on Oracle like every batch.
        audit::BatchRunner rowBatch(oracle_, [this](const std::string& text) { Run(text); });
        for (const std::string& s : statements)
            rowBatch.Add(s);
        rowBatch.Flush();
    }

    // Post calls this after its row loop; any batched statements still queued run here.
    void Finish() { batch_.Flush(); }

private:
    using KeptRow = audit::BalanceMirror::Row;

    // Null when the key has no kept row for that period.
    static KeptRow* Find(std::vector<KeptRow>& rows, const Period& at) {
        for (KeptRow& r : rows) {
            if (r.at == at)
                return &r;
        }
        return nullptr;
    }

    // Placed before the first row not earlier than the new one, keeping year and period order;
    // callers Find first, so no period is added twice.
    static void Insert(std::vector<KeptRow>& rows, const KeptRow& row) {
        auto at = rows.begin();
        while (at != rows.end() &&
               (at->at.year < row.at.year || (at->at.year == row.at.year && at->at.period < row.at.period))) {
            ++at;
        }
        rows.insert(at, row);
    }

    // Write's statements applied to the key's rows in memory: the row's own update and those of the later
    // periods and years, or the insert and the carry into every later period up to the current one.
    void WriteKept(std::vector<KeptRow>& rows, const SourceRow& row, const BalanceDelta& delta, bool post) {
        const bool moved = !(row.at == current_);
        // As on the update path, only rows already kept for the key take the later-period change;
        // none are created.
        if (KeptRow* own = Find(rows, row.at)) {
            AddToOwnRow(own->value, delta);
            own->changed = true;
            if (!moved)
                return;
            // Later rows of the same year take the year-to-date change as well; rows of later
            // years do not.
            for (KeptRow& later : rows) {
                if (later.at.year == row.at.year && later.at.period > row.at.period) {
                    AddToLaterRow(later.value, delta, true);
                    later.changed = true;
                } else if (later.at.year > row.at.year) {
                    AddToLaterRow(later.value, delta, false);
                    later.changed = true;
                }
            }
            return;
        }
        // Un-posting a missing row changes nothing.
        if (!post)
            return;
        const int32_t itemClass = row.itemClassId > 0 ? row.itemClassId : audit::DerivedItemClass(row.key);
        // Marked inserted, so WriteBack writes its whole value.
        Insert(rows, KeptRow{row.at, itemClass, true, true, delta});
        if (!moved)
            return;
        ReadCalendar();
        const int32_t steps = calendar_.stepCount, perYear = calendar_.periodsPerYear;
        const int64_t last = audit::Position(current_, perYear);
        // Every period from the one after row.at up to the current one, stepped and compared as
        // CarryForward does: a kept row takes the carry, a missing one is created from Carried.
        for (Period next = audit::NextPeriod(row.at, steps); audit::Position(next, perYear) <= last;
             next = audit::NextPeriod(next, steps)) {
            const bool sameYear = next.year == row.at.year;
            if (KeptRow* existing = Find(rows, next)) {
                AddToLaterRow(existing->value, delta, sameYear);
                existing->changed = true;
            } else {
                Insert(rows, KeptRow{next, itemClass, true, true, Carried(delta, sameYear)});
            }
        }
    }

    // A stepCount below 0 means not read yet. The calendar belongs to the DocumentPoster and is
    // shared by all its writers, so the profile is read once per poster.
    void ReadCalendar() {
        if (calendar_.stepCount < 0) {
            calendar_.stepCount = CLng(Variant(ProfileNumber(GetSystemProfile(self_.Data(), "PeriodCount", "GL"))));
            calendar_.periodsPerYear = GetMaxPeriod(self_.Data());
        }
    }

    // True when the key has a row in that period.
    bool Exists(const BalanceKey& key, const Period& at) { return !cn_.Execute(audit::ExistsQuery(key, at))->IsEOF(); }

    // Every period after `at` up to the current one takes the inserted row's balances: periods are stepped
    // by the ledger's period count and compared by the calendar's number of periods.
    void CarryForward(const BalanceKey& key,
                      int32_t itemClass,
                      const Period& at,
                      const BalanceDelta& delta,
                      std::vector<std::string>& statements) {
        // Each later period is looked up now, before any of the statements run: a stored row gets
        // CarryIntoExisting, a missing one CarryIntoNew.
        ReadCalendar();
        const int32_t steps = calendar_.stepCount, perYear = calendar_.periodsPerYear;
        int64_t last = audit::Position(current_, perYear);
        for (Period next = audit::NextPeriod(at, steps); audit::Position(next, perYear) <= last;
             next = audit::NextPeriod(next, steps)) {
            bool sameYear = next.year == at.year;
            if (Exists(key, next)) {
                statements.push_back(audit::CarryIntoExisting(key, next, delta, sameYear));
            } else {
                statements.push_back(audit::CarryIntoNew(key, itemClass, next, delta, sameYear));
            }
        }
    }

    // Each statement is checked with HasADOError on the same connection right after it runs.
    void Run(const std::string& text) {
        cn_.Execute(text);
        HasADOError(cn_, true);
    }

    PublicClass& self_;
    db::Connection& cn_;
    Period current_;
    bool batched_;
    bool oracle_;
    audit::BatchRunner batch_;
    // The key of the last row written; only batched mode reads it.
    std::optional<BalanceKey> previous_;
    Calendar& calendar_;
    // Null unless the poster keeps balances in memory.
    audit::BalanceMirror* mirror_;
};

// One call's kind, document and side, with the side's current and first periods filled in by
// DocumentPoster::Post.
struct PostCall {
    int32_t kind = 0;
    int32_t billId = 0;
    bool post = true;
    bool receivable = true; // the side after the kind's own rule
    bool z8Import = false;
    Period current;
    Period use; // opening kinds post into the side's first period
};

// The rows of a document as the kind reads them; every row carries its key, period and delta.
std::string RowQuery(const PostCall& c) {
    // For kinds 8, 9 and 101 posting reads the rows with FPost=0 and un-posting those with
    // FPost=1; MarkPosted then sets FPost to the new state, so a second post of one document finds
    // no rows.
    std::string id = SqlNumber(c.billId);
    std::string side = c.receivable ? "1" : "0";
    std::string postedFlag = c.post ? "0" : "1";
    switch (c.kind) {
    // A null sale style reads as 101, which is not skipped; the invoice's rows must match the
    // z8Import flag.
    case kSalesInvoice:
        return " select c.FYear,c.FPeriod,c.FCurrencyID,c.FCustomer,c.FDepartment,"
               " c.FEmployee,c.FAmount,c.FAmountFor,i.FItemClassID,isnull(s.FCussentAcctID,0) FAccountID,"
               "isnull(s.FSaleStyle,101) FSaleStyle  "
               " from  t_rp_contact c "
               " join t_item i on  c.FCustomer=i.FItemID "
               " join icsale s on c.FInvoiceID=s.finterid "
               " where c.FInvoiceID =" +
               id + " and c.FZ8Import=" + (c.z8Import ? "1" : "0") + " and c.FType=3 ";
    // Rows with status bit 16 set are left out; a null purchase style reads as 252, which is not
    // skipped.
    case kPurchaseInvoice:
        return " select c.FYear,c.FPeriod,c.FCurrencyID,c.FCustomer,c.FDepartment,"
               " c.FEmployee,c.FAmount,c.FAmountFor,i.FItemClassID,isnull(s.FCussentAcctID,0) FAccountID,"
               "isnull(s.FPOStyle,252) FPOStyle  "
               " from  t_rp_contact c "
               " join t_item i on  c.FCustomer=i.FItemID "
               " join icpurchase s on c.FInvoiceID=s.finterid "
               " where c.FInvoiceID =" +
               id + " and c.FZ8Import=" + (c.z8Import ? "1" : "0") + " and c.FType=4 " + " and ((c.FStatus & 16) =0) ";
    // Styles come only from an expense source (4 or 8); otherwise they read as 0 and the row is
    // never skipped.
    case kOtherBill:
        return " select a.FYear,a.FPeriod,a.FCurrencyID,a.FCustomer,a.FDepartment,"
               " a.FEmployee,a.FAmount,a.FAmountFor,a.FItemClassID,isnull(a.FAccountID,0) FAccountID,"
               "isnull(f.FSaleStyle,0) FSaleStyle,isnull(f.FPOStyle,0) FPOStyle "
               " from t_RP_ARPBill a "
               " left join icexpenses f on f.finterid=a.fsourceid and a.fsource in(4,8) "
               " where a.FBillID =" +
               id;
    // One row per account: the settled amount plus the discount, summed over the bill's entries.
    case kReceiptBill:
        return " select h.FYear,h.FPeriod,h.FCurrencyID,h.FCustomer,h.FDepartment,"
               " h.FEmployee,e.FAmount,e.FAmountFor,h.FItemClassID,isnull(e.FAccountID,0) FAccountID,h.FPre "
               " from t_RP_NewReceiveBill h "
               " join (select FBillID,FAccountID, sum(FSettleAmountFor+FDiscountFor) FAmountFor,"
               "sum(FSettleAmount+FDiscount) FAmount  from t_rp_arbillofsh where FBillID =" +
               id + " group by FBillID,FAccountID) e  on h.FBillID=e.FBillID ";
    case kBadDebt:
        return " select FYear,FPeriod,FCurrencyID,FCustomer,FDepartment,FEmployee,FAmount,FAmountFor,"
               "FItemClassID,isnull(FAccountID,0) FAccountID from t_RP_Contact "
               " where FType=8 and FPost=" +
               postedFlag + " and FID= " + id;
    case kKind9:
        return " select FYear,FPeriod,FCurrencyID,FCustomer,FDepartment,FEmployee,FAmount,FAmountFor,"
               "FItemClassID,isnull(FAccountID,0) FAccountID,FRP from t_RP_Contact "
               " where FType=9 and FPost=" +
               postedFlag + " and FID=" + id;
    case kKind101:
        return " select FYear,FPeriod,FCurrencyID,FCustomer,FDepartment,FEmployee,FAmount,FAmountFor,"
               "FItemClassID,isnull(FAccountID,0) FAccountID from t_RP_Contact "
               " where FType= " +
               SqlNumber(kKind101) + " and FPost=" + postedFlag + " and FID= " + id;
    // The bill's bad-debt records of FType 0, summed and joined to the receipt bill's header.
    case kBadDebtRecovery:
        return " select h.FYear,h.FPeriod,h.FCurrencyID,h.FCustomer,h.FDepartment,"
               " h.FEmployee,d.FAmount,d.FAmountFor,h.FItemClassID,isnull(h.FAccountID,0) FAccountID "
               " from t_RP_NewReceiveBill h "
               " join (select FReContactID,sum(FAmountFor) FAmountFor,sum(FAmount) FAmount "
               " from t_RP_NewBadDebt where FType=0 and FReContactID=" +
               id + " group by FReContactID) d on h.FBillID=d.FReContactID " + " where h.FBillID=" + id;
    // Only the caller's side; there is no item class column, and a null department or employee
    // reads as 0.
    case kExchangeAdjustment:
        return " select FYear,FPeriod,FCurrencyID,FCustomer,isnull(FDepartment,0) FDepartment,"
               "isnull(FEmployee,0) FEmployee,isnull(FAccountID,0) FAccountID,FAdjustAmount,FDC "
               " From t_rp_adjustaccount "
               " where"
               " FAdjustID= " +
               id + " AND FRP=" + side;
    // Ordered by key so that rows of one key follow each other, as BalanceWriter's batched mode
    // expects.
    case kOpening: {
        // A BillID above 0 limits the opening rows to that customer or supplier (a rebuild of one partner).
        std::string text = " select c.FCurrencyID,c.FCustomer,c.FDepartment,c.FEmployee,b.FAccountID,"
                           "c.FItemClassID,c.FType,b.FOccAmountFor,b.FOccAmount,"
                           "b.FAmountFor FRemainAmountFor,b.FAmount FRemainAmount,"
                           "b.FReceiveAmountFor,b.FReceiveAmount,b.fthisyear "
                           " from t_RP_Contact c,t_rp_begdata b "
                           " where c.FIsInit=1 "
                           " and c.FPost=0 "
                           " and c.FRP=" +
                           side + " and c.FBegID=b.FInterID ";
        if (c.billId > 0)
            text += " and c.FCustomer=" + id;
        return text + " order by c.FCurrencyID,c.FCustomer,c.FDepartment,c.FEmployee,b.FAccountID ";
    }
    // Kind 10 reaches here: no query, so Post writes no rows and marks nothing.
    default:
        return std::string();
    }
}

SourceRow ReadRow(const PostCall& c, const db::Recordset& rs) {
    SourceRow row;
    row.key.currencyId = LongOrZero(rs.Value("FCurrencyID"));
    row.key.customer = LongOrZero(rs.Value("FCustomer"));
    row.key.department = LongOrZero(rs.Value("FDepartment"));
    row.key.employee = LongOrZero(rs.Value("FEmployee"));
    row.key.accountId = LongOrZero(rs.Value("FAccountID"));
    // The side after the kind's rule; kind 9 takes it from the row instead.
    row.key.rp = c.receivable ? 1 : 0;
    if (c.kind == kOpening) {
        // Every opening row posts into the side's first period, read from the FARUse or FAPUse
        // profile keys.
        row.at = c.use;
        row.itemClassId = LongOrZero(rs.Value("FItemClassID"));
        int32_t type = LongOrZero(rs.Value("FType"));
        // Opening receipts and payments lower what is open; every other opening document raises it.
        bool credit = type == 5 || type == 6 || type == 15 || type == 16;
        // A null or empty flag counts as false.
        const Variant& thisYear = rs.Value("fthisyear");
        row.delta = audit::Opening(credit ? Shape::kCredit : Shape::kDebit, MoneyOrZero(rs.Value("FRemainAmountFor")),
                                   MoneyOrZero(rs.Value("FRemainAmount")), MoneyOrZero(rs.Value("FOccAmountFor")),
                                   MoneyOrZero(rs.Value("FOccAmount")), MoneyOrZero(rs.Value("FReceiveAmountFor")),
                                   MoneyOrZero(rs.Value("FReceiveAmount")),
                                   !thisYear.IsNull() && !thisYear.IsEmpty() && CBool(thisYear));
        return row;
    }
    row.at = Period{LongOrZero(rs.Value("FYear")), LongOrZero(rs.Value("FPeriod"))};
    // The adjustment query has no item class, so it stays 0 and is derived from the key on insert.
    if (c.kind != kExchangeAdjustment)
        row.itemClassId = LongOrZero(rs.Value("FItemClassID"));
    switch (c.kind) {
    case kSalesInvoice: {
        int32_t style = LongOrZero(rs.Value("FSaleStyle"));
        // Styles 100 and 20298 are skipped; kind 6 uses the same pair on the receivable side and
        // 251 on the payable side.
        row.skipped = style == 100 || style == 20298;
        row.delta =
                audit::Movement(Shape::kDebit, MoneyOrZero(rs.Value("FAmountFor")), MoneyOrZero(rs.Value("FAmount")));
        break;
    }
    case kPurchaseInvoice:
        row.skipped = LongOrZero(rs.Value("FPOStyle")) == 251;
        row.delta =
                audit::Movement(Shape::kDebit, MoneyOrZero(rs.Value("FAmountFor")), MoneyOrZero(rs.Value("FAmount")));
        break;
    case kOtherBill: {
        int32_t style = c.receivable ? LongOrZero(rs.Value("FSaleStyle")) : LongOrZero(rs.Value("FPOStyle"));
        row.skipped = c.receivable ? (style == 100 || style == 20298) : style == 251;
        row.delta =
                audit::Movement(Shape::kDebit, MoneyOrZero(rs.Value("FAmountFor")), MoneyOrZero(rs.Value("FAmount")));
        break;
    }
    case kReceiptBill: {
        // A receipt marked FPre -1 posts with its sign turned: 500 becomes a credit of -500.
        Currency amountFor = MoneyOrZero(rs.Value("FAmountFor")), amount = MoneyOrZero(rs.Value("FAmount"));
        if (LongOrZero(rs.Value("FPre")) == -1) {
            amountFor = Neg(amountFor);
            amount = Neg(amount);
        }
        row.delta = audit::Movement(Shape::kCredit, amountFor, amount);
        break;
    }
    case kBadDebt:
    case kKind101:
        // Bad debts and kind 101 post as negative debits: 300 written off lowers the debit by 300.
        row.delta = audit::Movement(Shape::kDebit, Neg(MoneyOrZero(rs.Value("FAmountFor"))),
                                    Neg(MoneyOrZero(rs.Value("FAmount"))));
        break;
    case kKind9:
        row.key.rp = LongOrZero(rs.Value("FRP"));
        row.delta =
                audit::Movement(Shape::kCredit, MoneyOrZero(rs.Value("FAmountFor")), MoneyOrZero(rs.Value("FAmount")));
        break;
    case kBadDebtRecovery:
        row.delta =
                audit::Movement(Shape::kDebit, MoneyOrZero(rs.Value("FAmountFor")), MoneyOrZero(rs.Value("FAmount")));
        break;
    case kExchangeAdjustment: {
        // Local currency only. Without an account the adjustment raises what is open on either side.
        int32_t dc = row.key.accountId != 0 ? LongOrZero(rs.Value("FDC")) : (c.receivable ? 1 : -1);
        bool debit = c.receivable ? dc == 1 : dc != 1;
        row.delta = audit::Movement(debit ? Shape::kDebit : Shape::kCredit, Currency{},
                                    MoneyOrZero(rs.Value("FAdjustAmount")));
        break;
    }
    default:
        break;
    }
    return row;
}

// Strictly later; the current period itself is not after.
bool AfterCurrent(const Period& at, const Period& current) {
    return at.year > current.year || (at.year == current.year && at.period > current.period);
}

// With reconciliation switched on, every posted row must name a receivable/payable account that this
// module controls.
void CheckAccount(db::Connection& cn, const SourceRow& row, const std::string& source, const std::string& lang) {
    // An account id of 0 is rejected before any lookup.
    if (row.key.accountId == 0)
        RaiseError(err::kBusinessRule, source, "启用对账与调汇后，必须录入往来科目，审核不成功！", lang);
    auto rs = cn.Execute("select FControlSystem,FNumber+ ' - ' + FName as FName from t_account where FAccountID=" +
                         SqlNumber(row.key.accountId));
    // An account not found in t_account passes.
    if (rs->IsEOF())
        return;
    const Variant& control = rs->Value("FControlSystem");
    // Only a FControlSystem of 0 fails; a null counts as controlled.
    if (!control.IsNull() && CLng(control) == 0) {
        const Variant& name = rs->Value("FName");
        throw ComError(err::kBusinessRule, source,
                       FormatMessage("启用对账与调汇后，单据上的往来科目(%1)必须受控于应收应付系统!", lang,
                                     {name.IsNull() ? Variant(std::string()) : name}));
    }
}

// Kinds 8, 9 and 101 set FPost to the new state; the opening kind sets FPost=1 on the side's
// opening rows, of one customer when customer is above 0; other kinds keep no posted flag here.
std::string MarkPosted(const PostCall& c, int32_t customer) {
    std::string flag = c.post ? "1" : "0";
    std::string id = SqlNumber(c.billId);
    switch (c.kind) {
    case kBadDebt:
        return " update t_RP_Contact set FPost=" + flag + " where FType=8 and FID= " + id;
    case kKind9:
        return " update t_RP_Contact set FPost=" + flag + " where FType=9 and FID=" + id;
    case kKind101:
        return " update t_RP_Contact set FPost=" + flag + " where FType=" + SqlNumber(kKind101) + " and FID=" + id;
    case kOpening: {
        std::string text = std::string(" update t_RP_Contact set FPost=1 where FIsInit=1 ") +
                           " and FRP=" + (c.receivable ? "1" : "0");
        if (customer > 0)
            text += " and FCustomer=" + SqlNumber(customer);
        return text;
    }
    default:
        return std::string();
    }
}

// Any other kind is rejected by DocumentPoster::Post before anything is read.
bool IsKnownKind(int32_t kind) {
    switch (kind) {
    case kSalesInvoice:
    case kPurchaseInvoice:
    case kOtherBill:
    case kReceiptBill:
    case kBadDebt:
    case kKind9:
    case kOpeningKind10:
    case kOpening:
    case kBadDebtRecovery:
    case kKind101:
    case kExchangeAdjustment:
        return true;
    default:
        return false;
    }
}

// An ARP profile value read as a whole number.
int32_t ProfileWhole(const db::ConnectionPtr& cn, std::string_view key) {
    return CLng(Variant(ProfileNumber(GetARPProfileValue(cn, key, ""))));
}

// Post (sDsn, BillType, BillID, bPost, arp, bIncludeAll = false, bZ8Import = false)
Variant Post(PublicClass& self, host::Args& args) {
    // The transaction is voted to abort first, so any error thrown below leaves it aborted; the
    // commit vote comes only after Close.
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    // Null arguments read as 0 or false.
    const int32_t kind = CLng(NullToDefault(host::Arg(args, 1), Variant(int32_t{0})));
    const int32_t billId = CLng(NullToDefault(host::Arg(args, 2), Variant(int32_t{0})));
    const bool post = BoolOrFalse(host::Arg(args, 3));
    const bool receivable = BoolOrFalse(host::Arg(args, 4));
    const bool includeAll = BoolOrFalse(host::Arg(args, 5));
    const bool z8Import = BoolOrFalse(host::Arg(args, 6));
    // One poster per call, without a mirror, so each row is written by statements.
    audit::DocumentPoster poster(self, includeAll);
    poster.Post(kind, billId, post, receivable, z8Import);
    poster.Close();
    self.VoteCommit();
    return Variant();
}

// Registers the method as NewBalUpdate.Post.
const MethodRegistration kPost("NewBalUpdate", "Post", &Post);

} // namespace

namespace audit {

// Errors name the source of "Post" and use the parser's language.
DocumentPoster::DocumentPoster(PublicClass& self, bool includeAll)
    : self_(self), includeAll_(includeAll), source_(self.SourceOf("Post")), lang_(self.Parser().LanguageID()) {}

// May be called many times on one poster: each side's parameters, the calendar and the connection
// are read once and kept.
void DocumentPoster::Post(int32_t kind, int32_t billId, bool post, bool receivable, bool z8Import) {
    PostCall c;
    c.kind = kind;
    c.billId = billId;
    c.post = post;
    c.receivable = receivable;
    c.z8Import = z8Import;
    // Checked before any database access.
    if (!IsKnownKind(c.kind))
        throw ComError(err::kInvalidArgument, source_, " Missing or Invalid parameter: BillType ");
    // Invoices and bad debts belong to one side whatever the caller passes.
    if (c.kind == kSalesInvoice || c.kind == kBadDebt) {
        c.receivable = true;
    } else if (c.kind == kPurchaseInvoice) {
        c.receivable = false;
    }

    // The side's parameters are read in this order by the first posting that needs them, and kept.
    Side& side = sides_[c.receivable ? 1 : 0];
    // Opening kinds skip the check; for other kinds a passing check is remembered per side.
    if (!IsOpeningKind(c.kind) && !side.initFinished) {
        if (!IsInitFinished(self_.Data(), c.receivable))
            RaiseError(err::kOpeningNotFinished, source_, "系统还未结束初始化", lang_);
        side.initFinished = true;
    }
    // The connection is opened on first use and kept until Close.
    if (!cn_)
        cn_ = self_.Data().Connection();
    if (!side.read) {
        side.checkAccount = ProfileIsOn(GetARPProfileValue(cn_, "FCheckAccount", "0"));
        side.current = Period{ProfileWhole(cn_, c.receivable ? "FARCurYear" : "FAPCurYear"),
                              ProfileWhole(cn_, c.receivable ? "FARCurPeriod" : "FAPCurPeriod")};
        // A year or period of 0 raises.
        if (side.current.year == 0 || side.current.period == 0)
            RaiseError(err::kParametersNotSet, source_, "系统参数还未设置", lang_);
        side.read = true;
    }
    c.current = side.current;
    if (IsOpeningKind(c.kind)) {
        // Read only by opening kinds, once per side.
        if (!side.useRead) {
            side.use = Period{ProfileWhole(cn_, c.receivable ? "FARUseYear" : "FAPUseYear"),
                              ProfileWhole(cn_, c.receivable ? "FARUsePeriod" : "FAPUsePeriod")};
            side.useRead = true;
        }
        c.use = side.use;
    }

    // Opening rows are posted by statements in batches, which must find the rows kept so far written.
    if (IsOpeningKind(c.kind))
        WriteKeptBalances();

    // Kind 10 has no rows of its own: it only stands for the opening period.
    std::string query = RowQuery(c);
    if (!query.empty()) {
        // One writer per call; opening kinds run batched, which bypasses the mirror.
        BalanceWriter writer(self_, *cn_, c.current, IsOpeningKind(c.kind), calendar_, mirror_.get());
        auto rs = cn_->Execute(query);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            SourceRow row = ReadRow(c, *rs);
            // Skipped rows are neither checked nor written.
            if (row.skipped)
                continue;
            // Every row not skipped must pass the account check unless includeAll was given; rows
            // waiting for their period are checked too.
            if (side.checkAccount && !includeAll_)
                CheckAccount(*cn_, row, source_, lang_);
            // Such a row is left out, yet MarkPosted still runs for the document below.
            if (WaitsForItsPeriod(c.kind) && AfterCurrent(row.at, c.current))
                continue;
            writer.Write(row, c.post);
        }
        // Runs what the batched mode queued.
        writer.Finish();
    }

    // The opening kind passes BillID as the customer to mark; other kinds ignore the value.
    std::string mark = MarkPosted(c, c.kind == kOpening ? c.billId : 0);
    if (!mark.empty())
        cn_->Execute(mark);
}

DocumentPoster::~DocumentPoster() = default;

// Turns the mirror on once; afterwards non-opening postings change rows in memory until
// WriteKeptBalances or Close.
void DocumentPoster::KeepBalancesInMemory() {
    if (!mirror_)
        mirror_ = std::make_unique<BalanceMirror>();
}

// Nothing to write without a mirror, or before the first posting opened the connection.
void DocumentPoster::WriteKeptBalances() {
    if (!mirror_ || !cn_)
        return;
    db::Connection& cn = *cn_;
    // Each statement is checked for errors right after it runs, as BalanceWriter::Run does.
    BatchRunner batch(self_.Data().IsOracle(), [&cn](const std::string& text) {
        cn.Execute(text);
        HasADOError(cn, true);
    });
    mirror_->WriteBack(batch);
}

// Kept rows are written before the connection closes; without Close they would never reach the
// database.
void DocumentPoster::Close() {
    WriteKeptBalances();
    if (cn_)
        cn_->Close();
}

} // namespace audit
} // namespace quenda

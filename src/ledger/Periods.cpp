// Periods and dates: the suite's calendar through its period service, and the current period of each side.
#include "core/SqlValues.h"
#include "ledger/Globals.h"
#include "ledger/Internal.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quenda {
namespace {

struct Position {
    int32_t year = 0;
    int32_t period = 0;
};

bool Before(Position a, Position b) {
    return a.year < b.year || (a.year == b.year && a.period < b.period);
}

Variant Props(const CDataSource& ds) {
    return Variant(ds.ParseObject()->PropsString());
}

// The period service is created plainly: it only reads the calendar.
Position PeriodOf(const CDataSource& ds, const Variant& date) {
    host::Args args{Props(ds), date, Variant(0)};
    Variant year = host::CreateObject("FiscalPeriods.PeriodDate")->Call("GetPeriod", args);
    return Position{CLng(year), CLng(host::Arg(args, 2))};
}

// The largest period number the calendar holds, of a year or of all; kept for the rest of a transaction
// like the period service's answers.
int32_t MaxPeriodOfCalendar(const CDataSource& ds, const std::string& sql) {
    auto connection = ds.UnCommittedConnection();
    db::ReadMemo* memo = connection->Memo();
    if (const std::vector<Variant>* kept = memo != nullptr ? memo->Find(sql) : nullptr)
        return CLng(kept->front());
    auto rs = connection->Execute(sql);
    const int32_t last = ledger::FirstWholeOrZero(*rs, "FPeriod");
    if (memo != nullptr)
        memo->Keep(sql, "t_PeriodDate", {Variant(last)});
    return last;
}

int32_t SideParameter(const CDataSource& ds, std::string_view arKey, bool receivable) {
    return CLng(Variant(ProfileNumber(GetSystemParameter(ds, arKey, receivable))));
}

// The last period of a year as the calendar holds it; 12 when the calendar does not hold that year.
int32_t LastPeriodOfYear(const CDataSource& ds, int32_t year) {
    int32_t last =
            MaxPeriodOfCalendar(ds, "SELECT max(FPeriod) as FPeriod FROM t_PeriodDate WHERE FYear=" + SqlNumber(year));
    return last > 0 ? last : 12;
}

} // namespace

int32_t GetPeriodOfDate(const CDataSource& ds, const Variant& date, int32_t& year) {
    try {
        Position p = PeriodOf(ds, date);
        year = p.year;
        return p.period;
    } catch (const std::exception&) {
        // The callers treat period 0 as "no period": they clamp or refuse by their own rules.
        return 0;
    }
}

void GetBillPeriod(const CDataSource& ds,
                   bool receivable,
                   const Variant& date,
                   int32_t& year,
                   int32_t& period,
                   int32_t curYear,
                   int32_t curPeriod,
                   bool beforeCurrent) {
    if (curYear == 0)
        curYear = SideParameter(ds, "FARCurYear", receivable);
    if (curPeriod == 0)
        curPeriod = SideParameter(ds, "FARCurPeriod", receivable);
    const Position current{curYear, curPeriod};
    Position bill = PeriodOf(ds, date);
    if (!beforeCurrent) {
        // A bill dated in a closed period is booked into the current one.
        if (Before(bill, current))
            bill = current;
    } else if (!Before(bill, current)) {
        // Opening bills belong before the current period: the period just before it, which after period 1 is
        // the last period of the previous year (13 in a thirteen-period calendar, not always 12).
        if (curPeriod > 1) {
            bill = Position{curYear, curPeriod - 1};
        } else {
            bill = Position{curYear - 1, LastPeriodOfYear(ds, curYear - 1)};
        }
    }
    year = bill.year;
    period = bill.period;
}

DateValue GetPeriodStartDate(const CDataSource& ds, bool receivable, int32_t year, int32_t period) {
    if (year == 0)
        year = SideParameter(ds, "FARCurYear", receivable);
    if (period == 0)
        period = SideParameter(ds, "FARCurPeriod", receivable);
    host::Args args{Props(ds), Variant(period), Variant(year), Variant(), Variant()};
    host::CreateObject("FiscalPeriods.PeriodDate")->Call("GetPeriodStartEnd", args);
    return CDate(host::Arg(args, 3));
}

int32_t GetMaxPeriod(const CDataSource& ds) {
    return std::max(MaxPeriodOfCalendar(ds, "SELECT max(FPeriod) as FPeriod FROM t_PeriodDate "), 12);
}

bool IsBeforeCurrentPeriod(const CDataSource& ds, int32_t classTypeId, int32_t billId) {
    const int32_t n = GetMaxPeriod(ds);
    const bool receivable = IsReceivableSide(ds);
    const Position current{SideParameter(ds, "FARCurYear", receivable), SideParameter(ds, "FARCurPeriod", receivable)};

    const std::string id = SqlNumber(billId);
    std::string sql;
    switch (classTypeId) {
    case 1000000:
    case 1000002:
    case 1000033:
        sql = "select FYear,FPeriod from ICsale where FInterID=" + id;
        break;
    case 1000003:
    case 1000004:
    case 1000037:
        sql = "select FYear,FPeriod from ICPurchase where FInterID=" + id;
        break;
    case 1000005:
    case 1000014:
    case 1000015:
    case 1000016:
    case 1000017:
    case 1000018:
    case 1000034:
        sql = "select FYear,FPeriod from t_rp_newReceivebill Where FBillid= " + id;
        break;
    case 1000021:
    case 1000022:
        sql = "select FYear,FPeriod from t_rp_arpBill Where FBillid= " + id;
        break;
    case 1000027:
    case 1000028:
    case 1000530:
    case 1000531:
        sql = "select FYear,FPeriod from t_rp_Bill Where FBillid= " + id;
        break;
    case 1000500:
    case 1000501:
    case 1000502:
    case 1000503:
    case 1000510:
    case 1000511:
    case 1000520:
    case 1000521:
        sql = "select FYear,FPeriod  from t_rp_BegData where FClassTypeid=" + SqlNumber(classTypeId) +
              " and FinterID= " + id;
        break;
    default:
        return false; // a class without a stored period counts as lying in the current period
    }
    auto connection = ds.Connection();
    auto rs = connection->Execute(sql);
    Position bill;
    if (!rs->IsEOF())
        bill = Position{LongOrZero(rs->Value("FYear")), LongOrZero(rs->Value("FPeriod"))};
    return static_cast<int64_t>(bill.year) * n + bill.period < static_cast<int64_t>(current.year) * n + current.period;
}

} // namespace quenda

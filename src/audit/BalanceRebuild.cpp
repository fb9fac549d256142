// NewBalUpdate.ReCalBal and ReCalBalEx: rebuild the period balances of one side, for all partners or for
// one, from the audited ledger rows, the exchange adjustments and (from the side's first period) the opening
// rows. ReCalBal does it here by posting every row again; ReCalBalEx hands the range to the database's
// p_rp_ReCalBalance.
#include "audit/BalancePosting.h"
#include "audit/BalanceProgress.h"
#include "audit/BalanceStatements.h"
#include "audit/NewBalUpdate.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/DbMetadata.h"
#include "frame/Messages.h"
#include "frame/OperationLog.h"
#include "ledger/Globals.h"

#include <string>
#include <vector>

namespace quenda {
namespace {

using audit::Period;

constexpr const char* kReCalBalSource = "Quenda.NewBalUpdate.ReCalBal";

struct Range {
    int32_t startYear = 0, startPeriod = 0, endYear = 0, endPeriod = 0;
    int32_t useYear = 0, usePeriod = 0;
    int32_t customer = 0;
};

// Props answers GetValue (key, default): a Dictionary, or any component with that method.
int32_t PropsValue(const Variant& props, std::string_view key) {
    Variant value;
    if (auto dictionary = props.As<Dictionary>()) {
        value = dictionary->GetValue(key, Variant(int32_t{0}));
    } else {
        auto component = props.As<host::Component>();
        host::Args args{Variant(std::string(key)), Variant(int32_t{0})};
        value = component->Call("GetValue", args);
    }
    return CLng(NullToDefault(value, Variant(int32_t{0})));
}

bool IsProps(const Variant& props) {
    return props.As<Dictionary>() != nullptr || props.As<host::Component>() != nullptr;
}

[[noreturn]] void MissingValue(const std::string& what) {
    throw ComError(err::kMissingArgument, kReCalBalSource, " Missing Required value: " + what + " ");
}

// Reads the range (all keys first), then checks the four that must be given, before anything changes.
Range ReadRange(const Variant& props, bool withUsePeriod) {
    if (!IsProps(props))
        MissingValue("props");
    Range r;
    r.startYear = PropsValue(props, "StartYear");
    r.startPeriod = PropsValue(props, "StartPeriod");
    r.endYear = PropsValue(props, "EndYear");
    r.endPeriod = PropsValue(props, "EndPeriod");
    if (withUsePeriod) {
        r.useYear = PropsValue(props, "UseYear");
        r.usePeriod = PropsValue(props, "UsePeriod");
    }
    r.customer = PropsValue(props, "CustomerID");
    if (r.startYear == 0)
        MissingValue("m_lngStartYear");
    if (r.startPeriod == 0)
        MissingValue("m_lngStartPeriod");
    if (r.endYear == 0)
        MissingValue("m_lngEndYear");
    if (r.endPeriod == 0)
        MissingValue("m_lngEndPeriod");
    return r;
}

int32_t ProfileWhole(const CDataSource& ds, std::string_view key, std::string_view category) {
    return CLng(Variant(ProfileNumber(GetSystemProfile(ds, key, category))));
}

bool Before(const Period& a, const Period& b) {
    return a.year < b.year || (a.year == b.year && a.period < b.period);
}

// The carry-forward of one period: every balance row of the period before it, with its closing balance as the
// new opening and closing balance and no movement; the year-to-date columns go on within a year only.
std::string CarryForward(const Period& at, int32_t periodCount, const std::string& side, int32_t customer) {
    std::string text;
    if (at.period == 1) {
        text = " insert into t_rp_contactbal( "
               " FRP,FYear, FPeriod, FCustomer,FDepartment,FEmployee,FAccountID,FCurrencyID,"
               " FBeginBalanceFor, FDebitFor, FCreditFor, FYtdDebitFor, FYtdCreditFor,FEndBalanceFor,"
               " FBeginBalance, FDebit, FCredit, FYtdDebit, FYtdCredit, FEndBalance,FItemClassID) "
               " select FRP," +
               SqlNumber(at.year) + "," + SqlNumber(at.period) +
               ",FCustomer, FDepartment, FEmployee,FAccountID, FCurrencyID,"
               " FEndBalanceFor, 0, 0, 0, 0, FEndBalanceFor,FEndBalance , 0, 0, 0, 0, FEndBalance, FItemClassID "
               " from t_rp_contactbal "
               " where FYear = " +
               SqlNumber(at.year - 1) + " and FPeriod = " + SqlNumber(periodCount) + " and FRP=" + side;
    } else {
        text = " insert into t_rp_contactbal("
               " FRP,FYear, FPeriod, FCustomer,FDepartment,FEmployee,FAccountID,FCurrencyID,"
               " FBeginBalanceFor, FDebitFor, FCreditFor, FYtdDebitFor, FYtdCreditFor,FEndBalanceFor,"
               " FBeginBalance, FDebit, FCredit, FYtdDebit, FYtdCredit, FEndBalance,FItemClassID)"
               " select FRP," +
               SqlNumber(at.year) + ", " + SqlNumber(at.period) +
               ", FCustomer,FDepartment, FEmployee,FAccountID, FCurrencyID,"
               " FEndBalanceFor, 0, 0, FYtdDebitFor, FYtdCreditFor, FEndBalanceFor,"
               " FEndBalance , 0, 0, FYtdDebit, FYtdCredit, FEndBalance, FItemClassID"
               " from t_rp_contactbal "
               " where FYear = " +
               SqlNumber(at.year) + " and FPeriod = " + SqlNumber(at.period - 1) + " and FRP=" + side;
    }
    if (customer > 0)
        text += " and FCustomer=" + SqlNumber(customer);
    return text;
}

// How a marked ledger row is posted again: the posting kind and the id it is read by. Kinds without a
// posting of their own (the invoice-keyed documents of kind 7) are not posted, as the audit does not post them.
struct Repost {
    int32_t kind = 0;
    int32_t id = 0;
    bool z8Import = false;
};

bool RepostOf(const db::Recordset& rs, Repost& out) {
    auto whole = [&](std::string_view f) { return LongOrZero(rs.Value(f)); };
    switch (whole("FType")) {
    case 1:
    case 2:
        out = {6, whole("FRPBillID"), false};
        return true;
    case 3:
    case 4:
        out = {whole("FType"), whole("FInvoiceID"), whole("FZ8Import") != 0};
        return true;
    case 5:
    case 6:
        out = {7, whole("FBillID"), false};
        return true;
    case 8:
    case 9:
    case 101:
    case 102:
        out = {whole("FType"), whole("FID"), false};
        return true;
    default:
        return false;
    }
}

void Report(std::string_view stage, int64_t done, int64_t total, const Period& at) {
    ReportBalanceProgress(BalanceProgress{kReCalBalSource, stage, done, total, at.year, at.period});
}

void RunReCalBal(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    const Variant sDsn = host::Arg(args, 0);
    self.InitEnv(sDsn);
    const bool arp = !host::Arg(args, 1).IsEmpty() && !host::Arg(args, 1).IsNull() && CBool(host::Arg(args, 1));
    Range r = ReadRange(host::Arg(args, 2), true);

    const CDataSource& ds = self.Data();
    Period current{ProfileWhole(ds, arp ? "FARCurYear" : "FAPCurYear", "ARP"),
                   ProfileWhole(ds, arp ? "FARCurPeriod" : "FAPCurPeriod", "ARP")};
    if (r.useYear == 0)
        r.useYear = ProfileWhole(ds, arp ? "FARUseYear" : "FAPUseYear", "ARP");
    if (r.usePeriod == 0)
        r.usePeriod = ProfileWhole(ds, arp ? "FARUsePeriod" : "FAPUsePeriod", "ARP");
    const int32_t periodCount = ProfileWhole(ds, "PeriodCount", "GL");
    // Without a current period there is nothing a rebuild could reach; say so instead of doing nothing.
    if (current.year == 0 || current.period == 0)
        RaiseError(err::kParametersNotSet, kReCalBalSource, "系统参数还未设置", self.Parser().LanguageID());

    const Period use{r.useYear, r.usePeriod};
    Period start{r.startYear, r.startPeriod};
    if (Before(start, use))
        start = use;
    // Every period after the range opens with the closing balances of the range, so the rebuild always runs
    // through the current period: a range that ends earlier would otherwise leave later periods built on the
    // balances it replaced (or, deleted, not built at all).
    const Period end = current;
    Report("start", 0, 0, start);

    const std::string side = arp ? "1" : "0";
    std::string startCondition = " FRP=" + side + " and ( FYear>" + SqlNumber(start.year) +
                                 " or (FYear=" + SqlNumber(start.year) + " and FPeriod>=" + SqlNumber(start.period) +
                                 " )) ";
    if (r.customer > 0)
        startCondition += " and FCustomer=" + SqlNumber(r.customer);

    auto cn = ds.Connection();
    cn->Execute(" delete from t_rp_contactbal where " + startCondition + " and (FYear<" + SqlNumber(current.year) +
                " or (FYear=" + SqlNumber(current.year) + " and FPeriod<=" + SqlNumber(current.period) + " )) ");
    Report("delete", 0, 0, start);

    std::string rangeCondition = startCondition + " and (FYear<" + SqlNumber(end.year) +
                                 " or (FYear=" + SqlNumber(end.year) + " and FPeriod<=" + SqlNumber(end.period) +
                                 " )) ";
    rangeCondition += " and FIsInit=0 ";

    // The balances of the range start from the closing balances before it, period by period, in one command;
    // the audited ledger rows of the range are marked to be posted again.
    std::string command;
    for (Period at = start; at.year < end.year || (at.year == end.year && at.period <= end.period);
         at = audit::NextPeriod(at, periodCount)) {
        command += CarryForward(at, periodCount, side, r.customer) + ";";
    }
    command += " update t_rp_contact set FStatus=FStatus | 128 where (FStatus & 1)=1 and " + rangeCondition + ";";
    command += " update t_rp_contact set FStatus=FStatus & 254,FPost=0 where (FStatus & 1)=1 and  " + rangeCondition;
    cn->Execute(command);
    Report("carry", 0, 0, start);

    // From the side's first period the opening rows are posted again, after the carry-forward so that the rows
    // their posting carries into later periods are not copied a second time; a rebuild of one partner posts
    // only that partner's opening rows, as it deleted only that partner's balances.
    if (start == use) {
        std::string reset = " update t_rp_contact set FPost=0 where FIsInit=1 and FRP=" + side;
        if (r.customer > 0)
            reset += " and FCustomer=" + SqlNumber(r.customer);
        cn->Execute(reset);
        host::Args post{sDsn, Variant(int32_t{11}), Variant(r.customer), Variant(true), Variant(arp), Variant(true)};
        self.NewInstance("Quenda.NewBalUpdate")->Call("Post", post);
        Report("opening", 0, 0, start);
    }

    std::string rows =
            " select * from ( "
            " select FYear,FPeriod,FID,FType,FBillID,FRPBillID,FInvoiceID,FZ8Import,FIsBad from t_rp_contact "
            " where (FStatus & 128)=128  "
            " and " +
            rangeCondition + " union " +
            " select FYear,FPeriod,FAdjustID AS FID,102 as FType,0 as FBillID,0 as FRPBillID,0 as "
            "FInvoiceID,0 as FZ8Import,0 as FIsBad from t_rp_adjustaccount " +
            " where ( FYear>" + SqlNumber(start.year) + " or (FYear=" + SqlNumber(start.year) +
            " and FPeriod>=" + SqlNumber(start.period) + " )) " + " and (FYear<" + SqlNumber(end.year) +
            " or (FYear=" + SqlNumber(end.year) + " and FPeriod<=" + SqlNumber(end.period) + " )) ";
    if (r.customer > 0)
        rows += " and FCustomer=" + SqlNumber(r.customer);
    rows += " ) t  order by t.FYear,t.FPeriod desc ";
    auto rs = cn->Execute(rows);
    // Every row is posted as Post posts it; one poster reads the side's parameters and the calendar once for all,
    // and keeps the balance rows in memory until every row is posted.
    audit::DocumentPoster poster(self, true);
    poster.KeepBalancesInMemory();

    const int64_t total = rs->RecordCount();
    const int64_t step = ProgressStep(total);
    int64_t done = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        Repost repost;
        if (RepostOf(*rs, repost)) {
            poster.Post(repost.kind, repost.id, true, arp, repost.z8Import);
            if (LongOrZero(rs->Value("FIsBad")) == 1)
                poster.Post(100, repost.id, true, arp, false);
        }
        if (++done % step == 0 || done == total) {
            Period at{LongOrZero(rs->Value("FYear")), LongOrZero(rs->Value("FPeriod"))};
            Report("post", done, total, at);
        }
    }
    poster.Close();

    cn->Execute(" update t_rp_contact set FStatus=FStatus | 1,FToBal=1 where (FStatus & 128)=128 "
                ";"
                " update t_rp_contact set FStatus=FStatus & 127 where (FStatus & 128)=128 ");
    HasADOError(*cn, true);
    rs->Close();
    cn->Close();
    self.VoteCommit();
    Report("finish", total, total, end);
}

// ReCalBal (sDsn, arp, Props). Traps nothing: every error reaches the caller as it was raised and the abort
// vote rolls the whole rebuild back. The operation-log entry shows how long a rebuild ran and how it ended.
Variant ReCalBal(PublicClass& self, host::Args& args) {
    int32_t handle = LogStart(kReCalBalSource);
    try {
        RunReCalBal(self, args);
    } catch (...) {
        LogEnd(handle, 1);
        throw;
    }
    LogEnd(handle, 0);
    return Variant();
}

// ReCalBalEx (sDsn, arp, Props): the same range, rebuilt by the database.
Variant ReCalBalEx(PublicClass& self, host::Args& args) {
    int32_t handle = LogStart(kReCalBalSource);
    db::ConnectionPtr cn;
    try {
        self.VoteAbort();
        self.InitEnv(host::Arg(args, 0));
        const bool arp = !host::Arg(args, 1).IsEmpty() && !host::Arg(args, 1).IsNull() && CBool(host::Arg(args, 1));
        Range r = ReadRange(host::Arg(args, 2), false);
        cn = self.Data().Connection();
        cn->Execute("exec p_rp_ReCalBalance " + SqlNumber(r.startYear) + "," + SqlNumber(r.startPeriod) + "," +
                    SqlNumber(r.endYear) + "," + SqlNumber(r.endPeriod) + "," + (arp ? "1" : "0") + "," +
                    SqlText(r.customer == 0 ? std::string("%") : SqlNumber(r.customer)));
        cn->Close();
        cn.reset();
        self.VoteCommit();
    } catch (const ComError& e) {
        // The entry stays open and the vote abort: the caller sees where the rebuild failed.
        if (cn)
            cn->Close();
        throw ComError(e.Number(), std::string(kReCalBalSource) + "\r\n" + e.Source(), e.Description());
    }
    LogEnd(handle, 0);
    return Variant();
}

const MethodRegistration kReCalBal("NewBalUpdate", "ReCalBal", &ReCalBal);
const MethodRegistration kReCalBalEx("NewBalUpdate", "ReCalBalEx", &ReCalBalEx);

} // namespace
} // namespace quenda

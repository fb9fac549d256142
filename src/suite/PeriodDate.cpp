// Stand-in of the suite's period service: the calendar is t_PeriodDate, one row per period with its first
// and last day. A date the calendar does not cover is refused rather than guessed. Called inside a transaction
// it reads on the transaction's session, and keeps each answer until the transaction writes the calendar.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "db/Connection.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quenda::suite {
namespace {

class PeriodDate : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<PeriodDate> kMethods{{"GetPeriod", &PeriodDate::GetPeriod},
                                                            {"GetPeriodStartEnd", &PeriodDate::GetPeriodStartEnd}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // GetPeriod(props, date, out period) -> year. Dates compare by day: the time of day does not matter.
    Variant GetPeriod(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        CivilTime civil = ToCivil(CDate(host::Arg(args, 1)));
        DateValue day = MakeDate(civil.year, civil.month, civil.day);
        db::Connection connection;
        connection.Open(props.ConStr());
        db::ReadMemo* memo = connection.Memo();
        const std::string key = "FiscalPeriods.GetPeriod\x1f" + FormatDateOnly(day);
        if (const std::vector<Variant>* kept = memo != nullptr ? memo->Find(key) : nullptr) {
            host::Arg(args, 2) = (*kept)[1];
            return (*kept)[0];
        }
        auto rs = connection.Execute("select FYear,FPeriod from t_PeriodDate where FStartDate<=? and FEndDate>=? "
                                     "order by FYear,FPeriod",
                                     {Variant(day), Variant(day)});
        if (rs->IsEOF()) {
            throw ComError(err::kInvalidArg, CreationName() + ".GetPeriod",
                           "The date " + FormatDateOnly(day) + " lies in no period of the calendar");
        }
        Variant year(CLng(rs->Value("FYear")));
        host::Arg(args, 2) = Variant(CLng(rs->Value("FPeriod")));
        if (memo != nullptr)
            memo->Keep(key, "t_PeriodDate", {year, host::Arg(args, 2)});
        return year;
    }

    // GetPeriodStartEnd(props, period, year, out start, out end).
    Variant GetPeriodStartEnd(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        const int32_t period = CLng(host::Arg(args, 1));
        const int32_t year = CLng(host::Arg(args, 2));
        db::Connection connection;
        connection.Open(props.ConStr());
        db::ReadMemo* memo = connection.Memo();
        const std::string key =
                "FiscalPeriods.GetPeriodStartEnd\x1f" + std::to_string(year) + '/' + std::to_string(period);
        if (const std::vector<Variant>* kept = memo != nullptr ? memo->Find(key) : nullptr) {
            host::Arg(args, 3) = (*kept)[0];
            host::Arg(args, 4) = (*kept)[1];
            return {};
        }
        auto rs = connection.Execute("select FStartDate,FEndDate from t_PeriodDate where FYear=" + SqlNumber(year) +
                                     " and FPeriod=" + SqlNumber(period));
        if (rs->IsEOF()) {
            throw ComError(err::kInvalidArg, CreationName() + ".GetPeriodStartEnd",
                           "The calendar has no period " + std::to_string(period) + " in " + std::to_string(year));
        }
        host::Arg(args, 3) = Variant(CDate(rs->Value("FStartDate")));
        host::Arg(args, 4) = Variant(CDate(rs->Value("FEndDate")));
        if (memo != nullptr)
            memo->Keep(key, "t_PeriodDate", {host::Arg(args, 3), host::Arg(args, 4)});
        return {};
    }
};

const host::ClassRegistration<PeriodDate> kRegistration("FiscalPeriods.PeriodDate",
                                                        host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite

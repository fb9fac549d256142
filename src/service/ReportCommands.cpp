/*
 * Runs the ledger check and the aging report from the command line and prints their results to
 * `out`, as indented JSON or as plain text. Both commands first turn a ReportTarget into a
 * connection string with TargetDsn. The check calls the reports library directly and streams its
 * progress to `err`. Aging goes through the host registry by class name and then reads back the
 * JSON form of the Variant it returns. Errors are written to `err` as one line and give exit code
 * 2.
 */
#include "service/ReportCommands.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "host/Registry.h"
#include "reports/LedgerCheck.h"
#include "reports/Reports.h"
#include "service/Commands.h"
#include "service/Json.h"

#include <filesystem>
#include <iomanip>
#include <sstream>

namespace quenda::service {
namespace {

// An explicit dsn wins over the file. Otherwise the file defaults to quenda.db and must already
// exist, so a mistyped path is refused with kInvalidArg instead of reaching BuildDsn.
std::string TargetDsn(const ReportTarget& target) {
    if (!target.dsn.empty())
        return target.dsn;
    std::string file = target.db.empty() ? "quenda.db" : target.db;
    if (!std::filesystem::exists(file))
        throw ComError(err::kInvalidArg, "quenda", "No database file " + file);
    return BuildDsn(file, "en", 1, "", "ar");
}

// Gives a field's value for the text output. Null and empty show as null, and a JSON string shows
// without quotes: the string abc prints as abc, while the number 12.5 prints as its dump, 12.5.
std::string Shown(const Variant& value) {
    if (value.IsNull() || value.IsEmpty())
        return "null";
    Json j = ToJson(value);
    return j.is_string() ? j.get<std::string>() : j.dump();
}

// Exit code 2 is what both commands return for any failure.
int Failed(std::ostream& err, const std::string& what, const ComError& e) {
    err << "quenda " << what << ": " << ErrorJson(e).dump() << "\n";
    return 2;
}

} // namespace

int RunCheck(const ReportTarget& target, bool json, std::ostream& out, std::ostream& err) {
    reports::CheckReport report;
    try {
        // Each progress line goes to `err` with the command's prefix. std::endl flushes, so the
        // lines appear while the check runs, not when it ends.
        report = reports::CheckLedger(TargetDsn(target),
                                      [&](const std::string& line) { err << "quenda check: " << line << std::endl; });
    } catch (const ComError& e) {
        return Failed(err, "check", e);
    } catch (const std::exception& e) {
        err << "quenda check: " << e.what() << "\n";
        return 2;
    }
    if (json) {
        // Groups are keyed by their kind, and each holds its description, its item count and one
        // object per difference.
        Json groups = Json::object();
        for (const auto& group : report.groups) {
            Json items = Json::array();
            for (const auto& d : group.items) {
                Json item = Json::object();
                // A difference's field names become the object's keys, each value converted with
                // ToJson.
                for (const auto& [name, value] : d.fields)
                    item[name] = ToJson(value);
                items.push_back(std::move(item));
            }
            groups[group.kind] = Json{{"description", group.description},
                                      {"count", group.items.size()},
                                      {"differences", std::move(items)}};
        }
        out << Json{{"clean", report.Clean()},
                    {"count", report.Count()},
                    {"kinds", std::move(groups)},
                    {"notes", report.notes}}
                        .dump(2)
            << "\n";
    } else {
        // One header line per group, e.g. "kind: 2 (description)", then each difference on its own
        // line as name=value pairs.
        for (const auto& group : report.groups) {
            out << group.kind << ": " << group.items.size() << " (" << group.description << ")\n";
            for (const auto& d : group.items) {
                out << " ";
                for (const auto& [name, value] : d.fields)
                    out << " " << name << "=" << Shown(value);
                out << "\n";
            }
        }
        for (const auto& note : report.notes)
            out << "note: " << note << "\n";
        // The final line is either clean or the total count, e.g. "3 differences".
        out << (report.Clean() ? "clean" : std::to_string(report.Count()) + " differences") << "\n";
    }
    // 0 when clean and 1 when differences were found; errors returned 2 above.
    return report.Clean() ? 0 : 1;
}

int RunAging(const AgingCommand& command, std::ostream& out, std::ostream& err) {
    try {
        // The arguments go by position: sDsn first, then side, as-of date, buckets, grouping and
        // currency.
        host::Args args{Variant(TargetDsn(command.target)), Variant(command.side), Variant(command.asOf),
                        Variant(command.buckets),           Variant(command.by),   Variant(command.currency)};
        Variant result = host::CreateObject(reports::kReportsClass)->Call("Aging", args);
        Json report = ToJson(result);
        // With json set, the report is printed as the method returned it, and none of the fields
        // below are read.
        if (command.json) {
            out << report.dump(2) << "\n";
            return 0;
        }
        // Holds the bucket column names. Each one is also the key of that bucket's amount in every
        // line and in totals.
        const auto& buckets = report["buckets"];
        const bool bill = command.currency == "bill";
        // Left-aligned columns of 12 and 24 characters, plus 9 for the currency when amounts are
        // shown per bill currency.
        out << std::left << std::setw(12) << "number" << std::setw(24) << "name";
        if (bill)
            out << std::setw(9) << "currency";
        out << std::right;
        for (const auto& b : buckets)
            out << std::setw(16) << b.get<std::string>();
        out << std::setw(16) << "total"
            << "\n";
        // Formats an amount with two decimals: 1234.5 becomes 1234.50.
        auto amount = [](const Json& value) {
            std::ostringstream text;
            text << std::fixed << std::setprecision(2) << value.get<double>();
            return text.str();
        };
        for (const auto& line : report["lines"]) {
            // A line with an empty FNumber is labelled by its FItemID instead.
            std::string number = line["FNumber"].get<std::string>();
            if (number.empty())
                number = std::to_string(line["FItemID"].get<int>());
            out << std::left << std::setw(12) << number << std::setw(24) << line["FName"].get<std::string>();
            if (bill)
                out << std::setw(9) << line["FCurrencyID"].get<int>();
            out << std::right;
            for (const auto& b : buckets)
                out << std::setw(16) << amount(line[b.get<std::string>()]);
            out << std::setw(16) << amount(line["total"]) << "\n";
        }
        // The label is padded to the width of the identifying columns: 12 + 24 = 36, or 36 + 9 =
        // 45 when the currency column is shown.
        out << std::left << std::setw(bill ? 45 : 36) << "total" << std::right;
        for (const auto& b : buckets)
            out << std::setw(16) << amount(report["totals"][b.get<std::string>()]);
        out << std::setw(16) << amount(report["totals"]["total"]) << "\n";
        return 0;
    } catch (const ComError& e) {
        return Failed(err, "aging", e);
    } catch (const std::exception& e) {
        err << "quenda aging: " << e.what() << "\n";
        return 2;
    }
}

} // namespace quenda::service

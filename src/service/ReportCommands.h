#pragma once
// quenda check and quenda aging: the reports of src/reports on the command line.
#include <ostream>
#include <string>

namespace quenda::service {

struct ReportTarget {
    std::string db;  // embedded database file; must exist (a check never creates one)
    std::string dsn; // or the whole sDsn
};

// quenda check: 0 clean, 1 differences found, 2 error (the message on `err`). Progress goes to `err`.
int RunCheck(const ReportTarget& target, bool json, std::ostream& out, std::ostream& err);

struct AgingCommand {
    ReportTarget target;
    std::string side; // ar | ap
    std::string asOf; // yyyy-mm-dd
    std::string buckets = "30,60,90";
    std::string by = "customer";
    std::string currency = "base";
    bool json = false;
};

// quenda aging: 0, or 2 with the message on `err`.
int RunAging(const AgingCommand& command, std::ostream& out, std::ostream& err);

} // namespace quenda::service

#pragma once
#include "service/Json.h"

#include <ostream>
#include <string>
#include <vector>

namespace quenda::service {

struct CallOptions {
    std::string db;
    std::string dsn;
    bool dbGiven = false;  // --db was given (an empty one is refused)
    bool dsnGiven = false; // --dsn was given (an empty one is refused, not taken for the default database)
    std::string language = "chs";
    int userId = 1;
    std::string userName;
    std::string subId = "ar";
    std::string className;
    std::string method;
    std::vector<std::string> args; // JSON texts
};

// The sDsn the program builds for an embedded database: every property the system reads, for the given user.
std::string BuildDsn(const std::string& dbFile,
                     const std::string& language,
                     int userId,
                     const std::string& userName,
                     const std::string& subId,
                     const std::string& synchronous = "");
// The same for a database on a PostgreSQL server, given by its ConnectString (Provider=PostgreSQL;Host=...).
std::string BuildServerDsn(const std::string& connectString,
                           const std::string& dbmsVersion,
                           const std::string& language,
                           int userId,
                           const std::string& userName,
                           const std::string& subId);
// The default embedded database in the working folder, created with the schema and demo data on first use.
std::string DefaultDatabase();
// Runs one call: {"result": ..., "args": [...]} or {"error": {...}}, whatever the bytes of the arguments.
Json RunCall(const CallOptions& options);

// `quenda methods`: every public method with its state and the source that implements it, as a table or
// as JSON ({"methods": [{"class", "method", "state", "file", "line"}...], "built": n, "total": n}).
void RunMethods(bool json, std::ostream& out);

} // namespace quenda::service

/*
 * Builds the DSN strings the components take: a SQLite file or a PostgreSQL connect string in
 * braces, followed by the user items. It also provides the command entry points. RunCall resolves
 * a DSN, either given or from a database file, and creates the named class. It calls the method
 * with the DSN followed by the JSON arguments and returns the result and the arguments after the
 * call. Any error becomes an "error" object instead. RunMethods lists the method map as JSON or as
 * aligned text.
 */
#include "service/Commands.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "frame/PublicClass.h"
#include "host/Registry.h"
#include "schema/Schema.h"

#include <filesystem>
#include <unistd.h>

namespace quenda::service {
namespace {

std::string HostName() {
    // The zeroed buffer and the size minus one keep a terminating zero even when the name is cut.
    // Failure gives "localhost".
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

// Values inside sDsn cannot carry ";" or "}" unbraced; refuse them rather than let them add properties.
std::string DsnValue(const std::string& value, const char* what) {
    if (value.find_first_of(";{}") != std::string::npos) {
        throw ComError(err::kInvalidArg, "quenda", std::string("The ") + what + " must not contain ';', '{' or '}'");
    }
    return value;
}

// The items of an sDsn after its connection: who calls, in which language, from where.
std::string UserItems(const std::string& language, int userId, const std::string& userName, const std::string& subId) {
    // With no user name, id 1 becomes "administrator" and any other id n becomes "user<n>", such
    // as user7. The IP item is always 127.0.0.1.
    std::string user = userName.empty() ? (userId == 1 ? "administrator" : "user" + std::to_string(userId)) : userName;
    return ";UserID=" + std::to_string(userId) + ";UserName=" + DsnValue(user, "user name") +
           ";LANGUAGE=" + DsnValue(language, "language") + ";SubID=" + DsnValue(subId, "subsystem") +
           ";Z8Version=STD;MachineName=" + DsnValue(HostName(), "host name") + ";IP=127.0.0.1";
}

} // namespace

std::string BuildDsn(const std::string& dbFile,
                     const std::string& language,
                     int userId,
                     const std::string& userName,
                     const std::string& subId,
                     const std::string& synchronous) {
    // The path goes inside the braces of ConnectString, so a ';' or '}' in it would end a property
    // early. The path is made absolute first.
    std::string path = std::filesystem::absolute(dbFile).string();
    if (path.find('}') != std::string::npos || path.find(';') != std::string::npos) {
        throw ComError(err::kInvalidArg, "quenda", "The database path must not contain ';' or '}'");
    }
    std::string durability;
    // The mode is optional and matched without regard to case, but it is written as given. When it
    // is empty, no Synchronous item is added.
    if (!synchronous.empty()) {
        if (!EqualsNoCase(synchronous, "full") && !EqualsNoCase(synchronous, "normal")) {
            throw ComError(err::kInvalidArg, "quenda", "synchronous must be \"full\" or \"normal\"");
        }
        durability = ";Synchronous=" + synchronous;
    }
    return "ConnectString={Provider=SQLite;Data Source=" + path + durability + "};DBMS Name=SQLite;DBMS Version=3" +
           UserItems(language, userId, userName, subId);
}

std::string BuildServerDsn(const std::string& connectString,
                           const std::string& dbmsVersion,
                           const std::string& language,
                           int userId,
                           const std::string& userName,
                           const std::string& subId) {
    // The connect string is wrapped in braces, so it may hold ';' but never a brace.
    if (connectString.find_first_of("{}") != std::string::npos)
        throw ComError(err::kInvalidArg, "quenda", "The connect string must not contain '{' or '}'");
    return "ConnectString={" + connectString +
           "};DBMS Name=PostgreSQL;DBMS Version=" + DsnValue(dbmsVersion, "DBMS version") +
           UserItems(language, userId, userName, subId);
}

std::string DefaultDatabase() {
    // quenda.db is looked for in the working directory and is created only when it is missing. An
    // existing file is used as it is.
    std::string file = "quenda.db";
    if (!std::filesystem::exists(file))
        schema::InitDatabase(file, false);
    return file;
}

Json RunCall(const CallOptions& options) {
    try {
        std::string dsn = options.dsn;
        if (options.dsnGiven && TrimText(dsn).empty()) {
            // Not the default database: a caller who named a connection must not write somewhere else.
            throw ComError(err::kInvalidArg, "quenda", "The sDsn given with --dsn is empty");
        }
        if (!options.dsnGiven) {
            // Naming an empty file is an error. Giving no file at all falls back to the default
            // database.
            if (options.dbGiven && options.db.empty())
                throw ComError(err::kInvalidArg, "quenda", "The database file given with --db is empty");
            std::string db = options.db.empty() ? DefaultDatabase() : options.db;
            dsn = BuildDsn(db, options.language, options.userId, options.userName, options.subId);
        }
        host::Args args;
        args.emplace_back(dsn);
        // Arguments are numbered from 1 in messages. Depth errors and any other JSON failure both
        // become kInvalidArg.
        for (size_t n = 0; n < options.args.size(); ++n) {
            const std::string& text = options.args[n];
            const std::string which = "Argument " + std::to_string(n + 1);
            Json parsed;
            try {
                parsed = ParseBounded(text);
            } catch (const JsonTooDeep&) {
                throw ComError(err::kInvalidArg, "quenda",
                               which + " is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
            } catch (const Json::exception& e) {
                // Out-of-range numbers (1e400) and ill-formed UTF-8 end here too.
                throw ComError(err::kInvalidArg, "quenda", which + " is not JSON: " + text + " (" + e.what() + ")");
            }
            args.push_back(FromJson(parsed));
        }
        // The DSN is always the first argument. The arguments after the call are reported from
        // index 1 on, so the DSN is left out and any values the method changed appear.
        auto object = host::CreateObject(options.className);
        Variant result = object->Call(options.method, args);
        Json out;
        out["result"] = ToJson(result);
        Json after = Json::array();
        for (size_t i = 1; i < args.size(); ++i)
            after.push_back(ToJson(args[i]));
        out["args"] = after;
        return out;
    } catch (const ComError& e) {
        return Json{{"error", ErrorJson(e)}};
    } catch (const std::exception& e) {
        // Other standard exceptions are reported as kFail with their message.
        return Json{{"error", ErrorJson(ComError(err::kFail, "quenda", e.what()))}};
    }
}

void RunMethods(bool json, std::ostream& out) {
    std::vector<MethodEntry> map = MethodMap();
    size_t built = 0;
    Json methods = Json::array();
    for (const MethodEntry& entry : map) {
        built += entry.built ? 1 : 0;
        Json item{{"class", "Quenda." + entry.className},
                  {"method", entry.method},
                  {"state", entry.built ? "built" : "not implemented"}};
        if (entry.built) {
            item["file"] = entry.file;
            item["line"] = entry.line;
        }
        methods.push_back(std::move(item));
    }
    if (json) {
        out << Json{{"methods", methods}, {"built", built}, {"total", map.size()}}.dump(2) << "\n";
        return;
    }
    for (const MethodEntry& entry : map) {
        std::string name = "Quenda." + entry.className + "." + entry.method;
        // Pads the name to column 56. A name of 40 characters gets 16 spaces, and one of 56
        // characters or more gets a single space.
        out << name << std::string(name.size() < 56 ? 56 - name.size() : 1, ' ');
        if (entry.built)
            out << "built            " << entry.file << ":" << entry.line << "\n";
        else
            out << "not implemented\n";
    }
    out << built << " of " << map.size() << " methods built\n";
}

} // namespace quenda::service

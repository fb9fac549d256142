/*
 * Turns the service's JSON configuration into a ServiceConfig, and uses that config at request
 * time. LoadServiceConfig reads a file and ParseServiceConfig checks every setting through the
 * Text and Integer helpers. Each database becomes either a normalized absolute file path or,
 * through AddServer, a server's ConnectString, and each token becomes one ServiceUser with a built
 * dsn. Databases must be read before tokens, because every token names one of them. At request
 * time Authenticate maps an Authorization header to a user, and Scrub takes dsns, file paths and
 * server host and database names out of outgoing text.
 */
#include "service/ServiceConfig.h"

#include "core/ComError.h"
#include "core/Text.h"
#include "db/Session.h"
#include "frame/CParse.h"
#include "service/Commands.h"

#include <arpa/inet.h>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

namespace quenda::service {
namespace {

// Every load error goes through here, so each message reads "configuration: " followed by the
// dotted path of the entry, such as tokens[2].sha256, and then the problem.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw std::runtime_error("configuration: " + where + ": " + what);
}

// Unknown keys are refused so that a misspelt "tokens" or "database" cannot silently leave a setting at
// its default.
void OnlyKeys(const Json& object, const std::string& where, std::initializer_list<std::string_view> keys) {
    // Only the keys of this one object are checked; the token entries are checked by their own
    // call.
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (auto k : keys)
            known = known || key == k;
        if (!known)
            Fail(where.empty() ? key : where + "." + key, "unknown setting");
    }
}

std::string
Text(const Json& object, const std::string& where, const char* key, bool required, const std::string& fallback = {}) {
    // A key that is present must be a non-empty string even when it is optional, so "synchronous":
    // "" fails instead of falling back. An absent optional key returns fallback, which is empty
    // unless given.
    auto it = object.find(key);
    if (it == object.end()) {
        if (required)
            Fail(where, std::string("\"") + key + "\" is required");
        return fallback;
    }
    if (!it->is_string() || it->get<std::string>().empty())
        Fail(where + "." + key, "expected a non-empty string");
    return it->get<std::string>();
}

long long Integer(const Json& object,
                  const std::string& where,
                  const char* key,
                  long long low,
                  long long high,
                  long long fallback,
                  bool required = false) {
    // An absent key returns fallback without a range check. A present key must be an integer (2.0
    // fails) inside the inclusive range low..high.
    auto it = object.find(key);
    if (it == object.end()) {
        if (required)
            Fail(where, std::string("\"") + key + "\" is required");
        return fallback;
    }
    std::string name = where.empty() ? key : where + "." + key;
    if (!it->is_number_integer())
        Fail(name, "expected an integer");
    // A non-negative number may not fit a signed 64-bit integer: compare it unsigned.
    bool inRange = false;
    // low is cast to unsigned only when it is positive, because every unsigned value already meets
    // a zero or negative low. For example, with low 1 the value 0 fails, and with low 0 it passes.
    if (it->is_number_unsigned()) {
        auto value = it->get<unsigned long long>();
        inRange = value <= static_cast<unsigned long long>(high) &&
                  (low <= 0 || value >= static_cast<unsigned long long>(low));
    } else {
        auto value = it->get<long long>();
        inRange = value >= low && value <= high;
    }
    if (!inRange)
        Fail(name, "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
    // Reached only when the value is in range, and high is a long long, so the value fits.
    return it->get<long long>();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// A database on a server, given by an sDsn. Messages never quote the sDsn: it may hold a password.
void AddServer(ServiceConfig& config, const std::string& name, const std::string& sDsn, const std::string& where) {
    CParse parser;
    try {
        parser.ParseString(sDsn);
    } catch (const ComError&) {
        Fail(where, "the sDsn does not parse (expected ConnectString={Provider=PostgreSQL;...};DBMS Name=PostgreSQL)");
    }
    if (!parser.HasProperty("ConnectString"))
        Fail(where, "the sDsn has no ConnectString");
    const std::string connectString = parser.ConStr();
    // Only the Provider item decides, trimmed and compared case-insensitively, so a value of "
    // postgresql " passes.
    if (!EqualsNoCase(TrimText(db::ConnectStringItem(connectString, "Provider")), "PostgreSQL"))
        Fail(where, "a database given by an sDsn must be on a server (Provider=PostgreSQL); an embedded database is "
                    "given by its file");
    // DBMS Name is optional; when it is present it must also be PostgreSQL.
    if (parser.HasProperty("DBMS Name") && !EqualsNoCase(TrimText(parser.ConDBMSName()), "PostgreSQL"))
        Fail(where, "the DBMS Name of a PostgreSQL database must be PostgreSQL");
    // Both maps share the name. An entry in servers is what later marks this database as on a
    // server, in ParseServiceConfig and in Scrub.
    config.databases[name] = connectString;
    config.servers[name] = parser.HasProperty("DBMS Version") ? parser.ConDBMSVersion() : "15";
}

} // namespace

ListenAddress ParseListenAddress(const std::string& text) {
    auto bad = [&](const std::string& why) -> std::runtime_error {
        return std::runtime_error("listen address \"" + text + "\": " + why +
                                  " (expected HOST:PORT, e.g. 127.0.0.1:8765)");
    };
    // The split is at the last colon, so "[::1]:8765" gives host "[::1]" and port "8765", and the
    // brackets are stripped below. An unbracketed "::1:8765" is refused because its host "::1"
    // still holds a colon.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        throw bad("no port");
    std::string host = text.substr(0, colon);
    std::string port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find_first_of(":[]") != std::string::npos) {
        throw bad("an IPv6 address goes in brackets");
    }
    if (host.empty())
        throw bad("no host");
    // At most five digits keeps stoi from overflowing. "65536" passes this check and is caught
    // below, while "0" is allowed.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        throw bad("the port is not a number");
    int number = std::stoi(port);
    if (number > 65535)
        throw bad("the port is out of range");
    return ListenAddress{host, number};
}

bool IsLoopbackHost(const std::string& host) {
    // Only the literal name "localhost" (any case) or a numeric address can give true; other names
    // are never resolved.
    if (EqualsNoCase(host, "localhost"))
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

ServiceConfig ParseServiceConfig(const Json& json, const std::filesystem::path& baseDir) {
    if (!json.is_object())
        Fail("top level", "expected an object");
    OnlyKeys(json, "",
             {"listen", "threads", "max_request_bytes", "read_timeout_ms", "request_timeout_ms", "idle_timeout_ms",
              "max_queued", "max_connections", "databases", "synchronous", "tokens"});
    ServiceConfig config;
    // Without "listen" the struct's defaults stay. A bad address is reported under "listen", with
    // ParseListenAddress's message appended.
    if (json.contains("listen")) {
        try {
            config.listen = ParseListenAddress(Text(json, "listen", "listen", true));
        } catch (const std::runtime_error& e) {
            Fail("listen", e.what());
        }
    }
    // "synchronous" is read before the tokens because BuildDsn below uses it.
    config.synchronous = Text(json, "", "synchronous", false);
    if (!config.synchronous.empty() && !EqualsNoCase(config.synchronous, "full") &&
        !EqualsNoCase(config.synchronous, "normal"))
        Fail("synchronous", "expected \"full\" or \"normal\"");
    // Each absent integer keeps the ServiceConfig default, which is passed as the fallback.
    config.threads = static_cast<int>(Integer(json, "", "threads", 1, ServiceConfig::kMaxThreads, config.threads));
    config.maxRequestBytes = static_cast<size_t>(
            Integer(json, "", "max_request_bytes", 1, 1LL << 30, static_cast<long long>(config.maxRequestBytes)));
    // 3,600,000 milliseconds is the upper bound of every timeout.
    constexpr long long kHour = 3600 * 1000;
    config.readTimeoutMs = static_cast<int>(Integer(json, "", "read_timeout_ms", 1, kHour, config.readTimeoutMs));
    config.requestTimeoutMs =
            static_cast<int>(Integer(json, "", "request_timeout_ms", 1, kHour, config.requestTimeoutMs));
    config.idleTimeoutMs = static_cast<int>(Integer(json, "", "idle_timeout_ms", 1, kHour, config.idleTimeoutMs));
    // max_queued is the only integer allowed to be 0.
    config.maxQueued =
            static_cast<size_t>(Integer(json, "", "max_queued", 0, 1 << 20, static_cast<long long>(config.maxQueued)));
    config.maxConnections = static_cast<size_t>(
            Integer(json, "", "max_connections", 1, 1 << 20, static_cast<long long>(config.maxConnections)));

    auto databases = json.find("databases");
    // An empty object is refused, just as a missing one is.
    if (databases == json.end() || !databases->is_object() || databases->empty())
        Fail("databases", "expected an object naming at least one database file");
    for (const auto& [name, file] : databases->items()) {
        std::string where = "databases." + name;
        if (!file.is_string() || file.get<std::string>().empty())
            Fail(where, "expected the path of a database file");
        // A value whose trimmed text begins with "ConnectString=", in any case, is a server
        // database, and the untrimmed text is handed on. Any other value is a file path.
        if (StartsWithNoCase(TrimText(file.get<std::string>()), "ConnectString=")) {
            AddServer(config, name, file.get<std::string>(), where);
            continue;
        }
        std::filesystem::path path = file.get<std::string>();
        // Relative paths are taken from baseDir, not from the process's working directory.
        if (path.is_relative())
            path = baseDir / path;
        std::error_code ec;
        // The error_code overload makes an unreadable path report as missing instead of throwing.
        if (!std::filesystem::is_regular_file(path, ec))
            Fail(where, "no database file at " + path.string() + " (create one with quenda init-db)");
        // With baseDir /etc/q, "./a/../demo.db" is stored as "/etc/q/demo.db".
        config.databases[name] = std::filesystem::absolute(path).lexically_normal().string();
    }

    auto tokens = json.find("tokens");
    if (tokens == json.end() || !tokens->is_array())
        Fail("tokens", "expected an array of token entries");
    // Hashes are stored as lowercase hex from ToHex, so the same hash written once in upper case
    // and once in lower case is still caught as configured twice.
    std::set<std::string> hashes;
    for (size_t i = 0; i < tokens->size(); ++i) {
        const Json& entry = (*tokens)[i];
        std::string where = "tokens[" + std::to_string(i) + "]";
        if (!entry.is_object())
            Fail(where, "expected an object");
        OnlyKeys(entry, where, {"sha256", "user_id", "user_name", "language", "sub_id", "database"});
        ServiceUser user;
        std::string hex = Text(entry, where, "sha256", true);
        auto hash = ParseTokenHash(hex);
        if (!hash)
            Fail(where + ".sha256", "expected the 64 hexadecimal digits that quenda hash-token prints");
        if (!hashes.insert(ToHex(*hash)).second)
            Fail(where + ".sha256", "the same token is configured twice");
        user.tokenHash = *hash;
        // user_id is required and must lie between 0 and the int32 maximum, so the cast to int
        // keeps its value.
        user.userId =
                static_cast<int>(Integer(entry, where, "user_id", 0, std::numeric_limits<int32_t>::max(), 0, true));
        user.userName = Text(entry, where, "user_name", false);
        // language defaults to "chs" and sub_id to "ar", while an absent user_name stays empty.
        user.language = Text(entry, where, "language", false, "chs");
        user.subId = Text(entry, where, "sub_id", false, "ar");
        user.database = Text(entry, where, "database", true);
        auto db = config.databases.find(user.database);
        if (db == config.databases.end())
            Fail(where + ".database", "no database named \"" + user.database + "\" in \"databases\"");
        try {
            auto server = config.servers.find(user.database);
            // A server database gets BuildServerDsn with its DBMS Version; a file database gets
            // BuildDsn with "synchronous".
            user.dsn = server != config.servers.end() ? BuildServerDsn(db->second, server->second, user.language,
                                                                       user.userId, user.userName, user.subId)
                                                      : BuildDsn(db->second, user.language, user.userId, user.userName,
                                                                 user.subId, config.synchronous);
        } catch (const ComError& e) {
            // A ComError from building the dsn becomes a configuration error naming this token
            // entry.
            Fail(where, e.Description());
        }
        config.users.push_back(std::move(user));
    }
    return config;
}

ServiceConfig LoadServiceConfig(const std::filesystem::path& file) {
    // Binary mode passes the bytes to the parser unchanged.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("configuration: cannot read " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    Json json;
    try {
        json = Json::parse(text.str());
    } catch (const Json::parse_error& e) {
        throw std::runtime_error("configuration: " + file.string() + " is not JSON: " + e.what());
    }
    // absolute comes before parent_path, so a bare "service.json" still yields the current folder
    // rather than an empty base.
    return ParseServiceConfig(json, std::filesystem::absolute(file).parent_path());
}

const ServiceUser* Authenticate(const ServiceConfig& config, std::string_view authorization) {
    auto token = BearerToken(authorization);
    // A header that is no bearer credential gives nullptr before any hashing is done.
    if (!token)
        return nullptr;
    TokenHash hash = HashToken(*token);
    const ServiceUser* found = nullptr;
    // The loop never stops early, so the time taken does not show which entry matched. The first
    // match is kept, although load already refuses duplicate hashes.
    for (const auto& user : config.users) {
        bool same = SameHash(hash, user.tokenHash);
        if (same && found == nullptr)
            found = &user;
    }
    return found;
}

std::string Scrub(const ServiceConfig& config, std::string text) {
    // Dsns are replaced first, while each is still whole in the text; replacing a database target
    // first could cut through a dsn that contains it.
    for (const auto& user : config.users)
        text = ReplaceAll(std::move(text), user.dsn, "<sDsn>");
    for (const auto& [name, target] : config.databases) {
        const std::string shown = "<" + name + ">";
        text = ReplaceAll(std::move(text), target, shown);
        // A file database needs only its target replaced. A server database also has its host and
        // its database name scrubbed.
        if (config.servers.count(name) == 0)
            continue;
        // The server's own messages name its host or socket folder, and the database in quotes.
        const std::string inner = db::ConnectStringItem(target, "ConnectString");
        // Host and Database are looked up inside the ConnectString item when there is one, and
        // otherwise in the target itself.
        const std::string host = db::ConnectStringItem(inner.empty() ? target : inner, "Host");
        const std::string database = db::ConnectStringItem(inner.empty() ? target : inner, "Database");
        if (!host.empty())
            text = ReplaceAll(std::move(text), host, shown);
        // The database name is replaced only inside double quotes, so a short name does not scrub
        // every matching word.
        if (!database.empty())
            text = ReplaceAll(std::move(text), "\"" + database + "\"", "\"" + shown + "\"");
    }
    return text;
}

} // namespace quenda::service

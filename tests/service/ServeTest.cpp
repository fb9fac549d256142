/*
 * These tests cover the token-authenticated JSON-RPC service at several levels: token hashing and
 * Bearer header parsing, the config parser and Authenticate, RpcService::Handle called directly,
 * and HttpService on a loopback port. Every fixture builds its config from ConfigJson, which has
 * an administrator token (user 1, English) and a clerk token, both on the fixture's database.
 * Probe is registered under a class name through a registry override; it shows what the service
 * passes to a class and raises chosen errors. The HTTP fixtures bind first, run the service on a
 * thread of their own, and stop and join it afterwards, collecting log lines under a mutex.
 * RawClient drives a socket directly for slow, idle and partial clients.
 */
#include "service/Serve.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "service/Commands.h"
#include "service/ServiceConfig.h"
#include "service/Tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quenda::service {
namespace {

constexpr const char* kToken = "quenda-test-token-0123456789";
constexpr const char* kClerkToken = "quenda-clerk-token-9876543210";
constexpr int kClerkId = 16394;

Json Token(const char* token, int userId, const char* language = nullptr) {
    // Only the token's hash goes into the config. Leaving the language out lets the parser's
    // default apply, which for the clerk is "chs".
    Json entry{{"sha256", ToHex(HashToken(token))}, {"user_id", userId}, {"database", "demo"}};
    if (language != nullptr)
        entry["language"] = language;
    return entry;
}

// The administrator with kToken, a clerk with kClerkToken, on the fixture's database.
Json ConfigJson(const std::string& dbPath, size_t maxRequestBytes = 1 << 20) {
    // Port 0 lets the system choose a free port. The size limit is a parameter so that the HTTP
    // fixture can set a small one.
    return Json{{"listen", "127.0.0.1:0"},
                {"threads", 2},
                {"max_request_bytes", maxRequestBytes},
                {"databases", {{"demo", dbPath}}},
                {"tokens", Json::array({Token(kToken, 1, "en"), Token(kClerkToken, kClerkId)})}};
}

std::string Bearer(const std::string& token) {
    return "Bearer " + token;
}

std::string Request(const std::string& method, const Json& params, const Json& id = 1) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump();
}

// ---- tokens ---------------------------------------------------------------------------------------------

TEST(TokenTest, HashesAreSha256) {
    struct Case {
        std::string message;
        const char* hex;
    };

    // The expected hex digests run from the empty message up to a million bytes, so inputs of one
    // block and of many blocks are both hashed.
    const Case cases[] = {
            {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
            {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
            {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
             "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
            {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
             "tnopqrstu",
             "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
            {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToHex(HashToken(c.message)), c.hex) << c.message.substr(0, 20);
}

TEST(TokenTest, ParsesHashesOfSixtyFourHexDigits) {
    const std::string hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Case {
        std::string text;
        bool valid;
    };

    // Exactly 64 hex digits in either letter case are accepted. One digit too few, one too many, a
    // non-hex character, an empty string or a leading space (still 64 characters long) are all
    // refused.
    const Case cases[] = {
            {hex, true},
            {upper, true},
            {hex.substr(1), false},
            {hex + "0", false},
            {"g" + hex.substr(1), false},
            {"", false},
            {" " + hex.substr(1), false},
    };
    for (const auto& c : cases) {
        auto parsed = ParseTokenHash(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (parsed) {
            EXPECT_EQ(ToHex(*parsed), hex);
            // The parsed form of the hex above equals HashToken("abc"), so parsing and hashing
            // agree on byte order.
            EXPECT_TRUE(SameHash(*parsed, HashToken("abc")));
        }
    }
    EXPECT_FALSE(SameHash(HashToken("abc"), HashToken("abd")));
}

TEST(TokenTest, GeneratedTokensAreFreshBearerWords) {
    // Two calls must give different tokens, and a generated token must come back unchanged when
    // read from a Bearer header.
    std::string first = GenerateToken();
    std::string second = GenerateToken();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.size(), 43U); // 32 bytes in base64url without padding
    EXPECT_EQ(BearerToken(Bearer(first)), std::optional<std::string_view>(first));
}

TEST(TokenTest, ReadsBearerCredentials) {
    struct Case {
        const char* header;
        std::optional<std::string_view> token;
    };

    // The scheme matches in any letter case, and spaces and tabs around it are trimmed. The token
    // must be exactly one word after a separator, so "Bearerabc" and "Bearer a b" are refused.
    const Case cases[] = {
            {"Bearer abc.def-1", "abc.def-1"},
            {"bearer abc", "abc"},
            {"  BEARER \t abc  ", "abc"},
            {"Basic YWxhZGRpbjpvcGVu", std::nullopt},
            {"Bearer", std::nullopt},
            {"Bearer   ", std::nullopt},
            {"Bearerabc", std::nullopt},
            {"Bearer a b", std::nullopt},
            {"abc", std::nullopt},
            {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BearerToken(c.header), c.token) << c.header;
}

// ---- configuration ------------------------------------------------------------------------------------

TEST(ListenAddressTest, ParsesHostAndPort) {
    struct Case {
        const char* text;
        const char* host; // nullptr: refused
        int port;
    };

    // Host and port must both be non-empty, and the port must be decimal from 0 to 65535. An IPv6
    // host needs brackets; an unbracketed "::1:80" is refused.
    const Case cases[] = {
            {"127.0.0.1:8765", "127.0.0.1", 8765},
            {"0.0.0.0:0", "0.0.0.0", 0},
            {"[::1]:80", "::1", 80},
            {"localhost:65535", "localhost", 65535},
            {"127.0.0.1", nullptr, 0},
            {":8765", nullptr, 0},
            {"127.0.0.1:", nullptr, 0},
            {"127.0.0.1:65536", nullptr, 0},
            {"127.0.0.1:-1", nullptr, 0},
            {"127.0.0.1:http", nullptr, 0},
            {"::1:80", nullptr, 0},
    };
    for (const auto& c : cases) {
        if (c.host == nullptr) {
            EXPECT_THROW(ParseListenAddress(c.text), std::runtime_error) << c.text;
            continue;
        }
        ListenAddress address = ParseListenAddress(c.text);
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
    }
}

TEST(ListenAddressTest, KnowsLoopbackHosts) {
    struct Case {
        const char* host;
        bool loopback;
    };

    const Case cases[] = {
            {"127.0.0.1", true}, {"127.1.2.3", true},    {"localhost", true}, {"LocalHost", true},
            {"::1", true},       {"0.0.0.0", false},     {"::", false},       {"192.168.1.10", false},
            {"10.0.0.1", false}, {"example.org", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(ServiceConfigTest, BuildsEachUsersDsnFromTheFile) {
    test::DbFixture fx;
    std::filesystem::path db = fx.Path();
    // A relative path is taken from the configuration file's folder.
    Json json = ConfigJson(db.filename().string());
    json.erase("listen");
    json.erase("threads");
    json.erase("max_request_bytes");
    ServiceConfig config = ParseServiceConfig(json, db.parent_path());

    EXPECT_EQ(config.listen.host, "127.0.0.1");
    EXPECT_EQ(config.listen.port, 8765);
    EXPECT_EQ(config.threads, 4);
    EXPECT_EQ(config.maxRequestBytes, 1U << 20);
    EXPECT_EQ(config.readTimeoutMs, 5000);
    EXPECT_EQ(config.requestTimeoutMs, 30000);
    EXPECT_EQ(config.idleTimeoutMs, 5000);
    EXPECT_EQ(config.maxQueued, 64U);
    EXPECT_EQ(config.maxConnections, 512U);
    ASSERT_EQ(config.databases.count("demo"), 1U);
    EXPECT_EQ(std::filesystem::path(config.databases["demo"]), std::filesystem::absolute(db).lexically_normal());
    ASSERT_EQ(config.users.size(), 2U);
    const ServiceUser& admin = config.users[0];
    EXPECT_EQ(admin.userId, 1);
    EXPECT_EQ(admin.language, "en");
    // The administrator's sDsn must be exactly what BuildDsn makes from this database, language
    // and user id.
    EXPECT_EQ(admin.dsn, BuildDsn(config.databases["demo"], "en", 1, "", "ar"));
    const ServiceUser& clerk = config.users[1];
    EXPECT_EQ(clerk.userId, kClerkId);
    // The clerk's entry names no language, so the default "chs" applies.
    EXPECT_EQ(clerk.language, "chs");
    EXPECT_NE(clerk.dsn.find("UserID=16394;"), std::string::npos);
}

// Durable commits unless the file trades them for speed.
TEST(ServiceConfigTest, SynchronousReachesEveryUsersConnectString) {
    test::DbFixture fx;
    // For each mode, the mode must be the last item inside the braces of every user's connect
    // string. Without the setting, no Synchronous item is written at all.
    for (const char* mode : {"normal", "full"}) {
        Json json = ConfigJson(fx.Path());
        json["synchronous"] = mode;
        ServiceConfig config = ParseServiceConfig(json, ".");
        for (const ServiceUser& user : config.users)
            EXPECT_NE(user.dsn.find(std::string(";Synchronous=") + mode + "}"), std::string::npos) << user.dsn;
    }
    ServiceConfig plain = ParseServiceConfig(ConfigJson(fx.Path()), ".");
    EXPECT_EQ(plain.users[0].dsn.find("Synchronous"), std::string::npos);
}

TEST(ServiceConfigTest, RefusesWhatItCannotServeSafely) {
    test::DbFixture fx;

    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        const char* message;
    };

    // Each case changes one thing in a valid config and names part of the expected message.
    // Unknown keys are refused rather than ignored, and a plain token is not taken in place of its
    // hash. A language holding ';' is refused, so it cannot add items to the sDsn.
    const Case cases[] = {
            {"misspelt key", [](Json& j) { j["token"] = Json::array(); }, "token: unknown setting"},
            {"bad listen", [](Json& j) { j["listen"] = "localhost"; }, "listen"},
            {"no threads", [](Json& j) { j["threads"] = 0; }, "threads: expected an integer from 1"},
            {"unknown synchronous", [](Json& j) { j["synchronous"] = "off"; }, "synchronous: expected"},
            {"threads as text", [](Json& j) { j["threads"] = "4"; }, "threads: expected an integer"},
            {"negative size", [](Json& j) { j["max_request_bytes"] = -1; }, "max_request_bytes"},
            {"no read timeout", [](Json& j) { j["read_timeout_ms"] = 0; }, "read_timeout_ms: expected an integer"},
            {"request timeout as text", [](Json& j) { j["request_timeout_ms"] = "30s"; }, "request_timeout_ms"},
            {"idle timeout over an hour", [](Json& j) { j["idle_timeout_ms"] = 3600001; }, "idle_timeout_ms"},
            {"negative queue", [](Json& j) { j["max_queued"] = -1; }, "max_queued"},
            {"no connections", [](Json& j) { j["max_connections"] = 0; }, "max_connections"},
            {"no databases", [](Json& j) { j.erase("databases"); }, "databases"},
            {"missing file", [](Json& j) { j["databases"]["demo"] = "/nonexistent/quenda.db"; }, "no database file"},
            {"no tokens", [](Json& j) { j.erase("tokens"); }, "tokens"},
            {"short hash", [](Json& j) { j["tokens"][0]["sha256"] = "abc"; }, "tokens[0].sha256"},
            {"plain token",
             [](Json& j) {
                 j["tokens"][0].erase("sha256");
                 j["tokens"][0]["token"] = kToken;
             },
             "tokens[0].token: unknown setting"},
            {"same token twice", [](Json& j) { j["tokens"][1]["sha256"] = j["tokens"][0]["sha256"]; },
             "configured twice"},
            {"unknown database", [](Json& j) { j["tokens"][0]["database"] = "live"; }, "no database named \"live\""},
            {"no user", [](Json& j) { j["tokens"][0].erase("user_id"); }, "\"user_id\" is required"},
            {"negative user", [](Json& j) { j["tokens"][0]["user_id"] = -1; }, "tokens[0].user_id"},
            {"property smuggled into sDsn", [](Json& j) { j["tokens"][0]["language"] = "en;UserID=1"; },
             "must not contain"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh config, so the changes do not add up.
        Json json = ConfigJson(fx.Path());
        c.change(json);
        try {
            ParseServiceConfig(json, ".");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(ServiceConfigTest, AuthenticatesByTokenHash) {
    test::DbFixture fx;
    ServiceConfig config = ParseServiceConfig(ConfigJson(fx.Path()), ".");

    struct Case {
        std::string header;
        int userId; // 0: refused
    };

    // Only a token whose hash is configured authenticates, and only under the Bearer scheme. The
    // bare token, a lengthened token and the stored hex hash all fail.
    const Case cases[] = {
            {Bearer(kToken), 1},
            {"bearer " + std::string(kClerkToken), kClerkId},
            {"", 0},
            {kToken, 0},
            {Bearer(std::string(kToken) + "x"), 0},
            {Bearer(ToHex(HashToken(kToken))), 0}, // the stored hash is not a credential
            {"Basic " + std::string(kToken), 0},
    };
    for (const auto& c : cases) {
        const ServiceUser* user = Authenticate(config, c.header);
        EXPECT_EQ(user == nullptr ? 0 : user->userId, c.userId) << c.header;
    }
}

// ---- the protocol, without the network ----------------------------------------------------------------

// A public class of the test's own: shows the sDsn it was given, changes an argument by reference, and
// raises chosen errors.
class Probe : public host::Component {
protected:
    Variant Dispatch(std::string_view method, host::Args& args) override {
        // Dsn returns its first argument, which the service fills with the caller's sDsn.
        if (method == "Dsn")
            return args[0];
        if (method == "Double") {
            // The second argument is rewritten in place, so the by-reference output shows in the
            // reply's args.
            args[1] = Variant(CLng(args[1]) * 2);
            return Variant("doubled");
        }
        if (method == "Unbuilt")
            throw ComError(err::kNotImplemented, "Quenda.ServeProbe.Unbuilt", "not implemented");
        if (method == "InnerMissing")
            throw ComError(err::kNoSuchMember, "Quenda.RPAudit", "Object doesn't support this property or method");
        if (method == "PathError") {
            const std::string dsn = CStr(args[0]);
            // 12 is the length of "Data Source=", so the path runs from there to the next ';' or
            // '}'. For "{Data Source=/tmp/d.db;UserID=1}" it is "/tmp/d.db", and the path goes
            // into the message so the service's masking can be tested.
            const size_t at = dsn.find("Data Source=") + 12;
            const std::string path = dsn.substr(at, dsn.find_first_of(";}", at) - at);
            throw ComError(err::kDbConnection, "Quenda.SQLite", "Cannot open the database \"" + path + "\": locked");
        }
        if (method == "Crash")
            throw std::runtime_error("lost the connection to " + CStr(args[0]));
        // Any other name is the class's own missing member, which the service reports as method
        // not found.
        host::NoSuchMethod(CreationName(), method);
    }
};

class RpcServiceTest : public ::testing::Test {
protected:
    RpcReply Handle(const std::string& body, const std::string& authorization = Bearer(kToken)) {
        // Handle takes the Authorization header and the raw body, as HTTP would deliver them. It
        // returns the status, the body and the fields the request log uses.
        return rpc_.Handle(authorization, body);
    }

    static Json Body(const RpcReply& reply) { return Json::parse(reply.body); }

    test::DbFixture fx_;
    // Members initialise in declaration order. The fixture's database therefore exists before the
    // parser checks for its file, and rpc_ receives a config that is already parsed.
    ServiceConfig config_ = ParseServiceConfig(ConfigJson(fx_.Path()), ".");
    RpcService rpc_{config_};
    // The override makes Probe reachable through the host for the fixture's lifetime.
    host::Registry::Override probe_{"Quenda.ServeProbe", [] { return std::make_shared<Probe>(); }};
};

TEST_F(RpcServiceTest, CallsThroughTheHost) {
    RpcReply reply = Handle(Request("Quenda.NewBillInfo.ExeSQL", Json::array({"select 1 as a, 'x' as b"}), "req-1"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.outcome, "ok");
    EXPECT_EQ(reply.userId, 1);
    EXPECT_EQ(reply.method, "Quenda.NewBillInfo.ExeSQL");
    // A call's result holds the method's return value and its arguments after the call. An ExeSQL
    // recordset comes back as field names plus rows.
    Json expected = Json::parse(R"({"jsonrpc": "2.0", "id": "req-1", "result": {
        "result": {"fields": ["a", "b"], "rows": [[1, "x"]]},
        "args": ["select 1 as a, 'x' as b"]}})");
    EXPECT_EQ(Body(reply), expected);
}

TEST_F(RpcServiceTest, TheServerBuildsSDsnAndByReferenceChangesShow) {
    // A caller cannot name a database: what it sends lands after sDsn, which comes from its token alone.
    RpcReply reply = Handle(Request("Quenda.ServeProbe.Dsn", Json::array({"ConnectString={Data Source=/etc/x}"})),
                            Bearer(kClerkToken));
    EXPECT_EQ(reply.userId, kClerkId);
    Json result = Body(reply)["result"];
    // The probe's first argument is the clerk's configured sDsn. The caller's own text appears
    // only as a later argument.
    EXPECT_EQ(result["result"], config_.users[1].dsn);
    EXPECT_EQ(result["args"], Json::array({"ConnectString={Data Source=/etc/x}"}));

    reply = Handle(Request("Quenda.ServeProbe.Double", Json::array({21, "unchanged"})));
    // The 21 doubled by reference comes back as 42 in args, and the untouched string comes back as
    // it was sent.
    EXPECT_EQ(Body(reply)["result"], Json::parse(R"({"result": "doubled", "args": [42, "unchanged"]})"));
}

TEST_F(RpcServiceTest, ACallsErrorCarriesNumberSourceAndDescription) {
    struct Case {
        const char* method;
        int code;
        const char* number;
        const char* source;
    };

    const Case cases[] = {
            {"Quenda.ServeProbe.Unbuilt", rpc::kCallError, "0x80004001", "Quenda.ServeProbe.Unbuilt"},
            // A 438 from deeper inside the call is the call's error; the class's own is "method not found".
            {"Quenda.ServeProbe.InnerMissing", rpc::kCallError, nullptr, "Quenda.RPAudit"},
            {"Quenda.ServeProbe.NoSuchThing", rpc::kMethodNotFound, nullptr, "Quenda.ServeProbe"},
    };
    for (const auto& c : cases) {
        // Id 7 must be echoed in each reply. Where a number is expected, the message equals the
        // description and the logged outcome is "error=" followed by that number.
        RpcReply reply = Handle(Request(c.method, Json::array(), 7));
        EXPECT_EQ(reply.status, 200) << c.method;
        Json body = Body(reply);
        EXPECT_EQ(body["id"], 7);
        EXPECT_FALSE(body.contains("result"));
        const Json& error = body["error"];
        EXPECT_EQ(error["code"], c.code) << c.method;
        const Json& data = error["data"];
        if (c.number != nullptr) {
            EXPECT_EQ(data["number"], c.number);
            EXPECT_EQ(error["message"], data["description"]);
            EXPECT_EQ(reply.outcome, std::string("error=") + c.number);
        }
        EXPECT_EQ(data["source"], c.source) << c.method;
        EXPECT_TRUE(data["description"].is_string());
    }

    // Unexpected failures say nothing of their inside to the caller.
    RpcReply crash = Handle(Request("Quenda.ServeProbe.Crash", Json::array()));
    // Only the fixed internal-error object reaches the caller. The exception text is kept in
    // detail for the log.
    EXPECT_EQ(Body(crash)["error"], Json::parse(R"({"code": -32603, "message": "Internal error"})"));
    EXPECT_NE(crash.detail.find("lost the connection"), std::string::npos);
}

TEST_F(RpcServiceTest, ErrorsNameTheDatabaseNotItsFile) {
    const Json error = Body(Handle(Request("Quenda.ServeProbe.PathError", Json::array())))["error"];
    // The path the probe put in its message is replaced by the database's configured name in angle
    // brackets, in both message and description.
    EXPECT_EQ(error["message"], "Cannot open the database \"<demo>\": locked");
    EXPECT_EQ(error["data"]["description"], error["message"]);
    EXPECT_EQ(error.dump().find(fx_.Path()), std::string::npos) << error.dump();
}

TEST_F(RpcServiceTest, MalformedRequestsGetJsonRpcErrors) {
    // 200 levels of nested arrays as params must be refused as an invalid request, with no id in
    // the answer.
    std::string deep = R"({"jsonrpc": "2.0", "id": 1, "method": "Quenda.NewBillInfo.ExeSQL", "params": )" +
                       std::string(200, '[') + std::string(200, ']') + "}";

    struct Case {
        std::string body;
        int code;
        Json id;
    };

    // Unparsable bodies get a null id. A parsed request's numeric id is echoed, while an object id
    // is answered with null. Batches, even empty ones, are refused, and params must be an array. A
    // method name must have three non-empty dotted parts, with the first exactly "Quenda" and a
    // class and method that exist.
    const Case cases[] = {
            {"{", rpc::kParseError, nullptr},
            {"", rpc::kParseError, nullptr},
            {R"({"jsonrpc": "2.0", "id": 1, "method": "x",})", rpc::kParseError, nullptr},
            {"[" + Request("Quenda.NewBillInfo.ExeSQL", Json::array({"select 1"})) + "]", rpc::kInvalidRequest,
             nullptr},
            {"[]", rpc::kInvalidRequest, nullptr},
            {"42", rpc::kInvalidRequest, nullptr},
            {R"({"id": 3, "method": "Quenda.NewBillInfo.ExeSQL", "params": []})", rpc::kInvalidRequest, 3},
            {R"({"jsonrpc": "1.0", "id": 3, "method": "Quenda.NewBillInfo.ExeSQL"})", rpc::kInvalidRequest, 3},
            {R"({"jsonrpc": "2.0", "id": 3, "method": 5})", rpc::kInvalidRequest, 3},
            {R"({"jsonrpc": "2.0", "id": {"a": 1}, "method": "Quenda.NewBillInfo.ExeSQL"})", rpc::kInvalidRequest,
             nullptr},
            {R"({"jsonrpc": "2.0", "id": 3, "method": "Quenda.NewBillInfo.ExeSQL", "params": "select 1"})",
             rpc::kInvalidRequest, 3},
            {deep, rpc::kInvalidRequest, nullptr},
            {Request("Quenda.NewBillInfo.ExeSQL", Json{{"sSQL", "select 1"}}, 4), rpc::kInvalidParams, 4},
            {Request("NetPacket.Packet.Send", Json::array(), 5), rpc::kMethodNotFound, 5},
            {Request("OpLog.Log.Write", Json::array(), 5), rpc::kMethodNotFound, 5},
            {Request("quenda.NewBillInfo.ExeSQL", Json::array(), 5), rpc::kMethodNotFound, 5},
            {Request("Quenda.NewBillInfo", Json::array(), 5), rpc::kMethodNotFound, 5},
            {Request("Quenda..ExeSQL", Json::array(), 5), rpc::kMethodNotFound, 5},
            {Request("Quenda.NewBillInfo.ExeSQL.x", Json::array(), 5), rpc::kMethodNotFound, 5},
            {Request("Quenda.NoSuchClass.Run", Json::array(), 5), rpc::kMethodNotFound, 5},
            {Request("Quenda.NewBillInfo.NoSuchMethod", Json::array(), 5), rpc::kMethodNotFound, 5},
    };
    for (const auto& c : cases) {
        RpcReply reply = Handle(c.body);
        // Protocol errors still travel as HTTP 200, and the logged outcome begins with "error=".
        EXPECT_EQ(reply.status, 200) << c.body.substr(0, 80);
        EXPECT_EQ(reply.outcome.rfind("error=", 0), 0U) << c.body.substr(0, 80);
        Json body = Body(reply);
        EXPECT_EQ(body["jsonrpc"], "2.0");
        EXPECT_EQ(body["id"], c.id) << c.body.substr(0, 80);
        EXPECT_EQ(body["error"]["code"], c.code) << c.body.substr(0, 80);
        EXPECT_TRUE(body["error"]["message"].is_string());
    }
}

TEST_F(RpcServiceTest, NotificationsGetNoAnswer) {
    // Requests without an id are notifications. Whether the call succeeds, fails inside, or names
    // no class, the answer is 204 with an empty body.
    const std::string bodies[] = {
            R"({"jsonrpc": "2.0", "method": "Quenda.NewBillInfo.ExeSQL", "params": ["select 1"]})",
            R"({"jsonrpc": "2.0", "method": "Quenda.ServeProbe.Unbuilt"})",
            R"({"jsonrpc": "2.0", "method": "Quenda.NoSuchClass.Run"})",
    };
    for (const auto& body : bodies) {
        RpcReply reply = Handle(body);
        EXPECT_EQ(reply.status, 204) << body;
        EXPECT_TRUE(reply.body.empty()) << body;
    }
}

TEST_F(RpcServiceTest, RefusesUnknownCallersBeforeReadingTheRequest) {
    for (const std::string& header : {std::string(), Bearer("not-a-configured-token"), std::string(kToken)}) {
        // The body "{" alone would be a parse error, so a 401 shows the token is checked first. No
        // user or method is recorded, and the id is null.
        RpcReply reply = Handle("{", header);
        EXPECT_EQ(reply.status, 401) << header;
        EXPECT_FALSE(reply.userId.has_value());
        EXPECT_TRUE(reply.method.empty());
        Json body = Body(reply);
        EXPECT_EQ(body["error"]["code"], rpc::kUnauthorized);
        EXPECT_EQ(body["id"], nullptr);
    }
}

// ---- over HTTP on loopback ----------------------------------------------------------------------------

class HttpServiceTest : public ::testing::Test {
protected:
    // This is small enough that a request twice its size is refused without much traffic.
    static constexpr size_t kMaxRequestBytes = 4096;

    void SetUp() override {
        service_ = std::make_unique<HttpService>(ParseServiceConfig(ConfigJson(fx_.Path(), kMaxRequestBytes), "."),
                                                 [this](const std::string& line) {
                                                     std::lock_guard lock(logMutex_);
                                                     log_.push_back(line);
                                                 });
        // Bind runs before Run, so the port is known before any client connects.
        port_ = service_->Bind();
        ASSERT_GT(port_, 0);
        runner_ = std::thread([this] { service_->Run(); });
    }

    void TearDown() override {
        // Stop makes Run return on the runner thread. That thread must be joined before the
        // fixture and its database go away.
        service_->Stop();
        runner_.join();
    }

    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port_);
        // Only so that a broken server fails the test instead of hanging it.
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        client.set_write_timeout(10);
        return client;
    }

    httplib::Result Post(httplib::Client& client, const std::string& body, const std::string& token = kToken) {
        httplib::Headers headers;
        // An empty token means no Authorization header is sent at all.
        if (!token.empty())
            headers.emplace("Authorization", Bearer(token));
        return client.Post(RpcService::kPath, headers, body, "application/json");
    }

    std::vector<std::string> Log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    test::DbFixture fx_;
    std::unique_ptr<HttpService> service_;
    std::thread runner_;
    int port_ = 0;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(HttpServiceTest, CallsExeSQLAndReturnsSaveReceiveBillsError) {
    auto client = Client();
    auto res = Post(client, Request("Quenda.NewBillInfo.ExeSQL",
                                    Json::array({"select FNumber from t_Currency where FCurrencyID = 1"})));
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    Json result = Json::parse(res->body)["result"];
    EXPECT_EQ(result["result"]["fields"], Json::array({"FNumber"}));
    EXPECT_EQ(result["result"]["rows"].size(), 1U);

    // The answer carries the error exactly as the class raised it to a direct caller.
    Json expected;
    // The error the class raises when called directly with only an sDsn is the reference. The
    // service's reply must match it field for field.
    try {
        host::Args args{Variant(fx_.Dsn(1, "en"))}; // the administrator's token says English
        host::CreateObject("Quenda.NewBillUpdate")->Call("SaveReceiveBill", args);
        FAIL() << "SaveReceiveBill without arguments succeeded";
    } catch (const ComError& e) {
        expected = ErrorJson(e);
    }
    res = Post(client, Request("Quenda.NewBillUpdate.SaveReceiveBill", Json::array()));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    Json error = Json::parse(res->body)["error"];
    EXPECT_EQ(error["code"], rpc::kCallError);
    EXPECT_EQ(error["message"], expected["description"]);
    EXPECT_EQ(error["data"], expected);
    if (expected["number"] == "0x80004001") { // while the save is not built
        EXPECT_EQ(error["data"]["description"], "not implemented");
    }
}

TEST_F(HttpServiceTest, RefusesMissingAndWrongTokens) {
    auto client = Client();
    for (const std::string& token : {std::string(), std::string("wrong-token-0123456789")}) {
        auto res = Post(client, Request("Quenda.NewBillInfo.ExeSQL", Json::array({"select 1"})), token);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401) << token;
        EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer realm=\"quenda\"");
        EXPECT_EQ(Json::parse(res->body)["error"]["code"], rpc::kUnauthorized);
    }
}

TEST_F(HttpServiceTest, KeepsServingAfterMalformedAndOversizedRequests) {
    auto client = Client();
    // A truncated body gets a parse error but leaves the connection usable for the next call.
    auto res = Post(client, "{\"jsonrpc\": \"2.0\", \"method\": ");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(Json::parse(res->body)["error"]["code"], rpc::kParseError);

    res = Post(client, Request("Quenda.NewBillInfo.ExeSQL", Json::array({"select 2 as n"})));
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["result"]["result"]["rows"], Json::parse("[[2]]"));

    // Refused on its declared length, before the body is read.
    std::string big = Request("Quenda.NewBillInfo.ExeSQL", Json::array({std::string(2 * kMaxRequestBytes, 'x')}));
    res = Post(client, big);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    // The refusal is HTTP 413, carrying a JSON-RPC invalid-request error with a null id.
    EXPECT_EQ(res->status, 413);
    Json refused = Json::parse(res->body);
    EXPECT_EQ(refused["error"]["code"], rpc::kInvalidRequest);
    EXPECT_EQ(refused["id"], nullptr);

    auto fresh = Client();
    // A new connection must still be served after the refusal.
    res = Post(fresh, Request("Quenda.NewBillInfo.ExeSQL", Json::array({"select 3 as n"})));
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["result"]["result"]["rows"], Json::parse("[[3]]"));

    // Other paths get 404, still with a JSON-RPC error body.
    res = fresh.Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(Json::parse(res->body)["error"]["code"], rpc::kInvalidRequest);
}

TEST_F(HttpServiceTest, ChunkedBodiesAreBoundedAndUnknownCallersAreRefusedBeforeTheirBody) {
    // A chunked body, of which the provider counts what the server asked for.
    auto chunked = [this](const std::string& token, size_t total, size_t& sent) {
        auto client = Client();
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("Authorization", Bearer(token));
        sent = 0;
        return client.Post(
                RpcService::kPath, headers,
                [&sent, total](size_t, httplib::DataSink& sink) {
                    // The provider writes 1 KiB pieces until total is reached. sent shows how much
                    // the server took, and a failed write ends the upload early.
                    if (sent >= total) {
                        sink.done();
                        return true;
                    }
                    const std::string piece(1024, ' ');
                    sent += piece.size();
                    return sink.write(piece.data(), piece.size());
                },
                "application/json");
    };
    size_t sent = 0;
    // The body is 64 times the limit and has no declared length, so the server must stop on its
    // own count of bytes read.
    auto res = chunked(kToken, 64 * kMaxRequestBytes, sent);
    if (res) { // the server may close before the client has read its answer
        EXPECT_EQ(res->status, 413);
        EXPECT_EQ(Json::parse(res->body)["error"]["code"], rpc::kInvalidRequest);
    }
    // Without a token the answer is 401, whatever the body would be.
    res = chunked("", 64 * kMaxRequestBytes, sent);
    if (res) {
        EXPECT_EQ(res->status, 401);
    }

    // A chunked request within the bound is served; and the server serves on.
    auto client = Client();
    httplib::Headers headers{{"Authorization", Bearer(kToken)}};
    const std::string body = Request("Quenda.NewBillInfo.ExeSQL", Json::array({"select 4 as n"}));
    bool given = false;
    // The whole body goes out as one chunk, and then the stream is closed.
    res = client.Post(
            RpcService::kPath, headers,
            [&](size_t, httplib::DataSink& sink) {
                if (!given) {
                    given = true;
                    return sink.write(body.data(), body.size());
                }
                sink.done();
                return true;
            },
            "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(Json::parse(res->body)["result"]["result"]["rows"], Json::parse("[[4]]"));
}

TEST_F(HttpServiceTest, ServesSeveralCallersAtOnce) {
    // Four clients make three calls each on a two-thread server, and half of them use the clerk's
    // token.
    constexpr int kCallers = 4;
    constexpr int kCallsEach = 3;
    std::vector<std::thread> callers;
    std::atomic<int> good{0};
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([this, i, &good] {
            auto client = Client();
            for (int k = 0; k < kCallsEach; ++k) {
                // Id and selected number are both i*10+k; caller 2's second call sends 21, for
                // example. Each reply can therefore be matched to its own request.
                int n = i * 10 + k;
                auto res = Post(
                        client,
                        Request("Quenda.NewBillInfo.ExeSQL", Json::array({"select " + std::to_string(n) + " as n"}), n),
                        i % 2 == 0 ? kToken : kClerkToken);
                if (res && res->status == 200) {
                    Json body = Json::parse(res->body);
                    if (body["id"] == n && body["result"]["result"]["rows"] == Json::array({Json::array({n})}))
                        ++good;
                }
            }
        });
    }
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(good, kCallers * kCallsEach);
}

TEST_F(HttpServiceTest, LogsOneLinePerRequestWithoutSecrets) {
    // Probe is registered for this test only, for the crash call at the end.
    host::Registry::Override probe{"Quenda.ServeProbe", [] { return std::make_shared<Probe>(); }};
    auto client = Client();
    // Six requests give one log line each: a success, a clerk's failing save, a wrong token, a
    // batch, a method name with a newline, and an internal error.
    ASSERT_TRUE(Post(client, Request("Quenda.NewBillInfo.ExeSQL", Json::array({"select 1"}))));
    ASSERT_TRUE(Post(client, Request("Quenda.NewBillUpdate.SaveReceiveBill", Json::array()), kClerkToken));
    ASSERT_TRUE(
            Post(client, Request("Quenda.NewBillInfo.ExeSQL", Json::array({"select 1"})), "wrong-token-0123456789"));
    ASSERT_TRUE(Post(client, "[1, 2]"));
    ASSERT_TRUE(Post(client, Request("Quenda.New\nBillInfo.ExeSQL", Json::array())));
    ASSERT_TRUE(Post(client, Request("Quenda.ServeProbe.Crash", Json::array())));

    std::vector<std::string> lines = Log();
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_NE(lines[0].find(" 200 user=1 method=Quenda.NewBillInfo.ExeSQL "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("ms ok"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("user=16394 method=Quenda.NewBillUpdate.SaveReceiveBill"), std::string::npos);
    EXPECT_NE(lines[1].find(" error=0x"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" 401 user=- method=- "), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("error=-32600"), std::string::npos) << lines[3];
    // The newline in the method name is logged as '?', so each request stays on one line.
    EXPECT_NE(lines[4].find("method=Quenda.New?BillInfo.ExeSQL"), std::string::npos) << lines[4];
    // An internal error's text is kept for the operator, with the connection string masked.
    EXPECT_NE(lines[5].find("error=-32603 (lost the connection to <sDsn>)"), std::string::npos) << lines[5];
    for (const auto& line : lines) {
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;
        EXPECT_EQ(line.find(kClerkToken), std::string::npos) << line;
        EXPECT_EQ(line.find("wrong-token"), std::string::npos) << line;
        EXPECT_EQ(line.find("ConnectString"), std::string::npos) << line;
        // Not even the database's file name may appear in a log line.
        EXPECT_EQ(line.find(std::filesystem::path(fx_.Path()).filename().string()), std::string::npos) << line;
    }
}

// ---- slow, idle and too many clients ---------------------------------------------------------------------

// A raw connection, for clients that misbehave below HTTP.
class RawClient {
public:
    // Connects over IPv4 to the loopback address. A failed connect is only recorded, for Connected
    // to report.
    explicit RawClient(int port) {
        sock_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }

    ~RawClient() { ::close(sock_); }

    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }

    bool Send(std::string_view text) {
        // MSG_NOSIGNAL keeps a send on a closed socket from raising SIGPIPE. A short send counts
        // as a failure.
        return ::send(sock_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }

    // True once the server has closed the connection (end of stream or reset), waiting up to the bound.
    bool ClosedWithin(std::chrono::milliseconds bound) {
        auto until = std::chrono::steady_clock::now() + bound;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{sock_, POLLIN, 0};
            // A passed deadline, or nothing arriving before it, means the connection is not
            // closed. Any data read is thrown away; only recv returning 0 or an error counts as
            // closed.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[512];
            if (::recv(sock_, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
    }

    // What the server sends until it closes the connection, waiting up to the bound.
    std::string ReadAll(std::chrono::milliseconds bound) {
        std::string text;
        auto until = std::chrono::steady_clock::now() + bound;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{sock_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return text;
            char buffer[512];
            // Reading stops at end of stream, on error, or at the deadline, and whatever arrived
            // so far is returned in each case.
            ssize_t n = ::recv(sock_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return text;
            text.append(buffer, static_cast<size_t>(n));
        }
    }

private:
    int sock_ = -1;
    bool connected_ = false;
};

class GuardedServiceTest : public ::testing::Test {
protected:
    // Each test starts the service itself after changing the config. TearDown therefore stops it
    // only if Start ran.
    void Start(const std::function<void(Json&)>& change) {
        Json json = ConfigJson(fx_.Path());
        change(json);
        service_ = std::make_unique<HttpService>(ParseServiceConfig(json, "."), [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        });
        port_ = service_->Bind();
        ASSERT_GT(port_, 0);
        runner_ = std::thread([this] { service_->Run(); });
    }

    void TearDown() override {
        if (service_) {
            service_->Stop();
            runner_.join();
        }
    }

    httplib::Result Call(int n) {
        // Each call uses a connection of its own and selects n, so the reply shows which call it
        // answers.
        httplib::Client client("127.0.0.1", port_);
        client.set_connection_timeout(20);
        client.set_read_timeout(20);
        client.set_write_timeout(20);
        return client.Post(RpcService::kPath, httplib::Headers{{"Authorization", Bearer(kToken)}},
                           Request("Quenda.NewBillInfo.ExeSQL", Json::array({"select " + std::to_string(n) + " as n"})),
                           "application/json");
    }

    // A client that sends the start of a request one byte at a time, as long as the server lets it (or
    // until the cap); says whether the server cut it off.
    std::thread Drip(std::atomic<bool>& cut, std::chrono::milliseconds cap) {
        return std::thread([this, &cut, cap] {
            RawClient client(port_);
            const std::string start = "POST /rpc HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ";
            auto until = std::chrono::steady_clock::now() + cap;
            // The start of the request is sent one byte per round, repeating once used up. After
            // each byte the client waits up to 100 ms to see whether the server closed; a failed
            // send also counts as cut.
            for (size_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
                if (!client.Send(std::string(1, start[i % start.size()]))) {
                    cut = true;
                    return;
                }
                if (client.ClosedWithin(std::chrono::milliseconds(100))) {
                    cut = true;
                    return;
                }
            }
        });
    }

    std::vector<std::string> Log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    test::DbFixture fx_;
    std::unique_ptr<HttpService> service_;
    std::thread runner_;
    int port_ = 0;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(GuardedServiceTest, SlowAndIdleClientsDoNotStarveOthers) {
    Start([](Json& j) {
        // Two threads, with short read, request and idle timeouts.
        j["threads"] = 2;
        j["read_timeout_ms"] = 400;
        j["request_timeout_ms"] = 800;
        j["idle_timeout_ms"] = 400;
    });
    // Without the timeouts these would hold both threads for as long as they liked (the cap below).
    constexpr auto kCap = std::chrono::seconds(20);
    std::vector<std::unique_ptr<RawClient>> idle;
    // Three connections that never send anything are the idle clients.
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(idle.back()->Connected());
    }
    std::atomic<bool> cut[3] = {false, false, false};
    std::vector<std::thread> drips;
    // Three dripping clients, one more than there are threads.
    for (auto& c : cut)
        drips.push_back(Drip(c, kCap));
    // This gives the slow clients time to take the threads before the real call.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    auto start = std::chrono::steady_clock::now();
    auto res = Call(5);
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(Json::parse(res->body)["result"]["result"]["rows"], Json::parse("[[5]]"));
    // Three slow requests on two threads are all cut within two request timeouts; generous beyond that.
    EXPECT_LT(waited, std::chrono::seconds(8));

    // The server must close every idle connection and cut off every dripping client before the
    // cap.
    for (auto& c : idle)
        EXPECT_TRUE(c->ClosedWithin(std::chrono::seconds(10)));
    for (auto& t : drips)
        t.join();
    for (auto& c : cut)
        EXPECT_TRUE(c.load());
}

TEST_F(GuardedServiceTest, AFullQueueAnswers503) {
    Start([](Json& j) {
        // There is one thread and a queue of one. While the drip holds the thread, one caller can
        // wait and the others get 503.
        j["threads"] = 1;
        j["max_queued"] = 1;
        j["read_timeout_ms"] = 1500;
        j["request_timeout_ms"] = 1500;
    });
    std::atomic<bool> cut{false};
    std::thread drip = Drip(cut, std::chrono::seconds(20)); // holds the one thread until its deadline
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    constexpr int kCallers = 4;
    std::vector<std::thread> callers;
    std::mutex mutex;
    std::vector<int> statuses;
    std::vector<Json> refusals;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            auto res = Call(i);
            std::lock_guard lock(mutex);
            statuses.push_back(res ? res->status : -1);
            if (res && res->status == 503) {
                refusals.push_back(Json::parse(res->body));
                // A 503 also closes the connection.
                EXPECT_EQ(res->get_header_value("Connection"), "close");
            }
        });
    }
    for (auto& t : callers)
        t.join();
    drip.join();
    EXPECT_TRUE(cut);

    int served = static_cast<int>(std::count(statuses.begin(), statuses.end(), 200));
    EXPECT_GE(served, 1); // the one queued, once the thread was free
    // Every caller is either served or refused with 503; none fails in any other way.
    EXPECT_EQ(served + static_cast<int>(refusals.size()), kCallers) << ::testing::PrintToString(statuses);
    ASSERT_FALSE(refusals.empty());
    for (const auto& body : refusals) {
        EXPECT_EQ(body["error"]["code"], rpc::kBusy);
        EXPECT_EQ(body["id"], nullptr);
    }
    auto lines = Log();
    // Each refusal is logged once, with no user or method and the same error code as the reply.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find(" 503 user=- method=- - error=-32002") != std::string::npos;
                            }),
              static_cast<long>(refusals.size()));

    // And it serves on.
    auto res = Call(7);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(GuardedServiceTest, ABodyThatDoesNotArriveInTimeGets408) {
    Start([](Json& j) {
        j["read_timeout_ms"] = 300;
        j["request_timeout_ms"] = 600;
    });
    RawClient client(port_);
    ASSERT_TRUE(client.Connected());
    // The headers promise 100 bytes but only 10 follow, so the body read times out. The server
    // must then answer 408 rather than just close the connection.
    ASSERT_TRUE(client.Send(std::string("POST /rpc HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ") + kToken +
                            "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"jsonrpc\""));
    std::string answer = client.ReadAll(std::chrono::seconds(10));
    EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0U) << answer;
    EXPECT_NE(answer.find("did not arrive in time"), std::string::npos) << answer;
}

TEST_F(GuardedServiceTest, StoppingDoesNotWaitForASlowClientsDeadline) {
    Start([](Json& j) {
        // With minute-long timeouts, only Stop can end the dripping client in time.
        j["read_timeout_ms"] = 60000;
        j["request_timeout_ms"] = 60000;
    });
    std::atomic<bool> cut{false};
    std::thread drip = Drip(cut, std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    service_->Stop();
    runner_.join();
    service_.reset();
    // Stop and join must not wait for the slow client's one-minute deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    drip.join();
    EXPECT_TRUE(cut);
}

TEST(HttpServiceStopTest, StopBeforeRunMakesRunReturn) {
    test::DbFixture fx;
    HttpService service(ParseServiceConfig(ConfigJson(fx.Path()), "."));
    EXPECT_GT(service.Bind(), 0);
    // Stop before Run leaves Run nothing to wait for; if Run blocked, this test would hang.
    service.Stop();
    service.Run(); // returns at once
}

} // namespace
} // namespace quenda::service

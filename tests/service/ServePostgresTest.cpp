// quenda serve with a database on a PostgreSQL server: configured by an sDsn whose user items come from the
// tokens, called over HTTP, and never quoted back: neither the connect string nor its password reaches a
// caller or the request log, nor do the server's host and database names of its own messages.
#include "core/Text.h"
#include "db/Session.h"
#include "fixtures/BillScenario.h"
#include "fixtures/Fixture.h"
#include "frame/CParse.h"
#include "service/Serve.h"
#include "service/ServiceConfig.h"
#include "service/Tokens.h"

#include <gtest/gtest.h>

#include <functional>
#include <httplib.h>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quenda::service {
namespace {

// There is one bearer token per configured database. The password is searched for in every reply,
// error and log line below, to show it is never echoed.
constexpr const char* kToken = "quenda-server-token-0123456789";
constexpr const char* kGoneToken = "quenda-gone-token-0123456789";
constexpr const char* kPassword = "pw-Secret-4711";

// The fixture's connect string with a password (the test server trusts its socket, so any password passes).
std::string ConnectStringOf(const test::DbFixture& fx) {
    CParse parser;
    parser.ParseString(fx.Dsn());
    return parser.ConStr() + ";Password=" + kPassword;
}

std::string ServerDsn(const std::string& connectString) {
    // Braces keep the connect string's own semicolons inside the one ConnectString item. The DBMS
    // Name is what the parser checks against a server dialect.
    return "ConnectString={" + connectString + "};DBMS Name=PostgreSQL;DBMS Version=15";
}

// "ledger" on the fixture's database; "gone" on a database the server does not have.
Json ConfigJson(const std::string& connectString) {
    std::string gone = connectString;
    // The second database differs only in name. "Database=" is 9 characters long, so
    // "...;Database=x" becomes "...;Database=no_such_x". The connect string must contain
    // "Database=" for this to work.
    const std::size_t at = gone.find("Database=");
    gone.insert(at + 9, "no_such_");
    auto token = [](const char* value, const char* database) {
        // Each entry stores only the hex SHA-256 of its token, plus the user id, language and
        // database from which the service builds that caller's sDsn.
        return Json{{"sha256", ToHex(HashToken(value))}, {"user_id", 1}, {"language", "en"}, {"database", database}};
    };
    // Port 0 lets the system choose a free port, which Bind returns.
    return Json{{"listen", "127.0.0.1:0"},
                {"threads", 2},
                {"databases", {{"ledger", ServerDsn(connectString)}, {"gone", ServerDsn(gone)}}},
                {"tokens", Json::array({token(kToken, "ledger"), token(kGoneToken, "gone")})}};
}

std::string Request(const std::string& method, const Json& params) {
    return Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}.dump();
}

TEST(ServePostgresConfigTest, TheTokensUserRunsOnTheConfiguredServer) {
    test::DbFixture fx(true, test::Engine::PostgreSQL);
    const std::string connectString = ConnectStringOf(fx);
    const ServiceConfig config = ParseServiceConfig(ConfigJson(connectString), ".");
    // Both tokens become users, in the order they are listed in the file.
    ASSERT_EQ(config.users.size(), 2U);
    CParse dsn;
    dsn.ParseString(config.users[0].dsn);
    // The server's connect string must come back unchanged inside the first user's sDsn, with the
    // token's user id and language as separate items.
    EXPECT_EQ(dsn.ConStr(), connectString);
    EXPECT_EQ(dsn.ConDBMSName(), "PostgreSQL");
    EXPECT_EQ(dsn.UserID(), 1);
    EXPECT_EQ(dsn.GetProperty("LANGUAGE"), "en");
}

TEST(ServePostgresConfigTest, RefusesServerEntriesItCannotUseWithoutQuotingThem) {
    struct Case {
        const char* name;
        std::string value;
        const char* message;
    };

    const std::string secret = std::string("Password=") + kPassword;
    const Case cases[] = {
            {"embedded engine", "ConnectString={Provider=SQLite;Data Source=/tmp/x.db;" + secret + "}",
             "must be on a server"},
            {"no provider", "ConnectString={Host=/tmp;" + secret + "};DBMS Name=PostgreSQL", "must be on a server"},
            {"other dialect", "ConnectString={Provider=PostgreSQL;" + secret + "};DBMS Name=Oracle", "DBMS Name"},
            {"unbalanced brace", "ConnectString={Provider=PostgreSQL;" + secret + ";DBMS Name=PostgreSQL",
             "does not parse"},
    };
    for (const auto& c : cases) {
        // Only the ledger entry of an otherwise valid config is replaced, so each refusal can come
        // from that entry alone. The message must name its path "databases.ledger" and the reason.
        Json json = ConfigJson("Provider=PostgreSQL;Host=/tmp;Database=x");
        json["databases"]["ledger"] = c.value;
        try {
            ParseServiceConfig(json, ".");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("databases.ledger"), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
            EXPECT_EQ(message.find(kPassword), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST(ServePostgresTest, ASaveThroughTheServiceLandsOnTheServerAndErrorsHideTheConnection) {
    test::DbFixture fx(true, test::Engine::PostgreSQL);
    test::InsertPartners(fx);
    const std::string connectString = ConnectStringOf(fx);
    // The service writes log lines from its own threads. The lines are therefore collected under a
    // lock and read only after the runner thread has been joined.
    std::mutex logMutex;
    std::vector<std::string> log;
    HttpService service(ParseServiceConfig(ConfigJson(connectString), "."), [&](const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    });
    const int port = service.Bind();
    ASSERT_GT(port, 0);
    std::thread runner([&] { service.Run(); });
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30);
    // Every call goes to the one RPC path with the token as its bearer credential. The token alone
    // decides which database a call reaches.
    auto post = [&](const std::string& token, const std::string& body) {
        return client.Post(RpcService::kPath, {{"Authorization", std::string("Bearer ") + token}}, body,
                           "application/json");
    };

    // With FBillID 0 the save returns a positive id in result.result. The test then looks for a
    // row under that id on the server itself, by number and amount.
    const Json receipt = Json::parse(R"({"FBillID": 0, "FRP": 1, "FPre": 0, "FNumber": "SK-SERVE-1",
        "FDate": "2026-12-10", "FCustomer": 11, "FCurrencyID": 1, "FExchangeRate": 1, "FAmount": 150,
        "FAmountFor": 150, "FSettleAmount": 150, "FSettleAmountFor": 150, "FReceiveAmount": 150,
        "FReceiveAmountFor": 150, "FReceiveCyID": 1, "FSettleCyID": 1, "FPreparer": 1})");
    auto saved = post(kToken, Request("Quenda.NewBillUpdate.SaveReceiveBill", Json::array({receipt})));
    ASSERT_TRUE(saved) << httplib::to_string(saved.error());
    EXPECT_EQ(saved->status, 200);
    const Json body = Json::parse(saved->body);
    ASSERT_TRUE(body.contains("result")) << saved->body;
    const int id = body["result"]["result"].get<int>();
    EXPECT_GT(id, 0);
    EXPECT_EQ(fx.Count("t_RP_NewReceiveBill",
                       "FBillID=" + std::to_string(id) + " and FNumber='SK-SERVE-1' and FAmount=150"),
              1);
    // The save also writes one contact row of type 5 for the new bill.
    EXPECT_EQ(fx.Count("t_RP_Contact", "FType=5 and FBillID=" + std::to_string(id)), 1);

    // Errors of each kind: the database's (a statement the server refuses), the business rule's (the number is
    // taken), and the connection's (the configured database does not exist).
    std::vector<std::string> replies;
    // The second call sends the same receipt again, so its number is already taken. The third goes
    // through the token whose database does not exist. Each must come back as a JSON-RPC error
    // inside an HTTP 200.
    for (const auto& [token, body] : std::vector<std::pair<const char*, std::string>>{
                 {kToken, Request("Quenda.NewBillInfo.ExeSQL", Json::array({"select * from no_such_table"}))},
                 {kToken, Request("Quenda.NewBillUpdate.SaveReceiveBill", Json::array({receipt}))},
                 {kGoneToken, Request("Quenda.NewBillInfo.ExeSQL", Json::array({"select 1"}))}}) {
        auto res = post(token, body);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
        const Json reply = Json::parse(res->body);
        EXPECT_TRUE(reply.contains("error")) << res->body;
        replies.push_back(res->body);
    }
    // The statement's own error keeps the table name the caller wrote. Masking removes connection
    // details, not the whole message.
    EXPECT_NE(replies[0].find("no_such_table"), std::string::npos) << replies[0];
    service.Stop();
    runner.join();

    std::lock_guard lock(logMutex);
    // There is one log line per request: the save plus the three failing calls.
    ASSERT_EQ(log.size(), 4U);
    // Log lines are held to the same rules as the replies.
    replies.insert(replies.end(), log.begin(), log.end());
    // The server's own message of the missing database names its socket folder and the database: both go.
    const std::string host = db::ConnectStringItem(connectString, "Host");
    ASSERT_FALSE(host.empty());
    const std::string database = db::ConnectStringItem(connectString, "Database");
    ASSERT_FALSE(database.empty());
    // The reply is JSON, so its quotes are escaped. The server's database name is replaced by the
    // configured name in angle brackets.
    EXPECT_NE(replies[2].find("database \\\"<gone>\\\""), std::string::npos) << replies[2];
    for (const std::string& text : replies) {
        EXPECT_EQ(text.find(host), std::string::npos) << text;
        EXPECT_EQ(text.find(database), std::string::npos) << text;
        EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
        EXPECT_EQ(text.find(connectString), std::string::npos) << text;
        // Folding to lower case catches "ConnectString" and "Provider=" in any letter case.
        const std::string folded = FoldAscii(text);
        EXPECT_EQ(folded.find("connectstring"), std::string::npos) << text;
        EXPECT_EQ(folded.find("provider="), std::string::npos) << text;
    }
}

} // namespace
} // namespace quenda::service

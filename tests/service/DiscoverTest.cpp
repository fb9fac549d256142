// rpc.discover: an OpenRPC document that names every method the service can call, with its positional params
// and result, and nothing it cannot call.
#include "service/Discover.h"

#include "fixtures/Fixture.h"
#include "frame/PublicClass.h"
#include "service/Serve.h"
#include "service/ServiceConfig.h"
#include "service/Tokens.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace quenda::service {
namespace {

// Clients send this token in plain text as a bearer token, while the service config below holds
// only the hex of its hash.
constexpr const char* kToken = "quenda-discover-token-0123456789";

// The structure OpenRPC 1.x requires of a document, its methods and their content descriptors, with the
// by-position rule that a required param never follows one that may be left out.
void ExpectOpenRpc(const Json& doc) {
    // The ASSERTs in this void helper end only this helper on failure, not the calling test, so
    // its checks after a failed ASSERT are skipped.
    ASSERT_TRUE(doc.is_object());
    ASSERT_TRUE(doc.contains("openrpc") && doc["openrpc"].is_string());
    // The version must have three numeric parts with a major version of 1, for example "1.2.6".
    EXPECT_TRUE(std::regex_match(doc["openrpc"].get<std::string>(), std::regex(R"(1\.\d+\.\d+)")));
    ASSERT_TRUE(doc.contains("info") && doc["info"].is_object());
    EXPECT_TRUE(doc["info"].contains("title") && doc["info"]["title"].is_string());
    EXPECT_TRUE(doc["info"].contains("version") && doc["info"]["version"].is_string());
    ASSERT_TRUE(doc.contains("methods") && doc["methods"].is_array());
    // Any top-level key outside these six fails the check.
    for (const auto& key : doc.items())
        EXPECT_TRUE(std::set<std::string>({"openrpc", "info", "methods", "servers", "components", "externalDocs"})
                            .count(key.key()))
                << key.key();
    std::set<std::string> names;
    for (const auto& m : doc["methods"]) {
        ASSERT_TRUE(m.contains("name") && m["name"].is_string()) << m.dump();
        const std::string name = m["name"];
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second) << "listed twice";
        // rfind with position 0 is a prefix test: it only matches names that start with "rpc.".
        EXPECT_FALSE(name.rfind("rpc.", 0) == 0) << "rpc. names are reserved";
        ASSERT_TRUE(m.contains("params") && m["params"].is_array());
        ASSERT_TRUE(m.contains("result") && m["result"].is_object());
        EXPECT_TRUE(m["result"]["name"].is_string());
        EXPECT_TRUE(m["result"]["schema"].is_object());
        // A missing paramStructure defaults to "either" and so fails the check: every method has
        // to state by-position explicitly.
        EXPECT_EQ(m.value("paramStructure", "either"), "by-position");
        std::set<std::string> params;
        bool optionalSeen = false;
        for (const auto& p : m["params"]) {
            ASSERT_TRUE(p["name"].is_string()) << p.dump();
            EXPECT_TRUE(params.insert(p["name"].get<std::string>()).second) << p["name"];
            EXPECT_TRUE(p["schema"].is_object()) << p.dump();
            // A param without "required" counts as optional. Once one optional param is seen the
            // flag stays set, so params that are required, optional, then required fail at the
            // third.
            const bool required = p.value("required", false);
            EXPECT_FALSE(required && optionalSeen) << p["name"] << " is required after an optional param";
            optionalSeen = optionalSeen || !required;
            if (p.contains("x-by-reference")) {
                EXPECT_TRUE(p["x-by-reference"].is_boolean());
            }
        }
    }
}

TEST(DiscoverTest, EveryCallableMethodAppearsWithItsSignature) {
    Json doc = DiscoverDocument();
    ExpectOpenRpc(doc);
    std::map<std::string, Json> listed;
    for (const auto& m : doc["methods"])
        listed[m["name"]] = m;

    // Aging is added by hand before the loop, so it counts as both mapped and callable whatever
    // MethodMap holds.
    std::set<std::string> callable{"Quenda.Reports.Aging"};
    std::set<std::string> mapped{"Quenda.Reports.Aging"};
    for (const MethodEntry& entry : MethodMap()) {
        const std::string name = "Quenda." + entry.className + "." + entry.method;
        mapped.insert(name);
        // Only built entries must be listed, and entries that are not built must be absent from
        // the document.
        if (entry.built)
            callable.insert(name);
        else
            EXPECT_EQ(listed.count(name), 0u) << name << " is not built, so not callable";
    }
    for (const auto& name : callable) {
        ASSERT_EQ(listed.count(name), 1u) << name;
        EXPECT_NE(listed[name].value("description", ""), "parameters not described") << name;
    }
    // Each callable name is already listed exactly once, so equal sizes leave no room for any
    // extra listed method.
    EXPECT_EQ(listed.size(), callable.size());
    // Every description names a method there is: a renamed method leaves no stale entry behind.
    for (const auto& s : MethodSignatures())
        EXPECT_EQ(mapped.count(s.name), 1u) << s.name;

    // Spot checks against the argument tables: positions, types, by-reference and optional params.
    const Json& save = listed["Quenda.NewBillUpdate.SaveReceiveBill"];
    // Params 1 and 2 are checked as an array and as an optional param, and the integer result sits
    // under properties.result in the result schema.
    ASSERT_EQ(save["params"].size(), 5u);
    EXPECT_EQ(save["params"][0]["name"], "Props");
    EXPECT_EQ(save["params"][0]["schema"]["type"], "object");
    EXPECT_EQ(save["params"][0]["x-by-reference"], true);
    EXPECT_EQ(save["params"][1]["schema"]["type"], "array");
    EXPECT_EQ(save["params"][2]["required"], false);
    EXPECT_EQ(save["result"]["schema"]["properties"]["result"]["type"], "integer");
    const Json& exe = listed["Quenda.NewBillInfo.ExeSQL"];
    ASSERT_EQ(exe["params"].size(), 1u);
    EXPECT_EQ(exe["params"][0]["name"], "Sql");
    EXPECT_FALSE(exe["params"][0].contains("x-by-reference"));
    EXPECT_EQ(exe["result"]["schema"]["properties"]["result"]["properties"]["rows"]["type"], "array");
    // A method with no arguments still has a params array, and it is empty.
    EXPECT_EQ(listed["Quenda.RPInvoice.PostImportInv"]["params"].size(), 0u);
}

TEST(DiscoverTest, TheServiceAnswersRpcDiscoverAndTheAgingMethod) {
    test::DbFixture fx;
    // Port 0 leaves the port choice to the system. The single token record ties the token's hash
    // to user 1 and to the database named "demo", which is this fixture's path.
    Json config{
            {"listen", "127.0.0.1:0"},
            {"databases", {{"demo", fx.Path()}}},
            {"tokens", Json::array({{{"sha256", ToHex(HashToken(kToken))}, {"user_id", 1}, {"database", "demo"}}})}};
    ServiceConfig parsed = ParseServiceConfig(config, ".");
    RpcService rpc(parsed);
    const std::string auth = std::string("Bearer ") + kToken;

    // Handle takes the Authorization header value and the raw JSON-RPC body, and returns the HTTP
    // status, an outcome word and the body.
    RpcReply reply = rpc.Handle(auth, R"({"jsonrpc": "2.0", "id": 7, "method": "rpc.discover"})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.outcome, "ok");
    Json answer = Json::parse(reply.body);
    EXPECT_EQ(answer["id"], 7);
    // The service must return exactly the same document that DiscoverDocument builds directly.
    EXPECT_EQ(answer["result"], DiscoverDocument());

    // Without a token the service describes nothing.
    EXPECT_EQ(rpc.Handle("", R"({"jsonrpc": "2.0", "id": 7, "method": "rpc.discover"})").status, 401);

    // The params are positional: the side, the as-of date and the bucket bounds. Bounds "30,60"
    // should give four buckets: current, 1-30, 31-60 and over 60.
    reply = rpc.Handle(auth, R"({"jsonrpc": "2.0", "id": 8, "method": "Quenda.Reports.Aging",
                                 "params": ["ar", "2026-12-31", "30,60"]})");
    EXPECT_EQ(reply.outcome, "ok") << reply.body;
    answer = Json::parse(reply.body);
    EXPECT_EQ(answer["result"]["result"]["buckets"], Json::parse(R"(["current", "1-30", "31-60", "over 60"])"));
    EXPECT_EQ(answer["result"]["result"]["totals"]["total"], 0);
}

} // namespace
} // namespace quenda::service

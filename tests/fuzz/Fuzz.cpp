// A deterministic mutation fuzzer for the inputs a hostile caller controls: the sDsn parser, the JSON
// argument mapping, the JSON-RPC request handling and the SQL Server text translator. Run under the
// sanitizers; any crash or sanitizer report is a finding (and becomes a regression test).
//
//   quenda_fuzz [--seconds N] [--runs N] [--seed N] [TARGET...]     targets: dsn json rpc tsql (default all)
#include "core/ComError.h"
#include "db/tsql/Rewrite.h"
#include "fixtures/Fixture.h"
#include "frame/CParse.h"
#include "service/Json.h"
#include "service/Serve.h"
#include "service/Tokens.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace quenda {
namespace {

const char* const kPieces[] = {"{",  "}",       ";",  "=",    "'",        "''",    "\"", "[",  "]",      "[[[[[[[[",
                               ",",  "\\u0000", "\0", "\xff", "\xc3",     "1e400", "-0", "N'", "--",     "/*",
                               "*/", "(",       ")",  " ",    "00:00:00", "null",  "@x", "#t", "select", "0x1F"};

std::string Mutate(std::string s, std::mt19937& random) {
    std::uniform_int_distribution<int> count(1, 8);
    const int n = count(random);
    for (int k = 0; k < n; ++k) {
        const size_t at = s.empty() ? 0 : random() % (s.size() + 1);
        switch (random() % 6) {
        case 0:
            if (!s.empty() && at < s.size())
                s[at] = static_cast<char>(random() % 256);
            break;
        case 1:
            s.insert(at, 1, static_cast<char>(random() % 256));
            break;
        case 2:
            if (!s.empty() && at < s.size())
                s.erase(at, 1 + random() % 8);
            break;
        case 3: {
            const std::string piece = kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
            s.insert(at, piece.empty() ? std::string(1, '\0') : piece);
            break;
        }
        case 4:
            if (!s.empty() && at < s.size()) {
                const size_t len = 1 + random() % 16;
                s.insert(at, s.substr(at, len));
            }
            break;
        default:
            s.insert(at, std::string(1 + random() % 200, "[{('"[random() % 4]));
            break;
        }
    }
    return s.size() > 65536 ? s.substr(0, 65536) : s;
}

struct Target {
    const char* name;
    std::vector<std::string> seeds;
    std::function<void(const std::string&)> run;
};

} // namespace
} // namespace quenda

int main(int argc, char** argv) {
    using namespace quenda; // NOLINT(google-build-using-namespace)
    double seconds = 10;
    long runs = -1;
    unsigned seed = 27;
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::atol(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = static_cast<unsigned>(std::atol(argv[++i]));
        else
            wanted.push_back(a);
    }

    test::DbFixture fx;
    const std::string token = "fuzz-token-0123456789abcdef";
    service::Json config{
            {"databases", {{"demo", fx.Path()}}},
            {"tokens",
             service::Json::array({service::Json{
                     {"sha256", service::ToHex(service::HashToken(token))}, {"user_id", 1}, {"database", "demo"}}})}};
    const service::ServiceConfig serviceConfig = service::ParseServiceConfig(config, ".");
    const service::RpcService rpc(serviceConfig);
    const std::string bearer = "Bearer " + token;

    std::vector<Target> targets = {
            {"dsn",
             {"ConnectString={Provider=SQLite;Data Source=/tmp/x.db;Busy Timeout=250};DBMS Name=SQLite;DBMS "
              "Version=3;UserID=1;UserName=administrator;LANGUAGE=chs;SubID=ar;Z8Version=STD",
              "k={v;w=1}tail;n=2", " a = 1 ;; b={}"},
             [](const std::string& input) {
                 try {
                     CParse p;
                     p.ParseString(input);
                     if (p.HasProperty("UserID"))
                         p.UserID();
                     p.LanguageID();
                 } catch (const ComError&) {
                 }
             }},
            {"json",
             {"{\"FBillID\": 0, \"FNumber\": \"SK-1\", \"FDate\": \"2026-12-10\", \"FAmount\": 12.5}",
              "[1, [2, [3, null]], {\"a\": true}]", "\"select 1\"", "-1.5e3"},
             [](const std::string& input) {
                 try {
                     service::DumpJson(service::ToJson(service::FromJson(service::ParseBounded(input))));
                 } catch (const service::Json::exception&) {
                 } catch (const service::JsonTooDeep&) {
                 } catch (const ComError&) {
                 }
             }},
            {"rpc",
             {"{\"jsonrpc\": \"2.0\", \"id\": 1, \"method\": \"Quenda.NoSuch.Call\", \"params\": [1, \"x\", {}]}",
              "{\"jsonrpc\": \"2.0\", \"method\": \"rpc.discover\"}", "[{\"jsonrpc\": \"2.0\"}]"},
             [&rpc, &bearer](const std::string& input) {
                 // Only methods that change nothing: the classes of the system are left out by name.
                 if (input.find("Quenda.") != std::string::npos && input.find("Quenda.NoSuch") == std::string::npos)
                     return;
                 rpc.Handle(bearer, input);
             }},
            {"tsql",
             {"select top 5 b.* from t_rp_bill b with (nolock) where b.FFincdate Between '2024-01-05 00:00:00' "
              "And '2024-01-31 23:59:59' and isnull(i.FNumber,'')>=N'C01'",
              "update t set a = a + 'x', b = convert(varchar(10), getdate(), 120) where c in (1, 2)",
              "insert into t (a, b) values (1, N'x'); select @@IDENTITY; exec p 1, 'a'",
              "select case when a > 1 then 'x' else 'y' end, dateadd(day, 1, d) from (select 1 a) t"},
             [](const std::string& input) {
                 try {
                     db::tsql::Rewrite(input, db::tsql::Target::SQLite, nullptr);
                 } catch (const db::tsql::TranslationError&) {
                 }
             }},
    };

    std::mt19937 random(seed);
    for (const Target& target : targets) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), target.name) == wanted.end())
            continue;
        const auto start = std::chrono::steady_clock::now();
        const double budget = wanted.empty() ? seconds / static_cast<double>(targets.size()) : seconds;
        long executions = 0;
        std::vector<std::string> pool = target.seeds;
        for (;;) {
            if (runs >= 0 ? executions >= runs
                          : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= budget)
                break;
            std::string input = Mutate(pool[random() % pool.size()], random);
            target.run(input);
            ++executions;
            // Keep some mutants as parents, so that changes pile up.
            if (random() % 16 == 0) {
                if (pool.size() < 256)
                    pool.push_back(std::move(input));
                else
                    pool[random() % pool.size()] = std::move(input);
            }
        }
        std::printf("%s: %ld executions\n", target.name, executions);
    }
    return 0;
}

// The quenda program: init-db, demo, call, serve, hash-token (and, as it lands, bench).
#include "audit/BalanceProgress.h"
#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "host/Registry.h"
#include "schema/Schema.h"
#include "service/Bench.h"
#include "service/Commands.h"
#include "service/Demo.h"
#include "service/InitServer.h"
#include "service/Json.h"
#include "service/ReportCommands.h"
#include "service/Serve.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <unistd.h>

// Declares each subcommand and binds its options straight into local variables, parses the command
// line, then dispatches to whichever subcommand was given. Exit codes are 0 on success and 1 when
// an exception or an error answer ends the run, unless a subcommand's runner returns its own code.
int main(int argc, char** argv) {
    using namespace quenda; // NOLINT(google-build-using-namespace)
    CLI::App app{"Quenda: receivables and payables engine"};
    // Exactly one subcommand must be given, so the dispatch below sees one flag set.
    app.require_subcommand(1);

    std::string initFile;
    bool force = false;
    auto* initDb =
            app.add_subcommand("init-db", "Create an embedded database with the schema, reference and demo data");
    std::string initDsn;
    initDb->add_option("FILE", initFile, "Database file");
    initDb->add_option("--dsn", initDsn, "sDsn of a server database (Provider=PostgreSQL) instead of a file");
    initDb->add_flag("--force", force, "Replace an existing file, or the schema's tables on a server");
    // Giving both FILE and --dsn is a parse error. Giving neither passes the parser and is
    // rejected after dispatch instead.
    initDb->get_option("--dsn")->excludes(initDb->get_option("FILE"));

    std::string demoDir;
    auto* demo = app.add_subcommand("demo", "Run a receivables flow on a fresh embedded database and print it");
    demo->add_option("--dir", demoDir, "Folder for the demo database (default: a temporary folder)");
    std::string demoDsn;
    demo->add_option("--dsn", demoDsn, "sDsn of a server database to run the demo on (its schema tables are replaced)");
    // As with init-db, --dir and --dsn cannot be combined. Giving neither leaves both empty for
    // RunDemo.
    demo->get_option("--dsn")->excludes(demo->get_option("--dir"));

    int benchBills = 1000;
    std::string benchDir;
    auto* bench =
            app.add_subcommand("bench", "Save and post receipts, and compare with a raw replay of the same statements");
    bench->add_option("-n,--bills", benchBills, "Number of receipts")->check(CLI::Range(1, 10000000));
    bench->add_option("--dir", benchDir, "Folder for the benchmark databases (default: a temporary folder)");
    std::string benchDsn;
    std::vector<int> benchClients;
    bench->add_option("--dsn", benchDsn,
                      "sDsn of a PostgreSQL database to run on, clients at once (its schema tables are replaced)");
    // Values are split at commas and each must lie in 1..256. For example, "4,1,4" is sorted and
    // deduplicated to 1,4 before use.
    bench->add_option("--clients", benchClients, "Clients at once, e.g. 1,2,4,8 (default with --dsn: 1,2,4,8)")
            ->delimiter(',')
            ->check(CLI::Range(1, 256));
    bench->get_option("--dsn")->excludes(bench->get_option("--dir"));

    // The call options are written in place by the parser. args, dbGiven and dsnGiven are filled
    // in only after dispatch.
    service::CallOptions callOptions;
    std::vector<std::string> callArgs;
    auto* call = app.add_subcommand("call", "Create a class by its creation name and call one method");
    call->add_option("--db", callOptions.db, "Embedded database file (default: quenda.db in the working folder)");
    call->add_option("--dsn", callOptions.dsn, "The whole connection-property string sDsn");
    call->add_option("--lang", callOptions.language, "Language of messages (LANGUAGE)");
    call->add_option("--user", callOptions.userId, "User id (UserID)");
    call->add_option("--subid", callOptions.subId, "Calling subsystem (SubID)");
    call->add_option("CLASS", callOptions.className, "Creation name, e.g. Quenda.NewBillInfo")->required();
    call->add_option("METHOD", callOptions.method, "Method name")->required();
    // The arguments are taken as they stand: the parser's own list syntax would swallow a JSON "[]".
    call->allow_extras();
    call->footer("ARGS: the arguments after sDsn, each a JSON value");
    call->get_option("--dsn")->excludes(call->get_option("--db"));

    service::ServeOptions serveOptions;
    auto* serve = app.add_subcommand("serve", "JSON-RPC 2.0 over HTTP: POST /rpc, one method per Quenda.Class.Method");
    serve->add_option("--config", serveOptions.configFile, "Configuration file: databases, token hashes, limits")
            ->required();
    serve->add_option("--listen", serveOptions.listen,
                      "HOST:PORT to listen on (default: the configuration's, else 127.0.0.1:8765)");
    // The range check caps threads at the configuration's own maximum, so the command line cannot
    // exceed it.
    serve->add_option("--threads", serveOptions.threads, "Requests handled at once (default: the configuration's)")
            ->check(CLI::Range(1, service::ServiceConfig::kMaxThreads));

    bool methodsJson = false;
    auto* methods =
            app.add_subcommand("methods", "List every public method: built or not, and where it is implemented");
    methods->add_flag("--json", methodsJson, "Print JSON instead of a table");

    std::string token;
    bool generateToken = false;
    auto* hashToken = app.add_subcommand("hash-token", "Print the SHA-256 hash of a token for the serve configuration");
    hashToken->add_option("TOKEN", token, "The token (default: read from standard input)");
    hashToken->add_flag("--generate", generateToken, "Make a new random token and print it with its hash");
    // --generate and TOKEN cannot be combined. With neither, RunHashToken is given an empty token.
    hashToken->get_option("--generate")->excludes(hashToken->get_option("TOKEN"));

    service::ReportTarget checkTarget;
    bool checkJson = false;
    // RunCheck's return value becomes the exit code, which is how the 0/1/2 meanings in the
    // description reach the shell.
    auto* check = app.add_subcommand("check", "Verify the stored figures without changing anything (exit 0 clean, "
                                              "1 differences, 2 error)");
    check->add_option("--db", checkTarget.db, "Embedded database file (default: quenda.db in the working folder)");
    check->add_option("--dsn", checkTarget.dsn, "The whole connection-property string sDsn");
    check->add_flag("--json", checkJson, "Print JSON instead of text");
    check->get_option("--dsn")->excludes(check->get_option("--db"));

    service::AgingCommand aging;
    auto* agingCmd = app.add_subcommand("aging", "Open items by partner and by age at a date");
    agingCmd->add_option("--db", aging.target.db, "Embedded database file (default: quenda.db in the working folder)");
    agingCmd->add_option("--dsn", aging.target.dsn, "The whole connection-property string sDsn");
    // The side and the grouping options are checked against fixed sets here, so a misspelling
    // fails at parse time.
    agingCmd->add_option("--side", aging.side, "ar or ap")->required()->check(CLI::IsMember({"ar", "ap"}));
    agingCmd->add_option("--as-of", aging.asOf, "The date the ages are counted to (yyyy-mm-dd)")->required();
    agingCmd->add_option("--buckets", aging.buckets, "Upper limits of the age buckets in days (default 30,60,90)");
    agingCmd->add_option("--by", aging.by, "customer, department or employee")
            ->check(CLI::IsMember({"customer", "department", "employee"}));
    agingCmd->add_option("--currency", aging.currency, "base or bill")->check(CLI::IsMember({"base", "bill"}));
    agingCmd->add_flag("--json", aging.json, "Print JSON instead of a table");
    agingCmd->get_option("--dsn")->excludes(agingCmd->get_option("--db"));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A call answers in JSON whatever went wrong, as the caller reads its standard output; help is help.
        const bool help = dynamic_cast<const CLI::CallForHelp*>(&e) != nullptr ||
                          dynamic_cast<const CLI::CallForAllHelp*>(&e) != nullptr;
        // parsed() is true once the call subcommand was reached. Its parse errors then go to
        // standard output as a JSON error with exit 1. Every other case, and any help request,
        // goes through app.exit, which prints CLI11's message and returns its code.
        if (call->parsed() && !help) {
            const ComError error(err::kInvalidArg, "quenda", std::string("Bad command line: ") + e.what());
            std::cout << service::DumpJson(service::Json{{"error", service::ErrorJson(error)}}, 2) << "\n";
            return 1;
        }
        return app.exit(e);
    }

    // Long balance rebuilds report their progress on the error stream, away from the JSON answer.
    SetBalanceProgressHook([](const BalanceProgress& p) { std::cerr << FormatBalanceProgress(p) << "\n"; });
    try {
        if (*initDb) {
            // A non-empty --dsn takes the server path. Otherwise a FILE is required and the
            // embedded schema::InitDatabase runs.
            if (!initDsn.empty()) {
                std::cout << service::InitServerDatabase(initDsn, force);
                return 0;
            }
            if (initFile.empty())
                throw std::runtime_error("init-db needs a database FILE or --dsn");
            std::cout << schema::InitDatabase(initFile, force);
            return 0;
        }
        if (*bench) {
            // With neither --dsn nor --clients the single-process benchmark runs. Otherwise the
            // clients benchmark runs; --dsn alone gets clients 1,2,4,8, and --clients alone runs
            // with an empty DSN and benchDir.
            if (benchDsn.empty() && benchClients.empty()) {
                service::RunBench(benchBills, benchDir, std::cout);
                return 0;
            }
            if (benchClients.empty())
                benchClients = {1, 2, 4, 8};
            // std::unique removes only adjacent repeats, so sorting must come first: 4,1,4 becomes
            // 1,4,4 and then 1,4.
            std::sort(benchClients.begin(), benchClients.end());
            benchClients.erase(std::unique(benchClients.begin(), benchClients.end()), benchClients.end());
            service::RunClientsBench(benchBills, benchClients, benchDir, benchDsn, std::cout);
            return 0;
        }
        if (*demo)
            return service::RunDemo(demoDir, demoDsn);
        if (*serve)
            return service::RunServe(serveOptions);
        if (*hashToken)
            return service::RunHashToken(token, generateToken);
        if (*check)
            return service::RunCheck(checkTarget, checkJson, std::cout, std::cerr);
        if (*agingCmd)
            return service::RunAging(aging, std::cout, std::cerr);
        if (*methods) {
            service::RunMethods(methodsJson, std::cout);
            return 0;
        }
        if (*call) {
            // remaining() returns the extra tokens after METHOD unparsed, each one a JSON argument
            // that RunCall decodes.
            callArgs = call->remaining();
            callOptions.args = callArgs;
            // Whether the option appeared is recorded from its count, apart from its value, so an
            // option given with an empty string is still seen as given.
            callOptions.dbGiven = call->count("--db") > 0;
            callOptions.dsnGiven = call->count("--dsn") > 0;
            service::Json out = service::RunCall(callOptions);
            std::cout << service::DumpJson(out, 2) << "\n";
            // The answer is printed either way, and the exit code is 1 only when it carries an
            // "error" member.
            return out.contains("error") ? 1 : 0;
        }
    } catch (const ComError& e) {
        std::cout << service::DumpJson(service::Json{{"error", service::ErrorJson(e)}}, 2) << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "quenda: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// A deterministic mutation fuzzer for the inputs a hostile caller controls: the sDsn parser, the JSON
// argument mapping, the JSON-RPC request handling, the SQL Server text translator, and the bill saves over a
// scratch database. Run under the sanitizers; any crash, sanitizer report or broken invariant is a finding
// (and becomes a regression test).
//
//   quenda_fuzz [--seconds N] [--runs N] [--seed N] [--corpus DIR] [TARGET...]
//
// Targets: dsn json rpc tsql bill (default all; --seconds is shared out, the bill target taking a double
// share). Seeds are the files of DIR/<target>/ (tests/fuzz/corpus by default) and a few built in.
// QUENDA_FUZZ_TRACE=1 prints why each refused bill save was refused.
#include "core/ComError.h"
#include "core/Convert.h"
#include "db/tsql/Rewrite.h"
#include "fixtures/BillScenario.h"
#include "fixtures/Fixture.h"
#include "frame/CParse.h"
#include "host/Registry.h"
#include "service/Commands.h"
#include "service/Json.h"
#include "service/Serve.h"
#include "service/Tokens.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quenda {
namespace {

// The pieces that mutation case 3 inserts. The "\0" entry converts to an empty std::string,
// because construction from a char pointer stops at the first NUL. Mutate therefore inserts one
// NUL byte in its place.
const char* const kPieces[] = {"{",  "}",       ";",  "=",    "'",        "''",    "\"", "[",  "]",      "[[[[[[[[",
                               ",",  "\\u0000", "\0", "\xff", "\xc3",     "1e400", "-0", "N'", "--",     "/*",
                               "*/", "(",       ")",  " ",    "00:00:00", "null",  "@x", "#t", "select", "0x1F"};

// Applies 1 to 8 random edits in turn, each at a position from 0 to size, so an edit can also
// append. There are six kinds of edit: overwrite a byte, insert a byte, erase 1 to 8 bytes, insert
// a piece, duplicate up to 16 bytes, or insert a run of one opener. Given the same generator state
// it returns the same output.
std::string Mutate(std::string s, std::mt19937& random) {
    std::uniform_int_distribution<int> count(1, 8);
    const int n = count(random);
    for (int k = 0; k < n; ++k) {
        // The position may equal size. Edits that touch an existing byte check at < size first, so
        // appending is the only thing they can't do there.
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
                // substr clamps the length at the end. For example, "abc" with at 1 and len 16
                // copies "bc", giving "abcbc".
                s.insert(at, s.substr(at, len));
            }
            break;
        default:
            // Up to 200 copies of one of [, {, ( or ' test how the parsers handle deep nesting and
            // unclosed quotes.
            s.insert(at, std::string(1 + random() % 200, "[{('"[random() % 4]));
            break;
        }
    }
    // Output is capped at 64 KiB, so piled-up mutants in the pool stay bounded.
    return s.size() > 65536 ? s.substr(0, 65536) : s;
}

// One fuzz target. Each run gets an input, and any crash or uncaught exception in it counts as a
// finding. mutate defaults to the byte-level Mutate. share weights the time budget, and main sets
// it to 0 for targets that weren't asked for.
struct Target {
    const char* name;
    std::vector<std::string> seeds;
    std::function<void(const std::string&)> run;
    std::function<std::string(const std::string&, std::mt19937&)> mutate = Mutate;
    int share = 1; // of the time given to all targets
};

// Prints the input as a JSON string, with non-ASCII escaped and invalid UTF-8 replaced, so binary
// inputs print on one readable line. It then aborts, so the sanitizers and any harness see a
// crash.
[[noreturn]] void Finding(const char* target, const std::string& what, const std::string& input) {
    std::fprintf(stderr, "FINDING in %s: %s\ninput: %s\n", target, what.c_str(),
                 service::Json(input).dump(-1, ' ', true, service::Json::error_handler_t::replace).c_str());
    std::abort();
}

// A missing directory, or one that can't be read, gives no seeds rather than an error. Only
// regular files are read, and they are read as raw bytes.
std::vector<std::string> ReadCorpus(const std::filesystem::path& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return files;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end()); // the same seeds in the same order: runs repeat
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files.push_back(text.str());
    }
    return files;
}

// ---- bill saves ----------------------------------------------------------------------------------------

// Keys the saves read, beyond those of the seeds.
const char* const kBillKeys[] = {"FBillID",
                                 "FRP",
                                 "FPre",
                                 "FNumber",
                                 "FDate",
                                 "FCustomer",
                                 "FCurrencyID",
                                 "FExchangeRate",
                                 "FAmount",
                                 "FAmountFor",
                                 "FSettleAmount",
                                 "FSettleAmountFor",
                                 "FReceiveAmount",
                                 "FReceiveAmountFor",
                                 "FReceiveCyID",
                                 "FSettleCyID",
                                 "FPreparer",
                                 "FItemClassID",
                                 "FForeign",
                                 "FAccountID",
                                 "FAccountID2",
                                 "FfincDate",
                                 "FRPDate",
                                 "FDepartment",
                                 "FEmployee",
                                 "FClassTypeID",
                                 "FCASE",
                                 "FOrgBillID",
                                 "FOperator",
                                 "FRemainAmount",
                                 "FRemainAmountFor",
                                 "FSettleDate",
                                 "FCustomerNumber",
                                 "FCurrencyNumber",
                                 "FPreparerName",
                                 "FYear",
                                 "FPeriod",
                                 "FContractNo",
                                 "FExplanation",
                                 "FBillType",
                                 "FCnSend",
                                 "FSettle",
                                 "FAdjustExchangeRate",
                                 "FType",
                                 "FID",
                                 "FEntryID",
                                 "FSettleDiscount",
                                 "FSettleDiscountFor"};

// Picks one of 24 boundary values for a bill field. They include 2147483647 and 2147483648, at and
// just past the 32-bit signed limit, doubles too large or too fine, and a numeric string out of
// double range. There are also impossible or edge dates, null, a bool, a nested array, an empty
// object, a 300-character string and an SQL comment string. The default case gives a fraction with
// denominator 7.
service::Json InterestingValue(std::mt19937& random) {
    using service::Json;
    switch (random() % 24) {
    case 0:
        return 0;
    case 1:
        return -1;
    case 2:
        return static_cast<int64_t>(random() % 40);
    case 3:
        return 2147483647;
    case 4:
        return int64_t{2147483648};
    case 5:
        return 1e300;
    case 6:
        return -1e16;
    case 7:
        return 922337203685477.5807;
    case 8:
        return 0.00005;
    case 9:
        return "1e400";
    case 10:
        return "abc";
    case 11:
        return "";
    case 12:
        // The length-2 constructor keeps the embedded NUL, which a plain literal would drop.
        return std::string("Q\0", 2);
    case 13:
        return "2026-12-05 00:00:00";
    case 14:
        return "9999-12-31";
    case 15:
        return "1899-12-30";
    case 16:
        return "2026-02-30";
    case 17:
        return nullptr;
    case 18:
        return random() % 2 == 0;
    case 19:
        return Json::array({Json::object({{"FEntryID", 1}})});
    case 20:
        return Json::object();
    case 21:
        return std::string(300, 'x');
    case 22:
        return "'; delete from t_RP_Contact; --";
    default:
        return static_cast<double>(random() % 100000) / 7.0;
    }
}

// Collects the bags of a bill call: the header and every entry.
void Bags(service::Json& json, std::vector<service::Json*>& out) {
    // Objects are collected before their children, depth first. Arrays are walked but never
    // collected, so only the header and the entry objects become targets.
    if (json.is_object())
        out.push_back(&json);
    if (json.is_object() || json.is_array()) {
        for (auto& item : json)
            Bags(item, out);
    }
}

// Returns the text unchanged when it isn't a JSON object with "args". For a valid call, it edits
// keys in the header or entry objects of args and re-serialises the result.
std::string MutateBill(const std::string& text, std::mt19937& random) {
    service::Json call = service::Json::parse(text, nullptr, false);
    if (call.is_discarded() || !call.is_object() || !call.contains("args"))
        return text;
    // Mostly one change, so that a good share of the calls get as far as writing.
    const int n = random() % 4 == 0 ? 2 + static_cast<int>(random() % 3) : 1;
    for (int k = 0; k < n; ++k) {
        // The bag list is rebuilt on every pass. An earlier erase or insert can move the JSON
        // nodes and leave old pointers dangling.
        std::vector<service::Json*> bags;
        Bags(call["args"], bags);
        if (bags.empty())
            break;
        service::Json& bag = *bags[random() % bags.size()];
        std::string key;
        // Half the time it takes an existing key of the bag. Otherwise, or when the bag is empty,
        // it takes a key from kBillKeys, which may add a field the bag lacked.
        if (!bag.empty() && random() % 2 == 0) {
            auto it = bag.begin();
            std::advance(it, static_cast<long>(random() % bag.size()));
            key = it.key();
        } else {
            key = kBillKeys[random() % (sizeof kBillKeys / sizeof kBillKeys[0])];
        }
        // Chances out of 6: 1 erases the key, 1 mutates a string value's bytes (or replaces a
        // non-string with an interesting value), and 4 replace the value outright.
        switch (random() % 6) {
        case 0:
            bag.erase(key);
            break;
        case 1:
            if (bag.contains(key) && bag[key].is_string())
                bag[key] = Mutate(bag[key].get<std::string>(), random);
            else
                bag[key] = InterestingValue(random);
            break;
        default:
            bag[key] = InterestingValue(random);
            break;
        }
    }
    // In 1 call of 16 the method is redrawn, so a receipt bag can reach SaveRPBill and the other
    // way round.
    if (random() % 16 == 0) {
        const char* methods[] = {"SaveReceiveBill", "SaveRPBill"};
        call["method"] = methods[random() % 2];
    }
    // The replace handler keeps dump from throwing on the invalid UTF-8 that Mutate can put into
    // string values.
    return call.dump(-1, ' ', false, service::Json::error_handler_t::replace);
}

// The rows a save writes, in a form that shows any change.
struct BillTables {
    // Holds one fingerprint string per query of ReadBillTables, in query order.
    std::vector<std::string> values;
    // Two snapshots are equal only when every fingerprint string matches.
    bool operator==(const BillTables&) const = default;
};

// Fingerprints each table a save writes as a string of its count and its sums (and, for the
// headers, its highest number). An inserted or deleted row, or a changed amount, then shows as a
// changed string.
BillTables ReadBillTables(test::DbFixture& fx) {
    static const char* const kQueries[] = {
            "select count(*) || '/' || coalesce(sum(FAmountFor), 0) || '/' || coalesce(max(FNumber), '') from "
            "t_RP_NewReceiveBill",
            "select count(*) || '/' || coalesce(sum(FAmountFor), 0) || '/' || coalesce(max(FNumber), '') from "
            "t_RP_ARPBill",
            "select count(*) || '/' || coalesce(sum(FAmountFor), 0) || '/' || coalesce(sum(FRemainAmountFor), 0) "
            "from t_RP_Contact",
            "select count(*) || '/' || coalesce(sum(FSettleAmountFor), 0) from t_rp_ARBillOfSH",
            "select count(*) || '/' || coalesce(sum(FAmountFor), 0) from t_rp_arpbillEntry",
            "select count(*) from t_rp_Exchange",
            "select count(*) || '/' || coalesce(sum(FAmountFor), 0) from t_rp_plan_ar",
            "select count(*) || '/' || coalesce(sum(FAmountFor), 0) from t_rp_plan_ap",
    };
    BillTables t;
    for (const char* q : kQueries)
        t.values.push_back(fx.Scalar(q));
    return t;
}

// Runs bill saves against a private scratch database. Each Run compares the table fingerprints
// from before and after the call, and checks that a successful save left whole rows. saved and
// refused are public, so main can report them.
class BillSaves {
public:
    BillSaves() { test::InsertPartners(fx_); }

    // Inputs that aren't a JSON object calling SaveReceiveBill or SaveRPBill are dropped silently,
    // not reported as findings.
    void Run(const std::string& input) {
        service::Json call = service::Json::parse(input, nullptr, false);
        if (call.is_discarded() || !call.is_object() || !call.contains("method") || !call["method"].is_string())
            return;
        const std::string method = call["method"].get<std::string>();
        if (method != "SaveReceiveBill" && method != "SaveRPBill")
            return;
        // Only bill calls are counted, so runs_ drives both the number suffix and the 256-run
        // check cadence.
        ++runs_;
        // Most calls get a number of their own, so that saves get past the check for a taken number.
        if (call.contains("args") && call["args"].is_array() && !call["args"].empty() && call["args"][0].is_object() &&
            call["args"][0].contains("FNumber") && call["args"][0]["FNumber"].is_string() && runs_ % 8 != 0) {
            // In 7 runs out of 8 the header's FNumber gets "#" and the run count appended; for
            // example "X" in run 3 becomes "X#3". Every 8th run keeps the mutated number as it is,
            // which exercises the check for a number already taken.
            call["args"][0]["FNumber"] = call["args"][0]["FNumber"].get<std::string>() + "#" + std::to_string(runs_);
        }
        // The first argument is always the scratch database's dsn. The call's own args follow it,
        // each mapped by FromJson.
        host::Args args{Variant(dsn_)};
        try {
            if (call.contains("args") && call["args"].is_array()) {
                for (const auto& arg : call["args"])
                    args.push_back(service::FromJson(arg));
            }
        } catch (const ComError&) {
            // A ComError from the mapping means the JSON isn't a call at all. That is a valid
            // refusal, not a finding.
            return; // not a call: the mapping refused it
        }
        const BillTables before = ReadBillTables(fx_);
        bool failed = false;
        Variant result;
        try {
            // Each call creates a fresh object, so no state carries over from one save to the next
            // except what is in the database.
            result = host::CreateObject("Quenda.NewBillUpdate")->Call(method, args);
        } catch (const ComError& e) {
            failed = true;
            ++refused;
            if (std::getenv("QUENDA_FUZZ_TRACE") != nullptr)
                std::fprintf(stderr, "refused: %s\n", e.Description().substr(0, 60).c_str());
        } catch (const std::exception& e) {
            // Any other std::exception is a finding. A thrown value not derived from
            // std::exception escapes Run entirely.
            Finding("bill", std::string("an exception other than the error: ") + e.what(), input);
        }
        const BillTables after = ReadBillTables(fx_);
        // Invariant: a refused save must leave every table fingerprint exactly as it was.
        if (failed && !(before == after))
            Finding("bill", "a failed save changed the bill tables", input);
        if (!failed) {
            int32_t id = 0;
            // A successful save must answer something CLng can convert. An id of 0 or less passes,
            // but counts as neither saved nor refused.
            try {
                id = CLng(result);
            } catch (const ComError&) {
                Finding("bill", "the save answered no id", input);
            }
            if (id > 0) {
                CheckWhole(method == "SaveReceiveBill", id, input);
                ++saved;
            }
        }
        // The integrity and orphan scans read whole tables, so they run only every 256th bill
        // call, plus once in main after the target ends.
        if (runs_ % 256 == 0)
            CheckNoOrphans(input);
    }

    void CheckNoOrphans(const std::string& input) {
        if (fx_.Scalar("PRAGMA integrity_check") != "ok")
            Finding("bill", "the database is damaged", input);
        const char* const kOrphans[] = {
                "select count(*) from t_RP_Contact c where c.FType in (5, 6) and not exists (select 1 from "
                "t_RP_NewReceiveBill b where b.FBillID = c.FBillID)",
                "select count(*) from t_RP_Contact c where c.FType in (1, 2) and c.FRPBillID > 0 and not exists "
                "(select 1 from t_RP_ARPBill b where b.FBillID = c.FRPBillID)",
                "select count(*) from t_rp_ARBillOfSH e where not exists (select 1 from t_RP_NewReceiveBill b where "
                "b.FBillID = e.FBillID)",
                "select count(*) from t_rp_arpbillEntry e where not exists (select 1 from t_RP_ARPBill b where "
                "b.FBillID = e.FBillID)",
        };
        for (const char* q : kOrphans) {
            if (fx_.Scalar(q) != "0")
                Finding("bill", std::string("orphan rows: ") + q, input);
        }
    }

    long saved = 0;
    long refused = 0;

private:
    // Checks that a save that returned an id left every part of that bill. For a receipt that
    // means the header, the contact rows of FType 5 or 6, and the settlement rows. For the other
    // bill it means the header, the contact rows of FType 1 or 2 linked through FRPBillID, and the
    // entry rows.
    void CheckWhole(bool receipt, int32_t id, const std::string& input) {
        const std::string bill = std::to_string(id);
        auto need = [&](const std::string& table, const std::string& where) {
            if (fx_.Count(table, where) < 1)
                Finding("bill", "saved bill " + bill + " lacks its row in " + table + " where " + where, input);
        };
        if (receipt) {
            need("t_RP_NewReceiveBill", "FBillID=" + bill);
            need("t_RP_Contact", "FBillID=" + bill + " and FType in (5, 6)");
            need("t_rp_ARBillOfSH", "FBillID=" + bill);
        } else {
            need("t_RP_ARPBill", "FBillID=" + bill);
            need("t_RP_Contact", "FRPBillID=" + bill + " and FType in (1, 2)");
            need("t_rp_arpbillEntry", "FBillID=" + bill);
        }
    }

    // fx_ must stay declared before dsn_. Members are initialised in declaration order, and dsn_
    // reads fx_.Path().
    test::DbFixture fx_;
    // A scratch database: a commit need not reach the disk before the next call.
    const std::string dsn_ = service::BuildDsn(fx_.Path(), "chs", 1, "", "ar", "normal");
    long runs_ = 0;
};

} // namespace
} // namespace quenda

int main(int argc, char** argv) {
    using namespace quenda; // NOLINT(google-build-using-namespace)
    // By default the run is bounded by time. A runs value of 0 or more switches every target to a
    // fixed execution count instead.
    double seconds = 10;
    long runs = -1;
    unsigned seed = 27;
    std::filesystem::path corpus = QUENDA_FUZZ_CORPUS;
    std::vector<std::string> wanted;
    // Any argument that isn't a known flag with a value after it is taken as a target name,
    // including a flag given last without its value.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::atol(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = static_cast<unsigned>(std::atol(argv[++i]));
        else if (a == "--corpus" && i + 1 < argc)
            corpus = argv[++i];
        else
            wanted.push_back(a);
    }

    test::DbFixture fx;
    const std::string token = "fuzz-token-0123456789abcdef";
    // The config stores only the hex SHA-256 of the token. The rpc target's requests authenticate
    // with the plain token as a Bearer header, which is hashed for comparison.
    service::Json config{
            {"databases", {{"demo", fx.Path()}}},
            {"tokens",
             service::Json::array({service::Json{
                     {"sha256", service::ToHex(service::HashToken(token))}, {"user_id", 1}, {"database", "demo"}}})}};
    const service::ServiceConfig serviceConfig = service::ParseServiceConfig(config, ".");
    const service::RpcService rpc(serviceConfig);
    const std::string bearer = "Bearer " + token;
    // Created just before the bill target runs and reset right after it, so its scratch database
    // exists only during that target.
    std::unique_ptr<BillSaves> bills; // its scratch database only when the target runs

    std::vector<Target> targets = {
            {"dsn",
             {"ConnectString={Provider=SQLite;Data Source=/tmp/x.db;Busy Timeout=250};DBMS Name=SQLite;DBMS "
              "Version=3;UserID=1;UserName=administrator;LANGUAGE=chs;SubID=ar;Z8Version=STD",
              "k={v;w=1}tail;n=2", " a = 1 ;; b={}"},
             [](const std::string& input) {
                 // A ComError is the parser's valid refusal. Any other exception ends the process
                 // and so becomes a finding.
                 try {
                     CParse p;
                     p.ParseString(input);
                     // UserID is read only when present. LanguageID is read on every input, so its
                     // handling of a missing or garbled property is fuzzed too.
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
                     // A full round trip: a bounded parse, JSON to Variant, back to JSON, then
                     // dump. Only JSON errors, the depth limit and mapping refusals are accepted
                     // as outcomes.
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
                 // The reply is discarded. Only a crash, a sanitizer report or an escaping
                 // exception counts.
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
                     // Only TranslationError is an accepted refusal. The translated text itself is
                     // not checked.
                     db::tsql::Rewrite(input, db::tsql::Target::SQLite, nullptr);
                 } catch (const db::tsql::TranslationError&) {
                 }
             }},
            {"bill",
             {service::Json{{"method", "SaveReceiveBill"},
                            {"args", service::Json::array({service::ToJson(Variant(test::ReceiptBag()))})}}
                      .dump(),
              service::Json{{"method", "SaveRPBill"},
                            {"args", service::Json::array({service::ToJson(Variant(test::OtherBillBag()))})}}
                      .dump()},
             [&bills](const std::string& input) { bills->Run(input); },
             MutateBill,
             2},
    };

    // Each unwanted target's share drops to 0. For example, with all five targets and bill's share
    // of 2, shares is 6, so 10 seconds gives bill 3.33 s and each other target 1.67 s.
    int shares = 0;
    for (Target& target : targets) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), target.name) == wanted.end())
            target.share = 0;
        shares += target.share;
        // Corpus files are appended after the built-in seeds, and ReadCorpus sorts them, so the
        // pool starts out the same on every run.
        for (auto& file : ReadCorpus(corpus / target.name))
            target.seeds.push_back(std::move(file));
    }
    // One generator serves all targets in order. With runs set, a seed repeats the whole sequence.
    // Under a time budget, the number of draws per target depends on speed, so later targets can
    // differ between runs.
    std::mt19937 random(seed);
    for (const Target& target : targets) {
        if (target.share == 0)
            continue;
        if (std::string(target.name) == "bill")
            bills = std::make_unique<BillSaves>();
        const auto start = std::chrono::steady_clock::now();
        const double budget = seconds * target.share / shares;
        long executions = 0;
        std::vector<std::string> pool = target.seeds;
        // Each seed is run once unmutated before mutation starts. These runs are not counted in
        // executions.
        for (const auto& seedInput : target.seeds)
            target.run(seedInput);
        for (;;) {
            if (runs >= 0 ? executions >= runs
                          : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= budget)
                break;
            // Every target here has at least one built-in seed, so the pool is never empty when it
            // is indexed.
            std::string input = target.mutate(pool[random() % pool.size()], random);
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
        std::string outcome;
        if (bills) {
            // A last orphan and integrity check catches damage left after the final bill call,
            // which may have fallen between two 256-run checks.
            bills->CheckNoOrphans("(after the run)");
            outcome = " (" + std::to_string(bills->saved) + " saved, " + std::to_string(bills->refused) + " refused)";
            bills.reset();
        }
        std::printf("%s: %ld executions%s\n", target.name, executions, outcome.c_str());
        std::fflush(stdout);
    }
    return 0;
}

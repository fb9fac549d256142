/*
 * Benchmarks saving and posting receipts through the Quenda.NewBillUpdate and Quenda.NewBalUpdate
 * components. RunBench builds one embedded database and copies it five times, so every pass starts
 * from the same rows. It runs an untimed pass that records the statements of each component
 * transaction, then timed passes, a raw replay of the recording, and an external limit program fed
 * with a dump of it. RunClientsBench runs the same bills from several threads, each count of
 * clients on a fresh database. The process-wide StatementLog is shared: RunComponent switches its
 * capture on and off and empties it between transactions, so it has to be off again before the
 * next pass.
 */
#include "service/Bench.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "db/StatementLog.h"
#include "db/sqlite/SqliteSession.h"
#include "db/tsql/Cache.h"
#include "frame/CParse.h"
#include "host/Registry.h"
#include "schema/Schema.h"
#include "service/Commands.h"
#include "service/InitServer.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace quenda::service {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// Fills one receipt. For i=42 and prefix "BENCH" the number is "BENCH-0000042" and all six amount
// fields hold 100 + (42 % 97) * 12.5 = 625. Even i goes to customer 101 and odd i to customer 102.
// The date is fixed.
DictionaryPtr BenchReceipt(int i, const char* prefix) {
    auto p = NewDictionary();
    char number[48];
    // snprintf cuts the text at 48 bytes, so a long prefix gives a shortened number and never
    // writes past the buffer.
    std::snprintf(number, sizeof number, "%s-%07d", prefix, i);
    double amount = 100 + (i % 97) * 12.5;
    p->Let("FBillID", 0);
    p->Let("FRP", 1);
    p->Let("FPre", 0);
    p->Let("FNumber", number);
    p->Let("FDate", "2026-12-10");
    p->Let("FCustomer", i % 2 == 0 ? 101 : 102);
    p->Let("FCurrencyID", 1);
    p->Let("FExchangeRate", 1.0);
    for (const char* key :
         {"FAmount", "FAmountFor", "FSettleAmount", "FSettleAmountFor", "FReceiveAmount", "FReceiveAmountFor"}) {
        p->Let(key, amount);
    }
    p->Let("FReceiveCyID", 1);
    p->Let("FSettleCyID", 1);
    p->Let("FPreparer", 1);
    return p;
}

// The DSN comes first and the receipt second. The result, as a long, is the id of the saved bill,
// which PostBenchReceipt takes.
int32_t SaveBenchReceipt(const host::ComponentPtr& update, const std::string& dsn, int i, const char* prefix) {
    host::Args save{Variant(dsn), Variant(BenchReceipt(i, prefix))};
    return CLng(update->Call("SaveReceiveBill", save));
}

void PostBenchReceipt(const host::ComponentPtr& balances, const std::string& dsn, int32_t id) {
    // These arguments are passed as they stand; only the id changes from bill to bill.
    host::Args post{Variant(dsn), Variant(7), Variant(id), Variant(true), Variant(true)};
    balances->Call("Post", post);
}

namespace {

// Writes a value for the limit program as SQLite would get it bound.
void DumpValue(std::ostream& out, const Variant& v) {
    // Each value goes on one line: "N" for null, "I <integer>", "R <real>", or "T <byte length>"
    // followed by the text on the next line. The length prefix lets a text that holds newlines be
    // read back whole.
    switch (v.Type()) {
    case VarType::Empty:
    case VarType::Null:
        out << "N\n";
        return;
    case VarType::Boolean:
        out << "I " << (v.AsBool() ? 1 : 0) << "\n";
        return;
    case VarType::Integer:
    case VarType::Long:
        out << "I " << CLng(v) << "\n";
        return;
    case VarType::Currency: {
        const Currency c = v.AsCurrency();
        // A currency that is a whole number is written as an integer. For example, a scaled value
        // that is an exact multiple of kScale becomes its quotient. Any other currency value is
        // written as a real.
        if (c.scaled % Currency::kScale == 0) {
            out << "I " << c.scaled / Currency::kScale << "\n";
        } else {
            char text[40];
            // %.17g prints enough digits for the double to be read back to the same value.
            std::snprintf(text, sizeof text, "%.17g", c.ToDouble());
            out << "R " << text << "\n";
        }
        return;
    }
    case VarType::Double: {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v.AsDouble());
        out << "R " << text << "\n";
        return;
    }
    case VarType::Date: {
        // Dates are written as their canonical text, not as numbers.
        const std::string d = FormatDateCanonical(v.AsDate());
        out << "T " << d.size() << "\n" << d << "\n";
        return;
    }
    default: {
        // Every other type is written as its text conversion.
        const std::string t = CStr(v);
        out << "T " << t.size() << "\n" << t << "\n";
        return;
    }
    }
}

// A literal of a statement's shape, as its value.
void DumpLiteral(std::ostream& out, std::string_view literal) {
    // Drops a leading N or n prefix before the quote test. This reads literal[0], so the literal
    // must not be empty.
    if (literal[0] == 'N' || literal[0] == 'n')
        literal.remove_prefix(1);
    if (literal[0] == '\'') {
        std::string value;
        // Skips the opening and closing quotes and reduces each doubled quote to one. For 'it''s'
        // the loop copies i and t, copies one quote and skips the second, then copies s, which
        // gives it's.
        for (std::size_t k = 1; k + 1 < literal.size(); ++k) {
            value += literal[k];
            if (literal[k] == '\'')
                ++k;
        }
        out << "T " << value.size() << "\n" << value << "\n";
    } else if (literal.find('.') == std::string_view::npos) {
        out << "I " << literal << "\n";
    } else {
        out << "R " << literal << "\n";
    }
}

// The component's transactions as the limit program reads them: each statement by its shape with its
// values bound where it has one, else by its text.
void Dump(const std::string& file, const std::vector<std::vector<db::StatementLogEntry>>& transactions) {
    // The file holds "B" at the start of each transaction. Each statement follows as "S <length>"
    // with its SQL text, then its values, then "E". Procedure calls are left out, as Replay leaves
    // them out.
    std::ofstream out(file, std::ios::binary);
    for (const auto& statements : transactions) {
        out << "B\n";
        for (const auto& entry : statements) {
            if (entry.procedureCall)
                continue;
            // The shape text is used when there is one. Otherwise the engine text is used and all
            // of its parameters follow in order.
            const std::string& sql = entry.shapeText.empty() ? entry.engineText : entry.shapeText;
            out << "S " << sql.size() << "\n" << sql << "\n";
            std::size_t param = 0;
            if (entry.shapeText.empty()) {
                for (const Variant& v : entry.params)
                    DumpValue(out, v);
            } else {
                // An empty entry in shapeLiterals stands for a bound parameter, taken from params
                // in order, or null once they run out. A non-empty entry is a literal held in the
                // shape, and its value is written out. This way every placeholder of the shape
                // gets a value.
                for (const std::string& literal : entry.shapeLiterals) {
                    if (literal.empty()) {
                        DumpValue(out, param < entry.params.size() ? entry.params[param] : Variant::Null());
                        ++param;
                    } else {
                        DumpLiteral(out, literal);
                    }
                }
            }
            out << "E\n";
        }
    }
}

// Writes out what earlier runs left in the system's cache before a timed run: else the first syncs of the
// next run wait for the previous run's pages, and the order of the runs decides their durable figures.
void SettleDisk() {
    ::sync();
}

// Processor time of this process: the rest of a run's time is spent waiting, mostly for the disk.
double CpuSeconds() {
    // CLOCK_PROCESS_CPUTIME_ID counts the processor time of all threads of the process. For
    // example, 2 s plus 500000000 ns gives 2.5.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A timed run: wall seconds, and the processor seconds within them (negative when unknown).
struct Timed {
    // -1 means unknown, so the empty {} returned on any failure reads as not run. The printers
    // test seconds > 0 and cpu >= 0.
    double seconds = -1;
    double cpu = -1;
};

// Runs the limit program next to this one; the seconds it took, negative when it is missing or failed.
Timed RunLimit(const std::string& dump, const std::string& database, const char* synchronous) {
    // The program is looked for in the directory of this executable, found through /proc/self/exe.
    // If that link cannot be read, or the file is missing, the result is unknown.
    SettleDisk();
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path program = self.parent_path() / "quenda_limit";
    if (ec || !std::filesystem::exists(program))
        return {};
    // Runs the program through the shell with the dump file, the database and the synchronous mode
    // word as arguments, each path in single quotes.
    const std::string command = "'" + program.string() + "' '" + dump + "' '" + database + "' " + synchronous;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    char line[256] = {};
    // Only the first line of output is read. A non-zero exit status, or no line at all, gives an
    // unknown result.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    if (pclose(pipe) != 0 || !read)
        return {};
    size_t transactions = 0;
    Timed run;
    // Expects "transactions N seconds S cpu C". The count and the seconds must both parse. When
    // the cpu field is absent, cpu stays -1.
    if (std::sscanf(line, "transactions %zu seconds %lf cpu %lf", &transactions, &run.seconds, &run.cpu) < 2)
        return {};
    return run;
}

// Saves and posts the bills; with `capture`, the statements of each of the component's transactions (the
// save, then the post) are kept.
Timed RunComponent(const std::string& dsn, int bills, std::vector<std::vector<db::StatementLogEntry>>* capture) {
    SettleDisk();
    auto& log = db::StatementLog::Instance();
    // Clears anything already captured so that entries from an earlier pass do not end up in this
    // one.
    log.SetCapture(capture != nullptr);
    log.ClearCaptured();
    // The two components are created once and reused for every bill. They are created before the
    // clock starts, so their creation is not timed.
    auto update = host::CreateObject("Quenda.NewBillUpdate");
    auto balances = host::CreateObject("Quenda.NewBalUpdate");
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    for (int i = 1; i <= bills; ++i) {
        // The default prefix gives every pass the same receipt numbers, BENCH-0000001 and on. Each
        // pass therefore needs a database of its own.
        const int32_t id = SaveBenchReceipt(update, dsn, i);
        if (capture != nullptr) {
            // Taking the log after the save and again after the post gives two entries per bill,
            // in bill order, which is what reserve in RunBench expects.
            capture->push_back(log.Captured());
            log.ClearCaptured();
        }
        PostBenchReceipt(balances, dsn, id);
        if (capture != nullptr) {
            capture->push_back(log.Captured());
            log.ClearCaptured();
        }
    }
    // Wall time and processor time both run from just before the first save to just after the last
    // post.
    Timed run{std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds() - cpuStart};
    log.SetCapture(false);
    return run;
}

// The recorded statements with their values, straight on a session: one write transaction per transaction
// of the component. The seconds it took.
double Replay(db::Session& raw, const std::vector<std::vector<db::StatementLogEntry>>& perTransaction) {
    // For each recorded transaction this enlists the session, prepares it for writing, runs every
    // statement that is not a procedure call with its engine text and parameters, and commits.
    SettleDisk();
    const auto start = Clock::now();
    for (const auto& statements : perTransaction) {
        raw.Enlist();
        raw.BeforeWrite();
        for (const auto& entry : statements) {
            if (!entry.procedureCall)
                raw.Run(entry.engineText, entry.params);
        }
        raw.Commit();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Puts ";Synchronous=<mode>" straight after the absolute path of the data source, inside the
// braces of the connect string. For example, "Data Source=/tmp/b/bench.db}" becomes "Data
// Source=/tmp/b/bench.db;Synchronous=Normal}". If the path is not found, the DSN comes back
// unchanged.
std::string WithSynchronous(std::string dsn, const std::string& file, const char* mode) {
    const std::string source = "Data Source=" + std::filesystem::absolute(file).string();
    const auto at = dsn.find(source);
    if (at != std::string::npos)
        dsn.insert(at + source.size(), std::string(";Synchronous=") + mode);
    return dsn;
}

} // namespace

BenchResult RunBench(int bills, const std::string& dir, std::ostream& out) {
    // With no directory given, the files go to a per-process folder under the temporary directory,
    // named after the process id.
    std::filesystem::path folder =
            dir.empty() ? std::filesystem::temp_directory_path() / ("quenda-bench-" + std::to_string(getpid()))
                        : std::filesystem::path(dir);
    std::filesystem::create_directories(folder);
    std::string file = (folder / "bench.db").string();
    std::string capturedFile = (folder / "captured.db").string();
    std::string fullFile = (folder / "bench-full.db").string();
    std::string replayFile = (folder / "replay.db").string();
    std::string limitFile = (folder / "limit.db").string();
    std::string limitFullFile = (folder / "limit-full.db").string();
    std::string dumpFile = (folder / "transactions.dump").string();
    schema::InitDatabase(file, true);
    for (const std::string& copy : {capturedFile, fullFile, replayFile, limitFile, limitFullFile}) {
        // The old copy is removed first, because copy_file with default options fails when the
        // target already exists.
        std::filesystem::remove(copy);
        std::filesystem::copy_file(file, copy);
    }
    const std::string dsn = WithSynchronous(BuildDsn(file, "chs", 1, "administrator", "ar"), file, "Normal");
    const std::string capturedDsn =
            WithSynchronous(BuildDsn(capturedFile, "chs", 1, "administrator", "ar"), capturedFile, "Normal");
    // The FULL pass gets no Synchronous item, so it runs with the engine's default.
    const std::string fullDsn = BuildDsn(fullFile, "chs", 1, "administrator", "ar");

    auto& log = db::StatementLog::Instance();
    std::vector<std::vector<db::StatementLogEntry>> perTransaction;
    perTransaction.reserve(2 * static_cast<size_t>(bills));
    // The counters are process-wide, so they are read before the capture pass. The differences
    // then count that pass alone.
    const uint64_t statements0 = log.Statements();
    const uint64_t sessions0 = log.SessionsOpened();
    const db::tsql::CacheStats kept0 = db::tsql::TranslationCache::Totals();

    BenchResult result;
    result.bills = bills;
    // The statements are recorded in a pass of their own, untimed, on a copy of the same database: recording
    // costs time the component does not spend in use. The counts below are of that first, cold pass.
    RunComponent(capturedDsn, bills, &perTransaction);
    // For example, 3000 statements over 100 bills gives 30 statements per bill.
    result.statementsPerBill = static_cast<double>(log.Statements() - statements0) / bills;
    result.sessionsPerBill = static_cast<double>(log.SessionsOpened() - sessions0) / bills;
    const db::tsql::CacheStats kept = db::tsql::TranslationCache::Totals();
    // For example, 80 hits, 15 misses and 5 uncacheable statements give 80 / 100, so 80% of
    // translations reused.
    const uint64_t translated =
            (kept.hits - kept0.hits) + (kept.misses - kept0.misses) + (kept.uncacheable - kept0.uncacheable);
    result.translationsReused = translated > 0 ? static_cast<double>(kept.hits - kept0.hits) / translated : 0;
    uint64_t shaped = 0;
    uint64_t run = 0;
    for (const auto& statements : perTransaction) {
        for (const auto& entry : statements) {
            if (entry.procedureCall)
                continue;
            ++run;
            shaped += entry.shapeText.empty() ? 0 : 1;
        }
    }
    result.shaped = run > 0 ? static_cast<double>(shaped) / run : 0;
    // The timed pass at NORMAL, with capture off, on its own copy of the database.
    const Timed normal = RunComponent(dsn, bills, nullptr);
    result.seconds = normal.seconds;

    // The same statements with the same values, straight on the engine: one session, one write transaction
    // per transaction of the component, each statement prepared anew from its text.
    {
        // The scope ends the raw session before the dump and the limit runs.
        db::SqliteSession raw("Provider=SQLite;Data Source=" + replayFile + ";Synchronous=Normal");
        result.replaySeconds = Replay(raw, perTransaction);
    }

    // The dump must be written before perTransaction is emptied. Nothing after this reads the
    // recording.
    Dump(dumpFile, perTransaction);
    perTransaction.clear();
    // Each of these runs calls sync first, so the order of the runs does not tilt their times.
    const Timed limit = RunLimit(dumpFile, limitFile, "normal");
    const Timed full = RunComponent(fullDsn, bills, nullptr);
    const Timed limitFull = RunLimit(dumpFile, limitFullFile, "full");
    result.limitSeconds = limit.seconds;
    result.fullSeconds = full.seconds;
    result.limitFullSeconds = limitFull.seconds;

    // A time that is not positive, such as -1 from a limit run that failed, shows as 0 bills/s.
    auto perSecond = [&](double seconds) { return seconds > 0 ? bills / seconds : 0; };
    // Gives limit time over component time. For example, 2 s against 5 s prints 0.40.
    auto share = [&](double seconds, double limit) {
        std::ostringstream text;
        text << std::fixed << std::setprecision(2);
        if (seconds > 0 && limit > 0) {
            text << limit / seconds;
        } else {
            text << "n/a (build quenda_limit)";
        }
        return text.str();
    };
    // Adds nothing when the processor time is unknown.
    auto cpu = [&](const Timed& run) {
        std::ostringstream text;
        if (run.cpu >= 0)
            text << " (" << std::fixed << std::setprecision(2) << run.cpu << " s on the processor)";
        return text.str();
    };
    out << std::fixed << std::setprecision(1);
    out << "quenda bench: " << bills << " receipts saved and posted on the embedded database (" << file
        << "), two transactions per bill\n"
        << "  component, synchronous=NORMAL: " << result.seconds << " s" << cpu(normal) << ", "
        << result.BillsPerSecond() << " bills/s, " << result.statementsPerBill << " statements/bill, "
        << std::setprecision(2) << result.sessionsPerBill << " sessions opened/bill, " << std::setprecision(1)
        << 100 * result.translationsReused << "% of SQL translations reused, " << 100 * result.shaped
        << "% of statements run from a kept shape\n"
        << "  raw replay of the same statements (prepared anew): " << result.replaySeconds << " s, "
        << perSecond(result.replaySeconds) << " bills/s\n"
        << "  physical limit (bench/limit, prepared once, values bound), NORMAL: " << result.limitSeconds << " s"
        << cpu(limit) << ", " << perSecond(result.limitSeconds) << " bills/s\n"
        << std::setprecision(2) << "  ratio component/raw: " << result.Ratio()
        << "; share of the physical limit: " << share(result.seconds, result.limitSeconds) << "\n"
        << std::setprecision(1) << "  component, synchronous=FULL (the default): " << result.fullSeconds << " s"
        << cpu(full) << ", " << perSecond(result.fullSeconds) << " bills/s\n"
        << "  physical limit, FULL: " << result.limitFullSeconds << " s" << cpu(limitFull) << ", "
        << perSecond(result.limitFullSeconds)
        << " bills/s; share of the limit: " << share(result.fullSeconds, result.limitFullSeconds) << "\n";
    return result;
}

namespace {

// A fresh database for one run: its sDsn.
std::string FreshDatabase(const std::string& dir, const std::string& sDsn, const std::string& name) {
    // With a server DSN, the same server database is set up again and its DSN is returned
    // unchanged. With an embedded database, the file and its -wal and -shm companions are deleted
    // first, so nothing left by an earlier run carries over.
    if (!sDsn.empty()) {
        InitServerDatabase(sDsn, true);
        return sDsn;
    }
    const std::string file = (std::filesystem::path(dir) / (name + ".db")).string();
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");
    schema::InitDatabase(file, true);
    return BuildDsn(file, "chs", 1, "administrator", "ar");
}

// `clients` threads saving and posting receipts 1..bills between them, client c taking c+1, c+1+clients, ...
ClientsRun RunClients(const std::string& dsn, int bills, int clients) {
    // Each thread writes only its own slot c of saved, failed and firstError, so no lock is
    // needed. The sums are taken only after every join.
    ClientsRun run;
    run.clients = clients;
    std::vector<int> saved(static_cast<size_t>(clients), 0);
    std::vector<int> failed(static_cast<size_t>(clients), 0);
    std::vector<std::string> firstError(static_cast<size_t>(clients));
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            auto update = host::CreateObject("Quenda.NewBillUpdate");
            auto balances = host::CreateObject("Quenda.NewBalUpdate");
            // For example, with 10 bills and 3 clients, client 0 takes bills 1, 4, 7 and 10,
            // client 1 takes 2, 5 and 8, and client 2 takes 3, 6 and 9.
            for (int i = c + 1; i <= bills; i += clients) {
                try {
                    // A save that throws skips its post. A bill counts as saved only when both
                    // transactions succeeded.
                    PostBenchReceipt(balances, dsn, SaveBenchReceipt(update, dsn, i));
                    ++saved[c];
                } catch (const ComError& e) {
                    // Only ComError is caught here. Only the first message of each client is kept,
                    // while every failure is counted.
                    if (failed[c]++ == 0)
                        firstError[c] = FormatErrorNumber(e.Number()) + " " + e.Source() + ": " + e.Description();
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The time includes starting the threads and creating each thread's components.
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int c = 0; c < clients; ++c) {
        run.bills += saved[c];
        run.errors += failed[c];
        if (failed[c] > 0)
            std::cerr << "quenda bench: client " << c + 1 << " of " << clients << ": " << failed[c]
                      << " bills failed, the first with " << firstError[c] << "\n";
    }
    return run;
}

} // namespace

ClientsBenchResult RunClientsBench(int bills,
                                   const std::vector<int>& clients,
                                   const std::string& dir,
                                   const std::string& sDsn,
                                   std::ostream& out) {
    std::filesystem::path folder =
            dir.empty() ? std::filesystem::temp_directory_path() / ("quenda-bench-" + std::to_string(getpid()))
                        : std::filesystem::path(dir);
    // A folder is needed only for embedded files.
    if (sDsn.empty())
        std::filesystem::create_directories(folder);
    ClientsBenchResult result;
    result.engine = sDsn.empty() ? "the embedded database (synchronous=FULL)" : "PostgreSQL";

    // First a single client whose statements are kept for the raw replay, untimed: it also warms what every
    // run reuses (the engine's prepared shapes, the translations, the pool of sessions).
    std::vector<std::vector<db::StatementLogEntry>> perTransaction;
    // The recording pass runs on its own fresh database named captured.
    RunComponent(FreshDatabase(folder.string(), sDsn, "captured"), bills, &perTransaction);
    // Each count of clients gets its own fresh database, clients-<count>.
    for (int count : clients)
        result.runs.push_back(
                RunClients(FreshDatabase(folder.string(), sDsn, "clients-" + std::to_string(count)), bills, count));

    {
        // The same statements with the same values, straight on a fresh database of the same engine: one
        // session, one transaction per transaction of the component.
        const std::string dsn = FreshDatabase(folder.string(), sDsn, "replay");
        // The DSN is parsed to get its connect string, and the session opens on whichever engine
        // that string names.
        CParse parser;
        parser.ParseString(dsn);
        db::SessionPtr raw = db::OpenSession(parser.ConStr());
        result.replaySeconds = Replay(*raw, perTransaction);
        // A non-zero replayBills is what makes the replay line print.
        result.replayBills = bills;
    }

    out << std::fixed << std::setprecision(1);
    std::string counts;
    for (int count : clients)
        counts += (counts.empty() ? "" : ", ") + std::to_string(count);
    out << "quenda bench: " << bills << " receipts saved and posted on " << result.engine << " by " << counts
        << " clients at once (threads, each with its own transactions), two transactions per bill\n";
    for (const ClientsRun& run : result.runs) {
        out << "  " << run.clients << (run.clients == 1 ? " client:  " : " clients: ") << run.seconds << " s, "
            << run.BillsPerSecond() << " bills/s";
        if (run.errors > 0)
            out << ", " << run.errors << " bills failed";
        out << "\n";
    }
    if (result.replayBills > 0) {
        out << "  raw replay of the single client's statements, one session: " << result.replaySeconds << " s, "
            << (result.replaySeconds > 0 ? result.replayBills / result.replaySeconds : 0) << " bills/s\n";
    }
    return result;
}

} // namespace quenda::service

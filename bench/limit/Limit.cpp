// The physical limit of the component's transactions: the very rows `quenda bench` wrote, written again
// straight through SQLite's C interface, as a hand-written program would write them. Every statement is
// prepared once and run with its values bound; each transaction of the component is one transaction
// here. Nothing of the component runs but the scalar functions its statements call.
//
//   quenda_limit DUMP DATABASE full|normal
//
// DUMP is written by `quenda bench`: "B" starts a transaction; "S n" and n bytes give a statement's text;
// then its values, one a line: "I integer", "R real", "T n" and n bytes of text, "N"; "E" runs it.
// Prints "transactions T seconds S".
#include "db/tsql/Rewrite.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Value {
    char kind = 'N';
    long long integer = 0;
    double real = 0;
    std::string text;
};

struct Statement {
    std::string sql;
    std::vector<Value> values;
};

using Transaction = std::vector<Statement>;

std::string Bytes(std::istream& in, std::size_t n) {
    std::string text(n, '\0');
    in.read(text.data(), static_cast<std::streamsize>(n));
    in.get(); // the line break after
    return text;
}

std::vector<Transaction> Load(const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + file);
    std::vector<Transaction> out;
    std::string line;
    Statement current;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const char tag = line[0];
        const std::string rest = line.size() > 2 ? line.substr(2) : std::string();
        Value v;
        switch (tag) {
        case 'B':
            out.emplace_back();
            break;
        case 'S':
            current = Statement{Bytes(in, std::stoull(rest)), {}};
            break;
        case 'I':
            v.kind = 'I';
            v.integer = std::stoll(rest);
            current.values.push_back(v);
            break;
        case 'R':
            v.kind = 'R';
            v.real = std::strtod(rest.c_str(), nullptr);
            current.values.push_back(v);
            break;
        case 'T':
            v.kind = 'T';
            v.text = Bytes(in, std::stoull(rest));
            current.values.push_back(v);
            break;
        case 'N':
            current.values.push_back(v);
            break;
        case 'E':
            out.back().push_back(std::move(current));
            current = Statement{};
            break;
        default:
            throw std::runtime_error("unreadable dump line: " + line);
        }
    }
    return out;
}

void Check(sqlite3* db, int rc, const std::string& what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

} // namespace

// Processor time of this process: the rest of a run's time is spent waiting, mostly for the disk.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: quenda_limit DUMP DATABASE full|normal\n";
        return 2;
    }
    // SQLite configured as the component configures it: no allocation statistics, hence no lock per allocation.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    try {
        const std::vector<Transaction> transactions = Load(argv[1]);
        sqlite3* db = nullptr;
        Check(db, sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), "open");
        sqlite3_busy_timeout(db, 60000);
        Check(db, sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), "WAL");
        const std::string sync = std::string("PRAGMA synchronous=") + argv[3];
        Check(db, sqlite3_exec(db, sync.c_str(), nullptr, nullptr, nullptr), "synchronous");
        quenda::db::tsql::RegisterFunctions(db);

        std::unordered_map<std::string, sqlite3_stmt*> prepared;
        sqlite3_stmt* begin = nullptr;
        sqlite3_stmt* commit = nullptr;
        Check(db, sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr), "BEGIN");
        Check(db, sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr), "COMMIT");
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        for (const Transaction& transaction : transactions) {
            Check(db, sqlite3_step(begin), "BEGIN");
            sqlite3_reset(begin);
            for (const Statement& s : transaction) {
                sqlite3_stmt*& stmt = prepared[s.sql];
                if (stmt == nullptr)
                    Check(db, sqlite3_prepare_v2(db, s.sql.c_str(), static_cast<int>(s.sql.size()), &stmt, nullptr),
                          s.sql);
                for (std::size_t i = 0; i < s.values.size(); ++i) {
                    const Value& v = s.values[i];
                    const int at = static_cast<int>(i + 1);
                    switch (v.kind) {
                    case 'I':
                        sqlite3_bind_int64(stmt, at, v.integer);
                        break;
                    case 'R':
                        sqlite3_bind_double(stmt, at, v.real);
                        break;
                    case 'T':
                        sqlite3_bind_text(stmt, at, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
                        break;
                    default:
                        sqlite3_bind_null(stmt, at);
                    }
                }
                int rc = SQLITE_ROW;
                while (rc == SQLITE_ROW)
                    rc = sqlite3_step(stmt);
                Check(db, rc, s.sql);
                sqlite3_reset(stmt);
            }
            Check(db, sqlite3_step(commit), "COMMIT");
            sqlite3_reset(commit);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuStart;
        for (auto& [sql, stmt] : prepared)
            sqlite3_finalize(stmt);
        sqlite3_finalize(begin);
        sqlite3_finalize(commit);
        sqlite3_close(db);
        std::printf("transactions %zu seconds %.6f cpu %.6f\n", transactions.size(), seconds, cpu);
    } catch (const std::exception& e) {
        std::cerr << "quenda_limit: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

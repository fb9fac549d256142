// quenda call as a hostile caller drives it: whatever the bytes of its options and arguments, it prints the
// program's JSON error (number, source, description) and exits 1, and it never writes anywhere it was not
// told to.
#include "fixtures/Fixture.h"
#include "service/Json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quenda::service {
namespace {

// exitCode stays -1 when the pipe cannot be made. out holds the child's stdout only; its stderr is
// not captured.
struct Outcome {
    int exitCode = -1;
    std::string out;
};

// Runs the program in `dir` with the arguments as they are (no shell between).
Outcome RunProgram(const std::vector<std::string>& args, const std::string& dir) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t pid = fork();
    // In the child, stdout is pointed at the pipe and both original ends are closed, so only the
    // duplicate writes into the pipe.
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // A failed chdir exits with 127, the same code as a failed exec.
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        // execv needs mutable char* strings, so the program path and the arguments are copied.
        // argv[0] is the program path and the list ends with nullptr.
        std::vector<char*> argv;
        std::string program = QUENDA_PROGRAM;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // _exit skips the atexit handlers and the stdio flushes the child inherited from the test
        // process.
        _exit(127);
    }
    // The parent closes its write end, so read returns 0 once the child's copy closes when it
    // exits.
    close(pipeFds[1]);
    Outcome o;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        o.out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal is reported as 128 plus the signal number, e.g. SIGSEGV (11)
    // gives 139.
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
}

// Each test gets its own working folder, named by pid and test name, so concurrent runs and other
// tests never share it; TearDown removes it. fx_ provides a database file.
class CallCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("quenda-call-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }

    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The program runs with dir_ as its working folder, so any file it creates under a relative
    // path lands there, where the test can see it.
    Outcome Call(std::vector<std::string> args) { return RunProgram(args, dir_.string()); }

    test::DbFixture fx_;
    std::filesystem::path dir_;
};

// Every case must exit with 1 and print a JSON error whose number, source and description are
// strings. An empty fragment is always found, so the last case checks only this shape.
TEST_F(CallCommandTest, BadInputGetsTheProgramsJsonErrorAndExitCodeOne) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* description; // a part of it
    };

    const std::string db = fx_.Path();
    const std::string info = "Quenda.NewBillInfo";
    // 100000 opening brackets that are never closed.
    const std::string deep(100000, '[');
    // Prefix and suffix form a complete connection string; the cases splice in a bad Busy Timeout
    // or cut the string off after UserID=1, which leaves the brace open.
    const std::string dsnPrefix = "ConnectString={Provider=SQLite;Data Source=" + db;
    const std::string dsnSuffix = "};DBMS Name=SQLite;DBMS Version=3;UserID=1;UserName=administrator;LANGUAGE=en;"
                                  "SubID=ar;Z8Version=STD";
    const std::vector<Case> cases = {
            {"deep nesting", {"call", "--db", db, info, "ExeSQL", deep}, "nested deeper than 64 levels"},
            {"nesting just over the bound",
             {"call", "--db", db, info, "ExeSQL", std::string(65, '[') + std::string(65, ']')},
             "nested deeper"},
            {"invalid UTF-8", {"call", "--db", db, info, "ExeSQL", "\"select '\xff\xfe'\""}, "is not JSON"},
            {"number out of range", {"call", "--db", db, info, "ExeSQL", "1e400"}, "is not JSON"},
            {"user that is no number", {"call", "--db", db, "--user", "abc", info, "ExeSQL", "\"select 1\""}, "--user"},
            {"empty dsn", {"call", "--dsn", "", info, "ExeSQL", "\"select 1\""}, "empty"},
            {"empty db", {"call", "--db", "", info, "ExeSQL", "\"select 1\""}, "empty"},
            {"busy timeout that is no number",
             {"call", "--dsn", dsnPrefix + ";Busy Timeout=abc" + dsnSuffix, info, "ExeSQL", "\"select 1\""},
             "Busy Timeout"},
            {"unclosed brace", {"call", "--dsn", dsnPrefix + ";UserID=1", info, "ExeSQL", "\"select 1\""}, "brace"},
            {"invalid UTF-8 in the class name", {"call", "--db", db, "Quenda.\xc3", "ExeSQL"}, ""},
    };
    {
        // 64 levels are the bound itself: the call goes on to the method (which takes no such argument).
        const Outcome o = Call({"call", "--db", db, info, "ExeSQL", std::string(64, '[') + std::string(64, ']')});
        // Only the depth message is ruled out; the call may still fail for other reasons.
        EXPECT_EQ(o.out.find("nested"), std::string::npos) << o.out;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Call(c.args);
        EXPECT_EQ(o.exitCode, 1) << o.out;
        Json answer;
        // The whole stdout is parsed as one JSON document, so any extra output fails the case.
        ASSERT_NO_THROW(answer = Json::parse(o.out)) << o.out;
        ASSERT_TRUE(answer.contains("error")) << o.out;
        const Json& error = answer["error"];
        EXPECT_TRUE(error["number"].is_string() && error["source"].is_string() && error["description"].is_string())
                << o.out;
        EXPECT_NE(error["description"].get<std::string>().find(c.description), std::string::npos) << o.out;
    }
    // No default database was made in the working folder for the empty connection.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "quenda.db"));
}

TEST_F(CallCommandTest, StoredTextThatIsNotUtf8IsPrintedWithSubstitutes) {
    // The stored name holds a byte 0xFF, which is not valid UTF-8, between R and B.
    fx_.Exec("update t_Currency set FName = 'R' || CAST(X'FF' AS TEXT) || 'B' where FCurrencyID = 1");
    const Outcome o = Call({"call", "--db", fx_.Path(), "Quenda.NewBillInfo", "ExeSQL",
                            "\"select FName from t_Currency where FCurrencyID = 1\""});
    EXPECT_EQ(o.exitCode, 0) << o.out;
    Json answer;
    ASSERT_NO_THROW(answer = Json::parse(o.out)) << o.out;
    // The invalid byte comes out as U+FFFD, encoded as EF BF BD. The literal is split so that B is
    // not read as part of the \xbd escape.
    EXPECT_EQ(answer["result"]["rows"][0][0], "R\xef\xbf\xbd"
                                              "B")
            << o.out;
}

} // namespace
} // namespace quenda::service

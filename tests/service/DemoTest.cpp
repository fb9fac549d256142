/*
 * Runs the demo flow and checks what it prints. Each test swaps std::cout's buffer for a string
 * stream while RunDemo runs, puts the old buffer back on both a normal return and an exception,
 * and then searches the captured text for fixed phrases. The first test runs once on an embedded
 * database in a temporary directory. The second runs the demo embedded and again on a fresh server
 * database, and requires both outputs to be identical from the first step on.
 */
#include "service/Demo.h"

#include "fixtures/Engines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace quenda::service {
namespace {

TEST(Demo, FlowEndsWithLedgerPlansAndBalancesAgreeing) {
    // The process id in the directory name keeps two test processes running at once from sharing
    // one demo database.
    auto dir = std::filesystem::temp_directory_path() / ("quenda-demo-test-" + std::to_string(::getpid()));
    std::ostringstream captured;
    // The old buffer must be restored before the rethrow: otherwise, once `captured` is destroyed
    // during unwinding, std::cout would still point at its freed buffer.
    auto* old = std::cout.rdbuf(captured.rdbuf());
    int rc = 1;
    try {
        rc = RunDemo(dir.string());
    } catch (...) {
        std::cout.rdbuf(old);
        throw;
    }
    std::cout.rdbuf(old);
    // The directory is removed only after std::cout is restored, and it is not removed if RunDemo
    // threw.
    std::filesystem::remove_all(dir);
    const std::string out = captured.str();
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("they agree"), std::string::npos) << out;
    EXPECT_NE(out.find("refused, as it must be: 0x800440BE"), std::string::npos) << out;
    EXPECT_NE(out.find("Instalment plan of QTYS-0001"), std::string::npos);
    EXPECT_NE(out.find("received total went from 0 to 5000  -- it follows the receipt"), std::string::npos) << out;
    EXPECT_NE(out.find("-- nothing of it remains"), std::string::npos) << out;
    EXPECT_NE(out.find("refused, as it must be: 0x8004409B Quenda.NewBillUpdate.DeleteReceiveBill"), std::string::npos)
            << out;
    EXPECT_NE(out.find("History of note YP-0001"), std::string::npos) << out;
    EXPECT_NE(out.find("-- the note is back with C001"), std::string::npos) << out;
    EXPECT_NE(out.find("Other receivable bills (NewBillInfo.GetRPBill)"), std::string::npos) << out;
    // The positions found here and below are used as starting offsets, so each later phrase must
    // appear after its heading, not anywhere in the output.
    const auto forecast = out.find("Cash forecast (CForecastCashInfo.GetCashForecastInfo)");
    ASSERT_NE(forecast, std::string::npos) << out;
    EXPECT_NE(out.find("HT-2026-001", forecast), std::string::npos) << out;
    const auto invoice = out.find("Sales invoice to C002 of 11,700.00 in two instalments");
    ASSERT_NE(invoice, std::string::npos) << out;
    EXPECT_NE(out.find("Instalment plan of the invoice (t_rp_plan_ar)", invoice), std::string::npos) << out;
    EXPECT_NE(out.find("open after the receipt 0, open on the invoice 0  -- the receipt settled the invoice", invoice),
              std::string::npos)
            << out;
    const auto cashier = out.find("The cashier sends its receipt XJ-0001 of 2500 from C002");
    ASSERT_NE(cashier, std::string::npos) << out;
    EXPECT_NE(out.find("XJ-0001 after the send: waiting for confirmation", cashier), std::string::npos) << out;
    EXPECT_NE(out.find("-- the cashier's receipt is a receipt bill here", cashier), std::string::npos) << out;
}

// Does the same capture as the first test, but for any callable. The exit code comes back through
// `rc` because the return value is the captured text.
std::string Captured(const std::function<int()>& run, int& rc) {
    std::ostringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    try {
        rc = run();
    } catch (...) {
        std::cout.rdbuf(old);
        throw;
    }
    std::cout.rdbuf(old);
    return captured.str();
}

// From the first step on: the lines before name the database and what was created in it.
std::string Steps(const std::string& out) {
    // The output starts at the first line beginning with "> ". For example, "db at X\n> step"
    // gives "\n> step". With no step line, the whole output is returned unchanged.
    const auto first = out.find("\n> ");
    return first == std::string::npos ? out : out.substr(first);
}

TEST(Demo, PrintsTheSameLedgerPlansAndBalancesOnPostgres) {
    auto dir = std::filesystem::temp_directory_path() / ("quenda-demo-both-" + std::to_string(::getpid()));
    int embeddedRc = 1;
    const std::string embedded = Captured([&] { return RunDemo(dir.string()); }, embeddedRc);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(embeddedRc, 0) << embedded;
    test::ServerDatabase server;
    int serverRc = 1;
    // An empty directory argument together with a DSN points the demo at the server database
    // instead of an embedded one.
    const std::string onServer = Captured([&] { return RunDemo("", server.Dsn()); }, serverRc);
    EXPECT_EQ(serverRc, 0) << onServer;
    EXPECT_NE(onServer.find("on a fresh server database"), std::string::npos) << onServer;
    // Only the text from the first step on is compared, because the lines before it name a
    // different database on each run.
    EXPECT_EQ(Steps(onServer), Steps(embedded));
}

} // namespace
} // namespace quenda::service

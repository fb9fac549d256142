// Writer processes killed with SIGKILL at random moments while they save: the database stays whole. Every
// save is one transaction, so what a killed writer leaves is either all of a bill or nothing of it.
#include "fixtures/BillScenario.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "service/ReportCommands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quenda::service {
namespace {

// Saves other bills and receipts until it is killed; errors (locks, taken numbers) are skipped.
[[noreturn]] void Writer(const std::string& dsn, int writer) {
    for (int i = 0;; ++i) {
        try {
            const std::string number = std::to_string(writer) + "-" + std::to_string(i);
            if (i % 2 == 0) {
                host::Args args{Variant(dsn), Variant(test::OtherBillBag("QT" + number, writer % 2)), Variant(),
                                Variant(), Variant()};
                host::CreateObject("Quenda.NewBillUpdate")->Call("SaveRPBill", args);
            } else {
                host::Args args{Variant(dsn), Variant(test::ReceiptBag("SK" + number)), Variant(), Variant(), Variant(),
                                Variant()};
                host::CreateObject("Quenda.NewBillUpdate")->Call("SaveReceiveBill", args);
            }
        } catch (...) {
        }
    }
}

TEST(KilledWritersTest, DatabaseStaysWholeWhenWritersAreKilledMidSave) {
    test::DbFixture fx;
    test::InsertPartners(fx);
    const std::string dsn = fx.Dsn();
    std::mt19937 random(27);
    std::uniform_int_distribution<int> pause(20, 250);
    constexpr int kWriters = 4;
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0)
                Writer(dsn, round * kWriters + w);
            writers.push_back(pid);
        }
        for (pid_t pid : writers) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            kill(pid, SIGKILL);
        }
        for (pid_t pid : writers) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "a writer ended on its own";
        }
    }
    EXPECT_EQ(fx.Scalar("PRAGMA integrity_check"), "ok");
    EXPECT_GT(fx.Count("t_RP_ARPBill") + fx.Count("t_RP_NewReceiveBill"), 0) << "no save got through";
    // No number stored twice on a side.
    EXPECT_EQ(fx.Scalar("select count(*) from (select FRP, FNumber from t_RP_ARPBill group by FRP, FNumber "
                        "having count(*) > 1)"),
              "0");
    EXPECT_EQ(fx.Scalar("select count(*) from (select FRP, FNumber from t_RP_NewReceiveBill group by FRP, FNumber "
                        "having count(*) > 1)"),
              "0");
    // Every bill with its contact row and entries, no orphans, balances as a rebuild gives them.
    std::ostringstream out, err;
    EXPECT_EQ(RunCheck({fx.Path(), ""}, false, out, err), 0) << out.str() << err.str();
}

} // namespace
} // namespace quenda::service

// Writer processes killed with SIGKILL at random moments while they save, audit and post: the database stays
// whole, on either engine. Every save and every audit (with the posting into the balances it makes) is one
// transaction, so what a killed writer leaves is either all of it or nothing of it.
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

// RPAudit.CheckBill(sDsn, BillType, BillID, UserID, arp, bCancel, ...): audits a bill or withdraws its audit.
void Audit(const std::string& dsn, int billType, int id, bool receivable, bool cancel) {
    host::Args args{Variant(dsn),    Variant(billType), Variant(id),   Variant(1),    Variant(receivable),
                    Variant(cancel), Variant(false),    Variant(0),    Variant(true), Variant(false),
                    Variant(),       Variant(),         Variant(false)};
    host::CreateObject("Quenda.RPAudit")->Call("CheckBill", args);
}

// Saves other bills and receipts and audits them (the audit posts them into the balances), withdrawing every
// third receipt's audit again, until it is killed; errors (locks, taken numbers) are skipped. It opens its own
// database sessions: none of the parent's is used across the fork.
[[noreturn]] void Writer(const std::string& dsn, int writer) {
    for (int i = 0;; ++i) {
        try {
            const std::string number = std::to_string(writer) + "-" + std::to_string(i);
            if (i % 2 == 0) {
                const int rp = writer % 2;
                host::Args args{Variant(dsn), Variant(test::OtherBillBag("QT" + number, rp)), Variant(), Variant(),
                                Variant()};
                const int id = CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveRPBill", args));
                Audit(dsn, rp == 1 ? 1000021 : 1000022, id, rp == 1, false);
            } else {
                host::Args args{Variant(dsn), Variant(test::ReceiptBag("SK" + number)), Variant(), Variant(), Variant(),
                                Variant()};
                const int id = CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveReceiveBill", args));
                Audit(dsn, 1000005, id, true, false);
                if (i % 3 == 0)
                    Audit(dsn, 1000005, id, true, true);
            }
        } catch (...) {
        }
    }
}

class KilledWritersTest : public ::testing::TestWithParam<test::Engine> {};

TEST_P(KilledWritersTest, DatabaseStaysWholeWhenWritersAreKilledMidSave) {
    test::DbFixture fx(true, GetParam());
    // The partners with the accounts an audit posts to.
    fx.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 1}, {"FNumber", "C011"}, {"FName", "Acme"}});
    fx.Insert("t_Organization",
              {{"FItemID", 11}, {"FArAccountid", 1122}, {"FApAccountid", 2202}, {"FPreacctid", 2203}});
    fx.Insert("t_Item", {{"FItemID", 21}, {"FItemClassID", 8}, {"FNumber", "S021"}, {"FName", "Supply Co"}});
    fx.Insert("t_Supplier", {{"FItemID", 21}, {"FArAccountid", 1122}, {"FApAccountid", 2202}, {"FPreacctid", 1123}});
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
    if (GetParam() == test::Engine::SQLite) {
        EXPECT_EQ(fx.Scalar("PRAGMA integrity_check"), "ok");
    }
    EXPECT_GT(fx.Count("t_RP_ARPBill") + fx.Count("t_RP_NewReceiveBill"), 0) << "no save got through";
    // No number stored twice on a side.
    EXPECT_EQ(fx.Scalar("select count(*) from (select FRP, FNumber from t_RP_ARPBill group by FRP, FNumber "
                        "having count(*) > 1) d"),
              "0");
    EXPECT_EQ(fx.Scalar("select count(*) from (select FRP, FNumber from t_RP_NewReceiveBill group by FRP, FNumber "
                        "having count(*) > 1) d"),
              "0");
    EXPECT_GT(fx.Count("t_RP_Contact", "FStatus=1"), 0) << "no audit got through";
    // Every bill with its contact row and entries, no orphans, balances as a rebuild gives them.
    std::ostringstream out, err;
    EXPECT_EQ(RunCheck({"", fx.Dsn(1, "en")}, false, out, err), 0) << out.str() << err.str();
}

INSTANTIATE_TEST_SUITE_P(Engines, KilledWritersTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda::service

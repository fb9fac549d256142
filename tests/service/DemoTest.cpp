#include "service/Demo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace quenda::service {
namespace {

TEST(Demo, FlowEndsWithLedgerPlansAndBalancesAgreeing) {
    auto dir = std::filesystem::temp_directory_path() / ("quenda-demo-test-" + std::to_string(::getpid()));
    std::ostringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    int rc = 1;
    try {
        rc = RunDemo(dir.string());
    } catch (...) {
        std::cout.rdbuf(old);
        throw;
    }
    std::cout.rdbuf(old);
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

} // namespace
} // namespace quenda::service

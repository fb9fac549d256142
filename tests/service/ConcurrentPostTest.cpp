// Eight clients at once into one database, each on its own thread and so on its own transactions and database
// sessions: they save other bills and receipts (a receipt settling the bill saved before it), audit both (the
// audit posts them into the period balances), withdraw some audits and post some receipts out and in again.
// All of them move the same few balance rows. Afterwards every bill is stored once with its contact row and
// its entries, and the balances are what a rebuild from the ledger gives.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "reports/LedgerCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quenda {
namespace {

constexpr int kCustomer = 11;
constexpr int kSupplier = 21;
constexpr int kClients = 8;
constexpr int kRounds = 6;

struct ClientOutcome {
    int rounds = 0;
    int withdrawn = 0; // receipts whose audit was withdrawn again
    std::vector<std::string> errors;
};

DictionaryPtr Bag(std::initializer_list<std::pair<const char*, Variant>> items) {
    auto bag = NewDictionary();
    for (const auto& [key, value] : items)
        bag->Let(key, value);
    return bag;
}

int SaveOtherBill(const std::string& dsn, const std::string& number, bool receivable, double amount) {
    auto p = Bag({{"FBillID", 0},
                  {"FRP", receivable ? 1 : 0},
                  {"FNumber", number},
                  {"FDate", "2026-12-10"},
                  {"FCustomer", receivable ? kCustomer : kSupplier},
                  {"FCurrencyID", 1},
                  {"FExchangeRate", 1.0},
                  {"FAmount", amount},
                  {"FAmountFor", amount},
                  {"FPreparer", 1}});
    host::Args args{Variant(dsn), Variant(p)};
    return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveRPBill", args));
}

// A receipt (or a payment on the payable side) settling `amount` of the other bill `settles`.
int SaveReceipt(const std::string& dsn, const std::string& number, bool receivable, double amount, int settles) {
    auto p = Bag({{"FBillID", 0},
                  {"FRP", receivable ? 1 : 0},
                  {"FPre", 0},
                  {"FNumber", number},
                  {"FDate", "2026-12-15"},
                  {"FCustomer", receivable ? kCustomer : kSupplier},
                  {"FCurrencyID", 1},
                  {"FExchangeRate", 1.0},
                  {"FAmount", amount},
                  {"FAmountFor", amount},
                  {"FSettleAmount", amount},
                  {"FSettleAmountFor", amount},
                  {"FReceiveAmount", amount},
                  {"FReceiveAmountFor", amount},
                  {"FReceiveCyID", 1},
                  {"FSettleCyID", 1},
                  {"FPreparer", 1}});
    auto entry = Bag({{"FReceiveCyID", 1},
                      {"FSettleCyID", 1},
                      {"FSettleAmount", amount},
                      {"FSettleAmountFor", amount},
                      {"FReceiveAmount", amount},
                      {"FReceiveAmountFor", amount},
                      {"FClassID_SRC", receivable ? 1000021 : 1000022},
                      {"FID_SRC", settles}});
    auto entries = NewVector();
    entries->Add(Variant(entry));
    host::Args args{Variant(dsn), Variant(p), Variant(), Variant(entries)};
    return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveReceiveBill", args));
}

// RPAudit.CheckBill(sDsn, BillType, BillID, UserID, arp, bCancel, bZ8Import, lOpt, bAccessCheck, bIsCheck, dict,
// dictReturn, bAutoBill)
void Audit(const std::string& dsn, int billType, int id, bool receivable, bool cancel) {
    host::Args args{Variant(dsn),    Variant(billType), Variant(id),   Variant(1),    Variant(receivable),
                    Variant(cancel), Variant(false),    Variant(0),    Variant(true), Variant(false),
                    Variant(),       Variant(),         Variant(false)};
    host::CreateObject("Quenda.RPAudit")->Call("CheckBill", args);
}

// NewBalUpdate.Post(sDsn, BillType, BillID, bPost, arp): a receipt bill is kind 7.
void Post(const std::string& dsn, int id, bool post, bool receivable) {
    host::Args args{Variant(dsn), Variant(7), Variant(id), Variant(post), Variant(receivable)};
    host::CreateObject("Quenda.NewBalUpdate")->Call("Post", args);
}

void Client(const std::string& dsn, int client, ClientOutcome& outcome) {
    for (int round = 0; round < kRounds; ++round) {
        const std::string tag = std::to_string(client) + "-" + std::to_string(round);
        // Both sides and both kinds of bill from every client, so that each balance row is moved by all of them.
        const bool receivable = (client + round) % 2 == 0;
        const double amount = 100 + 10 * client + round;
        try {
            const int bill = SaveOtherBill(dsn, "QT-" + tag, receivable, amount);
            Audit(dsn, receivable ? 1000021 : 1000022, bill, receivable, false);
            const int receipt = SaveReceipt(dsn, "SK-" + tag, receivable, amount / 2, bill);
            const int receiptClass = receivable ? 1000005 : 1000016;
            Audit(dsn, receiptClass, receipt, receivable, false);
            if (round % 3 == 1) {
                // Out of the balances and in again, as a repair of one document's posting does.
                Post(dsn, receipt, false, receivable);
                Post(dsn, receipt, true, receivable);
            } else if (round % 3 == 2) {
                Audit(dsn, receiptClass, receipt, receivable, true);
                ++outcome.withdrawn;
            }
            ++outcome.rounds;
        } catch (const ComError& e) {
            outcome.errors.push_back(tag + ": " + FormatErrorNumber(e.Number()) + " " + e.Source() + ": " +
                                     e.Description());
        }
    }
}

class ConcurrentPostTest : public ::testing::TestWithParam<test::Engine> {
protected:
    ConcurrentPostTest() : fx_(true, GetParam()) {
        fx_.Insert("t_Item", {{"FItemID", kCustomer}, {"FItemClassID", 1}, {"FNumber", "C011"}, {"FName", "Acme"}});
        fx_.Insert("t_Organization",
                   {{"FItemID", kCustomer}, {"FArAccountid", 1122}, {"FApAccountid", 2202}, {"FPreacctid", 2203}});
        fx_.Insert("t_Item", {{"FItemID", kSupplier}, {"FItemClassID", 8}, {"FNumber", "S021"}, {"FName", "Supply"}});
        fx_.Insert("t_Supplier",
                   {{"FItemID", kSupplier}, {"FArAccountid", 1122}, {"FApAccountid", 2202}, {"FPreacctid", 1123}});
    }

    test::DbFixture fx_;
};

TEST_P(ConcurrentPostTest, EightClientsSavingAuditingAndPostingLeaveEveryBillWholeAndBalancesAsARebuild) {
    const std::string dsn = fx_.Dsn(1, "en");
    std::vector<ClientOutcome> outcomes(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back(Client, dsn, c, std::ref(outcomes[c]));
    for (auto& client : clients)
        client.join();

    int withdrawn = 0;
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(outcome.rounds, kRounds);
        for (const auto& error : outcome.errors)
            ADD_FAILURE() << error;
        withdrawn += outcome.withdrawn;
    }
    constexpr int kBills = kClients * kRounds;
    // Every bill stored once, with its contact row and its entries.
    EXPECT_EQ(fx_.Count("t_RP_ARPBill"), kBills);
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill"), kBills);
    EXPECT_EQ(fx_.Scalar("select count(distinct FNumber) from t_RP_ARPBill"), std::to_string(kBills));
    EXPECT_EQ(fx_.Scalar("select count(distinct FNumber) from t_RP_NewReceiveBill"), std::to_string(kBills));
    EXPECT_EQ(fx_.Count("t_RP_ARPBill b", "(select count(*) from t_RP_Contact c where c.FType in (1,2) and "
                                          "c.FRPBillID=b.FBillID)=1 and exists (select 1 from t_rp_arpbillEntry e "
                                          "where e.FBillID=b.FBillID)"),
              kBills);
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill b", "(select count(*) from t_RP_Contact c where c.FType in (5,6) and "
                                                 "c.FBillID=b.FBillID)=1 and (select count(*) from t_rp_ARBillOfSH e "
                                                 "where e.FBillID=b.FBillID)=1"),
              kBills);
    // Audited as the clients left them.
    EXPECT_EQ(fx_.Count("t_RP_ARPBill", "FStatus=1"), kBills);
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill", "FStatus=1"), kBills - withdrawn);
    EXPECT_GT(fx_.Count("t_RP_ContactBal"), 0);
    // Clients posting into a key at once never made it two rows.
    EXPECT_EQ(fx_.Scalar("select count(*) from (select FYear, FPeriod, FRP, FCustomer, FCurrencyID, FAccountID, "
                         "FDepartment, FEmployee from t_RP_ContactBal group by FYear, FPeriod, FRP, FCustomer, "
                         "FCurrencyID, FAccountID, FDepartment, FEmployee having count(*) > 1) d"),
              "0");

    // Balances as a rebuild gives them, open amounts as the verifications leave them, no orphans.
    const reports::CheckReport report = reports::CheckLedger(dsn);
    std::ostringstream differences;
    for (const auto& group : report.groups) {
        for (const auto& item : group.items) {
            differences << group.kind << ":";
            for (const auto& [name, value] : item.fields)
                differences << " " << name << "=" << (value.IsNull() || value.IsEmpty() ? "null" : CStr(value));
            differences << "\n";
        }
    }
    EXPECT_TRUE(report.Clean()) << differences.str();
}

// The first postings into balance keys that have no row yet, eight at a time: one row comes of each key,
// holding every amount. Each round takes a customer of its own, so that its key starts without a row.
TEST_P(ConcurrentPostTest, AuditsPostingIntoAKeyWithoutARowAtOnceMakeOneRowWithEveryAmount) {
    constexpr int kKeys = 12;
    const std::string dsn = fx_.Dsn(1, "en");
    for (int key = 0; key < kKeys; ++key) {
        const int customer = 1000 + key;
        fx_.Insert("t_Item", {{"FItemID", customer},
                              {"FItemClassID", 1},
                              {"FNumber", "C" + std::to_string(customer)},
                              {"FName", "Customer " + std::to_string(customer)}});
        fx_.Insert("t_Organization", {{"FItemID", customer}, {"FArAccountid", 1122}});
        std::vector<int> bills;
        for (int c = 0; c < kClients; ++c) {
            auto p = Bag({{"FBillID", 0},
                          {"FRP", 1},
                          {"FNumber", "QT-FIRST-" + std::to_string(customer) + "-" + std::to_string(c)},
                          {"FDate", "2026-12-10"},
                          {"FCustomer", customer},
                          {"FCurrencyID", 1},
                          {"FExchangeRate", 1.0},
                          {"FAmount", 100 + c},
                          {"FAmountFor", 100 + c},
                          {"FPreparer", 1}});
            host::Args args{Variant(dsn), Variant(p)};
            bills.push_back(CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveRPBill", args)));
        }
        std::atomic<int> ready{0};
        std::vector<std::string> errors(kClients);
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                ++ready;
                while (ready.load() < kClients)
                    std::this_thread::yield();
                try {
                    Audit(dsn, 1000021, bills[c], true, false);
                } catch (const ComError& e) {
                    errors[c] = FormatErrorNumber(e.Number()) + " " + e.Source() + ": " + e.Description();
                }
            });
        }
        for (auto& client : clients)
            client.join();
        for (const auto& error : errors)
            EXPECT_EQ(error, "");
        const std::string where = "FRP=1 and FYear=2026 and FPeriod=12 and FCustomer=" + std::to_string(customer);
        EXPECT_EQ(fx_.Count("t_RP_ContactBal", where), 1) << "customer " << customer;
        EXPECT_EQ(fx_.Scalar("select sum(FDebit) from t_RP_ContactBal where FDebit=FEndBalance and " + where), "828")
                << "customer " << customer;
    }
    EXPECT_TRUE(reports::CheckLedger(dsn).Clean());
}

INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentPostTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

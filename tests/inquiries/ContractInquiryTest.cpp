// Scenarios of the contract inquiries: K1 a sales contract of C001 with three schedule lines, K2 a purchase
// contract, K3 a contract whose side is 2 (a sales contract too), K4 a sales contract of C002.
#include "core/ComError.h"
#include "core/Convert.h"
#include "db/Recordset.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace quenda {
namespace {

// Fixture for the contract inquiries on Quenda.BillInfo. SetUp seeds three items and four
// contracts with their schedule lines, plus two detail lines of K1. Call prepends the default DSN
// and expects a recordset back, and Ids reads the contract id of each row.
class ContractInquiryTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        fx_.Insert("t_Item", {{"FItemID", 101}, {"FItemClassID", 1}, {"FNumber", "C001"}, {"FName", "Acme"}});
        fx_.Insert("t_Item", {{"FItemID", 102}, {"FItemClassID", 1}, {"FNumber", "C002"}, {"FName", "Bolt"}});
        fx_.Insert("t_Item", {{"FItemID", 201}, {"FItemClassID", 8}, {"FNumber", "S001"}, {"FName", "Supply"}});
        Contract(1, 1, 101, {60, 40, 25});
        Contract(2, 0, 201, {80});
        Contract(3, 2, 102, {10});
        Contract(4, 1, 102, {70});
        // K1 gets two detail lines. Group 99 has no voucher group row, so the detail inquiry drops
        // that line.
        fx_.Insert("t_RPContractDetail", {{"FContractID", 1}, {"FCurrencyID", 1}, {"FGroupID", 1}});
        fx_.Insert("t_RPContractDetail", {{"FContractID", 1}, {"FCurrencyID", 1}, {"FGroupID", 99}});
    }

    // FContractTypeID is 1102 for side 0 and 1101 for every other side, so K3 with side 2 is typed
    // like a sales contract.
    void Contract(int id, int rp, int customer, std::vector<int> lines) {
        fx_.Insert("t_RPContract", {{"FContractID", id},
                                    {"FContractNo", "HT00" + std::to_string(id)},
                                    {"FContractName", "K" + std::to_string(id)},
                                    {"FRP", rp},
                                    {"FContractTypeID", rp == 0 ? 1102 : 1101},
                                    {"FCustomer", customer},
                                    {"FCurrencyID", 1},
                                    {"FXitemID", 1}});
        // Entry and index count from 1. The receive month is index + 5, so lines fall in June,
        // July and August, and at most four lines keep the month a single digit.
        int index = 0;
        for (int amount : lines) {
            ++index;
            fx_.Insert("t_RPContractScheme", {{"FContractID", id},
                                              {"FEntryID", index},
                                              {"FIndex", index},
                                              {"FReceiveDate", "2026-0" + std::to_string(index + 5) + "-01"},
                                              {"FAmountFor", amount},
                                              {"FAmount", amount},
                                              {"FCurrencyID", 1}});
        }
    }

    // A result that is not a recordset fails the test while the empty pointer is still returned.
    db::RecordsetPtr Call(const std::string& method, host::Args args) {
        args.insert(args.begin(), Variant(fx_.Dsn()));
        auto rs = host::CreateObject("Quenda.BillInfo")->Call(method, args).As<db::Recordset>();
        EXPECT_TRUE(rs);
        return rs;
    }

    static std::vector<int> Ids(db::Recordset& rs) {
        std::vector<int> ids;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
            ids.push_back(CLng(rs.Value("FContractID")));
        return ids;
    }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(ContractInquiryTest, HeadListsBySideAndKind) {
    struct Case {
        bool arp;
        int type;
        Variant contract;
        const char* filter;
        std::vector<int> ids;
    };

    const Case cases[] = {
            {true, 5, Variant(), "", {1, 1, 1, 3, 4}}, // a row per schedule line, by customer then contract
            {false, 5, Variant(), "", {2}},
            {true, 11, Variant(), "", {1, 3, 4}}, // every side but 0 is sales
            {false, 11, Variant(), "", {2}},
            {true, 11, Variant(1), "", {1}},
            {true, 5, Variant(), "s.FAmountFor>50", {1, 1, 1, 4}}, // the filter picks contracts, not lines
            {true, 11, Variant(), "r.FContractNo='HT004'", {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.filter);
        auto rs = Call("GetBillHead", {Variant(c.arp), Variant(c.type), Variant(c.filter), Variant(""), c.contract});
        std::vector<int> ids = Ids(*rs);
        // Kind 11 has no order the test relies on, so its ids are sorted before comparing.
        if (c.type == 11)
            std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
    }
    // The fourth argument is an order clause. Descending contract ids put K1's three lines last.
    auto rs = Call("GetBillHead", {Variant(true), Variant(5), Variant(""), Variant("r.FContractID desc")});
    EXPECT_EQ(Ids(*rs), (std::vector<int>{4, 3, 1, 1, 1}));
    // The last row is a K1 line, so its names are the sales type and customer Acme.
    rs->MoveLast();
    EXPECT_EQ(CStr(rs->Value("FUserName")), "administrator");
    EXPECT_EQ(CStr(rs->Value("FContractTypeName")), "销售合同");
    EXPECT_EQ(CStr(rs->Value("FCustomerName")), "Acme");
}

TEST_P(ContractInquiryTest, ScheduledTotalFollowsTheCustomerFilter) {
    struct Case {
        const char* filter;
        double total;
    };

    // C001 has only K1: 60 + 40 + 25 = 125. C002 has K3 (10) and K4 (70): 80. Without a filter the
    // total is 205, and purchase contract K2 is left out by the side flag.
    const Case cases[] = {{"i1.FNumber='C001'", 125}, {"i1.FNumber='C002'", 80}, {"", 205}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        auto rs = Call("GetBillHead", {Variant(true), Variant(6), Variant(c.filter)});
        EXPECT_DOUBLE_EQ(CDbl(rs->Value("FAmount")), c.total);
    }
}

TEST_P(ContractInquiryTest, DetailOfOneContractAndUnknownKinds) {
    // Kind 5 returns K1's three schedule lines, with the currency name joined in.
    auto scheme = Call("GetBillDetail", {Variant(true), Variant(5), Variant(1)});
    EXPECT_EQ(scheme->RecordCount(), 3);
    EXPECT_EQ(CStr(scheme->Value("FCurrencyName")), "人民币");
    // A detail line whose voucher group is gone is left out.
    auto detail = Call("GetBillDetail", {Variant(true), Variant(6), Variant(1)});
    EXPECT_EQ(detail->RecordCount(), 1);
    EXPECT_EQ(CStr(detail->Value("FGroupName")), "记");
    auto bill = host::CreateObject("Quenda.BillInfo");
    // Kind 7 is refused by both the detail and the head inquiry.
    EXPECT_THROW(bill->Call("GetBillDetail", {Variant(fx_.Dsn()), Variant(true), Variant(7), Variant(1)}), ComError);
    EXPECT_THROW(bill->Call("GetBillHead", {Variant(fx_.Dsn()), Variant(true), Variant(7)}), ComError);
}

// The inquiries that run inside an operation-log entry close it with how they ended. The log writer is per
// thread, so the calls run on a thread of their own after the writer is pointed at a log table.
TEST_P(ContractInquiryTest, OperationLogEntriesEndWithTheOutcome) {
    // The log goes to a database separate from the ledger fixture.
    test::DbFixture log{false};
    auto configure = [&](const std::string& database) {
        auto admin = host::CreateObject("OpLog.Log");
        admin->Call("SetEnabled", host::Args{Variant(true)});
        admin->Call("SetLogDatabase", host::Args{Variant(database)});
    };
    configure("Provider=SQLite;Data Source=" + log.Path());
    // The calls run on their own thread because the log writer is per thread, and the thread is
    // joined before the log is read.
    std::thread([&] {
        Call("GetBillHead", {Variant(true), Variant(11)});
        EXPECT_THROW(host::CreateObject("Quenda.BillInfo")
                             ->Call("GetBillDetail", {Variant(fx_.Dsn()), Variant(true), Variant(7), Variant(1)}),
                     ComError);
        host::CreateObject("Quenda.NewBillInfo")->Call("GetContact", {Variant(fx_.Dsn()), Variant(true)});
    }).join();
    // The log database setting is cleared once the thread has finished.
    configure("");
    // A call that returns leaves FStatus 0. GetBillDetail with kind 7 threw and leaves FStatus 1.
    EXPECT_EQ(log.Count("zs_OpLog", "FOperation='Quenda.BillInfo.GetBillHead' AND FStatus=0"), 1);
    EXPECT_EQ(log.Count("zs_OpLog", "FOperation='Quenda.BillInfo.GetBillDetail' AND FStatus=1"), 1);
    EXPECT_EQ(log.Count("zs_OpLog", "FOperation='Quenda.NewBillInfo.GetContact' AND FStatus=0"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, ContractInquiryTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

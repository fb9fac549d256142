// Amounts invoices settled on issue commit against their orders, and the over-execution checks of orders and
// contracts.
#include "bills/SourceAmounts.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "ledger/LedgerTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quenda {
namespace {

// Runs each test once per engine from test::AllEngines, each time against a new fixture database.
class SourceAmountsTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        fx_.Insert("POOrder", {{"FInterID", 100}, {"FBillNo", "PO-1"}, {"FCurrencyID", 1}, {"FExchangeRate", 1}});
        fx_.Insert("POOrderEntry", {{"FInterID", 100},
                                    {"FEntryID", 1},
                                    {"FItemID", 5},
                                    {"FAllAmount", 1000},
                                    {"FReceiveAmountFor_Commit", 900},
                                    {"FReceiveAmount_Commit", 900}});
        fx_.Insert("ICPurchase", {{"FInterID", 80}, {"FTranType", 75}, {"FPOStyle", 251}, {"FExchangerate", 1}});
        fx_.Insert("ICPurchaseEntry", {{"FInterID", 80},
                                       {"FEntryID", 1},
                                       {"FItemID", 5},
                                       {"FAmountIncludeTax", 200},
                                       {"FStdAmountIncludeTax", 200},
                                       {"FOrderInterID", 100},
                                       {"FOrderEntryID", 1}});
    }

    // Sends invoice 80 with FType 4 to WriteOrderReceiveAmt. "+" adds its amount to the order line
    // and "-" takes it back.
    Variant Write(const char* op) {
        auto props = NewDictionary();
        props->Let("FInterID", 80);
        props->Let("FType", 4);
        host::Args args{Variant(fx_.Dsn()), Variant(props), Variant(op)};
        return host::CreateObject("Quenda.NewBillUpdate")->Call("WriteOrderReceiveAmt", args);
    }

    // The select has no condition, which works because the fixture holds a single POOrderEntry
    // row.
    double Committed() { return std::stod(fx_.Scalar("select FReceiveAmountFor_Commit from POOrderEntry")); }

    test::DbFixture fx_{true, GetParam()};
};

// The same invoice is refused and then, once the excess parameter is set, accepted and reversed.
// That shows the parameter alone decides the refusal.
TEST_P(SourceAmountsTest, PurchaseInvoiceOverItsOrderIsRefusedUnlessExcessIsAllowed) {
    try {
        Write("+");
        FAIL() << "no refusal";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), 10);
        EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate.WriteOrderReceiveAmt");
        EXPECT_EQ(e.Description(), "被关联的订单PO-1第1行的付款关联金额超过最大可钩稽数值！");
    }
    // The refused call leaves the committed amount at 900, with no part of the 200 written.
    EXPECT_EQ(Committed(), 900);

    // With POPaymentExcessAmt set to '1', the same over-limit write is allowed.
    fx_.Exec("update t_SystemProfile set FValue='1' where FKey='POPaymentExcessAmt'");
    // A successful write returns integer 0.
    EXPECT_EQ(Write("+"), Variant(int32_t{0}));
    EXPECT_EQ(Committed(), 1100);
    // The base amount follows the foreign one because the order and invoice rates are both 1.
    EXPECT_EQ(std::stod(fx_.Scalar("select FReceiveAmount_Commit from POOrderEntry")), 1100);
    // Reversing subtracts the same 200, bringing the line back from 1100 to 900.
    Write("-");
    EXPECT_EQ(Committed(), 900);
}

TEST_P(SourceAmountsTest, AdvancePaymentOrderCheckIsLimitedToTheListedEntries) {
    fx_.Insert("t_rp_ARBillOfSH", {{"FEntryID", 1},
                                   {"FBillID", 10},
                                   {"FOrderInterID", 100},
                                   {"FOrderEntryID", 1},
                                   {"FClassID_SRC", -71},
                                   {"FAmountFor_Entry", 200}});
    fx_.Insert("t_rp_ARBillOfSH", {{"FEntryID", 2},
                                   {"FBillID", 10},
                                   {"FOrderInterID", 100},
                                   {"FOrderEntryID", 1},
                                   {"FClassID_SRC", -71},
                                   {"FAmountFor_Entry", 50}});
    test::TestDataSource ds(fx_.Dsn());
    // With only entry 2 listed, 50 is added to the committed 900, giving 950 against the line's
    // 1000, and no error is raised.
    EXPECT_NO_THROW(bills::IsExcessAmtOfOrder(ds, 1000017, 10, "2"));
    try {
        // An empty entry list is refused, unlike the list naming only entry 2.
        bills::IsExcessAmtOfOrder(ds, 1000017, 10, "");
        FAIL() << "no refusal";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), 5);
        EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate.IsExcessAmtOfOrder");
        EXPECT_EQ(e.Description(), "采购订单PO-1第1行金额超额执行！");
    }
}

TEST_P(SourceAmountsTest, OtherBillDrawnStraightFromAContractIsJudgedByTheContractsAmount) {
    fx_.Insert("t_RPContract", {{"FContractID", 60}, {"FContractNo", "HT-60"}});
    fx_.Insert("t_RPContractEntry",
               {{"FEntryID", 501}, {"FContractID", 60}, {"FIndex", 3}, {"FAmountIncludeTaxFor", 1000}});
    fx_.Insert("t_RP_ARPBill", {{"FBillID", 20}});
    fx_.Insert("t_rp_arpbillEntry",
               {{"FBillID", 20}, {"FContractEntryID", 501}, {"FClassID_SRC", 1000019}, {"FAmountFor", 300}});
    test::TestDataSource ds(fx_.Dsn());

    struct Case {
        double invoiced;
        const char* parameter;
        bool refused;
    };

    // 1200 invoiced passes and 1400 is refused while FARContractAmountExcess is '0'. With '1' the
    // same 1400 passes.
    const Case cases[] = {{1200, "0", false}, {1400, "0", true}, {1400, "1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.invoiced);
        // Each case overwrites the invoiced amount and the parameter, so the cases do not depend
        // on one another's state.
        fx_.Exec("update t_RPContractEntry set FInvoiceAmtFor_Relative=" + std::to_string(c.invoiced));
        fx_.Exec(std::string("update t_RP_SystemProfile set FValue='") + c.parameter +
                 "' where FKey='FARContractAmountExcess'");
        try {
            bills::IsExcessAmtOfCon(ds, 1000021, 20, "");
            // Reached only when no error was raised, so a case expected to be refused fails here.
            EXPECT_FALSE(c.refused);
        } catch (const ComError& e) {
            EXPECT_TRUE(c.refused);
            EXPECT_EQ(e.Number(), 5);
            EXPECT_EQ(e.Description(), "合同HT-60第3行超过可钩稽数值！");
        }
    }
}

// Each instance is named after its engine, so a failure shows which database it came from.
INSTANTIATE_TEST_SUITE_P(Engines, SourceAmountsTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

// The write-data event hook: an inventory invoice written or taken back moves the amounts it commits against
// its orders and contract plans; other events are accepted and ignored.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <string>

namespace quenda {
namespace {

class HookInvokeTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        fx_.Insert("SEOrder", {{"FInterID", 700}, {"FBillNo", "SO-700"}, {"FCurrencyID", 1}, {"FExchangeRate", 1}});
        fx_.Insert("SEOrderEntry", {{"FInterID", 700}, {"FEntryID", 1}, {"FItemID", 502}, {"FAllAmount", 1000}});
        // A sales invoice settled on issue (type 86, without tax) drawn on order line 700/1.
        fx_.Insert("ICSale", {{"FInterID", 70}, {"FTranType", 86}, {"FSaleStyle", 100}, {"FExchangerate", 1}});
        fx_.Insert("ICSaleEntry", {{"FInterID", 70},
                                   {"FEntryID", 1},
                                   {"FItemID", 502},
                                   {"FAmount", 250},
                                   {"FStdAmount", 250},
                                   {"FAmountIncludeTax", 290},
                                   {"FOrderInterID", 700},
                                   {"FOrderEntryID", 1}});
    }

    // params is replaced by a new bag on every call and handed back through the reference, so a
    // test can read the error fields the hook writes even after the call throws.
    Variant Invoke(int eventId, int tranType, int storeSwitch, DictionaryPtr& params) {
        params = NewDictionary();
        params->Let("sDsn", fx_.Dsn());
        params->Let("DestTranType", tranType);
        params->Let("DestBillInterID", 70);
        params->Let("StoreSwitch", storeSwitch);
        host::Args args{Variant(eventId), Variant(params)};
        return host::CreateObject("Quenda.CRPWriteData")->Call("HookInvoke", args);
    }

    double Received() {
        return std::stod(fx_.Scalar("select FReceiveAmountFor_Commit from SEOrderEntry where FInterID=700"));
    }

    test::DbFixture fx_{true, GetParam()};
};

// Writing invoice 70 with StoreSwitch 0 commits its FAmount of 250, not the taxed 290, to the
// order line, and StoreSwitch 1 takes exactly that back to 0; both calls return 1.
TEST_P(HookInvokeTest, StoredInvoiceCommitsToItsOrderAndTakingItBackUndoesIt) {
    DictionaryPtr params;
    EXPECT_EQ(Invoke(300009, 86, 0, params), Variant(int32_t{1}));
    EXPECT_EQ(Received(), 250);
    EXPECT_EQ(Invoke(300009, 86, 1, params), Variant(int32_t{1}));
    EXPECT_EQ(Received(), 0);
}

// Transaction type 81 and event 300010 both return 1 without touching the order line.
TEST_P(HookInvokeTest, OtherEventsAndTransactionTypesDoNothing) {
    DictionaryPtr params;
    EXPECT_EQ(Invoke(300009, 81, 0, params), Variant(int32_t{1}));
    EXPECT_EQ(Invoke(300010, 86, 0, params), Variant(int32_t{1}));
    EXPECT_EQ(Received(), 0);
}

TEST_P(HookInvokeTest, FailureIsReportedInTheParametersAndRaisedAsMinus100000) {
    // Dropping the order lines makes the write fail. The hook then fills ErrSource, ErrDescription
    // and a nonzero ErrCode in params and raises -100000 under its own bracketed source.
    fx_.Exec("drop table SEOrderEntry");
    DictionaryPtr params;
    try {
        Invoke(300009, 86, 0, params);
        FAIL() << "no failure";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), -100000);
        EXPECT_EQ(e.Source(), "[Quenda.CRPWriteData.HookInvoke]");
        EXPECT_EQ(CStr(params->Get("ErrSource")), "Quenda.HookInvoke");
        EXPECT_EQ(CStr(params->Get("ErrDescription")), e.Description());
        EXPECT_NE(CLng(params->Get("ErrCode")), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, HookInvokeTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

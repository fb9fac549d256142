/*
 * Checks that the SalesCredit components write their journal inside the caller's host transaction,
 * answer according to the rules installed for a scope, and raise when those rules say so. A
 * fixture is built for each database engine. Each request dictionary comes from `Request`, and
 * object names for a given edition come from `Name`. The `CheckCredit` result is then packed into
 * a base64 packet, which ties the credit answer to the text encoder.
 */
#include "suite/SalesCredit.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "fixtures/Fixture.h"
#include "frame/CParse.h"
#include "host/Registry.h"
#include "host/Transaction.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

class SalesCreditTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // Builds a credit request for bill 77 on the fixture's DSN; only `ActType` varies between
    // calls.
    DictionaryPtr Request(int actType) {
        auto r = NewDictionary();
        r->Let("sDsn", fx_.Dsn());
        r->Let("BillSource", 1);
        r->Let("TranType", 1000005);
        r->Let("ActType", actType);
        r->Let("FinterID", 77);
        r->Let("DoSwitch", 1);
        return r;
    }

    // Resolves a component name for an edition through `CParse`; with "npx" the name comes back
    // prefixed "NPX_", as the next test checks.
    std::string Name(const char* base, const char* edition) {
        CParse p;
        p.ParseString(std::string("Z8Version=") + edition);
        return p.GetQvObjectName(base);
    }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(SalesCreditTest, JournalsRequestsWithinTheCallersTransaction) {
    {
        // `SetAbort` before `Complete` undoes the whole scope, so a journal row written inside it
        // must disappear too.
        host::TransactionScope scope;
        auto set = scope.CreateInstance(Name("SalesCredit.SetData", "npx"));
        EXPECT_EQ(set->CreationName(), "NPX_SalesCredit.SetData");
        EXPECT_EQ(set->Call("AdjustCredit", host::Args{Variant(Request(2))}), Variant(true));
        scope.SetAbort();
        scope.Complete();
    }
    EXPECT_EQ(fx_.Count("zs_SalesCreditJournal"), 0); // rolled back with the bill
    {
        host::TransactionScope scope;
        scope.CreateInstance("SalesCredit.SetData")->Call("AdjustCredit", host::Args{Variant(Request(2))});
        EXPECT_TRUE(scope.Complete());
    }
    // The DSN built with no user id belongs to user 1, so the committed row carries `FUserID=1`.
    EXPECT_EQ(fx_.Count("zs_SalesCreditJournal", "FMember='AdjustCredit' and FActType=2 and FInterID=77 and FUserID=1"),
              1);
}

TEST_P(SalesCreditTest, AnswersByRulesAndLeavesTheReasonPending) {
    // With these rules, `AdjustCredit` answers false and leaves the first message pending, while
    // `CheckCredit` reports the second message under `Breach` instead of raising.
    suite::ScopedSalesCreditRules rules({false, "limit of customer C001 reached", false, "over limit", false});
    host::TransactionScope scope;
    auto set = scope.CreateInstance("SalesCredit.SetData");
    // Clearing first makes sure the message checked below comes from this call.
    ClearPendingError();
    EXPECT_EQ(set->Call("AdjustCredit", host::Args{Variant(Request(2))}), Variant(false));
    EXPECT_EQ(PendingError().description, "limit of customer C001 reached");
    ClearPendingError();

    auto get = scope.CreateInstance("SalesCredit.GetData");
    auto result = NewDictionary();
    host::Args args{Variant(Request(0)), Variant(result)};
    EXPECT_EQ(get->Call("CheckCredit", args), Variant(false));
    EXPECT_EQ(result->Get("Breach"), Variant("over limit"));

    auto packet = host::CreateObject("NetPacket.Packet");
    packet->Call("Dictionary", host::Args{Variant(result)});
    std::string packed = CStr(packet->Call("Base64Data", host::Args{}));
    EXPECT_FALSE(packed.empty());
    // A packed result may hold only base64 alphabet characters and padding.
    EXPECT_EQ(packed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // Three, two and one input bytes give zero, one and two `=` padding characters.
    EXPECT_EQ(suite::Base64Encode("Man"), "TWFu");
    EXPECT_EQ(suite::Base64Encode("Ma"), "TWE=");
    EXPECT_EQ(suite::Base64Encode("M"), "TQ==");
}

TEST_P(SalesCreditTest, CanBeToldToRaise) {
    // Setting the flags to true makes the same calls raise `ComError`, both with a request and
    // with no arguments at all.
    suite::ScopedSalesCreditRules rules({true, "", true, "", true});
    auto set = host::CreateObject("SalesCredit.SetData");
    EXPECT_THROW(set->Call("AdjustCredit", host::Args{Variant(Request(2))}), ComError);
    EXPECT_THROW(set->Call("AdjustCredit", host::Args{}), ComError);
}

// Names each instance after its engine so a failure shows which database it ran on.
INSTANTIATE_TEST_SUITE_P(Engines, SalesCreditTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

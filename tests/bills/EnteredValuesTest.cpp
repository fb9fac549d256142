// Values a bill save takes from its caller are checked before anything is written: amounts and rates
// finite and within the money range, currencies, partners and accounts that exist; the error names the key.
#include "core/ComError.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/BillScenario.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quenda {
namespace {

// One refused input: the key overwritten in an otherwise valid bag, the value put there and the
// error number the save must raise. The description is matched as a substring, so a case that
// gives only the key checks just that the key is named, not how its value is printed.
struct BadValue {
    const char* key;
    Variant value;
    int32_t number;
    const char* description; // a part of it
};

// Runs once per engine from test::AllEngines. Each test gets a fresh DbFixture built for
// GetParam(), and SetUp adds the partners through test::InsertPartners before any save.
class EnteredValuesTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override { test::InsertPartners(fx_); }

    // Each case's value in an otherwise valid bag is refused with its error, and nothing is written.
    void ExpectRefused(const std::function<DictionaryPtr()>& bag,
                       const char* method,
                       const std::vector<BadValue>& cases,
                       const std::vector<const char*>& tables) {
        // Each case starts from a new bag made by the factory, so the bad value of one case never
        // carries into the next. FItemClassID is set before the case's key, so a case could still
        // override it.
        for (const auto& c : cases) {
            // Several cases share a key (FExchangeRate four times), so the trace also carries the
            // description to tell their failures apart.
            SCOPED_TRACE(std::string(method) + " " + c.key + " " + c.description);
            auto props = bag();
            props->Let("FItemClassID", 1); // as the forms send it: the partner is then not looked up
            props->Let(c.key, c.value);
            auto error = test::Fails([&] { Save(method, props); });
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->Number(), c.number) << error->Description();
            EXPECT_NE(error->Description().find(c.description), std::string::npos) << error->Description();
            // Checked after every case, so a case that wrote even one row fails at that case, not
            // only at the end.
            for (const char* table : tables)
                EXPECT_EQ(fx_.Count(table), 0) << table;
        }
    }

    // Passes the DSN and the bag, with the last three arguments empty; a new host object is
    // created for each call.
    void Save(const char* method, const DictionaryPtr& props) {
        host::Args args{Variant(fx_.Dsn()), Variant(props), Variant(), Variant(), Variant()};
        host::CreateObject("Quenda.NewBillUpdate")->Call(method, args);
    }

    test::DbFixture fx_{true, GetParam()};
};

// Cases both saves share: each names the key in its error.
std::vector<BadValue> SharedCases() {
    // Doubles are echoed in the host's format (1e300 as 1E+300), while strings come back as
    // written ("1e400", which no double can hold). 922337203685478 is the first whole number above
    // 922337203685477.5807, the largest value of the COM currency type. The -1e16 case pins only
    // the key, not how that number is printed.
    return {
            {"FExchangeRate", Variant(1e300), err::kOutOfRange, "FExchangeRate 1E+300 is out of the money range"},
            {"FExchangeRate", Variant("1e400"), err::kOutOfRange, "FExchangeRate 1e400 is out of the money range"},
            {"FExchangeRate", Variant(-1e16), err::kOutOfRange, "FExchangeRate"},
            {"FExchangeRate", Variant("abc"), err::kBadDsnOrType, "FExchangeRate \"abc\" is no number"},
            {"FAdjustExchangeRate", Variant(1e300), err::kOutOfRange, "FAdjustExchangeRate"},
            {"FAmount", Variant(922337203685478.0), err::kOutOfRange, "FAmount"},
            {"FAmountFor", Variant("-1e20"), err::kOutOfRange, "FAmountFor -1e20 is out of the money range"},
            {"FCurrencyID", Variant(int32_t{999}), err::kMissingArgument, "FCurrencyID 999 is no currency"},
            {"FCustomer", Variant(int32_t{21}), err::kMissingArgument, "FCustomer 21 is no item of class 1"},
            {"FCustomer", Variant(int32_t{99}), err::kMissingArgument, "FCustomer 99 is no item of class 1"},
            {"FAccountID", Variant(int32_t{4242}), err::kMissingArgument, "FAccountID 4242 is no account"},
    };
}

TEST_P(EnteredValuesTest, ReceiptsRefuseValuesTheyCannotStore) {
    auto cases = SharedCases();
    cases.push_back({"FReceiveAmountFor", Variant(1e300), err::kOutOfRange, "FReceiveAmountFor"});
    cases.push_back({"FSettleAmount", Variant("1e400"), err::kOutOfRange, "FSettleAmount"});
    cases.push_back({"FSettleCyID", Variant(int32_t{77}), err::kMissingArgument, "FSettleCyID 77 is no currency"});
    cases.push_back({"FReceiveCyID", Variant(int32_t{77}), err::kMissingArgument, "FReceiveCyID 77 is no currency"});
    ExpectRefused([] { return test::ReceiptBag("SK-9"); }, "SaveReceiveBill", cases,
                  {"t_RP_NewReceiveBill", "t_RP_Contact", "t_rp_ARBillOfSH"});
}

TEST_P(EnteredValuesTest, OtherBillsRefuseValuesTheyCannotStore) {
    auto cases = SharedCases();
    cases.push_back({"FRemainAmountFor", Variant(1e300), err::kOutOfRange, "FRemainAmountFor"});
    cases.push_back({"FAccountID2", Variant(int32_t{4243}), err::kMissingArgument, "FAccountID2 4243 is no account"});
    ExpectRefused([] { return test::OtherBillBag("QT-9"); }, "SaveRPBill", cases,
                  {"t_RP_ARPBill", "t_RP_Contact", "t_rp_arpbillEntry"});
}

// A rate given as the string "1.5" is parsed, not refused, and each saved bill is then found by
// the account it was given.
TEST_P(EnteredValuesTest, ValuesThatExistAndFitAreSaved) {
    auto receipt = test::ReceiptBag("SK-8");
    receipt->Let("FAccountID", 1002);
    receipt->Let("FExchangeRate", "1.5");
    Save("SaveReceiveBill", receipt);
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill", "FAccountID=1002"), 1);

    auto bill = test::OtherBillBag("QT-8");
    bill->Let("FAccountID", 1122);
    bill->Let("FAmount", 922337203685.47);
    bill->Let("FAmountFor", 922337203685.47);
    Save("SaveRPBill", bill);
    EXPECT_EQ(fx_.Count("t_RP_ARPBill", "FAccountID=1122"), 1);
}

// Turns each engine into the test-name suffix, so a failure shows which engine ran.
INSTANTIATE_TEST_SUITE_P(Engines, EnteredValuesTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

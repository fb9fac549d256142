// Receipt bills saved with the contact rows they settle: the entries come back with the number and kind name
// of their rows, and the entries of a saved bill can be replaced while the bill may still change.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "ledger/SysEnums.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quenda {
namespace {

// Source text expected on every error in this suite, including errors raised by
// SaveReceiveBillCheck and SaveReceiveBillCheckEntry.
constexpr const char* kSource = "Quenda.NewBillUpdate:SaveReceiveBill";

// Each test runs once for every engine listed by test::AllEngines, with a fresh fixture each time.
class ReceiveBillCheckTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // Customer 11 must exist in t_Item and t_Organization so that receipts for FCustomer 11 find
    // their partner. The three contact rows, of types 3, 11 and 7, are the rows the settlement
    // entries point at.
    void SetUp() override {
        fx_.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 1}, {"FNumber", "C011"}, {"FName", "Acme"}});
        fx_.Insert("t_Organization", {{"FItemID", 11}});
        Contact(31, 3, "INV-1");
        Contact(32, 11, "QC-1");
        Contact(33, 7, "X-1");
    }

    // Adds a receivable-side row (FRP 1) for customer 11 with 100 as both the amount and the
    // remainder. The number is what the tests expect to read back on the entries that name this
    // row.
    void Contact(int id, int type, const char* number) {
        fx_.Insert("t_RP_Contact", {{"FID", id},
                                    {"FRP", 1},
                                    {"FType", type},
                                    {"FNumber", number},
                                    {"FCustomer", 11},
                                    {"FItemClassID", 1},
                                    {"FAmount", 100},
                                    {"FAmountFor", 100},
                                    {"FRemainAmount", 100},
                                    {"FRemainAmountFor", 100}});
    }

    // A new bill (FBillID 0) of 150 in every amount column, at rate 1.0. Its date passes the
    // period check that the early date 2026-11-20 fails below.
    static DictionaryPtr Receipt(const char* number = "SK-1") {
        auto p = NewDictionary();
        p->Let("FBillID", 0);
        p->Let("FRP", 1);
        p->Let("FPre", 0);
        p->Let("FNumber", number);
        p->Let("FDate", "2026-12-10");
        p->Let("FCustomer", 11);
        p->Let("FCurrencyID", 1);
        p->Let("FExchangeRate", 1.0);
        p->Let("FAmount", 150);
        p->Let("FAmountFor", 150);
        p->Let("FSettleAmount", 150);
        p->Let("FSettleAmountFor", 150);
        p->Let("FReceiveAmount", 150);
        p->Let("FReceiveAmountFor", 150);
        p->Let("FReceiveCyID", 1);
        p->Let("FSettleCyID", 1);
        return p;
    }

    // One settlement entry naming contact row FID and its FType, with the same amount in the
    // settled and received columns.
    static DictionaryPtr Settles(int contactId, int type, double amount) {
        auto e = NewDictionary();
        e->Let("FID", contactId);
        e->Let("FType", type);
        e->Let("FSettleAmount", amount);
        e->Let("FSettleAmountFor", amount);
        e->Let("FReceiveAmount", amount);
        e->Let("FReceiveAmountFor", amount);
        return e;
    }

    // Items are read back with Item(1), Item(2) and so on, so positions in the vector start at
    // one.
    static VectorPtr Entries(std::initializer_list<DictionaryPtr> entries) {
        auto v = NewVector();
        for (const auto& e : entries)
            v->Add(Variant(e));
        return v;
    }

    // The arguments are the connection, the header, an empty exchange vector and the settlement
    // entries. An empty dsn stands for the fixture's default connection. The returned value,
    // converted with CLng, is the new bill's id.
    int32_t SaveCheck(const DictionaryPtr& props, const Variant& settlement, const std::string& dsn = "") {
        host::Args args{Variant(dsn.empty() ? fx_.Dsn() : dsn), Variant(props), Variant(NewVector()), settlement};
        return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveReceiveBillCheck", args));
    }

    // The arguments are the connection, the id of an existing bill and the entries that replace
    // its current entries. The tests expect the bill id back.
    int32_t SaveEntries(int32_t billId, const VectorPtr& entries) {
        host::Args args{Variant(fx_.Dsn()), Variant(billId), Variant(entries)};
        return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveReceiveBillCheckEntry", args));
    }

    // Runs f and returns the ComError it threw, or nullopt if it returned normally. Any other
    // exception type propagates.
    template <class F>
    static std::optional<ComError> Fails(F f) {
        try {
            f();
        } catch (const ComError& e) {
            return e;
        }
        return std::nullopt;
    }

    // The result of the query as fx_.Cells formats it.
    std::string Field(const std::string& sql) { return fx_.Cells(sql); }

    test::DbFixture fx_{true, GetParam()};
};

// Entries that name contact rows are stored in t_rp_ARBillOfSH numbered 1, 2, 3. The caller's
// entry dictionaries are completed in place with each row's number, kind name and index.
TEST_P(ReceiveBillCheckTest, EntriesNamingContactRowsComeBackWithTheirNumbersAndKinds) {
    auto entries = Entries({Settles(31, 3, 100), Settles(32, 11, 30), Settles(33, 7, 20)});
    const int32_t id = SaveCheck(Receipt(), Variant(entries));
    const std::string bill = "FBillID=" + std::to_string(id);
    // With ":" as the separator, the columns of a row are joined by ":" and the rows by a space.
    EXPECT_EQ(fx_.Cells("select FIndex, FSettleAmount, FReceiveCyName from t_rp_ARBillOfSH where " + bill +
                               " order by FIndex",
                       ":"),
              "1:100:人民币 2:30:人民币 3:20:人民币");
    // A bill saved with settlement entries gets FCheckType 3 on its own contact row (FType 5).
    // Without entries it gets 0.
    EXPECT_EQ(Field("select FCheckType from t_RP_Contact where FType=5 and " + bill), "3");

    struct Expected {
        const char* number;
        const char* typeName; // null: no name for that kind
    };

    // Kind 7 has no name, so the entry must not hold FTypeName at all; an empty text would fail
    // the check.
    const Expected expected[] = {{"INV-1", "销售发票"}, {"QC-1", "其他应收单"}, {"X-1", nullptr}};
    for (int i = 1; i <= 3; ++i) {
        // Items start at one and the expected table at zero.
        auto entry = entries->Item(i).As<Dictionary>();
        const auto& e = expected[i - 1];
        EXPECT_EQ(CStr(entry->Get("FNumber")), e.number);
        if (e.typeName != nullptr)
            EXPECT_EQ(CStr(entry->Get("FTypeName")), e.typeName);
        else
            EXPECT_FALSE(entry->Exists("FTypeName"));
        EXPECT_EQ(CLng(entry->Get("FIndex")), i);
    }
}

// The connection made with the "en" language gives English kind names.
TEST_P(ReceiveBillCheckTest, KindNamesFollowTheCallersLanguage) {
    auto entries = Entries({Settles(31, 3, 150)});
    host::Args args{Variant(fx_.Dsn(1, "en")), Variant(Receipt()), Variant(NewVector()), Variant(entries)};
    host::CreateObject("Quenda.NewBillUpdate")->Call("SaveReceiveBillCheck", args);
    // The call's result is ignored; the only check is the name written into the caller's entry.
    EXPECT_EQ(CStr(entries->Item(1).As<Dictionary>()->Get("FTypeName")), "Sales invoice");
}

// A missing Variant and an empty vector are both treated as having no entries. The deletes let
// each pass reuse the number SK-1.
TEST_P(ReceiveBillCheckTest, BillWithoutSettlementEntriesGetsNoneAndAnUncheckedContactRow) {
    for (const Variant& settlement : {Variant(), Variant(NewVector())}) {
        fx_.Exec("delete from t_RP_NewReceiveBill");
        fx_.Exec("delete from t_RP_Contact where FType=5");
        const int32_t id = SaveCheck(Receipt(), settlement);
        EXPECT_EQ(fx_.Count("t_rp_ARBillOfSH"), 0);
        EXPECT_EQ(Field("select FCheckType from t_RP_Contact where FType=5 and FBillID=" + std::to_string(id)), "0");
    }
}

// Removes whatever rights the fixture gave user 2, so the inserted row is the clerk's only right.
// The refund passes and the advance is refused, so only the advance is checked against another
// object.
TEST_P(ReceiveBillCheckTest, RefundIsCheckedAsAnOrdinaryBillAndAdvanceAsAnAdvance) {
    // The clerk may add ordinary receipt bills (object 4) only.
    fx_.Exec("delete from zs_UserRight where FUserID=2");
    fx_.Insert("zs_UserRight", {{"FUserID", 2},
                                {"FObjectType", objtype::kReceivable},
                                {"FObjectID", objid::kReceiptBill},
                                {"FRightMask", right::kAdd}});
    const std::string clerk = fx_.Dsn(2);
    auto refund = Receipt("R-1");
    refund->Let("FPre", 1);
    EXPECT_GT(SaveCheck(refund, Variant(), clerk), 0);

    auto advance = Receipt("R-2");
    advance->Let("FPre", -1);
    auto e = Fails([&] { SaveCheck(advance, Variant(), clerk); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), kAccessDenied);
    EXPECT_EQ(e->Source(), kSource);
}

// FCnSend 1 still meets the status guard in this call. The "EAR" connection does not lift the
// early-date rule here either.
TEST_P(ReceiveBillCheckTest, ChangeIsAlwaysGuardedAndEarlyDatesFailOnEverySubSystem) {
    const int32_t id = SaveCheck(Receipt(), Variant());
    fx_.Exec("update t_RP_Contact set FStatus=1 where FType=5");
    auto changed = Receipt();
    changed->Let("FBillID", id);
    changed->Let("FCnSend", 1); // means nothing to this form
    auto e = Fails([&] { SaveCheck(changed, Variant()); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kAlreadyAudited);
    EXPECT_EQ(e->Source(), kSource);

    auto early = Receipt("SK-2");
    early->Let("FDate", "2026-11-20");
    e = Fails([&] { SaveCheck(early, Variant(), fx_.Dsn(1, "chs", "EAR")); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kBusinessRule);
    EXPECT_EQ(e->Description(), "财务日期不能小于当前期间第一天");
}

// The new entries are renumbered from 1. Row 999 is not in t_RP_Contact, yet its amount is stored.
TEST_P(ReceiveBillCheckTest, ReplacingEntriesOfASavedBill) {
    const int32_t id = SaveCheck(Receipt(), Variant(Entries({Settles(31, 3, 150)})));
    const std::string bill = "FBillID=" + std::to_string(id);

    auto replaced = Entries({Settles(32, 11, 100), Settles(999, 3, 50)});
    EXPECT_EQ(SaveEntries(id, replaced), id);
    EXPECT_EQ(fx_.Cells("select FIndex, FSettleAmount from t_rp_ARBillOfSH where " + bill + " order by FIndex", ":"),
              "1:100 2:50");
    EXPECT_EQ(CStr(replaced->Item(1).As<Dictionary>()->Get("FNumber")), "QC-1");
    // A row that is not in the ledger gives no number.
    EXPECT_FALSE(replaced->Item(2).As<Dictionary>()->Exists("FNumber"));

    // An empty vector removes every entry and still returns the bill id.
    EXPECT_EQ(SaveEntries(id, NewVector()), id);
    EXPECT_EQ(fx_.Count("t_rp_ARBillOfSH", bill), 0);
}

// Each pass sets a new status on the same contact row. The original entry of 150 must survive
// every refused replacement.
TEST_P(ReceiveBillCheckTest, EntriesOfABillThatCanNoLongerChangeStayAsTheyWere) {
    const int32_t id = SaveCheck(Receipt(), Variant(Entries({Settles(31, 3, 150)})));
    const std::string bill = "FBillID=" + std::to_string(id);

    struct Case {
        const char* status;
        int32_t number;
    };

    const Case cases[] = {{"1", err::kAlreadyAudited}, {"2", err::kBillHasVoucher}, {"4", err::kAlreadyVerified}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        fx_.Exec("update t_RP_Contact set FStatus=" + std::string(c.status) + " where FType=5 and " + bill);
        auto e = Fails([&] { SaveEntries(id, Entries({Settles(32, 11, 10)})); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Source(), kSource);
        EXPECT_EQ(Field("select FSettleAmount from t_rp_ARBillOfSH where " + bill), "150");
    }
    // Entries for a bill that does not exist would belong to nothing.
    auto e = Fails([&] { SaveEntries(id + 100, Entries({Settles(32, 11, 10)})); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kRecordDeleted);
    EXPECT_EQ(fx_.Count("t_rp_ARBillOfSH", "FBillID=" + std::to_string(id + 100)), 0);
}

// Suffixes each test name with the engine's name.
INSTANTIATE_TEST_SUITE_P(Engines, ReceiveBillCheckTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

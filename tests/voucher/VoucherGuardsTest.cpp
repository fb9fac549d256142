// A document bound to a ledger voucher stays as the voucher booked it: once the ledger has bound it, it can be
// neither changed, deleted nor un-audited, and nothing of it moves when one of these is refused.
#include "audit/AuditFixture.h"
#include "core/ErrorNumbers.h"

#include <gtest/gtest.h>

namespace quenda::test {
namespace {

// Passed as the first argument of Check and CheckFails to audit and un-audit the other receivable
// bill.
constexpr int kOtherReceivable = 1000021;

// Each test runs once per engine; AuditTest is built with that engine so every fixture call goes
// to it.
class VoucherGuardsTest : public AuditTest, public ::testing::WithParamInterface<Engine> {
protected:
    VoucherGuardsTest() : AuditTest(GetParam()) {
        // Voucher 500 must exist before Bind points a bill at it.
        fx_.Insert("t_Voucher", {{"FVoucherID", 500}, {"FNumber", 8}, {"FGroupID", 1}});
    }

    // The ledger binds the other receivable bill to voucher 500.
    void Bind(int billId) {
        // Bill type 4, new voucher 500 and old voucher 0 make UpdateVoucherInfo a first binding
        // rather than a move.
        auto p = NewDictionary();
        p->Let("ARP", true);
        p->Let("FBillType", 4);
        p->Let("FBillID", billId);
        p->Let("FVchID", 500);
        p->Let("FOldVchID", 0);
        p->Let("FGroupID", 1);
        host::Args args{Variant(fx_.Dsn()), Variant(p)};
        host::CreateObject("Quenda.BillUpdate")->Call("UpdateVoucherInfo", args);
        // The binding took effect only if the contact row's FStatus has bit 2 set; a status of 3
        // passes (3 & 2 = 2), a status of 1 does not.
        ASSERT_EQ(fx_.Count("t_RP_Contact", "FRPBillID=" + std::to_string(billId) + " and (FStatus & 2)=2"), 1);
    }

    // Puts the contact row's status, amount and voucher and the bill row's status and voucher into
    // one text. Comparing it before and after a refused call shows any partial write.
    std::string Snapshot(int billId) {
        const std::string id = std::to_string(billId);
        return fx_.Rows("select FStatus, FAmountFor, FVoucherID from t_RP_Contact where "
                        "FRPBillID=" +
                        id) +
               " " + fx_.Rows("select FStatus, FVoucherID from t_rp_arpbill where FBillID=" + id);
    }

    // Returns the ComError that f throws, or nullopt if f returns; exceptions of other types
    // propagate and fail the test.
    template <class F>
    std::optional<ComError> Fails(F f) {
        try {
            f();
        } catch (const ComError& e) {
            return e;
        }
        return std::nullopt;
    }
};

// The bill is checked once with false, which must return 1, before it is bound; the later call
// with true must then be refused.
TEST_P(VoucherGuardsTest, BoundBillCannotBeUnaudited) {
    const int id = OtherBill();
    ASSERT_EQ(Check(kOtherReceivable, id, false), 1);
    Bind(id);
    const std::string before = Snapshot(id);
    auto e = CheckFails(kOtherReceivable, id, true);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kBillHasVoucher);
    EXPECT_EQ(Snapshot(id), before);
}

TEST_P(VoucherGuardsTest, BoundBillCannotBeDeleted) {
    const int id = OtherBill();
    Bind(id);
    const std::string before = Snapshot(id);
    // DeleteRPBill gets the bill id and true; the deletion must be refused with nothing removed.
    auto e = Fails([&] {
        host::Args args{Variant(fx_.Dsn()), Variant(id), Variant(true)};
        host::CreateObject("Quenda.NewBillUpdate")->Call("DeleteRPBill", args);
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kBillHasVoucher);
    EXPECT_EQ(Snapshot(id), before);
}

TEST_P(VoucherGuardsTest, BoundBillCannotBeChanged) {
    const int id = OtherBill(500);
    Bind(id);
    const std::string before = Snapshot(id);
    // The save gives a new number and amounts of 900. The refusal must come before any field is
    // written, so Snapshot, which includes FAmountFor, stays as it was.
    auto e = Fails([&] {
        auto p = NewDictionary();
        p->Let("FBillID", id);
        p->Let("FRP", 1);
        p->Let("FNumber", "QT-1");
        p->Let("FDate", "2026-12-10");
        p->Let("FCustomer", kCustomer);
        p->Let("FCurrencyID", 1);
        p->Let("FExchangeRate", 1.0);
        p->Let("FAmount", 900);
        p->Let("FAmountFor", 900);
        p->Let("FPreparer", 1);
        host::Args args{Variant(fx_.Dsn()), Variant(p)};
        host::CreateObject("Quenda.NewBillUpdate")->Call("SaveRPBill", args);
    });
    ASSERT_TRUE(e);
    // The description is printed when the number differs, to show which rule refused the save.
    EXPECT_EQ(e->Number(), err::kBillHasVoucher) << e->Description();
    EXPECT_EQ(Snapshot(id), before);
}

// One instance per engine; EngineName gives each a readable test name.
INSTANTIATE_TEST_SUITE_P(Engines, VoucherGuardsTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

} // namespace
} // namespace quenda::test

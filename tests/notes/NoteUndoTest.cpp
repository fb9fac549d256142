// The undo of a note through RPBillUpdate: a deal cancelled with its ledger bill and the note back in its
// state, an opening note's return cancelled, a note deleted; every refusal leaves every table as it was. And
// the operations around the save: the copy, the audit by kind and number, and the multi-bill hooks.
#include "audit/AuditFixture.h"
#include "core/ErrorNumbers.h"
#include "fixtures/EveryTable.h"
#include "suite/StandIn.h"

#include <functional>

namespace quenda::test {
namespace {

// Deal kinds, passed as the bill type to SaveBillInfo and DeleteBillInfo.
constexpr int kEndorse = 2, kTransfer = 3, kDiscount = 4, kUnEndorse = 9;

class NoteUndoTest : public AuditTest, public ::testing::WithParamInterface<Engine> {
protected:
    NoteUndoTest() : AuditTest(GetParam()) { suite::CallJournal::Clear(); }

    static DictionaryPtr Bag(std::initializer_list<std::pair<const char*, Variant>> values) {
        auto p = NewDictionary();
        for (const auto& [k, v] : values)
            p->Let(k, v);
        return p;
    }

    // The note is audited through Check with class 1000027 and must succeed before any deal is
    // made on it.
    int AuditedNote(const char* no = "N-7") {
        const int note = Note(800, 1, no);
        EXPECT_GT(Check(1000027, note, false), 0);
        return note;
    }

    // Endorses the note to the supplier for its full 800. The flag key, FAPDebt by default, is set
    // to 1. The bag is returned so the caller can inspect what SaveBillInfo filled in.
    DictionaryPtr Endorse(int note, const char* flag = "FAPDebt") {
        auto p = Bag({{"FBillID", note},
                      {"EditMode", "New"},
                      {"FDate", "2026-12-10"},
                      {"FCustomer", kSupplier},
                      {"FCustomerName", "Supply"},
                      {"FItemClassID", 8},
                      {"FAmount", 800},
                      {"FExchangerate", 1.0},
                      {"FExchangeRate", 1.0},
                      {"FOperator", "*"},
                      {"FCurrencyID", 1},
                      {"FClassTypeID", 1000018},
                      {"FAccountID", 2202},
                      {"UserID", 1}});
        p->Let(flag, 1);
        Deal(p, kEndorse);
        return p;
    }

    void Deal(const DictionaryPtr& props, int billType) {
        host::Args args{Variant(fx_.Dsn()), Variant(props), Variant(billType), Variant(true)};
        host::CreateObject("Quenda.RPBillUpdate")->Call("SaveBillInfo", args);
    }

    // Calls DeleteBillInfo with the deal kind, the note and the opening flag, which defaults to 0.
    void Cancel(int billType, int note, int isInit = 0) {
        host::Args args{Variant(fx_.Dsn()), Variant(billType), Variant(note), Variant(isInit), Variant(true)};
        host::CreateObject("Quenda.RPBillUpdate")->Call("DeleteBillInfo", args);
    }

    void Delete(const DictionaryPtr& props, bool arp = true) {
        host::Args args{Variant(fx_.Dsn()), Variant(arp), Variant(props)};
        host::CreateObject("Quenda.RPBillUpdate")->Call("Delete", args);
    }

    // Runs any callable and returns the ComError it throws, or nothing. Other exceptions are not
    // caught.
    template <class F>
    static std::optional<ComError> Fails(F&& f) {
        try {
            f();
        } catch (const ComError& e) {
            return e;
        }
        return std::nullopt;
    }

    std::string StatusOf(int note) { return Field("t_RP_Bill", "FStatus", "FBillID=" + std::to_string(note)); }
};

// The endorsement creates a payment bill, recorded in FRPBillID of the active endorsement row, and
// moves the note to status 2. Cancelling must return the note to 1 and remove the bill, its detail
// and contact rows of types 5 and 6, and the endorsement row.
TEST_P(NoteUndoTest, CancellingAnEndorsementDeletesItsPaymentBillAndReturnsTheNote) {
    const int note = AuditedNote();
    auto deal = Endorse(note);
    const int bill = std::stoi(Field("t_RP_Bill_Endorse", "FRPBillID", "FActive=1"));
    ASSERT_GT(bill, 0);
    ASSERT_EQ(StatusOf(note), "2");
    Cancel(kEndorse, note);
    EXPECT_EQ(StatusOf(note), "1");
    const std::string b = std::to_string(bill);
    EXPECT_EQ(fx_.Scalar("select count(*) from t_RP_NewReceiveBill where FBillID=" + b), "0");
    EXPECT_EQ(fx_.Scalar("select count(*) from t_rp_arbillofsh where FBillID=" + b), "0");
    EXPECT_EQ(fx_.Scalar("select count(*) from t_RP_Contact where FType in (5,6) and FBillID=" + b), "0");
    EXPECT_EQ(fx_.Scalar("select count(*) from t_RP_Bill_Endorse"), "0");
}

TEST_P(NoteUndoTest, RefusedCancellationLeavesEveryTableAsItWas) {
    struct Case {
        const char* name;
        int billType;
        std::function<void(DbFixture&, int)> setup;
        int32_t number;
        const char* text;
    };

    // Kind 6 is not a deal kind. Kind 11 is refused with a message that only starts with the text
    // given, so the cases compare prefixes. kDiscount fails because only an endorsement exists.
    // The last three cases spoil the endorsement after it is made.
    const Case cases[] = {
            {"an unknown deal kind", 6, nullptr, err::kNoteActionInvalid, "Invalid Bill Deal Type"},
            {"a returned note", 11, nullptr, err::kBusinessRule, "取消作废流程："},
            {"a deal that is gone", kDiscount, nullptr, err::kNoteCancelledByOther, "该票据处理可能已被其它用户取消"},
            {"a deal with a voucher", kEndorse,
             [](DbFixture& fx, int) { fx.Exec("update t_RP_Bill_Endorse set FVoucherID=5"); }, err::kVoucherGenerated,
             "已经生成凭证"},
            {"a payment bill processed", kEndorse,
             [](DbFixture& fx, int) { fx.Exec("update t_RP_NewReceiveBill set FStatus=1"); }, err::kBillProcessed,
             "付款单已经处理，不能取消背书"},
            {"a payment bill linked onward", kEndorse,
             [](DbFixture& fx, int) { fx.Exec("update t_rp_arbillofsh set FClassID_SRC=1000021"); }, err::kBusinessRule,
             "票据对应的单据存在关联关系"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Endorsement rows from the previous case are removed, so each case has exactly one deal,
        // and each note gets a distinct number built from the case name.
        fx_.Exec("delete from t_RP_Bill_Endorse");
        const int note = AuditedNote(("N-" + std::string(c.name)).c_str());
        Endorse(note);
        if (c.setup)
            c.setup(fx_, note);
        // Every table is snapshotted after setup, so a refusal must leave the database exactly as
        // the setup left it.
        const auto before = EveryTable(fx_);
        auto e = Fails([&] { Cancel(c.billType, note); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Description().rfind(c.text, 0), 0u) << e->Description();
        EXPECT_EQ(EveryTable(fx_), before);
    }
}

// With an active FType 2 endorsement row on the note, cancelling the discount sets status 9
// instead of returning the note to 1. The discount row is deleted.
TEST_P(NoteUndoTest, CancellingADiscountAfterAnUnEndorsementLeavesTheNoteUnEndorsed) {
    const int note = AuditedNote();
    fx_.Insert("t_RP_Bill_Endorse", {{"FBillID", note}, {"FType", 2}, {"FActive", 1}, {"FEndorseID", 0}});
    fx_.Insert("t_RP_Bill_Discount", {{"FBillID", note}, {"FVoucherID", 0}});
    fx_.Exec("update t_RP_Bill set FStatus=4 where FBillID=" + std::to_string(note));
    Cancel(kDiscount, note);
    EXPECT_EQ(StatusOf(note), "9");
    EXPECT_EQ(fx_.Scalar("select count(*) from t_RP_Bill_Discount"), "0");
}

// The active endorsement (FType 1) points through FEndorseID at an inactive FType 2 row.
// Cancelling it deletes the endorsement, reactivates that row (leaving "2:1") and sets status 9.
TEST_P(NoteUndoTest, CancellingAnEndorsementAfterAnUnEndorsementReactivatesIt) {
    const int note = AuditedNote();
    const int unEndorse = static_cast<int>(fx_.InsertReturningId(
            "t_RP_Bill_Endorse", {{"FBillID", note}, {"FType", 2}, {"FActive", 0}, {"FEndorseID", 0}}));
    fx_.Insert("t_RP_Bill_Endorse",
               {{"FBillID", note}, {"FType", 1}, {"FActive", 1}, {"FEndorseID", unEndorse}, {"FBillType", 3}});
    fx_.Exec("update t_RP_Bill set FStatus=2 where FBillID=" + std::to_string(note));
    Cancel(kEndorse, note);
    EXPECT_EQ(StatusOf(note), "9");
    EXPECT_EQ(fx_.Rows("select FType, FActive from t_RP_Bill_Endorse", ":"), "2:1");
}

TEST_P(NoteUndoTest, DeletionByCallerAndState) {
    // The cashier register deletes a note the module does not hold: nothing to do.
    Delete(Bag({{"FCaller", "cn"}, {"类型", 1}, {"汇票号码", "NONE"}}));

    // An opening note of the module's own form is deleted at once.
    const int opening = Note(800, 1, "O-1");
    // Only the FIsInit flag on the row and in the bag makes this delete go through at once.
    fx_.Exec("update t_RP_Bill set FIsInit=1 where FBillID=" + std::to_string(opening));
    Delete(Bag({{"FIsInit", 1}, {"FBillType", 3}, {"FBillNo", "O-1"}}));
    EXPECT_EQ(fx_.Scalar("select count(*) from t_RP_Bill where FBillNo='O-1'"), "0");

    // An audited note is refused; the payable side's note of the same number is not this one.
    const int audited = AuditedNote("A-1");
    auto before = EveryTable(fx_);
    auto e = Fails([&] { Delete(Bag({{"FBillType", 3}, {"FBillNo", "A-1"}})); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kAlreadyAudited);
    // With arp false the delete looks on the payable side, where no "A-1" exists, so it fails with
    // kRecordDeleted rather than kAlreadyAudited.
    e = Fails([&] { Delete(Bag({{"FBillType", 3}, {"FBillNo", "A-1"}}), false); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kRecordDeleted);
    EXPECT_EQ(EveryTable(fx_), before);
    (void)audited;

    // A note the register holds with a voucher is refused; without one the register deletes both copies.
    Note(800, 1, "R-1");
    // The register's copy is matched by FArAp 1, FBillTypeID 41 and the same number. Its voucher 4
    // blocks the delete until FVoucherID is cleared.
    fx_.Insert("cn_Bill", {{"FArAp", 1}, {"FBillTypeID", 41}, {"FNumber", "R-1"}, {"FVoucherID", 4}});
    before = EveryTable(fx_);
    e = Fails([&] { Delete(Bag({{"FBillType", 3}, {"FBillNo", "R-1"}})); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kBillHasVoucher);
    EXPECT_EQ(EveryTable(fx_), before);
    fx_.Exec("update cn_Bill set FVoucherID=0");
    Delete(Bag({{"FBillType", 3}, {"FBillNo", "R-1"}}));
    EXPECT_EQ(fx_.Scalar("select count(*) from t_RP_Bill where FBillNo='R-1'"), "0");
    EXPECT_EQ(fx_.Scalar("select count(*) from cn_Bill where FNumber='R-1'"), "0");
}

// Calls each of the 15 methods with only a DSN. A ComError may occur but must not say "not
// implemented", and any other exception is ignored.
TEST_P(NoteUndoTest, EveryMethodOfTheNoteClassIsBuilt) {
    auto obj = host::CreateObject("Quenda.RPBillUpdate");
    for (const char* m : {"Save", "SaveBillInfo", "Check", "Delete", "DeleteBillInfo", "DeleteInitBillInfo",
                          "DeleteInit4BillInfo", "SaveUnEndorseBill", "Untread", "IsInitUntread", "CopyBill",
                          "BeforeSave", "AfterSave", "BeforeDel", "GetYearPeriod"}) {
        SCOPED_TRACE(m);
        host::Args args{Variant(fx_.Dsn())};
        try {
            obj->Call(m, args);
        } catch (const ComError& e) {
            EXPECT_EQ(e.Description().find("not implemented"), std::string::npos) << e.Description();
        } catch (...) {
        }
    }
}

TEST_P(NoteUndoTest, CheckFindsTheNoteByKindAndNumberAndAuditsOrWithdraws) {
    const int note = Note(800, 1, "K-1");
    auto check = [&](const DictionaryPtr& p) {
        host::Args args{Variant(fx_.Dsn()), Variant(p)};
        return CLng(host::CreateObject("Quenda.RPBillUpdate")->Call("Check", args));
    };
    // With FBillID 0, the note is found by FBillType and FBillNo and audited, which sets status 1.
    // The register's keys then locate the same note, and bCancel withdraws the audit back to 0.
    EXPECT_GT(check(Bag({{"FBillID", 0}, {"FBillType", 3}, {"FBillNo", "K-1"}, {"UserID", 1}, {"FRP", true}})), 0);
    EXPECT_EQ(StatusOf(note), "1");
    check(Bag({{"FCaller", "cn"}, {"类型", 1}, {"汇票号码", "K-1"}, {"UserID", 1}, {"FRP", true}, {"bCancel", true}}));
    EXPECT_EQ(StatusOf(note), "0");
    // The number contains an apostrophe, and the lookup must report the row as missing rather than
    // fail on the quote.
    auto e = Fails([&] { check(Bag({{"FBillType", 3}, {"FBillNo", "K-O'9"}, {"UserID", 1}, {"FRP", true}})); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kRecordDeleted);
    EXPECT_EQ(e->Description(), "Record Missing ");
}

TEST_P(NoteUndoTest, GetYearPeriodBooksAnOpeningNoteIntoThePeriodBefore) {
    // Encodes the result as year*100+period. For example, a current 202612 expects an opening
    // value of 202611. In January, 202601 wraps to 202601-100+11 = 202512, which is period 12 of
    // the year before.
    auto ask = [&](bool init) {
        auto p = Bag({{"FRP", true}, {"FFincDate", "2026-12-15"}});
        if (init)
            p->Let("FIsInit", 1);
        host::Args args{Variant(fx_.Dsn()), Variant(p)};
        auto r = host::CreateObject("Quenda.RPBillUpdate")->Call("GetYearPeriod", args).As<Dictionary>();
        return CLng(r->Get("FYear")) * 100 + CLng(r->Get("FPeriod"));
    };
    const int current = ask(false);
    const int opening = ask(true);
    EXPECT_EQ(opening, current % 100 == 1 ? current - 100 + 11 : current - 1);
}

TEST_P(NoteUndoTest, BeforeDelAndTheOpeningReturnCancellationRefuseWithoutChanges) {
    const int note = Note(800, 2, "P-1");
    // The system profile is left out of the snapshot because SetProfile changes it during the test
    // and restores it at the end.
    const auto before = EveryTable(fx_, {"t_RP_SystemProfile"});
    auto beforeDel = [&](int classId) {
        host::Args args{Variant(fx_.Dsn()), Variant(classId), Variant(), Variant(note)};
        host::CreateObject("Quenda.RPBillUpdate")->Call("BeforeDel", args);
    };
    // Under the fixture's default profile, BeforeDel for class 1000027 is refused. Class 1000530
    // is refused only after FDelMyDoc is set to 0 and FFinishInitAR to 1.
    auto e = Fails([&] { beforeDel(1000027); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kBusinessRule);
    SetProfile("FDelMyDoc", "0");
    SetProfile("FFinishInitAR", "1");
    e = Fails([&] { beforeDel(1000530); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kBusinessRule);
    e = Fails([&] {
        // DeleteInitBillInfo is called with 12, the note and true, under the same changed profile,
        // and must refuse as well.
        host::Args args{Variant(fx_.Dsn()), Variant(12), Variant(note), Variant(true)};
        host::CreateObject("Quenda.RPBillUpdate")->Call("DeleteInitBillInfo", args);
    });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kBusinessRule);
    SetProfile("FDelMyDoc", "1");
    SetProfile("FFinishInitAR", "0");
    EXPECT_EQ(EveryTable(fx_, {"t_RP_SystemProfile"}), before);
}

// Runs every test once per database engine, each run named after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, NoteUndoTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

} // namespace
} // namespace quenda::test

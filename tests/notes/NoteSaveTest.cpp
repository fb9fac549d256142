// Notes saved through RPBillUpdate.Save: the module's form handing a note to the cashier's register, the
// register's own "cn" notes with their Chinese keys, renumbering, the guards of a changed note, the previous
// holders, and imported notes.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "ledger/SysEnums.h"
#include "suite/StandIn.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace quenda {
namespace {

class NoteSaveTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // The journal is cleared so that register calls from earlier tests are not counted. Customers
    // 10 and 11 (class 1) and supplier 21 (class 8) are the names that notes resolve against.
    NoteSaveTest() {
        suite::CallJournal::Clear();
        fx_.Insert("t_Item", {{"FItemID", 10}, {"FItemClassID", 1}, {"FNumber", "C010"}, {"FName", "O'Neil Trading"}});
        fx_.Insert("t_Organization", {{"FItemID", 10}});
        fx_.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 1}, {"FNumber", "C011"}, {"FName", "Acme"}});
        fx_.Insert("t_Organization", {{"FItemID", 11}});
        fx_.Insert("t_Item", {{"FItemID", 21}, {"FItemClassID", 8}, {"FNumber", "S021"}, {"FName", "Supply"}});
        fx_.Insert("t_Supplier", {{"FItemID", 21}});
    }

    // A note of the cashier's register as it sends it.
    static DictionaryPtr CnNote(const char* number = "N001", int rp = 1) {
        auto p = NewDictionary();
        p->Let("FCaller", "cn");
        p->Let("FBillID", 0);
        p->Let("FRP", rp);
        p->Let("类型", 0);
        p->Let("汇票号码", number);
        p->Let("带追索权", true);
        p->Let("记账", "clerk");
        p->Let("付款人全称", rp == 1 ? "O'Neil Trading" : "");
        p->Let("收款人全称", rp == 1 ? "" : "Supply");
        p->Let("汇票到期日", "2026-06-30");
        p->Let("签发日期", "2026-01-01");
        p->Let("小写金额", 100);
        p->Let("利率", 0);
        p->Let("期间", "2026.1");
        p->Let("摘要", "");
        p->Let("FCurrencyID", 2);
        return p;
    }

    // A note as the module's form gives it.
    static DictionaryPtr FormNote(const char* number = "F-1") {
        auto p = NewDictionary();
        for (auto [k, v] : std::initializer_list<std::pair<const char*, Variant>>{{"FBillID", 0},
                                                                                  {"FRP", 1},
                                                                                  {"FBillType", 3},
                                                                                  {"FBillNo", number},
                                                                                  {"FCurrencyID", 1},
                                                                                  {"FExchangeRate", 1.0},
                                                                                  {"FNowValueFor", 800},
                                                                                  {"FNowValue", 800},
                                                                                  {"FNowRate", ""},
                                                                                  {"FSignDate", "2026-12-01"},
                                                                                  {"FDueDate", "2027-03-01"},
                                                                                  {"FAnaItem", 11},
                                                                                  {"FItemClassID", 1},
                                                                                  {"FShowerName", "Acme"},
                                                                                  {"FPreparer", 1}})
            p->Let(k, v);
        return p;
    }

    // Calls the component's Save with the DSN, the props, an empty third argument and the optional
    // return dictionary, and converts its result to a number. The tests read a result of 0 as
    // nothing new being stored.
    int32_t Save(const DictionaryPtr& props, const Variant& dictReturn = Variant()) {
        host::Args args{Variant(fx_.Dsn()), Variant(props), Variant(), dictReturn};
        return CLng(host::CreateObject("Quenda.RPBillUpdate")->Call("Save", args));
    }

    // Returns the ComError that Save throws, or nothing if it succeeds. Any other exception
    // propagates.
    std::optional<ComError> SaveFails(const DictionaryPtr& props) {
        try {
            Save(props);
        } catch (const ComError& e) {
            return e;
        }
        return std::nullopt;
    }

    std::string Field(const std::string& column, const std::string& where, const std::string& table = "t_RP_Bill") {
        return fx_.Scalar("select " + column + " from " + table + " where " + where);
    }

    // Several columns of one row, joined by "/".
    std::string Fields(const std::string& columns, const std::string& where, const std::string& table = "t_RP_Bill") {
        return fx_.Rows("select " + columns + " from " + table + " where " + where);
    }

    test::DbFixture fx_{true, GetParam()};
};

// A cashier note is stored with its Chinese keys mapped to the module's columns. Traced values:
// the number "N001" becomes FBillNo, the 100 in 小写金额 becomes FNowValueFor, and FNowValue is 710,
// which implies a rate of 7.1 for currency 2. FPayDays is 180, the days from 2026-01-01 to
// 2026-06-30 (31+28+31+30+31+29). The payer name resolves to customer 10 of class 1, "clerk" to
// preparer 2, and the empty summary is stored as one space. The year and period come out as
// 2026/12, not the "2026.1" sent.
TEST_P(NoteSaveTest, CashierNoteIsStoredWithItsKeysConverted) {
    const int32_t id = Save(CnNote());
    ASSERT_GT(id, 0);
    EXPECT_EQ(
            Fields("FBillType, FBillNo, FRP, FClassTypeID, FNowValueFor, FNowValue, FComingValue, FPayDays, FAnaItem, "
                   "FItemClassID, FPreparer, FImport, FIndex, FExplanation, FYear, FPeriod, FStatus",
                   "FBillID=" + std::to_string(id)),
            "4/N001/1/1000027/100/710/710/180/10/1/2/1/0/ /2026/12/0");
}

// The first save uses rp 0, the payable side, so the second note, with rp 1 and the same "N001",
// clashes with it.
TEST_P(NoteSaveTest, TakenNumberIsReplacedAndAStoredNoteIsNotStoredTwice) {
    ASSERT_GT(Save(CnNote("N001", 0)), 0);
    auto ret = NewDictionary();
    // The register receives the replacement number through the dictionary passed as the fourth
    // argument, under NewBillNo.
    const int32_t id = Save(CnNote("N001", 1), Variant(ret));
    ASSERT_GT(id, 0);
    const std::string number = Field("FBillNo", "FBillID=" + std::to_string(id));
    EXPECT_NE(number, "N001");
    EXPECT_EQ(CStr(ret->Get("NewBillNo")), number);

    // Sending the renumbered note again counts as a note already stored: Save returns 0 and no
    // third row appears.
    auto again = CnNote(number.c_str(), 1);
    EXPECT_EQ(Save(again), 0);
    EXPECT_EQ(fx_.Count("t_RP_Bill"), 2);
}

// Each profile key is set to '0' for one save and then restored to '1', so the next key is tested
// alone. With either key off, Save returns 0 and writes nothing.
TEST_P(NoteSaveTest, CashierNoteIgnoredWhileRegistersAreNotKeptInStep) {
    for (const char* key : {"FARSyncCn", "FFinishInitAR"}) {
        SCOPED_TRACE(key);
        fx_.Exec(std::string("update t_RP_SystemProfile set FValue='0' where FKey='") + key + "'");
        EXPECT_EQ(Save(CnNote()), 0);
        EXPECT_EQ(fx_.Count("t_RP_Bill"), 0);
        fx_.Exec(std::string("update t_RP_SystemProfile set FValue='1' where FKey='") + key + "'");
    }
}

// The stored note is marked audited (FStatus=1) so that the first case, which edits it, is
// refused.
TEST_P(NoteSaveTest, Guards) {
    const int32_t stored = Save(CnNote("N001"));
    fx_.Exec("update t_RP_Bill set FStatus=1 where FBillID=" + std::to_string(stored));

    struct Case {
        std::function<void(Dictionary&)> change;
        int32_t number;
        const char* text;
    };

    // Each case changes a fresh "N002" note: it either points it at an existing note through
    // 原汇票号码, or it removes or spoils one field. The number and the exact text of the error are
    // compared, and the table must still hold only the one stored note.
    const Case cases[] = {
            {[&](Dictionary& p) {
                 p.Let("FBillID", stored);
                 p.Let("原汇票号码", "N001");
             },
             err::kAlreadyAudited, "该票据已经审核，不能修改"},
            {[&](Dictionary& p) {
                 p.Let("FBillID", stored);
                 p.Let("原汇票号码", "N404");
             },
             err::kRecordDeleted, "Record Missing "},
            {[](Dictionary& p) { p.Remove("签发日期"); }, err::kMissingArgument, "缺少参数：FSignDate"},
            {[](Dictionary& p) { p.Let("汇票到期日", "2126-01-01"); }, err::kBusinessRule,
             "付款期限超出最大值(32767),请修改到期日"},
            {[](Dictionary& p) { p.Remove("小写金额"); }, err::kMissingArgument, "Missing parameter 小写金额 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = CnNote("N002");
        c.change(*p);
        auto e = SaveFails(p);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Description(), c.text);
        EXPECT_EQ(fx_.Count("t_RP_Bill"), 1);
    }
}

// Holders are sent in a nested dictionary under 背书. The empty FName2 writes no row, so serials 1
// and 3 stay as sent and each name resolves to its customer id (Acme 11, O'Neil Trading 10). Rows
// are joined by ";" and columns by ":".
TEST_P(NoteSaveTest, PreviousHoldersAreRewrittenAndTheLastMustBeKnown) {
    auto p = CnNote();
    auto endorse = NewDictionary();
    endorse->Let("FName1", "Acme");
    endorse->Let("FName2", "");
    endorse->Let("FName3", "O'Neil Trading");
    p->Let("背书", endorse);
    const int32_t id = Save(p);
    EXPECT_EQ(fx_.Rows("select FSerial, FForeHander, FForeHanderName from t_rp_billfore where FBillID=" +
                               std::to_string(id) + " order by FSerial",
                       ":"),
              "1:11:Acme;3:10:O'Neil Trading");

    // An unknown name in FName1 fails the whole save with the message that the latest holder must
    // be a listed customer.
    auto bad = CnNote("N009");
    auto unknown = NewDictionary();
    unknown->Let("FName1", "Nobody");
    bad->Let("背书", unknown);
    auto e = SaveFails(bad);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Description(), "最近的前手必须从客户列表中选择！");
}

TEST_P(NoteSaveTest, FormNoteReachesTheRegisterWhichSendsItBack) {
    auto p = FormNote();
    EXPECT_EQ(Save(p), 0);
    auto calls = suite::CallJournal::Calls("CashNotes.BillUpdate", "Update");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(CLng(calls[0].args[1]), 1);
    EXPECT_EQ(CLng(p->Get("FDC")), 1);
    EXPECT_EQ(CLng(p->Get("FBillTypeID")), 41);
    EXPECT_EQ(CLng(p->Get("FTrack")), 1);
    EXPECT_EQ(CLng(p->Get("FInterestRate")), 0);
    EXPECT_EQ(CLng(p->Get("FPreparer")), 1);
    EXPECT_GT(CLng(p->Get("FID")), 0);
    EXPECT_EQ(fx_.Count("cn_Bill"), 1);
    EXPECT_EQ(Fields("FBillType, FBillNo, FAnaItem, FNowValue, FPreparer, FYear, FPeriod", "FBillNo='F-1'"),
              "3/F-1/11/800/1/2026/12");

    // The note changed on the form: mode 2, the register's id found by its number.
    const std::string id = Field("FBillID", "FBillNo='F-1'");
    // The change carries the old type and number, so the register finds its own copy. Update is
    // called with mode 2 and the existing row is updated in place rather than duplicated.
    auto changed = FormNote();
    changed->Let("FBillID", CLng(Variant(id)));
    changed->Let("FNowValueFor", 900);
    changed->Let("FOldBillType", 3);
    changed->Let("FOldBillNo", "F-1");
    EXPECT_EQ(Save(changed), 0);
    calls = suite::CallJournal::Calls("CashNotes.BillUpdate", "Update");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(CLng(calls[1].args[1]), 2);
    EXPECT_EQ(Field("FNowValueFor", "FBillID=" + id), "900");
    EXPECT_EQ(fx_.Count("t_RP_Bill"), 1);

    // And audited, it makes its receipt bill.
    host::Args audit{Variant(fx_.Dsn()), Variant(1000027), Variant(CLng(Variant(id))), Variant(1), Variant(true)};
    EXPECT_GT(CLng(host::CreateObject("Quenda.RPAudit")->Call("CheckBill", audit)), 0);
}

// A note with FCaller "FForeign" is only checked and filled in. FShower is looked up by name (10),
// FPayDays is 61 (30 days left in December plus 31 in January), and FImport is set to 1, but no
// row is written. Without FShowerName the check throws from ValidateCaseData.
TEST_P(NoteSaveTest, ImportedNoteIsValidatedButNotStored) {
    auto p = NewDictionary();
    p->Let("FCaller", "FForeign");
    p->Let("FRP", 1);
    p->Let("FBillType", 3);
    p->Let("FBillNo", "IMP-1");
    p->Let("FShowerName", "O'Neil Trading");
    p->Let("FDueDate", "2027-01-31");
    p->Let("FSignDate", "2026-12-01");
    p->Let("FNowValueFor", 50);
    EXPECT_EQ(Save(p), 0);
    EXPECT_EQ(CLng(p->Get("FShower")), 10);
    EXPECT_EQ(CLng(p->Get("FPayDays")), 61);
    EXPECT_EQ(CLng(p->Get("FImport")), 1);
    EXPECT_EQ(fx_.Count("t_RP_Bill"), 0);

    p->Remove("FShowerName");
    auto e = SaveFails(p);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Source(), "Quenda.RPBillUpdate.ValidateCaseData");
}

TEST_P(NoteSaveTest, RegisterFailureLeavesNothing) {
    suite::FailSwitch fail("CashNotes.BillUpdate", "Update");
    auto e = SaveFails(FormNote("F-9"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(fx_.Count("t_RP_Bill"), 0);
    EXPECT_EQ(fx_.Count("cn_Bill"), 0);
}

// The DSN is opened as user 2, whose rights mask is replaced before the call. Save must then throw
// kAccessDenied, and the register must get nothing.
TEST_P(NoteSaveTest, FormNoteIsCheckedForTheRightToAdd) {
    auto p = FormNote("F-8");
    host::Args args{Variant(fx_.Dsn(2)), Variant(p)};
    fx_.Exec("update zs_UserRight set FRightMask=" + std::to_string(0x200000) + " where FUserID=2");
    try {
        host::CreateObject("Quenda.RPBillUpdate")->Call("Save", args);
        ADD_FAILURE() << "saved without the right";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), kAccessDenied);
    }
    EXPECT_EQ(fx_.Count("cn_Bill"), 0);
}

// Runs every test once per database engine, each run named after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, NoteSaveTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

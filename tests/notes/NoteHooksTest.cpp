// The operations around the note save: a note saved through the multi-bill framework's hooks is the note
// Save stores; Check is the audit of RPAudit for notes; a copy is a new unaudited note under the rule's next
// number, or an error when it was not stored; the opening note's deal undo.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/BillScenario.h"
#include "fixtures/EveryTable.h"
#include "fixtures/Fixture.h"
#include "fixtures/MultiBill.h"
#include "host/Registry.h"
#include "host/Transaction.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quenda {
namespace {

using test::DbFixture;
using test::EveryTable;
using test::Fails;

// What differs between two databases that hold the same notes: counters of the stand-ins' journals.
const std::set<std::string> kJournals{"zs_SalesCreditJournal", "t_rp_LockTable"};

// Each test gets two databases, a_ and b_, on the same engine and seeded the same way. A test
// builds a note in each by a different route and then compares them with EveryTable. Both sides
// ignore the kJournals tables, so any other difference in any table fails the comparison.
class NoteHooksTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // Both databases must get identical partner rows here, or every later EveryTable comparison
    // would differ before the test does anything.
    static void Partners(DbFixture& fx) {
        test::InsertPartners(fx);
        fx.Exec("update t_Organization set FArAccountid=1122, FApAccountid=2202, FPreacctid=2203 where FItemID=11");
    }

    NoteHooksTest() {
        Partners(a_);
        Partners(b_);
    }

    // The DSN of the given database always becomes the first argument. A new Quenda.RPBillUpdate
    // object is created for each call, so nothing carries over from one call to the next apart
    // from the database itself.
    static Variant Call(DbFixture& fx, const char* method, host::Args args) {
        args.insert(args.begin(), Variant(fx.Dsn()));
        return host::CreateObject("Quenda.RPBillUpdate")->Call(method, args);
    }

    // A receivable note as the module's form gives it to Save, with two previous holders.
    static void SaveDirectly(DbFixture& fx, const char* number) {
        // These are the head values Save receives; FBillType 3 and FBillNo are the ones the later
        // tests look the note up by.
        auto p = NewDictionary();
        for (auto [k, v] : std::initializer_list<std::pair<const char*, Variant>>{{"FBillID", 0},
                                                                                  {"FRP", 1},
                                                                                  {"FBillType", 3},
                                                                                  {"FSearchRight", false},
                                                                                  {"FBillNo", number},
                                                                                  {"FCurrencyID", 1},
                                                                                  {"FNowValueFor", 800},
                                                                                  {"FNowRate", 0},
                                                                                  {"FIsInit", 0},
                                                                                  {"FSignDate", "2026-12-01"},
                                                                                  {"FDueDate", "2027-03-01"},
                                                                                  {"FShowerName", "Acme"},
                                                                                  {"FPreparer", 1},
                                                                                  {"FPreparerName", "administrator"}})
            p->Let(k, v);
        // The holders go in this order, and the tests read them back ordered by FSerial and expect
        // "First Holder/Acme". Reordering this list breaks that expectation.
        auto holders = NewVector();
        for (const char* name : {"First Holder", "Acme"}) {
            auto h = NewDictionary();
            h->Let("FForeHanderName", name);
            holders->Add(Variant(h));
        }
        // Save takes the head, the holder vector and a third argument, which is left empty here.
        Call(fx, "Save", {Variant(p), Variant(holders), Variant()});
    }

    // The same note as the framework hands it to the hooks; the holder page's second row is left empty.
    static test::MultiBill FormOf(const char* number, int32_t classType = 1000027) {
        // The head mirrors SaveDirectly's values, except that FAnaItem carries the partner where
        // SaveDirectly passes FShowerName. Its display text "Acme" is added later by
        // SaveThroughHooks.
        test::MultiBill bill(classType, 0, /*isNew=*/true);
        bill.Head("FBillID", 0).Head("FBillType", 3).Head("FSearchRight", 0).Head("FBillNo", number);
        bill.Head("FCurrencyID", 1).Head("FNowValueFor", 800).Head("FNowRate", 0).Head("FIsInit", 0);
        bill.Head("FSignDate", "2026-12-01").Head("FDueDate", "2027-03-01");
        bill.Head("FAnaItem", 11).Head("FPreparer", 1);
        // Page 2 gets three rows. The test expects only two stored holders, so the empty middle
        // row must be left out by the save.
        for (const char* holder : {"First Holder", "", "Acme"}) {
            const int row = bill.AddRow(2);
            // *holder is the first character, so only the empty name gets an empty date; named
            // holders get 2026-11-20.
            bill.Cell(2, row, "FDate", *holder ? Variant("2026-11-20") : Variant(""));
            bill.Cell(2, row, "FForeHanderName", holder);
        }
        return bill;
    }

    // The display texts the framework keeps beside the values.
    static void Display(test::MultiBill& bill, int32_t page, const char* key, int row, const char* text) {
        // TableInfo's "Map" turns the field key into the name of its definition. The cell key is
        // "_", the tab index zero-padded to four digits, "_" and FKey. For example, FTabIndex 7
        // with FKey "FAnaItem" gives "_0007_FAnaItem".
        auto tableInfo = bill.TableInfo();
        auto def = tableInfo->Get(CStr(tableInfo->Get("Map").As<Dictionary>()->Get(key))).As<Dictionary>();
        auto data = bill.Data();
        const std::string cellKey = "_" + std::string(4 - std::to_string(CLng(def->Get("FTabIndex"))).size(), '0') +
                                    std::to_string(CLng(def->Get("FTabIndex"))) + "_" + CStr(def->Get("FKey"));
        // Page 1 holds one dictionary of head cells. Every other page is a vector of row
        // dictionaries, picked by row.
        DictionaryPtr bag = page == 1
                                    ? data->Get("Page1").As<Dictionary>()
                                    : data->Get("Page" + std::to_string(page)).As<Vector>()->Item(row).As<Dictionary>();
        bag->Get(cellKey).As<Dictionary>()->Let(std::string(key) == "FPreparer" ? "FDSP" : "FDSp", text);
    }

    // BeforeSave, the framework's own writing (nothing for a note: Save stores it), AfterSave, one transaction.
    static void SaveThroughHooks(DbFixture& fx, test::MultiBill& bill) {
        // The display texts must be in place before BeforeSave reads the data.
        Display(bill, 1, "FAnaItem", 1, "Acme");
        Display(bill, 1, "FPreparer", 1, "administrator");
        // Each hook gets its own freshly built argument list from the bill's current TableInfo and
        // Data.
        auto args = [&] {
            return host::Args{Variant(fx.Dsn()),         Variant(bill.ClassType()), Variant(bill.ClassTypeEntry()),
                              Variant(bill.TableInfo()), Variant(bill.Data()),      Variant()};
        };
        // Both hooks run on an instance created inside the scope, so they share one transaction.
        // Complete must succeed for the note to be kept.
        host::TransactionScope scope;
        auto hooks = scope.CreateInstance("Quenda.RPBillUpdate");
        auto before = args();
        // A zero from BeforeSave is what lets the save go on in this test.
        EXPECT_EQ(CLng(hooks->Call("BeforeSave", before)), 0);
        auto after = args();
        hooks->Call("AfterSave", after);
        ASSERT_TRUE(scope.Complete());
    }

    DbFixture a_{true, GetParam()};
    DbFixture b_{true, GetParam()};
};

// Database a_ receives the note through Save and b_ through the hooks; the two must end up with
// the same contents.
TEST_P(NoteHooksTest, NoteSavedThroughTheHooksIsTheNoteSaveStores) {
    SaveDirectly(a_, "YP-1");
    auto form = FormOf("YP-1");
    SaveThroughHooks(b_, form);
    ASSERT_EQ(b_.Count("t_RP_Bill", "FBillNo='YP-1'"), 1);
    // Only two holder rows are stored, which shows that the form's empty middle row was dropped.
    EXPECT_EQ(b_.Rows("select FForeHanderName from t_rp_billfore order by FBillID, FSerial", "/", "/"),
              "First Holder/Acme");
    // The comparison covers every table apart from the two journals.
    EXPECT_EQ(EveryTable(b_, kJournals), EveryTable(a_, kJournals));
}

// The DSN is for user 1, but the note is prepared by user 2. The fixture's profile must have
// FDelMyDoc enabled for this first call to be refused.
TEST_P(NoteHooksTest, BeforeSaveRefusesAnotherUsersNoteWhileOwnDocumentsOnly) {
    auto form = FormOf("YP-2");
    form.Head("FPreparer", 2);
    auto args = host::Args{Variant(a_.Dsn(1)),        Variant(form.ClassType()), Variant(form.ClassTypeEntry()),
                           Variant(form.TableInfo()), Variant(form.Data()),      Variant()};
    // Fails returns the error that was raised, or nothing when the call succeeds.
    auto e = Fails([&] { host::CreateObject("Quenda.RPBillUpdate")->Call("BeforeSave", args); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kBusinessRule);
    EXPECT_EQ(e->Source(), "Quenda.RPBillUpdate.BeforeSave");
    EXPECT_EQ(e->Description(), "只允许修改、删除本人录入的单据");
    // Clearing FDelMyDoc lets the same arguments pass, which shows that this profile key alone
    // decides the refusal.
    a_.Exec("update t_RP_SystemProfile set FValue='0' where FKey='FDelMyDoc'");
    EXPECT_EQ(CLng(host::CreateObject("Quenda.RPBillUpdate")->Call("BeforeSave", args)), 0);
}

// Both databases hold the same note. Database a_ is audited through Check and b_ through RPAudit's
// CheckBill, and after each step their tables must match.
TEST_P(NoteHooksTest, CheckAuditsAndWithdrawsAsTheAuditDoes) {
    for (DbFixture* fx : {&a_, &b_})
        SaveDirectly(*fx, "YP-3");
    const std::string id = a_.Scalar("select FBillID from t_RP_Bill where FBillNo='YP-3'");
    // The two IDs must be equal, or the rows would differ by their keys alone.
    ASSERT_EQ(id, b_.Scalar("select FBillID from t_RP_Bill where FBillNo='YP-3'"));
    auto audit = [&](bool cancel) {
        // CheckBill receives the DSN, the class type FormOf defaults to, the note's ID, user 1 and
        // true. A withdrawal adds a sixth argument, true.
        host::Args args{Variant(b_.Dsn()), Variant(1000027), Variant(CLng(Variant(id))), Variant(1), Variant(true)};
        if (cancel)
            args.push_back(Variant(true));
        return CLng(host::CreateObject("Quenda.RPAudit")->Call("CheckBill", args));
    };
    // Check has no ID to go by: FBillID is 0 and the note is found by FBillNo.
    auto check = [&](bool cancel) {
        auto p = NewDictionary();
        p->Let("FBillID", 0);
        p->Let("FBillType", 3);
        p->Let("FBillNo", "YP-3");
        p->Let("UserID", 1);
        p->Let("FRP", true);
        p->Let("bCancel", cancel);
        return CLng(Call(a_, "Check", {Variant(p)}));
    };
    // The order matters: the note is audited first (FStatus "1") and then withdrawn (FStatus "0"),
    // and both routes take the same steps.
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "withdrawn" : "audited");
        const int32_t byCheck = check(cancel);
        const int32_t byAudit = audit(cancel);
        EXPECT_EQ(byCheck, byAudit);
        EXPECT_EQ(a_.Scalar("select FStatus from t_RP_Bill where FBillNo='YP-3'"), cancel ? "0" : "1");
        EXPECT_EQ(EveryTable(a_, kJournals), EveryTable(b_, kJournals));
    }
}

// The copy needs an audited source note, so that its FStatus of "0" shows it starts unaudited.
TEST_P(NoteHooksTest, CopyIsANewUnauditedNoteUnderTheRulesNextNumber) {
    SaveDirectly(a_, "YP-4");
    const std::string source = a_.Scalar("select FBillID from t_RP_Bill where FBillNo='YP-4'");
    host::Args audit{Variant(a_.Dsn()), Variant(1000027), Variant(CLng(Variant(source))), Variant(1), Variant(true)};
    host::CreateObject("Quenda.RPAudit")->Call("CheckBill", audit);
    // The first argument, 3, matches the note's FBillType.
    Call(a_, "CopyBill", {Variant(3), Variant(CLng(Variant(source))), Variant(true)});
    ASSERT_TRUE(test::RowIs(a_, "t_RP_Bill", "FBillNo='YSPJ000001'",
                            {{"FRP", "1"},
                             {"FBillType", "3"},
                             {"FStatus", "0"},
                             {"FNowValueFor", "800"},
                             {"FSignDate", a_.Scalar("select FSignDate from t_RP_Bill where FBillID=" + source)},
                             {"FDueDate", a_.Scalar("select FDueDate from t_RP_Bill where FBillID=" + source)},
                             {"FPreparer", "1"}}));
    // The copy's ID must differ from the source's, so CopyBill inserts a new row and leaves the
    // source in place.
    const std::string copy = a_.Scalar("select FBillID from t_RP_Bill where FBillNo='YSPJ000001'");
    EXPECT_NE(copy, source);
    EXPECT_EQ(
            a_.Rows("select FForeHanderName from t_rp_billfore where FBillID=" + copy + " order by FSerial", "/", "/"),
            "First Holder/Acme");
    // The counter reads 1 after one copy, which shows the copy took exactly one number from the
    // rule.
    EXPECT_EQ(a_.Scalar("select FCurNo from zs_BillNumber where FCounter='CodeRule' and FKey='29'"), "1");

    // With the cashier's register kept apart a form's note is not stored: the copy fails, and takes no number.
    a_.Exec("update t_RP_SystemProfile set FValue='0' where FKey='FARSyncCn'");
    // zs_BillNumber is outside kJournals, so a number taken by a failed copy would show up in this
    // comparison.
    const auto before = EveryTable(a_, kJournals);
    auto e = Fails([&] { Call(a_, "CopyBill", {Variant(3), Variant(CLng(Variant(source))), Variant(true)}); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Description(), "The copy of the note was not stored");
    EXPECT_EQ(EveryTable(a_, kJournals), before);
    // A source ID that does not exist fails with kRecordDeleted rather than with the error for a
    // copy that was not stored.
    e = Fails([&] { Call(a_, "CopyBill", {Variant(3), Variant(9999), Variant(true)}); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kRecordDeleted);
}

TEST_P(NoteHooksTest, OpeningNotesDealUndoRestoresTheAuditedState) {
    SaveDirectly(a_, "YP-5");
    const std::string note = a_.Scalar("select FBillID from t_RP_Bill where FBillNo='YP-5'");
    // These updates turn the saved note into an opening note in a dealt state, with a return date.
    a_.Exec("update t_RP_Bill set FIsInit=1, FStatus=2, FUntreadDate='2026-12-01' where FBillID=" + note);
    // Of the two deal rows, the inactive row with FType 1 must survive the undo and the active row
    // with FType 2 must be removed.
    a_.Insert("t_RP_Bill_Endorse", {{"FBillID", CLng(Variant(note))}, {"FType", 1}, {"FActive", 0}});
    a_.Insert("t_RP_Bill_Endorse", {{"FBillID", CLng(Variant(note))}, {"FType", 2}, {"FActive", 1}});
    // DeleteInit4BillInfo is called with kind 2, the note's ID and true.
    Call(a_, "DeleteInit4BillInfo", {Variant(2), Variant(CLng(Variant(note))), Variant(true)});
    // The undo puts the note back to the audited status 1 and clears its return date.
    EXPECT_TRUE(test::RowIs(a_, "t_RP_Bill", "FBillID=" + note, {{"FStatus", "1"}, {"FUntreadDate", "NULL"}}));
    EXPECT_EQ(a_.Rows("select FType, FActive from t_RP_Bill_Endorse", ":"), "1:0");

    const auto before = EveryTable(a_, kJournals);
    // An ID that does not exist fails with kRecordDeleted and changes no table.
    auto e = Fails([&] { Call(a_, "DeleteInit4BillInfo", {Variant(2), Variant(9999), Variant(true)}); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kRecordDeleted);
    EXPECT_EQ(EveryTable(a_, kJournals), before);
}

// One instance is made per engine, named by EngineName, so failures show which engine they came
// from.
INSTANTIATE_TEST_SUITE_P(Engines, NoteHooksTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

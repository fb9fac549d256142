// Documents bound to ledger vouchers: a voucher's document list marks its documents and deleting the voucher
// releases them; one document bound, moved or released; template lists; template refresh; the event hook.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quenda {
namespace {

// Runs each test on every engine, on a fixture that holds voucher 500 and the documents the tests
// bind: sales invoice 900, receipt bill 70 and other receivable bill 40, each with its contact
// rows.
class VoucherLinkTest : public ::testing::TestWithParam<test::Engine> {
protected:
    VoucherLinkTest() {
        // The journal is cleared so that recorded calls of one test do not count in another; the
        // tests expect exact counts such as 1 and 2.
        suite::CallJournal::Clear();
        // Voucher 500 is the target of most saves and deletions below.
        Voucher(500);
        // Sales invoice 900: its contact row, and the imported twin that a voucher never marks.
        SalesInvoice(900);
        // Receipt bill 70 sent by the cashier, and its contact row.
        fx_.Insert("t_rp_newreceivebill", {{"FBillID", 70},
                                           {"FPre", 0},
                                           {"FVoucherID", 0},
                                           {"FGroupID", 0},
                                           {"FStatus", 1},
                                           {"FSubSystemID", 1}});
        // The receipt's contact row is found by FType=5 and FBillID=70;
        // VerificationsAndNoteReturnsMarkTheirDocuments reads its FID this way.
        fx_.Insert("t_RP_Contact", {{"FRP", 1},
                                    {"FType", 5},
                                    {"FBillID", 70},
                                    {"FNumber", "SK70"},
                                    {"FStatus", 1},
                                    {"FVoucherID", 0},
                                    {"FZ8Import", 0}});
        // Other receivable bill 40 and its contact row.
        fx_.Insert("t_rp_arpbill", {{"FBillID", 40}, {"FVoucherID", 0}, {"FGroupID", 0}, {"FStatus", 1}});
        // This contact row refers to bill 40 through FRPBillID, not FBillID, and is found by
        // FType=1 and FRPBillID=40.
        fx_.Insert("t_RP_Contact", {{"FRP", 1},
                                    {"FType", 1},
                                    {"FRPBillID", 40},
                                    {"FNumber", "QT40"},
                                    {"FStatus", 1},
                                    {"FVoucherID", 0},
                                    {"FZ8Import", 0}});
    }

    // A voucher is a header row plus one entry row; the first test expects both to get
    // FInternalInd 'ar' and both to go when the voucher is deleted.
    void Voucher(int id) {
        fx_.Insert("t_Voucher", {{"FVoucherID", id}, {"FNumber", 8}, {"FGroupID", 1}, {"FYear", 2026}, {"FPeriod", 3}});
        fx_.Insert("t_voucherentry", {{"FVoucherID", id}});
    }

    // FVchInterID holds the voucher already bound, 0 meaning none; SalesInvoice(901, 400) makes an
    // invoice that is already bound. Two contact rows are added, with FZ8Import 0 and 1.
    void SalesInvoice(int id, int voucher = 0) {
        fx_.Insert("ICSale", {{"FInterID", id},
                              {"FBillNO", "XS" + std::to_string(id)},
                              {"FVchInterID", voucher},
                              {"FArApStatus", 1},
                              {"FPosterID", 0}});
        // The non-imported row is inserted first, so in Marks it comes before its imported twin.
        for (int imported : {0, 1})
            fx_.Insert("t_RP_Contact", {{"FRP", 1},
                                        {"FType", 3},
                                        {"FInvoiceID", id},
                                        {"FNumber", "XS"},
                                        {"FStatus", 1},
                                        {"FVoucherID", 0},
                                        {"FZ8Import", imported}});
    }

    // Builds the document list, one dictionary per pair. Plain lists use FBillType and FBillID.
    // Template lists use listID and BillID, and the save maps the list id to a bill type. For
    // example, {{3, 900}} with templ gives listID=3 and BillID=900, which is saved as type 1.
    static Variant Items(std::vector<std::pair<int, int>> items, bool templ = false) {
        auto v = NewVector();
        for (auto [type, id] : items) {
            auto d = NewDictionary();
            d->Let(templ ? "listID" : "FBillType", type);
            d->Let(templ ? "BillID" : "FBillID", id);
            v->Add(Variant(d));
        }
        return Variant(v);
    }

    // A new Quenda.BillUpdate object is created for each call.
    Variant Call(const char* method, host::Args args) {
        return host::CreateObject("Quenda.BillUpdate")->Call(method, args);
    }

    // The trailing 7 is the value that the first test then finds in ICSale.FPosterID.
    void Save(int voucher, Variant items, bool arp = true, bool templ = false) {
        Call("SaveByVoucher", {Variant(fx_.Dsn()), Variant(voucher), Variant(1), Variant(0), items, Variant(arp),
                               Variant(templ), Variant(7)});
    }

    // Returns the ComError number, or 0 when f returns; text, if given, receives the error
    // description.
    int ErrorOf(std::function<void()> f, std::string* text = nullptr) {
        try {
            f();
        } catch (const ComError& e) {
            if (text)
                *text = e.Description();
            return e.Number();
        }
        return 0;
    }

    // Puts every binding mark into one text. Contact rows come in FID order (invoice, imported
    // twin, receipt, bill 40), with values joined by "/" and rows by " ". Then come invoice 900,
    // the receipt bills and the other receivable bills, separated by " | ". For example, "0/1 0/1
    // 0/1 500/3 | 0/1/0 | 0/0/1 | 500/3" means only bill 40 and its contact row carry voucher 500.
    std::string Marks() {
        return fx_.Rows("select FVoucherID, FStatus from t_RP_Contact order by FID", "/", " ") + " | " +
               fx_.Rows("select FVchInterID, FArApStatus, FPosterID from ICSale where "
                        "FInterID=900") +
               " | " + fx_.Rows("select FVoucherID, FGroupID, FStatus from t_rp_newreceivebill") + " | " +
               fx_.Rows("select FVoucherID, FStatus from t_rp_arpbill");
    }

    // Members are initialized before the constructor body runs, so the fixture exists when the
    // constructor inserts into it.
    test::DbFixture fx_{true, GetParam()};
};

// Types 1, 3 and 4 bind the invoice, the receipt and bill 40. The three non-imported contact rows
// get voucher 500, group 1 and status 3, while the imported twin stays 0/1. The cashier service is
// told once, about receipt 70.
TEST_P(VoucherLinkTest, VoucherMarksItsDocumentsAndItsDeletionReleasesThem) {
    const std::string before = Marks();
    Save(500, Items({{1, 900}, {3, 70}, {4, 40}}));
    EXPECT_EQ(fx_.Count("t_RPVoucherAndBill", "FVoucherID=500"), 3);
    EXPECT_EQ(fx_.Rows("select FVchInterID, FArApStatus, FPosterID from ICSale"), "500/3/7");
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FVoucherID=500 and FGroupID=1 and FStatus=3"), 3);
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FZ8Import=1 and FVoucherID=0 and FStatus=1"), 1);
    EXPECT_EQ(fx_.Rows("select FVoucherID, FStatus from t_rp_newreceivebill"), "500/3");
    EXPECT_EQ(fx_.Rows("select FVoucherID, FStatus from t_rp_arpbill"), "500/3");
    EXPECT_EQ(fx_.Count("t_Voucher", "FInternalInd='ar'"), 1);
    EXPECT_EQ(fx_.Count("t_voucherentry", "FInternalInd='ar'"), 1);
    // The second argument of the recorded call is a dictionary; its FSourceID names the receipt
    // bill.
    auto pays = suite::CallJournal::Calls("CashBills.PayUpdate", "SetVoucherInfoFromRP");
    ASSERT_EQ(pays.size(), 1u);
    EXPECT_EQ(CLng(pays[0].args[1].As<Dictionary>()->Get("FSourceID")), 70);

    // The deletion must restore every mark, remove the link, voucher and entry rows, tell the
    // cashier service a second time with DeleteVoucher=1 and write one log row.
    Call("DeleteVoucher", {Variant(fx_.Dsn()), Variant(500), Variant(true)});
    EXPECT_EQ(Marks(), before);
    EXPECT_EQ(fx_.Count("t_RPVoucherAndBill"), 0);
    EXPECT_EQ(fx_.Count("t_Voucher"), 0);
    EXPECT_EQ(fx_.Count("t_voucherentry"), 0);
    pays = suite::CallJournal::Calls("CashBills.PayUpdate", "SetVoucherInfoFromRP");
    ASSERT_EQ(pays.size(), 2u);
    EXPECT_EQ(CLng(pays[1].args[1].As<Dictionary>()->Get("DeleteVoucher")), 1);
    EXPECT_EQ(fx_.Count("zs_LogServer", "FFunction='D00106'"), 1);
}

// Invoice 901 is already in voucher 400, so the whole list is refused with error 5. Invoice 900
// stays unbound although it is free, and the voucher row keeps a null FInternalInd.
TEST_P(VoucherLinkTest, DocumentAlreadyInAVoucherStopsTheWholeList) {
    SalesInvoice(901, 400);
    const std::string before = Marks();
    std::string text;
    EXPECT_EQ(ErrorOf([&] { Save(500, Items({{1, 900}, {1, 901}})); }, &text), 5);
    EXPECT_EQ(text, "单据已经被其他用户生成凭证!");
    EXPECT_EQ(Marks(), before);
    EXPECT_EQ(fx_.Count("t_RPVoucherAndBill"), 0);
    EXPECT_EQ(fx_.Count("t_Voucher", "FInternalInd is null"), 1);
}

// Receipt bill 71 has FPre 1 where bill 70 has 0, so the same list id 11 gives type 10 for one and
// type 3 for the other.
TEST_P(VoucherLinkTest, TemplateListsGiveTheDocumentTypes) {
    fx_.Insert("t_rp_newreceivebill", {{"FBillID", 71}, {"FPre", 1}, {"FVoucherID", 0}, {"FStatus", 1}});

    struct Case {
        int listID, billID, type;
    };

    int voucher = 600;
    for (const Case& c :
         {Case{103, 900, 5}, Case{3, 900, 1}, Case{130, 900, 6}, Case{30, 900, 2}, Case{11, 70, 3}, Case{11, 71, 10}}) {
        SCOPED_TRACE(c.listID);
        // Each case gets its own voucher, 601 to 606.
        Voucher(++voucher);
        Save(voucher, Items({{c.listID, c.billID}}, /*templ=*/true), true, true);
        EXPECT_EQ(fx_.Rows("select FBillType, FBillID from t_RPVoucherAndBill where FVoucherID=" +
                           std::to_string(voucher)),
                  std::to_string(c.type) + "/" + std::to_string(c.billID));
        // Deleting the voucher frees invoice 900 again, or the next case would be refused as
        // already bound.
        Call("DeleteVoucher", {Variant(fx_.Dsn()), Variant(voucher), Variant(true)});
    }
}

TEST_P(VoucherLinkTest, RefusalsLeaveEverythingAsItWas) {
    const std::string before = Marks();

    struct Case {
        std::vector<std::pair<int, int>> items;
        int error;
    };

    // A verification already in another voucher stops the list as any document does.
    fx_.Insert("t_rp_newcheckinfo", {{"FID", 5}, {"FContactID", 0}, {"FVoucherID", 77}});
    // In the first case invoice 900 is valid but endorsement 33 is missing, so the whole list
    // fails with kRecordDeleted. In the second, verification 5 already has voucher 77, so receipt
    // 70 is refused with it, with error 5.
    for (const Case& c : {Case{{{1, 900}, {7, 33}}, err::kRecordDeleted}, // no such endorsement row
                          Case{{{3, 70}, {20, 5}}, 5}}) {
        EXPECT_EQ(ErrorOf([&] { Save(500, Items(c.items)); }), c.error);
        EXPECT_EQ(Marks(), before);
        EXPECT_EQ(fx_.Count("t_RPVoucherAndBill"), 0);
    }
    // Voucher id 0 is refused as a missing argument before anything is read.
    EXPECT_EQ(ErrorOf([&] {
                  Call("DeleteVoucher", {Variant(fx_.Dsn()), Variant(0), Variant(true)});
              }),
              err::kMissingArgument);
}

// Bad-debt rows already point at voucher 500, and FFinishBadPrepare is 1. Saving types 12, 14 and
// 17 makes three links, and type 12 with id 70 marks the receipt bill. The deletion must call
// UnDoBadBack and UnDoBadLoss once each, set the flag back to 0 and remove the prepare and
// customer rows.
TEST_P(VoucherLinkTest, BadDebtLinksAreUndoneThroughTheirService) {
    fx_.Insert("t_RP_NewBadDebt", {{"FType", 1}, {"FVoucherID", 500}, {"FCheckID", 3}});
    fx_.Insert("t_rp_BadPrepare", {{"FVoucherID", 500}});
    fx_.Insert("t_rp_BadCustInfo", {{"FVoucherID", 500}});
    fx_.Exec("update t_RP_SystemProfile set FValue='1' where FKey='FFinishBadPrepare'");
    Save(500, Items({{12, 70}, {14, 9}, {17, 9}}));
    EXPECT_EQ(fx_.Count("t_RPVoucherAndBill"), 3);
    EXPECT_EQ(fx_.Rows("select FVoucherID, FStatus from t_rp_newreceivebill"), "500/3");
    Call("DeleteVoucher", {Variant(fx_.Dsn()), Variant(500), Variant(true)});
    EXPECT_EQ(suite::CallJournal::Calls("DoubtfulDebt.BadUpdate", "UnDoBadBack").size(), 1u);
    EXPECT_EQ(suite::CallJournal::Calls("DoubtfulDebt.BadUpdate", "UnDoBadLoss").size(), 1u);
    EXPECT_EQ(fx_.Scalar("select FValue from t_RP_SystemProfile where FKey='FFinishBadPrepare'"), "0");
    EXPECT_EQ(fx_.Count("t_rp_BadPrepare") + fx_.Count("t_rp_BadCustInfo"), 0);
}

TEST_P(VoucherLinkTest, OneDocumentBoundMovedAndReleased) {
    // Builds the UpdateVoucherInfo dictionary. vch is the new voucher and old the previous one;
    // vch 0 with an old voucher releases the document.
    auto props = [](int type, int bill, int vch, int old) {
        auto p = NewDictionary();
        p->Let("ARP", true);
        p->Let("FBillType", type);
        p->Let("FBillID", bill);
        p->Let("FVchID", vch);
        p->Let("FOldVchID", old);
        p->Let("FGroupID", 2);
        return Variant(p);
    };
    // Binding invoice 900 to voucher 15 sets ICSale to 15/3. It marks the non-imported contact row
    // with group 2, adds one link row and leaves the imported twin at voucher 0.
    Call("UpdateVoucherInfo", {Variant(fx_.Dsn()), props(1, 900, 15, 0)});
    EXPECT_EQ(fx_.Rows("select FVchInterID, FArApStatus from ICSale"), "15/3");
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FInvoiceID=900 and FVoucherID=15 and FGroupID=2 and FStatus=3"), 1);
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FInvoiceID=900 and FZ8Import=1 and FVoucherID=0"), 1);
    EXPECT_EQ(fx_.Count("t_RPVoucherAndBill", "FVoucherID=15 and FBillType=1 and FBillID=900"), 1);

    Call("UpdateVoucherInfo", {Variant(fx_.Dsn()), props(3, 70, 12, 0)});
    // Releasing receipt 70 from voucher 12 removes its link row and puts the bill and its contact
    // row back to voucher 0 and status 1.
    Call("UpdateVoucherInfo", {Variant(fx_.Dsn()), props(3, 70, 0, 12)});
    EXPECT_EQ(fx_.Count("t_RPVoucherAndBill", "FBillType=3"), 0);
    EXPECT_EQ(fx_.Rows("select FVoucherID, FStatus from t_rp_newreceivebill"), "0/1");
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FBillID=70 and FVoucherID=0 and FStatus=1"), 1);

    // Type 7 with id 33 makes a link row here, though this fixture holds no endorsement row 33.
    Call("UpdateVoucherInfo", {Variant(fx_.Dsn()), props(7, 33, 20, 0)});
    EXPECT_EQ(fx_.Count("t_RPVoucherAndBill", "FVoucherID=20 and FBillType=7 and FBillID=33"), 1);

    // Marks is taken after the three bindings above, so each refusal below must leave exactly
    // those marks.
    const std::string before = Marks();
    // This dictionary lacks the ARP key, which is checked before FBillID.
    auto noArp = NewDictionary();
    noArp->Let("FBillType", 1);

    struct Case {
        Variant props;
        int error;
        std::string text;
    };

    // New and old voucher both 0 is a business-rule refusal with its message. A missing ARP or a
    // bill id of 0 is a missing argument whose text names the parameter, spaces included.
    for (const Case& c : {Case{props(1, 900, 0, 0), err::kBusinessRule, "请输入凭证号!"},
                          Case{Variant(noArp), err::kMissingArgument, " Missing Parameter:ARP "},
                          Case{props(1, 0, 15, 0), err::kMissingArgument, " Missing Parameter:FBillID "}}) {
        std::string text;
        EXPECT_EQ(ErrorOf([&] { Call("UpdateVoucherInfo", {Variant(fx_.Dsn()), c.props}); }, &text), c.error);
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(Marks(), before);
}

TEST_P(VoucherLinkTest, TemplateRefreshedOnlyWhenTheClassStampChanged) {
    // Template 3 has note type 80 and stamp T1, and class 80 has the same stamp, so the first
    // refresh has nothing to copy.
    fx_.Insert("ICVoucherTplType", {{"FInterID", 3}, {"FNoteTranType", 80}, {"FBillTimeStamp", "T1"}});
    fx_.Insert("zs_ClassStamp", {{"FClassTypeID", 80}, {"FTimeStamp", "T1"}});
    // UpdateVoucherTemplate must return false and writes the template's note type into args[2],
    // which the lambda returns.
    auto refresh = [&](int tpl) {
        host::Args args{Variant(fx_.Dsn()), Variant(tpl), Variant(0)};
        EXPECT_FALSE(CBool(host::CreateObject("Quenda.BillUpdate")->Call("UpdateVoucherTemplate", args)));
        return CLng(args[2]);
    };
    EXPECT_EQ(refresh(3), 80);
    EXPECT_EQ(fx_.Scalar("select FBillTimeStamp from ICVoucherTplType"), "T1");
    // Once the class stamp differs, the refresh copies T2 onto the template.
    fx_.Exec("update zs_ClassStamp set FTimeStamp='T2'");
    EXPECT_EQ(refresh(3), 80);
    EXPECT_EQ(fx_.Scalar("select FBillTimeStamp from ICVoucherTplType"), "T2");
    // An unknown template throws a ComError whose Source starts with the method's full name; rfind
    // with position 0 tests the prefix only.
    try {
        refresh(99);
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Source().rfind("Quenda.BillUpdate.UpdateVoucherTemplate", 0), 0u) << e.Source();
    }
}

TEST_P(VoucherLinkTest, HookHandsTheTemplateListToTheVoucherSave) {
    // Sends event 300001 with the DSN, the target voucher and a template list; list id 3 with
    // invoice 900 becomes bill type 1, as in TemplateListsGiveTheDocumentTypes.
    auto hook = [&](int voucher, const std::string& dsn) {
        auto info = NewDictionary();
        info->Let("BillObj", Items({{3, 900}}, true));
        auto params = NewDictionary();
        params->Let("sDsn", dsn);
        params->Let("BillInfo", Variant(info));
        params->Let("VchInterID", voucher);
        host::Args args{Variant(300001), Variant(params)};
        return CBool(host::CreateObject("Quenda.BillUpdate")->Call("HookInvoke", args));
    };
    // Voucher 999 does not exist, so the hook returns false and binds nothing.
    EXPECT_FALSE(hook(999, fx_.Dsn()));
    EXPECT_EQ(fx_.Count("t_RPVoucherAndBill"), 0);
    // With this DSN the hook returns true but still binds nothing.
    EXPECT_TRUE(hook(500, fx_.Dsn(1, "chs", "GL")));
    EXPECT_EQ(fx_.Count("t_RPVoucherAndBill"), 0);
    // With Dsn(2) the invoice is bound, and FPosterID takes 2, the value given to Dsn.
    EXPECT_TRUE(hook(500, fx_.Dsn(2)));
    EXPECT_EQ(fx_.Count("t_RPVoucherAndBill", "FVoucherID=500 and FBillType=1 and FBillID=900"), 1);
    EXPECT_EQ(fx_.Scalar("select FPosterID from ICSale"), "2");
}

// The verifications that made or moved documents, and a note's return: each marks the documents it stands for,
// and the voucher's deletion releases them.
TEST_P(VoucherLinkTest, VerificationsAndNoteReturnsMarkTheirDocuments) {
    // The FIDs of the receipt's and bill 40's contact rows; they go into FContactID of the
    // verification rows.
    const std::string receiptRow = fx_.Scalar("select FID from t_RP_Contact where FType=5 and FBillID=70");
    const std::string billRow = fx_.Scalar("select FID from t_RP_Contact where FType=1 and FRPBillID=40");
    const std::string released = Marks();
    // Inserts verification row id with the given extra columns.
    auto check = [&](int id, std::initializer_list<std::pair<const char*, long long>> row) {
        schema::Row r{{"FID", id}};
        for (const auto& [k, v] : row)
            r.emplace_back(k, v);
        fx_.Insert("t_rp_newcheckinfo", r);
    };

    struct Case {
        const char* name;
        int type;
        int id;
        std::function<void()> setup;
        const char* marked; // what Marks() shows with the voucher
    };

    // The marked document is named by the verification's other column, not by its contact row.
    // Type 18 with FZXID 40 marks bill 40. Type 19 with FZXID 70 marks receipt 70 with status 3.
    // Type 20 with FUnTreadID 70 gives the receipt voucher 500 but keeps status 1. Type 21, a
    // transfer from the receipt's row, marks the receipt. Type 30 marks bill 40 through FSource -1
    // and FSourceID 7. Setup rows stay in place across cases, and only the listed id is saved.
    const Case cases[] = {
            {"a verification that made an other bill", 18, 61,
             [&] {
                 check(61, {{"FContactID", std::stoll(receiptRow)}, {"FZXID", 40}});
             },
             "0/1 0/1 0/1 500/3 | 0/1/0 | 0/0/1 | 500/3"},
            {"a verification that made a receipt bill", 19, 62,
             [&] {
                 check(62, {{"FContactID", std::stoll(billRow)}, {"FZXID", 70}});
             },
             "0/1 0/1 500/3 0/1 | 0/1/0 | 500/1/3 | 0/1"},
            {"a verification that returned a receipt bill", 20, 63,
             [&] {
                 check(63, {{"FContactID", std::stoll(billRow)}, {"FUnTreadID", 70}});
             },
             "0/1 0/1 0/1 500/1 | 0/1/0 | 500/0/1 | 0/1"},
            {"a transfer verification", 21, 64,
             [&] {
                 check(64, {{"FContactID", std::stoll(receiptRow)}, {"FTransfer", 2}, {"FTransferID", 0}});
             },
             "0/1 0/1 500/3 0/1 | 0/1/0 | 500/0/3 | 0/1"},
            {"a note's return", 30, 7,
             [&] { fx_.Exec("update t_rp_arpbill set FSource=-1, FSourceID=7 where FBillID=40"); },
             "0/1 0/1 0/1 500/3 | 0/1/0 | 0/0/1 | 500/3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        Save(500, Items({{c.type, c.id}}));
        EXPECT_EQ(Marks(), c.marked);
        // Type 30 saves a note return, not a verification row, so t_rp_newcheckinfo has nothing to
        // check.
        if (c.type != 30) {
            EXPECT_EQ(fx_.Scalar("select FVoucherID from t_rp_newcheckinfo where FID=" + std::to_string(c.id)), "500");
        }
        // Bound, the same document cannot go into a second voucher.
        Voucher(501 + c.type);
        // The second voucher is 501 plus the type, for example 519 for type 18; binding the same
        // document again fails with error 5.
        EXPECT_EQ(ErrorOf([&] { Save(501 + c.type, Items({{c.type, c.id}})); }), 5);
        // Deleting voucher 500 must return every mark to the state before the save and clear the
        // voucher of every verification row.
        Call("DeleteVoucher", {Variant(fx_.Dsn()), Variant(500), Variant(true)});
        EXPECT_EQ(Marks(), released);
        EXPECT_EQ(fx_.Count("t_rp_newcheckinfo", "FVoucherID<>0"), 0);
    }
}

// The note deals: each deal row takes the voucher, and an endorsement or transfer marks the bill it made.
TEST_P(VoucherLinkTest, NoteDealsTakeTheVoucherWithTheBillsTheyMade) {
    // Endorsement 33 and transfer 34 both name bill 7 and other receivable bill 40; discount 35
    // and the settlement of bill 7 name no receivable bill.
    fx_.Insert("t_RP_Bill_Endorse", {{"FDetailID", 33}, {"FBillID", 7}, {"FBillType", 2}, {"FRPBillID", 40}});
    fx_.Insert("t_RP_Bill_Transfer", {{"FDetailID", 34}, {"FBillID", 7}, {"FRPBillID", 40}});
    fx_.Insert("t_RP_Bill_Discount", {{"FDetailID", 35}, {"FBillID", 7}});
    fx_.Insert("t_RP_Bill_Settle", {{"FBillID", 7}});
    const std::string released = Marks();

    struct Case {
        int type, id;
        const char* table;
        const char* key;
        bool marksBill;
    };

    // Types 7 and 31 both bind endorsement 33, 8 binds transfer 34, 9 binds discount 35 and 15
    // binds the settlement of bill 7. Only the endorsement and the transfer also mark bill 40 and
    // its contact row.
    for (const Case& c : {Case{7, 33, "t_RP_Bill_Endorse", "FDetailID=33", true},
                          Case{31, 33, "t_RP_Bill_Endorse", "FDetailID=33", true},
                          Case{8, 34, "t_RP_Bill_Transfer", "FDetailID=34", true},
                          Case{9, 35, "t_RP_Bill_Discount", "FDetailID=35", false},
                          Case{15, 7, "t_RP_Bill_Settle", "FBillID=7", false}}) {
        SCOPED_TRACE(c.type);
        Save(500, Items({{c.type, c.id}}));
        EXPECT_EQ(fx_.Scalar(std::string("select FVoucherID from ") + c.table + " where " + c.key), "500");
        EXPECT_EQ(fx_.Rows("select FVoucherID, FStatus from t_rp_arpbill"), c.marksBill ? "500/3" : "0/1");
        EXPECT_EQ(fx_.Count("t_RP_Contact", "FRPBillID=40 and FVoucherID=500"), c.marksBill ? 1 : 0);
        Call("DeleteVoucher", {Variant(fx_.Dsn()), Variant(500), Variant(true)});
        // The deletion returns the deal row's voucher to 0 and every mark to the released state,
        // so the next case starts clean.
        EXPECT_EQ(fx_.Scalar(std::string("select FVoucherID from ") + c.table + " where " + c.key), "0");
        EXPECT_EQ(Marks(), released);
    }
}

// One instance per engine, named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, VoucherLinkTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

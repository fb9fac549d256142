// The contact ledger: every document kind's row, the guards of a changed row, the import of inventory
// invoices with their period, settlement fields and plan row, and the customer's last trade.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "db/StatementLog.h"
#include "fixtures/BillScenario.h"
#include "fixtures/Fixture.h"
#include "frame/Messages.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace quenda {
namespace {

using Entries = std::vector<std::pair<std::string, Variant>>;

// Copies each key/value pair, in the given order, into a new dictionary.
DictionaryPtr Bag(const Entries& entries) {
    auto bag = NewDictionary();
    for (const auto& [key, value] : entries)
        bag->Let(key, value);
    return bag;
}

// Goes through CCur, so amounts enter the bags as currency Variants rather than as plain doubles.
Variant Money(double value) {
    return Variant(CCur(Variant(value)));
}

// Seeds customer 11 (item class 1, in t_Organization) and supplier 21 (item class 8, in
// t_Supplier). It also seeds t_RP_ARPBill 40, which is the default source id of Document.
class ContactLedgerTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        fx_.Insert("t_Item", {{"FItemID", 11}, {"FItemClassID", 1}, {"FNumber", "C11"}, {"FName", "Acme"}});
        fx_.Insert("t_Item", {{"FItemID", 21}, {"FItemClassID", 8}, {"FNumber", "S21"}, {"FName", "Bolt"}});
        fx_.Insert("t_Organization", {{"FItemID", 11}});
        fx_.Insert("t_Supplier", {{"FItemID", 21}});
        fx_.Insert("t_RP_ARPBill", {{"FBillID", 40}, {"FRP", 1}, {"FNumber", "QT-40"}, {"FSource", 0}});
    }

    // Returns the saved row's FID. The language goes into the DSN, so errors come back in that
    // language.
    Variant Save(const DictionaryPtr& props, const std::string& language = "chs") {
        host::Args args{Variant(fx_.Dsn(1, language)), Variant(props)};
        return host::CreateObject("Quenda.NewBillUpdate")->Call("SaveContact", args);
    }

    // If Save returns normally, a gtest failure is recorded and an empty ComError with number 0 is
    // returned, so the caller's checks still run and fail visibly.
    ComError SaveFails(const DictionaryPtr& props, const std::string& language = "chs") {
        try {
            Save(props, language);
        } catch (const ComError& e) {
            return e;
        }
        ADD_FAILURE() << "SaveContact did not fail";
        return ComError(0, "", "");
    }

    // A document of a kind, new (FID 0), for customer 11 or supplier 21 by its side.
    static DictionaryPtr Document(int type, int sourceId = 40, double amount = 100) {
        // Kinds above 10 fold to their base kind, so 13 becomes 3. Kinds 1, 3, 5 and 7 are
        // receivable (customer 11, FRP 1). Every other kind, 8 included, is payable (supplier 21,
        // FRP 0).
        const int kind = type > 10 ? type - 10 : type;
        const bool receivable = kind == 1 || kind == 3 || kind == 5 || kind == 7;
        // The number comes from kind and source, so Document(3) is "DOC-3-40". Two documents of
        // one kind and source therefore share a number.
        auto bag = Bag({{"FType", type},
                        {"FRP", receivable ? 1 : 0},
                        {"FID", 0},
                        {"FNumber", "DOC-" + std::to_string(type) + "-" + std::to_string(sourceId)},
                        {"FDate", "2026-05-10"},
                        {"FYear", 2026},
                        {"FPeriod", 5},
                        {"FCustomer", receivable ? 11 : 21},
                        {"FCurrencyID", 1},
                        {"FExchangeRate", 1.0},
                        {"FAmount", Money(amount)},
                        {"FAmountFor", Money(amount)},
                        {"FRemainAmount", Money(amount)},
                        {"FRemainAmountFor", Money(amount)}});
        // The source id goes under the column that locates the row for its kind: FRPBillID for
        // kinds 1 and 2, FInvoiceID for 3, 4 and 7, and FBillID for all others.
        if (kind == 1 || kind == 2)
            bag->Let("FRPBillID", sourceId);
        else if (kind == 3 || kind == 4 || kind == 7)
            bag->Let("FInvoiceID", sourceId);
        else
            bag->Let("FBillID", sourceId);
        return bag;
    }

    // Returns the selected columns of the matching t_RP_Contact row as one string, which the tests
    // compare against "/"-joined values.
    std::string Row(const std::string& columns, const std::string& where) {
        return fx_.Cells("select " + columns + " from t_RP_Contact where " + where);
    }

    // Sets FValue of one category/key row in the given profile table. The values are spliced
    // between single quotes in the SQL text.
    void SetParameter(const char* table, const char* category, const char* key, const char* value) {
        fx_.Exec(std::string("update ") + table + " set FValue='" + value + "' where FCategory='" + category +
                 "' and FKey='" + key + "'");
    }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(ContactLedgerTest, EveryKindIsWrittenThenUpdatedInItsOwnRow) {
    struct Case {
        int type;
        const char* key; // the column that identifies the row
        int itemClass;
    };

    // Receivable kinds expect item class 1 (customer 11), and payable kinds expect 8 (supplier
    // 21).
    const Case cases[] = {{1, "FRPBillID", 1}, {2, "FRPBillID", 8}, {3, "FInvoiceID", 1}, {4, "FInvoiceID", 8},
                          {5, "FBillID", 1},   {6, "FBillID", 8},   {7, "FInvoiceID", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto bag = Document(c.type);
        const int id = CLng(Save(bag));
        ASSERT_GT(id, 0);
        const std::string where = "FID=" + std::to_string(id);
        // The row keeps the source id 40 under its kind's key, the item class looked up from the
        // party, FFincDate taken from FDate, and the amount.
        EXPECT_EQ(Row(std::string(c.key) + ", FItemClassID, FFincDate, FAmount", where),
                  "40/" + std::to_string(c.itemClass) + "/2026-05-10/100");
        EXPECT_EQ(bag->Get("FItemClassID"), Variant(int32_t{c.itemClass})) << "completed in the caller's bag";

        auto change = Document(c.type, 40, 80);
        change->Let("FID", 1); // an update: the row is found by its kind's key
        // The update returns the same id, and the count of rows of this kind stays 1, so the row
        // was changed in place and nothing was inserted.
        EXPECT_EQ(CLng(Save(change)), id);
        EXPECT_EQ(Row("FAmount", where), "80");
        EXPECT_EQ(fx_.Count("t_RP_Contact", "FType=" + std::to_string(c.type)), 1);
    }
}

TEST_P(ContactLedgerTest, OpeningRowsAreFoundByTheirOpeningDataId) {
    // Kind 13 folds to 3, so this opening invoice is keyed by FInvoiceID 70 and belongs to
    // customer 11.
    auto bag = Document(13, 70);
    bag->Let("FIsInit", 1);
    bag->Let("FBegID", 77);
    const int id = CLng(Save(bag));
    EXPECT_TRUE(
            test::RowIs(fx_, "t_RP_Contact", "FID=" + std::to_string(id), {{"FInvoiceType", "1"}, {"FIsInit", "1"}}));

    // An update names the opening row by its opening-data id, whatever the row's kind key holds.
    auto change = Document(13, 999, 55);
    change->Let("FIsInit", 1);
    // The source is now 999, which no longer matches the stored FInvoiceID 70. The row is still
    // found through FID 77, and FBegID keeps 77.
    change->Let("FID", 77);
    EXPECT_EQ(CLng(Save(change)), id);
    EXPECT_TRUE(test::RowIs(fx_, "t_RP_Contact", "FID=" + std::to_string(id), {{"FAmount", "55"}, {"FBegID", "77"}}));
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 1);
}

TEST_P(ContactLedgerTest, InvoiceTypeOfANewRowFollowsItsKindAndSettlementStyle) {
    struct Case {
        const char* name;
        int type;
        Entries extra;
        const char* stored; // finvoicetype/FStatus/FRemainAmount/FRemainAmountFor
    };

    // For example, invoice type 3 or style 20298 (sales) or 251 (purchase) stores status 4 with
    // the remaining amounts zeroed, even when FRemainAmount 50 is passed. Style 101 gives type 1
    // and keeps the remains. An expense gives 6 on the payable side and 5 on the receivable side.
    const Case cases[] = {
            {"settled on issue", 3, {{"FInvoiceType", 3}, {"FRemainAmount", Money(50)}}, "3/4/0/0"},
            {"sales style 20298", 3, {{"FSPStyle", 20298}}, "3/4/0/0"},
            {"sales style 101", 3, {{"FSPStyle", 101}}, "1/0/100/100"},
            {"purchase style 251", 4, {{"FSPStyle", 251}}, "4/4/0/0"},
            {"purchase style 1", 4, {{"FSPStyle", 1}}, "2/0/100/100"},
            {"payable expense", 2, {{"FExpenseID", 9}}, "6/0/100/100"},
            {"receivable expense", 1, {{"FExpenseID", 9}, {"FSPStyle", 100}}, "5/0/100/100"},
            {"opening invoice", 13, {{"FIsInit", 1}, {"FSPStyle", 100}}, "1/0/100/100"},
            {"receipt: no invoice type", 5, {{"FSPStyle", 100}}, "/0/100/100"}, // a null type reads as ""
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes the next source id (100, 101, …), so its number differs and new rows
        // never clash on number.
        auto bag = Document(c.type, 100 + n++);
        for (const auto& [key, value] : c.extra)
            bag->Let(key, value);
        const int id = CLng(Save(bag));
        EXPECT_EQ(Row("finvoicetype, FStatus, FRemainAmount, "
                      "FRemainAmountFor",
                      "FID=" + std::to_string(id)),
                  c.stored);
    }
}

TEST_P(ContactLedgerTest, CustomerAndItemClassAreRequiredUnlessTheRowIsANote) {
    auto noCustomer = Document(3);
    noCustomer->Remove("FCustomer");
    // A missing FCustomer fails with kMissingArgument. The description names the field between
    // spaces.
    ComError e = SaveFails(noCustomer);
    EXPECT_EQ(e.Number(), err::kMissingArgument);
    EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate:SaveContact");
    EXPECT_EQ(e.Description(), " Missing value: FCustomer ");

    // A note may have no customer, but its item class must still be known.
    noCustomer->Let("FIsNote", true);
    // FIsNote lifts the customer check, but the item class can no longer be derived from a party,
    // so it must be given.
    EXPECT_EQ(SaveFails(noCustomer).Description(), " Missing value: FItemClassID ");
    noCustomer->Let("FItemClassID", 1);
    EXPECT_GT(CLng(Save(noCustomer)), 0);

    auto unknownItem = Document(1);
    // Customer 999 has no t_Item row, so the item class cannot be derived. Only the note saved
    // above remains in the ledger.
    unknownItem->Let("FCustomer", 999);
    EXPECT_EQ(SaveFails(unknownItem).Description(), " Missing value: FItemClassID ");
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 1);
}

TEST_P(ContactLedgerTest, ChangedRowMustStillBeOpen) {
    struct Case {
        const char* name;
        int status;
        int source; // FSource of the other bill
        int import;
        int32_t number; // 0: the save passes
        const char* text;
    };

    // Stored statuses 1, 2, 4 and 8 each block a change. FSource bit 4 or 8 on the source bill
    // lifts only the audited block. FImport 1 lifts the audited and voucher blocks but not bad
    // debt.
    const Case cases[] = {
            {"audited", 1, 0, 0, err::kAlreadyAudited, "单据已经被审核。 "},
            {"voucher made", 2, 0, 0, err::kBillHasVoucher, "单据已经生成凭证 "},
            {"verified", 4, 0, 0, err::kAlreadyVerified, " 单据已经被核销。 "},
            {"bad debt", 8, 0, 0, err::kBadDebt, " 单据已被做坏帐。 "},
            {"audited, made from a note (FSource bit 4)", 1, 4, 0, 0, ""},
            {"audited, made from a note (FSource bit 8)", 1, 8, 0, 0, ""},
            {"audited, imported", 1, 0, 1, 0, ""},
            {"voucher made, imported", 2, 0, 1, 0, ""},
            {"bad debt, imported", 8, 0, 1, err::kBadDebt, " 单据已被做坏帐。 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty ledger and sets the source bill's FSource before saving.
        fx_.Exec("delete from t_RP_Contact");
        fx_.Exec("update t_RP_ARPBill set FSource=" + std::to_string(c.source));
        const int id = CLng(Save(Document(1)));
        // The status is written straight into the table, bypassing SaveContact, so only the guard
        // on update is exercised.
        fx_.Exec("update t_RP_Contact set FStatus=" + std::to_string(c.status));
        auto change = Document(1, 40, 80);
        change->Let("FID", 1);
        change->Let("FStatus", 0);
        change->Let("FImport", c.import);
        change->Let("ArApCaller", 1);
        if (c.number == 0) {
            EXPECT_EQ(CLng(Save(change)), id);
            EXPECT_EQ(Row("FAmount, FStatus", "FID=" + std::to_string(id)), "80/" + std::to_string(c.status))
                    << "the stored status stands";
        } else {
            ComError e = SaveFails(change);
            EXPECT_EQ(e.Number(), c.number);
            EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate:SaveContact");
            EXPECT_EQ(e.Description(), c.text);
            EXPECT_EQ(Row("FAmount", "FID=" + std::to_string(id)), "100") << "nothing changed";
        }
    }
}

TEST_P(ContactLedgerTest, ChangingARowThatIsNotThereFailsInTheCallersLanguage) {
    // Kind 5 is keyed by FBillID 41, and no such row exists. FID 1 makes this an update.
    auto change = Document(5, 41);
    change->Let("FID", 1);
    ComError e = SaveFails(change, "en");
    EXPECT_EQ(e.Number(), err::kRecordDeleted);
    // The expected text is the English translation of the stored message, and it must differ from
    // the original, so an untranslated message fails.
    EXPECT_EQ(e.Description(), TranslateMessage(" 没找到记录。 ", "en"));
    EXPECT_NE(e.Description(), " 没找到记录。 ");
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 0);
}

TEST_P(ContactLedgerTest, InvoiceTypeChangeOnUpdateDecidesTheVerifiedBit) {
    struct Case {
        int newType;
        const char* stored;
    };

    // Status 20 was set directly. Keeping invoice type 3 leaves 20, while changing it to 1 drops
    // the status to 0.
    for (const auto& c : {Case{1, "1/0"}, Case{3, "3/20"}}) {
        SCOPED_TRACE(c.newType);
        fx_.Exec("delete from t_RP_Contact");
        auto bag = Document(3, 70);
        bag->Let("FInvoiceType", 3);
        const int id = CLng(Save(bag));
        fx_.Exec("update t_RP_Contact set FStatus=20"); // verified on issue and cancelled
        auto change = Document(3, 70);
        change->Let("FID", 1);
        change->Let("FInvoiceType", c.newType);
        Save(change);
        EXPECT_EQ(Row("finvoicetype, FStatus", "FID=" + std::to_string(id)), c.stored);
    }
}

TEST_P(ContactLedgerTest, DocumentAlreadySettledByAReceiptOrPaymentCannotChange) {
    struct Case {
        int type;
        int classSrc;
        int pre;
        bool fails;
    };

    // A t_rp_ARBillOfSH row with FID_SRC 40 blocks only its own class: 3 with 1000002, 4 with
    // 1000004, 1 with 1000021, 2 with 1000022, 6 with 1000016. Kind 3 is not blocked by 1000021.
    const Case cases[] = {
            {3, 1000002, 0, true},  {4, 1000004, 0, true}, {1, 1000021, 0, true},
            {2, 1000022, 0, true},  {6, 1000016, 0, true}, {6, 1000016, -1, false}, // an advance bill is not checked
            {7, 1000002, 0, false}, // invoice-keyed documents are not checked
            {3, 1000021, 0, false}, // another class with the same id
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " from " + std::to_string(c.classSrc));
        fx_.Exec("delete from t_RP_Contact");
        fx_.Exec("delete from t_rp_ARBillOfSH");
        Save(Document(c.type, 40));
        fx_.Insert("t_rp_ARBillOfSH", {{"FBillID", 900}, {"FClassID_SRC", c.classSrc}, {"FID_SRC", 40}});
        auto change = Document(c.type, 40, 80);
        change->Let("FID", 1);
        change->Let("FPre", c.pre);
        if (!c.fails) {
            EXPECT_GT(CLng(Save(change)), 0);
            continue;
        }
        ComError e = SaveFails(change);
        EXPECT_EQ(e.Number(), err::kReferencedByReceipt);
        // The receivable kinds 1 and 3 name a receipt in the message, and the payable kinds name a
        // payment.
        const bool receivable = c.type == 1 || c.type == 3;
        EXPECT_EQ(e.Description(), receivable ? "收款单或退款单录入时已经关联该单据，不能修改"
                                              : "付款单或退款单录入时已经关联该单据，不能修改");
    }
}

TEST_P(ContactLedgerTest, AmountsAreRoundedToTheirCurrencysScaleUnlessTheCallerDidIt) {
    auto bag = Document(1);
    // Local amounts keep two places: 100.005 becomes 100.01, and -2.675 becomes -2.68. The For
    // amounts round to the currency's zero places: 1234.5 becomes 1235, and 0.4 becomes 0.
    bag->Let("FCurrencyID", 3); // yen: no decimals
    bag->Let("FAmount", Money(100.005));
    bag->Let("FRemainAmount", Money(-2.675));
    bag->Let("FAmountFor", Money(1234.5));
    bag->Let("FRemainAmountFor", Money(0.4));
    const int id = CLng(Save(bag));
    EXPECT_EQ(Row("FAmount, FRemainAmount, FAmountFor, FRemainAmountFor", "FID=" + std::to_string(id)),
              "100.01/-2.68/1235/0");

    auto done = Document(1, 41);
    done->Let("FNumber", "DOC-1-41");
    done->Let("FAmount", Money(100.005));
    // When bFinishConvertAmount is true, no rounding is done and 100.005 is stored as given.
    done->Let("bFinishConvertAmount", true);
    const int id2 = CLng(Save(done));
    EXPECT_EQ(Row("FAmount", "FID=" + std::to_string(id2)), "100.005");
}

TEST_P(ContactLedgerTest, NewRowWithTheNumberOfAnExistingOneOfTheSameKindFails) {
    Save(Document(1));
    auto same = Document(1, 41);
    // This reuses the first row's number with a different source, 41, so only the number clashes.
    same->Let("FNumber", "DOC-1-40");
    ComError e = SaveFails(same);
    EXPECT_EQ(e.Number(), err::kRowExists);
    EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate:SaveContact");
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 1);

    // The same number under kind 5 is accepted, so the duplicate check is per kind.
    auto otherKind = Document(5, 41);
    otherKind->Let("FNumber", "DOC-1-40");
    EXPECT_GT(CLng(Save(otherKind)), 0);
}

TEST_P(ContactLedgerTest, NumbersWithQuotesAreStoredAsTheyAre) {
    auto bag = Document(1);
    bag->Let("FNumber", "O'Brien-1");
    bag->Let("FExplanation", "it's paid");
    const int id = CLng(Save(bag));
    // Cells is joined with "|" here because the values themselves contain "-" and quotes.
    EXPECT_EQ(fx_.Cells("select FNumber, FExplanation from t_RP_Contact where FID=" + std::to_string(id), "|"),
              "O'Brien-1|it's paid");
}

TEST_P(ContactLedgerTest, UpdateOfAKindTheLedgerCannotLocateIsRefused) {
    // An update of such a row would have no condition and rewrite the whole ledger.
    Save(Document(1));
    auto bag = Document(8, 40);
    bag->Let("FID", 1);
    ComError e = SaveFails(bag);
    EXPECT_EQ(e.Number(), err::kInvalidArgument);
    EXPECT_EQ(e.Description(), " Invalid value: FType ");
    // The kind-1 row still holds amount 100, so the refused update touched nothing.
    EXPECT_EQ(fx_.Count("t_RP_Contact", "FType=1 and FAmount=100"), 1);
}

TEST_P(ContactLedgerTest, LastTradeDateNeverMovesBackwards) {
    struct Case {
        const char* name;
        int type;
        const char* date;
        bool opening;
        const char* stored; // FLastTradeDate/FLastTradeAmount
    };

    // Only a later or same-day bill moves the date: a same-day bill still replaces the amount with
    // 100. Receipts (kind 5) and opening rows leave the last trade as it was.
    const Case cases[] = {
            {"earlier bill", 1, "2026-05-01", false, "2026-05-20/7"},
            {"later bill", 1, "2026-05-25", false, "2026-05-25/100"},
            {"same day", 3, "2026-05-20", false, "2026-05-20/100"},
            {"receipt bill", 5, "2026-05-25", false, "2026-05-20/7"},
            {"opening row", 13, "2026-05-25", true, "2026-05-20/7"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The customer's last trade is reset before each case, so every case starts from
        // 2026-05-20 with amount 7.
        fx_.Exec("update t_Organization set FLastTradeDate='2026-05-20', FLastTradeAmount=7 where FItemID=11");
        auto bag = Document(c.type, 200 + n++);
        bag->Let("FDate", c.date);
        if (c.opening)
            bag->Let("FIsInit", 1);
        Save(bag);
        EXPECT_EQ(fx_.Cells("select FLastTradeDate, FLastTradeAmount from t_Organization where FItemID=11"), c.stored);
    }
    // A payable document records the supplier's trade.
    Save(Document(2, 300));
    EXPECT_EQ(fx_.Cells("select FLastTradeDate, FLastTradeAmount from t_Supplier where FItemID=21"), "2026-05-10/100");
}

// ---- The import of inventory invoices ----

class InvoiceImportTest : public ContactLedgerTest {
protected:
    // Sales invoice 70 is dated March, with one entry: quantity 2, amount 100, 113 with tax,
    // source type 81. Both modules are put in period 5.
    void SetUp() override {
        ContactLedgerTest::SetUp();
        // The inventory module and the receivable ledger both in May 2026.
        SetParameter("t_SystemProfile", "IC", "CurrentPeriod", "5");
        SetParameter("t_RP_SystemProfile", "ARP", "FARCurPeriod", "5");
        SetParameter("t_RP_SystemProfile", "ARP", "FAPCurPeriod", "5");
        fx_.Insert("ICSale", {{"FInterID", 70},
                              {"FBillNO", "INV-70"},
                              {"FDate", "2026-03-10"},
                              {"FClassTypeID", 1000002},
                              {"FSaleStyle", 101},
                              {"FCurrencyID", 1},
                              {"FExchangerate", 1.0},
                              {"FCustID", 11}});
        fx_.Insert("ICSaleEntry", {{"FInterID", 70},
                                   {"FEntryID", 1},
                                   {"FAuxQty", 2.0},
                                   {"FAmount", 100},
                                   {"FStdAmount", 100},
                                   {"FAmountIncludeTax", 113},
                                   {"FStdAmountIncludeTax", 113},
                                   {"FSourceTranType", 81}});
    }

    // This is the import form of the bag: FinterID, FBillNo and FCustID stand where Document uses
    // FInvoiceID, FNumber and FCustomer. FID 0 means a first import, and 1 means a re-import.
    static DictionaryPtr Invoice(int id = 0) {
        return Bag({{"ArApCaller", 0},
                    {"FImport", 1},
                    {"FType", 3},
                    {"FRP", 1},
                    {"FinterID", 70},
                    {"FID", id},
                    {"FBillNo", "INV-70"},
                    {"FDate", "2026-03-10"},
                    {"FCustID", 11},
                    {"FAmountFor", Money(113)},
                    {"FCurrencyID", 1},
                    {"FSettleDate", "2026-06-30"},
                    {"FSPStyle", 101}});
    }

    // Rows are joined by "," and columns by "/", ordered so the result is stable.
    std::string Plans() {
        return fx_.Cells("select FOrgID, FinterID, FDate, FAmount, FRemainAmountFor, FRP from t_rp_plan_ar"
                        " order by FOrgID, FinterID, FDate",
                        "/", ",");
    }
};

TEST_P(InvoiceImportTest, InvoiceOfAClosedInventoryPeriodLandsInTheCurrentOneWithItsPlanRow) {
    auto props = Invoice();
    const int id = CLng(Save(props));
    ASSERT_GT(id, 0);
    EXPECT_EQ(props->Count(), 0) << "the caller's bag is emptied";

    const std::string where = "FID=" + std::to_string(id);
    // A March invoice lands in 2026 period 5, and FFincDate is the period's first day, 2026-05-01.
    // FDate and FRPDate keep 2026-03-10.
    EXPECT_EQ(Row("FYear, FPeriod, FFincDate, FDate, FRPDate", where), "2026/5/2026-05-01/2026-03-10/2026-03-10");
    EXPECT_EQ(Row("FZ8Import, FInvoiceID, FNumber, FCustomer, FItemClassID, finvoicetype, "
                  "FBillType, FAmount, FExchangeRate",
                  where),
              "1/70/INV-70/11/1/1/1/113/1");
    EXPECT_EQ(fx_.Cells("select FYear, FPeriod, FFincDate, FCheckStatus, "
                       "FArapStatus, FAdjustExchangeRate from ICSale where FInterID=70"),
              "2026/5/2026-05-01/0/0/1");
    // The entry's remains become the tax-inclusive 113 and the quantity 2, and FClassID_SRC is
    // copied from FSourceTranType 81.
    EXPECT_EQ(fx_.Cells("select FRemainAmount, FRemainAmountFor, FRemainQty, FClassID_SRC "
                       "from ICSaleEntry where FInterID=70"),
              "113/113/2/81");
    // One plan row falls due on FSettleDate for the full 113, on the receivable side (FRP 1).
    EXPECT_EQ(Plans(), std::to_string(id) + "/70/2026-06-30/113/113/1");
    EXPECT_EQ(fx_.Scalar("select FLastTradeDate from t_Organization where FItemID=11"), "2026-03-10");

    // Imported again: the same row, its plan replaced by one row.
    EXPECT_EQ(CLng(Save(Invoice(1))), id);
    EXPECT_EQ(fx_.Count("t_RP_Contact"), 1);
    EXPECT_EQ(Plans(), std::to_string(id) + "/70/2026-06-30/113/113/1");
}

TEST_P(InvoiceImportTest, AuditedInvoiceIsLeftAloneByALaterImport) {
    const int id = CLng(Save(Invoice()));
    // The status is set to audited directly. The re-import then returns 0, and neither the amount
    // 113 nor the plan changes.
    fx_.Exec("update t_RP_Contact set FStatus=1");
    auto again = Invoice(1);
    again->Let("FAmountFor", Money(200));
    EXPECT_EQ(Save(again), Variant(int32_t{0}));
    EXPECT_EQ(Row("FAmountFor", "FID=" + std::to_string(id)), "113");
    EXPECT_EQ(fx_.Count("t_rp_plan_ar"), 1);
}

TEST_P(InvoiceImportTest, InvoiceSettledOnIssueIsBornVerified) {
    // Style 100 on both sides gives type 3, status 4 and remain 0. The entry is fully checked: 113
    // in amount and quantity 2, with nothing remaining.
    fx_.Exec("update ICSale set FSaleStyle=100");
    auto props = Invoice();
    props->Let("FSPStyle", 100);
    const int id = CLng(Save(props));
    EXPECT_EQ(Row("finvoicetype, FStatus, FRemainAmountFor", "FID=" + std::to_string(id)), "3/4/0");
    EXPECT_EQ(fx_.Cells("select FCheckStatus, FArapStatus from ICSale where FInterID=70"), "1/4");
    EXPECT_EQ(fx_.Cells("select FCheckAmount, FCheckAmountFor, FRemainAmountFor, FCheckQty "
                       ", FRemainQty from ICSaleEntry where FInterID=70"),
              "113/113/0/2/0");
}

TEST_P(InvoiceImportTest, PurchaseInvoiceInAForeignCurrencyTakesItsRateFromTheCurrency) {
    // Purchase invoice 80 is in currency 3 at rate 21. Its entry holds 2000/2100 in foreign
    // currency and 95/100 in local currency.
    fx_.Insert("ICPurchase", {{"FInterID", 80},
                              {"FBillNO", "PI-80"},
                              {"FDate", "2026-05-12"},
                              {"FClassTypeID", 1000004},
                              {"FPOStyle", 251},
                              {"FCurrencyID", 3},
                              {"FExchangerate", 21.0},
                              {"FSupplyID", 21}});
    fx_.Insert("ICPurchaseEntry", {{"FInterID", 80},
                                   {"FEntryID", 1},
                                   {"FAuxQty", 1.0},
                                   {"FAmount", 2000},
                                   {"FAmountIncludeTax", 2100},
                                   {"FStdAmount", 95},
                                   {"FStdAmountIncludeTax", 100}});
    auto props = Bag({{"ArApCaller", 0},
                      {"FImport", 1},
                      {"FType", 4},
                      {"FRP", 0},
                      {"FinterID", 80},
                      {"FID", 0},
                      {"FBillNo", "PI-80"},
                      {"FDate", "2026-05-12"},
                      {"FCustID", 21},
                      {"FAmountFor", Money(2100)},
                      {"FCurrencyID", 3},
                      {"FSettleDate", "2026-07-31"},
                      {"FSPStyle", 251}});
    const int id = CLng(Save(props));
    // Because the invoice is already in period 5, FFincDate is its own date. The local FAmount is
    // the tax-inclusive 100, and the foreign FAmountFor is 2100.
    EXPECT_EQ(Row("FYear, FPeriod, FFincDate, FAmount, FAmountFor, "
                  "FExchangeRate, finvoicetype, FItemClassID",
                  "FID=" + std::to_string(id)),
              "2026/5/2026-05-12/100/2100/21/4/8");
    // FAdjustExchangeRate × 21 rounds to 1, so the invoice keeps the inverse of the rate.
    EXPECT_EQ(fx_.Cells("select FCheckStatus, FArapStatus, round(FAdjustExchangeRate*21, 6) from "
                       "ICPurchase where FInterID=80"),
              "1/4/1");
    EXPECT_EQ(fx_.Cells("select FCheckAmount, FCheckAmountFor from ICPurchaseEntry where FInterID=80"), "100/2100");
    EXPECT_EQ(fx_.Cells("select FOrgID, FRP, FAmount from t_rp_plan_ap"), std::to_string(id) + "/0/100");
    EXPECT_EQ(fx_.Scalar("select FLastTradeDate from t_Supplier where FItemID=21"), "2026-05-12");
}

TEST_P(InvoiceImportTest, ImportGuards) {
    struct Case {
        const char* name;
        std::function<void(test::DbFixture&, Dictionary&)> arrange;
        int32_t number; // 0: returns 0 and writes nothing
        std::string text;
    };

    const std::string notFinished = std::string("应收应付系统还未结束初始化，业务系统发票不能保存") + "\r\n" +
                                    "解决办法:1.启用应收应付系统并结束初始化" + "\r\n" +
                                    "         2.或者到系统设置里去掉该选项  ";
    // Each guard either raises the listed error or, when its number is 0, returns 0 silently. In
    // both cases the ledger, the plan and ICSale stay as they were.
    const Case cases[] = {
            {"opening unfinished, raise on",
             [](test::DbFixture& fx, Dictionary&) {
                 fx.Exec("update t_RP_SystemProfile set FValue='0' where FKey='FFinishInitAR'");
                 fx.Exec("update t_SystemProfile set FValue='1' where FKey='FRaiseError'");
             },
             err::kSaveCheckFailed, notFinished},
            {"opening unfinished, raise off",
             [](test::DbFixture& fx, Dictionary&) {
                 fx.Exec("update t_RP_SystemProfile set FValue='0' where FKey='FFinishInitAR'");
             },
             0, ""},
            {"number of an opening invoice",
             [](test::DbFixture& fx, Dictionary&) {
                 fx.Insert("t_rp_begdata", {{"FInterID", 5}, {"FType", 3}, {"FBillNo", "INV-70"}});
             },
             err::kInvoiceRepeatsOpening, "发票号码与期初发票重复"},
            {"no invoice id", [](test::DbFixture&, Dictionary& p) { p.Let("FinterID", 0); }, err::kMissingArgument,
             " Missing value: FinterID "},
            {"no amount", [](test::DbFixture&, Dictionary& p) { p.Remove("FAmountFor"); }, err::kMissingArgument,
             " Missing value: FAmountFor "},
            {"no type", [](test::DbFixture&, Dictionary& p) { p.Remove("FType"); }, err::kMissingArgument,
             " Missing value: FType "},
            {"inventory period before the ledger's",
             [](test::DbFixture& fx, Dictionary&) {
                 fx.Exec("update t_SystemProfile set FValue='3' where FCategory='IC' and FKey='CurrentPeriod'");
             },
             err::kBusinessRule, "应收系统期间大于销售系统期间,不能保存发票!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto props = Invoice();
        // Each case on the invoice as SetUp leaves it.
        fx_.Exec("update t_RP_SystemProfile set FValue='1' where FKey='FFinishInitAR'");
        fx_.Exec("update t_SystemProfile set FValue='0' where FKey='FRaiseError'");
        fx_.Exec("update t_SystemProfile set FValue='5' where FCategory='IC' and FKey='CurrentPeriod'");
        fx_.Exec("delete from t_rp_begdata");
        c.arrange(fx_, *props);
        if (c.number == 0) {
            EXPECT_EQ(Save(props), Variant(int32_t{0}));
        } else {
            ComError e = SaveFails(props);
            EXPECT_EQ(e.Number(), c.number);
            EXPECT_EQ(e.Source(), "Quenda.NewBillUpdate:SaveContact");
            EXPECT_EQ(e.Description(), c.text);
        }
        EXPECT_EQ(fx_.Count("t_RP_Contact"), 0);
        EXPECT_EQ(fx_.Count("t_rp_plan_ar"), 0);
        // FYear is null until an import writes it, hence the coalesce.
        EXPECT_EQ(fx_.Cells("select coalesce(FYear,0), FCheckStatus from ICSale where FInterID=70"), "0/0")
                << "the invoice is untouched";
    }
}

TEST_P(InvoiceImportTest, InvoiceNumberIsQuotedWhenCheckedAgainstOpeningInvoices) {
    // An opening invoice numbered INV'70 is stored, so the quote must be compared as data.
    fx_.Insert("t_rp_begdata", {{"FInterID", 5}, {"FType", 3}, {"FBillNo", "INV'70"}});
    auto props = Invoice();
    props->Let("FBillNo", "INV'70");
    EXPECT_EQ(SaveFails(props).Number(), err::kInvoiceRepeatsOpening);
    props = Invoice();
    // This number matches no opening invoice, so the save passes, and the number is stored exactly
    // as given.
    props->Let("FBillNo", "INV'71' or '1'='1");
    EXPECT_GT(CLng(Save(props)), 0);
    EXPECT_EQ(Row("FNumber", "FInvoiceID=70"), "INV'71' or '1'='1");
}

// The Oracle dialect's text is run by the embedded engine's session only.
class InvoiceImportEmbeddedTest : public InvoiceImportTest {};

TEST_P(InvoiceImportEmbeddedTest, OnOracleThePlanOfAReimportedInvoiceIsReplacedInOneBlock) {
    const int id = CLng(Save(Invoice()));
    std::string dsn = fx_.Dsn();
    // This swaps the 16-character SQLite dialect name for Oracle. If the text is missing, find
    // returns npos, and replace then throws std::out_of_range.
    dsn.replace(dsn.find("DBMS Name=SQLite"), 16, "DBMS Name=Oracle");
    // Capture is cleared and is on only around this one call, so only the re-import's statements
    // are logged.
    db::StatementLog::Instance().ClearCaptured();
    db::StatementLog::Instance().SetCapture(true);
    host::Args args{Variant(dsn), Variant(Invoice(1))};
    Variant result = host::CreateObject("Quenda.NewBillUpdate")->Call("SaveContact", args);
    db::StatementLog::Instance().SetCapture(false);
    EXPECT_EQ(CLng(result), id);
    EXPECT_EQ(Plans(), std::to_string(id) + "/70/2026-06-30/113/113/1");
    bool framed = false;
    for (const auto& entry : db::StatementLog::Instance().Captured()) {
        // The last captured statement holding the plan delete decides the result. rfind from 0 is
        // a starts-with test, so the delete must sit inside one Begin … End block.
        if (entry.text.find("delete from t_rp_plan_ar") != std::string::npos)
            framed = entry.text.rfind(" Begin \r\n", 0) == 0 && entry.text.ends_with(";\r\n End;");
    }
    EXPECT_TRUE(framed);
}

// ---- Plan rows against their contact row ----

TEST_P(InvoiceImportTest, PlanRowsAddUpToTheContactAfterSaveSettlementAndItsUndo) {
    // Sums one contact row's plan rows as "amount/amountFor/remainFor".
    auto sums = [&](int contact) {
        return fx_.Cells("select sum(FAmount), sum(FAmountFor), sum(FRemainAmountFor) from "
                        "t_rp_plan_ar where FOrgID=" +
                        std::to_string(contact));
    };
    // Settles or undoes an amount against the given contact row's plan, dated 2026-05-20.
    auto verify = [&](const char* method, int contact, double amount) {
        auto props = Bag({{"FContactID", contact},
                          {"FID", 5},
                          {"FCheckAmount", Money(amount)},
                          {"FCheckAmountFor", Money(amount)},
                          {"FCheckDate", "2026-05-20"}});
        host::Args args{Variant(fx_.Dsn()), Variant(props)};
        host::CreateObject("Quenda.NewBillUpdate")->Call(method, args);
    };

    // An imported invoice: its one plan row.
    const int invoice = CLng(Save(Invoice()));
    EXPECT_EQ(sums(invoice), "113/113/113");
    verify("UpdateRPDetail", invoice, 40);
    // Settling 40 leaves 113 - 40 = 73 remaining. Undoing it restores 113.
    EXPECT_EQ(sums(invoice), "113/113/73");
    verify("UnUpdateRPDetail", invoice, 40);
    EXPECT_EQ(sums(invoice), "113/113/113");

    // An other receivable bill with a plan of two instalments.
    const int bill = CLng(Save(Document(1)));
    // The two instalments, 60 + 40, add up to the bill's amount of 100.
    auto plan = NewVector();
    for (auto [date, amount] : {std::pair{"2026-06-30", 60.0}, std::pair{"2026-07-31", 40.0}}) {
        plan->Add(Variant(Bag({{"FDate", date},
                               {"FAmount", Money(amount)},
                               {"FAmountFor", Money(amount)},
                               {"FRemainAmount", Money(amount)},
                               {"FRemainAmountFor", Money(amount)}})));
    }
    host::Args args{Variant(fx_.Dsn()), Variant(plan), Variant(bill), Variant(true)};
    host::CreateObject("Quenda.NewBillUpdate")->Call("SaveRPDetail", args);
    // After SaveRPDetail, the plan totals must equal the contact row's own amounts.
    EXPECT_EQ(sums(bill), Row("FAmount, FAmountFor, FRemainAmountFor", "FID=" + std::to_string(bill)));
    verify("UpdateRPDetail", bill, 75);
    // Settling 75 against both instalments leaves 100 - 75 = 25 remaining in total.
    EXPECT_EQ(sums(bill), "100/100/25");
    verify("UnUpdateRPDetail", bill, 75);
    EXPECT_EQ(sums(bill), "100/100/100");
}

INSTANTIATE_TEST_SUITE_P(Engines, ContactLedgerTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

INSTANTIATE_TEST_SUITE_P(Engines, InvoiceImportTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

// SQLite only, because the Oracle test rewrites a DSN that must contain the SQLite dialect name.
INSTANTIATE_TEST_SUITE_P(Embedded,
                         InvoiceImportEmbeddedTest,
                         ::testing::Values(test::Engine::SQLite),
                         [](const auto& info) { return test::EngineName(info.param); });

} // namespace
} // namespace quenda

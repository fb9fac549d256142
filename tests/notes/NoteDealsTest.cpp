// The deals of an audited note through RPBillUpdate: endorsement, transfer, discount and settlement with their
// ledger bills, the cashier's register and the credit data; the un-endorsement with its red bill and
// verification; the return of a note and of an opening note. A refused or failing deal leaves every table
// as it was.
#include "audit/AuditFixture.h"
#include "core/ErrorNumbers.h"
#include "fixtures/BillScenario.h"
#include "fixtures/EveryTable.h"
#include "suite/SalesCredit.h"
#include "suite/StandIn.h"

#include <functional>
#include <map>
#include <random>
#include <set>

namespace quenda::test {
namespace {

// kNoteClass is the class AuditedNote audits under. The deal kinds are the billType values that
// SaveBillInfo accepts; 7 is refused as unknown.
constexpr int kNoteClass = 1000027;
constexpr int kEndorse = 2, kTransfer = 3, kDiscount = 4, kSettle = 5;

class NoteDealsTest : public AuditTest, public ::testing::WithParamInterface<Engine> {
protected:
    // Clearing the journal here means calls recorded by earlier tests are never counted.
    NoteDealsTest() : AuditTest(GetParam()) { suite::CallJournal::Clear(); }

    // Columns (or aggregates) of the rows of `table` where `where` holds: values joined by `sep`, rows by ";".
    std::string Fields(const std::string& table,
                       const std::string& columns,
                       const std::string& where,
                       const std::string& sep = "/") {
        // table and where are pasted into the SQL as they are, so where may carry an order by
        // after its condition, as several tests rely on.
        return fx_.Rows("select " + columns + " from " + table + " where " + where, sep);
    }

    // A receivable note of the customer, audited: its receipt bill is made and audited too, as a return needs.
    int AuditedNote(double amount = 800, const char* no = "N-7") {
        // Note(amount, 1, no) makes the note. Check audits it under kNoteClass and returns its
        // receipt bill id, which is kept in receipt_ for the return tests. Each call overwrites
        // receipt_.
        const int note = Note(amount, 1, no);
        receipt_ = Check(kNoteClass, note, false);
        EXPECT_GT(receipt_, 0);
        return note;
    }

    static DictionaryPtr Bag(std::initializer_list<std::pair<const char*, Variant>> values) {
        auto p = NewDictionary();
        // Each pair is set in order on a new dictionary.
        for (const auto& [k, v] : values)
            p->Let(k, v);
        return p;
    }

    // A new endorsement to the supplier, paying it (FAPDebt) unless other flags are given.
    static DictionaryPtr Endorsement(int note, double amount = 800, const char* flag = "FAPDebt") {
        auto p = Bag({{"FBillID", note},
                      {"EditMode", "New"},
                      {"FDate", "2026-12-10"},
                      {"FCustomer", kSupplier},
                      {"FCustomerName", "Supply"},
                      {"FItemClassID", 8},
                      {"FAmount", amount},
                      {"FExchangerate", 1.0},
                      {"FExchangeRate", 1.0},
                      {"FOperator", "*"},
                      {"FCurrencyID", 1},
                      {"FClassTypeID", 1000018},
                      {"FAccountID", 2202},
                      {"UserID", 1}});
        // A null or empty flag sets none; this is how the case "endorsement without a bill" ends
        // up with no ledger bill.
        if (flag != nullptr && *flag != '\0')
            p->Let(flag, 1);
        return p;
    }

    // Transfers 600 of the note. Customer 0 is the refused case "a transfer to nobody".
    static DictionaryPtr Transfer(int note, int customer = kCustomer) {
        return Bag({{"FBillID", note},
                    {"EditMode", "New"},
                    {"FDate", "2026-12-12"},
                    {"FCustomer", customer},
                    {"FItemClassID", 1},
                    {"FExportAmount", 600},
                    {"FExchangerate", 1.0},
                    {"FExchangeRate", 1.0},
                    {"FOperator", "*"},
                    {"FCurrencyID", 1},
                    {"FClassTypeID", 1000021},
                    {"UserID", 1}});
    }

    // Discounts 780 with a benefit of 20 on date. The cases show that 2026-12-02 is accepted,
    // while 2026-12-01 and 2027-03-01 are refused.
    static DictionaryPtr Discount(int note, const char* date = "2026-12-20") {
        return Bag({{"FBillID", note},
                    {"EditMode", "New"},
                    {"FDate", date},
                    {"FBank", "Bank of O'Hara"},
                    {"FCurrencyID", 1},
                    {"FExchangerate", 1.0},
                    {"FDiscountAmount", 780},
                    {"FDiscountAmount1", 780},
                    {"FDiscountRate", 0.05},
                    {"FAdjustDay", 3},
                    {"FBenefit", 20}});
    }

    // Settles the whole 800 of the note.
    static DictionaryPtr Settlement(int note) {
        return Bag({{"FBillID", note},
                    {"EditMode", "New"},
                    {"FDate", "2027-03-01"},
                    {"FCurrencyID", 1},
                    {"FExchangerate", 1.0},
                    {"FAmountFor", 800},
                    {"FAmount", 800}});
    }

    // SaveBillInfo writes the ledger bill's id into props as FRPBillID and returns that bill's
    // number, empty when no bill is made. Tests read FRPBillID back from the same props after the
    // call.
    Variant Deal(const DictionaryPtr& props, int billType, bool arp = true) {
        host::Args args{Variant(fx_.Dsn()), Variant(props), Variant(billType), Variant(arp)};
        return host::CreateObject("Quenda.RPBillUpdate")->Call("SaveBillInfo", args);
    }

    template <class F>
    static std::optional<ComError> Fails(F&& f) {
        // Only ComError is turned into a value; any other exception still fails the test.
        try {
            f();
        } catch (const ComError& e) {
            return e;
        }
        return std::nullopt;
    }

    DictionaryPtr UnEndorsement(int note, const DictionaryPtr& done) {
        const std::string n = std::to_string(note);
        // Finds the note's single active endorsement row; std::stoi throws if there is none.
        const int endorseRow = std::stoi(Field("t_RP_Bill_Endorse", "FDetailID", "FActive=1 and FBillID=" + n));
        const int linkType =
                std::stoi(Field("t_RP_Bill_Endorse", "FBillType", "FDetailID=" + std::to_string(endorseRow)));
        // The linked bill is the one Deal wrote into done as FRPBillID. FBillNo is N-7 whatever
        // the note's number is.
        return Bag({{"FBillID", note},
                    {"FBillNo", "N-7"},
                    {"FUnEndorseDate", "2026-12-15"},
                    {"FLinkBillType", linkType},
                    {"FLinkBillID", done->Get("FRPBillID")},
                    {"linkFClassTypeID", 1000018},
                    {"FEndorseID", endorseRow},
                    {"FBenefit", 0},
                    {"FExpense", 0}});
    }

    DictionaryPtr UnEndorse(const DictionaryPtr& props) {
        auto ret = NewDictionary();
        host::Args args{Variant(fx_.Dsn()), Variant(props), Variant(ret)};
        // SaveUnEndorseBill fills ret with the red bill's FBillNo and the verification's FCheckNo,
        // which are empty when no red bill is made.
        host::CreateObject("Quenda.RPBillUpdate")->Call("SaveUnEndorseBill", args);
        return ret;
    }

    Variant Untread(int note, int link, int kind, const DictionaryPtr& idict) {
        // The tests pass kind 0 with the note's receipt and 1 with an endorsement's bill; with
        // kind 2 the note keeps its state.
        auto rows = test::UntreadRows(note, link, kind);
        host::Args args{Variant(fx_.Dsn()), Variant(rows), Variant(idict)};
        return host::CreateObject("Quenda.RPBillUpdate")->Call("Untread", args);
    }

    // The return is dated 2026-12-28 in period 2026/12. Status 2 is passed when an endorsement's
    // bill is returned.
    static DictionaryPtr ReturnDict(int status = 1) {
        return Bag({{"ARP", true},
                    {"FUntreadDate", "2026-12-28"},
                    {"FYear", 2026},
                    {"FPeriod", 12},
                    {"FIsInit", 0},
                    {"Fstatus", status}});
    }

    // Every table a deal, a return or an un-endorsement writes, as one text.
    std::string AllRows() {
        std::string s;
        // Each query's rows are joined by ':' and ended by '|', so comparing two results compares
        // every listed table at once. t_RP_Contact is read twice, once for its status and once for
        // its remaining amounts.
        for (const char* sql :
             {"select FID, FStatus, FToBal, FYear, FPeriod, FFincDate from t_RP_Contact order by FID",
              "select FBillID, FStatus, FChecker from t_RP_ARPBill order by FBillID",
              "select FBillID, FStatus, FChecker from t_RP_NewReceiveBill order by FBillID",
              "select FBillID, FStatus, FReceiveBillID, FUntreadDate from t_RP_Bill order by FBillID",
              "select FYear, FPeriod, FCustomer, FEndBalance from t_RP_ContactBal order by FYear, FPeriod, FCustomer, "
              "FRP, FCurrencyID, FDepartment, FEmployee, FAccountID",
              "select FDetailID, FType, FActive, FEndorseID, FAmount, FRPBillID from t_RP_Bill_Endorse order by "
              "FDetailID",
              "select count(*) from t_RP_Bill_Transfer", "select count(*) from t_RP_Bill_Discount",
              "select count(*) from t_RP_Bill_Settle",
              "select FID, FRemainAmount, FCustomer, FDate from t_RP_Contact order by FID",
              "select FID, FContactID, FCheckAmount from t_RP_NewCheckInfo order by FID, FContactID",
              "select count(*) from t_rp_plan_ar", "select FID, FStatus from cn_Bill order by FID"})
            s += fx_.Rows(sql, ":") + "|";
        return s;
    }

    // The open amounts of the ledger, per side and partner.
    std::string OpenAmounts() {
        // Only partners with a non-zero sum appear, so a fully settled ledger gives an empty text.
        return fx_.Rows("select FRP, FCustomer, sum(FRemainAmount) from t_RP_Contact group by FRP,FCustomer "
                        "having sum(FRemainAmount)<>0 order by FRP,FCustomer",
                        ":");
    }

    void RegisterNote(const char* no = "N-7") {
        // The cashier's row for note number no. Tests find it by FNumber, so each note in a test
        // needs its own number.
        fx_.Insert("cn_Bill", {{"FArAp", 1}, {"FBillTypeID", 41}, {"FNumber", no}, {"FAmount", 800}});
    }

    // Gives N-101, N-102 and so on, in the order of calls within a test.
    std::string NextNumber() { return "N-" + std::to_string(100 + ++notes_); }

    int receipt_ = 0;
    int notes_ = 0;
};

TEST_P(NoteDealsTest, EachDealWritesItsRowItsLedgerBillAndTheNotesState) {
    struct Case {
        const char* name;
        int billType;
        std::function<DictionaryPtr(int)> props;
        int status;
        const char* dealTable;
        const char* ledger; // the ledger bill made, "" when none
        int cashierState;   // cn_Bill.FStatus afterwards
    };

    // Each case gives the deal kind, its props, the note's state afterwards, the table of the deal
    // row, the ledger bill as "table:column=value,..." and the cashier row's state afterwards.
    const Case cases[] = {
            {"endorsement paying a supplier", kEndorse, [](int n) { return Endorsement(n); }, 2, "t_RP_Bill_Endorse",
             "t_RP_NewReceiveBill:FRP=0,FPre=1,FBillType=996,FSource=1,FAmount=800,FSettle=4,FClassTypeID=1000018", 1},
            {"endorsement offsetting a payable", kEndorse, [](int n) { return Endorsement(n, 800, "FOffsetPay"); }, 2,
             "t_RP_Bill_Endorse", "t_RP_NewReceiveBill:FRP=0,FPre=0,FBillType=996,FSource=1,FAmount=800", 1},
            {"endorsement becoming a receivable", kEndorse,
             [](int n) {
                 auto p = Endorsement(n, 500, "FARDebt");
                 p->Let("FClassTypeID", 1000021);
                 return p;
             },
             2, "t_RP_Bill_Endorse", "t_RP_ARPBill:FRP=1,FBillType=989,FSource=3,FAmount=500,FAccountID=2202", 1},
            {"endorsement without a bill", kEndorse, [](int n) { return Endorsement(n, 800, ""); }, 2,
             "t_RP_Bill_Endorse", "", 1},
            {"transfer", kTransfer, [](int n) { return Transfer(n); }, 3, "t_RP_Bill_Transfer",
             "t_RP_ARPBill:FRP=1,FBillType=993,FSource=1,FAmount=600,FCustomer=11,FAccountID=1122", 0},
            {"discount", kDiscount, [](int n) { return Discount(n); }, 4, "t_RP_Bill_Discount", "", 2},
            {"discount on the financial date", kDiscount, [](int n) { return Discount(n, "2026-12-02"); }, 4,
             "t_RP_Bill_Discount", "", 2},
            {"settlement", kSettle, [](int n) { return Settlement(n); }, 5, "t_RP_Bill_Settle", "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh note and cashier row, so it never sees another case's deal.
        const std::string no = NextNumber();
        const int note = AuditedNote(800, no.c_str());
        RegisterNote(no.c_str());
        auto props = c.props(note);
        const Variant result = Deal(props, c.billType);
        const std::string n = std::to_string(note);
        EXPECT_EQ(Field("t_RP_Bill", "FStatus", "FBillID=" + n), std::to_string(c.status));
        EXPECT_EQ(Field(c.dealTable, "count(*)", "FBillID=" + n), "1");
        EXPECT_EQ(Field("cn_Bill", "FStatus", "FNumber='" + no + "'"), std::to_string(c.cashierState));
        const std::string ledger = c.ledger;
        // Without a ledger bill, the result is empty and neither ledger table has a row sourced
        // from the note.
        if (ledger.empty()) {
            EXPECT_EQ(TextOrEmpty(result), "");
            EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill", "FSource=1 and FSourceID=" + n), 0);
            EXPECT_EQ(fx_.Count("t_RP_ARPBill", "FSourceID=" + n), 0);
            continue;
        }
        const std::string table = ledger.substr(0, ledger.find(':'));
        std::string columns, expected;
        // For "t_RP_ARPBill:FRP=1,FBillType=993" this builds the columns "FRP, FBillType" and the
        // expected "1,993", which Fields reads back with ',' between values.
        for (size_t at = ledger.find(':') + 1; at < ledger.size();) {
            // find gives npos after the last pair; min turns that into the text's end, so the loop
            // stops.
            const size_t comma = std::min(ledger.find(',', at), ledger.size());
            const std::string pair = ledger.substr(at, comma - at);
            columns += (columns.empty() ? "" : ", ") + pair.substr(0, pair.find('='));
            expected += (expected.empty() ? "" : ",") + pair.substr(pair.find('=') + 1);
            at = comma + 1;
        }
        const std::string bill = CStr(props->Get("FRPBillID"));
        EXPECT_EQ(Fields(table, columns, "FBillID=" + bill, ","), expected);
        // The number Deal returned is the ledger bill's FNumber.
        EXPECT_EQ(Field(table, "FNumber", "FBillID=" + bill), CStr(result));
        EXPECT_EQ(Field(table, "FSourceID", "FBillID=" + bill), n);
        // The ledger row of the bill.
        const std::string contact =
                table == "t_RP_ARPBill" ? "FType=1 and FRPBillID=" + bill : "FType=6 and FBillID=" + bill;
        EXPECT_EQ(Field("t_RP_Contact", "count(*)", contact), "1");
        if (c.billType == kEndorse) {
            // A new endorsement is type 1, active, chained to nothing (FEndorseID 0) and points to
            // its bill. Its FBillType is 2 for an t_RP_ARPBill bill and 1 otherwise.
            EXPECT_EQ(Fields("t_RP_Bill_Endorse", "FType, FActive, FEndorseID, FRPBillID, FBillType", "FBillID=" + n),
                      "1/1/0/" + bill + (table == "t_RP_ARPBill" ? "/2" : "/1"));
        }
    }
}

TEST_P(NoteDealsTest, DealTellsTheCreditServiceAndTheCashierRegister) {
    const int note = AuditedNote();
    RegisterNote();
    suite::CallJournal::Clear();
    Deal(Settlement(note), kSettle);
    // The newest AdjustCredit journal row for the note.
    EXPECT_EQ(fx_.Rows("select top 1 FBillSource, FActType, FDetailActType, FDoSwitch from zs_SalesCreditJournal "
                       "where FMember='AdjustCredit' and FInterID=" +
                       std::to_string(note) + " order by FID desc"),
              "1/11/2/1");
    auto arrive = suite::CallJournal::Calls("CashNotes.BillUpdate", "SetArrive");
    ASSERT_EQ(arrive.size(), 1u);
    // The second argument (index 1) of SetArrive is the FID of the cashier row.
    EXPECT_EQ(CLng(host::Arg(arrive[0].args, 1)), std::stoi(Field("cn_Bill", "FID", "FNumber='N-7'")));

    // With the registers kept apart the register hears nothing.
    const int other = AuditedNote(300, "N-8");
    RegisterNote("N-8");
    // With FARSyncCn at "0", no CashNotes.BillUpdate method is called at all.
    SetProfile("FARSyncCn", "0");
    suite::CallJournal::Clear();
    Deal(Settlement(other), kSettle);
    EXPECT_TRUE(suite::CallJournal::Calls("CashNotes.BillUpdate").empty());
}

TEST_P(NoteDealsTest, RefusedOrFailingDealLeavesEveryTableAsItWas) {
    struct Case {
        const char* name;
        int status; // the note's state before the deal, -1 to keep the audited state
        int billType;
        std::function<DictionaryPtr(int)> props;
        int32_t number;
        const char* text; // the start of the description, "" when not tested
    };

    // Statuses 0, 5 and 11 are forced onto the audited note before the deal. A number of 0 skips
    // the number check, and "" skips the text check.
    const Case cases[] = {
            {"a note not yet audited", 0, kEndorse, [](int n) { return Endorsement(n); }, err::kBusinessRule,
             "票据当前状态不能进行此项处理！"},
            {"a settled note", 5, kTransfer, [](int n) { return Transfer(n); }, err::kBusinessRule,
             "票据当前状态不能进行此项处理！"},
            {"a returned note", 11, kSettle, [](int n) { return Settlement(n); }, err::kBusinessRule,
             "票据当前状态不能进行此项处理！"},
            {"a change of a deal the note does not have", -1, kDiscount,
             [](int n) {
                 auto p = Discount(n);
                 p->Let("EditMode", "Edit");
                 return p;
             },
             err::kBusinessRule, "票据当前状态不能进行此项处理！"},
            {"an unknown note", -1, kSettle, [](int) { return Settlement(999); }, err::kRecordDeleted,
             "Record missing"},
            {"an unknown deal kind", -1, 7, [](int n) { return Settlement(n); }, err::kNoteActionInvalid,
             "Invalid Bill Deal Type"},
            {"a discount on the due date", -1, kDiscount, [](int n) { return Discount(n, "2027-03-01"); },
             err::kBusinessRule, "贴现日期必须大于等于财务日期，小于到期日期！"},
            {"a discount before the financial date", -1, kDiscount, [](int n) { return Discount(n, "2026-12-01"); },
             err::kBusinessRule, ""},
            {"an endorsement paying nobody", -1, kEndorse,
             [](int n) {
                 auto p = Endorsement(n);
                 p->Let("FCustomer", 0);
                 return p;
             },
             err::kMissingArgument, "请输入往来单位 "},
            {"a transfer to nobody", -1, kTransfer, [](int n) { return Transfer(n, 0); }, err::kMissingArgument,
             "Please Input Customer "},
            {"a failing credit service", -1, kEndorse, [](int n) { return Endorsement(n); }, err::kCreditUpdateFailed,
             "信用数据更新失败,错误原因:"},
            {"a failing cashier register", -1, kSettle, [](int n) { return Settlement(n); }, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string no = NextNumber();
        const int note = AuditedNote(800, no.c_str());
        RegisterNote(no.c_str());
        if (c.status >= 0)
            fx_.Exec("update t_RP_Bill set FStatus=" + std::to_string(c.status) +
                     " where FBillID=" + std::to_string(note));
        // These are declared inside the loop, so the credit rules and the failing SetArrive end
        // with each iteration.
        std::optional<suite::FailSwitch> failing;
        std::optional<suite::ScopedSalesCreditRules> credit;
        if (std::string(c.name) == "a failing credit service") {
            suite::SalesCreditRules rules;
            rules.adjustAnswer = false;
            rules.adjustReason = "the credit ledger is locked";
            credit.emplace(rules);
        }
        if (std::string(c.name) == "a failing cashier register")
            failing.emplace("CashNotes.BillUpdate", "SetArrive");
        // Taken after the status change and the switches, so only the deal's own writes are
        // compared.
        const std::string before = AllRows();
        auto e = Fails([&] { Deal(c.props(note), c.billType); });
        ASSERT_TRUE(e.has_value());
        if (c.number != 0) {
            EXPECT_EQ(e->Number(), c.number);
        }
        if (*c.text != '\0') {
            // Only the start of the description is compared; the credit case, for one, goes on
            // with the service's reason.
            EXPECT_EQ(e->Description().substr(0, std::string(c.text).size()), c.text);
        }
        EXPECT_EQ(AllRows(), before);
    }
}

TEST_P(NoteDealsTest, ChangedDealTouchesOnlyItsOwnRowAndItsBillsLedgerRow) {
    const int note = AuditedNote();
    const std::string n = std::to_string(note);
    auto first = Endorsement(note);
    Deal(first, kEndorse);
    // The first endorsement is undone and a second one to class 1000021 follows, so the note has
    // three endorsement rows.
    UnEndorse(UnEndorsement(note, first));
    auto second = Endorsement(note, 800, "FARDebt");
    second->Let("FClassTypeID", 1000021);
    Deal(second, kEndorse);
    const std::string bill = CStr(second->Get("FRPBillID"));

    // The change keeps FARDebt and class 1000021 but moves the partner, the date and a benefit of
    // 5 onto the existing bill.
    auto change = Endorsement(note, 800, "FARDebt");
    change->Let("EditMode", "Edit");
    change->Let("FRPBillID", bill);
    change->Let("FCustomer", kCustomer);
    change->Let("FItemClassID", 1);
    change->Let("FDate", "2026-12-18");
    change->Let("FBenefit", 5);
    Deal(change, kEndorse);
    // Only the active endorsement changes; it keeps its place in the chain.
    EXPECT_EQ(Fields("t_RP_Bill_Endorse", "FType, FActive, coalesce(FBenefit,0), FEndorseID",
                     "FBillID=" + n + " order by FDetailID"),
              "1/0/0/0;2/0/0/" +
                      std::to_string(std::stoi(Field("t_RP_Bill_Endorse", "min(FDetailID)", "FBillID=" + n))) +
                      ";1/1/5/" + Field("t_RP_Bill_Endorse", "FDetailID", "FType=2 and FBillID=" + n));
    EXPECT_EQ(Fields("t_RP_ARPBill", "FCustomer, FDate", "FBillID=" + bill), "11/2026-12-18");
    // Both the bill and its ledger row follow the new partner and date.
    EXPECT_EQ(Fields("t_RP_Contact", "FCustomer, FDate", "FType=1 and FRPBillID=" + bill), "11/2026-12-18");

    // Once its bill is audited the endorsement cannot change.
    ASSERT_EQ(Check(1000021, std::stoi(bill), false), 1);
    const std::string before = AllRows();
    // The same change, refused now that the bill is audited, with no table changed.
    auto e = Fails([&] { Deal(change, kEndorse); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kBillCheckedOrAudited);
    EXPECT_EQ(AllRows(), before);
}

TEST_P(NoteDealsTest, UnEndorsementCancelsTheEndorsementsBillAndRestoresTheHolder) {
    struct Case {
        const char* name;
        const char* flag;
        const char* red; // columns of the red bill
        const char* redValues;
    };

    // Each red bill carries -800 and source 13; (FStatus&1) expects bit 1 set.
    const Case cases[] = {
            {"payment bill", "FAPDebt",
             "FRP, FClassTypeID, FBillType, FPre, FSource, FAmount, FReceiveAmount, (FStatus&1)",
             "0/1000017/1001/-1/13/-800/800/1"},
            {"other receivable bill", "FARDebt", "FRP, FClassTypeID, FBillType, FSource, FAmount, (FStatus&1)",
             "1/1000021/970/13/-800/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int note = AuditedNote(800, NextNumber().c_str());
        const std::string n = std::to_string(note);
        // Open amounts before the endorsement, to compare once it is reversed.
        const std::string open = OpenAmounts();
        auto endorse = Endorsement(note, 800, c.flag);
        if (std::string(c.flag) == "FARDebt")
            endorse->Let("FClassTypeID", 1000021);
        Deal(endorse, kEndorse);
        const std::string bill = CStr(endorse->Get("FRPBillID"));
        const std::string endorseRow = Field("t_RP_Bill_Endorse", "FDetailID", "FBillID=" + n);

        auto ret = UnEndorse(UnEndorsement(note, endorse));
        const bool payment = std::string(c.flag) == "FAPDebt";
        const std::string redTable = payment ? "t_RP_NewReceiveBill" : "t_RP_ARPBill";
        // The un-endorsement row (type 2) points to its red bill through FRPBillID.
        const std::string red = Field("t_RP_Bill_Endorse", "FRPBillID", "FType=2 and FBillID=" + n);
        EXPECT_EQ(Fields(redTable, c.red, "FBillID=" + red), c.redValues);
        EXPECT_EQ(CStr(ret->Get("FBillNo")), Field(redTable, "FNumber", "FBillID=" + red));
        const std::string checkNo = CStr(ret->Get("FCheckNo"));
        ASSERT_FALSE(checkNo.empty());
        // One verification of two rows, 800 against -800, so the amounts sum to 0; FCheckManer is
        // 3.
        EXPECT_EQ(Fields("t_RP_NewCheckInfo", "count(*), sum(FCheckAmount), max(FCheckManer)", "FID=" + checkNo),
                  "2/0/3");
        EXPECT_EQ(Field("t_RP_NewCheckInfo", "FUnEndorse", "FBillID=" + red), "1");
        // The endorsement's bill and its red bill leave nothing open: the partner is back where it was.
        EXPECT_EQ(OpenAmounts(), open);
        EXPECT_EQ(Fields("t_RP_Bill_Endorse", "FType, FActive, FAmount, FEndorseID",
                         "FBillID=" + n + " order by FDetailID"),
                  "1/0/800/0;2/1/-800/" + endorseRow);
        // State 9 follows an un-endorsement.
        EXPECT_EQ(Field("t_RP_Bill", "FStatus", "FBillID=" + n), "9");

        // The note can be endorsed again; the new row follows the un-endorsement and is the only active one.
        auto again = Endorsement(note, 800, "");
        Deal(again, kEndorse);
        const std::string back = Field("t_RP_Bill_Endorse", "FDetailID", "FType=2 and FBillID=" + n);
        // Exactly one row is active, and its FEndorseID is the un-endorsement's FDetailID.
        EXPECT_EQ(Fields("t_RP_Bill_Endorse", "count(*), max(FEndorseID)", "FActive=1 and FBillID=" + n), "1/" + back);
    }
}

TEST_P(NoteDealsTest, RefusedUnEndorsementChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(Dictionary&)> change;
        bool failVerification;
        int32_t number;
        const char* text;
    };

    // Each case changes one field of a valid un-endorsement, or makes the verification fail.
    const Case cases[] = {
            {"no linked bill", [](Dictionary& p) { p.Let("FLinkBillType", 0); }, false, err::kBusinessRule,
             "背书－转其他的票据不提供票据背书退回功能。"},
            {"a linked bill that is gone", [](Dictionary& p) { p.Let("FLinkBillID", 999); }, false, err::kRecordDeleted,
             "Record missing"},
            {"an endorsement that is not the active one", [](Dictionary& p) { p.Let("FEndorseID", 999); }, false,
             err::kNoteCancelledByOther, ""},
            {"a failing verification", nullptr, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int note = AuditedNote(800, NextNumber().c_str());
        auto endorse = Endorsement(note);
        Deal(endorse, kEndorse);
        auto props = UnEndorsement(note, endorse);
        if (c.change)
            c.change(*props);
        std::optional<suite::FailSwitch> failing;
        // Makes SaveCheckByNumber of RecvMatch.NewBillCheck fail, so the failure comes after the
        // red bill is begun.
        if (c.failVerification)
            failing.emplace("RecvMatch.NewBillCheck", "SaveCheckByNumber");
        const std::string before = AllRows();
        auto e = Fails([&] { UnEndorse(props); });
        ASSERT_TRUE(e.has_value());
        // rfind from position 0 matches only at the start, so this tests the prefix of the source.
        EXPECT_EQ(e->Source().rfind("Quenda.RPBillUpdate.SaveUndorseRPBill", 0), 0u) << e->Source();
        if (c.number != 0) {
            EXPECT_EQ(e->Number(), c.number);
        }
        if (*c.text != '\0') {
            EXPECT_EQ(e->Description(), c.text);
        }
        EXPECT_EQ(AllRows(), before);
    }

    // A second un-endorsement of the same endorsement is refused: the note is no longer endorsed.
    const int note = AuditedNote(500, "N-9");
    auto endorse = Endorsement(note, 500);
    Deal(endorse, kEndorse);
    // The same props are used for both calls.
    auto props = UnEndorsement(note, endorse);
    UnEndorse(props);
    const std::string before = AllRows();
    auto e = Fails([&] { UnEndorse(props); });
    ASSERT_TRUE(e.has_value());
    // The first un-endorsement left the note in state 9, which is no longer endorsed.
    EXPECT_EQ(e->Description(), "票据当前状态不能进行此项处理！");
    EXPECT_EQ(AllRows(), before);
}

TEST_P(NoteDealsTest, ReturnCancelsTheNotesReceiptWithAVerifiedRedBill) {
    const int note = AuditedNote();
    // The receipt must be audited, or the return is refused, as the guard test shows.
    ASSERT_EQ(Check(1000005, receipt_, false), 1);
    const std::string n = std::to_string(note);
    const std::string r = std::to_string(receipt_);
    const std::string open = OpenAmounts();
    EXPECT_TRUE(CBool(Untread(note, receipt_, 0, ReturnDict())));

    EXPECT_EQ(Fields("t_RP_Bill", "FStatus, FUntreadDate", "FBillID=" + n), "11/2026-12-28");
    // The only t_RP_NewReceiveBill of type 982 is the red bill of this return.
    const std::string red = Field("t_RP_NewReceiveBill", "FBillID", "FBillType=982");
    // A value of 5 for (FStatus&5) means bits 1 and 4 are both set.
    EXPECT_EQ(Fields("t_RP_NewReceiveBill", "FClassTypeID, FPre, FSource, FAmount, FYear, FPeriod, (FStatus&5)",
                     "FBillID=" + red),
              "1000015/-1/6/-800/2026/12/5");
    EXPECT_EQ(Fields("t_RP_NewReceiveBill", "(FStatus&4), FCheckStatus", "FBillID=" + r), "4/1");
    EXPECT_EQ(Fields("t_RP_NewCheckInfo", "count(distinct FID), count(*)", "1=1"), "1/2");
    // Ordered by amount: the receipt's 800 with FUnTreadID 0, then the red bill's -800 pointing to
    // the red bill, both marked FUnTread.
    EXPECT_EQ(Fields("t_RP_NewCheckInfo", "FCheckAmount, FUnTread, FUnTreadID", "1=1 order by FCheckAmount desc", ":"),
              "800:1:0;-800:1:" + red);
    EXPECT_EQ(
            Fields("t_RP_Contact", "FRemainAmount, (FStatus&4)", "FBillID in (" + r + "," + red + ") and FType=5", ":"),
            "0:4;0:4");
    // The receipt and its red bill cancel each other: nothing of the note is open with the customer any more.
    EXPECT_EQ(open, "1:11:800");
    EXPECT_EQ(OpenAmounts(), "");
    EXPECT_EQ(Field("t_RP_Contact", "sum(FAmount)", "FBillID in (" + r + "," + red + ") and FType=5"), "0");
    // The newest AdjustCredit journal row for the note.
    EXPECT_EQ(fx_.Rows("select top 1 FDetailActType, FDoSwitch from zs_SalesCreditJournal "
                       "where FMember='AdjustCredit' and FInterID=" +
                       n + " order by FID desc"),
              "3/1");
}

TEST_P(NoteDealsTest, ReturnStatesLinksAndGuards) {
    struct Case {
        const char* name;
        int status; // the note's state before the return
        bool auditReceipt;
        int kind;
        const char* after; // the note's state afterwards, or the refusal
        int redBills;
    };

    // States 1 and 9 become 11 and state 2 becomes 12. Kind 2 leaves state 1 and makes no red
    // bill. An unaudited receipt is refused with the given text.
    const Case cases[] = {
            {"audited note", 1, true, 0, "11", 1},
            {"un-endorsed note", 9, true, 0, "11", 1},
            {"endorsed note", 2, true, 0, "12", 1},
            {"an endorsement's other bill is not returned", 1, true, 2, "1", 0},
            {"receipt not audited", 1, false, 0, "对应单据未审核，不能退票！", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int note = AuditedNote(800, NextNumber().c_str());
        if (c.auditReceipt) {
            ASSERT_EQ(Check(1000005, receipt_, false), 1);
        }
        // Forced after the audit, so the receipt stays audited whatever state the note is given.
        fx_.Exec("update t_RP_Bill set FStatus=" + std::to_string(c.status) + " where FBillID=" + std::to_string(note));
        const std::string before = AllRows();
        auto e = Fails([&] { Untread(note, receipt_, c.kind, ReturnDict()); });
        if (e.has_value()) {
            EXPECT_EQ(e->Description(), c.after);
            EXPECT_EQ(AllRows(), before);
            continue;
        }
        EXPECT_EQ(Field("t_RP_Bill", "FStatus", "FBillID=" + std::to_string(note)), c.after);
        // A red bill's FSourceID holds a t_RP_Contact FID of the receipt, so this counts the red
        // bills made for it.
        EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill", "FBillType=982 and FSourceID in (select FID from t_RP_Contact "
                                                   "where FBillID=" +
                                                           std::to_string(receipt_) + ")"),
                  c.redBills);
    }
}

TEST_P(NoteDealsTest, ReturnRefusedByTheCreditServiceTakesBackItsRedBill) {
    // The red bill is saved before its audit asks the credit service, which refuses.
    const int note = AuditedNote();
    ASSERT_EQ(Check(1000005, receipt_, false), 1);
    suite::SalesCreditRules rules;
    rules.adjustAnswer = false;
    rules.adjustReason = "the credit ledger is locked";
    // AdjustCredit refuses until scoped is destroyed at the end of the test.
    suite::ScopedSalesCreditRules scoped(rules);
    const std::string before = AllRows();
    auto e = Fails([&] { Untread(note, receipt_, 0, ReturnDict()); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Number(), err::kCreditUpdateFailed);
    EXPECT_EQ(AllRows(), before);
    // The red bill saved before the audit was removed, not left unaudited.
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill", "FBillType=982"), 0);
}

TEST_P(NoteDealsTest, ReturnIsBookedInTheLaterOfTheCurrentAndTheGivenPeriod) {
    const int note = AuditedNote();
    ASSERT_EQ(Check(1000005, receipt_, false), 1);
    auto idict = ReturnDict();
    // The given 2027/2 is the later period, so the red bill is booked there.
    idict->Let("FYear", 2027);
    idict->Let("FPeriod", 2);
    Untread(note, receipt_, 0, idict);
    EXPECT_EQ(Fields("t_RP_NewReceiveBill", "FYear, FPeriod", "FBillType=982"), "2027/2");
}

TEST_P(NoteDealsTest, ReturnOfAnOpeningNoteMakesAnOtherBillOnTheClassAccountOfADeletedPartnerAccount) {
    // Employee 40 belongs to department 30.
    fx_.Insert("t_Emp", {{"FItemID", 40}, {"FNumber", "E40"}, {"FDepartmentID", 30}});
    const int note = Note(80, 1, "N-OPEN");
    // An opening note (FIsInit 1) with employee 40 and no department of its own.
    fx_.Exec("update t_RP_Bill set FIsInit=1, FStatus=1, FEmpID=40, FDeptID=0 where FBillID=" + std::to_string(note));
    // With account 1122 gone, the bill takes the account 1131 that t_rp_billtype gives class
    // 1000021.
    fx_.Exec("delete from t_Account where FAccountID=1122");
    fx_.Insert("t_Account", {{"FAccountID", 1131}, {"FNumber", "1131"}, {"FName", "Class account"}});
    fx_.Exec("update t_rp_billtype set FAccountid=1131 where Fid=1000021");
    auto idict = Bag({{"ARP", true},
                      {"FBillID", note},
                      {"FUntreadDate", "2026-12-28"},
                      {"UserID", 1},
                      {"FCurrencyID", 1},
                      {"FExchangerate", 1.0},
                      {"FClassTypeID", 1000021},
                      {"FAmountFor", 80},
                      {"FAmount", 80},
                      {"FItemClassID", 1}});
    host::Args args{Variant(fx_.Dsn()), Variant(idict)};
    // IsInitUntread writes the new bill's id into idict as FRPBillID.
    EXPECT_TRUE(CBool(host::CreateObject("Quenda.RPBillUpdate")->Call("IsInitUntread", args)));
    const std::string bill = CStr(idict->Get("FRPBillID"));
    // Type 980, FSource -1, sourced from the note, account 1131, department 30 taken from the
    // employee, amount 80.
    EXPECT_EQ(Fields("t_RP_ARPBill", "FBillType, FSource, FSourceID, FAccountID, FDepartment, FAmount",
                     "FBillID=" + bill),
              "980/-1/" + std::to_string(note) + "/1131/30/80");
    EXPECT_EQ(Field("t_RP_Bill", "FStatus", "FBillID=" + std::to_string(note)), "11");
}

TEST_P(NoteDealsTest, ChangeOfADealWhoseBillIsAuditedIsRefused) {
    struct Case {
        const char* name;
        int billType;
        std::function<DictionaryPtr(int)> props;
        int billClass;
        int32_t number;
    };

    // An audited endorsement bill (class 1000018) and an audited transfer bill (class 1000021)
    // give different error numbers.
    const Case cases[] = {
            {"endorsement paying a supplier", kEndorse, [](int n) { return Endorsement(n); }, 1000018,
             err::kBillProcessed},
            {"transfer", kTransfer, [](int n) { return Transfer(n); }, 1000021, err::kBillCheckedOrAudited},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int note = AuditedNote(800, NextNumber().c_str());
        auto props = c.props(note);
        Deal(props, c.billType);
        ASSERT_EQ(Check(c.billClass, CLng(props->Get("FRPBillID")), false), 1);
        props->Let("EditMode", "Edit");
        props->Let("FDate", "2026-12-19");
        // Compared after the audit, so only the refused change could alter anything.
        const std::string before = AllRows();
        auto e = Fails([&] { Deal(props, c.billType); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(AllRows(), before);
    }
}

TEST_P(NoteDealsTest, WithThePayableOpeningUnfinishedNoPaymentBillIsMadeOrCancelled) {
    const int note = AuditedNote();
    // FFinishInitAP "0" marks the payable opening unfinished.
    SetProfile("FFinishInitAP", "0");
    auto endorse = Endorsement(note);
    endorse->Let("FBillType", 1);
    EXPECT_EQ(TextOrEmpty(Deal(endorse, kEndorse)), "");
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill", "FBillType=996"), 0);
    // The endorsement row is still written, with no bill (FRPBillID 0).
    EXPECT_EQ(Fields("t_RP_Bill_Endorse", "FType, FActive, FRPBillID", "FBillID=" + std::to_string(note)), "1/1/0");

    // A payment bill made while the opening was finished is not cancelled while it is not.
    SetProfile("FFinishInitAP", "1");
    const int other = AuditedNote(500, "N-8");
    auto paid = Endorsement(other, 500);
    Deal(paid, kEndorse);
    SetProfile("FFinishInitAP", "0");
    // Un-endorsing while the opening is unfinished makes no red bill and no verification, yet the
    // note still goes to state 9.
    auto ret = UnEndorse(UnEndorsement(other, paid));
    EXPECT_EQ(TextOrEmpty(ret->Get("FBillNo")), "");
    EXPECT_EQ(TextOrEmpty(ret->Get("FCheckNo")), "");
    EXPECT_EQ(fx_.Count("t_RP_NewCheckInfo"), 0);
    EXPECT_EQ(fx_.Count("t_RP_NewReceiveBill", "FBillType=1001"), 0);
    EXPECT_EQ(Field("t_RP_Bill", "FStatus", "FBillID=" + std::to_string(other)), "9");
}

TEST_P(NoteDealsTest, ReturnCancelsAnEndorsementsPaymentBillOnTheEndorsementsAccount) {
    const int note = AuditedNote();
    auto endorse = Endorsement(note);
    Deal(endorse, kEndorse);
    const int bill = CLng(endorse->Get("FRPBillID"));
    ASSERT_EQ(Check(1000018, bill, false), 1);
    // Kind 1 returns the endorsement's own bill, with Fstatus 2.
    Untread(note, bill, 1, ReturnDict(2));
    // The red bill of the endorsement's payment bill has type 981.
    const std::string red = Field("t_RP_NewReceiveBill", "FBillID", "FBillType=981");
    EXPECT_EQ(Fields("t_RP_NewReceiveBill", "FRP, FClassTypeID, FPre, FAmount", "FBillID=" + red), "0/1000017/-1/-800");
    // The red bill's settlement row takes 2202, the endorsement's FAccountID.
    EXPECT_EQ(Field("t_rp_ARBillOfSH", "FAccountID", "FBillID=" + red), "2202");
    // The payment bill and its red bill are both left with nothing remaining.
    EXPECT_EQ(Fields("t_RP_Contact", "FRemainAmount",
                     "FType=6 and FBillID in (" + std::to_string(bill) + "," + red + ")"),
              "0;0");
}

// Any run of endorsements, each followed by its un-endorsement, leaves the partners' open amounts where they
// were and the note with exactly one active endorsement row.
TEST_P(NoteDealsTest, EndorsementsFollowedByTheirReversalsLeaveTheLedgerAsItWas) {
    // The fixed seed 21 makes every run play the same six rounds.
    std::mt19937 random(21);
    const int note = AuditedNote();
    const std::string n = std::to_string(note);
    const std::string open = OpenAmounts();
    const char* flags[] = {"FAPDebt", "FOffsetPay", "FARDebt"};
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // One of three flags, and an amount from 100 to 800 in steps of 100.
        const char* flag = flags[random() % 3];
        const double amount = 100.0 * static_cast<double>(1 + random() % 8);
        auto endorse = Endorsement(note, amount, flag);
        if (std::string(flag) == "FARDebt")
            endorse->Let("FClassTypeID", 1000021);
        Deal(endorse, kEndorse);
        // Each endorsement must move an open amount; otherwise the restore check that follows
        // would prove nothing.
        EXPECT_NE(OpenAmounts(), open);
        UnEndorse(UnEndorsement(note, endorse));
        EXPECT_EQ(OpenAmounts(), open);
        // The note ends each round un-endorsed, and the next endorsement starts from that state.
        EXPECT_EQ(Field("t_RP_Bill", "FStatus", "FBillID=" + n), "9");
        EXPECT_EQ(Field("t_RP_Bill_Endorse", "count(*)", "FActive=1 and FBillID=" + n), "1");
    }
}

// A deal cancelled through DeleteBillInfo takes away its row and its ledger bill and gives the note back its
// state and holder: every table but the credit service's journal and the identity counters is as before the deal.
TEST_P(NoteDealsTest, CancelledDealLeavesEveryTableAsBeforeIt) {
    // Deal kind 9 stands for the un-endorsement when cancelling through DeleteBillInfo.
    constexpr int kUnEndorse = 9;
    // What a cancellation does not give back: numbers taken, the partners' last trade and receipt (they only
    // move forwards), the credit service's journal and the identity counters.
    const std::set<std::string> journals{"zs_SalesCreditJournal",
                                         "t_rp_LockTable",
                                         "zs_BillNumber",
                                         "t_Organization.FLastTradeDate",
                                         "t_Organization.FLastTradeAmount",
                                         "t_Organization.FLastReceiveDate",
                                         "t_Organization.FLastRPAmount",
                                         "t_Supplier.FLastTradeDate",
                                         "t_Supplier.FLastTradeAmount",
                                         "t_Supplier.FLastReceiveDate",
                                         "t_Supplier.FLastRPAmount"};
    // The tables that differ, each with its rows before and after.
    using Snapshot = std::map<std::string, std::string>;
    // Reports only tables present in the later snapshot whose rows are new or changed. A table
    // missing from is is never reported.
    auto differences = [](const Snapshot& was, const Snapshot& is) {
        std::string out;
        for (const auto& [table, rows] : is) {
            auto it = was.find(table);
            if (it == was.end() || it->second != rows)
                out += table + ":\n  was " + (it == was.end() ? "-" : it->second) + "\n  is  " + rows + "\n";
        }
        return out;
    };
    auto cancel = [&](int billType, int note) {
        // DeleteBillInfo gets the DSN, the deal kind, the note id, 0 and true.
        host::Args args{Variant(fx_.Dsn()), Variant(billType), Variant(note), Variant(0), Variant(true)};
        host::CreateObject("Quenda.RPBillUpdate")->Call("DeleteBillInfo", args);
    };

    struct Case {
        const char* name;
        int billType;
        std::function<DictionaryPtr(int)> props;
    };

    const Case cases[] = {
            {"endorsement paying a supplier", kEndorse, [](int n) { return Endorsement(n); }},
            {"endorsement becoming a receivable", kEndorse,
             [](int n) {
                 auto p = Endorsement(n, 500, "FARDebt");
                 p->Let("FClassTypeID", 1000021);
                 return p;
             }},
            {"transfer to another customer", kTransfer, [](int n) { return Transfer(n, kCustomer); }},
            {"discount", kDiscount, [](int n) { return Discount(n); }},
            {"settlement", kSettle, [](int n) { return Settlement(n); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string no = NextNumber();
        const int note = AuditedNote(800, no.c_str());
        RegisterNote(no.c_str());
        const auto before = EveryTable(fx_, journals);
        Deal(c.props(note), c.billType);
        // Guards against a deal that wrote nothing, which would make the final comparison prove
        // nothing.
        ASSERT_NE(EveryTable(fx_, journals), before);
        cancel(c.billType, note);
        EXPECT_EQ(differences(before, EveryTable(fx_, journals)), "");
    }

    // The un-endorsement cancelled: its red bill and the verification against the endorsement's bill go, the
    // endorsement is the active one again and the note is endorsed again.
    const int note = AuditedNote(800, NextNumber().c_str());
    auto endorse = Endorsement(note);
    Deal(endorse, kEndorse);
    // The state with the endorsement in place; cancelling the un-endorsement should return to it.
    auto endorsed = EveryTable(fx_, journals);
    UnEndorse(UnEndorsement(note, endorse));
    ASSERT_EQ(Field("t_RP_Bill", "FStatus", "FBillID=" + std::to_string(note)), "9");
    cancel(kUnEndorse, note);
    // The red bill was posted and its posting withdrawn: the supplier's balance row stays, at zero.
    auto withoutBalances = journals;
    // t_RP_ContactBal is left out of both snapshots and checked separately: the supplier's balance
    // row remains, but no amount in it is non-zero.
    withoutBalances.insert("t_RP_ContactBal");
    endorsed.erase("t_RP_ContactBal");
    EXPECT_EQ(differences(endorsed, EveryTable(fx_, withoutBalances)), "");
    EXPECT_EQ(fx_.Count("t_RP_ContactBal", "FDebit<>0 or FCredit<>0 or FEndBalance<>0"), 0);
}

// Each test is named per engine by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, NoteDealsTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

} // namespace
} // namespace quenda::test

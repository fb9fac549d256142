// Voucher lines that book a returned note back: a receivable note's receipt, a payable note's payment, an
// endorsed note's payment bill and a returned opening note. The lines of every return balance, debits against
// credits, in both currencies.
#include "audit/AuditFixture.h"
#include "core/ErrorNumbers.h"
#include "db/Recordset.h"
#include "fixtures/BillScenario.h"

#include <string>
#include <vector>

namespace quenda::test {
namespace {

using Strings = std::vector<std::string>;

constexpr int kNoteClass = 1000027;
// The accounts of the reference parameters.
constexpr int kReceivableNote = 1121, kPayableNote = 2201, kReceivable = 1122, kPayable = 2202;
constexpr int kReceivableAdvance = 2203, kPayableAdvance = 1123;

// Null prints as "NULL" and any value IsBlank accepts prints as an empty string, so expected lines
// can tell a line with no department ("NULL") apart from a blank one ("").
std::string Text(const Variant& v) {
    return v.IsNull() ? "NULL" : IsBlank(v) ? "" : CStr(v);
}

// One line as "account/side/amount/amount in currency/partner/department number/employee number".
std::string Describe(const Dictionary& line) {
    // The seven fields are joined by slashes in a fixed order. For example, the receipt test's
    // note line reads 1121/1/-800/-800/<customer>/NULL/NULL.
    return Text(line.Get("FAccountID")) + "/" + Text(line.Get("FDC")) + "/" + Text(line.Get("FAmount")) + "/" +
           Text(line.Get("FAmountFor")) + "/" + Text(line.Get("CustomerID")) + "/" +
           Text(line.Get("DepartmentNumber")) + "/" + Text(line.Get("EmployeeNumber"));
}

// Lines are walked from LowerBound to UpperBound inclusive, so the result keeps the voucher's line
// order whatever base the vector uses.
Strings Describe(const Vector& lines) {
    Strings out;
    for (int i = lines.LowerBound(); i <= lines.UpperBound(); ++i)
        out.push_back(Describe(*lines.Item(i).As<Dictionary>()));
    return out;
}

// Debits less credits, in base and in source currency: 0/0 for a balanced voucher.
std::string Balance(const Vector& lines) {
    // The sums use the scaled integer form of Currency, so no floating rounding enters. FDC 1 adds
    // and any other side subtracts. Example: a debit of -800 and a credit of -800 give -800 -
    // (-800) = 0 in both currencies, which formats as "0/0".
    Currency base, source;
    for (int i = lines.LowerBound(); i <= lines.UpperBound(); ++i) {
        const auto line = lines.Item(i).As<Dictionary>();
        const int64_t sign = CLng(line->Get("FDC")) == 1 ? 1 : -1;
        base.scaled += sign * CCur(line->Get("FAmount")).scaled;
        source.scaled += sign * CCur(line->Get("FAmountFor")).scaled;
    }
    return FormatCurrency(base) + "/" + FormatCurrency(source);
}

// Each test runs once per engine from AllEngines, and the base AuditTest is built for that engine.
class NoteVoucherTest : public AuditTest, public ::testing::WithParamInterface<Engine> {
protected:
    // Items 30 and 40 give the department number D01 and employee number E01 that Verification's
    // rows point at. Item 12 is the previous holder the endorsed-note test sets as FForeHander.
    NoteVoucherTest() : AuditTest(GetParam()) {
        fx_.Insert("t_Item", {{"FItemID", 30}, {"FItemClassID", 2}, {"FNumber", "D01"}, {"FName", "Sales"}});
        fx_.Insert("t_Item", {{"FItemID", 40}, {"FItemClassID", 3}, {"FNumber", "E01"}, {"FName", "Li"}});
        fx_.Insert("t_Item", {{"FItemID", 12}, {"FItemClassID", 1}, {"FNumber", "C012"}, {"FName", "Holder"}});
    }

    // The ids go into a vector and the named RPBillInfo method is called with (dsn, side flag,
    // ids). A null result records a failure and yields an empty vector, so Describe and Balance
    // still run on it.
    VectorPtr Lines(const char* method, bool arp, std::initializer_list<int> ids) {
        auto v = NewVector();
        for (int id : ids)
            v->Add(Variant(id));
        host::Args args{Variant(fx_.Dsn()), Variant(arp), Variant(v)};
        auto lines = host::CreateObject("Quenda.RPBillInfo")->Call(method, args).As<Vector>();
        EXPECT_TRUE(lines);
        return lines ? lines : NewVector();
    }

    // A note of `amount` gets the customer as its drawer (FShower) before it is audited. The value
    // Check returns for that audit is kept in receipt_; the first test later audits it as a
    // receipt.
    int AuditedNote(double amount = 800) {
        const int note = Note(amount, 1, "N-7");
        fx_.Exec("update t_RP_Bill set FShower=" + std::to_string(kCustomer) +
                 " where FBillID=" + std::to_string(note));
        receipt_ = Check(kNoteClass, note, false);
        EXPECT_GT(receipt_, 0);
        return note;
    }

    // The untread dictionary books the return in period 12 of 2026 as an ordinary, not opening,
    // return (FIsInit 0). `kind` and `status` are passed through unchanged: the receipt test uses
    // 0 and 1, the endorsement test 1 and 2.
    void Untread(int note, int link, int kind, int status) {
        auto rows = test::UntreadRows(note, link, kind);
        auto idict = NewDictionary();
        idict->Let("ARP", true);
        idict->Let("FUntreadDate", "2026-12-28");
        idict->Let("FYear", 2026);
        idict->Let("FPeriod", 12);
        idict->Let("FIsInit", 0);
        idict->Let("Fstatus", status);
        host::Args args{Variant(fx_.Dsn()), Variant(rows), Variant(idict)};
        host::CreateObject("Quenda.RPBillUpdate")->Call("Untread", args);
    }

    // A verification of two rows, the paid bill's (contact kind `type`) and its red bill's.
    void Verification(int fid, int type, int pre, double paid, double red) {
        // Row k 0 is the paid bill (FUnTreadID 0, amount `paid`); row k 1 is the red bill, whose
        // FUnTreadID is its own bill id. Contact ids fid*10+k and bill ids 500+contact keep
        // verifications apart: fid 2 gives contacts 20 and 21, bills 520 and 521. The amount in
        // currency is a seventh of the base amount at rate 7, so 700 gives 100 and 350 gives 50.
        // Type 6 takes the supplier, every other type the customer.
        for (int k = 0; k < 2; ++k) {
            const int contact = fid * 10 + k;
            fx_.Insert("t_RP_Contact", {{"FID", contact}, {"FType", type}, {"FBillID", 500 + contact}, {"FPre", pre}});
            fx_.Insert("t_RP_NewCheckInfo", {{"FID", fid},
                                             {"FContactID", contact},
                                             {"FUnTreadID", k == 0 ? 0 : 500 + contact},
                                             {"FCheckAmount", k == 0 ? paid : red},
                                             {"FCheckAmountFor", k == 0 ? paid / 7 : red / 7},
                                             {"FCurrencyID", 2},
                                             {"FExchangeRate", 7.0},
                                             {"FItemClassID", type == 6 ? 8 : 1},
                                             {"FCustomer", type == 6 ? kSupplier : kCustomer},
                                             {"FDepartment", 30},
                                             {"FEmployee", 40},
                                             {"FExplanation", "returned"}});
        }
    }

    // The bill the note's audit returned, set by AuditedNote; zero until then.
    int receipt_ = 0;
};

TEST_P(NoteVoucherTest, ReturnedNotesReceiptBooksTheNoteAccountAgainstTheReceivable) {
    const int note = AuditedNote();
    // The receipt the note's audit produced must itself be audited before the note can be returned
    // against it.
    ASSERT_EQ(Check(1000005, receipt_, false), 1);
    Untread(note, receipt_, 0, 1);
    // GetBillInfo with these arguments lists the returns still waiting for a voucher. Exactly one
    // is expected, and its FcheckId is the id GetVchTemplate takes.
    host::Args args{Variant(fx_.Dsn()), Variant(0), Variant(7), Variant(true)};
    auto waiting = host::CreateObject("Quenda.RPBillInfo")->Call("GetBillInfo", args).As<db::Recordset>();
    ASSERT_TRUE(waiting);
    ASSERT_EQ(waiting->RecordCount(), 1);
    const int check = CLng(waiting->Value("FcheckId"));

    // The return's rows have no department or employee; they still make their lines.
    auto lines = Lines("GetVchTemplate", true, {check});
    // The note account is debited (FDC 1) and the receivable credited (FDC 0), both at -800 in
    // both currencies, so the voucher balances.
    const std::string partner = std::to_string(kCustomer);
    EXPECT_EQ(Describe(*lines), (Strings{std::to_string(kReceivableNote) + "/1/-800/-800/" + partner + "/NULL/NULL",
                                         std::to_string(kReceivable) + "/0/-800/-800/" + partner + "/NULL/NULL"}));
    EXPECT_EQ(Balance(*lines), "0/0");
    // The first line's keys are collected in the order the dictionary yields them; the test pins
    // both the set of keys and that order.
    Strings keys;
    for (const auto& [key, value] : lines->Item(1).As<Dictionary>()->Entries())
        keys.push_back(key);
    EXPECT_EQ(keys, (Strings{"FExplanation", "FAccountID", "FCurrencyID", "FExchangeRate", "FDC", "FAmount",
                             "FAmountFor", "FItemClassID", "CustomerID", "CustomerNumber", "CustomerName",
                             "DepartmentID", "DepartmentNumber", "EmployeeID", "EmployeeNumber"}));
    // The partner's number is filled in from the item table, not left blank.
    EXPECT_EQ(Text(lines->Item(1).As<Dictionary>()->Get("CustomerNumber")), "C011");

    // A receipt that was an advance charges the advance account again.
    fx_.Exec("update t_RP_Contact set FPre=1 where FType=5 and FBillID=" + std::to_string(receipt_));
    // Once the receipt's contact row has FPre set to 1, the second line books the receivable
    // advance account instead of the receivable.
    EXPECT_EQ(Text(Lines("GetVchTemplate", true, {check})->Item(2).As<Dictionary>()->Get("FAccountID")),
              std::to_string(kReceivableAdvance));
}

TEST_P(NoteVoucherTest, EachReturnBalancesWhateverTheSignOfItsStoredAmounts) {
    struct Case {
        const char* name;
        bool arp;
        int type, pre;
        double paid, red;
        Strings lines;
    };

    // Every expected line ends in /D01/E01 because Verification points each row at department item
    // 30 and employee item 40.
    const auto line = [](int account, int side, const char* amount, const char* amountFor, int partner) {
        return std::to_string(account) + "/" + std::to_string(side) + "/" + amount + "/" + amountFor + "/" +
               std::to_string(partner) + "/D01/E01";
    };
    // The receivable note debits its note account and credits the receivable; the payable note
    // does the reverse. The third case stores paid negative and red positive, yet it yields the
    // same amounts as the second case. Only its account differs, because FPre 1 makes it the
    // advance.
    const Case cases[] = {
            {"receivable note",
             true,
             5,
             0,
             700,
             -700,
             {line(kReceivableNote, 1, "-700", "-100", kCustomer), line(kReceivable, 0, "-700", "-100", kCustomer)}},
            {"payable note",
             false,
             6,
             0,
             350,
             -350,
             {line(kPayableNote, 0, "-350", "-50", kSupplier), line(kPayable, 1, "-350", "-50", kSupplier)}},
            {"payable note paid in advance",
             false,
             6,
             1,
             -350,
             350,
             {line(kPayableNote, 0, "-350", "-50", kSupplier), line(kPayableAdvance, 1, "-350", "-50", kSupplier)}},
    };
    // Ids 1 to 3 give each case its own contact and bill ids, and each call passes only its own
    // verification.
    int fid = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Verification(fid, c.type, c.pre, c.paid, c.red);
        auto lines = Lines("GetVchTemplate", c.arp, {fid});
        EXPECT_EQ(Describe(*lines), c.lines);
        EXPECT_EQ(Balance(*lines), "0/0");
        EXPECT_EQ(Text(lines->Item(1).As<Dictionary>()->Get("FExplanation")), "returned");
        ++fid;
    }
    // Several verifications in one call keep their order; a red row takes the advance flag of its own
    // verification's paid bill, and without one the ordinary account.
    Verification(10, 6, 1, 100, -100);
    // Setting FUnTreadID to 1 marks both of verification 11's rows as red, so 11 has no paid row
    // to take an advance flag from.
    Verification(11, 6, 0, 70, -70);
    fx_.Exec("update t_RP_NewCheckInfo set FUnTreadID=1 where FID=11");
    // Id 999 has no rows and adds no lines.
    auto lines = Lines("GetVchTemplate", false, {10, 11, 999});
    const Strings described = Describe(*lines);
    ASSERT_EQ(described.size(), 4u);
    EXPECT_EQ(described[1].substr(0, 4), std::to_string(kPayableAdvance));
    EXPECT_EQ(described[2].substr(0, 4), std::to_string(kPayable));
    // An empty id list yields an empty vector rather than an error.
    EXPECT_EQ(Lines("GetVchTemplate", true, {})->Count(), 0);
}

TEST_P(NoteVoucherTest, EndorsedNotesReturnNamesTheNotesDrawerOnTheNoteAccount) {
    const int note = AuditedNote();
    auto endorse = NewDictionary();
    // The endorsement is saved as a payment bill to the supplier for the note's full 800 at rate
    // 1, with FAPDebt 1.
    for (const auto& [k, v] : std::initializer_list<std::pair<const char*, Variant>>{{"FBillID", note},
                                                                                     {"EditMode", "New"},
                                                                                     {"FDate", "2026-12-10"},
                                                                                     {"FCustomer", kSupplier},
                                                                                     {"FItemClassID", 8},
                                                                                     {"FAmount", 800},
                                                                                     {"FExchangerate", 1.0},
                                                                                     {"FExchangeRate", 1.0},
                                                                                     {"FOperator", "*"},
                                                                                     {"FCurrencyID", 1},
                                                                                     {"FClassTypeID", 1000018},
                                                                                     {"FAccountID", 2202},
                                                                                     {"FAPDebt", 1},
                                                                                     {"UserID", 1}})
        endorse->Let(k, v);
    // After the save, the new bill's id is read back from the same dictionary as FRPBillID.
    host::Args deal{Variant(fx_.Dsn()), Variant(endorse), Variant(2), Variant(true)};
    host::CreateObject("Quenda.RPBillUpdate")->Call("SaveBillInfo", deal);
    const int bill = CLng(endorse->Get("FRPBillID"));
    ASSERT_EQ(Check(1000018, bill, false), 1);
    // Kind 1 links the note to the endorsement's payment bill rather than to a receipt.
    Untread(note, bill, 1, 2);
    // The return's verification is the id GetVchTemplate takes below.
    const int check = std::stoi(fx_.Rows("select top 1 FID from t_RP_NewCheckInfo"));

    struct Case {
        const char* name;
        int shower, foreHander;
        std::string holder;
    };

    // The note line names the drawer when FShower is set. With no drawer it names the previous
    // holder, item 12. With a holder missing from the item table (99) it names no one.
    for (const Case& c : {Case{"drawer", kCustomer, 12, "11"}, Case{"previous holder", 0, 12, "12"},
                          Case{"holder not on file", 0, 99, ""}}) {
        SCOPED_TRACE(c.name);
        fx_.Exec("update t_RP_Bill set FShower=" + std::to_string(c.shower) +
                 ", FForeHander=" + std::to_string(c.foreHander) + " where FBillID=" + std::to_string(note));
        auto lines = Lines("GetVchTemplate", true, {check});
        const Strings described = Describe(*lines);
        ASSERT_EQ(described.size(), 2u);
        // The endorsement's payment bill paid the supplier in advance.
        EXPECT_EQ(described[0], std::to_string(kReceivableNote) + "/0/-800/-800/" + c.holder + "/NULL/NULL");
        EXPECT_EQ(described[1],
                  std::to_string(kPayableAdvance) + "/1/-800/-800/" + std::to_string(kSupplier) + "/NULL/NULL");
        // CustomerID is present only when a holder was resolved; otherwise the description shows
        // an empty partner.
        EXPECT_EQ(lines->Item(1).As<Dictionary>()->Exists("CustomerID"), !c.holder.empty());
        EXPECT_EQ(Balance(*lines), "0/0");
    }
}

TEST_P(NoteVoucherTest, ReturnedOpeningNoteBooksItsOtherBillThenItsEndorsementsVerification) {
    // With employee 40 in department 30 and the customer's organisation row pointing at both,
    // lines for the customer carry D01/E01.
    fx_.Insert("t_Emp", {{"FItemID", 40}, {"FNumber", "E01"}, {"FDepartmentID", 30}});
    fx_.Exec("update t_Organization set FDepartment=30, FEmployee=40 where FItemID=" + std::to_string(kCustomer));
    const int note = Note(80, 1, "N-OPEN");
    const std::string n = std::to_string(note);
    // The note of 80 becomes an opening note (FIsInit 1) that is already audited, with its own
    // employee and department.
    fx_.Exec("update t_RP_Bill set FIsInit=1, FStatus=1, FEmpID=40, FDeptID=30 where FBillID=" + n);
    auto idict = NewDictionary();
    // IsInitUntread takes a single dictionary, not untread rows. When it succeeds it writes the id
    // of the other bill it made into FRPBillID.
    for (const auto& [k, v] : std::initializer_list<std::pair<const char*, Variant>>{{"ARP", true},
                                                                                     {"FBillID", note},
                                                                                     {"FUntreadDate", "2026-12-28"},
                                                                                     {"UserID", 1},
                                                                                     {"FCurrencyID", 1},
                                                                                     {"FExchangerate", 1.0},
                                                                                     {"FClassTypeID", 1000021},
                                                                                     {"FAmountFor", 80},
                                                                                     {"FAmount", 80},
                                                                                     {"FItemClassID", 1}})
        idict->Let(k, v);
    host::Args untread{Variant(fx_.Dsn()), Variant(idict)};
    ASSERT_TRUE(CBool(host::CreateObject("Quenda.RPBillUpdate")->Call("IsInitUntread", untread)));
    const std::string bill = CStr(idict->Get("FRPBillID"));

    // Asked for this note, GetBillInfo lists the other bill as waiting. Once that bill has a
    // voucher id, the general listing (0) shows nothing.
    host::Args args{Variant(fx_.Dsn()), Variant(note), Variant(8), Variant(true)};
    auto waiting = host::CreateObject("Quenda.RPBillInfo")->Call("GetBillInfo", args).As<db::Recordset>();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->RecordCount(), 1);
    fx_.Exec("update t_RP_ARPBill set FVoucherID=3 where FBillID=" + bill);
    args = {Variant(fx_.Dsn()), Variant(0), Variant(8), Variant(true)};
    EXPECT_EQ(host::CreateObject("Quenda.RPBillInfo")->Call("GetBillInfo", args).As<db::Recordset>()->RecordCount(), 0);

    const std::string c = std::to_string(kCustomer);
    // GetPreVchTemplate takes note ids, not verification ids.
    auto lines = Lines("GetPreVchTemplate", true, {note});
    EXPECT_EQ(Describe(*lines), (Strings{std::to_string(kReceivableNote) + "/1/-80/-80/" + c + "/D01/E01",
                                         std::to_string(kReceivable) + "/0/-80/-80/" + c + "/D01/E01"}));
    EXPECT_EQ(Balance(*lines), "0/0");

    // A partner of another class: the note line carries no department or employee.
    fx_.Exec("update t_RP_ARPBill set FItemClassID=2 where FBillID=" + bill);
    // With the other bill's partner in item class 2, the note line shows "*" for department and
    // employee. The receivable line still shows the customer's D01/E01.
    EXPECT_EQ(Describe(*Lines("GetPreVchTemplate", true, {note})),
              (Strings{std::to_string(kReceivableNote) + "/1/-80/-80/" + c + "/*/*",
                       std::to_string(kReceivable) + "/0/-80/-80/" + c + "/D01/E01"}));
    // A customer no longer on file: the note line has no department or employee keys.
    fx_.Exec("update t_RP_ARPBill set FItemClassID=1 where FBillID=" + bill);
    // With the customer's organisation row gone, the note line has no DepartmentID key at all.
    fx_.Exec("delete from t_Organization where FItemID=" + c);
    EXPECT_FALSE(Lines("GetPreVchTemplate", true, {note})->Item(1).As<Dictionary>()->Exists("DepartmentID"));

    // The verification of a payment bill an endorsement of the note made follows, its first line naming the
    // note whose receipt it is.
    fx_.Insert("t_RP_NewReceiveBill", {{"FBillID", 600}, {"FRP", 0}, {"FSource", 1}, {"FSourceID", note}});
    fx_.Exec("update t_RP_Bill set FReceiveBillID=600 where FBillID=" + n);
    fx_.Insert("t_RP_Contact", {{"FID", 900}, {"FType", 6}, {"FBillID", 600}, {"FPre", 1}});
    fx_.Insert("t_RP_Contact", {{"FID", 901}, {"FType", 6}, {"FBillID", 601}});
    for (int k = 0; k < 2; ++k) {
        fx_.Insert("t_RP_NewCheckInfo", {{"FID", 77},
                                         {"FContactID", 900 + k},
                                         {"FUnTreadID", k == 0 ? 0 : 601},
                                         {"FCheckAmount", k == 0 ? 80 : -80},
                                         {"FCheckAmountFor", k == 0 ? 80 : -80},
                                         {"FCurrencyID", 1},
                                         {"FItemClassID", 1},
                                         {"FCustomer", kCustomer},
                                         {"FExplanation", k == 0 ? "back" : ""}});
    }
    // Two lines come from the other bill, followed by two from verification 77.
    lines = Lines("GetPreVchTemplate", true, {note});
    ASSERT_EQ(lines->Count(), 4);
    // The paid row's explanation "back" has text naming the note's number N-OPEN appended after a
    // comma. The red row's empty explanation stays empty.
    EXPECT_EQ(Text(lines->Item(3).As<Dictionary>()->Get("FExplanation")), "back,票据号为：N-OPEN");
    EXPECT_EQ(Text(lines->Item(4).As<Dictionary>()->Get("FExplanation")), "");
    // The red row's line debits the payable advance account because paid contact 900 carries FPre
    // 1.
    EXPECT_EQ(Describe(*lines->Item(4).As<Dictionary>()).substr(0, 6), std::to_string(kPayableAdvance) + "/1");
    EXPECT_EQ(Balance(*lines), "0/0");

    // A note whose return made no other bill has nothing to book.
    auto e = Fails([&] { Lines("GetPreVchTemplate", true, {note + 1}); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), err::kNoRecord);
    EXPECT_EQ(e->Source(), "Quenda.RPBillInfo.GetPreVchTemplate");
}

// Each instantiation is named after its engine, so a failure shows which engine it ran on.
INSTANTIATE_TEST_SUITE_P(Engines, NoteVoucherTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

} // namespace
} // namespace quenda::test

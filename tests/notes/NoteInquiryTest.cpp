// Scenarios of the note inquiries on a few notes and their deals, made as the note forms make them: the note
// list with its columns, order, filters, rights and totals; the deal rows of each kind; the bills linked to a
// note and the returned notes waiting for a voucher; the deal reports and their sums; previous holders, the
// note's row and the deal form's layout.
#include "audit/AuditFixture.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "db/Recordset.h"
#include "fixtures/BillScenario.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace quenda::test {
namespace {

using Strings = std::vector<std::string>;

// This class type is passed to Check for notes and to GetHead for the note form's layout.
constexpr int kNoteClass = 1000027;

// NULL is written as the text "NULL", so a null value can be told apart from an empty string in
// the expected lists.
std::string Text(const Variant& v) {
    return v.IsNull() ? "NULL" : CStr(v);
}

// The names come back in the order of the recordset's columns, which is what the column-order
// expectations rely on.
Strings Fields(const db::Recordset& rs) {
    Strings names;
    for (const auto& f : rs.Fields())
        names.push_back(f.name);
    return names;
}

// The last n field names of a recordset (those after a table's "*").
Strings LastFields(const db::Recordset& rs, size_t n) {
    // When n exceeds the number of fields, every name is returned. For example, 12 fields with n =
    // 9 give fields 4 to 12.
    Strings names = Fields(rs);
    return n <= names.size() ? Strings(names.end() - static_cast<std::ptrdiff_t>(n), names.end()) : names;
}

// Names as the engine may spell a column the statement names without an alias.
Strings Folded(Strings names) {
    // Both the actual names and the expected names go through FoldAscii before they are compared.
    for (auto& name : names)
        name = FoldAscii(name);
    return names;
}

// Column starts from MoveFirst, so it can be called several times on one recordset. It leaves the
// cursor at EOF.
Strings Column(db::Recordset& rs, const std::string& name) {
    Strings values;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        values.push_back(Text(rs.Value(name)));
    return values;
}

// The engine parameter is handed to AuditTest, which provides fx_ together with the Note and Check
// helpers used below.
class NoteInquiryTest : public AuditTest, public ::testing::WithParamInterface<Engine> {
protected:
    NoteInquiryTest() : AuditTest(GetParam()) {}

    // The DSN carries the user and the language, so rights and translated texts can be tested call
    // by call. Each call uses a new RPBillInfo object.
    Variant Call(const std::string& method, host::Args args, int user = 1, const std::string& lang = "chs") {
        args.insert(args.begin(), Variant(fx_.Dsn(user, lang)));
        return host::CreateObject("Quenda.RPBillInfo")->Call(method, args);
    }

    // If the result is not a recordset, the expectation fails with the method's name so the
    // failing call can be found.
    db::RecordsetPtr Rows(const std::string& method, host::Args args, int user = 1) {
        auto rs = Call(method, std::move(args), user).As<db::Recordset>();
        EXPECT_TRUE(rs) << method;
        return rs;
    }

    // GetBillInfo (BillID, BillType, arp, strFilter, dictFilter, blnEndorseToARP)
    db::RecordsetPtr Info(int note,
                          int kind,
                          bool arp = true,
                          const std::string& filter = "",
                          const DictionaryPtr& bag = nullptr,
                          int user = 1,
                          bool endorseToArp = false) {
        // A missing bag is passed as an empty Variant. All six arguments are always sent, so the
        // five-argument form is tested separately below.
        return Rows("GetBillInfo",
                    {Variant(note), Variant(kind), Variant(arp), Variant(filter), bag ? Variant(bag) : Variant(),
                     Variant(endorseToArp)},
                    user);
    }

    static DictionaryPtr Bag(std::initializer_list<std::pair<const char*, Variant>> values) {
        auto p = NewDictionary();
        for (const auto& [k, v] : values)
            p->Let(k, v);
        return p;
    }

    // A receivable note of the customer, drawn by it, audited with its receipt bill.
    int AuditedNote(double amount, const char* no) {
        // The note's FShower is set to the customer before the audit. receipt_ is overwritten by
        // each call, so it holds the receipt bill of the last note audited.
        const int note = Note(amount, 1, no);
        fx_.Exec("update t_RP_Bill set FShower=" + std::to_string(kCustomer) +
                 " where FBillID=" + std::to_string(note));
        receipt_ = Check(kNoteClass, note, false);
        EXPECT_GT(receipt_, 0);
        return note;
    }

    // SaveBillInfo writes back into the bag it is given. MakeDeals reads FRPBillID from the bag
    // after the call.
    Variant Deal(const DictionaryPtr& props, int kind) {
        host::Args args{Variant(fx_.Dsn()), Variant(props), Variant(kind), Variant(true)};
        return host::CreateObject("Quenda.RPBillUpdate")->Call("SaveBillInfo", args);
    }

    static DictionaryPtr Endorsement(int note, int partner, const char* flag) {
        // FItemClassID is 8 for the supplier and 1 for anyone else, so the endorsement's partner
        // class follows its partner.
        auto p = Bag({{"FBillID", note},
                      {"EditMode", "New"},
                      {"FDate", "2026-12-10"},
                      {"FCustomer", partner},
                      {"FItemClassID", partner == kSupplier ? 8 : 1},
                      {"FAmount", 800},
                      {"FExchangerate", 1.0},
                      {"FExchangeRate", 1.0},
                      {"FOperator", "*"},
                      {"FCurrencyID", 1},
                      {"FClassTypeID", 1000018},
                      {"FAccountID", 2202},
                      {"UserID", 1}});
        // An empty flag adds no key; any other flag is set to 1 in the bag.
        if (*flag != '\0')
            p->Let(flag, 1);
        return p;
    }

    // Four audited notes, each with one deal of its kind: an endorsement to the supplier paying it, a transfer to
    // the customer, a discount and a settlement.
    struct Deals {
        // These are the IDs of the four notes, one for each kind of deal.
        int endorsed, transferred, discounted, settled;
        // These hold the bills created by the endorsement and by the transfer, as read back from
        // their bags.
        std::string paymentBill, transferBill;
    };

    // The amounts are 800, 600, 500 and 400, and the deal kinds are 2, 3, 4 and 5. After this,
    // receipt_ is that of the settled note.
    Deals MakeDeals() {
        Deals d{};
        d.endorsed = AuditedNote(800, "N-1");
        auto endorse = Endorsement(d.endorsed, kSupplier, "FAPDebt");
        Deal(endorse, 2);
        d.paymentBill = CStr(endorse->Get("FRPBillID"));
        d.transferred = AuditedNote(600, "N-2");
        auto transfer = Bag({{"FBillID", d.transferred},
                             {"EditMode", "New"},
                             {"FDate", "2026-12-12"},
                             {"FCustomer", kCustomer},
                             {"FItemClassID", 1},
                             {"FExportAmount", 600},
                             {"FExchangerate", 1.0},
                             {"FExchangeRate", 1.0},
                             {"FOperator", "*"},
                             {"FCurrencyID", 1},
                             {"FClassTypeID", 1000021},
                             {"UserID", 1}});
        Deal(transfer, 3);
        d.transferBill = CStr(transfer->Get("FRPBillID"));
        d.discounted = AuditedNote(500, "N-3");
        // The bank name contains an apostrophe, so the discount deal also checks that the value is
        // quoted when it is stored and filtered. The 500 note is discounted to 480, with a benefit
        // of 20.
        Deal(Bag({{"FBillID", d.discounted},
                  {"EditMode", "New"},
                  {"FDate", "2026-12-20"},
                  {"FBank", "Bank of O'Hara"},
                  {"FCurrencyID", 1},
                  {"FExchangerate", 1.0},
                  {"FDiscountAmount", 480},
                  {"FDiscountAmount1", 480},
                  {"FDiscountRate", 0.05},
                  {"FAdjustDay", 3},
                  {"FBenefit", 20}}),
             4);
        d.settled = AuditedNote(400, "N-4");
        Deal(Bag({{"FBillID", d.settled},
                  {"EditMode", "New"},
                  {"FDate", "2027-03-01"},
                  {"FCurrencyID", 1},
                  {"FExchangerate", 1.0},
                  {"FAmountFor", 400},
                  {"FAmount", 400},
                  {"FExpense", 5}}),
             5);
        return d;
    }

    Variant Untread(int note, int link, int kind) {
        // The return uses the rows made by UntreadRows for the note, the linked bill and the kind,
        // with a return date of 2026-12-28 in period 12 of 2026.
        auto rows = test::UntreadRows(note, link, kind);
        auto idict = Bag({{"ARP", true},
                          {"FUntreadDate", "2026-12-28"},
                          {"FYear", 2026},
                          {"FPeriod", 12},
                          {"FIsInit", 0},
                          {"Fstatus", 1}});
        host::Args args{Variant(fx_.Dsn()), Variant(rows), Variant(idict)};
        return host::CreateObject("Quenda.RPBillUpdate")->Call("Untread", args);
    }

    // This holds the receipt bill from the most recent AuditedNote call.
    int receipt_ = 0;
};

TEST_P(NoteInquiryTest, ListShowsTheSidesNotesInItsColumnsAndOrder) {
    const int current = Note(800, 1, "N-1");
    const int earlier = Note(300, 1, "N-2");
    const int opening = Note(200, 1, "N-3");
    const int deleted = Note(100, 1, "N-4");
    const int payable = Note(50, 1, "N-5");
    // One note is moved to period 11 and given FShower 11. The others become an opening note, a
    // deleted note and a payable note.
    fx_.Exec("update t_RP_Bill set FPeriod=11, FShower=11 where FBillID=" + std::to_string(earlier));
    fx_.Exec("update t_RP_Bill set FIsInit=1 where FBillID=" + std::to_string(opening));
    fx_.Exec("update t_RP_Bill set FDelete=1 where FBillID=" + std::to_string(deleted));
    fx_.Exec("update t_RP_Bill set FRP=0, FAnaItem=21, FItemClassID=8 where FBillID=" + std::to_string(payable));
    const auto ids = [](std::initializer_list<int> v) {
        Strings s;
        for (int i : v)
            s.push_back(std::to_string(i));
        return s;
    };

    auto list = Rows("GetList", {Variant(""), Variant(true)});
    EXPECT_EQ(Fields(*list),
              (Strings{"FBillID",          "FVoucherID",     "FStatus",       "FTypeName",       "FBillNo",
                       "FSignDate",        "FCurrencyName",  "FNowValueFor",  "FComingValueFor", "FComingRate",
                       "FPayDays",         "FDueDate",       "FShowerName",   "FForeHanderName", "FRealizerName",
                       "FPayerName",       "FRevokable",     "FSearchRight",  "FExchangerate",   "FBillType",
                       "FCurrencyID",      "FShower",        "FPayer",        "FRealizer",       "FForeHander",
                       "FPreparer",        "FChecker",       "FPreparerName", "FIsInit",         "FCheckerName",
                       "FPaySite",         "FShowSite",      "FNowRate",      "FShowerName1",    "FPayerName1",
                       "FForeHanderName1", "FRealizerName1", "FYear",         "FPeriod",         "FOperator",
                       "FFincDate",        "FContractNo"}));
    // The deleted note and the payable note are missing, while the opening note stays in the list.
    // The order is earlier, opening, current.
    EXPECT_EQ(Column(*list, "FBillID"), ids({earlier, opening, current}));
    // Only the note given FShower 11 has a drawer name; the other two have NULL.
    EXPECT_EQ(Column(*list, "FShowerName1"), (Strings{"Acme", "NULL", "NULL"}));
    EXPECT_EQ(Column(*list, "FTypeName"), (Strings{"银行承兑汇票", "银行承兑汇票", "银行承兑汇票"}));
    // The payable side lists only the note whose FRP was set to 0.
    EXPECT_EQ(Column(*Rows("GetList", {Variant(""), Variant(false)}), "FBillID"), ids({payable}));

    // The caller's filter and sort go in as given; a filter on the drawer's number in any letter case keeps
    // only notes with a drawer.
    EXPECT_EQ(Column(*Rows("GetList", {Variant("b.FNowValueFor>=300"), Variant(true), Variant("b.FBillNo desc")}),
                     "FBillNo"),
              (Strings{"N-2", "N-1"}));
    // The "or 1=1" would admit every row, yet only the earlier note comes back. So it is the
    // mention of that column, not the condition itself, that limits the list.
    EXPECT_EQ(Column(*Rows("GetList", {Variant("I1.fnumber is not null or 1=1"), Variant(true)}), "FBillID"),
              ids({earlier}));

    auto sum = Rows("GetListSum", {Variant(""), Variant(true)});
    EXPECT_EQ(Fields(*sum), (Strings{"FNowValueFor", "FComingValueFor"}));
    // 800 + 300 + 200 = 1300. Filtering on FIsInit=0 drops the opening note's 200, leaving 1100.
    EXPECT_EQ(Text(sum->Value("FNowValueFor")), "1300");
    EXPECT_EQ(Text(Rows("GetListSum", {Variant("b.FIsInit=0"), Variant(true)})->Value("FNowValueFor")), "1100");

    // The list right, or with "FIsInit=1" in the filter the opening-note right of the side.
    struct Case {
        int user;
        const char* filter;
        bool arp;
        bool allowed;
    };

    // User 2 may list the notes but is refused an opening-note filter on either side, while user 1
    // is allowed it. The spaced "b.FIsInit = 1" passes for user 2, so only the exact text
    // "FIsInit=1" triggers the opening-note right.
    for (const Case& c :
         {Case{2, "", true, true}, Case{2, "b.FIsInit=1", true, false}, Case{2, "b.FIsInit=1", false, false},
          Case{1, "b.FIsInit=1", false, true}, Case{2, "b.FIsInit = 1", true, true}}) {
        SCOPED_TRACE(std::to_string(c.user) + " " + c.filter + (c.arp ? " receivable" : " payable"));
        auto refused = Fails([&] { Call("GetList", {Variant(c.filter), Variant(c.arp)}, c.user); });
        // A missing error counts as allowed, so this compares the outcome directly with the case's
        // expectation.
        EXPECT_EQ(!refused.has_value(), c.allowed);
    }
}

TEST_P(NoteInquiryTest, DealRowsOfEachKindWithTheirColumns) {
    const Deals d = MakeDeals();
    // A second endorsement, to the customer and without a bill, lists before the supplier's.
    const int toCustomer = AuditedNote(700, "N-5");
    Deal(Endorsement(toCustomer, kCustomer, ""), 2);
    // This extra row for the endorsed note has a negative amount and is dated 2026-12-15. It stays
    // out of the kind 2 list, which keeps two rows, and it is the only row kind 9 returns for that
    // note.
    fx_.Insert("t_RP_Bill_Endorse", {{"FBillID", d.endorsed},
                                     {"FDate", "2026-12-15"},
                                     {"FCustomer", kSupplier},
                                     {"FCurrencyID", 1},
                                     {"FAmount", -800},
                                     {"FType", 2},
                                     {"FActive", 1}});

    auto endorsements = Info(0, 2);
    // Only the columns after the table's own columns are checked, so a new column in the deal
    // table does not break this test.
    EXPECT_EQ(LastFields(*endorsements, 9),
              (Strings{"FCurrencyName", "FOperator", "FBillNo", "FShower", "FItemClassID", "FItemClassID2",
                       "FCustomerName", "FAccountName", "FCustomerNumber"}));
    EXPECT_EQ(Column(*endorsements, "FBillNo"), (Strings{"N-5", "N-1"}));
    EXPECT_EQ(Column(*endorsements, "FCustomerNumber"), (Strings{"C011", "S021"}));
    EXPECT_EQ(Column(*endorsements, "FShower"), (Strings{"11", "11"}));
    EXPECT_EQ(Column(*endorsements, "FItemClassID2"), (Strings{"1", "1"}));
    EXPECT_EQ(Column(*Info(d.endorsed, 2), "FBillNo"), Strings{"N-1"});
    EXPECT_EQ(Column(*Info(d.endorsed, 9), "FAmount"), Strings{"-800"});
    // The transferred note has no endorsement rows, and the payable side has none at all.
    EXPECT_EQ(Info(d.transferred, 2)->RecordCount(), 0);
    EXPECT_EQ(Info(0, 2, false)->RecordCount(), 0);

    auto transfers = Info(0, 3);
    EXPECT_EQ(LastFields(*transfers, 12),
              (Strings{"FCurrencyName", "FOperator", "FARAccountID", "FAPAccountID", "FPreAcctID", "FBillNo",
                       "FItemClassID", "FCustomerName", "FCustomerNumber", "FCustomer2", "FCustomerNumber2",
                       "FCustomerName2"}));
    EXPECT_EQ(Column(*transfers, "FBillNo"), Strings{"N-2"});
    EXPECT_EQ(Column(*transfers, "FARAccountID"), Strings{"1122"});
    // The transfer row points to the bill the save wrote back into its bag.
    EXPECT_EQ(Column(*transfers, "FRPBillID"), Strings{d.transferBill});

    auto discounts = Info(0, 4);
    EXPECT_EQ(LastFields(*discounts, 9),
              (Strings{"FCurrencyName", "FOperator", "FAccountName", "FCustomerNumber", "FCustomerName", "FCustomer",
                       "FBillNo", "FNowValueFor", "FForeHander"}));
    EXPECT_EQ(Column(*discounts, "FBank"), Strings{"Bank of O'Hara"});
    EXPECT_EQ(Column(*discounts, "FCustomerNumber"), Strings{"C011"});

    auto settlements = Info(0, 5);
    EXPECT_EQ(LastFields(*settlements, 8), (Strings{"FCurrencyName", "FOperator", "FCustomer", "FBillNo", "FForeHander",
                                                    "FAccountName", "FCustomerNumber", "FCustomerName"}));
    EXPECT_EQ(Column(*settlements, "FAmountFor"), Strings{"400"});

    // The caller's condition and the filter bag's, the bag's also alone; dates cover whole days.
    EXPECT_EQ(Column(*Info(0, 2, true, "b.FAmount>0", Bag({{"FBillNumberFrom", "N-2"}})), "FBillNo"), Strings{"N-5"});
    // With the padded bound " N-1 ", N-1 still comes back and N-5 is cut off. This shows the bound
    // is trimmed before it is compared.
    EXPECT_EQ(Column(*Info(0, 2, true, "", Bag({{"FBillNumberTo", " N-1 "}})), "FBillNo"), Strings{"N-1"});
    // Both endorsements are dated 2026-12-10, and a range of that single day finds both, so the
    // whole day is included.
    EXPECT_EQ(Info(0, 2, true, "", Bag({{"FOperateDateFrom", "2026-12-10"}, {"FOperateDateTo", "2026-12-10"}}))
                      ->RecordCount(),
              2);
    EXPECT_EQ(Info(0, 2, true, "", Bag({{"FOperateDateFrom", "2026-12-11"}, {"FOperateDateTo", "2026-12-31"}}))
                      ->RecordCount(),
              0);
    EXPECT_EQ(Info(0, 2, true, "", Bag({{"FOperateDateFrom", "2026-12-01"}, {"FOperateDateTo", "2026-12-09"}}))
                      ->RecordCount(),
              0);
    // The same bag with the last argument left out.
    EXPECT_EQ(Rows("GetBillInfo", {Variant(0), Variant(2), Variant(true), Variant(""),
                                   Variant(Bag({{"FOperateDateFrom", "2026-12-11"}}))})
                      ->RecordCount(),
              0);
    EXPECT_EQ(Info(0, 2, true, "", Bag({{"FCustomerFrom", "C012"}}))->RecordCount(), 0);
    EXPECT_EQ(Info(0, 2, true, "", Bag({{"FCustomerTo", "C0'1"}}))->RecordCount(), 0);
    // The settled note is the only match for a one-day range on 2026-12-02, with the upper key
    // spelled FFincDateto as passed.
    EXPECT_EQ(
            Info(0, 5, true, "", Bag({{"FFincDateFrom", "2026-12-02"}, {"FFincDateto", "2026-12-02"}}))->RecordCount(),
            1);

    // The deal rights of the clerk: refused, unless the call comes from an endorsement to a receivable.
    EXPECT_TRUE(Fails([&] { Info(0, 2, true, "", nullptr, 2); }));
    // The same clerk is given both endorsements when the last argument, endorseToArp, is true.
    EXPECT_EQ(Info(0, 2, true, "", nullptr, 2, true)->RecordCount(), 2);
    // Kinds 1, 10 and 0 are all rejected with the same business-rule error, source and message.
    for (int kind : {1, 10, 0}) {
        auto e = Fails([&] { Info(0, kind); });
        ASSERT_TRUE(e) << kind;
        EXPECT_EQ(e->Number(), err::kBusinessRule);
        EXPECT_EQ(e->Source(), "Quenda.RPBillInfo.GetBillInfo");
        EXPECT_EQ(e->Description(), "无效单据类型");
    }
}

TEST_P(NoteInquiryTest, LinkedBillsAndReturnedNotesWaitingForAVoucher) {
    const int quiet = Note(100, 1, "N-0");
    // A note that has not been audited has no linked bills.
    EXPECT_EQ(Info(quiet, 6)->RecordCount(), 0);

    const int note = AuditedNote(800, "N-1");
    // The receipt bill made by the note's audit must itself be auditable, and this audit returns
    // 1.
    ASSERT_EQ(Check(1000005, receipt_, false), 1);
    auto links = Info(note, 6);
    EXPECT_EQ(Fields(*links), (Strings{"FReID", "FBID", "FType"}));
    // The one link is the receipt bill, with type 0 and no verification ID yet.
    EXPECT_EQ(Column(*links, "FReID"), Strings{std::to_string(receipt_)});
    EXPECT_EQ(Column(*links, "FBID"), Strings{"NULL"});
    EXPECT_EQ(Column(*links, "FType"), Strings{"0"});
    EXPECT_EQ(Info(0, 7)->RecordCount(), 0);

    // The return creates a row in t_RP_NewCheckInfo. Its FID then appears as the link's FBID and
    // as the waiting note's FcheckId.
    Untread(note, receipt_, 0);
    const std::string check = fx_.Scalar("select FID from t_RP_NewCheckInfo limit 1");
    EXPECT_EQ(Column(*Info(note, 6), "FBID"), Strings{check});
    auto returned = Info(0, 7);
    EXPECT_EQ(LastFields(*returned, 8), (Strings{"FCurrencyName", "FOperator", "FCustomer", "FCheckDate", "FcheckId",
                                                 "FAccountName", "FCustomerNumber", "FCustomerName"}));
    EXPECT_EQ(Column(*returned, "FcheckId"), Strings{check});
    EXPECT_EQ(Column(*returned, "FBillID"), Strings{std::to_string(note)});
    // The date range is matched against the return date, 2026-12-28, passed to Untread.
    EXPECT_EQ(Info(note, 7, true, "", Bag({{"FOperateDateFrom", "2026-12-28"}, {"FOperateDateTo", "2026-12-28"}}))
                      ->RecordCount(),
              1);
    // The payable side has no returned notes waiting.
    EXPECT_EQ(Info(note, 7, false)->RecordCount(), 0);

    // A note below the returned states is never waiting.
    fx_.Exec("update t_RP_Bill set FStatus=9 where FBillID=" + std::to_string(note));
    EXPECT_EQ(Info(0, 7)->RecordCount(), 0);
    fx_.Exec("update t_RP_Bill set FStatus=11 where FBillID=" + std::to_string(note));
    EXPECT_EQ(Info(0, 7)->RecordCount(), 1);
    // Once the return has its voucher it waits no longer.
    fx_.Exec("update t_RP_NewCheckInfo set FVoucherID=5");
    EXPECT_EQ(Info(0, 7)->RecordCount(), 0);
}

TEST_P(NoteInquiryTest, EndorsementsLinkedBillIsListedWithEachOfItsVerifications) {
    const int note = AuditedNote(800, "N-1");
    auto endorse = Endorsement(note, kSupplier, "FAPDebt");
    Deal(endorse, 2);
    const std::string bill = CStr(endorse->Get("FRPBillID"));
    // The verifications are attached through the contact row with FType 6 that belongs to the
    // endorsement's payment bill.
    const std::string contact = fx_.Scalar("select FID from t_RP_Contact where FType=6 and FBillID=" + bill);
    for (int fid : {71, 72})
        fx_.Insert("t_RP_NewCheckInfo", {{"FID", fid}, {"FContactID", std::stoi(contact)}, {"FCheckAmount", 400}});
    // A union without an order: the engine may give its rows in any order.
    auto links = Info(note, 6);
    Strings rows;
    for (links->MoveFirst(); !links->IsEOF(); links->MoveNext())
        rows.push_back(Text(links->Value("FType")) + "/" + Text(links->Value("FReID")) + "/" +
                       Text(links->Value("FBID")));
    // Sorting the rows makes the comparison independent of the order the engine returns them in.
    // The receipt's type-0 row sorts first, then one type-1 row for each of the two verifications.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Strings{"0/" + std::to_string(receipt_) + "/NULL", "1/" + bill + "/71", "1/" + bill + "/72"}));
}

TEST_P(NoteInquiryTest, DealReportsWithTheirSums) {
    const Deals d = MakeDeals();
    // The holders of the endorsed note, the last one named on the note unless it names one itself.
    for (auto [serial, name] : {std::pair{2, "Second"}, std::pair{3, "Third"}, std::pair{1, "First"}})
        fx_.Insert("t_rp_billfore", {{"FBillID", d.endorsed}, {"FSerial", serial}, {"FForeHanderName", name}});
    // The transferred note names its own holder, so the report takes "Kept" and not a row from
    // t_rp_billfore.
    fx_.Exec("update t_RP_Bill set FForeHanderName='Kept' where FBillID=" + std::to_string(d.transferred));
    // A returned note is no longer reported.
    const int returned = AuditedNote(900, "N-9");
    Deal(Bag({{"FBillID", returned},
              {"EditMode", "New"},
              {"FDate", "2027-03-01"},
              {"FCurrencyID", 1},
              {"FExchangerate", 1.0},
              {"FAmountFor", 900},
              {"FAmount", 900}}),
         5);
    fx_.Exec("update t_RP_Bill set FStatus=15 where FBillID=" + std::to_string(returned));

    // Every report starts with these columns, and each deal kind adds its own after them.
    const Strings common{"FFincDate", "FBillTypeName", "FBillNo",         "FCurrencyName", "FSignDate",
                         "FBillID",   "FNowValueFor",  "FNowValue",       "FNowRate",      "FShowerName",
                         "FNumber",   "Fname",         "FForeHanderName", "FDueDate"};

    struct Case {
        int anaType;
        Strings more;
        const char* note;
        const char* sumColumn;
        const char* sum;
    };

    // Report types 101 to 104 cover endorsement, discount, transfer and settlement, and each has
    // its own note, sum column and total.
    const Case cases[] = {
            {101,
             {"FEndorseDate", "FEndorseAmount", "FEndorseName", "FBenefit", "FExpense", "FAccountName", "FGenBillType",
              "FGenBillNo"},
             "N-1",
             "FEndorseAmount",
             "800"},
            {102,
             {"FDiscountDate", "FDiscountAmount", "FBank", "FBenefit", "FExpense", "FAccountName", "FDiscountRate"},
             "N-3",
             "FDiscountAmount",
             "480"},
            {103,
             {"FTransferDate", "FExportAmount", "FTransferName", "FBenefit", "FExpense", "FTransferNumber"},
             "N-2",
             "FExportAmount",
             "600"},
            {104,
             {"FSettleDate", "FSettleAmountFor", "FBenefit", "FExpense", "FAccountName"},
             "N-4",
             "FAmountFor",
             "400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anaType);
        // The report is of receivable notes whatever the side asked.
        auto rs = Rows("GetRpt", {Variant(false), Variant(c.anaType), Variant(NewDictionary())});
        Strings expected = common;
        expected.insert(expected.end(), c.more.begin(), c.more.end());
        // Both lists are folded before the comparison, since the engine may spell unaliased
        // columns differently.
        EXPECT_EQ(Folded(Fields(*rs)), Folded(expected));
        EXPECT_EQ(Column(*rs, "FBillNo"), Strings{c.note});
        // The sum is asked for the receivable side, while the report above was asked for the
        // payable side.
        auto sum = Rows("GetRptSum", {Variant(true), Variant(c.anaType), Variant(NewDictionary())});
        EXPECT_EQ(Fields(*sum), (Strings{"FNowValueFor", c.sumColumn, "FBenefit", "FExpense"}));
        EXPECT_EQ(Text(sum->Value(c.sumColumn)), c.sum);
        // The note's face value equals the deal amount, except for the discount: a 500 note
        // discounted to 480.
        EXPECT_EQ(Text(sum->Value("FNowValueFor")), c.sum == std::string("480") ? "500" : c.sum);
    }

    auto endorsed = Rows("GetRpt", {Variant(true), Variant(101), Variant(NewDictionary())});
    EXPECT_EQ(Column(*endorsed, "FForeHanderName"), Strings{"Third"});
    EXPECT_EQ(Column(*endorsed, "FEndorseName"), Strings{"Supply"});
    // The payment bill of an endorsement paying the supplier is an advance.
    EXPECT_EQ(Column(*endorsed, "FGenBillType"), Strings{"1"});
    EXPECT_EQ(Column(*endorsed, "FGenBillNo"),
              Strings{fx_.Scalar("select FNumber from t_RP_NewReceiveBill where FBillID=" + d.paymentBill)});
    auto transferred = Rows("GetRpt", {Variant(true), Variant(103), Variant(NewDictionary())});
    EXPECT_EQ(Column(*transferred, "FForeHanderName"), Strings{"Kept"});
    EXPECT_EQ(Column(*transferred, "FTransferNumber"),
              Strings{fx_.Scalar("select FNumber from t_RP_ARPBill where FBillID=" + d.transferBill)});

    // The bag's conditions: a number bound takes in every number that begins with it; the bank only for
    // discounts.
    struct Filter {
        int anaType;
        DictionaryPtr bag;
        int rows;
    };

    // A number bound works as a prefix: "C01" admits C011, while "C00" as an upper bound and
    // "C012" as a lower bound shut it out. The bank condition counts only for report 102. Report
    // 104's date bounds show the settlement dated 2027-03-01 and another date no later than
    // 2026-12-02.
    const Filter filters[] = {
            {101, Bag({{"ShowerNumberTo", "C01"}}), 1},
            {101, Bag({{"ShowerNumberTo", "C00"}}), 0},
            {101, Bag({{"ShowerNumberFrom", "C012"}}), 0},
            {102, Bag({{"bank", "Bank of O'Hara"}}), 1},
            {102, Bag({{"bank", "Other"}}), 0},
            {104, Bag({{"bank", "Other"}}), 1},
            {103, Bag({{"BillNoFrom", "N-2"}, {"BillNoTo", "N-2"}}), 1},
            {103, Bag({{"BillNoTo", "N-1"}}), 0},
            {101, Bag({{"ItemClassID", 8}}), 0},
            {101, Bag({{"ItemClassID", 1}, {"CurrencyID", 1}, {"BillType", 3}}), 1},
            {104, Bag({{"FDateFrom", "2027-03-01"}, {"FDateTo", "2027-03-01"}}), 1},
            {104, Bag({{"DateFrom", "2026-12-03"}}), 0},
            {104, Bag({{"DateTo", "2026-12-02"}}), 1},
    };
    for (const Filter& f : filters) {
        // The trace shows the value of the bag's first entry, so a failing filter can be told from
        // the others.
        SCOPED_TRACE(std::to_string(f.anaType) + " " + CStr(f.bag->Entries().front().second));
        EXPECT_EQ(Rows("GetRpt", {Variant(true), Variant(f.anaType), Variant(f.bag)})->RecordCount(), f.rows);
    }
    // 100 and 105 lie just outside 101 to 104, and both are rejected with a business-rule error
    // raised from GetRptSum.
    for (int anaType : {100, 105}) {
        auto e = Fails([&] { Call("GetRptSum", {Variant(true), Variant(anaType), Variant(NewDictionary())}); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Number(), err::kBusinessRule);
        EXPECT_EQ(e->Source(), "Quenda.RPBillInfo.GetRptSum");
    }
}

TEST_P(NoteInquiryTest, PreviousHoldersNoteRowAndDealFormLayout) {
    const int note = Note(800, 1, "N-1");
    // The holders are inserted out of serial order and come back sorted by FSerial, together with
    // their FForeHander values. The row added for another note is left out.
    for (auto [serial, name] : {std::pair{3, "Third"}, std::pair{1, "First"}, std::pair{2, "Second"}}) {
        fx_.Insert("t_rp_billfore",
                   {{"FBillID", note}, {"FSerial", serial}, {"FForeHanderName", name}, {"FForeHander", 20 + serial}});
    }
    fx_.Insert("t_rp_billfore", {{"FBillID", note + 1}, {"FSerial", 1}, {"FForeHanderName", "Other note"}});
    auto holders = Rows("GetListFore", {Variant(note)});
    EXPECT_EQ(Fields(*holders), (Strings{"FSerial", "FDate", "FForeHanderName", "FForeHander"}));
    EXPECT_EQ(Column(*holders, "FForeHanderName"), (Strings{"First", "Second", "Third"}));
    EXPECT_EQ(Column(*holders, "FForeHander"), (Strings{"21", "22", "23"}));

    auto row = Rows("GetDetail", {Variant(note)});
    EXPECT_EQ(Column(*row, "FBillNo"), Strings{"N-1"});
    // Every column of the note: as many as a row of the table has values.
    const std::string stored = fx_.Rows("select top 1 * from t_RP_Bill", "\x1f");
    EXPECT_EQ(row->FieldCount(), std::count(stored.begin(), stored.end(), '\x1f') + 1);

    struct Case {
        const char* language;
        const char* first;
    };

    // Each language changes only the text of the first row's name. The four rows and their columns
    // stay the same.
    for (const Case& c : {Case{"chs", "票据号码"}, Case{"CHT", "票據號碼"}, Case{"EN", "Note No."}}) {
        SCOPED_TRACE(c.language);
        auto layout = Call("GetHead", {Variant(kNoteClass), Variant(true)}, 1, c.language).As<db::Recordset>();
        ASSERT_TRUE(layout);
        EXPECT_EQ(Fields(*layout),
                  (Strings{"FBillID", "FRow", "FRowName", "FDataType", "FMustInput", "FFieldName", "FHelpContext"}));
        // The layout of the note form has four rows.
        EXPECT_EQ(layout->RecordCount(), 4);
        EXPECT_EQ(Text(layout->Value("FRowName")), c.first);
    }
}

// Every method of the class answers by its creation name, none with "not implemented".
TEST_P(NoteInquiryTest, EveryMethodIsBuilt) {
    const int note = Note(800, 1, "N-1");
    // Each method gets the fewest arguments it accepts, so this shows that a missing optional
    // argument does not stop it from running.
    const std::vector<std::pair<const char*, host::Args>> calls{
            {"GetBillInfo", {Variant(note), Variant(2), Variant(true)}},
            {"GetDetail", {Variant(note)}},
            {"GetHead", {Variant(kNoteClass)}},
            {"GetList", {Variant(""), Variant(true)}},
            {"GetListSum", {Variant(""), Variant(true)}},
            {"GetListFore", {Variant(note)}},
            {"GetVchTemplate", {Variant(true), Variant(NewVector())}},
            {"GetPreVchTemplate", {Variant(true), Variant(NewVector())}},
            {"GetRpt", {Variant(true), Variant(101), Variant(NewDictionary())}},
            {"GetRptSum", {Variant(true), Variant(104), Variant()}},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        auto error = Fails([&] { Call(call.first, call.second); });
        // The streamed error message is evaluated only when the expectation fails, and error is
        // set at that point, so dereferencing it is reached only on failure.
        EXPECT_FALSE(error) << error->Number() << " " << error->Description();
    }
    // The count keeps this list in step with the ten methods it is meant to cover.
    EXPECT_EQ(calls.size(), 10u);
}

// One instance is made per engine, named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, NoteInquiryTest, ::testing::ValuesIn(AllEngines()), [](const auto& info) {
    return EngineName(info.param);
});

} // namespace
} // namespace quenda::test

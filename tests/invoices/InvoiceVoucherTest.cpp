// The voucher lines proposed for invoices saved in this module: receivable against revenue and tax for sales,
// stock, expense and tax against payable for purchases; accounts from the partner, the item, the template
// and the module's parameters; one receivable or payable line per entry on an account kept per item; and
// debits equal to credits whatever the kind, currency, expense or account.
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "fixtures/Fixture.h"
#include "fixtures/InvoiceScenario.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quenda {
namespace {

// One voucher line read back from the service's result. Shape and ExpectBalanced treat a dc of 1
// as debit and any other value as credit. amount and amountFor are balanced separately.
struct Line {
    int dc = 0;
    int account = 0;
    double amount = 0, amountFor = 0;
    std::string text;
    int customer = 0;
    int item = 0;
    double quantity = 0;
};

class InvoiceVoucherTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // Clearing the journal lets tests count service calls, such as ExistenceCheck, made during
    // that test only.
    void SetUp() override {
        test::InsertInvoiceBaseData(fx_);
        suite::CallJournal::Clear();
    }

    // The customer's (or supplier's) own account.
    void PartnerAccount(int partner, int account) {
        // Only partner 11 is updated as a customer in t_Organization. Any other id sets
        // t_Supplier's payable account instead. Account 0 leaves the partner without its own
        // account, so the parameters' default applies, as in the "parameters" case.
        fx_.Exec(std::string("update ") +
                 (partner == 11 ? "t_Organization set FARAccountID=" : "t_Supplier set FAPAccountID=") +
                 std::to_string(account) + " where FItemID=" + std::to_string(partner));
    }

    // The account keeps its balances per item as well.
    void PerItem(int account) {
        // Detail 40 covers item classes 1, 8 and 4. Pointing the account's FDetailID at it makes
        // the account keep its balances per item.
        fx_.Exec("insert into t_ItemDetailV (FDetailID, FItemClassID) values (40, 1), (40, 8), (40, 4)");
        fx_.Exec("update t_Account set FDetailID=40 where FAccountID=" + std::to_string(account));
    }

    std::vector<Line> Lines(bool sales, const std::vector<int32_t>& ids, const Variant& vchTemplate = Variant()) {
        // The ids travel as a vector, and an empty Variant template means no template.
        auto list = NewVector();
        for (int32_t id : ids)
            list->Add(Variant(id));
        host::Args args{Variant(fx_.Dsn()), Variant(sales), Variant(list), vchTemplate};
        auto result = host::CreateObject("Quenda.RPInvoiceInfo")->Call("GetVchTemplate", args).As<Vector>();
        EXPECT_TRUE(result);
        std::vector<Line> lines;
        for (int i = result->LowerBound(); i <= result->UpperBound(); ++i) {
            auto d = result->Item(i).As<Dictionary>();
            Line l;
            l.dc = CLng(d->Get("FDC"));
            l.account = CLng(d->Get("FAccountID"));
            l.amount = CDbl(d->Get("FAmount"));
            l.amountFor = CDbl(d->Get("FAmountFor"));
            l.text = TextOrEmpty(d->Get("FExplanation"));
            l.customer = LongOrZero(d->Get("CustomerID"));
            // Item and quantity are read with a default of 0 because not every line carries them.
            l.item = LongOrZero(d->GetValue("FICItemID", Variant(0)));
            l.quantity = DoubleOrZero(d->GetValue("Quantity", Variant(0)));
            lines.push_back(l);
        }
        return lines;
    }

    // Each line becomes D or C, then the account, then the amount, then "; ". For example, a debit
    // of 234 on 1221 gives "D1221 234; ". The expectations compare the whole string, so line order
    // matters.
    static std::string Shape(const std::vector<Line>& lines) {
        std::string s;
        for (const Line& l : lines)
            s += std::string(l.dc == 1 ? "D" : "C") + std::to_string(l.account) + " " + FormatDouble(l.amount) + "; ";
        return s;
    }

    static void ExpectBalanced(const std::vector<Line>& lines) {
        double debit = 0, credit = 0, debitFor = 0, creditFor = 0;
        for (const Line& l : lines) {
            (l.dc == 1 ? debit : credit) += l.amount;
            (l.dc == 1 ? debitFor : creditFor) += l.amountFor;
        }
        EXPECT_NEAR(debit, credit, 1e-9) << Shape(lines);
        EXPECT_NEAR(debitFor, creditFor, 1e-9) << Shape(lines);
        // Requiring a debit above 0 makes an empty list fail instead of balancing trivially.
        EXPECT_GT(debit, 0);
    }

    // Each entry gives an amount of 100 and tax of 17, so a single receivable line is 2 × 117 =
    // 234.
    int32_t TwoEntrySales(int type = 1) {
        return test::SaveInvoice(fx_, test::InvoiceHead(true, type),
                                 {test::InvoiceEntry(501, 10, 100, 17), test::InvoiceEntry(502, 5, 100, 17)});
    }

    // GetParam selects the engine, so every test runs once per engine from AllEngines.
    test::DbFixture fx_{true, GetParam()};
};

TEST_P(InvoiceVoucherTest, SalesInvoiceDebitsTheReceivableAgainstRevenueAndTax) {
    PartnerAccount(11, 1221);
    const int32_t id = TwoEntrySales();
    const std::string number = fx_.Scalar("select FBillNo from ICSale where FInterID=" + std::to_string(id));
    const auto lines = Lines(true, {id});
    // When the receivable is not kept per item, one receivable line comes first and carries no
    // item, followed by each entry's revenue and tax lines.
    EXPECT_EQ(Shape(lines), "D1221 234; C6001 100; C2221 17; C6001 100; C2221 17; ");
    // The explanation combines a fixed prefix, the saved bill number and " test".
    EXPECT_EQ(lines[0].text, "发票号:" + number + " test");
    // The receivable line takes its quantity 10 from the first entry.
    EXPECT_EQ(lines[0].quantity, 10); // the first entry's unit, quantity and price
    EXPECT_EQ(lines[0].item, 0);
    EXPECT_EQ(lines[1].item, 501);
    EXPECT_EQ(lines[1].text, "Bolt M8 10pcs");
    EXPECT_EQ(lines[3].text, "Nut  5pcs");
    EXPECT_EQ(lines[2].text, "应交税金");
    for (const Line& l : lines)
        EXPECT_EQ(l.customer, 11);
    ExpectBalanced(lines);
}

// Kept per item, each entry gets its own receivable line of 117 with that entry's item. The
// account check is expected once for both invoices and all four entries.
TEST_P(InvoiceVoucherTest, ReceivableKeptPerItemGetsOneLinePerEntryAndTheAccountServiceIsAskedOnce) {
    PartnerAccount(11, 1221);
    PerItem(1221);
    const int32_t first = TwoEntrySales();
    const int32_t second = TwoEntrySales();
    const auto lines = Lines(true, {first, second});
    const std::string one = "D1221 117; C6001 100; C2221 17; D1221 117; C6001 100; C2221 17; ";
    EXPECT_EQ(Shape(lines), one + one);
    EXPECT_EQ(lines[0].item, 501);
    EXPECT_EQ(lines[3].item, 502);
    EXPECT_EQ(suite::CallJournal::Calls("LedgerAccount.AccountItemInfo", "ExistenceCheck").size(), 1u);
    ExpectBalanced(lines);
}

TEST_P(InvoiceVoucherTest, AccountsComeFromThePartnerTheItemTheTemplateAndTheParameters) {
    // The same one-entry invoice is reused for every case. Each case sets both the item's account
    // and the partner's account, so no setting carries over from one case to the next.
    const int32_t id = test::SaveInvoice(fx_, test::InvoiceHead(true, 1), {test::InvoiceEntry(501, 1, 100, 17)});

    struct Case {
        const char* name;
        const char* itemSaleAccount;
        std::vector<std::pair<const char*, int>> templ;
        int partnerAccount;
        const char* shape;
    };

    // Partner account 0 falls back to 1122 from the parameters. A null item account gives -1, and
    // the item account 0 gives 2202. A template account of 1 or more replaces the receivable,
    // revenue and tax accounts. Values below 1 are ignored, so the item's 4001 stays.
    const Case cases[] = {
            {"parameters", "6001", {}, 0, "D1122 117; C6001 100; C2221 17; "},
            {"partner's account", "6001", {}, 1221, "D1221 117; C6001 100; C2221 17; "},
            {"item without sales account", "null", {}, 0, "D1122 117; C-1 100; C2221 17; "},
            {"item's account 0: the payable default", "0", {}, 0, "D1122 117; C2202 100; C2221 17; "},
            {"template",
             "4001",
             {{"FARAcctID", 1131}, {"FSaleAcctID", 6002}, {"FTaxAcctID", 2222}},
             0,
             "D1131 117; C6002 100; C2222 17; "},
            {"template below 1 sets nothing",
             "4001",
             {{"FARAcctID", 0}, {"FSaleAcctID", -5}, {"FTaxAcctID", 0}},
             0,
             "D1122 117; C4001 100; C2221 17; "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // There is no where clause, so every item gets the account. The text is spliced in
        // directly, so "null" writes SQL NULL.
        fx_.Exec(std::string("update t_ICItem set FSaleAcctID=") + k.itemSaleAccount);
        PartnerAccount(11, k.partnerAccount);
        Variant templ;
        if (!k.templ.empty()) {
            auto d = NewDictionary();
            for (const auto& [key, value] : k.templ)
                d->Let(key, value);
            templ = Variant(d);
        }
        EXPECT_EQ(Shape(Lines(true, {id}, templ)), k.shape);
    }
}

// For expense 10 and offset tax 1.7, the expense line is 10 - 1.7 = 8.3 and the tax is 34 + 1.7 =
// 35.7. The payable is 234 + 10 = 244, which equals 8.3 + 100 + 100 + 35.7.
TEST_P(InvoiceVoucherTest, PurchaseExpenseIsDebitedLessItsOffsetTax) {
    struct Case {
        double expense, offsetTax;
        const char* shape;
    };

    for (const Case& k : {Case{0, 0, "C2202 234; D1405 100; D1405 100; D2221 34; "},
                          Case{10, 0, "C2202 244; D0 10; D1405 100; D1405 100; D2221 34; "},
                          Case{10, 1.7, "C2202 244; D0 8.3; D1405 100; D1405 100; D2221 35.7; "}}) {
        SCOPED_TRACE(k.shape);
        auto head = test::InvoiceHead(false, 1);
        for (const char* key : {"FTotalExpense", "FTotalExpenseFor"})
            head->Let(key, k.expense);
        for (const char* key : {"FOffsetTax", "FOffsetTaxFor"})
            head->Let(key, k.offsetTax);
        const int32_t id = test::SaveInvoice(
                fx_, head, {test::InvoiceEntry(501, 10, 100, 17), test::InvoiceEntry(502, 5, 100, 17)});
        const auto lines = Lines(false, {id});
        EXPECT_EQ(Shape(lines), k.shape);
        // rfind at position 0 checks that the explanation starts with the prefix.
        EXPECT_EQ(lines[0].text.rfind("发票号:", 0), 0u);
        ExpectBalanced(lines);
    }
}

// The expense of 10 goes into the first entry's payable line, 117 + 10 = 127. The second entry
// keeps 117. Both sides total 244.
TEST_P(InvoiceVoucherTest, PayableKeptPerItemCarriesTheExpenseOnItsFirstEntry) {
    PerItem(2202);
    auto head = test::InvoiceHead(false, 3);
    head->Let("FTotalExpense", 10);
    head->Let("FTotalExpenseFor", 10);
    const int32_t id =
            test::SaveInvoice(fx_, head, {test::InvoiceEntry(501, 10, 100, 17), test::InvoiceEntry(502, 5, 100, 17)});
    const auto lines = Lines(false, {id});
    EXPECT_EQ(Shape(lines), "D0 10; D1405 100; C2202 127; D1405 100; C2202 117; D2221 34; ");
    ExpectBalanced(lines);
}

// Whatever the kind (with the tax inside the amounts or beside them), the currency, the expense and whether
// the receivable or payable is kept per item, the lines balance in both currencies.
TEST_P(InvoiceVoucherTest, EveryKindBalancesInBothCurrencies) {
    // The per-item setup runs once at the start of the second pass and stays for every later loop.
    // The loops save 2 × 2 × 8 × 2 = 64 invoices.
    for (bool perItem : {false, true}) {
        if (perItem) {
            PerItem(1122);
            PerItem(2202);
        }
        for (bool sales : {true, false}) {
            for (int type : {1, 2, 3, 4, 5, 6, 7, 8}) {
                for (auto [currency, rate] : {std::pair{1, 1.0}, std::pair{2, 7.1}}) {
                    SCOPED_TRACE(std::string(sales ? "sales" : "purchase") + " kind " + std::to_string(type) +
                                 " currency " + std::to_string(currency) + (perItem ? " per item" : ""));
                    auto head = test::InvoiceHead(sales, type, currency, rate);
                    if (!sales) {
                        head->Let("FTotalExpenseFor", 3.33);
                        head->Let("FTotalExpense", 23.64);
                        head->Let("FOffsetTaxFor", 0.57);
                        head->Let("FOffsetTax", 4.05);
                    }
                    const int32_t id = test::SaveInvoice(
                            fx_, head,
                            {test::InvoiceEntry(501, 3, 33.33, 5.67), test::InvoiceEntry(502, 7, 71.11, 12.09)});
                    const auto lines = Lines(sales, {id});
                    // Without per-item keeping there are 5 lines: for sales the receivable, two
                    // revenue and two tax lines, and for purchases the payable, the expense, two
                    // stock lines and one tax line. Per item, the receivable or payable splits
                    // into two lines, giving 6.
                    EXPECT_EQ(lines.size(), perItem ? 6u : 5u) << Shape(lines);
                    ExpectBalanced(lines);
                    // The item lines carry the amounts without tax, the tax lines the tax, in any kind.
                    std::vector<double> itemLines;
                    double taxFor = 0;
                    for (const Line& l : lines) {
                        if (l.account == 2221)
                            taxFor += l.amountFor;
                        else if (l.account == 6001 || l.account == 1405)
                            itemLines.push_back(l.amountFor);
                    }
                    // The amounts are compared exactly and in entry order.
                    EXPECT_EQ(itemLines, (std::vector<double>{33.33, 71.11}));
                    // For sales the tax is 5.67 + 12.09 = 17.76. For purchases the offset tax 0.57
                    // is added, giving 18.33.
                    EXPECT_NEAR(taxFor, sales ? 17.76 : 18.33, 1e-9);
                }
            }
        }
    }
}

TEST_P(InvoiceVoucherTest, InvoicesTheModuleDidNotMakeGiveNoLines) {
    // Invoice 900 is inserted directly with FSubSystemID 0 rather than saved through the module,
    // and 901 does not exist.
    fx_.Insert("ICSale",
               {{"FInterID", 900}, {"FTranType", 86}, {"FCustID", 11}, {"FCurrencyID", 1}, {"FSubSystemID", 0}});
    fx_.Insert("ICSaleEntry",
               {{"FInterID", 900}, {"FEntryID", 1}, {"FItemID", 501}, {"FAmount", 117}, {"FTaxAmount", 17}});
    EXPECT_TRUE(Lines(true, {900, 901}).empty());
    EXPECT_TRUE(Lines(true, {}).empty());
    // Asking for 900 as a purchase also gives no lines.
    EXPECT_TRUE(Lines(false, {900}).empty());
}

// The template runs inside an operation-log entry of its own name, closed as ended normally.
TEST_P(InvoiceVoucherTest, WritesAnOperationLogEntry) {
    const int32_t id = TwoEntrySales();
    auto configure = [](const std::string& database) {
        auto admin = host::CreateObject("OpLog.Log");
        admin->Call("SetEnabled", host::Args{Variant(true)});
        admin->Call("SetLogDatabase", host::Args{Variant(database)});
    };
    // The log goes to the fixture's own database, on either engine.
    const std::string dsn = fx_.Dsn();
    // Takes the text between the first '{' and the next '}' of the DSN as the log database.
    const size_t open = dsn.find('{') + 1;
    configure(dsn.substr(open, dsn.find('}') - open));
    // The log client keeps its writer per thread: a new thread starts with the log just configured.
    std::thread([&] { EXPECT_EQ(Lines(true, {id}).size(), 5u); }).join();
    // Resetting the log database keeps the configuration from reaching later tests.
    configure("");
    // The status 0 entry is named after the service and method, and exactly one is expected.
    EXPECT_EQ(fx_.Count("zs_OpLog", "FOperation='Quenda.RPInvoiceInfo.GetVchTemplate' and FStatus=0"), 1);
}

// Each instance is named after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, InvoiceVoucherTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

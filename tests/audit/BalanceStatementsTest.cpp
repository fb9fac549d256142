/*
 * Checks the helpers that write balance statements and the way posted balance writes are batched.
 * The pure cases call the helpers directly: amount text, period stepping, the lookup and update
 * built for a t_RP_ContactBal key, and how BatchRunner groups statements under a length limit and
 * frames them as blocks in the Oracle form. The fixture cases insert rows through fx_ and turn on
 * the process-wide StatementLog capture around a post. They then read the captured texts and the
 * resulting balance rows. The capture is cleared before and after each use, so statements from
 * other steps are not counted.
 */
#include "audit/BalanceStatements.h"

#include "audit/BalanceFixture.h"
#include "audit/BalanceProgress.h"
#include "db/StatementLog.h"

#include <gtest/gtest.h>

#include <set>

namespace quenda::audit {
namespace {

// Converts a double to Currency through Variant, which is how every amount in these tests is
// given.
Currency Cur(double value) {
    return CCur(Variant(value));
}

TEST(BalanceStatements, AmountsHaveFourDecimalsAndASignInFrontOfWhatIsNotNegative) {
    struct Case {
        double value;
        const char* fixed;
        const char* signedText;
    };

    // Zero takes a plus sign like any non-negative value, and -0.0001 shows that the fourth
    // decimal is kept rather than rounded away.
    for (const Case& c :
         {Case{100, "100.0000", "+100.0000"}, Case{0, "0.0000", "+0.0000"}, Case{-0.5, "-0.5000", "-0.5000"},
          Case{1234567.8912, "1234567.8912", "+1234567.8912"}, Case{-0.0001, "-0.0001", "-0.0001"}}) {
        EXPECT_EQ(FixedAmount(Cur(c.value)), c.fixed);
        EXPECT_EQ(SignedAmount(Cur(c.value)), c.signedText);
    }
}

TEST(BalanceStatements, PeriodsStepIntoTheNextYearAfterTheLastPeriod) {
    EXPECT_EQ(NextPeriod({2024, 11}, 12), (Period{2024, 12}));
    // With a count of 12, period 12 is the last, so the next one is period 1 of 2025.
    EXPECT_EQ(NextPeriod({2024, 12}, 12), (Period{2025, 1}));
    // With a count of 13 the year gets a thirteenth period before it turns.
    EXPECT_EQ(NextPeriod({2024, 12}, 13), (Period{2024, 13}));
    // Without a period count a walk still ends: every step is a new year.
    EXPECT_EQ(NextPeriod({2024, 3}, 0), (Period{2025, 1}));
}

TEST(BalanceStatements, TheLookupAndTheDebitUpdateReadAsTheLedgerWritesThem) {
    // The expected text shows the key's fields landing as currency 2, customer 101, department
    // 301, employee 0, FRP 1 and account 1122.
    BalanceKey key{2, 101, 301, 0, 1, 1122};
    EXPECT_EQ(ExistsQuery(key, {2024, 3}),
              " select 1 from t_RP_ContactBal where  FYear=2024 and  FPeriod=3 and  FCurrencyID=2 and  FCustomer=101"
              " and  FDepartment=301 and  FEmployee =0 and  FRP=1 and  FAccountID =1122");
    // Movement's first amount, 10, goes to the For columns and its second, 70, to the local ones.
    // A debit adds both to the period, year-to-date and end balance columns.
    EXPECT_EQ(UpdateRow(key, {2024, 3}, Movement(Shape::kDebit, Cur(10), Cur(70))),
              " update t_RP_ContactBal set  FDebit=FDebit+70.0000, FDebitFor=FDebitFor+10.0000,"
              " FYtdDebit=FYtdDebit+70.0000, FYtdDebitFor=FYtdDebitFor+10.0000, FEndBalanceFor=FEndBalanceFor+10.0000,"
              " FEndBalance=FEndBalance+70.0000 where FYear=2024 and FPeriod=3 and FCustomer=101 and FDepartment=301"
              " and FEmployee=0 and FCurrencyID=2 and FRP=1 and FAccountID=1122");
    // Negating the credit movement lowers the credit columns by 70 and 10 and raises the end
    // balance by 70. Only these fragments are checked, not the whole text.
    std::string credit = UpdateRow(key, {2024, 3}, Negated(Movement(Shape::kCredit, Cur(10), Cur(70))));
    EXPECT_NE(credit.find(" FCredit=FCredit-70.0000, FCreditFor=FCreditFor-10.0000,"), std::string::npos) << credit;
    EXPECT_NE(credit.find(" FEndBalance=FEndBalance+70.0000 where"), std::string::npos) << credit;
}

// Runs a batch runner over statements of ten characters and returns the batches it executed.
std::vector<std::string> Batches(bool oracle, size_t limit, int statements) {
    // The sink only records each batch, so the returned vector is exactly what the runner would
    // have sent to the database.
    std::vector<std::string> executed;
    BatchRunner runner(
            oracle, [&](const std::string& batch) { executed.push_back(batch); }, limit);
    for (int i = 0; i < statements; ++i)
        runner.Add("statement" + std::to_string(i % 10));
    runner.Flush();
    runner.Flush(); // nothing left: no empty batch
    return executed;
}

TEST(BalanceStatements, BatchesAreCutBeforeTheyPassTheLimit) {
    // Joined by line breaks: two statements make 22 characters, three 34.
    auto batches = Batches(false, 30, 5);
    EXPECT_EQ(batches,
              (std::vector<std::string>{"statement0\r\nstatement1", "statement2\r\nstatement3", "statement4"}));
    // A batch of exactly 34 characters is still accepted at limit 34, so the limit is inclusive.
    EXPECT_EQ(Batches(false, 34, 3), (std::vector<std::string>{"statement0\r\nstatement1\r\nstatement2"}));
    // A statement longer than the limit goes alone.
    EXPECT_EQ(Batches(false, 5, 2), (std::vector<std::string>{"statement0", "statement1"}));
}

TEST(BalanceStatements, EveryOracleBatchIsAClosedBlockAlsoWhenCutForItsLength) {
    // The frame counts toward the limit. " Begin \r\n" is 9 characters, each statement with its
    // ";\r\n" is 13 and " end ; " is 7. Two statements make 42, and a third would make 55, past
    // 50.
    auto batches = Batches(true, 50, 3);
    EXPECT_EQ(batches, (std::vector<std::string>{" Begin \r\nstatement0;\r\nstatement1;\r\n end ; ",
                                                 " Begin \r\nstatement2;\r\n end ; "}));
    for (const auto& b : batches)
        EXPECT_LE(b.size(), 50u);
    // Under the runner's own limit, two short statements share one block.
    EXPECT_EQ(Batches(true, BatchRunner::kLimit, 2),
              (std::vector<std::string>{" Begin \r\nstatement0;\r\nstatement1;\r\n end ; "}));
}

TEST(BalanceProgressText, OneLinePerReport) {
    struct Case {
        BalanceProgress progress;
        const char* line;
    };

    const Case cases[] = {
            {{"Quenda.NewBalUpdate.ReCalBal", "post", 1200, 10000, 2024, 3},
             "Quenda.NewBalUpdate.ReCalBal: post 1200/10000 rows (2024/3)"},
            {{"Quenda.NewBalUpdate.ReCalBal", "carry", 0, 0, 2024, 1},
             "Quenda.NewBalUpdate.ReCalBal: carry (from 2024/1)"},
            {{"p_rp_ReCalBalance", "write", 40, 100, 2024, 1}, "p_rp_ReCalBalance: write 40/100 keys (from 2024/1)"},
            {{"p_rp_ReCalBalance", "finish", 100, 100, 2024, 12}, "p_rp_ReCalBalance: finish 100/100"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatBalanceProgress(c.progress), c.line);
}

TEST(BalanceProgressText, ReportsComeAboutAHundredTimesButAtLeastEveryThousandRows) {
    // The step is about a hundredth of the total, never below 1 and never above 1000.
    EXPECT_EQ(ProgressStep(0), 1);
    EXPECT_EQ(ProgressStep(50), 1);
    EXPECT_EQ(ProgressStep(10000), 100);
    EXPECT_EQ(ProgressStep(1000000), 1000);
}

class OpeningBatchTest : public test::BalanceTest {};

// On every engine.
class OpeningBatchEnginesTest : public test::BalanceTest, public ::testing::WithParamInterface<test::Engine> {
protected:
    // The engine parameter reaches the fixture through its constructor, so each instance builds
    // its database on that engine.
    OpeningBatchEnginesTest() : BalanceTest(GetParam()) {}
};

// Many opening rows make a text far past the batch limit: it runs in several batches and loses nothing.
TEST_P(OpeningBatchEnginesTest, ALargeOpeningPostRunsInSeveralBatches) {
    // Each partner gets its own item, IDs 5001 to 5150, for its opening row to name.
    for (int i = 1; i <= 150; ++i) {
        fx_.Insert("t_Item", {{"FItemID", 5000 + i},
                              {"FItemClassID", 1},
                              {"FNumber", "O" + std::to_string(i)},
                              {"FName", "Opening " + std::to_string(i)}});
    }
    for (int i = 1; i <= 150; ++i)
        OpeningRow(13, true, {.partner = 5000 + i, .period = 1, .amountFor = 1.0 * i, .amount = 1.0 * i}, i, 0, true);
    auto& log = db::StatementLog::Instance();
    log.ClearCaptured();
    log.SetCapture(true);
    Post(11, 0, true, true);
    log.SetCapture(false);
    // The set keeps only distinct batch texts, so the count below is of different batches, not of
    // executions.
    std::set<std::string> batches;
    for (const auto& entry : log.Captured()) {
        if (entry.text.find("Insert into t_RP_ContactBal") != std::string::npos) {
            batches.insert(entry.text);
            EXPECT_LE(entry.text.size(), BatchRunner::kLimit);
        }
    }
    log.ClearCaptured();
    // More than one distinct insert batch shows that the long text was cut.
    EXPECT_GT(batches.size(), 1u);
    // Every partner has its six periods, each opening and closing with its amount.
    EXPECT_EQ(fx_.Count("t_RP_ContactBal"), 150 * 6);
    // The amounts 1 to 150 sum to 150*151/2 = 11325, so period 6 must still carry every opening
    // amount.
    EXPECT_EQ(fx_.Cells("select sum(FEndBalance) from t_RP_ContactBal where FPeriod=6"), "11325");
    // With no movement after the opening, a period's begin and end balances must match.
    EXPECT_EQ(fx_.Count("t_RP_ContactBal", "FPeriod=4 and FBeginBalance<>FEndBalance"), 0);
    EXPECT_EQ(DuplicateKeys(), 0);
}

// Each engine becomes its own instance, named after the engine.
INSTANTIATE_TEST_SUITE_P(Engines,
                         OpeningBatchEnginesTest,
                         ::testing::ValuesIn(test::AllEngines()),
                         [](const auto& info) { return test::EngineName(info.param); });

} // namespace
} // namespace quenda::audit

namespace quenda::audit {
namespace {

// The Oracle form of the batches, run on the embedded database (whose translation drops the block frame):
// every batch of the posting is one closed block, and the balances are the same as without it.
TEST_F(OpeningBatchTest, OracleBatchesAreClosedBlocks) {
    // 80 opens in period 1, and then an invoice of 10 is made in period 3.
    OpeningRow(13, true, {.period = 1, .amountFor = 80, .amount = 80}, 80, 0, true);
    int invoice = SalesInvoice({.period = 3, .amountFor = 10, .amount = 10});
    std::string oracle = fx_.Dsn();
    // The DSN must contain this 16-character text. Otherwise find returns npos and replace throws
    // std::out_of_range.
    oracle.replace(oracle.find("DBMS Name=SQLite"), 16, "DBMS Name=Oracle");
    auto& log = db::StatementLog::Instance();
    log.ClearCaptured();
    log.SetCapture(true);
    // Kind 11 with id 0 is the opening post, as in Post(11, ...) above, and kind 3 posts the
    // invoice.
    for (auto [kind, id] : {std::pair{11, 0}, std::pair{3, invoice}}) {
        host::Args args{Variant(oracle), Variant(kind), Variant(id), Variant(true), Variant(true), Variant(false)};
        host::CreateObject("Quenda.NewBalUpdate")->Call("Post", args);
    }
    log.SetCapture(false);
    int blocks = 0;
    for (const auto& entry : log.Captured()) {
        // Only writes to the balance table are checked; every other captured statement is skipped.
        if (entry.text.find("t_RP_ContactBal set") == std::string::npos &&
            entry.text.find("Insert into t_RP_ContactBal") == std::string::npos)
            continue;
        ++blocks;
        // rfind at position 0 tests that the text starts with the block opening.
        EXPECT_EQ(entry.text.rfind(" Begin \r\n", 0), 0u) << entry.text;
        EXPECT_TRUE(entry.text.ends_with(";\r\n end ; ")) << entry.text;
    }
    log.ClearCaptured();
    EXPECT_GE(blocks, 2);
    // The 80 opened plus the 10 invoiced give 90 in period 3, and period 6 carries the same 90
    // with no movement of its own.
    EXPECT_EQ(Row(2024, 3, 1, kCustomer), Expect(80, 10, 0, 90, 0, 90, 1));
    EXPECT_EQ(Row(2024, 6, 1, kCustomer), Expect(90, 0, 0, 90, 0, 90, 1));
}

} // namespace
} // namespace quenda::audit

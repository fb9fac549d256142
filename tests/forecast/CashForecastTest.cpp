// The cash-forecast statement, judged by the rows it returns on a small ledger of one supplier and one
// customer: contracts, invoice and other-bill plans, payment, advance and refund bills, an opening advance.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "db/Recordset.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace quenda {
namespace {

using Row = std::tuple<int, int, double>; // FBillType, FInterID, FForecastAmount

// Each test runs once per engine from test::AllEngines on a fresh DbFixture for that engine; SetUp
// fills the ledger that every expected row below is traced from.
class CashForecastTest : public ::testing::TestWithParam<test::Engine> {
protected:
    void SetUp() override {
        // Partner 101 carries the sales-side rows (contract 31, receipt 42) and partner 201 every
        // purchase-side row, so an FItemList of 201 keeps all payable rows and 999 keeps none.
        fx_.Insert("t_Item", {{"FItemID", 101}, {"FItemClassID", 1}, {"FNumber", "C001"}, {"FName", "Acme"}});
        fx_.Insert("t_Item", {{"FItemID", 201}, {"FItemClassID", 8}, {"FNumber", "S001"}, {"FName", "Supply"}});
        // Purchase contract 30: line 1 of 100 due in June, 40 paid of which 10 was taken back; line 2 in
        // September. Sales contract 31 in USD at 7.
        fx_.Insert("t_RPContract", {{"FContractID", 30},
                                    {"FContractNo", "CG-30"},
                                    {"FRP", 0},
                                    {"FCustomer", 201},
                                    {"FCurrencyID", 1},
                                    {"FStatus", 1}});
        Scheme(30, 1, "2026-06-10", 100, 100, 40, 1);
        Scheme(30, 2, "2026-09-10", 100, 100, 0, 1);
        // A type-2 plan-receive row with a negative amount takes 10 back from the 40 received,
        // which lifts the forecast of contract 30 from 60 to 70.
        fx_.Insert("t_rp_ContractPlanReceive",
                   {{"FContractID", 30}, {"FType", 2}, {"FSchemeEntryID", -1}, {"FAmountFor", -10}});
        fx_.Insert("t_RPContract", {{"FContractID", 31},
                                    {"FContractNo", "XS-31"},
                                    {"FRP", 1},
                                    {"FCustomer", 101},
                                    {"FCurrencyID", 2},
                                    {"FStatus", 1}});
        // FAmountFor 100 at rate 7 gives FAmount 700, and 700 is the forecast amount; the contract
        // is in currency 2, so it appears when lCurrencyID is 0 or 2 but not when the parameter is
        // left out.
        Scheme(31, 1, "2026-06-05", 100, 700, 0, 7);

        // Each receipt maps to one row type: 40 (audited payment) to type 12 at -100, 41
        // (unaudited, FPre -1) to type 14 at +100, and 42 (receivable side) to type 7 at -30. The
        // sign follows the bill, because the remaining amount is positive in all three.
        Receipt(40, 0, 0, 201, 1, 100);  // payment
        Receipt(41, 0, -1, 201, 0, 100); // payable refund
        Receipt(42, 1, 1, 101, 1, 30);   // receivable advance
        // Purchase invoices: 500 open in two instalments, 510 settled on issue, 520 cancelled after audit.
        Contact(50, 4, 201, 500, 0, 2, 1, {{"2026-06-20", 50}, {"2026-12-01", 20}});
        // Of invoice 500 only the first plan, 50, falls in the periods, and its later plan of 20
        // does not. Invoices 510 (FInvoiceType 4, status 5) and 520 (status 17) match no expected
        // row under any check status.
        Contact(51, 4, 201, 510, 0, 4, 5, {{"2026-06-20", 33}});
        Contact(52, 4, 201, 520, 0, 2, 17, {{"2026-06-20", 44}});
        // A contact that carries FRPBillID instead of an invoice id becomes type 11 keyed by 530,
        // and its status 0 puts it among the unaudited rows.
        Contact(53, 2, 201, 0, 530, 0, 0, {{"2026-06-15", 25}});
        // The opening advance 60 has no status column, yet it shows up as type 13 at -15 among the
        // audited rows and under status 2, never among the unaudited ones.
        fx_.Insert("t_rp_begdata", {{"FInterID", 60},
                                    {"FID", 60},
                                    {"FClassTypeID", 1000511},
                                    {"FRP", 0},
                                    {"FBillNo", "QC-60"},
                                    {"FDate", "2026-01-01"},
                                    {"FComID", 201},
                                    {"FCurrencyID", 1}});
        fx_.Insert("t_rp_BegDataEntry",
                   {{"FInterID", 60}, {"FDetailID", 1}, {"FRemainAmount", 15}, {"FRemainAmountFor", 15}});
    }

    // Writes one scheme line whose FEntryID and FIndex both equal index; FReceiveAmount is
    // received times rate, and only contract 31 gets currency 2.
    void Scheme(int contract, int index, const char* date, int amountFor, int amount, int received, double rate) {
        fx_.Insert("t_RPContractScheme", {{"FContractID", contract},
                                          {"FEntryID", index},
                                          {"FIndex", index},
                                          {"FReceiveDate", date},
                                          {"FAmountFor", amountFor},
                                          {"FAmount", amount},
                                          {"FReceiveAmountFor", received},
                                          {"FReceiveAmount", received * rate},
                                          {"FExchangeRate", rate},
                                          {"FCurrencyID", contract == 31 ? 2 : 1}});
    }

    // Writes a receipt header and its remainder row under the same FBillID, both in currency 1
    // with one shared bill date; rp picks the side, and pre and status are stored as given.
    void Receipt(int id, int rp, int pre, int partner, int status, int remaining) {
        fx_.Insert("t_RP_NewReceiveBill", {{"FBillID", id},
                                           {"FRP", rp},
                                           {"FPre", pre},
                                           {"FCustomer", partner},
                                           {"FCurrencyID", 1},
                                           {"FStatus", status},
                                           {"FDate", "2026-06-01"},
                                           {"FNumber", "R" + std::to_string(id)}});
        fx_.Insert("t_rp_ARBillOfSH", {{"FBillID", id}, {"FRemainAmount", remaining}, {"FRemainAmountFor", remaining}});
    }

    // Writes one payable contact (FRP 0) and one t_rp_plan_ap row per plan, linked through FOrgID
    // = id. Invoice and bill are the two id columns, and the fixtures set only one of them per
    // contact.
    void Contact(int id,
                 int type,
                 int partner,
                 int invoice,
                 int bill,
                 int invoiceType,
                 int status,
                 std::vector<std::pair<const char*, int>> plans) {
        fx_.Insert("t_RP_Contact", {{"FID", id},
                                    {"FRP", 0},
                                    {"FType", type},
                                    {"FCustomer", partner},
                                    {"FInvoiceID", invoice},
                                    {"FRPBillID", bill},
                                    {"FInvoiceType", invoiceType},
                                    {"FStatus", status},
                                    {"FCurrencyID", 1},
                                    {"FNumber", "N" + std::to_string(id)}});
        for (auto [date, amount] : plans) {
            fx_.Insert("t_rp_plan_ap", {{"FOrgID", id},
                                        {"FRP", 0},
                                        {"FDate", date},
                                        {"FRemainAmount", amount},
                                        {"FRemainAmountFor", amount}});
        }
    }

    static DictionaryPtr Period(const char* begin, const char* end) {
        auto p = NewDictionary();
        p->Let("FBeginDate", begin);
        p->Let("FEndDate", end);
        return p;
    }

    // FFormulaData is a select-list fragment that the statement carries through, which is why Rows
    // expects FLine 1 on every row. An empty FItemList means no partner filter, and in the cases
    // below checkStatus 0, 1 and 2 pick unaudited, audited and all rows.
    static DictionaryPtr Formula(int billType, int checkStatus, const char* items = "") {
        auto f = NewDictionary();
        f->Let("FBillType", billType);
        f->Let("FFormulaData", "1 as FLine");
        f->Let("FCheckStatus", checkStatus);
        f->Let("FItemClassID", 0);
        f->Let("FItemList", items);
        return f;
    }

    // The statement for formula lines, with the horizon at the end of June given last.
    std::string Statement(std::vector<DictionaryPtr> formulas, Variant currency = Variant()) {
        auto parameter = NewDictionary();
        // Leaving currency empty omits lCurrencyID altogether, which the cases show limits rows to
        // the base currency; passing 0 widens the rows to every currency.
        if (!currency.IsEmpty())
            parameter->Let("lCurrencyID", currency);
        parameter->Let("dtNowDate", "2026-05-31");
        auto periods = NewVector();
        periods->Add(Variant(Period("2026-07-01", "2026-07-31")));
        periods->Add(Variant(Period("2026-06-01", "2026-06-30")));
        parameter->Let("vctPeriod", Variant(periods));
        auto lines = NewVector();
        for (auto& f : formulas)
            lines->Add(Variant(f));
        parameter->Let("vctFormula", Variant(lines));
        // The component returns the statement text rather than rows, and Rows runs that text
        // separately through ExeSQL.
        return CStr(host::CreateObject("Quenda.CForecastCashInfo")
                            ->Call("GetCashForecastInfo", {Variant(fx_.Dsn()), Variant(parameter)}));
    }

    // Runs the statement on the same DSN and reduces each record to (FBillType, FInterID,
    // FForecastAmount), sorted so that comparison does not depend on the order of rows within one
    // bill type.
    std::vector<Row> Rows(const std::string& sql) {
        auto rs = host::CreateObject("Quenda.NewBillInfo")
                          ->Call("ExeSQL", {Variant(fx_.Dsn()), Variant(sql)})
                          .As<db::Recordset>();
        std::vector<Row> rows;
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            EXPECT_EQ(CLng(rs->Value("FLine")), 1);
            rows.emplace_back(CLng(rs->Value("FBillType")), CLng(rs->Value("FInterID")),
                              CDbl(rs->Value("FForecastAmount")));
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(CashForecastTest, RowsByFormulaLine) {
    struct Case {
        const char* name;
        std::vector<DictionaryPtr> formulas;
        Variant currency;
        std::vector<Row> rows;
    };

    // Row lists are traced from SetUp; for example, "payable documents, all" is the union of the
    // unaudited pair (types 11 and 14) and the audited triple (types 9, 12 and 13).
    const Case cases[] = {
            {"purchase contracts", {Formula(10, 2)}, Variant(), {{10, 30, 70}}},
            {"payable documents, all",
             {Formula(9, 2)},
             Variant(),
             {{9, 500, 50}, {11, 530, 25}, {12, 40, -100}, {13, 60, -15}, {14, 41, 100}}},
            {"payable documents, unaudited", {Formula(9, 0)}, Variant(), {{11, 530, 25}, {14, 41, 100}}},
            {"payable documents, audited", {Formula(9, 1)}, Variant(), {{9, 500, 50}, {12, 40, -100}, {13, 60, -15}}},
            {"receivable documents", {Formula(4, 2)}, Variant(), {{7, 42, -30}}},
            {"sales contracts in the base currency", {Formula(3, 2)}, Variant(), {}},
            {"sales contracts in every currency", {Formula(3, 2)}, Variant(0), {{3, 31, 700}}},
            {"sales contracts in dollars", {Formula(3, 2)}, Variant(2), {{3, 31, 700}}},
            {"one partner",
             {Formula(10, 2, "201"), Formula(9, 1, " 201 , 999")},
             Variant(),
             {{9, 500, 50}, {10, 30, 70}, {12, 40, -100}, {13, 60, -15}}},
            {"another partner", {Formula(9, 2, "999")}, Variant(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sql = Statement(c.formulas, c.currency);
        // The length check guards the substr below, whose start sql.size() - 19 would underflow on
        // a text shorter than the expected suffix.
        ASSERT_GE(sql.size(), 19u);
        EXPECT_EQ(sql.substr(sql.size() - 19), " order by FBillType");
        EXPECT_EQ(Rows(sql), c.rows);
    }
}

TEST_P(CashForecastTest, OneContractLineIsOneBlockAndCaptionsAreTexts) {
    const std::string sql = Statement({Formula(10, 2)});
    // A single formula line must produce one select with no union all. The captions are then read
    // from the audited payable statement, one per row in type order 9, 12, 13.
    EXPECT_EQ(sql.find("union all"), std::string::npos);
    EXPECT_EQ(sql.find("select "), 0u);
    auto rs = host::CreateObject("Quenda.NewBillInfo")
                      ->Call("ExeSQL", {Variant(fx_.Dsn()), Variant(Statement({Formula(9, 1)}))})
                      .As<db::Recordset>();
    std::vector<std::string> names;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext())
        names.push_back(CStr(rs->Value("FBillName")));
    EXPECT_EQ(names, (std::vector<std::string>{"采购发票", "付款单", "预付单"}));
    EXPECT_EQ(rs->FieldAt(0).name, "FLine");
    EXPECT_EQ(rs->FieldAt(1).name, "FReceiveDate");
    EXPECT_EQ(rs->FieldAt(rs->FieldCount() - 1).name, "FForecastAmountFor");
}

TEST_P(CashForecastTest, NoBlocksGiveAnEmptyText) {
    // Bill types 5 and 0 build no block, so like an empty list they give an empty string rather
    // than a statement.
    EXPECT_EQ(Statement({}), "");
    EXPECT_EQ(Statement({Formula(5, 2), Formula(0, 1)}), "");
}

TEST_P(CashForecastTest, ErrorsCarryTheMethodAfterTheirSource) {
    // Without FFormulaData the call fails. The source must end with the class and method and have
    // text in front of them, so the method is appended to the raising source rather than replacing
    // it.
    auto line = Formula(9, 2);
    line->Remove("FFormulaData");
    try {
        Statement({line});
        FAIL();
    } catch (const ComError& e) {
        const std::string tail = "Quenda.CForecastCashInfo.GetCashForecastInfo";
        ASSERT_GE(e.Source().size(), tail.size());
        EXPECT_EQ(e.Source().substr(e.Source().size() - tail.size()), tail);
        EXPECT_GT(e.Source().size(), tail.size());
    }
    // Partner ids are numbers; anything else is refused rather than composed into the statement.
    EXPECT_THROW(Statement({Formula(9, 2, "201) or (1=1")}), ComError);
}

// The name generator labels each instantiation with its engine's name, so failures are reported
// per engine.
INSTANTIATE_TEST_SUITE_P(Engines, CashForecastTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda

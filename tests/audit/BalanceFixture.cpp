/*
 * Builds a small receivables and payables ledger in a DbFixture database for the balance tests and
 * drives the NewBalUpdate component against it. The constructor seeds partners and sets the
 * current and first periods. Most document helpers insert a source-table row and then its
 * t_RP_Contact row built by ContactRow, drawing bill numbers or ids from one shared counter. Post,
 * ReCalBal and ReCalBalEx create the component afresh on each call and pass it the fixture's DSN.
 * Snapshot, Row and DuplicateKeys read t_RP_ContactBal back over a separate connection, so tests
 * can compare the results with values built by Expect.
 */
#include "audit/BalanceFixture.h"

#include "db/Recordset.h"

namespace quenda::test {
namespace {

// Partners numbered 200 and up get item class 8 and lower ones get class 1. This matches the
// classes the constructor gives the suppliers 201/202 and the customers 101/102, so contact and
// opening rows agree with t_Item.
int ItemClassOf(int partner) {
    return partner >= 200 ? 8 : 1;
}

// Null and Empty both read as 0, so a column never written compares equal to an explicit zero.
// Anything else goes through CCur, giving ten-thousandths: for example, 12.5 becomes 125000.
long long ScaledOf(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? 0 : CCur(v).scaled;
}

// Null and Empty read as 0 here too. Because of this, a NULL department or employee in a balance
// row produces the same key as 0.
int WholeOf(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? 0 : CLng(v);
}

} // namespace

// Prints each amount as its column name and formatted currency, separated by spaces, then the
// class, so gtest failure messages name the columns that differ.
std::ostream& operator<<(std::ostream& out, const BalanceRowValues& values) {
    out << "{";
    for (size_t i = 0; i < values.amounts.size(); ++i)
        out << (i ? " " : "") << kAmountColumns[i] << "=" << FormatCurrency(Currency::FromScaled(values.amounts[i]));
    return out << " class=" << values.itemClassId << "}";
}

// Registers the four partners and items 301 (class 2) and 401 (class 3), the ids the invariant
// tests use as department and employee. It then sets the current period to 2024/6 and the first
// period to 2024/1 on both sides; a test wanting other periods must call SetCurrent or SetUse
// afterwards.
BalanceTest::BalanceTest(Engine engine) : fx_(true, engine) {
    for (auto [id, cls] :
         {std::pair{kCustomer, 1}, {kCustomer2, 1}, {kSupplier, 8}, {kSupplier2, 8}, {301, 2}, {401, 3}})
        fx_.Insert("t_Item", {{"FItemID", id},
                              {"FItemClassID", cls},
                              {"FNumber", "P" + std::to_string(id)},
                              {"FName", "Partner " + std::to_string(id)}});
    SetCurrent(2024, 6);
    SetUse(2024, 1);
}

// Updates an existing profile row only. A key absent from t_RP_SystemProfile matches no row, so
// the call silently changes nothing.
void BalanceTest::SetProfile(const std::string& key, const std::string& value) {
    fx_.Exec("update t_RP_SystemProfile set FValue='" + value + "' where FKey='" + key + "'");
}

// Writes the same year and period to the AR and AP keys, so the two sides always share a current
// period here.
void BalanceTest::SetCurrent(int year, int period) {
    for (const char* key : {"FARCurYear", "FAPCurYear"})
        SetProfile(key, std::to_string(year));
    for (const char* key : {"FARCurPeriod", "FAPCurPeriod"})
        SetProfile(key, std::to_string(period));
}

// Writes the first period in use for both sides at once, in the same way as SetCurrent.
void BalanceTest::SetUse(int year, int period) {
    for (const char* key : {"FARUseYear", "FAPUseYear"})
        SetProfile(key, std::to_string(year));
    for (const char* key : {"FARUsePeriod", "FAPUsePeriod"})
        SetProfile(key, std::to_string(period));
}

namespace {

// Fills the columns shared by every contact row. The exchange rate is amount over amountFor, for
// example 70 / 10 = 7, and falls back to 1.0 when amountFor is 0 to avoid dividing by zero. The
// remaining amounts start equal to the full amounts, as for an unsettled document. FDate is fixed
// whatever the document's year and period. Callers append the column that links the row to its
// source document.
DbFixture::Row ContactRow(int type, int rp, const Doc& d, int account, const std::string& number) {
    return {{"FType", type},
            {"FRP", rp},
            {"FYear", d.year},
            {"FPeriod", d.period},
            {"FDate", "2024-01-15"},
            {"FNumber", number},
            {"FCustomer", d.partner},
            {"FItemClassID", ItemClassOf(d.partner)},
            {"FDepartment", d.department},
            {"FEmployee", d.employee},
            {"FCurrencyID", d.currency},
            {"FExchangeRate", d.amountFor != 0 ? d.amount / d.amountFor : 1.0},
            {"FAmount", d.amount},
            {"FAmountFor", d.amountFor},
            {"FRemainAmount", d.amount},
            {"FRemainAmountFor", d.amountFor},
            {"FStatus", d.status},
            {"FIsBad", d.isBad},
            {"FPre", d.pre},
            {"FAccountID", account}};
}

} // namespace

// The invoice id comes from the shared counter and is used as FInterID, in the bill number and as
// the contact row's FInvoiceID, which is the id Post later reads it by. A Doc account of 0 means
// the receivable default 1122.
int BalanceTest::SalesInvoice(const Doc& d, int z8Import) {
    int id = NextNumber();
    int account = d.account ? d.account : kArAccount;
    fx_.Insert("ICSale", {{"FInterID", id},
                          {"FBillNO", "XS" + std::to_string(id)},
                          {"FCustID", d.partner},
                          {"FCurrencyID", d.currency},
                          {"FSaleStyle", d.style ? DbFixture::Cell(d.style) : DbFixture::Cell(nullptr)},
                          {"FCussentAcctID", account},
                          {"FYear", d.year},
                          {"FPeriod", d.period}});
    // Sales invoices are contact type 3 on the receivable side (FRP 1).
    auto row = ContactRow(3, 1, d, account, "XS" + std::to_string(id));
    row.emplace_back("FInvoiceID", id);
    row.emplace_back("FZ8Import", z8Import);
    fx_.Insert("t_RP_Contact", row);
    return id;
}

// Same shape as SalesInvoice, on the payable side: contact type 4, FRP 0, default account 2202. It
// has no FZ8Import column.
int BalanceTest::PurchaseInvoice(const Doc& d) {
    int id = NextNumber();
    int account = d.account ? d.account : kApAccount;
    fx_.Insert("ICPurchase", {{"FInterID", id},
                              {"FBillNO", "CG" + std::to_string(id)},
                              {"FSupplyID", d.partner},
                              {"FCurrencyID", d.currency},
                              {"FPOStyle", d.style ? DbFixture::Cell(d.style) : DbFixture::Cell(nullptr)},
                              {"FCussentAcctID", account},
                              {"FYear", d.year},
                              {"FPeriod", d.period}});
    auto row = ContactRow(4, 0, d, account, "CG" + std::to_string(id));
    row.emplace_back("FInvoiceID", id);
    fx_.Insert("t_RP_Contact", row);
    return id;
}

// The counter supplies only the bill number; the id is the one the database assigns to the
// t_RP_ARPBill row. That id is narrowed to int for the contact row's FRPBillID and for Post.
// Contact type is 1 for receivable and 2 for payable.
int BalanceTest::OtherBill(bool receivable, const Doc& d) {
    int account = d.account ? d.account : (receivable ? kArAccount : kApAccount);
    std::string number = "QT" + std::to_string(NextNumber());
    long long id = fx_.InsertReturningId("t_RP_ARPBill", {{"FRP", receivable ? 1 : 0},
                                                          {"FYear", d.year},
                                                          {"FPeriod", d.period},
                                                          {"FNumber", number},
                                                          {"FCustomer", d.partner},
                                                          {"FDepartment", d.department},
                                                          {"FEmployee", d.employee},
                                                          {"FAccountID", account},
                                                          {"FCurrencyID", d.currency},
                                                          {"FAmount", d.amount},
                                                          {"FAmountFor", d.amountFor},
                                                          {"FItemClassID", ItemClassOf(d.partner)}});
    auto row = ContactRow(receivable ? 1 : 2, receivable ? 1 : 0, d, account, number);
    row.emplace_back("FRPBillID", id);
    fx_.Insert("t_RP_Contact", row);
    return static_cast<int>(id);
}

// The receipt or payment bill takes its id from the database and its number from the counter. It
// gets one settlement entry on the same account, and a contact row of type 5 (receivable) or 6
// (payable) linked through FBillID.
int BalanceTest::ReceiptBill(bool receivable, const Doc& d) {
    int account = d.account ? d.account : (receivable ? kArAccount : kApAccount);
    std::string number = "SK" + std::to_string(NextNumber());
    long long id = fx_.InsertReturningId("t_RP_NewReceiveBill", {{"FRP", receivable ? 1 : 0},
                                                                 {"FYear", d.year},
                                                                 {"FPeriod", d.period},
                                                                 {"FNumber", number},
                                                                 {"FCustomer", d.partner},
                                                                 {"FDepartment", d.department},
                                                                 {"FEmployee", d.employee},
                                                                 {"FAccountID", account},
                                                                 {"FCurrencyID", d.currency},
                                                                 {"FAmount", d.amount},
                                                                 {"FAmountFor", d.amountFor},
                                                                 {"FPre", d.pre},
                                                                 {"FItemClassID", ItemClassOf(d.partner)}});
    // One settlement entry: the amount settled less one unit, and one unit of discount.
    fx_.Insert("t_rp_ARBillOfSH", {{"FBillID", id},
                                   {"FIndex", 1},
                                   {"FSettleAmountFor", d.amountFor - 1},
                                   {"FSettleAmount", d.amount - 1},
                                   {"FDiscountFor", 1},
                                   {"FDiscount", 1},
                                   {"FAccountID", account}});
    auto row = ContactRow(receivable ? 5 : 6, receivable ? 1 : 0, d, account, number);
    row.emplace_back("FBillID", id);
    fx_.Insert("t_RP_Contact", row);
    return static_cast<int>(id);
}

// Only a contact row is inserted, marked unposted with FPost 0. The returned FID is the id Post
// takes for these kinds.
int BalanceTest::LedgerRow(int type, bool receivable, const Doc& d) {
    int account = d.account ? d.account : (receivable ? kArAccount : kApAccount);
    auto row = ContactRow(type, receivable ? 1 : 0, d, account, "L" + std::to_string(NextNumber()));
    row.emplace_back("FPost", 0);
    return static_cast<int>(fx_.InsertReturningId("t_RP_Contact", row));
}

// Always writes FType 0. Rows of other types in t_RP_NewBadDebt are left to the tests to insert
// themselves.
void BalanceTest::Recovery(int billId, double amountFor, double amount) {
    fx_.Insert("t_RP_NewBadDebt",
               {{"FType", 0}, {"FReContactID", billId}, {"FAmountFor", amountFor}, {"FAmount", amount}});
}

// Unlike the other helpers, d.account is stored as given, so 0 stays 0 and no contact row is
// written. The adjustment lives only in t_rp_adjustaccount.
int BalanceTest::Adjustment(bool receivable, const Doc& d, int dc) {
    int id = NextNumber();
    fx_.Insert("t_rp_adjustaccount", {{"FAdjustID", id},
                                      {"FRP", receivable ? 1 : 0},
                                      {"FYear", d.year},
                                      {"FPeriod", d.period},
                                      {"FCustomer", d.partner},
                                      {"FAdjustAmount", d.amount},
                                      {"FDC", dc},
                                      {"FAccountID", d.account},
                                      {"FCurrencyID", d.currency},
                                      {"FDepartment", d.department},
                                      {"FEmployee", d.employee}});
    return id;
}

// One counter value serves as FInterID, FID, the QC bill number and the contact row's FBegID.
// Opening data stores FType as the contact type less 10, so type 13 is stored as 3. The occurred
// and received local amounts are converted to bill currency by the rate: amount 70, amountFor 10
// and occur 140 give FOccAmountFor 20.
int BalanceTest::OpeningRow(int type, bool receivable, const Doc& d, double occur, double receive, bool thisYear) {
    int id = NextNumber();
    int account = d.account ? d.account : (receivable ? kArAccount : kApAccount);
    double rate = d.amountFor != 0 ? d.amount / d.amountFor : 1.0;
    fx_.Insert("t_rp_begdata", {{"FInterID", id},
                                {"FID", id},
                                {"FYear", d.year},
                                {"FPeriod", d.period},
                                {"FType", type - 10},
                                {"FBillNo", "QC" + std::to_string(id)},
                                {"FAccountID", account},
                                {"FCurrencyID", d.currency},
                                {"FRP", receivable ? 1 : 0},
                                {"FItemClassID", ItemClassOf(d.partner)},
                                {"FOccAmountFor", occur / rate},
                                {"FOccAmount", occur},
                                {"FAmountFor", d.amountFor},
                                {"FAmount", d.amount},
                                {"FReceiveAmountFor", receive / rate},
                                {"FReceiveAmount", receive},
                                {"FThisYear", thisYear ? 1 : 0}});
    auto row = ContactRow(type, receivable ? 1 : 0, d, account, "QC" + std::to_string(id));
    row.emplace_back("FIsInit", 1);
    row.emplace_back("FBegID", id);
    row.emplace_back("FPost", 0);
    fx_.Insert("t_RP_Contact", row);
    return id;
}

// Arguments are passed positionally in this order, after the DSN. Exceptions raised by the
// component propagate to the caller, which the guard tests rely on.
void BalanceTest::Post(int kind, int id, bool post, bool receivable, bool includeAll, bool z8Import) {
    host::Args args{Variant(fx_.Dsn()),  Variant(kind),       Variant(id),      Variant(post),
                    Variant(receivable), Variant(includeAll), Variant(z8Import)};
    host::CreateObject("Quenda.NewBalUpdate")->Call("Post", args);
}

// Builds the range dictionary the rebuild calls take. A customer of 0 omits CustomerID entirely
// rather than storing 0.
DictionaryPtr BalanceTest::Range(int startYear, int startPeriod, int endYear, int endPeriod, int customer) {
    auto props = NewDictionary();
    props->Let("StartYear", Variant(startYear));
    props->Let("StartPeriod", Variant(startPeriod));
    props->Let("EndYear", Variant(endYear));
    props->Let("EndPeriod", Variant(endPeriod));
    if (customer)
        props->Let("CustomerID", Variant(customer));
    return props;
}

void BalanceTest::ReCalBal(bool receivable, const DictionaryPtr& props) {
    // A null props pointer is passed as an empty Variant rather than an empty dictionary.
    host::Args args{Variant(fx_.Dsn()), Variant(receivable), props ? Variant(props) : Variant()};
    host::CreateObject("Quenda.NewBalUpdate")->Call("ReCalBal", args);
}

void BalanceTest::ReCalBalEx(bool receivable, const DictionaryPtr& props) {
    // Takes the same arguments as ReCalBal and differs only in the method name called.
    host::Args args{Variant(fx_.Dsn()), Variant(receivable), props ? Variant(props) : Variant()};
    host::CreateObject("Quenda.NewBalUpdate")->Call("ReCalBalEx", args);
}

// Reads every balance row, or those matching the raw SQL condition in where. Rows whose twelve
// amounts are all zero are skipped, so rows created but holding nothing do not appear. A second
// row with the same key overwrites the first in the map, so duplicates must be checked with
// DuplicateKeys.
Balances BalanceTest::Snapshot(const std::string& where) {
    db::Connection cn;
    cn.Open(fx_.ConnectString());
    auto rs = cn.Execute("select * from t_RP_ContactBal" + (where.empty() ? std::string() : " where " + where));
    Balances out;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        BalanceRowKey key{WholeOf(rs->Value("FYear")),       WholeOf(rs->Value("FPeriod")),
                          WholeOf(rs->Value("FRP")),         WholeOf(rs->Value("FCustomer")),
                          WholeOf(rs->Value("FDepartment")), WholeOf(rs->Value("FEmployee")),
                          WholeOf(rs->Value("FCurrencyID")), WholeOf(rs->Value("FAccountID"))};
        BalanceRowValues values;
        bool any = false;
        for (size_t i = 0; i < values.amounts.size(); ++i) {
            values.amounts[i] = ScaledOf(rs->Value(kAmountColumns[i]));
            any = any || values.amounts[i] != 0;
        }
        values.itemClassId = WholeOf(rs->Value("FItemClassID"));
        if (any)
            out[key] = values;
    }
    cn.Close();
    return out;
}

// Counts the key groups held by more than one balance row; 0 means every key is unique.
long long BalanceTest::DuplicateKeys() {
    return std::stoll(fx_.Scalar("select count(*) from (select 1 from t_RP_ContactBal group by FYear,FPeriod,FRP,"
                                 "FCustomer,FDepartment,FEmployee,FCurrencyID,FAccountID having count(*)>1) d"));
}

BalanceRowValues
BalanceTest::Row(int year, int period, int side, int partner, int currency, int account, int department, int employee) {
    // An account of -1 means the side's default: side 1 gives 1122, any other side 2202.
    if (account < 0)
        account = side == 1 ? kArAccount : kApAccount;
    auto all = Snapshot();
    // The tuple order puts department and employee before currency and account, unlike the
    // parameter order. A row that is missing or all zero returns default values with class 0,
    // which never equals an Expect built with class 1 or 8.
    auto it = all.find(BalanceRowKey{year, period, side, partner, department, employee, currency, account});
    return it == all.end() ? BalanceRowValues{} : it->second;
}

// Each local value fills both its bill-currency column (even index) and its local column (odd
// index). For example, debit 100 sets FDebitFor and FDebit to 1000000.
BalanceRowValues BalanceTest::Expect(
        double begin, double debit, double credit, double ytdDebit, double ytdCredit, double end, int itemClass) {
    BalanceRowValues v;
    double local[6] = {begin, debit, credit, ytdDebit, ytdCredit, end};
    for (int i = 0; i < 6; ++i) {
        v.amounts[static_cast<size_t>(2 * i)] = Scaled(local[i]);
        v.amounts[static_cast<size_t>(2 * i + 1)] = Scaled(local[i]);
    }
    v.itemClassId = itemClass;
    return v;
}

} // namespace quenda::test

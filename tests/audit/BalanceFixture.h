#pragma once
// A small ledger for the balance tests: partners, documents with their contact rows, the calls of
// NewBalUpdate, and the period balances read back as a map that leaves out rows holding nothing.
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "db/Connection.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <ostream>
#include <string>
#include <tuple>

namespace quenda::test {

// Year, period, side, partner, department, employee, currency, account.
using BalanceRowKey = std::tuple<int, int, int, int, int, int, int, int>;

// The amounts of a balance row in the order of the table, ten-thousandths; then the item class.
struct BalanceRowValues {
    std::array<long long, 12> amounts{};
    int itemClassId = 0;

    friend bool operator==(const BalanceRowValues&, const BalanceRowValues&) = default;
};

using Balances = std::map<BalanceRowKey, BalanceRowValues>;

inline constexpr const char* kAmountColumns[12] = {
        "FBeginBalanceFor", "FBeginBalance", "FDebitFor",     "FDebit",     "FCreditFor",     "FCredit",
        "FYtdDebitFor",     "FYtdDebit",     "FYtdCreditFor", "FYtdCredit", "FEndBalanceFor", "FEndBalance"};

std::ostream& operator<<(std::ostream& out, const BalanceRowValues& values);

// A document as the tests describe it: who, when, how much (bill currency and local currency).
struct Doc {
    int partner = 101;
    int year = 2024;
    int period = 3;
    double amountFor = 100;
    double amount = 100;
    int currency = 1;
    int account = 0; // 0: the side's default account below
    int department = 0;
    int employee = 0;
    int style = 0;  // sale or purchase style of an invoice (0: the table's own default)
    int status = 1; // contact FStatus: audited
    int isBad = 0;  // FIsBad of the contact row
    int pre = 0;    // FPre of a receipt or payment bill
};

class BalanceTest : public ::testing::Test {
protected:
    static constexpr int kCustomer = 101;
    static constexpr int kCustomer2 = 102;
    static constexpr int kSupplier = 201;
    static constexpr int kSupplier2 = 202;
    static constexpr int kArAccount = 1122;
    static constexpr int kApAccount = 2202;

    explicit BalanceTest(Engine engine = Engine::SQLite);

    // Parameters: the current and first period of both sides.
    void SetProfile(const std::string& key, const std::string& value);
    void SetCurrent(int year, int period);
    void SetUse(int year, int period);

    // Documents, each with its contact row (audited unless the Doc says otherwise); each returns the
    // document id that Post takes.
    int SalesInvoice(const Doc& d, int z8Import = 0);
    int PurchaseInvoice(const Doc& d);
    int OtherBill(bool receivable, const Doc& d);
    int ReceiptBill(bool receivable, const Doc& d);
    // A contact row of kind 8, 9 or 101 on a side; returns its FID.
    int LedgerRow(int type, bool receivable, const Doc& d);
    // A bad-debt recovery of a receipt bill.
    void Recovery(int billId, double amountFor, double amount);
    // An exchange adjustment; returns its FAdjustID.
    int Adjustment(bool receivable, const Doc& d, int dc);
    // An opening row (FIsInit 1) of contact type 11 to 16 with its opening-data row; returns FBegID.
    int OpeningRow(int type, bool receivable, const Doc& d, double occur, double receive, bool thisYear);

    // The calls.
    void Post(int kind, int id, bool post, bool receivable, bool includeAll = false, bool z8Import = false);
    DictionaryPtr Range(int startYear, int startPeriod, int endYear, int endPeriod, int customer = 0);
    void ReCalBal(bool receivable, const DictionaryPtr& props);
    void ReCalBalEx(bool receivable, const DictionaryPtr& props);

    // The balances, rows whose amounts are all 0 left out; and the keys held by more than one row.
    Balances Snapshot(const std::string& where = "");
    long long DuplicateKeys();
    BalanceRowValues Row(int year,
                         int period,
                         int side,
                         int partner,
                         int currency = 1,
                         int account = -1,
                         int department = 0,
                         int employee = 0);

    static long long Scaled(double value) { return CCur(Variant(value)).scaled; }

    // A row's values as the tests write them: opening, debit, credit, YTD debit, YTD credit, closing, in
    // local currency, with the bill-currency twins equal.
    static BalanceRowValues
    Expect(double begin, double debit, double credit, double ytdDebit, double ytdCredit, double end, int itemClass);

    DbFixture fx_;

private:
    int NextNumber() { return ++number_; }

    int number_ = 0;
};

} // namespace quenda::test

#pragma once
// What the saves of receipt and payment bills and of other receivable and payable bills share: reading the
// caller's bags, the table layouts the command builder writes, the save lock, rounding, and the outside
// interface's resolution of numbers and names into ids. Private to src/bills.
#include "core/Dictionary.h"
#include "core/SqlValues.h"
#include "core/Variant.h"
#include "db/Connection.h"
#include "frame/CommandBuilder.h"
#include "frame/PublicClass.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quenda::bills {

// ---- Reading the caller's bags (LongOf, MoneyOf, TextOf... are core's) ----

// A date of the bag; raises the conversion error for text that is no date.
DateValue DateOf(const Dictionary& bag, std::string_view key);
// A bag argument, or a new bag written back into the argument when the caller gave none.
DictionaryPtr BagArg(host::Args& args, size_t index);
// A Vector argument of bags, or a new one written back into the argument; an entry that is no bag raises
// 0x80044047 with the argument's name.
VectorPtr EntriesArg(host::Args& args, size_t index, std::string_view name, std::string_view source);

// A whole number of a stored row; Null reads as 0.
int32_t StoredLong(const db::Recordset& rs, std::string_view field);
// The text without its leading and trailing spaces.
std::string Trimmed(std::string text);
// The day of a date, its time of day dropped.
DateValue Day(DateValue date);

// Numbers reach statement text only through these: whole numbers and money never carry a quote.

// ---- Table layouts, as the command builder writes them ----

void DescribeReceiveBill(CommandBuilder& cb); // t_RP_NewReceiveBill
void DescribeARBillOfSH(CommandBuilder& cb);  // t_rp_ARBillOfSH, the settlement entries
void DescribeExchange(CommandBuilder& cb);    // t_rp_Exchange
void DescribeRPBill(CommandBuilder& cb);      // t_RP_ARPBill
void DescribeRPBillEntry(CommandBuilder& cb); // t_rp_arpbillEntry

// Inserts one bag through a builder on the connection.
void InsertRow(PublicClass& self,
               const db::ConnectionPtr& connection,
               const char* table,
               void (*describe)(CommandBuilder&),
               const DictionaryPtr& row);

// ---- Shared steps ----

// Every bill save takes the rows of the lock table for the rest of its transaction, so that saves from all
// clients run one after another.
void TakeSaveLock(db::Connection& connection);

// The decimals of a currency as t_currency keeps them; 2 when it keeps none.
int32_t CurrencyScale(db::Connection& connection, int32_t currencyId);
// The name of a currency; found is false when there is no such currency.
std::string CurrencyName(db::Connection& connection, int32_t currencyId, bool& found);

// Rounds the present FAmount and FRemainAmount to the base currency's decimals and FAmountFor and
// FRemainAmountFor to the bill currency's. Returns the base currency's decimals, so that a caller rounding
// more amounts need not read them again.
int32_t RoundToCurrencyScales(db::Connection& connection, Dictionary& props);
// RoundToCurrencyScales, then marks the bag so that the contact ledger does not round again.
int32_t RoundBillAmounts(db::Connection& connection, Dictionary& props);

// Y x N + P, the order of periods.
inline int64_t PeriodOrder(int32_t year, int32_t period, int32_t periodsPerYear) {
    return static_cast<int64_t>(year) * periodsPerYear + period;
}

// Rounds half away from zero to 2 decimals, as the origin guards compare amounts.
Currency RoundTo2(const Variant& value);

// The first steps of the outside interface, common to receipt and other bills: the outside system's own id,
// the required keys, the preparer, ids from numbers and names, and the creation of missing customers,
// departments and employees through the base-data service. "Missing value" failures carry `source`.
void ResolveOutsideKeys(PublicClass& self,
                        db::Connection& connection,
                        Dictionary& props,
                        bool receivable,
                        const std::string& source,
                        const std::string& lang);

// A department or employee below 0 means none: stored as 0.
void ClearNegativeDepartmentAndEmployee(Dictionary& props);

// The adjustment rate defaults to the bill's rate; a financial date before the bill date is refused.
void CompleteRateAndFinancialDate(Dictionary& props, const std::string& source, const std::string& lang);

// Writes a bill's header through the command builder: an update of billId when it is above 0, otherwise an
// insert under a new id, refused when the side already has a bill of that number. Returns the bill's id.
int32_t WriteBillHeader(PublicClass& self,
                        const db::ConnectionPtr& connection,
                        const char* table,
                        void (*describe)(CommandBuilder&),
                        const DictionaryPtr& props,
                        int32_t billId);

// The base amount of an outside bill from its bill-currency amount and rate: multiplied for "*", divided
// otherwise. A rate that is not above 0 cannot convert; it is refused as the header check refuses it.
Currency ConvertToBase(Currency amountFor, double rate, std::string_view op, const std::string& source);

// ---- Receipt and payment bills ----

// Every failure of a receipt or payment bill save leaves with this source.
inline constexpr const char* kReceiptSaveSource = "Quenda.NewBillUpdate:SaveReceiveBill";

// The save of a receipt or payment bill with its exchange and settlement entries. checkForm is the form
// whose settlement entries name the contact rows they settle: the right is always checked, no entry is made
// from the header, a change is always guarded, and each entry gets the kind name and number of its row.
Variant SaveReceipt(PublicClass& self, host::Args& args, bool checkForm);

struct StoredPeriod {
    int32_t year = 0;
    int32_t period = 0;
};

// A stored bill may change only while its contact row is there and neither audited, with a voucher nor
// verified; returns the row's period.
StoredPeriod CheckReceiptStatus(db::Connection& connection, int32_t billId, const std::string& lang);

// The period a saved bill's contact row falls in (FYear, FPeriod), from its financial date. While the
// module refuses bills in earlier periods (noNewModity), a stored bill of an earlier period cannot change,
// and a financial date before the current period's first day is refused, except that the extended
// sub-systems move it to that day (never for the check form).
void ApplyPeriodRule(const CDataSource& ds,
                     Dictionary& props,
                     bool receivable,
                     int32_t billId,
                     StoredPeriod stored,
                     int32_t curYear,
                     int32_t curPeriod,
                     int32_t periodsPerYear,
                     bool noNewModity,
                     bool checkForm,
                     const std::string& source,
                     const std::string& lang);

// The number of a contact row; found is false when there is no such row.
std::string ContactNumber(db::Connection& connection, int32_t contactId, bool& found);

} // namespace quenda::bills

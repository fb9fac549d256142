#pragma once
// The module's shared procedures: system parameters and the calling subsystem, access rights and data-right
// filters, periods, amounts and base-data lookups, and field access in the multi-bill framework's
// structures. Every class of the module calls them; they keep no state between calls.
//
// Ids and codes that reach statement text travel as whole numbers here, so a procedure never composes a
// caller's text into SQL; the few texts that do (parameter keys, the alias of a filter) are the callers'
// own constants.
#include "core/Dictionary.h"
#include "core/Variant.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "frame/CDataSource.h"
#include "frame/CParse.h"
#include "ledger/SysEnums.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenda {

// ---- System parameters and the calling subsystem ----

// The value of a parameter (a text, or Null when the stored value is Null). Category "ARP" (exactly so) reads
// the module's t_RP_SystemProfile, matching the stored category in upper case; any other category reads the
// suite's t_SystemProfile. An absent row gives defaultValue when one is given (not Empty), otherwise "0".
// Opens a connection per read.
Variant GetSystemProfile(const CDataSource& ds,
                         std::string_view key,
                         std::string_view category,
                         const Variant& defaultValue = Variant());
// The value of an ARP parameter on the caller's connection; an absent row gives defaultValue when it is not
// empty, otherwise "0". Without a connection: Empty, and nothing is read.
Variant GetARPProfileValue(const db::ConnectionPtr& connection, std::string_view key, std::string_view defaultValue);
// The entry of the module's parameter table for a key (either side's name), or null.
const SystemParameter* FindSystemParameter(std::string_view key);
// The parameter's name for a side: the receivable name when receivable, the payable one otherwise.
std::string_view SideKey(std::string_view key, bool receivable);
// Reads a parameter of the table with its own category and default (the side picks the name). A parameter
// without a default reads as GetSystemProfile without one. An unknown key raises 5: it is a coding error.
Variant GetSystemParameter(const CDataSource& ds, std::string_view key, bool receivable = true);
// A parameter value read as a number: its leading numeric part; Null and Empty read as 0.
double ProfileNumber(const Variant& value);
// A parameter value read as a switch: a number other than 0, or "True" in any letter case.
bool ProfileIsOn(const Variant& value);

// Whether the side's opening balances have been finished (FFinishInitAR / FFinishInitAP).
bool IsInitFinished(const CDataSource& ds, bool receivable);
// The calling subsystem, from the caller's "SubID" (upper-cased); a missing "SubID" raises the property error.
bool IsReceivableSide(const CDataSource& ds);
bool IsReceivableSide(const CParse& parser);
bool IsRPSubSystem(const CDataSource& ds);
bool IsRPSubSystem(const CParse& parser);
bool IsExtendedSubSystem(const CDataSource& ds);
bool IsExtendedSubSystem(const CParse& parser);

// The module always reads contacts from the item tables (t_Item, t_Supplier).
inline bool UsesItemTables(const CDataSource&) {
    return true;
}

// ---- Access rights and data-right filters ----

// Asks the suite's security service (created within the caller's transaction) for a function right; a
// missing right raises the service's refusal, which the caller lets travel back as its own error.
void AccessCheck(
        const CDataSource& ds, int32_t objectType, int32_t objectId, int32_t rightMask, std::string_view callerName);
int32_t GetCurrentUserID(const CDataSource& ds);
bool IsAdministrator(const CDataSource& ds);
// True when no data rights restrict the current user: no t_user row, or FDataVokeType none of 1, 3, 5, 7.
bool IsDataRightFree(const CDataSource& ds);
// The user's flags for an item class (bit 4: a right on an item reaches the items numbered below it); 0 when none.
int32_t GetUserItemClassRight(const CDataSource& ds, int32_t userId, int32_t itemClassId);
// The data-right condition of a list statement for one base-data type: " and ..." (joinForm false) or
// " inner join ... rtN on ..." (joinForm true), with the rows of table alias `alias`; empty when no data right
// applies. typeId: 1 customer, 8 supplier, -1 the contacts of the side, 2 department, 3 employee.
// vendorFlag selects the supplier column on the payable side (and the salesman group for type 3 on the
// receivable side); ownerChoice 0 uses FCustomer, 1 the shower (or fore-hander).
std::string GetItemRightFilter(const CDataSource& ds,
                               int32_t typeId,
                               std::string_view alias,
                               bool vendorFlag,
                               int32_t ownerChoice,
                               bool joinForm);
// " AND alias.FCurrencyID in(...)" limiting rows to the base currency and the currencies granted to the user or
// the user's primary group; empty when no data right applies.
std::string GetCurrencyRightFilter(const CDataSource& ds, std::string_view alias);

// ---- Periods and dates ----

// The period of a date, with its year in `year`; 0 with `year` unchanged when the calendar cannot answer.
int32_t GetPeriodOfDate(const CDataSource& ds, const Variant& date, int32_t& year);
// The year and period a bill dated `date` is booked into. A 0 curYear or curPeriod is read from the side's
// parameters. Without beforeCurrent a date before the current period is booked into the current period; with
// it (opening bills) a date in or after the current period is booked into the period just before it.
void GetBillPeriod(const CDataSource& ds,
                   bool receivable,
                   const Variant& date,
                   int32_t& year,
                   int32_t& period,
                   int32_t curYear = 0,
                   int32_t curPeriod = 0,
                   bool beforeCurrent = false);
// The first day of a period; a 0 year or period is the side's current one.
DateValue GetPeriodStartDate(const CDataSource& ds, bool receivable, int32_t year, int32_t period);
// N, the number of periods in a year: the largest period of the calendar, never less than 12.
int32_t GetMaxPeriod(const CDataSource& ds);
// Whether a stored bill lies before the current period of the calling side (Y x N + P compared). Bills of a
// class without a period are taken as current; a bill that is gone counts as (0, 0).
bool IsBeforeCurrentPeriod(const CDataSource& ds, int32_t classTypeId, int32_t billId);

// ---- Amounts and base-data lookups ----

// Rounds an amount to `scale` decimals on its decimal digits. A value whose 15-digit text has at most
// scale + 1 decimals is rounded half away from zero whatever its binary form (2.675 gives 2.68); longer
// values are rounded half to even. Null reads as 0. A magnitude above the money range raises overflow (6);
// a negative scale raises 5; text that is no number raises 13.
double RoundAmount(const Variant& value, int32_t scale);
// The decimals of a currency: 2 for id 0, for an unknown currency and for a currency without a stored scale.
int32_t GetCurrencyScale(const CDataSource& ds, int32_t currencyId);
// The item class of a base-data item; 0 for id 0 and for an unknown item.
int32_t GetItemClassID(const db::ConnectionPtr& connection, int32_t itemId);
// The default account of a customer (item class 1) or supplier (8) for a receipt or payment bill class;
// 0 when none applies, and on any failure.
int32_t GetContactAccountID(const CDataSource& ds, int32_t classTypeId, int32_t itemClassId, int32_t itemId);
// A new bill number of a class from the suite's numbering; "" when numbering fails. The last three arguments
// are passed through as the numbering service takes them.
std::string GetNewBillNo(std::string_view sDsn,
                         std::string_view classTypeId,
                         std::string_view option = "",
                         bool flag1 = false,
                         bool flag2 = true);
// The cashier register's id of a note from its property bag ("FBillType"/"FOldBillType", "FBillNo"/
// "FOldBillNo"); 0 when the bag names no note. Failures of the register travel to the caller.
int32_t GetCashierBillID(std::string_view sDsn, bool receivable, const Dictionary& props);

// ---- Multi-bill field access ----

// The cell of a field in the multi-bill structures, shared with dctData so that writing its "FFLD" changes
// the bill; null when the field, its page or its cell is missing. Row -1 means the first row of an entry
// page; a single-record page ignores the row.
DictionaryPtr GetBillFieldData(std::string_view key,
                               const Variant& dctTableInfo,
                               const Variant& vctClassTypeEntry,
                               const Variant& dctData,
                               int32_t row = -1);
// "_", the tab index in four digits, "_", the column: the key of a field's cell.
std::string BillFieldCellKey(int32_t tabIndex, std::string_view column);
// The current row of a recordset as a new bag from each field name to its value.
DictionaryPtr RecordToDictionary(const db::Recordset& recordset);
// Whether some element equals the value, compared as the host language's "=" does: numbers by value
// whatever their type, texts exactly, a number and a numeric text as numbers; Null equals nothing.
bool IsInArray(const Variant& value, const Vector& array);
bool IsInArray(const Variant& value, const std::vector<Variant>& array);
// The language variant of a column: "_CHT" for cht, "_EN" for en (any letter case), "_CHS" for any other
// language when simplified is set, else the bare column; with alias, followed by " as " and the bare column.
std::string GetLanguageColumn(std::string_view column, std::string_view language, bool simplified, bool alias);

} // namespace quenda

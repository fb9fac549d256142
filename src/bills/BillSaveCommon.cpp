/*
 * Shared helpers for the bill saves. They read caller arguments into bags and vectors, creating
 * and writing back empty ones when none were given. They give the CommandBuilder the column
 * layouts of the bill, settlement, exchange and entry tables, and they carry out single save
 * steps. Most steps work on one props Dictionary, where each step reads keys that an earlier step
 * set. ResolveOutsideKeys fills FCurrencyID, FCustomer and FPreparer, and RoundToCurrencyScales
 * reads FCurrencyID to pick the bill currency's decimals. CompleteRateAndFinancialDate and
 * ApplyPeriodRule read FfincDate, and ApplyPeriodRule writes FYear and FPeriod. WriteBillHeader
 * and InsertRow each build a fresh CommandBuilder and write the bag through the caller's
 * connection.
 */
#include "bills/BillSaveCommon.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/Messages.h"
#include "ledger/Globals.h"
#include "ledger/TableLayout.h"

namespace quenda::bills {
namespace {
// Every "Missing value" failure in this file goes through here, so it always carries the
// missing-argument number and the caller's source. [[noreturn]] lets a check end its branch with
// this call.
[[noreturn]] void Missing(const std::string& source, std::string_view text) {
    throw ComError(err::kMissingArgument, source, std::string(text));
}

} // namespace

// Conversion failures come from CDate, not from this function, so what a blank or absent key gives
// depends on how CDate handles the value Get returns.
DateValue DateOf(const Dictionary& bag, std::string_view key) {
    return CDate(bag.Get(key));
}

// Null and empty field values read as 0 instead of reaching CLng. Any other value goes through
// CLng's conversion rules.
int32_t StoredLong(const db::Recordset& rs, std::string_view field) {
    const Variant& v = rs.Value(field);
    return IsBlank(v) ? 0 : CLng(v);
}

// Trailing spaces are popped first, and then the first non-space is searched for. For example, "
// * " becomes "*". Only the space character is stripped, not tabs. A text of spaces only is empty
// after the loop, so find_first_not_of gives npos and an empty string is returned.
std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Rebuilds the date from its civil year, month and day, so any time-of-day part is lost. Two
// values on the same day then have equal serials, which ApplyPeriodRule relies on when it compares
// them.
DateValue Day(DateValue date) {
    CivilTime c = ToCivil(date);
    return MakeDate(c.year, c.month, c.day);
}

// Returns the argument's own Dictionary when it holds one. Any other value, not only an empty one,
// is overwritten with a new empty Dictionary. A caller that reads the argument after the call
// therefore sees the bag the save filled.
DictionaryPtr BagArg(host::Args& args, size_t index) {
    Variant& arg = host::Arg(args, index);
    if (auto bag = arg.As<Dictionary>())
        return bag;
    auto bag = NewDictionary();
    arg = Variant(bag);
    return bag;
}

// Unlike BagArg, only a blank argument is replaced by a new Vector. Any other value that is not a
// Vector raises the invalid-argument error with `name`. Every item between LowerBound and
// UpperBound, both inclusive, must hold a Dictionary. This is checked before the vector is
// returned, so callers can treat each item as a bag.
VectorPtr EntriesArg(host::Args& args, size_t index, std::string_view name, std::string_view source) {
    Variant& arg = host::Arg(args, index);
    auto entries = arg.As<Vector>();
    if (!entries) {
        if (!IsBlank(arg))
            throw ComError(err::kInvalidArgument, std::string(source), " Invalid value: " + std::string(name) + " ");
        entries = NewVector();
        arg = Variant(entries);
    }
    for (int i = entries->LowerBound(); i <= entries->UpperBound(); ++i) {
        if (!entries->Item(i).As<Dictionary>())
            throw ComError(err::kInvalidArgument, std::string(source), " Invalid value: " + std::string(name) + " ");
    }
    return entries;
}

// Column names, types and sizes passed to DescribeColumns. The names are those of the table and of
// the bag keys given to CommandBuilder::Create. Sizes are set only for varchar columns and are 0
// elsewhere.
void DescribeReceiveBill(CommandBuilder& cb) {
    static constexpr ColumnLayout kColumns[] = {
            {"FRP", column::kSmallInt, 0},
            {"FYear", column::kInt, 0},
            {"FPeriod", column::kInt, 0},
            {"FDate", column::kDateTime, 0},
            {"FFincDate", column::kDateTime, 0},
            {"FNumber", column::kVarChar, 255},
            {"FCustomer", column::kInt, 0},
            {"FDepartment", column::kInt, 0},
            {"FEmployee", column::kInt, 0},
            {"FAccountID", column::kInt, 0},
            {"FSettle", column::kInt, 0},
            {"FPre", column::kSmallInt, 0},
            {"FOrgNumber", column::kVarChar, 255},
            {"FCurrencyID", column::kInt, 0},
            {"FExchangeRate", column::kFloat, 0},
            {"FAdjustExchangeRate", column::kFloat, 0},
            {"FAmount", column::kMoney, 0},
            {"FAmountFor", column::kMoney, 0},
            {"FRemainAmount", column::kMoney, 0},
            {"FRemainAmountFor", column::kMoney, 0},
            {"FExplanation", column::kVarChar, 255},
            {"FDelete", column::kSmallInt, 0},
            {"FContractID", column::kInt, 0},
            {"FContractNo", column::kVarChar, 255},
            {"FVoucherID", column::kInt, 0},
            {"FGroupID", column::kInt, 0},
            {"FCheckStatus", column::kInt, 0},
            {"FPreparer", column::kInt, 0},
            {"FChecker", column::kInt, 0},
            {"FStatus", column::kSmallInt, 0},
            {"FImport", column::kSmallInt, 0},
            {"FARNumber", column::kVarChar, 255},
            {"FCashDiscount", column::kVarChar, 255},
            {"FReceiveAmountFor", column::kMoney, 0},
            {"FReceiveAmount", column::kMoney, 0},
            {"FDiscountAmountFor", column::kMoney, 0},
            {"FDiscountAmount", column::kMoney, 0},
            {"FSettleCyID", column::kInt, 0},
            {"FSettleAmountFor", column::kMoney, 0},
            {"FSettleAmount", column::kMoney, 0},
            {"FSettleDiscountFor", column::kMoney, 0},
            {"FSettleDiscount", column::kMoney, 0},
            {"FMulCy", column::kSmallInt, 0},
            {"FAgent", column::kSmallInt, 0},
            {"FReceiveCyID", column::kInt, 0},
            {"FBillType", column::kInt, 0},
            {"FSource", column::kSmallInt, 0},
            {"FSourceID", column::kInt, 0},
            {"FItemClassID", column::kInt, 0},
            {"FSettleNo", column::kVarChar, 255},
            {"FRPBank", column::kVarChar, 255},
            {"FBankAcct", column::kVarChar, 255},
            {"FRPBank_Pay", column::kVarChar, 255},
            {"FBankAcct_Pay", column::kVarChar, 255},
            {"FClassTypeID", column::kInt, 0},
            {"FOrderNo", column::kVarChar, 255},
            {"FTaskID", column::kInt, 0},
            {"FResourceID", column::kInt, 0},
            {"FOrderID", column::kInt, 0},
    };
    DescribeColumns(cb, kColumns);
}

// Each settlement entry carries a receive currency and a settle currency, each with its own
// amounts and rate, plus the discount, the remaining amounts and quantity, and the source document
// it settles in the *_SRC columns.
void DescribeARBillOfSH(CommandBuilder& cb) {
    static constexpr ColumnLayout kColumns[] = {
            {"FBillID", column::kInt, 0},
            {"FReceiveCyID", column::kInt, 0},
            {"FReceiveAmount", column::kMoney, 0},
            {"FReceiveAmountFor", column::kMoney, 0},
            {"FReceiveExchangeRate", column::kFloat, 0},
            {"FSettleCyID", column::kInt, 0},
            {"FSettleAmount", column::kMoney, 0},
            {"FSettleAmountFor", column::kMoney, 0},
            {"FSettleExchangeRate", column::kFloat, 0},
            {"FDiscount", column::kMoney, 0},
            {"FDiscountFor", column::kMoney, 0},
            {"FAmountFor_Entry", column::kMoney, 0},
            {"FAmount_Entry", column::kMoney, 0},
            {"FIndex", column::kInt, 0},
            {"FReceiveCyName", column::kVarChar, 50},
            {"FSettleCyName", column::kVarChar, 50},
            {"FSettleQuantity", column::kFloat, 0},
            {"FRemainAmountFor", column::kMoney, 0},
            {"FRemainAmount", column::kMoney, 0},
            {"FRemainQty", column::kFloat, 0},
            {"FContractNo", column::kVarChar, 255},
            {"FOrderNo", column::kVarChar, 255},
            {"FContractEntryID", column::kVarChar, 255},
            {"FOrderEntryID", column::kInt, 0},
            {"FOrderInterID", column::kInt, 0},
            {"FOrderType", column::kInt, 0},
            {"FAccountID", column::kInt, 0},
            {"FDC", column::kInt, 0},
            {"FItemID", column::kInt, 0},
            {"FAuxPropID", column::kInt, 0},
            {"FUnitID", column::kInt, 0},
            {"FQuantity", column::kFloat, 0},
            {"FTaxPrice", column::kFloat, 0},
            {"FAmount_SRC", column::kMoney, 0},
            {"FAmountFor_SRC", column::kMoney, 0},
            {"FRemainAmountFor_SRC", column::kMoney, 0},
            {"FRemainAmount_SRC", column::kMoney, 0},
            {"FID_SRC", column::kInt, 0},
            {"FEntryID_SRC", column::kInt, 0},
            {"FClassID_SRC", column::kInt, 0},
            {"FBillNo_SRC", column::kVarChar, 255},
    };
    DescribeColumns(cb, kColumns);
}

// Entries of a bill's exchange. Each holds a settle amount and currency, the exchange currency and
// rate, and the exchanged amount and expense, all in bill and base currency, with FIndex and
// FSerial as ordering numbers.
void DescribeExchange(CommandBuilder& cb) {
    static constexpr ColumnLayout kColumns[] = {
            {"FBillID", column::kInt, 0},
            {"FSettleAmountFor", column::kMoney, 0},
            {"FSettleAmount", column::kMoney, 0},
            {"FSettleCyID", column::kInt, 0},
            {"FExchangeCyID", column::kInt, 0},
            {"FExchangeRate", column::kFloat, 0},
            {"FExchangeAmountFor", column::kMoney, 0},
            {"FExchangeAmount", column::kMoney, 0},
            {"FExchangeExpenseFor", column::kMoney, 0},
            {"FExchangeExpense", column::kMoney, 0},
            {"FIndex", column::kInt, 0},
            {"FSerial", column::kInt, 0},
    };
    DescribeColumns(cb, kColumns);
}

// Layout of the receivable and payable bill header, including the remaining and check amounts, the
// financial date FfincDate and the budget and order amounts.
void DescribeRPBill(CommandBuilder& cb) {
    static constexpr ColumnLayout kColumns[] = {
            {"FRP", column::kSmallInt, 0},
            {"FYear", column::kInt, 0},
            {"FPeriod", column::kInt, 0},
            {"FDate", column::kDateTime, 0},
            {"FNumber", column::kVarChar, 255},
            {"FBillType", column::kInt, 0},
            {"FSubBillTypeID", column::kInt, 0},
            {"FCustomer", column::kInt, 0},
            {"FDepartment", column::kInt, 0},
            {"FEmployee", column::kInt, 0},
            {"FAccountID", column::kInt, 0},
            {"FAccountID2", column::kInt, 0},
            {"FCurrencyID", column::kInt, 0},
            {"FExchangeRate", column::kFloat, 0},
            {"FAmount", column::kMoney, 0},
            {"FAmountFor", column::kMoney, 0},
            {"FOldBill", column::kVarChar, 255},
            {"FCashDiscount", column::kVarChar, 255},
            {"FContractID", column::kInt, 0},
            {"FContractNo", column::kVarChar, 255},
            {"FExplanation", column::kVarChar, 255},
            {"FDelete", column::kSmallInt, 0},
            {"FVoucherID", column::kInt, 0},
            {"FGroupID", column::kInt, 0},
            {"FRPDate", column::kDateTime, 0},
            {"FInterestRate", column::kFloat, 0},
            {"FPreparer", column::kInt, 0},
            {"FChecker", column::kInt, 0},
            {"FStatus", column::kSmallInt, 0},
            {"FAdjustExchangeRate", column::kFloat, 0},
            {"FSource", column::kSmallInt, 0},
            {"FSourceID", column::kInt, 0},
            {"FItemClassID", column::kInt, 0},
            {"FfincDate", column::kDateTime, 0},
            {"FClassTypeID", column::kInt, 0},
            {"FTaskID", column::kInt, 0},
            {"FResourceID", column::kInt, 0},
            {"FBudgetAmountFor", column::kMoney, 0},
            {"FOrderID", column::kInt, 0},
            {"FOrderAmountFor", column::kMoney, 0},
            {"FRemainAmountFor", column::kMoney, 0},
            {"FRemainAmount", column::kMoney, 0},
            {"FCheckAmountFor", column::kMoney, 0},
            {"FCheckAmount", column::kMoney, 0},
    };
    // Unlike the other layouts, this one calls DescribField column by column instead of
    // DescribeColumns. That is how one column can take extra arguments. The fourth argument is
    // false for every column, and only FCashDiscount gets an empty text as its last argument.
    for (const auto& c : kColumns) {
        // The cash-discount terms are a text that is never missing.
        if (std::string_view(c.name) == "FCashDiscount")
            cb.DescribField(c.name, c.type, c.size, false, Variant(), Variant(""));
        else
            cb.DescribField(c.name, c.type, c.size, false);
    }
}

void DescribeRPBillEntry(CommandBuilder& cb) {
    // FClassID_SRC is declared as money, as the bill form has always declared it; the column holds ids.
    static constexpr ColumnLayout kColumns[] = {
            {"FBillID", column::kInt, 0},
            {"FEntryID", column::kInt, 0},
            {"FID_SRC", column::kInt, 0},
            {"FEntryID_SRC", column::kInt, 0},
            {"FClassID_SRC", column::kMoney, 0},
            {"FBillNo_SRC", column::kVarChar, 255},
            {"FContractNo", column::kVarChar, 255},
            {"FContractEntryID", column::kVarChar, 255},
            {"FAmount", column::kMoney, 0},
            {"FAmountFor", column::kMoney, 0},
            {"FPayApplyAmount", column::kMoney, 0},
            {"FPayApplyAmountFor", column::kMoney, 0},
            {"FAmount_Commit", column::kMoney, 0},
            {"FAmountFor_Commit", column::kMoney, 0},
            {"FRemainAmount_SRC", column::kMoney, 0},
            {"FRemainAmountFor_SRC", column::kMoney, 0},
            {"FRemainAmountFor", column::kMoney, 0},
            {"FRemainAmount", column::kMoney, 0},
            {"FCheckAmountFor", column::kMoney, 0},
            {"FCheckAmount", column::kMoney, 0},
            {"FOrderEntryID", column::kInt, 0},
            {"FOrderNo", column::kVarChar, 255},
    };
    DescribeColumns(cb, kColumns);
}

// Builds a fresh CommandBuilder for each row. The class data environment comes from the caller's
// parser, and Create binds the table, the row bag and the connection. describe runs between Create
// and ExecInsert, the same order WriteBillHeader and SaveRow keep.
void InsertRow(PublicClass& self,
               const db::ConnectionPtr& connection,
               const char* table,
               void (*describe)(CommandBuilder&),
               const DictionaryPtr& row) {
    CommandBuilder cb;
    cb.InitClassDataEnv(self.Parser().PropsString());
    cb.Create(table, row, connection);
    describe(cb);
    cb.ExecInsert();
}

// Negating FinterID writes every row of the lock table, so the database keeps those rows locked
// for writing until the transaction ends, and a second save running the same statement waits.
// Running it twice restores the values, since -(-x) is x; only the sign flips.
void TakeSaveLock(db::Connection& connection) {
    connection.Execute("Update t_rp_LockTable SET FinterID=-FinterID ");
}

// Falls back to 2 decimals both when the currency has no row and when its FScale is blank. For
// example, a currency with FScale 0 gives 0 decimals, not 2.
int32_t CurrencyScale(db::Connection& connection, int32_t currencyId) {
    auto rs = connection.ExecuteKept("t_currency",
                                     "select FScale from t_currency where FCurrencyID=" + SqlNumber(currencyId));
    if (rs->IsEOF() || IsBlank(rs->Value("FScale")))
        return 2;
    return CLng(rs->Value("FScale"));
}

// found reports only whether the row exists. A row with a blank FName still sets found to true but
// returns an empty string.
std::string CurrencyName(db::Connection& connection, int32_t currencyId, bool& found) {
    auto rs = connection.ExecuteKept("t_currency",
                                     "select FName from t_currency where FCurrencyID=" + SqlNumber(currencyId));
    found = !rs->IsEOF();
    return found && !IsBlank(rs->Value("FName")) ? CStr(rs->Value("FName")) : std::string();
}

// Currency id 1 is treated as the base currency, so when the bill's FCurrencyID is also 1 its
// scale is reused and no second query runs. An absent FCurrencyID reads through LongOf as whatever
// value it gives. Example: with base scale 2 and bill scale 0, FAmount 10.456 becomes 10.46 and
// FAmountFor 99.7 becomes 100.
int32_t RoundToCurrencyScales(db::Connection& connection, Dictionary& props) {
    const int32_t baseScale = CurrencyScale(connection, 1);
    const int32_t currencyId = LongOf(props, "FCurrencyID");
    const int32_t billScale = currencyId == 1 ? baseScale : CurrencyScale(connection, currencyId);
    // Keys absent from props are left absent, not created. Each present amount is rounded and
    // stored back as Currency through CCur.
    auto round = [&](const char* key, int32_t scale) {
        if (props.Exists(key))
            props.Let(key, CCur(Variant(RoundAmount(props.Get(key), scale))));
    };
    round("FAmount", baseScale);
    round("FRemainAmount", baseScale);
    round("FAmountFor", billScale);
    round("FRemainAmountFor", billScale);
    return baseScale;
}

// bFinishConvertAmount is the flag SaveRow in ContactLedger.cpp checks. When it is true there,
// RoundToCurrencyScales does not run again on the contact row.
int32_t RoundBillAmounts(db::Connection& connection, Dictionary& props) {
    const int32_t baseScale = RoundToCurrencyScales(connection, props);
    props.Let("bFinishConvertAmount", true);
    return baseScale;
}

// Null and empty values both count as 0, so they give 0.00 instead of reaching RoundAmount.
Currency RoundTo2(const Variant& value) {
    return CCur(Variant(RoundAmount(IsBlank(value) ? Variant(0) : value, 2)));
}

void ResolveOutsideKeys(PublicClass& self,
                        db::Connection& connection,
                        Dictionary& props,
                        bool receivable,
                        const std::string& source,
                        const std::string& lang) {
    // 1. A bill the outside system keeps under its own id must name it.
    if (LongOf(props, "FCASE") == 1 && LongOf(props, "FOrgBillID") <= 0)
        RaiseError(err::kMissingArgument, source, " 缺少参数FOrgBillID：原单据内部ID,该值必须大于零 ", lang);

    // 2. What an outside bill cannot do without.
    if (!props.Exists("FDate"))
        Missing(source, " Missing value: FDate ");
    if (!props.Exists("FAmountFor"))
        Missing(source, " Missing value: FAmountFor ");
    if (!props.Exists("FCustomer") && !props.Exists("FCustomerNumber"))
        Missing(source, " Missing value: FCustomerNumber ");
    if (!props.Exists("FCurrencyID") && !props.Exists("FCurrencyNumber"))
        Missing(source, " Missing value: FCurrencyName ");

    // 3. A bill sent without a preparer is the connected user's.
    if (!props.Exists("FPreparer") && !props.Exists("FPreparerName"))
        props.Let("FPreparer", self.Parser().UserID());

    // 4. Ids from the base data's codes.
    const int32_t contactClass = receivable ? 1 : 8;
    // contactClass picks the base-data item class: 1 for a receivable bill's customer, 8 for a
    // payable bill's. RecordLastTrade in ContactLedger.cpp maps the same two classes to
    // t_organization and t_supplier. Any lookup result not above 0 is handled in step 6, which
    // creates the item.
    if (!props.Exists("FCustomer"))
        props.Let("FCustomer", ExistingBaseItem(self, contactClass, props.Get("FCustomerNumber")));
    if (!props.Exists("FDepartment") && props.Exists("FDepartmentNumber"))
        props.Let("FDepartment", ExistingBaseItem(self, 2, props.Get("FDepartmentNumber")));
    if (!props.Exists("FEmployee") && props.Exists("FEmployeeNumber"))
        props.Let("FEmployee", ExistingBaseItem(self, 3, props.Get("FEmployeeNumber")));

    // 5. The currency and the preparer by their code and name. Both texts come from the outside system and
    // are quoted as texts, whatever they hold.
    if (!props.Exists("FCurrencyID")) {
        // An unknown currency code leaves FCurrencyID absent. No error is raised here, and
        // RoundToCurrencyScales later reads whatever LongOf gives for the absent key.
        auto rs = connection.Execute(" select FCurrencyID from t_currency  where FNumber=" +
                                     SqlText(TextOf(props, "FCurrencyNumber")));
        if (!rs->IsEOF())
            props.Let("FCurrencyID", rs->Value("FCurrencyID"));
    }
    if (!props.Exists("FPreparer")) {
        // Step 3 already filled FPreparer when both keys were absent, so this query runs only when
        // FPreparerName was given without FPreparer. An unknown name fails the save.
        auto rs = connection.Execute(" select FUserID from t_user where  FName=" +
                                     SqlText(TextOf(props, "FPreparerName")));
        if (rs->IsEOF())
            Missing(source, " Missing value: Valid FPreparerName ");
        props.Let("FPreparer", rs->Value("FUserID"));
    }

    // 6. Items the base data does not know yet are created for the bill.
    if (LongOf(props, "FCustomer") <= 0) {
        if (!props.Exists("FCustomerName"))
            Missing(source, " Missing value: FCustomerName ");
        props.Let("FCustomer",
                  CreateBaseItem(self, contactClass, props.Get("FCustomerName"), props.Get("FCustomerNumber")));
    }
    // A department or employee is created only when both its number and its name were given. With
    // only a number, an unmatched lookup leaves the id as ExistingBaseItem returned it.
    if (props.Exists("FDepartmentNumber") && props.Exists("FDepartmentName") && LongOf(props, "FDepartment") <= 0) {
        props.Let("FDepartment", CreateBaseItem(self, 2, props.Get("FDepartmentName"), props.Get("FDepartmentNumber")));
    }
    if (props.Exists("FEmployeeNumber") && props.Exists("FEmployeeName") && LongOf(props, "FEmployee") <= 0)
        props.Let("FEmployee", CreateBaseItem(self, 3, props.Get("FEmployeeName"), props.Get("FEmployeeNumber")));
}

// op is trimmed before the comparison, so " * " multiplies. Any other text, including an empty
// one, divides. Example: 100 at rate 6.5 gives 650 with "*" and about 15.38 otherwise. The rate
// check above means the division is never by zero.
Currency ConvertToBase(Currency amountFor, double rate, std::string_view op, const std::string& source) {
    if (rate <= 0)
        Missing(source, "Missing or Invalid parameter: FExchangeRate ");
    const double base = Trimmed(std::string(op)) == "*" ? amountFor.ToDouble() * rate : amountFor.ToDouble() / rate;
    return CCur(Variant(base));
}

// Only negative ids are changed. An id of 0 and an absent key are left as they are.
void ClearNegativeDepartmentAndEmployee(Dictionary& props) {
    if (props.Exists("FDepartment") && LongOf(props, "FDepartment") < 0)
        props.Let("FDepartment", 0);
    if (props.Exists("FEmployee") && LongOf(props, "FEmployee") < 0)
        props.Let("FEmployee", 0);
}

// FAdjustExchangeRate copies FExchangeRate only when the caller gave no adjustment rate. The date
// check compares texts: FormatDateOnly gives the yyyy-mm-dd form, and the comparison is a string
// comparison. It therefore orders by date when FDate's text has that same form.
void CompleteRateAndFinancialDate(Dictionary& props, const std::string& source, const std::string& lang) {
    if (!props.Exists("FAdjustExchangeRate"))
        props.Let("FAdjustExchangeRate", props.Get("FExchangeRate"));
    if (FormatDateOnly(DateOf(props, "FfincDate")) < TextOf(props, "FDate"))
        RaiseError(err::kBusinessRule, source, "财务日期不能小于单据日期", lang);
}

// With billId above 0, the row is rewritten in place under the FBillID filter and the same id is
// returned. Otherwise ExecInsertObject inserts the row and its result, converted by CLng, is
// returned as the new FBillID. FRP and FNumber are the columns the insert is given alongside the
// key.
int32_t WriteBillHeader(PublicClass& self,
                        const db::ConnectionPtr& connection,
                        const char* table,
                        void (*describe)(CommandBuilder&),
                        const DictionaryPtr& props,
                        int32_t billId) {
    CommandBuilder cb;
    cb.InitClassDataEnv(self.Parser().PropsString());
    cb.Create(table, props, connection);
    describe(cb);
    if (billId > 0) {
        cb.SetFilter(" FBillID=" + SqlNumber(billId));
        cb.ExecUpdate();
        return billId;
    }
    return CLng(cb.ExecInsertObject("FBillID", {"FRP", "FNumber"}, 1, 1));
}

// PeriodOrder turns a year and a period into one count, so periods of different years can be
// compared. With 12 periods, year Y period 12 gives 12Y+12 and year Y+1 period 1 gives 12Y+13, so
// the second comes after the first.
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
                     const std::string& lang) {
    if (noNewModity) {
        const int64_t current = PeriodOrder(curYear, curPeriod, periodsPerYear);
        // Only an update, where billId is above 0, is checked against its stored period. A new
        // bill has no stored period.
        if (billId > 0 && PeriodOrder(stored.year, stored.period, periodsPerYear) < current)
            RaiseError(err::kBusinessRule, source, "不能修改以前期间单据", lang);
        const DateValue firstDay = Day(GetPeriodStartDate(ds, receivable, curYear, curPeriod));
        // Both sides are reduced to whole days first, so a financial date on the first day passes
        // at any time of day.
        if (Day(DateOf(props, "FfincDate")).serial < firstDay.serial) {
            // With the check form, or with a data source that is not an extended sub-system, the
            // early date fails. Otherwise the date is moved up to the first day, the current year
            // and period are written, and the function returns before GetBillPeriod.
            if (checkForm || !IsExtendedSubSystem(ds))
                RaiseError(err::kBusinessRule, source, "财务日期不能小于当前期间第一天", lang);
            props.Let("FfincDate", FormatDateOnly(firstDay));
            props.Let("FYear", curYear);
            props.Let("FPeriod", curPeriod);
            return;
        }
    }
    // Reached without the noNewModity rule, or when the date is not before the first day.
    // GetBillPeriod derives the period from FfincDate. year and period start at 0 and are filled
    // through its reference arguments, and the current year and period are passed in as well.
    int32_t year = 0;
    int32_t period = 0;
    GetBillPeriod(ds, receivable, props.Get("FfincDate"), year, period, curYear, curPeriod);
    props.Let("FYear", year);
    props.Let("FPeriod", period);
}

} // namespace quenda::bills

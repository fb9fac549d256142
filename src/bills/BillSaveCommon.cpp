#include "bills/BillSaveCommon.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/Messages.h"
#include "ledger/Globals.h"

namespace quenda::bills {
namespace {

// Declared type codes of the command builder.
constexpr int32_t kSmallInt = 2;
constexpr int32_t kInt = 3;
constexpr int32_t kFloat = 5;
constexpr int32_t kMoney = 6;
constexpr int32_t kDateTime = 7;
constexpr int32_t kVarChar = 200;

struct Column {
    const char* name;
    int32_t type;
    int32_t size;
};

template <size_t N>
void Describe(CommandBuilder& cb, const Column (&columns)[N]) {
    for (const auto& c : columns)
        cb.DescribField(c.name, c.type, c.size, false);
}

[[noreturn]] void Missing(const std::string& source, std::string_view text) {
    throw ComError(err::kMissingArgument, source, std::string(text));
}

// The id of a base-data item with a code in a class, or 0 when the base data has none.
int32_t ExistingItem(PublicClass& self, int32_t itemClassId, const Variant& number) {
    host::Args args{Variant(self.Parser().PropsString()), number, Variant(itemClassId)};
    Variant id = self.NewInstance("LedgerItem.ItemInfo")->Call("ExistenceCheck", args);
    return IsBlank(id) ? 0 : CLng(id);
}

int32_t CreateItem(PublicClass& self, int32_t itemClassId, const Variant& name, const Variant& number) {
    auto item = NewDictionary();
    item->Let("FParentID", 0);
    item->Let("FLevel", 1);
    item->Let("FDetail", 1);
    item->Let("FName", name);
    item->Let("FNumber", number);
    item->Let("FShortNumber", number);
    host::Args args{Variant(self.Parser().PropsString()), Variant(itemClassId), Variant(item)};
    return CLng(self.NewInstance("LedgerItem.ItemUpdate")->Call("Create", args));
}

} // namespace

DateValue DateOf(const Dictionary& bag, std::string_view key) {
    return CDate(bag.Get(key));
}

int32_t StoredLong(const db::Recordset& rs, std::string_view field) {
    const Variant& v = rs.Value(field);
    return IsBlank(v) ? 0 : CLng(v);
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

DateValue Day(DateValue date) {
    CivilTime c = ToCivil(date);
    return MakeDate(c.year, c.month, c.day);
}

DictionaryPtr BagArg(host::Args& args, size_t index) {
    Variant& arg = host::Arg(args, index);
    if (auto bag = arg.As<Dictionary>())
        return bag;
    auto bag = NewDictionary();
    arg = Variant(bag);
    return bag;
}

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

void DescribeReceiveBill(CommandBuilder& cb) {
    static constexpr Column kColumns[] = {
            {"FRP", kSmallInt, 0},
            {"FYear", kInt, 0},
            {"FPeriod", kInt, 0},
            {"FDate", kDateTime, 0},
            {"FFincDate", kDateTime, 0},
            {"FNumber", kVarChar, 255},
            {"FCustomer", kInt, 0},
            {"FDepartment", kInt, 0},
            {"FEmployee", kInt, 0},
            {"FAccountID", kInt, 0},
            {"FSettle", kInt, 0},
            {"FPre", kSmallInt, 0},
            {"FOrgNumber", kVarChar, 255},
            {"FCurrencyID", kInt, 0},
            {"FExchangeRate", kFloat, 0},
            {"FAdjustExchangeRate", kFloat, 0},
            {"FAmount", kMoney, 0},
            {"FAmountFor", kMoney, 0},
            {"FRemainAmount", kMoney, 0},
            {"FRemainAmountFor", kMoney, 0},
            {"FExplanation", kVarChar, 255},
            {"FDelete", kSmallInt, 0},
            {"FContractID", kInt, 0},
            {"FContractNo", kVarChar, 255},
            {"FVoucherID", kInt, 0},
            {"FGroupID", kInt, 0},
            {"FCheckStatus", kInt, 0},
            {"FPreparer", kInt, 0},
            {"FChecker", kInt, 0},
            {"FStatus", kSmallInt, 0},
            {"FImport", kSmallInt, 0},
            {"FARNumber", kVarChar, 255},
            {"FCashDiscount", kVarChar, 255},
            {"FReceiveAmountFor", kMoney, 0},
            {"FReceiveAmount", kMoney, 0},
            {"FDiscountAmountFor", kMoney, 0},
            {"FDiscountAmount", kMoney, 0},
            {"FSettleCyID", kInt, 0},
            {"FSettleAmountFor", kMoney, 0},
            {"FSettleAmount", kMoney, 0},
            {"FSettleDiscountFor", kMoney, 0},
            {"FSettleDiscount", kMoney, 0},
            {"FMulCy", kSmallInt, 0},
            {"FAgent", kSmallInt, 0},
            {"FReceiveCyID", kInt, 0},
            {"FBillType", kInt, 0},
            {"FSource", kSmallInt, 0},
            {"FSourceID", kInt, 0},
            {"FItemClassID", kInt, 0},
            {"FSettleNo", kVarChar, 255},
            {"FRPBank", kVarChar, 255},
            {"FBankAcct", kVarChar, 255},
            {"FRPBank_Pay", kVarChar, 255},
            {"FBankAcct_Pay", kVarChar, 255},
            {"FClassTypeID", kInt, 0},
            {"FOrderNo", kVarChar, 255},
            {"FTaskID", kInt, 0},
            {"FResourceID", kInt, 0},
            {"FOrderID", kInt, 0},
    };
    Describe(cb, kColumns);
}

void DescribeARBillOfSH(CommandBuilder& cb) {
    static constexpr Column kColumns[] = {
            {"FBillID", kInt, 0},
            {"FReceiveCyID", kInt, 0},
            {"FReceiveAmount", kMoney, 0},
            {"FReceiveAmountFor", kMoney, 0},
            {"FReceiveExchangeRate", kFloat, 0},
            {"FSettleCyID", kInt, 0},
            {"FSettleAmount", kMoney, 0},
            {"FSettleAmountFor", kMoney, 0},
            {"FSettleExchangeRate", kFloat, 0},
            {"FDiscount", kMoney, 0},
            {"FDiscountFor", kMoney, 0},
            {"FAmountFor_Entry", kMoney, 0},
            {"FAmount_Entry", kMoney, 0},
            {"FIndex", kInt, 0},
            {"FReceiveCyName", kVarChar, 50},
            {"FSettleCyName", kVarChar, 50},
            {"FSettleQuantity", kFloat, 0},
            {"FRemainAmountFor", kMoney, 0},
            {"FRemainAmount", kMoney, 0},
            {"FRemainQty", kFloat, 0},
            {"FContractNo", kVarChar, 255},
            {"FOrderNo", kVarChar, 255},
            {"FContractEntryID", kVarChar, 255},
            {"FOrderEntryID", kInt, 0},
            {"FOrderInterID", kInt, 0},
            {"FOrderType", kInt, 0},
            {"FAccountID", kInt, 0},
            {"FDC", kInt, 0},
            {"FItemID", kInt, 0},
            {"FAuxPropID", kInt, 0},
            {"FUnitID", kInt, 0},
            {"FQuantity", kFloat, 0},
            {"FTaxPrice", kFloat, 0},
            {"FAmount_SRC", kMoney, 0},
            {"FAmountFor_SRC", kMoney, 0},
            {"FRemainAmountFor_SRC", kMoney, 0},
            {"FRemainAmount_SRC", kMoney, 0},
            {"FID_SRC", kInt, 0},
            {"FEntryID_SRC", kInt, 0},
            {"FClassID_SRC", kInt, 0},
            {"FBillNo_SRC", kVarChar, 255},
    };
    Describe(cb, kColumns);
}

void DescribeExchange(CommandBuilder& cb) {
    static constexpr Column kColumns[] = {
            {"FBillID", kInt, 0},
            {"FSettleAmountFor", kMoney, 0},
            {"FSettleAmount", kMoney, 0},
            {"FSettleCyID", kInt, 0},
            {"FExchangeCyID", kInt, 0},
            {"FExchangeRate", kFloat, 0},
            {"FExchangeAmountFor", kMoney, 0},
            {"FExchangeAmount", kMoney, 0},
            {"FExchangeExpenseFor", kMoney, 0},
            {"FExchangeExpense", kMoney, 0},
            {"FIndex", kInt, 0},
            {"FSerial", kInt, 0},
    };
    Describe(cb, kColumns);
}

void DescribeRPBill(CommandBuilder& cb) {
    static constexpr Column kColumns[] = {
            {"FRP", kSmallInt, 0},
            {"FYear", kInt, 0},
            {"FPeriod", kInt, 0},
            {"FDate", kDateTime, 0},
            {"FNumber", kVarChar, 255},
            {"FBillType", kInt, 0},
            {"FSubBillTypeID", kInt, 0},
            {"FCustomer", kInt, 0},
            {"FDepartment", kInt, 0},
            {"FEmployee", kInt, 0},
            {"FAccountID", kInt, 0},
            {"FAccountID2", kInt, 0},
            {"FCurrencyID", kInt, 0},
            {"FExchangeRate", kFloat, 0},
            {"FAmount", kMoney, 0},
            {"FAmountFor", kMoney, 0},
            {"FOldBill", kVarChar, 255},
            {"FCashDiscount", kVarChar, 255},
            {"FContractID", kInt, 0},
            {"FContractNo", kVarChar, 255},
            {"FExplanation", kVarChar, 255},
            {"FDelete", kSmallInt, 0},
            {"FVoucherID", kInt, 0},
            {"FGroupID", kInt, 0},
            {"FRPDate", kDateTime, 0},
            {"FInterestRate", kFloat, 0},
            {"FPreparer", kInt, 0},
            {"FChecker", kInt, 0},
            {"FStatus", kSmallInt, 0},
            {"FAdjustExchangeRate", kFloat, 0},
            {"FSource", kSmallInt, 0},
            {"FSourceID", kInt, 0},
            {"FItemClassID", kInt, 0},
            {"FfincDate", kDateTime, 0},
            {"FClassTypeID", kInt, 0},
            {"FTaskID", kInt, 0},
            {"FResourceID", kInt, 0},
            {"FBudgetAmountFor", kMoney, 0},
            {"FOrderID", kInt, 0},
            {"FOrderAmountFor", kMoney, 0},
            {"FRemainAmountFor", kMoney, 0},
            {"FRemainAmount", kMoney, 0},
            {"FCheckAmountFor", kMoney, 0},
            {"FCheckAmount", kMoney, 0},
    };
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
    static constexpr Column kColumns[] = {
            {"FBillID", kInt, 0},
            {"FEntryID", kInt, 0},
            {"FID_SRC", kInt, 0},
            {"FEntryID_SRC", kInt, 0},
            {"FClassID_SRC", kMoney, 0},
            {"FBillNo_SRC", kVarChar, 255},
            {"FContractNo", kVarChar, 255},
            {"FContractEntryID", kVarChar, 255},
            {"FAmount", kMoney, 0},
            {"FAmountFor", kMoney, 0},
            {"FPayApplyAmount", kMoney, 0},
            {"FPayApplyAmountFor", kMoney, 0},
            {"FAmount_Commit", kMoney, 0},
            {"FAmountFor_Commit", kMoney, 0},
            {"FRemainAmount_SRC", kMoney, 0},
            {"FRemainAmountFor_SRC", kMoney, 0},
            {"FRemainAmountFor", kMoney, 0},
            {"FRemainAmount", kMoney, 0},
            {"FCheckAmountFor", kMoney, 0},
            {"FCheckAmount", kMoney, 0},
            {"FOrderEntryID", kInt, 0},
            {"FOrderNo", kVarChar, 255},
    };
    Describe(cb, kColumns);
}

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

void TakeSaveLock(db::Connection& connection) {
    connection.Execute("Update t_rp_LockTable SET FinterID=-FinterID ");
}

int32_t CurrencyScale(db::Connection& connection, int32_t currencyId) {
    auto rs = connection.Execute("select FScale from t_currency where FCurrencyID=" + SqlNumber(currencyId));
    if (rs->IsEOF() || IsBlank(rs->Value("FScale")))
        return 2;
    return CLng(rs->Value("FScale"));
}

std::string CurrencyName(db::Connection& connection, int32_t currencyId, bool& found) {
    auto rs = connection.Execute("select FName from t_currency where FCurrencyID=" + SqlNumber(currencyId));
    found = !rs->IsEOF();
    return found && !IsBlank(rs->Value("FName")) ? CStr(rs->Value("FName")) : std::string();
}

int32_t RoundToCurrencyScales(db::Connection& connection, Dictionary& props) {
    const int32_t baseScale = CurrencyScale(connection, 1);
    const int32_t currencyId = LongOf(props, "FCurrencyID");
    const int32_t billScale = currencyId == 1 ? baseScale : CurrencyScale(connection, currencyId);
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

int32_t RoundBillAmounts(db::Connection& connection, Dictionary& props) {
    const int32_t baseScale = RoundToCurrencyScales(connection, props);
    props.Let("bFinishConvertAmount", true);
    return baseScale;
}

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
    if (!props.Exists("FCustomer"))
        props.Let("FCustomer", ExistingItem(self, contactClass, props.Get("FCustomerNumber")));
    if (!props.Exists("FDepartment") && props.Exists("FDepartmentNumber"))
        props.Let("FDepartment", ExistingItem(self, 2, props.Get("FDepartmentNumber")));
    if (!props.Exists("FEmployee") && props.Exists("FEmployeeNumber"))
        props.Let("FEmployee", ExistingItem(self, 3, props.Get("FEmployeeNumber")));

    // 5. The currency and the preparer by their code and name. Both texts come from the outside system and
    // are quoted as texts, whatever they hold.
    if (!props.Exists("FCurrencyID")) {
        auto rs = connection.Execute(" select FCurrencyID from t_currency  where FNumber=" +
                                     SqlText(TextOf(props, "FCurrencyNumber")));
        if (!rs->IsEOF())
            props.Let("FCurrencyID", rs->Value("FCurrencyID"));
    }
    if (!props.Exists("FPreparer")) {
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
                  CreateItem(self, contactClass, props.Get("FCustomerName"), props.Get("FCustomerNumber")));
    }
    if (props.Exists("FDepartmentNumber") && props.Exists("FDepartmentName") && LongOf(props, "FDepartment") <= 0) {
        props.Let("FDepartment", CreateItem(self, 2, props.Get("FDepartmentName"), props.Get("FDepartmentNumber")));
    }
    if (props.Exists("FEmployeeNumber") && props.Exists("FEmployeeName") && LongOf(props, "FEmployee") <= 0)
        props.Let("FEmployee", CreateItem(self, 3, props.Get("FEmployeeName"), props.Get("FEmployeeNumber")));
}

Currency ConvertToBase(Currency amountFor, double rate, std::string_view op, const std::string& source) {
    if (rate <= 0)
        Missing(source, "Missing or Invalid parameter: FExchangeRate ");
    const double base = Trimmed(std::string(op)) == "*" ? amountFor.ToDouble() * rate : amountFor.ToDouble() / rate;
    return CCur(Variant(base));
}

void ClearNegativeDepartmentAndEmployee(Dictionary& props) {
    if (props.Exists("FDepartment") && LongOf(props, "FDepartment") < 0)
        props.Let("FDepartment", 0);
    if (props.Exists("FEmployee") && LongOf(props, "FEmployee") < 0)
        props.Let("FEmployee", 0);
}

void CompleteRateAndFinancialDate(Dictionary& props, const std::string& source, const std::string& lang) {
    if (!props.Exists("FAdjustExchangeRate"))
        props.Let("FAdjustExchangeRate", props.Get("FExchangeRate"));
    if (FormatDateOnly(DateOf(props, "FfincDate")) < TextOf(props, "FDate"))
        RaiseError(err::kBusinessRule, source, "财务日期不能小于单据日期", lang);
}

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
        if (billId > 0 && PeriodOrder(stored.year, stored.period, periodsPerYear) < current)
            RaiseError(err::kBusinessRule, source, "不能修改以前期间单据", lang);
        const DateValue firstDay = Day(GetPeriodStartDate(ds, receivable, curYear, curPeriod));
        if (Day(DateOf(props, "FfincDate")).serial < firstDay.serial) {
            if (checkForm || !IsExtendedSubSystem(ds))
                RaiseError(err::kBusinessRule, source, "财务日期不能小于当前期间第一天", lang);
            props.Let("FfincDate", FormatDateOnly(firstDay));
            props.Let("FYear", curYear);
            props.Let("FPeriod", curPeriod);
            return;
        }
    }
    int32_t year = 0;
    int32_t period = 0;
    GetBillPeriod(ds, receivable, props.Get("FfincDate"), year, period, curYear, curPeriod);
    props.Let("FYear", year);
    props.Let("FPeriod", period);
}

} // namespace quenda::bills

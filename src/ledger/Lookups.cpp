// Base-data lookups: item classes, default contact accounts, new bill numbers and cashier note ids.
#include "core/SqlValues.h"
#include "ledger/Globals.h"
#include "ledger/Internal.h"

namespace quenda {
namespace {

// The column holding a contact's default account for a receipt or payment bill class; null for other classes.
const char* ContactAccountColumn(int32_t classTypeId, bool customer) {
    // Receipt-side classes read FARAccountID and payment-side classes read FAPAccountID for either
    // contact kind; only the advance classes choose their column by whether the contact is a
    // customer.
    switch (classTypeId) {
    case classtype::kReceiptBill:
    case classtype::kRefundReceiptBill:
        return "FARAccountID";
    case classtype::kAdvanceReceiptBill:
        return customer ? "FPreAcctID" : "FPreARAcctID";
    case classtype::kPaymentBill:
    case classtype::kRefundPaymentBill:
        return "FAPAccountID";
    case classtype::kAdvancePaymentBill:
        return customer ? "FPreAPAcctID" : "FPreAcctID";
    default:
        return nullptr;
    }
}

} // namespace

// Item id 0 gives 0 without a query.
int32_t GetItemClassID(const db::ConnectionPtr& connection, int32_t itemId) {
    if (itemId == 0)
        return 0;
    auto rs = connection->ExecuteKept("t_Item", "select FItemClassID from t_Item where FItemID=" + SqlNumber(itemId));
    return ledger::FirstWholeOrZero(*rs, "FItemClassID");
}

// Only customers and suppliers with a nonzero item id get an account: customers are read from
// t_Organization, suppliers from t_Supplier, each in the column the bill class selects.
int32_t GetContactAccountID(const CDataSource& ds, int32_t classTypeId, int32_t itemClassId, int32_t itemId) {
    const bool customer = itemClassId == itemtype::kCustomer;
    if ((!customer && itemClassId != itemtype::kSupplier) || itemId == 0)
        return 0;
    const char* column = ContactAccountColumn(classTypeId, customer);
    if (column == nullptr)
        return 0;
    try {
        auto connection = ds.UnCommittedConnection();
        auto rs = connection->Execute((customer ? " select * from t_Organization where FItemID="
                                                : " select * from t_Supplier where FItemID=") +
                                      SqlNumber(itemId));
        return ledger::FirstWholeOrZero(*rs, column);
    } catch (const std::exception&) {
        // A contact without a usable account simply has no default: the bill keeps the account it was given.
        return 0;
    }
}

// Passes all five arguments in order to GetBillNo on the host object; a null or empty number, or
// any std::exception, yields "".
std::string
GetNewBillNo(std::string_view sDsn, std::string_view classTypeId, std::string_view option, bool flag1, bool flag2) {
    try {
        host::Args args{Variant(sDsn), Variant(classTypeId), Variant(option), Variant(flag1), Variant(flag2)};
        Variant number = host::CreateObject("ClassMeta.ClassInfo")->Call("GetBillNo", args);
        if (number.IsNull() || number.IsEmpty())
            return "";
        return CStr(number);
    } catch (const std::exception&) {
        return "";
    }
}

// Needs both FBillType and FBillNo; FOldBillType and FOldBillNo take precedence over them whenever
// present.
int32_t GetCashierBillID(std::string_view sDsn, bool receivable, const Dictionary& props) {
    if (!props.Exists("FBillType") || !props.Exists("FBillNo"))
        return 0;
    const Variant& billType = props.Exists("FOldBillType") ? props.Get("FOldBillType") : props.Get("FBillType");
    const Variant& number = props.Exists("FOldBillNo") ? props.Get("FOldBillNo") : props.Get("FBillNo");
    // A bill type loosely equal to 3 selects kNoteKind3, any other selects kNote; receivable is
    // passed as 1 and payable as 2.
    const int32_t cashierType = ledger::LooseEquals(billType, Variant(3)) ? cashtype::kNoteKind3 : cashtype::kNote;
    host::Args args{Variant(sDsn), Variant(receivable ? 1 : 2), Variant(cashierType), number};
    return LongOrZero(host::CreateObject("CashNotes.BillInfo")->Call("GetIDByNumber", args));
}

} // namespace quenda

#pragma once
// Codes of the module that every class shares: object types, objects and right masks of the function
// rights, base-data types of the data rights, class type ids, and the system parameters with their
// categories and defaults.
#include <cstdint>
#include <string_view>

namespace quenda {

// Object types of the suite's security service.
namespace objtype {
constexpr int32_t kReceivableInit = 100;
constexpr int32_t kReceivable = 101;
constexpr int32_t kPayableInit = 110;
constexpr int32_t kPayable = 111;
} // namespace objtype

// Objects within a type, as the bill kinds name them.
namespace objid {
constexpr int32_t kInvoice = 1;
constexpr int32_t kOtherBill = 2;
constexpr int32_t kNote = 3;
constexpr int32_t kReceiptBill = 4;
constexpr int32_t kRefundBill = 5;  // receipt and payment bills with FPre -1
constexpr int32_t kAdvanceBill = 8; // receipt and payment bills with FPre 1
} // namespace objid

// Right masks.
namespace right {
constexpr int32_t kView = 0x200000;
constexpr int32_t kAdd = 0x20000;
constexpr int32_t kModify = 0x400000;
constexpr int32_t kDelete = 0x10000;
constexpr int32_t kAudit = 0x800000;
constexpr int32_t kUnaudit = 0x1000000;
} // namespace right

// Base-data types of the data rights (t_ItemRight.FTypeID) and item classes of the base data.
namespace itemtype {
constexpr int32_t kContacts = -1; // the customers or suppliers of the side being worked on
constexpr int32_t kCustomer = 1;
constexpr int32_t kDepartment = 2;
constexpr int32_t kEmployee = 3;
constexpr int32_t kItem = 4;
constexpr int32_t kSupplier = 8;
constexpr int32_t kCurrency = 120;
} // namespace itemtype

// Class type ids of the bills.
namespace classtype {
constexpr int32_t kSalesInvoiceVat = 1000000;
constexpr int32_t kSalesInvoice = 1000002;
constexpr int32_t kPurchaseInvoiceVat = 1000003;
constexpr int32_t kPurchaseInvoice = 1000004;
constexpr int32_t kReceiptBill = 1000005;
// Receipt and payment bills are named after what the ledger does with them: an advance (FPre 1, classes
// 1000014 and 1000018) takes the advance account, a refund (FPre -1, classes 1000015 and 1000017) is posted
// negated. Some texts swap the two names; the numbers are what hold.
constexpr int32_t kAdvanceReceiptBill = 1000014;
constexpr int32_t kRefundReceiptBill = 1000015;
constexpr int32_t kPaymentBill = 1000016;
constexpr int32_t kRefundPaymentBill = 1000017;
constexpr int32_t kAdvancePaymentBill = 1000018;
constexpr int32_t kOtherReceivableBill = 1000021;
constexpr int32_t kOtherPayableBill = 1000022;
constexpr int32_t kReceivableNote = 1000027;
constexpr int32_t kPayableNote = 1000028;
constexpr int32_t kPaymentApplication = 1000040;
constexpr int32_t kReceivableNoteInit = 1000530;
constexpr int32_t kPayableNoteInit = 1000531;
} // namespace classtype

// Cashier bill types of the note register.
namespace cashtype {
constexpr int32_t kNote = 40;
constexpr int32_t kNoteKind3 = 41;
} // namespace cashtype

// The refusal the suite's security service raises for a missing function right (the platform's
// "access denied"); its source is the caller name the check was made for.
constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005u);

// One system parameter the module reads. Side-dependent parameters carry both names: the receivable side
// reads arKey, the payable side apKey; others give the same name twice. A null defaultValue means the
// reader queries the table itself and decides what an absent row means.
struct SystemParameter {
    std::string_view arKey;
    std::string_view apKey;
    std::string_view category;
    const char* defaultValue;
};

namespace profile {
constexpr std::string_view kArp = "ARP";
constexpr std::string_view kGl = "GL";
constexpr std::string_view kIc = "IC";
constexpr std::string_view kIcSubc = "IC_SUBC";
constexpr std::string_view kArap = "ARAP";
constexpr std::string_view kGeneral = "General";
constexpr std::string_view kAny = "*"; // stored under any category; its reader queries by key alone
} // namespace profile

inline constexpr SystemParameter kSystemParameters[] = {
        {"FARCurYear", "FAPCurYear", profile::kArp, "0"},
        {"FARCurPeriod", "FAPCurPeriod", profile::kArp, "0"},
        {"FARUseYear", "FAPUseYear", profile::kArp, "0"},
        {"FARUsePeriod", "FAPUsePeriod", profile::kArp, "0"},
        {"FFinishInitAR", "FFinishInitAP", profile::kArp, "0"},
        {"FDelMyDoc", "FDelMyDoc", profile::kArp, "1"},
        {"FARSyncCn", "FAPSyncCn", profile::kArp, "1"},
        {"FARUncheckFormer", "FAPUncheckFormer", profile::kArp, "1"},
        {"FARCheckNeedAudit", "FAPCheckNeedAudit", profile::kArp, "1"},
        {"FArpNoNewModity", "FArpNoNewModity", profile::kArp, "1"},
        {"FARContractAmountExcess", "FAPContractAmountExcess", profile::kArp, "0"},
        {"FCheckerNotPreparer", "FCheckerNotPreparer", profile::kArp, "1"},
        {"FSameChecker", "FSameChecker", profile::kArp, "1"},
        {"FCheckAccount", "FCheckAccount", profile::kArp, "0"},
        {"FARCheckAfterAudit", "FAPCheckAfterAudit", profile::kArp, nullptr},
        {"FARAccountID", "FAPAccountID", profile::kArp, "0"},
        {"FARNoteAcctID", "FAPNoteAcctID", profile::kArp, "0"},
        {"FARPreAcctID", "FAPPreAcctID", profile::kArp, "0"},
        {"FTAXAcctID", "FTAXAcctIDAP", profile::kArp, "0"},
        {"PeriodCount", "PeriodCount", profile::kGl, "0"},
        {"CurrentYear", "CurrentYear", profile::kIc, "0"},
        {"CurrentPeriod", "CurrentPeriod", profile::kIc, "0"},
        {"BillDiscount", "BillDiscount", profile::kIc, "0"},
        {"POPaymentExcessAmt", "POPaymentExcessAmt", profile::kIc, nullptr},
        {"SubPOPaymentExcessAmt", "SubPOPaymentExcessAmt", profile::kIcSubc, nullptr},
        {"FRaiseError", "FRaiseError", profile::kArap, nullptr},
        {"CreditEnable", "CreditEnable", profile::kAny, nullptr},
        {"CompanyBankAccout", "CompanyBankAccout", profile::kGeneral, nullptr},
        {"CompanyYHAccount", "CompanyYHAccount", profile::kGeneral, nullptr},
};

} // namespace quenda

#pragma once
// The amounts that receipts, payments, pay-apply bills and invoices commit against their source orders and
// contracts, and the checks that refuse an over-execution. Private to src/bills: the multi-bill hooks and
// the deletions call them inside their transaction.
#include "core/Dictionary.h"
#include "core/Variant.h"
#include "frame/CDataSource.h"

#include <cstdint>
#include <string>

namespace quenda::bills {

// A payment bill's purchase-order lines over their totals after the save: raises 10.
void CheckOrdExeAmtAfterSave(const CDataSource& ds, int32_t classTypeId, int32_t billId);
// An advance payment's purchase-order lines (all, or those of the settlement entry ids listed) that this
// bill would take over their totals: raises 5.
void IsExcessAmtOfOrder(const CDataSource& ds, int32_t classTypeId, int32_t billId, const std::string& entryIds);
// A document's contract lines over what the contract allows: raises 5.
void IsExcessAmtOfCon(const CDataSource& ds, int32_t classTypeId, int32_t billId, const std::string& entryIds);

// How WriteContractCommit treats the advance classes: what it writes and whether limits hold.
enum class CommitMode : int32_t {
    kNothing = 0,         // nothing is written
    kAddUnlimited = 1,    // "+", limits not enforced
    kSubtractLimited = 2, // "-", limits enforced
    kAddLimited = 3,      // "+", limits enforced
};

// Writes a receipt, payment or pay-apply bill's contract-linked entries onto the contract entries through
// the link-commit rules. The structures (each may be Empty) are passed on for an edit; rows of them whose
// entry id is still 0 get the stored entry's id.
void WriteContractCommit(const CDataSource& ds,
                         Dictionary& commit,
                         const Variant& dctClassType,
                         const Variant& vctClassTypeEntry,
                         const Variant& dctTableInfo,
                         const Variant& dctData,
                         CommitMode mode);

} // namespace quenda::bills

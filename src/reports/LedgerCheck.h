#pragma once
// The ledger check: proof that the stored figures agree with what they are made of. Every comparison reads
// the database inside one transaction that is always rolled back, so the check changes nothing, not even
// when it rebuilds the period balances to compare them.
//
// Kinds of difference, in the order they are reported:
//   balance               a period balance row differs from a rebuild of the side's periods (first period
//                         of use through the current one), or exists on one side of the comparison only
//   contact-open          a contact row's open amount is not its amount less the verifications that still
//                         stand (t_RP_NewCheckInfo); invoices settled on issue (types 3, 4) are open by 0
//   plan-open             the open total of a contact row's instalments is not the row's open amount
//   order-line            an order line's received total is not the sum of the settlement entries and the
//                         invoices settled on issue that point at it
//   contract-line         a contract line's received or invoiced total is not its opening amount plus the
//                         settlement, other-bill and invoice entries that point at it
//   bill-without-contact  a receipt, payment or other bill has no contact row
//   contact-without-bill  a contact row's document (bill, invoice or opening row) is gone
#include "core/Variant.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenda::reports {

// One difference: the columns that locate it, then the figures that disagree, as named columns.
struct Difference {
    std::vector<std::pair<std::string, Variant>> fields;
};

struct DifferenceGroup {
    std::string kind;
    std::string description;
    std::vector<Difference> items;
};

struct CheckReport {
    std::vector<DifferenceGroup> groups; // every kind, in the order above, empty ones included
    std::vector<std::string> notes;      // what could not be checked, and why

    bool Clean() const;
    size_t Count() const;
};

// Called at each stage with a line for a display ("balances of the receivable side: rebuilding 2024/1..2024/3").
using CheckProgress = std::function<void(const std::string& line)>;

// Checks the database of `sDsn`. Raises (ComError) when the database cannot be read.
CheckReport CheckLedger(const std::string& sDsn, const CheckProgress& progress = {});

// The kinds with their descriptions, in report order.
const std::vector<std::pair<std::string_view, std::string_view>>& CheckKinds();

} // namespace quenda::reports

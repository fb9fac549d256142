#pragma once
// Write-backs to source bills: the received totals of order lines, the linked (commit) fields of source
// entries by the suite's link rules, and the link counters of source heads. The saves, deletions and
// hooks of the module call them inside their transaction; a refusal (an over-executed line) raises and
// leaves the rollback to that transaction.
#include "core/Dictionary.h"
#include "core/Variant.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "frame/CDataSource.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quenda {

// Whether the data source's engine runs the suite's own T-SQL batches (variables, dynamic SQL and catalog
// views) as they stand; the embedded and PostgreSQL engines take an equivalent form instead.
bool RunsNativeTsql(const CDataSource& ds);

// Adds (op "+") or takes off (op "-") a receipt or payment bill's settled amounts on the order lines it
// settles. Advance classes (1000015, 1000017) reverse the operator. With check set, an over-received
// purchase or subcontract order line raises 5 naming the order and line. Other classes and bill id 0 do
// nothing.
void WriteOrderCommit(const CDataSource& ds, int32_t classTypeId, int32_t billId, std::string_view op, bool check);

// The query of the link-commit rules of a class pair, captions and names in the caller's language.
std::string GetLinkCommitSQL(std::string_view language, int32_t sourceClassTypeId, int32_t destClassTypeId);
// The column type of a difference column for a field's value type.
std::string GetSqlTypeText(int32_t valueType, int32_t scale, int32_t precision);
// The statements that create #DiffData and fill it with new minus old of each linked field of the
// destination rows that already exist and point to a source entry that is not a contract's; "" when
// there are no rules. Failures raise 5 with the source "Globals.GetModifyDiffData".
std::string GetModifyDiffData(const Variant& vctClassTypeEntry,
                              const Variant& dctTableInfo,
                              const Variant& dctData,
                              db::Recordset& rules);
// Adds or subtracts the linked fields of a destination bill's entries ("FBillEntryID") on their source
// entries, by the rules of the pair in dctParams; with the structures given (dctClassType not empty), only
// the differences of an edit. With checkLimit, a source entry over its limit raises 5. Returns the rules.
db::RecordsetPtr ExecLinkCommit(const CDataSource& ds,
                                const Dictionary& dctParams,
                                const Variant& dctClassType,
                                const Variant& vctClassTypeEntry,
                                const Variant& dctTableInfo,
                                const Variant& dctData,
                                bool checkLimit);
// Marks the contract links of a save as limited or not, as the side's contract-excess parameter says.
void SetContractCommitLimit(bool receivable, const Variant& dctLink, const CDataSource& ds);

// Changes by one the link counter (FConnectFlag, else FChildren) of every source bill the destination bill
// is linked to. Only counters above 0 change. Failures raise 10 with the source "Global.UpdateFlag".
void UpdateFlag(const db::ConnectionPtr& connection, int32_t billId, int32_t classTypeId, std::string_view op);

} // namespace quenda

#pragma once
// The private services of RPAudit beside the bill audit: the receipt or payment bill that the audit of a note
// makes, and the automatic verification of an audited receipt or payment bill. Private to src/audit.
#include "core/Dictionary.h"
#include "db/Connection.h"
#include "frame/PublicClass.h"

#include <cstdint>
#include <string>

namespace quenda::audit {

// Makes the receipt bill (receivable note) or payment bill (payable note) of an audited note through
// NewBillUpdate.SaveReceiveBill within the caller's transaction; returns the new bill's id.
int32_t CreateReceiveBill(PublicClass& self,
                          const Variant& sDsn,
                          int32_t noteId,
                          bool receivable,
                          int32_t userId,
                          int32_t lOpt,
                          int32_t itemClassId);

// Hands an audited receipt or payment bill ("lbillid" of the request) to the verification component when it
// settles documents that the component matches. Any failure is raised again as error 5.
void AutoHeXiao(PublicClass& self, db::Connection& connection, const Dictionary& request, bool receivable);

// Kind and side of a class type id as the audit takes them; false for a class the audit does not know.
bool AuditKindOfClass(int32_t classTypeId, int32_t& kind, bool& receivable);

} // namespace quenda::audit

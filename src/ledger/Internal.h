#pragma once
// Small helpers the shared procedures have in common; not for use outside src/ledger.
#include "core/Convert.h"
#include "db/Recordset.h"
#include "host/Registry.h"
#include "host/Transaction.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quenda::ledger {

// The first column of the first row of a field, or 0 when there is no row.
inline int32_t FirstWholeOrZero(const db::Recordset& rs, std::string_view field) {
    if (rs.IsEOF())
        return 0;
    return LongOrZero(rs.Value(field));
}

// Equality as the host language's "=" has it: numbers by value whatever their type, texts exactly, a number and
// a numeric text as numbers, Empty as 0 or ""; Null equals nothing, objects only themselves.
bool LooseEquals(const Variant& a, const Variant& b);

// Creates a sibling within the calling thread's transaction, as an object context would.
inline host::ComponentPtr CreateWithinTransaction(std::string_view creationName) {
    return host::Registry::Instance().Create(creationName, host::CurrentTransaction());
}

} // namespace quenda::ledger

#pragma once
// Date literals in the form the embedded engine stores dates in.
#include "db/tsql/Rewrite.h"
#include "db/tsql/Token.h"

#include <string_view>

namespace quenda::db::tsql {

// 'yyyy-mm-dd 00:00:00[.000]' -> 'yyyy-mm-dd' and '... hh:mm:ss.000' (or with T) -> '... hh:mm:ss', but
// only where the text meets a date: compared with (or assigned to, or inserted into) a column declared as a
// date, or an argument or operand of a date function. Dates are stored as canonical text, so such a literal
// must be canonical to compare right; any other text (a bill number that looks like a date, compared with a
// text column) stays byte for byte.
Tokens CanonicalDateLiterals(Tokens tokens, const SchemaInfo* schema, std::string_view statement);

} // namespace quenda::db::tsql

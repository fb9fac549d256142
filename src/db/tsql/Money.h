#pragma once
// Money stays exact to its scale on an engine that keeps it as a binary float.
#include "db/tsql/Rewrite.h"
#include "db/tsql/Token.h"

#include <string_view>

namespace quenda::db::tsql {

// Values assigned to MONEY and DECIMAL(p,s) columns (UPDATE ... SET col = e, INSERT ... VALUES and
// INSERT ... SELECT with a column list) become round(e, 4) / round(e, s), so that a balance that should
// reach 0 stores 0 and compares equal to it. Literals that already fit the scale are left alone.
Tokens RoundMoneyAssignments(Tokens tokens, const SchemaInfo* schema, std::string_view statement);

} // namespace quenda::db::tsql

#pragma once
// Rules on expressions: operators and functions whose meaning differs between SQL Server and the target.
#include "db/tsql/Rewrite.h"
#include "db/tsql/Token.h"

#include <string_view>

namespace quenda::db::tsql {

// One pass over the expressions of a SELECT, INSERT, UPDATE or DELETE, typing operands from literals,
// functions and (through the schema) columns:
// - string +: in a + chain whose operands are text, + becomes || (SQLite would add them as numbers);
// - division: a money, decimal or float operand of / is read as REAL, since an integral value stored in
//   a MONEY or DECIMAL column comes back as an integer and would divide as one;
// - AVG of an integer stays an integer;
// - & and | mixed with + and -: grouped left to right, as SQL Server ranks them alike;
// - + and - on a datetime: rejected (date arithmetic is branched in business code);
// - ISNULL -> COALESCE; LEFT/RIGHT -> tsql_left/tsql_right; the date part of DATEDIFF, DATEADD and
//   DATEPART becomes a quoted text;
// - CONVERT(type, x[, style]) and CAST(x AS type): numeric targets to CAST/round, text targets to
//   tsql_str or (with a date style) tsql_datestr, datetime targets to tsql_datetime.
Tokens RewriteExpressions(Tokens tokens, const SchemaInfo* schema, std::string_view statement);

} // namespace quenda::db::tsql

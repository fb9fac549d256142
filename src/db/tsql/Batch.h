#pragma once
// Statement boundaries of a SQL Server batch, and the calls of stored procedures in it.
#include "db/tsql/Rewrite.h"
#include "db/tsql/Token.h"

#include <string_view>
#include <vector>

namespace quenda::db::tsql {

// Splits a batch into statements: at ";" outside parentheses, and where a new statement starts without
// one, as SQL Server finds it from the grammar (a batch whose lines are joined by line breaks only).
// A BEGIN ... END frame around the whole batch is dropped. Each statement keeps its own text, without
// the ";" and the blanks around it; blank statements are left out.
std::vector<Tokens> SplitBatch(Tokens batch, std::string_view text);

// Whether `word` starts a statement of its own (SELECT, UPDATE, EXEC, ...). A batch whose first word is
// none of these is a call of the procedure it names.
bool IsStatementWord(std::string_view word);

// EXEC name args, EXECUTE name args, or (withExec false) a bare "name args". Arguments are literals,
// NULL or @variables, optionally named (@p = value) and marked OUTPUT.
Statement ParseCall(const Tokens& statement, bool withExec);

} // namespace quenda::db::tsql

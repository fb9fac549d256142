#pragma once
// The last pass of a translation for the server engine: what its text must say differently from the
// embedded engine's once every shared rule has run.
#include "db/tsql/Token.h"

#include <string>
#include <string_view>

namespace quenda::db::tsql {

// NULLs first in ascending order and last in descending order, as SQL Server sorts them; LIKE without
// regard to case; SQL Server type names in CREATE and ALTER; the engine's row id and last key.
Tokens FinishForPostgres(Tokens tokens, std::string_view statement);

// The test clock's text, "" when the real clock runs (the server engine hands it to its own getdate()).
std::string FixedNowText();

// The ? placeholders numbered $1, $2 ... in order.
void NumberParameters(Tokens& tokens);

} // namespace quenda::db::tsql

#pragma once
// Rules on the shape of SELECT.
#include "db/tsql/Token.h"

#include <string_view>

namespace quenda::db::tsql {

// SELECT [DISTINCT] TOP n ... -> SELECT [DISTINCT] ... LIMIT n, at the end of that same SELECT (after its
// ORDER BY), in subqueries too. TOP ... PERCENT, WITH TIES, TOP with a placeholder, TOP in one branch of
// a UNION and TOP in UPDATE, DELETE or INSERT are rejected.
Tokens RewriteTop(Tokens tokens, std::string_view statement);

// A select item "alias = expr" -> "expr AS alias". Left alone it would run as a comparison and yield 0
// or 1 without any error.
Tokens RewriteSelectAlias(Tokens tokens, std::string_view statement);

} // namespace quenda::db::tsql

#pragma once
// Rules on the heads and FROM clauses of INSERT, UPDATE and DELETE.
#include "db/tsql/Token.h"

#include <string_view>

namespace quenda::db::tsql {

// INSERT t(...) -> INSERT INTO t(...); TRUNCATE TABLE t -> DELETE FROM t.
Tokens FixInsertHead(Tokens tokens, std::string_view statement);

// UPDATE x SET ... FROM ... where x names an item of FROM (by alias, or by a table named once there):
// UPDATE table AS alias SET ... FROM <the other items> WHERE <inner-join conditions> AND (<WHERE>).
// Left as it is, the repeated table would be a second copy joined to the target, and every row would
// change. Qualifiers are stripped from SET targets in every UPDATE. Outer joins that touch the target,
// RIGHT and FULL joins, and a target named twice are rejected.
Tokens RewriteUpdate(Tokens tokens, std::string_view statement);

// DELETE t WHERE ... -> DELETE FROM t WHERE ...; DELETE x FROM <items> [WHERE c] ->
// DELETE FROM table WHERE rowid IN (SELECT x.rowid FROM <items> [WHERE c]).
Tokens RewriteDelete(Tokens tokens, std::string_view statement);

} // namespace quenda::db::tsql

#pragma once
// Rules that change single tokens or short runs of them, without knowing the statement's structure.
#include "db/tsql/Rewrite.h"
#include "db/tsql/Token.h"

#include <string>
#include <string_view>

namespace quenda::db::tsql {

// N'text' -> 'text'; [name] and "name" -> name, or "name" when it is not a plain identifier or is a
// keyword of the target; !< and !> -> >= and <=; dbo.name -> name; CURRENT_TIMESTAMP -> getdate(); @@IDENTITY and
// SCOPE_IDENTITY() -> last_insert_rowid().
Tokens NormaliseLexical(Tokens tokens, Target target, std::string_view statement);

// Drops table hints: WITH (NOLOCK, ...) and the older form "name (NOLOCK)". Locking is the session's
// business on an embedded engine.
Tokens DropTableHints(Tokens tokens, std::string_view statement);

// #name -> tt_name, CREATE TABLE #name -> CREATE TEMP TABLE tt_name. In every CREATE TABLE, (max)
// lengths are dropped and text columns compare without regard to case (COLLATE NOCASE), as the schema's
// own text columns do.
Tokens MapTempTables(Tokens tokens, std::string_view statement);

// Raises TranslationError for constructs that cannot be translated soundly: @variables, catalog lookups,
// compound assignment, old-style outer joins, ^, global temporary tables, SELECT ... INTO, APPLY, PIVOT,
// FOR XML.
void RejectUnsupported(const Tokens& tokens, std::string_view statement);

// 'yyyy-mm-dd hh:mm:ss[.fff]' (or with T) in canonical form, or "" when the text is no such date.
std::string CanonicalDateLiteral(std::string_view v);

// The prefix a #name gets on the target.
inline constexpr std::string_view kTempPrefix = "tt_";

} // namespace quenda::db::tsql

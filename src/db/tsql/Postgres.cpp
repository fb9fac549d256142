/*
 * Makes the PostgreSQL-specific rewrites in one left-to-right pass over the significant tokens,
 * recording replacements and insertions in Edits and applying them at the end. Type names are
 * mapped only in CREATE and ALTER statements, and only where the word follows a name, as a column
 * type does. Collation names, REAL after AS, rowid, last_insert_rowid, LIKE and ORDER BY items are
 * rewritten in any statement. NumberParameters then works on the raw token list and turns each
 * parameter into $1, $2 and so on.
 */
#include "db/tsql/Postgres.h"

#include "db/tsql/TokenView.h"

#include <string>

namespace quenda::db::tsql {

namespace {

// SQL Server's type names that mean something else, or nothing, on the server engine.
const char* MappedType(const Token& t) {
    // Matches by IsWord and returns null for any word that is not listed.
    if (t.IsWord("datetime") || t.IsWord("smalldatetime") || t.IsWord("datetime2")) {
        return "timestamp(3)";
    }
    if (t.IsWord("nvarchar")) {
        return "varchar";
    }
    if (t.IsWord("nchar")) {
        return "char";
    }
    if (t.IsWord("ntext")) {
        return "text";
    }
    if (t.IsWord("money")) {
        return "numeric(19,4)";
    }
    if (t.IsWord("smallmoney")) {
        return "numeric(10,4)";
    }
    if (t.IsWord("bit") || t.IsWord("tinyint")) {
        return "smallint";
    }
    if (t.IsWord("float")) {
        return "float8";
    }
    if (t.IsWord("image") || t.IsWord("varbinary")) {
        return "bytea";
    }
    return nullptr;
}

// True where an ORDER BY list ends: the parenthesis closing the enclosing group, the end of the
// statement, or a clause that can follow ORDER BY.
bool EndsOrderList(const SigView& v, std::size_t k) {
    return v.IsSymbol(k, ")") || v.IsSymbol(k, ";") || v.IsWord(k, "LIMIT") || v.IsWord(k, "OFFSET") ||
           v.IsWord(k, "FOR") || v.IsWord(k, "UNION") || v.IsWord(k, "EXCEPT") || v.IsWord(k, "INTERSECT") ||
           v.IsWord(k, "OPTION");
}

} // namespace

Tokens FinishForPostgres(Tokens tokens, std::string_view statement) {
    const SigView v(tokens, statement);
    Edits edits(tokens);
    const bool definition = v.IsWord(0, "CREATE") || v.IsWord(0, "ALTER");
    for (std::size_t k = 0; k < v.size(); ++k) {
        const Token& t = v[k];
        if (t.kind != TokenKind::Word) {
            continue;
        }
        if (definition) {
            // A mapped type is only replaced after a name, as in "amount money", so the same word
            // standing elsewhere stays as written.
            if (const char* type = MappedType(t); type != nullptr && k > 0 && v[k - 1].IsName()) {
                edits.Replace(v.Index(k), type);
                continue;
            }
        }
        // Both collation spellings become the single name tsql_ci, and only right after COLLATE.
        if ((t.IsWord("NOCASE") || t.IsWord("TSQL_CI")) && k > 0 && v.IsWord(k - 1, "COLLATE")) {
            edits.Replace(v.Index(k), "tsql_ci");
        } else if (t.IsWord("REAL") && k > 0 && v.IsWord(k - 1, "AS")) {
            // The embedded engine's REAL is eight bytes; the server's is four.
            edits.Replace(v.Index(k), "float8");
        } else if (t.IsWord("rowid") && (k == 0 || !v.IsSymbol(k + 1, "("))) {
            edits.Replace(v.Index(k), "ctid");
        } else if (t.IsWord("last_insert_rowid") && v.IsSymbol(k + 1, "(")) {
            edits.Replace(v.Index(k), "lastval");
        } else if (t.IsWord("LIKE")) {
            // Text columns compare without regard to case through a collation that LIKE cannot use; the
            // pattern match takes the database's own collation and ignores case itself.
            const std::size_t at = k > 0 && v.IsWord(k - 1, "NOT") ? k - 1 : k;
            edits.Before(v.Index(at), "COLLATE \"default\" ");
            edits.Replace(v.Index(k), "ILIKE");
        } else if (t.IsWord("ORDER") && v.IsWord(k + 1, "BY")) {
            // When an item ends at a comma or at the end of the list, NULLS LAST is appended after
            // a DESC item and NULLS FIRST after any other. An item that already says NULLS is left
            // alone. Example: ORDER BY a, b DESC becomes a NULLS FIRST, b DESC NULLS LAST.
            std::size_t j = k + 2;
            std::size_t last = kNoPos;
            bool hasNulls = false;
            auto finishItem = [&] {
                if (last == kNoPos || hasNulls) {
                    return;
                }
                edits.After(v.Index(last), v.IsWord(last, "DESC") ? " NULLS LAST" : " NULLS FIRST");
            };
            for (; j < v.size() && !EndsOrderList(v, j); ++j) {
                if (v.IsSymbol(j, ",")) {
                    finishItem();
                    last = kNoPos;
                    hasNulls = false;
                    continue;
                }
                hasNulls = hasNulls || v.IsWord(j, "NULLS");
                if (v.IsSymbol(j, "(")) {
                    // A parenthesised group counts as one step, and its closing parenthesis
                    // becomes the item's last token.
                    j = v.Close(j);
                }
                last = j;
            }
            finishItem();
        }
    }
    // With no edits recorded the tokens are returned without being rebuilt.
    return edits.Empty() ? std::move(tokens) : edits.Apply(std::move(tokens));
}

// The counter is local, so each call numbers from $1 in raw token order.
void NumberParameters(Tokens& tokens) {
    int n = 0;
    for (Token& t : tokens) {
        if (t.kind == TokenKind::Param) {
            t.text = "$" + std::to_string(++n);
        }
    }
}

} // namespace quenda::db::tsql

/*
 * Rewrites two SQL Server select forms by recording Edits against a SigView of the tokens and
 * applying them once at the end. RewriteTop finds each SELECT with TOP and throws on the forms it
 * cannot move. It then moves the count to the end of that SELECT's parenthesis level, found with
 * LevelBegin and LevelEnd; HasCompound refuses a level holding a set operator. RewriteSelectAlias
 * walks each select list item by item, bounded by commas and EndsSelectList.
 */
#include "db/tsql/Select.h"

#include "db/tsql/Literals.h"
#include "db/tsql/Rewrite.h"
#include "db/tsql/TokenView.h"

#include <array>

namespace quenda::db::tsql {

namespace {

// The view position where the level that contains k ends: its closing parenthesis, or the end.
std::size_t LevelEnd(const SigView& v, std::size_t k) {
    // Nested groups are jumped over whole, so the first ")" met is the unmatched one closing k's
    // level. Starting from SELECT in "(SELECT TOP 1 a FROM t)", the walk returns the ")".
    while (k < v.size()) {
        if (v.IsSymbol(k, "(")) {
            k = v.Close(k) + 1;
        } else if (v.IsSymbol(k, ")")) {
            return k;
        } else {
            ++k;
        }
    }
    return v.size();
}

// The view position where the level that contains k starts: after its opening parenthesis, or 0.
std::size_t LevelBegin(const SigView& v, std::size_t k) {
    // This mirrors LevelEnd. A ")" just before k jumps back to its "(", and an unmatched "(" ends
    // the walk with k at the first position inside it.
    while (k > 0) {
        if (v.IsSymbol(k - 1, ")")) {
            k = v.Open(k - 1);
        } else if (v.IsSymbol(k - 1, "(")) {
            return k;
        } else {
            --k;
        }
    }
    return 0;
}

bool HasCompound(const SigView& v, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
        if (v.IsSymbol(k, "(")) {
            k = v.Close(k);
        } else if (v.IsWord(k, "UNION") || v.IsWord(k, "EXCEPT") || v.IsWord(k, "INTERSECT")) {
            return true;
        }
    }
    return false;
}

const WordSet kListEnd{"FROM",  "INTO",   "WHERE",     "GROUP", "HAVING", "ORDER",
                       "UNION", "EXCEPT", "INTERSECT", "LIMIT", "OPTION", "FOR"};

bool EndsSelectList(const SigView& v, std::size_t k) {
    if (v.IsSymbol(k, ")") || v.IsSymbol(k, ";")) {
        return true;
    }
    return k < v.size() && kListEnd.Contains(v[k]);
}

} // namespace

Tokens RewriteTop(Tokens tokens, std::string_view statement) {
    const SigView v(tokens, statement);
    auto fail = [&](const char* construct) { throw TranslationError(construct, std::string(statement)); };
    if ((v.IsWord(0, "UPDATE") || v.IsWord(0, "DELETE") || v.IsWord(0, "INSERT")) && v.IsWord(1, "TOP")) {
        fail("TOP in UPDATE, DELETE or INSERT");
    }
    Edits edits(tokens);
    for (std::size_t k = 0; k < v.size(); ++k) {
        if (!v.IsWord(k, "SELECT")) {
            continue;
        }
        std::size_t top = k + 1;
        if (v.IsWord(top, "DISTINCT") || v.IsWord(top, "ALL")) {
            ++top;
        }
        if (!v.IsWord(top, "TOP")) {
            continue;
        }
        std::size_t count = top + 1;
        std::size_t after = count + 1;
        // For TOP (10), count is the "(", Close gives count+2 and after becomes count+3. The test
        // after-2 == count+1 then holds and count moves onto 10. Anything longer in the
        // parentheses, such as TOP (@n + 1), sets count to v.size() and fails below as an
        // expression.
        if (v.IsSymbol(count, "(")) {
            after = v.Close(count) + 1;
            count = after - 2 == count + 1 ? count + 1 : v.size();
        }
        if (count >= v.size() || v[count].kind != TokenKind::Number) {
            fail(count < v.size() && v[count].kind == TokenKind::Param ? "TOP with a placeholder"
                                                                       : "TOP with an expression");
        }
        if (v.IsWord(after, "PERCENT")) {
            fail("TOP ... PERCENT");
        }
        if (v.IsWord(after, "WITH") && v.IsWord(after + 1, "TIES")) {
            fail("TOP ... WITH TIES");
        }
        const std::size_t end = LevelEnd(v, k);
        // A set operator anywhere in the level refuses TOP in every branch, the first one
        // included.
        if (HasCompound(v, LevelBegin(v, k), end)) {
            fail("TOP in a branch of a UNION");
        }
        // Drop "TOP n" and the blanks after it; the SELECT keeps the blank before it.
        edits.RemoveRange(v.Index(top), v.Index(after));
        // end-1 is the level's last significant token, so LIMIT lands after any ORDER BY and
        // before a closing ")".
        edits.After(v.Index(end - 1), " LIMIT " + LiteralText(v[count]));
    }
    return edits.Apply(std::move(tokens));
}

Tokens RewriteSelectAlias(Tokens tokens, std::string_view statement) {
    const SigView v(tokens, statement);
    Edits edits(tokens);
    for (std::size_t k = 0; k < v.size(); ++k) {
        if (!v.IsWord(k, "SELECT")) {
            continue;
        }
        std::size_t item = k + 1;
        if (v.IsWord(item, "DISTINCT") || v.IsWord(item, "ALL")) {
            ++item;
        }
        std::size_t j = item;
        while (true) {
            // One item: [item, j).
            while (j < v.size() && !EndsSelectList(v, j) && !v.IsSymbol(j, ",")) {
                j = v.IsSymbol(j, "(") ? v.Close(j) + 1 : j + 1;
            }
            // Variable is not among these kinds, so "@x = expr" is left as it is.
            const bool named = v[item].kind == TokenKind::Word || v[item].kind == TokenKind::QuotedName ||
                               v[item].kind == TokenKind::String;
            // item+3 leaves room for the name, the "=" and at least one expression token.
            if (j >= item + 3 && named && v.IsSymbol(item + 1, "=")) {
                std::string alias = v[item].text;
                // A string alias becomes a double-quoted name with each embedded '"' doubled, so
                // 'Net "x"' turns into "Net ""x""".
                if (v[item].kind == TokenKind::String) {
                    LiteralText(v[item]);
                    std::string quoted = "\"";
                    for (char c : StringValue(v[item])) {
                        quoted += c;
                        if (c == '"') {
                            quoted += '"';
                        }
                    }
                    alias = quoted + "\"";
                }
                // Removing up to Index(item+2) also drops the blanks between "=" and the
                // expression. " AS alias" then follows the item's last token.
                edits.RemoveRange(v.Index(item), v.Index(item + 2));
                edits.After(v.Index(j - 1), " AS " + alias);
            }
            if (j < v.size() && v.IsSymbol(j, ",")) {
                item = ++j;
                continue;
            }
            break;
        }
    }
    return edits.Apply(std::move(tokens));
}

} // namespace quenda::db::tsql

/*
 * Rewrites the heads of INSERT, TRUNCATE, UPDATE and DELETE statements so they match the engine's
 * grammar, reading the tokens through a SigView that works in significant-token positions and
 * mapping them back with Index. Small changes are recorded in an Edits and applied at the end,
 * while the joined UPDATE and DELETE forms are rebuilt from copied spans with a Composer.
 * RewriteUpdate first strips qualifiers from the SET targets; then, when the target names a FROM
 * item, it moves that item to the head and turns inner-join ON conditions into WHERE terms,
 * throwing on forms it cannot keep. RewriteDelete turns a DELETE with a FROM list into a rowid
 * subquery over the same list. ReadName, FindAtLevel and ResolveTarget find names and keywords at
 * the top level and match the target against the items that ParseFromList returns.
 */
#include "db/tsql/Dml.h"

#include "db/tsql/FromList.h"
#include "db/tsql/Literals.h"
#include "db/tsql/Rewrite.h"
#include "db/tsql/TokenView.h"

namespace quenda::db::tsql {

namespace {

// A possibly qualified name at k; returns the position after it (k when there is none) and its last
// part in `name`.
std::size_t ReadName(const SigView& v, std::size_t k, std::string& name) {
    // Only a name token or a temp name can start the target; anything else returns k unchanged,
    // and callers compare the result with k to detect that no name was read.
    if (k >= v.size() || !(v[k].IsName() || v[k].kind == TokenKind::TempName)) {
        return k;
    }
    name = NameValue(v[k]);
    ++k;
    // Each ". name" pair overwrites name, so for "db.dbo.t" name ends as "t" and k moves past all
    // five tokens; a dot without a name after it stops the loop and is left unread.
    while (v.IsSymbol(k, ".") && k + 1 < v.size() && v[k + 1].IsName()) {
        name = NameValue(v[k + 1]);
        k += 2;
    }
    return k;
}

// The position of the first word `word` at the level of `begin`, or `end`.
std::size_t FindAtLevel(const SigView& v, std::size_t begin, std::size_t end, std::string_view word) {
    for (std::size_t k = begin; k < end; ++k) {
        // A parenthesised group is skipped whole through Close, so a FROM or SET inside a subquery
        // is never found; the loop's ++k then steps past the closing parenthesis.
        if (v.IsSymbol(k, "(")) {
            k = v.Close(k);
        } else if (v.IsWord(k, word)) {
            return k;
        }
    }
    return end;
}

// Which FROM item a DML target names: an alias, else a table named exactly once. -1 when none.
int ResolveTarget(const std::vector<FromItem>& items,
                  const std::string& target,
                  const char* what,
                  std::string_view statement) {
    // Aliases are checked first and the first match returns at once, even when some other item's
    // table has the same name.
    for (std::size_t n = 0; n < items.size(); ++n) {
        if (!items[n].alias.empty() && IEquals(items[n].alias, target)) {
            return static_cast<int>(n);
        }
    }
    int found = -1;
    for (std::size_t n = 0; n < items.size(); ++n) {
        // Aliased derived tables (alias set, table empty) are skipped; every other item is
        // compared by table. With "FROM t JOIN t AS b" and target t, both items match and the call
        // throws.
        if (items[n].alias.empty() || !items[n].table.empty()) {
            if (IEquals(items[n].table, target)) {
                if (found >= 0) {
                    throw TranslationError(std::string(what) + " target named twice in FROM", std::string(statement));
                }
                found = static_cast<int>(n);
            }
        }
    }
    // Returns -1 when nothing matched; RewriteUpdate then leaves the statement alone, while
    // RewriteDelete throws.
    return found;
}

// Whether the view range names `name` as a qualifier (name.column).
bool Mentions(const SigView& v, std::size_t begin, std::size_t end, const std::string& name) {
    // The loop stops one short of end so k + 1 stays in range; only a name directly followed by
    // "." counts, so a bare column that shares the name is not a mention.
    for (std::size_t k = begin; k + 1 < end; ++k) {
        if (v[k].IsName() && IEquals(NameValue(v[k]), name) && v.IsSymbol(k + 1, ".")) {
            return true;
        }
    }
    return false;
}

// UPDATE ... SET q.col = ... -> SET col = ...
Tokens StripSetQualifiers(Tokens tokens, std::string_view statement) {
    const SigView v(tokens, statement);
    // Without a top-level SET, set is v.size(), item starts beyond the end, the loop never runs
    // and the tokens come back unedited.
    const std::size_t set = FindAtLevel(v, 0, v.size(), "SET");
    Edits edits(tokens);
    std::size_t item = set + 1;
    while (item < v.size()) {
        // The assigned name: name(.name)* =
        std::size_t k = item;
        std::size_t last = k;
        // Walks "name ." pairs; last lands on the token after the final dot. For "q.col = 1"
        // starting at q, k and last advance by two to col.
        while (k < v.size() && v[k].IsName() && v.IsSymbol(k + 1, ".")) {
            k += 2;
            last = k;
        }
        // Only when at least one qualifier was passed and the token at last is a name does the
        // edit drop the qualifiers and their dots, turning "q.col = 1" into "col = 1".
        if (last > item && last < v.size() && v[last].IsName()) {
            edits.RemoveRange(v.Index(item), v.Index(last));
        }
        // On to the next item of this SET list.
        std::size_t j = last;
        // Scans the assigned value up to the next top-level comma or a clause word, jumping over
        // parentheses so commas inside calls or subqueries do not end the item.
        while (j < v.size() && !v.IsSymbol(j, ",") && !v.IsWord(j, "FROM") && !v.IsWord(j, "WHERE") &&
               !v.IsWord(j, "OPTION")) {
            j = v.IsSymbol(j, "(") ? v.Close(j) + 1 : j + 1;
        }
        // Anything but a comma ends the SET list, including reaching the end of the statement.
        if (!v.IsSymbol(j, ",")) {
            break;
        }
        item = j + 1;
    }
    return edits.Apply(std::move(tokens));
}

} // namespace

Tokens FixInsertHead(Tokens tokens, std::string_view statement) {
    const SigView v(tokens, statement);
    Edits edits(tokens);
    // Any token after INSERT other than INTO gets "INTO " placed before it; a statement that is
    // only the word INSERT is left as it is.
    if (v.IsWord(0, "INSERT") && !v.IsWord(1, "INTO") && v.size() > 1) {
        edits.Before(v.Index(1), "INTO ");
    } else if (v.IsWord(0, "TRUNCATE") && v.IsWord(1, "TABLE")) {
        edits.Replace(v.Index(0), "DELETE");
        edits.Replace(v.Index(1), "FROM");
    }
    return edits.Apply(std::move(tokens));
}

Tokens RewriteUpdate(Tokens input, std::string_view statement) {
    if (!SigView(input, statement).IsWord(0, "UPDATE")) {
        return input;
    }
    // Qualifier stripping runs for every UPDATE before any other check, so even the statements
    // returned early below come back with unqualified SET targets; the view is rebuilt because the
    // tokens changed.
    Tokens tokens = StripSetQualifiers(std::move(input), statement);
    const SigView v(tokens, statement);
    std::string targetName;
    const std::size_t afterTarget = ReadName(v, 1, targetName);
    // Requires the form UPDATE name SET; anything else returns with only the qualifiers stripped.
    if (afterTarget == 1 || !v.IsWord(afterTarget, "SET")) {
        return tokens;
    }
    const std::size_t from = FindAtLevel(v, afterTarget, v.size(), "FROM");
    if (from == v.size()) {
        return tokens;
    }
    std::size_t fromEnd = 0;
    // ParseFromList reports where the FROM list ends through fromEnd, which is later used to look
    // for WHERE.
    const std::vector<FromItem> items = ParseFromList(v, from + 1, true, fromEnd, statement);
    const int t = ResolveTarget(items, targetName, "UPDATE", statement);
    // A target that names no FROM item is returned unchanged, without the checks and rebuilding
    // below.
    if (t < 0) {
        return tokens;
    }
    auto fail = [&](const char* construct) { throw TranslationError(construct, std::string(statement)); };
    const FromItem& target = items[static_cast<std::size_t>(t)];
    if (target.table.empty()) {
        fail("UPDATE of a derived table");
    }
    // The target's own join kind is tested here; an outer join on it throws before any text is
    // composed.
    if (target.join == FromItem::Join::Left || target.join == FromItem::Join::Right ||
        target.join == FromItem::Join::Full) {
        fail("outer join on the UPDATE target");
    }
    Composer where;
    Composer fromText;
    // Conditions that move to WHERE must not pass a placeholder of the FROM items after them: the values
    // are bound in the order of the text.
    bool movedPlaceholder = false;
    auto hasPlaceholder = [&v](std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) {
            if (v[k].kind == TokenKind::Param) {
                return true;
            }
        }
        return false;
    };
    // Each moved condition is parenthesised and ANDed, giving "(a) AND (b)", and the lambda
    // records whether any of them carried a placeholder.
    auto addCondition = [&](std::size_t b, std::size_t e) {
        where += where.empty() ? "(" : " AND (";
        where.Copy(v, b, e) += ")";
        movedPlaceholder = movedPlaceholder || hasPlaceholder(b, e);
    };
    for (std::size_t n = 0; n < items.size(); ++n) {
        const FromItem& item = items[n];
        const bool outer = item.join == FromItem::Join::Left || item.join == FromItem::Join::Right ||
                           item.join == FromItem::Join::Full;
        // Applies to every item, the target included, so a RIGHT or FULL JOIN anywhere in the list
        // throws.
        if (item.join == FromItem::Join::Right || item.join == FromItem::Join::Full) {
            fail("RIGHT or FULL JOIN in an UPDATE ... FROM");
        }
        // A non-target outer join throws when it would be the first item written to the new FROM,
        // leaving no left side, or when its ON names the target by Name() or, for an aliased
        // target, by its table name.
        if (n != static_cast<std::size_t>(t) && outer &&
            (fromText.empty() || Mentions(v, item.onBegin, item.onEnd, target.Name()) ||
             (!target.alias.empty() && Mentions(v, item.onBegin, item.onEnd, target.table)))) {
            fail("outer join that names the UPDATE target");
        }
        if (n != static_cast<std::size_t>(t)) {
            // With an ON clause the reference ends before the token at onBegin - 1, so the copied
            // reference excludes the ON; otherwise it runs to the item's end.
            const std::size_t refEnd = item.onBegin != item.onEnd ? item.onBegin - 1 : item.end;
            // Once a placeholder has moved to WHERE, a placeholder kept in the FROM text would now
            // come before it in the output, so the values would be bound to the wrong places; such
            // statements throw.
            if (movedPlaceholder &&
                (hasPlaceholder(item.refBegin, refEnd) || (outer && hasPlaceholder(item.onBegin, item.onEnd)))) {
                fail("placeholders whose order a joined UPDATE would change");
            }
            // The first non-target item opens the FROM text with no join word; later inner items
            // become comma joins because their ON goes to WHERE, and LEFT joins keep their ON in
            // place.
            if (fromText.empty()) {
                fromText.Copy(v, item.refBegin, refEnd);
            } else if (outer) {
                (fromText += " LEFT JOIN ").Copy(v, item.refBegin, refEnd);
                (fromText += " ON ").Copy(v, item.onBegin, item.onEnd);
            } else {
                (fromText += ", ").Copy(v, item.refBegin, refEnd);
            }
        }
        // The inner-join ON conditions of every item, the target's included, are moved to WHERE in
        // FROM order.
        if (item.onBegin != item.onEnd && !outer) {
            addCondition(item.onBegin, item.onEnd);
        }
    }
    // WHERE is recognised only directly after the FROM list, and the original condition is
    // appended after the join conditions, keeping placeholders in text order.
    const std::size_t whereAt = v.IsWord(fromEnd, "WHERE") ? fromEnd : v.size();
    if (whereAt < v.size()) {
        if (where.empty()) {
            where.Copy(v, whereAt + 1, v.size());
        } else {
            (where += " AND (").Copy(v, whereAt + 1, v.size()) += ")";
        }
    } else if (fromEnd < v.size()) {
        // Anything other than WHERE after the FROM list throws.
        fail("UPDATE ... FROM with a clause after FROM");
    }
    // For "UPDATE a SET x = 1 FROM t a JOIN u ON u.id = a.id WHERE u.k = 2" this composes "UPDATE
    // t AS a SET x = 1 FROM u WHERE (u.id = a.id) AND (u.k = 2)".
    Composer text("UPDATE ");
    text.Copy(v, target.refBegin, target.refEnd);
    if (!target.alias.empty()) {
        (text += " AS ") += target.alias;
    }
    (text += " ").Copy(v, afterTarget, from);
    if (!fromText.empty()) {
        (text += " FROM ") += fromText;
    }
    if (!where.empty()) {
        (text += " WHERE ") += where;
    }
    return text.Finish();
}

Tokens RewriteDelete(Tokens tokens, std::string_view statement) {
    const SigView v(tokens, statement);
    if (!v.IsWord(0, "DELETE")) {
        return tokens;
    }
    const bool hasFrom = v.IsWord(1, "FROM");
    const std::size_t nameAt = hasFrom ? 2 : 1;
    std::string targetName;
    const std::size_t afterTarget = ReadName(v, nameAt, targetName);
    // No name after DELETE or DELETE FROM: the statement is returned untouched.
    if (afterTarget == nameAt) {
        return tokens;
    }
    // In the single-table form, DELETE t WHERE ... gets "FROM " placed before the name, and a
    // statement that already reads DELETE FROM t passes through unchanged.
    if (!v.IsWord(afterTarget, "FROM")) {
        if (hasFrom) {
            return tokens;
        }
        Edits edits(tokens);
        edits.Before(v.Index(1), "FROM ");
        return edits.Apply(std::move(tokens));
    }
    std::size_t fromEnd = 0;
    // The list parsed is the one after the second FROM, that is, the one that follows the target
    // name.
    const std::vector<FromItem> items = ParseFromList(v, afterTarget + 1, true, fromEnd, statement);
    const int t = ResolveTarget(items, targetName, "DELETE", statement);
    // Unlike UPDATE, a target that names no FROM item throws here.
    if (t < 0) {
        throw TranslationError("DELETE target not in its FROM", std::string(statement));
    }
    const FromItem& target = items[static_cast<std::size_t>(t)];
    if (target.table.empty()) {
        throw TranslationError("DELETE of a derived table", std::string(statement));
    }
    // For "DELETE x FROM t x JOIN u ON u.id = x.id WHERE u.k = 1" this gives "DELETE FROM t WHERE
    // rowid IN (SELECT x.rowid FROM t x JOIN u ON u.id = x.id WHERE u.k = 1)"; the whole remainder
    // after the second FROM is copied into the subquery.
    Composer text("DELETE FROM ");
    text.Copy(v, target.refBegin, target.refEnd);
    ((text += " WHERE rowid IN (SELECT ") += target.Name()) += ".rowid FROM ";
    text.Copy(v, afterTarget + 1, v.size()) += ")";
    return text.Finish();
}

} // namespace quenda::db::tsql

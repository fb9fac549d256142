/*
 * Turns a SQL Server batch into a list of Statement values. RewriteKeepingTokens tokenises the
 * batch, numbers the literals the cache leaves out of its key when they are needed, splits the
 * batch, and dispatches each statement on its first word. DML, WITH, DROP and TRUNCATE go straight
 * to TranslateSql, CREATE and ALTER are checked first, SET is dropped or rejected, EXEC and a
 * leading bare name become procedure calls, and procedural or transaction words throw
 * TranslationError. TranslateSql scans its tokens once to see which rewrite passes can apply, runs
 * those passes in a fixed order and renders the text. When keep is given it gets one token list
 * per output statement, empty for calls, so its entries line up with the result.
 */
#include "db/tsql/Rewrite.h"

#include "db/tsql/Batch.h"
#include "db/tsql/Cache.h"
#include "db/tsql/DateLiterals.h"
#include "db/tsql/Dml.h"
#include "db/tsql/Expressions.h"
#include "db/tsql/Lexical.h"
#include "db/tsql/Literals.h"
#include "db/tsql/Money.h"
#include "db/tsql/Postgres.h"
#include "db/tsql/Select.h"
#include "db/tsql/TokenView.h"

namespace quenda::db::tsql {

namespace {

// The text of the tokens without the blanks around them; `keep`, when given, receives those tokens.
std::string Trimmed(Tokens& tokens, Tokens* keep) {
    // Leading and trailing trivia are cut; a list made only of trivia renders an empty range.
    std::size_t b = 0;
    std::size_t e = tokens.size();
    while (b < e && tokens[b].IsTrivia()) {
        ++b;
    }
    while (e > b && tokens[e - 1].IsTrivia()) {
        --e;
    }
    std::string text = Render(tokens, b, e);
    if (keep != nullptr) {
        // The tokens are moved out only after the text has been rendered from them.
        keep->assign(std::make_move_iterator(tokens.begin() + static_cast<std::ptrdiff_t>(b)),
                     std::make_move_iterator(tokens.begin() + static_cast<std::ptrdiff_t>(e)));
    }
    return text;
}

// A SET statement is dropped when it changes nothing the engine would do differently; any other is
// rejected, naming the option.
void CheckDroppableSet(const SigView& v, const std::string& text) {
    // SET NOCOUNT ON or OFF is accepted only as exactly three significant tokens.
    if (v.IsWord(1, "NOCOUNT") && (v.IsWord(2, "ON") || v.IsWord(2, "OFF")) && v.size() == 3) {
        return;
    }
    // The session runs at the level the connection chose; the text asks for the same levels.
    if (v.IsWord(1, "TRANSACTION") && v.IsWord(2, "ISOLATION") && v.IsWord(3, "LEVEL")) {
        return;
    }
    // SET @x = ... is rejected with a message naming the variable.
    if (v.size() > 1 && v[1].kind == TokenKind::Variable) {
        throw TranslationError("variable " + v[1].text + " assigned by SET", text);
    }
    // Any other option is named in upper case; a bare SET names nothing after it.
    throw TranslationError("SET " + (v.size() > 1 ? Upper(v[1].text) : std::string()), text);
}

Statement TranslateSql(Tokens input, std::string_view text, Target target, const SchemaInfo* schema, Tokens* keep) {
    // Each rule stands on its own; the checks here only skip rules that cannot apply to the statement.
    bool hasTemp = false;
    bool hasTop = false;
    bool hasWith = false;
    bool hasAlias = false; // "SELECT name =" or ", name ="
    bool lexical = false;  // something NormaliseLexical changes
    bool dateText = false; // a text long enough to be a date with a time
    std::string_view head;
    std::string_view body; // after WITH: the statement the common table expressions serve
    // Counts open parentheses, so body is taken only from a statement word at the outer level.
    int depth = 0;
    const Token* prev2 = nullptr;
    const Token* prev1 = nullptr;
    for (const Token& token : input) {
        if (token.IsTrivia()) {
            continue;
        }
        if (head.empty()) {
            head = token.text;
        }
        switch (token.kind) {
        case TokenKind::Word:
            // For WITH c AS (SELECT ...) DELETE ..., body is DELETE, because the inner SELECT sits
            // at depth 1.
            if (depth == 0 && body.empty() &&
                (token.IsWord("SELECT") || token.IsWord("INSERT") || token.IsWord("UPDATE") ||
                 token.IsWord("DELETE"))) {
                body = token.text;
            }
            hasTop = hasTop || token.IsWord("TOP");
            hasWith = hasWith || token.IsWord("WITH") || token.IsWord("NOLOCK");
            lexical = lexical || token.IsWord("dbo") || token.IsWord("CURRENT_TIMESTAMP") ||
                      token.IsWord("SCOPE_IDENTITY");
            break;
        case TokenKind::String:
            // N'...'
            dateText = dateText || LiteralSizeAtLeast(token, 21);
            // A string that does not open with a quote, such as a prefixed literal, needs the
            // lexical pass.
            lexical = lexical || token.text[0] != '\'';
            break;
        case TokenKind::QuotedName:
        case TokenKind::Variable:
            lexical = true;
            break;
        case TokenKind::TempName:
            hasTemp = true;
            // A batch may create, fill and drop the table again with other columns.
            NotCacheable("temporary table");
            break;
        case TokenKind::Symbol:
            depth += token.IsSymbol("(") ? 1 : token.IsSymbol(")") ? -1 : 0;
            lexical = lexical || token.IsSymbol("!<") || token.IsSymbol("!>");
            // An = right after SELECT name, DISTINCT name, ALL name or ", name" marks the alias
            // form name = expr; a string may stand in the name's place.
            hasAlias = hasAlias || (token.IsSymbol("=") && prev1 != nullptr && prev2 != nullptr &&
                                    (prev1->IsName() || prev1->kind == TokenKind::String) &&
                                    (prev2->IsWord("SELECT") || prev2->IsWord("DISTINCT") || prev2->IsWord("ALL") ||
                                     prev2->IsSymbol(",")));
            break;
        default:
            break;
        }
        prev2 = prev1;
        prev1 = &token;
    }
    // (head points into the tokens: read it before they move.)
    const bool isUpdate = IEquals(head, "UPDATE");
    const bool isInsert = IEquals(head, "INSERT");
    const bool isDelete = IEquals(head, "DELETE");
    const bool isCreate = IEquals(head, "CREATE");
    const bool isTruncate = IEquals(head, "TRUNCATE");
    // A WITH statement returns rows only when the statement it serves is a SELECT.
    const bool returnsRows = IEquals(head, "SELECT") || (IEquals(head, "WITH") && IEquals(body, "SELECT"));
    // Each pass takes the previous pass's output, and the lexical pass comes first.
    // RejectUnsupported runs on every statement, whatever the scan found.
    Tokens t = lexical ? NormaliseLexical(std::move(input), target, text) : std::move(input);
    RejectUnsupported(t, text);
    if (hasWith) {
        t = DropTableHints(std::move(t), text);
    }
    // CREATE goes through the temporary-table mapping even when the scan found no temporary name.
    if (hasTemp || isCreate) {
        t = MapTempTables(std::move(t), text);
    }
    if (dateText) {
        t = CanonicalDateLiterals(std::move(t), schema, text);
    }
    if (isInsert || isTruncate) {
        t = FixInsertHead(std::move(t), text);
    }
    if (isUpdate) {
        t = RewriteUpdate(std::move(t), text);
    }
    if (isDelete) {
        t = RewriteDelete(std::move(t), text);
    }
    if (hasTop) {
        t = RewriteTop(std::move(t), text);
    }
    if (hasAlias) {
        t = RewriteSelectAlias(std::move(t), text);
    }
    // Expression rewrites run on every statement, whatever the scan found.
    t = RewriteExpressions(std::move(t), schema, text);
    if (target == Target::PostgreSQL) {
        // Money columns are exact there: nothing to round.
        t = FinishForPostgres(std::move(t), text);
        // Parameters are numbered after every rewrite, so $n follows the order of the final text.
        NumberParameters(t);
    } else if (isUpdate || isInsert) {
        // Rounding is only applied for the SQLite target, and only to UPDATE and INSERT.
        t = RoundMoneyAssignments(std::move(t), schema, text);
    }

    Statement s;
    s.kind = Statement::Kind::Sql;
    // Trimmed also fills keep with the same tokens the text was rendered from.
    s.text = Trimmed(t, keep);
    // paramCount comes from the final tokens, after every pass has run.
    for (const Token& token : t) {
        if (token.kind == TokenKind::Param) {
            ++s.paramCount;
        }
    }
    s.returnsRows = returnsRows;
    return s;
}

} // namespace

// what() reads "cannot translate <construct> in: <statement>"; both parts are kept for the
// accessors.
TranslationError::TranslationError(std::string construct, std::string statement)
    : std::runtime_error("cannot translate " + construct + " in: " + statement), construct_(std::move(construct)),
      statement_(std::move(statement)) {}

std::vector<Statement> Rewrite(std::string_view sql, Target target, const SchemaInfo* schema) {
    return RewriteKeepingTokens(sql, target, schema, nullptr);
}

std::vector<Statement>
RewriteKeepingTokens(std::string_view sql, Target target, const SchemaInfo* schema, std::vector<Tokens>* keep) {
    Tokens batch = Tokenize(sql);
    if (keep != nullptr || LiteralRecorder::Current() != nullptr) {
        // Number the literals the cache leaves out of its key, in the order it finds them.
        int next = 0;
        for (Token& t : batch) {
            if ((t.kind == TokenKind::Number || t.kind == TokenKind::String) &&
                ClassOf(t.kind, t.text) != LiteralClass::None) {
                // Numbers run 0, 1, 2 ... across the whole batch, assigned before the split, so
                // they do not restart per statement.
                t.lit = next++;
            }
        }
    }
    std::vector<Statement> out;
    // The keep entry is added just before its statement is translated, so keep and out grow in
    // step.
    auto translate = [&](Tokens&& statement, std::string_view text) {
        Tokens* kept = nullptr;
        if (keep != nullptr) {
            kept = &keep->emplace_back();
        }
        out.push_back(TranslateSql(std::move(statement), text, target, schema, kept));
    };
    bool first = true;
    for (Tokens& statement : SplitBatch(std::move(batch), sql)) {
        // True only for the first piece SplitBatch yields, even when that piece is empty and
        // skipped.
        const bool atStart = first;
        first = false;
        if (statement.empty()) {
            continue;
        }
        // Statements come without the blanks around them; their text is quoted in errors.
        const std::size_t from = statement.front().pos;
        // The text runs from the first token's position to the end of the last token, with nothing
        // trimmed from the source.
        const std::string_view text = sql.substr(from, statement.back().pos + statement.back().text.size() - from);
        const Token& head = statement.front();
        if (head.IsWord("SELECT") || head.IsWord("INSERT") || head.IsWord("UPDATE") || head.IsWord("DELETE") ||
            head.IsWord("WITH") || head.IsWord("DROP") || head.IsWord("TRUNCATE")) {
            if (head.IsWord("DROP")) {
                // A dropped table may come back with other columns, so a batch with DROP is not
                // cached.
                NotCacheable("DROP");
            }
            translate(std::move(statement), text);
            continue;
        }
        const SigView v(statement, text);
        auto reject = [&](const std::string& construct) { throw TranslationError(construct, std::string(text)); };
        if (head.IsWord("CREATE")) {
            // Only CREATE TABLE, INDEX, UNIQUE (INDEX) and VIEW are translated; any other CREATE
            // is rejected, naming its second word.
            if (!(v.IsWord(1, "TABLE") || v.IsWord(1, "INDEX") || v.IsWord(1, "UNIQUE") || v.IsWord(1, "VIEW"))) {
                reject("CREATE " + (v.size() > 1 ? Upper(v[1].text) : std::string()));
            }
            NotCacheable("CREATE");
            translate(std::move(statement), text);
        } else if (head.IsWord("ALTER")) {
            // ALTER COLUMN anywhere in the statement is rejected before the TABLE check runs.
            for (std::size_t k = 1; k + 1 < v.size(); ++k) {
                if (v.IsWord(k, "ALTER") && v.IsWord(k + 1, "COLUMN")) {
                    reject("ALTER COLUMN");
                }
            }
            if (!v.IsWord(1, "TABLE")) {
                reject("ALTER " + (v.size() > 1 ? Upper(v[1].text) : std::string()));
            }
            NotCacheable("ALTER");
            translate(std::move(statement), text);
        } else if (head.IsWord("SET")) {
            // An accepted SET adds nothing to out or keep.
            CheckDroppableSet(v, std::string(text));
        } else if (head.IsWord("EXEC") || head.IsWord("EXECUTE")) {
            out.push_back(ParseCall(statement, true));
            if (keep != nullptr) {
                // An empty keep entry keeps the indices of keep and out aligned for calls.
                keep->emplace_back();
            }
        } else if (head.IsWord("DECLARE") || head.IsWord("IF") || head.IsWord("ELSE") || head.IsWord("WHILE")) {
            reject(Upper(head.text) + " (procedural T-SQL)");
        } else if (head.IsWord("BEGIN") || head.IsWord("COMMIT") || head.IsWord("ROLLBACK") || head.IsWord("SAVE")) {
            // BEGIN not followed by TRAN, TRANSACTION or DISTRIBUTED is reported as a block; every
            // other word here is reported as transaction control.
            reject(v.IsWord(0, "BEGIN") &&
                                   !(v.IsWord(1, "TRAN") || v.IsWord(1, "TRANSACTION") || v.IsWord(1, "DISTRIBUTED"))
                           ? std::string("BEGIN ... END block")
                           : "transaction control (" + Upper(head.text) + ")");
        } else if (head.IsName() && atStart && !IsStatementWord(NameValue(head))) {
            // A name that is not a statement word is read as a procedure call, but only as the
            // first statement of the batch.
            out.push_back(ParseCall(statement, false));
            if (keep != nullptr) {
                keep->emplace_back();
            }
        } else {
            // Any other leading word rejects the whole batch, naming the word as written.
            reject("statement " + head.text);
        }
    }
    return out;
}

} // namespace quenda::db::tsql

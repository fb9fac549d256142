/*
 * Splits a tokenized SQL Server batch into its statements and parses procedure calls into Call
 * statements. SplitBatch walks a view of the significant tokens and skips each parenthesized group
 * whole. It ends a statement at ";" or where StartsNew finds a word that opens another one.
 * StatementState lets an UPDATE keep its first SET and an INSERT, WITH or CREATE keep its first
 * VALUES or SELECT, and a CASE depth keeps a CASE's ELSE and END inside it. Each statement is
 * moved out of the batch as a token range. ParseCall accepts only literal, NULL or variable
 * arguments and throws TranslationError for anything else.
 */
#include "db/tsql/Batch.h"

#include "db/tsql/Literals.h"
#include "db/tsql/TokenView.h"

#include <array>
#include <iterator>

namespace quenda::db::tsql {

namespace {

// Words that always start a new statement when met outside parentheses.
// (GO, USE and SAVE are left out: they are also plausible column names, and a statement that runs on
// into one of them fails to prepare rather than doing something else.)
const WordSet kAlwaysStart{"INSERT",   "UPDATE", "DELETE",    "EXEC",   "EXECUTE",  "DECLARE", "IF",
                           "WHILE",    "CREATE", "DROP",      "ALTER",  "TRUNCATE", "BEGIN",   "COMMIT",
                           "ROLLBACK", "PRINT",  "RAISERROR", "RETURN", "MERGE"};

// Rebuilt at every boundary, so seenSet and seenBody only ever describe the statement being read;
// first is where emit starts that statement.
struct StatementState {
    std::size_t first = 0; // view position of the statement's first token
    bool seenSet = false;  // UPDATE: its SET was met
    bool seenBody = false; // INSERT, WITH, CREATE: the VALUES or SELECT that belongs to it was met
};

// The exclusions come before the kAlwaysStart test on purpose: without them the DELETE of "ON
// DELETE CASCADE" or the DROP of "ALTER TABLE t DROP COLUMN c" would cut a statement in two.
// Inside a CASE no word starts a statement. The caller guarantees k > s.first, so v[k - 1] always
// exists.
bool StartsNew(const SigView& v, std::size_t k, StatementState& s, std::size_t caseDepth) {
    const Token& t = v[k];
    if (t.kind != TokenKind::Word || caseDepth > 0) {
        return false;
    }
    const Token& head = v[s.first];
    const Token& prev = v[k - 1];
    // ON DELETE CASCADE, ON UPDATE SET NULL inside a table definition.
    if ((t.IsWord("DELETE") || t.IsWord("UPDATE")) && prev.IsWord("ON")) {
        return false;
    }
    // This is the SET of "ON UPDATE SET NULL", which belongs to the clause the check above kept
    // inside.
    if (t.IsWord("SET") && (prev.IsWord("DELETE") || prev.IsWord("UPDATE"))) {
        return false;
    }
    if ((t.IsWord("DROP") || t.IsWord("ALTER")) && head.IsWord("ALTER")) {
        return false;
    }
    if (kAlwaysStart.Contains(t)) {
        return true;
    }
    if (t.IsWord("ELSE")) {
        return true;
    }
    // "UPDATE t SET a = 1 SET @x = 2": the first SET is the UPDATE's own and is marked seen, and
    // the second starts a new statement.
    if (t.IsWord("SET")) {
        if (head.IsWord("UPDATE") && !s.seenSet) {
            s.seenSet = true;
            return false;
        }
        return true;
    }
    // A VALUES that does not follow an INSERT head falls through and never starts a statement.
    if (t.IsWord("VALUES") && head.IsWord("INSERT")) {
        s.seenBody = true;
        return false;
    }
    // "INSERT INTO t SELECT 1 SELECT 2" gives two statements, split before the second SELECT. In
    // "WITH c AS (...) SELECT ...", the inner query is skipped as a parenthesized group, so the
    // first SELECT that is met is the WITH's body.
    if (t.IsWord("SELECT")) {
        if (prev.IsWord("UNION") || prev.IsWord("ALL") || prev.IsWord("EXCEPT") || prev.IsWord("INTERSECT")) {
            return false;
        }
        if ((head.IsWord("INSERT") || head.IsWord("WITH") || head.IsWord("CREATE")) && !s.seenBody) {
            s.seenBody = true;
            return false;
        }
        return true;
    }
    return false;
}

} // namespace

bool IsStatementWord(std::string_view word) {
    static const WordSet kOthers{"SELECT",   "SET",         "WITH",      "ELSE",       "END",        "DENY",
                                 "GRANT",    "REVOKE",      "DBCC",      "KILL",       "CHECKPOINT", "WAITFOR",
                                 "OPEN",     "CLOSE",       "FETCH",     "DEALLOCATE", "BREAK",      "CONTINUE",
                                 "BULK",     "READTEXT",    "WRITETEXT", "UPDATETEXT", "BACKUP",     "RESTORE",
                                 "SHUTDOWN", "RECONFIGURE", "DISABLE",   "ENABLE",     "THROW",      "VALUES",
                                 "USE",      "GO",          "SAVE",      "GOTO"};
    // This is the union of both sets, so every word that StartsNew can split on also counts here.
    return kAlwaysStart.Contains(word) || kOthers.Contains(word);
}

std::vector<Tokens> SplitBatch(Tokens batch, std::string_view text) {
    const SigView v(batch, text);
    std::size_t begin = 0;
    std::size_t end = v.size();
    // A frame around the whole batch (" Begin " ... " End;") adds nothing when the statements run one by
    // one on the same session.
    if (v.IsWord(0, "BEGIN") && !(v.IsWord(1, "TRAN") || v.IsWord(1, "TRANSACTION") || v.IsWord(1, "TRY") ||
                                  v.IsWord(1, "DISTRIBUTED") || v.IsWord(1, "CATCH"))) {
        std::size_t last = end;
        // Trailing ";" are skipped first, so a frame that closes with "END;" is found too.
        while (last > 0 && v.IsSymbol(last - 1, ";")) {
            --last;
        }
        // last > 1 ensures BEGIN and END are two different tokens.
        if (last > 1 && v.IsWord(last - 1, "END")) {
            begin = 1;
            end = last - 1;
        }
    }

    std::vector<Tokens> out;
    // View positions map back to batch indexes, so the trivia between a statement's first and last
    // significant token moves with it, while trivia outside that range is left behind. The ranges
    // never overlap, so each token is moved at most once.
    auto emit = [&](std::size_t b, std::size_t e) {
        if (b >= e) {
            return;
        }
        const std::size_t from = v.Index(b);
        const std::size_t to = v.Index(e - 1) + 1;
        out.emplace_back(std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(from)),
                         std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(to)));
    };

    StatementState state{begin};
    std::size_t caseDepth = 0;
    std::size_t k = begin;
    while (k < end) {
        const Token& t = v[k];
        // Two ";" in a row give an empty range, which emit drops.
        if (t.IsSymbol(";")) {
            emit(state.first, k);
            state = StatementState{k + 1};
            caseDepth = 0;
            ++k;
            continue;
        }
        if (t.IsSymbol("(")) {
            // Nothing inside parentheses can end a statement, which is why a subquery's SELECT
            // never splits.
            k = v.Close(k) + 1;
            continue;
        }
        // Requiring k > state.first keeps a statement's first word from ending that same
        // statement.
        if (k > state.first && StartsNew(v, k, state, caseDepth)) {
            emit(state.first, k);
            state = StatementState{k};
            caseDepth = 0;
        }
        if (t.IsWord("CASE")) {
            ++caseDepth;
        } else if (t.IsWord("END") && caseDepth > 0) {
            --caseDepth;
        }
        ++k;
    }
    // The last statement ends at the end of the batch or at the frame's END.
    emit(state.first, end);
    return out;
}

namespace {

[[noreturn]] void Fail(const char* construct, const Tokens& statement) {
    throw TranslationError(construct, Render(statement));
}

} // namespace

Statement ParseCall(const Tokens& statement, bool withExec) {
    // Arguments become values of the call, not text: nothing to gain from keeping the translation.
    NotCacheable("procedure call");
    const SigView v(statement, Render(statement));
    Statement call;
    call.kind = Statement::Kind::Call;
    // With withExec set, the EXEC or EXECUTE word at position 0 is skipped.
    std::size_t k = withExec ? 1 : 0;
    if (k >= v.size()) {
        Fail("EXEC without a procedure name", statement);
    }
    if (v.IsSymbol(k, "(") || v[k].kind == TokenKind::String) {
        Fail("EXEC of dynamic text", statement);
    }
    if (v[k].kind == TokenKind::Variable) {
        Fail("EXEC with a return value assigned to a variable", statement);
    }
    // The name, possibly qualified (dbo.p_x); brackets dropped.
    while (k < v.size() && v[k].IsName()) {
        call.procName += NameValue(v[k]);
        ++k;
        if (v.IsSymbol(k, ".")) {
            call.procName += '.';
            ++k;
        } else {
            break;
        }
    }
    // A name that ends in "." (as in "EXEC dbo. 5") has no last part, so the call is refused.
    if (call.procName.empty() || call.procName.back() == '.') {
        Fail("EXEC without a procedure name", statement);
    }
    while (k < v.size()) {
        ProcArg arg;
        if (v[k].kind == TokenKind::Variable && v.IsSymbol(k + 1, "=")) {
            arg.name = v[k].text;
            k += 2;
        }
        if (k >= v.size()) {
            Fail("procedure argument", statement);
        }
        const Token& value = v[k];
        // A sign is folded into the number: "-5" gives "-5" and "+5" gives "5".
        if ((value.IsSymbol("-") || value.IsSymbol("+")) && k + 1 < v.size() && v[k + 1].kind == TokenKind::Number) {
            arg.kind = ProcArg::Kind::Number;
            arg.text = (value.text == "-" ? "-" : "") + v[k + 1].text;
            k += 2;
        } else if (value.kind == TokenKind::Number) {
            arg.kind = ProcArg::Kind::Number;
            arg.text = value.text;
            ++k;
        } else if (value.kind == TokenKind::String) {
            arg.kind = ProcArg::Kind::Text;
            arg.text = StringValue(value);
            ++k;
        } else if (value.IsWord("NULL")) {
            arg.kind = ProcArg::Kind::Null;
            ++k;
        } else if (value.kind == TokenKind::Variable) {
            arg.kind = ProcArg::Kind::Variable;
            arg.text = value.text;
            ++k;
        } else {
            Fail("procedure argument that is not a literal", statement);
        }
        if (v.IsWord(k, "OUTPUT") || v.IsWord(k, "OUT")) {
            arg.output = true;
            ++k;
        }
        call.args.push_back(std::move(arg));
        // Arguments must be separated by commas, and a trailing comma fails. For example, "EXEC
        // dbo.p_x @a = -5, 'x' OUTPUT" gives procName "dbo.p_x", a Number "-5" named by the "@a"
        // token, and an output Text argument.
        if (k < v.size()) {
            if (!v.IsSymbol(k, ",")) {
                Fail("procedure argument that is not a literal", statement);
            }
            ++k;
            if (k >= v.size()) {
                Fail("procedure argument", statement);
            }
        }
    }
    return call;
}

} // namespace quenda::db::tsql

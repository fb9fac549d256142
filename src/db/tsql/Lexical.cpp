/*
 * Rewrites the tokens of one T-SQL statement into forms the SQLite target accepts, or throws
 * TranslationError for constructs it cannot map. Each rewriting pass builds a SigView over the
 * tokens and reads them by position k. It records changes in an Edits keyed on the underlying
 * token index that Index(k) returns, then applies them all at the end, so every test sees the
 * tokens as they were before any change. RejectUnsupported only reads. CanonicalDateLiteral is
 * also what the literal functions use to decide whether a text is a date.
 */
#include "db/tsql/Lexical.h"

#include "db/tsql/Literals.h"
#include "db/tsql/TokenView.h"

#include <sqlite3.h>

#include <array>

namespace quenda::db::tsql {

namespace {

// Empty text is not digits, so a missing date field fails; IsAllZeros below holds for empty text
// instead.
bool IsDigits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !s.empty();
}

bool IsAllZeros(std::string_view s) {
    for (char c : s) {
        if (c != '0') {
            return false;
        }
    }
    return true;
}

// A name may stay bare only if it starts with an ASCII letter, underscore or a byte from 0x80 up,
// continues with those or digits, and sqlite3_keyword_check reports no SQLite keyword. Customer
// stays bare, while order or 2nd must be quoted.
bool IsPlainIdentifier(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    const auto first = static_cast<unsigned char>(name[0]);
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_' || first >= 0x80)) {
        return false;
    }
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80)) {
            return false;
        }
    }
    return sqlite3_keyword_check(name.data(), static_cast<int>(name.size())) == 0;
}

// Wraps the name in double quotes and doubles each quote inside it, so a"b becomes "a""b".
std::string QuoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

// The words OnlyHints accepts inside the parentheses; only INDEX may take an argument.
const WordSet kHints{
        "NOLOCK",   "READUNCOMMITTED", "READCOMMITTED", "REPEATABLEREAD",    "SERIALIZABLE", "HOLDLOCK", "UPDLOCK",
        "XLOCK",    "ROWLOCK",         "PAGLOCK",       "TABLOCK",           "TABLOCKX",     "READPAST", "NOWAIT",
        "NOEXPAND", "FORCESEEK",       "FORCESCAN",     "READCOMMITTEDLOCK", "INDEX"};

bool IsHint(const Token& t) {
    return kHints.Contains(t);
}

// Whether view positions (open, close) hold only table hints.
bool OnlyHints(const SigView& v, std::size_t open, std::size_t close) {
    // Empty parentheses are no hint list, so "name ()" is left for other rules.
    if (close <= open + 1) {
        return false;
    }
    std::size_t k = open + 1;
    while (k < close) {
        if (!IsHint(v[k])) {
            return false;
        }
        // INDEX may carry its target as INDEX(ix) or INDEX = ix, and the argument is skipped so it
        // is not tested as a hint. For (NOLOCK, INDEX(ix)) the walk passes NOLOCK and the comma,
        // reaches INDEX, jumps past (ix) to the closing position and returns true.
        const bool index = v[k].IsWord("INDEX");
        ++k;
        if (index) {
            if (v.IsSymbol(k, "(")) {
                k = v.Close(k) + 1;
            } else if (v.IsSymbol(k, "=") && k + 1 < close) {
                k += 2;
            }
        }
        // Entries must be separated by commas; anything else, such as a column list, makes the
        // group no hint list.
        if (k < close) {
            if (!v.IsSymbol(k, ",")) {
                return false;
            }
            ++k;
        }
    }
    return true;
}

// "dbo." before a table name: the embedded database has one schema of its own.
bool IsOwnerPrefix(const SigView& v, std::size_t k) {
    // A name must follow the dot, so dbo.* is untouched. The test for a preceding dot keeps the
    // prefix in other.dbo.t, where dbo is itself qualified.
    return v[k].IsName() && IEquals(NameValue(v[k]), "dbo") && v.IsSymbol(k + 1, ".") && k + 2 < v.size() &&
           v[k + 2].IsName() && !(k > 0 && v.IsSymbol(k - 1, "."));
}

} // namespace

std::string CanonicalDateLiteral(std::string_view v) {
    // Checks the layout position by position: four digits, dash, two digits, dash, two digits,
    // space or T, then hh:mm:ss. The length test comes first, so no index runs past the end.
    if (v.size() < 19 || !IsDigits(v.substr(0, 4)) || v[4] != '-' || !IsDigits(v.substr(5, 2)) || v[7] != '-' ||
        !IsDigits(v.substr(8, 2)) || (v[10] != ' ' && v[10] != 'T') || !IsDigits(v.substr(11, 2)) || v[13] != ':' ||
        !IsDigits(v.substr(14, 2)) || v[16] != ':' || !IsDigits(v.substr(17, 2))) {
        return {};
    }
    std::string_view fraction = v.substr(19);
    if (!fraction.empty()) {
        // A fraction counts only as a dot followed by one or more digits that are all zero, so
        // .000 is dropped. A text with .5 or a bare dot yields "" instead.
        if (fraction[0] != '.' || !IsDigits(fraction.substr(1)) || !IsAllZeros(fraction.substr(1))) {
            return {};
        }
    }
    // Midnight reduces to the ten-character date part. Any other time keeps 19 characters, with T
    // turned into a space, so yyyy-mm-ddThh:mm:ss.000 and yyyy-mm-dd hh:mm:ss give the same
    // result.
    if (v.substr(11, 8) == "00:00:00") {
        return std::string(v.substr(0, 10));
    }
    std::string out(v.substr(0, 19));
    out[10] = ' ';
    return out;
}

Tokens NormaliseLexical(Tokens tokens, Target, std::string_view statement) {
    Edits edits(tokens);
    const SigView v(tokens, statement);
    for (std::size_t k = 0; k < v.size(); ++k) {
        const Token& t = v[k];
        const std::size_t i = v.Index(k);
        switch (t.kind) {
        case TokenKind::String: {
            // N'abc' becomes 'abc'.
            if (t.text[0] == 'N' || t.text[0] == 'n') {
                edits.ReplaceKeepingLiteral(i, t.text.substr(1));
            }
            break;
        }
        case TokenKind::QuotedName: {
            // dbo.name loses dbo and the dot: the range runs from dbo up to, but not including,
            // the name at k+2. The loop then reaches that name and treats it like any other.
            if (IsOwnerPrefix(v, k)) {
                edits.RemoveRange(i, v.Index(k + 2));
                break;
            }
            std::string name = NameValue(t);
            // [Customer] becomes Customer, [Order Lines] becomes "Order Lines", and [order]
            // becomes "order" because order is a keyword.
            edits.Replace(i, IsPlainIdentifier(name) ? name : QuoteName(name));
            break;
        }
        case TokenKind::Symbol:
            // !< means not less than, which is >=; !> likewise maps to <=.
            if (t.text == "!<") {
                edits.Replace(i, ">=");
            } else if (t.text == "!>") {
                edits.Replace(i, "<=");
            }
            break;
        case TokenKind::Word:
            if (IsOwnerPrefix(v, k)) {
                edits.RemoveRange(i, v.Index(k + 2));
            } else if (t.IsWord("CURRENT_TIMESTAMP")) {
                edits.Replace(i, "getdate()");
            } else if (t.IsWord("SCOPE_IDENTITY") && v.IsSymbol(k + 1, "(") && v.IsSymbol(k + 2, ")")) {
                // Only the call form SCOPE_IDENTITY() is mapped. The word and both parentheses are
                // removed and last_insert_rowid() is written at the word's index, and k then skips
                // the two parentheses so they are not examined again.
                edits.RemoveRange(i, v.Index(k + 2) + 1);
                edits.Replace(i, "last_insert_rowid()");
                k += 2;
            }
            break;
        case TokenKind::Variable:
            if (IEquals(t.text, "@@IDENTITY")) {
                edits.Replace(i, "last_insert_rowid()");
            }
            break;
        default:
            break;
        }
    }
    return edits.Apply(std::move(tokens));
}

Tokens DropTableHints(Tokens tokens, std::string_view statement) {
    const SigView v(tokens, statement);
    Edits edits(tokens);
    // After a removal, k jumps to the closing parenthesis so the removed list is not scanned
    // again.
    for (std::size_t k = 0; k + 1 < v.size(); ++k) {
        // WITH (NOLOCK) goes together with its WITH. A WITH ( whose list holds anything but hints
        // is kept whole.
        if (v.IsWord(k, "WITH") && v.IsSymbol(k + 1, "(") && OnlyHints(v, k + 1, v.Close(k + 1))) {
            const std::size_t close = v.Close(k + 1);
            edits.RemoveRange(v.Index(k), v.Index(close) + 1);
            k = close;
        } else if (k > 0 && v[k - 1].IsName() && !v[k - 1].IsWord("WITH") && v.IsSymbol(k, "(") &&
                   OnlyHints(v, k, v.Close(k))) {
            // The older form t (NOLOCK) follows a name; only the parenthesised list is removed and
            // the name stays. A call such as count(x) is kept because x is no hint.
            const std::size_t close = v.Close(k);
            edits.RemoveRange(v.Index(k), v.Index(close) + 1);
            k = close;
        }
    }
    return edits.Apply(std::move(tokens));
}

Tokens MapTempTables(Tokens tokens, std::string_view statement) {
    const SigView v(tokens, statement);
    Edits edits(tokens);
    for (std::size_t k = 0; k < v.size(); ++k) {
        const Token& t = v[k];
        if (t.kind == TokenKind::TempName) {
            // ##name is a global temporary table, and the whole statement is refused.
            if (t.text.size() > 1 && t.text[1] == '#') {
                throw TranslationError("global temporary table " + t.text, std::string(statement));
            }
            // #orders becomes tt_orders wherever it appears, not only in CREATE TABLE.
            edits.Replace(v.Index(k), std::string(kTempPrefix) + t.text.substr(1));
        }
    }
    // Only a statement that starts CREATE TABLE gets the column rewriting below, for ordinary and
    // temporary tables alike. TEMP is added only when the name at position 2 is a #name.
    if (v.IsWord(0, "CREATE") && v.IsWord(1, "TABLE")) {
        if (v.size() > 2 && v[2].kind == TokenKind::TempName) {
            edits.Replace(v.Index(1), "TEMP TABLE");
        }
        // Column definitions: the first parenthesis after the name.
        std::size_t open = 2;
        while (open < v.size() && !v.IsSymbol(open, "(")) {
            ++open;
        }
        if (open < v.size()) {
            const std::size_t close = v.Close(open);
            std::size_t itemStart = open + 1;
            // Each comma at this level, and the closing parenthesis itself, ends one item. Nested
            // parentheses are skipped whole, so the comma in decimal(10,2) does not split an item.
            for (std::size_t k = open + 1; k <= close; ++k) {
                if (v.IsSymbol(k, "(")) {
                    const std::size_t end = v.Close(k);
                    // varchar(max) -> varchar: SQLite's type names take numbers only.
                    if (end == k + 2 && v.IsWord(k + 1, "max")) {
                        // nvarchar(max) becomes nvarchar; only exactly (max) is removed, so (50)
                        // and (10,2) stay.
                        edits.RemoveRange(v.Index(k), v.Index(end) + 1);
                    }
                    k = end;
                    continue;
                }
                if (!(v.IsSymbol(k, ",") || k == close)) {
                    continue;
                }
                // A column item: name type [...]; text types get NOCASE unless a collation is given.
                if (k > itemStart + 1 && v[itemStart + 1].kind == TokenKind::Word) {
                    // Reached only when the item has a name and a word after it. In a constraint
                    // item such as PRIMARY KEY (id), that word is KEY, which is no text type, so
                    // the item is unchanged.
                    const std::string type = Lower(v[itemStart + 1].text);
                    bool hasCollate = false;
                    // COLLATE anywhere in the item counts, so a column that names its own
                    // collation keeps it.
                    for (std::size_t j = itemStart; j < k; ++j) {
                        hasCollate = hasCollate || v.IsWord(j, "COLLATE");
                    }
                    const bool text = type == "varchar" || type == "nvarchar" || type == "char" || type == "nchar" ||
                                      type == "text" || type == "ntext";
                    if (text && !hasCollate) {
                        // The collation goes after the type or after its length list: name
                        // nvarchar(50) NULL becomes name nvarchar(50) COLLATE NOCASE NULL.
                        std::size_t typeEnd = itemStart + 1;
                        if (v.IsSymbol(typeEnd + 1, "(")) {
                            typeEnd = v.Close(typeEnd + 1);
                        }
                        edits.After(v.Index(typeEnd), " COLLATE NOCASE");
                    }
                }
                itemStart = k + 1;
            }
        }
    }
    return edits.Apply(std::move(tokens));
}

// Throws at the first unsupported construct met left to right. depth counts open parentheses, so
// SELECT ... INTO is caught only at the outer level.
void RejectUnsupported(const Tokens& tokens, std::string_view statement) {
    const SigView v(tokens, statement);
    auto fail = [&](std::string construct) { throw TranslationError(std::move(construct), std::string(statement)); };
    const bool isSelect = v.IsWord(0, "SELECT");
    std::size_t depth = 0;
    for (std::size_t k = 0; k < v.size(); ++k) {
        const Token& t = v[k];
        if (t.IsSymbol("(")) {
            ++depth;
        } else if (t.IsSymbol(")")) {
            --depth;
        }
        switch (t.kind) {
        case TokenKind::Variable:
            // An assignment at the start, after SELECT or SET, or after a comma gets the more
            // specific message. Every other variable is refused by the following fail, since fail
            // throws.
            if (v.IsSymbol(k + 1, "=") &&
                (k == 0 || v[k - 1].IsWord("SELECT") || v[k - 1].IsWord("SET") || v.IsSymbol(k - 1, ","))) {
                fail("variable " + t.text + " assigned in a statement");
            }
            fail("variable " + t.text);
            break;
        case TokenKind::Symbol:
            // *= is tested first because it also matches the compound-assignment test below and
            // would otherwise be reported as that.
            if (t.text == "*=" || t.text == "=*") {
                fail("old-style outer join " + t.text);
            }
            // Any two-character operator ending in =, such as += or |=, other than the three
            // comparisons.
            if (t.text.size() == 2 && t.text[1] == '=' && t.text != "<=" && t.text != ">=" && t.text != "!=") {
                fail("compound assignment " + t.text);
            }
            if (t.text == "^") {
                fail("bitwise exclusive or (^)");
            }
            break;
        case TokenKind::Word: {
            static const WordSet kCatalogTables{"syscolumns",   "sysobjects",         "sysindexes", "systypes",
                                                "sysdatabases", "information_schema", "tempdb",     "master"};
            static const WordSet kCatalogFunctions{"object_id",      "col_length", "object_name", "columnproperty",
                                                   "objectproperty", "db_name",    "type_id"};
            // sys counts only before a dot, as in sys.tables, so a column named sys passes.
            // Likewise, the catalog functions count only when called.
            if (kCatalogTables.Contains(t) || (t.IsWord("sys") && v.IsSymbol(k + 1, "."))) {
                fail("catalog table " + t.text);
            }
            if (kCatalogFunctions.Contains(t) && v.IsSymbol(k + 1, "(")) {
                fail("catalog function " + t.text);
            }
            // APPLY counts only after CROSS or OUTER, and the message names which one.
            if (t.IsWord("apply") && k > 0 && (v[k - 1].IsWord("CROSS") || v[k - 1].IsWord("OUTER"))) {
                fail(Upper(v[k - 1].text) + " APPLY");
            }
            if (t.IsWord("pivot") || t.IsWord("unpivot")) {
                fail(Upper(t.text));
            }
            if (t.IsWord("for") && (v.IsWord(k + 1, "XML") || v.IsWord(k + 1, "JSON") || v.IsWord(k + 1, "BROWSE"))) {
                fail("FOR " + Upper(v[k + 1].text));
            }
            // INTO is refused only in a statement that starts with SELECT and only outside
            // parentheses, so INSERT INTO ... SELECT passes.
            if (t.IsWord("into") && isSelect && depth == 0) {
                fail("SELECT ... INTO");
            }
            if ((t.IsWord("openquery") || t.IsWord("openrowset") || t.IsWord("opendatasource")) &&
                v.IsSymbol(k + 1, "(")) {
                fail(Upper(t.text));
            }
            break;
        }
        default:
            break;
        }
    }
}

} // namespace quenda::db::tsql

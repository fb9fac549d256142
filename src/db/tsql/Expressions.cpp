/*
 * Rewrites T-SQL expressions in SELECT, INSERT, UPDATE, DELETE and WITH statements into the
 * engine's dialect, inferring a coarse type for each operand along the way. Analyzer works down by
 * precedence: Range scans a span, Chain handles additive and bitwise operators, Term handles
 * multiplicative ones, and Primary reads literals, names, CASE, parentheses and calls, which
 * Function, Cast and Convert translate. Each level returns the position after what it consumed
 * (its start position meaning nothing was read) and fills an ExprType; the levels above use that
 * type to choose edits such as + to ||, REAL casts before division, or the format CONVERT writes.
 * Every change goes to one shared Edits that RewriteExpressions applies at the end; column types
 * come from Scopes, and chainAt_ keeps each chain's type so CASE can read its results.
 */
#include "db/tsql/Expressions.h"

#include "db/tsql/Literals.h"
#include "db/tsql/Scopes.h"
#include "db/tsql/TokenView.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace quenda::db::tsql {

namespace {

// cls drives every rule; declared is filled only where an exact type matters, for example so
// CONVERT to text can tell MONEY from DECIMAL(p,s).
struct ExprType {
    SqlType cls = SqlType::Unknown;
    std::string declared; // a declared type name when it is known ("MONEY", "DECIMAL(28,10)")
};

// Words that end an operand: Primary stops at them, so in "x AND y" neither AND nor y is taken as
// part of x; a boundary word followed by "(" is still not a call unless it is LEFT or RIGHT.
const WordSet kBoundary{"SELECT",  "FROM",      "WHERE", "AND",   "OR",       "NOT",     "IS",   "IN",     "LIKE",
                        "BETWEEN", "THEN",      "ELSE",  "WHEN",  "END",      "AS",      "ON",   "BY",     "GROUP",
                        "ORDER",   "HAVING",    "UNION", "ALL",   "DISTINCT", "TOP",     "JOIN", "INNER",  "LEFT",
                        "RIGHT",   "FULL",      "OUTER", "CROSS", "SET",      "VALUES",  "INTO", "INSERT", "UPDATE",
                        "DELETE",  "EXISTS",    "ASC",   "DESC",  "ESCAPE",   "COLLATE", "WITH", "LIMIT",  "OFFSET",
                        "EXCEPT",  "INTERSECT", "ANY",   "SOME",  "OPTION",   "DEFAULT"};

bool IsBoundaryWord(const Token& t) {
    return kBoundary.Contains(t);
}

// SQL Server's date parts and their abbreviations, by the name the registered functions take.
const char* CanonicalDatePart(std::string_view part) {
    // Searched in order and case-insensitively; "s" is matched after the table. nullptr means an
    // unknown part, which Function turns into a failure.
    static constexpr std::array<std::pair<const char*, const char*>, 27> kParts = {{
            {"year", "year"},       {"yy", "year"},
            {"yyyy", "year"},       {"quarter", "quarter"},
            {"qq", "quarter"},      {"q", "quarter"},
            {"month", "month"},     {"mm", "month"},
            {"m", "month"},         {"dayofyear", "dayofyear"},
            {"dy", "dayofyear"},    {"y", "dayofyear"},
            {"day", "day"},         {"dd", "day"},
            {"d", "day"},           {"week", "week"},
            {"wk", "week"},         {"ww", "week"},
            {"weekday", "weekday"}, {"dw", "weekday"},
            {"hour", "hour"},       {"hh", "hour"},
            {"minute", "minute"},   {"mi", "minute"},
            {"n", "minute"},        {"second", "second"},
            {"ss", "second"},
    }};
    for (const auto& [name, canonical] : kParts) {
        if (IEquals(part, name)) {
            return canonical;
        }
    }
    if (IEquals(part, "s")) {
        return "second";
    }
    return nullptr;
}

// The date styles CONVERT accepts; a text conversion of a date with any other style, or a date
// target with any other non-zero style, makes Translate fail.
bool IsDateStyle(int style) {
    switch (style) {
    case 20:
    case 21:
    case 23:
    case 102:
    case 108:
    case 111:
    case 112:
    case 120:
    case 121:
    case 126:
        return true;
    default:
        return false;
    }
}

// A target type of CONVERT or CAST.
struct TargetType {
    enum class Kind { Int, Bit, Real, Money, Decimal, Text, DateTime, Date };
    Kind kind = Kind::Int;
    // ParseTarget also uses 30 when a text type is written without a length.
    int length = 30; // Text: characters kept, 0 for no limit
    int scale = 0;   // Decimal
};

class Analyzer {
public:
    // chainAt_ gets one slot per view position, all Unknown until Chain records a chain starting
    // there.
    Analyzer(const SigView& v, const Scopes& scopes, Edits& edits, std::string_view statement)
        : v_(v), scopes_(scopes), edits_(edits), statement_(statement), chainAt_(v.size(), SqlType::Unknown) {}

    // Tries a chain at each position; where none starts (a keyword, a comma, a comparison), it
    // descends into parentheses or steps one token, so every operand in the span is analysed once.
    void Range(std::size_t b, std::size_t e) {
        std::size_t k = b;
        while (k < e) {
            ExprType t;
            const std::size_t j = Chain(k, e, t);
            if (j != k) {
                k = j;
            } else if (v_.IsSymbol(k, "(")) {
                Range(k + 1, v_.Close(k));
                k = v_.Close(k) + 1;
            } else {
                ++k;
            }
        }
    }

private:
    // A length, scale or style as written: a whole number of a sensible size, or the statement fails.
    int WholeNumber(const std::string& text, const char* what) const {
        int value = 0;
        // from_chars rejects a leading "+", a fraction such as "10.5" leaves trailing text, and a
        // value too big for int reports an error; negatives are rejected explicitly, so each of
        // these throws.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < 0) {
            Fail(std::string(what) + " " + text);
        }
        return value;
    }

    [[noreturn]] void Fail(std::string construct) const {
        throw TranslationError(std::move(construct), std::string(statement_));
    }

    bool IsAdditive(std::size_t j, std::size_t e) const {
        // Only single-character symbol tokens count, so a two-character operator such as "<>"
        // never continues a chain.
        if (j >= e || v_[j].kind != TokenKind::Symbol || v_[j].text.size() != 1) {
            return false;
        }
        const char c = v_[j].text[0];
        return c == '+' || c == '-' || c == '&' || c == '|';
    }

    bool IsMultiplicative(std::size_t j, std::size_t e) const {
        if (j >= e || v_[j].kind != TokenKind::Symbol || v_[j].text.size() != 1) {
            return false;
        }
        const char c = v_[j].text[0];
        return c == '*' || c == '/' || c == '%';
    }

    // Reads term (op term)* with +, -, & and |, types the result and records it in chainAt_[k];
    // returns k when no first term starts at k.
    std::size_t Chain(std::size_t k, std::size_t e, ExprType& type) {
        struct Part {
            std::size_t begin, end;
            ExprType type;
        };

        std::vector<Part> terms;
        std::vector<std::size_t> ops;
        ExprType first;
        std::size_t j = Term(k, e, first);
        if (j == k) {
            return k;
        }
        if (!IsAdditive(j, e)) {
            // A lone term, the common case: nothing to combine.
            chainAt_[k] = first.cls;
            type = std::move(first);
            return j;
        }
        terms.push_back({k, j, first});
        // A missing operand after an operator ends the chain before that operator, so ops holds
        // only operators that got a right-hand term.
        while (IsAdditive(j, e)) {
            ExprType t;
            const std::size_t next = Term(j + 1, e, t);
            if (next == j + 1) {
                break;
            }
            ops.push_back(j);
            terms.push_back({j + 1, next, t});
            j = next;
        }
        ExprType running = first;
        bool additive = false;
        bool bitwise = false;
        for (std::size_t n = 0; n < ops.size(); ++n) {
            const Token& op = v_[ops[n]];
            const ExprType& t = terms[n + 1].type;
            // & and | force the running type to Int and mark the chain bitwise without checking
            // their operands.
            if (op.text == "&" || op.text == "|") {
                bitwise = true;
                running = ExprType{SqlType::Int, {}};
                continue;
            }
            additive = true;
            // Any + or - with a datetime operand throws, on either side and at any point in the
            // chain.
            if (running.cls == SqlType::DateTime || t.cls == SqlType::DateTime) {
                Fail("date arithmetic (" + op.text + " on a datetime)");
            }
            const bool textLeft = running.cls == SqlType::Text;
            const bool textRight = t.cls == SqlType::Text;
            const bool looseLeft = running.cls == SqlType::Unknown || running.cls == SqlType::Null;
            const bool looseRight = t.cls == SqlType::Unknown || t.cls == SqlType::Null;
            // + becomes || when one side is text and the other is text or untyped: 'a' + @p
            // concatenates, while 'a' + 1 stays an addition typed Int through Numeric.
            if (op.text == "+" && ((textLeft && (textRight || looseRight)) || (textRight && looseLeft))) {
                edits_.Replace(v_.Index(ops[n]), "||");
                running = ExprType{SqlType::Text, {}};
            } else {
                // When the left side is text, its type is replaced by the right side's, so text
                // mixed with a number takes the number's class.
                running = Numeric(running.cls == SqlType::Text ? t : running, t);
            }
        }
        // Wraps growing prefixes so the operators bind left to right: for "a - b + c & d" the n =
        // 1 and n = 2 wraps give "((a - b) + c) & d".
        if (additive && bitwise) {
            // SQL Server ranks & and | with + and -, left to right; SQLite ranks them below.
            for (std::size_t n = 1; n + 1 < terms.size(); ++n) {
                edits_.Wrap(v_.Index(terms[0].begin), v_.Index(terms[n].end - 1), "(", ")");
            }
        }
        chainAt_[k] = running.cls;
        type = running;
        return j;
    }

    // Decimal wins over everything; Int with Int or Null gives Int; text with any non-text class
    // yields that class; every other pair is Unknown.
    static ExprType Numeric(const ExprType& a, const ExprType& b) {
        if (a.cls == SqlType::Decimal || b.cls == SqlType::Decimal) {
            return {SqlType::Decimal, {}};
        }
        if (a.cls == SqlType::Int && (b.cls == SqlType::Int || b.cls == SqlType::Null)) {
            return {SqlType::Int, {}};
        }
        if (b.cls == SqlType::Int && a.cls == SqlType::Null) {
            return {SqlType::Int, {}};
        }
        if (a.cls == SqlType::Text && b.cls != SqlType::Text) {
            return b;
        }
        return {};
    }

    // Reads primary (op primary)* with *, / and %, in the same way Chain reads terms; a lone
    // primary passes its type through unchanged.
    std::size_t Term(std::size_t k, std::size_t e, ExprType& type) {
        struct Part {
            std::size_t begin, end;
            ExprType type;
        };

        std::vector<Part> parts;
        ExprType first;
        std::size_t j = Primary(k, e, first);
        if (j == k) {
            return k;
        }
        if (!IsMultiplicative(j, e)) {
            type = std::move(first);
            return j;
        }
        parts.push_back({k, j, first});
        bool divides = false;
        while (IsMultiplicative(j, e)) {
            ExprType t;
            const std::size_t next = Primary(j + 1, e, t);
            if (next == j + 1) {
                break;
            }
            // Set if any operator in the term is "/", which decides whether Decimal operands get a
            // REAL cast.
            divides = divides || v_.IsSymbol(j, "/");
            parts.push_back({j + 1, next, t});
            j = next;
        }
        // Only the first primary was read because the first operator had no operand after it.
        if (parts.size() == 1) {
            type = first;
            return j;
        }
        bool anyDecimal = false;
        bool allInt = true;
        for (const Part& p : parts) {
            if (p.type.cls == SqlType::DateTime) {
                Fail("date arithmetic (* or / on a datetime)");
            }
            anyDecimal = anyDecimal || p.type.cls == SqlType::Decimal;
            allInt = allInt && p.type.cls == SqlType::Int;
            // A MONEY or DECIMAL column stores 12.0 as the integer 12: make it divide as a decimal.
            if (divides && p.type.cls == SqlType::Decimal && v_[p.begin].kind != TokenKind::Number) {
                edits_.Wrap(v_.Index(p.begin), v_.Index(p.end - 1), "CAST(", " AS REAL)");
            }
        }
        // Any Decimal part makes the product Decimal, all-Int parts give Int, and any other mix is
        // Unknown.
        type = anyDecimal ? ExprType{SqlType::Decimal, {}} : allInt ? ExprType{SqlType::Int, {}} : ExprType{};
        return j;
    }

    std::size_t Primary(std::size_t k, std::size_t e, ExprType& type) {
        std::size_t j = k;
        // Leading unary -, + and ~ are skipped and the operand's own type is kept; signs with
        // nothing after them consume nothing.
        while (j < e && (v_.IsSymbol(j, "-") || v_.IsSymbol(j, "+") || v_.IsSymbol(j, "~"))) {
            ++j;
        }
        if (j >= e) {
            return k;
        }
        const Token& t = v_[j];
        switch (t.kind) {
        case TokenKind::Number: {
            // A number containing ".", "e" or "E" is Decimal unless it is a 0x literal, whose hex
            // digits can include e, so 0x1E stays Int.
            const bool decimal = t.text.find_first_of(".eE") != std::string::npos &&
                                 !(t.text.size() > 1 && (t.text[1] == 'x' || t.text[1] == 'X'));
            type = ExprType{decimal ? SqlType::Decimal : SqlType::Int, {}};
            return j + 1;
        }
        case TokenKind::String:
            type = ExprType{SqlType::Text, {}};
            return j + 1;
        // A parameter's type is Unknown, which Chain treats as possibly text when deciding on ||.
        case TokenKind::Param:
            type = ExprType{};
            return j + 1;
        case TokenKind::Symbol:
            if (t.text == "(") {
                const std::size_t close = v_.Close(j);
                ExprType inner;
                // A parenthesised single chain passes its type out; anything more, such as a
                // subquery or a chain with tokens after it, is scanned by Range and typed Unknown.
                const std::size_t end = Chain(j + 1, close, inner);
                if (end != close) {
                    Range(end, close);
                    inner = ExprType{};
                }
                type = inner;
                return close + 1;
            }
            return k;
        case TokenKind::Word:
            if (t.IsWord("NULL")) {
                type = ExprType{SqlType::Null, {}};
                return j + 1;
            }
            if (t.IsWord("CASE")) {
                return Case(j, type);
            }
            // LEFT and RIGHT are boundary words as join keywords, yet followed by "(" they are
            // read as calls.
            if (v_.IsSymbol(j + 1, "(") && (!IsBoundaryWord(t) || t.IsWord("LEFT") || t.IsWord("RIGHT"))) {
                return Function(j, type);
            }
            if (IsBoundaryWord(t)) {
                return k;
            }
            return Name(j, type);
        case TokenKind::QuotedName:
        case TokenKind::TempName:
            return Name(j, type);
        default:
            return k;
        }
    }

    bool IsOperator(std::size_t k, std::string_view operators) const {
        return k < v_.size() && v_[k].kind == TokenKind::Symbol && v_[k].text.size() == 1 &&
               operators.find(v_[k].text[0]) != std::string_view::npos;
    }

    bool IsComparison(std::size_t k) const {
        if (k >= v_.size() || v_[k].kind != TokenKind::Symbol) {
            return false;
        }
        const std::string& t = v_[k].text;
        return t == "=" || t == "<" || t == ">" || t == "<>" || t == "<=" || t == ">=" || t == "!=";
    }

    // Whether no rule can depend on the type of the column at [j, m): a whole operand of a comparison, or
    // a plain item of a select list. Looking its type up would only cost time.
    bool TypeIrrelevant(std::size_t j, std::size_t m) const {
        // An operand of arithmetic needs its type for the rules above, so a column next to an
        // arithmetic operator is always looked up.
        if ((j > 0 && IsOperator(j - 1, "+-*/%&|")) || IsOperator(m, "+-*/%&|")) {
            return false;
        }
        if ((j > 0 && IsComparison(j - 1)) || IsComparison(m)) {
            return true;
        }
        // A plain select-list item sits after SELECT or a comma and before a comma, FROM or the
        // end; inside function arguments it can still matter, since result types come from
        // argument types, hence arguments_ == 0.
        return arguments_ == 0 && j > 0 && (v_.IsWord(j - 1, "SELECT") || v_.IsSymbol(j - 1, ",")) &&
               (m >= v_.size() || v_.IsSymbol(m, ",") || v_.IsWord(m, "FROM"));
    }

    std::size_t Name(std::size_t j, ExprType& type) {
        // name(.name)*: the last two parts are the qualifier and the column.
        std::size_t last = j;
        std::size_t m = j + 1;
        // Walks ". name" pairs to the last name; "t.*" consumes the star and returns Unknown
        // without any lookup.
        while (v_.IsSymbol(m, ".") && m + 1 < v_.size()) {
            if (v_[m + 1].IsName()) {
                last = m + 1;
                m += 2;
            } else if (v_.IsSymbol(m + 1, "*")) {
                type = ExprType{};
                return m + 2;
            } else {
                break;
            }
        }
        const auto part = [this](std::size_t k, std::string& scratch) -> std::string_view {
            if (v_[k].kind != TokenKind::QuotedName) {
                return v_[k].text;
            }
            scratch = NameValue(v_[k]);
            return scratch;
        };
        if (TypeIrrelevant(j, m)) {
            type = ExprType{};
            return m;
        }
        std::string qualifierScratch;
        std::string columnScratch;
        // For "s.t.c", last points at c and the qualifier is t at last - 2; an unqualified name
        // passes an empty qualifier. Quoted parts are unquoted into the scratch strings, which
        // must outlive the views.
        const std::string_view qualifier = last == j ? std::string_view() : part(last - 2, qualifierScratch);
        std::string declared = scopes_.ColumnType(j, qualifier, part(last, columnScratch));
        type = ExprType{ClassOf(declared), std::move(declared)};
        return m;
    }

    std::size_t Case(std::size_t j, ExprType& type) {
        // Finds the matching END by counting nested CASE words, skipping parenthesised groups so a
        // CASE inside a subquery does not count; running off the end throws.
        std::size_t depth = 1;
        std::size_t end = j + 1;
        for (; end < v_.size(); ++end) {
            if (v_.IsSymbol(end, "(")) {
                end = v_.Close(end);
            } else if (v_.IsWord(end, "CASE")) {
                ++depth;
            } else if (v_.IsWord(end, "END") && --depth == 0) {
                break;
            }
        }
        if (end >= v_.size()) {
            Fail("CASE without END");
        }
        // Analysing the interior first rewrites every WHEN, THEN and ELSE expression and fills
        // chainAt_, which the loop below reads.
        Range(j + 1, end);
        type = ExprType{};
        // The type of the first result whose type is known.
        std::size_t nested = 0;
        for (std::size_t k = j + 1; k < end; ++k) {
            if (v_.IsSymbol(k, "(")) {
                k = v_.Close(k);
            } else if (v_.IsWord(k, "CASE")) {
                ++nested;
            } else if (v_.IsWord(k, "END")) {
                --nested;
            } else if (nested == 0 && (v_.IsWord(k, "THEN") || v_.IsWord(k, "ELSE")) && k + 1 < end) {
                // The result type is read from the chain that starts just after THEN or ELSE; for
                // "CASE WHEN x THEN NULL ELSE 1 END" the NULL is skipped and the CASE is Int.
                const SqlType cls = chainAt_[k + 1];
                if (cls != SqlType::Unknown && cls != SqlType::Null) {
                    type = ExprType{cls, {}};
                    break;
                }
            }
        }
        return end + 1;
    }

    // Positions [begin, end) of each argument between the parentheses at open and close.
    std::vector<std::pair<std::size_t, std::size_t>> Args(std::size_t open, std::size_t close) const {
        std::vector<std::pair<std::size_t, std::size_t>> args;
        // "f()" yields no arguments; "f(a, g(b, c))" yields two ranges because the inner
        // parentheses are skipped whole.
        if (close == open + 1) {
            return args;
        }
        std::size_t b = open + 1;
        for (std::size_t k = open + 1; k < close; ++k) {
            if (v_.IsSymbol(k, "(")) {
                k = v_.Close(k);
            } else if (v_.IsSymbol(k, ",")) {
                args.emplace_back(b, k);
                b = k + 1;
            }
        }
        args.emplace_back(b, close);
        return args;
    }

    ExprType Expression(std::size_t b, std::size_t e) {
        ExprType t;
        const std::size_t end = Chain(b, e, t);
        if (end != e) {
            Range(end, e);
            return ExprType{};
        }
        return t;
    }

    std::size_t Function(std::size_t j, ExprType& type) {
        // The lowercase name is used only for matching; the edits below replace the original
        // token.
        const std::string name = Lower(v_[j].text);
        const std::size_t open = j + 1;
        const std::size_t close = v_.Close(open);
        if (name == "cast") {
            return Cast(j, open, close, type);
        }
        if (name == "convert") {
            return Convert(j, open, close, type);
        }
        auto args = Args(open, close);
        std::size_t firstArg = 0;
        if (name == "datediff" || name == "dateadd" || name == "datepart" || name == "datename") {
            // The date part must be a single name token; it is replaced by the canonical name
            // passed through QuoteText, so DATEADD(dd, ...) gets "day", and the remaining
            // arguments are typed from index 1.
            if (args.empty() || args[0].second != args[0].first + 1 || !v_[args[0].first].IsName()) {
                Fail("date part of " + Upper(name));
            }
            const char* part = CanonicalDatePart(NameValue(v_[args[0].first]));
            if (part == nullptr) {
                Fail("date part " + v_[args[0].first].text);
            }
            edits_.Replace(v_.Index(args[0].first), QuoteText(part));
            firstArg = 1;
        }
        std::vector<ExprType> types;
        // Raised while arguments are analysed so TypeIrrelevant keeps looking up column types
        // inside calls.
        ++arguments_;
        for (std::size_t n = firstArg; n < args.size(); ++n) {
            types.push_back(Expression(args[n].first, args[n].second));
        }
        --arguments_;
        // types skips the date part, so for DATEADD arg(0) is the number, not the part.
        auto arg = [&](std::size_t n) { return n < types.size() ? types[n] : ExprType{}; };
        if (name == "isnull") {
            // ISNULL becomes COALESCE, and LEFT and RIGHT become tsql_left and tsql_right; the
            // result types below still use the original lowercase names.
            edits_.Replace(v_.Index(j), "COALESCE");
        } else if (name == "left" || name == "right") {
            edits_.Replace(v_.Index(j), "tsql_" + name);
        }
        // Result types by function name; a function not listed here is typed Unknown.
        if (name == "count" || name == "len" || name == "charindex" || name == "datediff" || name == "datepart" ||
            name == "year" || name == "month" || name == "day" || name == "patindex" || name == "datalength" ||
            name == "ascii" || name == "unicode") {
            type = ExprType{SqlType::Int, {}};
        } else if (name == "getdate" || name == "dateadd" || name == "getutcdate" || name == "sysdatetime") {
            type = ExprType{SqlType::DateTime, "DATETIME"};
        } else if (name == "upper" || name == "lower" || name == "ltrim" || name == "rtrim" || name == "left" ||
                   name == "right" || name == "substring" || name == "replace" || name == "space" ||
                   name == "replicate" || name == "str" || name == "char" || name == "nchar" || name == "reverse" ||
                   name == "stuff" || name == "datename" || name == "concat") {
            type = ExprType{SqlType::Text, {}};
        } else if (name == "sum" || name == "min" || name == "max" || name == "abs" || name == "round" ||
                   name == "floor" || name == "ceiling") {
            // These pass the first argument's type through, so SUM over a Decimal column stays
            // Decimal.
            type = arg(0);
        } else if (name == "avg") {
            type = arg(0);
            if (type.cls == SqlType::Int) {
                // SQL Server averages integers as integers.
                edits_.Wrap(v_.Index(j), v_.Index(close), "CAST(", " AS INTEGER)");
            }
        } else if (name == "isnull" || name == "coalesce" || name == "nullif") {
            // The first argument whose type is known and not Null gives the result type.
            type = ExprType{};
            for (const ExprType& t : types) {
                if (t.cls != SqlType::Unknown && t.cls != SqlType::Null) {
                    type = t;
                    break;
                }
            }
        } else {
            type = ExprType{};
        }
        return close + 1;
    }

    TargetType ParseTarget(std::size_t b, std::size_t e) const {
        // The target must start with a word token; an empty or non-word type throws.
        if (b >= e || v_[b].kind != TokenKind::Word) {
            Fail("CONVERT without a type");
        }
        const std::string name = Lower(v_[b].text);
        std::vector<std::string> numbers;
        bool max = false;
        // Collects number tokens and MAX inside the type's parentheses: DECIMAL(18,4) yields
        // {"18", "4"}, so the scale is 4 and the precision is not used.
        if (v_.IsSymbol(b + 1, "(")) {
            for (std::size_t k = b + 2; k < v_.Close(b + 1); ++k) {
                if (v_[k].kind == TokenKind::Number) {
                    numbers.push_back(LiteralText(v_[k]));
                } else if (v_.IsWord(k, "max")) {
                    max = true;
                }
            }
        }
        TargetType t;
        using K = TargetType::Kind;
        if (name == "int" || name == "integer" || name == "smallint" || name == "tinyint" || name == "bigint") {
            t.kind = K::Int;
        } else if (name == "bit") {
            t.kind = K::Bit;
        } else if (name == "float" || name == "real" || name == "double") {
            t.kind = K::Real;
        } else if (name == "money" || name == "smallmoney") {
            t.kind = K::Money;
        } else if (name == "decimal" || name == "numeric" || name == "dec") {
            t.kind = K::Decimal;
            t.scale = numbers.size() >= 2 ? WholeNumber(numbers[1], "decimal scale") : 0;
        } else if (name == "varchar" || name == "nvarchar" || name == "char" || name == "nchar" || name == "text" ||
                   name == "ntext" || name == "sysname") {
            t.kind = K::Text;
            // VARCHAR(10) keeps 10; MAX, TEXT and NTEXT give 0 for no limit, SYSNAME gives 128,
            // and a text type with no length gives 30.
            t.length = max || name == "text" || name == "ntext" ? 0
                       : name == "sysname"                      ? 128
                       : numbers.empty()                        ? 30
                                                                : WholeNumber(numbers[0], "text length");
        } else if (name == "datetime" || name == "smalldatetime" || name == "datetime2") {
            t.kind = K::DateTime;
        } else if (name == "date") {
            t.kind = K::Date;
        } else {
            Fail("conversion to " + v_[b].text);
        }
        return t;
    }

    // Replaces the call head (CONVERT/CAST up to the value) and tail (after the value up to the closing
    // parenthesis) with the target's own text.
    void Emit(std::size_t j,
              std::size_t open,
              std::size_t valueBegin,
              std::size_t valueEnd,
              std::size_t close,
              const std::string& head,
              const std::string& tail) {
        // For CAST(x AS INT) the CAST token becomes "CAST(", the original "(" is dropped, the
        // tokens after x through ")" are dropped, and " AS INTEGER)" follows x; for CONVERT(int,
        // x) the removed span is "(int,".
        edits_.Replace(v_.Index(j), head);
        edits_.RemoveRange(v_.Index(open), v_.Index(valueBegin));
        edits_.RemoveRange(v_.Index(valueEnd - 1) + 1, v_.Index(close) + 1);
        edits_.After(v_.Index(valueEnd - 1), tail);
    }

    void Translate(std::size_t j,
                   std::size_t open,
                   std::size_t valueBegin,
                   std::size_t valueEnd,
                   std::size_t close,
                   const TargetType& target,
                   const ExprType& value,
                   int style,
                   ExprType& type) {
        using K = TargetType::Kind;
        switch (target.kind) {
        case K::Int:
            Emit(j, open, valueBegin, valueEnd, close, "CAST(", " AS INTEGER)");
            type = ExprType{SqlType::Int, "INTEGER"};
            break;
        case K::Bit:
            // BIT becomes a 0/1 comparison, so any non-zero value converts to 1.
            Emit(j, open, valueBegin, valueEnd, close, "(CAST(", " AS INTEGER) <> 0)");
            type = ExprType{SqlType::Int, "BIT"};
            break;
        case K::Real:
            Emit(j, open, valueBegin, valueEnd, close, "CAST(", " AS REAL)");
            type = ExprType{SqlType::Decimal, "FLOAT"};
            break;
        case K::Money:
            // MONEY is rounded to 4 decimals; DECIMAL below rounds to its written scale and always
            // declares precision 38.
            Emit(j, open, valueBegin, valueEnd, close, "round(CAST(", " AS REAL), 4)");
            type = ExprType{SqlType::Decimal, "MONEY"};
            break;
        case K::Decimal:
            Emit(j, open, valueBegin, valueEnd, close, "round(CAST(",
                 " AS REAL), " + std::to_string(target.scale) + ")");
            type = ExprType{SqlType::Decimal, "DECIMAL(38," + std::to_string(target.scale) + ")"};
            break;
        case K::Text: {
            const std::string length = std::to_string(target.length);
            // With a style, a value not known to be numeric or text (datetime, Unknown or Null)
            // goes to tsql_datestr; style -1 means no style was written.
            if (style >= 0 && value.cls != SqlType::Int && value.cls != SqlType::Decimal &&
                value.cls != SqlType::Text) {
                if (!IsDateStyle(style)) {
                    Fail("CONVERT style " + std::to_string(style));
                }
                Emit(j, open, valueBegin, valueEnd, close, "tsql_datestr(",
                     ", " + std::to_string(style) + ", " + length + ")");
            } else {
                // A style of 0 is accepted for numbers and text; a positive one throws, and so
                // does a datetime value with no style.
                if (style > 0) {
                    Fail("CONVERT style " + std::to_string(style) + " for a number");
                }
                if (value.cls == SqlType::DateTime) {
                    Fail("CONVERT of a datetime to text without a style");
                }
                // How SQL Server writes the value: money with 2 decimals, decimal(p,s) with s, float
                // with up to 6 significant digits; -2 when the type is not known.
                int format = -2;
                const std::string declared = Upper(value.declared);
                // rfind with position 0 is a prefix test, so "MONEY" and "DECIMAL(28,10)" match;
                // ScaleOf takes the scale from the declared DECIMAL or NUMERIC type.
                if (declared.rfind("MONEY", 0) == 0 || declared.rfind("SMALLMONEY", 0) == 0) {
                    format = 2;
                } else if (declared.rfind("DECIMAL", 0) == 0 || declared.rfind("NUMERIC", 0) == 0) {
                    format = ScaleOf(declared);
                } else if (declared.rfind("FLOAT", 0) == 0 || declared.rfind("REAL", 0) == 0) {
                    format = -1;
                } else if (value.cls == SqlType::Int) {
                    format = 0;
                }
                Emit(j, open, valueBegin, valueEnd, close, "tsql_str(",
                     ", " + length + ", " + std::to_string(format) + ")");
            }
            // The result is declared with the kept length, so a MAX target is typed VARCHAR(0).
            type = ExprType{SqlType::Text, "VARCHAR(" + length + ")"};
            break;
        }
        case K::DateTime:
        case K::Date:
            // Date targets accept no style, style 0 or a date style; the style itself is not
            // passed to tsql_date or tsql_datetime.
            if (style >= 0 && style != 0 && !IsDateStyle(style)) {
                Fail("CONVERT style " + std::to_string(style));
            }
            Emit(j, open, valueBegin, valueEnd, close, target.kind == K::Date ? "tsql_date(" : "tsql_datetime(", ")");
            type = ExprType{SqlType::DateTime, "DATETIME"};
            break;
        }
    }

    std::size_t Cast(std::size_t j, std::size_t open, std::size_t close, ExprType& type) {
        std::size_t as = close;
        // Takes the last top-level AS, skipping parenthesised groups, so an AS inside a subquery
        // is not taken; CAST(AS INT) with nothing before AS throws.
        for (std::size_t k = open + 1; k < close; ++k) {
            if (v_.IsSymbol(k, "(")) {
                k = v_.Close(k);
            } else if (v_.IsWord(k, "AS")) {
                as = k;
            }
        }
        if (as == close || as == open + 1) {
            Fail("CAST without AS");
        }
        ++arguments_;
        const ExprType value = Expression(open + 1, as);
        --arguments_;
        // CAST has no style, so -1 is passed.
        Translate(j, open, open + 1, as, close, ParseTarget(as + 1, close), value, -1, type);
        return close + 1;
    }

    std::size_t Convert(std::size_t j, std::size_t open, std::size_t close, ExprType& type) {
        const auto args = Args(open, close);
        // CONVERT needs two or three arguments and a non-empty value; the target type is the first
        // argument.
        if (args.size() < 2 || args.size() > 3 || args[1].first == args[1].second) {
            Fail("CONVERT with " + std::to_string(args.size()) + " arguments");
        }
        int style = -1;
        if (args.size() == 3) {
            // The style must be a single number token that WholeNumber accepts.
            if (args[2].second != args[2].first + 1 || v_[args[2].first].kind != TokenKind::Number) {
                Fail("CONVERT with a style that is not a number");
            }
            style = WholeNumber(LiteralText(v_[args[2].first]), "CONVERT style");
        }
        const TargetType target = ParseTarget(args[0].first, args[0].second);
        ++arguments_;
        const ExprType value = Expression(args[1].first, args[1].second);
        --arguments_;
        Translate(j, open, args[1].first, args[1].second, close, target, value, style, type);
        return close + 1;
    }

    const SigView& v_;
    const Scopes& scopes_;
    Edits& edits_;
    std::string_view statement_;
    std::vector<SqlType> chainAt_; // the type of the chain that starts at each position
    int arguments_ = 0;            // depth of function arguments being read
};

} // namespace

Tokens RewriteExpressions(Tokens tokens, const SchemaInfo* schema, std::string_view statement) {
    const SigView v(tokens, statement);
    // Statements starting with any other word pass through unanalysed.
    if (!(v.IsWord(0, "SELECT") || v.IsWord(0, "INSERT") || v.IsWord(0, "UPDATE") || v.IsWord(0, "DELETE") ||
          v.IsWord(0, "WITH"))) {
        return tokens;
    }
    // Scopes is built once over the whole view and answers every column lookup; the edits are
    // applied only after the full statement has been analysed, so positions in the view stay valid
    // throughout.
    const Scopes scopes(v, schema, statement);
    Edits edits(tokens);
    Analyzer(v, scopes, edits, statement).Range(0, v.size());
    return edits.Apply(std::move(tokens));
}

} // namespace quenda::db::tsql

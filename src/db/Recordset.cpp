/*
 * Keeps a fully fetched result in memory and moves a cursor over it. rows_ holds every row;
 * visible_ lists, in ascending order, the indexes of the rows the current filter lets through;
 * pos_ indexes visible_, and before_ marks the position before the first row. SetFilter parses the
 * filter text by recursive descent into one predicate per row and rebuilds visible_ with it.
 * Update appends the row built by AddNew and SetValue, then applies the filter again.
 */
#include "db/Recordset.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"

#include <cmath>
#include <functional>

namespace quenda::db {
namespace {

// The message quotes the whole filter, so the failing part can be found in its context.
[[noreturn]] void FilterError(std::string_view filter, std::string_view why) {
    throw ComError(err::kInvalidArg, "Quenda.Recordset.Filter",
                   "The filter \"" + std::string(filter) + "\" cannot be applied: " + std::string(why));
}

// Filter grammar: condition { (And|Or) condition }, And binding tighter; a condition is
// field op literal, op one of = <> < > <= >= (and Like with * or % wildcards); literals are numbers,
// 'text', #date# or Null; parentheses group.
class FilterParser {
public:
    // Holds a view and a reference, so the parser must not outlive the filter text or the
    // recordset; SetFilter uses it only within one call.
    FilterParser(std::string_view text, const Recordset& rs) : text_(text), rs_(rs) {}

    using Predicate = std::function<bool(const std::vector<Variant>&)>;

    // Text left after a complete expression is an error. For "A=1 B=2", parsing stops before B and
    // reports "B=2".
    Predicate Parse() {
        Predicate p = ParseOr();
        SkipBlanks();
        if (pos_ != text_.size())
            FilterError(text_, "unexpected text at \"" + std::string(text_.substr(pos_)) + "\"");
        return p;
    }

private:
    void SkipBlanks() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }

    // Matches regardless of case and only as a whole word: in "Orders=1", "or" is refused because
    // 'd' follows it.
    bool Keyword(std::string_view word) {
        SkipBlanks();
        if (text_.size() - pos_ < word.size() || !EqualsNoCase(text_.substr(pos_, word.size()), word))
            return false;
        size_t end = pos_ + word.size();
        if (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_')) {
            return false;
        }
        pos_ = end;
        return true;
    }

    // And binds tighter, so "A=1 Or B=2 And C=3" reads as A=1 Or (B=2 And C=3); chains group to
    // the left.
    Predicate ParseOr() {
        Predicate left = ParseAnd();
        while (Keyword("or")) {
            Predicate right = ParseAnd();
            left = [l = left, r = right](const auto& row) { return l(row) || r(row); };
        }
        return left;
    }

    Predicate ParseAnd() {
        Predicate left = ParsePrimary();
        while (Keyword("and")) {
            Predicate right = ParsePrimary();
            left = [l = left, r = right](const auto& row) { return l(row) && r(row); };
        }
        return left;
    }

    Predicate ParsePrimary() {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == '(') {
            ++pos_;
            Predicate inner = ParseOr();
            SkipBlanks();
            if (pos_ >= text_.size() || text_[pos_] != ')')
                FilterError(text_, "missing \")\"");
            ++pos_;
            return inner;
        }
        return ParseCondition();
    }

    // Brackets let a name hold blanks and other signs, as in "[Unit Price]", and end at the first
    // ']'.
    std::string ParseName() {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == '[') {
            size_t close = text_.find(']', pos_);
            if (close == std::string_view::npos)
                FilterError(text_, "missing \"]\"");
            std::string name(text_.substr(pos_ + 1, close - pos_ - 1));
            pos_ = close + 1;
            return name;
        }
        size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
            ++pos_;
        }
        if (start == pos_)
            FilterError(text_, "a field name is expected");
        return std::string(text_.substr(start, pos_ - start));
    }

    Variant ParseLiteral() {
        SkipBlanks();
        if (pos_ >= text_.size())
            FilterError(text_, "a value is expected");
        char c = text_[pos_];
        // In quoted text, two quotes stand for one: 'O''Neil' gives O'Neil. A #date# takes no such
        // doubling, and its text must pass ParseDate.
        if (c == '\'' || c == '#') {
            char quote = c;
            std::string value;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size())
                    FilterError(text_, "unterminated text");
                if (text_[pos_] == quote) {
                    if (quote == '\'' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                        value.push_back('\'');
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                value.push_back(text_[pos_++]);
            }
            if (quote == '#') {
                auto date = ParseDate(value);
                if (!date)
                    FilterError(text_, "\"" + value + "\" is no date");
                return Variant(*date);
            }
            return Variant(value);
        }
        if (Keyword("null"))
            return Variant::Null();
        // The scan takes digits, '.', signs and e or E, and leaves it to CDbl to accept the run as
        // a number.
        size_t start = pos_;
        while (pos_ < text_.size() &&
               (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.' || text_[pos_] == '-' ||
                text_[pos_] == '+' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
        }
        if (start == pos_)
            FilterError(text_, "a value is expected");
        std::string number(text_.substr(start, pos_ - start));
        try {
            return Variant(CDbl(Variant(number)));
        } catch (const ComError&) {
            FilterError(text_, "\"" + number + "\" is no number");
        }
    }

    // If either side is text, both are compared as folded text, not as numbers.
    static int Compare(const Variant& a, const Variant& b) {
        if (a.IsString() || b.IsString()) {
            std::string x = FoldAscii(a.IsString() ? a.AsString() : CStr(a));
            std::string y = FoldAscii(b.IsString() ? b.AsString() : CStr(b));
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        double x = CDbl(a), y = CDbl(b);
        // Money and amounts compare at four places so that binary residue never passes "<>0".
        if (std::fabs(x - y) < 0.00005)
            return 0;
        return x < y ? -1 : 1;
    }

    // '*' and '%' stand for any run of characters, including none: "ab*" matches "ab" and "abc".
    // There is no single-character wildcard.
    static bool Like(std::string_view valueText, std::string_view patternText) {
        const std::string value = FoldAscii(valueText), pattern = FoldAscii(patternText);
        std::function<bool(size_t, size_t)> match = [&](size_t v, size_t p) -> bool {
            if (p == pattern.size())
                return v == value.size();
            if (pattern[p] == '*' || pattern[p] == '%') {
                for (size_t k = v; k <= value.size(); ++k) {
                    if (match(k, p + 1))
                        return true;
                }
                return false;
            }
            return v < value.size() && value[v] == pattern[p] && match(v + 1, p + 1);
        };
        return match(0, 0);
    }

    // An unknown field fails when the filter is parsed, not when a row is tested. The operator is
    // taken greedily from '=', '<' and '>' signs, so "=<" is refused.
    Predicate ParseCondition() {
        std::string name = ParseName();
        int index = rs_.FieldIndex(name);
        if (index < 0)
            FilterError(text_, "no field \"" + name + "\"");
        SkipBlanks();
        std::string op;
        if (Keyword("like")) {
            op = "like";
        } else {
            while (pos_ < text_.size() && (text_[pos_] == '=' || text_[pos_] == '<' || text_[pos_] == '>')) {
                op.push_back(text_[pos_++]);
            }
        }
        if (op != "=" && op != "<>" && op != "<" && op != ">" && op != "<=" && op != ">=" && op != "like") {
            FilterError(text_, "unknown operator \"" + op + "\"");
        }
        Variant literal = ParseLiteral();
        auto column = static_cast<size_t>(index);
        return [column, op, literal](const std::vector<Variant>& row) {
            const Variant& value = row[column];
            // Against Null, only = and <> can pass: "F<>Null" keeps the non-null rows, and any
            // other operator keeps none.
            if (literal.IsNull())
                return op == "=" ? value.IsNull() : (op == "<>" && !value.IsNull());
            // A Null or Empty value never passes against a non-null literal, not even with "<>".
            if (value.IsNull() || value.IsEmpty())
                return false;
            if (op == "like")
                return Like(CStr(value), CStr(literal));
            int c = Compare(value, literal);
            if (op == "=")
                return c == 0;
            if (op == "<>")
                return c != 0;
            if (op == "<")
                return c < 0;
            if (op == ">")
                return c > 0;
            if (op == "<=")
                return c <= 0;
            return c >= 0;
        };
    }

    std::string_view text_;
    const Recordset& rs_;
    size_t pos_ = 0;
};

} // namespace

// Every row starts visible, in its stored order.
Recordset::Recordset(std::vector<FieldInfo> fields, std::vector<std::vector<Variant>> rows)
    : fields_(std::move(fields)), rows_(std::move(rows)) {
    visible_.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        visible_.push_back(i);
}

std::shared_ptr<Recordset> Recordset::Closed() {
    auto rs = std::make_shared<Recordset>();
    rs->open_ = false;
    return rs;
}

// Only the flag changes; the rows stay.
void Recordset::Close() {
    open_ = false;
}

const FieldInfo& Recordset::FieldAt(int index) const {
    if (index < 0 || index >= FieldCount()) {
        throw ComError(err::kSubscriptOutOfRange, "Quenda.Recordset", "Item cannot be found in the collection");
    }
    return fields_[static_cast<size_t>(index)];
}

// Case is ignored, and with duplicate names the first field wins.
int Recordset::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (EqualsNoCase(fields_[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

// On an empty set this leaves pos_ at 0, which is already at EOF.
void Recordset::MoveFirst() {
    pos_ = 0;
    before_ = false;
}

// From the last row this moves to EOF; from EOF it raises.
void Recordset::MoveNext() {
    if (pos_ >= visible_.size())
        NoCurrentRecord();
    ++pos_;
    before_ = false;
}

void Recordset::MoveLast() {
    pos_ = visible_.empty() ? 0 : visible_.size() - 1;
    before_ = false;
}

// At the first row the cursor stays on index 0 with before_ set, so BOF is true and reading
// raises.
void Recordset::MovePrevious() {
    if (pos_ == 0) {
        before_ = true;
        return;
    }
    --pos_;
}

void Recordset::NoCurrentRecord() const {
    throw ComError(err::kDbNoCurrentRecord, "Quenda.Recordset",
                   "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
                   "requires a current record.");
}

// Maps the cursor to an index in rows_, raising when the set is closed, at EOF, or before the
// first row.
size_t Recordset::CurrentRow() const {
    if (!open_ || pos_ >= visible_.size() || before_)
        NoCurrentRecord();
    return visible_[pos_];
}

const Variant& Recordset::Value(std::string_view name) const {
    int index = FieldIndex(name);
    if (index < 0) {
        throw ComError(err::kSubscriptOutOfRange, "Quenda.Recordset",
                       "Item cannot be found in the collection corresponding to the requested name or ordinal: " +
                               std::string(name));
    }
    return Value(index);
}

const Variant& Recordset::Value(int index) const {
    // Validates the index first, so a bad index raises even while a row is being added.
    FieldAt(index);
    if (adding_)
        return pending_[static_cast<size_t>(index)];
    size_t row = CurrentRow();
    return rows_[row][static_cast<size_t>(index)];
}

void Recordset::SetValue(std::string_view name, Variant value) {
    int index = FieldIndex(name);
    // FieldAt(-1) is called only to raise the usual out-of-range error for an unknown name.
    if (index < 0)
        FieldAt(-1);
    if (adding_) {
        pending_[static_cast<size_t>(index)] = std::move(value);
        return;
    }
    rows_[CurrentRow()][static_cast<size_t>(index)] = std::move(value);
}

// The filter is parsed before anything changes, so a bad filter leaves the old one and its rows in
// place. A good one moves the cursor to the first visible row.
void Recordset::SetFilter(std::string_view filter) {
    std::vector<size_t> visible;
    if (filter.empty()) {
        for (size_t i = 0; i < rows_.size(); ++i)
            visible.push_back(i);
    } else {
        auto predicate = FilterParser(filter, *this).Parse();
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (predicate(rows_[i]))
                visible.push_back(i);
        }
    }
    visible_ = std::move(visible);
    filter_ = std::string(filter);
    pos_ = 0;
    before_ = false;
}

// Adding fields marks the set closed; Open must follow before rows are read.
void Recordset::AppendField(std::string name, VarType type, int definedSize) {
    fields_.push_back(FieldInfo{std::move(name), type, definedSize});
    open_ = false;
}

void Recordset::Open() {
    open_ = true;
}

// Every field of the new row starts as Null.
void Recordset::AddNew() {
    pending_.assign(fields_.size(), Variant::Null());
    adding_ = true;
}

// The new row has the highest index, so if it passes the filter it is the last visible row and the
// cursor lands on it. If it does not pass, the cursor lands on the last row that does.
void Recordset::Update() {
    if (!adding_)
        return;
    rows_.push_back(std::move(pending_));
    pending_.clear();
    adding_ = false;
    SetFilter(filter_);
    pos_ = visible_.empty() ? 0 : visible_.size() - 1;
}

} // namespace quenda::db

/*
 * Parses the .qs schema text into a Model of tables, columns, keys and indexes, and renders each
 * table as CREATE statements for SQLite or PostgreSQL. ParseModel reads unindented "table" lines,
 * which may name several tables sharing one layout, and indented lines that add a column, the key
 * or an index to every table the block opened. CheckTable then validates the tables that call
 * added. SuiteModel parses every embedded .qs file once, in name order, into one shared Model.
 * RenderTable writes a definition from a TableDialect, so the two engines differ only in type
 * names, text collation, the identity clause and how generated columns are kept.
 */
#include "schema/Model.h"

#include "core/Embedded.h"
#include "core/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <stdexcept>

namespace quenda::schema {

namespace {

bool IsIdentifier(std::string_view s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Used for default literals: true only when from_chars reads the whole text as a double, so "0",
// "-1" and "1.5" pass while "+1" and "1x" fail.
bool IsNumber(std::string_view s) {
    if (s.empty())
        return false;
    double value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && ptr == s.data() + s.size();
}

// Splits a definition line into words; a quoted literal and a parenthesised list stay one word.
std::vector<std::string> Words(std::string_view line, const std::string& where) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        size_t start = i;
        bool quoted = false;
        int depth = 0;
        while (i < line.size()) {
            char c = line[i];
            // A quote toggles quoted mode, so '' inside a literal closes and reopens it; while
            // quoted, parentheses and spaces do not count.
            if (c == '\'') {
                quoted = !quoted;
            } else if (!quoted && c == '(') {
                ++depth;
            } else if (!quoted && c == ')') {
                --depth;
            } else if (!quoted && depth == 0 && std::isspace(static_cast<unsigned char>(c))) {
                break;
            }
            ++i;
        }
        // An open quote or a nonzero depth at the end of the line means a word never closed; a
        // stray ')' leaves depth negative and is caught here too.
        if (quoted || depth != 0)
            throw std::runtime_error(where + ": unbalanced quote or parenthesis");
        words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

// "(A, B)" -> {"A", "B"}
// An index item is a column, or UPPER(column) for the statements that compare a column's upper-case form
// (a plain index cannot serve them).
std::string_view IndexedColumn(std::string_view item) {
    // size > 7 demands at least one character between "UPPER(" and ")": "UPPER(FName)" gives
    // "FName", while "UPPER()" comes back whole and then fails the identifier test.
    if (item.size() > 7 && EqualsNoCase(item.substr(0, 6), "UPPER(") && item.back() == ')')
        return item.substr(6, item.size() - 7);
    return item;
}

// Splits "(A, B)" at commas and trims each name; "()" and a trailing comma yield an empty name,
// which is not an identifier and throws. With `expressions` set, UPPER(column) items pass and are
// kept as written.
std::vector<std::string> ColumnList(std::string_view word, const std::string& where, bool expressions = false) {
    if (word.size() < 2 || word.front() != '(' || word.back() != ')') {
        throw std::runtime_error(where + ": expected a column list in parentheses, found '" + std::string(word) + "'");
    }
    std::vector<std::string> names;
    std::string_view inner = word.substr(1, word.size() - 2);
    size_t start = 0;
    while (start <= inner.size()) {
        size_t comma = inner.find(',', start);
        if (comma == std::string_view::npos)
            comma = inner.size();
        std::string name = std::string(TrimText(inner.substr(start, comma - start)));
        if (!IsIdentifier(expressions ? IndexedColumn(name) : name))
            throw std::runtime_error(where + ": bad column name '" + name + "' in list");
        names.push_back(name);
        start = comma + 1;
    }
    return names;
}

void ParseType(std::string_view word, Column& column, const std::string& where) {
    // Matching is on the ASCII-folded word, so "VARCHAR(20)" and "varchar(20)" give the same type.
    std::string lower = FoldAscii(word);
    static const std::map<std::string, ColumnType, std::less<>> kPlain = {
            {"int", ColumnType::Int},     {"smallint", ColumnType::SmallInt}, {"bit", ColumnType::Bit},
            {"money", ColumnType::Money}, {"float", ColumnType::Float},       {"datetime", ColumnType::DateTime},
            {"text", ColumnType::Text}};
    if (auto it = kPlain.find(lower); it != kPlain.end()) {
        column.type = it->second;
        return;
    }
    for (auto [prefix, type] : {std::pair{std::string_view("varchar("), ColumnType::VarChar},
                                std::pair{std::string_view("nvarchar("), ColumnType::NVarChar}}) {
        if (lower.starts_with(prefix) && lower.ends_with(")")) {
            // For "varchar(20)" the prefix is eight characters and the digits are "20"; a size of
            // zero, a sign or any extra character throws.
            std::string_view digits = std::string_view(lower).substr(prefix.size(), lower.size() - prefix.size() - 1);
            int size = 0;
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
            if (ec != std::errc() || ptr != digits.data() + digits.size() || size <= 0) {
                throw std::runtime_error(where + ": bad text size in '" + std::string(word) + "'");
            }
            column.type = type;
            column.size = size;
            return;
        }
    }
    throw std::runtime_error(where + ": unknown type '" + std::string(word) + "'");
}

// words[0] is the name and words[1] the type; later words are lower-case modifiers read left to
// right, three of them taking the next word: "not null", "default LITERAL" and "as SOURCE".
Column ParseColumn(const std::vector<std::string>& words, const std::string& where) {
    Column column;
    column.name = words[0];
    if (!IsIdentifier(column.name))
        throw std::runtime_error(where + ": bad column name '" + column.name + "'");
    if (words.size() < 2)
        throw std::runtime_error(where + ": column " + column.name + " has no type");
    ParseType(words[1], column, where);
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "identity") {
            column.identity = true;
        } else if (word == "key") {
            column.primaryKey = true;
        } else if (word == "not" && i + 1 < words.size() && words[i + 1] == "null") {
            column.notNull = true;
            ++i;
        } else if (word == "default" && i + 1 < words.size()) {
            const std::string& literal = words[++i];
            bool quoted = literal.size() >= 2 && literal.front() == '\'' && literal.back() == '\'';
            if (!quoted && !IsNumber(literal)) {
                throw std::runtime_error(where + ": default of " + column.name + " must be a number or a quoted text");
            }
            // The literal is kept as written, quotes included, and RenderTable pastes it after
            // DEFAULT.
            column.defaultValue = literal;
        } else if (word == "as" && i + 1 < words.size()) {
            column.mirrorOf = words[++i];
        } else {
            throw std::runtime_error(where + ": unknown modifier '" + word + "' of column " + column.name);
        }
    }
    // Both dialects render identity as an integer key, and SQLite's AUTOINCREMENT is accepted only
    // on an INTEGER PRIMARY KEY.
    if (column.identity && column.type != ColumnType::Int) {
        throw std::runtime_error(where + ": identity column " + column.name + " must be int");
    }
    if (!column.mirrorOf.empty() && (column.identity || column.primaryKey || column.defaultValue)) {
        throw std::runtime_error(where + ": computed column " + column.name + " takes no key or default");
    }
    return column;
}

// Runs once a whole file is read, because a computed column's source and the key and index lists
// may name columns defined on later lines; errors point at the table line.
void CheckTable(const Table& table) {
    const std::string& where = table.origin;
    if (table.columns.empty())
        throw std::runtime_error(where + ": table " + table.name + " has no column");
    int keys = 0;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const Column& column = table.columns[i];
        // Each column is compared with all earlier ones case-blind, so FName and fname clash.
        for (size_t j = 0; j < i; ++j) {
            if (SameName(table.columns[j].name, column.name)) {
                throw std::runtime_error(where + ": column " + column.name + " of " + table.name + " defined twice");
            }
        }
        if (column.identity || column.primaryKey)
            ++keys;
        if (!column.mirrorOf.empty()) {
            const Column* source = table.Find(column.mirrorOf);
            // The source must exist and must not be computed itself, so a computed column never
            // copies another one.
            if (source == nullptr || !source->mirrorOf.empty()) {
                throw std::runtime_error(where + ": computed column " + column.name + " copies unknown column " +
                                         column.mirrorOf);
            }
        }
    }
    // An identity or column-level key counts once per column; two such columns, or one beside a
    // key (...) line, make more than one key.
    if (keys > 1 || (keys == 1 && !table.primaryKey.empty())) {
        throw std::runtime_error(where + ": table " + table.name + " declares more than one key");
    }
    auto checkList = [&](const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            if (table.Find(name) == nullptr) {
                throw std::runtime_error(where + ": table " + table.name + " has no column " + name);
            }
        }
    };
    checkList(table.primaryKey);
    for (const Index& index : table.indexes) {
        for (const std::string& item : index.columns) {
            // Index items are checked by their column, so UPPER(FName) needs a column FName.
            if (table.Find(IndexedColumn(item)) == nullptr)
                throw std::runtime_error(where + ": table " + table.name + " has no column " + item);
        }
    }
}

const char* SqliteType(const Column& column) {
    switch (column.type) {
    case ColumnType::Int:
        return "INTEGER";
    case ColumnType::SmallInt:
        return "SMALLINT";
    case ColumnType::Bit:
        return "BIT";
    case ColumnType::Money:
        return "MONEY";
    case ColumnType::Float:
        return "FLOAT";
    case ColumnType::DateTime:
        return "DATETIME";
    case ColumnType::VarChar:
        return "VARCHAR";
    case ColumnType::NVarChar:
        return "NVARCHAR";
    case ColumnType::Text:
        return "TEXT";
    }
    return "";
}

std::string Joined(const std::vector<std::string>& names, std::string_view separator) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty())
            out += separator;
        out += name;
    }
    return out;
}

} // namespace

// The Find lookups, CheckTable and RenderTable all compare names through here, case-blind.
bool SameName(std::string_view a, std::string_view b) {
    return EqualsNoCase(a, b);
}

const Column* Table::Find(std::string_view column) const {
    for (const Column& c : columns) {
        if (SameName(c.name, column))
            return &c;
    }
    return nullptr;
}

// The first identity column, or null; in a table that passed CheckTable at most one column can be
// identity.
const Column* Table::Identity() const {
    for (const Column& c : columns) {
        if (c.identity)
            return &c;
    }
    return nullptr;
}

const Table* Model::Find(std::string_view table) const {
    for (const Table& t : tables) {
        if (SameName(t.name, table))
            return &t;
    }
    return nullptr;
}

// Appends to `model`, so several files build one Model; firstNew marks where this call's tables
// begin so only they are checked at the end.
void ParseModel(std::string_view text, std::string_view fileName, Model& model) {
    size_t firstNew = model.tables.size();
    std::vector<size_t> open; // tables that the current block defines (one layout, several names)
    int lineNumber = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        std::string where = std::string(fileName) + ":" + std::to_string(lineNumber);
        // Everything from the first '#' on the line is dropped before trimming, wherever it
        // stands.
        if (size_t hash = raw.find('#'); hash != std::string_view::npos)
            raw = raw.substr(0, hash);
        std::string line = std::string(TrimText(raw));
        if (line.empty())
            continue;
        // Indentation is judged on the raw line: an unindented line must open tables, an indented
        // one belongs to the tables open now.
        bool indented = std::isspace(static_cast<unsigned char>(raw[0]));
        if (!indented) {
            if (!line.starts_with("table "))
                throw std::runtime_error(where + ": expected 'table NAME'");
            open.clear();
            std::string rest = line.substr(6);
            size_t start = 0;
            // For "table A, B" both get an empty table and both indices go into `open`, so each
            // following indented line is copied into both. A name already in the model, from this
            // or an earlier file, throws.
            while (start <= rest.size()) {
                size_t comma = rest.find(',', start);
                if (comma == std::string::npos)
                    comma = rest.size();
                std::string name = std::string(TrimText(std::string_view(rest).substr(start, comma - start)));
                if (!IsIdentifier(name))
                    throw std::runtime_error(where + ": bad table name '" + name + "'");
                if (model.Find(name) != nullptr)
                    throw std::runtime_error(where + ": table " + name + " defined twice");
                Table table;
                table.name = name;
                table.origin = where;
                model.tables.push_back(std::move(table));
                open.push_back(model.tables.size() - 1);
                start = comma + 1;
            }
            continue;
        }
        if (open.empty())
            throw std::runtime_error(where + ": column outside a table");
        std::vector<std::string> words = Words(line, where);
        const std::string& first = words[0];
        // Only a two-word line whose second word is a parenthesised list is a key or index line;
        // anything else is parsed as a column.
        if ((first == "key" || first == "index" || first == "unique") && words.size() == 2 &&
            words[1].starts_with("(")) {
            std::vector<std::string> names = ColumnList(words[1], where, first != "key");
            for (size_t t : open) {
                if (first == "key") {
                    // Each table takes one key list and a second key line throws, while index and
                    // unique lines accumulate.
                    if (!model.tables[t].primaryKey.empty())
                        throw std::runtime_error(where + ": second key");
                    model.tables[t].primaryKey = names;
                } else {
                    model.tables[t].indexes.push_back(Index{names, first == "unique"});
                }
            }
            continue;
        }
        Column column = ParseColumn(words, where);
        for (size_t t : open)
            model.tables[t].columns.push_back(column);
    }
    // Tables from earlier calls were checked when their own file was parsed.
    for (size_t t = firstNew; t < model.tables.size(); ++t)
        CheckTable(model.tables[t]);
}

const Model& SuiteModel() {
    // Built on the first call as a function-local static; if parsing throws, the exception reaches
    // the caller and the next call tries again. Files are sorted by name so they are parsed in a
    // fixed order.
    static const Model kModel = [] {
        std::vector<std::pair<std::string_view, std::string_view>> files;
        for (const auto& file : embedded::schema()) {
            if (file.first.ends_with(".qs"))
                files.push_back(file);
        }
        std::sort(files.begin(), files.end());
        Model model;
        for (const auto& [name, text] : files)
            ParseModel(text, name, model);
        return model;
    }();
    return kModel;
}

namespace {

// What the engines' table definitions differ in; the rest of a definition is the same text.
struct TableDialect {
    const char* (*type)(const Column&);
    const char* textCollation;
    // Carries PRIMARY KEY itself, which is why RenderTable adds no NOT NULL to identity columns.
    const char* identity;
    const char* mirror; // how a generated column is kept
};

// Returns the CREATE TABLE statement first, then one CREATE INDEX per index in definition order.
std::vector<std::string> RenderTable(const Table& table, const TableDialect& dialect) {
    std::string sql = "CREATE TABLE " + table.name + " (";
    bool first = true;
    for (const Column& column : table.columns) {
        sql += first ? "\n  " : ",\n  ";
        first = false;
        sql += column.name + " " + dialect.type(column);
        if (column.type == ColumnType::VarChar || column.type == ColumnType::NVarChar) {
            sql += "(" + std::to_string(column.size) + ")";
        }
        // The suite's own database compares text without regard to case; so must ours.
        if (column.IsText())
            sql += std::string(" COLLATE ") + dialect.textCollation;
        if (column.identity)
            sql += std::string(" ") + dialect.identity;
        if (column.primaryKey)
            sql += " NOT NULL PRIMARY KEY";
        bool inKey = std::any_of(table.primaryKey.begin(), table.primaryKey.end(),
                                 [&](const std::string& name) { return SameName(name, column.name); });
        // Columns of a table-level key list are made NOT NULL here; column-level keys and identity
        // columns already get it through their own key clauses.
        if ((column.notNull || inKey) && !column.primaryKey && !column.identity)
            sql += " NOT NULL";
        if (column.defaultValue)
            sql += " DEFAULT " + *column.defaultValue;
        // A column declared "as FName" becomes GENERATED ALWAYS AS (FName), VIRTUAL in SQLite and
        // STORED in PostgreSQL.
        if (!column.mirrorOf.empty())
            sql += " GENERATED ALWAYS AS (" + column.mirrorOf + ") " + dialect.mirror;
    }
    if (!table.primaryKey.empty())
        sql += ",\n  PRIMARY KEY (" + Joined(table.primaryKey, ", ") + ")";
    sql += "\n)";
    std::vector<std::string> statements{sql};
    for (const Index& index : table.indexes) {
        // For table t_Item with (FNumber, UPPER(FName)) the name is ix_t_Item_FNumber_upper_FName;
        // the column list keeps UPPER(...) as written, so the engine indexes the expression.
        std::string name = "ix_" + table.name;
        for (const std::string& item : index.columns) {
            const std::string_view column = IndexedColumn(item);
            name += (column.size() == item.size() ? "_" : "_upper_") + std::string(column);
        }
        statements.push_back(std::string(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + name + " ON " +
                             table.name + " (" + Joined(index.columns, ", ") + ")");
    }
    return statements;
}

} // namespace

std::vector<std::string> RenderSqliteTable(const Table& table) {
    // NOCASE gives SQLite case-blind text comparison; identity columns are INTEGER, so PRIMARY KEY
    // AUTOINCREMENT makes them row ids that are not reused.
    return RenderTable(table, {SqliteType, "NOCASE", "PRIMARY KEY AUTOINCREMENT", "VIRTUAL"});
}

namespace {

// PostgreSQL folds unquoted identifiers to lower case, so the name passed to the trigger as a
// string literal is folded the same way.
std::string FoldName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const char* PostgresType(const Column& column) {
    switch (column.type) {
    case ColumnType::Int:
        return "integer";
    case ColumnType::SmallInt:
    case ColumnType::Bit:
        // Money becomes numeric(19,4), exact to four decimals; DateTime keeps milliseconds as
        // timestamp(3); RenderTable appends the varchar size.
        return "smallint"; // the suite writes 0 and 1, and compares with them
    case ColumnType::Money:
        return "numeric(19,4)";
    case ColumnType::Float:
        return "double precision";
    case ColumnType::DateTime:
        return "timestamp(3)";
    case ColumnType::VarChar:
    case ColumnType::NVarChar:
        return "varchar";
    case ColumnType::Text:
        return "text";
    }
    return "";
}

} // namespace

std::vector<std::string> RenderPostgresTable(const Table& table) {
    // The case-blind collation is made by the server session.
    std::vector<std::string> statements =
            RenderTable(table, {PostgresType, "tsql_ci", "GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY", "STORED"});
    // Keys the writers give explicitly move the generator past them (quenda_identity_follow, made by the
    // server session).
    if (const Column* identity = table.Identity()) {
        // One trigger per table that has an identity column, named tr_<table>_key and run after
        // each inserted row.
        statements.push_back("CREATE TRIGGER tr_" + table.name + "_key AFTER INSERT ON " + table.name +
                             " FOR EACH ROW EXECUTE FUNCTION quenda_identity_follow('" + FoldName(identity->name) +
                             "')");
    }
    return statements;
}

} // namespace quenda::schema

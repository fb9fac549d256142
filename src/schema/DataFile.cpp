/*
 * Loads the .qd text data files into a SQLite database and runs multi-statement schema scripts.
 * LoadDataFile walks the text line by line: a "table" line picks a table from the Model, the next
 * line names the columns and becomes one prepared INSERT, and each later row is bound cell by cell
 * through BindCell. BindCell converts a cell to its column's declared type and rejects it with
 * file and line on any mismatch. ExecScript splits a script with SplitStatements and hands each
 * piece to sqlite3_exec, stopping at the first failure.
 */
#include "schema/DataFile.h"

#include "core/Text.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace quenda::schema {

namespace {

// Splits a row at every '|' and trims each piece; n bars give n+1 cells, so "a | | b" has an empty
// middle cell.
std::vector<std::string> Cells(std::string_view line) {
    std::vector<std::string> cells;
    size_t start = 0;
    while (true) {
        size_t bar = line.find('|', start);
        if (bar == std::string_view::npos) {
            cells.push_back(std::string(TrimText(line.substr(start))));
            return cells;
        }
        cells.push_back(std::string(TrimText(line.substr(start, bar - start))));
        start = bar + 1;
    }
}

// True only when exactly `count` characters parse as the number; "0a" fails because from_chars
// stops before the 'a'.
bool Digits(std::string_view s, size_t from, size_t count, int& value) {
    auto [ptr, ec] = std::from_chars(s.data() + from, s.data() + from + count, value);
    return ec == std::errc() && ptr == s.data() + from + count;
}

// Dates are stored as the canonical text that the connection layer writes: "yyyy-mm-dd" for a
// midnight, "yyyy-mm-dd hh:mm:ss" otherwise.
bool IsCanonicalDate(std::string_view s) {
    if (s.size() != 10 && s.size() != 19)
        return false;
    int year = 0, month = 0, day = 0;
    if (s[4] != '-' || s[7] != '-' || !Digits(s, 0, 4, year) || !Digits(s, 5, 2, month) || !Digits(s, 8, 2, day)) {
        return false;
    }
    using namespace std::chrono;
    // year_month_day::ok rejects impossible days: "2023-02-29" fails, "2024-02-29" passes.
    if (!year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}}
                 .ok()) {
        return false;
    }
    if (s.size() == 10)
        return true;
    int hour = 0, minute = 0, second = 0;
    // Midnight must use the ten-character form, so "2024-01-31 00:00:00" is rejected and each
    // instant has one stored spelling.
    return s[10] == ' ' && s[13] == ':' && s[16] == ':' && Digits(s, 11, 2, hour) && Digits(s, 14, 2, minute) &&
           Digits(s, 17, 2, second) && hour < 24 && minute < 60 && second < 60 &&
           !(hour == 0 && minute == 0 && second == 0);
}

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

Statement Prepare(sqlite3* db, const std::string& sql, const std::string& where) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(raw);
        throw std::runtime_error(where + ": " + message + "\n" + sql);
    }
    return Statement(raw);
}

void BindCell(
        sqlite3_stmt* statement, int index, const Column& column, const std::string& cell, const std::string& where) {
    auto fail = [&](const char* what) {
        throw std::runtime_error(where + ": column " + column.name + ": '" + cell + "' is not " + what);
    };
    // NULL is tested before unquoting, so a quoted 'NULL' reaches the text branch and binds the
    // four letters.
    if (cell == "NULL") {
        sqlite3_bind_null(statement, index);
        return;
    }
    std::string text = cell;
    // Quotes are stripped only where IsText holds; a quoted cell for any other column fails. ''
    // becomes the empty text.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        if (!column.IsText())
            fail("a number");
        text = text.substr(1, text.size() - 2);
    }
    int rc = SQLITE_OK;
    switch (column.type) {
    case ColumnType::Int:
    case ColumnType::SmallInt:
    case ColumnType::Bit: {
        long long value = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole cell must be the number: "1.5" leaves ".5" unread and fails.
        if (ec != std::errc() || ptr != text.data() + text.size())
            fail("a whole number");
        if (column.type == ColumnType::Bit && value != 0 && value != 1)
            fail("0 or 1");
        rc = sqlite3_bind_int64(statement, index, value);
        break;
    }
    case ColumnType::Money:
    case ColumnType::Float: {
        double value = 0;
        // Money and Float bind as doubles; from_chars takes "12.50" or "1e3" but not a leading
        // '+'.
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || ptr != text.data() + text.size())
            fail("a number");
        rc = sqlite3_bind_double(statement, index, value);
        break;
    }
    case ColumnType::DateTime:
        if (!IsCanonicalDate(text))
            fail("a date written yyyy-mm-dd or yyyy-mm-dd hh:mm:ss");
        // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because `text` is destroyed when
        // BindCell returns, before the row is stepped.
        rc = sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
    case ColumnType::VarChar:
    case ColumnType::NVarChar:
    case ColumnType::Text: {
        // Declared sizes count characters; UTF-8 continuation bytes do not start one.
        size_t characters = 0;
        for (char c : text) {
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++characters;
        }
        // Example: 人民币 is nine bytes but three characters, so it fits a size-3 column; a size of
        // zero or below skips the check.
        if (column.size > 0 && characters > static_cast<size_t>(column.size))
            fail("within the declared size");
        rc = sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK)
        throw std::runtime_error(where + ": cannot bind " + column.name);
}

} // namespace

std::vector<std::pair<std::string, long long>>
LoadDataFile(sqlite3* db, const Model& model, std::string_view text, std::string_view fileName) {
    std::vector<std::pair<std::string, long long>> counts;
    const Table* table = nullptr;
    std::vector<const Column*> columns;
    Statement insert;
    bool expectHeader = false;
    int lineNumber = 0;
    size_t pos = 0;
    // The <= bound reads a last line that has no newline; text ending in '\n' yields one extra
    // empty line, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line = std::string(TrimText(text.substr(pos, end - pos)));
        pos = end + 1;
        ++lineNumber;
        std::string where = std::string(fileName) + ":" + std::to_string(lineNumber);
        if (line.empty() || line.front() == '#')
            continue;
        // Naming the same table again starts a new block and a second count entry, not a merged
        // one.
        if (line.starts_with("table ")) {
            if (expectHeader)
                throw std::runtime_error(where + ": table without a header line");
            std::string name = std::string(TrimText(std::string_view(line).substr(6)));
            table = model.Find(name);
            if (table == nullptr)
                throw std::runtime_error(where + ": unknown table " + name);
            counts.emplace_back(table->name, 0);
            expectHeader = true;
            continue;
        }
        if (table == nullptr)
            throw std::runtime_error(where + ": rows before a 'table' line");
        std::vector<std::string> cells = Cells(line);
        // The header fixes the INSERT's parameter order to the file's column order; assigning
        // `insert` finalizes the previous block's statement.
        if (expectHeader) {
            columns.clear();
            std::string sql = "INSERT INTO " + table->name + " (";
            for (size_t i = 0; i < cells.size(); ++i) {
                const Column* column = table->Find(cells[i]);
                if (column == nullptr)
                    throw std::runtime_error(where + ": " + table->name + " has no column " + cells[i]);
                // Computed columns are filled by the engine, so they cannot be inserted.
                if (!column->mirrorOf.empty())
                    throw std::runtime_error(where + ": " + cells[i] + " is computed");
                columns.push_back(column);
                sql += (i ? ", " : "") + column->name;
            }
            sql += ") VALUES (";
            for (size_t i = 0; i < cells.size(); ++i)
                sql += i ? ", ?" : "?";
            sql += ")";
            insert = Prepare(db, sql, where);
            expectHeader = false;
            continue;
        }
        // For "1 | RMB" under a six-column header this reports 2 cells for 6 columns.
        if (cells.size() != columns.size()) {
            throw std::runtime_error(where + ": " + std::to_string(cells.size()) + " cells for " +
                                     std::to_string(columns.size()) + " columns");
        }
        // Reset and clear so no value of the previous row carries over.
        sqlite3_reset(insert.get());
        sqlite3_clear_bindings(insert.get());
        for (size_t i = 0; i < cells.size(); ++i)
            BindCell(insert.get(), static_cast<int>(i) + 1, *columns[i], cells[i], where);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            throw std::runtime_error(where + ": " + table->name + ": " + sqlite3_errmsg(db));
        }
        ++counts.back().second;
    }
    // A table line as the last content leaves its header missing, an error even though no row was
    // lost.
    if (expectHeader)
        throw std::runtime_error(std::string(fileName) + ": table without a header line at the end");
    return counts;
}

// Scans character by character: a quoted span is copied whole, so ';' and '--' inside it survive;
// comments are dropped; each other ';' ends a statement.
std::vector<std::string> SplitStatements(std::string_view script) {
    std::vector<std::string> statements;
    std::string current;
    size_t i = 0;
    auto flush = [&] {
        std::string statement = std::string(TrimText(current));
        if (!statement.empty())
            statements.push_back(statement);
        current.clear();
    };
    while (i < script.size()) {
        char c = script[i];
        if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
            // A comment runs to the end of its line and is left out of the statement.
            while (i < script.size() && script[i] != '\n')
                ++i;
            continue;
        }
        // A doubled quote, as in 'it''s', closes and reopens the span, so the text is copied
        // intact; an unclosed quote runs to the end.
        if (c == '\'' || c == '"') {
            size_t close = script.find(c, i + 1);
            if (close == std::string_view::npos)
                close = script.size() - 1;
            current.append(script.substr(i, close - i + 1));
            i = close + 1;
            continue;
        }
        if (c == ';') {
            flush();
        } else {
            current += c;
        }
        ++i;
    }
    // Text after the last ';' counts too, so a script need not end with one.
    flush();
    return statements;
}

// Statements run one by one with no transaction added here; those before a failing one stay
// applied unless the caller holds a transaction.
void ExecScript(sqlite3* db, std::string_view script) {
    for (const std::string& statement : SplitStatements(script)) {
        char* error = nullptr;
        if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error != nullptr ? error : sqlite3_errmsg(db);
            sqlite3_free(error);
            throw std::runtime_error("schema statement failed: " + message + "\n" + statement);
        }
    }
}

} // namespace quenda::schema

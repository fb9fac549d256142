#pragma once
// A throw-away SQLite database file with the suite schema and only the rows a test asks for. Building
// the schema for every test would be slow, so each process builds one template file per flavour and
// every scratch database starts as a copy of it.
#include <sqlite3.h>

#include <concepts>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quenda::schema {

// One value of a row: null, a whole number, a number or a text. Converts from the literals tests write.
struct Cell : std::variant<std::nullptr_t, long long, double, std::string> {
    using Base = std::variant<std::nullptr_t, long long, double, std::string>;

    Cell() : Base(nullptr) {}

    Cell(std::nullptr_t) : Base(nullptr) {}

    template <std::integral T>
    Cell(T value) : Base(static_cast<long long>(value)) {}

    template <std::floating_point T>
    Cell(T value) : Base(static_cast<double>(value)) {}

    Cell(const char* text) : Base(std::string(text)) {}

    Cell(std::string text) : Base(std::move(text)) {}

    Cell(std::string_view text) : Base(std::string(text)) {}
};

using Row = std::vector<std::pair<std::string, Cell>>;

class ScratchDatabase {
public:
    explicit ScratchDatabase(bool withReferenceData = true);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& Path() const { return path_; }

    // One row, values bound as parameters.
    void Insert(const std::string& table, const Row& row);
    // The same, returning the key the table generated; a table without a generated key is refused.
    long long InsertReturningId(const std::string& table, const Row& row);
    // Raw SQLite text, several statements allowed.
    void Exec(const std::string& sql);
    long long Count(const std::string& table, const std::string& where = "");
    // First column of the first row as text; "" when it is NULL or there is no row.
    std::string Scalar(const std::string& sql);

private:
    sqlite3* Db();

    std::string path_;
    // Tests read their fixture from several threads at once; the handle is opened on first use.
    std::mutex openMutex_;
    sqlite3* db_ = nullptr;
};

} // namespace quenda::schema

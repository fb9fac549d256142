/*
 * Tests InitDatabase, which creates a SQLite database file holding the schema, reference rows and
 * demo data, and returns a text report. Each test works in a fresh temporary folder made by
 * mkdtemp and removed in TearDown. Count opens a file read-only to query it, and Listing shows
 * what the folder holds, so tests can check that only the expected file remains. The tests cover
 * the created contents and report, refusal to overwrite without force, replacement with force, and
 * failure on paths where no file can be made.
 */
#include "schema/Schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace quenda::schema {
namespace {

namespace fs = std::filesystem;

class InitDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, which is why it gets pattern.data() and
        // the folder is taken from the changed string.
        std::string pattern = (fs::temp_directory_path() / "quenda-init-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }

    void TearDown() override { fs::remove_all(folder_); }

    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    static void Write(const fs::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }

    static long long Count(const fs::path& file, const std::string& sql) {
        sqlite3* db = nullptr;
        // Read-only, so counting can neither create nor change the file.
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        // count(*) is never negative, so -1 marks a failed prepare or a query with no row.
        long long count = -1;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return count;
    }

    // Only the named files are left in the folder: nothing half-built stays behind.
    std::string Listing() const {
        std::string names;
        // Each name ends with a space, so one file reads "demo.db " and an empty folder reads "".
        for (const auto& entry : fs::directory_iterator(folder_))
            names += entry.path().filename().string() + " ";
        return names;
    }

    fs::path folder_;
};

TEST_F(InitDatabaseTest, CreatesSchemaReferenceAndDemoData) {
    fs::path file = folder_ / "demo.db";
    std::string report = InitDatabase(file.string(), false);
    // Every name from TableNames must exist as a table; the LIKE excludes SQLite's internal
    // tables.
    EXPECT_EQ(Count(file, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"),
              static_cast<long long>(TableNames().size()));
    EXPECT_EQ(Count(file, "SELECT count(*) FROM sqlite_master WHERE type='view'"), 9);
    EXPECT_EQ(Count(file, "SELECT count(*) FROM t_RPContract"), 1);
    EXPECT_EQ(Count(file, "SELECT count(*) FROM t_DataTypeInfo"), 21);
    EXPECT_EQ(
            report.rfind("Created " + file.string() + ": " + std::to_string(TableNames().size()) + " tables, 9 views, ",
                         0),
            0u)
            << report;
    // The report lists each table's row count in a padded column, here 48 rows of t_PeriodDate.
    EXPECT_NE(report.find("\n  t_PeriodDate                48\n"), std::string::npos) << report;
    EXPECT_EQ(Listing(), "demo.db ");
}

TEST_F(InitDatabaseTest, RefusesAnExistingFileAndLeavesItUntouched) {
    fs::path file = folder_ / "mine.db";
    // Non-database bytes let the test prove the file is left exactly as it was.
    Write(file, "precious bytes");
    try {
        InitDatabase(file.string(), false);
        FAIL() << "an existing file must not be overwritten";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "database file '" + file.string() + "' already exists; not overwritten (use --force to replace it)");
    }
    EXPECT_EQ(Read(file), "precious bytes");
    EXPECT_EQ(Listing(), "mine.db ");
}

TEST_F(InitDatabaseTest, ForceReplacesTheFileAndDropsItsStaleJournal) {
    fs::path file = folder_ / "old.db";
    InitDatabase(file.string(), false);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "DELETE FROM t_Currency", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // SQLite may try to apply a journal found beside a database when opening it. After the forced
    // rebuild, the journal must be gone and the currencies restored to three.
    Write(folder_ / "old.db-journal", "a journal of the file being replaced");

    InitDatabase(file.string(), true);
    EXPECT_EQ(Count(file, "SELECT count(*) FROM t_Currency"), 3);
    EXPECT_EQ(Listing(), "old.db ");
}

TEST_F(InitDatabaseTest, FailsClearlyWhereNoFileCanBeMade) {
    // A missing parent folder, an empty path and a path naming the folder itself must each throw,
    // leaving the folder empty.
    fs::path file = folder_ / "missing" / "demo.db";
    EXPECT_THROW(InitDatabase(file.string(), false), std::runtime_error);
    EXPECT_THROW(InitDatabase("", true), std::runtime_error);
    EXPECT_THROW(InitDatabase(folder_.string(), true), std::runtime_error);
    EXPECT_EQ(Listing(), "");
}

} // namespace
} // namespace quenda::schema

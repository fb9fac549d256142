// The test fixture's database part.
#include "fixtures/Fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quenda::test {
namespace {

TEST(FixtureTest, HoldsTheReferenceDataAndOnlyTheRowsATestInserts) {
    DbFixture fx;
    // The default fixture loads reference data: three currencies and no items.
    EXPECT_EQ(fx.Count("t_Currency"), 3);
    EXPECT_EQ(fx.Count("t_Item"), 0);
    fx.Insert("t_Item", {{"FItemID", 1}, {"FNumber", "C001"}, {"FName", "Acme"}, {"FItemClassID", 1}});
    // The count finds the row inserted as "C001" through 'c001', so this comparison ignores letter
    // case.
    EXPECT_EQ(fx.Count("t_Item", "FNumber='c001'"), 1);
    EXPECT_EQ(fx.Scalar("SELECT FName FROM t_Item WHERE FItemID=1"), "Acme");
    // Scalar gives an empty string when the query returns no row.
    EXPECT_EQ(fx.Scalar("SELECT FName FROM t_Item WHERE FItemID=2"), "");
}

TEST(FixtureTest, BareDatabaseHasTheSchemaButNoRows) {
    // false builds the schema without reference rows; tables and views such as vw_rp_companyinfo
    // exist but are empty.
    DbFixture fx(false);
    EXPECT_EQ(fx.Count("t_Currency"), 0);
    EXPECT_EQ(fx.Count("vw_rp_companyinfo"), 0);
}

TEST(FixtureTest, EachFixtureIsADatabaseOfItsOwnAndGoesAwayWithIt) {
    std::string path;
    {
        DbFixture a;
        DbFixture b;
        // Each fixture has its own file, so the delete in a leaves b with its three currencies.
        a.Exec("DELETE FROM t_Currency WHERE FCurrencyID > 1");
        EXPECT_EQ(a.Count("t_Currency"), 1);
        EXPECT_EQ(b.Count("t_Currency"), 3);
        EXPECT_NE(a.Path(), b.Path());
        path = a.Path();
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    // The file was removed when a was destroyed at the end of the block.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FixtureTest, InsertReturningIdGivesTheGeneratedKey) {
    DbFixture fx;
    long long first = fx.InsertReturningId("t_RP_Contact", {{"FType", 5}, {"FNumber", "SKD1"}});
    // The table name is matched case-insensitively, and the second generated key is one above the
    // first.
    long long second = fx.InsertReturningId("t_rp_contact", {{"FType", 5}, {"FNumber", "SKD2"}});
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(fx.Scalar("SELECT FNumber FROM t_RP_Contact WHERE FID=" + std::to_string(second)), "SKD2");
    // For t_Item, InsertReturningId throws invalid_argument instead of inserting.
    EXPECT_THROW(fx.InsertReturningId("t_Item", {{"FItemID", 5}}), std::invalid_argument);
}

TEST(FixtureTest, CellsKeepTheTypeTheyAreWrittenIn) {
    DbFixture fx;
    fx.Exec("CREATE TABLE probe (v)");
    unsigned short small = 7;
    std::string text = "text";
    // Each Cell alternative keeps its storage class: nullptr stores null; integers of any width
    // and bool store integers; float and double store reals; C strings, std::string and
    // string_view store text.
    const DbFixture::Cell cells[] = {nullptr, 1,    2L,        small, true,
                                     1.25,    0.5f, "literal", text,  std::string_view("view")};
    for (const DbFixture::Cell& cell : cells)
        fx.Insert("probe", {{"v", cell}});
    EXPECT_EQ(fx.Scalar("SELECT group_concat(typeof(v) || ':' || coalesce(v, '-'), ' ') FROM probe"),
              "null:- integer:1 integer:2 integer:7 integer:1 real:1.25 real:0.5 text:literal text:text text:view");
}

TEST(FixtureTest, DsnNamesTheDatabaseAndTheUser) {
    DbFixture fx;
    // Defaults: user 1 named administrator, language chs, SubID ar, on the fixture's own file.
    EXPECT_EQ(fx.Dsn(), "ConnectString={Provider=SQLite;Data Source=" + fx.Path() +
                                "};DBMS Name=SQLite;DBMS Version=3;UserID=1;UserName=administrator;LANGUAGE=chs;"
                                "SubID=ar;Z8Version=STD;MachineName=testhost;IP=127.0.0.1");
    std::string clerk = fx.Dsn(2, "en", "ap");
    EXPECT_NE(clerk.find(";UserID=2;UserName=clerk;LANGUAGE=en;SubID=ap;"), std::string::npos) << clerk;
    // A user id with no known name gives an empty UserName.
    EXPECT_NE(fx.Dsn(99).find(";UserID=99;UserName=;"), std::string::npos);
}

TEST(FixtureTest, FaultsNameTheStatement) {
    DbFixture fx;
    try {
        fx.Exec("UPDATE t_None SET x=1");
        FAIL();
    } catch (const std::runtime_error& error) {
        // As with ExecScript, the message is SQLite's error, a line feed, then the statement.
        EXPECT_STREQ(error.what(), "no such table: t_None\nUPDATE t_None SET x=1");
    }
    EXPECT_THROW(fx.Insert("t_Item", {{"FNone", 1}}), std::runtime_error);
    // An empty column list throws invalid_argument, while an unknown column fails in SQLite with
    // runtime_error.
    EXPECT_THROW(fx.Insert("t_Item", {}), std::invalid_argument);
}

} // namespace
} // namespace quenda::test

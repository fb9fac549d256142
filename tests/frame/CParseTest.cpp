/*
 * Tests CParse, which reads a property string of key=value items separated by semicolons, where a
 * value in braces may itself hold semicolons and equals signs. Keys match without regard to letter
 * case, and blanks around keys and values are trimmed. Typed accessors such as ConStr, UserID and
 * LanguageID read from the parsed items. One parser can parse again, and each parse replaces the
 * properties of the last.
 */
#include "frame/CParse.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

TEST(CParse, ReadsPlainAndBracedValues) {
    CParse p;
    // Text after a closing brace up to the next semicolon is dropped, as " ignored " is here.
    ASSERT_TRUE(p.ParseString(
            "ConnectString={Provider=SQLite;Data Source=a b.db} ignored ;  DBMS Name = SQLite ;UserID=7;UserName=Ann Lee"));
    EXPECT_EQ(p.ConStr(), "Provider=SQLite;Data Source=a b.db");
    EXPECT_EQ(p.ConDBMSName(), "SQLite");
    EXPECT_EQ(p.GetProperty("dbms name"), "SQLite"); // any letter case
    EXPECT_EQ(p.UserID(), 7);
    EXPECT_EQ(p.UserName(), "Ann Lee"); // blanks inside stay
    // With no LANGUAGE item, LanguageID still answers, with chs.
    EXPECT_EQ(p.LanguageID(), "chs");   // absent
    EXPECT_EQ(p.PropsString().substr(0, 14), "ConnectString=");
}

TEST(CParse, EdgeCasesOfTheItemList) {
    struct Case {
        const char* text;
        std::vector<std::pair<const char*, const char*>> props;
        std::vector<const char*> absent;
    };

    // A leading =x leaves no property a at all, and a doubled semicolon becomes part of the next
    // key, so ;b is found but b is not.
    const Case cases[] = {
            {"LANGUAGE=;x=1", {{"LANGUAGE", ""}, {"x", "1"}}, {}},
            {"lonely", {{"lonely", ""}}, {}},
            // An item without "=" runs into the next key, ";" included.
            {"a;b=1;c=2", {{"a;b", "1"}, {"c", "2"}}, {"a", "b"}},
            {"=x;a=1", {}, {"a"}},
            {"", {}, {"a"}},
            {"a=1;;b=2", {{"a", "1"}, {";b", "2"}}, {"b"}},
            {"k={v;w=1}tail;n=2", {{"k", "v;w=1"}, {"n", "2"}}, {}},
            {" k = { v } ; n = 2 ", {{"k", "v"}, {"n", "2"}}, {}},
    };
    for (const auto& c : cases) {
        CParse p;
        ASSERT_TRUE(p.ParseString(c.text)) << c.text;
        for (const auto& [k, v] : c.props)
            EXPECT_EQ(p.GetProperty(k), v) << c.text << " / " << k;
        for (const char* k : c.absent)
            EXPECT_FALSE(p.HasProperty(k)) << c.text << " / " << k;
    }
}

TEST(CParse, FailuresCarryTheirErrors) {
    CParse p;
    // Two keys that differ only in letter case count as a duplicate and are refused.
    EXPECT_THROW(p.ParseString("UserID=1;userid=2"), ComError);
    // A brace that is never closed would swallow every property after it; an item repeated inside the
    // connect string would be ignored without a word.
    for (const char* text : {"k={unclosed", "ConnectString={Provider=SQLite;Data Source=a.db;UserID=1;LANGUAGE=en",
                             "ConnectString={Provider=SQLite;Data Source=a.db;data source=b.db};UserID=1",
                             "ConnectString={Provider=SQLite;Busy Timeout=1; Busy Timeout =2}"}) {
        SCOPED_TRACE(text);
        try {
            p.ParseString(text);
            FAIL() << "accepted";
        } catch (const ComError& e) {
            // Inside the braces, duplicates are also compared ignoring case and blanks, as "data
            // source" against "Data Source" and a padded "Busy Timeout" show.
            EXPECT_EQ(e.Number(), err::kInvalidCall);
        }
    }
    ASSERT_TRUE(p.ParseString("ConnectString={Provider=SQLite;Data Source=a.db;Synchronous=Normal};UserID=1"));
    // 12.5 parses as plain text, and only UserID, which wants a whole number, fails with a type
    // mismatch. ConStr fails because this parse, unlike the previous one, has no ConnectString.
    ASSERT_TRUE(p.ParseString("UserID=12.5;X=1"));
    try {
        p.UserID();
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kTypeMismatch);
    }
    try {
        p.ConStr();
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kInvalidCall);
        EXPECT_NE(e.Description().find("ConnectString"), std::string::npos);
    }
}

TEST(CParse, EditionNames) {
    struct Case {
        const char* edition;
        const char* out;
    };

    const Case cases[] = {{"NPX", "NPX_SalesCredit.SetData"},
                          {"npx", "NPX_SalesCredit.SetData"},
                          {"STD", "SalesCredit.SetData"},
                          {"", "SalesCredit.SetData"}};
    for (const auto& c : cases) {
        CParse p;
        // Only an NPX edition, in any letter case, prefixes the object name; other or empty
        // editions leave the name unchanged, and a parse with no Z8Version item at all makes the
        // call an error.
        p.ParseString(std::string("Z8Version=") + c.edition);
        EXPECT_EQ(p.GetQvObjectName("SalesCredit.SetData"), c.out);
    }
    CParse none;
    none.ParseString("a=1");
    EXPECT_THROW(none.GetQvObjectName("x"), ComError);
}

} // namespace
} // namespace quenda

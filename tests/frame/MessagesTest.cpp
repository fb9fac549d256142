/*
 * Tests message translation by language, %n formatting, one-sided blank trimming and RaiseError's
 * translated description. They also check that translating, even when the resource loader cannot
 * be created, leaves the thread's pending error as it was.
 */
#include "frame/Messages.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

namespace quenda {
namespace {

constexpr const char* kText = "财务日期不能小于单据日期";

TEST(Messages, TranslatesForTheCallersLanguageKeepingBlanks) {
    EXPECT_EQ(TranslateMessage(kText, "chs"), kText);
    EXPECT_EQ(TranslateMessage("  x  ", "chs"), "  x  ");
    std::string english = TranslateMessage(kText, "en");
    EXPECT_NE(english, kText);
    EXPECT_FALSE(english.empty());
    // Leading and trailing blanks are kept around the translated text.
    EXPECT_EQ(TranslateMessage(std::string("  ") + kText + " ", "en"), "  " + english + " ");
    EXPECT_EQ(TranslateMessage("未知的文字", "en"), "未知的文字"); // unknown: unchanged
    EXPECT_EQ(TranslateMessage(kText, "CHS"), kText);              // the loader runs, and has no such file
}

TEST(Messages, NeverDisturbsThePendingError) {
    SetPendingError(ComError(err::kBusinessRule, "Quenda.X.Y", "pending"));
    TranslateMessage(kText, "en");
    EXPECT_EQ(PendingError().number, err::kBusinessRule);
    EXPECT_EQ(PendingError().source, "Quenda.X.Y");
    {
        host::Registry::FailCreation fail("ResLoader.Loader");
        // With the loader's creation failing, the text comes back unchanged and the pending error
        // is still intact afterwards.
        EXPECT_EQ(TranslateMessage(" 文 ", "en"), " 文 ");
    }
    EXPECT_EQ(PendingError().description, "pending");
    ClearPendingError();
}

TEST(Messages, FormatTrimAndRaise) {
    EXPECT_EQ(FormatMessage("%1-%2", "chs", {Variant("a"), Variant(2)}), "a-2");
    EXPECT_EQ(FormatMessage("none", "chs", {Variant("a")}), "none");
    std::string s = "  ab ";
    // Each call trims one side, chosen by the flag, and returns how many blanks it removed: first
    // the two leading, then the one trailing.
    EXPECT_EQ(TrimBlanks(s, true), 2);
    EXPECT_EQ(TrimBlanks(s, false), 1);
    EXPECT_EQ(s, "ab");
    std::string blanks = "   ";
    // A string of only blanks loses all three.
    EXPECT_EQ(TrimBlanks(blanks, false), 3);
    try {
        RaiseError(err::kBusinessRule, "Quenda.NewBillUpdate.SaveReceiveBill", kText, "en");
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kBusinessRule);
        // The raised description is the text translated for the language passed.
        EXPECT_EQ(e.Description(), TranslateMessage(kText, "en"));
    }
}

} // namespace
} // namespace quenda

/*
 * Tests how ResourceFile reads tab-separated key/value text, how it looks keys up, and how it
 * finds the file for a language. Parse yields entries (key, value, line) and problems (line,
 * reason). The table-driven test flattens both into plain vectors, so each case states only the
 * expected pairs and the 1-based lines reported as malformed. Further tests check that a duplicate
 * key's reason cites the first line and that Lookup matches keys byte for byte. They also check
 * that ForLanguage returns one shared instance for any letter case and any calling thread.
 */
#include "suite/res/ResourceFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quenda::suite {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One parse scenario. name labels the generated test, and problemLines lists the 1-based lines
// expected from Problems(), in the order they are reported.
struct FormatCase {
    const char* name;
    std::string content;
    Pairs entries;
    std::vector<std::size_t> problemLines;
};

// gtest calls this to print a failing parameter; printing only the name keeps multi-line and
// non-ASCII content out of the failure output.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ResourceFileFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(ResourceFileFormat, ReadsEntriesAndReportsMalformedLines) {
    const FormatCase& c = GetParam();
    const ResourceFile file = ResourceFile::Parse(c.content);
    Pairs entries;
    for (const auto& entry : file.Entries()) {
        entries.emplace_back(entry.key, entry.value);
    }
    std::vector<std::size_t> problemLines;
    for (const auto& problem : file.Problems()) {
        problemLines.push_back(problem.line);
        // Only the line is compared with the case; the reason text is free, so it is merely
        // required to be non-empty.
        EXPECT_FALSE(problem.reason.empty());
    }
    // Vector comparison checks order too, so entries must come out in file order.
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(problemLines, c.problemLines);
}

INSTANTIATE_TEST_SUITE_P(
        Cases,
        ResourceFileFormat,
        testing::Values(
                FormatCase{"Empty", "", {}, {}},
                FormatCase{"OneEntry", "a\tb\n", {{"a", "b"}}, {}},
                FormatCase{"ChineseKey", "单据\tBill\n", {{"单据", "Bill"}}, {}},
                FormatCase{"LastLineWithoutLineFeed", "a\tb\nc\td", {{"a", "b"}, {"c", "d"}}, {}},
                FormatCase{"CrLfLineEnds", "a\tb\r\nc\td\r\n", {{"a", "b"}, {"c", "d"}}, {}},
                FormatCase{"CrInsideValueIsKept", "a\tb\rc\n", {{"a", "b\rc"}}, {}},
                FormatCase{"CommentsAndBlankLinesIgnored", "# note\n\n   \n\t\n \t \na\tb\n#x\ty\n", {{"a", "b"}}, {}},
                FormatCase{"ByteOrderMarkSkipped",
                           "\xEF\xBB\xBF"
                           "a\tb\n",
                           {{"a", "b"}},
                           {}},
                FormatCase{"Escapes", "k\\tx\\\\\tv\\n\\r\\s\\#\\\\\\t\n", {{"k\tx\\", "v\n\r #\\\t"}}, {}},
                FormatCase{"EscapedHashStartsKey", "\\#k\tv\n", {{"#k", "v"}}, {}},
                FormatCase{"BlanksAtValueEndsKept", "k\t\\sv \n", {{"k", " v "}}, {}},
                FormatCase{"BlanksOfKeyKept", " k \tv\n", {{" k ", "v"}}, {}},
                FormatCase{"EmptyValue", "k\t\n", {{"k", ""}}, {}},
                FormatCase{"NoTab", "kv\na\tb\n", {{"a", "b"}}, {1}},
                FormatCase{"HashNotFirstIsNoComment", " # note\n", {}, {1}},
                FormatCase{"TwoTabs", "a\tb\tc\n", {}, {1}},
                FormatCase{"EmptyKey", "\tv\n", {}, {1}},
                FormatCase{"UnknownEscapeInValue", "a\t\\q\n", {}, {1}},
                FormatCase{"UnknownEscapeInKey", "\\x\tb\n", {}, {1}},
                FormatCase{"BackslashAtEnd", "a\tb\\\n", {}, {1}},
                FormatCase{"BackslashAtEndOfKey", "a\\\tb\n", {}, {1}},
                FormatCase{"DuplicateKeyKeepsFirst", "a\t1\na\t2\nb\t3\n", {{"a", "1"}, {"b", "3"}}, {2}},
                FormatCase{"InvalidUtf8", "\xC3\x28\tv\n", {}, {1}},
                FormatCase{"OverlongUtf8", "\xC0\xAF\tv\n", {}, {1}},
                FormatCase{"SurrogateInUtf8", "k\t\xED\xA0\x80\n", {}, {1}},
                FormatCase{"TruncatedUtf8", "k\t\xE4\xB8", {}, {1}},
                FormatCase{"LineNumbersCountEveryLine", "# c\n\nbad\r\na\tb\n\\z\tc\n", {{"a", "b"}}, {3, 5}}),
        [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(ResourceFile, DuplicateKeyNamesTheFirstLine) {
    const ResourceFile file = ResourceFile::Parse("# c\na\t1\na\t2\n");
    ASSERT_EQ(file.Problems().size(), 1u);
    EXPECT_THAT(file.Problems()[0].reason, testing::HasSubstr("line 2"));
    ASSERT_EQ(file.Entries().size(), 1u);
    EXPECT_EQ(file.Entries()[0].line, 2u);
}

TEST(ResourceFile, LookupMatchesExactly) {
    // Lookup is exact: a blank added at either end, a different letter case, a prefix of a key and
    // the empty text all miss. The \s escapes give the third value its leading and trailing
    // spaces.
    const ResourceFile file = ResourceFile::Parse("单据\tBill\nKey\tValue\n第\t\\sline\\s\n");
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
            {"单据", "Bill"},        {"Key", "Value"},        {"第", " line "},
            {" 单据", std::nullopt}, {"单据 ", std::nullopt}, {"key", std::nullopt},
            {"单", std::nullopt},    {"", std::nullopt},      {"unknown", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(file.Lookup(text), expected) << "text: \"" << text << "\"";
    }
}

TEST(ResourceFile, ForLanguageFindsTheEmbeddedFileWhateverTheCase) {
    // ForLanguage matches the code case-insensitively and returns the same pointer, so files can
    // be compared by address.
    const ResourceFile* english = ResourceFile::ForLanguage("en");
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(ResourceFile::ForLanguage("EN"), english);
    EXPECT_EQ(ResourceFile::ForLanguage("eN"), english);
}

TEST(ResourceFile, ForLanguageWithoutAFileIsNull) {
    // Only an exact code matches: other codes, partial or padded codes and the embedded file's own
    // name all give null.
    for (const char* language : {"chs", "CHS", "", "fr", "e", "en.txt", "Z8ArAp.en", "en ", " en"}) {
        EXPECT_EQ(ResourceFile::ForLanguage(language), nullptr) << "language: \"" << language << "\"";
    }
}

TEST(ResourceFile, ForLanguageGivesEveryThreadTheSameFile) {
    constexpr std::size_t kThreads = 8;
    // Zero-initialised, so a slot no thread wrote stays null and fails the check below.
    std::array<const ResourceFile*, kThreads> seen{};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kThreads; ++i) {
        // Half the threads ask for "en" and half for "EN" at the same time. Each writes only its
        // own slot, and join orders those writes before the reads.
        threads.emplace_back([&seen, i] { seen[i] = ResourceFile::ForLanguage(i % 2 == 0 ? "en" : "EN"); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_NE(seen[0], nullptr);
    for (const ResourceFile* file : seen) {
        // Every thread must have received the same non-null pointer, whichever call got there
        // first.
        EXPECT_EQ(file, seen[0]);
    }
}

} // namespace
} // namespace quenda::suite

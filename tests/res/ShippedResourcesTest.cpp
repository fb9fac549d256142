// Checks over the resource files that ship with the program.
#include "core/Embedded.h"
#include "suite/res/ResourceFile.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenda::suite {
namespace {

// When no English file exists, the test is marked failed and a static empty file is returned, so
// the callers' loops see no entries instead of dereferencing null.
const ResourceFile& English() {
    const ResourceFile* file = ResourceFile::ForLanguage("en");
    if (file == nullptr) {
        ADD_FAILURE() << "no English resource file";
        static const ResourceFile kEmpty;
        return kEmpty;
    }
    return *file;
}

// Code points of a UTF-8 text (the reader has already rejected malformed UTF-8).
std::vector<char32_t> CodePoints(std::string_view text) {
    std::vector<char32_t> result;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, otherwise four. Continuation bytes are not inspected.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // 0x7F >> length masks the lead's payload bits (0x1F for two bytes, 0x0F for three, 0x07
        // for four). Example: 单 is E5 8D 95, which gives 0x05, then (0x05<<6)|0x0D = 0x14D, then
        // (0x14D<<6)|0x15 = 0x5355.
        char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        // The bound keeps a cut-off sequence from reading past the end; i still advances by the
        // full length, which ends the outer loop.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        result.push_back(codePoint);
        i += length;
    }
    return result;
}

// Chinese ideographs and the full-width punctuation written with them.
bool IsChinese(char32_t c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

bool HasChinese(std::string_view text) {
    for (char32_t c : CodePoints(text)) {
        if (IsChinese(c)) {
            return true;
        }
    }
    return false;
}

// The %1, %2, ... placeholders of a text.
std::set<std::string> Placeholders(std::string_view text) {
    std::set<std::string> result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t end = i + 1;
        // Only a '%' at i starts a run, and end steps over the digits after it. Example: in
        // "%12x", end goes from 1 to 3, so "%12" is taken and i jumps to the last digit. A lone
        // '%' leaves end at i + 1 and adds nothing.
        while (text[i] == '%' && end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        if (end > i + 1) {
            result.emplace(text.substr(i, end - i));
            i = end - 1;
        }
    }
    return result;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

TEST(ShippedResources, EnglishFileHasNoMalformedLines) {
    // Each problem becomes its own failure with its line, so one run reports them all.
    for (const auto& problem : English().Problems()) {
        ADD_FAILURE() << "Z8ArAp.en.txt line " << problem.line << ": " << problem.reason;
    }
    EXPECT_FALSE(English().Entries().empty());
}

TEST(ShippedResources, KeysAreChineseTextsWithoutBlanksAtTheEnds) {
    for (const auto& entry : English().Entries()) {
        // Any failure below is tagged with the entry's line and key.
        SCOPED_TRACE("line " + std::to_string(entry.line) + ": " + entry.key);
        EXPECT_TRUE(HasChinese(entry.key));
        // Parse reports empty keys as problems, so front() and back() always have a character to
        // read here.
        EXPECT_FALSE(IsBlank(entry.key.front())) << "blank at the start";
        EXPECT_FALSE(IsBlank(entry.key.back())) << "blank at the end";
    }
}

TEST(ShippedResources, ValuesAreNonEmptyEnglish) {
    for (const auto& entry : English().Entries()) {
        SCOPED_TRACE("line " + std::to_string(entry.line) + ": " + entry.key);
        EXPECT_FALSE(entry.value.empty());
        EXPECT_FALSE(HasChinese(entry.value)) << entry.value;
        // Some translations are placed inside SQL text literals.
        EXPECT_EQ(entry.value.find('\''), std::string::npos) << entry.value;
    }
}

TEST(ShippedResources, ValuesKeepThePlaceholdersOfTheirKeys) {
    for (const auto& entry : English().Entries()) {
        SCOPED_TRACE("line " + std::to_string(entry.line) + ": " + entry.key);
        // Compared as sets: each distinct %n must appear in both texts, but order and repeats may
        // differ. For example, key "%1-%2" and value "%2 %1" pass.
        EXPECT_EQ(Placeholders(entry.value), Placeholders(entry.key)) << entry.value;
    }
}

// A blank at either end of a value is written as an escape, so that an editor cannot drop it.
TEST(ShippedResources, EnglishFileWritesBlanksAtValueEndsAsEscapes) {
    // The raw embedded text is read because Entries() holds values with escapes resolved, where an
    // escaped \s and a literal blank look the same.
    std::string_view content = embedded::Find(embedded::resources(), "Z8ArAp.en.txt");
    std::size_t lineNumber = 0;
    while (!content.empty()) {
        ++lineNumber;
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // With no '\n' left, the whole remainder is the last line and the loop ends after it.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        // Dropping the CR of a CRLF ending keeps it from being taken as a trailing blank.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t tab = line.find('\t');
        // The first check covers the value's end, and the second covers the character just after
        // the tab, which is the value's start.
        EXPECT_FALSE(IsBlank(line.back())) << "line " << lineNumber;
        EXPECT_FALSE(tab + 1 < line.size() && IsBlank(line[tab + 1])) << "line " << lineNumber;
    }
}

TEST(ShippedResources, EnglishTranslationsResolveEscapes) {
    // The cases cover a plain sentence, a value with \s at both ends, full-width punctuation, and
    // placeholders carried into the translation.
    const std::vector<std::pair<std::string, std::string>> cases = {
            {"单据已经被审核。", "The bill has already been audited."},
            {"第", " line "},
            {"]，", "], "},
            {"删除凭证：%1-%2 会计年度:%3 会计期间:%4", "Delete voucher: %1-%2 Fiscal year: %3 Period: %4"},
    };
    for (const auto& [key, value] : cases) {
        EXPECT_EQ(English().Lookup(key), value) << key;
    }
}

} // namespace
} // namespace quenda::suite

/*
 * Checks the SQL Server tokenizer in Token.h and Rewrite.h. A parameterized suite passes each text
 * through Tokenize and requires Render to give the input back character for character. It then
 * compares the tokens left after dropping trivia, by kind and text, against an expected list. Two
 * further tests require each unterminated string, quoted name or block comment to throw
 * TranslationError. They also check that StringValue, NameValue and QuoteText remove and add the
 * doubled quote characters.
 */
#include "db/tsql/Rewrite.h"
#include "db/tsql/Token.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

// One input text and the tokens it must yield once trivia are dropped; the comment case shows that
// comments and whitespace count as trivia.
struct TokenCase {
    const char* sql;
    std::vector<std::pair<TokenKind, std::string>> significant;
};

class TokenizerCases : public ::testing::TestWithParam<TokenCase> {};

// Both checks run on every case: a lossless split, and the right significant tokens.
TEST_P(TokenizerCases, SplitsAndKeepsEveryCharacter) {
    const TokenCase& c = GetParam();
    const Tokens tokens = Tokenize(c.sql);
    // Render must rebuild the exact input, trivia included, so a rewrite that edits some tokens
    // can leave every other character in place.
    EXPECT_EQ(Render(tokens), c.sql);
    std::vector<std::pair<TokenKind, std::string>> significant;
    for (const Token& t : tokens) {
        // Only trivia is filtered out; every other token keeps its kind and its full text, quotes
        // and prefixes included.
        if (!t.IsTrivia()) {
            significant.emplace_back(t.kind, t.text);
        }
    }
    EXPECT_EQ(significant, c.significant);
}

using K = TokenKind;

INSTANTIATE_TEST_SUITE_P(
        Lexical,
        TokenizerCases,
        ::testing::Values(TokenCase{"select 'O''Neil'", {{K::Word, "select"}, {K::String, "'O''Neil'"}}},
                          TokenCase{"N'第' + n'x'", {{K::String, "N'第'"}, {K::Symbol, "+"}, {K::String, "n'x'"}}},
                          TokenCase{"[my col].\"x\"\"y\"",
                                    {{K::QuotedName, "[my col]"}, {K::Symbol, "."}, {K::QuotedName, "\"x\"\"y\""}}},
                          TokenCase{"a -- note ; b\n/* x /* nested */ ; */ c", {{K::Word, "a"}, {K::Word, "c"}}},
                          TokenCase{"1E-05 .5 12.75 0x1F 3",
                                    {{K::Number, "1E-05"},
                                     {K::Number, ".5"},
                                     {K::Number, "12.75"},
                                     {K::Number, "0x1F"},
                                     {K::Number, "3"}}},
                          TokenCase{"@v @@IDENTITY #t ##g ?",
                                    {{K::Variable, "@v"},
                                     {K::Variable, "@@IDENTITY"},
                                     {K::TempName, "#t"},
                                     {K::TempName, "##g"},
                                     {K::Param, "?"}}},
                          TokenCase{"a<>b!=c>=d<=e!<f!>g",
                                    {{K::Word, "a"},
                                     {K::Symbol, "<>"},
                                     {K::Word, "b"},
                                     {K::Symbol, "!="},
                                     {K::Word, "c"},
                                     {K::Symbol, ">="},
                                     {K::Word, "d"},
                                     {K::Symbol, "<="},
                                     {K::Word, "e"},
                                     {K::Symbol, "!<"},
                                     {K::Word, "f"},
                                     {K::Symbol, "!>"},
                                     {K::Word, "g"}}},
                          // "- -50" is a minus and a negative number, "--" a comment.
                          TokenCase{"x - -50 --50",
                                    {{K::Word, "x"}, {K::Symbol, "-"}, {K::Symbol, "-"}, {K::Number, "50"}}},
                          TokenCase{"FStatus&239|4",
                                    {{K::Word, "FStatus"},
                                     {K::Symbol, "&"},
                                     {K::Number, "239"},
                                     {K::Symbol, "|"},
                                     {K::Number, "4"}}},
                          TokenCase{"名称='是'", {{K::Word, "名称"}, {K::Symbol, "="}, {K::String, "'是'"}}}));

TEST(Tokenizer, UnterminatedTextsAreErrors) {
    // Each text opens a string, bracketed name, double-quoted name or block comment that never
    // closes; streaming sql names the failing case.
    for (const char* sql : {"select 'abc", "select [abc", "select \"abc", "a /* b"}) {
        EXPECT_THROW(Tokenize(sql), TranslationError) << sql;
    }
}

TEST(Tokenizer, ValuesOfQuotedTokens) {
    // StringValue drops the N prefix and the outer quotes and halves doubled quotes, so N'O''Neil'
    // gives O'Neil.
    EXPECT_EQ(StringValue(Tokenize("N'O''Neil'")[0]), "O'Neil");
    // NameValue does the same for brackets: [a]]b] gives a]b.
    EXPECT_EQ(NameValue(Tokenize("[a]]b]")[0]), "a]b");
    // QuoteText is the reverse: it doubles each quote and wraps the text, so O'Neil becomes
    // 'O''Neil'.
    EXPECT_EQ(QuoteText("O'Neil"), "'O''Neil'");
}

} // namespace
} // namespace quenda::db::tsql

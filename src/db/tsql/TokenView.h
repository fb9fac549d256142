#pragma once
// Navigation over the significant tokens of a statement, and edits that keep every untouched character.
#include "db/tsql/Token.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::db::tsql {

// The significant (non-blank, non-comment) tokens of a token list, with matching parentheses. Positions
// in a view are "k"; positions in the token list are "i".
class SigView {
public:
    // `statement` is quoted in errors (unbalanced parentheses).
    SigView(const Tokens& tokens, std::string_view statement);

    std::size_t size() const { return entries_.size(); }

    const Token& operator[](std::size_t k) const { return (*tokens_)[entries_[k].index]; }

    std::size_t Index(std::size_t k) const { return k < entries_.size() ? entries_[k].index : tokens_->size(); }

    // For "(" at k: the k of its ")". For anything else: k.
    std::size_t Close(std::size_t k) const { return entries_[k].match; }

    // For ")" at k: the k of its "(". For anything else: k.
    std::size_t Open(std::size_t k) const { return entries_[k].match; }

    bool IsWord(std::size_t k, std::string_view word) const { return k < size() && (*this)[k].IsWord(word); }

    bool IsSymbol(std::size_t k, std::string_view s) const { return k < size() && (*this)[k].IsSymbol(s); }

    const Tokens& tokens() const { return *tokens_; }

private:
    const Tokens* tokens_;

    struct Entry {
        std::size_t index; // position in the token list
        std::size_t match; // the matching parenthesis, or the entry itself
    };

    std::vector<Entry> entries_;
};

// Collected changes to a token list, applied in one pass. Inserted text is tokenized, so later rules see
// it as tokens like any other.
class Edits {
public:
    explicit Edits(const Tokens& tokens);

    void Replace(std::size_t i, std::string text);
    // A replacement that is still the same literal in another spelling (N'x' -> 'x').
    void ReplaceKeepingLiteral(std::size_t i, std::string text);
    void Remove(std::size_t i);
    // Removes tokens [b, e).
    void RemoveRange(std::size_t b, std::size_t e);
    // Text before token i; a later call lands nearer the token.
    void Before(std::size_t i, std::string_view text);
    // Text after token i; a later call lands further from the token.
    void After(std::size_t i, std::string_view text);
    // Wraps tokens [first, last] in open ... close; a later wrap of the same tokens lands outside.
    void Wrap(std::size_t first, std::size_t last, std::string_view open, std::string_view close);

    bool Empty() const { return slots_.empty(); }

    // The edited tokens; `source` is the list the edits were collected on.
    Tokens Apply(Tokens&& source) const;

private:
    struct Slot {
        std::string before;
        std::string after;
        std::string replace;
        bool replaced = false;
        bool keepLiteral = false;
    };

    Slot& At(std::size_t i);

    std::vector<int> slotOf_; // per token: its slot, or -1 when the token is untouched
    std::vector<Slot> slots_;
};

// Text assembled from runs of a statement and new words, read back into tokens at the end. The literals
// of the copied runs stay known as the batch's literals, as they would through Edits.
class Composer {
public:
    Composer() = default;

    explicit Composer(std::string_view text) { text_ = text; }

    Composer& operator+=(std::string_view text) {
        text_ += text;
        return *this;
    }

    Composer& operator+=(const Composer& other);
    // The source text of view positions [b, e), trivia inside included.
    Composer& Copy(const SigView& v, std::size_t b, std::size_t e);

    bool empty() const { return text_.empty(); }

    Tokens Finish() const;

private:
    std::string text_;
    std::vector<std::pair<std::size_t, int>> literals_; // offset in text_, literal number; in text order
};

} // namespace quenda::db::tsql

/*
 * Builds the view and editing tools the rewrite rules work through. SigView indexes the tokens
 * that are neither blanks nor comments, pairs each parenthesis with its partner, and throws on
 * imbalance. Edits gathers replacements and insertions per token index, and Apply builds the new
 * token list from them. Composer assembles new text from view ranges and carries literal numbers
 * over to the tokens Finish makes from it.
 */
#include "db/tsql/TokenView.h"

#include "db/tsql/Rewrite.h"

namespace quenda::db::tsql {

SigView::SigView(const Tokens& tokens, std::string_view statement) : tokens_(&tokens) {
    entries_.reserve(tokens.size());
    std::size_t depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.IsTrivia()) {
            continue;
        }
        const std::size_t k = entries_.size();
        // match starts as the entry's own position, meaning unmatched; only parentheses ever
        // change it.
        entries_.push_back(Entry{i, k});
        if (t.IsSymbol("(")) {
            ++depth;
        } else if (t.IsSymbol(")")) {
            if (depth == 0) {
                throw TranslationError("unbalanced parentheses", std::string(statement));
            }
            --depth;
            // The nearest "(" still unmatched.
            std::size_t open = k;
            while (open > 0) {
                --open;
                if (entries_[open].match == open && (*tokens_)[entries_[open].index].IsSymbol("(")) {
                    break;
                }
            }
            entries_[open].match = k;
            entries_[k].match = open;
        }
    }
    if (depth != 0) {
        throw TranslationError("unbalanced parentheses", std::string(statement));
    }
}

Edits::Edits(const Tokens& tokens) : slotOf_(tokens.size(), -1) {}

Edits::Slot& Edits::At(std::size_t i) {
    // Slots are made on first use, so Apply can pass over untouched tokens by checking slotOf_
    // alone.
    if (slotOf_[i] < 0) {
        slotOf_[i] = static_cast<int>(slots_.size());
        slots_.emplace_back();
    }
    return slots_[static_cast<std::size_t>(slotOf_[i])];
}

void Edits::Replace(std::size_t i, std::string text) {
    Slot& slot = At(i);
    slot.replace = std::move(text);
    slot.replaced = true;
    slot.keepLiteral = false;
}

void Edits::ReplaceKeepingLiteral(std::size_t i, std::string text) {
    Replace(i, std::move(text));
    // This is set after Replace because Replace clears keepLiteral.
    At(i).keepLiteral = true;
}

void Edits::Remove(std::size_t i) {
    Replace(i, std::string());
}

void Edits::RemoveRange(std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) {
        Remove(i);
    }
}

void Edits::Before(std::size_t i, std::string_view text) {
    At(i).before += text;
}

void Edits::After(std::size_t i, std::string_view text) {
    At(i).after += text;
}

void Edits::Wrap(std::size_t first, std::size_t last, std::string_view open, std::string_view close) {
    // open goes in front of any earlier text and close goes after it, so a later Wrap on the same
    // tokens encloses an earlier one.
    At(first).before.insert(0, open);
    At(last).after += close;
}

Tokens Edits::Apply(Tokens&& source) const {
    if (slots_.empty()) {
        return std::move(source);
    }
    Tokens out;
    out.reserve(source.size() + 2 * slots_.size());
    auto append = [&out](const std::string& text, std::size_t pos) {
        if (text.empty()) {
            return;
        }
        // Inserted text is tokenized again. Text placed before or after a token gets kNoPos, while
        // a replacement takes the replaced token's pos.
        for (Token& t : Tokenize(text)) {
            t.pos = pos;
            out.push_back(std::move(t));
        }
    };
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (slotOf_[i] < 0) {
            out.push_back(std::move(source[i]));
            continue;
        }
        const Slot& slot = slots_[static_cast<std::size_t>(slotOf_[i])];
        append(slot.before, kNoPos);
        if (slot.replaced) {
            const std::size_t first = out.size();
            append(slot.replace, source[i].pos);
            // The literal number survives only when the replacement is exactly one token. A
            // removal appends nothing, so the token disappears.
            if (slot.keepLiteral && out.size() == first + 1) {
                out.back().lit = source[i].lit;
            }
        } else {
            out.push_back(std::move(source[i]));
        }
        append(slot.after, kNoPos);
    }
    return out;
}

Composer& Composer::operator+=(const Composer& other) {
    // other's offsets are shifted by the current length before its text is appended.
    for (const auto& [at, lit] : other.literals_) {
        literals_.emplace_back(text_.size() + at, lit);
    }
    text_ += other.text_;
    return *this;
}

Composer& Composer::Copy(const SigView& v, std::size_t b, std::size_t e) {
    // Copies from the token at b through the token at e-1, including the trivia between them. An
    // empty or out-of-range span adds nothing.
    if (b >= e || b >= v.size()) {
        return *this;
    }
    const Tokens& tokens = v.tokens();
    const std::size_t last = v.Index(e - 1);
    for (std::size_t i = v.Index(b); i <= last; ++i) {
        if (tokens[i].lit >= 0) {
            literals_.emplace_back(text_.size(), tokens[i].lit);
        }
        text_ += tokens[i].text;
    }
    return *this;
}

Tokens Composer::Finish() const {
    Tokens tokens = Tokenize(text_);
    std::size_t next = 0;
    for (Token& t : tokens) {
        // A single forward pass over literals_, which Copy and += fill in rising offset order. A
        // token gets a number only if it starts exactly at a recorded offset and is still a Number
        // or String.
        while (next < literals_.size() && literals_[next].first < t.pos) {
            ++next;
        }
        if (next < literals_.size() && literals_[next].first == t.pos &&
            (t.kind == TokenKind::Number || t.kind == TokenKind::String)) {
            t.lit = literals_[next].second;
        }
    }
    return tokens;
}

} // namespace quenda::db::tsql

#include "db/tsql/TokenView.h"

#include "db/tsql/Rewrite.h"

namespace quenda::db::tsql {

SigView::SigView(const Tokens& tokens, std::string_view statement) : tokens_(&tokens) {
    index_.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].IsTrivia()) {
            index_.push_back(i);
        }
    }
    close_.resize(index_.size());
    open_.resize(index_.size());
    std::vector<std::size_t> stack;
    for (std::size_t k = 0; k < index_.size(); ++k) {
        close_[k] = k;
        open_[k] = k;
        const Token& t = tokens[index_[k]];
        if (t.IsSymbol("(")) {
            stack.push_back(k);
        } else if (t.IsSymbol(")")) {
            if (stack.empty()) {
                throw TranslationError("unbalanced parentheses", std::string(statement));
            }
            close_[stack.back()] = k;
            open_[k] = stack.back();
            stack.pop_back();
        }
    }
    if (!stack.empty()) {
        throw TranslationError("unbalanced parentheses", std::string(statement));
    }
}

std::string SigView::Text(std::size_t b, std::size_t e) const {
    if (b >= e || b >= size()) {
        return {};
    }
    return Render(*tokens_, index_[b], index_[e - 1] + 1);
}

Edits::Edits(const Tokens& tokens) : slotOf_(tokens.size(), -1) {}

Edits::Slot& Edits::At(std::size_t i) {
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
            append(slot.replace, source[i].pos);
        } else {
            out.push_back(std::move(source[i]));
        }
        append(slot.after, kNoPos);
    }
    return out;
}

} // namespace quenda::db::tsql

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

Edits::Edits(const Tokens& tokens)
    : tokens_(&tokens), before_(tokens.size()), after_(tokens.size()), replace_(tokens.size()),
      replaced_(tokens.size(), 0) {}

void Edits::Replace(std::size_t i, std::string text) {
    replace_[i] = std::move(text);
    replaced_[i] = 1;
    changed_ = true;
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
    before_[i] += text;
    changed_ = true;
}

void Edits::After(std::size_t i, std::string_view text) {
    after_[i] += text;
    changed_ = true;
}

void Edits::Wrap(std::size_t first, std::size_t last, std::string_view open, std::string_view close) {
    before_[first].insert(0, open);
    after_[last] += close;
    changed_ = true;
}

Tokens Edits::Apply() const {
    if (!changed_) {
        return *tokens_;
    }
    Tokens out;
    out.reserve(tokens_->size() + 8);
    auto append = [&out](const std::string& text, std::size_t pos) {
        if (text.empty()) {
            return;
        }
        for (Token& t : Tokenize(text)) {
            t.pos = pos;
            out.push_back(std::move(t));
        }
    };
    for (std::size_t i = 0; i < tokens_->size(); ++i) {
        append(before_[i], kNoPos);
        if (replaced_[i] != 0) {
            append(replace_[i], (*tokens_)[i].pos);
        } else {
            out.push_back((*tokens_)[i]);
        }
        append(after_[i], kNoPos);
    }
    return out;
}

} // namespace quenda::db::tsql

#include "core/Dictionary.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"

#include <cstring>

namespace quenda {
namespace {
[[noreturn]] void OutOfRange() {
    throw ComError(err::kSubscriptOutOfRange, "Quenda", "Subscript out of range");
}

const Variant& EmptyValue() {
    static const Variant kEmpty;
    return kEmpty;
}
} // namespace

namespace {
// As FoldAscii: only A-Z change.
inline unsigned char FoldedChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}
} // namespace

size_t Dictionary::FoldedHash::operator()(std::string_view key) const noexcept {
    // Eight bytes at a time with the 0x20 bit set in each: the two cases of a letter hash alike (other
    // bytes may meet, which costs a comparison, never a wrong match).
    constexpr uint64_t kCase = 0x2020202020202020ULL;
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    uint64_t h = key.size() * kMul;
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, key.data() + i, 8);
        h = (h ^ (word | kCase)) * kMul;
        h ^= h >> 29;
    }
    if (i < key.size()) {
        uint64_t word = 0;
        std::memcpy(&word, key.data() + i, key.size() - i);
        h = (h ^ (word | (kCase >> (8 * (8 - (key.size() - i)))))) * kMul;
        h ^= h >> 29;
    }
    return static_cast<size_t>(h);
}

bool Dictionary::FoldedEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    // Callers mostly spell a key as it was stored.
    if (std::memcmp(a.data(), b.data(), a.size()) == 0)
        return true;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldedChar(a[i]) != FoldedChar(b[i]))
            return false;
    }
    return true;
}

const std::string& Dictionary::Name(int position) const {
    if (position < 1 || position > Count())
        OutOfRange();
    return entries_[static_cast<size_t>(position - 1)].first;
}

const Variant& Dictionary::GetVector(int position) const {
    if (position < 1 || position > Count())
        OutOfRange();
    return entries_[static_cast<size_t>(position - 1)].second;
}

const Variant& Dictionary::Get(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? EmptyValue() : entries_[it->second].second;
}

void Dictionary::Let(std::string_view key, Variant value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
        entries_[it->second].second = std::move(value);
        return;
    }
    index_.emplace(std::string(key), entries_.size());
    entries_.emplace_back(std::string(key), std::move(value));
}

bool Dictionary::Lookup(std::string_view key, Variant* value) const {
    auto it = index_.find(key);
    if (it == index_.end())
        return false;
    if (value != nullptr)
        *value = entries_[it->second].second;
    return true;
}

Variant* Dictionary::Find(std::string_view key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

Variant Dictionary::GetValue(std::string_view key, const Variant& defaultValue) const {
    auto it = index_.find(key);
    return it == index_.end() ? defaultValue : entries_[it->second].second;
}

void Dictionary::Remove(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end())
        return;
    size_t position = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    for (auto& [folded, index] : index_) {
        if (index > position)
            --index;
    }
}

void Dictionary::Clear() {
    entries_.clear();
    index_.clear();
}

std::shared_ptr<Dictionary> Dictionary::Copy() const {
    auto copy = std::make_shared<Dictionary>();
    copy->entries_ = entries_;
    copy->index_ = index_;
    return copy;
}

size_t Vector::Index(int position) const {
    if (position < lower_ || position > UpperBound())
        OutOfRange();
    return static_cast<size_t>(position - lower_);
}

const Variant& Vector::Item(int position) const {
    return items_[Index(position)];
}

void Vector::SetItem(int position, Variant value) {
    items_[Index(position)] = std::move(value);
}

Variant ValueOrDefault(const Variant& value, const Variant& defaultValue) {
    return NullToDefault(value, defaultValue);
}

int TextLength(std::string_view text) {
    int count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++count; // count code points, not bytes
    }
    return count;
}

std::string FormatText(std::string_view message, const std::vector<Variant>& values) {
    std::string out;
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '%' && i + 1 < message.size() && message[i + 1] >= '1' && message[i + 1] <= '9') {
            size_t j = i + 1;
            size_t n = 0;
            while (j < message.size() && message[j] >= '0' && message[j] <= '9')
                n = n * 10 + (message[j++] - '0');
            if (n >= 1 && n <= values.size()) {
                const Variant& v = values[n - 1];
                out += v.IsNull() ? std::string() : CStr(v);
                i = j - 1;
                continue;
            }
        }
        out.push_back(message[i]);
    }
    return out;
}

int32_t LongOf(const Dictionary& bag, std::string_view key, int32_t defaultValue) {
    const Variant& v = bag.Get(key);
    return IsBlank(v) ? defaultValue : CLng(v);
}

double DoubleOf(const Dictionary& bag, std::string_view key, double defaultValue) {
    const Variant& v = bag.Get(key);
    return IsBlank(v) ? defaultValue : CDbl(v);
}

Currency MoneyOf(const Dictionary& bag, std::string_view key) {
    return MoneyOrZero(bag.Get(key));
}

std::string TextOf(const Dictionary& bag, std::string_view key) {
    return TextOrEmpty(bag.Get(key));
}

} // namespace quenda

/*
 * Keeps a case-insensitive, insertion-ordered bag and a bounded list, plus the helpers that read
 * values out of a bag. Dictionary stores its entries in a vector in the order they were added and
 * finds them through a separate open-addressed table of hashes. Let, Remove and Clear keep that
 * table in step with the entries. Every lookup reaches its entry through Position, which hashes
 * with FoldedHash and confirms the match with FoldedEqual, so both must treat letter case the same
 * way.
 */
#include "core/Dictionary.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"

#include <cstring>

namespace quenda {
namespace {
// Raises error 9; Name, GetVector and Vector::Index rely on it never returning.
[[noreturn]] void OutOfRange() {
    throw ComError(err::kSubscriptOutOfRange, "Quenda", "Subscript out of range");
}

// A static object, so Get can return a reference for an absent key that stays valid for the whole
// run.
const Variant& EmptyValue() {
    static const Variant kEmpty;
    return kEmpty;
}
} // namespace

namespace {
// As FoldAscii: only A-Z change.
inline unsigned char FoldedChar(char c) {
    // Bytes of 0x80 and above are left alone, so the bytes of a multi-byte UTF-8 character never
    // fold.
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// Eight bytes at a time with the 0x20 bit set in each: the two cases of a letter hash alike (other bytes
// may meet, which costs a comparison, never a wrong match).
uint32_t FoldedHash(std::string_view key) noexcept {
    // Setting 0x20 in every byte makes 'A' (0x41) and 'a' (0x61) both read as 0x61.
    constexpr uint64_t kCase = 0x2020202020202020ULL;
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    // Seeding with the length keeps keys of different lengths apart, even when their zero-padded
    // tails would look alike.
    uint64_t h = key.size() * kMul;
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        uint64_t word = 0;
        // memcpy reads the eight bytes without needing them to be aligned.
        std::memcpy(&word, key.data() + i, 8);
        h = (h ^ (word | kCase)) * kMul;
        h ^= h >> 29;
    }
    if (i < key.size()) {
        uint64_t word = 0;
        std::memcpy(&word, key.data() + i, key.size() - i);
        // The case mask is narrowed to as many bytes as remain. With three bytes left the shift is
        // 8*5 = 40, leaving 0x202020, so the zero padding stays zero.
        h = (h ^ (word | (kCase >> (8 * (8 - (key.size() - i)))))) * kMul;
        h ^= h >> 29;
    }
    // The index stores 32 bits of hash, so only the better-mixed high half is kept.
    return static_cast<uint32_t>(h >> 32);
}

// Must agree with FoldedHash: two keys equal here must hash alike, or Position would miss them.
bool FoldedEqual(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    // Callers mostly spell a key as it was stored.
    if (std::memcmp(a.data(), b.data(), a.size()) == 0)
        return true;
    // Reached only when the bytes differ, so a key spelt another way costs one pass.
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldedChar(a[i]) != FoldedChar(b[i]))
            return false;
    }
    return true;
}

// Not-found marker. It can never be a real position, because positions are bounded by
// entries_.size().
constexpr size_t kNoPosition = static_cast<size_t>(-1);

} // namespace

size_t Dictionary::Position(std::string_view key) const {
    // Skips hashing while the bag has never had an entry, or has just been cleared.
    return slots_.empty() ? kNoPosition : Position(key, FoldedHash(key));
}

size_t Dictionary::Position(std::string_view key, uint32_t hash) const {
    if (slots_.empty())
        return kNoPosition;
    const size_t mask = slots_.size() - 1;
    // Linear probing ends at the first free slot. Let keeps the table at most half full, so a free
    // slot always exists and the loop ends.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots_[i];
        if (slot == 0)
            return kNoPosition;
        if (static_cast<uint32_t>(slot >> 32) == hash) {
            // The low half holds the position plus one, so subtracting one gives the index into
            // entries_. A slot of 0 means free.
            const size_t position = static_cast<uint32_t>(slot) - 1;
            if (FoldedEqual(entries_[position].first, key))
                return position;
        }
    }
}

// Takes the first free slot without checking for the key. Callers must already know the key is
// absent.
void Dictionary::IndexEntry(size_t position, uint32_t hash) {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = (uint64_t{hash} << 32) | (position + 1);
}

// Sized for the entries with room to grow, and filled again from their keys.
void Dictionary::Reindex() {
    // Smallest power of two, at least 16, holding twice the entries plus one. For example, 7
    // entries need 16 slots and 8 entries need 32.
    size_t size = 16;
    while (size < 2 * (entries_.size() + 1))
        size *= 2;
    slots_.assign(size, 0);
    for (size_t position = 0; position < entries_.size(); ++position)
        IndexEntry(position, FoldedHash(entries_[position].first));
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

// The reference points into entries_ and is invalidated when Let appends or Remove erases.
const Variant& Dictionary::Get(std::string_view key) const {
    const size_t position = Position(key);
    return position == kNoPosition ? EmptyValue() : entries_[position].second;
}

void Dictionary::Let(std::string_view key, Variant value) {
    const uint32_t hash = FoldedHash(key);
    if (const size_t position = Position(key, hash); position != kNoPosition) {
        // An existing key keeps its first spelling and its place in the order. Only the value
        // changes.
        entries_[position].second = std::move(value);
        return;
    }
    entries_.emplace_back(std::string(key), std::move(value));
    // Also covers the first insert, when slots_ is empty. With 16 slots, the 8th entry is indexed
    // directly and the 9th rebuilds the table at 32 slots.
    if (2 * entries_.size() > slots_.size()) {
        Reindex();
    } else {
        // Reuses the hash already computed for the lookup.
        IndexEntry(entries_.size() - 1, hash);
    }
}

bool Dictionary::Lookup(std::string_view key, Variant* value) const {
    const size_t position = Position(key);
    if (position == kNoPosition)
        return false;
    if (value != nullptr)
        *value = entries_[position].second;
    return true;
}

Variant* Dictionary::Find(std::string_view key) {
    const size_t position = Position(key);
    return position == kNoPosition ? nullptr : &entries_[position].second;
}

Variant Dictionary::GetValue(std::string_view key, const Variant& defaultValue) const {
    const size_t position = Position(key);
    return position == kNoPosition ? defaultValue : entries_[position].second;
}

void Dictionary::Remove(std::string_view key) {
    const size_t position = Position(key);
    if (position == kNoPosition)
        return;
    // Erasing shifts every later position, and clearing one slot would break probe chains, so the
    // whole index is rebuilt.
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    Reindex();
}

void Dictionary::Clear() {
    entries_.clear();
    // An empty slots_ makes Position return at once, without probing.
    slots_.clear();
}

std::shared_ptr<Dictionary> Dictionary::Copy() const {
    auto copy = std::make_shared<Dictionary>();
    copy->entries_ = entries_;
    // Positions are unchanged, so the copied slots stay valid for the copied entries without
    // rehashing.
    copy->slots_ = slots_;
    return copy;
}

size_t Vector::Index(int position) const {
    // For an empty list UpperBound is lower_ - 1, so every position raises 9.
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
        // Digits after '%' are read greedily. With two values, "%12" gives n = 12, so the '%' and
        // both digits are copied as text, and "%0" is never a marker.
        if (message[i] == '%' && i + 1 < message.size() && message[i + 1] >= '1' && message[i + 1] <= '9') {
            size_t j = i + 1;
            size_t n = 0;
            while (j < message.size() && message[j] >= '0' && message[j] <= '9')
                n = n * 10 + (message[j++] - '0');
            if (n >= 1 && n <= values.size()) {
                const Variant& v = values[n - 1];
                // A Null value contributes nothing. Other values go through CStr and can raise
                // what CStr raises.
                out += v.IsNull() ? std::string() : CStr(v);
                // Backs up one place because the loop's ++i moves past the last digit.
                i = j - 1;
                continue;
            }
        }
        out.push_back(message[i]);
    }
    return out;
}

int32_t LongOf(const Dictionary& bag, std::string_view key, int32_t defaultValue) {
    // An absent key reads as Empty through Get, so it falls to the default just as Empty and Null
    // do.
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

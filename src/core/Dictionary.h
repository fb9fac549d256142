#pragma once
// The keyed bag bills travel in: insertion-ordered, keys compared without regard to ASCII letter case
// (callers spell some keys two ways).
#include "core/Variant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quenda {

class Dictionary : public Object {
public:
    std::string_view TypeName() const override { return "Dictionary"; }

    int Count() const { return static_cast<int>(entries_.size()); }

    // Position is 1-based in insertion order; outside the range raises 9.
    const std::string& Name(int position) const;
    const Variant& GetVector(int position) const;
    // The value under the key; Empty when the key is absent (the bag is not changed by reading it).
    const Variant& Get(std::string_view key) const;
    void Let(std::string_view key, Variant value);

    void Set(std::string_view key, Variant object) { Let(key, std::move(object)); }

    bool Lookup(std::string_view key, Variant* value = nullptr) const;
    // The value under the key, to change in place; nullptr when the key is absent.
    Variant* Find(std::string_view key);

    bool Exists(std::string_view key) const { return Lookup(key); }

    Variant GetValue(std::string_view key, const Variant& defaultValue) const;
    void Remove(std::string_view key);
    void Clear();
    // A new bag with the same entries; objects inside are shared, as the library copies references.
    std::shared_ptr<Dictionary> Copy() const;

    const std::vector<std::pair<std::string, Variant>>& Entries() const { return entries_; }

private:
    // The position of the key in entries_, or npos; `hash` is the key's.
    size_t Position(std::string_view key) const;
    size_t Position(std::string_view key, uint32_t hash) const;
    void IndexEntry(size_t position, uint32_t hash);
    void Reindex();

    // Keys are kept as first spelt; hashing and comparing ignore ASCII letter case, so reading allocates
    // nothing. The index is open-addressed: each slot holds an entry's hash (high half) and its position
    // plus one (low half, 0 for a free slot), so a copy of the bag copies two vectors and no key twice.
    std::vector<std::pair<std::string, Variant>> entries_;
    std::vector<uint64_t> slots_; // empty, or a power of two at least twice the entries
};

using DictionaryPtr = std::shared_ptr<Dictionary>;

// The indexed list, 1-based by default, keeping its bounds.
class Vector : public Object {
public:
    explicit Vector(int lowerBound = 1) : lower_(lowerBound) {}

    std::string_view TypeName() const override { return "Vector"; }

    int Count() const { return static_cast<int>(items_.size()); }

    int LowerBound() const { return lower_; }

    int UpperBound() const { return lower_ + Count() - 1; }

    void Add(Variant value) { items_.push_back(std::move(value)); }

    const Variant& Item(int position) const;
    void SetItem(int position, Variant value);

    const std::vector<Variant>& Items() const { return items_; }

private:
    size_t Index(int position) const;
    int lower_;
    std::vector<Variant> items_;
};

using VectorPtr = std::shared_ptr<Vector>;

inline DictionaryPtr NewDictionary() {
    return std::make_shared<Dictionary>();
}

inline VectorPtr NewVector() {
    return std::make_shared<Vector>();
}

// The library's global functions.
// The value, or the default when the value is Null.
Variant ValueOrDefault(const Variant& value, const Variant& defaultValue);
// Length of a text in the unit of column sizes (characters); 0 for an empty text.
int TextLength(std::string_view text);
// "%1", "%2", ... replaced by the first, second, ... value.
std::string FormatText(std::string_view message, const std::vector<Variant>& values);

// Reading a caller's bag: an absent, Empty or Null value reads as the default.
int32_t LongOf(const Dictionary& bag, std::string_view key, int32_t defaultValue = 0);
double DoubleOf(const Dictionary& bag, std::string_view key, double defaultValue = 0);
Currency MoneyOf(const Dictionary& bag, std::string_view key);
std::string TextOf(const Dictionary& bag, std::string_view key);

} // namespace quenda

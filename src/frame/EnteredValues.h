#pragma once
// Values a save takes from its caller and writes, checked before anything is written: a value that
// cannot be what its column means is refused with an error naming its key, instead of being stored.
#include "core/Dictionary.h"
#include "db/Connection.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace quenda {

// Each present, non-blank value of the keys must be a number, finite and within the money range
// (+-922337203685477.5807): amounts, and rates, which multiply amounts. Raises 0x80044045 otherwise
// (0x80044044 for text that is no number), with `source` and a text naming the key.
void CheckMoneyRange(const Dictionary& bag, std::initializer_list<std::string_view> keys, std::string_view source);

// The id under `key`, when above 0, must name a currency; raises 0x80044043 naming the key otherwise.
void CheckCurrencyExists(db::Connection& connection,
                         const Dictionary& bag,
                         std::string_view key,
                         std::string_view source);
// The id under `key`, when above 0, must name an item of the class (t_Item); raises 0x80044043 otherwise.
void CheckItemExists(db::Connection& connection,
                     const Dictionary& bag,
                     std::string_view key,
                     int32_t itemClassId,
                     std::string_view source);
// The id under `key`, when above 0, must name an account; raises 0x80044043 naming the key otherwise.
void CheckAccountExists(db::Connection& connection,
                        const Dictionary& bag,
                        std::string_view key,
                        std::string_view source);

} // namespace quenda

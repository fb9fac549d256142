#pragma once
// The column layouts the saves declare to the command builder, and the base-data items the outside
// interfaces look up or create by code. Receipt, other-bill, note and invoice saves all write through these,
// so a table's layout is written once per table and the type codes once for all.
//
//   static constexpr ColumnLayout kColumns[] = {{"FBillID", column::kInt, 0}, {"FNumber", column::kVarChar, 255}};
//   DescribeColumns(cb, kColumns);
#include "core/Variant.h"
#include "frame/CommandBuilder.h"
#include "frame/PublicClass.h"

#include <cstddef>
#include <cstdint>

namespace quenda {

// The declared type codes of the command builder.
namespace column {
inline constexpr int32_t kSmallInt = 2;
inline constexpr int32_t kInt = 3;
inline constexpr int32_t kFloat = 5;
inline constexpr int32_t kMoney = 6;
inline constexpr int32_t kDateTime = 7;
inline constexpr int32_t kBool = 11;
inline constexpr int32_t kVarChar = 200;
} // namespace column

// Declares every column of a layout, none of them a key.
template <size_t N>
void DescribeColumns(CommandBuilder& cb, const ColumnLayout (&columns)[N]) {
    cb.DescribeLayout(columns, N);
}

// The id of the base-data item with this code in an item class, or 0 when the base data has none.
int32_t ExistingBaseItem(PublicClass& self, int32_t itemClassId, const Variant& number);

// Creates a top-level detail item of an item class through the base-data service; returns its id.
int32_t CreateBaseItem(PublicClass& self, int32_t itemClassId, const Variant& name, const Variant& number);

} // namespace quenda

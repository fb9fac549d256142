// Field access in the multi-bill framework's structures, and the small helpers used beside it.
#include "core/Text.h"
#include "ledger/Globals.h"
#include "ledger/Internal.h"

#include <cstdio>

namespace quenda {
namespace ledger {

// The checks run in order, so Null is tested before anything else. Null against Null is therefore
// unequal, while two Empty values, tested later, are equal.
bool LooseEquals(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull())
        return false;
    // Objects are equal only when they are the same object. An object against any non-object value
    // is unequal.
    if (a.IsObject() || b.IsObject())
        return a.IsObject() && b.IsObject() && a.AsObject() == b.AsObject();
    if (a.IsEmpty() && b.IsEmpty())
        return true;
    if (a.IsString() && b.IsString())
        return a.AsString() == b.AsString();
    // Among texts, Empty equals only "". Empty against a number falls through to the numeric
    // comparison below.
    if ((a.IsEmpty() && b.IsString()) || (a.IsString() && b.IsEmpty()))
        return (a.IsString() ? a : b).AsString().empty();
    // Two Currency values are compared exactly, without converting them to double.
    if (a.Type() == VarType::Currency && b.Type() == VarType::Currency)
        return a.AsCurrency() == b.AsCurrency();
    try {
        // Everything else is compared as doubles, so 5 and "5" are equal, and so are an integer
        // and a double with the same value.
        return CDbl(a) == CDbl(b);
    } catch (const std::exception&) {
        return false; // a text that is no number equals no number
    }
}

} // namespace ledger

namespace {

// One level of the structures: the entry of a bag, or nothing when the level is missing or of another kind.
DictionaryPtr BagAt(const Variant& bag, std::string_view key) {
    // Returns null both when the level is not a Dictionary and when the key's value is not one, so
    // callers need only one check.
    auto dictionary = bag.As<Dictionary>();
    if (!dictionary)
        return nullptr;
    return dictionary->Get(key).As<Dictionary>();
}

// A row of an entry page: the rows come as a Vector (or a bag walked by position).
DictionaryPtr RowAt(const Variant& rows, int32_t row) {
    // A Vector is indexed directly with Item. A Dictionary is walked by position through
    // GetVector.
    if (auto vector = rows.As<Vector>())
        return vector->Item(row).As<Dictionary>();
    if (auto dictionary = rows.As<Dictionary>())
        return dictionary->GetVector(row).As<Dictionary>();
    return nullptr;
}

} // namespace

// The tab index is padded to four digits: tab 3 with column "FQty" gives "_0003_FQty".
std::string BillFieldCellKey(int32_t tabIndex, std::string_view column) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", tabIndex);
    return "_" + std::string(digits) + "_" + std::string(column);
}

// The lookup runs in stages. Map turns the field key into the name of a definition in
// dctTableInfo. That definition's FTabIndex and FKey build the cell key, and its FPage picks both
// the page data in dctData and the page description in vctClassTypeEntry.
DictionaryPtr GetBillFieldData(std::string_view key,
                               const Variant& dctTableInfo,
                               const Variant& vctClassTypeEntry,
                               const Variant& dctData,
                               int32_t row) {
    try {
        auto tableInfo = dctTableInfo.As<Dictionary>();
        auto map = BagAt(dctTableInfo, "Map");
        if (!tableInfo || !map || !map->Exists(key))
            return nullptr;
        auto definition = tableInfo->Get(CStr(map->Get(key))).As<Dictionary>();
        if (!definition)
            return nullptr;
        const std::string cellKey = BillFieldCellKey(CLng(definition->Get("FTabIndex")), CStr(definition->Get("FKey")));
        const Variant& page = definition->Get("FPage");
        auto data = dctData.As<Dictionary>();
        auto entries = vctClassTypeEntry.As<Vector>();
        if (!data || !entries)
            return nullptr;
        // The page data sits under "Page" plus the page number, so FPage 2 reads "Page2".
        const Variant& pageData = data->Get("Page" + CStr(page));
        auto pageInfo = entries->Item(CLng(page)).As<Dictionary>();
        // FEntryType 1 marks a page with rows. Any other page is a single bag of cells, so the row
        // is ignored there.
        if (pageInfo && ledger::LooseEquals(pageInfo->Get("FEntryType"), Variant(1))) {
            // Row -1 stands for the first row, which is row 1.
            auto rowData = RowAt(pageData, row == -1 ? 1 : row);
            return rowData ? rowData->Get(cellKey).As<Dictionary>() : nullptr;
        }
        return BagAt(pageData, cellKey);
    } catch (const std::exception&) {
        return nullptr;
    }
}

DictionaryPtr RecordToDictionary(const db::Recordset& recordset) {
    auto bag = NewDictionary();
    // Keys are the recordset's field names in column order, and the values come from the current
    // row.
    for (int i = 0; i < recordset.FieldCount(); ++i)
        bag->Let(recordset.FieldAt(i).name, recordset.Value(i));
    return bag;
}

bool IsInArray(const Variant& value, const std::vector<Variant>& array) {
    // A linear scan that stops at the first element LooseEquals accepts. An empty array gives
    // false.
    for (const Variant& element : array) {
        if (ledger::LooseEquals(value, element))
            return true;
    }
    return false;
}

bool IsInArray(const Variant& value, const Vector& array) {
    return IsInArray(value, array.Items());
}

std::string GetLanguageColumn(std::string_view column, std::string_view language, bool simplified, bool alias) {
    std::string result(column);
    // Only the first matching rule applies. For example, ("FName", "en", true, true) gives
    // "FName_EN as FName", and ("FName", "CHS", false, false) gives "FName".
    if (EqualsNoCase(language, "CHT"))
        result += "_CHT";
    else if (EqualsNoCase(language, "EN"))
        result += "_EN";
    else if (simplified)
        result += "_CHS";
    if (alias)
        result += " as " + std::string(column);
    return result;
}

} // namespace quenda

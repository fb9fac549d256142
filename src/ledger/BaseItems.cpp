/*
 * Finds and creates base-data items through the ledger's item components, and passes the caller's
 * parser properties as the first argument of each call. CreateBaseItem fills a top-level detail
 * item whose short number is its full number.
 */
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "ledger/TableLayout.h"

namespace quenda {

int32_t ExistingBaseItem(PublicClass& self, int32_t itemClassId, const Variant& number) {
    host::Args args{Variant(self.Parser().PropsString()), number, Variant(itemClassId)};
    const Variant id = self.NewInstance("LedgerItem.ItemInfo")->Call("ExistenceCheck", args);
    // A blank answer from ExistenceCheck means no such item, so callers can test the result
    // against 0.
    return IsBlank(id) ? 0 : CLng(id);
}

int32_t CreateBaseItem(PublicClass& self, int32_t itemClassId, const Variant& name, const Variant& number) {
    auto item = NewDictionary();
    item->Let("FParentID", 0);
    item->Let("FLevel", 1);
    item->Let("FDetail", 1);
    item->Let("FName", name);
    item->Let("FNumber", number);
    item->Let("FShortNumber", number);
    host::Args args{Variant(self.Parser().PropsString()), Variant(itemClassId), Variant(item)};
    // The new item's id is whatever ItemUpdate's Create returns, converted with CLng.
    return CLng(self.NewInstance("LedgerItem.ItemUpdate")->Call("Create", args));
}

} // namespace quenda

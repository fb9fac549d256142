// The suite's pricing routine as the bill forms ask it for an item's price: the price list keeps prices by
// item number, optionally for one customer, unit and currency (0 in those columns means any), and the most
// particular row that fits answers. With no fitting row the price and discount stay null: no price known.
#include "core/Convert.h"
#include "core/Text.h"
#include "db/Connection.h"
#include "db/Procedures.h"

#include <string>
#include <vector>

namespace quenda::suite {
namespace {

Variant& Param(std::vector<db::ProcParam>& params, std::string_view name) {
    for (auto& p : params) {
        if (EqualsNoCase(p.name, name))
            return p.value;
    }
    static thread_local Variant missing;
    missing = Variant::Null();
    return missing;
}

int32_t Whole(const Variant& value) {
    return IsBlank(value) ? 0 : CLng(value);
}

db::RecordsetPtr GetPriceManager(db::Connection& connection, std::vector<db::ProcParam>& params) {
    const std::string number = TextOrEmpty(Param(params, "@strNumber"));
    const int32_t customer = Whole(Param(params, "@pCustomerID"));
    const int32_t unit = Whole(Param(params, "@UnitID"));
    // A request without a currency asks in the base currency.
    const int32_t currency = Whole(Param(params, "@pCurrencyID")) == 0 ? 1 : Whole(Param(params, "@pCurrencyID"));
    auto rs = connection.Execute("select FPrice, FDiscountRate from zs_Price where FNumber=?"
                                 " and (FCustomerID=0 or FCustomerID=?) and (FUnitID=0 or FUnitID=?)"
                                 " and (FCurrencyID=0 or FCurrencyID=?)"
                                 " order by FCustomerID desc, FUnitID desc, FCurrencyID desc",
                                 {Variant(number), Variant(customer), Variant(unit), Variant(currency)});
    if (!rs->IsEOF()) {
        Param(params, "@pPrice") = rs->Value("FPrice");
        Param(params, "@pDiscountRate") = rs->Value("FDiscountRate");
    }
    return nullptr;
}

const db::ProcedureRegistration kRegistration("sp_BillChainCommodityGetPriceManager", &GetPriceManager);

} // namespace
} // namespace quenda::suite

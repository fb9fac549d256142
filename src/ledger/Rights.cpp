// Function rights through the suite's security service, and the data-right conditions of list statements.
#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "ledger/Globals.h"
#include "ledger/Internal.h"

namespace quenda {
namespace {

constexpr std::string_view kAliasPlaceholder = "##tAlias##";

host::ComponentPtr Security() {
    return ledger::CreateWithinTransaction("SuiteCore.SecurityInfo");
}

Variant Props(const CDataSource& ds) {
    return Variant(ds.ParseObject()->PropsString());
}

bool AllSpaces(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

// The item class named by a receivables setting "FItemClassAR<id>" / "FItemClassAP<id>": the key from its
// 13th character on. It goes into statement text, so it must be a whole number.
int32_t ItemClassOfSettingKey(const std::string& key) {
    std::string id = key.size() > 12 ? key.substr(12) : std::string();
    while (!id.empty() && id.back() == ' ')
        id.pop_back();
    bool digits = !id.empty() && id.size() <= 9;
    for (char c : id)
        digits = digits && c >= '0' && c <= '9';
    if (!digits) {
        throw ComError(err::kTypeMismatch, "Quenda.Globals.GetItemRightFilter",
                       "The receivables setting \"" + key + "\" names no item class");
    }
    return static_cast<int32_t>(std::stol(id));
}

// "(1,8,2,3,<item classes of the side's settings> ) ": the right types of the contacts of a side.
std::string ContactRightTypes(const CDataSource& ds, bool receivable) {
    std::string list = "(1,8,2,3";
    auto setup = ledger::CreateWithinTransaction("RecvSetup.SystemProfile");
    host::Args args{Props(ds),
                    Variant(std::string(" FKey like ") + (receivable ? "'FItemClassAR%' " : "'FItemClassAP%' "))};
    if (auto rs = setup->Call("GetList", args).As<db::Recordset>()) {
        if (rs->IsOpen() && rs->RecordCount() > 0) {
            for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext())
                list += "," + SqlNumber(ItemClassOfSettingKey(CStr(rs->Value("FKey"))));
        }
    }
    return list + " ) ";
}

} // namespace

void AccessCheck(
        const CDataSource& ds, int32_t objectType, int32_t objectId, int32_t rightMask, std::string_view callerName) {
    host::Args args{Props(ds),          Variant(objectType), Variant(objectId),
                    Variant(rightMask), Variant(true),       Variant(callerName)};
    Security()->Call("AccessCheck", args);
}

int32_t GetCurrentUserID(const CDataSource& ds) {
    return CLng(Security()->Call("GetCurrentUserID", {Props(ds)}));
}

bool IsAdministrator(const CDataSource& ds) {
    return CBool(Security()->Call("IsAdministrator", {Props(ds)}));
}

bool IsDataRightFree(const CDataSource& ds) {
    int32_t userId = GetCurrentUserID(ds);
    auto connection = ds.Connection();
    connection->CommandTimeout = 0;
    auto rs = connection->Execute("select FDataVokeType from t_user where FUserID=" + SqlNumber(userId));
    if (rs->IsEOF() || rs->Value("FDataVokeType").IsNull())
        return true;
    int32_t voke = CLng(rs->Value("FDataVokeType"));
    return voke != 1 && voke != 3 && voke != 5 && voke != 7;
}

int32_t GetUserItemClassRight(const CDataSource& ds, int32_t userId, int32_t itemClassId) {
    auto connection = ds.Connection();
    auto rs = connection->Execute("select FUserItemClassRight from t_UserItemClassRight where FUserID=" +
                                  SqlNumber(userId) + " and FItemClassID=" + SqlNumber(itemClassId));
    return ledger::FirstWholeOrZero(*rs, "FUserItemClassRight");
}

std::string GetItemRightFilter(const CDataSource& ds,
                               int32_t typeId,
                               std::string_view alias,
                               bool vendorFlag,
                               int32_t ownerChoice,
                               bool joinForm) {
    const bool contacts =
            typeId == itemtype::kCustomer || typeId == itemtype::kSupplier || typeId == itemtype::kContacts;
    // Types without a column to limit (and the bare type 0) give no condition.
    if (!contacts && typeId != itemtype::kDepartment && typeId != itemtype::kEmployee)
        return "";
    if (AllSpaces(alias) || IsAdministrator(ds) || IsDataRightFree(ds))
        return "";
    const bool receivable = IsReceivableSide(ds);

    // The column of the rows that the rights limit.
    std::string column;
    if (contacts) {
        if (vendorFlag && !receivable) {
            column = "FVendor";
        } else if (ownerChoice == 0) {
            column = "FCustomer";
        } else if (ownerChoice == 1) {
            column = "FShower";
        } else {
            return ""; // no owner column of that choice exists
        }
    } else if (typeId == itemtype::kDepartment) {
        column = "FDepartment";
    } else {
        column = vendorFlag && receivable ? "FSalerGroup" : "FEmployee";
    }

    const int32_t userId = GetCurrentUserID(ds);
    std::string rightType;
    int32_t rightClass = typeId;
    if (typeId == itemtype::kContacts) {
        rightType = "FTypeID in" + ContactRightTypes(ds, receivable);
        rightClass = receivable ? itemtype::kCustomer : itemtype::kSupplier;
    } else {
        rightType = "FTypeID=" + SqlNumber(typeId);
    }
    const std::string user = SqlNumber(userId);
    const std::string owner = "(FUserID=" + user +
                              " or FUserID in (select FGroupID from t_Group where FUserID=" + user +
                              " and FGroupID<>0))";
    const std::string granted = "select FItemID from t_ItemRight where " + rightType + " and " + owner;

    // Distinct items: a right held both by the user and by one of his groups must not double a joined row.
    std::string body;
    if ((GetUserItemClassRight(ds, userId, rightClass) & 4) != 0) {
        body = "(select distinct i.FItemID from t_Item i inner join t_Item p on p.FItemClassID=i.FItemClassID"
               " and left(i.FNumber,len(p.FNumber))=p.FNumber where p.FItemID in (" +
               granted + ")";
    } else {
        body = "(select distinct FItemID from t_ItemRight where " + rightType + " and " + owner;
    }
    const std::string closing = " ) ";

    std::string result;
    if (!joinForm) {
        const std::string subquery = body + closing;
        if (contacts) {
            if (column == "FShower") {
                result = " and  (case when ##tAlias##.FShower>0 then ##tAlias##.FShower else ##tAlias##.FForeHander "
                         "end) in" +
                         subquery;
            } else {
                result = " and  ##tAlias##." + column + " in" + subquery;
            }
        } else {
            result = " and (##tAlias##." + column + " in " + subquery + " or ##tAlias##." + column + "<=0 ) ";
        }
    } else {
        // Rows without a department, salesman group or employee (0 or -1) must still join. Constant rows do
        // that whatever any table holds.
        if (!contacts) {
            const char* from = ds.IsOracle() ? " from dual" : "";
            body += std::string(" union select 0 ") + from + " union select -1 " + from;
        }
        const std::string name = "rt" + std::to_string(typeId + 1);
        result = " inner join " + body + closing + " " + name + " on " + name + ".FItemID=##tAlias##." + column + " ";
    }
    return ReplaceAll(std::move(result), kAliasPlaceholder, alias);
}

std::string GetCurrencyRightFilter(const CDataSource& ds, std::string_view alias) {
    if (AllSpaces(alias) || IsAdministrator(ds) || IsDataRightFree(ds))
        return "";
    const std::string user = SqlNumber(GetCurrentUserID(ds));
    auto connection = ds.Connection();
    auto rs = connection->Execute("select FPrimaryGroup from t_user where FUserID=" + user);
    // Reading past the end raises: a user the users table does not know has no currency rights to compose.
    Variant group = rs->Value("FPrimaryGroup");
    std::string owner = "FUserID=" + user;
    if (!group.IsNull())
        owner = "(FUserID=" + user + " or FUserID=" + SqlNumber(CLng(group)) + ")";
    return " AND " + std::string(alias) +
           ".FCurrencyID in(select FCurrencyID from t_currency where FCurrencyID=1 or FCurrencyID in"
           " (select FItemID from t_ItemRight where FTypeID=120 and " +
           owner + "))";
}

} // namespace quenda

#include "frame/DbMetadata.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "host/Registry.h"
#include "host/SharedProperties.h"

#include <optional>

namespace quenda {
namespace {

constexpr const char* kCrLf = "\r\n";

// Reads every row of t_DataTypeInfo into a group, each at the position of its declared type code. A failure
// leaves no group behind (the store discards a fill that raises), so the next lookup tries again.
void FillDataTypeGroup(const std::string& connectString, host::SharedPropertyGroup& group) {
    db::Connection cn;
    cn.Open(connectString);
    cn.CursorLocation = 3;
    db::RecordsetPtr rs = cn.Execute("select * from t_DataTypeInfo");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        auto row = NewDictionary();
        for (int i = 0; i < rs->FieldCount(); ++i)
            row->Let(rs->FieldAt(i).name, rs->Value(i));
        group.Set(CLng(rs->Value("FDataType")), Variant(row));
    }
}

// A column of a t_DataTypeInfo row that may be Null: nullopt for Null (no limit).
std::optional<int32_t> Limit(const Dictionary& row, std::string_view column) {
    const Variant& value = row.Get(column);
    if (value.IsNull() || value.IsEmpty())
        return std::nullopt;
    return CLng(value);
}

Variant ErrorItemBag(const db::ErrorItem& item) {
    auto bag = NewDictionary();
    bag->Let("Number", Variant(item.number));
    bag->Let("Source", Variant(item.source));
    bag->Let("Description", Variant(item.description));
    bag->Let("NativeError", Variant(item.nativeError));
    bag->Let("SQLState", Variant(item.sqlState));
    return Variant(bag);
}

} // namespace

std::string DataTypeCacheGroup(const CDataSource& dataSource) {
    return dataSource.DBMSName() + dataSource.ParseObject()->ConDBMSVersion() + "DataTypeInfo";
}

std::shared_ptr<const Dictionary> GetDataTypeInfo(const CDataSource& dataSource, int32_t dataType) {
    try {
        std::string connectString = dataSource.ConnectString();
        auto group = host::SharedPropertyStore::Instance().GetOrFill(
                DataTypeCacheGroup(dataSource),
                [&connectString](host::SharedPropertyGroup& g) { FillDataTypeGroup(connectString, g); });
        return group->Get(dataType).As<Dictionary>();
    } catch (...) {
        return nullptr;
    }
}

DataTypeLimits GetDataTypeLimits(const CDataSource& dataSource, int32_t dataType) {
    DataTypeLimits limits;
    auto info = GetDataTypeInfo(dataSource, dataType);
    if (!info)
        return limits;
    limits.known = true;
    limits.maxPrecision = Limit(*info, "FMaxPrecision");
    limits.maxScale = Limit(*info, "FMaxScale");
    limits.minScale = Limit(*info, "FMinScale");
    limits.bindType = Limit(*info, "FBindType");
    limits.actualSize = Limit(*info, "FActualSize");
    limits.actualType = Limit(*info, "FActualType");
    return limits;
}

int32_t ApplyDataTypeLimits(
        const DataTypeLimits& limits, int32_t precision, int32_t& nScale, int32_t& actualSize, int32_t& bindType) {
    if (!limits.known)
        return 0;
    if (limits.maxPrecision && precision > *limits.maxPrecision)
        return 0;
    if (limits.maxScale && nScale > *limits.maxScale)
        nScale = *limits.maxScale;
    if (limits.minScale && nScale < *limits.minScale)
        nScale = *limits.minScale;
    bindType = limits.bindType.value_or(0);
    actualSize = limits.actualSize.value_or(precision);
    return limits.actualType.value_or(0);
}

int32_t GetActualType(const CDataSource& dataSource,
                      int32_t dataType,
                      int32_t precision,
                      int32_t& nScale,
                      int32_t& actualSize,
                      int32_t& bindType) {
    return ApplyDataTypeLimits(GetDataTypeLimits(dataSource, dataType), precision, nScale, actualSize, bindType);
}

void ResetDataTypeCache() {
    host::SharedPropertyStore::Instance().Reset();
}

bool HasADOError(db::Connection& cn, bool bRaiseError) {
    const std::vector<db::ErrorItem>& items = cn.Errors();
    if (items.empty())
        return false;

    host::ComponentPtr checker;
    try {
        checker = host::CreateObject("AdoErrors.CheckADOError");
    } catch (...) {
        return false;
    }

    bool found = false;
    int32_t number = 0;
    std::string report;
    const ErrorInfo pending = PendingError();
    if (pending.IsSet()) {
        found = true;
        number = pending.number;
        report += "Number:" + std::to_string(pending.number) + kCrLf;
        report += "Description:" + pending.description + kCrLf;
    }

    // A copy: the checker is another component and may run statements of its own.
    const std::vector<db::ErrorItem> list = items;
    for (const db::ErrorItem& item : list) {
        if (!found) {
            host::Args args{ErrorItemBag(item)};
            if (CBool(checker->Call("IsError", args))) {
                number = item.number;
                found = true;
            }
        }
        report += "Number:" + std::to_string(item.number) + kCrLf;
        report += "Source:" + item.source + kCrLf;
        report += "Description:" + item.description + kCrLf;
        report += "NativeError:" + std::to_string(item.nativeError) + kCrLf;
        report += "SQLState:" + item.sqlState + kCrLf;
    }

    if (found && bRaiseError) {
        // The error has no source of its own: as the platform does for a raise without one, it keeps the
        // source of the error pending on the thread, or else names the library.
        throw ComError(number, pending.IsSet() ? pending.source : std::string("Quenda"), report);
    }
    return found;
}

} // namespace quenda

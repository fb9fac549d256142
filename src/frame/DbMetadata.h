#pragma once
// What a data source knows about its database beyond the statements: the type, size and binding the DBMS
// actually uses for a declared column type (t_DataTypeInfo, cached once per process per DBMS name and
// version), and the inspection of a connection's error list after a batch.
#include "core/Dictionary.h"
#include "db/Connection.h"
#include "frame/CDataSource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quenda {

// The t_DataTypeInfo row (column name to value) of a declared type code, from the cache group of the data
// source's DBMS name and version. The group is read from the database the first time any thread asks for
// it, and never again; a thread that asks while another fills it waits and never sees it half filled.
// Null when the type has no row or the table cannot be read.
std::shared_ptr<const Dictionary> GetDataTypeInfo(const CDataSource& dataSource, int32_t dataType);

// A t_DataTypeInfo row read into numbers (nullopt for a Null column, no limit); `known` is false when the
// type has no row.
struct DataTypeLimits {
    bool known = false;
    std::optional<int32_t> maxPrecision;
    std::optional<int32_t> maxScale;
    std::optional<int32_t> minScale;
    std::optional<int32_t> bindType;
    std::optional<int32_t> actualSize;
    std::optional<int32_t> actualType;
};

// The limits of a declared type code, from GetDataTypeInfo.
DataTypeLimits GetDataTypeLimits(const CDataSource& dataSource, int32_t dataType);

// GetActualType over limits already read.
int32_t ApplyDataTypeLimits(
        const DataTypeLimits& limits, int32_t precision, int32_t& nScale, int32_t& actualSize, int32_t& bindType);

// The type the DBMS stores for a declared type and size. Returns 0 when the declared size is above the
// type's largest precision, or the type is unknown, and then leaves the outputs as they were. Otherwise it
// brings nScale within the type's scale limits, sets actualSize (the type's fixed size, or the declared one)
// and bindType (the type used for statement parameters), and returns the actual type.
int32_t GetActualType(const CDataSource& dataSource,
                      int32_t dataType,
                      int32_t precision,
                      int32_t& nScale,
                      int32_t& actualSize,
                      int32_t& bindType);

// The name of a DBMS's cache group: DBMS name, DBMS version and "DataTypeInfo" run together.
std::string DataTypeCacheGroup(const CDataSource& dataSource);

// For tests: forgets every cached group, so that the next lookup reads t_DataTypeInfo again.
void ResetDataTypeCache();

// Looks at the errors and messages the last execution left on a connection and decides, with the suite's
// checker AdoErrors.CheckADOError, whether one is a real error. An error already pending on the thread
// counts as found. When an error is found and bRaiseError is set, raises it with a report of the pending
// error and of every item as its description. Returns false, raising nothing, when the list is empty or the
// checker cannot be created.
bool HasADOError(db::Connection& cn, bool bRaiseError);

} // namespace quenda

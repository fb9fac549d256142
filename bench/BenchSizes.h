#pragma once
// What the register benchmarks share: their sizes from the environment and the partners their registers use.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace quenda::bench {

// The sizes in `variable` (a comma-separated list), or `defaults` when it is not set.
inline std::vector<int64_t> SizesFromEnv(const char* variable, std::vector<int64_t> defaults) {
    const char* text = std::getenv(variable);
    if (!text)
        return defaults;
    std::vector<int64_t> sizes;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        sizes.push_back(std::stoll(item));
    return sizes;
}

// One size from `variable`, at least `minimum`, or `fallback` when it is not set.
inline int64_t SizeFromEnv(const char* variable, int64_t minimum, int64_t fallback) {
    const char* text = std::getenv(variable);
    return text ? std::max<int64_t>(minimum, std::atoll(text)) : fallback;
}

// 100 customers (ids 100000..) and 100 suppliers (ids 200000..) with their detail rows, in SQLite text.
inline constexpr const char* kHundredPartnersSql =
        "WITH RECURSIVE p(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM p WHERE i+1<100) "
        "INSERT INTO t_Item(FItemID,FItemClassID,FNumber,FName) SELECT 100000+i,1,'C'||i,'Customer '||i FROM p"
        " UNION ALL SELECT 200000+i,8,'S'||i,'Supplier '||i FROM p;"
        "INSERT INTO t_Organization(FItemID) SELECT FItemID FROM t_Item WHERE FItemClassID=1;"
        "INSERT INTO t_Supplier(FItemID) SELECT FItemID FROM t_Item WHERE FItemClassID=8;";

} // namespace quenda::bench

#pragma once
// The JSON mapping of values: object = Dictionary (order kept), array = Vector, null = Null, a recordset =
// {"fields": [...], "rows": [[...], ...]}, dates "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss".
#include "core/ComError.h"
#include "core/Variant.h"

#include <nlohmann/json.hpp>

namespace quenda::service {

using Json = nlohmann::ordered_json;

Json ToJson(const Variant& value);
Variant FromJson(const Json& json);
Json ErrorJson(const ComError& error);

} // namespace quenda::service

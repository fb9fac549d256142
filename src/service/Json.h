#pragma once
// The JSON mapping of values: object = Dictionary (order kept), array = Vector, null = Null, a recordset =
// {"fields": [...], "rows": [[...], ...]}, dates "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss".
#include "core/ComError.h"
#include "core/Variant.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quenda::service {

using Json = nlohmann::ordered_json;

// How deeply a request or an argument may nest: the value mapping recurses, and a text of a million '['
// would otherwise take the thread's stack.
inline constexpr int kMaxJsonDepth = 64;

// Thrown by ParseBounded for a text nested deeper than kMaxJsonDepth.
struct JsonTooDeep {};

// Json::parse with nesting bounded; other failures throw Json::exception as parse does.
Json ParseBounded(std::string_view text);

// Text from the database need not be valid UTF-8; an answer must still go out, with U+FFFD in its place.
std::string DumpJson(const Json& json, int indent = -1);

Json ToJson(const Variant& value);
Variant FromJson(const Json& json);
Json ErrorJson(const ComError& error);

} // namespace quenda::service

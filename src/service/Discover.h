#pragma once
// rpc.discover: the service describes itself as an OpenRPC document (https://spec.open-rpc.org).
//
// Every method the service can call is named Quenda.Class.Method and takes the method's arguments after
// sDsn by position (the service supplies sDsn). Each parameter says its JSON schema, whether it may be left
// out (required false) and, as "x-by-reference": true, whether the method may change it, in which case the
// changed value comes back in the answer's "args". The result is {"result": <the method's value>, "args":
// [...]}, the method's value described by the result schema's "result" property.
#include "service/Json.h"

#include <string>
#include <vector>

namespace quenda::service {

inline constexpr const char* kDiscoverMethod = "rpc.discover";

struct ParamSignature {
    std::string name;
    std::string type; // string, integer, number, boolean, object, array, any, date
    bool byReference = false;
    bool optional = false;
};

struct MethodSignature {
    std::string name; // Quenda.Class.Method
    std::vector<ParamSignature> params;
    std::string result; // as a param type, or recordset or none
    std::string note;   // a remark for the description, may be empty
};

// The signatures of the methods the service calls, as their argument tables give them.
const std::vector<MethodSignature>& MethodSignatures();

// The document: the methods that are built (and Quenda.Reports.Aging), in the method map's order.
Json DiscoverDocument();

} // namespace quenda::service

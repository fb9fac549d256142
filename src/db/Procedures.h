#pragma once
// The suite's stored procedures, as C++ functions registered by name and run on the caller's session.
#include "core/Variant.h"
#include "db/Recordset.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::db {

class Connection;

struct ProcParam {
    enum class Direction { Input, Output, InputOutput, ReturnValue };
    std::string name; // "@pPrice", or "" for positional arguments
    Variant value;
    Direction direction = Direction::Input;
};

// A procedure reads its inputs from params, writes outputs and the return value into them, and may
// return a result set (or null). It runs its statements on `connection`, which shares the caller's session.
using Procedure = std::function<RecordsetPtr(Connection& connection, std::vector<ProcParam>& params)>;

class Procedures {
public:
    static void Register(std::string name, Procedure procedure);
    static const Procedure* Find(std::string_view name); // name without regard to case; "dbo." ignored
};

// Registers a procedure from a static object: `const ProcedureRegistration kReg("p_x", &Fn);`
struct ProcedureRegistration {
    ProcedureRegistration(std::string name, Procedure procedure) {
        Procedures::Register(std::move(name), std::move(procedure));
    }
};

} // namespace quenda::db

#pragma once
#include "db/Recordset.h"

#include <ostream>
#include <string>

namespace quenda::service {

// A readable table of a recordset's rows.
void PrintTable(std::ostream& out, const std::string& title, const db::Recordset& rs);
// Creates a fresh embedded database (in a temporary folder unless dir is given), or with serverDsn makes
// that server database afresh (the schema's tables are replaced), and runs a flow through the public
// classes, printing what happened.
int RunDemo(const std::string& dir, const std::string& serverDsn = "");

} // namespace quenda::service

#pragma once
// A server database made ready for the system: the schema, the reference data and the demo company, as
// init-db makes an embedded file.
#include <string>

namespace quenda::service {

// Creates everything in the database sDsn's connect string names, in one transaction. Refuses a database
// that already holds tables unless force, which drops the schema's own tables and views first. Returns a
// short report.
std::string InitServerDatabase(const std::string& sDsn, bool force);

} // namespace quenda::service

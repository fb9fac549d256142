#pragma once

// The creation name of the reports component and its methods, as the service describes them.
namespace quenda::reports {

inline constexpr const char* kReportsClass = "Quenda.Reports";

} // namespace quenda::reports

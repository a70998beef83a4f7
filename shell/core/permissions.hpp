#pragma once
// Which host-service operations the page in the window "main" may call. Host-service
// operations are named "plugin:<service>|<operation>"; every other name is one of the
// shell's own commands, which are always allowed.
#include <string_view>

namespace kvor::shell {

struct OperationName {
  std::string_view service;
  std::string_view operation;
};

/// Splits "plugin:<service>|<operation>"; false when the name is not of that form.
bool parse_operation_name(std::string_view command, OperationName& out);

/// True when the permission table grants the operation to the main window.
bool operation_allowed(const OperationName& name);

}  // namespace kvor::shell

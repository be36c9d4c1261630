// The constant names a resource script may use without defining them: window, dialog and
// control style bits, virtual keys, WM_USER and the standard button identifiers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rc {

std::optional<int64_t> BuiltinConstant(std::string_view name);

}  // namespace rc

// Backends by name, and the one chosen by configuration: MQI_SERVER unset or empty selects the
// default backend (the embedded queue manager); a URL selects the backend that answers to its
// scheme (Backend::schemes). Which backends a build holds is MQI_BACKENDS (mqi/CMakeLists.txt).
#pragma once

#include "mqi/core/backend.hpp"

#include <span>
#include <string_view>

namespace vxlink::mqi {

// The names of the backends built into this library, the default first.
std::span<const std::string_view> backend_names() noexcept;

// The backend of that name, or nullptr.
Backend* backend_by_name(std::string_view name) noexcept;

// The backend an unset MQI_SERVER selects.
Backend& default_backend() noexcept;

// The backend the environment selects, or nullptr (with a log line) when MQI_SERVER names a
// scheme that is not built in.
Backend* configured_backend() noexcept;

}  // namespace vxlink::mqi

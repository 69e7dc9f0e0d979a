// Backends by name, and the one chosen by configuration: MQI_SERVER unset or empty selects
// "sqlite", the embedded queue manager; a URL selects the backend registered for its scheme
// ("amqp://" and "amqps://" for the broker backend, when built with MQI_WITH_AMQP).
#pragma once

#include "core/backend.hpp"

#include <span>
#include <string_view>

namespace vxlink::mqi {

// The names of the backends built into this library, the default first.
std::span<const std::string_view> backend_names() noexcept;

// The backend of that name, or nullptr.
Backend* backend_by_name(std::string_view name) noexcept;

// The backend the environment selects, or nullptr (with a log line) when MQI_SERVER names a
// scheme that is not built in.
Backend* configured_backend() noexcept;

}  // namespace vxlink::mqi

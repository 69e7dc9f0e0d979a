// Reads the files of a torture run: the controller's log (DIR/controller.log) and the log of each
// worker it names (DIR/logs/NAME.log).
#pragma once

#include "tests/mqi/torture/run.hpp"

#include <string>

namespace torture {

inline constexpr const char* kControllerLog = "controller.log";
inline constexpr const char* kLogDir = "logs";

std::string worker_log_path(const std::string& dir, const std::string& name);

// Throws std::runtime_error when the controller's log cannot be read.
Run read_run(const std::string& dir);

}  // namespace torture

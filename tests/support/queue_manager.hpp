// A real queue manager for a test: created in a store directory of the test's own with mqadmin,
// its queues defined by commands of the admin language.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace vxlink::testing {

// Runs mqadmin with the store given; `input` goes to its standard input.
ProcessResult mqadmin(const std::filesystem::path& store, std::vector<std::string> args, const std::string& input = {});

// Creates queue manager `name` in `store` and runs `commands` (one per line) against it.
::testing::AssertionResult make_queue_manager(const std::filesystem::path& store, const std::string& name,
                                              const std::string& commands);

}  // namespace vxlink::testing

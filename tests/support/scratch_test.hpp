// The base of every test fixture that needs a place of its own: a scratch directory (see
// scratch_dir.hpp) with the store of its queue managers beside it, gone when the test ends, and,
// for the suites run on every backend of mqi, the backend of the parameter selected.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/backend_selection.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/scratch_files.hpp"

namespace vxlink::testing {

template <typename Base = ::testing::Test>
class ScratchTest : public Base {
 protected:
  // Makes /tmp/<prefix>.XXXXXX; false (and the test has failed) when it could not.
  bool make_scratch(std::string_view prefix) {
    scratch_.emplace(prefix);
    dir_ = scratch_->path();
    if (dir_.empty()) ADD_FAILURE() << "no scratch directory under /tmp";
    return !dir_.empty();
  }
  void TearDown() override { scratch_.reset(); }

  ScratchDir& scratch() { return *scratch_; }
  const std::filesystem::path& dir() const { return dir_; }
  // Where the test's queue managers live (MQI_STORE_DIR): beside the scratch directory.
  std::filesystem::path store() const { return scratch_->store(); }
  // The daily log file of this run (the only VX*.log in the directory); empty when none.
  std::string daily_log() const { return daily_log_in(dir_); }

 private:
  std::optional<ScratchDir> scratch_;
  std::filesystem::path dir_;
};

// A case run once per backend built into mqi (the parameter: built_backends()).
class BackendTest : public ScratchTest<::testing::TestWithParam<std::string>> {
 protected:
  // Makes the scratch directory and points MQI_SERVER at the backend; false (and the test has
  // failed) when either could not be done.
  bool enter_backend(std::string_view prefix, const BackendServer& server = {}) {
    return make_scratch(prefix) && select_backend(GetParam(), server);
  }
  // True on a backend with a server of its own, whose queue managers outlive the test.
  bool on_server() const { return !is_default_backend(GetParam()); }
  // The name queue manager `name` gets: itself in the test's own store; with the process id on a
  // server, whose queue managers every test running at the same time shares.
  std::string qmgr_name(const std::string& name) const { return on_server() ? name + std::to_string(getpid()) : name; }
};

}  // namespace vxlink::testing
